// The simulated programmer's host: the production host's side of the host programming
// interface. It holds the job (options, strings, image, sector selections, socket
// states, work space) and records what the module reports (event log, error reports,
// socket failures and reports, supplies and pins, notifications).
//
// ErrorRaise records the report and then ends the operation in progress by throwing
// HostErrorUnwind, as a production host does; Call() runs one module operation and
// catches it. ErrorReturnSet(true) makes the report return instead.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ProgAPI.h"
#include "platform/Types.h"
#include "sim/SimImage.h"

class SimFpga;
class SimClock;

struct SimErrorReport {
    u32 code;
    u16 line;
    std::string file;
    std::string message;
};

struct SimSocketFailure {
    static constexpr u32 kNoRow = 0xFFFFFFFFu;
    DEV_OP_E op;
    u8 mask; // bit s: socket index s (host socket 4 - s)
    u32 address;
    u32 value;
    int answer;
    // Per socket index: the row of its device's last address phase when the record was
    // made (kNoRow without a device).
    u32 rows[4] = {kNoRow, kNoRow, kNoRow, kNoRow};
    // The event-log line that says why, by its index in the event log: the last line
    // posted in the operation since the previous failure record; -1 when none was.
    int why = -1;
};

struct SimSocketReport {
    u16 kind;
    u16 socket;
    u32 capacity;
    std::string text;
};

struct SimSupplyEvent {
    char supply; // 'C' Vcc, 'P' Vpp, 'I' Vih
    u16 level;   // 10 mV steps, 0 = off
    int mode;
};

struct SimPinEvent {
    char kind; // 'L' PinLevelSet, 'C' PinConfigure, 'D' PinDefaultsRestore, 'S' StrobePinsSet
    int pin;
    int level;
    int mode;
};

class SimHost final : public FlashProgAPI
{
public:
    static constexpr int kUnwound = -1000; // Call()'s result when an error report ended the call
    static constexpr size_t kEventLogMax = 85;
    static constexpr u32 kDefaultWorkSpace = 0x2000000; // 32 MiB: every scheme of the registry fits
    static constexpr u8 kMemFill = 0xCD; // what fresh host memory (MemAlloc) holds

    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // The board: register addresses and the gang's active-DUT bits (may stay null).
    void FpgaAttach(SimFpga* fpga) { m_fpga_p = fpga; }
    void ClockAttach(SimClock* clock) { m_clock_p = clock; }
    // Told of every pin level and Vcc change (the board's devices).
    void PinHookSet(std::function<void(int pin, int level)> hook) { m_pinHook = std::move(hook); }
    void VccHookSet(std::function<void(u16 level)> hook) { m_vccHook = std::move(hook); }
    // Told of every selection look-up of the module and its answer.
    void SectorSelHookSet(std::function<void(int list, u32 sector, int answer)> hook)
    {
        m_selHook = std::move(hook);
    }

    // Runs one module operation as the host calls it: an error report that unwinds ends
    // here with kUnwound.
    template <class F>
    int Call(F&& operation)
    {
        try {
            return operation();
        } catch (const HostErrorUnwind&) {
            ++m_unwinds;
            return kUnwound;
        }
    }
    u32 Unwinds() const { return m_unwinds; }

