// Verify: the request, the standard path, the page compares and the bit-error budgets.
#include <climits>

#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/ByteOrder.h"
#include "platform/RegAccess.h"

using namespace nandops;

namespace {

const char kFile[] = "StdNand_Verify.cpp";

constexpr u8 kFirstVerify = 0x02;
constexpr u32 kMaxStatusSectors = kBitErrSectors; // sectors of the FPGA's bit-error status

int BitCount(u32 v)
{
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

} // namespace

int StdNand::Verify(ImagePageInfo& info)
{
    SwitchToDie(0, nullptr);
    const int result = ImageOpOnPath(info, VERIFY, 11);
    m_FirstPVFlags &= static_cast<u8>(~kFirstVerify);
    return result;
}

int StdNand::Verify_Std(ImagePageInfo& info)
{
    const u32 first = info.sector_num;
    fc_printf("StdNand::Verify() blk %d to %d (same as paging end block)\n", first,
              first + info.num_sectors - 1);
    const u32 end = WindowEnd(info, VerifyBlockLimit(*this));
    CELow();
    if (m_ErrorBitsAllowedPerChip > 0 && m_ErrorBitsAllowedPerChip < kNoBudget) {
        fc_printf("Error bits allowed per chip needs to run with FPGA.\n");
        ErrorReportAt(552, __LINE__, kFile, "Error bits allowed per chip not supported on Pelor1");
        return 11;
    }

    auto verifyBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(block)));
        return ForEachDie(*this, at,
                          [&](u32) { return VerifyBlock_Std(info, block, at.dieBlocks); }) != 0
                   ? 11
                   : 0;
    };
    int result = ForEachSelectedBlock(*this, first, end, 1, StopCheck::AfterSelection, verifyBlock);
    if (ResetDevice() != 0)
        result = 11;
    return result;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks)
{
    SetBlockPageBudget(*this, block);
    if (m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(block)) < kNoBudget) {
        fc_printf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        ErrorReportAt(552, __LINE__, kFile, "TotallyErrorBitsAllowedInBlock not supported on Pelor1");
        return 11;
    }
    // With on-chip ECC the device writes its own code into the spare area.
    const u32 excluded = QueryExpOnChipECCState(static_cast<int>(block)) ? m_SpareWords : 0;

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
        if (PageReadSetup(*this, block, dieBlocks, p, true) != 0)
            return 2;
        const u32 compared = page.words > excluded ? page.words - excluded : 0;
        if (page.mode == BadBlockMgr::DATA_MODE_SHARED)
            result = PageVerifyGang(block, p, page.data[0], compared);
        else if (page.mode == BadBlockMgr::DATA_MODE_PER_SOCKET)
            result = PageVerifySet(block, p, page.data, compared);
    }
    if (result == 0 && (m_devparms_p->reserved3 & kR3ResetAfterVerify)) {
        if (ResetDie() != 0)
            result = 11;
        // The reset leaves chip enable high; the next block reads the die as before.
        CELow();
    }
    return result;
}

int StdNand::PageVerifyGang(u32 block, u32 page, u8* data, u32 words)
{
    RegWrite16(m_compare_mask_reg, BusDontCareMask());
    const u32 budget = m_ErrorBitsAllowedInOnePage;
    const bool wide = m_DataWidth == 16;
    u32 positions[kSockets] = {0, 0, 0, 0};
    u16 mask;
    if (budget != 0) {
        const int limit = budget > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<int>(budget);
        int counts[kSockets] = {0, 0, 0, 0};
        if (wide)
            mask = m_pNandAPI->DataCompareBuff16(reinterpret_cast<const u16*>(data), words, limit,
                                                 positions, counts);
        else
            mask = m_pNandAPI->DataCompareBuff8(data, words, limit, positions, counts);
        ProcessVerifyBitFail(block, page, 0, counts);
    } else if (wide) {
        mask = m_pNandAPI->DataCompareBuff16(reinterpret_cast<const u16*>(data), words);
    } else {
        mask = m_pNandAPI->DataCompareBuff8(data, words);
    }
    mask &= kAllSockets;
    if (mask == 0)
        return 0;
    if (budget != 0)
        for (int s = 0; s < kSockets; ++s)
            if (mask & (1u << s))
                EventLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, "
                         "page=#%d\n",
                         s, positions[s] >> 24, positions[s] & 0xFFFFFF, block, page);
    const u16 expected = RegRead16(m_compare_value_reg);
    return MisCompare(VERIFY, static_cast<u8>(mask), DeviceAddrCompute(block, page), expected) == 0
               ? 11
               : 0;
}

