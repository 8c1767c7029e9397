/*
 * Simulates a NAND flash chip of one or more dies at bus-cycle level, with an OTP area, busy
 * times, injected faults and a log of protocol violations. Command, address and data cycles enter
 * through Write and go to each enabled die, whose state machine gathers a set-up, its address and
 * its data until a confirm starts the array operation. Read answers from the status, the ID bytes
 * or the page register. Array operations change the data at once; only busyUntil, compared with
 * the clock, makes them seem to take time. The test-side calls read and change the arrays
 * directly, past the bus rules.
 */
#include "sim/SimNandDevice.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/SimClock.h"

namespace {

// As a busyUntil value this keeps a stuck die busy: no clock reading below the u64 maximum gets
// past it.
constexpr u64 kForever = ~0ull;
// The command bytes in the order they must arrive. Die::otpSeq indexes the next one expected, so
// it has to go back to 0 on reaching 4.
constexpr u8 kOtpEntry[4] = {0x29, 0x17, 0x04, 0x19};

// Status register bits.
constexpr u8 kStFail = 0x01;
constexpr u8 kStReady = 0x60; // ready and array ready
constexpr u8 kStNotProtected = 0x80;

// Advances state and returns a mixed 64-bit value. The sequence depends on the starting state
// alone, which makes injected bit flips repeatable.
u64 SplitMix(u64& state)
{
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// True when all n bytes are 0xFF, so also for n == 0. It compares eight bytes at a time; the
// memcpy into v allows a pointer of any alignment.
bool AllFF(const u8* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        u64 v;
        std::memcpy(&v, p + i, 8);
        if (v != ~u64(0))
            return false;
    }
    // The n % 8 bytes left over: none for n = 2112, six for n = 2110.
    for (; i < n; ++i) {
        if (p[i] != 0xFF)
            return false;
    }
    return true;
}

// dst &= src, byte by byte (programming clears bits only).
void AndInto(u8* dst, const u8* src, size_t n)
{
    // AND carries nothing from one byte to the next, so eight at a time give the same result on a
    // host of either byte order.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        u64 a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        a &= b;
        std::memcpy(dst + i, &a, 8);
    }
    for (; i < n; ++i)
        dst[i] &= src[i];
}

} // namespace

// The blocks of one die. Where the host lets it, one reserved address range holds them
// all, taking memory as blocks are first written; otherwise each block is allocated on its
// own. A block that
// was never written, or was erased since, has no data (null): it reads 0xFF.
class BlockStore
{
public:
    BlockStore(u32 blocks, size_t blockBytes)
        : m_blockBytes(blockBytes), m_live(blocks, 0)
    {
#if defined(__linux__) && defined(__LP64__)
        const size_t bytes = blocks * blockBytes;
        // MAP_NORESERVE asks the kernel not to set swap space aside for the whole range, since
        // many blocks may stay unwritten.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Returning here leaves m_own empty. A non-null m_base is what tells the other methods
        // which storage is in use. If the mapping fails, the per-block allocation below takes
        // over.
        if (p != MAP_FAILED) {
            m_base = static_cast<u8*>(p);
            m_bytes = bytes;
            return;
        }
#endif
        m_own.resize(blocks);
    }
    ~BlockStore()
    {
#if defined(__linux__) && defined(__LP64__)
        if (m_base)
            munmap(m_base, m_bytes);
#endif
    }
    // The object owns its mapping; a copy would unmap the same range a second time.
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    // Null means erased. The flag decides, not the memory: after Drop the reserved range still
    // holds the old bytes.
    u8* Get(u32 b) const
    {
        if (!m_live[b])
            return nullptr;
        return m_base ? m_base + b * m_blockBytes : m_own[b].get();
    }
    // Returns writable data for the block, filled with 0xFF if it was erased, so that a program
    // can be ANDed into it straight away.
    u8* Make(u32 b)
    {
        if (!m_live[b]) {
            if (!m_base)
                m_own[b].reset(new u8[m_blockBytes]);
#if defined(__linux__) && defined(__LP64__) && defined(MADV_POPULATE_WRITE)
            else // the block's pages in one call rather than a fault each
                madvise(m_base + b * m_blockBytes, m_blockBytes, MADV_POPULATE_WRITE);
#endif
            // Has to be set before the memset, because Get returns null for a block that is not
            // live.
            m_live[b] = 1;
            std::memset(Get(b), 0xFF, m_blockBytes);
        }
        return Get(b);
    }
    // Erased. The reserved range keeps its memory for the next program of the block.
    void Drop(u32 b)
    {
        // Clearing the flag is enough to make the block read as erased. Make overwrites the stale
        // bytes before anyone can see them again.
        m_live[b] = 0;
        if (!m_base)
            m_own[b].reset();
    }

private:
    size_t m_blockBytes;
    std::vector<u8> m_live;
    u8* m_base = nullptr;
    size_t m_bytes = 0;
    // One allocation per block, used only while m_base is null.
    std::vector<std::unique_ptr<u8[]>> m_own;
};

// The state of one die: its arrays, its page register and the command sequence in progress. Each
// die keeps its own, so several enabled dies can follow the same bus cycles side by side.
struct SimNandDevice::Die {
    // What the next read cycle returns.
    enum Out : u8 { OutData, OutStatus, OutId };
    // The set-up command still waiting for its address, data or confirm. The confirms 0x30, 0x10
    // and 0xD0 set it back to None whether they were accepted or not.
    enum Pending : u8 { None, Read, Program, Erase, ReadId, OtpRead, OtpProgram, OtpProtect };

    u32 index = 0;
    u32 firstBlock = 0; // device block of the die's block 0
    std::unique_ptr<BlockStore> blocks;
    std::vector<u8> programmed;                // per page since the last erase
    std::vector<u8> otp;
    // One flag per OTP page. No bus command clears it, since the OTP area has no erase.
    std::vector<u8> otpProgrammed;
    // Survives reset and power cycling; only OtpProtectSet can clear it.
    bool otpProtected = false;
    // Holds one whole page, main and spare bytes. It is not resized after construction, so
    // DataRead can hand out pointers into it.
    std::vector<u8> reg; // page register
    // Counts bus words, not bytes: on a 16-bit bus, cursor 5 stands for register bytes 10 and 11.
    u32 cursor = 0;      // bus word in the page register
    Out out = OutStatus;
    Pending pending = None;
    // The widest address, two column and four row cycles, takes six of these.
    u8 addr[8] = {};
    u32 addrCount = 0;
    u32 addrNeeded = 0;
    // Set once an address has been latched and not cleared afterwards. It lets 0x00 0x30 without
    // address cycles load from the last address again.
    bool addrDone = false;
    u32 column = 0;
    u32 row = 0;
    // Clock time at which the die becomes ready, or kForever while it is stuck.
    u64 busyUntil = 0;
    // Result of the last array operation, shown in the status once the die is ready. The next
    // operation or a reset clears it.
    bool fail = false;
    bool stuck = false;
    bool otpMode = false;    // entered by 0x29 0x17 0x04 0x19, left by 0xFF
    bool otpContext = false; // the last operation addressed the OTP area
    u32 otpSeq = 0;
    // Data words taken since the program set-up. ProgramCommit needs it to recognise the one-word
    // program that protects the OTP area.
    u32 dataCount = 0;
    u32 idIndex = 0;
    u8 idAddr = 0;