    // ---- the job ----------------------------------------------------------------------
    void OptionSet(const std::string& name, s32 value) { m_options[name] = value; }
    void OptionClear(const std::string& name) { m_options.erase(name); }
    // The job's value of an option (the board's own set-up for the job reads it too).
    bool OptionValue(const std::string& name, s32* value) const
    {
        const auto it = m_options.find(name);
        if (it == m_options.end())
            return false;
        *value = it->second;
        return true;
    }
    // Text and byte options: kept with a terminator, in at least kOptionBytesMin bytes.
    static constexpr size_t kOptionBytesMin = 252;
    void OptionStrSet(const std::string& name, const std::string& text);
    void OptionBytesSet(const std::string& name, const std::vector<u8>& bytes);
    void OptionStrClear(const std::string& name) { m_strOptions.erase(name); }
    void JobOptionSet(int id, int value) { m_jobOptions[id] = value; }
    void JobStringSet(int index, const std::string& text) { m_jobStrings[index] = text; }
    void JobStringClear(int index) { m_jobStrings.erase(index); }
    void JobTypeSet(int type) { m_jobType = type; }
    void DevOpSet(DEV_OP_E op)
    {
        m_devOp = op;
        m_whyFrom = m_eventLog.size();
    }
    // The option names the module looked up, defined by the job or not.
    const std::set<std::string>& OptionsAsked() const { return m_optionsAsked; }
    void ImageSet(std::vector<u8> image) { m_image = SimImage(std::move(image)); }
    void ImageSet(SimImage image) { m_image = std::move(image); }
    const SimImage& Image() const { return m_image; }
    // The image stream of the host's mass storage, as StreamCtl positions it (command 1
    // seek, 2 position, 3 close) and the FPGA's mass-storage unit reads it: up to `n` bytes
    // from the position (fewer at the image end); the position advances by what was
    // delivered.
    bool StreamOpen() const { return m_streamOpen; }
    u64 StreamPosition() const { return m_streamPos; }
    u32 StreamRead(u8* destination, u32 n);
    // The work space: `bytes` of zeros, mapped at the first WorkSpaceGet; pages the module
    // never touches take no memory.
    void WorkSpaceSizeSet(u32 bytes);
    // Sector selection lists 0 and 1: every sector below `count` selected or not.
    void SectorCountSet(u32 count);
    void SectorSelectAll(int list, bool on);
    void SectorSelectDirect(int list, u32 sector, bool on); // committed at once
    bool SectorSelPending() const; // module changes not yet committed
    u32 SectorCommits() const { return m_commits; }
    // Stop request: the n-th SysEvtCheck (1-based) and every later one answer nonzero;
    // 0 = never.
    void StopAtCheckSet(u32 n) { m_stopAt = n; }
    u32 SysEvtChecks() const { return m_sysEvtChecks; }
    void PinValidSet(int pin, bool valid);
    // Memory: refuse once more than `bytes` would be held (0 = no limit); refuse the
    // n-th MemAlloc (1-based; 0 = never).
    void MemLimitSet(u32 bytes) { m_memLimit = bytes; }
    void MemFailAtSet(u32 n) { m_memFailAt = n; }

    // ---- sockets (host numbers 1-4) -----------------------------------------------------
    void SocketStateDirect(int socket, SKT_STATUS_E state); // job set-up; sets the DUT bit
    // SocketFail's answer: fixed from now on; ResetSocketFailAnswer() returns to the
    // production rule (nonzero while another socket is still in the job, else 0).
    void SocketFailAnswerSet(int answer)
    {
        m_failAnswerFixed = true;
        m_failAnswer = answer;
    }
    void SocketFailAnswerReset() { m_failAnswerFixed = false; }
    bool SocketFailed(int socket) const;

    // ---- what the module reported -------------------------------------------------------
    void ErrorReturnSet(bool returns) { m_errorReturns = returns; }
    const std::vector<SimErrorReport>& Errors() const { return m_errors; }
    const std::vector<std::string>& EventLog() const { return m_eventLog; }
    const std::vector<std::string>& EventLogTooLong() const { return m_eventLogTooLong; }
    bool EventLogHas(const std::string& text) const; // a line containing the text
    const std::vector<SimSocketFailure>& SocketFailures() const { return m_failures; }
    const std::vector<SimSocketReport>& SocketReports() const { return m_reports; }
    const std::vector<SimSupplyEvent>& Supplies() const { return m_supplies; }
    u16 SupplyLevel(char supply) const;
    const std::vector<SimPinEvent>& PinEvents() const { return m_pinEvents; }
    int PinLevel(int pin) const; // -1 when never driven
    const std::vector<int>& ScanNotifications() const { return m_scanNotes; }
    const std::vector<int>& PowerNotifications() const { return m_powerNotes; }
    u32 ReadPhaseCount(int phase) const { return phase == 1 ? m_readPhase[0] : phase == 2 ? m_readPhase[1] : 0; }
    u32 DelayACalls() const { return m_delayA; }
    u32 DelayBCalls() const { return m_delayB; }
    u32 StreamCtlCalls() const { return m_streamCalls; }
    // Memory the module holds (a leak once the module is destroyed).
    u32 MemHeldBlocks() const { return static_cast<u32>(m_mem.size()); }
    u64 MemHeldBytes() const { return m_memHeld; }
    u32 MemBadFrees() const { return m_badFrees; }
    u32 BadCalls() const { return m_badCalls; } // out-of-range arguments
    void RecordsClear();

