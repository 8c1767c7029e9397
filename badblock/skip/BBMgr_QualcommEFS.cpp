// Scheme 9: the EFS layout whose device EFS start block must be good.
#include "badblock/skip/BBMgr_QualcommEFS.h"

#include <cstdio>

#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kDefaultEFSStart = 1023;
constexpr u32 kDefaultBootCodeSize = 900;

} // namespace

BBQualcommEFSLayout::BBQualcommEFSLayout(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_DevEFSStart(kDefaultEFSStart),
      m_ImgEFSStart(kDefaultEFSStart),
      m_BootCodeSize(kDefaultBootCodeSize),
      m_Padding(0),
      m_BlockMap_p{}
{
}

BBQualcommEFSLayout::~BBQualcommEFSLayout() { BBMapsFree(*this, m_BlockMap_p); }

void BBQualcommEFSLayout::Initialize()
{
    BadBlockMgr::Initialize();
    s32 value;
    if (m_ProgApi_p->SpecialFeatureGet("EFS: Device Start block", &value))
        m_DevEFSStart = static_cast<u32>(value);
    if (m_ProgApi_p->SpecialFeatureGet("EFS: Image Start block", &value))
        m_ImgEFSStart = static_cast<u32>(value);
    if (m_ProgApi_p->SpecialFeatureGet("EFS: Boot/Code Partition Size", &value))
        m_BootCodeSize = static_cast<u32>(value);
    if (m_ImgEFSStart > m_DevEFSStart) {
        ErrorRaise(553, __LINE__, BB_FILE, "Device FS start is less than the Image FS start.");
        return;
    }
    // The starts index the maps and bound the walks: they must lie inside the device, and
    // the boot/code partition below the device EFS start.
    if (m_DevEFSStart >= m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Device FS start block exceeds device size.");
        return;
    }
    if (m_BootCodeSize > m_DevEFSStart) {
        ErrorRaise(553, __LINE__, BB_FILE, "Boot/Code Partition Size exceeds the Device FS start.");
        return;
    }
    m_Padding = m_DevEFSStart - m_BootCodeSize;
    if (!BBMapsAlloc(*this, m_BlockMap_p, m_dev_blocks))
        return;
    for (u32 b = m_BootCodeSize; b < m_ImgEFSStart; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();
}

void BBQualcommEFSLayout::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_BlockMap_p, m_dev_blocks, block, out);
    // An unmapped block takes the entry of the block before the image's EFS start.
    const u32 fallback = m_ImgEFSStart - 1;
    for (int s = 0; s < kMaxSockets; ++s)
        if (out[s] == kBBNoBlock && m_ImgEFSStart != 0 && fallback < m_dev_blocks && m_BlockMap_p[s])
            out[s] = m_BlockMap_p[s][fallback];
}

bool BBQualcommEFSLayout::BadBlocksReadNotify()
{
    bool result = false;
    u8 failed = 0;
    for (int s = 0; s < kMaxSockets; ++s) {
        char line[256];
        if (!SocketCheck(s, line, sizeof line))
            continue;
        failed |= static_cast<u8>(1u << s);
        if (BBSocketFailf(*this, s, "%s", line))
            result = true;
    }
    if (!result)
        MapBlocks(failed);
    return result;
}

void BBQualcommEFSLayout::MapBlocks(u8 failed)
{
    const u32 end = NumBlocksProgGet();
    const u16 active = ActiveDUTMaskGet();
    bool deselected = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap_p[s];
        if (!map)
            continue;
        BBMapFill(map, m_dev_blocks, kBBNoBlock);
        if (failed & (1u << s))
            continue; // a failed socket keeps no map
        // Boot/code part from block 0; the socket checks keep it below the EFS start.
        u64 c = 0;
        u32 k = 0;
        for (; k < m_BootCodeSize; ++k) {
            const u64 j = BBNextGood(*this, s, c);
            map[k] = j < m_dev_blocks ? static_cast<u32>(j) : kBBNoBlock;
            c = j + 1;
        }
        // Padding: bad blocks at or above the device EFS start are left to the EFS part.
        for (; k < m_ImgEFSStart; ++k) {
            if (!PaddingPlaced())
                continue;
            const u64 j = BBNextGood(*this, s, c, m_DevEFSStart);
            if (j >= m_DevEFSStart) {
                m_ProgApi_p->SectorSelSet(0, k, 0);
                deselected = true;
            } else {
                map[k] = static_cast<u32>(j);
            }
            c = j + 1;
        }
        // EFS part from the device EFS start.
        c = m_DevEFSStart;
        for (; k < end; ++k) {
            const u64 j = BBNextGood(*this, s, c);
            if (j >= m_dev_blocks) {
                // The rest of the FS image would lie past the device end.
                if (active & (1u << s))
                    BBSocketFailf(*this, s, "Not enough good blocks for the FS image on DUT%d \n",
                                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
                BBMapFill(map, m_dev_blocks, kBBNoBlock);
                break;
            }
            map[k] = static_cast<u32>(j);
            c = j + 1;
        }
    }
    if (deselected)
        m_ProgApi_p->SectorSelCommit();
}

bool BBQualcommEFSLayout::TooManyListed(int s, char* line, size_t size) const
{
    if (m_NumListed[s] <= m_blk_bad_max)
        return false;
    std::snprintf(line, size, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                  static_cast<int>(m_NumListed[s]),
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                  static_cast<int>(m_blk_bad_max));
    return true;
}

bool BBQualcommEFSLayout::FSStartBad(int s, char* line, size_t size) const
{
    if (!BBIsListed(*this, s, m_DevEFSStart))
        return false;
    std::snprintf(line, size, "Device FS Start block is bad on DUT %d.",
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
    return true;
}

bool BBQualcommEFSLayout::TooManyBeforeFSStart(int s, char* line, size_t size) const
{
    if (BBListedCount(*this, s, 0, m_DevEFSStart) <= m_Padding)
        return false;
    std::snprintf(line, size,
                  "There are too many bad blocks before the FS start on the device need:%d blocks "
                  "of padding on DUT%d \n",
                  static_cast<int>(m_Padding),
                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
    return true;
}

// ---- BBMgr_QualcommEFS ---------------------------------------------------------------------

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p)
{
    return ConstructScheme<BBMgr_QualcommEFS>(p);
}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

bool BBMgr_QualcommEFS::SocketCheck(int s, char* line, size_t size)
{
    return TooManyListed(s, line, size) || FSStartBad(s, line, size) ||
           TooManyBeforeFSStart(s, line, size);
}

BB_SCHEME_REGISTER(9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS.cpp",
                   BBMgr_QualcommEFS::Construct)
