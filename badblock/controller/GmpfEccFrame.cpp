#include "badblock/controller/GmpfEccFrame.h"

#include "badblock/Hamming3.h"
#include "badblock/LineColumnParity.h"
#include "badblock/LinuxBbt.h"

void Compute512_Xil(const u8* buffer, u8 out[3], u32 offset)
{
    const LineColumnParity p = LineColumnParityOf(buffer + offset, 512);
    u32 w = p.Column(0x55) | p.Column(0x33) << 1 | p.Column(0x0F) << 2;
    w |= p.Column(0xAA) << 12 | p.Column(0xCC) << 13 | p.Column(0xF0) << 14;
    for (int k = 0; k < 9; ++k) {
        w |= p.LineClear(k) << (3 + k);
        w |= p.LineSet(k) << (15 + k);
    }
    if (p.Total() == 0)
        w = ~w;
    out[0] = static_cast<u8>(w);
    out[1] = static_cast<u8>(w >> 8);
    out[2] = static_cast<u8>(w >> 16);
}

void Compute512_MPC8313(const u8* buffer, u8 out[3], u32 offset)
{
    EccGen_S(const_cast<u8*>(buffer + offset), out);
}

GmpfEccBbt::GmpfEccBbt(BB_SCHEME_CTOR_PARAMS, const GmpfEccLayout& layout)
    : GmpfEccTables<GmpfFrame>(BB_SCHEME_CTOR_ARGS), m_Layout(layout)
{
    m_QmpFile = BB_FILE;
    m_EccClass = layout.name;
    m_EccTime = layout.time;
    m_GmpfTables = 0;
    m_GmpfNotUsedLines = true;
}

int GmpfEccBbt::BB_TableAnalyzeResult(int, u16**) { return 0; }

bool GmpfEccBbt::GmpfCheckDevice()
{
    if (!m_Tables)
        return true;
    if (m_mainarea_sz_bytes != m_Layout.mainBytes || m_spare_sz_bytes != m_Layout.spareBytes) {
        QmpError(553, __LINE__, "Page Size is not supported");
        return false;
    }
    return GmpfFrame::GmpfCheckDevice();
}

bool GmpfEccBbt::EccTablePage(int s, u32 block, bool main)
{
    const GmpfEccLayout& l = m_Layout;
    u8* buf = m_PageBuf[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    std::memcpy(buf + l.sigAt, main ? kLinuxBbtMainSig : kLinuxBbtMirrorSig, 4);
    buf[l.sigAt + 4] = kLinuxBbtVersion;
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    u32 listed = m_NumListed[s];
    if (listed > m_blk_bad_max + 1)
        listed = m_blk_bad_max + 1;
    for (u32 i = 0; list && i < listed; ++i) {
        const u32 b = list[i].block;
        if (b >= m_dev_blocks || !LinuxBbtClearPair(buf, m_mainarea_sz_bytes, b, LINUX_BBT_LINEAR))
            continue;
        EccEntryLine(s, block, b, b / 4, buf[b / 4]);
    }
    if (m_dev_word_size == 2 && (!l.swapUnlessOption8 || m_ProgApi_p->JobOptionGet(8) == 0))
        SwapEndianBuff(buf, m_page_sz_bytes);
    if (l.code == GMPF_ECC_NONE)
        return true;
    for (u32 i = 0; i < m_page_sz_bytes / 512; ++i) {
        u8* code = buf + l.codeAt + 3 * i;
        if (l.code == GMPF_ECC_XILINX)
            Compute512_Xil(buf, code, 512 * i);
        else
            Compute512_MPC8313(buf, code, 512 * i);
        if (m_AlgDebug != 0)
            BBEventLogf("ecc-tbl0Check %X %X %X %X   %X %X %X", buf[0], buf[1], buf[2], buf[3], code[0],
                        code[1], code[2]);
    }
    return true;
}
