// Scheme 181: registered name of the skip scheme.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage.cpp", BBMgr_Skip::Construct)
