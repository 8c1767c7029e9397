// Scheme 329: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(329, "Skip VQ BCH4 32B Spare", "BBMgr_BBM_Skip_VQ_BCH4_32B_Spare.cpp", BBMgr_Skip::Construct)
