// Scheme 308: up to 16 partitions skip-mapped per socket, and a main and a mirror
// two-bit bad-block table in page 0 of each socket's two highest good blocks, laid out
// in 540-byte sectors under the complemented 10-bit Reed-Solomon code.
#include <cstring>

#include "badblock/Rs10Gf1024.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kSector = 540;
constexpr u32 kSectorData = 512;
constexpr u32 kBlocksPerSector = 2048;
constexpr u32 kTableBlocksMax = 6144;
constexpr u32 kFixedAt = 522;
// Version, signature, FF FF FF and the code of those eight bytes.
constexpr u8 kMainFixed[18] = {0x01, 0x42, 0x62, 0x74, 0x30, 0xFF, 0xFF, 0xFF, 0x75,
                               0xC9, 0xE0, 0x4D, 0xCA, 0xB4, 0xEB, 0x39, 0x17, 0x93};
constexpr u8 kMirrorFixed[18] = {0x01, 0x31, 0x74, 0x62, 0x42, 0xFF, 0xFF, 0xFF, 0x1A,
                                 0xBA, 0x08, 0x2F, 0xE9, 0x8E, 0x15, 0x84, 0x5E, 0xBD};

} // namespace

class BBMgr_TAVO_MPF_BBT2 : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_TAVO_MPF_BBT2(BB_SCHEME_CTOR_PARAMS)
        : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Main(*this), m_Mirror(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TAVO_MPF_BBT2>(params); }

    void Initialize() override
    {
        if (!QmpInitGapFrame(kQmpFixedForm, true))
            return;
        // Every coded sector must fit the page.
        if (m_page_sz_bytes < kSector * static_cast<u64>(CodedSectors())) {
            QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
            return;
        }
        if (!m_Main.Alloc(m_page_sz_bytes) || !m_Mirror.Alloc(m_page_sz_bytes))
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            Reset(s);
        m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 2, 1);
        m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 1, 1);
        m_ProgApi_p->SectorSelCommit();
        if (QmpBusWidthCheck())
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block + 1 == m_dev_blocks || block + 2 == m_dev_blocks) {
            for (int s = 0; s < kMaxSockets; ++s)
                out[s] = m_Table[s][block + 1 == m_dev_blocks ? 0 : 1];
            return;
        }
        QmpScheme<BBMgr_Qualcomm>::BlockNumTranslate(block, out);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (page != 0 || (block + 1 != m_dev_blocks && block + 2 != m_dev_blocks))
            return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = block + 1 == m_dev_blocks ? m_Main[s] : m_Mirror[s];
    }

    bool BadBlocksReadNotify() override
    {
        const bool failed = QmpScheme<BBMgr_Qualcomm>::BadBlocksReadNotify();
        if (failed)
            return failed;
        for (int s = 0; s < kMaxSockets; ++s)
            if (!BuildTables(s))
                return true;
        // The tables must not land on a block the partitions hand out.
        const u32 own[2] = {m_dev_blocks - 1, m_dev_blocks - 2};
        const u32* tables[4] = {m_Table[0], m_Table[1], m_Table[2], m_Table[3]};
        BBPlacementCheck(*this, m_BlockMap, m_dev_blocks, tables, 2, own, 2);
        return failed;
    }

private:
    u32 CodedSectors() const { return m_dev_blocks <= kBlocksPerSector ? 1 : m_dev_blocks / kBlocksPerSector; }

    void Reset(int s)
    {
        for (int t = 0; t < 2; ++t) {
            u8* p = t == 0 ? m_Main[s] : m_Mirror[s];
            std::memset(p, 0xFF, m_page_sz_bytes);
            std::memcpy(p + kFixedAt, t == 0 ? kMainFixed : kMirrorFixed, sizeof kMainFixed);
        }
    }

    void MakeSpare(u8* page) const
    {
        if (m_dev_blocks <= kBlocksPerSector) {
            bool erased = true;
            for (u32 i = 0; i < kSectorData && erased; ++i)
                erased = page[i] == 0xFF;
            if (!erased)
                Rs10Gf1024::Encode(page, kSectorData, page + kSectorData, Rs10Gf1024::kComplemented);
            return;
        }
        for (u32 i = 0; i < CodedSectors(); ++i)
            Rs10Gf1024::Encode(page + kSector * i, kSectorData, page + kSector * i + kSectorData,
                               Rs10Gf1024::kComplemented);
    }

    bool BuildTables(int s)
    {
        Reset(s);
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            const u32 b = m_BadList_p[s][i].block;
            if (b >= kTableBlocksMax) {
                QmpError(553, __LINE__,
                         "Can't find the location of Bad Block Marking in Bad Block Table. It would be exceeded the range.");
                return false;
            }
            const u32 at = kSector * (b / kBlocksPerSector) + (b % kBlocksPerSector) / 4;
            const u8 clear = static_cast<u8>(~(3u << (2 * (b % 4))));
            m_Main[s][at] &= clear;
            m_Mirror[s][at] &= clear;
        }
        MakeSpare(m_Mirror[s]);
        MakeSpare(m_Main[s]);
        if (m_BusWidth == 16) {
            BBMgr_SwapEndian(m_Mirror[s], m_page_sz_bytes, nullptr, 16);
            BBMgr_SwapEndian(m_Main[s], m_page_sz_bytes, nullptr, 16);
        }
        m_Table[s][0] = BBGoodFromTop(*this, s, 0);
        m_Table[s][1] = BBGoodFromTop(*this, s, 1);
        return true;
    }

    BBHostPages m_Main;
    BBHostPages m_Mirror;
    u32 m_Table[kMaxSockets][2] = {}; // main, mirror
};

BB_SCHEME_REGISTER(308, "TAVO Multiple Partition style", "BBMgr_TAVO_MPF_BBT2", BBMgr_TAVO_MPF_BBT2::Construct)
