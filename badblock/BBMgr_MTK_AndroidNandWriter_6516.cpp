// Scheme 238: lays the image with the skip rule.
#include "badblock/BBMgr_Skip.h"

BB_SCHEME_REGISTER(238, "MTK Android Nand Writer 6516", "BBMgr_MTK_AndroidNandWriter_6516.cpp", BBMgr_Skip::Construct)
