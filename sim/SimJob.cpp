/*
 * Runs one programming job against a simulated programmer and gathers its outcome. The constructor
 * settles the device and the algorithm factory; Start() prepares devices and host, creates the
 * module's process and gets its algorithm object by signal. Operation() then calls that object
 * through the host, with program, verify and read cut into windows of sectors. Finish() ends the
 * module before it collects the counters. After each phase Attribute() moves new host reports into
 * the shared m_result under that phase's index, so the order of these calls decides what a report
 * is blamed on.
 */
#include "sim/SimJob.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <set>

#include "FlashAlg64"
#include "framework/LM_Phapi.h"
#include "framework/LmAlgInit.h"

namespace {

struct OpName {
    SimJobOp op;
    const char* name;
    DEV_OP_E devOp; // what the host's DevOpGet answers during the operation
};

// Serves lookups by operation and by name; the first row is also what OpEntry() falls back to.
const OpName kOps[] = {
    {SimJobOp::Initialize, "initialize", DEV_OP_NONE}, {SimJobOp::PowerUp, "powerup", POWERUP},
    {SimJobOp::IdCheck, "idcheck", IDCHECK},           {SimJobOp::Erase, "erase", ERASE},
    {SimJobOp::BlankCheck, "blankcheck", BLANKCHECK},  {SimJobOp::Program, "program", PROGRAM},
    {SimJobOp::Verify, "verify", VERIFY},              {SimJobOp::Read, "read", READ},
    {SimJobOp::Protect, "protect", PROTECT},           {SimJobOp::PowerDown, "powerdown", POWERDOWN},
};

// An operation that is not in the table gets the "initialize" row, so the returned reference is
// valid in either case.
const OpName& OpEntry(SimJobOp op)
{
    for (const OpName& e : kOps) {
        if (e.op == op)
            return e;
    }
    return kOps[0];
}

// The factory the module's main process calls; set while a driver's module is loaded
// (one simulated programmer, so one module, at a time).
std::function<ZLTAlgorithm*()> g_factory;

// LmAlgMain() is handed a plain function, which cannot carry the captures of a std::function; the
// factory therefore passes through the global. Without one the module gets a null object.
ZLTAlgorithm* FactoryCall() { return g_factory ? g_factory() : nullptr; }

void ModuleMainOverFactory() { LmAlgMain(FactoryCall); }

// CPU time of the calling thread alone. Differences mean something only between two calls on the
// same thread, so Start(), the operations and Finish() belong on one thread.
u64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

// The replies are awaited under the same signal numbers that Handshake() and ModuleEnd() send as
// requests.
const u32 kStartReply[] = {1, kLmSigStart};
const u32 kDestroyReply[] = {1, kLmSigDestroy};

} // namespace

const char* SimJobOpName(SimJobOp op) { return OpEntry(op).name; }

// The match is exact and case-sensitive; on a miss *op keeps its value.
bool SimJobOpFromName(const std::string& name, SimJobOp* op)
{
    for (const OpName& e : kOps) {
        if (name == e.name) {
            *op = e.op;
            return true;
        }
    }
    return false;
}

std::vector<SimJobOp> SimJobDefaultOps()
{
    return {SimJobOp::PowerUp, SimJobOp::Erase,  SimJobOp::BlankCheck,
            SimJobOp::Program, SimJobOp::Verify, SimJobOp::PowerDown};
}

// Keeps version and revision in step: 0xF110 and 0xF111 give revision 3, 0xF112 gives 2, and other
// versions, such as the 0xF116 of "accelerated", give 0.
void SimJobFpgaVersionSet(u16 version, SimProgrammerConfig* programmer)
{
    programmer->fpgaVersion = version;
    programmer->fpgaRevision = (version == 0xF110 || version == 0xF111) ? 3 : version == 0xF112 ? 2 : 0;
}

