// The accelerated FPGA's parts of NANDHardwareAPI: the page state machine, the block RAM
// windows, the per-sector bit-error readout, the two self tests and the mass-storage
// (Swift-Tide) transfer controls.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/LM_Phapi.h"
#include "nand/NANDHardwareAPI.h"
#include "platform/ByteOrder.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "..\\NANDAPI";

constexpr u32 kCtlBusy = 0x1;
constexpr u32 kCtlStartProgram = 0x100;
constexpr u32 kCtlStartCompare1 = 0x200;
constexpr u32 kCtlStartCompare2 = 0x400;
constexpr u32 kCtlReset = 0x10000;
constexpr u32 kCtlDataInputSel = 0x20000; // FPGA register 4
constexpr u32 kModeInterleavedVerify = 0x20;
constexpr u32 kStartSecondForm = 0x20000000;

constexpr u32 kMsBusy = 0x400;
constexpr u32 kMsFaults[3] = {0x800, 0x1000, 0x2000};
constexpr u32 kMsHalf = 0x4000;
constexpr u32 kMsStart = 0x20000;
constexpr u32 kMsWrap = 0x800000;
constexpr u32 kMsCountShift = 24;
constexpr u32 kMsCountMask = 0x3Fu << kMsCountShift;
constexpr u32 kMsMuxMask = 0xC0000000u;
constexpr u32 kMsMux2 = 0x80000000u;

constexpr u32 kVerPolls = 100000;
constexpr u32 kProgPolls = 1000001;
constexpr u32 kMsWaitPolls = 750002;
constexpr u32 kTickWaitReads = 1000000;

// Big-endian 32-bit word k of `n` bytes; bytes past the end read 0xFF.
u32 WordAt(const u8* data, u32 n, u32 k)
{
    const u32 i = 4 * k;
    if (i + 4 <= n)
        return TargetLoad32(data + i);
    u32 w = 0;
    for (u32 b = 0; b < 4; ++b)
        w = (w << 8) | (i + b < n ? data[i + b] : 0xFFu);
    return w;
}

} // namespace

// ---- the state machine ----

void NANDHardwareAPI::SetFPGADefaults()
{
    static const u32 kSetup[] = {0x90, 0x94, 0x98, 0xA0};
    bool failed = false;
    for (u32 off : kSetup) {
        RegWrite32(SmReg(off), 0);
        if (RegRead32(SmReg(off)) != 0)
            failed = true;
    }
    if (failed)
        Error(32, __LINE__, "SetFPGADefaults: Register reset fail");
    SM_Clear();
    if (m_Accelerated && m_Revision >= 5)
        ExtPinEnable(false);
}

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p)
{
    u32 mode = (p->addr_bytes & 0x7) | (p->two_byte_read ? 0x10u : 0u) |
               ((p->wait_states & 0x7) << 12);
    if (p->bus_width == 8) {
        mode |= 0x300;
        m_CompareMask = 0xFF;
        m_SM_TransferBlock = m_Revision > 3 ? 0x4000 : 0x1000;
        m_SM_PageBufSize = 0x2400;
    } else if (p->bus_width == 16) {
        mode |= 0x400;
        m_CompareMask = 0xFFFF;
        m_SM_TransferBlock = m_Revision > 3 ? 0x1000 : 0x800;
        m_SM_PageBufSize = 0x1200;
    } else {
        Error(33, __LINE__, "unsupported data width");
        return;
    }
    m_BusWidth = static_cast<u8>(p->bus_width);
    RegWrite32(SmReg(kSmCountOffset), mode);
    if (RegRead32(SmReg(kSmCountOffset)) != mode)
        Error(32, __LINE__, "SM_COUNT_REG verify fail");
    RegWrite32(SmReg(kSmStartAddrOffset), p->page_words);
    if (RegRead32(SmReg(kSmStartAddrOffset)) != p->page_words)
        Error(32, __LINE__, "m_SM_START_ADDR_REG verify fail");
    fc_printf("NandAPI params: PageSize=%d NumAddrBytes=%d TwoByteReadCmd=%d WaitStates=%d\n",
              p->page_words, p->addr_bytes, p->two_byte_read, p->wait_states);
    const bool busyWait = m_Version == kFpgaAccel116 ||
                          ((m_Version == kFpgaAccel110 || m_Version == kFpgaAccel111) && m_Revision > 5);
    if (busyWait) {
        RegWrite32(SmReg(kSmBusyWaitOffset), p->busy_poll_delay * 48);
        fc_printf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", p->busy_poll_delay * 48);
    } else if (p->busy_poll_delay != 0) {
        fc_printf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  p->busy_poll_delay);
    }
}

