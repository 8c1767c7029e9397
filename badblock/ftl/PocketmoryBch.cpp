/*
 * Computes the 53-bit spare code of a 512-byte sector by table-driven polynomial division. The
 * generator is built at compile time from the t = 4 BCH generator, and the static_assert stops the
 * build if any coefficient differs.
 */
#include "badblock/ftl/PocketmoryBch.h"

#include "badblock/BchEngine.h"

namespace {

using Gf13T4 = bch::Generator<13, 0x201B, 4>;

constexpr int kGenDegree = Gf13T4::kDegree + 1;

// The narrow-sense t = 4 generator times (x + 1).
constexpr bch::BinaryPoly<kGenDegree> TimesXPlusOne()
{
    bch::BinaryPoly<kGenDegree> g{};
    g.binary = true;
    // Multiplying by x + 1 XORs each coefficient with the one below it: 1 + x + x^3 becomes 1 +
    // x^2 + x^3 + x^4.
    for (int k = 0; k <= kGenDegree; ++k) {
        const s32 low = k <= Gf13T4::kDegree ? Gf13T4::value.c[k] : 0;
        const s32 high = k > 0 ? Gf13T4::value.c[k - 1] : 0;
        g.c[k] = low ^ high;
    }
    return g;
}

struct PocketmoryGen {
    static constexpr int kDegree = kGenDegree;
    static constexpr bch::BinaryPoly<kDegree> value = TimesXPlusOne();
};

constexpr bool GeneratorIs(u64 bits)
{
    for (int k = 0; k <= PocketmoryGen::kDegree; ++k)
        if (static_cast<u64>(PocketmoryGen::value.c[k]) != ((bits >> k) & 1u))
            return false;
    // Rejects constants with bits above the degree, which the loop does not look at.
    return (bits >> (PocketmoryGen::kDegree + 1)) == 0;
}
static_assert(PocketmoryGen::kDegree == 53 && GeneratorIs(0x3CF650C4FC8BFDull), "PocketMory BCH generator");

} // namespace

void PocketmoryBch(const u8* data, u8 code[kPocketmoryBchBytes])
{
    bch::Remainder rem(bch::RowsOf<PocketmoryGen>::table);
    rem.FeedMsbFirst(data, kPocketmoryBchSector);
    rem.PackHighFirst(code, kPocketmoryBchBytes, PocketmoryGen::kDegree - 1, true);
}
