#include "badblock/partition/CompositeFrame.h"

#include <cstdio>

#include "platform/Os.h"

CompositeFrame::~CompositeFrame()
{
    for (Inner& in : m_Inner) {
        if (in.m_p)
            in.m_p->DeleteObj();
        in.m_p = nullptr;
    }
}

BadBlockMgr* CompositeFrame::Construct(BB_SCHEME_PARAMS* params, int id)
{
    FlashProgAPI* host = params->prog_api;
    BBQueryFunc query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        host->ErrorRaise(553, __LINE__, BB_FILE, msg);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) {
        host->ErrorRaise(553, __LINE__, BB_FILE, "Error, BBM not contructed");
        return nullptr;
    }
    char line[kReportLineMax + 1];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    host->EventLogPost(line);
    BadBlockMgr* made = nullptr;
    // A pool without room gives no scheme: refused as a failed construction.
    if (!BBSchemeContruct(query, params, &made) || !made) {
        host->ErrorRaise(553, __LINE__, BB_FILE, "Error, BBM not contructed");
        return nullptr;
    }
    return made;
}

bool CompositeFrame::CompositeInitStart(const char* name)
{
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", name, static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) {
        ErrorRaise(553, __LINE__, BB_FILE, "Only 2048 page devices supportted by this BBM now");
        return false;
    }
    return true;
}

u32 CompositeFrame::FlashFxProgBlocks()
{
    if (!InnersReady())
        return 0;
    u64 n = static_cast<u64>(FlashFxBlocks()) + m_Inner[kFlashFx].m_First;
    if (n > m_dev_blocks)
        n = m_dev_blocks;
    if (n > m_img_blocks)
        n = m_img_blocks;
    return static_cast<u32>(n);
}

void CompositeFrame::PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info)
{
    DATA_MODE_E mode = DATA_MODE_SHARED;
    u8* pages[kMaxSockets] = {};
    BadBlockMgr::PageDataGet(block, page, mode, pages, info);
    data = pages[0];
}

BB_SCHEME_PARAMS CompositeFrame::InnerParams(u32 first, u32 cut) const
{
    const u64 less = static_cast<u64>(first) + cut;
    auto reduced = [less](u32 blocks) { return blocks > less ? static_cast<u32>(blocks - less) : 0u; };
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = reduced(m_dev_blocks);
    p.image_blocks = reduced(m_img_blocks);
    p.pages_per_block = m_PagesPerBlock;
    p.max_bad_blocks = m_blk_bad_max;
    p.main_words = m_MainWords;
    p.spare_words = m_SpareWords;
    p.prog_api = m_ProgApi_p;
    p.bus_width = static_cast<u8>(m_BusWidth);
    p.die_start = m_DieStart;
    p.die_image_start = m_DieImageStart;
    p.die_end = m_DieEnd;
    p.die_image_end = m_DieImageEnd;
    p.device_max_size = m_DieMaxSize;
    return p;
}

void CompositeFrame::InnerBuild(int index, int id, u32 first, u32 cut, u64 reportEnd)
{
    Inner& in = m_Inner[index];
    in.m_First = first;
    in.m_ReportEnd = reportEnd;
    if (in.m_p)
        return;
    BB_SCHEME_PARAMS p = InnerParams(first, cut);
    in.m_p = Construct(&p, id);
    if (in.m_p)
        in.m_p->m_BlockOffset = first;
}

bool CompositeFrame::InnersStart(const char* const absent[kInners])
{
    for (int i = 0; i < kInners; ++i) {
        BadBlockMgr* mgr = m_Inner[i].m_p;
        if (!mgr) {
            ErrorRaise(553, __LINE__, BB_FILE, absent[i]);
            return false;
        }
        mgr->Initialize();
        mgr->NewImageDataNotify();
    }
    LM_Phapi::RegisterAPI(this);
    return true;
}

void CompositeFrame::InnerTranslate(int index, u32 block, u32 out[4])
{
    const Inner& in = m_Inner[index];
    in.m_p->BlockNumTranslate(block, out);
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] += in.m_First;
}

void CompositeFrame::RefuseOption(const char* name, const char* reason) const
{
    char msg[128];
    std::snprintf(msg, sizeof msg, "\"%s\" %s", name, reason);
    ErrorRaise(553, __LINE__, BB_FILE, msg);
}

void CompositeFrame::SelectPair(u64 first)
{
    for (u64 b = first; b < first + 2; ++b)
        if (b < m_dev_blocks)
            m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 1);
    m_ProgApi_p->SectorSelCommit();
}

void CompositeFrame::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    for (Inner& in : m_Inner)
        if (in.m_p)
            in.m_p->NewDevicesNotify();
}

int CompositeFrame::ReportBadBlock(u16 socket_mask, u32 block)
{
    int result = BadBlockMgr::ReportBadBlock(socket_mask, block);
    if (result != 0)
        return result;
    for (Inner& in : m_Inner)
        if (in.m_p && block >= in.m_First && block < in.m_ReportEnd)
            result = in.m_p->ReportBadBlock(socket_mask, block - in.m_First);
    return result;
}

bool CompositeFrame::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    for (Inner& in : m_Inner)
        if (in.m_p && in.m_p->BadBlocksReadNotify())
            return true;
    return false;
}
