/*
 * Computes BCH parity for codes picked at run time by field and error count t, and reverses bytes
 * within 4-byte groups. The generators are compile-time arrays, and the address of each is the key
 * under which g_codeTables, shared by BRCM_bch and CalcBCH8m3ECC, keeps its run-time tables. Both
 * encoders check their parameters, get the tables, feed the message from the highest coefficient
 * down and pack the remainder. If the tables can't be had, an engine without rows gives the same
 * bits. BCH_ECC_General only derives sector sizes for BRCM_bch.
 */
#include "badblock/BchGeneral.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "badblock/BchEngine.h"
#include "badblock/BchPackings.h"

namespace {

constexpr u32 kPoly13 = 0x201B; // x^13 + x^4 + x^3 + x + 1
constexpr u32 kPoly14 = 0x5803; // x^14 + x^12 + x^11 + x + 1
constexpr u32 kPoly14b = 0x402B; // x^14 + x^5 + x^3 + x + 1
constexpr int kMaxT = 40;

// The degree reaches M * T only if the cosets of 1, 3 .. 2T - 1 are distinct and of full size M.
// The gtx references are declared with m * t + 1 elements and could not bind to a shorter array.
template <int M, int T>
struct Gtx {
    using Gen = bch::Generator<M, (M == 13 ? kPoly13 : kPoly14), T>;
    static_assert(Gen::kDegree == M * T, "generator degree is m * t");
    static_assert(Gen::value.c[0] == 1 && Gen::value.c[M * T] == 1, "generator ends");
};

template <int T>
struct Gtx14b {
    using Gen = bch::Generator<14, kPoly14b, T>;
    static_assert(Gen::kDegree == 14 * T, "generator degree is m * t");
    static_assert(Gen::value.c[0] == 1 && Gen::value.c[14 * T] == 1, "generator ends");
};

static_assert(Gtx<13, 1>::Gen::value.c[4] == 1 && Gtx<14, 1>::Gen::value.c[12] == 1,
              "gtx{m}_1 is the field polynomial");

// Message bit D[j] of BRCM_bch: data bit q = k - 1 - j, bit 7 of data[0] being q = 0.
u32 MessageBit(const u8* data, s64 k, s64 len, s64 j)
{
    // With k = 16 and len = 1, j = 15 gives q = 0, bit 7 of data[0], while j = 7 gives q = 8, past
    // the data, and reads as a zero pad bit.
    const s64 q = k - 1 - j;
    if (q < 0 || q >= 8 * len)
        return 0;
    return (data[q / 8] >> (7 - q % 8)) & 1u;
}

} // namespace

#define BCH_GENERAL_DEFINE_GTX(m, t) \
    const s32(&gtx##m##_##t)[(m) * (t) + 1] = Gtx<m, t>::Gen::value.c;
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DEFINE_GTX, 13)
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DEFINE_GTX, 14)
#undef BCH_GENERAL_DEFINE_GTX
#define BCH_GENERAL_DEFINE_GTX14B(m, t) \
    const s32(&gtx##m##b_##t)[(m) * (t) + 1] = Gtx14b<t>::Gen::value.c;
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DEFINE_GTX14B, 14)
#undef BCH_GENERAL_DEFINE_GTX14B

namespace {

const s32* Generator(int m, int t)
{
#define BCH_GENERAL_GTX_ENTRY(mm, tt) gtx##mm##_##tt,
    static const s32* const kGtx13[kMaxT] = {BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_GTX_ENTRY, 13)};
    static const s32* const kGtx14[kMaxT] = {BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_GTX_ENTRY, 14)};
#undef BCH_GENERAL_GTX_ENTRY
    return (m == 13 ? kGtx13 : kGtx14)[t - 1];
}

// The eight-byte tables of the codes in use (up to 144 KiB each), built from the generator
// when a code is first asked for and kept for the next pages; a fifth code frees the
// tables of the one used longest ago, and unloading the module frees them all.
class CodeTables {
public:
    // The tables of generator g (degree + 1 coefficients).
    const bch::SlicedTable* Find(const s32* g, int degree)
    {
        // A match needs a live table too, since an emptied slot keeps its old g. Failing that, an
        // empty slot is preferred to an occupied one, then the lowest use stamp: stamps 5, 2, 9, 7
        // evict the second slot.
        Slot* oldest = &m_slots[0];
        for (Slot& s : m_slots) {
            if (s.table && s.g == g) {
                s.used = ++m_clock;
                return s.table.get();
            }
            if (!s.table || (oldest->table && s.used < oldest->used))
                oldest = &s;
        }
        // The new table is built before reset frees the evicted one, so both briefly take memory.
        // The returned pointer holds only until a later Find evicts its slot.
        oldest->table.reset(new (std::nothrow) bch::SlicedTable(g, degree));
        if (!oldest->table || !oldest->table->Fast()) {
            oldest->table.reset(); // no memory for the tables: the caller goes bit by bit
            return nullptr;
        }
        oldest->g = g;
        oldest->used = ++m_clock;
        return oldest->table.get();
    }

private:
    struct Slot {
        const s32* g = nullptr;
        u32 used = 0;
        std::unique_ptr<bch::SlicedTable> table;
    };
    Slot m_slots[4];
    u32 m_clock = 0;
};

CodeTables g_codeTables;

