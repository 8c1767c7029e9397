// Scheme 157: the MediaTek FDM 4.5 layout. Code partitions are skip-placed, partly chained
// one behind the other; the FS partition is cut into groups of 256 blocks, each with a head
// block, and its data blocks are spread over the groups by a position table the image
// carries behind the FS area. Block 0, the FOTA pages (or the list page), the block tables
// and the group heads carry the physical blocks, each built page the MediaTek spare code.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/MtkSpareLayout.h"
#include "badblock/SkipShared.h"
#include "badblock/ftl/MtkShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_MTK_FDM45";

constexpr u32 kParts = kMtkPartitions;
constexpr u32 kGroupBlocks = 256;
constexpr u32 kGroupPositions = 244;
constexpr u32 kHeadBias = 12;
constexpr u32 kFeatureOneRegion = 1;

const char kFsTooMany[] = "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n";
const char kChainFull[] = "Found too many bad blocks for partition %d, on DUT%d \n";
const char kAddress[] = "Partition Address exceeds device size.";

} // namespace

class BBMgr_MTK_FDM45 : public BBMgr_Qualcomm
{
public:
    explicit BBMgr_MTK_FDM45(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgr_MTK_FDM45: ctor\n");
    }
    ~BBMgr_MTK_FDM45() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_FDM45>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

private:
    bool Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    template <class T>
    bool HostAlloc(T*& p, u64 bytes, u8 fill, u16 line);
    template <class T>
    void HostFree(T*& p);

    bool Used(u32 i) const { return m_PartStart[i] != kMtkNoBlock; }
    u64 PartEnd(u32 i) const { return static_cast<u64>(m_PartStart[i]) + m_PartSize[i]; }
    bool HasFs() const { return m_HasFsArea != 0; }
    u64 Head(u32 j) const { return static_cast<u64>(m_FsStart) + m_FsMaxBlocks + j; }
    u32 FsLimit() const { return kGroupPositions * m_FsGroups - m_FsMaxBlocks; }
    u32 Map(int s, u64 b) const { return b < m_dev_blocks && m_BlockMap_p[s] ? m_BlockMap_p[s][b] : kMtkNoBlock; }
    void SetMap(int s, u64 b, u32 v)
    {
        if (b < m_dev_blocks)
            m_BlockMap_p[s][b] = v;
    }

    // Placement of one socket; false when it failed (line posted, *accepted the host's
    // answer).
    bool MapSocket(int s, bool* accepted);
    bool MapFs(int s, bool* accepted);
    bool FsFail(int s, bool* accepted);

    // Page builders over the socket's copy of the image page.
    u8* Load(int s, const u8* image);
    void Finish(int s);
    void FillSpacePage(int s, u8* main);
    void FillListPage(int s, u8* main, u32 first, u32 count);
    bool BlockTable(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image);
    u32 LayoutBytes() const { return m_page_size == 2048 ? 2048 : 512; }

public:
    u32 m_PartStart[kParts] = {};
    u32 m_PartSize[kParts] = {};
    u32 m_PartCodeFlag[kParts] = {};
    u32 m_PartMRFlag[kParts] = {};
    u32 m_PartMaxBlocks[kParts] = {};
    u32 m_Version = 0;
    u32 m_FeatureSet = 0;
    u32* m_BlockMap_p[4] = {};
    u8* m_PageBuf_p[4] = {};
    u32* m_FsBadCount_p[4] = {};
    u32* m_FsTable_p = nullptr; // the image's position table, m_FsMaxBlocks values
    u32 m_FsPartIndex = 0;
    u32 m_FsStart = 0;
    u32 m_FsGroups = 0;
    u32 m_FsMaxBlocks = 0;
    u8 m_HasFsArea = 0;
};

BBMgr_MTK_FDM45::~BBMgr_MTK_FDM45()
{
    BBMapsFree(*this, m_BlockMap_p);
    for (int s = 0; s < kMaxSockets; ++s) {
        HostFree(m_PageBuf_p[s]);
        HostFree(m_FsBadCount_p[s]);
    }
    HostFree(m_FsTable_p);
    dbgprintf("BBMgr_MTK_FDM45: dtor\n");
}

