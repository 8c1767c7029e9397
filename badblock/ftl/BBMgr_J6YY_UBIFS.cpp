// Scheme 260: the UBI image frame with the header pages taken ready-made from the image's
// header block, at a fixed stride of 2112 bytes.
#include "badblock/ftl/BBMgr_ZORBEL_UBI.h"

namespace {

const char* const kFile = "..\\BBMgr_J6YY_UBIFS";
constexpr u64 kHeaderStride = 2112;

} // namespace

class BBMgr_J6YY_UBIFS : public BBMgr_ZORBELUBI
{
public:
    explicit BBMgr_J6YY_UBIFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_ZORBELUBI(BB_SCHEME_CTOR_ARGS, kFile, 0, 0, 10) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_J6YY_UBIFS>(params); }

protected:
    bool EcPageBuild(u32 p) override
    {
        return ImageRead((u64(p) + 1) * kHeaderStride, m_EcHdrPage_p[p], m_page_sz_bytes);
    }
};

BB_SCHEME_REGISTER(260, "J6YY UBIFS Style", "BBMgr_J6YY_UBIFS", BBMgr_J6YY_UBIFS::Construct)
