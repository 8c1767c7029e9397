/*
 * Computes a set of fixed BCH codes, each pairing a compile-time generator with a bit order for
 * reading the message and one for writing the parity. Each encoder runs its own Remainder over a
 * constant table, so no state passes between calls. Bch4LsbCut adds a bitwise tail for messages
 * cut inside a byte, and VqBch1kSectors spreads a page out to make room for the codes.
 */
#include "badblock/BchPackings.h"

#include <cstring>

#include "badblock/BchEngine.h"

namespace {

using VqGen = bch::Generator<14, 0x402B, 18>;
using Gf13T4 = bch::Generator<13, 0x201B, 4>;
using Gf13T8 = bch::Generator<13, 0x201B, 8>;
using Gf13T12 = bch::Generator<13, 0x201B, 12>;
using IceraGen = bch::Generator<13, 0x25AF, 4>;

static_assert(VqGen::kDegree == 252 && Gf13T4::kDegree == 52 && Gf13T8::kDegree == 104 &&
                  Gf13T12::kDegree == 156 && IceraGen::kDegree == 52,
              "generator degrees");

// Degree-52 remainder of an LSB-first message of at most kBch4MaxMessageBits bits,
// packed from x^51 down, LSB first, into 8 bytes. Whole bytes go through the engine, the
// bits of a cut byte one at a time.
template <class Gen>
void Bch4LsbCut(const u8* data, u32 length, u8* ecc)
{
    // A remainder of bits modulo 8 arises only when the limit cuts the message, so data[whole] is
    // then still inside the input.
    const u64 bits = u64(length) * 8 > kBch4MaxMessageBits ? kBch4MaxMessageBits : u64(length) * 8;
    const u32 whole = static_cast<u32>(bits / 8);
    bch::Remainder rem(bch::RowsOf<Gen>::table);
    rem.FeedLsbFirst(data, whole);
    if (bits % 8 == 0) {
        rem.PackHighFirst(ecc, 8, 51, false);
        return;
    }
    u64 r = 0, g = 0;
    for (int j = 0; j < 52; ++j) {
        r |= u64(rem.Coefficient(j)) << j;
        g |= u64(Gen::value.c[j] & 1) << j;
    }
    // Each step multiplies r by x and adds one message bit at the top. The x^52 term that would
    // arise is replaced by g, which holds the generator without that term.
    for (u32 k = 0; k < bits % 8; ++k) {
        const u64 f = ((data[whole] >> k) & 1u) ^ ((r >> 51) & 1u);
        r = (r << 1) & ((u64(1) << 52) - 1);
        if (f)
            r ^= g;
    }
    std::memset(ecc, 0, 8);
    for (int i = 0; i < 52; ++i)
        if ((r >> (51 - i)) & 1u)
            ecc[i / 8] = static_cast<u8>(ecc[i / 8] | (1u << (i % 8)));
}

} // namespace

void Ecc_bch_1kIn_Out32Byte(const u8* sector, u8* ecc)
{
    bch::Remainder rem(bch::RowsOf<VqGen>::table);
    rem.FeedLsbFirst(sector, kVqBch1kSector);
    rem.PackHighFirst(ecc, kVqBch1kEcc, 251, false);
}

void VqBch1kSectors(u8* page, u32 sectors)
{
    // From the last sector down, so that no sector is overwritten before it is coded.
    for (u32 m = sectors; m-- > 0;) {
        // With two sectors, sector 1 moves up first; the code of sector 0 then lands where sector
        // 1 began.
        u8 ecc[kVqBch1kEcc];
        Ecc_bch_1kIn_Out32Byte(page + kVqBch1kSector * m, ecc);
        std::memmove(page + kVqBch1kStride * m, page + kVqBch1kSector * m, kVqBch1kSector);
        std::memcpy(page + kVqBch1kStride * m + kVqBch1kSector, ecc, kVqBch1kEcc);
    }
}

void GenEccReConstruct(u8* page) { VqBch1kSectors(page, 2); }

void T7310Bch4Ecc(u8* ecc, const u8* data, u32 length)
{
    bch::Remainder rem(bch::RowsOf<Gf13T4>::table);
    // The 52 bits fill six bytes and the high half of the seventh, whose low four bits stay 0.
    rem.FeedMsbFirst(data, length);
    rem.PackHighFirst(ecc, 7, 51, true);
}

int Bch7Ecc(const u8* data, u32 length, u8* ecc)
{
    if (length > kBch7EccUnit)
        return -1;
    T7310Bch4Ecc(ecc, data, length);
    return 7;
}

void Bch8Ecc13(const u8* data, u32 length, u8* ecc)
{
    bch::Remainder rem(bch::RowsOf<Gf13T8>::table);
    rem.FeedLsbFirst(data, length);
    rem.PackHighFirst(ecc, 13, 103, false);
}

void Ecc_13B_BCH(const u8* data, u8* ecc, u32 length)
{
    // The remainder is that of Bch8Ecc13, but bit i of the output is the coefficient of x^i
    // instead of x^(103 - i).
    bch::Remainder rem(bch::RowsOf<Gf13T8>::table);
    rem.FeedLsbFirst(data, length);
    rem.PackLowFirst(ecc, 13, 0, false);
}

void VqssBch8Ecc(const u8* data, u8* ecc, u32 length)
{
    bch::Remainder rem(bch::RowsOf<Gf13T8>::table);
    rem.FeedMsbFirst(data, length);
    rem.PackHighFirst(ecc, 13, 103, true);
}

void Mx51Ecc14(const u8* data, u8* ecc)
{
    // Inverting both message and code makes a unit of all 0xFF bytes, as in erased flash, a zero
    // message with a zero remainder, so its stored code is all 0xFF too.
    u8 unit[kMx51EccUnit];
    for (u32 i = 0; i < kMx51EccUnit; ++i)
        unit[i] = static_cast<u8>(~data[i]);
    u8 code[kMx51EccBytes];
    VqssBch8Ecc(unit, code, kMx51EccUnit);
    for (u32 i = 0; i + 1 < kMx51EccBytes; ++i)
        code[i] = static_cast<u8>(~code[i]);
    code[kMx51EccBytes - 1] = 0xFF;
    // Swapping within pairs needs an even kMx51EccBytes and puts the 0xFF filler next to last.
    for (u32 i = 0; i < kMx51EccBytes; i += 2) {
        ecc[i] = code[i + 1];
        ecc[i + 1] = code[i];
    }
}

void Bch12Ecc(const u8* data, u8* ecc, u32 length)
{
    bch::Remainder rem(bch::RowsOf<Gf13T12>::table);
    rem.FeedMsbFirst(data, length);
    rem.PackHighFirst(ecc, 20, 155, true);
}

void BCH_4bits_m13(const u8* data, u8* ecc, u32 length) { Bch4LsbCut<Gf13T4>(data, length, ecc); }

void IceraBch4Parity(const u8* data, u8* ecc, u32 length) { Bch4LsbCut<IceraGen>(data, length, ecc); }
