// Scheme 60: lays the image with the skip rule. The registry keeps the source name hosts know it by.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_SpecialBBMark.cpp", BBMgr_Skip::Construct)
