// The relocation-table frame: every image block is written in place, each bad block is
// replaced by a good block of a reserved area, and the list of (bad, replacement) pairs is
// written into the last page of block 0. The table page's spare code, the options, the
// direction of the replacement walk and an extra socket check are the variants' hooks.
#pragma once

#include "badblock/BadBlockMgr.h"

class BBMgr_Monahans : public BadBlockMgr
{
public:
    explicit BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS) : BBMgr_Monahans(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Monahans>(params); }
    ~BBMgr_Monahans() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // `start` is not used.
    virtual void BlockNumTranslate(u32 block, u32 out[4], u32 start);

    // Table page bytes 0..3 + 4j: "NR" (16-bit device "RN"), the count, then the pairs.
    static constexpr u32 kTableHeaderBytes = 4;
    static constexpr u32 kTableEntryBytes = 4;
    static constexpr u32 kSpareBytes = 64;

    u32 m_ReservedBlkNum = 16;
    u32 m_NextReservedBlk;
    u8 m_UpdateEcc = 0;
    u8 m_ForceFillFF = 0;
    u32* m_ReplBlk_p[kMaxSockets] = {};
    u8* m_TablePage_p[kMaxSockets] = {};

protected:
    BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS, const char* debugName);

    // ---- hooks ----
    // The job options; false after an error report.
    virtual bool ReadOptions();
    // The table page's spare code, when m_UpdateEcc is set; page holds main + spare bytes.
    virtual void SpareCodeStore(u8* page);
    // Replacement of the listed bad block of rank r (1 = the lowest) on socket s: the r-th
    // good block counting down from m_NextReservedBlk - 1; kBBNoBlock when there is none.
    virtual u32 ReplacementOf(int socket, u32 rank);
    // Blocks [*first, *end) the replacements are taken from.
    virtual void ReservedArea(u32* first, u32* end);
    // Checks of the variant run before the table pass; true when the host accepted a
    // socket failure.
    virtual bool SocketChecks() { return false; }

    // ---- pieces for the variants ----
    // The relocation options into the members; with `eccByteSwap` also "ECC Byte Swap
    // Enable" into it. False after an error report.
    bool ReserveParamsRead(u8* eccByteSwap);
    // 0xFF into spare bytes 16j + 8 .. 16j + 15 of each 512-byte sector j.
    void SpareFillFF(u8* page) const;
    // The boot-ROM BCH parity of page bytes 0..2079 into spare bytes 32..61: 8-bit device
    // P[29] first, 16-bit device P[28] P[29] P[26] P[27] ... With `exchangedCopy` a 16-bit
    // device's parity is taken over a copy with the bytes of every word exchanged.
    void BootRomParityStore(u8* page, bool exchangedCopy);
    // Main bytes other than 2048 (the parity's span is 2048 main and 32 spare bytes) are
    // error 553; false then.
    bool BootRomPageCheck();
    const char* m_DebugName;
    // A bus width other than 8 or 16 bits is an error report, not a debug line.
    bool m_BusWidthError = false;
    // Each socket's pass posts its bad-block count to the debug channel.
    bool m_PassDebug = false;

private:
    void TableBuild(int socket);
    void BuffersFree();
    // Replacements stored for the socket's first entries (0: the socket has no table).
    u32 m_ReplCount[kMaxSockets] = {};
};
