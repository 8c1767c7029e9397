// Throughput of the ECC encoders (bytes of data encoded per second), beside their
// bit-serial definitions.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "badblock/BchGeneral.h"
#include "badblock/BootRomBch.h"
#include "badblock/Hamming3.h"
#include "ecc_reference.h"

namespace {

std::vector<u8> RandomBytes(size_t n)
{
    std::mt19937 rng(static_cast<u32>(n));
    return ecc_ref::RandomBytes(rng, n);
}

// Runs encode once per iteration; `out` is what it writes, `bytes` the data it encodes.
template <class Encode>
void Measure(benchmark::State& state, size_t bytes, u8* out, Encode encode)
{
    for (auto _ : state) {
        encode();
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const s32* Gtx14(int t)
{
    static const s32* const g[41] = {
        nullptr,
#define BENCH_GTX(m, tt) gtx##m##_##tt,
        BCH_GENERAL_FOR_EACH_T(BENCH_GTX, 14)
#undef BENCH_GTX
    };
    return g[t];
}

void BM_EccGen3(benchmark::State& state)
{
    const auto data = RandomBytes(512);
    Measure(state, 512, ecc_gen, [&] { EccGen3(data.data(), true); });
}
BENCHMARK(BM_EccGen3);

void BM_EccGen3_BitSerial(benchmark::State& state)
{
    const auto data = RandomBytes(512);
    u8 out[3];
    Measure(state, 512, out, [&] { ecc_ref::Hamming3(data.data(), 0, out); });
}
BENCHMARK(BM_EccGen3_BitSerial);

void BM_CalBootRomEcc(benchmark::State& state)
{
    const auto data = RandomBytes(2080);
    u8 ecc[30];
    Measure(state, 2080, ecc, [&] { CalBootRomEcc(data.data(), ecc); });
}
BENCHMARK(BM_CalBootRomEcc);

// The definition: the message bit array and the class's bit-serial division.
void BM_CalBootRomEcc_BitSerial(benchmark::State& state)
{
    const auto data = RandomBytes(2080);
    auto bch = std::make_unique<BCH>();
    u8 ecc[30];
    Measure(state, 2080, ecc, [&] { ecc_ref::BootRomByEncode(*bch, data.data(), ecc); });
}
BENCHMARK(BM_CalBootRomEcc_BitSerial)->Unit(benchmark::kMicrosecond);

void BM_BCH_ECC_General(benchmark::State& state)
{
    const int t = static_cast<int>(state.range(0));
    const auto data = RandomBytes(528);
    u8 ecc[80];
    u8 count = 0;
    Measure(state, static_cast<size_t>((4224 - 14 * t) / 8), ecc,
            [&] { BCH_ECC_General(data.data(), ecc, t, &count); });
}
BENCHMARK(BM_BCH_ECC_General)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(40);

void BM_BCH_ECC_General_BitSerial(benchmark::State& state)
{
    const int t = static_cast<int>(state.range(0));
    const int k = 4224 - 14 * t, len = k / 8;
    const auto data = RandomBytes(528);
    u8 ecc[80];
    Measure(state, static_cast<size_t>(len), ecc,
            [&] { ecc_ref::Brcm(data.data(), ecc, Gtx14(t), 4224, k, len, 528 - len); });
}
BENCHMARK(BM_BCH_ECC_General_BitSerial)->Arg(4)->Arg(8)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_BRCM_bch_m13_t8(benchmark::State& state)
{
    const auto data = RandomBytes(512);
    u8 ecc[13];
    Measure(state, 512, ecc, [&] { BRCM_bch(data.data(), ecc, 13, 4096 + 104, 4096, 8, 512, 13); });
}
BENCHMARK(BM_BRCM_bch_m13_t8);

void BM_BRCM_bch_m13_t8_BitSerial(benchmark::State& state)
{
    const auto data = RandomBytes(512);
    u8 ecc[13];
    Measure(state, 512, ecc,
            [&] { ecc_ref::Brcm(data.data(), ecc, gtx13_8, 4096 + 104, 4096, 512, 13); });
}
BENCHMARK(BM_BRCM_bch_m13_t8_BitSerial)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
