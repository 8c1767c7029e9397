// Scheme 43: the EFS layout whose padding image blocks are skip-placed too, as long as
// they stay below the device EFS start.
#include "badblock/skip/BBMgr_QualcommEFS.h"
#include "platform/Os.h"

class BBMgr_QualcommSkipEFS : public BBQualcommEFSLayout
{
public:
    using BBQualcommEFSLayout::BBQualcommEFSLayout;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_QualcommSkipEFS>(p);
    }
    ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

protected:
    bool SocketCheck(int s, char* line, size_t size) override
    {
        return TooManyListed(s, line, size) || TooManyBeforeFSStart(s, line, size);
    }
    bool PaddingPlaced() const override { return true; }
};

BB_SCHEME_REGISTER(43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS.cpp",
                   BBMgr_QualcommSkipEFS::Construct)
