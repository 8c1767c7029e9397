/*
 * Follows a simulated job and reports on it. JobWatch hooks the host's sector lookups while the
 * job runs and notes which blocks each socket really programmed; its Finish then works out the
 * options nobody read and the image blocks left unprogrammed. Build the watch before the job runs
 * and call Finish afterwards, before the report functions use it. JobOutputsWrite puts dumps,
 * event log and result.json into a folder, and JobSummaryPrint prints a short text from the same
 * results, sharing the verdict and failure helpers.
 */
#include "tools/JobReport.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "nand/StdNand_Logger.h"
#include "sim/SimFailurePlace.h"

using ojson = nlohmann::ordered_json;

namespace {

// The text without its line ends.
std::string Trimmed(std::string text)
{
    // Removes several ends in a row, so both "\n" and "\r\n" go; line ends inside the text stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The event-log line that says why a socket failed; empty when none was posted.
std::string WhyOf(const SimJobResult& r, const SimSocketFailure& f)
{
    // `why` is a position in the event log; a negative one, or one past the end, counts as no
    // line.
    if (f.why < 0 || static_cast<size_t>(f.why) >= r.eventLog.size())
        return "";
    return Trimmed(r.eventLog[static_cast<size_t>(f.why)]);
}

// `digits` is a minimum width filled with zeros: 0x3F with 4 digits gives "0x003F", and a wider
// value is not cut. The longest text for 4 or 8 digits takes 11 bytes with its terminator.
std::string Hex(u32 value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

const char* StateName(SKT_STATUS_E state)
{
    const char* name = ValueNameGet(SktStatStrings, kSktStatStringsRows, static_cast<u32>(state));
    return name ? name : "unknown";
}

// The name of a socket failure record's operation code ("PROGRAM" ...).
const char* DevOpName(DEV_OP_E op)
{
    const char* name = ValueNameGet(DevopStrings, kDevopStringsRows, static_cast<u32>(op));
    return name ? name : "unknown";
}

// "pass" (the socket went through a job that ran, and its device saw no violation),
// "fail" or "empty".
const char* Verdict(const SimJobResult& r, const SimJobSocketResult& s)
{
    if (!s.present)
        return "empty";
    // Freeze mode counts as still enabled. A socket in any other state fails, even if its `failed`
    // flag is clear.
    const bool enabled = s.state == SKT_ENABLE || s.state == SKT_IN_FREEZE_MODE;
    return r.Ran() && !s.failed && enabled && s.stats.Violations() == 0 ? "pass" : "fail";
}

// Only sockets that hold a device count, as in the verdicts.
bool AnyViolation(const SimJobResult& r)
{
    for (const SimJobSocketResult& s : r.sockets)
        if (s.present && s.stats.Violations())
            return true;
    return false;
}

// An operation that did not run gets just its name and "run": false, so readers must not expect
// the other keys.
ojson OpResult(const SimJobOpResult& op)
{
    ojson o;
    o["operation"] = SimJobOpName(op.op);
    o["run"] = op.run;
    if (!op.run)
        return o;
    // kUnwound is a marker in the result field, not a return value of the operation. It is written
    // as null with a flag of its own, so nobody takes it for a result code.
    const bool unwound = op.result == SimHost::kUnwound;
    o["result"] = unwound ? ojson() : ojson(op.result);
    o["ended_by_error_report"] = unwound;
    o["windows"] = op.windows;
    o["sim_time_ns"] = op.simNs;
    o["host_cpu_ns"] = op.cpuNs;
    return o;
}

u32 PagesPerBlock(SimJob& job) { return job.Config().programmer.device.pagesPerBlock; }

// The ordered JSON type keeps keys in the order they are assigned, so moving statements here
// changes the layout of result.json. The watch must be finished first, or its lists are not filled
// yet.
ojson ResultJson(SimJob& job, const JobWatch& watch, const std::string& jobPath)
{
    const SimJobResult& r = job.Result();
    ojson o;
    o["job"] = jobPath;
    o["passed"] = JobPassed(job);
    o["started"] = r.started;
    if (!r.startFailure.empty())
        o["start_failure"] = r.startFailure;
    o["destroyed"] = r.destroyed;
    // Created before the loop so that a job without operations gives an empty list and not a null;
    // the other lists below do the same.
    o["operations"] = ojson::array();
    for (const SimJobOpResult& op : r.ops)
        o["operations"].push_back(OpResult(op));
    o["error_reports"] = ojson::array();
    for (const SimJobError& e : r.errors) {
        ojson x;
        x["phase"] = r.PhaseName(e.op);
        x["code"] = e.report.code;
        x["line"] = e.report.line;
        x["file"] = e.report.file;
        x["message"] = e.report.message;
        o["error_reports"].push_back(x);
    }
    o["socket_failures"] = ojson::array();
    for (const SimJobFailure& f : r.failures) {
        // One record can name several sockets, one per bit of the mask, and gives one entry for
        // each: mask 0x5 has bits 0 and 2 set and yields sockets 4 and 2.
        for (int s = 0; s < 4; ++s) {
            if (!(f.failure.mask & (1u << s)))
                continue;
            ojson x;
            x["phase"] = r.PhaseName(f.op);
            x["operation"] = DevOpName(f.failure.op);
            // The bits run against the socket numbers: bit 0 is socket 4 and bit 3 is socket 1.
            x["socket"] = 4 - s;
            const SimFailurePlace at = SimFailurePlaceOf(f.failure, s, PagesPerBlock(job));
            // The place is either a byte of the identifier or a block, with page and word added
            // only where they are known.
            if (at.kind == SimFailurePlace::IdByte) {
                x["id_byte"] = at.idByte;
            } else {
                x["block"] = at.block;
                if (at.kind == SimFailurePlace::Page)
                    x["page"] = at.page;
                if (at.hasWord)
                    x["word"] = at.word;
            }
            x["where"] = at.Text();
            x["address"] = Hex(f.failure.address, 8);
            x["value"] = Hex(f.failure.value, 4);
            x["answer"] = f.failure.answer;
            const std::string why = WhyOf(r, f.failure);
            if (!why.empty())
                x["why"] = why;
            o["socket_failures"].push_back(x);
        }
    }
    o["socket_reports"] = ojson::array();
    for (const SimSocketReport& rep : r.reports)
        o["socket_reports"].push_back(ojson{{"socket", rep.socket}, {"kind", rep.kind}, {"text", rep.text}});
    o["sockets"] = ojson::object();
    // All four sockets are listed, and one without a device gets the verdict "empty".
    for (int socket = 1; socket <= 4; ++socket) {
        const SimJobSocketResult& s = r.sockets[socket - 1];
        ojson x;
        x["verdict"] = Verdict(r, s);
        x["host_state"] = StateName(s.state);
        x["bad_blocks"] = s.badBlocks;
        x["blocks_programmed"] = s.blocksProgrammed;
        x["image_blocks_never_programmed"] = watch.Unprogrammed(socket);
        const SimNandStats& st = s.stats;
        x["device"] = ojson{{"page_programs", st.pagePrograms},
                            {"block_erases", st.blockErases},
                            {"page_reads", st.pageReads},
                            {"program_fails", st.programFails},
                            {"erase_fails", st.eraseFails},
                            {"bad_block_zero_fills", st.badBlockZeroFills}};
        // "other" is what remains of the total after the four named counts, so the five numbers
        // add up to it: 5 violations with 2 double programs and 1 bad block erase leave 2.
        x["violations"] = ojson{{"double_program", st.doubleProgram},
                                {"bad_block_program", st.badBlockProgram},
                                {"bad_block_erase", st.badBlockErase},
                                {"address_past_device", st.addressPastDevice},
                                {"other", st.Violations() - st.doubleProgram - st.badBlockProgram -
                                              st.badBlockErase - st.addressPastDevice}};
        x["violation_list"] = ojson::array();
        // The device is asked for its records only when the socket is present; otherwise the list
        // stays empty.
        if (s.present) {
            for (const SimNandViolation& v : job.Device(socket).ViolationRecords()) {
                ojson y{{"what", v.what}};
                // A violation not tied to a block is written as null instead of the kNoBlock
                // marker.
                y["block"] = v.block == SimNandViolation::kNoBlock ? ojson() : ojson(v.block);
                y["count"] = v.count;
                x["violation_list"].push_back(y);
            }
        }
        o["sockets"][std::to_string(socket)] = x;
    }
    o["board_violations"] = r.boardViolations;
    o["options_never_read"] = watch.UnreadOptions();
    o["warnings"] = watch.Warnings();
    o["sim_time_ns"] = r.simNs;
    o["host_cpu_ns"] = r.cpuNs;
    o["after_destruction"] = ojson{{"host_memory_blocks_held", r.hostMemHeld},
                                   {"pool_blocks_live", r.poolBlocksLeft},
                                   {"host_bad_frees", r.hostBadFrees},
                                   {"host_bad_calls", r.hostBadCalls}};
    return o;
}

// An open that fails needs no test of its own: the stream stays in its failed state through the
// write and is caught at the end.
bool WriteBytes(const std::string& path, const void* data, size_t size, std::string* error)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes what is still buffered, so the test below also sees a write that fails late,
    // as on a full disk.
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

// ---- JobWatch ---------------------------------------------------------------------------------

JobWatch::JobWatch(SimJob& job) : m_job(job), m_taken(4)
{
    // The hook keeps a pointer to this object, so the watch must stay at its address while the
    // hook is set, and the job must outlive the watch.
    job.Host().SectorSelHookSet([this](int list, u32 sector, int answer) { Lookup(list, sector, answer); });
}

// Finish clears the hook too; this covers a watch that is dropped without it.
JobWatch::~JobWatch() { m_job.Host().SectorSelHookSet(nullptr); }

// Ends the span opened by Lookup. Each socket whose operation log gained a 'P' entry since the
// mark is credited with the block. Does nothing when no span is open, so it can be called at any
// time.
void JobWatch::Close()
{
    if (!m_open)
        return;
    m_open = false;
    for (int socket = 1; socket <= 4; ++socket) {
        const std::vector<SimNandOp>& log = m_job.Device(socket).OpLog();
        for (size_t i = m_mark[socket - 1]; i < log.size(); ++i) {
            // One page program is enough to count the block as taken by this socket.
            if (log[i].kind == 'P') {
                m_taken[static_cast<size_t>(socket - 1)].insert(m_block);
                break;
            }
        }
    }
}

// Called for each sector lookup of the host. A lookup on list 1 with a non-zero answer during
// PROGRAM opens a span for that sector, which lasts until the next lookup.
void JobWatch::Lookup(int list, u32 sector, int answer)
{
    // Comes before the filter, because a lookup of any kind ends the span of the block before.
    Close();
    const DEV_OP_E* op = m_job.Host().DevOpGet();
    if (list != 1 || answer == 0 || !op || *op != PROGRAM)
        return;
    m_open = true;
    m_block = sector;
    for (int socket = 1; socket <= 4; ++socket)
        m_mark[socket - 1] = m_job.Device(socket).OpLog().size();
}

void JobWatch::Finish()
{
    // The last block has no later lookup to end its span, so it is closed here.
    Close();
    // Removed before the SectorSelGet calls below, so those cannot reach Lookup.
    m_job.Host().SectorSelHookSet(nullptr);
    const SimJobConfig& cfg = m_job.Config();
    const SimJobResult& r = m_job.Result();

    // Numeric and text options are checked against the same set of names the host asked for.
    m_unread.clear();
    const std::set<std::string>& asked = m_job.Host().OptionsAsked();
    for (const auto& o : cfg.options)
        if (!asked.count(o.first))
            m_unread.push_back(o.first);
    for (const auto& o : cfg.textOptions)
        if (!asked.count(o.first))
            m_unread.push_back(o.first);

    // Cleared before the early return, so a job that never programmed reports no blocks instead of
    // the whole image.
    for (std::vector<u32>& blocks : m_unprogrammed)
        blocks.clear();
    const bool programmed = std::any_of(r.ops.begin(), r.ops.end(), [](const SimJobOpResult& op) {
        return op.run && op.op == SimJobOp::Program;
    });
    if (!programmed)
        return;
    const SimNandConfig& d = cfg.programmer.device;
    // Bytes per block, spare area included: 64 pages of 1056 words on a 16-bit bus make 64 * 1056
    // * 2 = 135168.
    const u64 blockBytes = static_cast<u64>(d.pagesPerBlock) * (d.mainWords + d.spareWords) * (d.busWidth / 8);
    const u64 blocks = static_cast<u64>(d.blocks) * d.dies;
    const SimImage& image = m_job.Host().Image();
    std::vector<u8> buf(static_cast<size_t>(blockBytes));
    // Stops at the end of the device or of the image, whichever comes first. An image of 300000
    // bytes with blocks of 135168 covers blocks 0 to 2, the last with 29664 bytes.
    for (u64 b = 0; b < blocks && b * blockBytes < image.Size(); ++b) {
        const u32 block = static_cast<u32>(b);
        // A block that is not selected was not meant to be programmed, so it is not reported.
        if (m_job.Host().SectorSelGet(1, block) == 0)
            continue;
        const size_t n = static_cast<size_t>(std::min<u64>(blockBytes, image.Size() - b * blockBytes));
        if (!image.Read(b * blockBytes, buf.data(), n))
            break;
        // Erased NAND reads as 0xFF, so a block of nothing else needs no programming and is no
        // omission.
        if (std::all_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), [](u8 v) { return v == 0xFF; }))
            continue;
        for (int socket = 1; socket <= 4; ++socket)
            if (r.sockets[socket - 1].present && !m_taken[static_cast<size_t>(socket - 1)].count(block))
                m_unprogrammed[socket - 1].push_back(block);
    }
}

// Built from the list that Finish fills, so it is empty before that call.
std::vector<std::string> JobWatch::Warnings() const
{
    std::vector<std::string> out;
    for (const std::string& name : m_unread)
        out.push_back("option \"" + name + "\" was never read");
    return out;
}

// Joins runs of consecutive numbers: 3, 4, 5, 9 become "3-5, 9". The input should be ascending, as
// Finish leaves it, since only a number exactly one higher extends a run.
std::string JobBlockRanges(const std::vector<u32>& blocks)
{
    std::string text;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(blocks[i]);
        if (j > i)
            text += "-" + std::to_string(blocks[j]);
        i = j + 1;
    }
    return text;
}