void NANDHardwareAPI::SM_Clear()
{
    RegWrite32(SmReg(kSmControlOffset), kCtlReset);
    const u16 start = RegRead16(kTickCounterReg);
    for (u32 i = 0; i < kTickWaitReads; ++i)
        if (static_cast<u16>(RegRead16(kTickCounterReg) - start) >= 1)
            break;
    RegWrite32(SmReg(kSmControlOffset), 0);
    RegWrite32(SmReg(kSmStartAddrOffset), 0);
    const u32 ctl = RegRead32(SmReg(kSmControlOffset));
    if (ctl & kCtlBusy)
        Error(32, __LINE__, "Clear: SM busy fail");
    if (ctl != 0)
        Error(32, __LINE__, "Clear: SM reset failed");
    if (RegRead32(SmReg(kSmCompQOffset)) != 0)
        Error(32, __LINE__, "Clear: Compare result reset failed");
    if (RegRead32(SmReg(kSmBitErrOffset)) != 0)
        Error(32, __LINE__, "Clear: BitError result reset failed");
}

void NANDHardwareAPI::QV_StartOp(DEV_OP_E op, u32 address, u32 pageRamOffset, bool firstKind,
                                 bool setAddress, bool secondForm)
{
    if (RegRead32(SmReg(kSmControlOffset)) & kCtlBusy)
        Error(32, __LINE__, "QV_StartOp: SM is busy!");
    const bool wide = m_BusWidth == 16;
    if (setAddress) {
        const u32 bytes = wide ? address * 2 : address;
        RegWrite32(kMsLengthReg1, bytes);
        RegWrite32(kMsLengthReg2, bytes);
    }
    RegWrite32(SmReg(kSmStartAddrOffset), (address & 0xFFFF) | (secondForm ? kStartSecondForm : 0));
    const u32 offset = pageRamOffset % QV_PAGE_RAM_SIZE;
    RegWrite32(SmReg(kSmPageRamOffOffset), wide ? offset / 2 : offset);
    u32 start = 0;
    if (op == BLANKCHECK || op == VERIFY)
        start = firstKind ? kCtlStartCompare1 : kCtlStartCompare2;
    else if (op == PROGRAM)
        start = kCtlStartProgram;
    if (start)
        RegWrite32(SmReg(kSmControlOffset), start);
}

namespace {

struct ResultTexts {
    const char* smTimeout;
    const char* dutTimeout;
    const char* unexpected;
};

} // namespace

