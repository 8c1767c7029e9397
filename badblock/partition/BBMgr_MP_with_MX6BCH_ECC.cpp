// Scheme 296: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(296, "MP with MX6 BCH ECC", "BBMgr_MP_with_MX6BCH_ECC.cpp", BBMgr_QualcommMPF::Construct)
