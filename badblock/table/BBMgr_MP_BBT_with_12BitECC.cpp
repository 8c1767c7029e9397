// Scheme 302: the top 5 % of the device are replacement blocks; image blocks are skipped
// up to the end of one partition (pairs kept together at four places) and replaced
// inside another; page 0 of blocks 1 and 2 carries each socket's replacement table in
// 538-byte chunks under a 12-bit BCH code. Its own scan reads a one-byte mark at column
// 512 and the table's marker.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/BchPackings.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr const char kCountOption[] = "MP BBT Totoal Partition:";
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kMarkColumn = 512;
constexpr u32 kChunk = 538;
constexpr u32 kChunkData = 512;
constexpr u32 kChunkCoded = 518;
constexpr u32 kChunks = 4;
constexpr u32 kEntryBytes = 8;
constexpr u32 kPairStarts[4] = {7, 9, 11, 13};

struct Record {
    u32 start = kNone, end = kNone, length = kNone, attribute = kNone;
};

} // namespace

class BBMgr_MP_BBT_with_12BitECC : public BBMgr_Skip
{
public:
    explicit BBMgr_MP_BBT_with_12BitECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_Maps(*this), m_Pages(*this), m_Repl(*this)
    {
    }
    ~BBMgr_MP_BBT_with_12BitECC() override
    {
        if (m_Mask)
            m_ProgApi_p->MemFree(m_Mask);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_MP_BBT_with_12BitECC>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBMapsTranslate(*this, m_Maps.Maps(), m_Maps.Entries(), block, out);
    }
    u32 NumBlocksProgGet() override { return m_dev_blocks - Spare(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 1 && block != 2)
            return;
        if (page != 0) {
            data[0] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_Pages[s];
    }
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return 1; }
    int BB_InitialHandleBBMark() override
    {
        if (m_Mask)
            std::memset(m_Mask, 0, m_dev_blocks);
        m_TableValid = true;
        return 1;
    }
    int BB_MarkQueryPage(int index, int block, int& page, u16* expected, u16* dontCare) override
    {
        page = index;
        for (u32 c = 0; c < m_PageWords; ++c)
            dontCare[c] = 0xFFFF;
        if ((block == 1 || block == 2) && index == 0) {
            for (u32 c = kMarkColumn; c <= kMarkColumn + 1; ++c) {
                expected[c] = 0x00BB;
                dontCare[c] = 0xFF00;
            }
        } else {
            expected[kMarkColumn] = 0x0000;
            dontCare[kMarkColumn] = 0xFF00;
        }
        return 1;
    }
    u16 BB_MarkAnalyzePageResult(int index, int block, u16* mismatch) override
    {
        const u16 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
        const bool tableBlock = (block == 1 || block == 2) && index == 0;
        const u16 bad = tableBlock ? static_cast<u16>(active & (mismatch[kMarkColumn] | mismatch[kMarkColumn + 1]))
                                   : static_cast<u16>(active & ~mismatch[kMarkColumn]);
        if (block >= 0 && static_cast<u32>(block) < m_dev_blocks && m_Mask) {
            m_Mask[block] = static_cast<u8>(m_Mask[block] | bad);
            dbgprintf("pageidx = 0x%X, blkcnt = 0x%X, bb_val = 0x%X\n", static_cast<unsigned>(index),
                      static_cast<unsigned>(block), static_cast<unsigned>(bad));
        }
        if (tableBlock && bad)
            m_TableValid = false;
        return 0;
    }
    int BB_MarkGetNumPages(int) override { return 2; }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        if (!m_TableValid || !map || !m_Mask)
            return false;
        std::memcpy(map, m_Mask, m_dev_blocks);
        return true;
    }

private:
    u32 Spare() const { return static_cast<u32>(static_cast<u64>(m_dev_blocks) * 5 / 100); }
    bool Refuse(const char* what)
    {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Invalid value of '%s'", what);
        ErrorRaise(553, __LINE__, BB_FILE, msg);
        return false;
    }
    bool ReadRecords();
    bool MakeBRTable(int s);
    u16 MapBlock();
    void GenBBTPage(int s);
    u32* Repl(int s) const { return reinterpret_cast<u32*>(m_Repl[s]); }

    u8* m_Mask = nullptr; // per block, bit s = bad on socket s
    bool m_TableValid = true;
    u32 m_Count = 0;
    Record m_S; // skip partition: the options numbered 3
    Record m_R; // replacement partition: the options numbered 4
    BBHostMaps m_Maps;
    BBHostPages m_Pages;
    BBHostPages m_Repl; // per socket, the spare-count highest good blocks
    u32 m_Used[kMaxSockets] = {}; // replacement entries in use
};