    // The next bus word of a program into the page register (16-bit: high byte first).
    void Store(u16 value, u32 wordBytes)
    {
        // With 0x12AB at cursor 3, reg[6] becomes 0x12 and reg[7] becomes 0xAB. The callers must
        // have checked that the cursor is inside the page, as nothing here does.
        if (wordBytes == 2) {
            reg[2 * cursor] = static_cast<u8>(value >> 8);
            reg[2 * cursor + 1] = static_cast<u8>(value);
        } else {
            reg[cursor] = static_cast<u8>(value);
        }
        ++cursor;
        ++dataCount;
    }

    // Brings the command state back to idle, for command 0xFF and for power-on. The arrays, the
    // OTP protection, the latched row and column and the stuck flag stay as they are.
    void StateReset()
    {
        pending = None;
        out = OutStatus;
        addrCount = 0;
        cursor = 0;
        fail = false;
        otpMode = false;
        otpContext = false;
        otpSeq = 0;
    }
};

SimNandDevice::SimNandDevice(SimClock* clock, const SimNandConfig& config)
    : m_clock_p(clock), m_cfg(config)
{
    // The settings are forced into range before anything is sized from them. The lower limits of 1
    // also keep the later divisions by pagesPerBlock and blocks from dividing by zero.
    if (m_cfg.busWidth != 16)
        m_cfg.busWidth = 8;
    m_cfg.dies = std::max<u32>(1, m_cfg.dies);
    m_cfg.blocks = std::max<u32>(1, m_cfg.blocks);
    m_cfg.pagesPerBlock = std::max<u32>(1, m_cfg.pagesPerBlock);
    // These limits keep a full address between three and six cycles, so it fits Die::addr.
    m_cfg.columnCycles = std::min<u32>(2, std::max<u32>(1, m_cfg.columnCycles));
    m_cfg.rowCycles = std::min<u32>(4, std::max<u32>(2, m_cfg.rowCycles));
    m_wordBytes = m_cfg.busWidth / 8;
    m_mainBytes = m_cfg.mainWords * m_wordBytes;
    m_pageBytes = (m_cfg.mainWords + m_cfg.spareWords) * m_wordBytes;
    // Dies without a configured pin get one here: die 0 the default pin, the others 0x100 + d, so
    // die 1 answers to pin 0x101.
    if (m_cfg.dieCePins.size() < m_cfg.dies) {
        for (u32 d = static_cast<u32>(m_cfg.dieCePins.size()); d < m_cfg.dies; ++d)
            m_cfg.dieCePins.push_back(d == 0 ? kDefaultCePin : static_cast<int>(0x100 + d));
    }
    for (u32 d = 0; d < m_cfg.dies; ++d) {
        std::unique_ptr<Die> die(new Die);
        die->index = d;
        die->firstBlock = d * m_cfg.blocks;
        // The cast widens the product before it is formed, so a large block size is not cut to 32
        // bits where size_t is wider.
        die->blocks.reset(new BlockStore(
            m_cfg.blocks, static_cast<size_t>(m_cfg.pagesPerBlock) * m_pageBytes));
        die->programmed.assign(static_cast<size_t>(m_cfg.blocks) * m_cfg.pagesPerBlock, 0);
        die->otp.assign(static_cast<size_t>(m_cfg.otpPages) * m_pageBytes, 0xFF);
        die->otpProgrammed.assign(m_cfg.otpPages, 0);
        die->reg.assign(m_pageBytes, 0xFF);
        m_dies.push_back(std::move(die));
        // A die on the default pin starts with the pin low, which leaves its selection to
        // FpgaCeSet. A die on another pin stays deselected until PinLevelSet drives that pin low.
        m_pinLow.push_back(m_cfg.dieCePins[d] == kDefaultCePin ? 1 : 0);
    }
    m_factoryBad.assign(Blocks(), 0);
    DieSelectUpdate();
}

SimNandDevice::~SimNandDevice() = default;

// Simulated time in nanoseconds. Without a clock it stands at 0.
u64 SimNandDevice::Now() const { return m_clock_p ? m_clock_p->NowNs() : 0; }

std::string SimNandViolationText(const SimNandViolation& v)
{
    std::string text = v.what;
    if (v.block != SimNandViolation::kNoBlock)
        text += ", block " + std::to_string(v.block);
    text += ", " + std::to_string(v.count) + (v.count == 1 ? " time" : " times");
    return text;
}

// Counts a breach of the bus rules in the given statistic and in the record list, where equal text
// and block share one record. The text of the latest one also carries the last latched row and
// column.
void SimNandDevice::Violation(u32& counter, const char* what, u32 block)
{
    ++counter;
    auto same = [&](const SimNandViolation& v) { return v.block == block && v.what == what; };
    auto it = std::find_if(m_violations.begin(), m_violations.end(), same);
    if (it != m_violations.end()) {
        ++it->count;
    } else if (m_violations.size() < kViolationRecords) {
        m_violations.push_back(SimNandViolation{what, block, 1});
    } else {
        // The list is full, so its last record turns into a collective one and keeps its count. If
        // it stood at 3, the first violation without a record of its own makes it "further
        // violations" with count 4, the next one 5.
        SimNandViolation& last = m_violations.back();
        if (last.block != SimNandViolation::kNoBlock || last.what != "further violations")
            last = SimNandViolation{"further violations", SimNandViolation::kNoBlock, last.count};
        ++last.count;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s (row 0x%X, column 0x%X)", what,
                  static_cast<unsigned>(m_lastRow), static_cast<unsigned>(m_lastColumn));
    m_lastViolation = text;
}

void SimNandDevice::OpLog(char kind, u32 block, u32 page)
{
    // Capital letters mark operations on the blocks (R read, P program, E erase). Lower-case ones
    // mark the OTP area (r read, p program, x protect), with block 0 and the row as the page.
    // Operations refused for a bad address return before they are logged.
    if (m_opLogOn)
        m_opLog.push_back(SimNandOp{kind, block, page});
}

// ---- chip enables and power -------------------------------------------------------------

