// Scheme 319: whole table blocks of the linear table ("Bbt0" primary, "1tbB" mirror) with
// the signature in the block's last page and VqBch1k on both pages; partition 1 needs a
// run of six good blocks.
#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_Skip_BBT_MPF_BCH18_STM: dtor\n", VQ_LAYOUT_STM, VQ_ECC_BCH1K, VQ_SELECT_GAPS,
                           true, 0, 0, true, 0, 0x110000,
                           "Reject NAND as more than 2 blocks are bad among blocks 4092-4095, for BBT!", true};

} // namespace

class BBMgr_Skip_BBT_MPF_BCH18_STM : public VqTableScheme
{
public:
    explicit BBMgr_Skip_BBT_MPF_BCH18_STM(BB_SCHEME_CTOR_PARAMS) : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_BBT_MPF_BCH18_STM>(params);
    }
};

BB_SCHEME_REGISTER(319, "Skip BBT MPF BCH18 STM", "BBMgr_Skip_BBT_MPF_BCH18_STM.cpp",
                   BBMgr_Skip_BBT_MPF_BCH18_STM::Construct)
