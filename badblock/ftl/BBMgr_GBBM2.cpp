// Scheme 33: the GBBM2 replacement frame with three reserved blocks per socket (two
// unlocked PCB blocks from the RBA start up, the locked PCB block at the device end),
// their headers, replacement maps and spare codes.
#include "badblock/ftl/GbbmFrame.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K3 = GbbmKind(3), H3 = GbbmHdr(3), FF = kGbbmFF;

// 1024-word pages, assembled from sectors and their slices.
const GbbmBlockPlan kLarge[3] = {
    {3,
     {{0, FF, {K0, K0, FF, FF}, {K0, K0, FF, FF}},
      {1, FF, {K3, K3, H3, H3}, {K3, K3, K3, K3}},
      GbbmWhole(2, FF)}},
    {1, {GbbmWhole(0, FF)}},
    kGbbm2LockedLarge,
};

} // namespace

class BBMgr_GBBM2 : public GbbmFrame
{
public:
    explicit BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_GBBM2";
        // 2048-word pages have no layout: PageDataGet refuses them.
        m_GbbmPlans[GBBM_LARGE16] = kLarge;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2>(params); }
};

BB_SCHEME_REGISTER(33, "Samsung GBBM2", "BBMgr_GBBM2", BBMgr_GBBM2::Construct)