void SimNandDevice::DieSelectUpdate()
{
    // Rebuilds the mask of enabled dies, bit d for die d: dies 0 and 1 enabled give 3. It must run
    // after each change of a pin level or of the FPGA's chip enable.
    m_activeDies = 0;
    for (u32 d = 0; d < m_cfg.dies; ++d) {
        bool low = m_pinLow[d] != 0;
        // On the default pin both the pin and the FPGA's enable have to be low.
        if (m_cfg.dieCePins[d] == kDefaultCePin)
            low = low && m_fpgaCeLow;
        if (low)
            m_activeDies |= 1u << d;
    }
}

void SimNandDevice::FpgaCeSet(bool low)
{
    m_fpgaCeLow = low;
    DieSelectUpdate();
}

// Level 0 selects, any other level deselects. The loop does not stop at the first match, because
// several dies may share a pin.
void SimNandDevice::PinLevelSet(int pin, int level)
{
    bool any = false;
    for (u32 d = 0; d < m_cfg.dies; ++d) {
        if (m_cfg.dieCePins[d] == pin) {
            m_pinLow[d] = level == 0 ? 1 : 0;
            any = true;
        }
    }
    if (any)
        DieSelectUpdate();
}

void SimNandDevice::PowerSet(bool on)
{
    // Only the change from off to on resets the dies; switching on twice does nothing more. Array
    // contents survive, the page registers do not, and each die is busy for the reset time before
    // it takes set-up commands.
    if (on && !m_powered) {
        const u64 now = Now();
        for (auto& d : m_dies) {
            d->StateReset();
            std::fill(d->reg.begin(), d->reg.end(), 0xFF);
            d->busyUntil = d->stuck ? kForever : now + m_cfg.timing.Reset();
        }
    }
    m_powered = on;
}

// ---- bus cycles -------------------------------------------------------------------------

void SimNandDevice::Write(SimCycle kind, u16 value)
{
    // A data write into the page register of a lone first die, as DieData takes it.
    if (kind == SimCycle::Data && m_activeDies == 1 && m_present && m_powered) {
        Die& d = *m_dies[0];
        // The mask value 1 means die 0 alone. These are the conditions under which DieData would
        // store the word, so a change to either has to be made in both. Any other case falls
        // through to the full path, which records the violations.
        if ((d.pending == Die::Program || d.pending == Die::OtpProgram) &&
            d.addrCount == d.addrNeeded && d.cursor < m_cfg.mainWords + m_cfg.spareWords &&
            !DieBusy(d)) {
            ++m_stats.dataWrites;
            d.Store(value, m_wordBytes);
            return;
        }
    }
    if (!m_present)
        return;
    if (!m_powered) {
        Violation(m_stats.cyclesUnpowered, "bus cycle while unpowered");
        return;
    }
    // With no die enabled the cycle reaches nobody: it is neither counted nor a violation.
    if (m_activeDies == 0)
        return;
    switch (kind) {
    case SimCycle::Command:
        ++m_stats.commands;
        break;
    case SimCycle::Address:
        ++m_stats.addressCycles;
        break;
    case SimCycle::Data:
        ++m_stats.dataWrites;
        break;
    }
    for (u32 d = 0; d < m_cfg.dies; ++d) {
        if (m_activeDies & (1u << d))
            DieWrite(*m_dies[d], kind, value);
    }
}

u16 SimNandDevice::Read()
{
    // A status read, or a data read from the page register, of a lone first die, as
    // DieRead answers them.
    if (m_activeDies == 1 && m_present && m_powered) {
        Die& d = *m_dies[0];
        // Comes before the busy test because the status may be read while the die is busy; polling
        // depends on that.
        if (d.out == Die::OutStatus) {
            ++m_stats.dataReads;
            return Status(d);
        }
        if (d.out == Die::OutData && d.pending != Die::Program && d.pending != Die::OtpProgram &&
            d.cursor < m_cfg.mainWords + m_cfg.spareWords && !DieBusy(d)) {
            ++m_stats.dataReads;
            const u32 c = d.cursor++;
            if (m_wordBytes == 2)
                return static_cast<u16>((d.reg[2 * c] << 8) | d.reg[2 * c + 1]);
            return d.reg[c];
        }
    }
    // With no die driving the bus it reads as all ones at the bus width.
    const u16 floating = m_cfg.busWidth == 16 ? 0xFFFF : 0xFF;
    if (!m_present)
        return floating;
    if (!m_powered) {
        Violation(m_stats.cyclesUnpowered, "read cycle while unpowered");
        return floating;
    }
    if (m_activeDies == 0)
        return floating;
    ++m_stats.dataReads;
    // Clearing the lowest set bit leaves something only if two or more dies are enabled: 3 & 2 is
    // 2, but 4 & 3 is 0.
    if ((m_activeDies & (m_activeDies - 1)) != 0)
        Violation(m_stats.busContention, "read with more than one die enabled");
    // Each enabled die can pull lines low, so the results are ANDed: 0xE0 from one and 0x80 from
    // another read as 0x80.
    u16 v = 0xFFFF;
    for (u32 d = 0; d < m_cfg.dies; ++d) {
        if (m_activeDies & (1u << d))
            v &= DieRead(*m_dies[d]);
    }
    return static_cast<u16>(v & floating);
}

// Bulk form of the data write cycles, with bytes in register order (high byte first on a 16-bit
// bus). It returns false with nothing changed or counted if any enabled die could not take all the
// words without a violation.
bool SimNandDevice::DataWrite(const u8* bytes, u32 words)
{
    if (!m_present || !m_powered || m_activeDies == 0)
        return false;
    const u32 pageWords = m_cfg.mainWords + m_cfg.spareWords;
    // All dies are checked before any is written, so a refusal cannot leave one die ahead of
    // another. Testing cursor > pageWords first keeps the subtraction from wrapping, since an
    // address can put the cursor past the page.
    for (u32 i = 0; i < m_cfg.dies; ++i) {
        const Die& d = *m_dies[i];
        if ((m_activeDies & (1u << i)) &&
            (DieBusy(d) || (d.pending != Die::Program && d.pending != Die::OtpProgram) ||
             d.addrCount != d.addrNeeded || d.cursor > pageWords || words > pageWords - d.cursor))
            return false;
    }
    m_stats.dataWrites += words;
    for (u32 i = 0; i < m_cfg.dies; ++i) {
        if (!(m_activeDies & (1u << i)))
            continue;
        Die& d = *m_dies[i];
        std::memcpy(&d.reg[static_cast<size_t>(d.cursor) * m_wordBytes], bytes,
                    static_cast<size_t>(words) * m_wordBytes);
        d.cursor += words;
        d.dataCount += words;
    }
    return true;
}

