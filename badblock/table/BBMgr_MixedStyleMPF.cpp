// Up to 16 partitions, each with its own bad-block style: 0 no skip (a socket whose block
// is bad skips the page), 1 skip forward from the start, 2 BB map with a backward skip
// from the end, 3 BB map without skip. The blocks of the first BB-map partition carry the
// Linux-style table in 528-byte interleaved pages (pages 0 .. P - 1), "Bbt0" in the block
// whose untranslated number is the last device block, "1tbB" elsewhere, and the table is
// read back from devices that carry one. While programming, the last BB-map block and
// block 0 trade places, so that the table goes first.
#include <cstdio>
#include <cstring>

#include "badblock/BBTableScan.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

constexpr u32 kParts = 16;
constexpr u32 kNotGiven = 0xFFFFFFFFu;
constexpr u32 kNoPartition = kParts;
constexpr u16 kBBMarkMask = 0xFF00;
constexpr DEV_OP_E kOpProgram = static_cast<DEV_OP_E>(3);
constexpr DEV_OP_E kOpProgVerifyPreSec = static_cast<DEV_OP_E>(10);
constexpr DEV_OP_E kOpPowerUp = static_cast<DEV_OP_E>(7);

enum Style_E : u32 { STYLE_NONE = 0, STYLE_SKIP = 1, STYLE_MAP_SKIP = 2, STYLE_MAP = 3 };

} // namespace

class BBMgr_MixedStyleMPF : public BadBlockMgr
{
public:
    explicit BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MixedStyleMPF>(params); }

    ~BBMgr_MixedStyleMPF() override
    {
        for (u8*& p : m_PageBuf)
            Free(p);
        Free(m_Exchange);
        m_Scan.Free(*this);
        dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode = DATA_MODE_SHARED;
        u8* d[4] = {};
        BadBlockMgr::PageDataGet(block, page, mode, d, info);
        data = d[0];
    }
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return m_DisturbBlank; }
    int BB_QueryStyle() override { return TablePartition() < kParts ? 2 : 0; }
    int BB_InitialHandleBBMark() override { return m_Scan.Start(); }
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        if (!map || !m_Scan.Map() || m_BBTablepagesPerBlock == 0)
            return false;
        return m_Scan.Finish(*this, map, BBTableScan::END_HIGHEST_PAGE, static_cast<s32>(m_BBTablepagesPerBlock));
    }
    // Image block `block` laid from partition end `end` downward over each socket's listed
    // bad blocks; error 40 for an active socket whose result leaves the device.
    virtual void Skip_Rev(u32 block, u32 out[4], u32 end);

    // The partition holding image block b, kNoPartition when none.
    u32 FindPartition(u32 b) const;
    bool IsPartitionUsed(u32 i) const
    {
        return i < kParts && m_Start[i] != kNotGiven && m_Length[i] != 0 && m_Length[i] != kNotGiven;
    }

private:
    bool IsMapStyle(u32 i) const { return m_Style[i] == STYLE_MAP_SKIP || m_Style[i] == STYLE_MAP; }
    // The first used partition of style 2 or 3 (it holds the table blocks), kParts when none.
    u32 TablePartition() const
    {
        for (u32 i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && IsMapStyle(i))
                return i;
        return kParts;
    }
    u32 TableFirstBlock(u32 i) const
    {
        return m_Style[i] == STYLE_MAP ? m_Start[i] : m_End[i] - m_Length[i] + 1;
    }
    bool Exchanging() const
    {
        if (m_BBMapBlock == kNotGiven)
            return false;
        const DEV_OP_E* op = m_ProgApi_p->DevOpGet();
        return op && (*op == kOpProgram || *op == kOpProgVerifyPreSec);
    }
    bool ReadOptions();
    bool CheckPartitions();
    bool Refuse(u32 i, const char* field, const char* reason)
    {
        char message[96];
        std::snprintf(message, sizeof message, "\"QMP Partition %u %s\" %s", i + 1, field, reason);
        ErrorRaise(553, __LINE__, BB_FILE, message);
        return false;
    }
    bool Alloc(u8*& p)
    {
        if (!p)
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (p)
            return true;
        BBAllocRefused(*this, m_page_sz_bytes, __LINE__, BB_FILE);
        return false;
    }
    void Free(u8*& p)
    {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }

    u32 m_DataStart[kParts] = {};
    u32 m_Start[kParts] = {};
    u32 m_End[kParts] = {};
    u32 m_Length[kParts] = {};
    u32 m_Style[kParts] = {};
    u32 m_MaxBB[kParts] = {};
    bool m_NoPadding[kParts] = {};
    u8* m_PageBuf[4] = {};
    u32 m_BBTablepages = 0;
    u32 m_BBTablepagesPerBlock = 0;
    BBTableScan m_Scan; // the per-block socket map and each socket's highest page read
    u32 m_BBMapBlock = kNotGiven;
    u8* m_Exchange = nullptr;
    bool m_DisturbBlank = false;
};

