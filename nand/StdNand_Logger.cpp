#include "nand/StdNand_Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "badblock/Hamming3.h"
#include "framework/BuildDate.h"
#include "framework/LM_Phapi.h"
#include "platform/Clock.h"

namespace {

const char kFile[] = "StdNand_Logger.cpp";

const char kOptChipId[] = "ChipID-Programming";
const char kOptChipIdSector[] = "ChipID-Sector";
const char kOptChipIdEcc[] = "ChipID-Insert ECC";

constexpr int kJobDescription = 2; // job strings
constexpr int kAlgorithmId = 17;

constexpr u32 kRawBytes = 32;      // "%ChipID-Raw=" bytes
constexpr u32 kRawDumpBytes = 100; // "%ChipID-Raw_Dump=" bytes
constexpr u32 kListReserve = 10;   // the bad-block list stops this far below the capacity

const char kInvalidChipId[] = "Invalid ChipID";

// A report text that never grows past its capacity (terminator included): the first
// piece that does not fit is left out whole and ends the text.
class ReportText
{
public:
    ReportText(char* text, u32 capacity) : m_text(text), m_capacity(capacity)
    {
        std::memset(m_text, 0, m_capacity);
    }
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (m_full)
            return;
        const u32 room = m_capacity - m_length;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_text + m_length, room, format, args);
        va_end(args);
        if (n >= 0 && static_cast<u32>(n) < room)
            m_length += static_cast<u32>(n);
        else
            m_full = true;
        m_text[m_length] = '\0';
    }
    u32 Length() const { return m_length; }

private:
    char* m_text;
    u32 m_capacity;
    u32 m_length = 0;
    bool m_full = false;
};

// The name of `value`, or its number where the table has none.
const char* NameOrNumber(const ValueName* table, u32 rows, u32 value, char* number, size_t size)
{
    if (const char* name = ValueNameGet(table, rows, value))
        return name;
    std::snprintf(number, size, "%u", value);
    return number;
}

// "%d.%02d" parts: whole seconds and hundredths, taken from whole microseconds (the
// clock's unit) so that a time such as 0.29 s does not print as 0.28.
void SecondsSplit(double seconds, int* whole, int* hundredths)
{
    if (!(seconds > 0))
        seconds = 0;
    if (seconds > 2.0e9)
        seconds = 2.0e9;
    const u64 micros = static_cast<u64>(seconds * 1.0e6 + 0.5);
    *whole = static_cast<int>(micros / 1000000u);
    *hundredths = static_cast<int>(micros % 1000000u / 10000u);
}

} // namespace

const ValueName DevopStrings[] = {
    {0, "IDCHECK"},
    {1, "BLANKCHECK"},
    {2, "ERASE"},
    {3, "PROGRAM"},
    {4, "PROTECT"},
    {5, "VERIFY"},
    {6, "READ"},
    {7, "POWERUP"},
    {8, "POWERDOWN"},
    {9, "SECURE"},
    {10, "PROG_VERIFY_PRE_SEC"},
    {11, "PROG_VERIFY_POST_SEC"},
    {12, "STAND_ALONE_VERIFY"},
    {13, "READ_VERIFY"},
    {14, "VERIFY_SEC_PROT"},
    {15, "ALG_FEATURE_QUERY"},
    {16, "READ_SEC_PROT"},
    {17, "VERIFY_OTP"},
    {18, "PROGRAM_OTP"},
    {19, "PROTECT_OTP"},
    {20, "BLANKCHECK_OTP"},
    {21, "READ_OTP"},
    {23, "DEV_OP_NONE"},
};
const u32 kDevopStringsRows = sizeof DevopStrings / sizeof DevopStrings[0];

