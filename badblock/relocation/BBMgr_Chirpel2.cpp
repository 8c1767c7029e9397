// Scheme 51: the Chirpel2 layout with three relocation regions below a top skip area,
// eight good runs in the run area and the pointer block 79.
#include "badblock/relocation/ChirpelFrame.h"

namespace {

const u32 kRuns[8] = {2, 2, 2, 2, 2, 2, 2, 3};
const ChirpelRunPointer kRunPointers[1] = {{79, 80, 7, 90}};

const ChirpelLayout kLayout = {
    "BBMgr_Chirpel2: dtor\n", kRuns, 8, 192, {193, 449, 513}, 3, 1524, true, kRunPointers, 1, 0, 100, false,
};

} // namespace

class BBMgr_Chirpel2 : public ChirpelFrame
{
public:
    explicit BBMgr_Chirpel2(BB_SCHEME_CTOR_PARAMS) : ChirpelFrame(BB_SCHEME_CTOR_ARGS, kLayout) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Chirpel2>(params); }
};

BB_SCHEME_REGISTER(51, "Chirpel2", "BBMgr_Chirpel2", BBMgr_Chirpel2::Construct)
