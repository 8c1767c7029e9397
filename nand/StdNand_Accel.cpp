// The accelerated paths of program, verify and blank check: page by page through the
// FPGA's state machine from block RAM, and the Swift-Tide stream that feeds image pages
// from the host's mass storage straight into page RAM.
#include <climits>
#include <cstdio>
#include <cstring>

#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

using namespace nandops;

namespace {

const char kFile[] = "StdNand_Accel.cpp";

constexpr u8 kPseudoFill = 0xDE;
constexpr u32 kMsPageBytes = 512;
constexpr u32 kMsMaxPages = 64;

} // namespace

// ---- state machine: program ----

int StdNand::Program_SM(ImagePageInfo& info)
{
    m_qvKept.valid = false; // the block RAM is the stream's page RAM
    const u32 first = info.sector_num;
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    fc_printf("StdNand::Program_SM() blk %d to %d (paging end block is %d)\n", first,
              end > first ? end - 1 : first, first + info.num_sectors - 1);
    int result = ResetDevice() != 0 ? 6 : 0;
    CELow();
    if (result == 0 && m_flashapi_p->SysEvtCheck() != 0)
        result = 1;
    NANDHardwareAPI& hw = *m_pNandAPI;
    hw.SM_Clear();
    hw.SM_SetInterleavedVerify(m_bVerifyAfterProgramming);
    m_bStdPassDone = false;
    m_bProgPending = false;
    m_bSmProgPending = false;

    auto programBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        hw.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
        return ForEachDie(*this, at,
                          [&](u32) { return ProgramBlock_SM(info, block, at.dieBlocks); }) != 0
                   ? 6
                   : 0;
    };
    if (result == 0)
        result =
            ForEachSelectedBlock(*this, first, end, 1, StopCheck::BeforeSelection, programBlock);
    hw.SM_ResetSwitchMask();
    // The main array's status, whatever the OTP family's override checks.
    if (result == 0)
        result = StdNand::ProgStatusCheck();
    if (ResetDevice() != 0)
        result = 6;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks)
{
    NANDHardwareAPI& hw = *m_pNandAPI;
    CheckBlockFreePages(info, block);
    hw.SM_SetSwitchMask(2, 1);
    // The page budget of the compare that follows each program (verify after programming).
    SetBlockPageBudget(*this, block);
    const bool checkMarks = m_bCheckImageBBMark && !m_bStdPassDone;
    const u32 bpw = BytesPerWord(*this);
    int result = 0;
    for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (SkipPageAsFree(block, p))
            continue;
        ImagePage page(*this, info, block, p);
        const u32 m = page.sockets;
        if (m == 0)
            continue;
        if (checkMarks)
            PageImageMarkCheck(*this, page.words, page.data, page.mode, block, p);

        if (page.mode == BadBlockMgr::DATA_MODE_SHARED) {
            u32 cycles[5] = {0, 0, 0, 0, 0};
            GenerateDevAddr(dieBlocks, p, cycles);
            // Block RAM is reloaded while the machine programs the previous page; that
            // page's answer is fetched just before the next start.
            hw.SM_SetNandAddr(cycles, false);
            hw.CopyData2BRAM(page.data[0], false, page.words * bpw);
            result = GetProgResult(block, dieBlocks, p);
            if (result != 0)
                break;
            GangScope gang(*this);
            if (!gang.Keep(m))
                continue;
            hw.SM_DataWriteBuff8(page.words, false);
            m_bProgPending = true;
            m_bSmProgPending = true;
            m_ProgPendingAddress = DeviceAddrCompute(block, p);
            // A narrowed gang is widened again only once the machine is done with it.
            if (m != kAllSockets)
                result = GetProgResult(block, dieBlocks, p);
            continue;
        }

        // Per-socket pages go through the port; their status is read at once.
        result = GetProgResult(block, dieBlocks, p);
        if (result != 0)
            break;
        GangScope gang(*this);
        if (!gang.Keep(m))
            continue;
        const int r = PageProgramPort(block, dieBlocks, p, page.mode, page.data, page.words);
        if (r != 0)
            return r;
        const u16 mask = ProgramStatusPoll(*this, ProgramPollLimit(*this)) & kAllSockets;
        if (mask != 0) {
            fc_printf("Program fail, log_blk %d, page %d\n", block, p);
            if (MisCompare(PROGRAM, static_cast<u8>(mask), DeviceAddrCompute(block, p),
                           static_cast<u16>(m_ReadyMask | 0x80)) == 0)
                result = 6;
        }
    }
    if (result == 0)
        result = GetProgResult(block, dieBlocks, 0);
    hw.SM_ResetSwitchMask();
    return result;
}

