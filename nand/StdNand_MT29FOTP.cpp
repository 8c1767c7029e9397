#include "nand/StdNand_MT29FOTP.h"

#include "framework/LM_Phapi.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "StdNand_MT29FOTP.cpp";
const char kOptCommandFamily[] = "MT29FCMD";

constexpr u8 kOtpEntry[] = {0x29, 0x17, 0x04, 0x19};
constexpr u32 kLineEvery = 8;   // the call-count lines: the first call, the ninth ...
constexpr u32 kProtectPage = 1; // protect addresses page 1, column 0

// Calls so far, since the module was loaded.
u32 g_EnterOTPModeCalls = 0;
u32 g_ProgramOTPCalls = 0;

} // namespace

// ---- construction ----

StdNand_MT29FOTP::StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                   StdNandParamsPins* g, NAND_OTP_Info* otp, u32 v1, u32 v2,
                                   u32 v3, u32 v4, u32 v5, bool use8BitMarking)
    : StdNand(parms, pins, sectors, g, otp, v1, v2, v3, v4, v5, use8BitMarking)
{
}

StdNand_MT29FOTP::StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                   StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                                   u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
    : StdNand(parms, pins, sectors, g, otp, dies, v1, v2, v3, v4, v5, use8BitMarking)
{
}

StdNand_MT29FOTP::StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                                   StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                                   DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1, u64 v2,
                                   u64 v3, u64 v4, u64 v5, bool use8BitMarking)
    : StdNand(parms, pins, groups, g, otp, dies, parms64, algoType, v1, v2, v3, v4, v5,
              use8BitMarking)
{
}

StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins,
                                              DEVSECTORS* sectors, StdNandParamsPins* g,
                                              NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3, u32 v4,
                                              u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_MT29FOTP>(parms, pins, sectors, g, otp, v1, v2, v3, v4, v5,
                                     use8BitMarking);
}

StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins,
                                              DEVSECTORS* sectors, StdNandParamsPins* g,
                                              NAND_OTP_Info* otp, NandDieInfo* dies, u32 v1,
                                              u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_MT29FOTP>(parms, pins, sectors, g, otp, dies, v1, v2, v3, v4, v5,
                                     use8BitMarking);
}

StdNand_MT29FOTP* StdNand_MT29FOTP::CreateObj(DEVPARMS* parms, DEVPINS* pins,
                                              DEVSECTORGROUPS* groups, StdNandParamsPins* g,
                                              NAND_OTP_Info* otp, NandDieInfo* dies,
                                              DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1,
                                              u64 v2, u64 v3, u64 v4, u64 v5, bool use8BitMarking)
{
    return PoolNew<StdNand_MT29FOTP>(parms, pins, groups, g, otp, dies, parms64, algoType, v1,
                                     v2, v3, v4, v5, use8BitMarking);
}

// ---- bus sequences ----

void StdNand_MT29FOTP::CmdAddrLatch(u8 cmd, const u32 dieBlocks[4], u32 page, u32 column,
                                    bool readConfirm)
{
    const u32 cycles = AddressCycles(m_AleStyle);
    if (cycles == 0)
        return; // no command and no address
    const u32 columnBytes = AddressColumnBytes(m_AleStyle);
    m_pNandAPI->CommandWrite(cmd);
    for (u32 c = 0; c < cycles; ++c) {
        u16 cycle[kSockets];
        for (int s = 0; s < kSockets; ++s) {
            const u32 row = dieBlocks[s] * m_PagesPerBlock + (page & 0xFFFF);
            const u32 value = c < columnBytes ? column >> (8 * c) : row >> (8 * (c - columnBytes));
            cycle[s] = static_cast<u16>(value & 0xFF);
        }
        m_pNandAPI->AddrWriteSet(cycle);
    }
    if (readConfirm) {
        m_pNandAPI->CommandWrite(0x30);
        SpinDelay((m_read_timeout + 20) * 10);
    }
}

