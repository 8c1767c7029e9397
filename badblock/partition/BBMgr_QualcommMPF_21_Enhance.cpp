// Scheme 266: registered name of the QMP v2.1 scheme.
#include "badblock/partition/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER(266, "QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance.cpp", BBMgr_QualcommMPF_21::Construct)
