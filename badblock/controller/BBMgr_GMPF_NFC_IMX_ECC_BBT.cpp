// The NFC Hamming table scheme: the partition frame with one table page per socket,
// built over the template the image carries in page 0 of its last block.
#include <cstring>

#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfFrame.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public GmpfFrame
{
public:
    using GmpfFrame::GmpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (m_dev_blocks == 0 || block != m_dev_blocks - 1 || page != 0)
            return;
        static const u8 kTemplate[6] = {0x42, 0x62, 0x74, 0x30, kLinuxBbtVersion, 0xFF};
        const u8* image = data[0];
        if (!image || std::memcmp(image, kTemplate, sizeof kTemplate) != 0) {
            BBEventLogf("BB-TABLE not found in image.bin - %d", 0);
            QmpError(552, __LINE__, "Bbt0 Signature not found in image.bin");
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            std::memcpy(m_PageBuf[s], image, m_page_sz_bytes);
            std::memset(m_PageBuf[s], 0xFF, SigOffset());
            GmpfBuildTable(s, kLinuxBbtMainSig);
            data[s] = m_PageBuf[s];
        }
    }
};

BB_SCHEME_REGISTER(173, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT",
                   BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct)
