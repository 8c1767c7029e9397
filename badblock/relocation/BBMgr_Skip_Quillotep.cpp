// Scheme 39: the skip placement, and page 15 of image block 0 replaced on each socket by
// a list of its bad blocks between two marker words, with a CRC-32 of the main area in
// the spare area. The page is laid out over main + spare words bytes.
#include <cstring>

#include "badblock/Crc.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kListPage = 15;
constexpr u32 kEarlyBlocks = 4;   // blocks below this are early
constexpr u32 kEarlyAllowed = 2;  // early bad blocks a socket may have
constexpr u32 kListFixedBytes = 12; // head, count and tail words

} // namespace

class BBMgr_Skip_Quillotep : public BBSkipFromZero
{
public:
    explicit BBMgr_Skip_Quillotep(BB_SCHEME_CTOR_PARAMS)
        : BBSkipFromZero(BB_SCHEME_CTOR_ARGS), m_ListPage_p(*this), m_BBList_p(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Quillotep>(params); }
    ~BBMgr_Skip_Quillotep() override { dbgprintf("BBMgr_Skip_Quillotep: dtor\n"); }

    void Initialize() override
    {
        // The list of m_blk_bad_max entries must fit the main words, and an entry holds
        // the low 16 bits of a block.
        if (!BBListCapacityCheck(*this, 4, kListFixedBytes, m_page_size, __LINE__, BB_FILE) ||
            !BBListEntryWidthCheck(*this, 16, __LINE__, BB_FILE))
            return;
        m_ListMagicHead = 0xBAADFACEu;
        m_ListMagicTail = 0xCAFEDEAFu;
        for (int s = 0; s < kMaxSockets; ++s)
            m_BBCount[s] = 0;
        // A whole page, and room for the CRC past the main words whatever the spare size.
        const u32 bytes = m_page_sz_bytes > CrcOffset() + 4 ? m_page_sz_bytes : CrcOffset() + 4;
        if (!m_ListPage_p.Alloc(bytes) || !m_BBList_p.Alloc(m_blk_bad_max + 1))
            return;
        BadBlockMgr::Initialize();
    }

    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        MapBlocks();
        return failed;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block != 0 || page != kListPage || page >= m_PagesPerBlock) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            ListPageBuild(s);
            data[s] = m_ListPage_p[s];
        }
    }

    // The list of each socket from its bad-block list; the third and every further bad
    // block below block 4 fails the socket.
    void MapBlocks()
    {
        for (int s = 0; s < kMaxSockets; ++s) {
            u32 early = 0;
            for (u32 j = 0; j < m_NumListed[s]; ++j) {
                const u32 b = m_BadList_p[s][j].block;
                if (b < kEarlyBlocks && ++early > kEarlyAllowed) {
                    BBEventLogf("Too many early bad blocks on Skt%d", s);
                    m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
                }
                if (m_BBList_p[s])
                    m_BBList_p[s][j] = b & 0xFFFFu;
            }
            m_BBCount[s] = m_NumListed[s];
        }
    }

    // calc_crc: the MSB-first CRC-32 over `length` bytes without appended zeros.
    static u32 calc_crc(const u8* data, int length)
    {
        return length < 4 ? 0 : Crc32Bzip2Unaugmented(data, static_cast<size_t>(length));
    }

private:
    u32 CrcOffset() const { return m_page_size == 2048 ? m_page_size + 1 : m_page_size; }

    void ListPageBuild(int s)
    {
        u8* page = m_ListPage_p[s];
        if (!page || !m_BBList_p[s])
            return;
        std::memset(page, 0xFF, m_ListPage_p.Bytes());
        const u32 n = m_BBCount[s];
        LeStore32(page, m_ListMagicHead);
        LeStore32(page + 4, n);
        for (u32 j = 0; j < n; ++j)
            LeStore32(page + 8 + 4 * j, m_BBList_p[s][j]);
        LeStore32(page + 8 + 4 * n, m_ListMagicTail);
        LeStore32(page + CrcOffset(), calc_crc(page, static_cast<int>(m_page_size)));
    }

    BBHostPages m_ListPage_p;
    BBHostMaps m_BBList_p;
    u32 m_BBCount[kMaxSockets] = {};
    u32 m_ListMagicHead = 0;
    u32 m_ListMagicTail = 0;
};

BB_SCHEME_REGISTER(39, "Skip Quillotep", "BBMgr_Skip_Quillotep", BBMgr_Skip_Quillotep::Construct)
