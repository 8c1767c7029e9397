#include "badblock/BchEngine.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "badblock/ByteTable.h"

namespace bch {

namespace {

constexpr ByteTable kReverse = MakeByteTable([](u32 v) {
    u32 r = 0;
    for (int b = 0; b < 8; ++b)
        r |= ((v >> b) & 1u) << (7 - b);
    return r;
});

// One byte per step: the top byte of the register, XORed with the message byte, selects
// the row that the register shifted by 8 is XORed with. The next selector is the
// register's second byte XOR the row's top byte, so only a byte load lies between one
// step and the next; the wide register update runs beside it. Words is a constant, so
// the register stays in machine registers.
template <int Words, bool Lsb>
void FeedBytes(u64* state, const u64* rows, const u8* top, const u8* data, size_t length)
{
    if (length == 0)
        return;
    u64 r[Words];
    for (int w = 0; w < Words; ++w)
        r[w] = state[w];
    auto input = [data](size_t n) -> size_t { return Lsb ? kReverse[data[n]] : data[n]; };
    size_t sel = static_cast<size_t>(r[0] >> 56) ^ input(0);
    for (size_t n = 0;;) {
        const u64* row = rows + sel * Words;
        const size_t second = static_cast<size_t>(r[0] >> 48) & 0xFF;
        for (int w = 0; w + 1 < Words; ++w)
            r[w] = ((r[w] << 8) | (r[w + 1] >> 56)) ^ row[w];
        r[Words - 1] = (r[Words - 1] << 8) ^ row[Words - 1];
        if (++n == length)
            break;
        sel = top[sel] ^ (second ^ input(n));
    }
    for (int w = 0; w < Words; ++w)
        state[w] = r[w];
}

typedef void (*FeedFn)(u64*, const u64*, const u8*, const u8*, size_t);

template <bool Lsb, size_t... I>
constexpr std::array<FeedFn, sizeof...(I)> MakeFeeders(std::index_sequence<I...>)
{
    return {{&FeedBytes<static_cast<int>(I) + 1, Lsb>...}};
}

constexpr auto kFeedMsb = MakeFeeders<false>(std::make_index_sequence<kMaxWords>());
constexpr auto kFeedLsb = MakeFeeders<true>(std::make_index_sequence<kMaxWords>());

// Coefficients of x^j .. x^(j+7) of a left-justified register of `words` words. The
// padding below x^0 is always zero and nothing lies above x^(degree-1), so the eight bits
// need no mask.
template <class Word>
u8 CoefficientsOf(const Word* reg, s32 words, s32 degree, s32 j)
{
    constexpr s64 kBits = 8 * sizeof(Word);
    // Bit position of x^j counted from the least significant bit of the whole register.
    const s64 p = kBits * words - degree + j;
    auto word = [&](s64 q) -> Word { // q-th word from the least significant end
        return (q >= 0 && q < words) ? reg[words - 1 - q] : 0;
    };
    const s64 q = p >= 0 ? p / kBits : -((kBits - 1 - p) / kBits);
    const u32 s = static_cast<u32>(p - q * kBits);
    Word v = word(q) >> s;
    if (s > kBits - 8)
        v |= word(q + 1) << (kBits - s);
    return static_cast<u8>(v);
}

// Calls f(integral_constant<int, I>) for I = 0 .. N-1, unrolled, so that a register
// indexed by I stays in machine registers.
template <class F, int... I>
inline void Unrolled(F&& f, std::integer_sequence<int, I...>)
{
    (f(std::integral_constant<int, I>()), ...);
}

template <int N, class F>
inline void Unroll(F&& f)
{
    Unrolled(f, std::make_integer_sequence<int, N>());
}

// A big-endian word at any alignment.
inline u32 LoadBe(const u8* p, u32)
{
    u32 v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    v = (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
#endif
    return v;
}

inline u64 LoadBe(const u8* p, u64)
{
    return (u64(LoadBe(p, u32())) << 32) | LoadBe(p + 4, u32());
}

// Eight message bytes per step: the top 64 bits of the register XOR the next 64 message
// bits pick one row in each of the eight tables; their XOR is the register shifted by 64
// bits' new low part. The eight loads are independent of each other, so only one table
// load and the XOR tree lie between a step and the next. Bytes past the last whole eight
// go one at a time through table 7.
template <int Words>
void FeedSliced(SliceWord* state, const SliceWord* rows, const u8* data, size_t length)
{
    using W = SliceWord;
    constexpr int kStep = 8 / static_cast<int>(sizeof(W)); // words per step
    constexpr int kPerWord = static_cast<int>(sizeof(W));  // bytes per word
    constexpr size_t kTable = 256 * Words;
    W r[Words];
    Unroll<Words>([&](auto w) { r[w] = state[w]; });
    for (; length >= 8; length -= 8, data += 8) {
        W x[kStep];
        Unroll<kStep>([&](auto s) {
            x[s] = (s < Words ? r[s < Words ? s : 0] : 0) ^ LoadBe(data + s * kPerWord, W());
        });
        const W* row[8];
        Unroll<8>([&](auto j) {
            constexpr int kShift = 8 * (kPerWord - 1 - j % kPerWord);
            const size_t v = static_cast<size_t>(x[j / kPerWord] >> kShift) & 0xFF;
            row[j] = rows + j * kTable + v * Words;
        });
        Unroll<Words>([&](auto w) {
            const W a = ((row[0][w] ^ row[1][w]) ^ (row[2][w] ^ row[3][w])) ^
                        ((row[4][w] ^ row[5][w]) ^ (row[6][w] ^ row[7][w]));
            constexpr int kFrom = w + kStep;
            r[w] = (kFrom < Words ? r[kFrom < Words ? kFrom : 0] : 0) ^ a;
        });
    }
    const W* last = rows + 7 * kTable;
    for (; length != 0; --length, ++data) {
        const size_t v = static_cast<size_t>(r[0] >> (kSliceBits - 8)) ^ *data;
        const W* row = last + v * Words;
        Unroll<Words>([&](auto w) {
            constexpr int kNext = w + 1;
            const W below = kNext < Words ? r[kNext < Words ? kNext : 0] >> (kSliceBits - 8) : 0;
            r[w] = static_cast<W>((r[w] << 8) | below) ^ row[w];
        });
    }
    Unroll<Words>([&](auto w) { state[w] = r[w]; });
}

#if defined(__SSE2__) && defined(__x86_64__)
// The same steps on 128-bit vectors of two words (Words even): the register shifted by a
// word is each vector's high word beside the next vector's low word.
template <int Words>
void FeedVectors(u64* state, const u64* rows, const u8* data, size_t length)
{
    constexpr int kVectors = Words / 2;
    constexpr size_t kTable = 256 * Words;
    __m128i r[kVectors];
    Unroll<kVectors>([&](auto i) {
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 2 * i));
    });
    for (; length >= 8; length -= 8, data += 8) {
        const u64 x = static_cast<u64>(_mm_cvtsi128_si64(r[0])) ^ LoadBe(data, u64());
        const __m128i* row[8];
        Unroll<8>([&](auto j) {
            const size_t v = static_cast<size_t>(x >> (56 - 8 * j)) & 0xFF;
            row[j] = reinterpret_cast<const __m128i*>(rows + j * kTable + v * Words);
        });
        Unroll<kVectors>([&](auto i) {
            const __m128i a = _mm_xor_si128(
                _mm_xor_si128(_mm_xor_si128(_mm_load_si128(row[0] + i), _mm_load_si128(row[1] + i)),
                              _mm_xor_si128(_mm_load_si128(row[2] + i), _mm_load_si128(row[3] + i))),
                _mm_xor_si128(_mm_xor_si128(_mm_load_si128(row[4] + i), _mm_load_si128(row[5] + i)),
                              _mm_xor_si128(_mm_load_si128(row[6] + i), _mm_load_si128(row[7] + i))));
            constexpr int kNext = i + 1 < kVectors ? i + 1 : i;
            const __m128i shifted =
                i + 1 < kVectors
                    ? _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(r[i]),
                                                      _mm_castsi128_pd(r[kNext]), 1))
                    : _mm_srli_si128(r[i], 8);
            r[i] = _mm_xor_si128(shifted, a);
        });
    }
    Unroll<kVectors>([&](auto i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 2 * i), r[i]);
    });
    if (length != 0)
        FeedSliced<Words>(state, rows, data, length);
}
#endif

