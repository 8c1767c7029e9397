// The NAND programming algorithm: the object the host drives through the algorithm
// interface, over up to four sockets in gang through the programmer's FPGA.
//
// The object has three virtual tables: the AlgImagePaging side (StdNand's own table,
// below in slot order), the FlashAlg / ZLTAlgorithm side and the Alg64 side.
#pragma once

#include <cstddef>
#include <memory>

#include "FlashAlg64"
#include "badblock/BadBlockMgr.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/NandTypes.h"

// Bad-block scan styles.
enum BBMARK_STYLE_E : u32 {
    BBMARK_DEFAULT = 0,
    BBMARK_PAGECHECK = 1,
    BBMARK_TABLE = 2
};

// Set once any job switches the Swift-Tide path off; it stays off for the module.
extern bool bDisable_QV;

// Bad-block mark codes of 16-bit devices with small pages, one per spare word from
// word 0, ended by 15: 0 no mark; 2, 4, 6 a mark word compared with mask 0, 0xFF00,
// 0x00FF; 1, 3, 5 the same masks for the second kind of mark word.
constexpr int kSmallPageMarkEntries = 33;
extern u16 default_BBmark_16bitsmallpage[kSmallPageMarkEntries];

class StdNand : public FlashAlg64
{
public:
    static constexpr int kSockets = 4;
    static constexpr int kMaxExtraIDs = 10;
    static constexpr u16 kDefaultReadyMask = 0x40;
    static constexpr u32 kDefaultErrorBitsPerChip = 0x0FFFFFFF;

