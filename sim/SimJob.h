// The job driver: plays the programmer's host application against the simulated
// programmer. It loads the module (starts its main process), hands it the host with the
// start signal, calls the algorithm object's operations with the job's image windows,
// destroys the object with the destroy signal, ends the process, and collects what the
// module reported together with every device's counters. The devices stay readable
// until the driver is destroyed.
//
// Usage:
//   SimJobConfig cfg;
//   cfg.options["Bad block handling type"] = 1;
//   cfg.textOptions["MTK: Rmark pattern"] = "REMARKED";
//   cfg.jobOptions[8] = 1;                 // JobOptionGet(8)
//   cfg.device.busWidth = 16;              // another device: its records are built
//   cfg.sockets[1].badBlocks = {3, 9};     // host socket 2 (index = socket - 1)
//   cfg.sockets[2].pages = {{7, 0, 2048, {0x00, 0x00}}}; // bytes before the job
//   cfg.image = ...;                       // laid out as the sector table lays it
//   cfg.select = {{0, 3}};                 // blocks 0-3 for programming and erasing
//   SimJob job(cfg);
//   const SimJobResult& r = job.Run();     // Initialize, then cfg.operations
//   job.Device(2).PageGet(4, 0);
//
// Image windows: the host pages the sector table (as the algorithm gives it) in runs of
// `windowBlocks` rows, aligned to row 0, and hands over each run that holds a row
// selected in list 1. A window's buffer holds the image bytes of its rows (the image is
// addressed by the rows' byte addresses); bytes past the image end are 0xFF.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ZLTAlgorithm.h"
#include "platform/Os.h"
#include "sim/SimJobDevice.h"
#include "sim/SimProgrammer.h"

class FlashAlg;
class FlashAlg64;

// The host operations a job lists.
enum class SimJobOp : u8 {
    Initialize,
    PowerUp,
    IdCheck,
    Erase,
    BlankCheck,
    Program,
    Verify,
    Read,
    Protect,
    PowerDown
};

// "initialize", "powerup", "idcheck", "erase", "blankcheck", "program", "verify", "read",
// "protect", "powerdown".
const char* SimJobOpName(SimJobOp op);
bool SimJobOpFromName(const std::string& name, SimJobOp* op);
// The program job: powerup, erase, blankcheck, program, verify, powerdown.
std::vector<SimJobOp> SimJobDefaultOps();

// The FPGA of the simulated programmer: a version with the lowest revision the module
// takes of it.
void SimJobFpgaVersionSet(u16 version, SimProgrammerConfig* programmer);
// "standard", "accelerated" (0xF116), "streaming" (0xF117) or a version number
// ("0xF111", "10"); false, nothing set, for any other text.
bool SimJobFpgaFromName(const std::string& name, SimProgrammerConfig* programmer);

// Bytes a device holds before the job (written by another tool earlier): `bytes` from
// byte `offset` of the page (main area, then spare area).
struct SimJobPageBytes {
    u32 block;
    u32 page;
    u32 offset;
    std::vector<u8> bytes;
};

// One socket of the job, by host socket number.
struct SimJobSocket {
    bool present = true;   // false: the socket is empty and the host detects it
    bool silent = false;   // nothing answers, though the host takes the socket as full
    std::vector<u32> badBlocks; // factory-bad blocks, marked as the device marks them
    std::string load;           // raw NAND dump to start from (empty: an erased device)
    std::string loadOtp;        // raw OTP dump to start from
    std::vector<SimJobPageBytes> pages; // after the dumps and the factory marks
    std::vector<SimNandFault> faults;
    std::vector<u8> id; // identifier bytes answered instead of the device's own
};

// Inclusive range of host sectors (device blocks; the OTP rows follow the blocks).
struct SimSectorRange {
    u32 first;
    u32 last;
};

// What the driver reports while it works: the operation and, for the operations that
// take image windows, the window being handed over.
struct SimJobProgress {
    size_t opIndex;
    size_t opCount;
    SimJobOp op;
    u32 window; // 0-based; windows == 0 for operations without windows
    u32 windows;
};

struct SimJobConfig {
    static constexpr u32 kDefaultWorkSpace = SimHost::kDefaultWorkSpace; // 32 MiB

    SimProgrammerConfig programmer; // FPGA version and the simulated device
    // The job's device. Another than the module's own (and no factory given): the driver
    // builds its device records and the simulated devices from it (SimJobDevice.h).
    SimJobDevice device;
    SimJobSocket sockets[4];        // host socket n at index n - 1
    std::map<std::string, s32> options;          // SpecialFeatureGet, by name
    std::map<std::string, std::string> textOptions; // SpecialFeatureStrGet: text or bytes
    std::map<int, int> jobOptions;               // JobOptionGet, by number
    std::map<int, std::string> strings;          // JobStringGet, by index
    u32 workSpace = kDefaultWorkSpace;           // bytes the host's WorkSpaceGet hands out
    u32 refuseAllocation = 0;                    // the host refuses its n-th MemAlloc (0: none)
    std::vector<u8> image;
    // The image read from this file as the host hands it out, instead of `image`: the
    // image is then not held in memory.
    std::string imageFile;
    // Sectors selected in both lists (programming and erasing); none given: every
    // device block.
    std::optional<std::vector<SimSectorRange>> select;
    u32 windowBlocks = 16;
    u32 transferMode = 1;
    // Host socket the reads come from (the read DUT of the FPGA's DUT control register);
    // 0: the lowest-numbered present socket.
    int readSocket = 0;
    std::vector<SimJobOp> operations = SimJobDefaultOps();
    // Builds the algorithm object in the module's main process; empty: the module's own
    // main process body with its factory AlgoCreate.
    std::function<ZLTAlgorithm*()> factory;
    u32 replyTimeoutMs = 5000; // start and destroy replies
    std::function<void(const SimJobProgress&)> progress;
};

