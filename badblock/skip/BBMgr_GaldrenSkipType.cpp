// Scheme 203: two fixed partitions, a boot partition in device blocks 0-7 holding image
// blocks 0-3 and a file-system partition from device block 8 to the device end holding
// image blocks from 4 on, of the length the job gives. Each is skip-placed inside its
// range and checked against its own bad-block allowance.
#include <algorithm>

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kBootEnd = 7;        // last device block of the boot partition
constexpr u32 kBootImageBlocks = 4;
constexpr u32 kBootAllowed = 4;
constexpr u32 kFewSpare = 20;      // below this many spare blocks they are the allowance

} // namespace

class BBMgr_GaldrenSkipType : public BBMgr_Skip
{
public:
    explicit BBMgr_GaldrenSkipType(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_GaldrenSkipType>(p);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_GaldrenSkipType() override;

    struct Partition {
        u32 phys_start;
        u32 phys_end;
        u32 image_start;
        u32 allowed; // bad blocks allowed
    };
    Partition m_Part[2];
    u32 m_FSLength;           // file-system partition length in blocks
    u32 m_PartBadCount[2][4]; // per partition and socket
    u32* m_BlockMap_p[4];     // per socket, one entry per device block
};

BBMgr_GaldrenSkipType::BBMgr_GaldrenSkipType(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_Part{},
      m_FSLength(m_dev_blocks - m_blk_bad_max - (kBootEnd + 1)),
      m_PartBadCount{},
      m_BlockMap_p{}
{
    dbgprintf("BBMgr_GaldrenSkipType: construct\n");
}

BBMgr_GaldrenSkipType::~BBMgr_GaldrenSkipType()
{
    dbgprintf("BBMgr_GaldrenSkipType: dtor\n");
    BBMapsFree(*this, m_BlockMap_p);
}

void BBMgr_GaldrenSkipType::Initialize()
{
    BadBlockMgr::Initialize();
    m_Part[0] = Partition{0, kBootEnd, 0, kBootAllowed};
    m_Part[1] = Partition{kBootEnd + 1, m_dev_blocks - 1, kBootImageBlocks, m_blk_bad_max};

    m_FSLength = m_dev_blocks - m_blk_bad_max - (kBootEnd + 1);
    s32 value;
    if (m_ProgApi_p->SpecialFeatureGet("Galdren FileSystem Partition Length", &value))
        m_FSLength = static_cast<u32>(value);
    // The length bounds the selection: the partition must lie inside the device.
    if (static_cast<u64>(m_FSLength) + kBootEnd + 1 > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Galdren FileSystem Partition Length exceeds device size.");
        return;
    }
    const u32 spare = (m_dev_blocks - 1) - (kBootEnd + 1) - m_FSLength + 1;
    if (spare < kFewSpare)
        m_Part[1].allowed = spare;

    const u32 selected = m_FSLength + kBootImageBlocks; // image blocks 0 .. L + 3
    for (u32 b = 0; b < selected; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 1);
    for (u32 b = selected; b < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();

    if (!BBMapsAlloc(*this, m_BlockMap_p, m_dev_blocks))
        return;
    if (m_BusWidth == 16)
        Post2EvtLog("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                    "remapping function under 16bit mode.\n");
}

void BBMgr_GaldrenSkipType::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_BlockMap_p, m_dev_blocks, block, out);
}

u32 BBMgr_GaldrenSkipType::NumBlocksProgGet()
{
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

u32 BBMgr_GaldrenSkipType::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_GaldrenSkipType::BadBlocksReadNotify()
{
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    // The image blocks that are programmed.
    const u64 programmed = std::min<u64>(static_cast<u64>(m_FSLength) + kBootImageBlocks, NumBlocksProgGet());
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap_p[s];
        if (!map)
            continue;
        BBMapFill(map, m_dev_blocks, kBBNoBlock);
        const int socket = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        for (int p = 0; p < 2; ++p) {
            const Partition& part = m_Part[p];
            const u32 count = BBListedCount(*this, s, part.phys_start, part.phys_end);
            m_PartBadCount[p][s] = count;
            bool failed = count > part.allowed;
            if (failed)
                BBSocketFailf(*this, s, "Not enough blocks in partition %d on skt %d \n", p, socket);
            if (part.phys_end >= m_dev_blocks) {
                ErrorRaise(32, __LINE__, BB_FILE, "assert failed: endPart < m_dev_blocks");
                return result;
            }
            u64 j = part.phys_start;
            for (u64 k = part.image_start; k <= part.phys_end; ++k, ++j) {
                j = BBNextGood(*this, s, j);
                if (j < m_dev_blocks) {
                    map[k] = static_cast<u32>(j);
                    continue;
                }
                // A programmed block past the device end: the partition does not hold the
                // socket's image.
                if (k < programmed && !failed && (active & (1u << s))) {
                    failed = true;
                    BBSocketFailf(*this, s, "Not enough blocks in partition %d on skt %d \n", p, socket);
                }
            }
        }
    }
    return result;
}

BB_SCHEME_REGISTER(203, "Mixed style Multiple Partition", "BBMgr_GaldrenSkipType.cpp",
                   BBMgr_GaldrenSkipType::Construct)
