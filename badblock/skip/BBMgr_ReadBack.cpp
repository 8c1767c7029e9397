// Scheme 140: reads a window of device blocks of a master device into the image, at the
// same positions or moved to the image start, leaving bad blocks out unless the job asks
// for them too. No bad-block check.
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u16 kMarkEnd = 15;

u32 Min32(u32 a, u32 b) { return a < b ? a : b; }

} // namespace

class BBMgr_ReadBack : public BadBlockMgr
{
public:
    explicit BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_ReadBack>(p); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return false; }
    bool HasSpecialBBmark() override { return !m_NoSpecialMark && m_BBMark_p; }
    u16* GetSpecialBBmark() override { return m_BBMark_p; }
    ~BBMgr_ReadBack() override;

    u8 m_ReadBadBlocks;  // "BBM RB: Read Bad Blocks"
    u8 m_MoveReadBlocks; // "BBM RB: Move Read Blocks"
    u32 m_StartBlock;    // first device block read
    u32 m_TotalBlocks;   // device blocks read
    u8 m_NoSpecialMark;  // "BBM RB: BB Mark Style" 0 or not given
    u16* m_BBMark_p;     // special-mark codes, one per spare word
};

BBMgr_ReadBack::BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_ReadBadBlocks(0),
      m_MoveReadBlocks(0),
      m_StartBlock(0),
      m_TotalBlocks(Min32(m_dev_blocks, m_img_blocks)),
      m_NoSpecialMark(1),
      m_BBMark_p(nullptr)
{
}

BBMgr_ReadBack::~BBMgr_ReadBack()
{
    dbgprintf("BBMgr_ReadBack: dtor\n");
    if (m_BBMark_p)
        m_ProgApi_p->MemFree(m_BBMark_p);
    m_BBMark_p = nullptr;
}