struct SimJobOpResult {
    SimJobOp op;
    bool run = false; // false: skipped after an earlier failure
    // The operation's result (IDCheck: 0 passed, 6 failed); SimHost::kUnwound when an
    // error report ended it.
    int result = 0;
    u32 windows = 0; // image windows handed over
    u64 simNs = 0;   // simulated time
    u64 cpuNs = 0;   // host CPU time
};

// Where a record was made: -1 during the start handshake, an index into ops, or
// ops.size() during the destruction.
struct SimJobError {
    int op;
    SimErrorReport report;
};

struct SimJobFailure {
    int op;
    SimSocketFailure failure;
};

struct SimJobSocketResult {
    bool present = true;
    bool failed = false;                   // a socket failure record named it
    SKT_STATUS_E state = SKT_ENABLE;       // the host's state at the end
    std::vector<u32> badBlocks;            // factory-bad blocks of the device
    u32 blocksProgrammed = 0;              // device blocks that took a page program
    SimNandStats stats;
};

struct SimJobResult {
    bool started = false;     // an algorithm object came back
    std::string startFailure; // why not
    bool destroyed = false;   // the destroy signal was answered
    std::vector<SimJobOpResult> ops;
    std::vector<SimJobError> errors;
    std::vector<SimJobFailure> failures;
    std::vector<SimSocketReport> reports;
    std::vector<std::string> eventLog;
    std::vector<std::string> eventLogTooLong; // lines over 85 characters
    std::string debugText;
    // What the read operations delivered, addressed as the image (0xFF where nothing was
    // read); empty without a read.
    std::vector<u8> readImage;
    SimJobSocketResult sockets[4]; // host socket n at index n - 1
    // Bus faults of the board itself: writes the module never makes (FPGA registers,
    // state machine, streaming unit) and starts of a busy machine or unit.
    u32 boardViolations = 0;
    BusAddr boardLastUnexpected = 0; // address of the last unexpected write
    u64 simNs = 0;
    u64 cpuNs = 0;
    // After the destruction: host memory blocks still held by the module, module pool
    // blocks still live (against the count before the load), bad frees and calls of the
    // host with arguments out of range.
    u32 hostMemHeld = 0;
    s32 poolBlocksLeft = 0;
    u32 hostBadFrees = 0;
    u32 hostBadCalls = 0;

    // Started and destroyed, every listed operation run with result 0 and no error report.
    bool Ran() const;
    // Ran, and no socket failure.
    bool Passed() const;
    // "start", an operation's name, or "destroy".
    std::string PhaseName(int op) const;
};

class SimJob
{
public:
    explicit SimJob(SimJobConfig config);
    ~SimJob();
    SimJob(const SimJob&) = delete;
    SimJob& operator=(const SimJob&) = delete;

    SimProgrammer& Programmer() { return *m_prog; }
    SimHost& Host() { return m_prog->Host(); }
    SimNandDevice& Device(int socket) { return m_prog->Device(socket); }
    const SimJobConfig& Config() const { return m_cfg; }

    // The whole job: Start, Initialize and the listed operations, Finish. After an
    // operation fails the rest are skipped, except that a listed powerdown still runs
    // when a powerup passed (the host always switches the supplies off).
    const SimJobResult& Run();

    // Step by step. Start sets up the job and the devices, loads the module and makes the
    // start handshake; false when no object came back (see Result().startFailure).
    bool Start();
    // One operation as the host calls it; its result (see SimJobOpResult::result).
    int Operation(SimJobOp op);
    // Destroy signal, its reply, the end of the module's process, the results.
    void Finish();

    const SimJobResult& Result() const { return m_result; }
    ZLTAlgorithm* Algorithm() { return m_alg; }

private:
    struct Window {
        u32 first; // first sector row
        u32 count;
        u64 start; // byte address of the first row
        u64 end;   // last byte address of the last row
    };
    bool SetUpDevices();
    void SetUpHost();
    bool Handshake();
    std::vector<Window> Windows();
    int WindowedOperation(size_t opIndex, SimJobOp op);
    int ReadSocket() const;
    void Progress(size_t opIndex, SimJobOp op, u32 window, u32 windows);
    void Attribute(int op);
    void Collect();
    void ModuleEnd();

    SimJobConfig m_cfg;
    std::unique_ptr<JobDevice> m_device; // records built for the job's device
    std::string m_deviceRefused;
    std::unique_ptr<SimProgrammer> m_prog;
    SimJobResult m_result;
    OsPid m_module = 0;
    ZLTAlgorithm* m_alg = nullptr;
    FlashAlg* m_flash = nullptr;
    FlashAlg64* m_paging = nullptr;
    u32 m_sectors = 0;
    std::vector<DEVSECTORS> m_rows; // the algorithm's sector table
    size_t m_opCount = 0;
    s32 m_poolBefore = 0;
    size_t m_errorsSeen = 0;
    size_t m_failuresSeen = 0;
    bool m_startCalled = false;
    bool m_finished = false;
    u64 m_simStart = 0;
    u64 m_cpuStart = 0;
};