bool BBMgr_MixedStyleMPF::ReadOptions()
{
    char name[64];
    auto get = [&](u32 i, const char* field, s32* v) {
        std::snprintf(name, sizeof name, "QMP Partition %u %s", i + 1, field);
        return m_ProgApi_p->SpecialFeatureGet(name, v) != 0;
    };
    for (u32 i = 0; i < kParts; ++i) {
        s32 v = -1;
        m_Start[i] = get(i, "Start", &v) ? static_cast<u32>(v) : kNotGiven;
        v = -1;
        m_End[i] = get(i, "End", &v) ? static_cast<u32>(v) : kNotGiven;
        v = 0;
        m_Length[i] = get(i, "Length", &v) ? static_cast<u32>(v) : 0;
        m_DataStart[i] = m_Start[i];
        s32 attr = -1;
        const bool hasAttr = get(i, "Attribute", &attr);
        const u32 a = static_cast<u32>(attr);
        s32 style = -1;
        m_NoPadding[i] = false;
        if (get(i, "Style", &style) && style != -1) {
            m_Style[i] = static_cast<u32>(style);
        } else if (hasAttr && (a & 0xFF) != 0xFF) {
            m_Style[i] = a & 0x7F;
            m_NoPadding[i] = (a & 0x80) != 0;
        } else {
            m_Style[i] = STYLE_SKIP;
        }
        s32 maxBB = -1;
        if (get(i, "maxBB", &maxBB) && maxBB != -1)
            m_MaxBB[i] = static_cast<u32>(maxBB);
        else if (hasAttr && (a >> 16) != 0xFFFF)
            m_MaxBB[i] = a >> 16;
        else if (m_Style[i] == STYLE_NONE)
            m_MaxBB[i] = m_End[i] - m_Start[i];
        else if (m_Style[i] == STYLE_MAP)
            m_MaxBB[i] = m_End[i] == m_Start[i] ? 0 : m_End[i] - m_Start[i] - 1;
        else
            m_MaxBB[i] = m_End[i] - m_Start[i] + 1 - m_Length[i];
    }
    return true;
}

// A used partition lies on the device, holds its length and shares no block with
// another, so that neither the translation nor the no-padding shifts leave it.
bool BBMgr_MixedStyleMPF::CheckPartitions()
{
    for (u32 i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i))
            continue;
        if (m_End[i] != kNotGiven && m_End[i] > m_dev_blocks) {
            ErrorRaise(553, __LINE__, BB_FILE, "Partition End Address exceeds device size.");
            return false;
        }
        if (m_End[i] >= m_dev_blocks)
            return Refuse(i, "End", "is missing or lies outside the device.");
        if (static_cast<s64>(m_Length[i]) > static_cast<s64>(m_End[i]) - static_cast<s64>(m_Start[i]) + 1)
            return Refuse(i, "Length", "exceeds the partition's room.");
        for (u32 j = 0; j < i; ++j)
            if (IsPartitionUsed(j) && m_Start[i] <= m_End[j] && m_Start[j] <= m_End[i])
                return Refuse(i, "Start", "overlaps another partition.");
    }
    return true;
}

