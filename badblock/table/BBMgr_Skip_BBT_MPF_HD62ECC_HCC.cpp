// Scheme 323: whole table blocks with the linear table and its signature in the code
// page's spare area, no page code; every block selected: idle blocks get a template page,
// page 0 of every image block two fixed spare words.
#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_Skip_BBT_MPF_HD62ECC_HCC: dtor\n", VQ_LAYOUT_HCC, VQ_ECC_NONE, VQ_SELECT_EVERY,
                           true, 0, 0, true, 0, 0x200000, "Reject NAND as more than 2 blocks are bad, for BBT!",
                           false};
constexpr u32 kSignatureBytes = 4;

} // namespace

class BBMgr_Skip_BBT_MPF_HD62ECC_HCC : public VqTableScheme
{
public:
    explicit BBMgr_Skip_BBT_MPF_HD62ECC_HCC(BB_SCHEME_CTOR_PARAMS)
        : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_BBT_MPF_HD62ECC_HCC>(params);
    }

protected:
    bool VqReadOptions() override
    {
        u32 spare = 0;
        if (!SFValueGetPrivate("Spare area size in data file", &spare, __LINE__, BB_FILE))
            return false;
        // The signature's four bytes must lie inside the page read.
        if (m_spare_sz_bytes < kSignatureBytes || spare > m_spare_sz_bytes - kSignatureBytes) {
            QmpError(553, __LINE__, "\"Spare area size in data file\" lies outside the spare area.");
            return false;
        }
        m_SignatureOffset = m_mainarea_sz_bytes + spare;
        return true;
    }
};

BB_SCHEME_REGISTER(323, "Skip BBT MPF HD62ECC HCC", "BBMgr_Skip_BBT_MPF_HD62ECC_HCC.cpp",
                   BBMgr_Skip_BBT_MPF_HD62ECC_HCC::Construct)
