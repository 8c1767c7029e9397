// StdNand's bus operations on the simulated programmer: address cycles, busy waits,
// resets, socket enabling, failure reports, block translation, and the gang compare.
#include <cstring>
#include <vector>

#include "case_name.h"
#include "nand_fixture.h"

namespace {

// Drives StdNand's bus-level calls against four simulated devices and checks what the devices, the
// FPGA registers and the host recorded. SetUp builds the algorithm, powers the devices and then
// clears the counters, so the counts seen by a test start after that work. Device options go
// through the constructors, because the simulator is built there, while table changes go through
// Prepare, before the algorithm exists. Masks and Dev() use socket index s, which is host socket 4
// - s: index 1 is host socket 3 and bit 0x2. The compare tests set up a page read, set the compare
// mask and only then take data.
constexpr u32 kPages = 64;

// A device of this module's page size, initialised and powered.
class NandBusTest : public NandTest
{
protected:
    explicit NandBusTest(const NandSimOptions& o = NandSimOptions()) : NandTest(o) {}

    void SetUp() override
    {
        NandTest::SetUp();
        // Has to come between the base set-up and Init. A Prepare that builds the algorithm itself
        // also works here, as Init then finds m_alg set and only initialises it.
        Prepare();
        ASSERT_EQ(Init(), 0);
        PowerAll();
        for (int socket = 1; socket <= 4; ++socket)
            Dev(4 - socket).StatsClear();
        Host().RecordsClear();
    }
    // Settings of the tables before the algorithm is built.
    virtual void Prepare() {}

    // Device of socket index s.
    SimNandDevice& Dev(int s) { return m_prog.Device(4 - s); }
    NANDHardwareAPI& Hw() { return *m_alg->m_pNandAPI; }

    // Page read set-up as verify does it (0x00, address, 0x30, wait, 0x00).
    void ReadSetup(u32 block, u32 page)
    {
        const u32 blocks[4] = {block, block, block, block};
        ASSERT_EQ(m_alg->BlkAddSet(0x00, false, block, blocks, page, 30, false), 0);
        Hw().CommandWrite(0x30);
        // The address given for a failure report packs the block above bit 12 and the page below
        // it: block 2, page 1 is 0x2001.
        ASSERT_EQ(m_alg->BusyWait(30, READ, static_cast<int>(block << 12 | page), true), 0);
        // The wait has put the devices into status output. Without this second 0x00 the compare
        // that follows would take status bytes instead of page data.
        Hw().CommandWrite(0x00);
    }

    // A set bit leaves that data line out of the compare: 0xFF00 looks at the low byte for an
    // 8-bit device, 0 at all 16 lines. BusyWait loads a mask of its own, so this has to be called
    // after the last wait and before the compare.
    void CompareMaskSet(u16 mask) { RegWrite16(SimFpga::CompareMaskAddr(), mask); }
};

// ---- address cycles by style ----

struct StyleCase {
    const char* name;
    u32 style;
    bool rowOnly;
    u32 cycles;    // address cycles the devices see
    u32 colCycles; // the device's address format
    u32 rowCycles;
};

class NandBusStyle : public NandBusTest, public ::testing::WithParamInterface<StyleCase>
{
protected:
    NandBusStyle() : NandBusTest(Options()) {}
    // Static because it runs as an argument of the base constructor, before the fixture exists.
    // GetParam() already works at that point, since GoogleTest sets the parameter before it
    // constructs the fixture.
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.columnCycles = GetParam().colCycles;
        o.device.rowCycles = GetParam().rowCycles;
        return o;
    }
    void Prepare() override { m_geo.m_AleStyle = GetParam().style; }
};

TEST_P(NandBusStyle, DevicesSeeTheirOwnRow)
{
    const StyleCase& c = GetParam();
    // Four different blocks, none of them the common block 9, so a device that latched the shared
    // row or a neighbour's is noticed. The rows are 1 * 64 + 7 = 71, then 135, 199 and 327.
    const u32 dieBlocks[4] = {1, 2, 3, 5};
    // A row-only address is an erase set-up; a full one a read set-up.
    const u8 cmd = c.rowOnly ? 0x60 : 0x00;
    ASSERT_EQ(m_alg->BlkAddSet(cmd, false, 9, dieBlocks, 7, 30, c.rowOnly), 0);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Dev(s).Stats().addressCycles, c.cycles);
        EXPECT_EQ(Dev(s).LastRow(), dieBlocks[s] * kPages + 7);
        EXPECT_EQ(Dev(s).LastColumn(), 0u);
        EXPECT_EQ(Dev(s).Stats().Violations(), 0u) << Dev(s).LastViolation();
    }
    // The per-socket registers are cleared and the address source restored.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(Fpga().Reg(r), 0u);
    EXPECT_EQ(Fpga().Reg(SimFpga::kRegAddrSource), 0u);
}

