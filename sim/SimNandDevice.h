// One simulated NAND device (one package in one socket, one or more dies with a chip
// enable each). It answers the bus cycles the FPGA strobes: commands, address bytes,
// data writes and read cycles, with ready/busy in virtual time. Programming only clears
// bits; an erased page reads 0xFF. Tests read every byte back, inject faults, and check
// the counters of what a correct driver never does (the "violations").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class SimClock;

enum class SimCycle : u8 { Command, Address, Data };

// Busy times, typical and the datasheet's maximum (those of the module's 2 Gbit device);
// a device takes the typical ones unless `atMax` is set.
struct SimNandTiming {
    u64 readNs = 25000;     // tR
    u64 programNs = 200000; // tPROG (also OTP program and protect)
    u64 eraseNs = 2000000;  // tBERS
    u64 resetNs = 5000;     // tRST
    u64 readMaxNs = 25000;
    u64 programMaxNs = 600000;
    u64 eraseMaxNs = 3000000;
    u64 resetMaxNs = 5000;
    bool atMax = false;

    u64 Read() const { return atMax ? readMaxNs : readNs; }
    u64 Program() const { return atMax ? programMaxNs : programNs; }
    u64 Erase() const { return atMax ? eraseMaxNs : eraseNs; }
    u64 Reset() const { return atMax ? resetMaxNs : resetNs; }
};

// Factory bad-block mark: `value` (a byte on an 8-bit bus, a word on a 16-bit bus) at
// spare bus word `spareWord` of each listed page of the block.
struct SimNandMarkPattern {
    std::vector<u32> pages = {0, 1};
    u32 spareWord = 0;
    u16 value = 0x0000;
};

struct SimNandConfig {
    u32 blocks = 2048; // per die
    u32 pagesPerBlock = 64;
    u32 mainWords = 2048; // bus words
    u32 spareWords = 64;
    u32 busWidth = 8; // 8 or 16
    u32 dies = 1;
    u32 otpPages = 64;
    u32 columnCycles = 2; // 1 or 2
    u32 rowCycles = 3;    // 2 to 4
    // Large-page read: 0x00, address, 0x30. Without it the read starts after the last
    // address cycle (small-page devices).
    bool readConfirm = true;
    // Answer to 0x90 0x00, manufacturer first: the module's 2 Gbit device (0x01, 0xDA), then
    // its geometry code bytes (one die, cache program; 2 KB pages of 64 spare bytes, 128 KB
    // blocks, 8-bit bus; two planes). Reads past the last byte repeat the sequence.
    std::vector<u8> id = {0x01, 0xDA, 0x90, 0x95, 0x44};
    std::vector<std::vector<u8>> dieIds; // per die; empty: every die answers `id`
    // Chip-enable pin of each die; empty: die 0 on pin 8, die d on pin 0x100 + d.
    std::vector<int> dieCePins;
    SimNandTiming timing;
    SimNandMarkPattern mark;
};

struct SimNandFault {
    enum Kind : u8 {
        ProgramFail, // status fail bit after a program of the page (or any page of the block)
        EraseFail,   // status fail bit after an erase of the block; the block keeps its data
        BitFlips,    // `count` flipped bits in each read of the page, positions from `seed`
        StuckBusy,   // busy for ever: from now on (block kAny) or after an operation on the block
        GoesBad,     // the block shows its bad-block mark after its first program
    };
    static constexpr u32 kAny = 0xFFFFFFFFu;
    Kind kind;
    u32 block = kAny; // device block
    u32 page = kAny;
    u32 count = 0;
    u32 seed = 0;
};

struct SimNandStats {
    // Operations.
    u64 commands = 0, addressCycles = 0, dataWrites = 0, dataReads = 0;
    u32 resets = 0, readIds = 0, statusReads = 0, pageReads = 0, pagePrograms = 0, blockErases = 0;
    u32 otpReads = 0, otpPrograms = 0, otpProtects = 0, otpModeEntries = 0;
    u32 programFails = 0, eraseFails = 0;
    // Violations: what a correct driver never does.
    u32 doubleProgram = 0;    // a page programmed twice without an erase
    u32 badBlockProgram = 0;  // program of a factory-bad block
    u32 badBlockErase = 0;    // erase of a factory-bad block
    u32 commandWhileBusy = 0; // a command other than 0x70 / 0xFF while busy
    u32 accessWhileBusy = 0;  // an address, data write or data read cycle while busy
    u32 addressPastDevice = 0;
    u32 unknownCommand = 0;
    u32 unexpectedCycle = 0;  // an address or data cycle, or a confirm, out of sequence
    u32 cyclesUnpowered = 0;
    u32 busContention = 0;    // a read with more than one die enabled
    // Not a violation: a page of a factory-bad block programmed all 0x00 (a bad-block fill
    // keeps the block marked bad and can lose no data).
    u32 badBlockZeroFills = 0;

