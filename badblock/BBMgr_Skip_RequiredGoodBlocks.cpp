// Scheme 94: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(94, "Skip with Required Good Blocks", "BBMgr_Skip_RequiredGoodBlocks.cpp", BBMgr_Skip::Construct)