// Bulk form of the data read cycles. It returns a pointer into the live page register, whose bytes
// the next page load, program set-up or power-on overwrites. On null nothing has moved or been
// counted.
const u8* SimNandDevice::DataRead(u32 words)
{
    // one die enabled: a read with more than one is a violation, cycle by cycle
    if (!m_present || !m_powered || m_activeDies == 0 || (m_activeDies & (m_activeDies - 1)))
        return nullptr;
    u32 i = 0;
    while (!(m_activeDies & (1u << i)))
        ++i;
    Die& d = *m_dies[i];
    const u32 pageWords = m_cfg.mainWords + m_cfg.spareWords;
    if (d.out != Die::OutData || DieBusy(d) || d.pending == Die::Program ||
        d.pending == Die::OtpProgram || d.cursor > pageWords || words > pageWords - d.cursor)
        return nullptr;
    m_stats.dataReads += words;
    const u8* at = &d.reg[static_cast<size_t>(d.cursor) * m_wordBytes];
    d.cursor += words;
    return at;
}

void SimNandDevice::DieWrite(Die& d, SimCycle kind, u16 value)
{
    switch (kind) {
    case SimCycle::Command:
        DieCommand(d, static_cast<u8>(value));
        break;
    case SimCycle::Address:
        DieAddress(d, static_cast<u8>(value));
        break;
    case SimCycle::Data:
        DieData(d, value);
        break;
    }
}

// A die is ready at exactly busyUntil, not one tick later.
bool SimNandDevice::DieBusy(const Die& d) const { return Now() < d.busyUntil; }

bool SimNandDevice::Busy() const
{
    for (const auto& d : m_dies) {
        if (DieBusy(*d))
            return true;
    }
    return false;
}

// The time at which the last die becomes ready; kForever if one is stuck, and possibly in the past
// if none is busy.
u64 SimNandDevice::ReadyAt() const
{
    u64 at = 0;
    for (const auto& d : m_dies)
        at = std::max(at, d->busyUntil);
    return at;
}

// Set-up commands store what they expect in pending and addrNeeded; confirm commands check that
// this was met and start the array operation. A busy die accepts only status (0x70) and reset
// (0xFF), and other commands leave its state untouched.
void SimNandDevice::DieCommand(Die& d, u8 cmd)
{
    const bool busy = DieBusy(d);
    if (busy && cmd != 0x70 && cmd != 0xFF) {
        Violation(m_stats.commandWhileBusy, "command while busy");
        return;
    }
    // OTP mode entry: four command cycles in a row.
    if (cmd == kOtpEntry[d.otpSeq]) {
        if (++d.otpSeq == 4) {
            d.otpSeq = 0;
            d.otpMode = true;
            d.otpContext = true;
            d.pending = Die::None;
            ++m_stats.otpModeEntries;
        }
        return;
    }
    if (d.otpSeq != 0) {
        d.otpSeq = 0;
        Violation(m_stats.unknownCommand, "broken OTP mode entry sequence");
        // The byte that broke the sequence may start a new one. So 0x29 0x17 0x29 0x17 0x04 0x19
        // still enters OTP mode, with one violation recorded. Any other byte goes on to be handled
        // as an ordinary command.
        if (cmd == kOtpEntry[0]) {
            d.otpSeq = 1;
            return;
        }
    }
    const u32 fullAddr = m_cfg.columnCycles + m_cfg.rowCycles;
    switch (cmd) {
    case 0xFF:
        d.StateReset();
        // A stuck die stays busy through a reset; FaultsClear is what frees it.
        d.busyUntil = d.stuck ? kForever : Now() + m_cfg.timing.Reset();
        ++m_stats.resets;
        break;
    case 0x70:
        // Changes only the output. The pending set-up and the cursor stay, so after polling, 0x00
        // resumes the data output where it stopped.
        d.out = Die::OutStatus;
        ++m_stats.statusReads;
        break;
    case 0x90:
        d.pending = Die::ReadId;
        d.addrNeeded = 1;
        d.addrCount = 0;
        d.out = Die::OutId;
        d.idIndex = 0;
        d.idAddr = 0;
        d.otpContext = d.otpMode;
        ++m_stats.readIds;
        break;
    case 0x00:
        // A read set-up, or, without address cycles, back to data output.
        d.pending = d.otpMode ? Die::OtpRead : Die::Read;
        d.addrNeeded = fullAddr;
        d.addrCount = 0;
        d.out = Die::OutData;
        d.otpContext = d.otpMode;
        break;
    case 0xAF:
        d.pending = Die::OtpRead;
        d.addrNeeded = fullAddr;
        d.addrCount = 0;
        d.out = Die::OutData;
        d.otpContext = true;
        break;
    case 0x30:
        // Accepts a complete address, or none at all if one was latched earlier. An address broken
        // off after some of its cycles is refused.
        if ((d.pending == Die::Read || d.pending == Die::OtpRead) &&
            (d.addrCount == d.addrNeeded || (d.addrCount == 0 && d.addrDone))) {
            PageLoad(d);
        } else {
            Violation(m_stats.unexpectedCycle, "read confirm 0x30 without a read set-up");
        }
        d.pending = Die::None;
        break;
    case 0x80:
    case 0xA0:
        d.pending = (cmd == 0xA0 || d.otpMode) ? Die::OtpProgram : Die::Program;
        d.otpContext = d.pending == Die::OtpProgram;
        d.addrNeeded = fullAddr;
        d.addrCount = 0;
        d.dataCount = 0;
        // Words the host does not send stay 0xFF, and ANDing 0xFF into the array changes nothing.
        // This is what allows a program of part of a page.
        std::fill(d.reg.begin(), d.reg.end(), 0xFF);
        break;
    case 0xA5:
        d.pending = Die::OtpProtect;
        d.otpContext = true;
        d.addrNeeded = fullAddr;
        d.addrCount = 0;
        break;
    case 0x10:
        if ((d.pending == Die::Program || d.pending == Die::OtpProgram ||
             d.pending == Die::OtpProtect) &&
            d.addrCount == d.addrNeeded) {
            ProgramCommit(d);
        } else {
            Violation(m_stats.unexpectedCycle, "program confirm 0x10 without a program set-up");
        }
        d.pending = Die::None;
        break;
    case 0x60:
        // The OTP area cannot be erased, so the set-up is refused and a following 0xD0 counts as a
        // violation too.
        if (d.otpMode) {
            Violation(m_stats.unexpectedCycle, "erase in OTP mode");
            d.pending = Die::None;
            break;
        }
        d.pending = Die::Erase;
        d.otpContext = false;
        // An erase names a block, so only row cycles follow and no column.
        d.addrNeeded = m_cfg.rowCycles;
        d.addrCount = 0;
        break;
    case 0xD0:
        if (d.pending == Die::Erase && d.addrCount == d.addrNeeded)
            EraseCommit(d);
        else
            Violation(m_stats.unexpectedCycle, "erase confirm 0xD0 without an erase set-up");
        d.pending = Die::None;
        break;
    default:
        Violation(m_stats.unknownCommand, "unknown command");
        break;
    }
}

