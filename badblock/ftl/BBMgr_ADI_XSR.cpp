// Scheme 172: XSR with a boot-loader area. No UBA: image block b goes to device block b;
// blocks 0 to 7 take the boot code on their good blocks, and the six reserved blocks are
// image blocks RBA start .. + 5. Large map pages carry an empty map beside the map.
#include <cstdio>
#include <cstring>

#include "badblock/Hamming3.h"
#include "badblock/SkipShared.h"
#include "badblock/ftl/BBMgr_GBBM2_UMB_RFS121.h"
#include "platform/Os.h"

namespace {

constexpr u32 kBootArea = 8; // blocks 0 to 7

constexpr u8 K0 = GbbmKind(0), K1 = GbbmKind(1), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4),
             K5 = GbbmKind(5), FF = kGbbmFF;

const GbbmKindDesc kKinds[6] = {
    {0, GBBM_HEADER, "ULOCKPCH", GBBM22_UPCB2, 0, {}},
    {1, GBBM_OWN, nullptr, 0, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", GBBM22_LPCB2, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x01, 0x00}},
    {5, GBBM_OWN, nullptr, 0, 0, {}}, // the empty map
};

constexpr GbbmBlockPlan kBlank = {1, {GbbmWhole(0, FF)}};
// 1024 and 2048 words: the map pages hold the map twice, then the empty map twice.
const GbbmBlockPlan kLarge[6] = {
    kBlank,
    kBlank,
    {3, {{0, FF, {K0, K0, FF, FF}, {K0, K0, FF, FF}}, {1, FF, {K3, K3, K5, K5}, {K3, K3, K5, K5}}, GbbmWhole(2, FF)}},
    kBlank,
    {3, {{0, FF, {K2, K2, K1, K1}, {K2, K2, K1, K1}}, {1, FF, {K4, K4, K5, K5}, {K4, K4, K5, K5}}, GbbmWhole(2, FF)}},
    kBlank,
};

// Bit 7 first, every bit complemented.
const u8 kCodeBits[24] = {Lp(13), Lp(12), Lp(11), Lp(10), Lp(9),  Lp(8),  Lp(7),  Lp(6),
                          Cp(3),  Cp(2),  Cp(1),  Cp(0),  Lp(17), Lp(16), Lp(15), Lp(14),
                          Lp(5),  Lp(4),  Lp(3),  Lp(2),  Lp(1),  Lp(0),  Cp(5),  Cp(4)};

} // namespace

class BBMgr_ADI_XSR : public BBMgr_GBBM2_UMB_RFS121
{
public:
    explicit BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS) : BBMgr_GBBM2_UMB_RFS121(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_ADI_XSR";
        m_GbbmKinds = kKinds;
        m_GbbmKindCount = 6;
        m_GbbmPlans[GBBM_LARGE16] = kLarge;
        m_GbbmPlans[GBBM_LARGE8] = kLarge;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_XSR>(params); }

    static void GetECC(const u8* data, u8* code) { Hamming3Pack(data, kCodeBits, code); }

    void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 kind) override
    {
        GbbmFrame::SetSpareAreaValuesLargeDW(page, spare, kind);
        GetECC(page, spare + 8);
        std::memset(spare + 11, 0xFF, 5);
    }

    int CalculateReplacementBlks() override
    {
        const int r = BBMgr_GBBM2_UMB_RFS121::CalculateReplacementBlks();
        for (int s = 0; s < kMaxSockets; ++s)
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", s, static_cast<int>(m_first_UPCB_blk[s]),
                      s, static_cast<int>(m_first_LPCB_blk[s]));
        return r;
    }

    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        bool failed = false;
        for (int s = 0; s < kMaxSockets; ++s) {
            const u32 n = m_NumListed[s];
            const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
            if (n > m_blk_bad_max) {
                failed = BBSocketFailValuef(*this, s, 1, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                            static_cast<int>(n), dut, static_cast<int>(m_blk_bad_max)) ||
                         failed;
                continue;
            }
            if (BBListedCount(*this, s, 0, kBootArea - 1) > kBootArea - m_dwBootLoaderBlks)
                failed = BBSocketFailValuef(*this, s, 1,
                                            "There are too many bad blocks in BootLoader Area on the device "
                                            "need:%d blocks of padding on DUT%d \n",
                                            2, dut) ||
                         failed;
        }
        return failed || PCBBufferGenerate() != 0;
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block >= NumBlocksProgGet()) {
            GbbmError(40, __LINE__, nullptr);
            return;
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            const BB_LIST_ENTRY* list = m_BadList_p[s];
            if (block < kBootArea) {
                // The skip rule from block 0; block 0 itself is never counted.
                u64 at = block, lower = 1, count = 0;
                do {
                    count = BBListedCount(*this, s, lower, at);
                    lower = at + 1;
                    at += count;
                } while (count != 0);
                out[s] = static_cast<u32>(at);
            } else if (block >= m_usRBAStartNo) {
                const u32 k = block - m_usRBAStartNo;
                if (k >= GbbmReserved()) {
                    GbbmError(40, __LINE__, nullptr);
                    return;
                }
                out[s] = ReservedBlk(s, k);
            } else {
                out[s] = block;
                for (u32 i = 0; i < m_NumListed[s]; ++i)
                    if (list[i].block == block) {
                        out[s] = list[i].aux;
                        break;
                    }
            }
        }
    }

    u32 m_dwBootLoaderBlks = 0;

