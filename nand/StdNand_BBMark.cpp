// The once-per-power-up work before the image: marking the blocks the scheme declares
// bad, filling and marking the initial bad blocks, and the scheme's pre-programmed blocks.
#include <cstdlib>
#include <cstring>

#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/Clock.h"

using namespace nandops;

namespace {

const char kFile[] = "StdNand_BBMark.cpp";

constexpr u32 kMarkPageMainWords = 2048;
// Byte 5 of each 16-byte quarter of a large page's spare area.
constexpr u32 kMarkPageZeroBytes[] = {2053, 2069, 2085, 2101};

} // namespace

int StdNand::WriteNewBadBlocks()
{
    fc_printf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling ResetDie");
        return 6;
    }
    // Pages of each block to write: the scheme's count, within the block.
    u32 pages = m_BlocksToMarkBadPages > 0 ? static_cast<u32>(m_BlocksToMarkBadPages) : 0;
    if (pages > m_PagesPerBlock)
        pages = m_PagesPerBlock;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int s = 0; s < kSockets; ++s) {
        const u32* list = m_pBlocksToMarkBadList[s];
        const int count = m_pBlocksToMarkBadCount[s];
        if (!(active & (1u << s)) || !list)
            continue;
        for (int n = 0; n < count; ++n) {
            const u32 b = list[n];
            // A block past the device's end would wrap onto a real block.
            if (b >= m_DevBlocks)
                continue;
            if (m_pKnownBadBlockInfo_p && (m_pKnownBadBlockInfo_p[b] & (1u << s)))
                continue;
            fc_printf("DUT%d-%d, ", s + 1, b);
            u32 devices[kSockets] = {b, b, b, b};
            u32 dieBlocks[kSockets];
            u32 dies[kSockets];
            BlockNumTranslate(b, nullptr, dieBlocks, dies);
            ForEachDie(*this, devices, dies, [&](u32) {
                for (u32 p = 0; p < pages; ++p) {
                    CEHigh();
                    bool frozen[kSockets];
                    DisableAllDutsExcept(s, frozen);
                    CELow();
                    if (BlkAddSet(0x80, false, b, dieBlocks, p, m_PollLimit, false) == 0) {
                        PageProgramGang(m_BlankPage_p, m_PageWords);
                        m_pNandAPI->CommandWrite(0x10);
                        SpinDelay(10);
                        BusyWait(static_cast<int>(ProgramPollLimit(*this)), PROGRAM,
                                 static_cast<int>(DeviceAddrCompute(b, p)), true);
                    }
                    CEHigh();
                    EnableDutsExcept(s, frozen);
                    CELow();
                }
                return 0;
            });
        }
    }
    if (ResetDevice() != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling ResetDie");
        return 6;
    }
    return 0;
}

int StdNand::FillBadBlock()
{
    HostBuffer zeros(m_flashapi_p, m_PageBytes);
    if (!zeros.Get()) {
        ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
        return 6;
    }
    std::memset(zeros.Get(), 0x00, m_PageBytes);
    const u32 count = DieCountGet();
    for (u32 d = 0; d < count; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo& die = m_pDieInfo[d];
        for (u32 block = die.first_block; block <= die.last_block && block < m_DevBlocks; ++block) {
            const u8 bad = m_PrimaryBadBlockInfo_p[block] & kAllSockets;
            if (!bad)
                continue;
            u32 dieBlocks[kSockets];
            BlockNumTranslate(block, nullptr, dieBlocks, nullptr);
            if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros()) {
                // Only the sockets on which the block is bad take the erase: on the others
                // the block is good and keeps its data.
                GangScope gang(*this);
                if (gang.Narrow(bad) &&
                    BlkAddSet(0x60, false, block, dieBlocks, 0, m_read_timeout, true) == 0) {
                    m_pNandAPI->CommandWrite(0xD0);
                    SpinDelay(100);
                    // The erase's status is not checked; the fill waits for its end.
                    BusyWait(static_cast<int>(m_devparms_p->erase_poll_count), ERASE,
                             static_cast<int>(DeviceAddrCompute(block, 0)), false);
                }
            }
            for (int s = 0; s < kSockets; ++s) {
                if (!IsBlockBad(static_cast<u32>(s), block))
                    continue;
                for (u32 page = 0; page < 2 && page < m_PagesPerBlock; ++page) {
                    if (PageProgramDut(s, block, dieBlocks, page, zeros.Get(), m_PageWords) == 1)
                        return 1;
                    CEHigh();
                    CELow();
                }
            }
        }
    }
    return 0;
}

int StdNand::MarkBadBlock()
{
    if (m_MainWords != kMarkPageMainWords) {
        ErrorReportAt(552, __LINE__, kFile, "MarkBadBlock() can only run with large page device!");
        return 6;
    }
    HostBuffer mark(m_flashapi_p, m_PageBytes);
    if (!mark.Get()) {
        ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
        return 6;
    }
    std::memset(mark.Get(), 0xFF, m_PageBytes);
    for (u32 offset : kMarkPageZeroBytes)
        if (offset < m_PageBytes)
            mark.Get()[offset] = 0x00;
    int result = 0;
    const u32 count = DieCountGet();
    for (u32 d = 0; d < count && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo& die = m_pDieInfo[d];
        for (u32 block = die.first_block;
             block <= die.last_block && block < m_DevBlocks && result == 0; ++block) {
            const u8 bad = m_PrimaryBadBlockInfo_p[block] & kAllSockets;
            if (!bad)
                continue;
            u32 dieBlocks[kSockets];
            BlockNumTranslate(block, nullptr, dieBlocks, nullptr);
            for (int s = 0; s < kSockets && result == 0; ++s) {
                if (!IsBlockBad(static_cast<u32>(s), block))
                    continue;
                for (u32 page = 0; page < m_PagesPerBlock; ++page) {
                    if (PageProgramDut(s, block, dieBlocks, page, mark.Get(), m_PageWords) == 1) {
                        result = 1;
                        break;
                    }
                }
            }
        }
    }
    ResetDevice();
    CELow();
    return result;
}

