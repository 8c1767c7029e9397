// Binary BCH codes: field tables, generator polynomials and byte-wise remainder tables,
// all built at compile time from their rules, and the table-driven remainder engine
// that every binary BCH encoder of the module is a packing over.
//
// Polynomials over GF(2) are arrays of 0/1 coefficients, the coefficient of x^0 first.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/Types.h"

namespace bch {

// ---- GF(2^M) ---------------------------------------------------------------------------

// exp[i] = alpha^i for i < n = 2^M - 1 and exp[n] = 0; log[alpha^i] = i and log[0] = n,
// so that n stands for the logarithm of zero. alpha is a root of `poly` (bit i = the
// coefficient of x^i, x^M included).
template <int M>
struct FieldTables {
    static constexpr s32 kOrder = (1 << M) - 1;
    s32 exp[1 << M];
    s32 log[1 << M];
    bool primitive;
};

template <int M>
constexpr FieldTables<M> MakeField(u32 poly)
{
    FieldTables<M> f{};
    f.primitive = true;
    u32 v = 1;
    for (s32 i = 0; i < f.kOrder; ++i) {
        if (i != 0 && v == 1)
            f.primitive = false;
        f.exp[i] = static_cast<s32>(v);
        f.log[v] = i;
        v <<= 1;
        if (v & (1u << M))
            v ^= poly;
    }
    f.exp[f.kOrder] = 0;
    f.log[0] = f.kOrder;
    return f;
}

template <int M, u32 Poly>
struct Field {
    static constexpr FieldTables<M> value = MakeField<M>(Poly);
    static_assert(value.primitive, "field polynomial is not primitive");
};

// ---- cyclotomic cosets and generators --------------------------------------------------

// Size of the coset {i * 2^j mod n}, and whether i is its least member.
constexpr s32 CosetSize(s32 i, s32 n)
{
    s32 size = 0;
    s32 j = i;
    do {
        j = (2 * j) % n;
        ++size;
    } while (j != i);
    return size;
}

constexpr bool CosetLeader(s32 i, s32 n)
{
    s32 j = i;
    do {
        if (j < i)
            return false;
        j = (2 * j) % n;
    } while (j != i);
    return true;
}

// Degree of the narrow-sense generator for t errors: the sum of the sizes of the distinct
// cosets of 1 .. 2t.
constexpr int GeneratorDegree(int m, int t)
{
    const s32 n = (1 << m) - 1;
    int d = 0;
    for (s32 i = 1; i <= 2 * t; ++i)
        if (CosetLeader(i, n))
            d += CosetSize(i, n);
    return d;
}

template <int Degree>
struct BinaryPoly {
    static constexpr int kDegree = Degree;
    s32 c[Degree + 1];
    bool binary; // every coefficient came out 0 or 1
};

// Minimal polynomial of alpha^i: the product of (x + alpha^j) over the coset of i, in
// field elements while it is built; `coef` receives its binary coefficients.
template <int M>
constexpr bool MinimalPoly(const FieldTables<M>& f, s32 i, s32 (&coef)[M + 1], int& degree)
{
    const s32 n = f.kOrder;
    s32 e[M + 1] = {1};
    degree = 0;
    s32 j = i;
    do {
        // e(x) *= (x + alpha^j)
        for (int k = degree + 1; k >= 0; --k) {
            const s32 low = (k <= degree && e[k] != 0) ? f.exp[(f.log[e[k]] + j) % n] : 0;
            e[k] = (k > 0 ? e[k - 1] : 0) ^ low;
        }
        ++degree;
        j = (2 * j) % n;
    } while (j != i);
    bool binary = true;
    for (int k = 0; k <= M; ++k) {
        binary = binary && (e[k] == 0 || e[k] == 1);
        coef[k] = e[k];
    }
    return binary;
}

// The narrow-sense binary BCH generator of GF(2^M)/Poly for t errors: the product of the
// distinct minimal polynomials of alpha^1 .. alpha^(2t).
template <int M, u32 Poly, int T>
struct Generator;

template <int M, u32 Poly>
struct Generator<M, Poly, 0> {
    static constexpr int kDegree = 0;
    static constexpr BinaryPoly<0> value = {{1}, true};
};

template <int M, u32 Poly, int T>
constexpr BinaryPoly<GeneratorDegree(M, T)> ExtendGenerator()
{
    using Prev = Generator<M, Poly, T - 1>;
    BinaryPoly<GeneratorDegree(M, T)> g{};
    g.binary = Prev::value.binary;
    for (int k = 0; k <= Prev::kDegree; ++k)
        g.c[k] = Prev::value.c[k];
    const s32 n = (1 << M) - 1;
    const s32 i = 2 * T - 1; // 2T is even: its coset is that of T
    if (!CosetLeader(i, n))
        return g;
    s32 mp[M + 1] = {};
    int dm = 0;
    g.binary = MinimalPoly<M>(Field<M, Poly>::value, i, mp, dm) && g.binary;
    s32 prod[GeneratorDegree(M, T) + 1] = {};
    for (int a = 0; a <= Prev::kDegree; ++a)
        if (Prev::value.c[a])
            for (int b = 0; b <= dm; ++b)
                prod[a + b] ^= mp[b];
    for (int k = 0; k <= Prev::kDegree + dm; ++k)
        g.c[k] = prod[k];
    return g;
}

template <int M, u32 Poly, int T>
struct Generator {
    static constexpr int kDegree = GeneratorDegree(M, T);
    static constexpr BinaryPoly<kDegree> value = ExtendGenerator<M, Poly, T>();
    static_assert(value.binary, "generator coefficient other than 0 or 1");
};

// ---- byte-wise remainder tables --------------------------------------------------------

// The remainder register: Degree bits, left-justified in Words 64-bit words, word 0 the
// most significant; the coefficient of x^(Degree-1) is bit 63 of word 0 and the bits
// below x^0 are zero.
constexpr int kMaxWords = 16;

template <int Words>
struct RemainderRows {
    // Row v (Words words) = v(x) * x^Degree mod g(x), v's bit b the coefficient of x^b.
    u64 v[256 * Words];
    // The top byte of every row, which alone decides the next row.
    u8 top[256];
};

template <int Words, int Degree>
constexpr RemainderRows<Words> MakeRows(const s32 (&g)[Degree + 1])
{
    static_assert(Degree >= 8 && Degree <= 64 * Words && Words <= kMaxWords,
                  "remainder register size");
    RemainderRows<Words> rows{};
    u64 basis[8][Words] = {};
    // basis[0] = x^Degree mod g = g without its top term
    for (int j = 0; j < Degree; ++j)
        if (g[j]) {
            const int p = 64 * Words - Degree + j;
            basis[0][Words - 1 - p / 64] |= u64(1) << (p % 64);
        }
    for (int b = 1; b < 8; ++b) {
        const bool top = (basis[b - 1][0] >> 63) != 0;
        for (int w = 0; w < Words; ++w) {
            const u64 below = w + 1 < Words ? basis[b - 1][w + 1] >> 63 : 0;
            basis[b][w] = (basis[b - 1][w] << 1) | below;
            if (top)
                basis[b][w] ^= basis[0][w];
        }
    }
    for (int v = 1; v < 256; ++v) {
        int low = 0;
        while (!((v >> low) & 1))
            ++low;
        const int rest = v & (v - 1);
        for (int w = 0; w < Words; ++w)
            rows.v[v * Words + w] = rows.v[rest * Words + w] ^ basis[low][w];
        rows.top[v] = static_cast<u8>(rows.v[v * Words] >> 56);
    }
    return rows;
}

struct RemainderTable {
    s32 degree;
    s32 words;
    const u64* rows;
    const u8* top;
};

// The table of a generator type (Generator<> or any type with kDegree and value.c).
template <class Gen>
struct RowsOf {
    static constexpr int kWords = (Gen::kDegree + 63) / 64;
    static constexpr RemainderRows<kWords> value = MakeRows<kWords, Gen::kDegree>(Gen::value.c);
    static constexpr RemainderTable table = {Gen::kDegree, kWords, value.v, value.top};
};

// ---- the engine ------------------------------------------------------------------------

// Bit-reversed byte values.
u8 Reverse8(u8 v);

// Remainder of a message polynomial times x^degree modulo the generator, fed a byte at a
// time from the highest coefficient down. Results are the same on every host.
class Remainder {
public:
    explicit Remainder(const RemainderTable& table);