// ---- state machine: verify ----

int StdNand::Verify_SM(ImagePageInfo& info)
{
    m_qvKept.valid = false; // the block RAM is the stream's page RAM
    const DEV_OP_E* op = m_flashapi_p->DevOpGet();
    const u32 first = info.sector_num;
    const u32 end = WindowEnd(info, VerifyBlockLimit(*this));
    fc_printf("StdNand::Verify_SM() blk %d to %d (paging end block is %d)\n", first,
              end > first ? end - 1 : first, first + info.num_sectors - 1);
    fc_printf("StdNand::Verify_SM() - Verifying %d device pages per device block\n",
              m_PagesPerBlock);
    if (op && *op == PROGRAM && m_bVerifyAfterProgramming) {
        fc_printf("%s - Skip separate Verify\n", "StdNand::Verify_SM()");
        return 0;
    }
    NANDHardwareAPI& hw = *m_pNandAPI;
    CELow();
    auto verifyBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
        hw.SM_Clear();
        hw.SM_SetSwitchMask(2, 0);
        const int r =
            ForEachDie(*this, at, [&](u32) { return VerifyBlock_SM(info, block, at.dieBlocks); });
        hw.SM_ResetSwitchMask();
        return r != 0 ? 11 : 0;
    };
    int result = ForEachSelectedBlock(*this, first, end, 1, StopCheck::AfterSelection, verifyBlock);
    if (ResetDevice() != 0)
        result = 11;
    return result;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks)
{
    NANDHardwareAPI& hw = *m_pNandAPI;
    SetBlockPageBudget(*this, block);
    const u32 blockBudget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(block));
    if (blockBudget < kNoBudget)
        for (int s = 0; s < kSockets; ++s)
            m_pdwErrorBitsAllowLeftInBlock[s] = blockBudget;
    const u32 excluded = QueryExpOnChipECCState(static_cast<int>(block)) ? m_SpareWords : 0;
    const u32 bpw = BytesPerWord(*this);

    int result = 0;
    for (u32 p = 0; p < m_PagesPerBlock && result == 0; ++p) {
        if (!PageVerified(*this, p))
            continue;
        ImagePage page(*this, info, block, p);
        if (page.sockets == 0)
            continue;
        GangScope gang(*this);
        if (!gang.Keep(page.sockets))
            continue;
        const u32 compared = page.words > excluded ? page.words - excluded : 0;
        if (page.mode != BadBlockMgr::DATA_MODE_SHARED) {
            if (PageReadSetup(*this, block, dieBlocks, p, true) != 0)
                return 2;
            if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
                result = PageVerifySet(block, p, page.data, compared);
            continue;
        }
        u32 cycles[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(dieBlocks, p, cycles);
        hw.SM_SetNandAddr(cycles, false);
        hw.CopyData2BRAM(page.data[0], false, compared * bpw);
        hw.SM_DataCompareBuff8(compared, false, true);
        u16 mask = static_cast<u16>(hw.SM_VerData_GetResult());
        if (mask == 0)
            continue;
        mask = ProcessVerifyBitFail(block, p, mask, nullptr) & kAllSockets;
        if (mask == 0)
            continue;
        fc_printf("Verify fail, blk %d, page %d\n", block, p);
        if (MisCompare(VERIFY, static_cast<u8>(mask), DeviceAddrCompute(block, p), 0) == 0)
            result = 11;
    }
    if (result == 0 && (m_devparms_p->reserved3 & kR3ResetAfterVerify)) {
        if (ResetDie() != 0)
            result = 11;
        // The reset leaves chip enable high; the next block reads the die as before.
        CELow();
    }
    return result;
}

// ---- state machine: blank check ----