const ValueName SktStatStrings[] = {
    {0, "SKT_DISABLE"},
    {1, "SKT_ENABLE"},
    {2, "SKT_UNUSABLE"},
    {3, "SKT_DEV_OP_DISABLE"},
    {4, "SKT_IN_FREEZE_MODE"},
    {5, "SKT_QUERY"},
    {6, "SKT_EMPTY_DISABLE"},
};
const u32 kSktStatStringsRows = sizeof SktStatStrings / sizeof SktStatStrings[0];

const char* ValueNameGet(const ValueName* table, u32 rows, u32 value)
{
    for (u32 i = 0; i < rows; ++i)
        if (table[i].value == value)
            return table[i].text;
    return nullptr;
}

// ---- construction ----

StdNand_Logger::StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                               StdNandParamsPins* g, NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3,
                               u32 v4, u32 v5, bool use8BitMarking)
    : StdNand_MT29FOTP(parms, pins, sectors, g, otp, v1, v2, v3, v4, v5, use8BitMarking)
{
    ReportInit();
}

StdNand_Logger::StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                               StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                               u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
    : StdNand_MT29FOTP(parms, pins, sectors, g, otp, dies, v1, v2, v3, v4, v5, use8BitMarking)
{
    ReportInit();
}

StdNand_Logger::StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                               StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                               DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1, u64 v2,
                               u64 v3, u64 v4, u64 v5, bool use8BitMarking)
    : StdNand_MT29FOTP(parms, pins, groups, g, otp, dies, parms64, algoType, v1, v2, v3, v4, v5,
                       use8BitMarking)
{
    ReportInit();
}

void StdNand_Logger::ReportInit()
{
    for (int i = 0; i < kSockets; ++i) {
        m_ReportText[i].reset(new char[kReportCapacity]());
        m_DevFactorySN[i].m_kind = 1;
        m_DevFactorySN[i].m_socket = static_cast<u16>(i + 1);
        m_DevFactorySN[i].m_capacity_p = &m_ReportCapacity;
        m_DevFactorySN[i].m_text_p = m_ReportText[i].get();
    }
}

StdNand_Logger* StdNand_Logger::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                          StdNandParamsPins* g, NAND_OTP_Info* otp, u32 v1,
                                          u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_Logger>(parms, pins, sectors, g, otp, v1, v2, v3, v4, v5,
                                   use8BitMarking);
}

StdNand_Logger* StdNand_Logger::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                          StdNandParamsPins* g, NAND_OTP_Info* otp,
                                          NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4,
                                          u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_Logger>(parms, pins, sectors, g, otp, dies, v1, v2, v3, v4, v5,
                                   use8BitMarking);
}

StdNand_Logger* StdNand_Logger::CreateObj(DEVPARMS* parms, DEVPINS* pins,
                                          DEVSECTORGROUPS* groups, StdNandParamsPins* g,
                                          NAND_OTP_Info* otp, NandDieInfo* dies,
                                          DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1,
                                          u64 v2, u64 v3, u64 v4, u64 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_Logger>(parms, pins, groups, g, otp, dies, parms64, algoType, v1, v2,
                                   v3, v4, v5, use8BitMarking);
}

StdNand_Logger::~StdNand_Logger()
{
    for (int s = 0; s < kSockets; ++s) {
        MemRelease(m_SerNum_page_p[s]);
        MemRelease(m_DataFromChipAfterProg[s]);
        m_DevFactorySN[s].m_text_p = nullptr;
    }
}

void StdNand_Logger::MemRelease(u8*& buffer)
{
    if (buffer && m_flashapi_p)
        m_flashapi_p->MemFree(buffer);
    buffer = nullptr;
}

// ---- helpers ----

void StdNand_Logger::GetTime(TimePair& time) { OsRtcGet(&time.seconds, &time.micros); }

double StdNand_Logger::GetElapsedTime(TimePair& start)
{
    TimePair now;
    GetTime(now);
    const double seconds = (static_cast<double>(now.seconds) - start.seconds) +
                           (static_cast<double>(now.micros) - start.micros) / 1.0e6;
    return seconds > 0 ? seconds : 0;
}