// Takes one of the three names or a number. On false the programmer's configuration is unchanged.
bool SimJobFpgaFromName(const std::string& name, SimProgrammerConfig* programmer)
{
    static const struct {
        const char* name;
        u16 version;
    } kinds[] = {{"standard", SimFpga::kDefaultVersion}, {"accelerated", 0xF116}, {"streaming", 0xF117}};
    for (const auto& k : kinds) {
        if (name == k.name) {
            SimJobFpgaVersionSet(k.version, programmer);
            return true;
        }
    }
    // strtoull would also accept leading blanks and a sign, and turn "-1" into a huge value; the
    // character check keeps those out.
    if (name.empty() || name.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0xF112" and "61714" are the same version, and "010" is octal
    // 8. "F112" passes the character check but converts nothing, so *end is still 'F' and the name
    // is refused.
    const unsigned long long version = std::strtoull(name.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || version > 0xFFFF)
        return false;
    SimJobFpgaVersionSet(static_cast<u16>(version), programmer);
    return true;
}

// Needs both the start and the destroy exchange, no reported error, and result 0 from the
// operations. Socket failures do not count here; Passed() adds them. An empty operation list does
// not by itself make this false.
bool SimJobResult::Ran() const
{
    if (!started || !destroyed || !errors.empty())
        return false;
    return std::all_of(ops.begin(), ops.end(), [](const SimJobOpResult& op) { return op.run && op.result == 0; });
}

bool SimJobResult::Passed() const { return Ran() && failures.empty(); }

// Reads the indexes that Attribute() stores: -1 is the start, 0 up to the last entry is an
// operation, and ops.size(), which Finish() uses, is the destroy phase.
std::string SimJobResult::PhaseName(int op) const
{
    if (op < 0)
        return "start";
    if (static_cast<size_t>(op) >= ops.size())
        return "destroy";
    return SimJobOpName(ops[static_cast<size_t>(op)].op);
}

// ---- set-up ---------------------------------------------------------------------------------

SimJob::SimJob(SimJobConfig config) : m_cfg(std::move(config))
{
    // A factory given by the caller wins over a device description; the description is built only
    // when it differs from a default one.
    if (!m_cfg.factory && m_cfg.device != SimJobDevice()) {
        m_device.reset(new JobDevice);
        SimJobDeviceError e;
        if (JobDevice::Build(m_cfg.device, m_device.get(), &e)) {
            // Build() supplies a whole device configuration, so the caller's timing is saved first
            // and put back over it.
            const SimNandTiming timing = m_cfg.programmer.device.timing;
            m_cfg.programmer.device = m_device->sim;
            m_cfg.programmer.device.timing = timing;
            // The factory borrows the JobDevice that m_device owns. It must stay alive while the
            // module can call the factory, which holds because the destructor ends the module
            // before the members go.
            JobDevice* d = m_device.get();
            m_cfg.factory = [d] { return d->Create(); };
        } else {
            m_device.reset();
            // The constructor cannot report a failure, so the text waits here until Start() turns
            // it into startFailure. The programmer is still created below, as Start() and
            // Collect() use it even for a refused job.
            m_deviceRefused = "device." + e.field + ": " + e.message;
        }
    }
    m_prog.reset(new SimProgrammer(m_cfg.programmer));
}

// Ends a job that was started but not finished, so that no module process outlives the object.
// After Run() this does nothing, since Finish() works once.
SimJob::~SimJob()
{
    if (m_startCalled)
        Finish();
}

// Prepares the sockets in order and stops at the first bad setting, with its field name in
// startFailure. Dumps are loaded first so that bad blocks, page bytes and faults are laid over
// them.
bool SimJob::SetUpDevices()
{
    for (int socket = 1; socket <= 4; ++socket) {
        const SimJobSocket& s = m_cfg.sockets[socket - 1];
        SimNandDevice& dev = Device(socket);
        const std::string field = "sockets." + std::to_string(socket);
        dev.OpLogEnable(true);
        if (!s.present) {
            m_prog->SocketEmptySet(socket, true);
            continue;
        }
        if (!s.load.empty() && !dev.DumpLoad(s.load)) {
            m_result.startFailure = field + ".load: cannot load " + s.load +
                                    " (missing, or not the size of a device dump)";
            return false;
        }
        if (!s.loadOtp.empty() && !dev.OtpDumpLoad(s.loadOtp)) {
            m_result.startFailure = field + ".load_otp: cannot load " + s.loadOtp +
                                    " (missing, or not the size of an OTP dump)";
            return false;
        }
        for (u32 block : s.badBlocks) {
            if (block >= dev.Blocks()) {
                m_result.startFailure = field + ".bad_blocks: block " + std::to_string(block) +
                                        " is past the device (" + std::to_string(dev.Blocks()) +
                                        " blocks)";
                return false;
            }
            dev.FactoryBadSet(block);
        }
        for (size_t i = 0; i < s.pages.size(); ++i) {
            const SimJobPageBytes& p = s.pages[i];
            const std::string at = field + ".pages[" + std::to_string(i) + "]: ";
            if (p.block >= dev.Blocks() || p.page >= dev.Config().pagesPerBlock) {
                m_result.startFailure = at + "block " + std::to_string(p.block) + " page " +
                                        std::to_string(p.page) + " is past the device";
                return false;
            }
            // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
            // that could overflow. With pages of 2112 bytes, offset 2110 leaves room for 2, so 3
            // bytes are refused.
            if (p.offset > dev.PageBytes() || p.bytes.size() > dev.PageBytes() - p.offset) {
                m_result.startFailure = at + std::to_string(p.bytes.size()) + " bytes from byte " +
                                        std::to_string(p.offset) + " run past the page's " +
                                        std::to_string(dev.PageBytes()) + " bytes";
                return false;
            }
            // The page is read, patched and written back whole, so bytes outside the given range
            // keep what the device or its dump held.
            std::vector<u8> page = dev.PageGet(p.block, p.page);
            std::copy(p.bytes.begin(), p.bytes.end(), page.begin() + p.offset);
            dev.PageSet(p.block, p.page, page.data());
        }
        for (const SimNandFault& f : s.faults)
            dev.FaultAdd(f);
        if (!s.id.empty())
            dev.IdSet(s.id);
        // A silent socket has gone through the full set-up above; it is then marked with the call
        // used for absent sockets, but with false.
        if (s.silent)
            m_prog->SocketEmptySet(socket, false);
    }
    return true;
}

void SimJob::SetUpHost()
{
    SimHost& host = Host();
    for (const auto& o : m_cfg.options)
        host.OptionSet(o.first, o.second);
    for (const auto& o : m_cfg.textOptions)
        host.OptionBytesSet(o.first, std::vector<u8>(o.second.begin(), o.second.end()));
    for (const auto& o : m_cfg.jobOptions)
        host.JobOptionSet(o.first, o.second);
    for (const auto& s : m_cfg.strings)
        host.JobStringSet(s.first, s.second);
    host.WorkSpaceSizeSet(m_cfg.workSpace);
    host.MemFailAtSet(m_cfg.refuseAllocation);
    // The job type follows the configured list and is set before the module starts: 1 when Program
    // is in it, otherwise 0.
    const bool programs = std::find(m_cfg.operations.begin(), m_cfg.operations.end(),
                                    SimJobOp::Program) != m_cfg.operations.end();
    host.JobTypeSet(programs ? 1 : 0);
}


namespace {

// The next signal that `selection` admits from `from`, within `timeoutMs` of real time.
// Signals of other senders (a module of an earlier job that answered late) are dropped.
OsSignal* ReplyWait(const u32* selection, OsPid from, u32 timeoutMs)
{
    using namespace std::chrono;
    // The deadline is fixed once, so dropped signals do not extend the wait. If a stale one
    // arrives after 300 of 1000 ms, the next receive waits about 700.
    const steady_clock::time_point deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const steady_clock::time_point now = steady_clock::now();
        const u32 left =
            now >= deadline ? 0 : static_cast<u32>(duration_cast<milliseconds>(deadline - now).count());
        OsSignal* sig = OsSigReceiveTimeout(selection, left);
        if (!sig)
            return nullptr;
        if (OsSigSender(&sig) == from)
            return sig;
        OsSigFree(&sig);
    }
}

} // namespace