// Lists the file names JobOutputsWrite can produce, whether or not a given job writes them. The
// two must be kept in step.
std::vector<std::string> JobOutputNames()
{
    std::vector<std::string> names;
    for (int socket = 1; socket <= 4; ++socket) {
        names.push_back("socket" + std::to_string(socket) + ".nand");
        names.push_back("socket" + std::to_string(socket) + ".otp");
    }
    for (const char* name : {"eventlog.txt", "result.json", "read.bin"})
        names.push_back(name);
    return names;
}

// Stricter than the job's own result: a violation on a device or on the board fails a job that
// otherwise passed.
bool JobPassed(SimJob& job)
{
    return job.Result().Passed() && !AnyViolation(job.Result()) && job.Result().boardViolations == 0;
}

// ---- outputs -------------------------------------------------------------------------------------

bool JobOutputsWrite(SimJob& job, const JobWatch& watch, const std::string& jobPath,
                     const std::string& dir, std::string* error)
{
    // Stops at the first file that cannot be written; files written before it stay. The folder
    // must exist, because opening a stream does not create it.
    const SimJobResult& r = job.Result();
    for (int socket = 1; socket <= 4; ++socket) {
        const std::string base = dir + "/socket" + std::to_string(socket);
        // Only the devices the job changed get dumps.
        const SimNandStats& st = r.sockets[socket - 1].stats;
        const bool changed = st.blockErases != 0 || st.pagePrograms != 0 ||
                             st.otpPrograms != 0 || st.otpProtects != 0;
        if (!r.sockets[socket - 1].present || !changed)
            continue;
        if (!job.Device(socket).DumpWrite(base + ".nand")) {
            *error = "cannot write " + base + ".nand";
            return false;
        }
        if (!job.Device(socket).OtpDumpWrite(base + ".otp")) {
            *error = "cannot write " + base + ".otp";
            return false;
        }
    }
    std::string log;
    // Ends each entry with exactly one line feed, whatever line end it came with.
    for (const std::string& line : r.eventLog)
        log += Trimmed(line) + "\n";
    if (!WriteBytes(dir + "/eventlog.txt", log.data(), log.size(), error))
        return false;
    const std::string result = ResultJson(job, watch, jobPath).dump(2) + "\n";
    if (!WriteBytes(dir + "/result.json", result.data(), result.size(), error))
        return false;
    // A job that never ran a read gets no read.bin, rather than an empty one.
    const bool reads = std::any_of(r.ops.begin(), r.ops.end(), [](const SimJobOpResult& op) {
        return op.run && op.op == SimJobOp::Read;
    });
    if (reads && !WriteBytes(dir + "/read.bin", r.readImage.data(), r.readImage.size(), error))
        return false;
    return true;
}

