// Scheme 242: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(242, "Skip With ReedSolomonECC", "BBMgr_Skip_ReedSolomonECC.cpp", BBMgr_Skip::Construct)
