/*
 * Provides GF(2^m) arithmetic through power and logarithm tables, a Reed-Solomon encoder and a bit
 * packer for its symbols. The Encoder constructor expands the generator polynomial with a Field,
 * and each Step then divides one more message symbol into the parity registers.
 */
#include "badblock/RsEngine.h"

namespace rs {

Field::Field(int m, u32 poly)
    : m_m(m), m_order((1u << m) - 1), m_exp(m_order + 1), m_log(m_order + 1), m_expP(nullptr),
      m_logP(nullptr)
{
    FillFieldTables(m, poly, m_exp.data(), m_log.data());
    m_expP = m_exp.data();
    m_logP = m_log.data();
}

u32 Field::Multiply(u32 a, u32 b) const
{
    // Zero has no logarithm, so it must not reach the tables.
    if (a == 0 || b == 0)
        return 0;
    // Exponents repeat with the field order: for m = 10, logs 1000 and 100 add to 1100, which
    // becomes 77.
    return m_expP[(m_logP[a] + m_logP[b]) % m_order];
}

Encoder::Encoder(const Field& field, u32 firstRoot, int roots)
    : m_field(field), m_roots(roots < 1 ? 1 : roots > kMaxRoots ? kMaxRoots : roots)
{
    for (u32& g : m_gen)
        g = 0;
    m_gen[0] = 1;
    for (int i = 0; i < m_roots; ++i) {
        // g(x) *= (x + alpha^(first + i))
        const u32 root = field.AlphaPower(firstRoot + static_cast<u32>(i));
        // Runs downward so that m_gen[j - 1] is still the coefficient from before this factor.
        for (int j = i + 1; j > 0; --j)
            m_gen[j] = m_gen[j - 1] ^ field.Multiply(m_gen[j], root);
        m_gen[0] = field.Multiply(m_gen[0], root);
    }
    // The 0 entered for a zero coefficient is only a filler; Step tests m_gen[k] before using the
    // logarithm.
    for (int i = 0; i <= m_roots; ++i)
        m_genLog[i] = m_gen[i] ? field.Log(m_gen[i]) : 0;
}

void Encoder::Step(u32 s, u32* parity) const
{
    // The feedback needs the top register's old value, so it is taken before the loop shifts the
    // registers.
    const u32 f = (s ^ parity[m_roots - 1]) & m_field.Order();
    const u32 logF = f ? m_field.Log(f) : 0;
    // Going from the top down keeps parity[k - 1] unchanged until it has moved up.
    for (int k = m_roots - 1; k >= 0; --k) {
        const u32 below = k > 0 ? parity[k - 1] : 0;
        const u32 prod = (f && m_gen[k]) ? m_field.AlphaPower(u64(logF) + m_genLog[k]) : 0;
        parity[k] = below ^ prod;
    }
}

void PackLsbFirst(const u32* symbols, int count, int bits, u8* out)
{
    const int bytes = (count * bits + 7) / 8;
    for (int b = 0; b < bytes; ++b)
        out[b] = 0;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < bits; ++k)
            if ((symbols[i] >> k) & 1u) {
                // With 9-bit symbols, bit 0 of symbol 1 has position 9, which is bit 1 of byte 1.
                const int pos = i * bits + k;
                out[pos / 8] = static_cast<u8>(out[pos / 8] | (1u << (pos % 8)));
            }
}

} // namespace rs
