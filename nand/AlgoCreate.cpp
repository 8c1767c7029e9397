// The factory the module's main process calls: the NAND algorithm over the device tables,
// built in the module buffer pool.
#include "framework/LmAlgInit.h"
#include "nand/DeviceTables.h"
#include "nand/StdNand_Logger.h"

ZLTAlgorithm* AlgoCreate()
{
    StdNand_Logger* alg = StdNand_Logger::CreateObj(&_parms, _pins, _sects, &alg_params,
                                                    &nandotp_info, 0, 0, 0, 0, 0, false);
    if (!alg)
        return nullptr;
    return static_cast<FlashAlg*>(alg);
}
