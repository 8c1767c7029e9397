/*
 * Answers the module's calls from tables that the job set-up fills, and appends what the module
 * reports to vectors and counters that are read back afterwards. Out-of-range or null arguments
 * mostly get a neutral answer and add to m_badCalls. Socket state is kept here by host number and
 * mirrored into the attached FPGA's enable bits, while delays advance the attached clock; without
 * either, only the bookkeeping happens. Sector selections have a committed and a pending copy: the
 * module reads the first, writes the second and joins them with a commit.
 */
#include "sim/SimHost.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/SimClock.h"
#include "sim/SimFpga.h"

namespace {
constexpr u32 kDefaultSectors = 2048 + 64; // device blocks and OTP pages
}

SimHost::SimHost()
{
    WorkSpaceSizeSet(kDefaultWorkSpace);
    SectorCountSet(kDefaultSectors);
}

SimHost::~SimHost()
{
    // A size of 0 only unmaps the work space. The loop after it frees the blocks the module never
    // gave back.
    WorkSpaceSizeSet(0);
    for (auto& m : m_mem)
        std::free(m.first);
}

// ---- the job ------------------------------------------------------------------------------

void SimHost::OptionStrSet(const std::string& name, const std::string& text)
{
    OptionBytesSet(name, std::vector<u8>(text.begin(), text.end()));
}

void SimHost::OptionBytesSet(const std::string& name, const std::vector<u8>& bytes)
{
    // Readers that take a fixed number of bytes (252 for the EUMB blocks) find them all:
    // the value is kept terminated and padded with zeros.
    std::vector<char> v(bytes.begin(), bytes.end());
    // The + 1 keeps room for the terminator: 3 bytes grow to 252, but 252 bytes grow to 253.
    v.resize(std::max<size_t>(v.size() + 1, kOptionBytesMin), '\0');
    // Replaces the old buffer, so a pointer SpecialFeatureStrGet gave out earlier for this name is
    // no longer valid.
    m_strOptions[name] = std::move(v);
}

void SimHost::WorkSpaceSizeSet(u32 bytes)
{
    // Must run before m_workSpaceSize changes, because munmap needs the length that was mapped.
    // Addresses handed out by WorkSpaceGet end here, and the next call maps fresh zeros.
    if (m_workSpace_p)
        munmap(m_workSpace_p, m_workSpaceSize);
    m_workSpace_p = nullptr;
    m_workSpaceSize = bytes;
}

void SimHost::SectorCountSet(u32 count)
{
    for (int l = 0; l < 2; ++l) {
        // Existing entries keep their value and added sectors start selected; both copies must
        // stay the same length.
        m_sel[l].resize(count, 1);
        m_pending[l].resize(count, 1);
    }
}

void SimHost::SectorSelectAll(int list, bool on)
{
    if (list < 0 || list > 1)
        return;
    std::fill(m_sel[list].begin(), m_sel[list].end(), on ? 1 : 0);
    // Copying the whole list also drops the module's uncommitted changes in it, where
    // SectorSelectDirect overrides just one sector.
    m_pending[list] = m_sel[list];
}

void SimHost::SectorSelectDirect(int list, u32 sector, bool on)
{
    if (list < 0 || list > 1 || sector >= m_sel[list].size())
        return;
    m_sel[list][sector] = on ? 1 : 0;
    m_pending[list][sector] = on ? 1 : 0;
}

// Compares contents, so a sector changed and then set back does not count as pending.
bool SimHost::SectorSelPending() const { return m_pending[0] != m_sel[0] || m_pending[1] != m_sel[1]; }

void SimHost::PinValidSet(int pin, bool valid) { m_pinValid[pin] = valid; }

// ---- sockets --------------------------------------------------------------------------------

void SimHost::DutBitSet(int socket, bool on)
{
    if (m_fpga_p)
        m_fpga_p->DutEnableSet(4 - socket, on);
}

void SimHost::SocketStateDirect(int socket, SKT_STATUS_E state)
{
    if (socket < 1 || socket > 4)
        return;
    m_sockets[socket - 1] = state;
    // The one place that clears a failure. SocketStateSet refuses to enable or freeze a failed
    // socket, so a new job must come through here.
    m_failed[socket - 1] = false;
    DutBitSet(socket, state == SKT_ENABLE);
}

