// Scheme 293: registered name of the QMP v2.1 scheme.
#include "badblock/partition/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER(293, "QMP with Partial OOB Region", "BBMgr_QMP_with_Partial_OOB_Region.cpp", BBMgr_QualcommMPF_21::Construct)
