// Scheme 322: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(322, "Skip BB With BBT With BCH4 Ecc", "BBMgr_Skip_BB_With_BBT_With_BCH4_Ecc.cpp", BBMgr_Skip::Construct)
