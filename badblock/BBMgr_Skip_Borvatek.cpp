// Scheme 88: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(88, "Skip_Borvatek", "BBMgr_Skip_Borvatek.cpp", BBMgr_Skip::Construct)
