#include "badblock/BchEngine.h"

#include <array>
#include <utility>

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
    // Bit position of x^j counted from the least significant bit of the whole register.
    // The padding below x^0 is always zero and nothing lies above x^(degree-1), so the
    // eight bits need no mask.
    const s32 words = m_table.words;
    const s64 p = s64(64) * words - m_table.degree + j;
    auto word = [&](s64 q) -> u64 { // q-th word from the least significant end
        return (q >= 0 && q < words) ? m_reg[words - 1 - q] : 0;
    };
    const s64 q = p >= 0 ? p / 64 : -((63 - p) / 64);
    const u32 s = static_cast<u32>(p - q * 64);
    u64 v = word(q) >> s;
    if (s > 56)
        v |= word(q + 1) << (64 - s);
    return static_cast<u8>(v);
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

} // namespace bch