void StdNand_Logger::ecc1_calculate(const u8* data, u8* ecc)
{
    EccGen_S(const_cast<u8*>(data), ecc);
}

void StdNand_Logger::CalECC_BigEndian(u8* page)
{
    if (m_otp_pagesize < kEccOffset + kEccBytes)
        return;
    ecc1_calculate(page, page + kEccOffset);
}

bool StdNand_Logger::IsProgrammingSerialnumber(FlashProgAPI* api, ImagePageInfo& info, int* row)
{
    if (!m_bChipIDProgramming || !api || !OtpWindowHolds(info, m_ChipIDSector) ||
        api->SectorSelGet(1, m_ChipIDSector) == 0)
        return false;
    if (row)
        *row = static_cast<int>(m_ChipIDRow);
    return true;
}

bool StdNand_Logger::AllErased(const u8* page) const
{
    for (u32 i = 0; i < m_otp_pagesize; ++i)
        if (page[i] != 0xFF)
            return false;
    return true;
}

void StdNand_Logger::ChipIDText(const u8* page, char* text) const
{
    u32 n = 0;
    while (n < m_otp_pagesize && n <= kChipIdChars && page[n] != 0xFF && page[n] != 0)
        ++n;
    bool printable = n > 0 && n <= kChipIdChars;
    for (u32 i = 0; printable && i < n; ++i)
        printable = page[i] >= 0x20 && page[i] <= 0x7E;
    if (!printable) {
        std::snprintf(text, kChipIdChars + 1, "%s", kInvalidChipId);
        return;
    }
    std::memcpy(text, page, n);
    text[n] = '\0';
}

template <class F>
int StdNand_Logger::WithSockets(u32 mask, F op)
{
    const bool narrowed = mask != (LM_Phapi::ActiveDUTMaskGet() & 0x0Fu);
    if (narrowed && !SetDutsState(mask)) {
        SetDutsState(0xFF);
        return 0;
    }
    int result;
    try {
        result = op();
    } catch (...) {
        if (narrowed)
            SetDutsState(0xFF);
        throw;
    }
    if (narrowed)
        SetDutsState(0xFF);
    return result;
}

// ---- Initialize ----

void StdNand_Logger::Initialize()
{
    StdNand_MT29FOTP::Initialize();
    if (!m_flashapi_p)
        return;
    EventLog("Alg Build %s %s", LM_BUILD_DATE, LM_BUILD_TIME);
    EventLog("StdNand_Logger: Initialize\n");

    // The switch goes on only once the identifier, its sector and the buffers are set.
    m_bChipIDProgramming = false;
    s32 value = 0;
    if (!OptionGet(kOptChipId, &value) || value == 0)
        return;
    if (!ChipIDOptionsRead() || !ChipIDBuffersMake())
        return;
    m_bChipIDProgramming = true;
}

