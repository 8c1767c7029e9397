// Scheme 146: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(146, "KOB File System for JTVX3B", "BBMgr_KOB_JTVX3B.cpp", BBMgr_Skip::Construct)
