// Program: the once-per-power-up work, the path choice, the standard path and its page
// helpers, the program status checks and the image's bad-block mark check.
#include <cstdio>
#include <cstring>

#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

using namespace nandops;

namespace {

const char kFile[] = "StdNand_Program.cpp";

const char kOptFillZero[] = "Fill bad block with zero";

constexpr u32 kMarkBadBlockType = 88;
constexpr u8 kFirstProgram = 0x01;

} // namespace

// ---- the request ----

int StdNand::Program(ImagePageInfo& info)
{
    SwitchToDie(0, nullptr);
    const bool first = (m_FirstPVFlags & kFirstProgram) != 0;
    if (first && m_BlocksToMarkBadResult == 0)
        WriteNewBadBlocks();
    if (ResetDevice() != 0)
        return 6;
    CELow();

    if (first) {
        s32 fill = 0;
        if (!OptionGet(kOptFillZero, &fill))
            fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros())
            fill = 1;
        if (fill == 1)
            FillBadBlock();
        s32 type = 0;
        if (OptionGet(kOptBBType, &type) && static_cast<u32>(type) == kMarkBadBlockType)
            MarkBadBlock();
        const int pre = PreProgVeriBlocks();
        if (pre != 0)
            return pre;
    }

    const int result = ImageOpOnPath(info, PROGRAM, 6);
    m_FirstPVFlags &= static_cast<u8>(~kFirstProgram);
    return result;
}

int StdNand::ImageOpOnPath(ImagePageInfo& info, DEV_OP_E op, int resetFailed)
{
    const bool program = op == PROGRAM;
    int result;
    if (StandardPath(*this))
        result = program ? Program_Std(info) : Verify_Std(info);
    else if (IsSupported(ALG_SUPPORT_SWIFT_TIDE, nullptr) && info.transfer_mode == 4)
        result = PV_QV(info, op);
    else
        result = program ? Program_SM(info) : Verify_SM(info);

    if (result == 0 && m_pOTPInfo)
        result = program ? ProgramOTP(info) : VerifyOTP(info);
    if (result == 0 && ResetDevice() != 0)
        result = resetFailed;
    return result;
}

int StdNand::Program_Std(ImagePageInfo& info)
{
    const u32 first = info.sector_num;
    fc_printf("StdNand::Program() blk %d to %d (same as paging end block)\n", first,
              first + info.num_sectors - 1);
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());

    int result = 0;
    if (ResetDevice() != 0)
        result = 6;
    CELow();
    m_bStdPassDone = false;
    m_bProgPending = false;

    auto programBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
        const bool multiDie = DieCountGet() > 1;
        const int r = ForEachDie(*this, at, [&](u32) {
            int rb = ProgramBlock_Std(info, block, at.dieBlocks);
            // The status of the die's last page is read before another die's chip enable
            // takes the bus.
            if (rb == 0 && multiDie && m_bProgPending)
                rb = GetProgResult(block, at.dieBlocks, 0);
            return rb;
        });
        return r != 0 ? 6 : 0;
    };
    if (result == 0)
        result =
            ForEachSelectedBlock(*this, first, end, 1, StopCheck::BeforeSelection, programBlock);
    // The main array's status, whatever the OTP family's override checks.
    if (result == 0)
        result = StdNand::ProgStatusCheck();
    if (ResetDevice() != 0)
        result = 6;
    if (result == 0)
        m_bStdPassDone = true;
    return result;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks)
{
    CheckBlockFreePages(info, block);
    const bool checkMarks = m_bCheckImageBBMark && !m_bStdPassDone;
    int result = 0;
    for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (SkipPageAsFree(block, p))
            continue;
        ImagePage page(*this, info, block, p);
        if (page.sockets == 0)
            continue;

        if (checkMarks)
            PageImageMarkCheck(*this, page.words, page.data, page.mode, block, p);

        // The previous page's status is read on the sockets that programmed it, before
        // this page narrows the gang.
        result = GetProgResult(block, dieBlocks, p);
        if (result != 0)
            break;

        GangScope gang(*this);
        if (!gang.Keep(page.sockets))
            continue;
        const int r = PageProgramPort(block, dieBlocks, p, page.mode, page.data, page.words);
        if (r != 0)
            return r;
        m_bProgPending = true;
        m_ProgPendingAddress = DeviceAddrCompute(block, p);
        if (m_devparms_p->reserved2 & kR2StatusPerPage)
            result = GetProgResult(block, dieBlocks, p);
    }
    return result;
}

