// Scheme 227: the skip placement, plus a two-copy bad-block table (BBT0 in the highest
// good block, BBT1 in the next) with 16-bit chunk codes in the spare area.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"
#include "badblock/VqBbt.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainWords = 2048;
constexpr u32 kMarkerOffset = 48;
constexpr u32 kWorkSpaceFloor = 0x8400; // sixteen pages of 2048 + 64 bytes

} // namespace

class BBMgr_VQ_BBT : public BBMgr_Skip
{
public:
    explicit BBMgr_VQ_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_BlockMap(*this)
    {
        m_TableMainBytes = m_page_size * m_dev_word_size;
        m_TableSpareBytes = m_SpareWords * m_dev_word_size;
        m_TablePageBytes = m_TableMainBytes + m_TableSpareBytes;
        m_BlockBytes = m_TablePageBytes * m_PagesPerBlock;
        if (m_page_size != kMainWords) {
            ErrorRaise(553, __LINE__, BB_FILE, "Not supported NAND GEOMETRY ");
            return;
        }
        m_BBMarkerOffset = kMarkerOffset;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_VQ_BBT>(params); }
    ~BBMgr_VQ_BBT() override { dbgprintf("BBMgr_VQ_BBT: dtor\n"); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        // The code page holds two bits for each device block.
        if (static_cast<u64>(m_dev_blocks) > 4ull * m_mainarea_sz_bytes) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Bad block table cannot hold %u blocks", m_dev_blocks);
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (!SFValueGetPrivate("Hardware ECC", &m_HardwareEcc, __LINE__, BB_FILE))
            return;
        char config[48];
        std::snprintf(config, sizeof config, "ECC config for BBT %d \n", static_cast<int>(m_HardwareEcc));
        Post2EvtLog(config);
        if (!m_BlockMap.Alloc(m_dev_blocks))
            return;
        const u32 n = m_dev_blocks;
        m_ProgApi_p->SectorSelSet(1, n - 1, 1);
        m_ProgApi_p->SectorSelSet(1, n - 2, 1);
        // Image blocks between the data and the table have no device block.
        for (u32 b = n > m_blk_bad_max ? n - m_blk_bad_max : 0; b + 2 < n; ++b)
            m_ProgApi_p->SectorSelSet(1, b, 0);
        m_ProgApi_p->SectorSelCommit();
        m_WorkSpace_p = BBWorkSpaceGet(*this, 16ull * m_TablePageBytes, kWorkSpaceFloor, __LINE__, BB_FILE,
                                       nullptr, config);
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBMapsTranslate(*this, m_BlockMap.Maps(), m_BlockMap.Entries(), block, out);
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        const u32 n = m_dev_blocks;
        if (block + 2 < n || page >= 2 || !m_WorkSpace_p) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        const u32 at = block == n - 1 ? page : 2 + page;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = TablePage(s, at);
    }

    void NewDevicesNotify() override
    {
        BadBlockMgr::NewDevicesNotify();
        if (!m_WorkSpace_p)
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            for (u32 p = 0; p < 4; ++p) {
                u8* page = TablePage(s, p);
                std::memset(page, 0xFF, m_TablePageBytes);
                if (p % 2 == 0)
                    std::memset(page, 0x00, kVqBbtHeaderFields);
            }
    }

    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        const u32 n = m_dev_blocks;
        for (int s = 0; s < kMaxSockets; ++s)
            BBMapFill(m_BlockMap[s], m_BlockMap.Entries(), kBBNoBlock);
        u32 out[4];
        const u32 data = n > m_blk_bad_max ? n - m_blk_bad_max : 0;
        for (u32 j = 0; j < data; ++j) {
            BBMgr_Skip::BlockNumTranslate(j, out);
            for (int s = 0; s < kMaxSockets; ++s)
                if (m_BlockMap[s])
                    m_BlockMap[s][j] = out[s];
        }
        u32 own[4][2];
        for (int s = 0; s < kMaxSockets; ++s) {
            own[s][0] = BBGoodFromTop(*this, s, 0);
            own[s][1] = BBGoodFromTop(*this, s, 1);
            if (m_BlockMap[s]) {
                m_BlockMap[s][n - 1] = own[s][0];
                m_BlockMap[s][n - 2] = own[s][1];
            }
        }
        // Up to max bad - 2 bad blocks the data stays below the table.
        BBLayoutCheck(*this, m_BlockMap.Maps(), data, own, 2, "Bad block table blocks taken by data on SKT %d \n");
        if (m_WorkSpace_p)
            for (int s = 0; s < kMaxSockets; ++s)
                TableBuild(s);
        return false;
    }

private:
    u8* TablePage(int socket, u32 page)
    {
        return m_WorkSpace_p + (static_cast<size_t>(socket) * 4 + page) * m_TablePageBytes;
    }

    void TableBuild(int s)
    {
        for (u32 copy = 0; copy < 2; ++copy)
            VqBbtBuild(TablePage(s, 2 * copy), TablePage(s, 2 * copy + 1), m_TableMainBytes, m_TablePageBytes, copy,
                       m_BadList_p[s], m_NumListed[s], m_dev_blocks, m_HardwareEcc == 0);
    }

    u32 m_TableMainBytes = 0;
    u32 m_TableSpareBytes = 0;
    u32 m_TablePageBytes = 0;
    u32 m_BlockBytes = 0;
    BBHostMaps m_BlockMap;
    u8* m_WorkSpace_p = nullptr;
    u32 m_HardwareEcc = 0;
};

BB_SCHEME_REGISTER(227, "Skip_VQ_BBT", "BBMgr_Skip_VQ_BBT", BBMgr_VQ_BBT::Construct)
