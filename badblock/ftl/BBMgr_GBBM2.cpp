// Scheme 33: the GBBM2 replacement frame with three reserved blocks per socket (two
// unlocked PCB blocks from the RBA start up, the locked PCB block at the device end),
// their headers, replacement maps and spare codes.
#include "badblock/ftl/GbbmFrame.h"

namespace {

constexpr u8 K0 = GbbmKind(0), K2 = GbbmKind(2), K3 = GbbmKind(3), K4 = GbbmKind(4);
constexpr u8 H3 = GbbmHdr(3), H4 = GbbmHdr(4), FF = kGbbmFF, IM = kGbbmImage, KP = kGbbmKeep;

const GbbmKindSpec kKinds[] = {
    {0, GBBM_HEADER, "ULOCKPCH", 1, 0, {}},
    {2, GBBM_HEADER, "LOCKPCHD", 2, 0, {}},
    {3, GBBM_MAP, nullptr, 0, GBBM_UP, {0xFE, 0xFC, 0x01, 0x00}},
    {4, GBBM_MAP, nullptr, 0, GBBM_DOWN, {0xFE, 0xFC, 0x01, 0x00}},
};

// 512-word pages: the kind buffers themselves.
const GbbmBlockPlan kSmall[3] = {
    {3, {GbbmWhole(0, K0), GbbmWhole(2, FF), GbbmWhole(4, K3)}},
    {1, {GbbmWhole(0, FF)}},
    {3, {GbbmWhole(0, K2), GbbmWhole(2, IM), GbbmWhole(4, K4)}},
};

// 1024-word pages, assembled from sectors and their slices.
const GbbmBlockPlan kLarge[3] = {
    {3,
     {{0, FF, {K0, K0, FF, FF}, {K0, K0, FF, FF}},
      {1, FF, {K3, K3, H3, H3}, {K3, K3, K3, K3}},
      GbbmWhole(2, FF)}},
    {1, {GbbmWhole(0, FF)}},
    {3,
     {{0, IM, {K2, K2, KP, KP}, {K2, K2, KP, KP}},
      {1, FF, {K4, K4, H4, H4}, {K4, K4, K4, K4}},
      GbbmWhole(2, FF)}},
};

} // namespace

class BBMgr_GBBM2 : public GbbmFrame
{
public:
    explicit BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS)
    {
        m_GbbmFile = "..\\BBMgr_GBBM2";
        m_GbbmKindSpecs = kKinds;
        m_GbbmKindCount = sizeof kKinds / sizeof kKinds[0];
        m_GbbmPlans[GBBM_SMALL8] = kSmall;
        m_GbbmPlans[GBBM_SMALL16] = kSmall;
        m_GbbmPlans[GBBM_LARGE16] = kLarge;
        // 2048-word pages have no layout: PageDataGet refuses them.
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2>(params); }
};

BB_SCHEME_REGISTER(33, "Samsung GBBM2", "BBMgr_GBBM2", BBMgr_GBBM2::Construct)
