// Scheme 209: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(209, "Block 0 Only", "BBMgr_Block0Only.cpp", BBMgr_Skip::Construct)
