#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"
#include "sim/SimProgrammer.h"

namespace {

// A simulated programmer whose host is registered with the host link.
class LmPhapi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        DbgCaptureClear();
    }
    void TearDown() override { LM_Phapi::Reset(); }

    // Builds the board and registers its host (LM_Phapi::Initialize runs); returns what
    // the host's Call gave (SimHost::kUnwound when an error report ended it).
    int Board(int boardType = 1)
    {
        SimProgrammerConfig cfg;
        cfg.boardType = boardType;
        cfg.device.blocks = 16;
        m_prog.reset();
        m_prog.reset(new SimProgrammer(cfg));
        return Host().Call([&] {
            LM_Phapi::LMRegisterAPI(m_prog->Api());
            return 0;
        });
    }
    SimHost& Host() { return m_prog->Host(); }
    SimFpga& Fpga() { return m_prog->Fpga(); }
    SimMemCtl& MemCtl() { return m_prog->MemCtl(); }
    u32 Reg(int index) { return Fpga().Reg(index); }
    const SimErrorReport* LastError()
    {
        return Host().Errors().empty() ? nullptr : &Host().Errors().back();
    }
    // Runs a host-link call as the host would; true when an error report ended it.
    bool Unwound(const std::function<void()>& f)
    {
        return Host().Call([&] {
            f();
            return 0;
        }) == SimHost::kUnwound;
    }

    std::unique_ptr<SimProgrammer> m_prog;
};

int g_callbackOrder[12];
int g_callbackCalls = 0;
template <int N>
void Callback()
{
    g_callbackOrder[g_callbackCalls++] = N;
}

// ---- initialisation ------------------------------------------------------------------

TEST_F(LmPhapi, InitializeTakesRegistersFromTheHostAndClearsFailRecords)
{
    LM_Phapi::SocketFailStatusSet(PROGRAM, 0xF, 0x1234);
    ASSERT_EQ(Board(1), 0);
    const LM_Phapi& t = theLM_Phapi;
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, m_prog->Api());
    EXPECT_EQ(t.m_DutCtlReg, SimFpga::RegAddr(6));
    EXPECT_EQ(t.m_ModeReg, SimFpga::RegAddr(5));
    EXPECT_EQ(t.m_NandModeReg, SimFpga::RegAddr(26));
    EXPECT_EQ(t.m_VersionReg, SimFpga::RegAddr(12));
    EXPECT_EQ(t.m_OscCtlReg, SimFpga::RegAddr(8));
    EXPECT_EQ(t.m_OscFreqReg, SimFpga::RegAddr(21));
    EXPECT_EQ(t.m_ScopeReg, SimFpga::ScopeAddr());
    EXPECT_EQ(LM_Phapi::SingleSktBaseAddrGet(), SimFpga::SinglePortAddr());
    EXPECT_EQ(LM_Phapi::GangSktBaseAddrGet(), SimFpga::GangPortAddr());
    EXPECT_EQ(t.m_CompareValueReg, SimFpga::CompareValueAddr());
    EXPECT_EQ(t.m_CompareMaskReg, SimFpga::CompareMaskAddr());
    for (int dut = 0; dut < 4; ++dut) {
        DEV_OP_E op = PROGRAM;
        u64 address = 1;
        LM_Phapi::SocketFailStatusGet(dut, op, address);
        EXPECT_EQ(op, DEV_OP_NONE);
        EXPECT_EQ(address, 0u);
    }
    EXPECT_TRUE(Host().Errors().empty());
}

