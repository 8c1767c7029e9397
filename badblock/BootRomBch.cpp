/*
 * Holds two routes to one kind of parity. A BCH object works on arrays with one 0/1 coefficient
 * per element: its constructor inverts the power table into logTable, multiplies the generator up
 * from the root table in logarithm form, then turns it into bits, and encode divides by those
 * bits. CalBootRomEcc needs no object and feeds packed bytes to the shared remainder engine. The
 * powers and roots are built at compile time, and the assertions tie the sizes of both routes
 * together.
 */
#include "badblock/BootRomBch.h"

#include "badblock/BchEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kFieldPoly = 0x8003; // x^15 + x + 1
constexpr int kT = 16;
constexpr u32 kDataBytes = 2080;
constexpr u32 kParityBytes = 30;

using BootField = bch::Field<15, kFieldPoly>;
using BootGenerator = bch::Generator<15, kFieldPoly, kT>;

static_assert(BootGenerator::kDegree == BCH::kRoots, "generator degree");
// 8 x 2080 data bits plus 240 parity bits make 16880 coefficients, so the highest degree is 16879.
static_assert(8 * kDataBytes + BCH::kRoots == BCH::kMessageDegree + 1, "message size");
static_assert(8 * kParityBytes == BCH::kRoots, "parity size");

struct RootTable {
    s32 v[BCH::kRoots];
    s32 count;
};

// The union of the cosets of 1, 3, .., 2t - 1 modulo 2^15 - 1, ascending.
constexpr RootTable MakeRoots()
{
    constexpr s32 n = (1 << 15) - 1;
    bool mark[n] = {};
    for (s32 i = 1; i < 2 * kT; i += 2) {
        s32 j = i;
        // Doubling runs through one coset until it returns to its start: 1, 2, 4, .., 16384, then
        // 32768 mod 32767 = 1, which is 15 members. Sixteen such cosets give the 240 roots.
        do {
            mark[j] = true;
            j = (2 * j) % n;
        } while (j != i);
    }
    RootTable r{};
    for (s32 z = 0; z < n; ++z)
        if (mark[z]) {
            // The count goes on rising past the array's end, so the assertion on it can notice too
            // many roots.
            if (r.count < BCH::kRoots)
                r.v[r.count] = z;
            ++r.count;
        }
    return r;
}

constexpr RootTable kRootTable = MakeRoots();
static_assert(kRootTable.count == BCH::kRoots, "root count");

// Only the powers go into the image; the field's logarithms serve the compile-time
// construction.
struct ExpTable {
    s32 v[32768];
};

constexpr ExpTable MakeExp()
{
    ExpTable t{};
    for (s32 i = 0; i < 32768; ++i)
        t.v[i] = BootField::value.exp[i];
    return t;
}

constexpr ExpTable kExp = MakeExp();

} // namespace

const s32 (&BCH::exp2IntConversionTable)[32768] = kExp.v;
const s32 (&BCH::root)[BCH::kRoots] = kRootTable.v;

BCH::BCH()
{
    constexpr s32 n = (1 << 15) - 1;
    for (s32 i = 0; i < n; ++i)
        logTable[exp2IntConversionTable[i]] = i;
    // Zero is no power of alpha, so the loop never sets this entry. Together with power entry
    // 32767 being 0, it lets add() handle zero without a special case.
    logTable[0] = kLogZero;

    // generator = product of (x + alpha^r) over the roots, in logarithm form
    s32 work[kRoots + 1];
    // Logarithm 0 is the element 1, so the product starts as the constant 1.
    generator[0] = 0;
    for (s32 i = 0; i < kRoots; ++i) {
        const s32 factor[2] = {root[i], 0};
        // polyMult clears its output before reading its inputs, hence the separate work array.
        polyMult(generator, i, factor, 1, work);
        for (s32 k = 0; k <= i + 1; ++k)
            generator[k] = work[k];
    }
    generatorToBits();
}

void BCH::generatorToBits()
{
    for (s32 k = 0; k <= kRoots; ++k) {
        // The finished product has coefficients 0 and 1 only, whose logarithms are kLogZero and 0.
        if (generator[k] == 0)
            generator[k] = 1;
        else if (generator[k] == kLogZero)
            generator[k] = 0;
        else
            dbgprintf("BCH constructor error!\n");
    }
}

s32 BCH::multiply(s32 a, s32 b)
{
    // Zero must be caught before the reduction, since kLogZero is also the modulus and would
    // vanish in it. For nonzero elements the sum wraps: 32766 + 1 gives 0, the logarithm of 1.
    if (a == kLogZero || b == kLogZero)
        return kLogZero;
    return (a + b) % kLogZero;
}

s32 BCH::add(s32 a, s32 b)
{
    return logTable[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]];
}

void BCH::polyMult(const s32* p, s32 dp, const s32* q, s32 dq, s32* out)
{
    for (s32 k = 0; k <= dp + dq; ++k)
        out[k] = kLogZero;
    for (s32 i = 0; i <= dp; ++i)
        for (s32 j = 0; j <= dq; ++j)
            out[i + j] = add(out[i + j], multiply(p[i], q[j]));
}

void BCH::findRemainderGF2(const s32* message, s32 degMessage, const s32* divisor,
                           s32 degDivisor, s32* remainder)
{
    // Long division from the top degree down, as a shift register of degDivisor bits.
    for (s32 j = 0; j < degDivisor; ++j)
        remainder[j] = 0;
    for (s32 i = degMessage; i >= 0; --i) {
        const s32 feedback = degDivisor > 0 ? remainder[degDivisor - 1] : 0;
        // Going downwards keeps remainder[j - 1] at its old value until it has been used.
        for (s32 j = degDivisor - 1; j > 0; --j)
            remainder[j] = remainder[j - 1] ^ (feedback ? divisor[j] : 0);
        if (degDivisor > 0)
            remainder[0] = message[i] ^ (feedback ? divisor[0] : 0);
    }
}

void BCH::encode(s32* message, s32* remainder)
{
    // The low 240 places belong to the parity. They must be zero because the division takes the
    // message as it stands, without multiplying it by x^240.
    for (s32 k = 0; k < kRoots; ++k)
        message[k] = 0;
    findRemainderGF2(message, kMessageDegree, generator, kRoots, remainder);
}

void CalBootRomEcc(const u8* data, u8* ecc)
{
    // Bit 0 of data[0] is the highest message coefficient; the parity holds x^0 .. x^239
    // from bit 7 of ecc[0] on.
    bch::Remainder rem(bch::RowsOf<BootGenerator>::table);
    rem.FeedLsbFirst(data, kDataBytes);
    rem.PackLowFirst(ecc, kParityBytes, 0, true);
}
