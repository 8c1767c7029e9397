// Scheme 251: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(251, "Skip BCH24-EC", "BBMgr_Skip_BCH24_EC.cpp", BBMgr_Skip::Construct)