// Gets the algorithm object from the module, then checks its sector table and hands selection and
// image to the host. Each false return leaves its reason in startFailure.
bool SimJob::Handshake()
{
    OsSignal* sig = OsSigAlloc(sizeof(LmStartRequest), kLmSigStart);
    reinterpret_cast<LmStartRequest*>(sig)->api_p = m_prog->Api();
    OsSigSend(&sig, m_module);

    OsSignal* reply = ReplyWait(kStartReply, m_module, m_cfg.replyTimeoutMs);
    if (!reply) {
        m_result.startFailure = "no algorithm object: the module did not answer the start signal within " +
                                std::to_string(m_cfg.replyTimeoutMs) + " ms";
        return false;
    }
    // The size is checked before alg_p is read, and the pointer is copied out before the signal is
    // freed.
    if (OsSigSize(&reply) >= sizeof(LmStartReply))
        m_alg = reinterpret_cast<LmStartReply*>(reply)->alg_p;
    OsSigFree(&reply);
    if (!m_alg) {
        m_result.startFailure = "no algorithm object: the start reply carries none";
        return false;
    }
    // Two views of the same object: m_flash serves erase, blank check, ID check and protect,
    // m_paging the windowed operations. When a cast fails m_alg stays set, so ModuleEnd() still
    // sends the destroy signal.
    m_flash = dynamic_cast<FlashAlg*>(m_alg);
    m_paging = dynamic_cast<FlashAlg64*>(m_alg);
    if (!m_flash || !m_paging) {
        m_result.startFailure = "the algorithm object is not a flash algorithm with image paging";
        return false;
    }

    SimHost& host = Host();
    const DEVSECTORS* rows = nullptr;
    // The Call() result is not looked at: if the call ends before the assignment, rows is still
    // null and the test below refuses the object.
    host.Call([&] {
        rows = m_flash->GetDevSectors();
        m_sectors = m_flash->GetNumSectors();
        return 0;
    });
    if (!rows || m_sectors == 0) {
        m_result.startFailure = "the algorithm object gives no sector table";
        return false;
    }
    m_rows.assign(rows, rows + m_sectors);
    for (u32 i = 0; i < m_sectors; ++i) {
        // Row ends are inclusive. After a row 0..99 the next may start at 100 or later, so gaps
        // pass, but a start of 99 is refused. Windows() relies on this order when it joins the
        // first row's start to the last row's end.
        if (m_rows[i].end < m_rows[i].start || (i > 0 && m_rows[i].start <= m_rows[i - 1].end)) {
            m_result.startFailure = "sector table row " + std::to_string(i) + " is out of order";
            return false;
        }
    }

    host.SectorCountSet(m_sectors);
    // Without an explicit selection, sectors up to the smaller count are chosen: with 1024 blocks
    // and 1030 rows, rows 1024 to 1029 stay unselected.
    const u32 blocks = std::min(Device(1).Blocks(), m_sectors);
    // Both selection lists get the same content; Windows() looks at list 1.
    for (int list = 0; list < 2; ++list) {
        host.SectorSelectAll(list, false);
        if (!m_cfg.select) {
            for (u32 s = 0; s < blocks; ++s)
                host.SectorSelectDirect(list, s, true);
            continue;
        }
        for (const SimSectorRange& r : *m_cfg.select) {
            // The 64-bit counter can step past a last value of 0xFFFFFFFF without wrapping to 0,
            // and the second test cuts ranges that run beyond the table.
            for (u64 s = r.first; s <= r.last && s < m_sectors; ++s)
                host.SectorSelectDirect(list, static_cast<u32>(s), true);
        }
    }

    // The bytes are moved out of the configuration instead of copied, so a large image is not held
    // twice. A configured file replaces them.
    SimImage image(std::move(m_cfg.image));
    m_cfg.image.clear();
    if (!m_cfg.imageFile.empty() && !image.FileOpen(m_cfg.imageFile)) {
        m_result.startFailure = "cannot read the image " + m_cfg.imageFile;
        return false;
    }
    // The host pads the image to the end of the sector that holds its last byte.
    if (!image.Empty()) {
        // An image of 100 bytes has its last byte at 99; in a row 0..0x1FFFF it is padded to
        // 0x20000. If no row holds the last byte, the size stays as it is.
        const u64 last = image.Size() - 1;
        for (const DEVSECTORS& row : m_rows) {
            if (row.start <= last && last <= row.end) {
                image.PadTo(static_cast<u64>(row.end) + 1);
                break;
            }
        }
    }
    host.ImageSet(std::move(image));
    return true;
}

