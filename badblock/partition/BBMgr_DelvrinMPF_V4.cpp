// Scheme 292: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(292, "Delvrin Multiple Partition v4", "BBMgr_DelvrinMPF_V4.cpp", BBMgr_QualcommMPF::Construct)