void JobSummaryPrint(SimJob& job, const JobWatch& watch, const std::string& dir, std::FILE* out)
{
    const SimJobResult& r = job.Result();
    if (!r.started)
        std::fprintf(out, "not started: %s\n", Trimmed(r.startFailure).c_str());
    for (const SimJobOpResult& op : r.ops) {
        if (!op.run)
            std::fprintf(out, "  %-11s skipped\n", SimJobOpName(op.op));
        else if (op.result == SimHost::kUnwound)
            std::fprintf(out, "  %-11s ended by an error report\n", SimJobOpName(op.op));
        else
            std::fprintf(out, "  %-11s %d\n", SimJobOpName(op.op), op.result);
    }
    for (const SimJobError& e : r.errors)
        std::fprintf(out, "  error %u in %s (%s line %u)%s%s\n", e.report.code, r.PhaseName(e.op).c_str(),
                     e.report.file.c_str(), e.report.line, e.report.message.empty() ? "" : ": ",
                     Trimmed(e.report.message).c_str());
    for (int socket = 1; socket <= 4; ++socket) {
        const SimJobSocketResult& s = r.sockets[socket - 1];
        std::fprintf(out, "  socket %d  %-5s", socket, Verdict(r, s));
        if (s.present) {
            std::string bad;
            for (u32 b : s.badBlocks)
                bad += (bad.empty() ? "" : " ") + std::to_string(b);
            std::fprintf(out, "  bad blocks: %zu%s%s%s  blocks programmed: %u", s.badBlocks.size(),
                         bad.empty() ? "" : " (", bad.c_str(), bad.empty() ? "" : ")", s.blocksProgrammed);
            const std::vector<u32>& never = watch.Unprogrammed(socket);
            if (!never.empty())
                std::fprintf(out, "  image blocks with data never programmed: %zu (%s)", never.size(),
                             JobBlockRanges(never).c_str());
            if (s.stats.Violations()) {
                const std::vector<SimNandViolation>& list = job.Device(socket).ViolationRecords();
                std::fprintf(out, "  device violations: %u", s.stats.Violations());
                // Prints three violations at most; five of them appear as " (a; b; c; more in
                // result.json)".
                for (size_t i = 0; i < list.size() && i < 3; ++i)
                    std::fprintf(out, "%s%s", i ? "; " : " (", SimNandViolationText(list[i]).c_str());
                // The bracket is opened by the first entry, so it is closed only when there was
                // one.
                if (!list.empty())
                    std::fprintf(out, "%s)", list.size() > 3 ? "; more in result.json" : "");
            }
            // The first failure record that names the socket says why it failed.
            const u32 bit = 1u << SimProgrammer::SocketIndex(socket);
            for (const SimJobFailure& f : r.failures) {
                if (!(f.failure.mask & bit))
                    continue;
                // The place is worked out for this socket's bit, as the record may name others
                // too.
                const SimFailurePlace at =
                    SimFailurePlaceOf(f.failure, SimProgrammer::SocketIndex(socket), PagesPerBlock(job));
                std::fprintf(out, "  first failure: %s in %s, %s", DevOpName(f.failure.op),
                             r.PhaseName(f.op).c_str(), at.Text().c_str());
                const std::string why = WhyOf(r, f.failure);
                if (!why.empty())
                    std::fprintf(out, ": \"%s\"", why.c_str());
                // Later records for the same socket are left to result.json.
                break;
            }
        }
        std::fprintf(out, "\n");
    }
    if (r.boardViolations)
        std::fprintf(out, "  board     %u bus violation(s) (last unexpected write at 0x%08X)\n",
                     r.boardViolations, static_cast<unsigned>(r.boardLastUnexpected));
    // Times are kept in nanoseconds: 2500000 prints as 2.500 ms of simulated time, while the
    // host's time is shown in seconds.
    std::fprintf(out, "%s: simulated %.3f ms, host CPU %.3f s; outputs in %s\n",
                 JobPassed(job) ? "passed" : "FAILED", static_cast<double>(r.simNs) / 1e6,
                 static_cast<double>(r.cpuNs) / 1e9, dir.c_str());
}