// The expected cycles are column plus row cycles for a full address and row cycles alone for a
// row-only one: Style3Full is 2 + 3 = 5, Style5RowOnly is 3. A new row has to keep this sum, and
// its device format has to suit the style.
INSTANTIATE_TEST_SUITE_P(
    NandStyles, NandBusStyle,
    ::testing::Values(StyleCase{"Style0Full", 0, false, 3, 1, 2},
                      StyleCase{"Style0RowOnly", 0, true, 2, 1, 2},
                      StyleCase{"Style1Full", 1, false, 4, 1, 3},
                      StyleCase{"Style1RowOnly", 1, true, 3, 1, 3},
                      StyleCase{"Style2Full", 2, false, 4, 2, 2},
                      StyleCase{"Style2RowOnly", 2, true, 2, 2, 2},
                      StyleCase{"Style4Full", 4, false, 4, 2, 2},
                      StyleCase{"Style3Full", 3, false, 5, 2, 3},
                      StyleCase{"Style5Full", 5, false, 5, 2, 3},
                      StyleCase{"Style5RowOnly", 5, true, 3, 2, 3},
                      StyleCase{"Style6Full", 6, false, 5, 2, 3},
                      StyleCase{"Style7RowOnly", 7, true, 3, 2, 3}),
    CaseName());

class NandBus : public NandBusTest
{
};

// An unknown style is not an error to the caller: BlkAddSet still does its busy wait and returns
// 0, but no address reaches the devices.
TEST_F(NandBus, StyleAboveSevenSendsNoCommandOrAddress)
{
    m_alg->m_AleStyle = 8;
    const u32 blocks[4] = {1, 1, 1, 1};
    EXPECT_EQ(m_alg->BlkAddSet(0x00, false, 1, blocks, 0, 30, false), 0);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(Dev(s).Stats().addressCycles, 0u);
        EXPECT_EQ(Dev(s).Stats().commands, 1u); // the status read of the busy wait
    }
}

TEST_F(NandBus, ResetBeforeReadAndProgram)
{
    const u32 blocks[4] = {1, 1, 1, 1};
    m_alg->m_bResetBeforeRead = true;
    ASSERT_EQ(m_alg->BlkAddSet(0x00, false, 1, blocks, 0, 30, false), 0);
    EXPECT_EQ(Dev(0).Stats().resets, 1u);
    ASSERT_EQ(m_alg->BlkAddSet(0x80, false, 1, blocks, 0, 30, false), 0);
    EXPECT_EQ(Dev(0).Stats().resets, 1u); // only reads
    m_alg->m_bResetBeforeProgram = true;
    // Ends the program set-up that the 0x80 above left open without a confirm. It also counts: one
    // reset from the read, this one, and one from the program set-up below make the 3 expected at
    // the end.
    Hw().CommandWrite(0xFF);
    ASSERT_EQ(m_alg->BusyWait(30, READ, 0, true), 0);
    ASSERT_EQ(m_alg->BlkAddSet(0x80, false, 1, blocks, 0, 30, false), 0);
    EXPECT_EQ(Dev(0).Stats().resets, 3u);
}

// Small-page reads: the array read starts after the last address cycle.
class NandBusSmallPageRead : public NandBusTest
{
protected:
    NandBusSmallPageRead() : NandBusTest(Options()) {}
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.readConfirm = false;
        return o;
    }
};

