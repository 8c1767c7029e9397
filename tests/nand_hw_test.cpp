// NANDHardwareAPI: FPGA identification, the per-sector error-bit options and the pins.
#include <string>
#include <vector>

#include "nand_fixture.h"

namespace {

// Control pins given to InitPins and what they select.
struct PinCase {
    // Raw pin numbers; PinsCheck casts them to PIN_NAME_E, so a case can name pins that have no
    // enumerator, including ones InitPins must refuse.
    u32 we, oe, ale, cle;
    // State expected after InitPins. The first four are compared with members of the bus-access
    // object; funcReg is compared with accelerator register 0xA0.
    u32 aleBit, cleBit, kind, funcMask, funcReg;
    // 0 means that no report may appear. Otherwise exactly one report with this code and the text
    // in error is expected, and the bits above must still match.
    u32 errorCode;
    const char* error;
};

// A bus-access object of its own, identified against the simulated board.
class NandHwTest : public NandTest
{
protected:
    explicit NandHwTest(const NandSimOptions& o = NandSimOptions()) : NandTest(o) {}

    // The object goes before the base fixture: deleting it writes board registers
    // (DeleteRestoresDefaultsAndPool sees register 26 change), so the simulated board must still
    // be there. m_hw is null here when a test never identified a board or deleted the object
    // itself.
    void TearDown() override
    {
        if (m_hw)
            m_hw->DeleteObj();
        m_hw = nullptr;
        NandTest::TearDown();
    }

    // Initialize's result, or SimHost::kUnwound.
    int Identify(bool knownAdapter = true)
    {
        LM_Phapi::LMRegisterAPI(m_prog.Api());
        m_hw = NANDHardwareAPI::CreateObj();
        // A null object is folded into the unwound result, so a test that asserts 0 from Identify
        // stops before it dereferences m_hw.
        if (!m_hw)
            return SimHost::kUnwound;
        // m_hw is stored before Initialize runs, so TearDown also deletes an object whose
        // Initialize unwound.
        return Host().Call([&] { return m_hw->Initialize(m_prog.Api(), knownAdapter); });
    }

    // InitPins with chip enable fixed to PIN_NAND_CE. The lambda's 0 only says that InitPins came
    // back; a report that unwinds gives SimHost::kUnwound instead, and the bits chosen have to be
    // read from the object.
    int Pins(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle)
    {
        return Host().Call([&] {
            m_hw->InitPins(PIN_NAND_CE, we, oe, ale, cle);
            return 0;
        });
    }

    // Copies the events of one kind in the order they were recorded, so positions in the result
    // can be compared with an expected order. The copy stays valid when the records are cleared
    // later.
    std::vector<SimPinEvent> PinEventsOf(char kind)
    {
        std::vector<SimPinEvent> out;
        for (const SimPinEvent& e : Host().PinEvents())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }

    // InitPins with the case's pins and the bits it chose.
    void PinsCheck(const PinCase& c)
    {
        // The count of exactly one report below, and the pin events a caller inspects afterwards,
        // must come from this InitPins call and not from an earlier case.
        Host().RecordsClear();
        // A failed ASSERT leaves this helper but not the test, so a caller looping over cases goes
        // on with the next one.
        ASSERT_EQ(Pins(PIN_NAME_E(c.we), PIN_NAME_E(c.oe), PIN_NAME_E(c.ale), PIN_NAME_E(c.cle)),
                  0);
        EXPECT_EQ(m_hw->m_AleBit, c.aleBit);
        EXPECT_EQ(m_hw->m_CleBit, c.cleBit);
        EXPECT_EQ(m_hw->m_PinKindFlags, c.kind);
        EXPECT_EQ(m_hw->m_PinFuncMask, c.funcMask);
        EXPECT_EQ(Accel().Reg(0xA0), c.funcReg);
        if (c.errorCode) {
            // Asserted, not just expected, because the next two lines index the first report.
            ASSERT_EQ(Host().Errors().size(), 1u);
            EXPECT_EQ(Host().Errors()[0].code, c.errorCode);
            EXPECT_EQ(Host().Errors()[0].message, c.error);
        } else {
            EXPECT_TRUE(Host().Errors().empty());
        }
    }

