/*
 * Drives a simulated flash programmer's accelerator through its registers and checks the results
 * in the registers and in four simulated NAND devices. Board powers the programmer up and offers
 * the sequences the tests share: load the address cycles, load page data into block RAM, write the
 * word count, write a start bit, then poll until busy clears. Register 0x8C then holds the failing
 * sockets and 0xA4 their bit-error counts. Stream does the same for the unit that copies host
 * image data into page RAM. Time is virtual and register accesses advance it, so polling is what
 * lets an operation finish.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"
#include "sim/SimProgrammer.h"

namespace {

// Must equal the simulated device's pages per block, which Config leaves at its default; Row
// computes row addresses with it.
constexpr u32 kPagesPerBlock = 64;
// 2119 cycles of 42 ns, or 88998 ns.
constexpr u32 kTransferNs8 = (2 + 5 + 2112) * 42; // command, address and data cycles of a page

struct Kind {
    u16 version;
    u8 revision;
    u32 busWidth;
    bool swap; // the DUT control's byte swap (16-bit devices)
};

SimProgrammerConfig Config(const Kind& k)
{
    SimProgrammerConfig cfg;
    cfg.fpgaVersion = k.version;
    cfg.fpgaRevision = k.revision;
    // Few blocks keep the devices small; the tests address blocks 1 to 7.
    cfg.device.blocks = 16;
    cfg.device.busWidth = k.busWidth;
    // 1024 + 32 words are 2112 bytes, the same page size in bytes as on the 8-bit device.
    if (k.busWidth == 16) {
        cfg.device.mainWords = 1024;
        cfg.device.spareWords = 32;
    }
    return cfg;
}

// The board and the register sequences a driver uses on it: the state machine's set-up,
// address cycles, block RAM loads and starts, and the standard path's port cycles.
class Board
{
public:
    explicit Board(const Kind& k)
        : prog(Config(k)), m_bus16(k.busWidth == 16), m_swap16(m_bus16 && k.swap)
    {
        FlashProgAPI* api = prog.Api();
        // The accelerator's offsets are relative to the 64 KiB-aligned start of the FPGA, found by
        // clearing the low half of one register's address. The same register holds the latch bits
        // that Cmd and Addr switch.
        m_base = api->FpgaRegAddrGet(4) & 0xFFFF0000u;
        m_ctl = api->FpgaRegAddrGet(4);
        m_gang = api->GangSktBaseGet();
        m_cmpValue = api->CompareValueRegGet();
        m_cmpMask = api->CompareMaskRegGet();
        prog.PowerOn();
        SpinDelay(100); // the devices' power-on reset
        if (k.swap)
            RegSetBits16(api->FpgaRegAddrGet(6), SimFpga::kDutByteSwap);
        // These two versions have their first data window at another offset, so tests use Bram1()
        // instead of a fixed address.
        const bool qv = k.version == 0xF112 || k.version == 0xF117;
        m_bram1 = m_base + (qv ? SimAccel::kQvBram1 : SimAccel::kBram1);
        // Leaves 0x315 in the mode register for 8-bit devices and 0x415 for 16-bit ones. Each call
        // rewrites the whole register, so a later call with an extra bit needs no clearing first.
        ModeSet(0);
        // The known adapters' set-up: legacy NAND mode for the latch lines, and the switch
        // mask the accelerated paths load (compare mask, the control lines 0xF0).
        RegSetBits16(api->FpgaRegAddrGet(26), SimFpga::kNandLegacy);
        RegWrite32(Reg(SimAccel::kSwitchMask), m_bus16 ? 0xFFFF : 0xFF);
        RegWrite32(Reg(SimAccel::kSwitchMask + 4), 0xF0);
    }

    // Five address cycles, the two-byte read command and the bus width; `extra` ORed in.
    void ModeSet(u32 extra) { RegWrite32(Reg(0x84), 5 | 0x10 | (m_bus16 ? 0x400 : 0x300) | extra); }
    BusAddr Reg(u32 offset) const { return m_base + offset; }
    BusAddr Bram1() const { return m_bram1; }
    // Transfer lengths are given to the machine in bus words, so a 16-bit page counts 1056 where
    // an 8-bit page counts 2112.
    u32 PageWords() const { return m_bus16 ? 1056 : 2112; }
    u32 PageBytes() const { return 2112; } // both geometries
    // Socket index 0 is the programmer's device 4 and index 3 its device 1. The index matches the
    // bit position in the queue register: a failure on index 3 reads as 0x8.
    SimNandDevice& Dev(int s) { return prog.Device(4 - s); }
    // Block 2, page 5 is row 133.
    static u32 Row(u32 block, u32 page) { return block * kPagesPerBlock + page; }

    // Pseudo-random but repeatable: the same seed gives the same page, so a test can build its
    // expectation again. The arithmetic wraps at 32 bits by design, and the byte is taken from
    // bits 16 to 23 because the low bits of such a generator repeat quickly.
    std::vector<u8> Pattern(u32 seed) const
    {
        std::vector<u8> d(PageBytes());
        u32 x = seed * 2654435761u + 1;
        for (u8& b : d) {
            x = x * 1103515245u + 12345u;
            b = static_cast<u8>(x >> 16);
        }
        return d;
    }

    // Cycle words {column, column, row bytes 0-2}; socket index s's byte in bits 8s+7..8s.
    void AddrLoad(const u32 rows[4], bool second = false)
    {
        // The two column words stay 0, so transfers start at the first byte of the page. For rows
        // 0xC5, 0x105, 0x145 and 0x185 the first row word is 0x854505C5 and the second 0x01010100.
        u32 cycles[5] = {0, 0, 0, 0, 0};
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 3; ++k)
                cycles[2 + k] |= ((rows[s] >> (8 * k)) & 0xFF) << (8 * s);
        for (u32 k = 0; k < 5; ++k)
            RegWrite32(Reg(SimAccel::kBram2 + (second ? 0x20 : 0) + 4 * k), cycles[k]);
    }
    void AddrLoad(u32 row)
    {
        // The same row for the whole gang.
        const u32 rows[4] = {row, row, row, row};
        AddrLoad(rows);
    }
    void DataLoad(BusAddr at, const std::vector<u8>& d)
    {
        // Each step reads four bytes, so the size must be a multiple of 4. The big-endian load
        // keeps byte i of the page at byte offset i of the window, whatever the host's byte order.
        for (size_t i = 0; i < d.size(); i += 4)
            RegWrite32(at + static_cast<u32>(i), BeLoad32(&d[i]));
    }
    void Start(u32 bits, u32 words, bool second = false)
    {
        // The count and the form must be in place before the next write, which starts the machine.
        RegWrite32(Reg(0x88), words | (second ? SimAccel::kStartSecondForm : 0));
        RegWrite32(Reg(0x80), bits);
    }
    u32 Ctl() { return RegRead32(Reg(0x80)); }
    // Polls until the busy bit clears; the virtual time it took.
    u64 WaitIdle()
    {
        // The loop ends because each read costs virtual time. The result is therefore rounded up
        // to the end of a poll, which is why the timing tests allow some 300 ns extra.
        const u64 t0 = prog.NowNs();
        while (Ctl() & SimAccel::kCtlBusy) {
        }
        return prog.NowNs() - t0;
    }
    void Program(u32 row, const std::vector<u8>& d)
    {
        // Leaves the row in the first address slot and the page in block RAM. Several compare
        // tests rely on that and start without loading either again.
        AddrLoad(row);
        DataLoad(Bram1(), d);
        Start(SimAccel::kCtlStartProgram, PageWords());
        WaitIdle();
    }
    void Reset()
    {
        // The first write clears the results and holds the machine; the second lets go, without
        // which later starts would be ignored.
        RegWrite32(Reg(0x80), SimAccel::kCtlReset);
        RegWrite32(Reg(0x80), 0);
    }

    // ---- the standard path --------------------------------------------------------------
    void Cmd(u8 c)
    {
        // The latch line must drop again after the write, or the next data byte would be taken as
        // another command.
        RegSetBits32(m_ctl, SimFpga::kCleBit);
        RegWrite8(m_gang, c);
        RegClearBits32(m_ctl, SimFpga::kCleBit);
    }
    void Addr(u8 b)
    {
        RegSetBits32(m_ctl, SimFpga::kAleBit);
        RegWrite8(m_gang, b);
        RegClearBits32(m_ctl, SimFpga::kAleBit);
    }
    void PortProgram(u32 row, const std::vector<u8>& d)
    {
        // The usual NAND page program: 0x80, two column and three row cycles, the data, 0x10 to
        // begin, then 0x70 so that further reads return the status byte.
        Cmd(0x80);
        for (u8 b : {0u, 0u, row & 0xFF, (row >> 8) & 0xFF, (row >> 16) & 0xFF})
            Addr(b);
        for (u32 i = 0; i < PageWords(); ++i) {
            if (m_bus16)
                RegWrite16(m_gang, BeLoad16(&d[2 * i]));
            else
                RegWrite8(m_gang, d[i]);
        }
        Cmd(0x10);
        Cmd(0x70);
        // Bit 6 of the status is "ready"; swapped bytes move it from 0x0040 to 0x4000.
        const u16 ready = m_swap16 ? 0x4000 : 0x0040; // the port swaps status words too
        RegWrite16(m_cmpValue, ready);
        // Set mask bits are left out of the comparison, so ready alone counts. The gang port then
        // reads 0 once the enabled sockets match; this marks the end of the program, not its
        // success.
        RegWrite16(m_cmpMask, static_cast<u16>(~ready));
        while (RegRead16(m_gang) != 0) {
        }
    }

    SimProgrammer prog;

private:
    // Members are initialised in declaration order: prog comes first because the constructor body
    // asks it for addresses, and m_bus16 precedes m_swap16, which is computed from it.
    bool m_bus16, m_swap16;
    BusAddr m_base, m_ctl, m_gang, m_cmpValue, m_cmpMask, m_bram1;
};

// Adds up what the device models themselves recorded as violations, apart from the accelerator's
// own count.
u32 DeviceViolations(Board& b)
{
    u32 n = 0;
    for (int s = 0; s < 4; ++s)
        n += b.Dev(s).Stats().Violations();
    return n;
}

// ---- which parts each FPGA has -----------------------------------------------------------------

struct MapCase {
    u16 version;
    u8 revision;
    // Expected presence of each part. When accel is false, the registers 0x80 to 0xFC are still
    // mapped, but as plain storage.
    bool accel, bram1, bram3, qvRam, swiftTide;
};

class SimAccelMap : public ::testing::TestWithParam<MapCase>
{
};

TEST_P(SimAccelMap, PartsFollowTheFpgaVersion)
{
    const MapCase& c = GetParam();
    Board b(Kind{c.version, c.revision, 8, false});
    SimAccel* accel = &b.prog.Accel();
    // Looks at who owns the address instead of reading it, since an access to an unmapped address
    // aborts the program.
    auto mapped = [&](BusAddr a) { return RegMapFind(a) == accel; };
    EXPECT_TRUE(mapped(b.Reg(0x80)));
    EXPECT_TRUE(mapped(b.Reg(0xFC)));
    EXPECT_EQ(mapped(b.Reg(0x250)), c.accel);
    EXPECT_EQ(mapped(b.Reg(0x12000)), c.accel);
    EXPECT_EQ(mapped(b.Reg(0x10000)), c.bram1);
    EXPECT_EQ(mapped(b.Reg(0x14000)), c.bram3);
    EXPECT_EQ(mapped(b.Reg(0x18000)), c.qvRam);
    EXPECT_EQ(mapped(b.Reg(0x1A400)), c.qvRam);
    // The page RAM is 0x4800 bytes long, so from 0x18000 its last byte is 0x1C7FF and the next
    // address must be free.
    EXPECT_EQ(mapped(b.Reg(0x1C7FF)), c.qvRam);
    EXPECT_FALSE(mapped(b.Reg(0x1C800)));
    EXPECT_EQ(mapped(SimAccel::kPageRamView), c.qvRam);
    EXPECT_EQ(mapped(b.Reg(0x16000)), c.swiftTide);
    EXPECT_EQ(mapped(SimAccel::kMsControl), c.accel);
    EXPECT_EQ(mapped(0xFA800248u), c.accel);
    EXPECT_EQ(mapped(SimAccel::kTickCounter), c.accel);
    // The FPGA's own ports and registers stay the standard FPGA's.
    EXPECT_EQ(RegMapFind(b.Reg(0)), &b.prog.Fpga());
    EXPECT_EQ(RegMapFind(b.Reg(0x100)), &b.prog.Fpga());
}

// The third window follows the revision here: revision 3 lacks it, 4 and 5 have it. 0xF112 and
// 0xF117 have page RAM in place of the block RAM windows.
INSTANTIATE_TEST_SUITE_P(SimAccel, SimAccelMap,
    ::testing::Values(MapCase{0x000A, 0, false, false, false, false, false},
                      MapCase{0xF019, 0, false, false, false, false, false},
                      MapCase{0xF110, 3, true, true, false, false, false},
                      MapCase{0xF111, 5, true, true, true, false, false},
                      MapCase{0xF116, 4, true, true, true, false, true},
                      MapCase{0xF112, 2, true, false, false, true, false},
                      MapCase{0xF117, 0, true, false, false, true, true}));

// A plain test may share its suite name with the parameterised one, because the instantiated suite
// is registered with the SimAccel/ prefix.
TEST(SimAccelMap, StandardFpgaWindowIsPlainRegisters)
{
    Board b(Kind{0x000A, 0, 8, false});
    RegWrite32(b.Reg(0xA0), 0x12345678);
    RegWrite16(b.Reg(0xA8), 0xBEEF);
    RegWrite32(b.Reg(0x88), 2112);
    RegWrite32(b.Reg(0x80), SimAccel::kCtlStartProgram);
    EXPECT_EQ(RegRead32(b.Reg(0xA0)), 0x12345678u);
    EXPECT_EQ(b.prog.Accel().Reg(0xA8), 0xBEEFu);
    // The start bit simply reads back, so a poll for busy here would say nothing about an
    // operation.
    EXPECT_EQ(RegRead32(b.Reg(0x80)), SimAccel::kCtlStartProgram); // no machine behind it
    EXPECT_EQ(b.prog.Accel().Stats().programs, 0u);
    EXPECT_EQ(b.Dev(0).Stats().pagePrograms, 0u);
    // A value set from the model's side shows up on the bus as well.
    b.prog.Accel().RegSet(0xA0, 0);
    EXPECT_EQ(RegRead32(b.Reg(0xA0)), 0u);
}

// ---- block RAM -------------------------------------------------------------------------------

TEST(SimAccelBram, BigEndianWordsAndWindowsOfEachKind)
{
    {
        Board b(Kind{0xF110, 5, 8, false});
        const BusAddr w1 = b.Reg(0x10000), w3 = b.Reg(0x14000);
        RegWrite32(w1, 0x11223344);
        EXPECT_EQ(RegRead8(w1), 0x11);
        // Big-endian: the word's high byte is at the lowest address, so 0x11 comes first and the
        // upper half-word address holds 0x3344.
        EXPECT_EQ(RegRead16(w1 + 2), 0x3344);
        RegWrite16(w1 + 4, 0xAABB);
        RegWrite8(w1 + 6, 0xCC);
        // Byte 7 was not written by this test, so it is masked out.
        EXPECT_EQ(RegRead32(w1 + 4) & 0xFFFFFF00u, 0xAABBCC00u);
        // The last word of the 8 KiB window.
        RegWrite32(w3 + 0x1FFC, 0x01020304);
        EXPECT_EQ(RegRead32(w3 + 0x1FFC), 0x01020304u);
        EXPECT_EQ(RegRead32(w1 + 0x1FFC), 0u); // separate memories
        u8 bytes[4];
        ASSERT_TRUE(b.prog.Accel().RamGet(w3 + 0x1FFC, bytes, 4));
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[3], 4);
    }
    {
        // Nand-QV: the page RAM is the first window, its second half the third, and the
        // processor's view at 0xFA824000 the same memory.
        Board b(Kind{0xF117, 0, 8, false});
        // 0x18000 + 0x2400 is 0x1A400, the start of the second half.
        RegWrite32(b.Reg(0x18000 + 0x2400), 0xCAFEF00D);
        EXPECT_EQ(RegRead32(b.Reg(0x1A400)), 0xCAFEF00Du);
        EXPECT_EQ(RegRead32(SimAccel::kPageRamView + 0x2400), 0xCAFEF00Du);
        RegWrite32(SimAccel::kPageRamView + 0x47FC, 0x5A5A5A5A);
        EXPECT_EQ(RegRead32(b.Reg(0x18000 + 0x47FC)), 0x5A5A5A5Au);
    }
}

TEST(SimAccelBram, StuckBitShowsInReadsAndInWhatTheMachineProgramms)
{
    Board b(Kind{0xF110, 5, 8, false});
    const BusAddr cell = b.Reg(0x10000 + 0x10);
    b.prog.Accel().StuckBitsSet(cell, 0x04, false);
    RegWrite32(cell, 0xFFFFFFFF);
    // Bit 2 of the byte at offset 0x10 stays 0, turning 0xFF into 0xFB. That byte is the high one
    // of its word.
    EXPECT_EQ(RegRead32(cell), 0xFBFFFFFFu);
    // A write-and-read-back pass over the window finds exactly that word.
    std::vector<u32> bad;
    // 2048 words cover the 8 KiB window. ORing 0x04040404 makes each byte carry bit 2 as a one, so
    // the bit stuck at 0 must show; offset 0x10 is word 4.
    for (u32 j = 0; j < 2048; ++j) {
        const BusAddr a = b.Reg(0x10000 + 4 * j);
        RegWrite32(a, j * 0x01010101u | 0x04040404u);
        if (RegRead32(a) != (j * 0x01010101u | 0x04040404u))
            bad.push_back(j);
    }
    EXPECT_EQ(bad, std::vector<u32>{4});

    // With a page of 0xFF, a cell that differs can only come from the stuck bit in the block RAM.
    std::vector<u8> d(b.PageBytes(), 0xFF);
    b.Program(Board::Row(1, 0), d);
    EXPECT_EQ(b.Dev(2).ByteGet(1, 0, 0x10), 0xFB);
    EXPECT_EQ(b.Dev(2).ByteGet(1, 0, 0x11), 0xFF);
    // Clearing the fault does not have to bring the lost bit back, so the cell is written again
    // before the read.
    b.prog.Accel().StuckBitsClear();
    RegWrite8(cell, 0xFF);
    EXPECT_EQ(RegRead8(cell), 0xFF);
}

// ---- program ---------------------------------------------------------------------------------

class SimAccelProgram : public ::testing::TestWithParam<Kind>
{
};

TEST_P(SimAccelProgram, MachineLeavesTheBytesOfThePortPath)
{
    Board b(GetParam());
    b.prog.Fpga().DutEnableSet(1, false); // socket index 1 is out of the gang
    const std::vector<u8> d = b.Pattern(7);

    b.PortProgram(Board::Row(2, 5), d);
    // A different block for each socket proves that the machine takes each socket's own address
    // byte: index 0 writes block 3, index 3 writes block 6. Block 2 holds the port path's copy for
    // comparison.
    const u32 rows[4] = {Board::Row(3, 5), Board::Row(4, 5), Board::Row(5, 5), Board::Row(6, 5)};
    b.AddrLoad(rows);
    b.DataLoad(b.Bram1(), d);
    b.Start(SimAccel::kCtlStartProgram, b.PageWords());
    b.WaitIdle();

    EXPECT_EQ(b.Ctl() & 0xFF, 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
    for (int s = 0; s < 4; ++s) {
        // The disabled socket must be untouched by either path: block 2 from the port and block 4
        // from the machine.
        if (s == 1) {
            EXPECT_FALSE(b.Dev(s).PageProgrammed(4, 5));
            EXPECT_FALSE(b.Dev(s).PageProgrammed(2, 5));
            continue;
        }
        EXPECT_EQ(b.Dev(s).PageGet(3 + s, 5), b.Dev(s).PageGet(2, 5)) << s;
        EXPECT_TRUE(b.Dev(s).PageProgrammed(3 + s, 5)) << s;
    }
    // With the byte swap on, the cells hold swapped words, so the raw pattern can be compared
    // without the swap only. The port path has the same swap, so the comparison above holds in
    // both cases.
    if (!GetParam().swap) {
        EXPECT_EQ(b.Dev(0).PageGet(3, 5), d);
    }
    EXPECT_EQ(DeviceViolations(b), 0u);
    EXPECT_EQ(b.prog.Accel().Stats().Violations(), 0u);
    // The port path's program does not count as one of the machine's.
    EXPECT_EQ(b.prog.Accel().Stats().programs, 1u);
}

INSTANTIATE_TEST_SUITE_P(SimAccel, SimAccelProgram,
                         ::testing::Values(Kind{0xF110, 3, 8, false}, Kind{0xF116, 5, 16, false},
                                           Kind{0xF111, 5, 16, true}, Kind{0xF112, 2, 8, false},
                                           Kind{0xF117, 0, 16, true}));

TEST(SimAccelProgram, SecondFormTakesTheSecondSlotAndTheThirdWindow)
{
    for (u8 revision : {u8(3), u8(5)}) {
        Board b(Kind{0xF110, revision, 8, false});
        const std::vector<u8> first = b.Pattern(1), third = b.Pattern(3);
        // Loads a decoy into the first slot and the first window; the second form must use
        // neither.
        b.AddrLoad(Board::Row(2, 0));
        const u32 rows[4] = {Board::Row(7, 1), Board::Row(7, 1), Board::Row(7, 1), Board::Row(7, 1)};
        b.AddrLoad(rows, true);
        b.DataLoad(b.Bram1(), first);
        // From revision 4 on, the second form's data comes from the window at 0x14000. Revision 3
        // has none and uses offset 0x1000 of the first window, beyond the 2112 bytes of the first
        // page.
        if (revision >= 4)
            b.DataLoad(b.Reg(0x14000), third);
        else
            b.DataLoad(b.Bram1() + 0x1000, third);
        b.Start(SimAccel::kCtlStartProgram, b.PageWords(), true);
        b.WaitIdle();
        EXPECT_FALSE(b.Dev(0).PageProgrammed(2, 0));
        EXPECT_EQ(b.Dev(0).PageGet(7, 1), third) << int(revision);
    }
}

TEST(SimAccelProgram, StatusFailureGoesToTheCompareQueue)
{
    Board b(Kind{0xF111, 5, 8, false});
    b.Dev(3).FaultProgramFail(2, 4);
    b.Program(Board::Row(2, 4), b.Pattern(2));
    EXPECT_EQ(b.Ctl() & 0xFF, 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0x8u);
    // A failed program status is queued, but without verify it adds nothing to the bit-error
    // counts.
    EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0u);
}

// ---- busy timing and device time-outs ----------------------------------------------------------

struct TimingCase {
    const char* name;
    u64 programNs;
    // 4800 clocks stand for 100000 ns in the last case, that is 48 clocks per microsecond.
    u32 busyWaitClocks;
    u64 expectNs; // from the start to the busy bit's clearing
};

class SimAccelTiming : public ::testing::TestWithParam<TimingCase>
{
};

// Busy ends at the later of two times, not at their sum: the device's program time, or the
// transfer plus the programmed delay. A 300000 ns device hides the 88998 ns transfer; a 20000 ns
// device is hidden by it, and 4800 delay clocks stretch the transfer to 188998 ns.
TEST_P(SimAccelTiming, BusyLastsForTheTransferTheDelayAndTheDevice)
{
    const TimingCase& c = GetParam();
    Board b(Kind{0xF116, 5, 8, false});
    for (int s = 0; s < 4; ++s) {
        SimNandTiming t;
        t.programNs = c.programNs;
        b.Dev(s).TimingSet(t);
    }
    RegWrite32(b.Reg(0xAC), c.busyWaitClocks);
    b.AddrLoad(Board::Row(1, 1));
    b.DataLoad(b.Bram1(), b.Pattern(5));
    RegWrite32(b.Reg(0x88), 2112);
    RegWrite32(b.Reg(0x80), SimAccel::kCtlStartProgram);
    const u64 started = b.prog.NowNs(); // the start write's access ended here
    EXPECT_EQ(b.Ctl() & SimAccel::kCtlBusy, SimAccel::kCtlBusy);
    b.WaitIdle();
    const u64 end = b.prog.NowNs() - started;
    // The lower bound gives way a little because the start time is sampled after the start write
    // has finished.
    EXPECT_GE(end, c.expectNs - 100) << c.name;
    EXPECT_LE(end, c.expectNs + 300) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SimAccel, SimAccelTiming,
    ::testing::Values(TimingCase{"device", 300000, 0, 300000},
                      TimingCase{"transfer", 20000, 0, kTransferNs8},
                      TimingCase{"delay", 20000, 4800, kTransferNs8 + 100000}),
    [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST(SimAccelTiming, CompareBusyCoversTheReadAndTheWords)
{
    Board b(Kind{0xF110, 5, 8, false});
    b.Program(Board::Row(1, 2), b.Pattern(9));
    b.AddrLoad(Board::Row(1, 2));
    RegWrite32(b.Reg(0x88), 2112);
    RegWrite32(b.Reg(0x80), SimAccel::kCtlStartCompare1);
    const u64 started = b.prog.NowNs();
    b.WaitIdle();
    const u64 end = b.prog.NowNs() - started;
    // A compare waits for the page read and then for 2112 data cycles; command and address cycles
    // are not part of it, unlike in kTransferNs8.
    const u64 expect = SimNandTiming().readNs + 2112 * 42;
    EXPECT_GE(end, expect);
    EXPECT_LE(end, expect + 300);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
}

TEST(SimAccelTimeout, StuckDevicesSetTheirTimeoutBits)
{
    Board b(Kind{0xF110, 5, 8, false});
    b.Dev(0).FaultStuckBusy(3);
    b.Dev(2).FaultStuckBusy(3);
    const std::vector<u8> d = b.Pattern(4);
    b.AddrLoad(Board::Row(3, 0));
    b.DataLoad(b.Bram1(), d);
    b.Start(SimAccel::kCtlStartProgram, b.PageWords());
    const u64 took = b.WaitIdle();
    // The two stuck devices hold the whole gang until the time-out, although the others finish
    // long before.
    EXPECT_GE(took, SimAccel::kDefaultDeviceTimeoutNs);
    EXPECT_LE(took, SimAccel::kDefaultDeviceTimeoutNs + 300);
    // Index 0 and index 2 give the nibble 0x5, which sits in bits 4 to 7. Timed-out sockets are
    // not put in the queue.
    EXPECT_EQ(b.Ctl(), 0x50u); // device time-out nibble 0x5, not busy
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
    EXPECT_EQ(b.Dev(1).PageGet(3, 0), d);
    EXPECT_EQ(b.Dev(3).PageGet(3, 0), d);
    EXPECT_EQ(b.prog.Accel().Stats().deviceTimeouts, 2u);

    // A shorter time-out, and a compare of the other sockets while two stay stuck.
    b.Reset();
    EXPECT_EQ(b.Ctl(), 0u);
    b.prog.Accel().DeviceTimeoutNsSet(100000);
    // Neither address nor data is loaded again: the reset clears results but leaves the block RAM,
    // so sockets 1 and 3 compare equal.
    b.Start(SimAccel::kCtlStartCompare2, b.PageWords());
    // The bound is the shortened time-out plus the 88704 ns of data cycles and one poll.
    EXPECT_LE(b.WaitIdle(), 100000u + 2112 * 42 + 300);
    EXPECT_EQ(b.Ctl(), 0x50u);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
}

// ---- compare ---------------------------------------------------------------------------------

struct CompareCase {
    u16 version;
    u32 flips[4]; // bit flips in every read of the page, per socket index
    u32 queue;
    // Counts per socket. In the short form each socket has a nibble that stops at 15, so {1, 30,
    // 0, 2} reads 0x20F1. In the long form each has a byte, so {1, 30, 0, 200} reads 0xC8001E01.
    u32 bitErrors;
    // Selects the long form on 0xF116; 0xF110 keeps the nibbles even with the option set.
    bool sectorStatus; // the job's "Error bits allowed per sector"
};

class SimAccelCompare : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(SimAccelCompare, QueueAndBitErrorsOfTheMismatchingSockets)
{
    const CompareCase& c = GetParam();
    Board b(Kind{c.version, 5, 8, false});
    if (c.sectorStatus)
        b.prog.Host().OptionSet("Error bits allowed per sector", 2);
    const std::vector<u8> d = b.Pattern(11);
    b.Program(Board::Row(2, 3), d);
    for (int s = 0; s < 4; ++s) {
        // The fault is set after the program and acts on reads alone, so the cells stay correct
        // and the compare is what sees the flips.
        if (c.flips[s])
            b.Dev(s).FaultBitFlips(2, 3, c.flips[s], 40 + s);
    }
    // Each version gets a different start bit, so both compare starts are covered.
    b.Start(c.version == 0xF116 ? SimAccel::kCtlStartCompare2 : SimAccel::kCtlStartCompare1,
            b.PageWords());
    b.WaitIdle();
    EXPECT_EQ(b.Ctl() & 0xFF, 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), c.queue);
    EXPECT_EQ(RegRead32(b.Reg(0xA4)), c.bitErrors);

    // Records (Swift-Tide FPGAs): positions in order, nibbles adding up to each count.
    u32 sums[4] = {};
    u32 last = 0;
    bool first = true;
    for (u32 i = 0; c.version == 0xF116 && i < SimAccel::kRecords; ++i) {
        // A record is the word position in the high half and one 4-bit count per socket below. A
        // mismatch at position 0 still has a nonzero count, so a zero record is a reliable end
        // mark.
        const u32 r = RegRead32(b.Reg(0x16000 + 4 * i));
        if (r == 0)
            break;
        const u32 pos = r >> 16;
        // The first record may be at position 0, which the comparison with last would reject.
        EXPECT_TRUE(first || pos > last);
        EXPECT_LT(pos, b.PageWords());
        first = false;
        last = pos;
        // An 8-bit word differs in at most 8 bits, so no nibble saturates and the sums must equal
        // the injected flips.
        for (int s = 0; s < 4; ++s)
            sums[s] += (r >> (4 * s)) & 0xF;
    }
    if (c.version == 0xF116) {
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(sums[s], c.flips[s]) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(SimAccel, SimAccelCompare,
    ::testing::Values(CompareCase{0xF110, {0, 0, 0, 0}, 0x0, 0x0, false},
                      CompareCase{0xF110, {0, 3, 0, 1}, 0xA, 0x1030, false},
                      CompareCase{0xF110, {20, 0, 0, 0}, 0x1, 0x000F, false}, // nibble saturates
                      CompareCase{0xF110, {0, 9, 0, 0}, 0x2, 0x0090, true}, // no per-sector status
                      CompareCase{0xF116, {0, 0, 9, 0}, 0x4, 0x0900, false},
                      CompareCase{0xF116, {1, 30, 0, 2}, 0xB, 0x20F1u, false},
                      CompareCase{0xF116, {0, 0, 7, 0}, 0x4, 0x070000, true},
                      CompareCase{0xF116, {1, 30, 0, 200}, 0xB, 0xC8001E01u, true}));

TEST(SimAccelCompare, SixteenBitWordsCountUpToSixteenBits)
{
    Board b(Kind{0xF116, 5, 16, false});
    b.prog.Host().OptionSet("Error bits allowed per sector", 1); // a byte per socket
    std::vector<u8> zeros(b.PageBytes(), 0x00);
    b.Program(Board::Row(1, 0), zeros);
    // Compare against all ones: every bit of every word of socket 0's page differs.
    std::vector<u8> ones(b.PageBytes(), 0xFF);
    b.DataLoad(b.Bram1(), ones);
    b.AddrLoad(Board::Row(1, 0));
    // Compares two words instead of the page: 2 times 16 bits make 32, or 0x20 in each socket's
    // byte.
    b.Start(SimAccel::kCtlStartCompare1, 2);
    b.WaitIdle();
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0xFu);
    EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0x20202020u);
    // Sixteen differing bits do not fit in a nibble, so the record shows 15 while the count
    // register above has the full sum.
    EXPECT_EQ(RegRead32(b.Reg(0x16000)), 0x0000FFFFu); // word 0: 16 bits, nibbles saturate
    EXPECT_EQ(RegRead32(b.Reg(0x16004)), 0x0001FFFFu);
    EXPECT_EQ(RegRead32(b.Reg(0x16008)), 0u);
}

TEST(SimAccelCompare, VerifyAfterProgramComparesThePagesThatProgrammed)
{
    for (u16 version : {u16(0xF110), u16(0xF116)}) {
        Board b(Kind{version, 5, 8, false});
        b.ModeSet(SimAccel::kModeVerify);
        b.Dev(1).FaultBitFlips(4, 0, 2, 9); // reads of the page show two flipped bits
        b.Dev(3).FaultProgramFail(4, 0);
        const std::vector<u8> d = b.Pattern(21);
        b.Program(Board::Row(4, 0), d);
        // Index 1 fails the verify and index 3 the program itself, giving bits 1 and 3.
        EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0xAu) << version;
        // With verify on, a failed program reports its count as 15; index 1 shows the two flipped
        // bits.
        EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0xF020u) << version; // nibbles: no per-sector status
        EXPECT_EQ(b.Dev(1).PageGet(4, 0), d); // the flips are in the reads only
        EXPECT_EQ(b.Dev(0).Stats().pageReads, 1u);
        EXPECT_EQ(b.Dev(3).Stats().pageReads, 0u); // a failed program is not read back
    }
}

// ---- reset and misuse --------------------------------------------------------------------------

TEST(SimAccelReset, ResetClearsEverythingAndHoldsTheMachine)
{
    Board b(Kind{0xF116, 5, 8, false});
    SimAccel& accel = b.prog.Accel();
    b.Program(Board::Row(1, 0), b.Pattern(1));
    b.Dev(0).FaultBitFlips(1, 0, 5, 1);
    b.Dev(2).FaultStuckBusy(2);
    b.Program(Board::Row(2, 0), b.Pattern(2)); // socket 2 times out
    // The slot still holds the row of block 2, so the compare of block 1 needs its address again.
    b.AddrLoad(Board::Row(1, 0));
    b.DataLoad(b.Bram1(), b.Pattern(1));
    b.Start(SimAccel::kCtlStartCompare1, b.PageWords());
    b.WaitIdle();
    // These must be nonzero first; otherwise the zeros after the reset would prove nothing.
    ASSERT_NE(RegRead32(b.Reg(0x8C)), 0u);
    ASSERT_NE(RegRead32(b.Reg(0xA4)), 0u);
    ASSERT_NE(RegRead32(b.Reg(0x16000)), 0u);
    ASSERT_EQ(b.Ctl(), 0x40u);

    // A start while an operation runs is ignored.
    b.Start(SimAccel::kCtlStartCompare1, b.PageWords());
    ASSERT_TRUE(accel.Busy());
    // Writes the control register directly, as this attempt must reach the machine while the
    // compare is still running.
    RegWrite32(b.Reg(0x80), SimAccel::kCtlStartProgram);
    EXPECT_EQ(accel.Stats().startsWhileBusy, 1u);

    // Reset abandons it and clears every result; starts are ignored while it is held.
    RegWrite32(b.Reg(0x80), SimAccel::kCtlReset);
    EXPECT_EQ(b.Ctl(), SimAccel::kCtlReset);
    RegWrite32(b.Reg(0x80), SimAccel::kCtlReset | SimAccel::kCtlStartProgram);
    EXPECT_EQ(accel.Stats().startsInReset, 1u);
    EXPECT_FALSE(accel.Busy());
    RegWrite32(b.Reg(0x80), 0);
    EXPECT_EQ(b.Ctl(), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x16000)), 0u);
    // Holding the bit through a second write counts as one reset.
    EXPECT_EQ(accel.Stats().resets, 1u);
    // The compare that the reset abandoned is counted too.
    EXPECT_EQ(accel.Stats().compares, 2u);
    // Read-only registers keep their value against writes; the others read back.
    RegWrite32(b.Reg(0x8C), 0xF);
    RegWrite32(b.Reg(0xA4), 0xF);
    RegWrite32(b.Reg(0x16000), 0xF);
    RegWrite32(b.Reg(0x90), 0xFFFF);
    EXPECT_EQ(RegRead32(b.Reg(0x8C)), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x16000)), 0u);
    EXPECT_EQ(RegRead32(b.Reg(0x90)), 0xFFFFu);
}

// ---- page RAM offset -------------------------------------------------------------------------

TEST(SimAccelPageRam, OffsetIsTakenModuloThePageRam)
{
    Board b(Kind{0xF117, 0, 8, false});
    std::vector<u8> ring(SimStream::kPageRamSize);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<u8>(i * 7 + (i >> 8));
    ASSERT_TRUE(b.prog.Accel().RamSet(SimAccel::kPageRamView, ring.data(), static_cast<u32>(ring.size())));
    auto expect = [&](u32 at) {
        std::vector<u8> d(2112);
        for (u32 i = 0; i < d.size(); ++i)
            d[i] = ring[(at + i) % ring.size()];
        return d;
    };
    struct Case {
        u32 reg;
        u32 at;
        u32 block;
    };
    // 0x4800 is the ring's size and so means offset 0, and 0x4900 means 0x100. From 0x4700 there
    // are 256 bytes up to the end, and the other 1856 of the page come from offset 0. Each case
    // gets its own block because a programmed page needs an erase before it can be written again.
    for (const Case& c : {Case{0x4800, 0, 1}, Case{0x4700, 0x4700, 2}, Case{0x4800 + 0x100, 0x100, 3}}) {
        RegWrite32(b.Reg(0xB0), c.reg);
        b.AddrLoad(Board::Row(c.block, 0));
        b.Start(SimAccel::kCtlStartProgram, 2112);
        b.WaitIdle();
        EXPECT_EQ(b.Dev(0).PageGet(c.block, 0), expect(c.at)) << std::hex << c.reg;
    }
}

TEST(SimAccelPageRam, SixteenBitOffsetCountsWords)
{
    Board b(Kind{0xF117, 0, 16, false});
    std::vector<u8> ring(SimStream::kPageRamSize);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<u8>(i ^ (i >> 7));
    b.prog.Accel().RamSet(SimAccel::kPageRamView, ring.data(), static_cast<u32>(ring.size()));
    // The register counts bus words here: 0x2300 words are 0x4600 bytes, so the page takes 512
    // bytes up to the end of the ring and 1600 from its start.
    RegWrite32(b.Reg(0xB0), 0x2300); // bytes 0x4600 on
    b.AddrLoad(Board::Row(1, 0));
    b.Start(SimAccel::kCtlStartProgram, 1056);
    b.WaitIdle();
    std::vector<u8> d(2112);
    for (u32 i = 0; i < d.size(); ++i)
        d[i] = ring[(0x4600 + i) % ring.size()];
    EXPECT_EQ(b.Dev(0).PageGet(1, 0), d);
}

// ---- tick counter ----------------------------------------------------------------------------

TEST(SimAccelTick, CountsMicrosecondsOfVirtualTimeInSixteenBits)
{
    Board b(Kind{0xF111, 5, 8, false});
    // 65536000 ns is one full turn of the 16-bit counter, which must leave the value where it was
    // apart from the time the accesses took.
    for (u64 advance : {0ull, 1234567ull, 65536000ull, 999ull}) {
        b.prog.Clock().AdvanceNs(advance);
        const u32 v = RegRead32(SimAccel::kTickCounter);
        EXPECT_EQ(v, (b.prog.NowNs() / 1000) & 0xFFFF) << advance;
    }
}

// ---- the streaming unit ----------------------------------------------------------------------

std::vector<u8> Image(u32 n)
{
    // Byte i depends on i alone, so a shorter image is a prefix of a longer one. Without the i >>
    // 9 term the product repeats every 256 bytes, and every 512-byte page would look the same.
    std::vector<u8> img(n);
    for (u32 i = 0; i < n; ++i)
        img[i] = static_cast<u8>((i * 131) ^ (i >> 9));
    return img;
}

class Stream
{
public:
    // Keeps a reference, so the Board must outlive the Stream.
    explicit Stream(Board& b) : m_b(b) {}
    int Seek(u64 offset, int* left = nullptr)
    {
        // Command 1 moves the host stream. The 64-bit offset travels as two 32-bit halves, and the
        // first output is the number of bytes left.
        int a = 0, c = 0, d = 0;
        const int r = m_b.prog.Api()->StreamCtl(1, &a, &c, &d, static_cast<u32>(offset),
                                                static_cast<u32>(offset >> 32));
        if (left)
            *left = a;
        return r;
    }
    u32 Ctl() { return RegRead32(SimAccel::kMsControl); }
    void CtlSet(u32 v) { RegWrite32(SimAccel::kMsControl, v); }
    // Reads the register first so that the page count and the other settings survive.
    void Wrap(bool on) { CtlSet(on ? Ctl() | SimStream::kCtlWrap : Ctl() & ~SimStream::kCtlWrap); }
    void Addr(u32 bytes) { RegWrite32(m_b.Reg(0x250), bytes); }
    // Starts a load of `pages` 512-byte pages (into `half` without wrap mode).
    void Load(u32 pages, u32 half = 0)
    {
        // The page count is stored minus one in six bits from bit 24: 16 pages are 0x0F000000, and
        // pages must be 1 to 64. The half bit is cleared here because the unit also reports
        // through it after a load.
        u32 v = (Ctl() & ~(0x3Fu << 24) & ~SimStream::kCtlHalf) | ((pages - 1) << 24);
        if (half)
            v |= SimStream::kCtlHalf;
        // The settings go in first and the start bit follows in a second write.
        CtlSet(v);
        CtlSet(v | SimStream::kCtlStart);
    }
    // Waits for the load; the control register then.
    u32 Wait()
    {
        // Returns the very value that ended the loop, so the fault and half bits belong to the
        // finished load.
        u32 v;
        while ((v = Ctl()) & SimStream::kCtlBusy) {
        }
        return v;
    }
    std::vector<u8> Ram(u32 at, u32 n)
    {
        std::vector<u8> out(n);
        // Each address is reduced modulo the ring, so a range may run over its end. n must be a
        // multiple of 4.
        for (u32 i = 0; i < n; i += 4)
            BeStore32(&out[i], RegRead32(SimAccel::kPageRamView + (at + i) % SimStream::kPageRamSize));
        return out;
    }

private:
    Board& m_b;
};

TEST(SimAccelStream, HostStreamCommands)
{
    Board b(Kind{0xF117, 0, 8, false});
    SimHost& host = b.prog.Host();
    host.ImageSet(Image(5000));
    FlashProgAPI* api = b.prog.Api();
    int left = -1, lo = -1, hi = -1;
    EXPECT_EQ(api->StreamCtl(1, &left, &lo, &hi, 1000, 0), 0);
    EXPECT_EQ(left, 4000);
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 0);
    u8 buf[3000];
    EXPECT_EQ(host.StreamRead(buf, 3000), 3000u);
    EXPECT_EQ(buf[0], Image(5000)[1000]);
    // Command 2 reports without moving: 4000 bytes were consumed by the seek and the read, and
    // 1000 remain.
    EXPECT_EQ(api->StreamCtl(2, &left, &lo, &hi, 0, 0), 0);
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(lo, 4000);
    // A read at the end is cut short, and the next one returns 0.
    EXPECT_EQ(host.StreamRead(buf, 3000), 1000u);
    EXPECT_EQ(host.StreamRead(buf, 3000), 0u);
    EXPECT_EQ(api->StreamCtl(1, &left, &lo, &hi, 0, 1), 1); // offset 4 GiB: past the image
    // A seek past the end returns 1 and closes the stream, yet still reports the requested
    // position: high word 1.
    EXPECT_FALSE(host.StreamOpen());
    EXPECT_EQ(left, 0);
    EXPECT_EQ(hi, 1);
    // Null is accepted for outputs the caller does not need.
    EXPECT_EQ(api->StreamCtl(2, &left, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(api->StreamCtl(1, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(api->StreamCtl(3, &left, &lo, &hi, 0, 0), 0);
    EXPECT_FALSE(host.StreamOpen());
    EXPECT_EQ(left, 0);
    const u32 bad = host.BadCalls();
    EXPECT_EQ(api->StreamCtl(7, &left, &lo, &hi, 0, 0), -1);
    EXPECT_EQ(host.BadCalls(), bad + 1);
    // Counts each of the calls above, including the rejected command 7.
    EXPECT_EQ(host.StreamCtlCalls(), 7u);
}

TEST(SimAccelStream, WrapModeLoadsTheImageInOrderAroundTheRing)
{
    Board b(Kind{0xF117, 0, 8, false});
    const std::vector<u8> img = Image(40000);
    b.prog.Host().ImageSet(img);
    Stream st(b);
    ASSERT_EQ(st.Seek(100), 0);
    st.Wrap(true);
    st.Addr(0x4000);
    EXPECT_EQ(RegRead32(b.Reg(0x250)), 0x4000u);

    // Three loads of 16 pages: 0x4000 .. 0x47FF, then on from 0 around the ring.
    u32 at = 0x4000;
    u64 image = 100;
    for (int i = 0; i < 3; ++i) {
        st.Load(16);
        EXPECT_TRUE(st.Ctl() & SimStream::kCtlBusy);
        const u64 t0 = b.prog.NowNs();
        const u32 v = st.Wait();
        // The allowance covers the time that passed between the start write and t0.
        EXPECT_GE(b.prog.NowNs() - t0, 16 * 512 * SimStream::kDefaultByteNs - 1000);
        EXPECT_EQ(v & SimStream::kCtlFaults, 0u);
        EXPECT_EQ(st.Ram(at, 8192), std::vector<u8>(img.begin() + image, img.begin() + image + 8192)) << i;
        // The loads start at 0x4000, 0x1800 and 0x3800, and the address ends at 0x1000.
        at = (at + 8192) % SimStream::kPageRamSize;
        image += 8192;
        EXPECT_EQ(RegRead32(b.Reg(0x250)), at);
        // In wrap mode the half bit tells where the last byte written lies, not where the next one
        // goes. The last bytes are 0x17FF, 0x37FF and 0x0FFF, so the bit is set after the second
        // load alone.
        EXPECT_EQ((v & SimStream::kCtlHalf) != 0, ((at + 0x4800 - 1) % 0x4800) >= 0x2400) << i;
    }
    EXPECT_EQ(b.prog.Host().StreamPosition(), image);
    EXPECT_EQ(b.prog.Accel().Stream().Stats().loads, 3u);
}

TEST(SimAccelStream, HalfModeFillsTheNamedHalf)
{
    Board b(Kind{0xF112, 2, 8, false});
    const std::vector<u8> img = Image(20000);
    b.prog.Host().ImageSet(img);
    Stream st(b);
    ASSERT_EQ(st.Seek(0), 0);
    st.Load(2, 1);
    EXPECT_NE(st.Wait() & SimStream::kCtlHalf, 0u);
    // Without wrap mode a load begins at the start of its half, here 0x2400, while the image
    // position carries on from load to load.
    EXPECT_EQ(st.Ram(0x2400, 1024), std::vector<u8>(img.begin(), img.begin() + 1024));
    EXPECT_EQ(st.Ram(0, 4), std::vector<u8>(4, 0));
    st.Load(3, 0);
    EXPECT_EQ(st.Wait() & SimStream::kCtlHalf, 0u);
    EXPECT_EQ(st.Ram(0, 1536), std::vector<u8>(img.begin() + 1024, img.begin() + 2560));
}

struct FaultCase {
    const char* name;
    // Brings the stream into its state before the load under test; it may run a load of its own.
    std::function<void(Board&, Stream&)> setUp;
    u32 pages, half;
    u32 faults;
};

class SimAccelStreamFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(SimAccelStreamFaults, FaultBitsOfALoad)
{
    Board b(Kind{0xF117, 0, 8, false});
    b.prog.Host().ImageSet(Image(10000));
    Stream st(b);
    GetParam().setUp(b, st);
    st.Load(GetParam().pages, GetParam().half);
    EXPECT_EQ(st.Wait() & SimStream::kCtlFaults, GetParam().faults);
    // The next start clears them.
    if (b.prog.Host().StreamOpen()) {
        // The larger image gives a stream that had run dry new data at its old position, so the
        // follow-up load has no reason of its own to fault.
        b.prog.Host().ImageSet(Image(1 << 20));
        st.Load(1);
        EXPECT_EQ(st.Wait() & SimStream::kCtlFaults, 0u);
    }
}

// Image data is 10000 bytes. From 9900, one page finds 100 bytes and is no fault; the load after
// it finds none and reports the end. 19 pages are 9728 bytes, more than the 9216 of a half, while
// the image still has enough data, so the overrun is the one fault.
INSTANTIATE_TEST_SUITE_P(SimAccel, SimAccelStreamFaults,
    ::testing::Values(
        FaultCase{"NoSeek", [](Board&, Stream&) {}, 1, 0, SimStream::kCtlFaultNoStream},
        FaultCase{"Closed",
                  [](Board& b, Stream& st) {
                      st.Seek(0);
                      b.prog.Api()->StreamCtl(3, nullptr, nullptr, nullptr, 0, 0);
                  },
                  1, 0, SimStream::kCtlFaultNoStream},
        FaultCase{"Partial", [](Board&, Stream& st) { st.Seek(9900); }, 1, 0, 0},
        FaultCase{"EndOfData",
                  [](Board&, Stream& st) {
                      st.Seek(9900);
                      st.Load(1);
                      st.Wait();
                  },
                  1, 0, SimStream::kCtlFaultEnd},
        FaultCase{"HalfOverrun", [](Board&, Stream& st) { st.Seek(0); }, 19, 1,
                  SimStream::kCtlFaultOverrun},
        FaultCase{"Injected",
                  [](Board& b, Stream& st) {
                      st.Seek(0);
                      b.prog.Accel().Stream().FaultInject(SimStream::kCtlFaultEnd |
                                                          SimStream::kCtlFaultOverrun);
                  },
                  1, 0, SimStream::kCtlFaultEnd | SimStream::kCtlFaultOverrun}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST(SimAccelStream, PartialLoadPadsWithErasedBytesAndMisuseIsCounted)
{
    Board b(Kind{0xF117, 0, 8, false});
    const std::vector<u8> img = Image(10000);
    b.prog.Host().ImageSet(img);
    Stream st(b);
    st.Seek(9900);
    st.Wrap(true);
    st.Addr(0x1000);
    st.Load(1);
    st.Load(1);  // while busy: ignored
    st.Addr(0);  // while busy: ignored
    st.Wait();
    std::vector<u8> expect(img.begin() + 9900, img.end());
    // 100 image bytes, then 412 bytes of 0xFF.
    expect.resize(512, 0xFF);
    EXPECT_EQ(st.Ram(0x1000, 512), expect);
    // The address advances by the whole 512-byte page even though the image supplied 100 bytes; it
    // also shows that the write of 0 was ignored.
    EXPECT_EQ(RegRead32(b.Reg(0x250)), 0x1200u);
    const SimStreamStats& stats = b.prog.Accel().Stream().Stats();
    EXPECT_EQ(stats.startsWhileBusy, 1u);
    EXPECT_EQ(stats.addrWritesWhileBusy, 1u);
    EXPECT_EQ(stats.loads, 1u);
    // Kept bits of the control register: multiplexer, page count, wrap mode.
    st.CtlSet(0x80000000u | (5u << 24) | SimStream::kCtlWrap);
    EXPECT_EQ(st.Ctl() & 0xFF800000u, 0x80000000u | (5u << 24) | SimStream::kCtlWrap);
}

// A whole stream: image pages in page RAM programmed in image order with verify after
// program, one device page after the other, loads of 512-byte pages kept ahead.
TEST(SimAccelStream, StreamedPagesProgramInImageOrder)
{
    Board b(Kind{0xF117, 0, 8, false});
    b.prog.Host().OptionSet("Error bits allowed per sector", 1); // a byte per socket
    b.ModeSet(SimAccel::kModeVerify);
    // 12 pages are 25344 bytes, more than the 18432 of the ring, so the run wraps once. The
    // nonzero offset makes image and ring positions differ.
    const u32 pageBytes = 2112, pages = 12, offset = 3 * pageBytes;
    const std::vector<u8> img = Image(offset + pages * pageBytes);
    b.prog.Host().ImageSet(img);
    b.Dev(2).FaultBitFlips(1, 9, 3, 5);
    Stream st(b);
    ASSERT_EQ(st.Seek(offset), 0);
    st.Wrap(true);
    st.Addr(0);
    u32 loaded = 0;
    std::vector<u32> queues;
    for (u32 p = 0; p < pages; ++p) {
        // Image bytes already programmed. What lies between consumed and loaded is still needed in
        // the ring, and loaded - consumed must not exceed its size.
        const u32 consumed = p * pageBytes;
        while (loaded < consumed + pageBytes) {
            // Only space whose bytes have been programmed may be overwritten.
            const u32 room = SimStream::kPageRamSize - (loaded - consumed);
            const u32 n = std::min<u32>(8, room / 512);
            ASSERT_GT(n, 0u);
            st.Load(n);
            // The last load finds 768 image bytes for its 4096; a partly filled load is not a
            // fault.
            ASSERT_EQ(st.Wait() & SimStream::kCtlFaults, 0u);
            loaded += n * 512;
        }
        b.AddrLoad(Board::Row(1, p));
        // Where this page starts in the ring. Page 8 starts at 16896 and runs over the end; page 9
        // starts at 576.
        RegWrite32(b.Reg(0xB0), consumed % SimStream::kPageRamSize);
        b.Start(SimAccel::kCtlStartProgram, pageBytes);
        b.WaitIdle();
        // Kept per page, since the next program replaces the register's content.
        queues.push_back(RegRead32(b.Reg(0x8C)));
        if (p == 9) {
            EXPECT_EQ(RegRead32(b.Reg(0xA4)), 0x030000u);
        }
    }
    for (u32 p = 0; p < pages; ++p) {
        const std::vector<u8> want(img.begin() + offset + p * pageBytes,
                                   img.begin() + offset + (p + 1) * pageBytes);
        // Socket index 2 must match on page 9 as well: its three flips exist in reads, so the
        // queue reports them while the cells are right.
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(b.Dev(s).PageGet(1, p), want) << p << " " << s;
        EXPECT_EQ(queues[p], p == 9 ? 0x4u : 0u) << p;
    }
    EXPECT_EQ(DeviceViolations(b), 0u);
    EXPECT_EQ(b.prog.Accel().Stats().Violations() + b.prog.Accel().Stream().Stats().Violations(), 0u);
}

} // namespace