TEST_F(LmPhapi, BoardTypeAndSavedWaitStatesFromTheMemoryController)
{
    struct Case {
        int board;
        int expectBoard;
        bool error;
    };
    for (const Case& c : {Case{1, 1, false}, Case{2, 2, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.board);
        LM_Phapi::Reset();
        const bool unwound = Board(c.board) == SimHost::kUnwound;
        EXPECT_EQ(unwound, c.error);
        EXPECT_EQ(theLM_Phapi.m_BoardType, c.expectBoard);
        if (c.error) {
            ASSERT_NE(LastError(), nullptr);
            EXPECT_EQ(LastError()->code, 37u);
            EXPECT_EQ(LastError()->file, "LM_Phapi.cpp");
            EXPECT_EQ(LastError()->message, "unable to determine Controller Board type");
            EXPECT_FALSE(LM_Phapi::m_initialized);
        } else {
            EXPECT_EQ(theLM_Phapi.m_SavedWS, 8);
            EXPECT_TRUE(Host().Errors().empty());
        }
    }
    // The saved value is the FPGA chip select's option bits 7-4.
    SimProgrammerConfig cfg;
    LM_Phapi::Reset();
    m_prog.reset();
    m_prog.reset(new SimProgrammer(cfg));
    MemCtl().OptionRegSet(3, 0xFFF08350u);
    LM_Phapi::LMRegisterAPI(m_prog->Api());
    EXPECT_EQ(theLM_Phapi.m_SavedWS, 5);
}

TEST_F(LmPhapi, UnknownBoardWithAReturningErrorReportStillInitializes)
{
    SimProgrammerConfig cfg;
    cfg.boardType = 0;
    m_prog.reset(new SimProgrammer(cfg));
    Host().ErrorReturnSet(true);
    LM_Phapi::LMRegisterAPI(m_prog->Api());
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_BoardType, 0);
    EXPECT_EQ(theLM_Phapi.m_SavedWS, 8);
}

TEST_F(LmPhapi, DebugSwitchFollowsTheJobOption)
{
    struct Case {
        bool defined;
        s32 value;
        u8 expect;
    };
    for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 0}, Case{true, 1, 1}, Case{true, 7, 1}}) {
        SCOPED_TRACE(c.value);
        LM_Phapi::Reset();
        m_prog.reset();
        m_prog.reset(new SimProgrammer());
        if (c.defined)
            Host().OptionSet("Debug Messages in Eventlog", c.value);
        LM_Phapi::LMRegisterAPI(m_prog->Api());
        EXPECT_EQ(theLM_Phapi.m_DebugSwitch, c.expect);
    }
}

TEST_F(LmPhapi, RegistrationIgnoresNullAndInitializesOnce)
{
    g_callbackCalls = 0;
    LM_Phapi::InitCallbackSet(Callback<0>);
    LM_Phapi::InitCallbackSet(Callback<1>);
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    Board();
    EXPECT_EQ(g_callbackCalls, 2);
    EXPECT_EQ(DbgCaptureGet(), "LM_Phapi: InitializeCallBack_0\nLM_Phapi: InitializeCallBack_1\n");
    LM_Phapi::LMRegisterAPI(m_prog->Api());
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, m_prog->Api());
    EXPECT_EQ(g_callbackCalls, 2);
}

