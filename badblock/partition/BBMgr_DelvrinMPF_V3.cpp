// Scheme 256: registered name of the plain multi-partition scheme.
#include "badblock/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(256, "Delvrin Multiple Partition V3 Yvetta", "BBMgr_DelvrinMPF_V3.cpp", BBMgr_QualcommMPF::Construct)
