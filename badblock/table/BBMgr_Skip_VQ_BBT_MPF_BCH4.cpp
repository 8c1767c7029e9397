// Scheme 309: the QMP partitions with the VQ table read back from programmed
// devices; it writes no table: every page comes from the image.
#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_Skip_VQ_BBT_MPF_BCH4: dtor\n", VQ_LAYOUT_HEADER, VQ_ECC_NONE, VQ_SELECT_GAPS_ONLY, true,
                           0, 48, true, kVqTableHeaderZerosV2, 0x8400, nullptr, false};

} // namespace

class BBMgr_Skip_VQ_BBT_MPF_BCH4 : public VqTableScheme
{
public:
    explicit BBMgr_Skip_VQ_BBT_MPF_BCH4(BB_SCHEME_CTOR_PARAMS) : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_VQ_BBT_MPF_BCH4>(params); }
};

BB_SCHEME_REGISTER(309, "Skip VQ BBT MPF BCH4", "BBMgr_Skip_VQ_BBT_MPF_BCH4.cpp", BBMgr_Skip_VQ_BBT_MPF_BCH4::Construct)