// ---- program status ----

int StdNand::GetProgResult(u32 block, u32*, u32 page)
{
    // A failure names the page whose program is checked.
    const bool portPending = m_bProgPending && !m_bSmProgPending;
    const u32 address = m_bProgPending ? m_ProgPendingAddress : DeviceAddrCompute(block, page);
    m_bProgPending = false;
    const u16 expected = static_cast<u16>(m_ReadyMask | 0x80);
    u16 mask;
    // A page programmed through the data port (the pre-programmed blocks on an
    // accelerated FPGA) shows its result in the status byte.
    if (StandardPath(*this) || portPending) {
        if (m_uSdelayBusyPoll != 0)
            SpinDelay(10 * m_uSdelayBusyPoll);
        mask = ProgramStatusPoll(*this, ProgramPollLimit(*this));
    } else {
        // The state machine's answer for the page it programmed (time-outs fail the socket).
        u32 sm = m_bSmProgPending ? m_pNandAPI->SM_ProgData_GetResult() : 0;
        m_bSmProgPending = false;
        // With verify after programming the compare's bit errors are judged by the budgets.
        if (sm != 0 && m_bVerifyAfterProgramming)
            sm = ProcessVerifyBitFail(address >> 12, address & 0xFFF, static_cast<u16>(sm), nullptr);
        mask = static_cast<u16>(sm & 0xF);
    }
    if (mask == 0)
        return 0;
    fc_printf("Program fail, log_blk %d, page %d\n", address >> 12, address & 0xFFF);
    return MisCompare(PROGRAM, static_cast<u8>(mask), address, expected) == 0 ? 6 : 0;
}

int StdNand::ProgStatusCheck()
{
    const u32 address = m_bProgPending ? m_ProgPendingAddress : 0;
    m_bProgPending = false;
    const u16 mask = ProgramStatusPoll(*this, ProgramPollLimit(*this));
    if (mask == 0)
        return 0;
    const u16 expected = static_cast<u16>(m_ReadyMask | 0x80);
    return MisCompare(PROGRAM, static_cast<u8>(mask), address, expected) == 0 ? 6 : 0;
}

// ---- sockets and page transfer ----

u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, u8** data)
{
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        return data[0] ? 0xFF : 0;
    int present = 0;
    for (int s = 0; s < kSockets; ++s)
        if (data[s])
            ++present;
    if (present == kSockets)
        return 0xFF;
    if (present == 0)
        return 0;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    u16 mask = active;
    for (int s = 0; s < kSockets; ++s)
        if (!data[s])
            mask &= static_cast<u16>(~(1u << s));
    return mask == active ? 0xFF : static_cast<u8>(mask);
}

void StdNand::PageProgramGang(u8* data, u32 words)
{
    if (m_DataWidth == 16) {
        m_pNandAPI->DataWriteBuff16(reinterpret_cast<const u16*>(data), words);
    } else if (m_devparms_p->reserved2 & kR2TransferIrqOff) {
        const u32 saved = IrqMaskExternal();
        m_pNandAPI->DataWriteBuff8(data, words);
        IrqRestore(saved);
    } else {
        m_pNandAPI->DataWriteBuff8(data, words);
    }
}

