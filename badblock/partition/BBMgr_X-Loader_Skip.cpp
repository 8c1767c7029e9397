// Scheme 114: the generic multi-partition scheme under its own name.
#include "badblock/partition/BBMgr_GenericMPF.h"
#include "platform/Os.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF
{
public:
    explicit BBMgr_XLoader_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_XLoader_Skip>(params);
    }
    ~BBMgr_XLoader_Skip() override { dbgprintf("BBMgr_XLoader_Skip: dtor\n"); }
};

BB_SCHEME_REGISTER(114, "X-Loader Skip", "BBMgr_X-Loader_Skip.cpp", BBMgr_XLoader_Skip::Construct)
