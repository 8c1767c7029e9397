// Scheme 141: two TI boot images, each skip-placed inside its own padded region, in front
// of a FlashFX 3.0 file-system region with its reserved area and block-map pages.
#include <cstring>
#include <vector>

#include "badblock/SkipShared.h"
#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "badblock/ftl/FfxPairWalk.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_TI_XL_FFX3";

struct Relative {
    const BBMgrDatalight_v3* mgr;
    u32 fsStart;
};

// The bad block's number relative to the file-system start, odd parity in bit 31.
u32 RelativeEntry(const BadBlockMgr& mgr, u32 block, const void* ctx)
{
    u32 v = block - static_cast<const Relative*>(ctx)->fsStart;
    BBMgrDatalight_v3::InsertParityBit(mgr, kFile, v, 1, 31);
    return v;
}

} // namespace

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3
{
public:
    explicit BBMgr_TI_XL_FFX3(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS), m_BootMap(*this)
    {
        m_FrameFile = kFile;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TI_XL_FFX3>(params); }
    ~BBMgr_TI_XL_FFX3() override { dbgprintf("BBMgr_TI_XL_FFX3: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    bool BMPBufferGenerate() override;

    void MapBlocks();

    BBHostMaps m_BootMap;
    u32 m_Image1Pad = 0;
    u32 m_Image2Pad = 0;
    u32 m_Image1Start = 0;
    u32 m_Image2Start = 53;
    u32 m_FsStart = 165;
    u32 m_Image1Size = 52;
    u32 m_Image2Size = 56;

private:
    void Option(const char* name, u32& member)
    {
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet(name, &v))
            member = static_cast<u32>(v);
    }
    // Maps `count` image blocks from `image` onto the good blocks from `phys` up, the list
    // cursor `at` passing over the listed blocks; false when one would reach `end`.
    bool Place(int s, u32& at, u32 image, u32 count, u32 phys, u32 end);
    u32 m_Overrun[4] = {}; // 0, or the boot image whose region the placement overran
};

void BBMgr_TI_XL_FFX3::Initialize()
{
    BadBlockMgr::Initialize();
    m_Image1Start = 0;
    m_Image2Start = 53;
    m_FsStart = 165;
    m_Image1Size = 52;
    m_Image2Size = 56;
    Option("TI Parition: 1st Image Start Block", m_Image1Start);
    Option("TI Partition: 2nd Image Start Block", m_Image2Start);
    Option("TI Partition: FS Image Start Block", m_FsStart);
    Option("TI Partition: 1st Image Code Size (blocks)", m_Image1Size);
    Option("TI Partition: 2nd Image Code Size (blocks)", m_Image2Size);
    BBEventLogf("1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_Image1Start),
                static_cast<int>(m_Image1Size));
    BBEventLogf("2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_Image2Start),
                static_cast<int>(m_Image2Size));
    BBEventLogf("FFX ptn, start at blk #%d\n", static_cast<int>(m_FsStart));
    if (!(m_Image1Start < m_Image2Start && m_Image2Start < m_FsStart)) {
        ErrorRaise(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
        return;
    }
    // Sizes that overrun the next region or a region past the device would index the boot
    // map out of bounds and make a padding negative.
    const char* why = nullptr;
    if (m_FsStart >= m_dev_blocks)
        why = "TI Partition: FS Image Start Block is at or past the device end";
    else if (static_cast<u64>(m_Image1Start) + m_Image1Size > m_Image2Start)
        why = "TI Parition: 1st Image Start Block + TI Partition: 1st Image Code Size (blocks) passes "
              "TI Partition: 2nd Image Start Block";
    else if (static_cast<u64>(m_Image2Start) + m_Image2Size > m_FsStart)
        why = "TI Partition: 2nd Image Start Block + TI Partition: 2nd Image Code Size (blocks) passes "
              "TI Partition: FS Image Start Block";
    if (why) {
        ErrorRaise(553, __LINE__, kFile, why);
        return;
    }
    m_Image1Pad = m_Image2Start - m_Image1Start - m_Image1Size;
    m_Image2Pad = m_FsStart - m_Image2Start - m_Image2Size;
    if (!m_BootMap.Alloc(m_dev_blocks))
        return;
    for (u32 b = m_Image1Start + m_Image1Size; b < m_Image2Start; ++b)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
    for (u32 b = m_Image2Start + m_Image2Size; b < m_FsStart; ++b)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
    FrameInitialize();
}

bool BBMgr_TI_XL_FFX3::Place(int s, u32& at, u32 image, u32 count, u32 phys, u32 end)
{
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 n = m_NumListed[s];
    u32* map = m_BootMap[s];
    for (u32 i = 0; i < count; ++i, ++phys) {
        // Listed blocks behind the region start (padding) are passed, not left in the way.
        while (at < n && list[at].block < phys)
            ++at;
        while (at < n && list[at].block == phys) {
            ++phys;
            ++at;
        }
        if (phys >= end)
            return false;
        map[image + i] = phys;
    }
    return true;
}

void BBMgr_TI_XL_FFX3::MapBlocks()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BootMap[s];
        BBMapFill(map, m_dev_blocks, kBBNoBlock);
        for (u32 b = m_Image1Start + m_Image1Size; b < m_Image2Start; ++b)
            map[b] = 0;
        for (u32 b = m_Image2Start + m_Image2Size; b < m_FsStart; ++b)
            map[b] = 0;
        u32 at = 0;
        if (!Place(s, at, 0, m_Image1Start, 0, m_Image1Start) ||
            !Place(s, at, m_Image1Start, m_Image1Size, m_Image1Start, m_Image2Start))
            m_Overrun[s] = 1;
        else if (!Place(s, at, m_Image2Start, m_Image2Size, m_Image2Start, m_FsStart))
            m_Overrun[s] = 2;
        else
            m_Overrun[s] = 0;
    }
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool result = false;
    MapBlocks();
    for (int s = 0; s < kMaxSockets; ++s) {
        u32 b1 = 0, b2 = 0;
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            const u32 b = m_BadList_p[s][i].block;
            if (b <= m_Image2Start)
                ++b1;
            else if (b <= m_FsStart)
                ++b2;
        }
        const char* format = nullptr;
        u32 need = 0;
        if (m_Image1Pad < b1 || m_Overrun[s] == 1) {
            // A leading region that reaches image 1 fails with image 1's line.
            format = "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n";
            need = b1;
        } else if (m_Image2Pad < b2 || m_Overrun[s] == 2) {
            format = "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n";
            need = b2;
        }
        if (format)
            result = BBSocketFailf(*this, s, format, static_cast<int>(need), 4 - s) || result;
    }
    return BMPBufferGenerate() || result;
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block >= m_FsStart) {
        BBMgrDatalight_v3::BlockNumTranslate(block, out);
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        const u32* map = m_BootMap[s];
        if (!map) {
            ErrorRaise(40, __LINE__, kFile, nullptr);
            return;
        }
        out[s] = map[block] != kBBNoBlock ? map[block] : map[m_FsStart - 1];
    }
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate()
{
    const u32 cap = FfxBmp3Entries(m_mainarea_sz_bytes);
    std::vector<u32> entries(cap ? cap : 1);
    const u32 top = m_dev_blocks - 1;
    const u32 low = m_dev_blocks - m_blk_bad_max;
    const Relative rel{this, m_FsStart};
    bool result = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        std::fill(entries.begin(), entries.end(), kFfxEntryFree);
        m_MapBuilt[s] = false;
        m_BmpBlock[s] = top - 1;
        for (u32 c = 0; c < 2; ++c)
            std::memset(BmpPage(s, c), 0xFF, m_BmpPageBytes);
        if (BmpSizeFails(s, result))
            continue;
        BB_LIST_ENTRY* list = m_BadList_p[s];
        const u32 n = m_NumListed[s];
        FfxWalk w{entries.data(), cap};
        FfxPairWalk(w, list, n, top);
        // A replacement below the reserved area would overwrite a file-system block.
        if (w.bmpBlock < low || !FfxReplaceWalk(w, *this, list, n, top, low, m_FsStart, low, RelativeEntry, &rel)) {
            result = BBSocketFailf(*this, s, "Reserved block array too small, need:%d blocks on DUT%d \n",
                                   static_cast<int>(n), s + 1) ||
                     result;
            continue;
        }
        m_MapBuilt[s] = true;
        m_BmpBlock[s] = w.bmpBlock;

        const u32 fsBlocks = m_dev_blocks - m_FsStart;
        const u32 r = 3 * fsBlocks / 128;
        u32 user = fsBlocks - r;
        InsertParityBit(user, 1, 31);
        u16 size = static_cast<u16>(static_cast<u64>(m_page_size) * m_PagesPerBlock);
        InsertParityBit(size, 1, 15);
        u16 reserved = static_cast<u16>(r);
        InsertParityBit(reserved, 1, 15);
        BmpCopiesPut(s, entries.data(), user, size, reserved);
    }
    return result;
}

BB_SCHEME_REGISTER(141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", BBMgr_TI_XL_FFX3::Construct)
