#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/MemCtl.h"
#include "platform/RegAccess.h"
#include "sim/SimProgrammer.h"

namespace {

bool InFpgaWindow(u32 baseReg)
{
    const BusAddr a = MemCtlBaseAddress(baseReg);
    return a >= 0xFA400000u && a <= 0xFA4FFFFFu;
}

struct BoardCase {
    int board;
    bool cs3;
    bool cs0;
};

class SimBoardTypes : public ::testing::TestWithParam<BoardCase>
{
};

TEST_P(SimBoardTypes, ChipSelectsLocateTheFpga)
{
    SimProgrammerConfig cfg;
    cfg.boardType = GetParam().board;
    SimProgrammer prog(cfg);
    EXPECT_EQ(InFpgaWindow(MemCtlBaseRegRead(3)), GetParam().cs3);
    EXPECT_EQ(InFpgaWindow(MemCtlBaseRegRead(0)), GetParam().cs0);
    const int cs = GetParam().cs3 ? 3 : 0;
    if (GetParam().board != 0) {
        EXPECT_EQ((MemCtlOptionRegRead(cs) >> 4) & 0xF, 8u);
        MemCtlOptionRegWrite(cs, (MemCtlOptionRegRead(cs) & ~0xF0u) | (3u << 4));
        EXPECT_EQ(prog.MemCtl().FpgaWaitStates(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, SimBoardTypes,
                         ::testing::Values(BoardCase{1, true, false}, BoardCase{2, false, true},
                                           BoardCase{0, false, false}));

TEST(SimBoard, HostRegisterAddressesAreAnsweredByTheFpga)
{
    SimProgrammer prog;
    FlashProgAPI* api = prog.Api();
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 16, 21, 26})
        EXPECT_EQ(RegMapFind(api->FpgaRegAddrGet(index)), &prog.Fpga()) << index;
    const BusAddr scope = (api->FpgaRegAddrGet(6) & 0xFFFF0000u) | 0x000Cu;
    EXPECT_EQ(RegMapFind(scope), &prog.Fpga());
    EXPECT_EQ(RegMapFind(api->GangSktBaseGet()), &prog.Fpga());
    EXPECT_EQ(RegMapFind(api->SingleSktBaseGet()), &prog.Fpga());
    EXPECT_EQ(RegMapFind(api->CompareValueRegGet()), &prog.Fpga());
    EXPECT_EQ(RegMapFind(api->CompareMaskRegGet()), &prog.Fpga());
    // The register window at base + 0x80 is there on every FPGA; a standard FPGA has no
    // block RAM and no Swift-Tide block.
    const BusAddr base = api->FpgaRegAddrGet(4) & 0xFFFF0000u;
    EXPECT_EQ(RegMapFind(base + 0x80), &prog.Accel());
    EXPECT_EQ(RegMapFind(base + 0xFC), &prog.Accel());
    EXPECT_EQ(RegMapFind(base + 0x10000), nullptr);
    EXPECT_EQ(RegMapFind(base + 0x16000), nullptr);
    EXPECT_EQ(api->FpgaRegAddrGet(64), 0u);
    EXPECT_EQ(api->FpgaRegAddrGet(-1), 0u);
}

TEST(SimBoard, RegisterFileVersionAndWidths)
{
    SimProgrammerConfig cfg;
    cfg.fpgaVersion = 0xF116;
    cfg.fpgaRevision = 5;
    SimProgrammer prog(cfg);
    FlashProgAPI* api = prog.Api();
    EXPECT_EQ(RegRead32(api->FpgaRegAddrGet(12)), 0x0500F116u);
    RegWrite32(api->FpgaRegAddrGet(12), 0); // read-only
    EXPECT_EQ(RegRead16(api->FpgaRegAddrGet(12)), 0xF116);

    // A narrow write replaces the low bits and keeps the rest.
    RegWrite32(api->FpgaRegAddrGet(21), 0x00AB0000u);
    RegWrite16(api->FpgaRegAddrGet(21), 0x0800);
    EXPECT_EQ(RegRead32(api->FpgaRegAddrGet(21)), 0x00AB0800u);
    RegWrite16(api->FpgaRegAddrGet(26), 0x0112);
    EXPECT_EQ(RegRead16(api->FpgaRegAddrGet(26)), 0x0112);

    const BusAddr scope = (api->FpgaRegAddrGet(6) & 0xFFFF0000u) | 0x000Cu;
    RegWrite16(scope, 0x80);
    EXPECT_EQ(prog.Fpga().Scope(), 0x80);

    // DUT control: the gang's active DUTs.
    RegWrite16(api->FpgaRegAddrGet(6), 0x9000);
    EXPECT_EQ(prog.Fpga().ActiveDutMask(), 0x9);
}

TEST(SimBoard, ClockChargesAccessesAndDelays)
{
    SimProgrammerConfig cfg;
    cfg.accessNs = 250;
    SimProgrammer prog(cfg);
    EXPECT_EQ(ClockAttached(), &prog.Clock());
    const u64 t0 = prog.NowNs();
    RegRead16(prog.Api()->FpgaRegAddrGet(5));
    EXPECT_EQ(prog.NowNs() - t0, 250u);
    SpinDelay(10);
    EXPECT_EQ(prog.NowNs() - t0, 250u + 10 * SimClock::kDefaultSpinNs);
    OsTicksDelay(2);
    EXPECT_EQ(prog.NowNs() - t0, 250u + 10 * SimClock::kDefaultSpinNs + 2 * kOsTickUs * 1000u);
}

TEST(SimBoard, DestroyedProgrammerLeavesNothingMapped)
{
    BusAddr reg;
    {
        SimProgrammer prog;
        reg = prog.Api()->FpgaRegAddrGet(6);
        EXPECT_NE(RegMapFind(reg), nullptr);
    }
    EXPECT_EQ(RegMapFind(reg), nullptr);
    EXPECT_EQ(RegMapFind(MemCtlBaseRegAddr(3)), nullptr);
    EXPECT_EQ(ClockAttached(), nullptr);
    SimProgrammer again; // a fresh board maps again
    EXPECT_NE(RegMapFind(reg), nullptr);
}

} // namespace

// The latch lines follow the board's set-up: legacy NAND mode, or the host's strobe pins
// by FPGA kind, routed pins only with their pin-function bits.
TEST(SimBoardLatch, LinesFollowTheSetUp)
{
    const struct {
        u16 version;
        int ale, cle;
        u32 pinFunction;
        bool legacy;
        u32 aleBit, cleBit;
    } cases[] = {
        {0x000A, 0, 0, 0, false, 0, 0},                          // nothing set up
        {0x000A, 0, 0, 0, true, 0x20, 0x10},                     // legacy mode
        {0x000A, 170, 191, 0, false, 1u << 10, 1u << 31},        // standard: 1 << (pin - 160)
        {0x000A, 192, 159, 0, false, 0, 0},                      // no address-bus pin
        {0xF116, 178, 177, 0, false, 0x40000, 0x20000},
        {0xF116, 188, 189, 0, false, 0, 0},                      // not routed
        {0xF116, 188, 189, 0x2000000 | 0xC000000, false, 0x10000000, 0x20000000},
        {0xF117, 190, 189, 0x20000000 | 0x4000000, false, 0x40000000, 0}, // CLE needs both bits
        {0xF116, 165, 164, 0, true, 0x20, 0x10},                 // legacy mode first
    };
    for (const auto& c : cases) {
        SimProgrammerConfig cfg;
        cfg.fpgaVersion = c.version;
        SimProgrammer prog(cfg);
        if (c.ale)
            prog.Host().StrobePinsSet(16, 0xA6, 0xA7, c.ale, c.cle);
        RegWrite32(SimFpga::kBase + SimAccel::kPinFunction, c.pinFunction);
        if (c.legacy)
            RegSetBits16(SimFpga::RegAddr(SimFpga::kRegNandMode), SimFpga::kNandLegacy);
        EXPECT_EQ(prog.Fpga().AleBit(), c.aleBit) << c.version << " " << c.ale;
        EXPECT_EQ(prog.Fpga().CleBit(), c.cleBit) << c.version << " " << c.cle;
    }
}