BB_SCHEME_REGISTER(302, "MP BBT with 12BitECC", "BBMgr_MP_BBT_with_12BitECC", BBMgr_MP_BBT_with_12BitECC::Construct)

bool BBMgr_MP_BBT_with_12BitECC::ReadRecords()
{
    if (!SFValueGetPrivate(kCountOption, &m_Count, __LINE__, BB_FILE))
        return false;
    // Records 2 and 3 must exist.
    if (m_Count < 4)
        return Refuse(kCountOption);
    m_S = Record{};
    m_R = Record{};
    char name[64];
    for (u32 n = 2; n + 1 <= m_Count && n <= m_Count - 1; ++n) {
        Record r;
        static const char* const kFields[4] = {"Attribute", "Start", "End", "Length"};
        u32* out[4] = {&r.attribute, &r.start, &r.end, &r.length};
        for (int f = 0; f < 4; ++f) {
            std::snprintf(name, sizeof name, "MP BBT Partition %u %s", static_cast<unsigned>(n), kFields[f]);
            if (!SFValueGetPrivate(name, out[f], __LINE__, BB_FILE))
                return false;
        }
        if (n == 3)
            m_S = r;
        else if (n == 4)
            m_R = r;
        // Every record's unused room leaves the selection.
        if (r.start != kNone)
            for (u64 b = static_cast<u64>(r.start) + r.length; b < r.end && b < m_dev_blocks; ++b)
                if (m_ProgApi_p->SectorSelGet(1, static_cast<u32>(b)))
                    m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 0);
        m_ProgApi_p->SectorSelCommit();
    }
    if (m_S.start == kNone || m_S.end > m_dev_blocks || m_S.start > m_S.end)
        return Refuse("MP BBT Partition 3 End");
    if (m_R.start != kNone && (m_R.end > m_dev_blocks || m_R.start > m_R.end))
        return Refuse("MP BBT Partition 4 End");
    return true;
}

void BBMgr_MP_BBT_with_12BitECC::Initialize()
{
    BadBlockMgr::Initialize();
    if (m_dev_word_size != 1) {
        ErrorRaise(553, __LINE__, BB_FILE, "Current only support 8 bit device.");
        return;
    }
    if (m_page_size != 2048 || m_SpareWords != 128) {
        ErrorRaise(553, __LINE__, BB_FILE, "Current only support 2048+128 8bit.");
        return;
    }
    if (m_dev_blocks > 4096) {
        ErrorRaise(553, __LINE__, BB_FILE, "Unsupport dev_block.currently only support <= 4096: page buff should change in SW");
        return;
    }
    if (!m_Mask) {
        m_Mask = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_dev_blocks ? m_dev_blocks : 1));
        if (!m_Mask) {
            ErrorRaise(553, __LINE__, BB_FILE, "Not Enough Available Memory.");
            return;
        }
        std::memset(m_Mask, 0, m_dev_blocks);
    }
    if (!m_Maps.Alloc(m_dev_blocks) || !m_Pages.Alloc(m_page_sz_bytes, "No engoht memory for m_bBBTPageBuff\n", __LINE__, BB_FILE) ||
        !m_Repl.Alloc(4 * (Spare() ? Spare() : 1), "No engoht memory for m_BB_RP_Table\n", __LINE__, BB_FILE))
        return;
    if (!ReadRecords())
        return;
    // Image blocks the maps do not cover stay out of the job.
    const u32 n = NumBlocksProgGet();
    for (u32 b = 0; b < n; ++b) {
        const bool inS = b < m_S.end;
        const bool inR = m_R.start != kNone && b >= m_R.start && b < m_R.end;
        if (!inS && !inR)
            m_ProgApi_p->SectorSelSet(1, b, 0);
    }
    for (u32 b = 1; b <= 2; ++b)
        if (!m_ProgApi_p->SectorSelGet(1, b))
            m_ProgApi_p->SectorSelSet(1, b, 1);
    m_ProgApi_p->SectorSelCommit();
}

bool BBMgr_MP_BBT_with_12BitECC::MakeBRTable(int s)
{
    const u32 spare = Spare();
    if (m_NumListed[s] > spare) {
        return BBSocketFailValuef(*this, s, 1, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                  static_cast<int>(m_NumListed[s]), static_cast<int>(SocketNumChange(s + 1)),
                                  static_cast<int>(spare));
    }
    u32 candidate = m_dev_blocks;
    for (u32 k = 0; k < spare; ++k) {
        do
            --candidate;
        while (candidate > 0 && BBIsListed(*this, s, candidate));
        Repl(s)[k] = candidate;
    }
    return false;
}