void BBMgr_MixedStyleMPF::Initialize()
{
    BadBlockMgr::Initialize();
    m_BBMapBlock = kNotGiven;
    for (u8*& p : m_PageBuf)
        if (!Alloc(p))
            return;
    if (!Alloc(m_Exchange) || !ReadOptions() || !CheckPartitions())
        return;

    for (u32 j = 0; j < kParts; ++j) {
        if (!IsPartitionUsed(j) || !m_NoPadding[j])
            continue;
        const u32 unused = m_End[j] - m_Start[j] + 1 - m_Length[j];
        for (u32 i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && m_Start[i] > m_Start[j])
                m_DataStart[i] -= unused;
    }

    m_DisturbBlank = false;
    for (u32 i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i))
            continue;
        if (m_Style[i] == STYLE_NONE || m_Style[i] == STYLE_MAP)
            m_DisturbBlank = true;
        char line[256];
        int n = std::snprintf(line, sizeof line, "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) %s",
                              static_cast<int>(i), m_Start[i], m_End[i], m_Length[i],
                              static_cast<int>(m_DataStart[i]), m_NoPadding[i] ? "NO PADDING " : "");
        if (n < 0)
            n = 0;
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "style = 0x%X, maxBB = #%d [IN BLOCK]\n",
                      m_Style[i], static_cast<int>(m_MaxBB[i]));
        BBEventLogf("%s", line);
    }
    BBEventLogf("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

    for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
        const u32 i = FindPartition(b);
        if (i == kNoPartition) {
            m_ProgApi_p->SectorSelSet(1, b, 0);
            m_ProgApi_p->SectorSelCommit();
        } else if (IsMapStyle(i)) {
            m_BBMapBlock = b;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            m_ProgApi_p->SectorSelSet(1, b, 1);
            m_ProgApi_p->SectorSelCommit();
        }
    }

    if (!m_Scan.Alloc(*this, __LINE__, BB_FILE))
        return;
    const u32 markLocation = (m_page_sz_bytes / kLinuxBbtChunk) * kLinuxBbtChunk - 15;
    if (m_dev_word_size == 2)
        BBEventLogf("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                    "remapping function under 16bit mode.\n");
    m_BBTablepagesPerBlock = LinuxBbtPagesPerBlock(m_dev_blocks, m_mainarea_sz_bytes);
    const u32 t = TablePartition();
    m_BBTablepages = t < kParts ? m_BBTablepagesPerBlock * m_Length[t] : 0;
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
              static_cast<int>(m_BBTablepages));
    BBEventLogf("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                static_cast<int>((static_cast<s32>(markLocation) - static_cast<s32>(m_page_size)) /
                                 static_cast<s32>(m_dev_word_size)),
                kBBMarkMask);
}