template <class T>
bool BBMgr_MTK_FDM45::HostAlloc(T*& p, u64 bytes, u8 fill, u16 line)
{
    if (p)
        return true;
    void* mem = bytes && bytes <= 0xFFFFFFFFull ? m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)) : nullptr;
    if (!mem) {
        BBAllocRefused(*this, bytes, line, kFile);
        return false;
    }
    std::memset(mem, fill, static_cast<size_t>(bytes));
    p = static_cast<T*>(mem);
    return true;
}

template <class T>
void BBMgr_MTK_FDM45::HostFree(T*& p)
{
    if (p)
        m_ProgApi_p->MemFree(p);
    p = nullptr;
}

bool BBMgr_MTK_FDM45::Refuse(u16 line, const char* format, ...)
{
    char msg[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    ErrorRaise(553, line, kFile, msg);
    return false;
}

// ---- Initialize -----------------------------------------------------------------------------

void BBMgr_MTK_FDM45::Initialize()
{
    BadBlockMgr::Initialize();
    const u32 layout = LayoutBytes();
    if (m_mainarea_sz_bytes < layout || m_spare_sz_bytes < 16 || (layout == 2048 && m_spare_sz_bytes < 64))
        return static_cast<void>(Refuse(__LINE__, "Page Size is not supported"));

    static const char* const kFields[5] = {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"};
    u32* const values[5] = {m_PartStart, m_PartSize, m_PartCodeFlag, m_PartMRFlag, m_PartMaxBlocks};
    m_FsPartIndex = kParts;
    for (u32 i = 0; i < kParts; ++i) {
        for (u32 f = 0; f < 5; ++f) {
            char name[64];
            MtkPartitionOptionName(name, sizeof name, i, kFields[f]);
            if (!SFValueGetPrivate(name, &values[f][i], __LINE__, kFile))
                return;
        }
        if (Used(i) && (m_PartStart[i] > m_dev_blocks || PartEnd(i) > m_dev_blocks))
            return static_cast<void>(Refuse(__LINE__, kAddress));
        if (m_FsPartIndex == kParts && m_PartCodeFlag[i] == 0)
            m_FsPartIndex = i;
    }
    m_HasFsArea = 0;
    m_FsStart = m_dev_blocks;
    m_FsGroups = 0;
    m_FsMaxBlocks = 0;
    if (m_FsPartIndex == 0)
        return static_cast<void>(Refuse(__LINE__, "FS partition must follow the code partitions"));
    if (m_FsPartIndex < kParts) {
        const u32 p = m_FsPartIndex;
        m_FsGroups = m_PartSize[p] / kGroupBlocks;
        m_FsMaxBlocks = m_PartMaxBlocks[p];
        if (Used(p)) {
            m_HasFsArea = 1;
            m_FsStart = m_PartStart[p];
            if (m_FsMaxBlocks > static_cast<u64>(kGroupPositions) * m_FsGroups)
                return static_cast<void>(
                    Refuse(__LINE__, "MTK Partition %u Max blocks exceeds the FS area.", static_cast<unsigned>(p + 1)));
        }
    }
    if (!SFValueGetPrivate("Version", &m_Version, __LINE__, kFile) ||
        !SFValueGetPrivate("Feature set", &m_FeatureSet, __LINE__, kFile))
        return;

    if (!BBMapsAlloc(*this, m_BlockMap_p, m_dev_blocks))
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!HostAlloc(m_PageBuf_p[s], m_page_sz_bytes, 0xFF, __LINE__))
            return;
        if (HasFs() && !HostAlloc(m_FsBadCount_p[s], 4ull * m_FsGroups + 4, 0, __LINE__))
            return;
    }
    if (HasFs()) {
        // The position table behind the FS data blocks and the group heads.
        if (!HostAlloc(m_FsTable_p, 4ull * m_FsMaxBlocks + 4, 0xFF, __LINE__))
            return;
        const u64 base = static_cast<u64>(m_page_sz_bytes) * m_PagesPerBlock * (Head(0) + m_FsGroups);
        const u64 positions = static_cast<u64>(kGroupPositions) * m_FsGroups;
        for (u32 d = 0; d < m_FsMaxBlocks; ++d) {
            u8 b[4];
            if (!MtkImageRead(*this, base + 4ull * d, b, 4))
                return static_cast<void>(
                    Refuse(__LINE__, "FS position table entry %u lies past the image.", static_cast<unsigned>(d)));
            m_FsTable_p[d] = LeLoad32(b);
            if (m_FsTable_p[d] >= positions)
                return static_cast<void>(Refuse(__LINE__, "FS position table entry %u: %u lies past the FS area.",
                                                static_cast<unsigned>(d), static_cast<unsigned>(m_FsTable_p[d])));
        }
    }

    for (u32 k = 0; k < m_FsPartIndex; ++k)
        if (Used(k) && m_PartStart[k] < m_dev_blocks)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_PartStart[k]), 1);
    if (HasFs()) {
        for (u32 j = 0; j < m_FsGroups; ++j)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(Head(j)), 1);
        // The gap behind the last code partition and everything behind the heads.
        const u32 last = m_FsPartIndex - 1;
        for (u64 b = Used(last) ? PartEnd(last) : m_FsStart; b < m_FsStart; ++b)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
        for (u64 b = Head(m_FsGroups); b < m_dev_blocks; ++b)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
    }
    m_ProgApi_p->SectorSelCommit();
}

