#include "nand/StdNandOps.h"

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