typedef void (*SlicedFn)(SliceWord*, const SliceWord*, const u8*, size_t);

template <int Words>
constexpr SlicedFn Feeder()
{
#if defined(__SSE2__) && defined(__x86_64__)
    if constexpr (Words >= kVectorFromWords && Words % 2 == 0)
        return &FeedVectors<Words>;
#endif
    return &FeedSliced<Words>;
}

template <int... I>
constexpr std::array<SlicedFn, sizeof...(I)> MakeSliced(std::integer_sequence<int, I...>)
{
    return {{Feeder<I + 1>()...}};
}

constexpr auto kFeedSliced = MakeSliced(std::make_integer_sequence<int, kMaxSliceWords>());

} // namespace

u8 Reverse8(u8 v) { return kReverse[v]; }

Remainder::Remainder(const RemainderTable& table) : m_table(table), m_reg{} {}

void Remainder::FeedMsbFirst(const u8* data, size_t length)
{
    kFeedMsb[m_table.words - 1](m_reg, m_table.rows, m_table.top, data, length);
}

void Remainder::FeedLsbFirst(const u8* data, size_t length)
{
    kFeedLsb[m_table.words - 1](m_reg, m_table.rows, m_table.top, data, length);
}

void Remainder::ShiftZeros(u32 bits)
{
    const s32 words = m_table.words;
    const u32 top = static_cast<u32>(m_reg[0] >> (64 - bits));
    const u64* row = m_table.rows + static_cast<size_t>(top) * words;
    for (s32 w = 0; w < words; ++w) {
        const u64 below = w + 1 < words ? m_reg[w + 1] >> (64 - bits) : 0;
        m_reg[w] = ((m_reg[w] << bits) | below) ^ row[w];
    }
}

