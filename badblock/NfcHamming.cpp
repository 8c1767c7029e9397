#include "badblock/NfcHamming.h"

#include "badblock/LineColumnParity.h"

namespace {

// Column parities C0..C5 by bit mask.
const u8 kColumns[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};

// Bits 2i, 2i + 1 of the pair list = (clear, set) line parities of address bit k[i]; the
// column parities from bit `columnAt`.
u32 Pack(const LineColumnParity& p, const int* lineBits, int lines, int columnAt, int line0At)
{
    u32 v = 0;
    for (int i = 0; i < lines; ++i)
        v |= (p.LineClear(lineBits[i]) << (2 * i)) | (p.LineSet(lineBits[i]) << (2 * i + 1));
    for (int c = 0; c < 6; ++c)
        v |= p.Column(kColumns[c]) << (columnAt + c);
    v |= (p.LineClear(0) << line0At) | (p.LineSet(0) << (line0At + 1));
    return v;
}

} // namespace

void make_ecc_512byte(const u8* data, u8 code[3])
{
    static const int kLines[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const u32 v = ~Pack(LineColumnParityOf(data, 512), kLines, 8, 16, 22) & 0xFFFFFFu;
    code[0] = static_cast<u8>(v);
    code[1] = static_cast<u8>(v >> 8);
    code[2] = static_cast<u8>(v >> 16);
}

void make_ecc_3byte(const u8* data, u8 code[2])
{
    static const int kLines[1] = {1};
    const u32 v = ~Pack(LineColumnParityOf(data, 3), kLines, 1, 2, 8) & 0x3FFu;
    code[0] = static_cast<u8>(v);
    code[1] = static_cast<u8>(v >> 8);
}