bool StdNand_Logger::ChipIDOptionsRead()
{
    s32 value = 0;
    if (!OptionGet(kOptChipIdSector, &value)) {
        ErrorReportAt(552, __LINE__, kFile, "Missing SF: ChipID-Sector");
        return false;
    }
    // The sector must be one of the device's OTP sectors.
    const u32 sector = static_cast<u32>(value);
    const u32 rows = m_pOTPInfo && m_pOTPInfo->otp_sectors ? m_pOTPInfo->otp_count : 0;
    u32 row = 0;
    while (row < rows && m_pOTPInfo->otp_sectors[row].sector != sector)
        ++row;
    u32 offset = 0;
    u32 length = 0;
    if (row >= rows || !OtpSectorSpan(sector, &offset, &length) || length == 0) {
        ErrorReportAt(552, __LINE__, kFile, "Invalid SF: ChipID-Sector");
        return false;
    }
    m_ChipIDSector = sector;
    m_ChipIDRow = row;
    EventLog("ChipID sector: #%d", value);

    const char* description = m_flashapi_p->JobStringGet(kJobDescription);
    const size_t n =
        description ? strnlen(description, sizeof RawChipPartNumber) : sizeof RawChipPartNumber;
    if (n >= sizeof RawChipPartNumber) {
        ErrorReportAt(552, __LINE__, kFile, "Invalid JOB_DESCRIPTION");
        return false;
    }
    std::memcpy(RawChipPartNumber, description, n);
    RawChipPartNumber[n] = '\0';
    EventLog("Using RawChipPartNumber %s", RawChipPartNumber);

    value = 0;
    m_bChipIDInsertECC = OptionGet(kOptChipIdEcc, &value) && value != 0;
    if (m_bChipIDInsertECC)
        EventLog("Insert Hamming ECC Enabled\n");

    // Buffers of another size from an earlier job go back first.
    if (m_otp_pagesize != length) {
        for (int s = 0; s < kSockets; ++s) {
            MemRelease(m_SerNum_page_p[s]);
            MemRelease(m_DataFromChipAfterProg[s]);
        }
    }
    m_otp_pagesize = length;
    m_SerNum_img_page_info = ImagePageInfo{};
    m_SerNum_img_page_info.buf_offset = offset;
    m_SerNum_img_page_info.sector_num = sector;
    m_SerNum_img_page_info.num_sectors = 1;
    m_SerNum_img_page_info.transfer_mode = 1;
    return true;
}

bool StdNand_Logger::ChipIDBuffersMake()
{
    for (int i = 0; i < kSockets; ++i) {
        if (!m_SerNum_page_p[i])
            m_SerNum_page_p[i] = static_cast<u8*>(m_flashapi_p->MemAlloc(m_otp_pagesize));
        if (!m_SerNum_page_p[i]) {
            ErrorReportAt(32, __LINE__, kFile, "assert failed: m_SerNum_page_p[i]!=NULL");
            return false;
        }
        if (!m_DataFromChipAfterProg[i])
            m_DataFromChipAfterProg[i] = static_cast<u8*>(m_flashapi_p->MemAlloc(m_otp_pagesize));
        if (!m_DataFromChipAfterProg[i]) {
            ErrorReportAt(32, __LINE__, kFile, "assert failed: m_DataFromChipAfterProg[i]!=NULL");
            return false;
        }
        u8* page = m_SerNum_page_p[i];
        std::memset(page, 0xFF, m_otp_pagesize);
        std::memcpy(page, RawChipPartNumber, std::strlen(RawChipPartNumber));
        if (m_bChipIDInsertECC)
            CalECC_BigEndian(page);
        std::memset(m_DataFromChipAfterProg[i], 0xFF, m_otp_pagesize);
        m_ChipIDState[i] = CHIPID_UNREAD;
    }
    m_SerNum_img_page_info.buf = m_SerNum_page_p[0];
    m_SerNum_img_page_info.buf_last = m_SerNum_page_p[0] + m_otp_pagesize - 1;
    return true;
}

// ---- power-up: the identifiers found ----

int StdNand_Logger::ChipIDsRead()
{
    // The sequence before may have left the devices resetting.
    if (BusyWait(static_cast<int>(m_PollLimit), READ, 0, true))
        return 6;
    return ReadOTPSockets(m_SerNum_img_page_info, m_DataFromChipAfterProg);
}