void SimNandDevice::DieAddress(Die& d, u8 byte)
{
    if (DieBusy(d)) {
        Violation(m_stats.accessWhileBusy, "address cycle while busy");
        return;
    }
    // Also catches address cycles beyond the expected number, so addr is not written past its end.
    if (d.pending == Die::None || d.addrCount >= d.addrNeeded) {
        Violation(m_stats.unexpectedCycle, "address cycle out of sequence");
        return;
    }
    d.addr[d.addrCount++] = byte;
    if (d.addrCount == d.addrNeeded)
        AddressComplete(d);
}

// Puts the collected bytes together, column before row and low byte first. With two column and
// three row cycles, 0x34 0x02 0x81 0x01 0x00 gives column 0x234 and row 0x181; at 64 pages per
// block, row 385 is page 1 of block 6.
void SimNandDevice::AddressComplete(Die& d)
{
    // ReadId has a single address byte, so it returns before the latched row and column are
    // touched.
    if (d.pending == Die::ReadId) {
        d.idAddr = d.addr[0];
        d.idIndex = 0;
        return;
    }
    u32 i = 0;
    u32 column = 0;
    u32 row = 0;
    if (d.pending != Die::Erase) {
        for (u32 c = 0; c < m_cfg.columnCycles; ++c)
            column |= static_cast<u32>(d.addr[i++]) << (8 * c);
    }
    for (u32 r = 0; r < m_cfg.rowCycles; ++r)
        row |= static_cast<u32>(d.addr[i++]) << (8 * r);
    d.column = column;
    d.row = row;
    d.addrDone = true;
    d.cursor = column;
    m_lastRow = row;
    m_lastColumn = column;
    // Only recorded; the cursor stays past the page and the data cycles that follow are refused
    // one by one.
    if (column >= m_cfg.mainWords + m_cfg.spareWords)
        Violation(m_stats.addressPastDevice, "column past the page", LastRowBlock());
    // Devices without a read confirm start the page load on the last address cycle.
    if ((d.pending == Die::Read || d.pending == Die::OtpRead) && !m_cfg.readConfirm) {
        PageLoad(d);
        d.pending = Die::None;
    }
}

void SimNandDevice::DieData(Die& d, u16 value)
{
    if (DieBusy(d)) {
        Violation(m_stats.accessWhileBusy, "data write while busy");
        return;
    }
    if ((d.pending != Die::Program && d.pending != Die::OtpProgram) || d.addrCount != d.addrNeeded) {
        Violation(m_stats.unexpectedCycle, "data write without a program set-up");
        return;
    }
    if (d.cursor >= m_cfg.mainWords + m_cfg.spareWords) {
        Violation(m_stats.addressPastDevice, "data write past the page", d.row / m_cfg.pagesPerBlock);
        return;
    }
    d.Store(value, m_wordBytes);
}

// Produces one die's word for a read cycle. Data and ID reads on a busy die are recorded as
// violations but still get an answer.
u16 SimNandDevice::DieRead(Die& d)
{
    if (d.out == Die::OutStatus)
        return Status(d);
    if (DieBusy(d))
        Violation(m_stats.accessWhileBusy, "data read while busy");
    if (d.out == Die::OutId) {
        const std::vector<u8>* id = &m_cfg.id;
        // An override goes before the configured IDs. A die beyond the end of the override list
        // uses its last entry.
        if (!m_idOverride.empty())
            id = &m_idOverride[std::min<size_t>(d.index, m_idOverride.size() - 1)];
        else if (d.index < m_cfg.dieIds.size())
            id = &m_cfg.dieIds[d.index];
        // The ID repeats after its last byte: with four bytes, the fifth read returns the first
        // again. An ID address other than 0 reads as zeros.
        const u32 i = d.idIndex++;
        if (d.idAddr != 0x00)
            return 0x00;
        return id->empty() ? 0x00 : (*id)[i % id->size()];
    }
    if (d.pending == Die::Program || d.pending == Die::OtpProgram) {
        Violation(m_stats.unexpectedCycle, "data read during a program set-up");
        return m_wordBytes == 2 ? 0xFFFF : 0xFF;
    }
    if (d.cursor >= m_cfg.mainWords + m_cfg.spareWords) {
        Violation(m_stats.addressPastDevice, "data read past the page", d.row / m_cfg.pagesPerBlock);
        return m_wordBytes == 2 ? 0xFFFF : 0xFF;
    }
    const u32 c = d.cursor++;
    if (m_wordBytes == 2)
        return static_cast<u16>((d.reg[2 * c] << 8) | d.reg[2 * c + 1]);
    return d.reg[c];
}

// Builds the status byte: 0xE0 when ready, 0xE1 after a failure, 0x80 while busy. When the last
// operation addressed a protected OTP area, bit 7 is missing and a ready die shows 0x60. A failure
// stays hidden until the die is ready.
u8 SimNandDevice::Status(const Die& d) const
{
    const bool busy = DieBusy(d);
    u8 st = busy ? 0 : kStReady;
    if (!(d.otpContext && d.otpProtected))
        st |= kStNotProtected;
    if (!busy && d.fail)
        st |= kStFail;
    return st;
}

// ---- array operations -------------------------------------------------------------------

bool SimNandDevice::Decode(Die& d, u32* block, u32* page)
{
    // A row may count blocks from the start of the die or of the device. With 2048 blocks per die
    // and 64 pages, row 131205 is block 2050, page 5; on die 1 that becomes local block 2. On
    // failure block is left unset, so callers must return at once.
    const u32 b = d.row / m_cfg.pagesPerBlock;
    *page = d.row % m_cfg.pagesPerBlock;
    if (b < m_cfg.blocks) {
        *block = b;
        return true;
    }
    if (b >= d.firstBlock && b - d.firstBlock < m_cfg.blocks) {
        *block = b - d.firstBlock;
        return true;
    }
    Violation(m_stats.addressPastDevice, "block past the device", b);
    return false;
}

u8* SimNandDevice::BlockData(Die& d, u32 localBlock, bool alloc)
{
    // Without alloc the result may be null, meaning the block is erased; with alloc it never is.
    return alloc ? d.blocks->Make(localBlock) : d.blocks->Get(localBlock);
}

