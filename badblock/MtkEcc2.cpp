/*
 * Packs line and column parities into 3 bytes for 256 data bytes or 2 bytes for 8. Both functions
 * collect the plain parities first and complement them once at the end, where the masks also
 * settle the fixed bits.
 */
#include "badblock/MtkEcc2.h"

#include "badblock/LineColumnParity.h"

namespace {

// Column parities c0^c2^c4^c6, c0^c1^c4^c5, c0^c1^c2^c3 and c1^c3^c5^c7, c2^c3^c6^c7,
// c4^c5^c6^c7.
struct Columns {
    u32 e0, e1, e2, o0, o1, o2;
};

Columns ColumnsOf(const LineColumnParity& l)
{
    return {l.Column(0x55), l.Column(0x33), l.Column(0x0F), l.Column(0xAA), l.Column(0xCC), l.Column(0xF0)};
}

} // namespace

void make_ecc_256_ECC2(const u8* data, u8 out[3])
{
    const LineColumnParity l = LineColumnParityOf(data, 256);
    const Columns c = ColumnsOf(l);
    u32 b0 = 0;
    // Index bits 1..7 fill bits 0..6; the parity for index bit 0 goes to bit 7 of b1 instead.
    for (int k = 1; k <= 7; ++k)
        b0 |= l.LineClear(k) << (k - 1);
    const u32 b1 = l.LineSet(5) | l.LineSet(6) << 1 | l.LineSet(7) << 2 | c.e0 << 4 | c.e1 << 5 | c.e2 << 6 |
                   l.LineClear(0) << 7;
    u32 b2 = c.o0 | c.o1 << 1 | c.o2 << 2;
    for (int k = 0; k <= 4; ++k)
        b2 |= l.LineSet(k) << (3 + k);
    out[0] = static_cast<u8>(~b0 & 0x7F);
    // Bit 3 of b1 carries no parity, and the mask stores it as 0 where the complement would give
    // 1.
    out[1] = static_cast<u8>(~b1 & 0xF7);
    out[2] = static_cast<u8>(~b2);
}

void make_ecc_8_ECC2(const u8* data, u8 out[2])
{
    const LineColumnParity l = LineColumnParityOf(data, 8);
    const Columns c = ColumnsOf(l);
    const u32 b0 = c.e0 | c.e1 << 1 | c.e2 << 2 | l.LineClear(0) << 3 | l.LineClear(1) << 4 | l.LineClear(2) << 5 |
                   l.Total() << 6;
    const u32 b1 = c.o0 | c.o1 << 1 | c.o2 << 2 | l.LineSet(0) << 3 | l.LineSet(1) << 4 | l.LineSet(2) << 5;
    out[0] = static_cast<u8>(~b0 & 0x7F);
    // Bit 6 is forced to 1 and bit 7 to 0: with every parity 0 this is 0x3F | 0x40 = 0x7F.
    out[1] = static_cast<u8>((~b1 & 0x3F) | 0x40);
}
