// Scheme 303: as scheme 272, but the table blocks carry the table in pages 0
// and 1 only; their other pages come from the image.
#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT: dtor\n", VQ_LAYOUT_HEADER, VQ_ECC_BCH1K, VQ_SELECT_GAPS, true,
                           2, 48, true, kVqTableHeaderZerosV2, 0x8400, nullptr, false};

} // namespace

class BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT : public VqTableScheme
{
public:
    explicit BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT(BB_SCHEME_CTOR_PARAMS) : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT>(params); }
};

BB_SCHEME_REGISTER(303, "Skip VQ BBT MPF V2 2PBBT", "BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT.cpp", BBMgr_Skip_VQ_BBT_MPF_V2_2PBBT::Construct)
