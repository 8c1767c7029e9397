// Scheme 107: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea.cpp", BBMgr_Skip::Construct)