void BBMgr_ReadBack::Initialize()
{
    Post2EvtLog("BBMgr_ReadBack::Initialize()\n");
    Post2EvtLog("\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    Post2EvtLog("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    Post2EvtLog("If you machine get dead while read or verify, Please ask Morvinel Algo Engineer\n");
    Post2EvtLog("wether the algo had handled the NULL return of data_p of PageDataGet() and "
                "PageDataGetRead() properly\n");
    Post2EvtLog("\nAnd, it's prefered to close the 'partial download' feature\n");
    Post2EvtLog("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");
    BadBlockMgr::Initialize();

    m_ReadBadBlocks = 0;
    m_MoveReadBlocks = 0;
    m_StartBlock = 0;
    m_TotalBlocks = Min32(m_dev_blocks, m_img_blocks);
    m_NoSpecialMark = 1;
    s32 v = 0;
    if (m_ProgApi_p->SpecialFeatureGet("BBM RB: Read Bad Blocks", &v))
        m_ReadBadBlocks = v != 0;
    if (m_ProgApi_p->SpecialFeatureGet("BBM RB: Move Read Blocks", &v))
        m_MoveReadBlocks = v != 0;

    // The window is kept inside the device and the image; values out of range fall
    // back as below. Sums are taken without wrap-around.
    if (m_ProgApi_p->SpecialFeatureGet("BBM RB: Read Chip Blocks From", &v)) {
        const u32 limit = m_MoveReadBlocks ? m_dev_blocks : m_TotalBlocks;
        m_StartBlock = static_cast<u32>(v) < limit ? static_cast<u32>(v) : 0;
    }
    if (m_ProgApi_p->SpecialFeatureGet("BBM RB: Total Read Blocks", &v)) {
        const u32 total = static_cast<u32>(v);
        const u64 end = static_cast<u64>(total) + m_StartBlock;
        if (m_MoveReadBlocks) {
            m_TotalBlocks = (total != 0 && total <= m_img_blocks && end <= m_dev_blocks)
                                ? total
                                : m_dev_blocks - m_StartBlock;
            m_TotalBlocks = Min32(m_TotalBlocks, m_img_blocks);
        } else {
            m_TotalBlocks = (total != 0 && end <= m_TotalBlocks) ? total : m_TotalBlocks - m_StartBlock;
        }
    }
    // A moved window without its own total still ends at the device end.
    if (m_MoveReadBlocks && static_cast<u64>(m_StartBlock) + m_TotalBlocks > m_dev_blocks)
        m_TotalBlocks = m_dev_blocks - m_StartBlock;

    if (m_ProgApi_p->SpecialFeatureGet("BBM RB: BB Mark Style", &v)) {
        const u16 style = static_cast<u16>(v);
        m_NoSpecialMark = v == 0;
        if (v != 0) {
            s32 loc = 0;
            if (!m_ProgApi_p->SpecialFeatureGet("BBM RB: BB Mark Location", &loc)) {
                ErrorRaise(553, __LINE__, BB_FILE, "'BBM RB: BB Mark Location' missed");
                return;
            }
            const u32 at = static_cast<u32>(loc);
            if (at >= m_SpareWords) {
                ErrorRaise(553, __LINE__, BB_FILE, "'BBM RB: BB Mark Location' has bad value");
                return;
            }
            if (m_BBMark_p)
                m_ProgApi_p->MemFree(m_BBMark_p);
            const u32 bytes = m_SpareWords * 2 + 20;
            m_BBMark_p = static_cast<u16*>(m_ProgApi_p->MemAlloc(bytes));
            if (!m_BBMark_p) {
                BBAllocRefused(*this, bytes, __LINE__, BB_FILE);
                return;
            }
            for (u32 i = 0; i < at; ++i)
                m_BBMark_p[i] = 0;
            m_BBMark_p[at] = style;
            for (u32 i = at + 1; i <= m_SpareWords; ++i)
                m_BBMark_p[i] = kMarkEnd;
            BBEventLogf("BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(at),
                        static_cast<unsigned>(v));
        }
    }

    const int first = static_cast<int>(m_StartBlock);
    const int last = static_cast<int>(m_StartBlock + m_TotalBlocks - 1);
    Post2EvtLog("\nAccording the default settings and/or the special feature settings, \n");
    Post2EvtLog("This BBM will work as below information: \n");
    if (m_ReadBadBlocks) {
        Post2EvtLog("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Post2EvtLog("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        Post2EvtLog("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    BBEventLogf("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image "
                "file is meaningless\n",
                first, last);
    if (m_MoveReadBlocks)
        BBEventLogf("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image "
                    "file.\n",
                    first, last, static_cast<int>(m_TotalBlocks - 1));
    else
        BBEventLogf("#%dth ~ #%dth blocks of the chip will located at the same location of the image "
                    "file.\n",
                    first, last);
    Post2EvtLog("\nPlease Note that this BBM may automatically adjust some parameters if you settings "
                "had been over range!\n");
}

void BBMgr_ReadBack::BlockNumTranslate(u32 block, u32 out[4])
{
    // A device block past the device end is no block.
    const u64 device = static_cast<u64>(block) + (m_MoveReadBlocks ? m_StartBlock : 0);
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = device < m_dev_blocks ? static_cast<u32>(device) : kBBNoBlock;
        if (!m_ReadBadBlocks && BBIsListed(*this, s, block))
            dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", s, static_cast<int>(block));
    }
}

u32 BBMgr_ReadBack::NumBlocksProgGet()
{
    return m_MoveReadBlocks ? m_TotalBlocks : Min32(m_dev_blocks, m_img_blocks);
}

u32 BBMgr_ReadBack::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_ReadBack::PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info)
{
    data = nullptr;
    // Blocks outside the window get no data.
    if (!m_MoveReadBlocks) {
        if (block < m_StartBlock || block >= static_cast<u64>(m_StartBlock) + m_TotalBlocks) {
            if (page == 0)
                dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(block));
            return;
        }
    } else if (block >= m_TotalBlocks) {
        if (page == 0)
            dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(block));
        return;
    }
    // The image page (error 40 when it is not in the window).
    DATA_MODE_E mode;
    u8* slots[kMaxSockets] = {};
    BadBlockMgr::PageDataGet(block, page, mode, slots, info);
    data = slots[0];
    if (m_ReadBadBlocks || !data)
        return;
    // An image block listed bad on any socket gives no data.
    for (int s = 0; s < kMaxSockets; ++s) {
        if (BBIsListed(*this, s, block)) {
            if (page == 0)
                dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", s, static_cast<int>(block));
            data = nullptr;
            return;
        }
    }
}

void BBMgr_ReadBack::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                                 ImagePageInfo& info)
{
    mode = DATA_MODE_SHARED;
    u8* p = nullptr;
    PageDataGetRead(block, page, p, info);
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = p;
}

BB_SCHEME_REGISTER(140, "BBM_ReadBack", "BBMgr_ReadBack.cpp", BBMgr_ReadBack::Construct)
