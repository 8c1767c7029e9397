// Scheme 54: the device in zones of 1024 blocks, each holding 1000 logical blocks; a
// zone's bad blocks are skipped inside the zone.
#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kZoneBlocks = 1024;
constexpr u32 kZoneLogical = 1000;
constexpr u32 kZoneSpare = kZoneBlocks - kZoneLogical;

} // namespace

class BBMgr_2_1000_LogBlock_Skip : public BadBlockMgr
{
public:
    explicit BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_NumZones(0)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(p);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_2_1000_LogBlock_Skip() override;

    u16 m_NumZones; // whole 1024-block zones of the device
};

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip()
{
    dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}

void BBMgr_2_1000_LogBlock_Skip::Initialize()
{
    m_NumZones = static_cast<u16>(m_dev_blocks >> 10);
    if (m_NumZones == 0) {
        ErrorRaise(553, __LINE__, BB_FILE,
                   "Device does not contain the correct number of blocks for this method");
        return;
    }
    BadBlockMgr::Initialize();
}

void BBMgr_2_1000_LogBlock_Skip::BlockNumTranslate(u32 block, u32 out[4])
{
    const u64 zone = block / kZoneLogical;
    BBSkipTranslate(*this, block + kZoneSpare * zone, out, kZoneBlocks * zone, BB_SKIP_CHECK_ALL);
}

u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksProgGet()
{
    // Blocks past the last whole zone are not used.
    const u32 usable = kZoneLogical * m_NumZones;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BB_SCHEME_REGISTER(54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2.cpp",
                   BBMgr_2_1000_LogBlock_Skip::Construct)