TEST_F(NandBusSmallPageRead, WaitAfterReturnsDevicesToData)
{
    // The wait and the repeated command make the page data come out.
    std::vector<u8> data(Dev(0).PageBytes());
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(i * 7 + 3);
    for (int s = 0; s < 4; ++s)
        Dev(s).PageSet(6, 2, data.data());
    const u32 blocks[4] = {6, 6, 6, 6};
    // With the second argument true, BlkAddSet itself waits for the array read and sends 0x00
    // again, so the compare can follow directly. ReadSetup passes false and does both steps by
    // hand.
    ASSERT_EQ(m_alg->BlkAddSet(0x00, true, 6, blocks, 2, 30, false), 0);
    CompareMaskSet(0xFF00);
    EXPECT_EQ(Hw().DataCompareBuff8(data.data(), static_cast<u32>(data.size())), 0);
    EXPECT_EQ(Violations(), 0u);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(Dev(s).Stats().commands, 4u); // 0x70, 0x00, 0x70, 0x00
}

TEST_F(NandBus, ImageBlockFormTranslatesThroughScheme)
{
    BadBlockMgr* scheme = m_alg->m_bb_mgr_p;
    scheme->NewDevicesNotify();
    ASSERT_EQ(scheme->ReportBadBlock(0x2, 3), 0); // bad on socket index 1
    // This form takes one image block instead of a block per socket and asks the scheme for the
    // mapping. Block 3 is bad on socket index 1, so that socket moves on to device block 4, row
    // 256, while the others stay at row 192.
    ASSERT_EQ(m_alg->BlkAddSet(0x60, false, 3, 0, 30, true), 0);
    EXPECT_EQ(Dev(0).LastRow(), 3 * kPages);
    EXPECT_EQ(Dev(1).LastRow(), 4 * kPages);
    EXPECT_EQ(Dev(2).LastRow(), 3 * kPages);
}

// ---- busy wait ----

TEST_F(NandBus, BusyWaitReadyAndStuck)
{
    EXPECT_EQ(m_alg->BusyWait(5, ERASE, 0x1234, true), 0);
    // Ready is bit 6 of the NAND status. The wait compares with 0x40 and masks out the other 15
    // lines: 0xFFFF without 0x40 is 0xFFBF.
    EXPECT_EQ(Fpga().CompareValue(), 0x40);
    EXPECT_EQ(Fpga().CompareMask(), 0xFFBF);

    Dev(2).FaultStuckBusy();
    EXPECT_EQ(m_alg->BusyWait(0, ERASE, 0x1234, true), 0); // no polls: not checked
    // With the last argument false a wait that runs out is silent. The result is 0 although socket
    // index 2 is still busy, so 0 alone does not show that the devices are ready.
    EXPECT_EQ(m_alg->BusyWait(5, ERASE, 0x1234, false), 0);
    EXPECT_TRUE(Host().SocketFailures().empty());

    // Reported: the host fails the socket and goes on with the others.
    EXPECT_EQ(m_alg->BusyWait(5, ERASE, 0x1234, true), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(f.op, ERASE);
    EXPECT_EQ(f.mask, 0x4);
    EXPECT_EQ(f.address, 0x1234u);
    EXPECT_EQ(f.value, 0u);
    EXPECT_TRUE(Host().SocketFailed(2));
    // The failed socket has left the gang: 0xF without bit 2 is 0xB. Later waits therefore no
    // longer depend on its stuck device.
    EXPECT_EQ(Fpga().ActiveDutMask(), 0xB);
}

TEST_F(NandBus, BusyWaitStopsWhenHostSaysSo)
{
    Dev(1).FaultStuckBusy();
    // An answer of 0 tells the algorithm to stop. BusyWait turns it into a result of 1, the
    // reverse of MisCompare, which hands the answer back as it is.
    Host().SocketFailAnswerSet(0);
    EXPECT_EQ(m_alg->BusyWait(5, PROGRAM, 7, true), 1);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 0x2);
}

TEST_F(NandBus, BusyWaitRepeatsStatusCommandWhenAsked)
{
    Dev(0).FaultStuckBusy();
    // Bit 0x2 makes the wait send the status command again at each poll. The first command plus
    // six polls gives the 7 counted below. The algorithm sees the change because it was built on a
    // pointer to m_parms.
    m_parms.reserved4 |= 0x2;
    EXPECT_EQ(m_alg->BusyWait(6, READ, 0, false), 0);
    EXPECT_EQ(Dev(0).Stats().commands, 7u);
}

TEST_F(NandBus, ResetDeviceResetsEverySocket)
{
    EXPECT_EQ(m_alg->ResetDevice(), 0);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(Dev(s).Stats().resets, 1u);
        EXPECT_EQ(Dev(s).LastRow(), 0u);
    }
    EXPECT_EQ(Fpga().Reg(SimFpga::kRegControl) & 0xF, 0xFu); // chip enable high
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Violations(), 0u) << Dev(0).LastViolation();
}