void StdNand_Logger::PowerUp()
{
    m_EraseTime = m_BlankCheckTime = m_ProgramTime = m_VerifyTime = m_ReadTime = 0;
    StdNand_MT29FOTP::PowerUp();
    if (!m_bChipIDProgramming)
        return;
    for (int s = 0; s < kSockets; ++s) {
        m_ChipIDState[s] = CHIPID_UNREAD;
        std::memset(m_DataFromChipAfterProg[s], 0xFF, m_otp_pagesize);
    }
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    if (ChipIDsRead() != 0) {
        EventLog("ReadOTP failed");
        return;
    }
    char text[kChipIdChars + 1];
    for (int socket = 1; socket <= kSockets; ++socket) {
        const int s = kSockets - socket;
        if (!(active & (1u << s)))
            continue;
        const u8* page = m_DataFromChipAfterProg[s];
        ChipIDText(page, text);
        EventLog("ChipID read from Skt%d: %s\n", socket, text);
        if (AllErased(page)) {
            m_ChipIDState[s] = CHIPID_BLANK;
            EventLog("Found blank ChipID on Skt%d \n", socket);
        } else if (std::memcmp(page, m_SerNum_page_p[s], m_otp_pagesize) == 0) {
            m_ChipIDState[s] = CHIPID_VALID;
            EventLog("Found valid ChipID on Skt%d \n", socket);
        } else {
            m_ChipIDState[s] = CHIPID_INVALID;
            EventLog("Found invalid ChipID on Skt%d \n", socket);
        }
    }
}

// ---- the timed operations ----

bool StdNand_Logger::IDCheck() { return StdNand_MT29FOTP::IDCheck(); }

int StdNand_Logger::Erase()
{
    return Timed(m_EraseTime, [this] { return StdNand_MT29FOTP::Erase(); });
}

int StdNand_Logger::BlankCheck()
{
    return Timed(m_BlankCheckTime, [this] {
        int result;
        // The chip-ID sector is checked when it is programmed, not blank checked.
        const u32 sector = m_ChipIDSector;
        if (m_bChipIDProgramming && m_flashapi_p->SectorSelGet(1, sector) != 0) {
            EventLog("Disable Blankcheck on sector %d\n", sector);
            m_flashapi_p->SectorSelSet(1, sector, 0);
            m_flashapi_p->SectorSelCommit();
            try {
                result = StdNand_MT29FOTP::BlankCheck();
            } catch (...) {
                m_flashapi_p->SectorSelSet(1, sector, 1);
                m_flashapi_p->SectorSelCommit();
                throw;
            }
            m_flashapi_p->SectorSelSet(1, sector, 1);
            m_flashapi_p->SectorSelCommit();
            EventLog("Enable Blankcheck on sector %d\n", sector);
        } else {
            result = StdNand_MT29FOTP::BlankCheck();
        }
        return result;
    });
}

int StdNand_Logger::Program(ImagePageInfo& info)
{
    return Timed(m_ProgramTime, [&] {
        return IsProgrammingSerialnumber(m_flashapi_p, info, nullptr)
                   ? ProgramChipID(info)
                   : StdNand_MT29FOTP::Program(info);
    });
}

int StdNand_Logger::Verify(ImagePageInfo& info)
{
    return Timed(m_VerifyTime, [&] {
        return IsProgrammingSerialnumber(m_flashapi_p, info, nullptr)
                   ? VerifyChipIDWindow(info)
                   : StdNand_MT29FOTP::Verify(info);
    });
}

int StdNand_Logger::Read(ImagePageInfo& info)
{
    return Timed(m_ReadTime, [&] { return StdNand_MT29FOTP::Read(info); });
}

// ---- chip-ID programming ----