bool SimHost::SocketFailed(int socket) const { return socket >= 1 && socket <= 4 && m_failed[socket - 1]; }

// A frozen socket counts as live although its DUT bit is off. Does no range check: callers pass 1
// to 4.
bool SimHost::SocketLive(int socket) const
{
    const SKT_STATUS_E st = m_sockets[socket - 1];
    return !m_failed[socket - 1] && (st == SKT_ENABLE || st == SKT_IN_FREEZE_MODE);
}

// ---- records ----------------------------------------------------------------------------------

bool SimHost::EventLogHas(const std::string& text) const
{
    for (const std::string& line : m_eventLog) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

u16 SimHost::SupplyLevel(char supply) const
{
    switch (supply) {
    case 'C':
        return m_vcc;
    case 'P':
        return m_vpp;
    case 'I':
        return m_vih;
    default:
        return 0;
    }
}

int SimHost::PinLevel(int pin) const
{
    auto it = m_pinLevels.find(pin);
    return it == m_pinLevels.end() ? -1 : it->second;
}

void SimHost::RecordsClear()
{
    m_errors.clear();
    m_eventLog.clear();
    m_eventLogTooLong.clear();
    m_failures.clear();
    // Must return to 0 with the emptied log; a stale larger index would hide new lines from
    // SocketFail's search for a reason.
    m_whyFrom = 0;
    m_reports.clear();
    m_supplies.clear();
    m_pinEvents.clear();
    m_scanNotes.clear();
    m_powerNotes.clear();
    m_readPhase[0] = m_readPhase[1] = 0;
    m_delayA = m_delayB = 0;
    m_streamCalls = 0;
    m_unwinds = 0;
    m_badCalls = 0;
    m_badFrees = 0;
    // Restarts the count that m_stopAt is compared with. Job settings, socket states, supply and
    // pin levels and held memory are left as they are.
    m_sysEvtChecks = 0;
}

// ---- FlashProgAPI ---------------------------------------------------------------------------

int SimHost::VccSet(u16 level, int mode)
{
    m_supplies.push_back(SimSupplyEvent{'C', level, mode});
    // Stored before the hook runs, so a hook that asks SupplyLevel sees the new level.
    m_vcc = level;
    if (m_vccHook)
        m_vccHook(level);
    return 0;
}

int SimHost::VppSet(u16 level, int mode)
{
    m_supplies.push_back(SimSupplyEvent{'P', level, mode});
    m_vpp = level;
    return 0;
}

int SimHost::VihSet(u16 level, int mode)
{
    m_supplies.push_back(SimSupplyEvent{'I', level, mode});
    m_vih = level;
    return 0;
}

void SimHost::PinSet(char kind, int pin, int level, int mode)
{
    m_pinEvents.push_back(SimPinEvent{kind, pin, level, mode});
    m_pinLevels[pin] = level;
    if (m_pinHook)
        m_pinHook(pin, level);
}

int SimHost::PinLevelSet(int pin, int level, int, int)
{
    PinSet('L', pin, level, 0);
    return 0;
}

int SimHost::SysEvtCheck()
{
    ++m_sysEvtChecks;
    // With m_stopAt = 3, checks 1 and 2 answer 0, and the third and later ones answer 1.
    return (m_stopAt != 0 && m_sysEvtChecks >= m_stopAt) ? 1 : 0;
}

int SimHost::PinConfigure(int pin, int mode, int level)
{
    PinSet('C', pin, level, mode);
    return 0;
}

// The delay arguments count microseconds of the virtual clock.
void SimHost::DelayA(u32 arg)
{
    ++m_delayA;
    // Widened before the multiplication: 5,000,000 us is 5,000,000,000 ns, which does not fit in
    // 32 bits.
    if (m_clock_p)
        m_clock_p->AdvanceNs(static_cast<u64>(arg) * 1000);
}

void SimHost::DelayB(u32 arg)
{
    ++m_delayB;
    if (m_clock_p)
        m_clock_p->AdvanceNs(static_cast<u64>(arg) * 1000);
}

u32 SimHost::BaseAddrGet() { return SimFpga::kBase; }
BusAddr SimHost::GangSktBaseGet() { return SimFpga::GangPortAddr(); }
BusAddr SimHost::SingleSktBaseGet() { return SimFpga::SinglePortAddr(); }
BusAddr SimHost::CompareValueRegGet() { return SimFpga::CompareValueAddr(); }
BusAddr SimHost::CompareMaskRegGet() { return SimFpga::CompareMaskAddr(); }

const char* SimHost::JobStringGet(int index)
{
    auto it = m_jobStrings.find(index);
    return it == m_jobStrings.end() ? nullptr : it->second.c_str();
}

int SimHost::JobOptionGet(int id)
{
    auto it = m_jobOptions.find(id);
    return it == m_jobOptions.end() ? 0 : it->second;
}

int SimHost::StrobePinsSet(int arg, int pin1, int pin2, int pin3, int pin4)
{
    // One call leaves four 'S' records, with arg in the mode field; the pin levels are not
    // touched.
    for (int pin : {pin1, pin2, pin3, pin4})
        m_pinEvents.push_back(SimPinEvent{'S', pin, 0, arg});
    if (m_fpga_p)
        m_fpga_p->StrobePinsSet(pin1, pin2, pin3, pin4);
    return 0;
}

// Takes the masked sockets out of the gang, then works out the answer and files a record. The
// order matters: the answer must count only the sockets that remain.
int SimHost::SocketFail(DEV_OP_E op, u8 mask, u32 address, u32 value)
{
    for (int s = 0; s < 4; ++s) {
        // Mask 0x5 has bits 0 and 2 set, which are host sockets 4 and 2.
        if (!(mask & (1u << s)))
            continue;
        const int socket = 4 - s;
        m_failed[socket - 1] = true;
        m_sockets[socket - 1] = SKT_DEV_OP_DISABLE;
        DutBitSet(socket, false);
    }
    int answer = m_failAnswer;
    // With all four sockets enabled, mask 0x1 fails socket 4 and answers 1, as 1 to 3 are still
    // live; mask 0xF answers 0. A fixed answer replaces only this result, and the sockets still
    // fail.
    if (!m_failAnswerFixed) {
        answer = 0;
        for (int socket = 1; socket <= 4; ++socket) {
            if (SocketLive(socket))
                answer = 1;
        }
    }
    SimSocketFailure f{op, mask, address, value, answer};
    // Takes the rows of all sockets that have a device, not just the failed ones.
    for (int s = 0; s < 4 && m_fpga_p; ++s) {
        if (const SimNandDevice* dev = m_fpga_p->Device(s))
            f.rows[s] = dev->LastRow();
    }
    // With 5 lines logged and m_whyFrom at 3, why is 4; with m_whyFrom at 5 nothing new was posted
    // and it stays -1.
    if (m_eventLog.size() > m_whyFrom)
        f.why = static_cast<int>(m_eventLog.size() - 1);
    // Moves the mark past the lines already used, so the next failure cannot claim the same
    // reason.
    m_whyFrom = m_eventLog.size();
    m_failures.push_back(f);
    return answer;
}

int SimHost::SectorSelGet(int list, u32 sector)
{
    if (list < 0 || list > 1) {
        ++m_badCalls;
        return 0;
    }
    // Reads the committed copy, so a SectorSelSet shows only after the commit. A sector past the
    // end reads as unselected and is not counted as a bad call, unlike in SectorSelSet.
    const int answer = sector < m_sel[list].size() ? m_sel[list][sector] : 0;
    if (m_selHook)
        m_selHook(list, sector, answer);
    return answer;
}

void SimHost::SectorSelSet(int list, u32 sector, int on)
{
    if (list < 0 || list > 1 || sector >= m_pending[list].size()) {
        ++m_badCalls;
        return;
    }
    m_pending[list][sector] = on ? 1 : 0;
}

void SimHost::SectorSelCommit()
{
    m_sel[0] = m_pending[0];
    m_sel[1] = m_pending[1];
    ++m_commits;
}

int SimHost::PinDefaultsRestore(int arg)
{
    m_pinEvents.push_back(SimPinEvent{'D', 0, 0, arg});
    m_pinLevels.clear();
    return 0;
}

void* SimHost::MemAlloc(u32 size)
{
    ++m_memAllocs;
    // Refused calls count too, so exactly one allocation fails and the next one can succeed.
    if (m_memFailAt != 0 && m_memAllocs == m_memFailAt)
        return nullptr;
    // Reaching the limit exactly is allowed: with 60 bytes held and a limit of 100, 40 more pass
    // and 41 are refused.
    if (m_memLimit != 0 && m_memHeld + size > m_memLimit)
        return nullptr;
    // malloc(0) may return null, which would look like a refusal, so an empty request gets one
    // byte but is booked as 0.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        return nullptr;
    std::memset(p, kMemFill, size);
    m_mem[p] = size;
    m_memHeld += size;
    return p;
}

void SimHost::MemFree(void* block)
{
    if (!block)
        return;
    auto it = m_mem.find(block);
    // A pointer that is not in the table is counted and never reaches std::free, where it would be
    // undefined behaviour.
    if (it == m_mem.end()) {
        ++m_badFrees;
        return;
    }
    m_memHeld -= it->second;
    m_mem.erase(it);
    std::free(block);
}

int SimHost::SpecialFeatureGet(const char* name, s32* value)
{
    if (!name) {
        ++m_badCalls;
        return 0;
    }
    // Noted before the look-up, so names the job does not define are listed too. For those, *value
    // stays untouched.
    m_optionsAsked.insert(name);
    auto it = m_options.find(name);
    if (it == m_options.end())
        return 0;
    if (value)
        *value = it->second;
    return 1;
}

void SimHost::EventLogPost(const char* line)
{
    if (!line) {
        ++m_badCalls;
        return;
    }
    std::string text(line);
    size_t n = text.size();
    // The line end is not part of the line's length.
    if (n > 0 && text[n - 1] == '\n')
        --n;
    if (n > 0 && text[n - 1] == '\r')
        --n;
    // Text of 85 characters plus "\r\n" passes and 86 is too long. A long line goes into both
    // lists, with its line end kept.
    if (n > kEventLogMax)
        m_eventLogTooLong.push_back(text);
    m_eventLog.push_back(std::move(text));
}

int SimHost::PinValidGet(int pin)
{
    auto it = m_pinValid.find(pin);
    // A pin is valid unless the job has said otherwise.
    return (it == m_pinValid.end() || it->second) ? 1 : 0;
}

void SimHost::ErrorRaise(u32 code, u16 line, const char* file, const char* message)
{
    // Null pointers become empty text, since a std::string cannot be built from null. The record
    // is made before the throw, so it survives the unwinding.
    m_errors.push_back(SimErrorReport{code, line, file ? file : "", message ? message : ""});
    if (!m_errorReturns)
        throw HostErrorUnwind(code, line);
}

int SimHost::SocketStateSet(int state, int socket)
{
    if (socket < 1 || socket > 4) {
        ++m_badCalls;
        return 1;
    }
    // The module can move a live socket between enabled and frozen, but once it sets another state
    // SocketLive turns false and only SocketStateDirect brings the socket back.
    if (state == SKT_ENABLE || state == SKT_IN_FREEZE_MODE) {
        if (!SocketLive(socket))
            return 1; // a failed, disabled or empty socket stays out of the gang
    } else if (state < SKT_DISABLE || state > SKT_EMPTY_DISABLE) {
        ++m_badCalls;
        return 1;
    }
    m_sockets[socket - 1] = static_cast<SKT_STATUS_E>(state);
    // Freezing clears the DUT bit, so gang cycles skip the socket until it is enabled again.
    DutBitSet(socket, state == SKT_ENABLE);
    return 0;
}

int SimHost::SocketStateGet(u16 socket)
{
    if (socket < 1 || socket > 4) {
        ++m_badCalls;
        return SKT_DISABLE;
    }
    return m_sockets[socket - 1];
}

DEV_OP_E* SimHost::DevOpGet() { return &m_devOp; }

u32 SimHost::WorkSpaceGet(void** address)
{
    // Later calls return the same mapping with its contents. If mmap fails, the address is null
    // and the size 0, and the next call tries again.
    if (!m_workSpace_p && m_workSpaceSize) {
        void* p = mmap(nullptr, m_workSpaceSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        m_workSpace_p = p == MAP_FAILED ? nullptr : p;
    }
    if (address)
        *address = m_workSpace_p;
    return m_workSpace_p ? m_workSpaceSize : 0;
}

u32 SimHost::ImageBufGet(u32 offset, void** destination, u32 size)
{
    if (!destination || !*destination) {
        ++m_badCalls;
        return 0;
    }
    if (offset >= m_image.Size())
        return 0;
    // The check above keeps the subtraction from wrapping. At offset 90 of a 100-byte image, a
    // request for 20 bytes gives 10.
    const u32 n = static_cast<u32>(std::min<u64>(size, m_image.Size() - offset));
    if (!m_image.Read(offset, static_cast<u8*>(*destination), n))
        return 0;
    return n;
}

void SimHost::ReadPhaseNotify(int phase)
{
    if (phase == 1 || phase == 2)
        ++m_readPhase[phase - 1];
    else
        ++m_badCalls;
}

BusAddr SimHost::FpgaRegAddrGet(int index) { return SimFpga::RegAddr(index); }

void SimHost::BBScanNotify(int phase) { m_scanNotes.push_back(phase); }

void SimHost::PowerStateNotify(int state) { m_powerNotes.push_back(state); }

int SimHost::JobTypeGet() { return m_jobType; }

int SimHost::SocketReportPost(DevFactorySN* report)
{
    if (!report) {
        ++m_badCalls;
        return 1;
    }
    SimSocketReport r{report->m_kind, report->m_socket, 0, std::string()};
    if (report->m_capacity_p)
        r.capacity = *report->m_capacity_p;
    if (report->m_text_p) {
        // A capacity of 0 or none given limits the search for the terminator to 0xFFFF bytes. The
        // text is copied, so the record does not depend on the caller's buffer.
        const size_t cap = r.capacity ? r.capacity : 0xFFFF;
        r.text.assign(report->m_text_p, strnlen(report->m_text_p, cap));
    }
    m_reports.push_back(std::move(r));
    return 0;
}

// The image stream of the host's mass storage:
//   1 seek: the position becomes the 64-bit image byte offset arg2:arg1 (high:low); an
//     offset at or past the image end leaves the stream closed and answers 1;
//   2 position: answers 0 while the stream is open, 1 when not;
//   3 close: answers 0.
// Commands 1 and 2 give out1 = bytes from the position to the image end (at most
// 0x7FFFFFFF), out2 / out3 = low / high word of the position; command 3 gives zeros.
int SimHost::StreamCtl(int command, int* out1, int* out2, int* out3, u32 arg1, u32 arg2)
{
    ++m_streamCalls;
    int answer = 0;
    switch (command) {
    case 1:
        // Kept even when the seek is refused, so out2 and out3 echo the rejected offset while out1
        // is 0.
        m_streamPos = (static_cast<u64>(arg2) << 32) | arg1;
        m_streamOpen = m_streamPos < m_image.Size();
        answer = m_streamOpen ? 0 : 1;
        break;
    case 2:
        answer = m_streamOpen ? 0 : 1;
        break;
    case 3:
        m_streamOpen = false;
        m_streamPos = 0;
        break;
    default:
        ++m_badCalls;
        answer = -1;
        break;
    }
    // The closed case must give 0 here, because a refused position may lie past the image end and
    // the subtraction would wrap.
    const u64 left = m_streamOpen ? m_image.Size() - m_streamPos : 0;
    const bool position = command == 1 || command == 2;
    if (out1)
        *out1 = position ? static_cast<int>(std::min<u64>(left, 0x7FFFFFFF)) : 0;
    // Passes the bit pattern: position 0x180000000 gives 0x80000000, a negative int, and out3 = 1.
    // The caller must read both words as unsigned.
    if (out2)
        *out2 = position ? static_cast<int>(static_cast<u32>(m_streamPos)) : 0;
    if (out3)
        *out3 = position ? static_cast<int>(static_cast<u32>(m_streamPos >> 32)) : 0;
    return answer;
}

u32 SimHost::StreamRead(u8* destination, u32 n)
{
    if (!m_streamOpen || !destination || m_streamPos >= m_image.Size())
        return 0;
    const u32 k = static_cast<u32>(std::min<u64>(n, m_image.Size() - m_streamPos));
    if (!m_image.Read(m_streamPos, destination, k))
        return 0;
    // Advances only after a successful read. At the image end the stream stays open, and further
    // reads return 0.
    m_streamPos += k;
    return k;
}

int SimHost::SpecialFeatureStrGet(const char* name, char** value)
{
    if (!name) {
        ++m_badCalls;
        return 0;
    }
    m_optionsAsked.insert(name);
    auto it = m_strOptions.find(name);
    if (it == m_strOptions.end())
        return 0;
    // Points into the host's own copy, valid until the option is set again or cleared; writing
    // through it changes the job's value.
    if (value)
        *value = it->second.data();
    return 1;
}
