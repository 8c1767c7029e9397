// Scheme 317: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(317, "Skip with Segger Emfile", "BBMgr_Skip_Segger_Emfile.cpp", BBMgr_Skip::Construct)