TEST_F(LmPhapi, InitCallbacksRunInOrderAndTheEleventhIsDropped)
{
    g_callbackCalls = 0;
    void (*const callbacks[])() = {Callback<0>, Callback<1>, Callback<2>, Callback<3>,
                                   Callback<4>, Callback<5>, Callback<6>, Callback<7>,
                                   Callback<8>, Callback<9>, Callback<10>};
    for (auto cb : callbacks)
        LM_Phapi::InitCallbackSet(cb);
    EXPECT_EQ(DbgCaptureGet(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
    Board();
    ASSERT_EQ(g_callbackCalls, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(g_callbackOrder[i], i);
    EXPECT_NE(DbgCaptureGet().find("LM_Phapi: InitializeCallBack_9\n"), std::string::npos);
}

TEST_F(LmPhapi, CEntriesBringTheHostLinkUpFirst)
{
    m_prog.reset(new SimProgrammer());
    LM_Phapi::m_flashapi_p = m_prog->Api(); // registered, not yet initialised
    Fpga().RegSet(6, 0x5000);
    EXPECT_EQ(ActiveDUTMaskGet(), 0x5);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(ActiveSocketMaskGet(), 0xA);
    EXPECT_EQ(SingleSktBaseAddrGet(), SimFpga::SinglePortAddr());
    EXPECT_EQ(GangSktBaseAddrGet(), SimFpga::GangPortAddr());
    ScopePinSet(true);
    EXPECT_EQ(Fpga().Scope() & 0x80, 0x80);
    EXPECT_EQ(SysEvtChk(), 0);
    Host().StopAtCheckSet(2);
    EXPECT_NE(SysEvtChk(), 0);

    LM_Phapi::Reset();
    LM_Phapi::m_flashapi_p = m_prog->Api();
    EXPECT_NE(SysEvtChk(), 0);
    EXPECT_TRUE(LM_Phapi::m_initialized);
}

// ---- wait states -----------------------------------------------------------------------

TEST_F(LmPhapi, FpgaAccessWaitStates)
{
    struct Case {
        int board;
        u32 option; // FPGA chip select's option register before the call
        int ws;
        u32 expect; // after
        u32 error;  // 0: none
        bool patched;
    };
    const Case cases[] = {
        {1, 0xFFF00080u, 0, 0xFFF00000u, 0, false},
        {1, 0xFFF00080u, 15, 0xFFF000F0u, 0, false},
        {1, 0xFFF00030u, -1, 0xFFF00080u, 0, false}, // the saved value (8)
        {1, 0xFFF00080u, 16, 0xFFF00080u, 39, false},
        {1, 0xFFF00080u, -2, 0xFFF00080u, 39, false},
        {1, 0xFFF08080u, 3, 0xFFF00030u, 0, true},
        {2, 0xFFF08080u, 3, 0xFFF08030u, 0, false}, // board 2 keeps bit 15
        {0, 0x00000080u, 3, 0x00000080u, 37, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "board " << c.board << " ws " << c.ws);
        LM_Phapi::Reset();
        Board(c.board);
        const int cs = c.board == 2 ? 0 : 3;
        MemCtl().OptionRegSet(cs, c.option);
        const u32 otherBefore = MemCtl().OptionReg(cs == 3 ? 0 : 3);
        Host().RecordsClear();
        DbgCaptureClear();
        EXPECT_EQ(Unwound([&] { LM_Phapi::SetFPGAAccessWS(c.ws); }), c.error != 0);
        EXPECT_EQ(MemCtl().OptionReg(cs), c.expect);
        EXPECT_EQ(MemCtl().OptionReg(cs == 3 ? 0 : 3), otherBefore);
        if (c.error) {
            ASSERT_NE(LastError(), nullptr);
            EXPECT_EQ(LastError()->code, c.error);
            EXPECT_EQ(LastError()->message, c.error == 37 ? "unknown Controller Board type" : "");
        } else {
            EXPECT_TRUE(Host().Errors().empty());
        }
        EXPECT_EQ(DbgCaptureGet().find("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n") !=
                      std::string::npos,
                  c.patched);
    }
}

// ---- socket modes ----------------------------------------------------------------------

TEST_F(LmPhapi, GangModeWritesTheDutMask)
{
    Board();
    Fpga().RegSet(5, 0x0200 | 0x0080);
    Fpga().RegSet(6, 0x0800 | 0x0300); // byte swap and read DUT bits stay
    LM_Phapi::SetGangSktMode(0x9);
    EXPECT_EQ(Reg(5), 0x0080u);
    EXPECT_EQ(Reg(6), 0x9B00u);
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0x9);
    EXPECT_EQ(LM_Phapi::ActiveSocketMaskGet(), 0x9);
    LM_Phapi::SetGangSktMode(0x3);
    EXPECT_EQ(LM_Phapi::ActiveSocketMaskGet(), 0xC);
    LM_Phapi::SetGangSktMode(0x1);
    EXPECT_EQ(LM_Phapi::ActiveSocketMaskGet(), 0x8);
    EXPECT_TRUE(Unwound([] { LM_Phapi::SetGangSktMode(16); }));
    EXPECT_EQ(LastError()->code, 39u);
    EXPECT_EQ(Reg(6), 0x1B00u);
}

TEST_F(LmPhapi, SingleSocketModeSelectsOneDut)
{
    Board();
    struct Case {
        u16 dut;
        u32 dutCtl;
    };
    const Case cases[] = {{0, 0x0800}, {1, 0x1800}, {2, 0x2900}, {3, 0x4A00}, {4, 0x8B00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dut);
        Fpga().RegSet(5, 0);
        Fpga().RegSet(6, 0xF800 | 0x0300);
        LM_Phapi::SetSingleSktMode(c.dut);
        EXPECT_EQ(Reg(5), 0x0200u);
        EXPECT_EQ(Reg(6), c.dutCtl);
        u16 dut = 0, socket = 0;
        EXPECT_TRUE(LM_Phapi::ActiveReadDUTGet(&dut));
        EXPECT_TRUE(LM_Phapi::ActiveReadSocketGet(&socket));
        const u16 expectDut = c.dut ? c.dut : 1;
        EXPECT_EQ(dut, expectDut);
        EXPECT_EQ(socket, 5 - expectDut);
    }
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0x8);
    EXPECT_TRUE(Unwound([] { LM_Phapi::SetSingleSktMode(5); }));
    EXPECT_EQ(LastError()->code, 39u);
    EXPECT_EQ(Reg(6), 0x8B00u);

    LM_Phapi::SetGangSktMode(0xF);
    u16 dut = 0;
    EXPECT_FALSE(LM_Phapi::ActiveReadDUTGet(&dut));
}

TEST_F(LmPhapi, BitSwitchesChangeOneBit)
{
    Board();
    struct Case {
        const char* name;
        void (*set)(bool);
        std::function<u32()> read;
        u32 bit;
    };
    const Case cases[] = {
        {"EnableHWByteSwap", LM_Phapi::EnableHWByteSwap, [&] { return Reg(6); }, 0x0800},
        {"SetNandLegacyMode", LM_Phapi::SetNandLegacyMode, [&] { return Reg(26); }, 0x0010},
        {"SetGNGWSBit", LM_Phapi::SetGNGWSBit, [&] { return Reg(5); }, 0x0080},
        {"ScopePinSet", LM_Phapi::ScopePinSet, [&] { return u32(Fpga().Scope()); }, 0x0080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 before = c.read();
        c.set(true);
        EXPECT_EQ(c.read(), before | c.bit);
        c.set(false);
        EXPECT_EQ(c.read(), before & ~c.bit);
    }
}

TEST_F(LmPhapi, AddressShiftModes)
{
    Board();
    struct Case {
        bool swap;
        bool on;
        bool shift;
    };
    for (const Case& c : {Case{false, false, true}, Case{false, true, false}, Case{true, true, true},
                          Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.swap << c.on);
        LM_Phapi::EnableHWByteSwap(c.swap);
        Fpga().RegSet(26, c.shift ? 0x0400 : 0x0402);
        LM_Phapi::EnableAddressShift(c.on);
        EXPECT_EQ(Reg(26), c.shift ? 0x0402u : 0x0400u);
    }
    struct Mode {
        int mode;
        u32 expect;
    };
    for (const Mode& m : {Mode{1, 0x8410}, Mode{0, 0x8012}, Mode{2, 0x8010}}) {
        SCOPED_TRACE(m.mode);
        Fpga().RegSet(26, 0x8412);
        LM_Phapi::Set32BitAddressShift(m.mode);
        EXPECT_EQ(Reg(26), m.expect);
    }
}

TEST_F(LmPhapi, OscillatorAndVersion)
{
    Board();
    Fpga().RegSet(8, 0x80000001u);
    Fpga().RegSet(21, 0x12345678u);
    Fpga().RegSet(5, 0x0080);
    LM_Phapi::OSC_Control_A31(true, static_cast<OSC_FREQ_E>(0x5A));
    EXPECT_EQ(Reg(8), 0x00000001u);
    EXPECT_EQ(Reg(21), 0x125A5678u);
    EXPECT_EQ(Reg(5), 0x1080u);
    LM_Phapi::OSC_Control_A31(false, OSC_FREQ_DEFAULT);
    EXPECT_EQ(Reg(8), 0x80000001u);
    EXPECT_EQ(Reg(21), 0x125A5678u);
    EXPECT_EQ(Reg(5), 0x0080u);

    Fpga().VersionSet(0x1234, 0x56);
    EXPECT_EQ(LM_Phapi::FPGAVerGet(), 0x1234);
}

// ---- socket failure records --------------------------------------------------------------

TEST_F(LmPhapi, SocketFailRecordsByDut)
{
    Board();
    LM_Phapi::SocketFailStatusSet(PROGRAM, 0x5, 0x0000000700000012ull);
    LM_Phapi::SocketFailStatusSet(ERASE, 0x4, 0x99);
    const DEV_OP_E ops[] = {PROGRAM, DEV_OP_NONE, ERASE, DEV_OP_NONE};
    const u64 addresses[] = {0x0000000700000012ull, 0, 0x99, 0};
    for (int dut = 0; dut < 4; ++dut) {
        DEV_OP_E op;
        u64 address;
        LM_Phapi::SocketFailStatusGet(dut, op, address);
        EXPECT_EQ(op, ops[dut]) << dut;
        EXPECT_EQ(address, addresses[dut]) << dut;
    }
    struct Bad {
        int dut;
        const char* message;
    };
    for (const Bad& b : {Bad{-1, "assert failed: nDUT>=0"}, Bad{4, "assert failed: nDUT<MAX_SOCKET_NUM"}}) {
        SCOPED_TRACE(b.dut);
        DEV_OP_E op = READ;
        u64 address = 77;
        EXPECT_TRUE(Unwound([&] { LM_Phapi::SocketFailStatusGet(b.dut, op, address); }));
        EXPECT_EQ(LastError()->code, 32u);
        EXPECT_EQ(LastError()->message, b.message);
        // A report that returns leaves the outputs alone.
        Host().ErrorReturnSet(true);
        LM_Phapi::SocketFailStatusGet(b.dut, op, address);
        Host().ErrorReturnSet(false);
        EXPECT_EQ(op, READ);
        EXPECT_EQ(address, 77u);
    }
    LM_Phapi::SocketFailStatusClear();
    DEV_OP_E op;
    u64 address;
    LM_Phapi::SocketFailStatusGet(0, op, address);
    EXPECT_EQ(op, DEV_OP_NONE);
    EXPECT_EQ(address, 0u);
}

// ---- clock -------------------------------------------------------------------------------

TEST_F(LmPhapi, ClockMsKeepsIncreasingAcrossTheMicrosecondWrap)
{
    m_prog.reset(new SimProgrammer());
    SimClock& clock = m_prog->Clock();
    const u64 wrapNs = (1ull << 32) * 1000ull;
    clock.AdvanceNs(wrapNs - 5000000ull - clock.NowNs()); // 5 ms before the wrap
    const u32 before = LM_Phapi::ClockMS();
    EXPECT_EQ(before, 4294962u);
    clock.AdvanceNs(10000000ull); // 5 ms after the wrap
    const u32 after = LM_Phapi::ClockMS();
    EXPECT_EQ(after, 4294967u + 5u);
    EXPECT_GT(after, before);
    // Half a wrap at a time: the second half wraps the clock again.
    clock.AdvanceNs(wrapNs / 2);
    EXPECT_EQ(LM_Phapi::ClockMS(), 4294967u + 2147488u);
    clock.AdvanceNs(wrapNs / 2);
    EXPECT_EQ(LM_Phapi::ClockMS(), 2u * 4294967u + 5u);
}

} // namespace