    // 1: the obsolete form (no control pins in the geometry record).
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* geometry,
            bool use8BitMarking);
    // 2: geometry with pins, the five trailing scheme values.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* geometry,
            u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    // 3: with the OTP sector list.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* geometry,
            NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    // 4: with the OTP sector list and the die table.
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* geometry,
            NAND_OTP_Info* otp, NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
            bool use8BitMarking);
    // 5: the 64-bit family (sector groups and DEVPARMS_64, no sector table).
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* geometry,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType,
            u64 v1, u64 v2, u64 v3, u64 v4, u64 v5, bool use8BitMarking);

    // Objects built in the module buffer pool; null when the pool refuses.
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParams* geometry, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* geometry, u32 v1, u32 v2, u32 v3, u32 v4,
                              u32 v5, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* geometry, NAND_OTP_Info* otp, u32 v1, u32 v2,
                              u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                              StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                              NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
                              bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                              StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                              NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType,
                              u64 v1, u64 v2, u64 v3, u64 v4, u64 v5, bool use8BitMarking);

    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}
    // The pool block is returned by whoever took it (AlgorithmDestruct).
    static void operator delete(void*) {}

    // ---- AlgImagePaging-side table, in slot order ----
    ~StdNand() override;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;
    int VerifySecProt() override;
    bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;
    virtual bool IDCheckNoDieSwitch(char* failText);
    virtual void SetUpPrePowerUp();
    virtual int SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(u32 block, u32* dieBlocks, u32 page);
    virtual int EraseBlock(u32 block, u32* dieBlocks, u32* physicalBlocks);
    virtual int ProgramBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks);
    virtual int ProgramBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks);
    virtual int VerifyBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks);
    virtual int VerifyBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks);
    virtual int PreProgVeriBlocks();
    virtual int PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& info);
    virtual int VerifyOTP(ImagePageInfo& info);
    virtual int ReadOTP(ImagePageInfo& info);
    // Per socket: the device block (written back to deviceBlocks when given), the block
    // within its die (dieBlocks) and the die index (dies, when given). Returns 1.
    virtual int BlockNumTranslate(u32 block, u32* deviceBlocks, u32* dieBlocks, u32* dies);
    // Reports a failure of the sockets of `mask` to the host; 0 means stop.
    virtual u8 MisCompare(DEV_OP_E op, u8 mask, u32 address, u16 expected);
    virtual bool CheckDieExist(u32 die, u32* dies);
    virtual bool SwitchToDie(u32 die, u32* dies);
    virtual int GetBBMarkPages(int block);
    virtual int GetRealBBMarkPage(int index, int block);

    // ---- FlashAlg / ZLTAlgorithm side ----
    void Initialize() override;
    ALGO_TYPE_E AlgoTypeGet() override;
    int BlankCheck() override;
    int Erase() override;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    // Supplies on, every die reset and identified, the initial bad blocks scanned and
    // handed to the scheme.
    void PowerUp() override;
    // Rescan and comparison with the power-up scan, supplies off.
    void PowerDown() override;
    // Identifier of every die (with the extra identifier bytes); true = pass.
    bool IDCheck() override;
    int Protect() override;
    using FlashAlg64::EraseBlock;

    // ---- operations on the bus (after Initialize) ----
    // Command, address cycles and optional wait for page `page` of the per-socket die
    // blocks; 0 success, 1 stop.
    int BlkAddSet(u8 cmd, bool waitAfter, u32 block, const u32 dieBlocks[4], u32 page,
                  u32 polls, bool rowOnly);
    // The same, the die blocks from BlockNumTranslate of the image block.
    int BlkAddSet(u8 cmd, bool waitAfter, u32 block, u32 page, u32 polls, bool rowOnly);
    // Waits for ready on every enabled socket: 0 ready (or not reported), 1 stop.
    int BusyWait(int polls, DEV_OP_E op, int address, bool report);
    int ResetDie();
    int ResetDevice();
    static u32 DeviceAddrCompute(u32 block, u32 page) { return block << 12 | page; }
    // Freezes the active sockets outside `mask` and re-enables the frozen ones inside
    // it; true when a socket is active afterwards.
    bool SetDutsState(u32 socketMask);
    void EnableDutsExcept(int index, bool* enable);
    static u32 GetSocketEnumFromWord(u16 word) { return word <= 4 ? word : 0; }
    void InitAPIParams(NAND_API_PARMS* parms);
    // Address cycles (column and row) of an address-cycle style; 0 for an unknown style.
    static u32 AddressCycles(u32 aleStyle);
    // Column bytes of the style's address: one for styles 0 and 1, else two.
    static u32 AddressColumnBytes(u32 aleStyle) { return aleStyle <= 1 ? 1 : 2; }
    // The state machine's parameters and defaults on an accelerated FPGA, then the pins.
    void InitFpgaAndPins();

    // ---- identification and the initial bad-block scan ----
    // The identifier read `rounds` times on every die; true while the host lets the job
    // go on (failing sockets are reported and drop out).
    bool IDCheckLoop(int rounds);
    // Scans every device block into `array` (one byte per device block, bit s = bad on
    // socket index s) in the job's mark style; 0 success, nonzero failure.
    int BadBlockMemUpdate(u8* array);
    // Walks a mark code list over the spare words of the page being output (the read
    // stands at spare word 0): one word per code, up to code 15 or the end of the spare
    // area. Returns the sockets whose mark shows.
    u8 SpecialBBmarkCompare(u16* pattern);
    // Sets bit s in `array` for every block the scheme listed for active socket s.
    void AddNewBadBlocksToTable(u8* array);
    // Bit `socket` of the block's primary entry.
    bool IsBlockBad(u32 socket, u32 block);
    // Page read set-up on the per-socket die blocks, leaving the devices at data output
    // from column 0; 0 success, 1 stop.
    int PageReadStart(u32 block, const u32 dieBlocks[4], u32 page);

    // ---- program, standard path ----
    int Program_Std(ImagePageInfo& info);
    // Program or verify on the path the FPGA and the window take (standard port,
    // Swift-Tide stream or state machine), then the OTP rows and a device reset, whose
    // failure gives `resetFailed`.
    int ImageOpOnPath(ImagePageInfo& info, DEV_OP_E op, int resetFailed);
    // Sockets that take a page by its buffers: 0xFF every socket, 0 none.
    u8 CheckDutlife(BadBlockMgr::DATA_MODE_E mode, u8** data);
    // Error 553 when a mark page of the image carries a bad-block mark.
    void CheckImageBadBlkmark(u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode, u32 block,
                              u32 page, u16* markList);
    // Finds the block's free pages for "Skip Free Pages" and "Skip Last Free Space".
    int CheckBlockFreePages(ImagePageInfo& info, u32 block);
    bool SkipPageAsFree(u32 block, u32 page);
    int CheckPageFree(u8* data, u32 block, u32 page, u16 words);
    void PageProgramGang(u8* data, u32 words);
    void PageProgramSet(u8** data, u32 words);
    // Address, data (by the page's mode) and confirm of a page program through the port,
    // without its status; 0 success, 2 address set-up failure.
    int PageProgramPort(u32 block, u32* dieBlocks, u32 page, BadBlockMgr::DATA_MODE_E mode,
                        u8** data, u32 words);
    // One page on one socket, the other sockets frozen meanwhile.
    int PageProgramDut(int socket, u32 block, u32* dieBlocks, u32 page, u8* data, u32 words);
    void DisableAllDutsExcept(int socket, bool* frozen);

    // ---- verify, standard path ----
    int Verify_Std(ImagePageInfo& info);
    int PageVerifyGang(u32 block, u32 page, u8* data, u32 words);
    int PageVerifySet(u32 block, u32 page, u8** data, u32 words);
    // Judges the sockets' bit errors against the budgets; the sockets whose page fails.
    u16 ProcessVerifyBitFail(u32 block, u32 page, u16 failMask, int* counts);
    // The FPGA's bit-error status of the last compare: per socket (the result) and, with
    // per-sector status, perSector[sector][socket index]. 0: no bit errors.
    u32 BitErrStatusRead(u8 perSector[][4]);
    // Five address-cycle words, socket s's byte in bits 8s..8s+7.
    void GenerateDevAddr(u32* dieBlocks, u32 page, u32* cycles);

    // ---- erase and blank check ----
    int EraseFullDevice();
    int EraseUsingBBM();
    int BlankCheck_Std();

    // ---- once per power-up, before the image ----
    int WriteNewBadBlocks();
    int FillBadBlock();
    int MarkBadBlock();
    int SetBadBlockMarks();
    // The scheme's ReportBadBlock for every block of the primary array with bad sockets,
    // up to the first refusal (error 553); false after a refusal.
    bool ReportBadBlocks();
    // The scheme's PostBadBlockInfo, its verdict on the bad blocks and a device reset:
    // 0, or 6 after error 553.
    int PostBadBlocks();

    // ---- accelerated paths ----
    int Program_SM(ImagePageInfo& info);
    int Verify_SM(ImagePageInfo& info);
    int BlankCheck_SM();
    int PV_QV(ImagePageInfo& info, DEV_OP_E op);
    // Positions the host's image stream at `offset`: the host's answer (0 success).
    int QV_Seek(u64 offset, int& left, int& posLow, int& posHigh, u32& unitOffset);
    // A one-page window at the image offset of (block, page), filled with 0xDE.
    int CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page);
    int DestroyPseudoImagePageInfo(ImagePageInfo& info);
    void GetDutsValue(u16* values);

    // ---- small services ----
    void SetChipECC(u8 state) { m_OnChipECCState = state; }
    u8 QueryExpOnChipECCState(int block);
    static int GetNum512bPages(int bytes);
    u32 DieCountGet() const;
    void CEHigh();
    void CELow();

    // ---- members, in declaration order ----
    BadBlockMgr* m_bb_mgr_p = nullptr;          // owned; null until Initialize
    NANDHardwareAPI* m_pNandAPI = nullptr;      // owned; null until Initialize
    u32 m_AleStyle = 0;
    u32 m_DevBlocks = 0;
    u32 m_BlocksToProgram = 0;
    u32 m_BlkBadMax = 0;
    // The five trailing constructor values: first, second, fifth, third, fourth.
    u64 m_DieStart = 0;
    u64 m_DieImageStart = 0;
    u64 m_DeviceMaxSize = 0;
    u64 m_DieEnd = 0;
    u64 m_DieImageEnd = 0;
    u64 m_StartBlock = 0;                       // image block 0 in the host's sector numbering
    NAND_OTP_Info* m_pOTPInfo = nullptr;        // not owned
    u32 m_PagesPerBlock = 0;
    u32 m_MainWords = 0;                        // bus words
    u32 m_SpareWords = 0;
    u32 m_PageWords = 0;
    u32 m_PageBytes = 0;
    u32 m_read_timeout = 0;
    u32 m_PollLimit = 0;
    u32 m_SMWaitStates = 0;
    u32 m_ErrorBitsAllowedInOnePage = 0;        // working budget
    u32 m_JobErrorBitsAllowedInOnePage = 0;     // the job's value
    u32 m_ErrorBitsAllowedPerChip = 0;
    PIN_NAME_E m_pinCE = PIN_NAND_CE;
    PIN_NAME_E m_pinCtl[4]{};                   // WE, OE, ALE, CLE in the geometry record's order
    PIN_NAME_E m_pinSE = PIN_NAND_SE;
    const char* m_SchemeSelector = nullptr;     // null: "Bad block handling type"
    u16 m_DefaultMarkMask = 0;
    u16 m_ReadyMask = 0;
    u8 m_DataWidth = 0;
    u32 m_BadBlkmarkOffset = 0;                 // bus word of the mark within the spare area
    // The device's own factory mark (the device records and "BB: mark position"), which a
    // scheme's special mark list, marker offset or page-check scan does not replace.
    u32 m_DeviceMarkOffset = 0;
    u16 m_BBMarkCompMask = 0;                   // don't-care mask of the mark compare
    u8 m_VerifyStep = 0;
    bool m_bUse8BitBadBlockMarking = false;
    bool m_bKnownAdapter = false;
    bool m_bCheckImageBBMark = false;
    bool m_bSchemeReady = false;
    bool m_bVerifyAfterProgramming = false;
    // Where the stream of the last window ended in page RAM: the next window of the same
    // operation carries on from there. Cleared by any other path that uses the block RAM
    // and at power-down.
    struct QvKept {
        bool valid = false;
        DEV_OP_E op = PROGRAM;
        u64 fill = 0; // image bytes [fill - held, fill) lie in page RAM up to ramAt
        u64 end = 0;
        u32 held = 0;
        u32 ramAt = 0;
    } m_qvKept;
    bool m_bResetBeforeProgram = false;
    bool m_bResetBeforeRead = false;
    bool m_bForceOTPBlankCheck = false;
    u8* m_PrimaryBadBlockInfo_p = nullptr;      // host memory, m_DevBlocks bytes
    u8* m_SecondaryBadBlockInfo_p = nullptr;
    BusAddr m_ReadBackReg[4]{};                 // 16-bit, FPGA registers 13-16
    std::unique_ptr<int[]> m_pBlocksToMarkBadCount; // per socket: count of blocks to mark
    std::unique_ptr<u32*[]> m_pBlocksToMarkBadList; // per socket: their list
    u8* m_BlankPage_p = nullptr;                // host memory, one page of 0xFF
    NandDieInfo* m_pDieInfo = nullptr;
    u32 m_BadBlockHandlingType = 0;
    bool m_bFill00ToInitialBB = false;
    u8* m_pPageFreeStatus = nullptr;            // host memory, one bit per image page
    u16* m_pBlockLastFreeSpaceBgnPage = nullptr; // host memory, one entry per image block
    bool m_bSkipFreePages = false;
    bool m_bSkipLastFreeSpace = false;
    u32 m_uSdelayBusyPoll = 0;                  // microseconds
    u32 m_BBMarkStyle = 0;
    u32 m_BadBlockDetection = 0;
    u8* m_pPreProgFlags = nullptr;              // host memory
    u8 m_OnChipECCState = 0;
    bool m_bHardwareECC = false;
    bool m_bSafetyIDCheckOff = false;
    u32 m_ExtraIDCount = 0;
    u16 m_ExtraIDs[kMaxExtraIDs]{};
    u32 m_DisabledSocketMask = 0;               // sockets frozen by SetDutsState
    std::unique_ptr<NandDieInfo[]> m_OwnDieInfo; // the die table Initialize builds

    // ---- per-power-up state: set by power-up, used by program, verify and power-down ----
    u8 m_FirstPVFlags = 0;                   // 0xFF at power-up; bit 0 first program, bit 1 first verify
    int m_BlocksToMarkBadResult = 2;         // the scheme's GetBlocksToMarkBad answer; 2 = none
    int m_BlocksToMarkBadPages = 0;          // pages written into each new bad block
    u8* m_pKnownBadBlockInfo_p = nullptr;    // host memory: the primary array before the new
                                             // bad blocks were added to it
    u32 m_pdwErrorBitsAllowLeftInBlock[4]{}; // bit errors left per socket in the block
    s32 m_pErrorBitsAllowLeftPerChip[4]{};   // bit errors left per socket until power-up
    u32 m_BitErrorHistogram[4][4]{};         // per socket: judged pages with 1..4 bit errors
    bool m_bReading = false;                 // set by Read
    bool m_bStdPassDone = false;             // the last standard program pass ended with 0
    bool m_bProgPending = false;             // a page program awaits its status check
    bool m_bSmProgPending = false;           // ... started by the state machine
    u32 m_ProgPendingAddress = 0;            // its report address (image block << 12 | page)
    u32 m_LastAnalysedBlock = 0;             // the last block CheckBlockFreePages analysed
    u64 m_QVLastOffset = ~0ull;              // stream position of the accelerated paths;
                                             // all ones after power-up

