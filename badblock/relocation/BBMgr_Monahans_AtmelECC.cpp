// Scheme 201: the relocation table with two SmartMedia codes per sector in its spare.
#include "badblock/MonahansEcc.h"
#include "badblock/relocation/BBMgr_Monahans.h"

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans
{
public:
    explicit BBMgr_Monahans_AtmelECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_AtmelECC")
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Monahans_AtmelECC>(params);
    }

    u8 m_EccByteSwap = 0;

protected:
    bool ReadOptions() override { return ReserveParamsRead(&m_EccByteSwap); }
    void SpareCodeStore(u8* page) override
    {
        const u32 sectors = MonahansEcc6Sectors(m_mainarea_sz_bytes, m_spare_sz_bytes);
        for (u32 j = 0; j < sectors; ++j) {
            u8 ecc[6];
            ECC_Monahans_2_3BByte(page + j * kMonahansSectorBytes, ecc);
            MonahansEcc6Place(page + m_mainarea_sz_bytes, j, ecc, m_dev_word_size == 2 && !m_EccByteSwap);
        }
    }
};

BB_SCHEME_REGISTER(201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", BBMgr_Monahans_AtmelECC::Construct)