protected:
    u32 PartitionCount() const override { return m_PartRead; }

    bool GbbmReadFirst() override
    {
        dbgprintf("BBMgr_ADI_XSR::Initialize\n");
        return BBMgr_GBBM2_UMB_RFS121::GbbmReadFirst();
    }

    bool GbbmReadAreas() override
    {
        if (!SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, m_GbbmFile) ||
            !SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, m_GbbmFile) ||
            !SFValueGetPrivate("BootCode SizeBlock", &m_dwBootLoaderBlks, __LINE__, m_GbbmFile))
            return false;
        BBEventLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d", static_cast<int>(m_usRBAStartNo),
                    static_cast<int>(m_usRBABlkAmount), static_cast<int>(m_dwBootLoaderBlks));
        BBEventLogf("m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
        return true;
    }

    bool GbbmCheckAreas() override
    {
        const u64 rbaEnd = static_cast<u64>(m_usRBAStartNo) + m_usRBABlkAmount;
        const char* why = nullptr;
        if (m_img_blocks > m_dev_blocks)
            why = "Image blks exceed device blks";
        else if (rbaEnd > m_dev_blocks)
            why = "RBA area exceeds device size.";
        else if (m_UnlockedAreaStartBlk < kBootArea)
            why = "Start of second partition is below UBA start";
        else if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
            why = "Start of second partition overlaps with RBA area";
        else if (m_dwBootLoaderBlks > kBootArea - 1)
            why = "bootloader block size overlaps with XSR area";
        // Translation finds the reserved blocks at RBA start + k, the page supply at
        // m_NumDataBlocks + k: the image must end with the RBA.
        else if (m_img_blocks != rbaEnd)
            why = "Image blks differ from RBA start + RBA blks";
        if (why) {
            GbbmError(553, __LINE__, why);
            return false;
        }
        m_NumDataBlocks = m_img_blocks - m_usRBABlkAmount;
        return true;
    }

    void GbbmSelect() override
    {
        for (u32 i = m_dwBootLoaderBlks; i < kBootArea; ++i)
            m_ProgApi_p->SectorSelSet(1, i, 0);
        for (u32 i = 0; i < GbbmReserved(); ++i)
            m_ProgApi_p->SectorSelSet(1, m_usRBAStartNo + i, 1);
        for (u32 i = m_usRBAStartNo + GbbmReserved(); i < m_dev_blocks; ++i)
            m_ProgApi_p->SectorSelSet(1, i, 0);
        m_ProgApi_p->SectorSelCommit();
    }

    GBBM_SIDE_E GbbmSide(u32 block) const override
    {
        return block < kBootArea ? GBBM_NONE : BBMgr_GBBM2_UMB_RFS121::GbbmSide(block);
    }

    void GbbmSpareFill(GBBM_FORM_E form, u8 kind, u8* page) override
    {
        // The empty map's small-page spare bytes are those of the locked map.
        BBMgr_GBBM2_UMB_RFS121::GbbmSpareFill(form, form == GBBM_SMALL8 && kind == 5 ? 4 : kind, page);
    }

    void GbbmBuildOwn(int s, u8 kind, u8* page) override
    {
        if (kind != 5) {
            BBMgr_GBBM2_UMB_RFS121::GbbmBuildOwn(s, kind, page);
            return;
        }
        static const u8 kEmptyMap[4] = {0xFE, 0xFC, 0x01, 0x00};
        std::memcpy(page, kEmptyMap, sizeof kEmptyMap);
    }
};

BB_SCHEME_REGISTER(172, "XSR with ADI solution", "BBMgr_ADI_XSR", BBMgr_ADI_XSR::Construct)
