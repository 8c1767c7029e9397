// Scheme 66: up to 28 partitions in page numbers over a whole-device image, each socket
// skipping its own bad blocks inside each partition.
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_SkipMPF : public QmpSmpScheme
{
public:
    explicit BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS) : QmpSmpScheme(BB_SCHEME_CTOR_ARGS) { m_QmpFile = BB_FILE; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF>(params); }

    void Initialize() override
    {
        if (QmpSmpInit(kSmpPartitions))
            QmpMarkCodesStandard(64);
    }
    ~BBMgr_SkipMPF() override { dbgprintf("BBMgr_SkipMPF: dtor\n"); }
};

BB_SCHEME_REGISTER(66, "Skip with Partition style", "BBMgr_Skip_Partition.cpp", BBMgr_SkipMPF::Construct)