    u32 Violations() const
    {
        return doubleProgram + badBlockProgram + badBlockErase + commandWhileBusy +
               accessWhileBusy + addressPastDevice + unknownCommand + unexpectedCycle +
               cyclesUnpowered + busContention;
    }
};

// One kind of violation at one block, and how often it happened.
struct SimNandViolation {
    static constexpr u32 kNoBlock = 0xFFFFFFFFu; // a violation that names no block
    std::string what;
    u32 block = kNoBlock; // device block (of the last address phase for column violations)
    u32 count = 0;
};

// "program of a factory-bad block, block 5, 64 times" (no block: without its part).
std::string SimNandViolationText(const SimNandViolation& v);

// A completed array operation, when the operation log is on.
struct SimNandOp {
    char kind; // 'R' read, 'P' program, 'E' erase, 'r' OTP read, 'p' OTP program, 'x' OTP protect
    u32 block; // device block (OTP: 0)
    u32 page;  // page (OTP: OTP page)
};

class SimNandDevice
{
public:
    static constexpr int kDefaultCePin = 8;

    explicit SimNandDevice(SimClock* clock, const SimNandConfig& config = SimNandConfig());
    ~SimNandDevice();
    SimNandDevice(const SimNandDevice&) = delete;
    SimNandDevice& operator=(const SimNandDevice&) = delete;

    const SimNandConfig& Config() const { return m_cfg; }
    void TimingSet(const SimNandTiming& timing) { m_cfg.timing = timing; }
    u32 PageBytes() const { return m_pageBytes; }
    u32 MainBytes() const { return m_mainBytes; }
    u32 Blocks() const { return m_cfg.blocks * m_cfg.dies; } // device blocks, all dies

    // ---- bus side (the FPGA) ----------------------------------------------------------
    void Write(SimCycle kind, u16 value);
    u16 Read(); // one read cycle: status, identifier or data, by the last command
    // `words` data cycles at once, with the effect of as many Write(Data) / Read() calls:
    // DataWrite takes them as the page register stores them (16-bit bus: big-endian
    // pairs) and DataRead answers where they are in the page register. Both do only what
    // a run of cycles that is all plain page-register accesses does, and otherwise do
    // nothing (false, null), for the caller to go cycle by cycle.
    bool DataWrite(const u8* bytes, u32 words);
    const u8* DataRead(u32 words);
    void FpgaCeSet(bool low);            // the FPGA's chip-enable line of this socket (pin 8)
    void PinLevelSet(int pin, int level); // a host pin; chip-enable pins of the dies
    void PowerSet(bool on);
    bool Powered() const { return m_powered; }
    void PresentSet(bool present) { m_present = present; }
    bool Present() const { return m_present; }

    // ---- test side ----------------------------------------------------------------------
    void FactoryBadSet(u32 block); // marks it as the mark pattern says
    bool FactoryBad(u32 block) const;
    std::vector<u32> FactoryBadBlocks() const;
    void FaultAdd(const SimNandFault& fault);
    void FaultsClear();
    void FaultProgramFail(u32 block, u32 page = SimNandFault::kAny);
    void FaultEraseFail(u32 block);
    void FaultBitFlips(u32 block, u32 page, u32 count, u32 seed = 1);
    void FaultStuckBusy(u32 block = SimNandFault::kAny);
    void FaultGoesBad(u32 block);
    // Identifier bytes every die answers from now on (a wrong identifier).
    void IdSet(const std::vector<u8>& id);

