// Scheme 307: image block 0 stays in device block 0, device blocks 1 to 4 hold no data,
// the other image blocks are skipped onto good blocks from block 5 on, and the first
// pages of block 0 carry each socket's byte map of its bad blocks, every 512-byte sector
// of those pages protected by a 13-byte BCH code (t = 8 over GF(2^13)).
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/BchGeneral.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kLead = 12;     // page bytes before sector 0
constexpr u32 kSector = 512;  // data bytes of a sector
constexpr u32 kCode = 13;     // code bytes behind each sector
constexpr u32 kStride = kSector + kCode;
constexpr u32 kCountAt = 24;  // logical offset of the bad-block count
constexpr u32 kMapAt = 28;    // logical offset of block 0's map byte
constexpr u32 kDataStart = 5; // device block where image block 1 is counted from
constexpr int kCodeT = 8;
constexpr u8 kGoodByte = 0xFF;
constexpr u8 kBadByte = 0xA5;

} // namespace

class BBMgr_Skip_With_Block0_BBT : public BBMgr_Skip
{
public:
    explicit BBMgr_Skip_With_Block0_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_With_Block0_BBT>(params);
    }
    ~BBMgr_Skip_With_Block0_BBT() override
    {
        for (int s = 0; s < kMaxSockets; ++s) {
            Free(m_BBMap_p[s]);
            Free(m_Block0Pages_p[s]);
        }
        Free(m_Logical_p);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        const u32 n = m_dev_blocks;
        m_DataBlocks = n > m_blk_bad_max ? n - m_blk_bad_max : 0;
        m_Sectors = m_mainarea_sz_bytes / kSector;
        if (m_Sectors == 0 || m_mainarea_sz_bytes % kSector != 0 ||
            m_page_sz_bytes < kLead + kStride * static_cast<u64>(m_Sectors)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Page of %u bytes cannot hold the block 0 map sectors",
                          static_cast<unsigned>(m_page_sz_bytes));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        m_ProgApi_p->SectorSelSet(1, 0, 1); // image block 0 is always programmed
        m_ProgApi_p->SectorSelCommit();
        m_BBTPages = static_cast<u32>((static_cast<u64>(n) + kMapAt + m_mainarea_sz_bytes - 1) /
                                      m_mainarea_sz_bytes);
        if (m_BBTPages == 0)
            m_BBTPages = 1;
        dbgprintf("m_BBTPages = %d\n", static_cast<int>(m_BBTPages));
        const u64 pagesBytes = static_cast<u64>(m_BBTPages) * m_page_sz_bytes + 100;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!Take(m_BBMap_p[s], static_cast<u64>(n) + 16) || !Take(m_Block0Pages_p[s], pagesBytes))
                return;
        }
        if (!m_Logical_p) {
            m_Logical_p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
            if (!m_Logical_p) {
                ErrorRaise(552, __LINE__, BB_FILE, "no enough memory for buff");
                return;
            }
        }
        m_EccEnabled = 1;
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block == 0) {
            BBSkipTranslate(*this, 0, out, 0, BB_SKIP_CHECK_ACTIVE);
            return;
        }
        BBSkipTranslate(*this, static_cast<u64>(block) + kDataStart - 1, out, kDataStart,
                        BB_SKIP_CHECK_ACTIVE);
        if (block == 1)
            dbgprintf("Logic 1 => 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(out[0]),
                      static_cast<unsigned>(out[1]), static_cast<unsigned>(out[2]),
                      static_cast<unsigned>(out[3]));
    }
    using BBMgr_Skip::BlockNumTranslate;

    bool BadBlocksReadNotify() override
    {
        bool failed = BadBlockMgr::BadBlocksReadNotify();
        u8 lost = 0; // sockets without a good block among 1..4
        for (int s = 0; s < kMaxSockets; ++s)
            if (BBIsListed(*this, s, 1) && BBIsListed(*this, s, 2) && BBIsListed(*this, s, 3) &&
                BBIsListed(*this, s, 4))
                lost = static_cast<u8>(lost | (1u << s));
        if (lost && m_ProgApi_p->SocketFail(kBadBlockFailOp, lost, 0, 1) == 0)
            failed = true;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!m_BBMap_p[s])
                continue;
            std::memset(m_BBMap_p[s], kGoodByte, m_dev_blocks);
            for (u32 i = 0; i < m_NumListed[s]; ++i)
                if (m_BadList_p[s][i].block < m_dev_blocks)
                    m_BBMap_p[s][m_BadList_p[s][i].block] = kBadByte;
        }
        return LayoutCheck(lost) || failed;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0 || page >= m_BBTPages || !m_Logical_p)
            return;
        mode = DATA_MODE_PER_SOCKET;
        const u8* image = data[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!m_Block0Pages_p[s] || !m_BBMap_p[s])
                continue;
            u8* out = m_Block0Pages_p[s] + static_cast<size_t>(page) * m_page_sz_bytes;
            std::memcpy(out, image, m_page_sz_bytes);
            for (u32 j = 0; j < m_Sectors; ++j)
                std::memcpy(m_Logical_p + kSector * j, out + kLead + kStride * j, kSector);
            MapContent(s, page);
            for (u32 j = 0; j < m_Sectors; ++j)
                std::memcpy(out + kLead + kStride * j, m_Logical_p + kSector * j, kSector);
            if (m_EccEnabled && !SectorCodes(out))
                return;
            data[s] = out;
        }
    }