void Remainder::FeedZeroBits(u64 bits)
{
    for (; bits >= 8; bits -= 8)
        ShiftZeros(8);
    if (bits != 0)
        ShiftZeros(static_cast<u32>(bits));
}

u8 Remainder::CoefficientsByte(s32 j) const
{
    return CoefficientsOf(m_reg, m_table.words, m_table.degree, j);
}

void Remainder::PackHighFirst(u8* out, u32 bytes, s32 top, bool msbFirst) const
{
    for (u32 i = 0; i < bytes; ++i) {
        const u8 c = CoefficientsByte(top - 8 * static_cast<s32>(i) - 7);
        out[i] = msbFirst ? c : Reverse8(c);
    }
}

void Remainder::PackLowFirst(u8* out, u32 bytes, s32 bottom, bool msbFirst) const
{
    for (u32 i = 0; i < bytes; ++i) {
        const u8 c = CoefficientsByte(bottom + 8 * static_cast<s32>(i));
        out[i] = msbFirst ? Reverse8(c) : c;
    }
}

constexpr size_t kRowAlign = 64;

void SlicedTable::FreeRows::operator()(SliceWord* p) const
{
    ::operator delete[](p, std::align_val_t(kRowAlign));
}

SlicedTable::SlicedTable(const s32* g, s32 degree, bool rows)
    : m_degree(degree), m_words((degree + kSliceBits - 1) / kSliceBits), m_low{}
{
    if (degree < 8 || degree > kMaxSliceDegree) {
        m_degree = 0;
        m_words = 0;
        return;
    }
    if (kVectorFromWords != 0 && m_words >= kVectorFromWords)
        m_words += m_words & 1;
    const s32 pad = kSliceBits * m_words - degree;
    for (s32 j = 0; j < degree; ++j)
        if (g[j]) {
            const s32 p = pad + j;
            m_low[m_words - 1 - p / kSliceBits] |= SliceWord(1) << (p % kSliceBits);
        }
    if (!rows)
        return;
    const size_t words = static_cast<size_t>(m_words);
    m_rows.reset(static_cast<SliceWord*>(::operator new[](
        8 * 256 * words * sizeof(SliceWord), std::align_val_t(kRowAlign), std::nothrow)));
    if (!m_rows)
        return;
    // basis[i] = x^(degree + i) mod g, i = 0 .. 63
    std::unique_ptr<SliceWord[]> basis(new (std::nothrow) SliceWord[64 * words]);
    if (!basis) {
        m_rows.reset();
        return;
    }
    for (size_t w = 0; w < words; ++w)
        basis[w] = m_low[w];
    for (size_t i = 1; i < 64; ++i) {
        const SliceWord* prev = &basis[(i - 1) * words];
        SliceWord* cur = &basis[i * words];
        const bool top = (prev[0] >> (kSliceBits - 1)) != 0;
        for (size_t w = 0; w < words; ++w) {
            const SliceWord below = w + 1 < words ? prev[w + 1] >> (kSliceBits - 1) : 0;
            cur[w] = static_cast<SliceWord>((prev[w] << 1) | below) ^ (top ? m_low[w] : 0);
        }
    }
    for (size_t j = 0; j < 8; ++j) {
        SliceWord* table = &m_rows[j * 256 * words];
        const SliceWord* b = &basis[8 * (7 - j) * words];
        for (size_t w = 0; w < words; ++w)
            table[w] = 0;
        for (size_t v = 1; v < 256; ++v) {
            size_t low = 0;
            while (!((v >> low) & 1))
                ++low;
            const size_t rest = v & (v - 1);
            for (size_t w = 0; w < words; ++w)
                table[v * words + w] = table[rest * words + w] ^ b[low * words + w];
        }
    }
}