// Takes a block number of the whole device: with 2048 blocks per die, block 2050 is block 2 of die
// 1.
const u8* SimNandDevice::BlockDataConst(u32 block) const
{
    const Die& d = *m_dies[block / m_cfg.blocks];
    return d.blocks->Get(block % m_cfg.blocks);
}

// Returns the first matching fault, or null. A caller that passes kAny as the page finds only
// faults set for any page, not those tied to one page.
const SimNandFault* SimNandDevice::FaultFind(SimNandFault::Kind kind, u32 block, u32 page) const
{
    for (const SimNandFault& f : m_faults) {
        if (f.kind == kind && (f.block == SimNandFault::kAny || f.block == block) &&
            (f.page == SimNandFault::kAny || f.page == page))
            return &f;
    }
    return nullptr;
}

void SimNandDevice::PageLoad(Die& d)
{
    // The register is filled right here although the die now counts as busy. A host that reads too
    // early is caught by the busy check, not by missing data.
    d.cursor = d.column;
    d.out = Die::OutData;
    d.fail = false;
    d.busyUntil = Now() + m_cfg.timing.Read();
    // In the OTP area the row is the page number itself, with no block part.
    if (d.pending == Die::OtpRead) {
        ++m_stats.otpReads;
        if (d.row >= m_cfg.otpPages) {
            Violation(m_stats.addressPastDevice, "OTP page past the OTP area");
            std::fill(d.reg.begin(), d.reg.end(), 0xFF);
            return;
        }
        std::memcpy(d.reg.data(), &d.otp[static_cast<size_t>(d.row) * m_pageBytes], m_pageBytes);
        OpLog('r', 0, d.row);
        return;
    }
    ++m_stats.pageReads;
    u32 b, p;
    if (!Decode(d, &b, &p)) {
        std::fill(d.reg.begin(), d.reg.end(), 0xFF);
        return;
    }
    const u32 devBlock = d.firstBlock + b;
    const u8* data = BlockData(d, b, false);
    if (data)
        std::memcpy(d.reg.data(), data + static_cast<size_t>(p) * m_pageBytes, m_pageBytes);
    else
        std::fill(d.reg.begin(), d.reg.end(), 0xFF);
    // Flips bits in the register only, so the array keeps its data. Each matching fault is applied
    // in turn.
    for (const SimNandFault& f : m_faults) {
        if (f.kind != SimNandFault::BitFlips || (f.block != SimNandFault::kAny && f.block != devBlock) ||
            (f.page != SimNandFault::kAny && f.page != p))
            continue;
        const u32 bits = m_pageBytes * 8;
        const u32 n = std::min(f.count, bits);
        // Seed, block and page fix the sequence, so the same page shows the same flipped bits on
        // each read.
        u64 state = (static_cast<u64>(f.seed) << 32) ^ (static_cast<u64>(devBlock) << 12) ^ p;
        std::vector<u32> used;
        // Positions already used are skipped, because a second flip would restore the bit. Capping
        // n at the bits in a page lets the loop end. Position 13, for example, is bit 5 of byte 1.
        while (used.size() < n) {
            const u32 pos = static_cast<u32>(SplitMix(state) % bits);
            if (std::find(used.begin(), used.end(), pos) != used.end())
                continue;
            used.push_back(pos);
            d.reg[pos / 8] ^= static_cast<u8>(1u << (pos % 8));
        }
    }
    StuckBusyApply(d, devBlock);
    OpLog('R', devBlock, p);
}

void SimNandDevice::ProgramCommit(Die& d)
{
    // The previous result is dropped before the checks below, which set it again if this program
    // fails.
    d.fail = false;
    d.busyUntil = Now() + m_cfg.timing.Program();
    // In OTP mode a one-word program of OTP page 1, column 0, protects the OTP area.
    const bool modeProtect = d.pending == Die::OtpProgram && d.otpMode && d.dataCount == 1 &&
                             d.row == 1 && d.column == 0;
    if (d.pending == Die::OtpProtect || modeProtect) {
        // No bus command takes this back. From now on OTP programs leave the area unchanged.
        d.otpProtected = true;
        ++m_stats.otpProtects;
        OpLog('x', 0, d.row);
        return;
    }
    if (d.pending == Die::OtpProgram) {
        ++m_stats.otpPrograms;
        if (d.row >= m_cfg.otpPages) {
            Violation(m_stats.addressPastDevice, "OTP page past the OTP area");
            d.fail = true;
            return;
        }
        if (d.otpProtected)
            return; // status shows the area protected; nothing is written
        if (d.otpProgrammed[d.row])
            Violation(m_stats.doubleProgram, "OTP page programmed twice");
        AndInto(&d.otp[static_cast<size_t>(d.row) * m_pageBytes], d.reg.data(), m_pageBytes);
        d.otpProgrammed[d.row] = 1;
        OpLog('p', 0, d.row);
        return;
    }
    ++m_stats.pagePrograms;
    u32 b, p;
    if (!Decode(d, &b, &p)) {
        d.fail = true;
        ++m_stats.programFails;
        return;
    }
    const u32 devBlock = d.firstBlock + b;
    // Filling a factory-bad block with zeros is counted apart and is no violation; other data is.
    // The program goes ahead in both cases.
    if (m_factoryBad[devBlock]) {
        if (std::all_of(d.reg.begin(), d.reg.begin() + m_pageBytes, [](u8 v) { return v == 0; }))
            ++m_stats.badBlockZeroFills;
        else
            Violation(m_stats.badBlockProgram, "program of a factory-bad block", devBlock);
    }
    u8& programmed = d.programmed[static_cast<size_t>(b) * m_cfg.pagesPerBlock + p];
    if (programmed)
        Violation(m_stats.doubleProgram, "page programmed twice without an erase", devBlock);
    // Set even when the data is all 0xFF, so a second program of the page is still noticed.
    programmed = 1;
    // A page of only 0xFF changes no bit, so it does not make an erased block take memory.
    if (!AllFF(d.reg.data(), m_pageBytes)) {
        u8* dst = BlockData(d, b, true) + static_cast<size_t>(p) * m_pageBytes;
        AndInto(dst, d.reg.data(), m_pageBytes);
    }
    // The data has already been written; the fault only makes the status report a failure.
    if (FaultFind(SimNandFault::ProgramFail, devBlock, p)) {
        d.fail = true;
        ++m_stats.programFails;
    }
    // The block gets its bad mark after the page is stored, so the mark holds even if this page is
    // one of the marked ones. FactoryBad does not change.
    if (FaultFind(SimNandFault::GoesBad, devBlock, SimNandFault::kAny))
        MarkApply(devBlock);
    StuckBusyApply(d, devBlock);
    OpLog('P', devBlock, p);
}

