// The NAND algorithm the module builds: the MT29F OTP algorithm with operation timing,
// chip-identifier programming (the job description, written into one OTP sector of every
// device and checked) and, at power-down, one text report per socket for the host.
//
// Chip-ID page: the identifier's characters from byte 0, every other byte 0xFF; with
// "ChipID-Insert ECC" the Hamming code of bytes 0-511 (ecc1_calculate) in bytes 512-514.
#pragma once

#include <memory>

#include "nand/StdNand_MT29FOTP.h"

// One row of a name table: a value and its name.
struct ValueName {
    u32 value;
    const char* text;
};

// Names of the DEV_OP_E values and of the socket states.
extern const ValueName DevopStrings[];
extern const u32 kDevopStringsRows;
extern const ValueName SktStatStrings[];
extern const u32 kSktStatStringsRows;
// The name of `value` in the table; null when the table has no row for it.
const char* ValueNameGet(const ValueName* table, u32 rows, u32 value);

// A point in time of the real-time clock.
struct TimePair {
    u32 seconds;
    u32 micros;
};

class StdNand_Logger : public StdNand_MT29FOTP
{
public:
    static constexpr u32 kReportCapacity = 1200;  // characters of a socket report
    static constexpr u32 kChipIdChars = 79;       // longest identifier
    static constexpr u32 kEccOffset = 512;        // the chip-ID page's code bytes
    static constexpr u32 kEccBytes = 3;

    // What power-up found in the chip-ID sector of a socket.
    enum CHIPID_STATE_E : u8 {
        CHIPID_UNREAD = 0,
        CHIPID_BLANK = 1,
        CHIPID_VALID = 2,     // this job's identifier, programmed before
        CHIPID_INVALID = 3,   // anything else
        CHIPID_PROGRAMMED = 4 // programmed since power-up
    };

    StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                   StdNandParamsPins* geometry, NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3,
                   u32 v4, u32 v5, bool use8BitMarking);
    StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                   StdNandParamsPins* geometry, NAND_OTP_Info* otp, NandDieInfo* dies, u32 v1,
                   u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                   StdNandParamsPins* geometry, NAND_OTP_Info* otp, NandDieInfo* dies,
                   DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3, u64 v4,
                   u64 v5, bool use8BitMarking);

    // Objects built in the module buffer pool; null when the pool refuses.
    static StdNand_Logger* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                     StdNandParamsPins* geometry, NAND_OTP_Info* otp, u32 v1,
                                     u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    static StdNand_Logger* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                     StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                                     NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
                                     bool use8BitMarking);
    static StdNand_Logger* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                                     StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                                     NandDieInfo* dies, DEVPARMS_64* parms64,
                                     ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3, u64 v4, u64 v5,
                                     bool use8BitMarking);

    ~StdNand_Logger() override;

    using StdNand_MT29FOTP::Program;
    using StdNand_MT29FOTP::Read;
    using StdNand_MT29FOTP::Verify;

    void Initialize() override;
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;
    // Reads the chip-ID sector back and compares it with what was programmed.
    int VerifyChipID();

    // ---- helpers ----
    static void GetTime(TimePair& time);
    // Seconds since `start`.
    static double GetElapsedTime(TimePair& start);
    // Runs op() and adds the time it took to `total` (nothing when it unwinds).
    template <class Op>
    static int Timed(double& total, Op op)
    {
        TimePair start;
        GetTime(start);
        const int result = op();
        total += GetElapsedTime(start);
        return result;
    }
    static int SocketNumChange(int n) { return 5 - n; }
    // True when chip-ID programming is on and the window holds the chip-ID sector that
    // the host selects; *row (when given) becomes its row of the OTP list.
    bool IsProgrammingSerialnumber(FlashProgAPI* api, ImagePageInfo& info, int* row);
    // The complemented 3-byte Hamming code of 512 bytes.
    static void ecc1_calculate(const u8* data, u8* ecc);
    // Writes the code of the page's bytes 0-511 into bytes 512-514.
    void CalECC_BigEndian(u8* page);

    // ---- members ----
    bool m_bChipIDProgramming = false; // "ChipID-Programming"
    bool m_bChipIDInsertECC = false;   // "ChipID-Insert ECC"
    u32 m_ChipIDSector = 0;            // "ChipID-Sector": a host sector of the OTP list
    u32 m_ChipIDRow = 0;               // its row of the OTP list
    char RawChipPartNumber[kChipIdChars + 1] = {}; // the job description
    u8* m_SerNum_page_p[kSockets] = {};            // host memory: the page each socket gets
    u8* m_DataFromChipAfterProg[kSockets] = {};    // host memory: the page last read back
    ImagePageInfo m_SerNum_img_page_info = {};     // window of the chip-ID page
    u32 m_otp_pagesize = 0;                        // bytes of the chip-ID sector
    u8 m_ChipIDState[kSockets] = {};               // CHIPID_STATE_E per socket index
    DevFactorySN m_DevFactorySN[kSockets];         // the reports, host socket n at n - 1
    u32 m_ReportCapacity = kReportCapacity;
    std::unique_ptr<char[]> m_ReportText[kSockets];
    // Elapsed seconds since power-up.
    double m_EraseTime = 0;
    double m_BlankCheckTime = 0;
    double m_ProgramTime = 0;
    double m_VerifyTime = 0;
    double m_ReadTime = 0;

private:
    void ReportInit();
    bool ChipIDOptionsRead();
    bool ChipIDBuffersMake();
    void MemRelease(u8*& buffer);
    // Reads the chip-ID sector of every active socket into its read-back buffer.
    int ChipIDsRead();
    // The identifier in a read-back page as text, or "Invalid ChipID".
    void ChipIDText(const u8* page, char* text) const;
    bool AllErased(const u8* page) const;
    int ProgramChipID(ImagePageInfo& info);
    int VerifyChipIDWindow(ImagePageInfo& info);
    // Narrows the gang to `mask`, runs `op`, and enables the sockets again.
    template <class F>
    int WithSockets(u32 mask, F op);
    // Builds the report text of host socket `socket`; false when an error ended it.
    bool ReportBuild(int socket);
};