SlicedRemainder::SlicedRemainder(const SlicedTable& table) : m_table(table), m_reg{} {}

void SlicedRemainder::FeedMsbFirst(const u8* data, size_t length)
{
    if (m_table.Words() == 0)
        return;
    if (m_table.Fast())
        kFeedSliced[m_table.Words() - 1](m_reg, m_table.Rows(), data, length);
    else
        FeedBits(data, length);
}

// The register times x, plus `bit` times x^degree.
void SlicedRemainder::ShiftBit(u32 bit)
{
    const s32 words = m_table.Words();
    const SliceWord* low = m_table.Low();
    const bool fb = ((m_reg[0] >> (kSliceBits - 1)) ^ bit) != 0;
    for (s32 w = 0; w < words; ++w) {
        const SliceWord below = w + 1 < words ? m_reg[w + 1] >> (kSliceBits - 1) : 0;
        m_reg[w] = static_cast<SliceWord>((m_reg[w] << 1) | below) ^ (fb ? low[w] : 0);
    }
}

void SlicedRemainder::FeedBits(const u8* data, size_t length)
{
    for (size_t n = 0; n < 8 * length; ++n)
        ShiftBit((data[n / 8] >> (7 - n % 8)) & 1u);
}

void SlicedRemainder::FeedZeroBits(u64 bits)
{
    static const u8 kZeros[64] = {};
    for (; bits >= 8 * sizeof kZeros; bits -= 8 * sizeof kZeros)
        FeedMsbFirst(kZeros, sizeof kZeros);
    FeedMsbFirst(kZeros, static_cast<size_t>(bits / 8));
    if (m_table.Words() != 0)
        for (bits %= 8; bits != 0; --bits)
            ShiftBit(0);
}

u8 SlicedRemainder::CoefficientsByte(s32 j) const
{
    return CoefficientsOf(m_reg, m_table.Words(), m_table.Degree(), j);
}

void SlicedRemainder::PackHighFirst(u8* out, u32 bytes, s32 top, bool msbFirst) const
{
    for (u32 i = 0; i < bytes; ++i) {
        const u8 c = CoefficientsByte(top - 8 * static_cast<s32>(i) - 7);
        out[i] = msbFirst ? c : Reverse8(c);
    }
}

} // namespace bch