TEST_F(NandBus, ResetDeviceWithStuckSocket)
{
    Dev(3).FaultStuckBusy();
    EXPECT_EQ(m_alg->ResetDevice(), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, READ);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 0x8);
    EXPECT_EQ(Host().SocketFailures()[0].address, 0u);

    Host().SocketFailAnswerSet(0);
    // Socket index 3 has already failed and left the gang, so another device must get stuck to
    // cause a new report. With the answer now 0, that report ends the reset with a non-zero
    // result.
    Dev(0).FaultStuckBusy();
    EXPECT_NE(m_alg->ResetDevice(), 0);
}

// ---- failure reports and socket enabling ----

TEST_F(NandBus, MisCompareReportsAndPassesHostAnswer)
{
    // An empty mask means that no socket failed: nothing is reported and the host is not asked.
    EXPECT_EQ(m_alg->MisCompare(VERIFY, 0, 0x5007, 0x12), 0);
    EXPECT_TRUE(Host().SocketFailures().empty());

    Host().SocketFailAnswerSet(0);
    // This 0 is the host's answer passed through, not a sign of success. The 5 further down shows
    // that the answer is not reduced to 0 or 1.
    EXPECT_EQ(m_alg->MisCompare(VERIFY, 0x2, 0x5007, 0x12), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].value, 0x12u);
    DEV_OP_E op = DEV_OP_NONE;
    u64 address = 0;
    // Takes the socket index, not the host's socket number: index 1 belongs to the mask 0x2
    // reported above. The operation and address stay readable here after the report.
    LM_Phapi::SocketFailStatusGet(1, op, address);
    EXPECT_EQ(op, VERIFY);
    EXPECT_EQ(address, 0x5007u);
    Host().SocketFailAnswerSet(5);
    EXPECT_EQ(m_alg->MisCompare(PROGRAM, 0x1, 0, 0), 5);
}

TEST_F(NandBus, MisCompareGoesOnWhileSocketsAreFrozen)
{
    Host().SocketFailAnswerSet(0);
    ASSERT_TRUE(m_alg->SetDutsState(0x7));
    EXPECT_EQ(m_alg->m_DisabledSocketMask, 0x8u);
    // While m_DisabledSocketMask is not zero the result is 1, whatever the host answers and even
    // for an empty mask, so a failure among the active sockets does not end the job for the frozen
    // ones. The failure itself is still reported, once for the two calls.
    EXPECT_EQ(m_alg->MisCompare(VERIFY, 0x1, 0, 0), 1);
    EXPECT_EQ(m_alg->MisCompare(VERIFY, 0, 0, 0), 1);
    EXPECT_EQ(Host().SocketFailures().size(), 1u);
    ASSERT_TRUE(m_alg->SetDutsState(0xFF));
    EXPECT_EQ(m_alg->m_DisabledSocketMask, 0u);
    EXPECT_EQ(m_alg->MisCompare(VERIFY, 0, 0, 0), 0);
}

TEST_F(NandBus, SetDutsStateFreezesAndRestores)
{
    // Bits 0 and 2 stay active, so indexes 1 and 3 are frozen and the disabled mask is 0xA. The
    // host knows these two as sockets 3 and 1.
    EXPECT_TRUE(m_alg->SetDutsState(0x5));
    EXPECT_EQ(Fpga().ActiveDutMask(), 0x5);
    EXPECT_EQ(m_alg->m_DisabledSocketMask, 0xAu);
    EXPECT_EQ(Host().SocketStateGet(3), SKT_IN_FREEZE_MODE); // index 1
    EXPECT_EQ(Host().SocketStateGet(1), SKT_IN_FREEZE_MODE); // index 3
    EXPECT_EQ(Host().SocketStateGet(2), SKT_ENABLE);
    // Frozen sockets keep chip enable high; active ones are driven low again.
    EXPECT_EQ(Fpga().Reg(SimFpga::kRegControl) & 0xF, 0xAu);

    EXPECT_TRUE(m_alg->SetDutsState(0xFF));
    EXPECT_EQ(Fpga().ActiveDutMask(), 0xF);
    EXPECT_EQ(m_alg->m_DisabledSocketMask, 0u);
    EXPECT_EQ(Fpga().Reg(SimFpga::kRegControl) & 0xF, 0u);

    // False means that no socket is left active; the FPGA mask is cleared all the same.
    EXPECT_FALSE(m_alg->SetDutsState(0));
    EXPECT_EQ(Fpga().ActiveDutMask(), 0);
    bool enable[4] = {true, true, false, true};
    // The flags ask for indexes 0, 1 and 3, which is 0xB; leaving out index 1 gives 0x9.
    m_alg->EnableDutsExcept(1, enable);
    EXPECT_EQ(Fpga().ActiveDutMask(), 0x9);
}