void StdNand::PageProgramSet(u8** data, u32 words)
{
    NANDHardwareAPI& hw = *m_pNandAPI;
    const bool wide = m_DataWidth == 16;
    for (u32 i = 0; i < words; ++i) {
        for (int s = 0; s < kSockets; ++s) {
            // A socket without a buffer is out of the gang for this page.
            u16 word = 0xFFFF;
            if (data[s])
                word = wide ? TargetLoad16(data[s] + 2 * i) : data[s][i];
            RegWrite16(hw.m_AddrReg[s], word);
        }
        const u16 select = RegRead16(hw.m_AddrSrcReg);
        RegWrite16(hw.m_AddrSrcReg, 0xFFFF);
        RegWrite16(hw.m_GangPort, 0);
        RegWrite16(hw.m_AddrSrcReg, select);
        for (int s = 0; s < kSockets; ++s)
            RegWrite16(hw.m_AddrReg[s], 0);
    }
}

int StdNand::PageProgramPort(u32 block, u32* dieBlocks, u32 page, BadBlockMgr::DATA_MODE_E mode,
                             u8** data, u32 words)
{
    if (BlkAddSet(0x80, false, block, dieBlocks, page, m_devparms_p->status_poll_count, false))
        return 2;
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        PageProgramGang(data[0], words);
    else if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
        PageProgramSet(data, words);
    m_pNandAPI->CommandWrite(0x10);
    SpinDelay(10);
    return 0;
}

void StdNand::DisableAllDutsExcept(int socket, bool* frozen)
{
    for (int i = 0; i < kSockets; ++i) {
        frozen[i] = false;
        const int number = kSockets - i;
        if (i != socket && m_flashapi_p->SocketStateGet(static_cast<u16>(number)) == SKT_ENABLE) {
            m_flashapi_p->SocketStateSet(SKT_IN_FREEZE_MODE, number);
            frozen[i] = true;
        }
    }
}

int StdNand::PageProgramDut(int socket, u32 block, u32* dieBlocks, u32 page, u8* data, u32 words)
{
    CEHigh();
    bool frozen[kSockets];
    DisableAllDutsExcept(socket, frozen);
    CEHigh();
    CELow();
    int result = 0;
    if (BlkAddSet(0x80, false, block, dieBlocks, page, m_PollLimit, false)) {
        result = 2;
    } else if (m_flashapi_p->SysEvtCheck() != 0) {
        result = 1;
    } else {
        PageProgramGang(data, words);
        m_pNandAPI->CommandWrite(0x10);
        SpinDelay(10);
        BusyWait(static_cast<int>(ProgramPollLimit(*this)), PROGRAM,
                 static_cast<int>(DeviceAddrCompute(block, page)), false);
    }
    EnableDutsExcept(socket, frozen);
    CEHigh();
    CELow();
    return result;
}

// ---- free pages ----

int StdNand::CheckPageFree(u8* data, u32 block, u32 page, u16 words)
{
    if (!data || !m_pPageFreeStatus || block >= m_BlocksToProgram || page >= m_PagesPerBlock)
        return 1;
    const u16 bytes = static_cast<u16>(words * BytesPerWord(*this));
    for (u32 i = 0; i < bytes; ++i)
        if (data[i] != 0xFF)
            return 1;
    const u32 bit = block * m_PagesPerBlock + page;
    m_pPageFreeStatus[bit / 8] |= static_cast<u8>(1u << (bit % 8));
    return 1;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& info, u32 block)
{
    if (block < m_LastAnalysedBlock) {
        ++m_LastAnalysedBlock;
        return 1;
    }
    m_LastAnalysedBlock = block;
    // The maps hold the image blocks; a block beyond them (a pre-programmed block past
    // the image) has no free pages.
    if ((!m_bSkipFreePages && !m_bSkipLastFreeSpace) || !m_pPageFreeStatus ||
        block >= m_BlocksToProgram)
        return 1;
    for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        // Per-socket pages are never free.
        if (mode == BadBlockMgr::DATA_MODE_SHARED && data[0])
            CheckPageFree(data[0], block, p, static_cast<u16>(words));
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage) {
        for (u32 p = m_PagesPerBlock; p-- > 0;) {
            const u32 bit = block * m_PagesPerBlock + p;
            if (!(m_pPageFreeStatus[bit / 8] & (1u << (bit % 8))))
                break;
            m_pBlockLastFreeSpaceBgnPage[block] = static_cast<u16>(p);
        }
    }
    return 1;
}