int StdNand::SetBadBlockMarks()
{
    HostBuffer marks(m_flashapi_p, m_DevBlocks);
    if (marks.Get())
        std::memset(marks.Get(), 1, m_DevBlocks);
    m_bb_mgr_p->NewDevicesNotify();
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling BadBlockMemUpdate");
        return 6;
    }
    if (!ReportBadBlocks())
        return 6;
    return PostBadBlocks();
}

bool StdNand::ReportBadBlocks()
{
    for (u32 block = 0; block < m_DevBlocks; ++block) {
        const u8 mask = m_PrimaryBadBlockInfo_p[block];
        if (mask && m_bb_mgr_p->ReportBadBlock(mask, block) != 0) {
            ErrorReportAt(553, __LINE__, kFile, "Unknown error calling ReportBadBlock");
            return false;
        }
    }
    return true;
}

int StdNand::PostBadBlocks()
{
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify()) {
        ErrorReportAt(553, __LINE__, kFile,
                      "unexpected number or position of bad blocks see eventlog");
        return 6;
    }
    if (ResetDevice() != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling ResetDie");
        return 6;
    }
    return 0;
}

int StdNand::PreProgVeriBlocks()
{
    fc_printf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    const char* sizeText = m_flashapi_p->JobStringGet(18);
    const u64 imageSize = sizeText ? std::strtoull(sizeText, nullptr, 10) : 0;
    const u32 blockBytes = m_PagesPerBlock * m_PageBytes;
    HostBuffer work(m_flashapi_p, blockBytes);
    if (!work.Get()) {
        ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
        return 6;
    }

    const u32 count = m_bb_mgr_p->GetNumBlocksPreProg();
    // The flags that bring the blocks back into the main pass at the next power-up.
    if (count > 0 && !m_pPreProgFlags) {
        if (!AllocHostBuffer(&m_pPreProgFlags, count + 5, "No enough memory m_pPreProgFlags",
                             __LINE__))
            return 6;
        std::memset(m_pPreProgFlags, 0, count + 5);
    }
    const u32 start = static_cast<u32>(m_StartBlock);
    int result = 0;
    for (u32 i = 0; i < count && result == 0; ++i) {
        u32 physical[kSockets] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const int logic = m_bb_mgr_p->GetPreProgBlock(i, physical);
        EventLog("PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", logic,
                 static_cast<u32>(imageSize));
        if (logic < 0)
            continue;
        const u32 block = static_cast<u32>(logic);
        if (m_flashapi_p->SectorSelGet(1, block + start) == 0)
            continue;

        // The block's image bytes; past the image the window stays 0xFF.
        std::memset(work.Get(), 0xFF, blockBytes);
        const u64 offset = static_cast<u64>(block) * blockBytes;
        if (offset < imageSize) {
            const u64 rest = imageSize - offset;
            const u32 wanted = rest < blockBytes ? static_cast<u32>(rest) : blockBytes;
            void* destination = work.Get();
            if (m_flashapi_p->ImageBufGet(static_cast<u32>(offset), &destination, wanted) < wanted) {
                ErrorReportAt(553, __LINE__, kFile, "ImageBufGet Failed");
                return 6;
            }
        }
        if (m_DataWidth % 8 != 0)
            fc_printf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause "
                      "problem\n");
        // Out of the main pass until the next power-up.
        m_flashapi_p->SectorSelSet(1, block + start, 0);
        m_flashapi_p->SectorSelCommit();
        m_pPreProgFlags[i] = 1;

        if (m_flashapi_p->SysEvtCheck() != 0) {
            result = 1;
            break;
        }
        u32 dieBlocks[kSockets];
        u32 dies[kSockets];
        BlockNumTranslate(block, physical, dieBlocks, dies);
        SetChipECC(QueryExpOnChipECCState(logic));
        ImagePageInfo window{};
        ModuleWindowSet(window, work.Get(), blockBytes, offset, block);
        result = ForEachDie(*this, physical, dies, [&](u32) {
            int r = ProgramBlock_Std(window, block, dieBlocks);
            // The last page's status before the block is read back.
            if (r == 0 && m_bProgPending)
                r = GetProgResult(block, dieBlocks, 0);
            if (r == 0)
                r = VerifyBlock_Std(window, block, dieBlocks);
            return r;
        });
    }
    // The main array's status, whatever the OTP family's override checks.
    const int status = StdNand::ProgStatusCheck();
    if (result == 0)
        result = status;
    SwitchToDie(0, nullptr);
    ResetDevice();
    CELow();
    return result;
}

int StdNand::PreProgVeriBlocksFlagRestore()
{
    if (!m_pPreProgFlags)
        return 0;
    const u32 count = m_bb_mgr_p->GetNumBlocksPreProg();
    bool restored = false;
    for (u32 i = 0; i < count; ++i) {
        u32 physical[kSockets] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const int logic = m_bb_mgr_p->GetPreProgBlock(i, physical);
        if (logic < 0 || static_cast<u32>(logic) >= m_BlocksToProgram || !m_pPreProgFlags[i])
            continue;
        m_flashapi_p->SectorSelSet(1, static_cast<u32>(logic) + static_cast<u32>(m_StartBlock), 1);
        m_pPreProgFlags[i] = 0;
        restored = true;
    }
    if (restored)
        m_flashapi_p->SectorSelCommit();
    return 0;
}