// ---- block translation and dies ----

TEST_F(NandBus, BlockTranslationInsideAndOutsideImage)
{
    BadBlockMgr* scheme = m_alg->m_bb_mgr_p;
    scheme->NewDevicesNotify();
    ASSERT_EQ(scheme->ReportBadBlock(0x2, 3), 0);

    // The device array is both input and output: it brings each socket's block and returns the
    // mapped one. The 9s in the other two arrays would show an entry that was never written.
    u32 device[4] = {3, 3, 3, 3};
    u32 die[4] = {9, 9, 9, 9};
    u32 dies[4] = {9, 9, 9, 9};
    EXPECT_EQ(m_alg->BlockNumTranslate(3, device, die, dies), 1);
    EXPECT_EQ(device[1], 4u);
    EXPECT_EQ(device[0], 3u);
    EXPECT_EQ(die[1], 4u);
    EXPECT_EQ(dies[1], 0u);
    // Without device blocks the scheme is not asked.
    m_alg->BlockNumTranslate(3, nullptr, die, nullptr);
    EXPECT_EQ(die[1], 3u);

    // Outside the image (56 blocks: 64 less the 8 the scheme keeps for bad blocks) each
    // socket keeps the caller's block.
    ASSERT_EQ(scheme->NumBlocksProgGet(), 56u);
    u32 outside[4] = {60, 61, 62, 63};
    m_alg->BlockNumTranslate(60, outside, die, dies);
    EXPECT_EQ(outside[3], 63u);
    EXPECT_EQ(die[3], 63u);
    EXPECT_EQ(die[0], 60u);
}

// Two dies of 32 blocks with a die table from the constructor.
class NandBusDies : public NandBusTest
{
protected:
    NandBusDies() : NandBusTest(Options()) {}
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.blocks = 32;
        // Blocks are counted per die, so the base fixture sets the algorithm's device size to 32 *
        // 2 = 64 blocks.
        o.device.dies = 2;
        o.device.dieCePins = {8, 0x101};
        return o;
    }
    void Prepare() override
    {
        m_parms.reserved4 = 0x1100; // two dies, die-relative blocks
        m_geo.blocks_to_program = 32;
        // Built here because Build() passes no die table. Init then finds the algorithm present
        // and does not build a second one.
        ASSERT_NE(BuildWith([&] {
                      return StdNand::CreateObj(&m_parms, _pins, _sects, &m_geo, &nandotp_info,
                                                m_dies, 0, 0, 0, 0, 0, false);
                  }),
                  nullptr);
    }
    // Each entry starts with the device identifier, the chip-enable pin and the first and last
    // block: blocks 0 to 31 lie on pin 8, 32 to 63 on pin 0x101. As a fixture member the table is
    // still there when TearDown destroys the algorithm.
    NandDieInfo m_dies[2] = {{0xDA, 8, 0, 31, {}}, {0xDB, 0x101, 32, 63, {}}};
};

TEST_F(NandBusDies, DieTableSelectsDieAndRelativeBlock)
{
    EXPECT_EQ(m_alg->DieCountGet(), 2u);
    // This flag is a global that a two-die algorithm sets. NandTest clears it before and after
    // each test, so it does not carry over to the next one.
    EXPECT_TRUE(bDisable_QV);
    // One block for each case: 40 lies in die 1 and becomes 40 - 32 = 8, 3 stays in die 0, 63 is
    // the last block of die 1 and becomes 31, and 70 is past both dies.
    u32 device[4] = {40, 3, 63, 70};
    u32 die[4];
    u32 dies[4];
    m_alg->BlockNumTranslate(40, device, die, dies);
    EXPECT_EQ(dies[0], 1u);
    EXPECT_EQ(die[0], 8u);
    EXPECT_EQ(dies[1], 0u);
    EXPECT_EQ(die[1], 3u);
    EXPECT_EQ(die[2], 31u);
    EXPECT_EQ(dies[3], 0u); // no die holds block 70: the block stays
    EXPECT_EQ(die[3], 70u);

    // Without bit 0x1000 the die-relative step is left out, so block 40 stays 40 instead of
    // becoming 8. The setting is read at each translation, not fixed when the algorithm is built.
    m_parms.reserved4 = 0x0100; // absolute blocks
    m_alg->BlockNumTranslate(40, device, die, dies);
    EXPECT_EQ(die[0], 40u);
}

