// Scheme 117: up to 16 SMP partitions skip-mapped per socket, and in the highest good
// block of the last four a signature page and a 16-bit-entry bad-block table page, both
// in 519-byte sectors under a 4-bit BCH code; a socket with four bad blocks in a row fails.
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kPageBytes = 2112;
constexpr u32 kSector = 519;
constexpr u32 kSectorData = 512;
constexpr u32 kSectors = 4;
constexpr u32 kFreeAt = 2076;
constexpr u32 kFreeBytes = 29;
constexpr u32 kFreeCodeAt = 2105;
constexpr u8 kSignature[4] = {0xBB, 0xBB, 0xAC, 0xAC};
constexpr u32 kEntryBlocks = 1024; // the page has entries for blocks 0 .. 1023
constexpr QmpOptionForm kSmpBlockForm = {"SMP Partition", 1, true, QMP_ATTR_NONE};

void MakeSpare(u8* page)
{
    for (u32 k = 0; k < kSectors; ++k)
        T7310Bch4Ecc(page + kSector * k + kSectorData, page + kSector * k, kSectorData);
    T7310Bch4Ecc(page + kFreeCodeAt, page + kFreeAt, kFreeBytes);
}

} // namespace

class BBMgr_T7310_MPF_BBT : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_T7310_MPF_BBT(BB_SCHEME_CTOR_PARAMS)
        : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS), m_Signature(*this), m_TablePage(*this)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortSkt;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_T7310_MPF_BBT>(params); }

    void Initialize() override
    {
        if (!QmpInitGapFrame(kSmpBlockForm, true))
            return;
        if (m_page_sz_bytes != kPageBytes) {
            QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
            return;
        }
        if (!m_Signature.Alloc(m_page_sz_bytes) || !m_TablePage.Alloc(m_page_sz_bytes))
            return;
        u8* sig = m_Signature[0];
        std::memset(sig, 0xFF, m_page_sz_bytes);
        sig[3] = 0x00;
        std::memcpy(sig + 28, kSignature, sizeof kSignature);
        MakeSpare(sig);
        if (m_BusWidth == 16)
            BBMgr_SwapEndian(sig, m_page_sz_bytes, nullptr, 16);
        for (int s = 0; s < kMaxSockets; ++s)
            ResetTable(s);
        m_ProgApi_p->SectorSelSet(1, m_dev_blocks - 1, 1);
        m_ProgApi_p->SectorSelCommit();
        if (QmpBusWidthCheck())
            QmpMarkCodesStandard(m_spare_sz_bytes);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block + 1 != m_dev_blocks || page > 1)
            return;
        if (page == 0) {
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = m_Signature[0];
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_TablePage[s];
    }

    bool BadBlocksReadNotify() override
    {
        bool result = BadBlockMgr::BadBlocksReadNotify();
        if (result) {
            QmpClearMaps();
            return result;
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            const BB_LIST_ENTRY* list = m_BadList_p[s];
            u32 run = 1;
            for (u32 i = 1; i < m_NumListed[s]; ++i) {
                run = list[i].block == list[i - 1].block + 1 ? run + 1 : 1;
                if (run == 4) {
                    result |= BBSocketFailValuef(*this, s, 1, "There are 4 bad blocks straight on SKT %d \n", 4 - s);
                    break;
                }
            }
        }
        if (result)
            return result;
        for (int s = 0; s < kMaxSockets; ++s) {
            ResetTable(s);
            u8* page = m_TablePage[s];
            for (u32 i = 0; i < m_NumListed[s]; ++i) {
                const u32 b = m_BadList_p[s][i].block;
                if (b < kEntryBlocks)
                    page[kSector * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
            }
            MakeSpare(page);
            if (m_BusWidth == 16)
                BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
        }
        QmpMapBlocks(m_Parts, m_PartCount, m_QmpShortage);
        for (int s = 0; s < kMaxSockets; ++s) {
            u32 candidate = m_dev_blocks - 1;
            for (u32 i = m_NumListed[s]; i-- > 0;) {
                if (m_BadList_p[s][i].block != candidate)
                    continue;
                --candidate;
                if (candidate + 4 < m_dev_blocks)
                    BBSocketFailValuef(*this, s, 1, "There is no block for the bad block table on SKT %d. \n", 4 - s);
            }
            m_TableBlock[s] = candidate;
            m_BlockMap[s][m_dev_blocks - 1] = candidate;
        }
        // The table must not land on a block a partition hands out.
        const u32 own[1] = {m_dev_blocks - 1};
        const u32* tables[4] = {&m_TableBlock[0], &m_TableBlock[1], &m_TableBlock[2], &m_TableBlock[3]};
        BBPlacementCheck(*this, m_BlockMap, m_dev_blocks, tables, 1, own, 1);
        return result;
    }

private:
    void ResetTable(int s)
    {
        u8* p = m_TablePage[s];
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p + kFreeAt + 8, kSignature, sizeof kSignature);
        MakeSpare(p);
    }

    BBHostPages m_Signature; // slot 0: the page every socket gets
    BBHostPages m_TablePage;
    u32 m_TableBlock[kMaxSockets] = {};
};

BB_SCHEME_REGISTER(117, "T7310 Multiple Partition style", "BBMgr_T7310_MPF_BBT", BBMgr_T7310_MPF_BBT::Construct)