    // Owned by the test: created by Identify or directly through CreateObj, and released with
    // DeleteObj, not delete.
    NANDHardwareAPI* m_hw = nullptr;
};

// ---- identification ----

struct FpgaIdCase {
    // Version and revision configure the simulated board through the fixture's constructor; the
    // fields after them are what Initialize must make of it.
    u16 version;
    u8 revision;
    const char* line; // "" when no type line is posted
    // Initialize's return value. An obsolete revision is reported with code 32 but still gives 0
    // once the report returns; the unsupported version 0x7 gives 1.
    int result;
    bool accelerated;
    // The revision lands in one of two places. 0xF110 revision 3 expects 3 here and 0 in
    // streamRevision, while 0xF112 revision 2 expects 0 here and 2 there.
    u8 revisionAfter;
    u8 streamRevision;
    bool swiftTide;
    bool qv;
    u32 bram1; // offset of the first block RAM window
    u32 errorCode;
    const char* error;
};

class NandFpgaId : public NandHwTest, public ::testing::WithParamInterface<FpgaIdCase>
{
protected:
    // GetParam is static and the parameter is set before the fixture is constructed, so the board
    // can already be built from it in the initializer list.
    NandFpgaId() : NandHwTest(NandFpgaOptions(GetParam().version, GetParam().revision)) {}
};

TEST_P(NandFpgaId, IdentifiesVersionBranch)
{
    const FpgaIdCase& c = GetParam();
    Host().ErrorReturnSet(true); // every branch runs to its end
    EXPECT_EQ(Identify(), c.result);

    char head[64];
    // %X prints upper-case digits without leading zeros, so version 0x0007 gives "FPGA version
    // (0x7; revision 0)".
    std::snprintf(head, sizeof head, "FPGA version (0x%X; revision %d)", c.version, c.revision);
    EXPECT_TRUE(Logged(head));
    if (*c.line) {
        EXPECT_TRUE(Logged(c.line));
    }
    EXPECT_EQ(m_hw->FpgaVersionGet(), c.version);
    EXPECT_EQ(m_hw->SpeedUpInstalled(), c.accelerated);
    EXPECT_EQ(m_hw->FpgaRevisionGet(), c.revisionAfter);
    EXPECT_EQ(m_hw->FpgaStreamRevisionGet(), c.streamRevision);
    EXPECT_EQ(m_hw->HasSwiftTideBlock(), c.swiftTide);
    if (c.swiftTide) {
        // The base is compared only when the block is expected; for other versions the test makes
        // no claim about the member.
        EXPECT_EQ(m_hw->m_SwiftTideBase, SimFpga::kBase + 0x16000);
    }
    EXPECT_EQ(m_hw->IsQVSupported(), c.qv);
    // m_Bram1 holds an absolute address, the case only the offset. In these cases the 0xF112 and
    // 0xF117 boards start at 0x18000, the others at 0x10000.
    EXPECT_EQ(m_hw->m_Bram1, SimFpga::kBase + c.bram1);
    if (c.errorCode) {
        ASSERT_EQ(Host().Errors().size(), 1u);
        EXPECT_EQ(Host().Errors()[0].code, c.errorCode);
        EXPECT_EQ(Host().Errors()[0].message, c.error);
        EXPECT_EQ(Host().Errors()[0].file, "..\\NANDAPI");
    } else {
        EXPECT_TRUE(Host().Errors().empty());
    }
}

// The two 0xF112 rows sit on either side of the accepted revision: 1 is reported as obsolete and
// has no QV support, 2 passes and has it. 0xF111 revision 2 is obsolete as well, but there
// acceleration also stays off.
INSTANTIATE_TEST_SUITE_P(
    NandVersions, NandFpgaId,
    ::testing::Values(
        FpgaIdCase{0x0007, 0, "I expect to see a standard FPGA version 8 or higher, but this is "
                              "version 0x7",
                   1, false, 0, 0, false, false, 0x10000, 553, "wrong FPGA version"},
        FpgaIdCase{0x0008, 0, "Using standard FPGA (0x8)", 0, false, 0, 0, false, false, 0x10000,
                   0, ""},
        FpgaIdCase{0xF019, 0, "Using Nandx16 TSOP FPGA (0xF019)", 0, false, 0, 0, false, false,
                   0x10000, 0, ""},
        FpgaIdCase{0xF110, 3, "Using Nand accelerated FPGA (0xF110; revision 3)", 0, true, 3, 0,
                   false, false, 0x10000, 0, ""},
        FpgaIdCase{0xF111, 2, "Using Nand accelerated FPGA (0xF111; revision 2)", 0, false, 2, 0,
                   false, false, 0x10000, 32, "obsolete FPGA revision 0x2"},
        FpgaIdCase{0xF116, 1, "Using Nand accelerated FPGA (0xF116; revision 1)", 0, true, 1, 0,
                   true, false, 0x10000, 0, ""},
        FpgaIdCase{0xF112, 1, "Using Nand-QV FPGA (0xF112; revision 1)", 0, true, 0, 1, false,
                   false, 0x18000, 32, "obsolete FPGA revision 0x1"},
        FpgaIdCase{0xF112, 2, "Using Nand-QV FPGA (0xF112; revision 2)", 0, true, 0, 2, false,
                   true, 0x18000, 0, ""},
        FpgaIdCase{0xF117, 0, "Using Nand-QV FPGA (0xF117; revision 0)", 0, true, 0, 0, true, true,
                   0x18000, 0, ""},
        FpgaIdCase{0xF200, 7, "", 0, false, 7, 0, false, false, 0x10000, 0, ""}));

TEST_F(NandHwTest, WrongVersionFailsTheAlgorithmInitialize)
{
    // The version is changed on the board before Init, because the algorithm creates and
    // identifies its own bus-access object during Initialize.
    Fpga().VersionSet(0x0007);
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "wrong FPGA version"));
    // The first algorithm is thrown away so that the second Init starts from a new one, with the
    // report mode changed in between.
    Destroy();
    Host().RecordsClear();
    Host().ErrorReturnSet(true);
    // With reports that return, 0 is no sign of success: the failure shows in report 552 and in
    // the missing bad-block manager checked below.
    EXPECT_EQ(Init(), 0);
    EXPECT_TRUE(HasError(552, "NandAPI initialize failed"));
    EXPECT_EQ(m_alg->m_bb_mgr_p, nullptr);
}

