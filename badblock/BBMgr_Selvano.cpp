// Scheme 118: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(118, "Selvano Bad Block Management", "BBMgr_Selvano.cpp", BBMgr_Skip::Construct)
