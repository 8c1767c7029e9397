// Scheme 269: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(269, "Skip RQW", "BBMgr_Skip_RQW.cpp", BBMgr_Skip::Construct)