TEST_F(NandHwTest, WithoutHost)
{
    m_hw = NANDHardwareAPI::CreateObj();
    ASSERT_NE(m_hw, nullptr);
    // The values a new object carries before any Initialize; a caller that reads them too early
    // gets these instead of an error.
    EXPECT_EQ(m_hw->FpgaVersionGet(), 12);
    EXPECT_EQ(m_hw->m_BusWidth, 8);
    // Called directly, not through Host().Call: a null API pointer is expected to be answered with
    // the result 1, not with a report.
    EXPECT_EQ(m_hw->Initialize(nullptr, true), 1);
    // Nothing was set up: deleting it touches no register.
}

// A board whose FPGA chip select is not found: every wait-state change is an error report,
// also the one the destructor makes.
class NandHwNoBoard : public NandHwTest
{
protected:
    NandHwNoBoard() : NandHwTest(Options()) {}
    // Static, because it is called for the base constructor's argument, before this object's own
    // construction has begun.
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.boardType = 0;
        return o;
    }
};

TEST_F(NandHwNoBoard, ReportsUnwindingOutOfTheDestructorAreContained)
{
    Host().ErrorReturnSet(true); // the registration goes on after its report
    ASSERT_NE(Build(), nullptr);
    EXPECT_TRUE(HasError(37, "unable to determine Controller Board type"));
    // From here a report unwinds again, so Init stops at the first wait-state change instead of
    // carrying on without a board type.
    Host().ErrorReturnSet(false);
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(37, "unknown Controller Board type"));
    // The premise of the test: the bus-access object is already attached when Initialize unwinds,
    // so Destroy has to run its destructor too.
    ASSERT_NE(m_alg->m_pNandAPI, nullptr);
    // Init left the same message behind; after clearing, the one found below can only come from
    // Destroy.
    Host().RecordsClear();
    Destroy();
    EXPECT_TRUE(HasError(37, "unknown Controller Board type"));
}

// ---- per-sector error bits ----

class NandSectorBits : public NandHwTest
{
protected:
    // 0xF116 is one of the versions with a Swift-Tide block, which the per-sector options need;
    // SectorBitsNeedSwiftTideBlock shows the refusal without it.
    NandSectorBits() : NandHwTest(NandFpgaOptions(0xF116, 4)) {}
};

TEST_F(NandSectorBits, StructureLineAndValue)
{
    // Both options have to be set before Identify, since Initialize reads them once and keeps the
    // values that the getters return.
    Host().OptionSet("Error bits allowed per sector", 3);
    Host().OptionSet("sector structure for error bits", 2);
    ASSERT_EQ(Identify(), 0);
    EXPECT_EQ(m_hw->ErrBitsAllowedPerSectorGet(), 3);
    EXPECT_EQ(m_hw->SectorStructureGet(), 2);
    EXPECT_TRUE(Logged("Sector Structre for Error Bits: AutoSize (continuous from main area to "
                       "spare area)"));
    EXPECT_TRUE(Traced("ErrBitsAllowedPerSector = #3 \n"));
}

TEST_F(NandSectorBits, StructureAboveThreeRefused)
{
    Host().OptionSet("Error bits allowed per sector", 3);
    // 4 is the first value past the accepted range. With the default report mode the refusal
    // unwinds, so Identify gives no ordinary result.
    Host().OptionSet("sector structure for error bits", 4);
    EXPECT_EQ(Identify(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "!Not supported option of 'sector structure for error bits' !\n"));
}

TEST_F(NandSectorBits, OffWithoutOption)
{
    Host().OptionSet("sector structure for error bits", 9); // not read while off
    ASSERT_EQ(Identify(), 0);
    EXPECT_EQ(m_hw->ErrBitsAllowedPerSectorGet(), 0);
    EXPECT_TRUE(Traced("Error Bits Checking for Sector Disabled\n"));
}