u32 BBMgr_MixedStyleMPF::FindPartition(u32 b) const
{
    for (u32 i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i) || b < m_DataStart[i])
            continue;
        // The device block the image block goes to before any skip.
        const u64 e = u64(b) - m_DataStart[i] + m_Start[i];
        if (e < m_Start[i] || e > m_End[i])
            continue;
        if (m_Style[i] == STYLE_MAP_SKIP ? e + m_Length[i] > m_End[i] : e < u64(m_Start[i]) + m_Length[i])
            return i;
    }
    return kNoPartition;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 block, u32 out[4])
{
    u32 b = block;
    if (Exchanging()) {
        if (b == 0)
            b = m_BBMapBlock;
        else if (b == m_BBMapBlock)
            b = 0;
    }
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = kBBNoBlock;
    const u32 i = FindPartition(b);
    if (i == kNoPartition) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    const u32 e = b - m_DataStart[i] + m_Start[i];
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = e;
    switch (m_Style[i]) {
    case STYLE_NONE:
    case STYLE_MAP:
        if (e >= m_dev_blocks && (ActiveDUTMaskGet() & 0xF) != 0)
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    case STYLE_SKIP:
        BlockNumTranslate_Skip(e, out, m_Start[i]);
        return;
    case STYLE_MAP_SKIP:
        Skip_Rev(e, out, m_End[i]);
        return;
    default:
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(u32 block, u32 out[4], u32 end)
{
    const u16 active = ActiveDUTMaskGet();
    bool beyond = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        s64 p = block;
        s64 top = end;
        u32 n = 0;
        do {
            n = p < 0 || top < p ? 0 : BBListedCount(*this, s, static_cast<u64>(p), static_cast<u64>(top));
            top = p - 1;
            p -= n;
        } while (n > 0 && p >= 0);
        out[s] = p < 0 ? kBBNoBlock : static_cast<u32>(p);
        if (out[s] >= m_dev_blocks && (active & (1u << s)))
            beyond = true;
    }
    if (beyond)
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    u32 b = block;
    if (Exchanging() && (b == 0 || b == m_BBMapBlock) && m_Exchange) {
        const u32 other = b == 0 ? m_BBMapBlock : 0;
        mode = DATA_MODE_SHARED;
        const u64 offset = (u64(other) * m_PagesPerBlock + page) * m_page_sz_bytes;
        void* dst = m_Exchange;
        if (page >= m_PagesPerBlock || offset + m_page_sz_bytes > 0xFFFFFFFFull ||
            m_ProgApi_p->ImageBufGet(static_cast<u32>(offset), &dst, m_page_sz_bytes) < m_page_sz_bytes) {
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = nullptr;
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        b = other;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_Exchange;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    // A block outside every partition (the blank check asks for every block) keeps the
    // image page.
    const u32 i = FindPartition(b);
    if (i == kNoPartition)
        return;
    const u32 e = b - m_DataStart[i] + m_Start[i];
    if (m_Style[i] == STYLE_NONE || m_Style[i] == STYLE_MAP) {
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!BBIsListed(*this, s, e))
                continue;
            if (mode == DATA_MODE_SHARED)
                for (int k = 1; k < kMaxSockets; ++k)
                    data[k] = data[0];
            mode = DATA_MODE_PER_SOCKET;
            data[s] = nullptr;
        }
    }
    if (IsMapStyle(i) && page < m_BBTablepagesPerBlock) {
        if (mode == DATA_MODE_SHARED)
            for (int k = 1; k < kMaxSockets; ++k)
                data[k] = data[0];
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!data[s] || !m_PageBuf[s])
                continue;
            if (LinuxBbtBuildInterleaved(*this, s, page, e != m_dev_blocks - 1, data[s], m_PageBuf[s]))
                data[s] = m_PageBuf[s];
        }
    }
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed)
        return failed;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32 count[kParts] = {};
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        for (u32 k = 0; list && k < m_NumListed[s] && k <= m_blk_bad_max; ++k) {
            for (u32 i = 0; i < kParts; ++i) {
                if (IsPartitionUsed(i) && m_Start[i] <= list[k].block && list[k].block <= m_End[i]) {
                    ++count[i];
                    break;
                }
            }
        }
        for (u32 i = 0; i < kParts; ++i) {
            if (!IsPartitionUsed(i) || count[i] <= m_MaxBB[i])
                continue;
            BBEventLogf("There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                        static_cast<int>(count[i]), static_cast<int>(i), s, static_cast<int>(m_MaxBB[i]));
            if (m_ProgApi_p->SocketFail(kOpPowerUp, static_cast<u8>(1u << s), 0, 0) == 0)
                return true;
        }
    }
    return false;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page)
{
    const u32 t = TablePartition();
    if (index < 0 || static_cast<u32>(index) >= m_BBTablepages || t >= kParts || m_BBTablepagesPerBlock == 0)
        return 0;
    const u32 i = static_cast<u32>(index);
    page = static_cast<int>(i % m_BBTablepagesPerBlock);
    block = static_cast<int>(TableFirstBlock(t) + i / m_BBTablepagesPerBlock);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, u16** data)
{
    if (index < 0 || static_cast<u32>(index) >= m_BBTablepages || m_BBTablepagesPerBlock == 0)
        return 0;
    const u32 p = static_cast<u32>(index) % m_BBTablepagesPerBlock;
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data || !data[s] || !m_PageBuf[s])
            continue;
        m_Scan.ReadPage(*this, data[s], m_PageBuf[s]);
        if (LinuxBbtReadInterleaved(m_PageBuf[s], m_page_sz_bytes, m_mainarea_sz_bytes, m_dev_blocks, p, s,
                                    const_cast<u8*>(m_Scan.Map())) > 0)
            m_Scan.PageAccepted(s, static_cast<s32>(p));
    }
    return 1;
}

BB_SCHEME_REGISTER(156, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", BBMgr_MixedStyleMPF::Construct)