// Runs once; a repeated call returns the first outcome without touching the devices or the module.
bool SimJob::Start()
{
    if (m_startCalled)
        return m_result.started;
    m_startCalled = true;
    OsProcessAttach("host");
    // These starting values are taken before the first possible refusal, because Collect()
    // subtracts them even when the job never got going.
    m_simStart = m_prog->NowNs();
    m_cpuStart = ThreadCpuNs();
    m_poolBefore = LM_Phapi::AlignedBufLiveCount();
    DbgCaptureClear();
    if (!m_deviceRefused.empty()) {
        m_result.startFailure = m_deviceRefused;
        return false;
    }
    if (!SetUpDevices())
        return false;
    SetUpHost();

    // Loading the module: the host link in its load state, then the main process.
    LM_Phapi::Reset();
    // Set before the process is created, since the module's main may ask for the factory as soon
    // as it runs. Without a factory the process enters through LmAlgInit instead.
    g_factory = m_cfg.factory;
    m_module = OsProcessCreate("NANDLM", m_cfg.factory ? ModuleMainOverFactory : LmAlgInit);
    m_result.started = Handshake();
    // Done after a failed handshake too, so that errors raised while starting are kept under index
    // -1.
    Attribute(-1);
    return m_result.started;
}

// ---- operations -------------------------------------------------------------------------------