// ---- translation ------------------------------------------------------------------------------

void BBMgr_MTK_FDM45::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block >= m_dev_blocks) {
        ErrorRaise(40, __LINE__, kFile, nullptr);
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = Map(s, block);
        if (out[s] == kMtkNoBlock)
            dbgprintf("unused %d blk in %d has called\n", static_cast<int>(block), s);
    }
}

// ---- placement --------------------------------------------------------------------------------

bool BBMgr_MTK_FDM45::BadBlocksReadNotify()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_BlockMap_p[s])
            BBMapFill(m_BlockMap_p[s], m_dev_blocks, kMtkNoBlock);
        if (m_FsBadCount_p[s])
            BBMapFill(m_FsBadCount_p[s], m_FsGroups, 0);
    }
    bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    bool failed = false;
    if (HasFs()) {
        for (int s = 0; s < kMaxSockets; ++s) {
            const u64 first = m_FsStart, last = first + static_cast<u64>(kGroupBlocks) * m_FsGroups;
            const u32 n = BBListedCount(*this, s, first, last);
            if (n > FsLimit()) {
                result |= BBSocketFailf(*this, s, kFsTooMany, static_cast<int>(n), 4 - s, static_cast<int>(FsLimit()));
                failed = true;
            }
        }
    }
    if (failed || !m_BlockMap_p[0])
        return result;
    for (int s = 0; s < kMaxSockets; ++s) {
        bool accepted = false;
        if (!MapSocket(s, &accepted)) {
            result |= accepted;
            BBMapFill(m_BlockMap_p[s], m_dev_blocks, kMtkNoBlock);
        }
    }
    return result;
}

bool BBMgr_MTK_FDM45::MapSocket(int s, bool* accepted)
{
    // Image blocks from 0 up to `end` on the socket's good blocks in turn.
    auto skip = [&](u64 end) {
        u64 phys = 0;
        for (u64 b = 0; b < end && b < m_dev_blocks; ++b) {
            phys = BBNextGood(*this, s, phys, m_dev_blocks);
            if (phys >= m_dev_blocks)
                return;
            SetMap(s, b, static_cast<u32>(phys));
            ++phys;
        }
    };
    if (m_FeatureSet & kFeatureOneRegion) {
        skip(m_FsStart);
    } else {
        u32 e = 2;
        while (e < kParts && m_PartCodeFlag[e] == 1)
            ++e;
        u32 f = 2;
        while (f < e && m_PartMaxBlocks[f] == 0)
            ++f;
        skip(f == e ? m_FsStart : (Used(f) ? m_PartStart[f] : m_FsStart));
        for (u32 k = f; k < e; ++k) {
            if (!Used(k) || !Used(k - 1))
                continue;
            u64 base;
            if (m_PartMaxBlocks[k - 1] == 0) {
                const u32 lastPhys = m_PartSize[k - 1] ? Map(s, PartEnd(k - 1) - 1) : kMtkNoBlock;
                base = static_cast<u64>(lastPhys) + 1;
                if (lastPhys == kMtkNoBlock)
                    base = m_dev_blocks;
            } else {
                const u32 firstPhys = Map(s, m_PartStart[k - 1]);
                base = firstPhys == kMtkNoBlock ? m_dev_blocks : static_cast<u64>(firstPhys) + m_PartMaxBlocks[k - 1];
            }
            for (u64 b = m_PartStart[k]; b < PartEnd(k); ++b) {
                const u64 phys = base < m_dev_blocks ? BBNextGood(*this, s, base, m_dev_blocks) : m_dev_blocks;
                if (phys >= m_dev_blocks) {
                    *accepted = BBSocketFailf(*this, s, kChainFull, static_cast<int>(k + 1), 4 - s);
                    return false;
                }
                SetMap(s, b, static_cast<u32>(phys));
                base = phys + 1;
            }
        }
    }
    return !HasFs() || MapFs(s, accepted);
}

