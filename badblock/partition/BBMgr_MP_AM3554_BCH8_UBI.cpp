// Scheme 330: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(330, "MP AM3354 BCH8 UBI", "BBMgr_MP_AM3554_BCH8_UBI.cpp", BBMgr_QualcommMPF::Construct)