// Codeword bit j: parity bit j below n - k, message bit D[j - (n - k)] above.
void Encode(const bch::SlicedTable& table, const u8* data, u8* ecc, int k, int len, int count)
{
    // The zero bits fill the message up to k bits, which puts data at its top. Packing from x^(8 *
    // count - 1) leaves zeros above the parity for the loop to OR message bits into; if count has
    // no room beyond the parity, the loop does nothing.
    bch::SlicedRemainder rem(table);
    rem.FeedMsbFirst(data, static_cast<size_t>(len));
    rem.FeedZeroBits(static_cast<u64>(k - 8 * s64(len)));
    rem.PackHighFirst(ecc, static_cast<u32>(count), 8 * count - 1, true);
    const s64 parityBits = table.Degree();
    for (s64 j = parityBits; j < 8 * s64(count); ++j) {
        const s64 byte = count - 1 - j / 8;
        ecc[byte] = static_cast<u8>(ecc[byte] | (MessageBit(data, k, len, j - parityBits)
                                                 << (j % 8)));
    }
}

} // namespace

void BRCM_bch(const u8* data, u8* ecc, int m, int n, int k, int t, int len, int count)
{
    if ((m != 13 && m != 14) || t < 1 || t > kMaxT)
        return;
    const s64 parityBits = s64(m) * t;
    // 8 * len <= k also keeps the zero-bit count in Encode from going negative before its unsigned
    // cast.
    if (s64(n) - k != parityBits || k < 0 || len < 0 || count < 0 || 8 * s64(len) > k ||
        8 * s64(count) > n)
        return;

    const bch::SlicedTable* table = g_codeTables.Find(Generator(m, t), m * t);
    if (table != nullptr) {
        Encode(*table, data, ecc, k, len, count);
    } else {
        const bch::SlicedTable bitwise(Generator(m, t), m * t, false);
        Encode(bitwise, data, ecc, k, len, count);
    }
}

const s32* BchTableRow(int field, int t)
{
    if (t < 2 || t > kMaxT || t % 2 != 0)
        return nullptr;
    // This is the array BRCM_bch uses for m = 13, so both encoders share one cached table for the
    // same t.
    if (field == kBchTableGf13)
        return Generator(13, t);
#define BCH_GENERAL_GTX14B_ENTRY(mm, tt) gtx##mm##b_##tt,
    static const s32* const kGtx14b[kMaxT] = {BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_GTX14B_ENTRY, 14)};
#undef BCH_GENERAL_GTX14B_ENTRY
    if (field == kBchTableGf14)
        return kGtx14b[t - 1];
    return nullptr;
}

int CalcBCH8m3ECC(int t, u32 bytes, int field, const u8* data, u8* ecc)
{
    const s32* g = BchTableRow(field, t);
    if (g == nullptr)
        return -1;
    const int degree = (field == kBchTableGf13 ? 13 : 14) * t;
    const int codeBytes = (degree + 7) / 8;
    // The general path would give the same 13 bytes, but this code has compile-time tables and
    // needs no cache slot.
    if (field == kBchTableGf13 && t == 8) {
        Bch8Ecc13(data, bytes, ecc);
        return codeBytes;
    }
    const bch::SlicedTable* table = g_codeTables.Find(g, degree);
    std::unique_ptr<bch::SlicedTable> bitwise;
    if (table == nullptr) {
        bitwise.reset(new (std::nothrow) bch::SlicedTable(g, degree, false));
        if (!bitwise)
            return -1;
        table = bitwise.get();
    }
    // The engine takes bit 7 first: the bytes go through bit-reversed, a chunk at a time.
    bch::SlicedRemainder rem(*table);
    // A multiple of eight keeps full chunks in whole engine steps: 200 bytes go as 64, 64, 64 and
    // 8.
    u8 chunk[64];
    for (u32 at = 0; at < bytes; at += sizeof chunk) {
        const u32 n = bytes - at < sizeof chunk ? bytes - at : static_cast<u32>(sizeof chunk);
        for (u32 i = 0; i < n; ++i)
            chunk[i] = bch::Reverse8(data[at + i]);
        rem.FeedMsbFirst(chunk, n);
    }
    rem.PackHighFirst(ecc, static_cast<u32>(codeBytes), degree - 1, false);
    return codeBytes;
}

void BCH_ECC_General(const u8* data, u8* ecc, int t, u8* eccBytes)
{
    constexpr int kSectorBits = 4224;
    constexpr int kSectorBytes = 528;
    if (t < 1 || t > kMaxT) {
        *eccBytes = 0;
        return;
    }
    const int k = kSectorBits - 14 * t;
    // Rounding down leaves spare bits to the parity area: t = 1 gives k = 4210, len = 526 and 2
    // parity bytes, 14 parity bits below two zero bits.
    const int len = k / 8;
    *eccBytes = static_cast<u8>(kSectorBytes - len);
    BRCM_bch(data, ecc, 14, kSectorBits, k, t, len, kSectorBytes - len);
}

int Swap4Byte(u8* buf, u32 length, u8* dest)
{
    u8* p = buf;
    if (dest != nullptr) {
        // The copy may overlap buf, and it is made even when the length rules out the swap.
        std::memmove(dest, buf, length);
        p = dest;
    }
    if (length % 4 != 0)
        return 0;
    for (u32 i = 0; i < length; i += 4) {
        u8 b0 = p[i], b1 = p[i + 1];
        p[i] = p[i + 3];
        p[i + 1] = p[i + 2];
        p[i + 2] = b1;
        p[i + 3] = b0;
    }
    return 1;
}