bool BBMgr_MTK_FDM45::FsFail(int s, bool* accepted)
{
    const u64 first = m_FsStart, last = first + static_cast<u64>(kGroupBlocks) * m_FsGroups;
    *accepted = BBSocketFailf(*this, s, kFsTooMany, static_cast<int>(BBListedCount(*this, s, first, last)), 4 - s,
                              static_cast<int>(FsLimit()));
    return false;
}

// The FS groups: each head on its group's first good block, data block d in the group its
// position falls into, on the group's good blocks behind the head.
bool BBMgr_MTK_FDM45::MapFs(int s, bool* accepted)
{
    const u32 groups = m_FsGroups;
    u32* bad = m_FsBadCount_p[s];
    auto groupStart = [&](u32 j) { return static_cast<u64>(m_FsStart) + static_cast<u64>(kGroupBlocks) * j; };
    for (u32 j = 0; j < groups; ++j)
        bad[j] = BBListedCount(*this, s, groupStart(j), groupStart(j) + kGroupBlocks - 1);
    // The c-th good block of group g (c = 0 the first), kMtkNoBlock past the group.
    auto position = [&](u32 g, u64 c) -> u32 {
        const u64 end = groupStart(g) + kGroupBlocks;
        u64 b = groupStart(g);
        for (u64 seen = 0;; ++b) {
            b = BBNextGood(*this, s, b, end);
            if (b >= end)
                return kMtkNoBlock;
            if (seen++ == c)
                return static_cast<u32>(b);
        }
    };
    auto mapHead = [&](u32 j) {
        const u32 at = position(j, 0);
        if (at == kMtkNoBlock)
            return false;
        SetMap(s, Head(j), at);
        return true;
    };
    u32 current = 0;
    u64 c = 0;
    for (u32 d = 0; d < m_FsMaxBlocks; ++d) {
        const u32 v = m_FsTable_p[d];
        u32 g = 0;
        s64 cap = 0;
        for (u32 j = 0; j < groups; ++j) {
            cap += static_cast<s64>(kGroupPositions) - bad[j];
            if (cap <= static_cast<s64>(v))
                ++g;
        }
        if (g >= groups)
            return FsFail(s, accepted);
        if (g > current) {
            for (u32 j = current + 1; j < g; ++j)
                if (!mapHead(j))
                    return FsFail(s, accepted);
            c = 0;
        }
        if (c == 0 && !mapHead(g))
            return FsFail(s, accepted);
        ++c;
        const u32 at = position(g, c);
        if (at == kMtkNoBlock)
            return FsFail(s, accepted);
        SetMap(s, static_cast<u64>(m_FsStart) + d, at);
        current = g;
    }
    for (u32 j = current + 1; j < groups; ++j)
        if (!mapHead(j))
            return FsFail(s, accepted);
    return true;
}

// ---- pages ------------------------------------------------------------------------------------

u8* BBMgr_MTK_FDM45::Load(int s, const u8* image)
{
    u8* p = m_PageBuf_p[s];
    std::memcpy(p, image, m_page_sz_bytes);
    return p;
}

void BBMgr_MTK_FDM45::Finish(int s)
{
    u8* p = m_PageBuf_p[s];
    MtkSpareForm(p, p + m_mainarea_sz_bytes, LayoutBytes(), m_spare_sz_bytes, m_Version, false, false, 0);
}

void BBMgr_MTK_FDM45::FillSpacePage(int s, u8* main)
{
    MtkSpaceEntry entries[kMtkSpaceEntries];
    for (u32 m = 0; m < kMtkSpaceEntries; ++m) {
        const u32 i = 2 + m;
        MtkSpaceEntry& en = entries[m];
        en = MtkSpaceEntry{false, 0, 0, 0};
        if (i >= m_FsPartIndex)
            continue;
        en.used = true;
        en.first = Map(s, m_PartStart[i]);
        en.last = Map(s, PartEnd(i) - 1);
        en.end = m_PartMaxBlocks[i] ? en.first + m_PartMaxBlocks[i] - 1 : en.last;
    }
    u8 insert[16];
    std::memset(insert, 0xFF, sizeof insert);
    MtkSpaceFill(main, m_FsPartIndex - 2, entries, insert);
}

