// Scheme 278: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(278, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC.cpp", BBMgr_Skip::Construct)
