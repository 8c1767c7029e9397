/*
 * Makes several Hamming code layouts from the same values: one pass of LineColumnParityOf collects
 * the parities, and the packers only rearrange them. EccGen3 and make_ecc_512 leave their result
 * in the shared ecc_gen, so a second call overwrites the first; the others write to the caller's
 * buffer. The 16-byte spare image takes an extra step, in which stream_split separates odd and
 * even bits before yaffs_ECCCalculate codes the two halves.
 */
#include "badblock/Hamming3.h"

#include "badblock/ByteTable.h"
#include "badblock/LineColumnParity.h"

u8 ecc_gen[3];

namespace {

constexpr u32 kSectorBytes = 512;

// Byte 0 = LP(3,1) LP(3,0) .. LP(0,1) LP(0,0), byte 1 the same for address bits 7..4,
// byte 2 = CP5 CP4 CP3 CP2 CP1 CP0 LP(8,1) LP(8,0) (bit 7 first).
void PackHamming3(const LineColumnParity& p, u8 invert, u8* out)
{
    u32 lines = 0;
    // Address bit k fills bits 2k (clear) and 2k + 1 (set). Nine address bits give 18 bits, so two
    // spill into byte 2 below the six column parities.
    for (int k = 0; k < 9; ++k)
        lines |= (p.LineClear(k) | (p.LineSet(k) << 1)) << (2 * k);
    const u32 cols = p.Column(0x55) | (p.Column(0xAA) << 1) | (p.Column(0x33) << 2) |
                     (p.Column(0xCC) << 3) | (p.Column(0x0F) << 4) | (p.Column(0xF0) << 5);
    out[0] = static_cast<u8>(lines ^ invert);
    out[1] = static_cast<u8>((lines >> 8) ^ invert);
    out[2] = static_cast<u8>(((lines >> 16) | (cols << 2)) ^ invert);
}

constexpr u32 ParityOf(u32 v)
{
    u32 p = 0;
    for (; v != 0; v >>= 1)
        p ^= v & 1u;
    return p;
}

// The parity table of yaffs_ECCCalculate, by its rule: bit 0 = parity of v, bit 1 = 0,
// bits 2..7 = parities of v & 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0.
constexpr ByteTable kYaffsParity = MakeByteTable([](u32 v) {
    const u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    u32 e = ParityOf(v);
    for (int i = 0; i < 6; ++i)
        e |= ParityOf(v & masks[i]) << (2 + i);
    return e;
});

// For a byte v: its odd bits 7,5,3,1 in bits 3..0 (low nibble) and its even bits 6,4,2,0
// in bits 7..4.
constexpr ByteTable kSplit = MakeByteTable([](u32 v) {
    u32 e = 0;
    // For example 0xC1 has bits 7, 6 and 0 set; they go to bits 3, 7 and 4, giving 0x98.
    for (int k = 0; k < 4; ++k)
        e |= (((v >> (2 * k + 1)) & 1u) << k) | (((v >> (2 * k)) & 1u) << (4 + k));
    return e;
});

// Bits k of the first and of the second stream's value, as two bits (first one high).
inline u32 Pair(u32 first, u32 second, int k)
{
    return (((first >> k) & 1u) << 1) | ((second >> k) & 1u);
}

} // namespace

void EccGen3(const u8* data, bool invert)
{
    PackHamming3(LineColumnParityOf(data, kSectorBytes), invert ? 0xFF : 0x00, ecc_gen);
}

void Hamming3Pack(const u8* data, const u8 bits[24], u8* out)
{
    const LineColumnParity p = LineColumnParityOf(data, kSectorBytes);
    static const u8 kColumns[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int i = 0; i < 3; ++i) {
        u32 v = 0;
        for (int j = 0; j < 8; ++j) {
            // Names below 18 are line parities, with the low bit choosing set or clear: 5 is
            // LineSet(2). Name 20 is CP2, mask 0x33. Names must stay below 24, the end of the
            // column table.
            const u8 b = bits[8 * i + j];
            const u32 parity = b >= Cp(0) ? p.Column(kColumns[b - Cp(0)])
                                          : (b & 1u ? p.LineSet(b >> 1) : p.LineClear(b >> 1));
            v = v << 1 | parity;
        }
        out[i] = static_cast<u8>(~v);
    }
}

void EccGen_S(u8* data, u8* ecc)
{
    PackHamming3(LineColumnParityOf(data, kSectorBytes), 0xFF, ecc);
}

void make_ecc_512(u8* data)
{
    // Reordering the bytes within a word changes addresses but not the column parities, so the
    // parities are corrected afterwards and the data is not moved.
    PackHamming3(LineColumnParityOf(data, kSectorBytes).AddressXor(3), 0x00, ecc_gen);
}

void stream_split(u16* data, u8* streamA, u8* streamB)
{
    const u8* d = reinterpret_cast<const u8*>(data);
    for (u32 n = 0; n < kSectorBytes / 2; ++n) {
        const u32 lo = kSplit[d[2 * n]];
        const u32 hi = kSplit[d[2 * n + 1]];
        // The high byte supplies the upper nibble of both streams: word 0x8000 gives streamA 0x80,
        // and word 0x0001 gives streamB 0x01.
        streamA[n] = static_cast<u8>(((hi & 0x0F) << 4) | (lo & 0x0F));
        streamB[n] = static_cast<u8>((hi & 0xF0) | (lo >> 4));
    }
}

