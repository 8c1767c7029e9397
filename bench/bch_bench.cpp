// BCH encoder throughput (MB/s of data) per code configuration: BRCM_bch beside a plain
// table-driven LFSR remainder encoder that takes 32 message bits per step (four tables of
// 256 rows of 32-bit words), on the same data, measured in alternating rounds so that
// both see the same machine load. Checks first that both give the same parity.
//   bch_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "badblock/BchGeneral.h"

namespace {

// 32 message bits per step. The register holds the remainder's coefficients left-justified
// in `words` 32-bit words, word 0 the highest; table s, row v = v(x) x^(degree + 8 (3 - s))
// mod g.
class Table32Encoder {
public:
    static constexpr int kMaxWords = 18;

    Table32Encoder(const s32* g, int degree)
        : m_degree(degree), m_words((degree + 31) / 32), m_tab(4 * 256 * m_words, 0)
    {
        std::vector<u32> b(m_words * 32, 0); // b[i] = x^(degree + i) mod g
        const int pad = 32 * m_words - degree;
        for (int j = 0; j < degree; ++j)
            if (g[j])
                b[m_words - 1 - (pad + j) / 32] |= 1u << ((pad + j) % 32);
        for (int i = 1; i < 32; ++i) {
            const u32* p = &b[(i - 1) * m_words];
            u32* c = &b[i * m_words];
            const bool top = p[0] >> 31;
            for (int w = 0; w < m_words; ++w) {
                c[w] = (p[w] << 1) | (w + 1 < m_words ? p[w + 1] >> 31 : 0);
                if (top)
                    c[w] ^= b[w];
            }
        }
        for (int s = 0; s < 4; ++s)
            for (int v = 0; v < 256; ++v)
                for (int bit = 0; bit < 8; ++bit)
                    if ((v >> bit) & 1)
                        for (int w = 0; w < m_words; ++w)
                            m_tab[(s * 256 + v) * m_words + w] ^=
                                b[(8 * (3 - s) + bit) * m_words + w];
    }

    // Parity of data (bit 7 of data[0] the highest coefficient) into (degree + 7) / 8
    // bytes, the lowest coefficients in the last byte.
    void Encode(const u8* data, size_t len, u8* ecc)
    {
        u32 r[kMaxWords] = {};
        const int n = m_words;
        const u32* t0 = m_tab.data();
        const u32* t1 = t0 + 256 * n;
        const u32* t2 = t1 + 256 * n;
        const u32* t3 = t2 + 256 * n;
        size_t i = 0;
        for (; i + 4 <= len; i += 4) {
            const u32 x = r[0] ^ ((u32(data[i]) << 24) | (u32(data[i + 1]) << 16) |
                                  (u32(data[i + 2]) << 8) | data[i + 3]);
            const u32* p0 = t0 + (x >> 24) * n;
            const u32* p1 = t1 + ((x >> 16) & 0xFF) * n;
            const u32* p2 = t2 + ((x >> 8) & 0xFF) * n;
            const u32* p3 = t3 + (x & 0xFF) * n;
            for (int w = 0; w + 1 < n; ++w)
                r[w] = r[w + 1] ^ p0[w] ^ p1[w] ^ p2[w] ^ p3[w];
            r[n - 1] = p0[n - 1] ^ p1[n - 1] ^ p2[n - 1] ^ p3[n - 1];
        }
        for (; i < len; ++i) {
            const u32* p = t3 + ((r[0] >> 24) ^ data[i]) * n;
            for (int w = 0; w + 1 < n; ++w)
                r[w] = ((r[w] << 8) | (r[w + 1] >> 24)) ^ p[w];
            r[n - 1] = (r[n - 1] << 8) ^ p[n - 1];
        }
        const int bytes = (m_degree + 7) / 8;
        const int pad = 32 * n - m_degree;
        for (int k = 0; k < bytes; ++k) {
            u32 v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int j = 8 * (bytes - 1 - k) + bit; // coefficient x^j
                if (j < m_degree) {
                    const int p = pad + j;
                    v |= ((r[n - 1 - p / 32] >> (p % 32)) & 1u) << bit;
                }
            }
            ecc[k] = static_cast<u8>(v);
        }
    }

private:
    int m_degree;
    int m_words;
    std::vector<u32> m_tab;
};

const s32* Gtx(int m, int t)
{
#define BENCH_GTX(mm, tt) gtx##mm##_##tt,
    static const s32* const g13[40] = {BCH_GENERAL_FOR_EACH_T(BENCH_GTX, 13)};
    static const s32* const g14[40] = {BCH_GENERAL_FOR_EACH_T(BENCH_GTX, 14)};
#undef BENCH_GTX
    return (m == 13 ? g13 : g14)[t - 1];
}

struct Config {
    int m, t, bytes;
};
const Config kConfigs[] = {{13, 4, 512}, {13, 8, 512}, {13, 16, 512}, {13, 40, 512}, {14, 8, 1024}};

using Clock = std::chrono::steady_clock;

// Seconds per call over `calls` calls.
template <class F>
double Time(F f, int calls)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

volatile u8 g_sink;

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::mt19937 rng(0xB0C4);
    std::printf("%-16s %14s %14s %7s\n", "BCH encode", "ours MB/s", "table32 MB/s", "ratio");
    bool same = true;
    for (const Config& c : kConfigs) {
        const int parityBits = c.m * c.t, count = (parityBits + 7) / 8;
        const int k = 8 * c.bytes, n = k + parityBits;
        std::vector<u8> data(c.bytes);
        for (u8& b : data)
            b = static_cast<u8>(rng());
        Table32Encoder ref(Gtx(c.m, c.t), parityBits);
        std::vector<u8> ours(count), theirs(count);
        BRCM_bch(data.data(), ours.data(), c.m, n, k, c.t, c.bytes, count);
        ref.Encode(data.data(), data.size(), theirs.data());
        // the bits of the first byte above the parity are message bits in BRCM_bch's output
        const u8 mask = static_cast<u8>(0xFF >> (8 * count - parityBits));
        ours[0] &= mask;
        if (ours != theirs) {
            std::printf("m%d t%d: parities differ\n", c.m, c.t);
            same = false;
            continue;
        }
        auto encodeOurs = [&] {
            BRCM_bch(data.data(), ours.data(), c.m, n, k, c.t, c.bytes, count);
            g_sink = ours[0];
        };
        auto encodeRef = [&] {
            ref.Encode(data.data(), data.size(), theirs.data());
            g_sink = theirs[0];
        };
        const int calls = std::max(200, (20 << 20) / c.bytes / 10); // about 2 MB a run
        double bestOurs = 1e9, bestRef = 1e9;
        for (int r = 0; r < rounds; ++r) {
            bestOurs = std::min(bestOurs, Time(encodeOurs, calls));
            bestRef = std::min(bestRef, Time(encodeRef, calls));
        }
        const double mbOurs = c.bytes / bestOurs / 1e6, mbRef = c.bytes / bestRef / 1e6;
        char name[32];
        std::snprintf(name, sizeof name, "m%d t%d %d B", c.m, c.t, c.bytes);
        std::printf("%-16s %14.0f %14.0f %7.2f\n", name, mbOurs, mbRef, mbOurs / mbRef);
    }
    return same ? 0 : 1;
}