int StdNand_Logger::ProgramChipID(ImagePageInfo& info)
{
    if (info.num_sectors != 1) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: img_page_info.num_sectors == 1");
        return 6;
    }
    const u64 imageBytes = info.buf && info.buf_last && info.buf_last >= info.buf
                               ? static_cast<u64>(info.buf_last - info.buf) + 1
                               : 0;
    if (imageBytes > m_otp_pagesize) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: img_page_sz <= m_otp_pagesize");
        return 6;
    }
    const NandOtpSector& row = m_pOTPInfo->otp_sectors[m_ChipIDRow];
    const u32 address = DeviceAddrCompute(row.block, row.page);
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    u32 mask = 0;
    for (int socket = 1; socket <= kSockets; ++socket) {
        const int s = kSockets - socket;
        const u32 bit = 1u << s;
        if (!(active & bit))
            continue;
        switch (m_ChipIDState[s]) {
        case CHIPID_VALID:
            EventLog("Skt%d: Skipping Program of SecSi Sector due to pre-programmed ChipID",
                     socket);
            break;
        case CHIPID_INVALID:
            EventLog("Skt%d has invalid pre-programmed ChipID and will be rejected", socket);
            if (MisCompare(PROGRAM, static_cast<u8>(bit), address, m_SerNum_page_p[s][0]) == 0)
                return 6;
            break;
        case CHIPID_PROGRAMMED:
            break; // an OTP page takes one program
        default:
            EventLog("Programming SecSi sector Skt%d (Sector# %d)\n", socket, m_ChipIDSector);
            mask |= bit;
            break;
        }
    }
    if (mask == 0)
        return 0;

    int result = WithSockets(mask, [&] { return ProgramOTP(m_SerNum_img_page_info); });
    for (int s = 0; s < kSockets; ++s)
        if (mask & (1u << s))
            m_ChipIDState[s] = CHIPID_PROGRAMMED;
    if (result != 0)
        return result;

    if (ChipIDsRead() != 0) {
        EventLog("ReadOTP failed");
        return 6;
    }
    const u16 programmed = LM_Phapi::ActiveDUTMaskGet() & mask;
    char text[kChipIdChars + 1];
    for (int socket = 1; socket <= kSockets; ++socket) {
        const int s = kSockets - socket;
        if (!(programmed & (1u << s)))
            continue;
        ChipIDText(m_DataFromChipAfterProg[s], text);
        EventLog("Skt%d: ChipID programmed: %s", socket, text);
    }
    return 0;
}

int StdNand_Logger::VerifyChipIDWindow(ImagePageInfo& info)
{
    if (m_SerNum_img_page_info.num_sectors != info.num_sectors) {
        ErrorReportAt(32, __LINE__, kFile,
                      "assert failed: m_SerNum_img_page_info.num_sectors == "
                      "img_page_info.num_sectors");
        return 6;
    }
    if (m_SerNum_img_page_info.sector_num != info.sector_num) {
        ErrorReportAt(32, __LINE__, kFile,
                      "assert failed: m_SerNum_img_page_info.sector_num == "
                      "img_page_info.sector_num");
        return 6;
    }
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    u32 mask = 0;
    for (int s = 0; s < kSockets; ++s) {
        const u32 bit = 1u << s;
        if (!(active & bit))
            continue;
        if (m_ChipIDState[s] == CHIPID_VALID)
            EventLog("Skipping Verify of SecSi Sector due to pre-programmed ChipID\n");
        else
            mask |= bit;
    }
    if (mask == 0)
        return 0;
    return WithSockets(mask, [&] {
        const int result = VerifyOTP(m_SerNum_img_page_info);
        return result != 0 ? result : VerifyChipID();
    });
}

int StdNand_Logger::VerifyChipID()
{
    if (!m_bChipIDProgramming)
        return 0;
    if (ChipIDsRead() != 0) {
        EventLog("ReadOTP failed");
        return 6;
    }
    const NandOtpSector& row = m_pOTPInfo->otp_sectors[m_ChipIDRow];
    const u32 address = DeviceAddrCompute(row.block, row.page);
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int socket = 1; socket <= kSockets; ++socket) {
        const int s = kSockets - socket;
        const u32 bit = 1u << s;
        if (!(active & bit) || m_ChipIDState[s] == CHIPID_VALID)
            continue;
        const u8* page = m_DataFromChipAfterProg[s];
        const char* fault = nullptr;
        if (AllErased(page))
            fault = "no data";
        else if (std::memcmp(page, m_SerNum_page_p[s], m_otp_pagesize) != 0)
            fault = "wrong data";
        if (!fault)
            continue;
        EventLog("Secondary Verification of ChipID failed on Skt%d (%s)\n", socket, fault);
        if (MisCompare(VERIFY, static_cast<u8>(bit), address, m_SerNum_page_p[s][0]) == 0)
            return 6;
    }
    return 0;
}

