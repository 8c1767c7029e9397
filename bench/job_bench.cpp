// The whole-device job on the simulated programmer, per FPGA kind: all 2048 blocks of four
// devices without factory-bad blocks, Skip Bad Blocks, powerup, erase, blank check,
// program, verify, powerdown, with an image of the whole device: random main-area bytes,
// erased spare areas.
// The image is a file that the job reads window by window, as nandjob does. Prints per FPGA
// the wall time, host CPU time per operation and per programmed page, simulated time per
// operation, and the process's peak memory.
//   job_bench [standard|accelerated|streaming ...]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Os.h"
#include "sim/SimJob.h"

namespace {

constexpr u32 kImageBlocks = 2048;
constexpr u32 kPagesPerBlock = 64;
constexpr u32 kPageBytes = 2112;

// Writes the image to a file of its own, which the job reads window by window as nandjob
// does; its path.
std::string ImageFile()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/job_bench_image.XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return "";
    std::FILE* f = fdopen(fd, "wb");
    std::mt19937_64 rng(21);
    std::vector<u8> page(kPageBytes, 0xFF); // spare area erased: no bad-block marks
    bool ok = f != nullptr;
    for (u32 p = 0; ok && p < kImageBlocks * kPagesPerBlock; ++p) {
        for (size_t i = 0; i < 2048; i += 8) {
            const u64 v = rng();
            std::memcpy(&page[i], &v, 8);
        }
        ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    }
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
        return "";
    }
    return path;
}

long PeakRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

bool RunKind(const std::string& kind, const std::string& image)
{
    SimJobConfig cfg;
    if (!SimJobFpgaFromName(kind, &cfg.programmer)) {
        std::fprintf(stderr, "job_bench: no FPGA kind %s\n", kind.c_str());
        return false;
    }
    cfg.options["Bad block handling type"] = 1;
    if (kind == "streaming")
        cfg.transferMode = 4;
    cfg.imageFile = image;

    const auto wall0 = std::chrono::steady_clock::now();
    SimJob job(std::move(cfg));
    const SimJobResult& r = job.Run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    u64 programmed = 0;
    for (const auto& s : r.sockets)
        programmed += s.stats.pagePrograms;
    std::printf("%s FPGA: %s, wall %.1f s, host CPU %.1f s, %llu pages programmed, %.0f M bus "
                "accesses\n",
                kind.c_str(), r.Passed() ? "passed" : "FAILED", wall, r.cpuNs / 1e9,
                static_cast<unsigned long long>(programmed),
                job.Programmer().Clock().Accesses() / 1e6);
    std::printf("  %-11s %12s %14s %12s\n", "operation", "host CPU s", "CPU/page us", "sim s");
    for (const auto& op : r.ops) {
        const bool perPage = op.op == SimJobOp::Program || op.op == SimJobOp::Verify;
        char perPageText[32] = "";
        if (perPage && programmed)
            std::snprintf(perPageText, sizeof perPageText, "%.2f", op.cpuNs / 1e3 / programmed);
        std::printf("  %-11s %12.2f %14s %12.2f", SimJobOpName(op.op), op.cpuNs / 1e9,
                    perPageText, op.simNs / 1e9);
        if (op.run && op.result != 0)
            std::printf("  result %d", op.result);
        std::printf("\n");
    }
    for (const auto& e : r.errors)
        std::printf("  error report in %s: %s\n", r.PhaseName(e.op).c_str(), e.report.message.c_str());
    for (const auto& f : r.failures)
        std::printf("  socket failure in %s: sockets 0x%X at 0x%X\n", r.PhaseName(f.op).c_str(),
                    f.failure.mask, f.failure.address);
    std::printf("  peak memory so far %ld MiB (the four devices: %llu MiB)\n", PeakRssMiB(),
                static_cast<unsigned long long>(4ull * 2048 * kPagesPerBlock * kPageBytes >> 20));
    std::fflush(stdout);
    return r.Passed();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> kinds;
    for (int i = 1; i < argc; ++i)
        kinds.push_back(argv[i]);
    if (kinds.empty())
        kinds = {"standard", "accelerated", "streaming"};
    OsProcessAttach("job_bench");
    const std::string image = ImageFile();
    if (image.empty()) {
        std::fprintf(stderr, "job_bench: cannot write the image file\n");
        return 1;
    }
    bool ok = true;
    for (const auto& kind : kinds)
        ok = RunKind(kind, image) && ok;
    std::remove(image.c_str());
    return ok ? 0 : 1;
}