TEST_F(NandBusDies, SwitchToDieChangesChipEnableAndIdentifier)
{
    u32 dies[4] = {0, 1, 1, 0};
    // Only sockets whose entry in dies is 1 join the gang: indexes 1 and 2, mask 0x6. The switch
    // also writes the die's identifier into the shared m_parms, which later code reads as the
    // current device.
    EXPECT_TRUE(m_alg->SwitchToDie(1, dies));
    EXPECT_EQ(m_alg->m_pinCE, PIN_NAME_E(0x101));
    EXPECT_EQ(m_parms.device_id, 0xDB);
    EXPECT_EQ(Fpga().ActiveDutMask(), 0x6);
    EXPECT_EQ(Host().PinLevel(0x101), 0);
    EXPECT_FALSE(m_alg->SwitchToDie(2, nullptr));
    EXPECT_TRUE(m_alg->CheckDieExist(0, dies));
    u32 allZero[4] = {0, 0, 0, 0};
    // A die counts as present when at least one socket's entry names it. A null array stands for
    // all sockets, so the next call is true.
    EXPECT_FALSE(m_alg->CheckDieExist(1, allZero));
    EXPECT_TRUE(m_alg->CheckDieExist(1, nullptr));

    // Back to die 0: the sockets enabled again get die 0's chip enable, and die 1 is left
    // deselected, so that only one die drives the bus.
    EXPECT_TRUE(m_alg->SwitchToDie(0, nullptr));
    EXPECT_EQ(Fpga().ActiveDutMask(), 0xF);
    EXPECT_EQ(m_parms.device_id, 0xDA);
    EXPECT_EQ(Host().PinLevel(0x101), 1);
    EXPECT_EQ(m_alg->ResetDevice(), 0);
    EXPECT_EQ(Dev(0).Stats().resets, 2u); // one per die
}

TEST_F(NandBus, SingleDieNeverSwitchesChipEnable)
{
    // Taken before the switches, so that equal values afterwards prove that neither the control
    // register nor a pin was touched.
    const u32 control = Fpga().Reg(SimFpga::kRegControl);
    const size_t pinEvents = Host().PinEvents().size();
    u32 dies[4] = {0, 0, 0, 0};
    EXPECT_TRUE(m_alg->SwitchToDie(0, dies));
    EXPECT_TRUE(m_alg->SwitchToDie(0, nullptr));
    EXPECT_EQ(Fpga().Reg(SimFpga::kRegControl), control);
    EXPECT_EQ(Host().PinEvents().size(), pinEvents);
    // With a single die the array is not consulted: die 3 is accepted although no entry names it,
    // unlike the two-die case above.
    EXPECT_TRUE(m_alg->CheckDieExist(3, dies));
}

// ---- gang compare and transfer ----

class NandCompare : public NandBusTest
{
protected:
    void SetUp() override
    {
        NandBusTest::SetUp();
        m_page.resize(Dev(0).PageBytes());
        // Adding i / 256 keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte
        // 256 is 1, so data shifted by 256 bytes does not match by chance.
        for (size_t i = 0; i < m_page.size(); ++i)
            m_page[i] = static_cast<u8>(i * 13 + i / 256);
        for (int s = 0; s < 4; ++s)
            Dev(s).PageSet(2, 1, m_page.data());
        CompareMaskSet(0xFF00);
    }

    // Flips bits of a byte of socket index s's stored page.
    void Flip(int s, u32 byte, u8 bits)
    {
        // Works on the page as it is stored now, so several flips on one socket add up.
        std::vector<u8> p = Dev(s).PageGet(2, 1);
        p[byte] ^= bits;
        Dev(s).PageSet(2, 1, p.data());
    }

