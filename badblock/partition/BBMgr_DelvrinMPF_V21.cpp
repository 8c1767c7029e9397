// Scheme 167: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(167, "Delvrin Multiple Partition V2.1", "BBMgr_DelvrinMPF_V21.cpp", BBMgr_QualcommMPF::Construct)
