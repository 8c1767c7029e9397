// The FlashFX 3.0 frame: a reserved area at the device top whose blocks stand in for bad
// user blocks, and two block-map pages (FfxBmp3) that record which block replaces which.
// Every image block is written at its own number; the two image blocks after the user
// data stand for the block-map copies.
//
// FfxBmp3 (main area of page 0 of each block-map block, little-endian, spare and other
// pages 0xFF; on a 16-bit device the two bytes of every 16-bit word are exchanged):
//   0  signature DB C0 95 77 7A 5C F7 2C     16 repeat of 8        24 FF FF
//   8  user blocks, odd parity in bit 31     20 repeat of 12       26 reserved blocks, parity 15
//   12 block-size code, odd parity in 15     22 page size          28 repeat of 26
//   14 00 00 copy 0, FF FF copy 1                                  30 FF FF
//   32 + 4k entry k, for device block (device blocks - 1 - k)
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kFfxBmpHeaderBytes = 32;
constexpr u32 kFfxEntryFree = 0xFFFFFFFFu;
constexpr u32 kFfxEntryBad = 0x7FFFFFFEu;
constexpr u32 kFfxEntryCopy = 0x7FFFFFFFu;
constexpr u32 kFfxEntryReplaces = 0x80000000u; // | the bad user block

class BBMgrDatalight_v3 : public BadBlockMgr
{
public:
    explicit BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v3() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    bool HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;

    // Both block-map pages of every socket; true when the host accepted a socket failure.
    virtual bool BMPBufferGenerate();
    // The entries of one socket and its replacements; the physical block of copy 1. `map`
    // holds the larger of the page's entries and the reserved blocks.
    virtual u32 BlockMapGenerate(int socket, u32* map, bool fromTop);

    // ---- the FfxBmp3 pieces, shared with the schemes that write the same page ----
    // Parity into bit `bit` of `value`, counted over the other bits: kind 1 odd, any other
    // kind even. A bit past the value is error 553 "parity bit location invalid" in `file`;
    // false then.
    static bool InsertParityBit(const BadBlockMgr& mgr, const char* file, u16& value, int kind, int bit);
    static bool InsertParityBit(const BadBlockMgr& mgr, const char* file, u32& value, int kind, int bit);
    bool InsertParityBit(u16& value, int kind, int bit);
    bool InsertParityBit(u32& value, int kind, int bit);
    // The block-size field for blocks of `blockBytes` main bytes: 32 KB -> 15 ... 2 MB -> 21,
    // other sizes the byte count, parity over all 32 bits but 15; odd parity in bit 15, low
    // 16 bits.
    static u16 BlockSizeField(const BadBlockMgr& mgr, const char* file, u64 blockBytes);
    // Header bytes 0..31 of copy 0 or 1, in the byte order of an 8-bit device; the three
    // fields already carry their parity bits.
    static void FfxBmp3HeaderPut(u8* page, u32 userBlocks, u16 blockSize, u16 reserved, u32 copy,
                                 u32 mainBytes);
    // Entries 0 .. count - 1 at bytes 32 + 4k, little-endian.
    static void FfxBmp3EntriesPut(u8* page, const u32* entries, u32 count);
    // Entries a page of `mainBytes` holds, and the bad blocks it can take (two entries
    // hold the copies; negative when the page holds fewer than two).
    static u32 FfxBmp3Entries(u32 mainBytes) { return mainBytes > kFfxBmpHeaderBytes ? (mainBytes - kFfxBmpHeaderBytes) / 4 : 0; }
    static s64 FfxBmp3Limit(u32 mainBytes) { return static_cast<s64>(FfxBmp3Entries(mainBytes)) - 2; }

    // The column- and line-parity code of `count` bytes: (P << 6) | CP, P interleaving
    // the odd (bit 2j + 1) and even (bit 2j) line parities.
    static u32 DclEccGenerate(const u8* data, u32 count);

    u32 m_RbaStart = 0;
    u32 m_RbaSize = 0;
    u32 m_UbaStart = 0;
    u32 m_UserBlocks = 0;
    u32 m_BmpPageBytes = 0;
    u8* m_BmpPage_p[4][2] = {};
    u8* m_FfPage_p = nullptr;
    u16* m_SpecialBBmark_p = nullptr;
    u32 m_BmpBlock[4] = {};

protected:
    // The copy's page buffer of socket s (the page's bytes as the device takes them).
    u8* BmpPage(int socket, u32 copy) const { return m_BmpPage_p[socket][copy]; }
    // Page 0 of a block-map block: c = block - m_UserBlocks must be 0 or 1, else error 32
    // in `file`; mode 1 with each socket's copy c. False when refused.
    bool BmpPageData(u32 block, DATA_MODE_E& mode, u8* data[4], const char* file);
    // Listed counts to 0, the page buffers, the area values and their checks, m_UserBlocks
    // and the selection of both block-map blocks; false after an error report.
    bool FrameInitialize();
    // The reserved-area and page-size checks of socket s's listed count, each failing the
    // socket with its event-log line; true when one failed it. `result` becomes true when
    // the host declined a socket failure.
    bool BmpSizeFails(int s, bool& result);
    // Both copies of socket s: 0xFF, header, entries (the page's count), 16-bit exchange.
    void BmpCopiesPut(int s, const u32* entries, u32 user, u16 size, u16 reserved);

    u32 m_EntryCap = 0;         // entries of the work map: the page's or the reserved area's
    bool m_MapBuilt[4] = {};    // the socket's replacements were assigned
    const char* m_FrameFile;    // file name of the frame's error reports
};

// File name of the frame's error reports.
extern const char* const kDatalightV3File;
