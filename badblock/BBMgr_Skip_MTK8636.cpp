// Scheme 290: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(290, "Skip MTK8636", "BBMgr_Skip_MTK8636.cpp", BBMgr_Skip::Construct)