    // Stored bytes, main area then spare area (PageBytes() of them).
    std::vector<u8> PageGet(u32 block, u32 page) const;
    void PageRead(u32 block, u32 page, u8* out) const;
    u8 ByteGet(u32 block, u32 page, u32 offset) const;
    // Replaces a page's bytes as they are (test set-up); the page counts as programmed
    // unless it is all 0xFF.
    void PageSet(u32 block, u32 page, const u8* data);
    bool PageProgrammed(u32 block, u32 page) const;
    bool BlockErased(u32 block) const; // every byte 0xFF
    std::vector<u8> OtpPageGet(u32 page, u32 die = 0) const;
    void OtpPageSet(u32 page, const u8* data, u32 die = 0);
    bool OtpProtected(u32 die = 0) const;
    void OtpProtectSet(bool on, u32 die = 0);

    // Raw NAND dumps: each page's main area then its spare area, page after page, block
    // after block (die after die). The OTP dump has the same form, OTP page after page.
    bool DumpWrite(const std::string& path) const;
    bool DumpLoad(const std::string& path);
    bool OtpDumpWrite(const std::string& path) const;
    bool OtpDumpLoad(const std::string& path);

    const SimNandStats& Stats() const { return m_stats; }
    void StatsClear()
    {
        m_stats = SimNandStats();
        m_violations.clear();
    }
    const std::string& LastViolation() const { return m_lastViolation; }
    // Every violation since the device was made or its counters cleared, by kind and
    // block, in the order first seen (at most kViolationRecords; later kinds and blocks
    // add to the last record, which then names no block).
    static constexpr size_t kViolationRecords = 64;
    const std::vector<SimNandViolation>& ViolationRecords() const { return m_violations; }
    bool Busy() const; // some die busy
    // When the last busy die gets ready, as things stand (0: none busy).
    u64 ReadyAt() const;
    void OpLogEnable(bool on) { m_opLogOn = on; }
    const std::vector<SimNandOp>& OpLog() const { return m_opLog; }
    void OpLogClear() { m_opLog.clear(); }
    // Row and column of the last completed address phase (any die).
    u32 LastRow() const { return m_lastRow; }
    u32 LastColumn() const { return m_lastColumn; }

    struct Die;

private:
    void DieSelectUpdate();
    void DieWrite(Die& d, SimCycle kind, u16 value);
    u16 DieRead(Die& d);
    void DieCommand(Die& d, u8 cmd);
    void DieAddress(Die& d, u8 byte);
    void DieData(Die& d, u16 value);
    void AddressComplete(Die& d);
    void PageLoad(Die& d);
    void ProgramCommit(Die& d);
    void EraseCommit(Die& d);
    bool Decode(Die& d, u32* block, u32* page); // local block of the die
    u8 Status(const Die& d) const;
    bool DieBusy(const Die& d) const;
    u8* BlockData(Die& d, u32 localBlock, bool alloc);
    const u8* BlockDataConst(u32 block) const;
    void MarkApply(u32 block);
    // After an array operation on the block: a stuck-busy fault of it (or one the die
    // already hit) keeps the die busy for ever.
    void StuckBusyApply(Die& d, u32 devBlock);
    const SimNandFault* FaultFind(SimNandFault::Kind kind, u32 block, u32 page) const;
    void Violation(u32& counter, const char* what, u32 block = SimNandViolation::kNoBlock);
    u32 LastRowBlock() const { return m_lastRow / m_cfg.pagesPerBlock; }
    u64 Now() const;
    void OpLog(char kind, u32 block, u32 page);

    SimClock* m_clock_p;
    SimNandConfig m_cfg;
    u32 m_pageBytes;
    u32 m_mainBytes;
    u32 m_wordBytes;
    std::vector<std::unique_ptr<Die>> m_dies;
    std::vector<u8> m_factoryBad; // per device block
    std::vector<SimNandFault> m_faults;
    std::vector<std::vector<u8>> m_idOverride;
    bool m_present = true;
    bool m_powered = false;
    bool m_fpgaCeLow = true;
    std::vector<int> m_pinLow; // per die: its chip-enable pin's host level is low
    u32 m_activeDies = 0;      // bit d: die d selected
    SimNandStats m_stats;
    std::string m_lastViolation;
    std::vector<SimNandViolation> m_violations;
    bool m_opLogOn = false;
    std::vector<SimNandOp> m_opLog;
    u32 m_lastRow = 0;
    u32 m_lastColumn = 0;
};
