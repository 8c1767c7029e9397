// The i.MX boot control structures and the frame of the i.MX boot-layout schemes: the
// image's FCB is checked as it is served, per-socket DBBT header and list pages are built
// in the raw BCH-8 page layout, the chip-ID page is rebuilt per socket, and the DBBTs of
// devices programmed before are read back. The boot partitions (0, and 1 with DBBT
// creation) keep their bad blocks in place; the others skip them.
#pragma once

#include "badblock/controller/GmpfFrame.h"

// The job options of the boot control area.
struct ImxBootParams {
    u32 fwStart = 8;         // "iMX FW Starting Block #"
    u32 fcbCopies = 4;       // "iMX FCB Copies"
    u32 dbbtCreate = 0;      // "iMX DBBT Create?"
    u32 dbbtCopies = 4;      // "iMX DBBT Copies (if enabled)"
    u32 dbbtPage = 256;      // "iMX DBBT Starting Page #"
    u32 lastPartition = 0;   // "iMX DBBT last partition included in DBBT"
    u32 chipIdProg = 0;      // "ChipID-Programming"
    u32 chipIdSector = 4096; // "ChipID-Sector"
    u8 signature[32];        // "SIGNATURE", 0xFF past its end
};

// Complemented 32-bit sum of page[offset .. offset + length - 1], little-endian into out.
void ComputeCheckSum_IMX28(const u8* page, u8* out, u32 offset, u32 length);
inline void ComputeCheckSum_IMX6(const u8* page, u8* out, u32 offset, u32 length)
{
    ComputeCheckSum_IMX28(page, out, offset, length);
}
// The 5-bit parity of one FCB byte.
u8 ImxFcbParity(u8 d);

// Most list entries a DBBT list page holds before chunk 0's ECC at byte 522.
constexpr u32 kImxDbbtMaxEntries = 126;

enum ImxDbbtForm_E {
    IMX_DBBT_IMX28, // header: checksum, count, pages = 4n / 2048 + 1; list filled with 00
    IMX_DBBT_IMX6,  // header: 00 checksum, 00 00 00 01, pages rounded up; list filled with FF
};

// What tells the three schemes apart.
struct ImxSchemeKind {
    const char* className;  // in the debug-channel lines
    const char* built;      // the build line (date, time, then the option values)
    const char* dtorLine;   // "%x": the released code buffers
    ImxDbbtForm_E form;
    bool attributes;        // reads "QMP Partition n Attribute" too
    bool dbbtAtStartPage;   // DBBT in pages S, S + 4 of blocks 0 .. FW - 1 (else pages 0, 4
                            // of blocks "iMX FCB Copies" .. FW - 1)
    bool fcbEveryBlock;     // the FCB check in every FCB block (else block 0 only)
    s32 scanLineLevel;      // debug level above which the scan lines are posted
};

class ImxFcbDbbt : public GmpfFrame
{
public:
    ImxFcbDbbt(BB_SCHEME_CTOR_PARAMS, const ImxSchemeKind& kind);
    ~ImxFcbDbbt() override;

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u32 GetNumBlocksPreProg() override { return 0; }
    int GetPreProgBlock(u32, u32*) override { return -1; }
    bool BBMDisturbBlankCheck() override { return true; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, u16** data) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(u8* map) override;

    // Builds the header and list pages of the four sockets from their bad-block lists.
    void CreateDBBTPage();
    // Entries of socket s's DBBT: its listed bad blocks up to the end block of the last
    // partition included (all with none named).
    u32 DbbtCount(int s) const;

    ImxBootParams m_Boot;
    u8* m_Header[4] = {};
    u8* m_List[4] = {};
    bool m_Programming = false; // the image's FCB checksum matched since the last evaluation
    u32 m_Once = 0;             // first DBBT line posted; chip-ID pages built

protected:
    void GmpfBanner() override;
    bool GmpfCheckDevice() override { return true; }
    bool GmpfCheckTables() override;
    void GmpfSelectTables() override;
    void GmpfPartitionLine(u32 n, const char* why) override;
    QmpPartRule QmpRuleOf(u32 index) override;

private:
    // Blocks and pages of the DBBT: blocks first .. end - 1, header and list page.
    bool DbbtArea(u32* first, u32* end, u64* header, u64* list) const;
    void FcbCheck(u32 block, u32 page, const u8* image);
    void ChipIdPage(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4]);
    void BuildHeader(int s, u32 n);
    void BuildList(int s, u32 n);

    const ImxSchemeKind& m_Kind;
    u8* m_Template = nullptr;
    u32 m_LastEnd = 0;           // end block of the last partition included (0: all)
    bool m_DbbtHeld[4] = {};     // the socket's DBBT pages are built
    bool m_HeaderSeen[4] = {};   // scan: a header in the block whose list comes next
    s32 m_HeadersFound = -1;     // scan: sockets holding a DBBT, less one
};
