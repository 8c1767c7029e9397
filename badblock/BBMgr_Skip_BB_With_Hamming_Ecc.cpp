// Scheme 315: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(315, "Skip BB With Hamming Ecc", "BBMgr_Skip_BB_With_Hamming_Ecc.cpp", BBMgr_Skip::Construct)