void SimNandDevice::EraseCommit(Die& d)
{
    d.fail = false;
    d.busyUntil = Now() + m_cfg.timing.Erase();
    ++m_stats.blockErases;
    u32 b, p;
    if (!Decode(d, &b, &p)) {
        d.fail = true;
        ++m_stats.eraseFails;
        return;
    }
    const u32 devBlock = d.firstBlock + b;
    // The erase goes ahead after the violation and takes the bad mark with it, while FactoryBad
    // still reports the block as bad.
    if (m_factoryBad[devBlock])
        Violation(m_stats.badBlockErase, "erase of a factory-bad block", devBlock);
    // A failed erase leaves both the data and the programmed flags as they were.
    if (FaultFind(SimNandFault::EraseFail, devBlock, SimNandFault::kAny)) {
        d.fail = true;
        ++m_stats.eraseFails;
    } else {
        d.blocks->Drop(b);
        // Clears the flags of the block's pages: for block 3 with 64 pages, entries 192 to 255.
        std::fill_n(d.programmed.begin() + static_cast<std::ptrdiff_t>(b) * m_cfg.pagesPerBlock,
                    m_cfg.pagesPerBlock, 0);
    }
    StuckBusyApply(d, devBlock);
    OpLog('E', devBlock, 0);
}

// Has to run after the operation has set busyUntil, or the normal end time would replace kForever.
// Once stuck, the die stays so until FaultsClear.
void SimNandDevice::StuckBusyApply(Die& d, u32 devBlock)
{
    if (FaultFind(SimNandFault::StuckBusy, devBlock, SimNandFault::kAny))
        d.stuck = true;
    if (d.stuck)
        d.busyUntil = kForever;
}

// Writes the bad-block mark into the configured pages. It only clears bits, as a program would, so
// data already there can survive in part.
void SimNandDevice::MarkApply(u32 block)
{
    Die& d = *m_dies[block / m_cfg.blocks];
    u8* data = BlockData(d, block % m_cfg.blocks, true);
    const SimNandMarkPattern& m = m_cfg.mark;
    // Byte offset of the mark within a page: 1024 main words on a 16-bit bus and spare word 5 give
    // 2048 + 10 = 2058. A mark that does not fit in the page is left out.
    const u32 off = m_mainBytes + m.spareWord * m_wordBytes;
    if (off + m_wordBytes > m_pageBytes)
        return;
    for (u32 page : m.pages) {
        if (page >= m_cfg.pagesPerBlock)
            continue;
        u8* p = data + static_cast<size_t>(page) * m_pageBytes + off;
        if (m_wordBytes == 2) {
            p[0] &= static_cast<u8>(m.value >> 8);
            p[1] &= static_cast<u8>(m.value);
        } else {
            p[0] &= static_cast<u8>(m.value);
        }
    }
}

// ---- test side ----------------------------------------------------------------------------

void SimNandDevice::FactoryBadSet(u32 block)
{
    if (block >= Blocks())
        return;
    // Kept apart from the mark in the array, so the block counts as factory-bad even after its
    // mark has been erased.
    m_factoryBad[block] = 1;
    MarkApply(block);
}

bool SimNandDevice::FactoryBad(u32 block) const { return block < Blocks() && m_factoryBad[block]; }

std::vector<u32> SimNandDevice::FactoryBadBlocks() const
{
    std::vector<u32> out;
    for (u32 b = 0; b < Blocks(); ++b) {
        if (m_factoryBad[b])
            out.push_back(b);
    }
    return out;
}

void SimNandDevice::FaultAdd(const SimNandFault& fault)
{
    m_faults.push_back(fault);
    // With no particular block to wait for, the dies become stuck at once. A fault on one block
    // takes hold when an operation reaches that block.
    if (fault.kind == SimNandFault::StuckBusy && fault.block == SimNandFault::kAny) {
        for (auto& d : m_dies) {
            d->stuck = true;
            d->busyUntil = kForever;
        }
    }
}

// Removes the faults and makes stuck dies ready at once. Data, marks and status results that
// faults have already changed stay changed.
void SimNandDevice::FaultsClear()
{
    m_faults.clear();
    for (auto& d : m_dies) {
        if (d->stuck) {
            d->stuck = false;
            d->busyUntil = 0;
        }
    }
}

void SimNandDevice::FaultProgramFail(u32 block, u32 page)
{
    FaultAdd(SimNandFault{SimNandFault::ProgramFail, block, page, 0, 0});
}

void SimNandDevice::FaultEraseFail(u32 block)
{
    FaultAdd(SimNandFault{SimNandFault::EraseFail, block, SimNandFault::kAny, 0, 0});
}

void SimNandDevice::FaultBitFlips(u32 block, u32 page, u32 count, u32 seed)
{
    FaultAdd(SimNandFault{SimNandFault::BitFlips, block, page, count, seed});
}

void SimNandDevice::FaultStuckBusy(u32 block)
{
    FaultAdd(SimNandFault{SimNandFault::StuckBusy, block, SimNandFault::kAny, 0, 0});
}

void SimNandDevice::FaultGoesBad(u32 block)
{
    FaultAdd(SimNandFault{SimNandFault::GoesBad, block, SimNandFault::kAny, 0, 0});
}

// Gives each die the same ID, ahead of the configured ones.
void SimNandDevice::IdSet(const std::vector<u8>& id) { m_idOverride.assign(m_cfg.dies, id); }

// Returns main and spare bytes as the array holds them, without injected bit flips. A block or
// page out of range gives an empty vector.
std::vector<u8> SimNandDevice::PageGet(u32 block, u32 page) const
{
    std::vector<u8> out;
    if (block >= Blocks() || page >= m_cfg.pagesPerBlock)
        return out;
    out.resize(m_pageBytes);
    PageRead(block, page, out.data());
    return out;
}

// out must have room for a whole page with its spare bytes. If the block or page is out of range,
// it is left untouched.
void SimNandDevice::PageRead(u32 block, u32 page, u8* out) const
{
    if (block >= Blocks() || page >= m_cfg.pagesPerBlock)
        return;
    const u8* data = BlockDataConst(block);
    if (data)
        std::memcpy(out, data + static_cast<size_t>(page) * m_pageBytes, m_pageBytes);
    else
        std::memset(out, 0xFF, m_pageBytes);
}

u8 SimNandDevice::ByteGet(u32 block, u32 page, u32 offset) const
{
    if (block >= Blocks() || page >= m_cfg.pagesPerBlock || offset >= m_pageBytes)
        return 0xFF;
    const u8* data = BlockDataConst(block);
    return data ? data[static_cast<size_t>(page) * m_pageBytes + offset] : 0xFF;
}

