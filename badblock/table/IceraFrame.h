// The modem flash layout of the header-copy schemes: header copies in blocks 0 .. hc - 1,
// each with a per-socket header page (where that socket's boot copies landed) and a
// bad-block bitmap page, both under the scheme's spare-area code; a boot area of bcc
// copies of bcb blocks skip-laid from hc; up to five file-system partitions, each
// skip-laid from its own first block with its own bad-block allowance. The bitmaps are
// read back from devices that carry them.
#pragma once

#include "badblock/BBTableScan.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"

class IceraFrame : public BadBlockMgr
{
public:
    static constexpr u32 kChunk = 528;
    static constexpr int kParts = 5;

    ~IceraFrame() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return m_MaxBBHeader != 0; }
    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override
    {
        m_LastIndex = -1;
        return m_Scan.Start();
    }
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_NumHeaderCpy); }
    bool BB_GetBadBlockInfo(u8* map) override;

    // Byte offset of chunk k's code within a page.
    u32 EccAt(u32 k) const { return m_mainarea_sz_bytes + 8 + 16 * k; }
    u32 Chunks() const { return m_page_sz_bytes / kChunk; }

protected:
    // `name`: the class name of the debug and destructor lines.
    IceraFrame(BB_SCHEME_CTOR_PARAMS, const char* name);

    // Writes every chunk's code into a page in device byte order.
    virtual void EccWrite(u8* page) = 0;
    // The page (device byte order) carries the right code in every chunk; may change the
    // page. Reports its own mismatch lines.
    virtual bool EccCheck(u8* page, int socket, int index) = 0;
    // The scheme's own header fields, after the common ones (device byte order).
    virtual void HeaderExtra(u8* /*page*/, int /*socket*/) {}

    // The socket's block for image block `block`, skipped from hc (no range check).
    u32 BootBlock(int socket, u64 block) const;

    u32 m_NumHeaderCpy = 4;  // hc
    u32 m_MaxBBHeader = 0;
    u32 m_BootCodeBlocks = 1; // bcb
    u32 m_BootCodeCopies = 4; // bcc
    u32 m_FSStart = 16;       // fs

private:
    int FindFSPartition(u32 block) const;
    bool Used(int i) const;
    void BuildHeader(u32 copy, int socket, const u8* image);
    void BuildBitmap(int socket);

    const char* m_Name;
    u32 m_NP = 0; // programmed blocks
    s32 m_LastIndex = -1; // last bitmap page taken in the scan
    u32 m_Start[kParts] = {};
    u32 m_Data[kParts] = {};
    s64 m_Allowance[kParts] = {};
    u32 m_BootReserve = 0;
    BBTableScan m_Scan;
    BBHostPages m_Header;
    BBHostPages m_Bitmap;
    BBHostPages m_Read;
};

// `CalculateChecksumI4`: per group of four bytes b0 b1 b2 b3, b2 + 256 b0 + 65536 b1,
// summed; a sum of 0x10000 or more is folded once (low half OR high half); the complement.
u32 IceraChecksumI4(const u8* bytes, u32 length);
// `mphalnand_ECCCalculate`: the XOR of the indices of the odd-parity bytes, times 16, plus
// the four Hamming bits of the XOR of all bytes.
u16 IceraEcc16(const u8* bytes, u32 length);
