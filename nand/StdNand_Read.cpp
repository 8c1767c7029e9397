// Read: image blocks of a window read back from the socket the host addresses, and the
// word read of the single-socket port.
#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/ByteOrder.h"
#include "platform/RegAccess.h"

using namespace nandops;

int StdNand::Read(ImagePageInfo& info)
{
    const u32 first = info.sector_num;
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    fc_printf("StdNand::Read()  blk %d to %d (paging end block is %d)\n", first, end - 1,
              first + info.num_sectors - 1);
    m_bReading = true;
    SwitchToDie(0, nullptr);
    CELow();

    // The data come through the single-socket port from the host's read socket.
    u16 dut = 1;
    LM_Phapi::ActiveReadDUTGet(&dut);
    const u32 readSocket = 1u << ((dut - 1) & 3);

    auto readBlock = [&](u32 block) {
        BlockPlace at(*this, block);
        return ForEachDie(*this, at, [&](u32 satOut) {
            if (satOut & readSocket)
                return 0;
            for (u32 p = 0; p < m_PagesPerBlock; ++p) {
                const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(block, p);
                u8* destination = nullptr;
                m_bb_mgr_p->PageDataGetRead(block, p, destination, info);
                if (!destination)
                    continue;
                m_flashapi_p->ReadPhaseNotify(1);
                if (PageReadSetup(*this, block, at.dieBlocks, p, false) != 0)
                    return 12;
                m_flashapi_p->ReadPhaseNotify(2);
                PortWordsRead(destination, words);
            }
            return 0;
        });
    };
    int result = ForEachSelectedBlock(*this, first, end, 1, StopCheck::BeforeSelection, readBlock);
    if (result == 0 && m_pOTPInfo)
        result = ReadOTP(info);
    m_flashapi_p->ReadPhaseNotify(1);
    if (ResetDevice() != 0)
        result = 12;
    m_flashapi_p->ReadPhaseNotify(2);
    if (result == 0)
        m_bb_mgr_p->NewImageDataNotify();
    return result;
}

void StdNand::PortWordsRead(u8* data, u32 words)
{
    for (u32 w = 0; w < words; ++w) {
        const u16 v = RegRead16(m_pNandAPI->m_SingleSktPort);
        if (m_DataWidth == 16)
            BeStore16(data + 2 * w, v);
        else
            data[w] = static_cast<u8>(v);
    }
}