// Replaces the page outright, so unlike a program it can also turn 0 bits back into 1.
void SimNandDevice::PageSet(u32 block, u32 page, const u8* data)
{
    if (block >= Blocks() || page >= m_cfg.pagesPerBlock)
        return;
    Die& d = *m_dies[block / m_cfg.blocks];
    const u32 b = block % m_cfg.blocks;
    std::memcpy(BlockData(d, b, true) + static_cast<size_t>(page) * m_pageBytes, data, m_pageBytes);
    // The flag follows the contents: a page set to all 0xFF may be programmed again without a
    // violation.
    d.programmed[static_cast<size_t>(b) * m_cfg.pagesPerBlock + page] = AllFF(data, m_pageBytes) ? 0 : 1;
}

bool SimNandDevice::PageProgrammed(u32 block, u32 page) const
{
    if (block >= Blocks() || page >= m_cfg.pagesPerBlock)
        return false;
    const Die& d = *m_dies[block / m_cfg.blocks];
    return d.programmed[static_cast<size_t>(block % m_cfg.blocks) * m_cfg.pagesPerBlock + page] != 0;
}

// Goes by the contents, so a block programmed only with 0xFF counts as erased although its pages
// are flagged as programmed.
bool SimNandDevice::BlockErased(u32 block) const
{
    if (block >= Blocks())
        return false;
    const u8* data = BlockDataConst(block);
    return !data || AllFF(data, static_cast<size_t>(m_cfg.pagesPerBlock) * m_pageBytes);
}

std::vector<u8> SimNandDevice::OtpPageGet(u32 page, u32 die) const
{
    if (page >= m_cfg.otpPages || die >= m_cfg.dies)
        return std::vector<u8>();
    const u8* p = &m_dies[die]->otp[static_cast<size_t>(page) * m_pageBytes];
    return std::vector<u8>(p, p + m_pageBytes);
}

// Writes even when the area is protected, as the protection only stops programs from the bus.
void SimNandDevice::OtpPageSet(u32 page, const u8* data, u32 die)
{
    if (page >= m_cfg.otpPages || die >= m_cfg.dies)
        return;
    Die& d = *m_dies[die];
    std::memcpy(&d.otp[static_cast<size_t>(page) * m_pageBytes], data, m_pageBytes);
    d.otpProgrammed[page] = AllFF(data, m_pageBytes) ? 0 : 1;
}

bool SimNandDevice::OtpProtected(u32 die) const { return die < m_cfg.dies && m_dies[die]->otpProtected; }

void SimNandDevice::OtpProtectSet(bool on, u32 die)
{
    if (die < m_cfg.dies)
        m_dies[die]->otpProtected = on;
}

// ---- dumps ------------------------------------------------------------------------------

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
typedef std::unique_ptr<std::FILE, FileCloser> FilePtr;

// Returns the length in bytes, or a negative value if it cannot be found, and leaves the file at
// its start, ready for reading.
long FileSize(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long n = std::ftell(f);
    std::rewind(f);
    return n;
}

} // namespace

// Writes the blocks of the device in order, die after die, as raw pages with their spare bytes and
// no header. If a write fails, the partial file stays behind.
bool SimNandDevice::DumpWrite(const std::string& path) const
{
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    const size_t blockBytes = static_cast<size_t>(m_cfg.pagesPerBlock) * m_pageBytes;
    // Stands in for blocks without data, so a dump has the same size however much of the device is
    // in use.
    const std::vector<u8> erased(blockBytes, 0xFF);
    for (u32 b = 0; b < Blocks(); ++b) {
        const u8* data = BlockDataConst(b);
        if (std::fwrite(data ? data : erased.data(), 1, blockBytes, f.get()) != blockBytes)
            return false;
    }
    // Flushing here brings out write errors that the closer, which ignores the result of fclose,
    // would lose.
    return std::fflush(f.get()) == 0;
}

// Reads the layout that DumpWrite produces. If reading breaks off midway, the blocks before that
// point already hold the new data. The list of factory-bad blocks is not changed.
bool SimNandDevice::DumpLoad(const std::string& path)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    const size_t blockBytes = static_cast<size_t>(m_cfg.pagesPerBlock) * m_pageBytes;
    // The size must match exactly, and it is checked before any block changes. With 1024 blocks of
    // 64 pages of 2112 bytes that is 138412032 bytes.
    if (FileSize(f.get()) != static_cast<long>(blockBytes * Blocks()))
        return false;
    std::vector<u8> buf(blockBytes);
    for (u32 b = 0; b < Blocks(); ++b) {
        if (std::fread(buf.data(), 1, blockBytes, f.get()) != blockBytes)
            return false;
        Die& d = *m_dies[b / m_cfg.blocks];
        const u32 lb = b % m_cfg.blocks;
        // Dropping a block of only 0xFF keeps it without data, as after an erase.
        if (AllFF(buf.data(), blockBytes)) {
            d.blocks->Drop(lb);
        } else {
            std::memcpy(BlockData(d, lb, true), buf.data(), blockBytes);
        }
        // A dump has no programmed flags, so they are derived from the contents. A page that was
        // programmed with only 0xFF comes back as unprogrammed.
        for (u32 p = 0; p < m_cfg.pagesPerBlock; ++p) {
            d.programmed[static_cast<size_t>(lb) * m_cfg.pagesPerBlock + p] =
                AllFF(&buf[static_cast<size_t>(p) * m_pageBytes], m_pageBytes) ? 0 : 1;
        }
    }
    return true;
}

// Writes the OTP pages of the dies one after another. The protection state is not part of the
// dump.
bool SimNandDevice::OtpDumpWrite(const std::string& path) const
{
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    for (const auto& d : m_dies) {
        if (d->otp.empty()) // a device without an OTP area: an empty dump
            continue;
        if (std::fwrite(d->otp.data(), 1, d->otp.size(), f.get()) != d->otp.size())
            return false;
    }
    return std::fflush(f.get()) == 0;
}

// Reads what OtpDumpWrite produces, even into a protected area, and leaves the protection as it
// is. A device without OTP pages accepts only an empty file.
bool SimNandDevice::OtpDumpLoad(const std::string& path)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return false;
    const size_t dieBytes = static_cast<size_t>(m_cfg.otpPages) * m_pageBytes;
    if (FileSize(f.get()) != static_cast<long>(dieBytes * m_cfg.dies))
        return false;
    for (auto& d : m_dies) {
        if (dieBytes == 0)
            continue;
        if (std::fread(d->otp.data(), 1, dieBytes, f.get()) != dieBytes)
            return false;
        for (u32 p = 0; p < m_cfg.otpPages; ++p)
            d->otpProgrammed[p] = AllFF(&d->otp[static_cast<size_t>(p) * m_pageBytes], m_pageBytes) ? 0 : 1;
    }
    return true;
}