TEST_F(NandHwTest, SectorBitsNeedSwiftTideBlock)
{
    Host().OptionSet("Error bits allowed per sector", 3);
    // The report must return here, so that the test can see Initialize finish with 0 and the
    // requested budget of 3 forced back to 0.
    Host().ErrorReturnSet(true);
    EXPECT_EQ(Identify(), 0);
    EXPECT_TRUE(HasError(553, "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, "
                              "DISABLED IT!!!!!\n"));
    EXPECT_EQ(m_hw->ErrBitsAllowedPerSectorGet(), 0);
    EXPECT_TRUE(Traced("Error Bits Checking for Sector Disabled\n"));
}

// ---- mass-storage transfer ----

class NandMassStorage : public NandHwTest
{
protected:
    NandMassStorage() : NandHwTest(NandFpgaOptions(0xF117, 0)) {}
};

// A transfer that outlasts the poll budget is reported once per busy poll past it, for as
// long as the host's report returns, and the wait ends only when the unit is done; then
// its fault bits are reported.
TEST_F(NandMassStorage, WaitDoneKeepsPollingAndReportingPastItsBudget)
{
    ASSERT_EQ(Identify(), 0);
    Host().ErrorReturnSet(true);
    Host().RecordsClear();
    // 750,002 polls of one register read each, and twenty more.
    const u64 budgetNs = 750002ull * m_prog.Clock().AccessCostNs();
    // The planned duration is spread over the 512 bytes of one sector. The integer division drops
    // less than 512 ns of the total, so the number of late polls can fall slightly short of
    // twenty.
    Accel().Stream().ByteNsSet(static_cast<u32>((budgetNs + 20 * m_prog.Clock().AccessCostNs()) / 512));
    ASSERT_EQ(Host().Call([&] {
        m_hw->SD_MassStorageLoad(1);
        m_hw->SD_MassStorageWaitDone();
        return 0;
    }), 0);
    // Shows that the wait ended because the transfer did, not because the poll budget ran out.
    EXPECT_FALSE(Accel().Stream().Busy());
    size_t reports = 0;
    for (const SimErrorReport& e : Host().Errors()) {
        // Busy reports and the final fault report carry the same code, so they are counted
        // together.
        EXPECT_EQ(e.code, 553u);
        ++reports;
    }
    // About twenty busy reports, then the unpositioned stream's fault bit.
    EXPECT_GE(reports, 10u);
    // The bounds are wide on purpose: the rounded byte time and register reads outside the poll
    // loop move the count a little. What matters is that it is neither one report nor endless.
    EXPECT_LE(reports, 30u);
}

// ---- pins ----

TEST_F(NandHwTest, InitPinsKnownAdapter)
{
    ASSERT_EQ(Identify(true), 0);
    // The registers start with values InitPins has to change: 0xA0 must drop to 0, register 8 go
    // from 0xC0 to 0x3F, register 9 from 3 to 0. In register 4, 0x3F must become 0x0F as bits 0x10
    // and 0x20 are cleared.
    Accel().RegSet(0xA0, 0x1234);
    Fpga().RegSet(8, 0xC0);
    Fpga().RegSet(9, 0x3);
    Fpga().RegSet(4, 0x30 | 0xF);
    ASSERT_EQ(Pins(PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE), 0);
    EXPECT_EQ(Accel().Reg(0xA0), 0u);
    EXPECT_EQ(Fpga().Reg(8), 0x3Fu);
    EXPECT_EQ(Fpga().Reg(9), 0u);
    EXPECT_EQ(Fpga().Reg(26) & 0x110, 0x110u); // 0x100 and the legacy mode bit
    EXPECT_EQ(m_hw->m_CleBit, 0x10u);
    EXPECT_EQ(m_hw->m_AleBit, 0x20u);
    EXPECT_EQ(m_hw->m_PinFuncMask, 0xF0u);
    EXPECT_EQ(Fpga().Reg(4), 0xFu); // CLE and ALE cleared, CE untouched
    const std::vector<SimPinEvent> strobes = PinEventsOf('S');
    ASSERT_EQ(strobes.size(), 4u);
    EXPECT_EQ(strobes[0].pin, 0xA6);
    EXPECT_EQ(strobes[0].mode, 16);
    EXPECT_EQ(strobes[3].pin, 0xA4);
    // On a known adapter the pins are not configured one by one through the host;
    // InitPinsOtherAdapterStandardFpga expects five such events for the other path.
    EXPECT_TRUE(PinEventsOf('C').empty());

    // Other control pins on a known adapter: an assertion report.
    Host().ErrorReturnSet(true);
    // WE and OE are swapped. The result is still 0 because the report returns.
    ASSERT_EQ(Pins(PIN_NAND_OE, PIN_NAND_WE, PIN_NAND_ALE, PIN_NAND_CLE), 0);
    EXPECT_TRUE(HasError(32, ""));

    Host().RecordsClear();
    // Has to undo the two mode bits InitPins set in register 26; the records were cleared first so
    // that the single 'D' event belongs to this call.
    m_hw->RestoreHWDefaults();
    EXPECT_EQ(Fpga().Reg(26) & 0x110, 0u);
    EXPECT_EQ(PinEventsOf('D').size(), 1u);
}