    // Message bytes whose bit 7 (MsbFirst) or bit 0 (LsbFirst) is the higher coefficient.
    void FeedMsbFirst(const u8* data, size_t length);
    void FeedLsbFirst(const u8* data, size_t length);
    // Zero message coefficients (the message times x^bits).
    void FeedZeroBits(u64 bits);

    s32 Degree() const { return m_table.degree; }
    // Coefficient of x^j of the remainder (0 outside 0 .. degree - 1).
    u32 Coefficient(s32 j) const { return CoefficientsByte(j) & 1u; }
    // Coefficients of x^j .. x^(j+7) in bits 0..7 (0 outside 0 .. degree - 1).
    u8 CoefficientsByte(s32 j) const;

    // Output packings: `bytes` bytes holding the coefficients from x^top downward, or
    // from x^bottom upward, the first of each byte's eight in bit 7 (msbFirst) or bit 0.
    // Coefficients outside the remainder are 0.
    void PackHighFirst(u8* out, u32 bytes, s32 top, bool msbFirst) const;
    void PackLowFirst(u8* out, u32 bytes, s32 bottom, bool msbFirst) const;

private:
    // The register times x^bits, 1 <= bits <= 8.
    void ShiftZeros(u32 bits);

    const RemainderTable& m_table;
    u64 m_reg[kMaxWords];
};

// ---- eight bytes per step -------------------------------------------------------------

// Word of the eight-byte engine: 64 bits where the CPU has 64-bit registers, 32 bits on a
// 32-bit CPU (the controller), where a 64-bit word would be split in two anyway.
using SliceWord = std::conditional<(sizeof(void*) >= 8), u64, u32>::type;
constexpr int kSliceBits = 8 * static_cast<int>(sizeof(SliceWord));
constexpr int kMaxSliceDegree = 576;
// Where the CPU has 128-bit vectors of two 64-bit words (SSE2), registers of three or more
// words are padded to an even number of words and stepped as vectors.
#if defined(__SSE2__) && defined(__x86_64__)
constexpr int kVectorFromWords = 3;
#else
constexpr int kVectorFromWords = 0; // never
#endif
constexpr int kMaxSliceWords = kMaxSliceDegree / kSliceBits + 1;

// Remainder tables for eight message bytes per step, built at run time from a generator
// into memory of their own (8 * 256 rows of Words() words: up to 144 KiB for degree 576).
// Table j, row v = v(x) * x^(degree + 8 * (7 - j)) mod g, left-justified as in
// RemainderRows; the eight rows of a step are independent loads.
class SlicedTable {
public:
    // g: degree + 1 coefficients (0 or 1), x^0 first, g[degree] = 1; 8 <= degree <= 576.
    // Without the memory for the tables (or with rows = false) Fast() is false and the
    // remainder is worked out bit by bit, with the same result.
    SlicedTable(const s32* g, s32 degree, bool rows = true);