protected:
    // Error report to the host (console text without one).
    void ErrorReport(u32 code, u16 line, const char* message);
    // Event-log text (split into lines of at most 85 characters).
    void EventLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Job option lookup: true when the job defines it (only then is *value written).
    bool OptionGet(const char* name, s32* value);
    // Error 33 and the not-implemented result.
    int NotBuilt(u16 line);
    // Error report naming the reporting source file (console text without a host).
    void ErrorReportAt(u32 code, u16 line, const char* file, const char* message);
    // ---- OTP sectors ----
    // Image offset and length of host sector `sector`; false when the tables hold none.
    bool OtpSectorSpan(u32 sector, u32* offset, u32* length);
    // True when the window's sectors include `sector`.
    static bool OtpWindowHolds(const ImagePageInfo& window, u32 sector);
    // The sector's bytes in the window's buffer; null when the buffer does not hold all
    // `length` of them.
    static u8* OtpWindowData(const ImagePageInfo& window, u32 offset, u32 length);
    // What an OTP row moves: its bus words (at most a page) and, with a window, the
    // sector's bytes in it (else null). 1 found; 0 the tables hold no such sector; -1 the
    // window's buffer does not hold the sector.
    int OtpRowData(u32 sector, const ImagePageInfo* window, u8** data, u32* words);
    // Reads `words` bus words of the page under way from the single-socket port into
    // `data` (16-bit words big-endian): image and OTP reads.
    void PortWordsRead(u8* data, u32 words);
    // Compares `words` bus words of the page under way on every socket with `data`
    // (null: erased); mismatches go to MisCompare at `address` plus the word index. False
    // when MisCompare ends the operation.
    bool OtpWordsCompare(DEV_OP_E op, const u8* data, u32 words, u32 address);
    // Don't-care mask of the data compare: only the low byte counts on an 8-bit bus.
    u16 BusDontCareMask() const { return m_DataWidth == 8 ? 0xFF00 : 0; }
    // Places an object of class T in the module buffer pool; the block is returned when
    // the constructor unwinds.
    template <class T, class... A>
    static T* PoolNew(A... args)
    {
        void* place = LM_Phapi::AlignedBufGet(sizeof(T));
        if (!place)
            return nullptr;
        try {
            return new (place) T(args...);
        } catch (...) {
            LM_Phapi::AlignedBufFree(place);
            throw;
        }
    }