int StdNand::BlankCheck_SM()
{
    m_qvKept.valid = false; // the block RAM is the stream's page RAM
    fc_printf("StdNand::BlankCheck_SM()\n");
    fc_printf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n",
              m_PagesPerBlock);
    NANDHardwareAPI& hw = *m_pNandAPI;
    BlankCheckFilter filter(*this);
    if (!filter.Ready()) {
        ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
        return 3;
    }
    {
        HostBuffer blank(m_flashapi_p, m_PageBytes);
        if (!blank.Get()) {
            ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
            return 3;
        }
        std::memset(blank.Get(), 0xFF, m_PageBytes);
        hw.SM_Clear();
        hw.CopyData2BRAM(blank.Get(), false, m_PageBytes);
    }

    const u32 end = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    CELow();
    hw.SM_SetSwitchMask(2, 0);
    int result = BlankCheckBlocks(*this, filter, end, [&](u32 block, u32* dieBlocks) {
        for (u32 p = 0; p < m_PagesPerBlock; ++p) {
            u32 cycles[5] = {0, 0, 0, 0, 0};
            GenerateDevAddr(dieBlocks, p, cycles);
            hw.SM_SetNandAddr(cycles, false);
            hw.SM_DataCompareBuff8(m_PageWords, false, true);
            const u16 mask = static_cast<u16>(hw.SM_VerData_GetResult() & kAllSockets);
            if (mask != 0 && MisCompare(BLANKCHECK, static_cast<u8>(mask),
                                        DeviceAddrCompute(block, p), 0xFFFF) == 0)
                return 3;
        }
        return 0;
    });
    hw.SM_ResetSwitchMask();
    if (ResetDevice() != 0)
        result = 12;
    return result;
}

// ---- Swift-Tide stream ----

int StdNand::QV_Seek(u64 offset, int& left, int& posLow, int& posHigh, u32& unitOffset)
{
    fc_printf("StdNand::PV_QV: runnning Seek\n");
    unitOffset = static_cast<u32>(offset % kMsPageBytes);
    return m_flashapi_p->StreamCtl(1, &left, &posLow, &posHigh, static_cast<u32>(offset),
                                   static_cast<u32>(offset >> 32));
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page)
{
    std::memset(&info, 0, sizeof info);
    info.buf = static_cast<u8*>(m_flashapi_p->MemAlloc(m_PageBytes));
    if (!info.buf) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: impi.beg_data_p != NULL");
        return 1;
    }
    std::memset(info.buf, kPseudoFill, m_PageBytes);
    const u64 offset =
        (static_cast<u64>(block) * m_PagesPerBlock + static_cast<u32>(page)) * m_PageBytes;
    ModuleWindowSet(info, info.buf, m_PageBytes, offset, static_cast<u32>(block));
    return 0;
}

int StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info)
{
    if (info.buf)
        m_flashapi_p->MemFree(info.buf);
    info.buf = nullptr;
    info.buf_last = nullptr;
    return 0;
}

void StdNand::GetDutsValue(u16* values)
{
    for (int s = 0; s < kSockets; ++s)
        values[s] = RegRead16(m_pNandAPI->m_ReadBackReg[s]);
}

namespace {

// The stream as the page RAM holds it: the image bytes [fill - held, fill) lie in page RAM
// up to the byte address `ramAt` (exclusive, around the ring).
struct QvStream {
    bool open = false;
    u64 fill = 0;
    u32 held = 0;
    u32 ramAt = 0;
    u64 end = 0;          // the stream's end as the seek gave it
    u32 loading = 0;      // bytes of a load started and not yet waited for
};

} // namespace