u8 StdNand_MT29FOTP::StatusCheck(bool protect)
{
    m_pNandAPI->CommandWrite(0x70);
    RegWrite16(m_compare_value_reg, protect ? kProtectStatus : kProgramStatus);
    RegWrite16(m_compare_mask_reg, protect ? kProtectStatusMask : kProgramStatusMask);
    const u32 polls = m_devparms_p->status_poll_count;
    u16 answer = 0;
    u32 i = 0;
    for (; i < polls; ++i) {
        if (i > 0)
            SpinDelay(10);
        answer = RegRead16(m_pNandAPI->m_GangPort);
        if (answer == 0)
            break;
    }
    if (polls > 0 && i == polls && !protect)
        EventLog("MT29OTP pages are protected.");
    return static_cast<u8>(answer & 0xFF);
}

int StdNand_MT29FOTP::ProgStatusCheck()
{
    const u8 mask = StatusCheck(false);
    if (mask != 0 && MisCompare(PROGRAM, mask, 0, kProgramStatus) == 0)
        return 6;
    return 0;
}

void StdNand_MT29FOTP::EnterOTPMode()
{
    ++g_EnterOTPModeCalls;
    if (g_EnterOTPModeCalls % kLineEvery == 1)
        EventLog("Entering OTP- 0x29, 0x17, 0x04, 0x19  %x", g_EnterOTPModeCalls);
    m_pNandAPI->SetCLE(true);
    for (u8 command : kOtpEntry)
        RegWrite16(m_pNandAPI->m_GangPort, command);
    m_pNandAPI->SetCLE(false);
}

void StdNand_MT29FOTP::ExitOTPMode()
{
    m_pNandAPI->CommandWrite(0xFF);
    SpinDelay(10);
    // The reset takes longer than the delay: no command may follow before it ends.
    BusyWait(static_cast<int>(m_PollLimit), READ, 0, true);
}

// ---- the OTP operations ----

