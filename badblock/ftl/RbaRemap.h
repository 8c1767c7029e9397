// The RBA remap frame: user blocks stay at their own number unless bad; a bad block's
// data goes to a block of the reserved area (RBA) handed out from the top down, and a
// per-socket remap table on page 0 of the table blocks records the pairs.
//
// RbaBmpTable (big-endian; the RBAQNV14 form is little-endian and spread over chunks):
//   0 signature   4 bad-block count   8 next free reserved block
//   12 + 8k {bad block, replacement} pairs, zeros up to 8 x listed blocks, 00 to main end
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"

constexpr u32 kRbaSignature = 0x8192A5A7u;
constexpr u32 kRba14Signature = 0x8192A5A6u;
constexpr u32 kRbaTableHeadBytes = 12;

// ---- spare codes -------------------------------------------------------------------------
// BCH over GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 4: R = D x^56 mod g of 521 message
// bytes, 7 bytes most significant first (the top 4 bits 0).
void Bcm4Bch13(const u8* msg, u8 parity[7]);
// For each 512-byte sector i of the main area: the code of the sector and nine 0xFF at
// spare bytes 16i + 9 .. 16i + 15.
void Bcm4Bch13Spare(u8* page, u32 mainBytes, u32 spareBytes);
// Reed-Solomon parity of one 528-byte chunk (512 data bytes, 16 spare bytes): the first
// 518 bytes, taken in pairs high byte then low, give P7 .. P0; their 80 bits, most
// significant first, are five 16-bit words stored little-endian at chunk bytes 518..527.
void Rba14Rs10(u8* chunk);
// The inverted 3-byte line and column parity of data[0..511].
void RbaMtdHamming(const u8* data, u8 code[3]);

struct RbaBadBlkInfo {
    u32 dwSignature;
    u32 dwBadBlkCnt;
    u32 dwReDirectBlkIdx;
};

class BBMgrRbaRemap : public BadBlockMgr
{
public:
    explicit BBMgrRbaRemap(BB_SCHEME_CTOR_PARAMS);
    ~BBMgrRbaRemap() override;

    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of either table block: each socket's table page; other pages: image data.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    // The base checks; when they failed no socket, MapBlocks and BMPBufferGenerate for
    // every socket. True when the host accepted a socket failure.
    bool BadBlocksReadNotify() override;

    virtual void MapBlocks(int socket) = 0;
    virtual void BMPBufferGenerate(int socket) = 0;

    u32 m_usRBAStart = 0;
    u32 m_RBASize = 0;
    u32 m_UBAStart = 0;
    u32 m_UserBlocks = 0;
    u32 m_TableBlock[2] = {};
    u8* m_RbaTablePage_p[4] = {};
    u8* m_ZeroPage_p = nullptr;
    RbaBadBlkInfo m_stBadBlkInfo[4] = {};
    BBHostMaps m_dwBlockMap;

protected:
    // MapBlocks and BMPBufferGenerate for every socket; true when the host accepted a
    // socket failure.
    bool RbaBuild();

    // ---- Initialize ----
    // The reserved area from `start` to the device end; error 553 "RBA area exceeds device
    // size." in `file` when the device ends at or below it. False then.
    bool RbaFixedArea(u32 start, const char* file);
    // "Device Total Blocks=%d, Reserved Area Blocks = %d" and "User Block Start=%d".
    void RbaLayoutLog() const;
    // The four area checks, error 553 in `file`; false when one failed.
    bool RbaAreaCheck(const char* file);
    // m_blk_bad_max lowered to the reserved area and to the pairs the table holds; then
    // the base Initialize.
    void RbaBadMaxSet(u64 tableEntries);
    // The maps (kBBNoBlock) and each socket's table page (P bytes of `fill`); false, after
    // the report, when the host refused memory.
    bool RbaBuffersAlloc(u8 fill, const char* file);
    // A host page of P bytes of `fill`; null after error 31 when refused.
    u8* RbaHostPage(u8 fill, const char* file);
    // SectorSelSet(1, b, on) for first <= b < end.
    void RbaSelect(u32 first, u32 end, int on);

    // ---- MapBlocks ----
    // Listed entries of the socket the table takes.
    u32 RbaListed(int socket) const;
    // Posts the line (both placeholders the socket number 4 - s) and fails the socket.
    void RbaSocketFail(int socket, const char* format);
    // "Not enough blocks for reserved ..." when the list holds more than m_blk_bad_max.
    void RbaReserveCheck(int socket);
    // The top-down walk: each listed block b <= pairLast, in list order, takes the next
    // reserved block from the device's last one down to `low`, skipping listed ones (each
    // skip counts). `count` starts the count; replacements count too when asked. A block
    // left without a replacement fails the socket with the reserved line.
    void RbaReplace(int socket, u32 pairLast, u32 low, u32 top, u32 count, bool countReplacements);
    // map[i] = m_UBAStart + i, or the replacement of a listed block; kBBNoBlock past the
    // device.
    void RbaMapBuild(int socket);
    // Replacement of a listed block (kBBNoBlock when none).
    u32 RbaReplacement(int socket, u32 block) const;

    // ---- tables ----
    // The header and the pairs of listed blocks <= pairLast, in the byte order given
    // (big- or little-endian), into out[0 .. 12 + 8L - 1].
    void RbaTableBytes(int socket, u32 pairLast, bool bigEndian, u8* out) const;
    // Page 0 of a table block: mode 1 with each socket's table page.
    void RbaTablePageData(DATA_MODE_E& mode, u8* data[4]) const;

    u32 m_FailedMask = 0;
    bool m_FailAccepted = false;
};
