// Scheme 294: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(294, "Delvrin Multiple Partition v4.1", "BBMgr_DelvrinMPF_V41.cpp", BBMgr_QualcommMPF::Construct)
