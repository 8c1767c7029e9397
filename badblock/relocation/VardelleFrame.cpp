#include "badblock/relocation/VardelleFrame.h"

#include <cstring>

#include "platform/ByteOrder.h"

const char* const VardelleFrame::m_spec_func_offset = "device blocks offset";

namespace {

constexpr u32 kSignatureBytes = 13;

} // namespace

VardelleFrame::VardelleFrame(const VardelleConfig& config, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_Config(config), m_TablePage_p(*this)
{
}

void VardelleFrame::Initialize()
{
    BadBlockMgr::Initialize();
    // The page holds the count and m_blk_bad_max entries; one-byte counts reach 255, and
    // entries keep the low 16 bits of a block.
    if (m_Config.countBytes == 1 && !BBListCapacityCheck(*this, 1, 1, 255, __LINE__, BB_FILE))
        return;
    if (!BBListCapacityCheck(*this, 2, m_Config.firstEntry, m_page_sz_bytes, __LINE__, BB_FILE) ||
        !BBListEntryWidthCheck(*this, 16, __LINE__, BB_FILE))
        return;
    if (!m_TablePage_p.Alloc(m_page_sz_bytes))
        return;
    s32 value = 0;
    if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_offset, &value))
        m_DevBlocksOffset = static_cast<u32>(value);
    const u32 table = TableBlock();
    if (table != kBBNoBlock) {
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(table), 1);
        m_ProgApi_p->SectorSelSet(0, static_cast<int>(table), 1);
        m_ProgApi_p->SectorSelCommit();
    }
}

u32 VardelleFrame::DataFit()
{
    const u32 a = m_dev_blocks - m_DevBlocksOffset - m_blk_bad_max;
    return m_img_blocks < a ? m_img_blocks : a;
}

u32 VardelleFrame::NumBlocksProgGet()
{
    const u32 table = m_DevBlocksOffset == 0 ? 1 : 0;
    const u32 a = m_dev_blocks - m_DevBlocksOffset - m_blk_bad_max;
    if (!m_Config.tableAfterImage && m_img_blocks < a)
        return m_img_blocks;
    return DataFit() + table;
}

u32 VardelleFrame::NumBlocksReadGet() { return DataFit(); }

u32 VardelleFrame::TableBlock()
{
    const u32 p = NumBlocksProgGet();
    return m_DevBlocksOffset == 0 && p > 0 ? p - 1 : kBBNoBlock;
}

void VardelleFrame::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block == TableBlock()) {
        BBMgr_Skip::BlockNumTranslate(0, out);
        return;
    }
    // In 64 bits, so that a large offset cannot wrap back into the device; a socket that
    // the layout check failed is no longer active and takes no error.
    BBSkipTranslate(*this, static_cast<u64>(block) + m_DevBlocksOffset + 1, out, 0, BB_SKIP_CHECK_ACTIVE);
}

void VardelleFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    if (block != TableBlock()) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_TablePage_p[s];
}

void VardelleFrame::TableBuild(int s)
{
    u8* page = m_TablePage_p[s];
    if (!page)
        return;
    std::memset(page, 0xFF, m_TablePage_p.Bytes());
    std::memcpy(page, m_Config.signature, kSignatureBytes);
    page[13] = 0x00;
    const u32 n = m_NumListed[s];
    const u32 count = n + 1;
    page[16] = static_cast<u8>(count);
    if (m_Config.countBytes == 2)
        page[17] = static_cast<u8>(count >> 8);
    for (u32 i = 16 + m_Config.countBytes; i < m_Config.firstEntry; ++i)
        page[i] = 0x00;
    for (u32 j = 0; j < n; ++j)
        LeStore16(page + m_Config.firstEntry + 2 * j, static_cast<u16>(m_BadList_p[s][j].block));
}

bool VardelleFrame::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    for (int s = 0; s < kMaxSockets; ++s)
        TableBuild(s);
    // With as many bad blocks as allowed, the last data block of an image that fills the
    // device has no good block left: a socket whose last data block is selected fails.
    const u32 p = NumBlocksProgGet();
    const u32 skip = TableBlock() == kBBNoBlock ? 0 : 1;
    if (p <= skip)
        return false;
    const u32 last = p - 1 - skip;
    if (!m_ProgApi_p->SectorSelGet(1, static_cast<int>(last)))
        return false;
    bool accepted = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (BBGoodFromBottom(*this, s, static_cast<u64>(last) + m_DevBlocksOffset + 1) != kBBNoBlock)
            continue;
        accepted = BBSocketFailf(*this, s, "To many bad blocks on Skt%d, need:%d blocks",
                                 static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                                 static_cast<int>(m_NumListed[s] + 1)) ||
                   accepted;
    }
    return accepted;
}