TEST_F(NandHwTest, InitPinsOtherAdapterStandardFpga)
{
    // In kind, bit 1 stands for an ordinary WE pin and bit 0 for an ordinary OE pin: a refused OE
    // leaves 2, a refused WE leaves 1. Pins 186 and 187 leave 0 and appear in funcMask instead, as
    // bits 26 and 27 (0xC000000).
    const PinCase cases[] = {
        {6, 5, 165, 164, 0x20, 0x10, 0x3, 0, 0, 0, ""},
        {10, 9, 170, 191, 1u << 10, 1u << 31, 0x3, 0, 0, 0, ""},
        {186, 187, 165, 164, 0x20, 0x10, 0, 0xC000000, 0x400000, 0, ""},
        {6, 1, 165, 164, 0x20, 0x10, 0x2, 0, 0, 33, "unsupported setting for OE pin"},
        {1, 5, 165, 164, 0x20, 0x10, 0x1, 0, 0, 33, "unsupported setting for WE pin"},
        {6, 5, 192, 164, 0, 0x10, 0x3, 0, 0, 33, "unsupported setting for ALE pin"},
        {6, 5, 165, 159, 0x20, 0, 0x3, 0, 0, 33, "unsupported setting for CLE pin"},
    };
    ASSERT_EQ(Identify(false), 0);
    Host().ErrorReturnSet(true);
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.oe * 1000 + c.we);
        // Register 21 starts with its low 16 bits set, so the bits cleared for WE pin 186 become
        // visible: 0xFFFF turns into 0xF900.
        Fpga().RegSet(21, 0xFFFF);
        PinsCheck(c);
        if (c.we == 186) {
            EXPECT_EQ(Fpga().Reg(21), 0xF900u);
        }
        const std::vector<SimPinEvent> config = PinEventsOf('C');
        ASSERT_EQ(config.size(), 5u);
        // Expected pin, mode and level in call order: ALE and CLE low, then CE high, then WE and
        // OE in mode 4 and high. The order and count also hold for the cases with a refused pin,
        // since its report returns and configuration goes on.
        const int order[5][3] = {{int(c.ale), 1, 0}, {int(c.cle), 1, 0}, {PIN_NAND_CE, 1, 1},
                                 {int(c.we), 4, 1},  {int(c.oe), 4, 1}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(config[i].pin, order[i][0]);
            EXPECT_EQ(config[i].mode, order[i][1]);
            EXPECT_EQ(config[i].level, order[i][2]);
        }
    }
}

class NandHwAccel : public NandHwTest
{
protected:
    NandHwAccel() : NandHwTest(NandFpgaOptions(0xF110, 5)) {}
};

TEST_F(NandHwAccel, InitPinsOtherAdapterAcceleratedFpga)
{
    // funcMask is the ALE bit or'ed with the CLE bit, e.g. 0x40000 | 0x20000 = 0x60000. Pins 165
    // and 164, accepted on the standard FPGA, are refused here and add nothing to the mask.
    const PinCase cases[] = {
        {6, 5, 178, 177, 0x40000, 0x20000, 0x3, 0x60000, 0, 0, ""},
        {6, 5, 188, 189, 0x10000000, 0x20000000, 0x3, 0x30000000, 0xE000000, 0, ""},
        {6, 5, 190, 177, 0x40000000, 0x20000, 0x3, 0x40020000, 0x20000000, 0, ""},
        {6, 5, 165, 177, 0, 0x20000, 0x3, 0x20000, 0, 33, "unsupported setting for ALE pin"},
        {6, 5, 178, 164, 0x40000, 0, 0x3, 0x40000, 0, 33, "unsupported setting for CLE pin"},
    };
    ASSERT_EQ(Identify(false), 0);
    Host().ErrorReturnSet(true);
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.ale * 1000 + c.cle);
        PinsCheck(c);
    }
}

