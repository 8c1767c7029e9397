// Scheme 273: maps every image block to the same physical block.
#include "badblock/BBMgr_None.h"

BB_SCHEME_REGISTER(273, "None_IgnoreBB", "BBMgr_None_IgnoreBB.cpp", BBMgr_None::Construct)