void yaffs_ECCCalculate(const u8* streamA, const u8* streamB, u8* ecc)
{
    // Per stream: column parities (C), the XOR of the indices of the odd-parity bytes (L)
    // and of their complements (L').
    u32 col[2], line[2], lineInv[2];
    const u8* streams[2] = {streamA, streamB};
    for (int s = 0; s < 2; ++s) {
        const LineColumnParity p = LineColumnParityOf(streams[s], kSectorBytes / 2);
        // Parity is linear, so one lookup on the XOR of all bytes gives the column parities of the
        // whole stream.
        col[s] = kYaffsParity[p.column];
        line[s] = p.oddLines & 0xFF;
        // Each odd-parity byte adds its index to L and the complement to L'. The two differ by
        // 0xFF per byte, which cancels unless the number of such bytes is odd.
        lineInv[s] = line[s] ^ (p.Total() ? 0xFF : 0x00);
    }
    auto pairs = [](const u32* v, int k) { return Pair(v[0], v[1], k); };

    for (int i = 0; i < 16; ++i)
        ecc[i] = 0xFF;
    ecc[8] = static_cast<u8>((pairs(lineInv, 4) << 6) | (pairs(lineInv, 3) << 4) |
                             (pairs(lineInv, 2) << 2) | pairs(lineInv, 1));
    ecc[9] = static_cast<u8>((pairs(lineInv, 0) << 6) | (pairs(col, 6) << 4) |
                             (pairs(col, 4) << 2) | pairs(col, 2));
    ecc[10] = static_cast<u8>((pairs(line, 1) << 6) | (pairs(line, 0) << 4) |
                              (pairs(col, 7) << 2) | pairs(col, 5));
    ecc[11] = static_cast<u8>((pairs(col, 3) << 6) | (pairs(lineInv, 7) << 4) |
                              (pairs(lineInv, 6) << 2) | pairs(lineInv, 5));
    // The upper four bits of this byte stay 0. A sector of 0xFF bytes has even parity throughout
    // and gives 0x00 in bytes 8 to 13.
    ecc[12] = static_cast<u8>((pairs(line, 7) << 2) | pairs(line, 6));
    ecc[13] = static_cast<u8>((pairs(line, 5) << 6) | (pairs(line, 4) << 4) |
                              (pairs(line, 3) << 2) | pairs(line, 2));
}

void EccGen_OWD6B(u16* data, u8* ecc)
{
    u8 streams[kSectorBytes];
    stream_split(data, streams, streams + kSectorBytes / 2);
    yaffs_ECCCalculate(streams, streams + kSectorBytes / 2, ecc);
}

void Compute256(const u8* data, u8* ecc)
{
    const LineColumnParity p = LineColumnParityOf(data, 256);
    // With only bit 3 of byte 5 set, a = 0x05, b = 0xFA, e = 3 and f = 4. The interleaved lines
    // are 0x5566 and the columns 0x1A, so the code is AA 99 97.
    const u32 a = p.oddLines & 0xFFu;
    const u32 b = a ^ (p.Total() ? 0xFFu : 0x00u);
    const u32 e = static_cast<u32>(p.BitAddressXor() & 7u);
    const u32 f = e ^ (p.Total() ? 7u : 0u);
    u32 lines = 0; // a7 b7 a6 b6 .. a0 b0
    for (int k = 7; k >= 0; --k)
        lines = (lines << 2) | Pair(a, b, k);
    u32 cols = 0; // e2 f2 e1 f1 e0 f0
    for (int k = 2; k >= 0; --k)
        cols = (cols << 2) | Pair(e, f, k);
    ecc[0] = static_cast<u8>(~(lines >> 8));
    ecc[1] = static_cast<u8>(~lines);
    ecc[2] = static_cast<u8>(~(cols << 2));
}

void ECC_Hamming_3BYTE(const u8* data, u8* ecc, int width)
{
    LineColumnParity p = LineColumnParityOf(data, kHamming3Sector);
    if (width == 2)
        p = p.AddressXor(1);
    // A bit address in 512 bytes has 12 bits. With only bit 0 of byte 1 set, n = 8 and the code is
    // F7 08 0F; width 2 moves that byte to address 0 and gives FF 00 0F.
    const u32 n = static_cast<u32>(p.BitAddressXor());
    const u32 odd = p.Total();
    ecc[0] = static_cast<u8>((odd ? 0xFFu : 0u) ^ (n & 0xFFu));
    ecc[1] = static_cast<u8>(n & 0xFFu);
    ecc[2] = static_cast<u8>((((n >> 8) & 0x0Fu) << 4) | ((odd ? 0x0Fu : 0u) ^ ((n >> 8) & 0x0Fu)));
}

void AbCode256(const u8* chunk, u8 out[4])
{
    const LineColumnParity p = LineColumnParityOf(chunk, kAbCodeChunk);
    // 256 bytes hold 2048 bits, so bit numbers need 11 bits and the top five bits of out[1] and
    // out[3] are 0.
    const u32 a = static_cast<u32>(p.BitAddressXor()) & 0x7FFu;
    const u32 b = (p.Total() ? 0x7FFu : 0u) ^ a;
    out[0] = static_cast<u8>(a);
    out[1] = static_cast<u8>(a >> 8);
    out[2] = static_cast<u8>(b);
    out[3] = static_cast<u8>(b >> 8);
}
