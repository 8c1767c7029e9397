// Scheme 261: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(261, "Skip ECC BL", "BBMgr_Skip_ECC_BL.cpp", BBMgr_Skip::Construct)