int StdNand::PV_QV(ImagePageInfo& info, DEV_OP_E op)
{
    NANDHardwareAPI& hw = *m_pNandAPI;
    const bool program = op == PROGRAM;
    const char* name = program ? "Program" : "Verify ";
    const int failResult = program ? 6 : 11;
    const u32 first = info.sector_num;
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    fc_printf("StdNand::PV_QV runs blk %d to %d (paging end block is %d)\n", first,
              end > first ? end - 1 : first, first + info.num_sectors - 1);
    const uintptr_t span = reinterpret_cast<uintptr_t>(info.buf_last) -
                           reinterpret_cast<uintptr_t>(info.buf) + 1;
    if (!info.buf || info.buf_last < info.buf || span % m_PageBytes != 0) {
        ErrorReportAt(553, __LINE__, kFile, "QV des not support  partial page yet\n");
        return failResult;
    }
    // Page RAM must hold a whole device page besides the part of the next load.
    if (m_PageBytes + kMsPageBytes > QV_PAGE_RAM_SIZE) {
        ErrorReportAt(553, __LINE__, kFile, "QV des not support  partial page yet\n");
        return failResult;
    }
    fc_printf("StdNand::%s_QV() blk %d to %d\n", name, first, end > first ? end - 1 : first);

    const u32 bpw = BytesPerWord(*this);
    int result = ResetDevice() != 0 ? failResult : 0;
    CELow();
    hw.SM_Clear();
    hw.SM_SetInterleavedVerify(program && m_bVerifyAfterProgramming);
    QvStream stream;
    u32 lastFailBlock = 0, lastFailPage = 0;
    bool failed = false;

    auto loaded = [&](u32 bytes) {
        stream.fill += bytes;
        stream.ramAt = (stream.ramAt + bytes) % QV_PAGE_RAM_SIZE;
        stream.held = stream.held + bytes > QV_PAGE_RAM_SIZE ? QV_PAGE_RAM_SIZE
                                                             : stream.held + bytes;
    };
    // Waits for the load started behind the last operation.
    auto settle = [&] {
        if (stream.loading == 0)
            return;
        hw.SD_MassStorageWaitDone();
        loaded(stream.loading);
        stream.loading = 0;
    };
    // Brings image bytes [offset, offset + n) into page RAM; their page-RAM byte address.
    auto load = [&](u64 offset, u32 n, u32* ramOffset) -> int {
        settle();
        const bool inRam = stream.open && offset >= stream.fill - stream.held &&
                           offset <= stream.fill;
        if (!inRam) {
            // The last window's stream goes on where it ended in page RAM.
            const QvKept kept = m_qvKept;
            const bool resume = kept.valid && kept.op == op && kept.fill < kept.end &&
                                offset >= kept.fill - kept.held && offset <= kept.fill;
            m_qvKept.valid = false;
            const u64 at = resume ? kept.fill : offset;
            int left = 0, low = 0, high = 0;
            u32 unit = 0;
            if (QV_Seek(at, left, low, high, unit) != 0)
                return failResult;
            stream.open = true;
            stream.fill = at;
            stream.held = resume ? kept.held : 0;
            stream.ramAt = resume ? kept.ramAt : 0;
            stream.end = at + static_cast<u32>(left > 0 ? left : 0);
            hw.SD_MassStorageWaitDone();
            hw.QV_MassStorageSetAddrWrapMode(1);
            if (!resume)
                hw.QV_MassStorageSetBRAMAddr(0);
        }
        while (stream.fill < offset + n) {
            const u64 missing = offset + n - stream.fill;
            u32 pages = static_cast<u32>((missing + kMsPageBytes - 1) / kMsPageBytes);
            if (pages > kMsMaxPages)
                pages = kMsMaxPages;
            if (pages == 0) {
                ErrorReportAt(32, __LINE__, kFile, "assert failed: nNumPages_MS > 0");
                return failResult;
            }
            hw.SD_MassStorageSetNumPages(static_cast<int>(pages));
            hw.SD_MassStorageLoad(static_cast<int>(pages));
            hw.SD_MassStorageWaitDone();
            loaded(pages * kMsPageBytes);
        }
        const u32 back = static_cast<u32>(stream.fill - offset);
        *ramOffset = (stream.ramAt + QV_PAGE_RAM_SIZE - back % QV_PAGE_RAM_SIZE) % QV_PAGE_RAM_SIZE;
        return 0;
    };

    // One block of the stream, die by die.
    auto streamBlock = [&](u32 block) {
        SetBlockPageBudget(*this, block);
        const u32 blockBudget =
            m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(block));
        for (int s = 0; s < kSockets; ++s)
            m_pdwErrorBitsAllowLeftInBlock[s] = blockBudget;
        BlockPlace at(*this, block);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
        hw.SM_SetSwitchMask(2, program ? 1 : 0);
        const int dieResult = ForEachDie(*this, at, [&](u32) {
            for (u32 p = 0; p < m_PagesPerBlock; ++p) {
                if (!program && !PageVerified(*this, p))
                    continue;
                ImagePageInfo pseudo;
                if (CreatePseudoImagePageInfo(pseudo, static_cast<int>(block),
                                              static_cast<int>(p)) != 0)
                    return failResult;
                const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
                u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
                bool fromStream = true;
                try {
                    m_bb_mgr_p->PageDataGet(block, p, mode, data, pseudo);
                } catch (...) {
                    DestroyPseudoImagePageInfo(pseudo);
                    throw;
                }
                if (mode != BadBlockMgr::DATA_MODE_SHARED) {
                    fc_printf("This special BBM might can't run with QV\n");
                    fromStream = false;
                } else if (data[0]) {
                    // The page must be the image's own bytes at the page's offset,
                    // untouched by the scheme.
                    fromStream = data[0] == pseudo.buf && words * bpw <= m_PageBytes;
                    for (u32 i = 0; fromStream && i < m_PageBytes; ++i)
                        fromStream = pseudo.buf[i] == kPseudoFill;
                }
                const u64 offset = pseudo.offset64;
                const bool present = data[0] != nullptr || mode != BadBlockMgr::DATA_MODE_SHARED;
                DestroyPseudoImagePageInfo(pseudo);
                if (!fromStream) {
                    ErrorReportAt(553, __LINE__, kFile, "QV not compatible with this BBM\n");
                    return failResult;
                }
                if (!present)
                    continue;
                u32 ramOffset = 0;
                const int r = load(offset, words * bpw, &ramOffset);
                if (r != 0)
                    return r;
                u32 cycles[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(at.dieBlocks, p, cycles);
                hw.SM_SetNandAddr(cycles, false);
                hw.QV_StartOp(op, words, ramOffset, true, true, false);
                // The next page's worth of the stream loads while the state machine works
                // on this one, into page RAM past the bytes it reads.
                const u64 inUse = stream.fill - offset;
                const u32 room = inUse < QV_PAGE_RAM_SIZE
                                     ? static_cast<u32>(QV_PAGE_RAM_SIZE - inUse) / kMsPageBytes
                                     : 0;
                const u32 next = (words * bpw + kMsPageBytes - 1) / kMsPageBytes;
                const u32 ahead = std::min(std::min(room, next), kMsMaxPages);
                if (ahead > 0 && stream.fill < stream.end) {
                    hw.SD_MassStorageSetNumPages(static_cast<int>(ahead));
                    hw.SD_MassStorageLoad(static_cast<int>(ahead));
                    stream.loading = ahead * kMsPageBytes;
                }
                u16 mask = static_cast<u16>(program ? hw.SM_ProgData_GetResult()
                                                    : hw.SM_VerData_GetResult());
                if (mask != 0)
                    mask = ProcessVerifyBitFail(block, p, mask, nullptr) & kAllSockets;
                if (mask == 0)
                    continue;
                fc_printf("Prog/Verify fail @ blk %d, page %d\n", block, p);
                failed = true;
                lastFailBlock = block;
                lastFailPage = p;
                if (MisCompare(op, static_cast<u8>(mask), DeviceAddrCompute(block, p), 0) == 0)
                    return failResult;
            }
            return 0;
        });
        hw.SM_ResetSwitchMask();
        return dieResult;
    };
    if (result == 0)
        result = ForEachSelectedBlock(*this, first, end, 1, StopCheck::BeforeSelection,
                                      streamBlock);
    settle();
    if (failed)
        fc_printf("Final Prog/Verify fail @ blk %d, page %d\n", lastFailBlock, lastFailPage);
    if (stream.open && result == 0) {
        m_qvKept.valid = true;
        m_qvKept.op = op;
        m_qvKept.fill = stream.fill;
        m_qvKept.end = stream.end;
        m_qvKept.held = stream.held;
        m_qvKept.ramAt = stream.ramAt;
    }
    if (stream.open) {
        int a = 0, b = 0, c = 0;
        m_flashapi_p->StreamCtl(3, &a, &b, &c, 0, 0);
    }
    hw.QV_MassStorageSetAddrWrapMode(0);
    if (ResetDevice() != 0 && result == 0)
        result = failResult;
    return result;
}
