// Scheme 254: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(254, "Skip with Check image ECC", "BBMgr_Skip_CheckImageECC.cpp", BBMgr_Skip::Construct)
