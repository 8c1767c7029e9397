#include "badblock/relocation/SkipBootPages.h"

#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"

BBSkipBootPages::BBSkipBootPages(BB_SCHEME_CTOR_PARAMS, u32 pages, u32 entryShift)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_BlockMap(*this), m_BootPages(pages), m_EntryShift(entryShift)
{
    m_MainBytes = m_page_size * m_dev_word_size;
    m_SpareBytes = m_SpareWords * m_dev_word_size;
    m_TablePageBytes = m_MainBytes + m_SpareBytes;
    m_BlockBytes = m_TablePageBytes * m_PagesPerBlock;
    m_CopyBytes = m_TablePageBytes * m_BootPages;
}

bool BBSkipBootPages::BootPagesLoad(bool selectData, u16 line, const char* file)
{
    const u32 n = m_dev_blocks;
    // Image block N - M - 4 must exist: its device block goes into the boot page.
    if (static_cast<u64>(m_blk_bad_max) + 4 > n) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "BB: max allowed %u leaves no room for the boot blocks",
                      static_cast<unsigned>(m_blk_bad_max));
        ErrorRaise(553, line, file, msg);
        return false;
    }
    if (!m_BlockMap.Alloc(n))
        return false;
    const u32 reserved = n - m_blk_bad_max - 4;
    for (u32 i = 0; i < n; ++i) {
        if (i >= BootBlock())
            m_ProgApi_p->SectorSelSet(1, i, 1);
        else if (i >= reserved)
            m_ProgApi_p->SectorSelSet(1, i, 0);
        else if (selectData)
            m_ProgApi_p->SectorSelSet(1, i, 1);
    }
    m_ProgApi_p->SectorSelCommit();
    m_WorkSpace_p = BBWorkSpaceGet(*this, 5ull * m_CopyBytes, 5ull * m_CopyBytes, line, file);
    if (!m_WorkSpace_p)
        return false;
    const u64 at = static_cast<u64>(m_BlockBytes) * BootBlock();
    void* dst = m_WorkSpace_p;
    if (at > 0xFFFFFFFFull || m_ProgApi_p->ImageBufGet(static_cast<u32>(at), &dst, m_CopyBytes) < m_CopyBytes) {
        ErrorRaise(553, line, file, "Boot pages missing from the image");
        return false;
    }
    return true;
}

bool BBSkipBootPages::BootSignatureOk() const
{
    return std::memcmp(m_WorkSpace_p, kBootSignature, sizeof kBootSignature) == 0;
}

bool BBSkipBootPages::BootEntriesRead(u16 line, const char* file)
{
    for (u32 l = 0; l < kBootEntries; ++l) {
        const u32 at = BootEntryAt(l, m_EntryShift);
        m_BootEntry[l].a = LeLoad32(m_WorkSpace_p + at + kBootWordA);
        m_BootEntry[l].b = LeLoad32(m_WorkSpace_p + at + kBootWordB);
        if (m_BootEntry[l].a != kBootNoBlockKind && m_BootEntry[l].b >= m_dev_blocks) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Boot entry %d names block %u beyond the device", static_cast<int>(l),
                          static_cast<unsigned>(m_BootEntry[l].b));
            ErrorRaise(553, line, file, msg);
            return false;
        }
    }
    return true;
}

void BBSkipBootPages::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_BlockMap.Maps(), m_BlockMap.Entries(), block, out);
}

void BBSkipBootPages::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    if (!m_WorkSpace_p)
        return;
    for (int s = 0; s < kMaxSockets; ++s)
        std::memcpy(BootCopy(s), BootImage(), m_CopyBytes);
}

bool BBSkipBootPages::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    const u32 n = m_dev_blocks;
    const u32 entries = m_BlockMap.Entries();
    if (!m_WorkSpace_p || entries != n)
        return false; // Initialize did not finish
    for (int s = 0; s < kMaxSockets; ++s)
        BBMapFill(m_BlockMap[s], entries, kBBNoBlock);
    for (u32 j = 0; j < n - m_blk_bad_max; ++j) {
        BBMgr_Skip::BlockNumTranslate(j, m_TranslateOut);
        for (int s = 0; s < kMaxSockets; ++s)
            m_BlockMap[s][j] = m_TranslateOut[s];
    }
    for (int s = 0; s < kMaxSockets; ++s)
        for (u32 k = 0; k < 4; ++k)
            m_BlockMap[s][n - 1 - k] = BBGoodFromTop(*this, s, k);
    for (int s = 0; s < kMaxSockets; ++s) {
        const u32* map = m_BlockMap[s];
        u8* copy = BootCopy(s);
        LeStore32(copy + kBootBlockAt, map[n - m_blk_bad_max - 4]);
        LeStore32(copy + kBootCountAt, m_NumListed[s]);
        for (u32 l = 0; l < kBootEntries; ++l)
            if (m_BootEntry[l].a != kBootNoBlockKind)
                LeStore32(copy + BootEntryAt(l, m_EntryShift) + kBootWordB, map[m_BootEntry[l].b]);
        BootPatch(s, copy);
    }
    return false;
}
