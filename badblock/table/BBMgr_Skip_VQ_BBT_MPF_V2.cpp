// Scheme 272: the two-copy VQ table coded with VqBch1k, header and code page
// written twice (pages 0 to 3) in each table block, read back from programmed devices.
#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_Skip_VQ_BBT_MPF_V2: dtor\n", VQ_LAYOUT_HEADER, VQ_ECC_BCH1K, VQ_SELECT_GAPS, true,
                           4, 48, true, kVqTableHeaderZerosV2, 0x8400, nullptr, false};

} // namespace

class BBMgr_Skip_VQ_BBT_MPF_V2 : public VqTableScheme
{
public:
    explicit BBMgr_Skip_VQ_BBT_MPF_V2(BB_SCHEME_CTOR_PARAMS) : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_VQ_BBT_MPF_V2>(params); }
};

BB_SCHEME_REGISTER(272, "Skip VQ BBT MPF V2", "BBMgr_Skip_VQ_BBT_MPF_V2.cpp", BBMgr_Skip_VQ_BBT_MPF_V2::Construct)
