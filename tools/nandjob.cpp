// nandjob: tries a NAND programming job on the simulated programmer, playing the
// programmer's host against the module.
//   nandjob run JOB.json --out DIR   runs the job; exit 0 passed, 1 failed, 2 refused
//   nandjob schemes                  the registered bad-block schemes, number<TAB>name
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "badblock/BadBlockMgr.h"
#include "platform/Os.h"
#include "sim/SimJob.h"
#include "tools/JobFile.h"
#include "tools/JobReport.h"

namespace {

// Also the exit code when the job has run but its outputs could not be written, whatever the job's
// own result.
constexpr int kExitFailed = 1;
// Returned only before a job starts: bad arguments, a job file that does not read, or an output
// folder that cannot be used.
constexpr int kExitRefused = 2;

int Schemes()
{
    std::vector<std::pair<u32, std::string>> list;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFunc query = BadBlockMgr::BBQ_Ptrs[i];
        // The query hands the number back in the pointer itself, not in memory it points to, hence
        // the cast to an integer below and no dereference.
        void* number = nullptr;
        const char* name = nullptr;
        if (!query || !query(BadBlockMgr::BB_QUERY_UNIQUE_NUMBER, &number))
            continue;
        BadBlockMgr::BBSchemeGetName(query, &name);
        list.emplace_back(static_cast<u32>(reinterpret_cast<uintptr_t>(number)), name ? name : "");
    }
    // Stable, so schemes that share a number stay in table order.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& s : list)
        std::printf("%u\t%s\n", s.first, s.second.c_str());
    return 0;
}

// A progress line on a terminal.
void Progress(const SimJobProgress& p)
{
    char line[96];
    // Zero windows means the operation has no window count to show. Indexes count from 0: opIndex
    // 0 of 3 with window 4 of 10 prints "[1/3] NAME: window 5 of 10".
    if (p.windows)
        std::snprintf(line, sizeof line, "[%zu/%zu] %s: window %u of %u", p.opIndex + 1, p.opCount,
                      SimJobOpName(p.op), p.window + 1, p.windows);
    else
        std::snprintf(line, sizeof line, "[%zu/%zu] %s", p.opIndex + 1, p.opCount, SimJobOpName(p.op));
    // The carriage return rewrites the same terminal line, and padding to 60 columns covers the
    // tail of a longer text before it.
    std::fprintf(stderr, "\r%-60s", line);
    std::fflush(stderr);
}

// The output folder, made when missing and written to once; false with `why` when it
// cannot take the outputs. Nothing is left in it.
bool OutputFolderReady(const std::string& dir, std::string* why)
{
    std::error_code ec;
    // Taken before the folder is made, because it later picks the message and decides whether a
    // failed probe may remove the folder.
    const bool existed = std::filesystem::exists(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        *why = existed ? "is not a folder" : "cannot make the folder";
        return false;
    }
    // mkstemp replaces the X's in place, so afterwards probe holds the real file name that unlink
    // needs.
    std::string probe = dir + "/.nandjob-XXXXXX";
    const int fd = mkstemp(probe.data());
    // A byte is written too, since a full disk can let a file be created and still refuse its
    // data.
    if (fd < 0 || write(fd, "x", 1) != 1) {
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
        if (!existed)
            std::filesystem::remove(dir, ec);
        *why = "cannot write into the folder";
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Removes what an earlier run left in the folder: the files the runner writes.
bool OldOutputsRemove(const std::string& dir, std::string* why)
{
    // Goes through every possible output name, not just those this job will write; otherwise the
    // read.bin of an earlier job could pass for the result of one that reads nothing.
    for (const std::string& name : JobOutputNames()) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        std::error_code ec;
        // Looks at a link itself, so a dangling link still counts as present and is removed, while
        // a link's target is left alone.
        const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
        if (!std::filesystem::exists(st))
            continue;
        // Checked first because remove would also delete an empty folder.
        if (std::filesystem::is_directory(st)) {
            *why = "holds a folder " + name + " where the runner writes a file";
            return false;
        }
        if (!std::filesystem::remove(path, ec) || ec) {
            *why = "cannot remove " + name + " of an earlier run";
            return false;
        }
    }
    return true;
}

int Run(const std::string& jobPath, const std::string& outDir)
{
    SimJobConfig cfg;
    JobFileError refused;
    // Read before the folder is touched, so a refused job file leaves the earlier outputs in
    // place.
    if (!JobFileRead(jobPath, &cfg, &refused)) {
        std::fprintf(stderr, "nandjob: %s: %s%s%s\n", jobPath.c_str(), refused.field.c_str(),
                     refused.field.empty() ? "" : ": ", refused.message.c_str());
        return kExitRefused;
    }
    std::string why;
    if (!OutputFolderReady(outDir, &why) || !OldOutputsRemove(outDir, &why)) {
        std::fprintf(stderr, "nandjob: --out %s: %s\n", outDir.c_str(), why.c_str());
        return kExitRefused;
    }

    OsProcessAttach("nandjob");
    const bool terminal = isatty(STDERR_FILENO) != 0;
    if (terminal)
        cfg.progress = Progress;
    SimJob job(std::move(cfg));
    // Built before Run so that it hears the look-ups, and declared after job so that it is
    // destroyed first, while its reference still holds.
    JobWatch watch(job);
    job.Run();
    // Must precede Warnings and both reports, which draw on what it works out.
    watch.Finish();
    if (terminal)
        std::fprintf(stderr, "\r%-60s\r", "");
    for (const std::string& warning : watch.Warnings())
        std::fprintf(stderr, "nandjob: %s\n", warning.c_str());

    std::string error;
    if (!JobOutputsWrite(job, watch, jobPath, outDir, &error)) {
        std::fprintf(stderr, "nandjob: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", jobPath.c_str());
    JobSummaryPrint(job, watch, outDir, stdout);
    return JobPassed(job) ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Tries a NAND programming job on the simulated programmer."};
    app.require_subcommand(1);
    std::string jobPath, outDir;
    CLI::App* run = app.add_subcommand("run", "Runs a job file.");
    run->add_option("job", jobPath, "The job file (JSON).")->required();
    run->add_option("--out", outDir, "Folder for the dumps, the event log and the result.")->required();
    CLI::App* schemes = app.add_subcommand("schemes", "Lists the bad-block schemes: number<TAB>name.");
    // A first word that names no subcommand.
    if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != run->get_name() &&
        std::string(argv[1]) != schemes->get_name()) {
        // Caught ahead of the parser; a first word starting with '-' goes through to it, so --help
        // still works.
        std::fprintf(stderr, "nandjob: unknown subcommand \"%s\" (run, schemes)\n", argv[1]);
        return kExitRefused;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help as well, and exit prints the text and gives 0 for it; its
        // various error codes all become 2.
        return app.exit(e) == 0 ? 0 : kExitRefused;
    }
    if (schemes->parsed())
        return Schemes();
    // One subcommand is required, so here it is run, with both of its required options filled in.
    return Run(jobPath, outDir);
}