private:
    void Free(u8*& p)
    {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }

    bool Take(u8*& p, u64 bytes)
    {
        if (p)
            return true;
        p = static_cast<u8*>(m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)));
        if (!p) {
            BBAllocRefused(*this, bytes, __LINE__, BB_FILE);
            return false;
        }
        std::memset(p, 0xFF, bytes);
        return true;
    }

    // The map bytes of page `page` into the logical data (m_mainarea_sz_bytes bytes).
    void MapContent(int s, u32 page)
    {
        const u64 n = m_dev_blocks;
        const u64 main = m_mainarea_sz_bytes;
        if (page == 0) {
            const u32 count = m_NumListed[s];
            for (int k = 0; k < 4; ++k)
                m_Logical_p[kCountAt + k] = static_cast<u8>(count >> (8 * k));
            const u64 bytes = n < main - kMapAt ? n : main - kMapAt;
            std::memcpy(m_Logical_p + kMapAt, m_BBMap_p[s], bytes);
            return;
        }
        const u64 first = page * main - kMapAt;
        if (first >= n)
            return;
        const u64 bytes = n - first < main ? n - first : main;
        std::memcpy(m_Logical_p, m_BBMap_p[s] + first, bytes);
    }

    // Sector 0's code covers the leading bytes and its data; every later one its data.
    bool SectorCodes(u8* out)
    {
        for (u32 j = 0; j < m_Sectors; ++j) {
            const u32 from = j == 0 ? 0 : kLead + kStride * j;
            const u32 bytes = j == 0 ? kLead + kSector : kSector;
            if (CalcBCH8m3ECC(kCodeT, bytes, kBchTableGf13, out + from, out + from + bytes) < 0) {
                char msg[48];
                std::snprintf(msg, sizeof msg, "No BCH code for t = %d", kCodeT);
                ErrorRaise(39, __LINE__, BB_FILE, msg);
                return false;
            }
        }
        return true;
    }

    // Each active socket on which the last selected data block would pass the device end
    // fails before anything is programmed. True when the host accepted a failure.
    bool LayoutCheck(u8 failed)
    {
        u32 last = 0;
        for (u32 b = NumBlocksProgGet(); b-- > 1;)
            if (m_ProgApi_p->SectorSelGet(1, b)) {
                last = b;
                break;
            }
        if (last == 0)
            return false;
        bool accepted = false;
        const u16 active = ActiveDUTMaskGet() & 0xF;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s)) || (failed & (1u << s)))
                continue;
            const u64 at = BBSkipResult(*this, s, static_cast<u64>(last) + kDataStart - 1, kDataStart);
            if (at < m_dev_blocks)
                continue;
            const u64 need = static_cast<u64>(last) + kDataStart + BBListedCount(*this, s, kDataStart, ~0ull);
            if (BBSocketFailf(*this, s, "To many bad blocks on Skt%d, need:%d blocks",
                              static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                              static_cast<int>(need)))
                accepted = true;
        }
        return accepted;
    }

    u8* m_BBMap_p[kMaxSockets] = {};
    u8* m_Block0Pages_p[kMaxSockets] = {};
    u8* m_Logical_p = nullptr; // the logical data of the page under work
    u32 m_DataBlocks = 0;
    u32 m_BBTPages = 0;
    u32 m_Sectors = 0;
    u8 m_EccEnabled = 0;
};

BB_SCHEME_REGISTER(307, "Skip With Block0 BBT", "BBMgr_Skip_With_Block0_BBT",
                   BBMgr_Skip_With_Block0_BBT::Construct)