const SimJobResult& SimJob::Run()
{
    std::vector<SimJobOp> ops = m_cfg.operations;
    if (ops.empty() || ops.front() != SimJobOp::Initialize)
        ops.insert(ops.begin(), SimJobOp::Initialize);
    m_opCount = ops.size();
    bool failed = !Start();
    bool poweredUp = false;
    for (SimJobOp op : ops) {
        if (failed && !(op == SimJobOp::PowerDown && poweredUp)) {
            SimJobOpResult skipped;
            skipped.op = op;
            m_result.ops.push_back(skipped);
            continue;
        }
        const size_t errorsBefore = m_result.errors.size();
        const int result = Operation(op);
        // Set whatever the result was, because a PowerUp that failed may have left the sockets
        // under power.
        if (op == SimJobOp::PowerUp)
            poweredUp = true;
        if (op == SimJobOp::PowerDown)
            poweredUp = false;
        // Newly reported errors stop the job even when the result is 0. Socket failures do not, so
        // the other sockets carry on.
        if (result != 0 || m_result.errors.size() != errorsBefore)
            failed = true;
    }
    Finish();
    return m_result;
}

void SimJob::Progress(size_t opIndex, SimJobOp op, u32 window, u32 windows)
{
    // The total never falls below the current index plus one: with m_opCount at 0 and index 2 it
    // is 3.
    if (m_cfg.progress)
        m_cfg.progress(SimJobProgress{opIndex, std::max(m_opCount, opIndex + 1), op, window, windows});
}

