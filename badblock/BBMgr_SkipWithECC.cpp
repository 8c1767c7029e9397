// Scheme 299: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(299, "Skip Bad Blocks with ECC", "BBMgr_SkipWithECC.cpp", BBMgr_Skip::Construct)