    // ---- FlashProgAPI -------------------------------------------------------------------
    int VccSet(u16 level, int mode) override;
    int VppSet(u16 level, int mode) override;
    int VihSet(u16 level, int mode) override;
    int PinLevelSet(int pin, int level, int arg3, int arg4) override;
    int SysEvtCheck() override;
    int PinConfigure(int pin, int mode, int level) override;
    void DelayA(u32 arg) override;
    void DelayB(u32 arg) override;
    u32 BaseAddrGet() override;
    BusAddr GangSktBaseGet() override;
    BusAddr SingleSktBaseGet() override;
    BusAddr CompareValueRegGet() override;
    BusAddr CompareMaskRegGet() override;
    const char* JobStringGet(int index) override;
    int JobOptionGet(int id) override;
    int StrobePinsSet(int arg, int pin1, int pin2, int pin3, int pin4) override;
    int SocketFail(DEV_OP_E op, u8 mask, u32 address, u32 value) override;
    int SectorSelGet(int list, u32 sector) override;
    void SectorSelSet(int list, u32 sector, int on) override;
    void SectorSelCommit() override;
    int PinDefaultsRestore(int arg) override;
    void* MemAlloc(u32 size) override;
    void MemFree(void* block) override;
    int SpecialFeatureGet(const char* name, s32* value) override;
    void EventLogPost(const char* line) override;
    int PinValidGet(int pin) override;
    void ErrorRaise(u32 code, u16 line, const char* file, const char* message) override;
    int SocketStateSet(int state, int socket) override;
    int SocketStateGet(u16 socket) override;
    DEV_OP_E* DevOpGet() override;
    u32 WorkSpaceGet(void** address) override;
    u32 ImageBufGet(u32 offset, void** destination, u32 size) override;
    void ReadPhaseNotify(int phase) override;
    BusAddr FpgaRegAddrGet(int index) override;
    void BBScanNotify(int phase) override;
    void PowerStateNotify(int state) override;
    int JobTypeGet() override;
    int SocketReportPost(DevFactorySN* report) override;
    int StreamCtl(int command, int* out1, int* out2, int* out3, u32 arg1, u32 arg2) override;
    int SpecialFeatureStrGet(const char* name, char** value) override;

private:
    void PinSet(char kind, int pin, int level, int mode);
    void DutBitSet(int socket, bool on);
    bool SocketLive(int socket) const;

    SimFpga* m_fpga_p = nullptr;
    SimClock* m_clock_p = nullptr;
    std::function<void(int, int)> m_pinHook;
    std::function<void(u16)> m_vccHook;

    std::function<void(int, u32, int)> m_selHook;

    std::map<std::string, s32> m_options;
    std::set<std::string> m_optionsAsked;
    size_t m_whyFrom = 0; // event-log lines before the operation or the last failure record
    std::map<std::string, std::vector<char>> m_strOptions;
    std::map<int, int> m_jobOptions;
    std::map<int, std::string> m_jobStrings;
    int m_jobType = 1;
    DEV_OP_E m_devOp = DEV_OP_NONE;
    SimImage m_image;
    u32 m_workSpaceSize = 0;
    void* m_workSpace_p = nullptr; // mapped, m_workSpaceSize bytes
    std::vector<u8> m_sel[2];     // committed
    std::vector<u8> m_pending[2]; // changed by the module, applied by SectorSelCommit
    u32 m_commits = 0;
    u32 m_stopAt = 0;
    u32 m_sysEvtChecks = 0;
    std::map<int, bool> m_pinValid;
    u32 m_memLimit = 0;
    u32 m_memFailAt = 0;
    u32 m_memAllocs = 0;
    std::map<void*, u32> m_mem;
    u64 m_memHeld = 0;
    u32 m_badFrees = 0;
    u32 m_badCalls = 0;

    SKT_STATUS_E m_sockets[4] = {SKT_ENABLE, SKT_ENABLE, SKT_ENABLE, SKT_ENABLE}; // socket 1-4
    bool m_failed[4] = {};
    bool m_failAnswerFixed = false;
    int m_failAnswer = 0;

    bool m_errorReturns = false;
    u32 m_unwinds = 0;
    std::vector<SimErrorReport> m_errors;
    std::vector<std::string> m_eventLog;
    std::vector<std::string> m_eventLogTooLong;
    std::vector<SimSocketFailure> m_failures;
    std::vector<SimSocketReport> m_reports;
    std::vector<SimSupplyEvent> m_supplies;
    u16 m_vcc = 0, m_vpp = 0, m_vih = 0;
    std::vector<SimPinEvent> m_pinEvents;
    std::map<int, int> m_pinLevels;
    std::vector<int> m_scanNotes;
    std::vector<int> m_powerNotes;
    u32 m_readPhase[2] = {};
    u32 m_delayA = 0, m_delayB = 0;
    u32 m_streamCalls = 0;
    bool m_streamOpen = false;
    u64 m_streamPos = 0;
};
