// Reed-Solomon encoder core over GF(2^m) (m = 2 .. 16): the field tables, the generator
// (x + alpha^first) ... (x + alpha^(first + roots - 1)) and the systematic remainder, fed a
// symbol at a time from the highest coefficient down. Every Reed-Solomon code of the
// module is a configuration of this core.
#pragma once

#include <array>
#include <vector>

#include "platform/Types.h"

namespace rs {

// The antilog and log tables of GF(2^M) with alpha = x, a root of `Poly` (bit i =
// coefficient of x^i, x^M included), built by rule at compile time: exp[i] = alpha^i for
// i < 2^M - 1, exp[2^M - 1] = 1; log[alpha^i] = i, log[0] = 0 (never used).
constexpr void FillFieldTables(int m, u32 poly, u16* exp, u16* log)
{
    const u32 order = (1u << m) - 1;
    u32 v = 1;
    for (u32 i = 0; i < order; ++i) {
        exp[i] = static_cast<u16>(v);
        log[v] = static_cast<u16>(i);
        v <<= 1;
        if (v & (1u << m))
            v ^= poly;
    }
    exp[order] = exp[0];
    log[0] = 0;
}

template <int M, u32 Poly>
struct FieldTables {
    static constexpr u32 kOrder = (1u << M) - 1;
    std::array<u16, kOrder + 1> exp{};
    std::array<u16, kOrder + 1> log{};
    constexpr FieldTables() { FillFieldTables(M, Poly, exp.data(), log.data()); }
};

class Field {
public:
    // alpha = x, a root of `poly` (bit i = coefficient of x^i, x^m included).
    Field(int m, u32 poly);
    // Over tables built at compile time.
    template <int M, u32 Poly>
    explicit Field(const FieldTables<M, Poly>& t)
        : m_m(M), m_order(FieldTables<M, Poly>::kOrder), m_expP(t.exp.data()), m_logP(t.log.data())
    {
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    int Degree() const { return m_m; }
    u32 Order() const { return m_order; } // 2^m - 1
    u32 Multiply(u32 a, u32 b) const;
    u32 AlphaPower(u64 i) const { return m_expP[i % m_order]; }
    // i with alpha^i = v, for v != 0.
    u32 Log(u32 v) const { return m_logP[v]; }

private:
    int m_m;
    u32 m_order;
    std::vector<u16> m_exp; // the tables of a field built at run time
    std::vector<u16> m_log;
    const u16* m_expP;
    const u16* m_logP;
};

class Encoder {
public:
    static constexpr int kMaxRoots = 32;

    Encoder(const Field& field, u32 firstRoot, int roots);

    const Field& GetField() const { return m_field; }
    int Roots() const { return m_roots; }
    // Coefficient of x^i of the monic generator (i = 0 .. roots).
    u32 GeneratorCoefficient(int i) const { return m_gen[i]; }

    // parity[i] = coefficient of x^i of (m(x) * x^roots) mod g(x), m(x) the `count`
    // symbols of `symbol(j)` for j = 0 .. count - 1, j = 0 the highest power.
    template <class SymbolAt>
    void Remainder(u32 count, SymbolAt symbol, u32* parity) const
    {
        for (int i = 0; i < m_roots; ++i)
            parity[i] = 0;
        for (u32 j = 0; j < count; ++j)
            Step(symbol(j), parity);
    }

    // One register step: parity = (parity * x + s * x^roots) mod g(x).
    void Step(u32 s, u32* parity) const;

private:
    const Field& m_field;
    int m_roots;
    u32 m_gen[kMaxRoots + 1];
    u32 m_genLog[kMaxRoots + 1];
};

// Packs `count` symbols of `bits` bits each into a bit string, symbol 0 at bits
// 0 .. bits - 1, least significant bit first; byte b holds bits 8b .. 8b + 7. Writes
// ceil(count * bits / 8) bytes.
void PackLsbFirst(const u32* symbols, int count, int bits, u8* out);

} // namespace rs