// Appends the result entry before doing anything else, as WindowedOperation() counts windows in it
// by index. Without a started module the entry stays marked as not run and kUnwound is returned.
int SimJob::Operation(SimJobOp op)
{
    const size_t index = m_result.ops.size();
    SimJobOpResult entry;
    entry.op = op;
    entry.run = m_result.started && m_alg;
    entry.result = SimHost::kUnwound;
    m_result.ops.push_back(entry);
    if (!entry.run)
        return SimHost::kUnwound;

    SimHost& host = Host();
    host.DevOpSet(OpEntry(op).devOp);
    Progress(index, op, 0, 0);
    const u64 sim0 = m_prog->NowNs();
    const u64 cpu0 = ThreadCpuNs();
    int result = 0;
    switch (op) {
    case SimJobOp::Initialize:
        result = host.Call([&] {
            m_alg->Initialize();
            return 0;
        });
        break;
    case SimJobOp::PowerUp:
        result = host.Call([&] {
            m_alg->PowerUp();
            return 0;
        });
        break;
    case SimJobOp::IdCheck: {
        bool ok = false;
        result = host.Call([&] {
            ok = m_flash->IDCheck();
            return 0;
        });
        // A false answer becomes 6 only if the call itself returned 0; otherwise the call's own
        // code is kept.
        if (result == 0 && !ok)
            result = 6;
        break;
    }
    case SimJobOp::Erase:
        result = host.Call([&] { return m_flash->Erase(); });
        break;
    case SimJobOp::BlankCheck:
        result = host.Call([&] { return m_flash->BlankCheck(); });
        break;
    case SimJobOp::Program:
    case SimJobOp::Verify:
    case SimJobOp::Read:
        result = WindowedOperation(index, op);
        break;
    case SimJobOp::Protect:
        result = host.Call([&] { return m_flash->Protect(); });
        break;
    case SimJobOp::PowerDown:
        result = host.Call([&] {
            m_alg->PowerDown();
            return 0;
        });
        break;
    }
    host.DevOpSet(DEV_OP_NONE);
    // Looked up again by index because entry was copied into the vector, and the windows were
    // counted in that copy.
    SimJobOpResult& done = m_result.ops[index];
    done.result = result;
    done.simNs = m_prog->NowNs() - sim0;
    done.cpuNs = ThreadCpuNs() - cpu0;
    Attribute(static_cast<int>(index));
    return result;
}

// Cuts the sector table into runs of windowBlocks rows and keeps those with at least one selected
// sector. With 10 rows and a step of 4 the runs start at 0, 4 and 8 and hold 4, 4 and 2 rows; if
// only sector 5 is selected, just 4..7 remains, unselected rows included.
std::vector<SimJob::Window> SimJob::Windows()
{
    std::vector<Window> out;
    // A configured size of 0 is raised to 1, as the loop below would otherwise never advance.
    const u32 step = std::max<u32>(m_cfg.windowBlocks, 1);
    for (u64 first = 0; first < m_sectors; first += step) {
        const u32 count = static_cast<u32>(std::min<u64>(step, m_sectors - first));
        bool selected = false;
        for (u32 r = 0; r < count && !selected; ++r)
            selected = Host().SectorSelGet(1, static_cast<u32>(first) + r) != 0;
        if (!selected)
            continue;
        out.push_back(Window{static_cast<u32>(first), count, m_rows[first].start,
                             m_rows[first + count - 1].end});
    }
    return out;
}