    // The result of a counting compare. The mask has a bit for each socket past the limit. A
    // firstOver entry holds the position where that happened in its low 24 bits and the count of
    // wrong bits reached there in its top byte.
    struct Answer {
        u16 mask;
        u32 firstOver[4];
        int counts[4];
        bool operator==(const Answer& o) const
        {
            return mask == o.mask && std::memcmp(firstOver, o.firstOver, sizeof firstOver) == 0 &&
                   std::memcmp(counts, o.counts, sizeof counts) == 0;
        }
    };

    // Sets up the read afresh each time, because a compare uses up the page data that the devices
    // put out; a second compare without it would go on from the wrong column.
    Answer Counting(const u8* expected, u32 n, int limit)
    {
        ReadSetup(2, 1);
        CompareMaskSet(0xFF00);
        Answer a{};
        // A value that no position and count in these tests can produce, so an entry that the
        // compare left alone is recognised.
        for (u32& f : a.firstOver)
            f = 0xDEADBEEF;
        a.mask = Hw().DataCompareBuff8(expected, n, limit, a.firstOver, a.counts);
        return a;
    }

    u16 Plain(const u8* expected, u32 n)
    {
        ReadSetup(2, 1);
        CompareMaskSet(0xFF00);
        return Hw().DataCompareBuff8(expected, n);
    }

    std::vector<u8> m_page;
};

TEST_F(NandCompare, OneBitOnOneSocketWithLimitZero)
{
    Flip(2, 100, 0x08);
    const u32 n = static_cast<u32>(m_page.size());
    EXPECT_EQ(Plain(m_page.data(), n), 0x4);
    const Answer a = Counting(m_page.data(), n, 0);
    EXPECT_EQ(a.mask, 0x4);
    // One wrong bit at byte 100 is already over a limit of 0, so the entry is 0x01000064. The
    // sockets without a wrong bit keep the fill value.
    EXPECT_EQ(a.firstOver[2], 100u | 1u << 24);
    EXPECT_EQ(a.firstOver[0], 0xDEADBEEFu);
    EXPECT_EQ(a.counts[2], 1);
    EXPECT_EQ(a.counts[0] + a.counts[1] + a.counts[3], 0);
    // Within the limit: counted, not over.
    const Answer b = Counting(m_page.data(), n, 1);
    EXPECT_EQ(b.mask, 0);
    EXPECT_EQ(b.counts[2], 1);
    EXPECT_EQ(b.firstOver[2], 0xDEADBEEFu);
    EXPECT_EQ(Violations(), 0u);
}

TEST_F(NandCompare, CountingStopsOncePastTheLimit)
{
    // 0x81 is two wrong bits, which a limit of 2 still allows. The single bit at byte 20 makes
    // three and puts the socket over, and the eight at byte 30 are no longer added, so the count
    // stays 3 and not 11.
    Flip(0, 10, 0x81);
    Flip(0, 20, 0x10);
    Flip(0, 30, 0xFF);
    const Answer a = Counting(m_page.data(), static_cast<u32>(m_page.size()), 2);
    EXPECT_EQ(a.mask, 0x1);
    EXPECT_EQ(a.firstOver[0], 20u | 3u << 24);
    EXPECT_EQ(a.counts[0], 3);
}

TEST_F(NandCompare, AlignedAndUnalignedBuffersAgree)
{
    Flip(1, 0, 0x01);
    Flip(3, 2111, 0x80);
    Flip(3, 7, 0x06);
    alignas(4) static u8 buffer[2112 + 8];
    const u32 n = static_cast<u32>(m_page.size());
    // The full page includes the flip at byte 2111, one byte less leaves it out and is no multiple
    // of four, and 8 bytes just reach the flip at byte 7.
    for (u32 length : {n, n - 1, 8u}) {
        SCOPED_TRACE(length);
        std::memcpy(buffer, m_page.data(), n);
        const u16 alignedPlain = Plain(buffer, length);
        const Answer aligned = Counting(buffer, length, 0);
        std::memcpy(buffer + 1, m_page.data(), n);
        EXPECT_EQ(Plain(buffer + 1, length), alignedPlain);
        EXPECT_TRUE(Counting(buffer + 1, length, 0) == aligned);
    }
    // The buffer still holds the whole page at offset 1, because the last pass copied n bytes even
    // though it compared only 8.
    const Answer whole = Counting(buffer + 1, n, 0);
    EXPECT_EQ(whole.mask, 0xA);
    EXPECT_EQ(whole.firstOver[1], 0u | 1u << 24);
    EXPECT_EQ(whole.firstOver[3], 7u | 2u << 24);
}