u16 BBMgr_MP_BBT_with_12BitECC::MapBlock()
{
    u16 mask = 0;
    const u32 spare = Spare();
    for (int s = 0; s < kMaxSockets; ++s) {
        const s64 c1 = BBListedCount(*this, s, m_S.start, m_S.start + static_cast<u64>(m_S.length) - 1);
        const s64 c2 = m_R.start == kNone ? 0 : BBListedCount(*this, s, m_R.start, m_R.start + static_cast<u64>(m_R.length) - 1);
        if (c1 > static_cast<s64>(m_S.end) - m_S.start - m_S.length + 1 || c2 > static_cast<s64>(spare))
            mask = static_cast<u16>(mask | (1u << s));
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_Maps[s];
        BBMapFill(map, m_dev_blocks, kBBNoBlock);
        u64 cand = 0;
        for (u32 l = 0; l < m_S.end; ++l) {
            cand = BBNextGood(*this, s, cand);
            bool pair = false;
            for (u32 p : kPairStarts)
                pair = pair || p == l;
            if (pair && BBIsListed(*this, s, static_cast<u32>(cand + 1))) {
                u64 p = cand + 2;
                for (u32 tries = 0; tries < m_S.end && (BBIsListed(*this, s, static_cast<u32>(p)) ||
                                                       BBIsListed(*this, s, static_cast<u32>(p + 1)));
                     ++tries)
                    ++p;
                cand = p;
            }
            map[l] = cand < m_dev_blocks ? static_cast<u32>(cand) : kBBNoBlock;
            ++cand;
        }
        m_Used[s] = 0;
        if (m_R.start == kNone)
            continue;
        for (u32 b = m_R.start; b < m_R.end; ++b) {
            map[b] = b;
            if (BBIsListed(*this, s, b) && m_Used[s] < spare)
                map[b] = Repl(s)[m_Used[s]++];
        }
    }
    return mask;
}

void BBMgr_MP_BBT_with_12BitECC::GenBBTPage(int s)
{
    u8 table[kChunks * kChunkData];
    std::memset(table, 0xFF, sizeof table);
    const u32 spare = Spare();
    u32 k = 0;
    if (m_R.start != kNone)
        for (u32 i = 0; i < m_NumListed[s] && k < spare; ++i) {
            const u32 b = m_BadList_p[s][i].block;
            if (b < m_R.start || b >= m_R.end)
                continue;
            u8* e = table + kEntryBytes * k;
            LeStore16(e, 0);
            LeStore16(e + 2, static_cast<u16>(b));
            LeStore16(e + 4, 0);
            LeStore16(e + 6, static_cast<u16>(Repl(s)[k]));
            ++k;
        }
    for (; k < spare && kEntryBytes * (k + 1) <= sizeof table; ++k) {
        u8* e = table + kEntryBytes * k;
        LeStore16(e, 0xEEEE);
        LeStore16(e + 2, 0xFFFE);
        LeStore16(e + 4, 0);
        LeStore16(e + 6, static_cast<u16>(Repl(s)[k]));
    }
    u8* page = m_Pages[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (u32 i = 0; i < kChunks; ++i) {
        u8* c = page + kChunk * i;
        std::memcpy(c, table + kChunkData * i, kChunkData);
        if (i == 0)
            c[kChunkData] = c[kChunkData + 1] = 0xBB;
        Bch12Ecc(c, c + kChunkCoded, kChunkCoded);
    }
}

bool BBMgr_MP_BBT_with_12BitECC::BadBlocksReadNotify()
{
    bool result = BadBlockMgr::BadBlocksReadNotify();
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s)
        if ((active & (1u << s)) && m_NumListed[s] > 0 && m_BadList_p[s][0].block <= 2 &&
            m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0)
            result = true;
    if (result)
        return result;
    for (int s = 0; s < kMaxSockets; ++s)
        MakeBRTable(s);
    if (MapBlock() != 0)
        return true;
    for (int s = 0; s < kMaxSockets; ++s) {
        GenBBTPage(s);
        // A skip-mapped block must not be one of the replacements in use.
        for (u32 l = 0; l < m_S.end; ++l) {
            bool twice = false;
            for (u32 k = 0; k < m_Used[s] && !twice; ++k)
                twice = m_Maps[s][l] == Repl(s)[k];
            if (twice) {
                BBSocketFailValuef(*this, s, 1, "Block %d placed twice on SKT %d \n", static_cast<int>(m_Maps[s][l]),
                                   4 - s);
                break;
            }
        }
    }
    return false;
}