// A configured socket from 1 to 4 is taken even if it is not present; otherwise the first present
// one, and 1 when there is none.
int SimJob::ReadSocket() const
{
    if (m_cfg.readSocket >= 1 && m_cfg.readSocket <= 4)
        return m_cfg.readSocket;
    for (int socket = 1; socket <= 4; ++socket) {
        if (m_cfg.sockets[socket - 1].present)
            return socket;
    }
    return 1;
}

int SimJob::WindowedOperation(size_t opIndex, SimJobOp op)
{
    SimHost& host = Host();
    if (op == SimJobOp::Read) {
        // The host points the single-socket port at the read socket (read DUT - 1 is the
        // socket index).
        SimFpga& fpga = m_prog->Fpga();
        const u32 index = static_cast<u32>(SimProgrammer::SocketIndex(ReadSocket()));
        // Replaces bits 8 and 9 and keeps the rest of the register: socket index 2 sets 0x200.
        fpga.RegSet(SimFpga::kRegDutCtl, (fpga.Reg(SimFpga::kRegDutCtl) & ~0x300u) | (index << 8));
    }
    const std::vector<Window> windows = Windows();
    const SimImage& image = host.Image();
    std::vector<u8>& readImage = m_result.readImage;
    int result = 0;
    std::vector<u8> buf;
    for (size_t i = 0; i < windows.size() && result == 0; ++i) {
        const Window& w = windows[i];
        Progress(opIndex, op, static_cast<u32>(i), static_cast<u32>(windows.size()));
        const size_t bytes = static_cast<size_t>(w.end - w.start + 1);
        // SimImage::Read() leaves bytes past the image's size alone, so this fill is what makes
        // them 0xFF.
        buf.assign(bytes, 0xFF);
        if (op == SimJobOp::Read) {
            // Grown to the window's end on demand; stretches between windows that are not read
            // stay 0xFF.
            if (readImage.size() < w.end + 1)
                readImage.resize(static_cast<size_t>(w.end) + 1, 0xFF);
            // Starts from what was read before, so bytes the algorithm does not fill in survive
            // the copy back below.
            std::memcpy(buf.data(), readImage.data() + w.start, bytes);
        } else if (!image.Read(w.start, buf.data(), bytes)) {
            // the host cannot hand the window over: the operation stops, as on a read
            // error of the programmer's mass storage
            m_result.errors.push_back(SimJobError{
                static_cast<int>(opIndex), SimErrorReport{0, 0, "host", "cannot read the image"}});
            result = 1;
            break;
        }

        ImagePageInfo info{};
        info.buf = buf.data();
        // Points at the last byte, not one past it.
        info.buf_last = buf.data() + bytes - 1;
        info.buf_offset = static_cast<u32>(w.start);
        info.sector_num = w.first;
        info.num_sectors = w.count;
        info.flag1 = 0;
        info.flag2 = 1;
        info.flag3 = 1;
        info.flag4 = 1;
        info.flag5 = 0;
        // The offset is given whole and in halves: a start of 0x120000000 is 0x20000000 in
        // buf_offset and 1 here.
        info.buf_offset_hi = static_cast<u32>(w.start >> 32);
        info.transfer_mode = m_cfg.transferMode;
        info.offset64 = w.start;
        switch (op) {
        case SimJobOp::Program:
            result = host.Call([&] { return m_paging->Program(info); });
            break;
        case SimJobOp::Verify:
            result = host.Call([&] { return m_paging->Verify(info); });
            break;
        default:
            result = host.Call([&] { return m_paging->Read(info); });
            // Copied back whatever the result, so a read that fails part way still leaves its
            // bytes in the image.
            std::memcpy(readImage.data() + w.start, buf.data(), bytes);
            break;
        }
        // A window whose call failed is counted too; one whose image bytes could not be read is
        // not, as the loop was left before this.
        ++m_result.ops[opIndex].windows;
    }
    return result;
}

// ---- the end ------------------------------------------------------------------------------------