TEST_F(NandCompare, GangWriteProgramsEveryDevice)
{
    // The extra byte lets page 1 take a full page of data starting at offset 1.
    std::vector<u8> data(m_page.size() + 1);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u8>(0xA5 ^ i);
    const u32 n = static_cast<u32>(m_page.size());
    for (u32 page : {0u, 1u}) {
        const u8* src = data.data() + page; // page 1 from an odd address
        const u32 blocks[4] = {4, 4, 4, 4};
        ASSERT_EQ(m_alg->BlkAddSet(0x80, false, 4, blocks, page, 750, false), 0);
        Hw().DataWriteBuff8(src, n);
        // Starts the array program. Until this command the data is only in the devices' page
        // registers, and PageGet would not show it.
        Hw().CommandWrite(0x10);
        ASSERT_EQ(m_alg->BusyWait(750, PROGRAM, 0, true), 0);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Dev(s).PageGet(4, page), std::vector<u8>(src, src + n)) << s << page;
    }
    EXPECT_EQ(Violations(), 0u);
}

// A 16-bit device with pages of 1024 + 32 words.
class NandCompare16 : public NandBusTest
{
protected:
    NandCompare16() : NandBusTest(NandWideBusOptions()) {}
    void Prepare() override
    {
        // The constructor made only the simulated device 16 bits wide. The algorithm's own tables
        // must describe the same width and page size, or the two sides would disagree on the word
        // count.
        m_parms.data_width = 16;
        m_geo.main_words = 1024;
        m_geo.spare_words = 32;
    }
};

TEST_F(NandCompare16, WordsAreBigEndianBufferBytes)
{
    const u32 words = 1056;
    std::vector<u8> bytes(2 * words + 1);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 5 + 1);
    const u16* aligned = reinterpret_cast<const u16*>(bytes.data());
    const u32 blocks[4] = {3, 3, 3, 3};
    ASSERT_EQ(m_alg->BlkAddSet(0x80, false, 3, blocks, 0, 750, false), 0);
    Hw().DataWriteBuff16(aligned, words);
    Hw().CommandWrite(0x10);
    ASSERT_EQ(m_alg->BusyWait(750, PROGRAM, 0, true), 0);
    const std::vector<u8> expect(bytes.begin(), bytes.begin() + 2 * words);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(Dev(s).PageGet(3, 0), expect) << s;

    // One flipped bit in word 50 of socket index 1; 16 in word 7 of socket index 3.
    std::vector<u8> p = Dev(1).PageGet(3, 0);
    p[101] ^= 0x04;
    Dev(1).PageSet(3, 0, p.data());
    p = Dev(3).PageGet(3, 0);
    p[14] ^= 0xFF;
    p[15] ^= 0xFF;
    Dev(3).PageSet(3, 0, p.data());

    // The same bytes at an odd address give the same answers.
    std::vector<u8> shifted(2 * words + 1);
    std::memcpy(shifted.data() + 1, expect.data(), expect.size());
    const u16* unaligned = reinterpret_cast<const u16*>(shifted.data() + 1);
    for (const u16* buffer : {aligned, unaligned}) {
        ReadSetup(3, 0);
        CompareMaskSet(0);
        EXPECT_EQ(Hw().DataCompareBuff16(buffer, words), 0xA);
        // Over means more than the limit. At 0 both sockets are over, mask 0xA; at 15 only the one
        // with 16 wrong bits is, mask 0x8; at 16 neither is. Positions count words here: the entry
        // for socket index 3 is 0x10000007.
        for (int limit : {0, 15, 16}) {
            SCOPED_TRACE(limit);
            u32 firstOver[4] = {0, 0, 0, 0};
            ReadSetup(3, 0);
            CompareMaskSet(0);
            const u16 over = Hw().DataCompareBuff16(buffer, words, limit, firstOver);
            EXPECT_EQ(over, limit == 0 ? 0xA : limit == 15 ? 0x8 : 0);
            EXPECT_EQ(firstOver[1], limit == 0 ? (50u | 1u << 24) : 0u);
            EXPECT_EQ(firstOver[3], limit < 16 ? (7u | 16u << 24) : 0u);
        }
    }
    EXPECT_EQ(Violations(), 0u);
}

} // namespace