// Ten list entries for partitions first .. first + 9, the count at 88.
void BBMgr_MTK_FDM45::FillListPage(int s, u8* main, u32 first, u32 count)
{
    MtkListEntry entries[kMtkListEntries];
    for (u32 k = 0; k < kMtkListEntries; ++k) {
        const u32 i = first + k;
        MtkListEntry& en = entries[k];
        en = MtkListEntry{true, i < m_FsPartIndex ? Map(s, m_PartStart[i]) : 0, nullptr};
        if (m_PartMRFlag[i] == 1)
            en.tag = "ENFB";
        else if (m_PartMRFlag[i] == 2)
            en.tag = "RESB";
    }
    MtkListFill(main, entries, count);
}

// The block-table pages of the code partition whose first block is `block`.
bool BBMgr_MTK_FDM45::BlockTable(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], const u8* image)
{
    for (u32 k = 0; k < kParts; ++k) {
        if (!Used(k) || m_PartStart[k] != block || m_PartCodeFlag[k] != 1 || m_PartMRFlag[k] != 1)
            continue;
        const u32 n = m_page_size / 4;
        const u64 firstEntry = static_cast<u64>(page) * n;
        if (n == 0 || firstEntry > m_PartSize[k])
            return false;
        const u64 rest = m_PartSize[k] - firstEntry;
        const u32 count = static_cast<u32>(rest < n ? rest : n);
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* buf = Load(s, image);
            for (u32 j = 0; j < count; ++j)
                LeStore32(buf + 4 * j, Map(s, static_cast<u64>(block) + 1 + firstEntry + j));
            Finish(s);
            data[s] = buf;
        }
        return true;
    }
    return false;
}

void BBMgr_MTK_FDM45::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u8* image = data[0];
    if (!image || !m_PageBuf_p[0])
        return;
    auto perSocket = [&](auto fill, bool spareForm) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* buf = Load(s, image);
            fill(s, buf);
            if (spareForm)
                Finish(s);
            data[s] = buf;
        }
    };

    if (block == 0 && page == 0) {
        perSocket(
            [&](int s, u8* buf) {
                u32 phys[6];
                for (u32 j = 0; j < 6; ++j)
                    phys[j] = j + 1 < m_PartSize[0] ? Map(s, j + 1) : 0;
                MtkBootHeaderFill(buf, phys, nullptr);
            },
            true);
        return;
    }
    if (block < m_FsStart) {
        const bool fotaBlock = Used(1) && block == m_PartStart[1];
        if (m_FeatureSet & kFeatureOneRegion) {
            if (fotaBlock && page == m_PagesPerBlock - 1) {
                perSocket([&](int s, u8* buf) { FillListPage(s, buf, 1, m_FsPartIndex - 1); }, true);
                return;
            }
        } else if (fotaBlock && page <= 2) {
            if (page == 0)
                perSocket([&](int, u8* buf) { MtkListHeaderFill(buf); }, false);
            else if (page == 1)
                perSocket([&](int s, u8* buf) { FillSpacePage(s, buf); }, true);
            else
                perSocket([&](int s, u8* buf) { FillListPage(s, buf, 2, m_FsPartIndex - 2); }, true);
            return;
        }
        BlockTable(block, page, mode, data, image);
        return;
    }
    if (!HasFs() || page != 0 || block < Head(0) || block >= Head(m_FsGroups))
        return;
    const u32 j = static_cast<u32>(block - Head(0));
    const u32 sectors = LayoutBytes() == 2048 ? 2 : 1;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        const u32 value = m_FsBadCount_p[s][j] + kHeadBias;
        u8* buf = Load(s, image);
        MtkPatternFill(buf, value);
        MtkSpareForm(buf, buf + m_mainarea_sz_bytes, LayoutBytes(), m_spare_sz_bytes, m_Version, true, true, value,
                     sectors);
        data[s] = buf;
    }
}

BB_SCHEME_REGISTER(157, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", BBMgr_MTK_FDM45::Construct)