int StdNand::PageVerifySet(u32 block, u32 page, u8** data, u32 words)
{
    NANDHardwareAPI& hw = *m_pNandAPI;
    RegWrite16(m_compare_mask_reg, BusDontCareMask());
    const BusAddr control = m_flashapi_p->FpgaRegAddrGet(10);
    const u32 budget = m_ErrorBitsAllowedInOnePage;
    const bool wide = m_DataWidth == 16;
    const u32 wordMask = wide ? 0xFFFF : 0xFF;
    int running[kSockets] = {0, 0, 0, 0};
    bool judged[kSockets] = {false, false, false, false};
    u32 lastDiffer = 0;

    // A socket is judged once a page: as soon as its count passes the page budget, else
    // with its whole count after the last word.
    auto judge = [&](bool final, u32 word) {
        int counts[kSockets] = {0, 0, 0, 0};
        bool any = false;
        for (int s = 0; s < kSockets; ++s) {
            if (judged[s] || running[s] == 0 || (!final && static_cast<u32>(running[s]) <= budget))
                continue;
            counts[s] = running[s];
            judged[s] = true;
            any = true;
        }
        if (!any)
            return 0;
        const u16 mask = ProcessVerifyBitFail(block, page, 0, counts) & kAllSockets;
        if (mask == 0)
            return 0;
        if (budget != 0)
            for (int s = 0; s < kSockets; ++s)
                if (mask & (1u << s))
                    EventLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, "
                             "page =#%d\n",
                             s, running[s], word, block, page);
        return MisCompare(VERIFY, static_cast<u8>(mask), DeviceAddrCompute(block, page) + word, 0) ==
                       0
                   ? 11
                   : 0;
    };

    for (u32 i = 0; i < words; ++i) {
        u16 expected[kSockets];
        for (int s = 0; s < kSockets; ++s) {
            // A socket without a buffer is out of the gang for this page.
            expected[s] = 0xFFFF;
            if (data[s])
                expected[s] = wide ? TargetLoad16(data[s] + 2 * i) : data[s][i];
            RegWrite16(hw.m_AddrReg[s], expected[s]);
        }
        const u16 saved = RegRead16(control);
        RegWrite16(control, static_cast<u16>(saved | 0x8));
        const u16 differ = RegRead16(hw.m_GangPort) & kAllSockets;
        RegWrite16(control, saved);
        for (int s = 0; s < kSockets; ++s)
            RegWrite16(hw.m_AddrReg[s], 0);
        if (differ == 0)
            continue;
        lastDiffer = i;
        for (int s = 0; s < kSockets; ++s) {
            if (!(differ & (1u << s)) || !data[s] || judged[s] ||
                static_cast<u32>(running[s]) > budget)
                continue;
            running[s] += BitCount((expected[s] ^ RegRead16(hw.m_ReadBackReg[s])) & wordMask);
        }
        if (judge(false, i) != 0)
            return 11;
    }
    return judge(true, lastDiffer);
}