private:
    // The base OTP frame over the selected rows: READ, VERIFY, PROGRAM or BLANKCHECK.
    int OtpRowsStd(DEV_OP_E op, ImagePageInfo* window);
    void SetGeometry(const StdNandParamsPins& g);
    void CtorInit();
    void CtorWithPins(u32 algoType, const StdNandParamsPins& g, NAND_OTP_Info* otp,
                      NandDieInfo* dies, u64 v1, u64 v2, u64 v3, u64 v4, u64 v5,
                      bool use8BitMarking);
    bool AllocHostBuffer(u8** buffer, u32 size, const char* message, u16 line);
    void FreeHostBuffer(void* buffer);
    bool InitMarkOptions();
    bool InitBudgetOptions();
    bool InitVerifyOptions();
    bool InitFreePageOptions();
    bool InitMarkStyle();
    bool InitDieTable();
    void InitQvSwitch();
    // The initial bad-block scan styles. `done`: the scan ends with the result (no fall
    // back to the mark scan).
    int ScanMarks(u8* array);
    int ScanStyle(u8* array, bool* schemeMarks);
    int ScanDeviceMarks(u8* array, const u8* keep);
    int ScanMarkPages(u8* array, const u8* keep, u16* codes, u32 offset, bool deviceMark);
    u8 MainAreaProgrammed();
    int ScanPageCheck(u8* array, bool* done);
    int ScanTable(bool* done);
    int ScanStopped();
    bool ScanDieSelect(u32 block, u32 dieBlocks[4], u32* die);
    bool ScanIdCheck(const char* format, int value);
    u16* ScanMarkCodes(bool* missing);
    // Compares the word the devices output: the sockets that differ.
    u16 GangCompare(u16 expected, u16 dontCare);
    u8 MarkWordFound(u16 dontCare);
    void DataSkip(u32 words);
    void InitExtraIds();
};