    bool Fast() const { return m_rows != nullptr; }
    s32 Degree() const { return m_degree; }
    s32 Words() const { return m_words; }
    const SliceWord* Rows() const { return m_rows.get(); }
    // x^degree mod g.
    const SliceWord* Low() const { return m_low; }

private:
    struct FreeRows {
        void operator()(SliceWord* p) const;
    };

    s32 m_degree;
    s32 m_words;
    SliceWord m_low[kMaxSliceWords];
    std::unique_ptr<SliceWord[], FreeRows> m_rows; // 64-byte aligned
};

// Remainder engine over a SlicedTable: FeedMsbFirst takes eight bytes per step; the
// results are those of Remainder, on every host.
class SlicedRemainder {
public:
    explicit SlicedRemainder(const SlicedTable& table);

    void FeedMsbFirst(const u8* data, size_t length);
    void FeedZeroBits(u64 bits);

    s32 Degree() const { return m_table.Degree(); }
    u8 CoefficientsByte(s32 j) const;
    void PackHighFirst(u8* out, u32 bytes, s32 top, bool msbFirst) const;

private:
    void FeedBits(const u8* data, size_t length);
    void ShiftBit(u32 bit);

    const SlicedTable& m_table;
    SliceWord m_reg[kMaxSliceWords];
};

} // namespace bch
