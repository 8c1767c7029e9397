/*
 * Checks the simulated NAND devices and the FPGA in front of them by driving real bus cycles:
 * commands, addresses and data go through registers, and answers come back through the comparator
 * or the single-socket port. Bus turns NAND operations into register accesses, and the
 * SimNandProtocol fixture powers a programmer and resets its devices before a test starts. Socket
 * masks count by index, where index i is host socket 4 - i, so socket 1 is bit 0x8 and socket 4 is
 * bit 0x1. Program and erase only start the work; the test must call WaitReady before it looks at
 * the status or sends the next operation. WaitReady leaves the devices giving out status, so
 * command 0x00 has to follow before data can be read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Clock.h"
#include "platform/RegAccess.h"
#include "sim/SimProgrammer.h"

namespace {

// Drives NAND cycles through the register layer the way the module's bus access does.
class Bus
{
public:
    // Register addresses are looked up once and kept. Registers 0 to 3 hold one value per socket
    // index and serve as address, data or expected value, depending on the mode; registers 13 to
    // 16 hold what each socket last returned.
    explicit Bus(FlashProgAPI* api)
        : m_ctl(api->FpgaRegAddrGet(4)), m_src(api->FpgaRegAddrGet(7)), m_gang(api->GangSktBaseGet()),
          m_single(api->SingleSktBaseGet()), m_cmpValue(api->CompareValueRegGet()),
          m_cmpMask(api->CompareMaskRegGet())
    {
        for (int s = 0; s < 4; ++s) {
            m_addr[s] = api->FpgaRegAddrGet(s);
            m_readBack[s] = api->FpgaRegAddrGet(13 + s);
        }
        m_cmpCtl = api->FpgaRegAddrGet(10);
        // The latch lines of the known adapters: legacy NAND mode.
        RegSetBits16(api->FpgaRegAddrGet(26), SimFpga::kNandLegacy);
    }

    void Cmd(u8 c)
    {
        // The latch bit must be set only around this one write. While it is on, a write to the
        // gang port is a command cycle; with both latch bits off, the same write is a data cycle.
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
    // One address cycle with a byte of its own per socket index.
    void AddrPerSocket(const u8 bytes[4])
    {
        for (int s = 0; s < 4; ++s)
            RegWrite16(m_addr[s], bytes[s]);
        // With the source register at 0xFFFF the byte for each socket comes from its own register,
        // so the 0 written to the gang port is only the strobe. The old source is put back
        // afterwards so that later writes are shared again.
        const u16 saved = RegRead16(m_src);
        RegWrite16(m_src, 0xFFFF);
        RegSetBits32(m_ctl, SimFpga::kAleBit);
        RegWrite8(m_gang, 0);
        RegClearBits32(m_ctl, SimFpga::kAleBit);
        RegWrite16(m_src, saved);
        for (int s = 0; s < 4; ++s)
            RegWrite16(m_addr[s], 0);
    }
    // Two column and three row cycles.
    void Address(u32 row, u32 column = 0)
    {
        // The order is low byte first. Row 320 with column 100 goes out as 0x64, 0x00, 0x40, 0x01,
        // 0x00.
        Addr(static_cast<u8>(column));
        Addr(static_cast<u8>(column >> 8));
        Addr(static_cast<u8>(row));
        Addr(static_cast<u8>(row >> 8));
        Addr(static_cast<u8>(row >> 16));
    }
    void Data(u16 v) { RegWrite8(m_gang, static_cast<u8>(v)); }
    void Data16(u16 v) { RegWrite16(m_gang, v); }
    // One data word per socket index (the per-socket data form).
    void DataPerSocket(const u8 bytes[4])
    {
        for (int s = 0; s < 4; ++s)
            RegWrite16(m_addr[s], bytes[s]);
        // The latch bits are off here, so the strobe is a data cycle. Afterwards the source goes
        // back to 0, the shared gang data, whatever it was before.
        RegWrite16(m_src, 0xFFFF);
        RegWrite8(m_gang, 0);
        RegWrite16(m_src, 0);
        for (int s = 0; s < 4; ++s)
            RegWrite16(m_addr[s], 0);
    }
    // Answers one bit per socket index, set where the value read differs from the expected one in
    // a bit that the mask does not cover. Mask bits set to 1 are ignored, so the default looks at
    // the low byte only. The read is a real cycle on all selected devices: in a data or ID read it
    // moves them on to the next byte, and it refreshes the values that ReadBack returns.
    u16 Compare(u16 expected, u16 dontCare = 0xFF00)
    {
        RegWrite16(m_cmpValue, expected);
        RegWrite16(m_cmpMask, dontCare);
        return RegRead16(m_gang);
    }
    u16 ReadSingle() { return RegRead16(m_single); }
    u16 ReadBack(int s) { return RegRead16(m_readBack[s]); }
    void PerSocketCompare(bool on) { RegWrite16(m_cmpCtl, on ? 0x8 : 0); }
    void SocketExpected(int s, u16 v) { RegWrite16(m_addr[s], v); }
    // Busy wait as the module polls: 0 when every enabled socket shows ready.
    u16 WaitReady(int polls = 500, u16 readyMask = 0x40)
    {
        // Switches the devices to status output, and they stay there after the return. With the
        // default mask only bit 6 is compared: expected 0x40, ignored 0xFFBF. When the polls run
        // out, the answer holds the sockets that are still busy. With zero polls it is 0 without
        // any check.
        Cmd(0x70);
        u16 answer = 0;
        for (int i = 0; i < polls; ++i) {
            answer = Compare(readyMask, static_cast<u16>(~readyMask));
            if (answer == 0)
                break;
            SpinDelay(10);
        }
        return answer;
    }
    // Program status as GetProgResult compares it: sockets failing.
    u16 ProgramStatus() { return Compare(0xC0, static_cast<u16>(~0xC1)); }

    // Starts the program and returns before it is finished. The data may be shorter than the page;
    // the bytes not sent stay as they are in the array.
    void PageProgram(u32 row, const std::vector<u8>& data, u32 column = 0)
    {
        Cmd(0x80);
        Address(row, column);
        for (u8 b : data)
            Data(b);
        Cmd(0x10);
        SpinDelay(10);
    }
    void PageReadStart(u32 row, u32 column = 0)
    {
        Cmd(0x00);
        Address(row, column);
        Cmd(0x30);
        // The wait ends in status output, so the 0x00 after it switches the devices back to page
        // data without a new address. The answer of the wait is dropped: a device that never shows
        // ready does not stop the read.
        WaitReady(30);
        Cmd(0x00);
    }
    // Sends row cycles only, without a column. A row anywhere in the block will do: the tests pass
    // page 3 of block 5 and find the whole block erased. The caller has to wait, with many more
    // polls than for a program.
    void Erase(u32 row)
    {
        Cmd(0x60);
        Addr(static_cast<u8>(row));
        Addr(static_cast<u8>(row >> 8));
        Addr(static_cast<u8>(row >> 16));
        Cmd(0xD0);
    }
    // Replaces the low four bits of the control register and keeps the rest. A set bit holds chip
    // enable high, which deselects that socket index; 0 selects all four.
    void CeHighSockets(u32 bits) { RegWrite32(m_ctl, (RegRead32(m_ctl) & ~0xFu) | bits); }

private:
    BusAddr m_ctl, m_src, m_gang, m_single, m_cmpValue, m_cmpMask, m_cmpCtl;
    BusAddr m_addr[4];
    BusAddr m_readBack[4];
};

// A small device for tests that need another geometry. With 8 pages per block, page p of block b
// is row b * 8 + p, so block 5 page 7 is row 47. On the 8-bit bus a page has 528 bytes.
SimProgrammerConfig SmallConfig()
{
    SimProgrammerConfig cfg;
    cfg.device.blocks = 32;
    cfg.device.pagesPerBlock = 8;
    cfg.device.mainWords = 512;
    cfg.device.spareWords = 16;
    cfg.device.otpPages = 4;
    return cfg;
}

// Powers the programmer, sends a reset and expects all four sockets to be ready, so a test starts
// with idle devices in status output.
class SimNandProtocol : public ::testing::Test
{
protected:
    explicit SimNandProtocol(const SimProgrammerConfig& cfg = SimProgrammerConfig())
        : m_prog(cfg), m_bus(m_prog.Api())
    {
        m_prog.PowerOn();
        m_bus.Cmd(0xFF);
        EXPECT_EQ(m_bus.WaitReady(), 0);
    }
    SimNandDevice& Dev(int socket) { return m_prog.Device(socket); }
    u32 Ppb() { return Dev(1).Config().pagesPerBlock; }
    u32 PageBytes() { return Dev(1).PageBytes(); }
    std::vector<u8> Pattern(u8 seed)
    {
        std::vector<u8> v(PageBytes());
        // The step of 7 is odd, so any 256 bytes in a row are all different and a read from the
        // wrong column shows up. Pattern(3) has 0xBF at byte 100, since 3 + 700 is 191 modulo 256.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<u8>(seed + i * 7);
        return v;
    }
    void ExpectNoViolations()
    {
        for (int s = 1; s <= 4; ++s)
            EXPECT_EQ(Dev(s).Stats().Violations(), 0u) << "socket " << s << ": " << Dev(s).LastViolation();
    }

    // The programmer has to be declared before the bus: members are built in this order, and the
    // bus takes its register addresses from the programmer's API.
    SimProgrammer m_prog;
    Bus m_bus;
};

// ---- identification, program, read, erase ---------------------------------------------

TEST_F(SimNandProtocol, ReadIdThroughTheComparator)
{
    Dev(2).IdSet({0x01, 0xDC}); // socket 2 is socket index 2
    m_bus.Cmd(0x90);
    m_bus.Addr(0x00);
    EXPECT_EQ(m_bus.Compare(0x0001), 0);
    EXPECT_EQ(m_bus.ReadBack(0), 0x01);
    // The second compare reads the second ID byte. Socket 2 gives 0xDC where the others give 0xDA,
    // and socket 2 is index 2, bit 0x4.
    EXPECT_EQ(m_bus.Compare(0x00DA), 0x4);
    EXPECT_EQ(m_bus.ReadBack(2), 0xDC);
    EXPECT_EQ(m_bus.ReadBack(3), 0xDA);
    EXPECT_EQ(Dev(1).Stats().readIds, 1u);
    ExpectNoViolations();
}

TEST_F(SimNandProtocol, ProgramClearsBitsOnlyAndEraseRestores)
{
    const u32 row = 5 * Ppb() + 3;
    std::vector<u8> a(PageBytes(), 0xF0), b(PageBytes(), 0x3C);
    m_bus.PageProgram(row, a);
    EXPECT_EQ(m_bus.WaitReady(), 0);
    EXPECT_EQ(m_bus.ProgramStatus(), 0);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(Dev(s).PageGet(5, 3), a);
        EXPECT_TRUE(Dev(s).PageProgrammed(5, 3));
    }
    ExpectNoViolations();

    m_bus.PageProgram(row, b); // again without an erase: bits only clear
    EXPECT_EQ(m_bus.WaitReady(), 0);
    // Programming can only turn ones into zeros, so the page holds the AND of both patterns: 0xF0
    // and 0x3C give 0x30.
    EXPECT_EQ(Dev(3).PageGet(5, 3), std::vector<u8>(PageBytes(), 0x30));
    EXPECT_EQ(Dev(3).Stats().doubleProgram, 1u);

    m_bus.Erase(row);
    // Zero polls return 0 although the erase has only just begun; the next line does the real
    // wait.
    EXPECT_NE(m_bus.WaitReady(0), 0xF); // no poll yet
    EXPECT_EQ(m_bus.WaitReady(30000), 0);
    EXPECT_EQ(m_bus.ProgramStatus(), 0);
    EXPECT_TRUE(Dev(3).BlockErased(5));
    EXPECT_FALSE(Dev(3).PageProgrammed(5, 3));
    EXPECT_EQ(Dev(3).Stats().blockErases, 1u);
}

TEST_F(SimNandProtocol, ReadDataComesOutAfterTheWaitFromTheColumn)
{
    const std::vector<u8> data = Pattern(3);
    // Only socket 4 gets the data, because the single-socket port reads that socket by default.
    Dev(4).PageSet(2, 1, data.data());
    m_bus.PageReadStart(2 * Ppb() + 1, 100);
    for (u32 i = 100; i < 110; ++i)
        EXPECT_EQ(m_bus.ReadSingle(), data[i]); // read DUT 1 = socket 4
    EXPECT_EQ(Dev(4).Stats().pageReads, 1u);
    ExpectNoViolations();
}

TEST_F(SimNandProtocol, BusyTimesRunOnTheVirtualClock)
{
    m_bus.Cmd(0x00);
    m_bus.Address(0);
    // The time is taken just before the confirm, since that command starts the busy time. The wait
    // must then end no sooner than the configured read time and less than 5000 ns after it.
    const u64 t0 = m_prog.NowNs();
    m_bus.Cmd(0x30);
    // Asking for status is allowed while the device is busy. Only the 0x00 below is counted, which
    // leaves the counter at 1.
    m_bus.Cmd(0x70);
    EXPECT_EQ(m_bus.ReadSingle() & 0x40, 0); // busy
    m_bus.Cmd(0x00);                        // a command while busy
    EXPECT_EQ(Dev(4).Stats().commandWhileBusy, 1u);
    m_bus.Cmd(0x70);
    EXPECT_EQ(m_bus.WaitReady(1000), 0);
    EXPECT_GE(m_prog.NowNs() - t0, SimNandTiming().readNs);
    EXPECT_LT(m_prog.NowNs() - t0, SimNandTiming().readNs + 5000);
    // The module's read poll limit (30 polls) covers tR.
    m_bus.Cmd(0x00);
    m_bus.Address(Ppb());
    m_bus.Cmd(0x30);
    EXPECT_EQ(m_bus.WaitReady(30), 0);
}

TEST_F(SimNandProtocol, DriverFaultsAreCounted)
{
    m_bus.Cmd(0x00);
    // The device has 64 pages per block, so this is the first row after its last page.
    m_bus.Address(2048 * 64); // block 2048 of a 2048-block device
    m_bus.Cmd(0x30);
    EXPECT_EQ(Dev(1).Stats().addressPastDevice, 1u);
    // Lets the device become ready first; otherwise the next command would also count as one sent
    // while busy.
    m_bus.WaitReady();
    m_bus.Cmd(0x10); // confirm without a set-up
    EXPECT_EQ(Dev(1).Stats().unexpectedCycle, 1u);
    m_bus.Data(0x55); // data without a set-up
    EXPECT_EQ(Dev(1).Stats().unexpectedCycle, 2u);
    m_bus.Cmd(0x3F);
    EXPECT_EQ(Dev(1).Stats().unknownCommand, 1u);
    m_prog.Host().VccSet(0, 0);
    m_bus.Cmd(0xFF);
    EXPECT_EQ(Dev(1).Stats().cyclesUnpowered, 1u);
    // The sum of the counters above: one address past the device, two unexpected cycles, one
    // unknown command and one cycle without power.
    EXPECT_EQ(Dev(1).Stats().Violations(), 5u);
}

// ---- bad blocks and faults ---------------------------------------------------------------

TEST_F(SimNandProtocol, FactoryBadBlocksCarryTheirMark)
{
    Dev(1).FactoryBadSet(7);
    const u32 mark = Dev(1).MainBytes(); // spare byte 0
    // By default the mark sits in pages 0 and 1 at the first spare byte. Page 2 and the next spare
    // byte remain erased.
    EXPECT_EQ(Dev(1).ByteGet(7, 0, mark), 0x00);
    EXPECT_EQ(Dev(1).ByteGet(7, 1, mark), 0x00);
    EXPECT_EQ(Dev(1).ByteGet(7, 2, mark), 0xFF);
    EXPECT_EQ(Dev(1).ByteGet(7, 0, mark + 1), 0xFF);
    EXPECT_EQ(Dev(2).ByteGet(7, 0, mark), 0xFF);
    EXPECT_EQ(Dev(1).FactoryBadBlocks(), std::vector<u32>{7});

    // The scan reads the mark at spare word 0 of page 1 on every socket.
    m_bus.PageReadStart(7 * Ppb() + 1, Dev(1).Config().mainWords);
    EXPECT_EQ(m_bus.Compare(0x00FF), 0x8); // socket 1 = index 3

    // These are zeros too, but only 16 bytes of the page, so it counts as an ordinary program of a
    // bad block and not as a zero fill.
    m_bus.PageProgram(7 * Ppb() + 2, std::vector<u8>(16, 0));
    m_bus.WaitReady();
    m_bus.Erase(7 * Ppb());
    m_bus.WaitReady(30000);
    EXPECT_EQ(Dev(1).Stats().badBlockProgram, 1u);
    EXPECT_EQ(Dev(1).Stats().badBlockErase, 1u);
    EXPECT_EQ(Dev(2).Stats().Violations(), 0u);

    // A whole page of zeros (a bad-block fill) is no violation; every other program is.
    Dev(1).FactoryBadSet(9);
    m_bus.PageProgram(9 * Ppb(), std::vector<u8>(Dev(1).PageBytes(), 0x00));
    m_bus.WaitReady();
    m_bus.PageProgram(9 * Ppb() + 1, std::vector<u8>(Dev(1).PageBytes(), 0x01));
    m_bus.WaitReady();
    m_bus.PageProgram(9 * Ppb() + 2, std::vector<u8>(Dev(1).PageBytes(), 0x01));
    m_bus.WaitReady();
    EXPECT_EQ(Dev(1).Stats().badBlockZeroFills, 1u);
    // One from block 7 and two from block 9; the full page of zeros went into its own counter.
    EXPECT_EQ(Dev(1).Stats().badBlockProgram, 3u);
    // Each kind of violation by block, with its count.
    const std::vector<SimNandViolation>& list = Dev(1).ViolationRecords();
    // Records are merged by kind and block, in order of first appearance. The two programs of
    // block 9 share one record with count 2.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(SimNandViolationText(list[0]), "program of a factory-bad block, block 7, 1 time");
    EXPECT_EQ(SimNandViolationText(list[1]), "erase of a factory-bad block, block 7, 1 time");
    EXPECT_EQ(SimNandViolationText(list[2]), "program of a factory-bad block, block 9, 2 times");
    Dev(1).StatsClear();
    EXPECT_TRUE(Dev(1).ViolationRecords().empty());
}

TEST_F(SimNandProtocol, ViolationsWithoutABlockAndPastTheRecordLimit)
{
    m_bus.Cmd(0x3F);
    m_bus.Cmd(0x3F);
    ASSERT_EQ(Dev(1).ViolationRecords().size(), 1u);
    EXPECT_EQ(SimNandViolationText(Dev(1).ViolationRecords()[0]), "unknown command, 2 times");
    Dev(1).StatsClear();
    // Six more blocks than there are records. The last record collects the rest, so one block
    // fewer than the limit gets its own entry and 7 violations end up in the last one.
    const u32 blocks = SimNandDevice::kViolationRecords + 6;
    for (u32 b = 0; b < blocks; ++b)
        Dev(1).FactoryBadSet(b);
    for (u32 b = 0; b < blocks; ++b) {
        m_bus.PageProgram(b * Ppb() + 2, {0x12});
        m_bus.WaitReady();
    }
    const std::vector<SimNandViolation>& list = Dev(1).ViolationRecords();
    ASSERT_EQ(list.size(), SimNandDevice::kViolationRecords);
    EXPECT_EQ(list.back().what, "further violations");
    EXPECT_EQ(list.back().block, SimNandViolation::kNoBlock);
    EXPECT_EQ(list.back().count, 7u);
    EXPECT_EQ(Dev(1).Stats().badBlockProgram, blocks);
}

TEST(SimNandMarks, MarkPatternIsSettable)
{
    SimProgrammerConfig cfg = SmallConfig();
    cfg.device.busWidth = 16;
    // Marks pages 0 and 7 at spare word 2 with the value 0x00F0. On the 16-bit bus that word
    // starts 4 bytes into the spare area, high byte first: 0x00, then 0xF0.
    cfg.device.mark = SimNandMarkPattern{{0, 7}, 2, 0x00F0};
    SimProgrammer prog(cfg);
    prog.Device(3).FactoryBadSet(4);
    const u32 off = prog.Device(3).MainBytes() + 2 * 2;
    EXPECT_EQ(prog.Device(3).ByteGet(4, 7, off), 0x00);
    EXPECT_EQ(prog.Device(3).ByteGet(4, 7, off + 1), 0xF0);
    EXPECT_EQ(prog.Device(3).ByteGet(4, 1, off + 1), 0xFF);
}

// One fault to put on a device and what the status should show after a program and after an erase.
// The test only asks whether a status field is zero and takes the socket bit from the socket it
// injects into.
struct FaultCase {
    const char* name;
    void (*inject)(SimNandDevice&);
    u16 programStatus; // GetProgResult's answer after programming block 3 page 1
    u16 eraseStatus;   // after erasing block 3
};

// The cases come in pairs that show how far a fault reaches: the addressed page against another
// page, the addressed block against another block. A call without a page covers the whole block,
// and a busy fault without a block holds from the start.
const FaultCase kFaults[] = {
    {"none", [](SimNandDevice&) {}, 0, 0},
    {"program fail at the page", [](SimNandDevice& d) { d.FaultProgramFail(3, 1); }, 0x2, 0},
    {"program fail at another page", [](SimNandDevice& d) { d.FaultProgramFail(3, 2); }, 0, 0},
    {"program fail in the block", [](SimNandDevice& d) { d.FaultProgramFail(3); }, 0x2, 0},
    {"erase fail", [](SimNandDevice& d) { d.FaultEraseFail(3); }, 0, 0x2},
    {"erase fail elsewhere", [](SimNandDevice& d) { d.FaultEraseFail(4); }, 0, 0},
    {"stuck busy after the block", [](SimNandDevice& d) { d.FaultStuckBusy(3); }, 0x2, 0x2},
    {"stuck busy", [](SimNandDevice& d) { d.FaultStuckBusy(); }, 0x2, 0x2},
};

// Adds the parameter to the protocol fixture, so each case starts with a new programmer that has
// been powered and reset.
class SimNandFaults : public SimNandProtocol, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(SimNandFaults, StatusShowsTheFaultOnItsSocketOnly)
{
    GetParam().inject(Dev(2)); // socket 2 = index 2 ... mask 0x4
    const u16 bit = 0x4;
    const u16 want = GetParam().programStatus ? bit : 0;
    m_bus.PageProgram(3 * Ppb() + 1, Pattern(1));
    // The answer is not checked, because a stuck device simply uses up the polls. ProgramStatus
    // then reports it through the ready bit, just as it reports a failed one through bit 0.
    m_bus.WaitReady(750);
    EXPECT_EQ(m_bus.ProgramStatus(), want) << GetParam().name;
    m_bus.Erase(3 * Ppb());
    m_bus.WaitReady(30000);
    EXPECT_EQ(m_bus.ProgramStatus(), GetParam().eraseStatus ? bit : 0) << GetParam().name;
    // The healthy sockets of the gang must finish the erase even when socket 2 fails or hangs.
    EXPECT_TRUE(Dev(1).BlockErased(3));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimNandFaults, ::testing::ValuesIn(kFaults));

TEST_F(SimNandProtocol, StuckDeviceStaysBusyThroughReset)
{
    Dev(3).FaultStuckBusy();
    m_bus.Cmd(0xFF);
    // Only the stuck socket is left in the answer. Clearing the fault makes it ready without
    // another reset.
    EXPECT_EQ(m_bus.WaitReady(2000), 0x2); // socket 3 = index 1
    Dev(3).FaultsClear();
    EXPECT_EQ(m_bus.WaitReady(), 0);
}

TEST_F(SimNandProtocol, EraseFailureKeepsTheData)
{
    Dev(1).FaultEraseFail(2);
    m_bus.PageProgram(2 * Ppb(), Pattern(9));
    m_bus.WaitReady();
    m_bus.Erase(2 * Ppb());
    m_bus.WaitReady(30000);
    // A failed erase leaves the programmed page as it was, while the same gang command erases the
    // block on socket 2.
    EXPECT_EQ(Dev(1).PageGet(2, 0), Pattern(9));
    EXPECT_TRUE(Dev(2).BlockErased(2));
    EXPECT_EQ(Dev(1).Stats().eraseFails, 1u);
}

TEST_F(SimNandProtocol, BitFlipsAreDeterministicPerPage)
{
    const std::vector<u8> data = Pattern(5);
    for (int s = 1; s <= 4; ++s)
        Dev(s).PageSet(6, 2, data.data());
    // Three flipped bits on block 6 page 2, with 42 as the seed. Equal reads prove that the
    // positions do not change from one read to the next.
    Dev(4).FaultBitFlips(6, 2, 3, 42);
    auto readPage = [&](std::vector<u8>* out) {
        m_bus.PageReadStart(6 * Ppb() + 2);
        out->clear();
        for (u32 i = 0; i < PageBytes(); ++i)
            out->push_back(static_cast<u8>(m_bus.ReadSingle()));
    };
    std::vector<u8> first, second;
    readPage(&first);
    readPage(&second);
    EXPECT_EQ(first, second);
    int flipped = 0;
    // Counts differing bits and not bytes, so flips that fall into the same byte are still counted
    // one by one.
    for (size_t i = 0; i < data.size(); ++i)
        flipped += __builtin_popcount(data[i] ^ first[i]);
    EXPECT_EQ(flipped, 3);
    EXPECT_EQ(Dev(4).PageGet(6, 2), data); // the stored data stay intact
    // Other pages and sockets read clean: a gang compare shows socket 4 (index 0) only.
    m_bus.PageReadStart(6 * Ppb() + 2);
    u16 answer = 0;
    // Each compare moves the gang on by one byte. Collecting the answers with OR keeps a mismatch
    // from any column, and only socket 4 has one.
    for (u32 i = 0; i < PageBytes(); ++i)
        answer |= m_bus.Compare(data[i]);
    EXPECT_EQ(answer, 0x1);
}

TEST_F(SimNandProtocol, EmptySocketAndBlockThatTurnsBad)
{
    // An empty socket reads 0xFF. In a status byte that looks ready, so WaitReady does not time
    // out, but bit 0 is set as well, so ProgramStatus reports the socket as failed.
    m_prog.SocketEmptySet(1);
    m_bus.Cmd(0x90);
    m_bus.Addr(0);
    EXPECT_EQ(m_bus.Compare(0x0001), 0x8); // floating bus on socket 1
    EXPECT_EQ(m_bus.ReadBack(3), 0xFF);

    // The block starts out without a mark. The first program makes the marks in pages 0 and 1
    // appear, while the status of socket 2 still shows no failure.
    Dev(2).FaultGoesBad(9);
    EXPECT_EQ(Dev(2).ByteGet(9, 0, Dev(2).MainBytes()), 0xFF);
    m_bus.PageProgram(9 * Ppb() + 5, Pattern(2));
    m_bus.WaitReady();
    EXPECT_EQ(m_bus.ProgramStatus(), 0x8); // socket 1 empty: status floats
    EXPECT_EQ(Dev(2).ByteGet(9, 0, Dev(2).MainBytes()), 0x00);
    EXPECT_EQ(Dev(2).ByteGet(9, 1, Dev(2).MainBytes()), 0x00);
    EXPECT_EQ(Dev(3).ByteGet(9, 0, Dev(3).MainBytes()), 0xFF);
}

// ---- FPGA: gang, per-socket registers, comparator, chip enables ---------------------------

TEST_F(SimNandProtocol, PerSocketAddressStrobeGivesEachSocketItsBlock)
{
    // Erase a different block on each socket, as a translated gang erase does.
    const u32 blocks[4] = {10, 11, 20, 30}; // by socket index
    m_bus.Cmd(0x60);
    for (int cycle = 0; cycle < 3; ++cycle) {
        u8 bytes[4];
        // Takes one byte of each socket's row per cycle, low byte first. Block 30 is row 1920,
        // 0x780, and goes out as 0x80, 0x07, 0x00.
        for (int s = 0; s < 4; ++s)
            bytes[s] = static_cast<u8>((blocks[s] * Ppb()) >> (8 * cycle));
        m_bus.AddrPerSocket(bytes);
    }
    m_bus.Cmd(0xD0);
    EXPECT_EQ(m_bus.WaitReady(30000), 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(m_prog.Device(4 - s).LastRow(), blocks[s] * Ppb()) << s;
    EXPECT_EQ(RegRead16(m_prog.Api()->FpgaRegAddrGet(0)), 0); // cleared after the strobe
    ExpectNoViolations();
}

TEST_F(SimNandProtocol, PerSocketDataAndPerSocketCompare)
{
    m_bus.Cmd(0x80);
    m_bus.Address(Ppb());
    const u8 words[4] = {0x11, 0x22, 0x33, 0x44};
    m_bus.DataPerSocket(words);
    m_bus.Cmd(0x10);
    m_bus.WaitReady();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(m_prog.Device(4 - s).ByteGet(1, 0, 0), words[s]);

    m_bus.PageReadStart(Ppb());
    // The mask is written directly because Compare would also load the shared expected value.
    // Per-socket compare is turned on only after the page read has started, since the status polls
    // in there need the shared value.
    RegWrite16(m_prog.Api()->CompareMaskRegGet(), 0xFF00);
    m_bus.PerSocketCompare(true);
    for (int s = 0; s < 4; ++s)
        m_bus.SocketExpected(s, s == 2 ? 0x30 : words[s]);
    EXPECT_EQ(RegRead16(m_prog.Api()->GangSktBaseGet()), 0x4);
    EXPECT_EQ(m_bus.ReadBack(2), 0x33);
    m_bus.PerSocketCompare(false);
}

TEST_F(SimNandProtocol, ComparatorHonoursTheDontCareMask)
{
    m_bus.Cmd(0x70);
    // Ready and not write-protected: 0xE0 on every socket.
    EXPECT_EQ(m_bus.Compare(0x00E0, 0xFF00), 0);
    // A wrong bit 0 shows on all four sockets; the next line ignores that bit and the mismatch is
    // gone.
    EXPECT_EQ(m_bus.Compare(0x00E1, 0xFF00), 0xF);
    EXPECT_EQ(m_bus.Compare(0x00E1, 0xFF01), 0);
    EXPECT_EQ(m_bus.Compare(0x0000, 0xFFFF), 0);
    EXPECT_EQ(m_bus.Compare(0x00E0, 0x0000), 0); // the upper byte of an 8-bit bus reads 0
}

TEST_F(SimNandProtocol, ChipEnableAndActiveDutBitsGateTheCycles)
{
    m_bus.CeHighSockets(0x1); // DUT 1 = socket 4
    // The upper four bits are the active DUTs. 0xB is 1011 in binary, so index 2 drops out.
    RegWrite16(m_prog.Api()->FpgaRegAddrGet(6), 0xB000); // DUT 3 (socket 2) out of the gang
    const u64 before4 = Dev(4).Stats().commands, before2 = Dev(2).Stats().commands;
    m_bus.Cmd(0x70);
    EXPECT_EQ(Dev(4).Stats().commands, before4);
    EXPECT_EQ(Dev(2).Stats().commands, before2);
    // The gang has given all devices the same commands up to here, so the count taken from socket
    // 2 also serves as the starting point for socket 1.
    EXPECT_EQ(Dev(1).Stats().commands, before2 + 1);
    // Only active DUTs answer the comparator; a deselected device floats.
    EXPECT_EQ(m_bus.Compare(0x00E0), 0x1);
    m_bus.CeHighSockets(0);
    RegWrite16(m_prog.Api()->FpgaRegAddrGet(6), 0xF000);

    // Data pins driven directly (bit 0x40 of the control register and register 8): the
    // port strobes nothing until register 8 lets go.
    const BusAddr ctl = m_prog.Api()->FpgaRegAddrGet(4), reg8 = m_prog.Api()->FpgaRegAddrGet(8);
    RegSetBits32(ctl, 0x40);
    RegSetBits32(reg8, 0x40);
    const u64 writes = Dev(3).Stats().dataWrites + Dev(3).Stats().commands;
    RegWrite8(m_prog.Api()->GangSktBaseGet(), 0xA5);
    EXPECT_EQ(Dev(3).Stats().dataWrites + Dev(3).Stats().commands, writes);
    RegClearBits32(reg8, 0x40);
    // The command arrives although bit 0x40 of the control register is still set; clearing
    // register 8 alone is enough. The sum taken above can be compared with commands because this
    // device has seen no data writes.
    m_bus.Cmd(0x70);
    EXPECT_EQ(Dev(3).Stats().commands, writes + 1);
    ExpectNoViolations();
}

TEST_F(SimNandProtocol, SingleSocketModeReachesTheReadDutOnly)
{
    const BusAddr mode = m_prog.Api()->FpgaRegAddrGet(5), dut = m_prog.Api()->FpgaRegAddrGet(6);
    // Sets one active bit and also the read DUT field from bit 8 up. The value 2 there is index 2,
    // which is socket 2, and the whole word is 0x4200.
    RegWrite16(dut, static_cast<u16>((1u << (12 + 2)) | (2u << 8))); // DUT 3 = socket 2
    RegWrite16(mode, 0x200);
    m_bus.PageProgram(4 * Ppb(), std::vector<u8>(8, 0x5A));
    m_bus.WaitReady();
    EXPECT_EQ(Dev(2).ByteGet(4, 0, 7), 0x5A);
    EXPECT_TRUE(Dev(1).BlockErased(4));
    EXPECT_TRUE(Dev(3).BlockErased(4));
    m_bus.PageReadStart(4 * Ppb());
    EXPECT_EQ(m_bus.ReadSingle(), 0x5A);
    // Both registers go back to the full gang with read DUT 1, the setting the other bus calls
    // expect.
    RegWrite16(mode, 0);
    RegWrite16(dut, 0xF000);
}

// ---- OTP ------------------------------------------------------------------------------------

TEST_F(SimNandProtocol, OtpModeFamilyProgramsReadsAndProtects)
{
    const std::vector<u8> data = Pattern(0x40);
    // These four commands switch the array access to the OTP area. The ordinary program sequence
    // after them then writes OTP page 5 and not page 5 of block 0.
    for (u8 c : {0x29, 0x17, 0x04, 0x19})
        m_bus.Cmd(c);
    m_bus.PageProgram(5, data);
    m_bus.Cmd(0x70);
    // The mask leaves bits 7, 6, 5, 1 and 0 to compare. While the program runs the ready bits are
    // low, so the sockets mismatch.
    EXPECT_NE(m_bus.Compare(0xE0, 0xFF1C), 0); // still programming
    m_bus.WaitReady();
    EXPECT_EQ(m_bus.Compare(0xE0, 0xFF1C), 0); // ready, not protected
    // The reset also ends OTP mode, so the mode has to be entered again for the protect step
    // below.
    m_bus.Cmd(0xFF);
    m_bus.WaitReady();
    EXPECT_EQ(Dev(3).OtpPageGet(5), data);
    EXPECT_TRUE(Dev(3).BlockErased(0)); // the main array is untouched

    // Protect: page 1, column 0, one data word.
    for (u8 c : {0x29, 0x17, 0x04, 0x19})
        m_bus.Cmd(c);
    m_bus.PageProgram(1, {0x00});
    m_bus.WaitReady();
    // Bit 7 is ignored here because it reads 0 once the area is protected. The stricter compare
    // with 0xE0 further down uses that bit to detect the protection.
    EXPECT_EQ(m_bus.Compare(0x60, 0xFF9C), 0);
    EXPECT_TRUE(Dev(3).OtpProtected());
    m_bus.PageProgram(6, data); // refused: status shows the area protected
    m_bus.WaitReady();
    EXPECT_NE(m_bus.Compare(0xE0, 0xFF1C), 0);
    EXPECT_EQ(Dev(3).OtpPageGet(6), std::vector<u8>(PageBytes(), 0xFF));
    m_bus.Cmd(0xFF);
    m_bus.WaitReady();
    // Outside OTP mode the status shows the array writable again.
    m_bus.Cmd(0x70);
    EXPECT_EQ(m_bus.Compare(0xE0, 0xFF1C), 0);
    EXPECT_EQ(Dev(3).Stats().otpModeEntries, 2u);
    ExpectNoViolations();
}

TEST_F(SimNandProtocol, OtpCommandFamilyWithoutModeEntry)
{
    const std::vector<u8> data = Pattern(0x77);
    // In this family the first command selects the OTP area by itself: 0xA0 programs, 0xAF reads
    // and 0xA5 protects. The address and confirm cycles are the same as in the main array.
    m_bus.Cmd(0xA0);
    m_bus.Address(2);
    for (u8 b : data)
        m_bus.Data(b);
    m_bus.Cmd(0x10);
    m_bus.WaitReady();
    EXPECT_EQ(Dev(1).OtpPageGet(2), data);
    m_bus.Cmd(0xAF);
    m_bus.Address(2, 3);
    m_bus.Cmd(0x30);
    m_bus.WaitReady();
    // The wait left the devices in status output; without this command the next read would return
    // the status and not the byte at column 3.
    m_bus.Cmd(0x00);
    EXPECT_EQ(m_bus.ReadSingle(), data[3]);
    m_bus.Cmd(0xA5);
    m_bus.Address(1);
    m_bus.Cmd(0x10);
    m_bus.WaitReady();
    EXPECT_EQ(m_bus.Compare(0x60, 0xFF9C), 0);
    EXPECT_TRUE(Dev(1).OtpProtected());
    EXPECT_EQ(Dev(1).Stats().otpPrograms, 1u);
    EXPECT_EQ(Dev(1).Stats().otpProtects, 1u);
    ExpectNoViolations();
}

// ---- other geometries ---------------------------------------------------------------------

TEST(SimNandGeometry, SixteenBitBusStoresBigEndianWords)
{
    SimProgrammerConfig cfg = SmallConfig();
    cfg.device.busWidth = 16;
    cfg.device.mainWords = 256;
    cfg.device.id = {0x2C, 0xCA};
    SimProgrammer prog(cfg);
    prog.PowerOn();
    Bus bus(prog.Api());
    // No reset command is sent here. The devices are busy with their own reset after power-on and
    // only need to be waited for.
    EXPECT_EQ(bus.WaitReady(), 0); // power-on reset
    bus.Cmd(0x90);
    bus.Addr(0);
    // The mask is 0, so all 16 bits count: the ID is on the low byte and the high byte must be 0.
    EXPECT_EQ(bus.Compare(0x002C, 0x0000), 0);
    bus.Cmd(0x80);
    bus.Address(8 + 1, 4); // block 1 page 1, word 4
    bus.Data16(0x1234);
    bus.Cmd(0x10);
    EXPECT_EQ(bus.WaitReady(), 0);
    // Columns count words on this bus, so word 4 is bytes 8 and 9. The high byte comes first:
    // 0x1234 is stored as 0x12, 0x34.
    EXPECT_EQ(prog.Device(1).ByteGet(1, 1, 8), 0x12);
    EXPECT_EQ(prog.Device(1).ByteGet(1, 1, 9), 0x34);
    EXPECT_EQ(prog.Device(1).PageBytes(), (256u + 16u) * 2);
    bus.PageReadStart(9, 4);
    EXPECT_EQ(bus.ReadSingle(), 0x1234);

    // The FPGA's byte swap (DUT control bit 11) exchanges the bytes of the words.
    const BusAddr dutCtl = prog.Api()->FpgaRegAddrGet(6);
    bus.Cmd(0x80);
    bus.Address(8 + 2);
    // 0xF800 keeps all four DUTs active and adds bit 11. The swap is on for the data word only, so
    // the confirm and the status polls run without it.
    RegWrite16(dutCtl, 0xF800);
    bus.Data16(0x1234);
    RegWrite16(dutCtl, 0xF000);
    bus.Cmd(0x10);
    EXPECT_EQ(bus.WaitReady(), 0);
    EXPECT_EQ(prog.Device(1).ByteGet(1, 2, 0), 0x34);
    bus.PageReadStart(8 + 2);
    EXPECT_EQ(bus.ReadSingle(), 0x3412);
    RegWrite16(dutCtl, 0xF800);
    // The previous read moved on to word 1, which was never programmed. Swapping 0xFFFF changes
    // nothing.
    EXPECT_EQ(bus.ReadSingle(), 0xFFFF);
    bus.PageReadStart(8 + 2); // the status polls swap too: the wait gives up, the data are there
    // The word was swapped once when written and once more on this read, which gives the original
    // value back.
    EXPECT_EQ(bus.ReadSingle(), 0x1234);
    RegWrite16(dutCtl, 0xF000);
}

TEST(SimNandGeometry, SmallPageReadStartsAfterTheAddress)
{
    SimProgrammerConfig cfg = SmallConfig();
    cfg.device.columnCycles = 1;
    cfg.device.rowCycles = 2;
    // This part has no confirm command: the read starts by itself after the last of the three
    // address cycles, one for the column and two for the row. Row 26 is block 3 page 2.
    cfg.device.readConfirm = false;
    SimProgrammer prog(cfg);
    prog.PowerOn();
    Bus bus(prog.Api());
    EXPECT_EQ(bus.WaitReady(), 0); // power-on reset
    std::vector<u8> data(prog.Device(4).PageBytes(), 0x99);
    prog.Device(4).PageSet(3, 2, data.data());
    bus.Cmd(0x00);
    bus.Addr(0);
    bus.Addr(3 * 8 + 2);
    bus.Addr(0);
    EXPECT_EQ(bus.WaitReady(30), 0);
    bus.Cmd(0x00);
    EXPECT_EQ(bus.ReadSingle(), 0x99);
    EXPECT_EQ(prog.Device(4).Stats().Violations(), 0u);
}

TEST(SimNandGeometry, DiesAnswerOnTheirOwnChipEnable)
{
    SimProgrammerConfig cfg = SmallConfig();
    cfg.device.dies = 2;
    cfg.device.dieCePins = {8, 4};
    cfg.device.dieIds = {{0x01, 0xDA}, {0x01, 0xDC}};
    SimProgrammer prog(cfg);
    prog.PowerOn();
    Bus bus(prog.Api());
    EXPECT_EQ(bus.WaitReady(), 0); // power-on reset
    // Blocks count across both dies, 32 for each.
    EXPECT_EQ(prog.Device(1).Blocks(), 64u);
    // Die 1: CE pin 8 high (control register), pin 4 low (host).
    bus.CeHighSockets(0xF);
    prog.Host().PinLevelSet(4, 0, 0, 0);
    bus.Cmd(0x90);
    bus.Addr(0);
    // Read only to step past the first ID byte, which is the same on both dies. The second byte
    // tells them apart.
    bus.Compare(0x01);
    EXPECT_EQ(bus.Compare(0xDC), 0);
    bus.PageProgram(3 * 8, std::vector<u8>(4, 0x42)); // die-local block 3
    bus.WaitReady();
    // The row on the bus counts within the die, while the device numbers blocks across dies: block
    // 3 of die 1 is block 32 + 3. Block 3 of die 0 must stay erased.
    EXPECT_EQ(prog.Device(2).ByteGet(32 + 3, 0, 0), 0x42);
    EXPECT_TRUE(prog.Device(2).BlockErased(3));
    // Both enabled: a read sees both dies.
    bus.CeHighSockets(0);
    bus.Cmd(0x70);
    // The answer does not matter here. This single read, with both dies driving the bus, is what
    // raises the contention counter to 1.
    bus.Compare(0xE0);
    EXPECT_EQ(prog.Device(2).Stats().busContention, 1u);
}

// ---- dumps ----------------------------------------------------------------------------------

TEST(SimNandDump, RawDumpRoundTrip)
{
    SimProgrammerConfig cfg = SmallConfig();
    SimProgrammer prog(cfg);
    SimNandDevice& a = prog.Device(1);
    a.FactoryBadSet(3);
    std::vector<u8> page(a.PageBytes());
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<u8>(i);
    a.PageSet(5, 7, page.data());
    a.OtpPageSet(2, page.data());

    // Has to be a writable array, because mkdtemp puts the final name into it.
    char dir[] = "/tmp/simnandXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string main = std::string(dir) + "/main.bin", otp = std::string(dir) + "/otp.bin";
    ASSERT_TRUE(a.DumpWrite(main));
    ASSERT_TRUE(a.OtpDumpWrite(otp));

    // The layout: page after page, main then spare.
    std::FILE* f = std::fopen(main.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), static_cast<long>(32 * 8 * a.PageBytes()));
    // Block 5 page 7 is the page at index 47. Byte 300 of it was filled with 300 modulo 256, that
    // is 44.
    std::fseek(f, static_cast<long>((5 * 8 + 7) * a.PageBytes() + 300), SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 300 & 0xFF);
    // The first page of block 3, moved on by the main area, is its first spare byte.
    std::fseek(f, static_cast<long>(3 * 8 * a.PageBytes() + a.MainBytes()), SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 0x00); // the bad-block mark
    std::fclose(f);

    SimNandDevice& b = prog.Device(2);
    ASSERT_TRUE(b.DumpLoad(main));
    ASSERT_TRUE(b.OtpDumpLoad(otp));
    for (u32 blk = 0; blk < 32; ++blk) {
        for (u32 p = 0; p < 8; ++p)
            ASSERT_EQ(b.PageGet(blk, p), a.PageGet(blk, p)) << blk << "/" << p;
    }
    // The raw dump holds only page bytes, yet the loaded device knows this page as programmed.
    EXPECT_TRUE(b.PageProgrammed(5, 7));
    EXPECT_EQ(b.OtpPageGet(2), page);
    // The OTP dump covers only 4 pages and the array needs 256, so the load is refused.
    EXPECT_FALSE(b.DumpLoad(otp)); // wrong size
    std::remove(main.c_str());
    std::remove(otp.c_str());
    rmdir(dir);
}

} // namespace
