#include "nand/StdNandOps.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace nandops {

int PageReadSetup(StdNand& nand, u32 block, const u32 dieBlocks[4], u32 page, bool irqOffAllowed)
{
    const bool irqOff = irqOffAllowed && (nand.m_devparms_p->reserved2 & kR2ReadConfirm) &&
                        (nand.m_devparms_p->reserved4 & kR4ReadIrqOff);
    if (!irqOff)
        return nand.PageReadStart(block, dieBlocks, page);
    const u32 saved = IrqMaskExternal();
    const int result = nand.PageReadStart(block, dieBlocks, page);
    IrqRestore(saved);
    return result;
}

void PageImageMarkCheck(StdNand& nand, u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode,
                        u32 block, u32 page)
{
    BadBlockMgr& bbm = *nand.m_bb_mgr_p;
    const int marks = nand.GetBBMarkPages(static_cast<int>(block));
    for (int j = 0; j < marks; ++j) {
        if (static_cast<u32>(nand.GetRealBBMarkPage(j, static_cast<int>(block))) != page)
            continue;
        u16* list = nullptr;
        if (bbm.HasSpecialBBmark())
            list = bbm.GetSpecialBBmark();
        else if (nand.m_DataWidth == 16 && words < 1024)
            list = default_BBmark_16bitsmallpage;
        nand.CheckImageBadBlkmark(words, data, mode, block, page, list);
        return;
    }
}

BlankCheckFilter::BlankCheckFilter(StdNand& nand)
    : m_nand(nand),
      m_disturb(nand.m_bb_mgr_p->BBMDisturbBlankCheck()),
      m_work(nand.m_flashapi_p, m_disturb ? 2 * nand.m_PageBytes : 0)
{
    if (m_work.Get())
        std::memset(m_work.Get(), 0xFF, 2 * nand.m_PageBytes);
}

bool BlankCheckFilter::Take(u32 block, GangScope& gang)
{
    if (!m_disturb)
        return true;
    const u64 offset = static_cast<u64>(block) * m_nand.m_PagesPerBlock * m_nand.m_PageBytes;
    ModuleWindowSet(m_window, m_work.Get(), 2 * m_nand.m_PageBytes, offset, block);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[kSockets] = {nullptr, nullptr, nullptr, nullptr};
    m_nand.m_bb_mgr_p->PageDataGet(block, 0, mode, data, m_window);
    const u32 m = m_nand.CheckDutlife(mode, data) & kAllSockets;
    return m != 0 && gang.Keep(m);
}

u16 ProgramStatusPoll(StdNand& nand, u32 polls)
{
    const u16 ready = nand.m_ReadyMask;
    RegWrite16(nand.m_compare_value_reg, static_cast<u16>(ready | 0x80));
    RegWrite16(nand.m_compare_mask_reg, static_cast<u16>(~(ready | 0x81)));
    nand.m_pNandAPI->CommandWrite(0x70);
    u16 mask = 0;
    for (u32 i = 0; i < polls; ++i) {
        if (i > 0 && (nand.m_devparms_p->reserved4 & kR4StatusAgain))
            nand.m_pNandAPI->CommandWrite(0x70);
        mask = RegRead16(nand.m_pNandAPI->m_GangPort);
        if (mask == 0)
            return 0;
        SpinDelay(10);
    }
    return mask;
}

} // namespace nandops