// ---- power-down: the reports ----

void StdNand_Logger::PowerDown()
{
    StdNand_MT29FOTP::PowerDown();
    if (!m_bChipIDProgramming)
        return;
    for (int socket = 1; socket <= kSockets; ++socket) {
        if (!ReportBuild(socket))
            return;
        m_flashapi_p->SocketReportPost(&m_DevFactorySN[socket - 1]);
    }
}

bool StdNand_Logger::ReportBuild(int socket)
{
    const int s = kSockets - socket; // socket index
    ReportText text(m_ReportText[socket - 1].get(), m_ReportCapacity);
    char number[16];

    text.Add("Socket=%d\n", socket);
    const int state = m_flashapi_p->SocketStateGet(static_cast<u16>(socket));
    text.Add("SktStatus=%s\n", NameOrNumber(SktStatStrings, kSktStatStringsRows,
                                            static_cast<u32>(state), number, sizeof number));

    const char* algorithmId = m_flashapi_p->JobStringGet(kAlgorithmId);
    if (!algorithmId) {
        ErrorReportAt(553, __LINE__, kFile, "JobStringGet failed");
        return false;
    }
    text.Add("AlgorithmID=%s\n", algorithmId);

    const u8* chip = m_DataFromChipAfterProg[s];
    text.Add("%%ChipID-Raw=");
    for (u32 i = 0; i < kRawBytes && i < m_otp_pagesize; ++i)
        text.Add("%02X ", chip[i]);
    text.Add("\n");
    char id[kChipIdChars + 1];
    ChipIDText(chip, id);
    text.Add("%%ChipID=%s\n", id);

    const struct {
        const char* name;
        double seconds;
    } times[] = {{"EraseTime", m_EraseTime},
                 {"BlankcheckTime", m_BlankCheckTime},
                 {"ProgramTime", m_ProgramTime},
                 {"VerifyTime", m_VerifyTime}};
    for (const auto& t : times) {
        int whole = 0;
        int hundredths = 0;
        SecondsSplit(t.seconds, &whole, &hundredths);
        text.Add("%s=%d.%02d\n", t.name, whole, hundredths);
    }

    DEV_OP_E op = DEV_OP_NONE;
    u64 address = 0;
    LM_Phapi::SocketFailStatusGet(s, op, address);
    if (op == DEV_OP_NONE)
        text.Add("DeviceError=None\n");
    else
        text.Add("DeviceError=%s 0x%08X%08X\n",
                 NameOrNumber(DevopStrings, kDevopStringsRows, static_cast<u32>(op), number,
                              sizeof number),
                 static_cast<u32>(address >> 32), static_cast<u32>(address));

    u32* bbTable_p = nullptr;
    const u32 count =
        m_bb_mgr_p ? m_bb_mgr_p->GetBadBlockTable(static_cast<u32>(s), &bbTable_p) : 0;
    if (!bbTable_p) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: bbTable_p!=NULL");
        return false;
    }
    text.Add("BadBlockCount=%3d\n", count);
    text.Add("BadBlockList=");
    for (u32 i = 0; i < count; ++i) {
        char entry[16];
        const int n = std::snprintf(entry, sizeof entry, "%5d,", bbTable_p[i]);
        if (n < 0 || text.Length() + static_cast<u32>(n) > m_ReportCapacity - kListReserve)
            break;
        text.Add("%s", entry);
    }
    text.Add("\n");

    text.Add("%%ChipID-Raw_Dump=");
    for (u32 i = 0; i < kRawDumpBytes && i < m_otp_pagesize; ++i)
        text.Add("%02X ", chip[i]);
    text.Add("\n");
    return true;
}