TEST_F(NandHwAccel, ExtensionPins)
{
    ASSERT_EQ(Identify(), 0);
    ASSERT_TRUE(m_hw->IsDUTSpecificCESupported());
    const struct {
        u32 pin;
        u32 level;
        u8 bits;
        // Each pin owns a 4-bit field of register 0xA8, one bit per socket: 225 at shift 0, 226 at
        // 4, 227 at 8, 228 at 12, 8 and 4 both at 16, 26 at 20. Bits above the low nibble are
        // dropped: 0x15 on pin 228 gives 0x5 << 12 = 0x5000.
        u32 before, after;
    } cases[] = {{226, 1, 0x5, 0, 0x50},          {8, 1, 0x5, 0, 0x50000},
                 {4, 1, 0xF, 0, 0xF0000},         {26, 1, 0x3, 0, 0x300000},
                 {228, 1, 0x15, 0, 0x5000},       {225, 0, 0x1, 0xFFFFFF, 0xFFFFFE},
                 {227, 0, 0xF, 0xFFFFFF, 0xFFF0FF}};
    for (const auto& c : cases) {
        // Cases that raise pins start from 0 and cases that lower them from 0xFFFFFF, so a change
        // outside the pin's own field would show.
        Accel().RegSet(0xA8, c.before);
        ASSERT_EQ(Host().Call([&] {
            m_hw->ExtPinSet(PIN_NAME_E(c.pin), PIN_LEVEL_E(c.level), c.bits);
            return 0;
        }), 0);
        EXPECT_EQ(Accel().Reg(0xA8), c.after) << c.pin;
    }
    Host().ErrorReturnSet(true);
    Accel().RegSet(0xA8, 0);
    // A pin without a field and a level that is neither low nor high both give report 39 and leave
    // the register as it was.
    m_hw->ExtPinSet(PIN_NAME_E(200), PIN_LEVEL_HIGH, 0x1);
    m_hw->ExtPinSet(PIN_NAME_E(226), PIN_LEVEL_E(2), 0x1);
    ASSERT_EQ(Host().Errors().size(), 2u);
    EXPECT_EQ(Host().Errors()[0].code, 39u);
    EXPECT_EQ(Host().Errors()[1].code, 39u);
    EXPECT_EQ(Accel().Reg(0xA8), 0u);

    Fpga().RegSet(5, 0x4 | 0x10 | 0x8000);
    m_hw->ExtPinEnable(true);
    // Together 0xFF00F0: enabling drives the fields at shifts 4, 16 and 20 high and those at 0, 8
    // and 12 low.
    EXPECT_EQ(Accel().Reg(0xA8), 0xF000F0u | 0xF0000u);
    // Bit 0x4000 of register 5 follows the enable argument, set here and cleared by the call with
    // false.
    EXPECT_EQ(Fpga().Reg(5) & 0x4000, 0x4000u);
    m_hw->ExtPinEnable(false);
    EXPECT_EQ(Fpga().Reg(5) & 0x4000, 0u);
}

TEST_F(NandHwTest, ExtensionPinsNeedPerSocketChipEnable)
{
    ASSERT_EQ(Identify(), 0);
    Host().ErrorReturnSet(true);
    m_hw->ExtPinSet(PIN_NAME_E(226), PIN_LEVEL_HIGH, 0x1);
    EXPECT_TRUE(HasError(32, "assert failed: IsDUTSpecificCESupported()==true"));
}

TEST_F(NandHwTest, ChipEnableOnKnownAdapterDrivesActiveSockets)
{
    ASSERT_EQ(Identify(true), 0);
    // DUTs 1 and 3 active (socket indexes 0 and 2, host sockets 4 and 2).
    Host().SocketStateDirect(1, SKT_DISABLE);
    Host().SocketStateDirect(3, SKT_DISABLE);
    // Chip enable is active low, one bit per socket index. Pulling it low for indexes 0 and 2
    // clears 0x5, so 0xF becomes 0xA and the disabled sockets keep their 1.
    Fpga().RegSet(4, 0xF);
    EXPECT_EQ(m_hw->PinSet(PIN_NAND_CE, PIN_LEVEL_LOW), 0);
    EXPECT_EQ(Fpga().Reg(4), 0xAu);
    EXPECT_EQ(m_hw->PinSet(PIN_NAND_CE, PIN_LEVEL_HIGH), 0);
    EXPECT_EQ(Fpga().Reg(4), 0xFu);
    // The known adapter's chip enable is written straight to the register, so the host must not
    // see a level event for it.
    EXPECT_TRUE(PinEventsOf('L').empty());
    Host().ErrorReturnSet(true);
    m_hw->PinSet(PIN_NAND_CE, PIN_LEVEL_E(2));
    EXPECT_TRUE(HasError(553, ""));
    // Another pin goes to the host.
    m_hw->PinSet(PIN_NAND_SE, PIN_LEVEL_LOW);
    ASSERT_EQ(PinEventsOf('L').size(), 1u);
    EXPECT_EQ(PinEventsOf('L')[0].pin, 0xA9);
}

TEST_F(NandHwTest, ChipEnableOnOtherAdapterGoesToHost)
{
    ASSERT_EQ(Identify(false), 0);
    m_hw->PinSet(PIN_NAND_CE, PIN_LEVEL_LOW);
    ASSERT_EQ(PinEventsOf('L').size(), 1u);
    // The same CE call as in the test above, but with an unknown adapter it arrives at the host as
    // pin 8 with level 0.
    EXPECT_EQ(PinEventsOf('L')[0].pin, 8);
    EXPECT_EQ(PinEventsOf('L')[0].level, 0);
}

