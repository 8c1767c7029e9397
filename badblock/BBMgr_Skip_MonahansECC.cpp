// Scheme 192: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(192, "Skip With Monahans ECC", "BBMgr_Skip_MonahansECC.cpp", BBMgr_Skip::Construct)
