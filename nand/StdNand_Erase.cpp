// Erase (the whole device, or the blocks the scheme maps the image to) and blank check.
#include <cstring>

#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

using namespace nandops;

namespace {

const char kFile[] = "StdNand_Erase.cpp";

} // namespace

int StdNand::Erase()
{
    SwitchToDie(0, nullptr);
    if ((m_devparms_p->reserved4 & kR4BBMErase) || m_bb_mgr_p->NeedBBMStyleErase())
        return EraseUsingBBM();
    return EraseFullDevice();
}

int StdNand::EraseFullDevice()
{
    fc_printf("StdNand::EraseFullDevice()\n");
    const u32 limit = m_bb_mgr_p->NumBlocksProgGet();
    const bool protect = m_BadBlockHandlingType != 0;
    CEHigh();
    int result = 0;
    const u32 count = DieCountGet();
    for (u32 d = 0; d < count && result == 0; ++d) {
        SwitchToDie(d, nullptr);
        const NandDieInfo& die = m_pDieInfo[d];
        for (u32 j = die.first_block; j <= die.last_block && j < m_DevBlocks; ++j) {
            // Blocks past the image are always erased.
            if (j < limit &&
                m_flashapi_p->SectorSelGet(0, j + static_cast<u32>(m_StartBlock)) == 0)
                continue;
            if (m_flashapi_p->SysEvtCheck() != 0) {
                result = 1;
                break;
            }
            bool frozen[kSockets] = {false, false, false, false};
            bool anyFrozen = false;
            if (protect) {
                for (int k = 0; k < kSockets; ++k) {
                    const int socket = kSockets - k;
                    if (IsBlockBad(static_cast<u32>(k), j) &&
                        m_flashapi_p->SocketStateGet(static_cast<u16>(socket)) == SKT_ENABLE) {
                        m_flashapi_p->SocketStateSet(SKT_IN_FREEZE_MODE, socket);
                        frozen[k] = true;
                        anyFrozen = true;
                    }
                }
            }
            u32 dieBlocks[kSockets];
            BlockNumTranslate(j, nullptr, dieBlocks, nullptr);
            u32 physical[kSockets] = {j, j, j, j};
            if (EraseBlock(j, dieBlocks, physical) != 0 && !anyFrozen)
                result = 10;
            for (int k = 0; k < kSockets; ++k)
                if (frozen[k])
                    m_flashapi_p->SocketStateSet(SKT_ENABLE, kSockets - k);
            if (result != 0)
                break;
        }
    }
    if ((m_devparms_p->reserved3 & kR3ResetAfterErase) && ResetDevice() != 0)
        result = 10;
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseUsingBBM()
{
    fc_printf("StdNand::EraseUsingBBM()\n");
    CELow();
    const u32 end = m_bb_mgr_p->NumBlocksProgGet();
    auto eraseBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        return ForEachDie(*this, at,
                          [&](u32) { return EraseBlock(block, at.dieBlocks, at.physical); }) != 0
                   ? 10
                   : 0;
    };
    int result = ForEachSelectedBlock(*this, 0, end, 0, StopCheck::AfterSelection, eraseBlock);
    if ((m_devparms_p->reserved3 & kR3ResetAfterErase) && ResetDevice() != 0)
        result = 10;
    SwitchToDie(0, nullptr);
    return result;
}

int StdNand::EraseBlock(u32 block, u32* dieBlocks, u32*)
{
    CEHigh();
    CELow();
    if (BlkAddSet(0x60, false, block, dieBlocks, 0, m_read_timeout, true))
        return 10;
    m_pNandAPI->CommandWrite(0xD0);
    SpinDelay(10);
    m_pNandAPI->CommandWrite(0x70);
    const u16 expected = static_cast<u16>(m_ReadyMask | 0x80);
    RegWrite16(m_compare_value_reg, expected);
    RegWrite16(m_compare_mask_reg, static_cast<u16>(~(m_ReadyMask | 0x81)));
    u16 mask = 0;
    for (u32 i = 0; i < m_devparms_p->erase_poll_count; ++i) {
        mask = RegRead16(m_pNandAPI->m_GangPort);
        if (mask == 0)
            break;
        SpinDelay(100);
    }
    if (mask != 0) {
        fc_printf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, "
                  "DUT2=#%d, DUT3=#%d, DUT4=#%d\n",
                  block, dieBlocks[0], dieBlocks[1], dieBlocks[2], dieBlocks[3]);
        if (MisCompare(ERASE, static_cast<u8>(mask), block << 12, expected) == 0)
            return 10;
    }
    if (!(m_devparms_p->reserved3 & kR3ResetAfterErase) && ResetDie() != 0)
        return 10;
    return 0;
}

int StdNand::BlankCheck()
{
    SwitchToDie(0, nullptr);
    int result = StandardPath(*this) ? BlankCheck_Std() : BlankCheck_SM();
    if (result != 0)
        return result;
    if (m_pOTPInfo) {
        result = BlankCheckOTP();
        if (result != 0)
            return result;
    }
    return ResetDevice() != 0 ? 3 : 0;
}

int StdNand::BlankCheck_Std()
{
    fc_printf("StdNand::BlankCheck_Std()\n");
    BlankCheckFilter filter(*this);
    if (!filter.Ready()) {
        ErrorReportAt(553, __LINE__, kFile, "No Enough Memory!");
        return 3;
    }

    const u32 end = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    CELow();
    const u16 dontCare = BusDontCareMask();
    int result = BlankCheckBlocks(*this, filter, end, [&](u32 block, u32* dieBlocks) {
        for (u32 p = 0; p < m_PagesPerBlock; ++p) {
            if (PageReadSetup(*this, block, dieBlocks, p, true) != 0)
                return 3;
            RegWrite16(m_compare_mask_reg, dontCare);
            RegWrite16(m_compare_value_reg, 0xFFFF);
            const u32 base = DeviceAddrCompute(block, p);
            for (u32 i = 0; i < m_PageWords; ++i) {
                const u16 mask = RegRead16(m_pNandAPI->m_GangPort) & kAllSockets;
                if (mask != 0 &&
                    MisCompare(BLANKCHECK, static_cast<u8>(mask), base + i, 0xFFFF) == 0)
                    return 3;
            }
        }
        return 0;
    });
    if (ResetDevice() != 0)
        result = 12;
    return result;
}
