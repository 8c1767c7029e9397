// Scheme 56: the EFS layout whose device EFS start block may be bad; no socket may list
// more bad blocks than the padding holds.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "badblock/skip/BBMgr_QualcommEFS.h"
#include "platform/Os.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS
{
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)
    {
        return ConstructScheme<BBMgr_Qualcomm6280EFS>(p);
    }
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

protected:
    bool SocketCheck(int s, char* line, size_t size) override
    {
        if (m_NumListed[s] > m_blk_bad_max || m_NumListed[s] > m_Padding) {
            std::snprintf(line, size, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(m_NumListed[s]),
                          static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
            return true;
        }
        return TooManyBeforeFSStart(s, line, size);
    }
};

BB_SCHEME_REGISTER(56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS.cpp",
                   BBMgr_Qualcomm6280EFS::Construct)