u16 StdNand::ProcessVerifyBitFail(u32 block, u32 page, u16 failMask, int* counts)
{
    // Per-sector counts of the FPGA's status: perSector[sector][socket].
    u8 perSector[kMaxStatusSectors][kSockets] = {};
    const bool sectorStatus =
        m_pNandAPI->HasSwiftTideBlock() && m_pNandAPI->ErrBitsAllowedPerSectorGet() != 0;
    u32 judged[kSockets] = {0, 0, 0, 0};
    bool judge[kSockets] = {false, false, false, false};
    if (counts) {
        failMask = 0;
        for (int s = 0; s < kSockets; ++s) {
            judge[s] = counts[s] > 0;
            judged[s] = judge[s] ? static_cast<u32>(counts[s]) : 0;
        }
    } else {
        const u32 status = BitErrStatusRead(perSector);
        if (status == 0)
            return failMask;
        for (int s = 0; s < kSockets; ++s) {
            judge[s] = (failMask & (1u << s)) && !(failMask & (1u << (s + 4)));
            // A byte per socket with per-sector status on, a nibble otherwise.
            judged[s] = sectorStatus ? (status >> (8 * s)) & 0xFF : (status >> (4 * s)) & 0xF;
        }
    }

    const u32 budget = m_ErrorBitsAllowedInOnePage;
    for (int s = 0; s < kSockets; ++s) {
        if (!judge[s])
            continue;
        const u32 e = judged[s];
        const int skt = kSockets - s;
        u32& leftInBlock = m_pdwErrorBitsAllowLeftInBlock[s];
        s32& leftPerChip = m_pErrorBitsAllowLeftPerChip[s];
        const bool pageOk = e <= budget;
        const bool blockOk = e <= leftInBlock;
        const bool chipOk = static_cast<s64>(leftPerChip) >= static_cast<s64>(e);
        if (pageOk && blockOk && chipOk) {
            failMask &= static_cast<u16>(~(1u << s));
            fc_printf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", block, page, skt, e);
        } else {
            failMask |= static_cast<u16>(1u << s);
            if (!pageOk)
                EventLog("Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                         "PageErrorBitsAllowed %d\n",
                         block, page, skt, e, m_JobErrorBitsAllowedInOnePage);
            if (!blockOk)
                EventLog("Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                         "m_pdwErrorBitsAllowLeftInBlock left #%d\n",
                         block, page, skt, e, leftInBlock);
            if (!chipOk)
                EventLog("Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                         "m_pErrorBitsAllowLeftPerChip left #%d\n",
                         block, page, skt, e, leftPerChip);
        }
        if (e > leftInBlock) {
            EventLog("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left "
                     "allowed in this block)\n",
                     block, page, skt, e, leftInBlock);
            leftInBlock = 0;
        } else {
            leftInBlock -= e;
        }
        const s64 chip = static_cast<s64>(leftPerChip) - static_cast<s64>(e);
        leftPerChip = chip < INT32_MIN ? INT32_MIN : static_cast<s32>(chip);
        if (e >= 1 && e <= 4)
            ++m_BitErrorHistogram[s][e - 1];
    }

    const u32 sectorBudget = static_cast<u8>(m_pNandAPI->ErrBitsAllowedPerSectorGet());
    if (sectorStatus && sectorBudget > 0) {
        u32 sectors = m_MainWords * BytesPerWord(*this) / 512;
        if (sectors > kMaxStatusSectors)
            sectors = kMaxStatusSectors;
        for (int s = 0; s < kSockets; ++s) {
            for (u32 k = 0; k < sectors; ++k) {
                if (perSector[k][s] <= sectorBudget)
                    continue;
                failMask |= static_cast<u16>(1u << s);
                EventLog("Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- "
                         "ErrBitsAllowedPerSector %d\n",
                         block, page, k, kSockets - s, perSector[k][s], sectorBudget);
                break;
            }
        }
    }
    return failMask;
}

u32 StdNand::BitErrStatusRead(u8 perSector[][4])
{
    return m_pNandAPI->GetBitErrStatus(perSector, static_cast<u16>(m_MainWords * BytesPerWord(*this)),
                                       static_cast<u16>(m_SpareWords * BytesPerWord(*this)));
}

void StdNand::GenerateDevAddr(u32* dieBlocks, u32 page, u32* cycles)
{
    u32 row[kSockets];
    for (int s = 0; s < kSockets; ++s)
        row[s] = dieBlocks[s] * m_PagesPerBlock + page;
    auto cycle = [&](int byte) {
        u32 word = 0;
        for (int s = 0; s < kSockets; ++s)
            word |= ((row[s] >> (8 * byte)) & 0xFF) << (8 * s);
        return word;
    };
    if (m_AleStyle <= 1) {
        cycles[0] = 0;
        cycles[1] = cycle(0);
        cycles[2] = cycle(1);
        cycles[3] = cycle(2);
        cycles[4] = 0;
    } else if (m_AleStyle <= 7) {
        cycles[0] = 0;
        cycles[1] = 0;
        cycles[2] = cycle(0);
        cycles[3] = cycle(1);
        cycles[4] = cycle(2);
    }
}
