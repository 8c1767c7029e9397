// The table frame of the i.MX25 / i.MX35 NFC schemes: pages of 2048 + 64 bytes as four
// 528-byte sectors, the table entries interleaved (entry b at page byte b / 4 + 16 (b div
// 2048)), the signature, version and 0xFF FF at 512..518 and each coded sector's NfcRs9
// code at 528 j + 519. Main copy "Bbt0" in image block N - 1, mirror "1tbB" in N - 2; a
// page read back counts only with "Bbt0", 01, FF at 512..517.
#pragma once

#include "badblock/NfcRs9.h"
#include "badblock/controller/GmpfFrame.h"

class GmpfNfcFrame : public GmpfFrame
{
public:
    explicit GmpfNfcFrame(BB_SCHEME_CTOR_PARAMS);

protected:
    static constexpr u32 kSigAt = 512;
    static constexpr u32 kSectors = 4;

    u32 m_NfcTableSectors = 4; // sectors whose table bytes hold entries
    NfcRs9::Variant m_NfcVariant = NfcRs9::IMX35;

    // Pages of 2048 + 64 bytes only (error 553 "Page Size is not supported"), then no
    // more blocks than the table holds.
    bool GmpfCheckDevice() override;
    u64 GmpfCapacity() override { return 2048ull * m_NfcTableSectors; }
    bool GmpfAccept(int s, const u8* page) override;

    // A line per entered bad block, and per coded sector.
    virtual void NfcEntryLine(int s, u32 table, u32 block, u32 at, u8 value) = 0;
    virtual void NfcCodeLine(u32 block, u32 sector, const u8* code) = 0;
    // The self-check's code, at level 1 and above.
    virtual void NfcSanityLine(u32 block, const u8* code);

    // Builds socket s's table page of image block `block` into its page buffer (all
    // 0xFF first): signature, the self-check of the empty sector 0's code (error 552
    // "Bbt0 Signature has wrong ECC value." when it differs; false), the listed bad
    // blocks, then the code of sectors 0 .. `coded` - 1. `swapBefore`: the byte pairs
    // are swapped before coding (else the caller swaps after, as it wants).
    bool NfcBuildTable(int s, u32 block, bool main, u32 coded, bool swapBefore);
};