TEST_F(NandHwTest, DataPinsOnlyOnKnownAdapter)
{
    ASSERT_EQ(Identify(true), 0);
    Fpga().RegSet(8, 0);
    EXPECT_TRUE(m_hw->SetDataPins(0x5A, true));
    EXPECT_EQ(Fpga().Reg(8) & 0x40, 0u);
    EXPECT_EQ(Fpga().Reg(4) & 0x40, 0x40u);
    // The flag is flipped on an object already identified, so nothing but the adapter kind can
    // account for the refusal.
    m_hw->m_KnownAdapter = false;
    EXPECT_FALSE(m_hw->SetDataPins(0x5A, true));
}

TEST(NandHwPins, AdxRegisterBits)
{
    // Pins 160 to 191 map to bits 0 to 31: 164 gives 1 << 4 = 0x10 and 191 the top bit. 159 and
    // 192, just outside the range, give 0 instead of a shift out of range.
    const u32 cases[][2] = {{164, 0x10}, {192, 0}, {160, 1}, {191, 0x80000000u}, {159, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E(c[0])), c[1]) << c[0];
}

TEST_F(NandHwTest, DeleteRestoresDefaultsAndPool)
{
    ASSERT_EQ(Identify(true), 0);
    ASSERT_EQ(Pins(PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE), 0);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive + 1);
    m_hw->DeleteObj();
    // Cleared because TearDown would otherwise delete the object a second time.
    m_hw = nullptr;
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive);
    EXPECT_EQ(Fpga().Reg(26) & 0x110, 0u);
}

// ---- the accelerated state machine and its self tests ----

struct SelfTestCase {
    // Becomes the test's name suffix, so it has to be unique within the list and made of
    // characters that are valid in a test name.
    const char* name;
    u16 version;
    u8 revision;
    u32 stuckOffset; // FPGA-base offset of the stuck byte; 0: a sound block RAM
    // The number at the end of the BRAM report; 0 means that no report is expected.
    int code;
};

class NandHwSelfTest : public NandHwTest, public ::testing::WithParamInterface<SelfTestCase>
{
protected:
    NandHwSelfTest() : NandHwTest(NandFpgaOptions(GetParam().version, GetParam().revision)) {}
};

TEST_P(NandHwSelfTest, BlockRamFaultIsReportedWithItsCode)
{
    const SelfTestCase& c = GetParam();
    // The fault has to be in place before Identify, because the self tests run inside Initialize.
    if (c.stuckOffset)
        Accel().StuckBitsSet(SimFpga::kBase + c.stuckOffset, 0x10, true);
    Host().ErrorReturnSet(true);
    ASSERT_EQ(Identify(), 0);
    EXPECT_TRUE(Traced("FPGARegisterTest\n"));
    EXPECT_TRUE(Traced("FPGATest_BRAM\n"));
    if (c.code == 0) {
        // The streamed message is evaluated only when the expectation fails, that is when there is
        // a report, so indexing the first one does not touch an empty list.
        EXPECT_TRUE(Host().Errors().empty()) << Host().Errors()[0].message;
    } else {
        EXPECT_TRUE(HasError(32, "Reset to solve: BRAM failed - code " + std::to_string(c.code)));
        EXPECT_EQ(Host().Errors().size(), 1u);
    }
    // The windows are left cleared (the stuck bit aside) and the pattern buffer returned.
    u8 first[4] = {1, 1, 1, 1};
    // Offset 0x100 misses the stuck bytes of the cases: 0x10010, for example, lies at offset 0x10
    // of the first window.
    ASSERT_TRUE(Accel().RamGet(m_hw->m_Bram1 + 0x100, first, 4));
    EXPECT_EQ(first[0] | first[1] | first[2] | first[3], 0);
    EXPECT_EQ(Host().MemHeldBlocks(), 0u);
}

// The revisions are ones identification accepts, so a BRAM report is the only one possible; 0xF111
// uses 3 because 2 would add the obsolete-revision report.
INSTANTIATE_TEST_SUITE_P(
    Fpgas, NandHwSelfTest,
    ::testing::Values(SelfTestCase{"Accel110Sound", 0xF110, 5, 0, 0},
                      SelfTestCase{"Accel116Sound", 0xF116, 4, 0, 0},
                      SelfTestCase{"Stream117Sound", 0xF117, 0, 0, 0},
                      SelfTestCase{"FirstWindow", 0xF110, 3, 0x10010, 1},
                      SelfTestCase{"ThirdWindow", 0xF116, 4, 0x14020, 2},
                      SelfTestCase{"SecondWindow", 0xF111, 3, 0x12004, 51},
                      SelfTestCase{"PageRam", 0xF117, 0, 0x1A500, 2}),
    [](const ::testing::TestParamInfo<SelfTestCase>& i) { return std::string(i.param.name); });

