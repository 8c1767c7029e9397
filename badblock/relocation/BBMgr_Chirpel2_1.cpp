// Scheme 65: the Chirpel2 layout with a job-chosen number of relocation regions up to the
// device end, ten good runs in the run area and the pointer blocks 80 and 84.
#include "badblock/relocation/ChirpelFrame.h"

namespace {

const char kLangCnt[] = "Chirpel2 - language cnt";
const u32 kRuns[10] = {1, 2, 2, 2, 2, 2, 2, 2, 4, 4};
const ChirpelRunPointer kRunPointers[2] = {{80, 81, 8, 0}, {84, 85, 9, 10}};

const ChirpelLayout kLayout = {
    "BBMgr_Chirpel2_1: dtor\n", kRuns, 10, 128, {129, 385, 449}, 0, 0, false, kRunPointers, 2, 20, 20, true,
};

} // namespace

class BBMgr_Chirpel2_1 : public ChirpelFrame
{
public:
    explicit BBMgr_Chirpel2_1(BB_SCHEME_CTOR_PARAMS) : ChirpelFrame(BB_SCHEME_CTOR_ARGS, kLayout) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Chirpel2_1>(params); }

    void Initialize() override
    {
        if (!SFValueGetPrivate(kLangCnt, &m_LangCnt, __LINE__, BB_FILE))
            return;
        if (m_LangCnt != 4 && m_LangCnt != 5) {
            ErrorRaise(553, __LINE__, BB_FILE, "Parameter out of range: Chirpel2 - language cnt ");
            return;
        }
        m_Layout.regionCount = m_LangCnt;
        m_Layout.regionSpan = kRegionBlocks * m_LangCnt;
        m_Layout.workSlots = 20 + 30 * m_LangCnt;
        ChirpelFrame::Initialize();
    }

private:
    u32 m_LangCnt = 0;
};

BB_SCHEME_REGISTER(65, "Chirpel2", "BBMgr_Chirpel2_1_27", BBMgr_Chirpel2_1::Construct)
