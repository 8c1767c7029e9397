// Scheme 310: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(310, "Skip with Segger StorageLayer", "BBMgr_Skip_Segger_StorageLayer.cpp", BBMgr_Skip::Construct)
