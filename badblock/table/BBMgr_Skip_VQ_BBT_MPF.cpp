// Scheme 244: the two-copy VQ table (header page and code page, 16-bit chunk codes in the
// spare area unless the ECC is made by hardware) over the QMP partitions' data ranges.
#include <cstdio>

#include "badblock/table/VqTableScheme.h"

namespace {

const VqTableForm kForm = {"BBMgr_VQ_BBT_MPF: dtor\n", VQ_LAYOUT_HEADER, VQ_ECC_16, VQ_SELECT_DATA, false,
                           2, 48, false, kVqTableHeaderZerosV1, 0x8400, nullptr, false};

} // namespace

class BBMgr_VQ_BBT_MPF : public VqTableScheme
{
public:
    explicit BBMgr_VQ_BBT_MPF(BB_SCHEME_CTOR_PARAMS) : VqTableScheme(BB_SCHEME_CTOR_ARGS, kForm, BB_FILE) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_VQ_BBT_MPF>(params); }

protected:
    bool VqReadOptions() override
    {
        if (!SFValueGetPrivate("Hardware ECC", &m_HardwareEcc, __LINE__, BB_FILE))
            return false;
        char line[48];
        std::snprintf(line, sizeof line, "ECC config for BBT %d \n", static_cast<int>(m_HardwareEcc));
        Post2EvtLog(line);
        return true;
    }
};

BB_SCHEME_REGISTER(244, "Skip_VQ_BBT_MPF", "BBMgr_Skip_VQ_BBT_MPF.cpp", BBMgr_VQ_BBT_MPF::Construct)