static u32 SmResult(NANDHardwareAPI& hw, u32 polls, const ResultTexts& t, bool verify)
{
    const BusAddr ctlReg = hw.SmReg(kSmControlOffset);
    u32 ctl = 0;
    bool done = false;
    for (u32 i = 0; i < polls; ++i) {
        ctl = RegRead32(ctlReg);
        if ((ctl & 0xFF) == 0) {
            done = true;
            break;
        }
    }
    u32 mask = 0;
    if (!done) {
        const u32 nibble = (ctl >> 4) & 0xF;
        if (ctl & kCtlBusy) {
            fc_printf("%s", t.smTimeout);
            mask = 0xFF;
        } else if (nibble) {
            fc_printf(t.dutTimeout, nibble * 17);
            mask = nibble * 17;
        } else {
            fc_printf("%s", t.unexpected);
            mask = 0xFF;
        }
        RegWrite32(ctlReg, kCtlReset);
        RegWrite32(ctlReg, 0);
    }
    const u32 queue = RegRead32(hw.SmReg(kSmCompQOffset));
    if (verify && queue >= 256) {
        fc_printf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", queue);
        hw.ExceptionThrow(32, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return mask | (queue & 0xFF);
}

u32 NANDHardwareAPI::SM_VerData_GetResult()
{
    static const ResultTexts t = {"VerData_GetResult: SM timeout\n",
                                  "VerData_GetResult: DUT timeout, mask 0x%X\n",
                                  "VerData_GetResult: unexpected failure \n"};
    return SmResult(*this, kVerPolls, t, true);
}

u32 NANDHardwareAPI::SM_ProgData_GetResult()
{
    static const ResultTexts t = {"ProgData_GetResult: SM timeout\n",
                                  "ProgData_GetResult: DUT timeout, mask 0x%X\n",
                                  "ProgData_GetResult: unexpected failure \n"};
    return SmResult(*this, kProgPolls, t, false);
}

void NANDHardwareAPI::QV_Reset()
{
    QV_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}

// ---- self tests ----

void NANDHardwareAPI::FPGARegisterTest()
{
    fc_printf("FPGARegisterTest\n");
    static u16 table[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                            0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
    const BusAddr regs[7] = {m_CompareValueReg, m_AddrReg[0], m_AddrReg[1], m_AddrReg[2],
                             m_AddrReg[3],      m_AddrSrcReg, m_Reg9};
    u16 saved[7];
    for (int r = 0; r < 7; ++r)
        saved[r] = RegRead16(regs[r]);
    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int k = 0; k < 4; ++k) {
            int rowCode = 0;
            for (int r = 0; r < 7; ++r) {
                const u16 v = table[k + r];
                RegWrite16(regs[r], v);
                const u16 back = RegRead16(regs[r]);
                const bool bad = r == 6 ? (back & 0xFF) != (v & 0xFF) : back != v;
                if (bad)
                    rowCode = r + 1;
            }
            if (code == 0)
                code = rowCode;
        }
        for (u16& v : table)
            ++v;
    }
    for (int r = 0; r < 7; ++r)
        RegWrite16(regs[r], saved[r]);
    if (code != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d\n", code);
        Error(32, __LINE__, text);
    }
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM()
{
    fc_printf("FPGATest_BRAM\n");
    const bool qv = NandQv();
    const bool third = !qv && m_Revision >= 4;
    const u32 bytes = qv ? QV_PAGE_RAM_SIZE : 0x4000;
    u32* pattern = static_cast<u32*>(m_host_p->MemAlloc(bytes));
    if (!pattern) {
        Error(31, __LINE__, nullptr);
        return;
    }
    static const u32 kPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                    0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
    const u32 words = bytes / 4;
    for (u32 j = 0; j < words; ++j)
        pattern[j] = kPattern[j % 8];

    int code = 0;
    // Writes n words f(j) from `at`, reads them back; false on a mismatch.
    auto addrPass = [](BusAddr at, u32 n, u32 factor) {
        for (u32 j = 0; j < n; ++j)
            RegWrite32(at + 4 * j, j * factor);
        for (u32 j = 0; j < n; ++j)
            if (RegRead32(at + 4 * j) != j * factor)
                return false;
        return true;
    };
    auto dataPass = [pattern](BusAddr at, u32 first, u32 n) {
        for (u32 j = 0; j + 1 < n; j += 2) {
            RegWrite32(at + 4 * j, pattern[first + j]);
            RegWrite32(at + 4 * j + 4, pattern[first + j + 1]);
        }
        for (u32 j = 0; j < n; ++j)
            if (RegRead32(at + 4 * j) != pattern[first + j])
                return false;
        return true;
    };
    for (u32 i = 0; i < 1000 && code == 0; ++i) {
        if (qv) {
            if (!addrPass(m_Bram1, 4608, i))
                code = 2;
        } else {
            if (!addrPass(m_Bram1, 2048, i))
                code = 1;
            else if (third && !addrPass(m_Bram3, 2048, i + 1))
                code = 2;
        }
    }
    for (u32 round = 0; round < 100 && code == 0; ++round) {
        if (qv) {
            if (!dataPass(m_Bram1, 0, 4608))
                code = 3;
        } else {
            if (!dataPass(m_Bram1, 0, 2048))
                code = 50;
            else if (!dataPass(m_Bram2, 0, 16))
                code = 51;
            else if (third && !dataPass(m_Bram3, 2048, 2048))
                code = 52;
        }
        for (u32 j = 0; j < words; ++j)
            pattern[j] += static_cast<u32>(std::rand());
    }
    const u32 firstWords = qv ? 4608 : 2048;
    for (u32 j = 0; j < firstWords; ++j)
        RegWrite32(m_Bram1 + 4 * j, 0);
    if (!qv) {
        for (u32 j = 0; j < 16; ++j)
            RegWrite32(m_Bram2 + 4 * j, 0);
        if (third)
            for (u32 j = 0; j < 2048; ++j)
                RegWrite32(m_Bram3 + 4 * j, 0);
    }
    m_host_p->MemFree(pattern);
    if (code != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        Error(32, __LINE__, text);
    }
}

// ---- bit errors ----

u32 NANDHardwareAPI::GetBitErrStatus(u8 counts[][4], u16 mainBytes, u16 oobBytes)
{
    const u32 value = RegRead32(SmReg(kSmBitErrOffset));
    if (!HasSwiftTideBlock() || value == 0 || m_ErrBitsAllowedPerSector == 0 || !counts)
        return value;
    const u32 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
    u32 sum = 0;
    for (int s = 0; s < 4; ++s)
        if (active & (1u << s))
            sum += (value >> (8 * s)) & 0xFF;
    if (sum == 0)
        return value;
    fc_printf("dwErrBRegValue = 0x%X\n", value);
    const u32 bpw = m_BusWidth / 8u ? m_BusWidth / 8u : 1u;
    const u32 sectorsInMain = mainBytes / 512u;
    u32 sectorSize = 528;
    if (sectorsInMain != 0 && sectorsInMain < oobBytes)
        sectorSize = (static_cast<u32>(mainBytes) + oobBytes) / sectorsInMain;
    u32 added = 0;
    for (u32 i = 0; i < 255 && added < sum; ++i) {
        const u32 record = RegRead32(m_SwiftTideBase + 4 * i);
        fc_printf("ErrBRecord = 0x%X\n", record);
        const u32 position = record >> 16;
        const u32 o = position * bpw;
        u32 sector;
        switch (m_SectorStructure) {
        case 0: sector = o / 528; break;
        case 1: sector = o < mainBytes ? o / 512 : (position - mainBytes) * bpw / 16; break;
        case 2: sector = o / sectorSize; break;
        case 3:
            sector = o < mainBytes ? o / 512
                                   : (position - mainBytes) * bpw / (sectorSize > 512 ? sectorSize - 512 : 1);
            break;
        default:
            Error(553, __LINE__, "!Not supported option of 'sector structure for error bits' !\n");
            return value;
        }
        for (int s = 0; s < 4; ++s) {
            const u32 n = (record >> (4 * s)) & 0xF;
            if (!(active & (1u << s)) || n == 0)
                continue;
            added += n;
            // A position the FPGA reports past the page's sectors is counted, not stored.
            if (sector >= static_cast<u32>(kBitErrSectors))
                continue;
            const u32 c = counts[sector][s] + n;
            counts[sector][s] = static_cast<u8>(c > 0xFF ? 0xFF : c);
        }
    }
    return value;
}

// ---- block RAM ----

void NANDHardwareAPI::SM_SetNandAddr(const u32* a, bool second)
{
    const BusAddr at = m_Bram2 + (second ? 32u : 0u);
    for (u32 k = 0; k < 5; ++k)
        RegWrite32(at + 4 * k, a[k]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on)
{
    if (on)
        RegSetBits32(SmReg(kSmCountOffset), kModeInterleavedVerify);
    else
        RegClearBits32(SmReg(kSmCountOffset), kModeInterleavedVerify);
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int inputSel)
{
    RegWrite32(SmReg(kSmSwitchMaskOffset), m_CompareMask);
    RegWrite32(SmReg(kSmSwitchMaskOffset + 4), m_PinFuncMask);
    RegWrite32(SmReg(kSmSwitchMaskOffset + 8), m_PinKindFlags);
    QV_DataInputSel(inputSel);
    QV_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask()
{
    for (u32 k = 0; k < 3; ++k)
        RegWrite32(SmReg(kSmSwitchMaskOffset + 4 * k), 0);
    QV_DataInputSel(0);
    QV_SetBRAM_Mux(0);
}

void NANDHardwareAPI::CopyData2BRAM(const u8* data, bool thirdWindow, u32 nBytes)
{
    BusAddr at = m_Bram1;
    if (thirdWindow)
        at = (m_Revision >= 4 || NandQv()) ? m_Bram3 : m_Bram1 + 0x1000;
    // The last word is completed with erased bytes rather than read past the buffer.
    const u32 words = (nBytes + 3) / 4;
    for (u32 k = 0; k < words; ++k)
        RegWrite32(at + 4 * k, WordAt(data, nBytes, k));
}

void NANDHardwareAPI::SM_SetStart(u32 address, bool second)
{
    u32 start = address & 0xFFFF;
    if (second)
        start += kStartSecondForm + (m_SecondFormBank << 16);
    RegWrite32(SmReg(kSmStartAddrOffset), start);
    if (NandQv())
        RegWrite32(SmReg(kSmPageRamOffOffset), second ? m_SecondFormPageRamOffset : 0);
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 address, bool second)
{
    SM_SetStart(address, second);
    RegWrite32(SmReg(kSmControlOffset), kCtlStartProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(u32 address, bool second, bool firstKind)
{
    SM_SetStart(address, second);
    RegWrite32(SmReg(kSmControlOffset), firstKind ? kCtlStartCompare1 : kCtlStartCompare2);
    return 0;
}

void NANDHardwareAPI::QV_CopyBRAMBuffer(u8* dest, u32 nBytes, u32 byteAddr, bool withLength)
{
    if (nBytes % 4 != 0) {
        Error(32, __LINE__, "assert failed: (nBytes%4)==0");
        return;
    }
    if (byteAddr % 4 != 0) {
        Error(32, __LINE__, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (withLength) {
        RegWrite32(kMsLengthReg1, nBytes);
        RegWrite32(kMsLengthReg2, nBytes);
    }
    for (u32 k = 0; k < nBytes / 4; ++k) {
        const u32 w = RegRead32(kQvPageRam + (byteAddr + 4 * k) % QV_PAGE_RAM_SIZE);
        TargetStore32(dest + 4 * k, w);
    }
}

void NANDHardwareAPI::QV_DataInputSel(int sel)
{
    if (sel == 0)
        RegClearBits32(m_CtlReg, kCtlDataInputSel);
    else if (sel == 1)
        RegSetBits32(m_CtlReg, kCtlDataInputSel);
    else
        Error(32, __LINE__, "assert failed: false");
}

void NANDHardwareAPI::QV_SetBRAM_Mux(int mux)
{
    if (mux != 0 && mux != 2) {
        Error(32, __LINE__, "assert failed: false");
        return;
    }
    u32 v = RegRead32(kMsControlReg) & ~kMsMuxMask;
    if (mux == 2)
        v |= kMsMux2;
    RegWrite32(kMsControlReg, v);
}

// ---- mass storage ----

void NANDHardwareAPI::SD_MassStorageLoad(bool half)
{
    u32 v = RegRead32(kMsControlReg);
    v = half ? (v | kMsHalf) : (v & ~kMsHalf);
    RegWrite32(kMsControlReg, v);
    RegWrite32(kMsControlReg, v | kMsStart);
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages)
{
    u32 v = RegRead32(kMsControlReg);
    if (v & kMsBusy) {
        Error(553, __LINE__, nullptr);
        return;
    }
    v = (v & ~kMsCountMask) | ((static_cast<u32>(pages - 1) << kMsCountShift) & kMsCountMask);
    RegWrite32(kMsControlReg, v | kMsStart);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages)
{
    const u32 v = RegRead32(kMsControlReg);
    RegWrite32(kMsControlReg, (v & ~kMsCountMask) |
                                  ((static_cast<u32>(pages - 1) << kMsCountShift) & kMsCountMask));
}

void NANDHardwareAPI::SD_MassStorageWaitDone()
{
    u32 v = 0;
    u32 polls = 0;
    for (;;) {
        v = RegRead32(kMsControlReg);
        if (!(v & kMsBusy))
            break;
        // Past the budget every further busy poll is reported; a host whose report
        // returns keeps the wait going until the unit is done.
        if (++polls >= kMsWaitPolls)
            Error(553, __LINE__, nullptr);
    }
    for (u32 fault : kMsFaults)
        if (v & fault)
            Error(553, __LINE__, nullptr);
}

void NANDHardwareAPI::QV_MassStorageSetBRAMAddr(u32 address)
{
    if (RegRead32(kMsControlReg) & kMsBusy)
        Error(553, __LINE__, "SM_BUSY\n");
    const BusAddr reg = SmReg(kMsPageRamAddrOffset);
    RegWrite32(reg, address * 2);
    char text[32];
    for (int i = 0; i < 10; ++i) {
        if (RegRead32(kMsControlReg) & kMsBusy) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            Error(553, __LINE__, text);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        if ((RegRead32(reg) & ~7u) != address * 2) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            Error(553, __LINE__, text);
        }
    }
}

void NANDHardwareAPI::QV_MassStorageSetAddrWrapMode(int on)
{
    if (on)
        RegSetBits32(kMsControlReg, kMsWrap);
    else
        RegClearBits32(kMsControlReg, kMsWrap);
}

int NANDHardwareAPI::QV_MassStorageGetCurrentBRAMBuffer()
{
    return (RegRead32(kMsControlReg) & kMsHalf) ? 1 : 0;
}