bool StdNand::SkipPageAsFree(u32 block, u32 page)
{
    if (block >= m_BlocksToProgram || page >= m_PagesPerBlock)
        return false;
    if (m_bSkipFreePages) {
        if (!m_pPageFreeStatus)
            return false;
        const u32 bit = block * m_PagesPerBlock + page;
        return (m_pPageFreeStatus[bit / 8] & (1u << (bit % 8))) != 0;
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage)
        return page >= m_pBlockLastFreeSpaceBgnPage[block];
    return false;
}

// ---- the image's bad-block marks ----

void StdNand::CheckImageBadBlkmark(u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode,
                                   u32 block, u32 page, u16* markList)
{
    if (m_bStdPassDone || words <= m_MainWords)
        return;
    const u32 bpw = BytesPerWord(*this);
    const u32 spareWords = words - m_MainWords;
    const int buffers = mode == BadBlockMgr::DATA_MODE_PER_SOCKET ? kSockets : 1;
    char text[160];
    for (int b = 0; b < buffers; ++b) {
        if (!data[b])
            continue;
        const u8* spare = data[b] + m_MainWords * bpw;
        if (markList) {
            enum { Undecided, Good, Bad } state = Undecided;
            bool required = false;
            u32 i = 0;
            // The list is walked along the spare words the page carries.
            for (; i < spareWords && markList[i] != 15; ++i) {
                const u8* w = spare + i * bpw;
                const u16 whole = bpw == 2 ? TargetLoad16(w) : static_cast<u16>(0xFF00 | w[0]);
                const u8 second = bpw == 2 ? w[1] : w[0];
                const u8 firstByte = w[0];
                bool ok;
                switch (markList[i]) {
                case 1:
                case 2: ok = whole == 0xFFFF; break;
                case 3:
                case 4: ok = second == 0xFF; break;
                case 5:
                case 6: ok = firstByte == 0xFF; break;
                default: continue;
                }
                if (markList[i] % 2 == 1) {
                    if (ok) {
                        state = Good;
                        break;
                    }
                } else {
                    required = true;
                    if (!ok) {
                        state = Bad;
                        break;
                    }
                }
            }
            if (state == Undecided && required)
                state = Good;
            if (state == Good)
                continue;
            if (mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark "
                              "!= NULL i =  %d\n",
                              block, page, b, i);
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != "
                              "NULL i =  %d\n",
                              block, page, i);
            EventLog("%s", text);
            ErrorReportAt(553, __LINE__, kFile, text);
            return;
        }

        // The default mark at m_BadBlkmarkOffset; a mark past the words the page carries
        // is not programmed.
        bool ok = true;
        u32 adjusted = 0;
        if (m_DataWidth == 8) {
            if (m_BadBlkmarkOffset < spareWords)
                ok = spare[m_BadBlkmarkOffset] == 0xFF;
        } else if (!m_bUse8BitBadBlockMarking) {
            if (m_BadBlkmarkOffset < spareWords) {
                const u16 keep = static_cast<u16>(~m_BBMarkCompMask);
                ok = (TargetLoad16(spare + 2 * m_BadBlkmarkOffset) & keep) == keep;
            }
        } else {
            adjusted = 2 * m_BadBlkmarkOffset + (m_flashapi_p->JobOptionGet(8) != 0 ? 1 : 0);
            if (adjusted < spareWords * 2)
                ok = spare[adjusted] == 0xFF;
        }
        if (ok)
            continue;
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d\n",
                      block, page);
        EventLog("%s", text);
        EventLog("m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, "
                 "m_BadBlkmarkOffset = %d",
                 m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, adjusted, m_BadBlkmarkOffset);
        ErrorReportAt(553, __LINE__, kFile, text);
        return;
    }
}