class NandHwMachine : public NandHwTest
{
protected:
    explicit NandHwMachine(u16 version = 0xF116, u8 revision = 4)
        : NandHwTest(NandFpgaOptions(version, revision))
    {
    }
    // Identified and set up for an 8-bit device of `words` words per page.
    void SetUpMachine(u32 words = 528)
    {
        ASSERT_EQ(Identify(), 0);
        PowerAll();
        // Zero-initialized, so parameters not set here, such as the two-byte read command and the
        // wait states, reach the machine as 0.
        NAND_API_PARMS p{};
        p.page_words = words;
        p.addr_bytes = 5;
        p.bus_width = 8;
        ASSERT_EQ(Host().Call([&] {
            m_hw->SetFPGADefaults();
            m_hw->SM_InitNandParameters(&p);
            return 0;
        }), 0);
        ASSERT_TRUE(Host().Errors().empty());
    }
};

TEST_F(NandHwMachine, DeviceTimeoutNibbleGivesBothBitsOfEachSocket)
{
    SetUpMachine();
    // Device takes the host socket number, which runs against the socket index: host socket 4 is
    // index 0 and host socket 2 is index 2.
    m_prog.Device(4).FaultStuckBusy(); // socket index 0
    m_prog.Device(2).FaultStuckBusy(); // socket index 2
    const u32 cycles[5] = {0, 0, 0, 0, 0};
    u32 mask = 0;
    ASSERT_EQ(Host().Call([&] {
        // The address must be set before the compare is started, and the result is collected last;
        // the stuck devices make that final step run into its timeout.
        m_hw->SM_SetNandAddr(cycles, false);
        m_hw->SM_DataCompareBuff8(16, false, true);
        mask = m_hw->SM_VerData_GetResult();
        return 0;
    }), 0);
    // Index i owns bits i and i + 4. Indexes 0 and 2 give the nibble 0x5, which appears in both
    // halves as 0x55.
    EXPECT_EQ(mask, 0x55u);
    EXPECT_TRUE(Traced("VerData_GetResult: DUT timeout, mask 0x55\n"));
    // The reset pulse leaves the machine clear for the next operation.
    EXPECT_EQ(Accel().Reg(0x80), 0u);
}

TEST_F(NandHwMachine, StartOpTakesThePageRamOffsetModuloThePageRam)
{
    SetUpMachine();
    // The page RAM is 0x4800 bytes long: 0x47FC is still inside and kept, 0x4804 wraps to 4, and
    // 0x9000 is twice the length and wraps to 0.
    const u32 cases[][2] = {{0x4800, 0}, {0x4804, 4}, {0x47FC, 0x47FC}, {0x9000, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Host().Call([&] {
            m_hw->QV_StartOp(READ, 16, c[0], true, false, false);
            return 0;
        }), 0);
        EXPECT_EQ(Accel().Reg(0xB0), c[1]) << c[0];
    }
    EXPECT_FALSE(Accel().Busy()); // READ starts nothing
}

TEST_F(NandHwMachine, SetUpWritesTheModeWordAndChecksTheRegisters)
{
    SetUpMachine(2112);
    EXPECT_EQ(Accel().Reg(0x84), 0x305u);
    EXPECT_EQ(Accel().Reg(0x88), 2112u);
    EXPECT_TRUE(Traced("NandAPI params: PageSize=2112 NumAddrBytes=5 TwoByteReadCmd=0 WaitStates=0\n"));
    EXPECT_EQ(m_hw->m_CompareMask, 0xFFu);
    ASSERT_EQ(Host().Call([&] {
        m_hw->SM_SetInterleavedVerify(true);
        return 0;
    }), 0);
    // Interleaved verify adds bit 0x20 to the mode word: 0x305 | 0x20 = 0x325.
    EXPECT_EQ(Accel().Reg(0x84), 0x325u);
    // A 12-bit bus is refused.
    NAND_API_PARMS p{};
    p.bus_width = 12;
    Host().ErrorReturnSet(true);
    m_hw->SM_InitNandParameters(&p);
    EXPECT_TRUE(HasError(33, "unsupported data width"));
}

TEST_F(NandHwMachine, CopyToBlockRamRoundsUpToWholeWords)
{
    SetUpMachine();
    const u8 data[5] = {1, 2, 3, 4, 5};
    u8 ram[12] = {};
    // Three words are cleared beforehand. Five bytes need two 4-byte words, so three 0xFF bytes
    // pad the second, and the third word staying 0 shows that the copy stopped there.
    Accel().RamSet(m_hw->m_Bram1, ram, sizeof ram);
    ASSERT_EQ(Host().Call([&] {
        m_hw->CopyData2BRAM(data, false, 5);
        return 0;
    }), 0);
    ASSERT_TRUE(Accel().RamGet(m_hw->m_Bram1, ram, sizeof ram));
    const u8 want[12] = {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(ram, ram + 12), std::vector<u8>(want, want + 12));
}

} // namespace
