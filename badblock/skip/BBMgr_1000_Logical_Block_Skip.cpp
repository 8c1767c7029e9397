// Scheme 21: the device in zones of 1024 blocks, each holding 1000 logical blocks (zone 0
// holds 1001); a zone's bad blocks are skipped inside the zone, at most 22 per zone.
#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kZoneBlocks = 1024;
constexpr u32 kZoneLogical = 1000;
constexpr u32 kZoneSpare = kZoneBlocks - kZoneLogical;
constexpr u32 kZoneMaxBad = 22;

} // namespace

class BBMgr_1000_Logical_Block_Skip : public BadBlockMgr
{
public:
    explicit BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(p);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_1000_Logical_Block_Skip() override;

    u16 m_NumZones; // whole 1024-block zones of the device
};

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_NumZones(static_cast<u16>(m_dev_blocks >> 10))
{
    BBMarkerOffsetOption(*this, 53, __LINE__, BB_FILE);
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip()
{
    dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n");
}

void BBMgr_1000_Logical_Block_Skip::Initialize()
{
    if (m_NumZones == 0) {
        ErrorRaise(553, __LINE__, BB_FILE,
                   "Device does not contain the correct number of blocks for this method");
        return;
    }
    BadBlockMgr::Initialize();
}

void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(u32 block, u32 out[4])
{
    // Zone 0 holds logical blocks 0 .. 1000, zone z >= 1 the next 1000 each.
    const u64 zone = block == 0 ? 0 : (static_cast<u64>(block) - 1) / kZoneLogical;
    const u64 first = zone == 0 ? block : block + kZoneSpare * zone - 1;
    BBSkipTranslate(*this, first, out, kZoneBlocks * zone, BB_SKIP_CHECK_ALL);
}

u32 BBMgr_1000_Logical_Block_Skip::NumBlocksProgGet()
{
    // Blocks past the last whole zone are not used.
    const u32 usable = kZoneBlocks * m_NumZones - (kZoneSpare * m_NumZones - 1);
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_1000_Logical_Block_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify()
{
    bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed)
        return failed;
    for (int s = 0; s < kMaxSockets; ++s) {
        for (u32 zone = 0; zone < m_NumZones; ++zone) {
            const u64 low = static_cast<u64>(kZoneBlocks) * zone;
            const u32 count = BBListedCount(*this, s, low, low + kZoneBlocks - 1);
            if (count > kZoneMaxBad) {
                if (BBSocketFailf(*this, s, "Too many bad blocks in DUT%d (Zone %d: %d blks)", s + 1,
                                  static_cast<int>(zone), static_cast<int>(count)))
                    failed = true;
                break;
            }
        }
    }
    return failed;
}

BB_SCHEME_REGISTER(21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip.cpp",
                   BBMgr_1000_Logical_Block_Skip::Construct)