void SimJob::Attribute(int op)
{
    const std::vector<SimErrorReport>& errors = Host().Errors();
    for (; m_errorsSeen < errors.size(); ++m_errorsSeen)
        m_result.errors.push_back(SimJobError{op, errors[m_errorsSeen]});
    const std::vector<SimSocketFailure>& failures = Host().SocketFailures();
    for (; m_failuresSeen < failures.size(); ++m_failuresSeen)
        m_result.failures.push_back(SimJobFailure{op, failures[m_failuresSeen]});
}

void SimJob::ModuleEnd()
{
    if (!m_module)
        return;
    // Without an algorithm object there is nothing to destroy, and the process is just killed. If
    // the destroy reply does not come in time, destroyed is not set, which makes Ran() false.
    if (m_alg) {
        OsSignal* sig = OsSigAlloc(sizeof(u32), kLmSigDestroy);
        OsSigSend(&sig, m_module);
        OsSignal* reply = ReplyWait(kDestroyReply, m_module, m_cfg.replyTimeoutMs);
        if (reply) {
            m_result.destroyed = true;
            OsSigFree(&reply);
        }
        m_alg = nullptr;
        m_flash = nullptr;
        m_paging = nullptr;
    }
    OsProcessKill(m_module);
    m_module = 0;
    // Cleared after the kill, as the module's process calls through it.
    g_factory = nullptr;
}

void SimJob::Collect()
{
    SimHost& host = Host();
    m_result.hostMemHeld = host.MemHeldBlocks();
    // Counted against the value from Start(), so buffers that were already live before this job
    // are not charged to it.
    m_result.poolBlocksLeft = LM_Phapi::AlignedBufLiveCount() - m_poolBefore;
    m_result.hostBadFrees = host.MemBadFrees();
    m_result.hostBadCalls = host.BadCalls();
    m_result.eventLog = host.EventLog();
    m_result.eventLogTooLong = host.EventLogTooLong();
    m_result.reports = host.SocketReports();
    m_result.debugText = DbgCaptureGet();
    for (int socket = 1; socket <= 4; ++socket) {
        SimJobSocketResult& s = m_result.sockets[socket - 1];
        const SimNandDevice& dev = Device(socket);
        s.present = m_cfg.sockets[socket - 1].present;
        s.failed = host.SocketFailed(socket);
        s.state = static_cast<SKT_STATUS_E>(host.SocketStateGet(static_cast<u16>(socket)));
        s.badBlocks = dev.FactoryBadBlocks();
        s.stats = dev.Stats();
        // A set, because a block is programmed page by page: many entries for block 7 count as one
        // block.
        std::set<u32> programmed;
        for (const SimNandOp& o : dev.OpLog()) {
            if (o.kind == 'P')
                programmed.insert(o.block);
        }
        s.blocksProgrammed = static_cast<u32>(programmed.size());
    }
    const SimFpgaStats& fpga = m_prog->Fpga().Stats();
    const SimAccelStats& accel = m_prog->Accel().Stats();
    m_result.boardViolations =
        fpga.unexpectedWrites + accel.Violations() + m_prog->Accel().Stream().Stats().Violations();
    // When the accelerator had unexpected writes its last one is reported, otherwise the FPGA's.
    m_result.boardLastUnexpected = accel.unexpectedWrites ? accel.lastUnexpected : fpga.lastUnexpected;
    m_result.simNs = m_prog->NowNs() - m_simStart;
    m_result.cpuNs = ThreadCpuNs() - m_cpuStart;
}

// The module ends first, so that reports raised by its destruction are still picked up and filed
// under ops.size(), one past the last operation. Collect() then reads the final counts, ahead of
// the reset. It does nothing before Start() or on a second call.
void SimJob::Finish()
{
    if (!m_startCalled || m_finished)
        return;
    m_finished = true;
    ModuleEnd();
    Attribute(static_cast<int>(m_result.ops.size()));
    Collect();
    // Unloading the module.
    LM_Phapi::Reset();
}