int StdNand_MT29FOTP::OtpRows(DEV_OP_E op, ImagePageInfo* window, bool allRows,
                              u8* const* perSocket)
{
    s32 family = 0;
    if (!OptionGet(kOptCommandFamily, &family))
        family = 0;
    const bool otpMode = family != 0;
    if (op == PROGRAM) {
        ++g_ProgramOTPCalls;
        if (g_ProgramOTPCalls % kLineEvery == 1)
            EventLog("ProgramOTP OTP %x %x", static_cast<u32>(family), g_ProgramOTPCalls);
    } else if (op == BLANKCHECK) {
        fc_printf("StdNand_MT29FOTP::BlankCheckOTP()\n");
    }

    SwitchToDie(0, nullptr);
    CELow();
    if (otpMode)
        EnterOTPMode();

    const u32 wordBytes = m_DataWidth == 16 ? 2 : 1;
    const u32 rows = m_pOTPInfo && m_pOTPInfo->otp_sectors ? m_pOTPInfo->otp_count : 0;
    int result = 0;
    for (u32 i = 0; i < rows && result == 0; ++i) {
        const NandOtpSector& row = m_pOTPInfo->otp_sectors[i];
        if (window && !OtpWindowHolds(*window, row.sector))
            continue;
        const bool forced = allRows || (op == BLANKCHECK && m_bForceOTPBlankCheck);
        if (!forced && m_flashapi_p->SectorSelGet(1, row.sector) == 0)
            continue;
        if (op == PROGRAM)
            fc_printf("StdNand_MT29FOTP::ProgramOTP() sector #%d\n", i);
        else if (op == VERIFY)
            fc_printf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", i);
        else if (op == READ)
            fc_printf("StdNand_MT29FOTP::ReadOTP() sector #%d\n", i);

        u8* data = nullptr;
        u32 words = 0;
        const int found = OtpRowData(row.sector, window, &data, &words);
        if (found == 0)
            continue;
        if (found < 0) {
            // The window claims the sector but its buffer does not hold it.
            if (otpMode)
                ExitOTPMode();
            ErrorReportAt(40, __LINE__, kFile, nullptr);
            return 6;
        }

        u32 dieBlocks[kSockets];
        BlockNumTranslate(row.block, nullptr, dieBlocks, nullptr);
        const u32 address = DeviceAddrCompute(row.block, row.page);

        if (op == PROGRAM) {
            CmdAddrLatch(otpMode ? 0x80 : 0xA0, dieBlocks, row.page, 0, false);
            if (wordBytes == 2)
                m_pNandAPI->DataWriteBuff16(reinterpret_cast<const u16*>(data), words);
            else
                m_pNandAPI->DataWriteBuff8(data, words);
            m_pNandAPI->CommandWrite(0x10);
            SpinDelay(10);
            result = ProgStatusCheck();
            continue;
        }

        CmdAddrLatch(otpMode ? 0x00 : 0xAF, dieBlocks, row.page, 0, true);
        if (op == READ && perSocket) {
            // Every socket's word lands in its read-back register; the buffers of sockets
            // out of the gang keep what they hold.
            RegWrite16(m_compare_mask_reg, 0xFFFF);
            const size_t rel = static_cast<size_t>(data - window->buf);
            const u16 active = LM_Phapi::ActiveDUTMaskGet();
            for (u32 w = 0; w < words; ++w) {
                (void)RegRead16(m_pNandAPI->m_GangPort);
                for (int s = 0; s < kSockets; ++s) {
                    if (!(active & (1u << s)))
                        continue;
                    const u16 v = RegRead16(m_ReadBackReg[s]);
                    u8* out = perSocket[s] + rel;
                    if (wordBytes == 2)
                        BeStore16(out + 2 * w, v);
                    else
                        out[w] = static_cast<u8>(v);
                }
            }
            continue;
        }
        if (op == READ)
            PortWordsRead(data, words);
        else if (!OtpWordsCompare(op, op == VERIFY ? data : nullptr, words, address))
            result = 6;
    }

    if (otpMode)
        ExitOTPMode();
    if (op == BLANKCHECK)
        fc_printf("StdNand_MT29FOTP::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

int StdNand_MT29FOTP::ProgramOTP(ImagePageInfo& info)
{
    return OtpRows(PROGRAM, &info, false, nullptr);
}

int StdNand_MT29FOTP::VerifyOTP(ImagePageInfo& info)
{
    return OtpRows(VERIFY, &info, false, nullptr);
}

int StdNand_MT29FOTP::ReadOTP(ImagePageInfo& info) { return ReadOTP(info, false); }

int StdNand_MT29FOTP::ReadOTP(ImagePageInfo& info, bool allRows)
{
    return OtpRows(READ, &info, allRows, nullptr);
}

int StdNand_MT29FOTP::ReadOTPSockets(ImagePageInfo& info, u8* const perSocket[4])
{
    return OtpRows(READ, &info, true, perSocket);
}

int StdNand_MT29FOTP::BlankCheckOTP() { return OtpRows(BLANKCHECK, nullptr, false, nullptr); }

int StdNand_MT29FOTP::Protect()
{
    fc_printf("StdNand_MT29FOTP::Protect()\n");
    s32 family = 0;
    if (!OptionGet(kOptCommandFamily, &family))
        family = 0;
    const bool otpMode = family != 0;

    SwitchToDie(0, nullptr);
    CELow();
    if (otpMode)
        EnterOTPMode();
    const u32 block =
        m_pOTPInfo && m_pOTPInfo->otp_sectors && m_pOTPInfo->otp_count > 0
            ? m_pOTPInfo->otp_sectors[0].block
            : 0;
    u32 dieBlocks[kSockets];
    BlockNumTranslate(block, nullptr, dieBlocks, nullptr);
    if (otpMode) {
        // In the OTP mode a program of one word into page 1, column 0, protects the area.
        CmdAddrLatch(0x80, dieBlocks, kProtectPage, 0, false);
        RegWrite16(m_pNandAPI->m_GangPort, 0x00);
    } else {
        CmdAddrLatch(0xA5, dieBlocks, kProtectPage, 0, false);
    }
    m_pNandAPI->CommandWrite(0x10);
    SpinDelay(10);

    int result = 0;
    const u8 mask = StatusCheck(true);
    if (mask != 0 &&
        MisCompare(PROTECT, mask, DeviceAddrCompute(block, kProtectPage), kProtectStatus) == 0)
        result = 7;
    if (otpMode)
        ExitOTPMode();
    fc_printf("StdNand_MT29FOTP::Protect() Done\n");
    return result;
}
