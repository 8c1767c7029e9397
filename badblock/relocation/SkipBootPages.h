// Boot pages that a boot ROM reads from the four highest good blocks: the pages of image
// block N - 4 taken from the image, one copy per socket patched with the socket's device
// block numbers and bad-block count, the data skip-placed from block 0.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"

// ---- boot page fields (little-endian u32 within the first page) ----------------------------
constexpr u8 kBootSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
constexpr u32 kBootBlockAt = 52; // device block of the first data block past the boot data
constexpr u32 kBootCountAt = 68; // listed bad blocks of the socket
constexpr u32 kBootEntries = 16;
constexpr u32 kBootWordA = 4; // within an entry: its kind (255 = not a block number)
constexpr u32 kBootWordB = 8; // within an entry: an image block number
constexpr u32 kBootNoBlockKind = 255;

// Byte offset of boot entry l: 96 + 48 l, `shift` bytes further when that lies past byte
// 512 (the entries skip the sector's spare bytes).
constexpr u32 BootEntryAt(u32 l, u32 shift)
{
    return 96 + 48 * l > 512 ? 96 + 48 * l + shift : 96 + 48 * l;
}

struct BootEntry {
    u32 a; // word A
    u32 b; // word B
};

// The skip scheme frame: image blocks 0 .. N - M - 1 skip-translated, N - 1 .. N - 4 on
// each socket's highest .. fourth highest good block; the work space holds the image's
// boot pages at 0 and socket s's copy at (s + 1) x the pages' size.
class BBSkipBootPages : public BBMgr_Skip
{
public:
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void NewDevicesNotify() override;
    // The base checks, the maps, then per socket offsets 52 and 68, the entries' block
    // numbers and BootPatch.
    bool BadBlocksReadNotify() override;

protected:
    // `pages` boot pages; entries past byte 512 sit `entryShift` bytes further.
    BBSkipBootPages(BB_SCHEME_CTOR_PARAMS, u32 pages, u32 entryShift);

    // Initialize's steps after the base and the scheme's geometry check: the maps, the
    // selection (image blocks N - M - 4 .. N - 5 off, N - 4 .. N - 1 on, and with
    // `selectData` the blocks below on), the work space and the image's boot pages. False
    // when an error was reported.
    bool BootPagesLoad(bool selectData, u16 line, const char* file);
    bool BootSignatureOk() const;
    // The 16 entries from the image's first page; an entry whose word A is not 255 must
    // name an image block below N (else error 553). False when an error was reported.
    bool BootEntriesRead(u16 line, const char* file);
    // The scheme's own fields and codes in socket s's copy.
    virtual void BootPatch(int socket, u8* copy) = 0;

    u8* BootCopy(int socket) const { return m_WorkSpace_p + static_cast<size_t>(m_CopyBytes) * (socket + 1); }
    u8* BootImage() const { return m_WorkSpace_p; }
    // First image block of the boot data: N - 4.
    u32 BootBlock() const { return m_dev_blocks - 4; }

    u32 m_MainBytes;
    u32 m_SpareBytes;
    u32 m_TablePageBytes;
    u32 m_BlockBytes;
    BBHostMaps m_BlockMap;
    u32 m_TranslateOut[4] = {};
    BootEntry m_BootEntry[kBootEntries] = {};
    u8* m_WorkSpace_p = nullptr;
    const u32 m_BootPages;
    const u32 m_EntryShift;
    u32 m_CopyBytes;
};
