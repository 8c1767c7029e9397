// Scheme 129: the generic multi-partition scheme with its own special mark on every page
// size and bad blocks filled with zeros.
#include <new>

#include "badblock/partition/BBMgr_GenericMPF.h"
#include "platform/Os.h"

namespace {

const u16 kMarks8[] = {0, 53};
const u16 kMarks16[] = {0, 5};
const QmpFixedMarks kMarks = {64, kMarks8, 2, 54, kMarks16, 2, 6};

} // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF
{
public:
    explicit BBMgr_NFC_ECC_Multiple_Parition(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        if (!QmpBusWidthCheck())
            return;
        m_NfcMarkCodes = new (std::nothrow) u16[kMarks.entries];
        if (!m_NfcMarkCodes) {
            QmpError(553, __LINE__, "Malloc is not successful.");
            return;
        }
        QmpFixedMarksFill(m_NfcMarkCodes, kMarks);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(params);
    }

    bool FillBadBlocksWithZeros() override { return true; }
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_NfcMarkCodes; }
    ~BBMgr_NFC_ECC_Multiple_Parition() override
    {
        dbgprintf("BBMgr_NFC_ECC_Multiple_Parition: dtor\n");
        delete[] m_NfcMarkCodes;
    }

private:
    u16* m_NfcMarkCodes = nullptr;
};

BB_SCHEME_REGISTER(129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition.cpp",
                   BBMgr_NFC_ECC_Multiple_Parition::Construct)
