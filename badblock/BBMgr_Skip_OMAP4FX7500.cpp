// Scheme 228: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(228, "SKIP OMAP4FX7500", "BBMgr_Skip_OMAP4FX7500.cpp", BBMgr_Skip::Construct)
