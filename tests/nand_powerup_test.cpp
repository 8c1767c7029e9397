// Power-up, identification and power-down on the simulated programmer: the bad blocks each
// socket hands to the scheme, identifier mismatches and busy sockets that drop out, dies,
// and the power-down rescan.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "nand_power_fixture.h"

namespace {

using Report = ScanTestScheme::Report;

class NandPowerUp : public NandPowerTest
{
protected:
    explicit NandPowerUp(const NandSimOptions& o = NandSimOptions()) : NandPowerTest(o) {}
    // The order matters: Prepare() changes tables and options before Init() uses them, and
    // UseScheme() follows Init() because it copies the geometry from the algorithm and deletes the
    // scheme in place.
    void SetUp() override
    {
        NandPowerTest::SetUp();
        Prepare();
        ASSERT_EQ(Init(), 0);
        m_scheme = UseScheme();
        // Drops what Init() recorded, so the checks in a test see only its own calls.
        Host().RecordsClear();
    }
    // Settings of the tables and the job before the algorithm is built.
    virtual void Prepare() {}

    // The algorithm holds this scheme as its m_bb_mgr_p; the pointer here only lets a test set
    // answers and read reports.
    ScanTestScheme* m_scheme = nullptr;
};

TEST_F(NandPowerUp, FourSocketsHandTheirOwnBadBlocksToTheScheme)
{
    // Indexed by host socket, so entry 0 is unused. Block 10 is bad on two sockets, and socket 2
    // has no bad block at all.
    const std::vector<u32> bad[5] = {{}, {3, 10}, {}, {5, 10, 40}, {63}};
    for (int socket = 1; socket <= 4; ++socket)
        for (u32 b : bad[socket])
            Dev(socket).FactoryBadSet(b);

    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    EXPECT_TRUE(Host().SocketFailures().empty());

    // Bit() gives sockets 1 to 4 the masks 0x8, 0x4, 0x2 and 0x1, so block 10, bad on sockets 1
    // and 3, has the entry 0xA.
    const std::vector<std::pair<u32, u8>> primary = {
        {3, Bit(1)}, {5, Bit(3)}, {10, Bit(1) | Bit(3)}, {40, Bit(3)}, {63, Bit(4)}};
    EXPECT_EQ(PrimaryBad(), primary);
    // The scheme gets one report per block with the masks merged, in ascending block order, not
    // one report per socket.
    const std::vector<Report> reports = {{Bit(1), 3},
                                         {Bit(3), 5},
                                         {static_cast<u16>(Bit(1) | Bit(3)), 10},
                                         {Bit(3), 40},
                                         {Bit(4), 63}};
    EXPECT_EQ(m_scheme->reports, reports);
    // Lines run from socket 4 down to socket 1, and a socket without bad blocks still gets its
    // line.
    const std::vector<std::string> lines = {"Skt4 bad blocks= < 1> 63,",
                                            "Skt3 bad blocks= < 3> 5, 10, 40,",
                                            "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 2> 3, 10,"};
    EXPECT_EQ(LogLines("Skt"), lines);

    // One scan posts 0 and then 1; the rescan at power-down adds a second pair.
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Host().PowerNotifications(), (std::vector<int>{1}));
    EXPECT_EQ(Fpga().ActiveDutMask(), 0xF);
    EXPECT_EQ(m_alg->m_FirstPVFlags, 0xFF);
    EXPECT_EQ(m_alg->m_QVLastOffset, ~0ull);
    EXPECT_EQ(Violations(), 0u);
    // The first argument is a socket index, not a host socket number: index 0 is host socket 4,
    // whose only bad block is 63. This has to run before power-down, which clears the primary
    // entries.
    for (u32 b = 0; b < 64; ++b)
        EXPECT_EQ(m_alg->IsBlockBad(0, b), b == 63) << b;
    // One die: only its own chip enable (pin 8) is switched.
    for (const SimPinEvent& e : Host().PinEvents()) {
        if (e.kind == 'L') {
            EXPECT_TRUE(e.pin == 8 || e.pin == 12 || e.pin == 179 || e.pin == 0xA9) << e.pin;
        }
    }

    // Power-down finds the same blocks: nothing to report, the supplies go off.
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(Host().PowerNotifications(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(PrimaryBad().empty());
    EXPECT_EQ(m_scheme->cleanUps, 1);
}

// One to four sockets: the sockets the host left out are never driven, and their blocks
// are nobody's.
class NandPowerUpSockets : public NandPowerUp, public ::testing::WithParamInterface<u8>
{
protected:
    // Host sockets in use, bit socket - 1.
    bool InUse(int socket) const { return (GetParam() >> (socket - 1) & 1) != 0; }
    // Called from SetUp() ahead of Init(), so the sockets are already disabled when the job is
    // initialised.
    void Prepare() override
    {
        for (int socket = 1; socket <= 4; ++socket)
            if (!InUse(socket))
                Host().SocketStateDirect(socket, SKT_EMPTY_DISABLE);
    }
};

TEST_P(NandPowerUpSockets, OnlyTheSocketsInUseAreScanned)
{
    // Collects the algorithm's mask of the sockets in use. The host parameter counts its bits the
    // other way round: 0xE, sockets 2 to 4, becomes 0x7 here.
    u8 all = 0;
    for (int socket = 1; socket <= 4; ++socket) {
        // Disabled sockets get bad blocks as well, so if one of them were scanned, its own block
        // or its bit in block 40 would show up.
        Dev(socket).FactoryBadSet(10 + static_cast<u32>(socket));
        Dev(socket).FactoryBadSet(40);
        Dev(socket).StatsClear();
        if (InUse(socket))
            all |= Bit(socket);
    }
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    EXPECT_TRUE(Host().SocketFailures().empty());

    std::vector<std::pair<u32, u8>> primary;
    std::vector<Report> reports;
    std::vector<std::string> lines;
    // For parameter 0x9, sockets 1 and 4, this builds block 11 with 0x8 and block 14 with 0x1;
    // block 40 with 0x9 follows after the loop. Going up by socket keeps the blocks ascending, as
    // the scan reports them.
    for (int socket = 1; socket <= 4; ++socket) {
        if (InUse(socket)) {
            primary.emplace_back(10 + socket, Bit(socket));
            reports.push_back(Report{Bit(socket), static_cast<u32>(10 + socket)});
        }
    }
    primary.emplace_back(40, all);
    reports.push_back(Report{all, 40});
    // Built from socket 4 down, as the log prints them; with socket 1 in use its line ends in \"<
    // 2> 11, 40,\".
    for (int socket = 4; socket >= 1; --socket)
        lines.push_back("Skt" + std::to_string(socket) + " bad blocks= " +
                        (InUse(socket) ? "< 2> " + std::to_string(10 + socket) + ", 40,"
                                       : std::string("<disabled> ")));
    EXPECT_EQ(PrimaryBad(), primary);
    EXPECT_EQ(m_scheme->reports, reports);
    EXPECT_EQ(LogLines("Skt"), lines);
    for (int socket = 1; socket <= 4; ++socket) {
        if (InUse(socket))
            continue;
        // A disabled socket must see no read at all, which the merged lists above could not show
        // by themselves.
        EXPECT_EQ(Dev(socket).Stats().pageReads, 0u) << socket;
        EXPECT_EQ(Dev(socket).Stats().readIds, 0u) << socket;
    }
    EXPECT_EQ(Violations(), 0u);

    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_TRUE(Host().SocketFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(InUse, NandPowerUpSockets, ::testing::Values(0x1, 0x4, 0x9, 0xE),
                         [](const ::testing::TestParamInfo<u8>& i) {
                             // The mask is printed in decimal, so 0xE runs as Mask14.
                             return "Mask" + std::to_string(i.param);
                         });

TEST_F(NandPowerUp, OutOfRangeQueriesAreReported)
{
    ASSERT_EQ(PowerUp(), 0);
    // The device has 64 blocks, so 64 is the first number out of range. The call's result is
    // ignored because the outcome is the recorded error.
    Host().Call([&] { return m_alg->IsBlockBad(0, 64) ? 1 : 0; });
    EXPECT_TRUE(HasError(32, "assert failed: nBlockNum<m_DevBlocks"));
    Host().Call([&] { return m_alg->IsBlockBad(4, 0) ? 1 : 0; });
    EXPECT_TRUE(HasError(32, "assert failed: nDUT < MAX_SOCKET_NUM"));
    // A failed query leaves the powered state usable, and power-down still succeeds.
    ASSERT_EQ(PowerDown(), 0);
}

// ---- supplies and pins ----

struct SupplyCase {
    const char* name;
    u32 adapter;
    u32 reserved4;
    bool vihFirst;
    bool drivesPin179;
};

class NandPowerUpSupplies : public NandPowerUp, public ::testing::WithParamInterface<SupplyCase>
{
protected:
    // The pins must be in the geometry before Init(); with the wrong CLE and ALE pins the
    // simulated devices would not decode commands, and the scan could not find the bad block.
    void Prepare() override
    {
        m_parms.adapter_id = GetParam().adapter;
        m_parms.reserved4 = GetParam().reserved4;
        if (GetParam().adapter != 55) {
            // Control pins of a board without a known adapter: CLE and ALE on FPGA bits
            // 0x10 and 0x20, as the simulated FPGA decodes them.
            m_geo.ctl_pin_1 = 6;
            m_geo.ctl_pin_2 = 5;
            m_geo.ctl_pin_3 = 165;
            m_geo.ctl_pin_4 = 164;
        }
    }
};

TEST_P(NandPowerUpSupplies, SequenceAndPins)
{
    // A known bad block shows that commands and data really pass through the pins of this adapter,
    // not just that the supplies come up.
    Dev(2).FactoryBadSet(9);
    ASSERT_EQ(PowerUp(), 0);
    ASSERT_TRUE(Host().Errors().empty());
    EXPECT_EQ(PrimaryBad(), (std::vector<std::pair<u32, u8>>{{9, Bit(2)}}));

    std::string order;
    // Each event becomes letter, level, slash, mode: \"C330/0 \" is supply C at level 330 in mode
    // 0. One string checks order, levels and modes together.
    for (const SimSupplyEvent& e : Host().Supplies())
        order += std::string(1, e.supply) + std::to_string(e.level) + "/" + std::to_string(e.mode) + " ";
    EXPECT_EQ(order, GetParam().vihFirst ? "I300/0 C330/0 P800/1 " : "C330/0 I300/0 P800/1 ");

    std::vector<int> pin12, pin179;
    for (const SimPinEvent& e : Host().PinEvents()) {
        if (e.kind != 'L')
            continue;
        if (e.pin == 12)
            pin12.push_back(e.level);
        if (e.pin == 179)
            pin179.push_back(e.level);
    }
    EXPECT_EQ(pin12, (std::vector<int>{0, 1}));
    const std::vector<int> driven = {0, 0};
    // Only adapter 55 drives pin 179, low both times; on the other adapters the pin must not be
    // touched.
    EXPECT_EQ(pin179, GetParam().drivesPin179 ? driven : std::vector<int>());
    EXPECT_EQ(Host().PinLevel(0xA9), 0); // spare enable low

    // Cleared so that the supply and power records below hold the power-down alone.
    Host().RecordsClear();
    ASSERT_EQ(PowerDown(), 0);
    order.clear();
    for (const SimSupplyEvent& e : Host().Supplies())
        order += std::string(1, e.supply) + std::to_string(e.level) + "/" + std::to_string(e.mode) + " ";
    EXPECT_EQ(order, "C0/0 P0/0 I0/1 ");
    EXPECT_EQ(Host().PinLevel(12), 0);
    EXPECT_EQ(Host().PowerNotifications(), (std::vector<int>{0}));
}

INSTANTIATE_TEST_SUITE_P(Adapters, NandPowerUpSupplies,
                         ::testing::Values(SupplyCase{"Adapter55", 55, 0, false, true},
                                           SupplyCase{"Adapter55VihFirst", 55, 0x80000000u, true,
                                                      true},
                                           SupplyCase{"Adapter531", 531, 0, false, false},
                                           SupplyCase{"Adapter294", 294, 0, false, false}),
                         CaseName());

// ---- state-machine parameters ----

TEST_F(NandPowerUp, StateMachineParametersFollowTheGeometry)
{
    struct Case {
        u32 aleStyle;
        u32 addrBytes; // 0: refused
    };
    // Grouped by address bytes, not by style number: style 4 takes four bytes while style 3 takes
    // five. Style 8 is the first one refused.
    const Case cases[] = {{0, 3}, {1, 4}, {2, 4}, {4, 4}, {3, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 0}};
    // Set straight in the members, as InitAPIParams() has to pass these two values on unchanged.
    m_alg->m_SMWaitStates = 3;
    m_alg->m_uSdelayBusyPoll = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aleStyle);
        Host().RecordsClear();
        m_alg->m_AleStyle = c.aleStyle;
        NAND_API_PARMS p;
        // Filled with a pattern so that a field InitAPIParams() leaves unwritten does not hold the
        // expected value by chance.
        std::memset(&p, 0xA5, sizeof p);
        const int result = Host().Call([&] {
            m_alg->InitAPIParams(&p);
            return 0;
        });
        if (c.addrBytes == 0) {
            EXPECT_EQ(result, SimHost::kUnwound);
            EXPECT_TRUE(HasError(552, "m_AleStyle invalid"));
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(p.page_words, 2048u + 64u);
        EXPECT_EQ(p.addr_bytes, c.addrBytes);
        EXPECT_EQ(p.bus_width, 8u);
        EXPECT_EQ(p.wait_states, 3u);
        EXPECT_EQ(p.two_byte_read, 1); // reserved2 bit 0 of the device table
        EXPECT_EQ(p.busy_poll_delay, 150u);
    }
    // The loop ended on style 8, which is refused, so the style is put back before the next call.
    m_alg->m_AleStyle = alg_params.m_AleStyle;
    // InitAPIParams() reads this word afresh at each call, so the cleared bits count without
    // another Init().
    m_parms.reserved2 &= ~0x11u;
    NAND_API_PARMS p;
    m_alg->InitAPIParams(&p);
    EXPECT_EQ(p.two_byte_read, 0);
}

// ---- identification ----

struct IdCase {
    const char* name;
    std::vector<u8> id;
    // Address and expected value as the failure record reports them: the index of the first wrong
    // byte and the byte that should have been there, not the one read.
    u32 address;
    u32 expected;
};

class NandPowerUpIdMismatch : public NandPowerUp, public ::testing::WithParamInterface<IdCase>
{
};

TEST_P(NandPowerUpIdMismatch, FailsThatSocketOnlyAndTheOthersGoOn)
{
    Dev(3).IdSet(GetParam().id);
    Dev(1).FactoryBadSet(7);
    // Block 8 is bad only on the socket that drops out, so it must be missing from the primary
    // list.
    Dev(3).FactoryBadSet(8);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());

    ExpectOnlyFailure(IDCHECK, Bit(3), GetParam().address, GetParam().expected);
    EXPECT_EQ(LogLines("StdNand::IDCheckLoop()"),
              (std::vector<std::string>{"StdNand::IDCheckLoop(): failed on socket(s): 3, "}));

    EXPECT_EQ(PrimaryBad(), (std::vector<std::pair<u32, u8>>{{7, Bit(1)}}));
    EXPECT_TRUE(Logged("Skt3 bad blocks= <disabled> "));
    EXPECT_TRUE(Logged("Skt1 bad blocks= < 1> 7,"));
    // Socket 3 has mask 0x2, so 0xD remains active.
    EXPECT_EQ(Fpga().ActiveDutMask(), 0xF & ~Bit(3));
    ASSERT_EQ(PowerDown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bytes, NandPowerUpIdMismatch,
                         ::testing::Values(IdCase{"Manufacturer", {0x02, 0xDA}, 0, 0x01},
                                           IdCase{"Device", {0x01, 0xDC}, 1, 0xDA}),
                         CaseName());

TEST_F(NandPowerUp, EveryIdentifierWrongEndsTheScanWithoutSockets)
{
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).IdSet({0x01, 0x11});
    // Losing every socket to a wrong identifier is not an error: power-up returns normally, and
    // the scan just ends.
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    EXPECT_TRUE(Traced("No active sockets left!\n"));
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 0xF);
    // Each socket still gets its line, now marked as disabled.
    EXPECT_EQ(LogLines("Skt").size(), 4u);
    EXPECT_TRUE(Logged("Skt1 bad blocks= <disabled> "));
}

class NandPowerUpExtraIds : public NandPowerUp
{
protected:
    static NandSimOptions Options()
    {
        NandSimOptions o;
        o.device.id = {0x01, 0xDA, 0x10, 0x95, 0x44};
        return o;
    }
    NandPowerUpExtraIds() : NandPowerUp(Options()) {}
    // Gives the values expected after the manufacturer and device bytes; they match bytes three
    // and four of the simulated identifier.
    void Prepare() override
    {
        Host().OptionSet("extra ID: check extra IDs", 2);
        Host().OptionSet("extra ID: 1th ID value", 0x10);
        Host().OptionSet("extra ID: 2th ID value", 0x95);
    }
    // The answer comes out through a captured variable, since the value Host().Call() returns only
    // shows that the check did not unwind.
    bool IdCheck()
    {
        bool pass = false;
        EXPECT_EQ(Host().Call([&] {
            pass = m_alg->IDCheck();
            return 0;
        }),
                  0);
        return pass;
    }
};

TEST_F(NandPowerUpExtraIds, CheckedByTheHostsIdCheckOnly)
{
    // Only the fourth byte differs, 0x96 for 0x95, which the two-byte check of power-up cannot
    // see.
    Dev(2).IdSet({0x01, 0xDA, 0x10, 0x96});
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().SocketFailures().empty()); // power-up reads two bytes

    // True although socket 2 fails: the check answers false only when no socket passes.
    EXPECT_TRUE(IdCheck());
    // The address is 0xED00 plus the index among the extra bytes, so the second extra byte gives
    // 0xED01.
    ExpectOnlyFailure(IDCHECK, Bit(2), 0xED01u, 0x95u);
    EXPECT_TRUE(LogLines("StdNand::IDCheck").empty()); // no failing-socket line here

    // The other sockets pass again; a mismatch on every socket stops the check.
    Host().RecordsClear();
    EXPECT_TRUE(IdCheck());
    EXPECT_TRUE(Host().SocketFailures().empty());
    // Now the first extra byte is wrong, 0x11 for 0x10, which gives address 0xED00 below.
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).IdSet({0x01, 0xDA, 0x11});
    EXPECT_FALSE(IdCheck());
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].address, 0xED00u);
    ASSERT_EQ(PowerDown(), 0);
}

TEST_F(NandPowerUp, SafetyIdCheckCanBeClosed)
{
    Host().OptionSet("forcely close safety ID check", 1);
    // Init() runs again so that the option is taken up.
    ASSERT_EQ(Init(), 0);
    EXPECT_TRUE(Logged("safety ID check(what is designed to make sure the chip is properly"));
    // With the check on, this identifier fails the socket; here socket 3 has to stay in, and its
    // block 12 below proves that it was scanned.
    Dev(3).IdSet({0x01, 0xDC});
    Dev(3).FactoryBadSet(12);
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).StatsClear();

    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().SocketFailures().empty());
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).Stats().readIds, 0u) << socket;
    EXPECT_EQ(PrimaryBad(), (std::vector<std::pair<u32, u8>>{{12, Bit(3)}}));
    ASSERT_EQ(PowerDown(), 0);
}

TEST_F(NandPowerUp, SafetyIdCheckReadsEveryRoundAndEveryBlock)
{
    ASSERT_EQ(PowerUp(), 0);
    // 256 rounds at power-up, one read per scanned block.
    EXPECT_EQ(Dev(1).Stats().readIds, 256u + 64u);
    ASSERT_EQ(PowerDown(), 0);
}

// ---- busy sockets ----

TEST_F(NandPowerUp, SocketThatStaysBusyDropsOut)
{
    // The device never turns ready, so the socket is lost with a READ failure and not with an
    // identifier mismatch.
    Dev(2).FaultStuckBusy();
    Dev(1).FactoryBadSet(4);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, READ);
    EXPECT_EQ(Host().SocketFailures()[0].mask, Bit(2));
    EXPECT_EQ(PrimaryBad(), (std::vector<std::pair<u32, u8>>{{4, Bit(1)}}));
    EXPECT_TRUE(Logged("Skt2 bad blocks= <disabled> "));
    ASSERT_EQ(PowerDown(), 0);
    // Still the single record from power-up: a socket that has dropped out is not reported again
    // at power-down.
    EXPECT_EQ(Host().SocketFailures().size(), 1u);
}

TEST_F(NandPowerUp, EverySocketBusyIsAnError)
{
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).FaultStuckBusy();
    // Unlike wrong identifiers on every socket, which end quietly, this unwinds, and no scan
    // notification has been posted by then.
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Unknown error calling ResetDie"));
    EXPECT_TRUE(Host().ScanNotifications().empty());
}

TEST_F(NandPowerUp, BeforeInitializeIsAnError)
{
    // Builds the algorithm anew without Init(), undoing what SetUp() did.
    Destroy();
    ASSERT_TRUE(Build());
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Initialization failed"));
    // The check comes before any supply is switched, so the sockets stay without power.
    EXPECT_TRUE(Host().Supplies().empty());
}

// ---- dies ----

class NandPowerUpDies : public NandPowerUp
{
protected:
    static NandSimOptions Options()
    {
        NandSimOptions o;
        // Blocks are counted per die: two dies of 32 keep the device at 64 blocks.
        o.device.blocks = 32;
        o.device.dies = 2;
        o.device.dieIds = {{0x01, 0xDA}, {0x01, 0xDC}};
        return o;
    }
    NandPowerUpDies() : NandPowerUp(Options()) {}
    void Prepare() override
    {
        m_parms.reserved4 = 1u << 8; // two dies
        // Each entry holds the device identifier, the chip enable pin, and the first and last
        // block. Die 0 takes blocks 0 to 31 on pin 8, and die 1 takes 32 to 63 on pin 0x101.
        m_dies[0] = NandDieInfo{0xDA, 8, 0, 31, {}};
        m_dies[1] = NandDieInfo{0xDC, 0x101, 32, 63, {}};
        // Replaces the algorithm that the base fixture built, so that this one gets the die table;
        // SetUp() then initialises it.
        BuildWith([&] {
            return StdNand::CreateObj(&m_parms, _pins, _sects, &m_geo, &nandotp_info, m_dies, 0, 0,
                                      0, 0, 0, false);
        });
    }
    NandDieInfo m_dies[2];
};

TEST_F(NandPowerUpDies, EachDieIsScannedWithItsOwnChipEnableAndIdentifier)
{
    // Block numbers run on across the dies: 40 is block 8 of die 1, and 32, set below, is the
    // first block of die 1, right at the boundary.
    Dev(1).FactoryBadSet(40);
    Dev(2).FactoryBadSet(5);
    Dev(4).FactoryBadSet(32);
    ASSERT_EQ(PowerUp(), 0);
    EXPECT_TRUE(Host().Errors().empty());
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(PrimaryBad(),
              (std::vector<std::pair<u32, u8>>{{5, Bit(2)}, {32, Bit(4)}, {40, Bit(1)}}));
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();
    int lows = 0;
    for (const SimPinEvent& e : Host().PinEvents())
        if (e.kind == 'L' && e.pin == 0x101 && e.level == 0)
            ++lows;
    EXPECT_GT(lows, 0);
    EXPECT_EQ(Host().PinLevel(0x101), 1); // die 1 deselected at the end
    // The device identifier in the shared table follows the selected die, so it has to be back at
    // die 0's value after the scan.
    EXPECT_EQ(m_parms.device_id, 0xDA);   // die 0 selected again
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
}

TEST_F(NandPowerUpDies, WrongIdentifierOfTheSecondDieFailsTheSocket)
{
    Dev(4).IdSet({0x01, 0xDA}); // both dies answer die 0's identifier
    ASSERT_EQ(PowerUp(), 0);
    // Die 0 passes, as its identifier is right; the failure comes from the device byte of die 1,
    // where 0xDC was expected.
    ExpectOnlyFailure(IDCHECK, Bit(4), 1u, 0xDCu);
    ASSERT_EQ(PowerDown(), 0);
}

TEST_F(NandPowerUp, TwoDiesNeedADieTable)
{
    // The algorithm was built without a die table, and changing the word now is enough because
    // Init() checks it again.
    m_parms.reserved4 = 1u << 8;
    EXPECT_EQ(Init(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Error: No die info while die numbers > 1"));
}

// ---- blocks the scheme adds ----

class NandPowerUpMarkBad : public NandPowerUp
{
protected:
    // The lists are set here and not in Prepare(), since m_scheme exists only after the base
    // SetUp() has run.
    void SetUp() override
    {
        NandPowerUp::SetUp();
        Dev(1).FactoryBadSet(2);
        // The lists go by socket index, which is 4 minus the host socket: index 3 is socket 1 and
        // index 1 is socket 3.
        m_scheme->markLists[3] = {12, 30}; // host socket 1
        m_scheme->markLists[1] = {30};     // host socket 3
    }
};

TEST_F(NandPowerUpMarkBad, ListedBlocksJoinThePrimaryArrayAndTheReports)
{
    m_scheme->markResult = 1;
    ASSERT_EQ(PowerUp(), 0);
    // Block 30 is listed for sockets 1 and 3, so its entry is 0x8 | 0x2 = 0xA.
    EXPECT_EQ(PrimaryBad(), (std::vector<std::pair<u32, u8>>{
                                {2, Bit(1)}, {12, Bit(1)}, {30, Bit(1) | Bit(3)}}));
    EXPECT_EQ(m_scheme->reports,
              (std::vector<Report>{{Bit(1), 2}, {Bit(1), 12}, {static_cast<u16>(Bit(1) | Bit(3)), 30}}));
    ASSERT_NE(m_alg->m_pKnownBadBlockInfo_p, nullptr); // the scan's own result
    // This array keeps the scan result without the listed blocks: block 2 was found on the device,
    // while 12 and 30 came from the scheme alone.
    EXPECT_EQ(m_alg->m_pKnownBadBlockInfo_p[2], Bit(1));
    EXPECT_EQ(m_alg->m_pKnownBadBlockInfo_p[12], 0);
    EXPECT_EQ(m_alg->m_pKnownBadBlockInfo_p[30], 0);

    // Answer 1: the rescan takes the listed blocks too.
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_EQ(m_alg->m_pKnownBadBlockInfo_p, nullptr);
    EXPECT_EQ(m_scheme->cleanUps, 1);
}

TEST_F(NandPowerUpMarkBad, BlocksLeftUnmarkedShowAtPowerDownUnlessReading)
{
    m_scheme->markResult = 0;
    ASSERT_EQ(PowerUp(), 0);
    ASSERT_EQ(PowerDown(), 0);
    // The devices carry no marks on blocks 12 and 30, so the rescan finds 0x0 there. Block 2 is
    // really bad and matches.
    EXPECT_EQ(LogLines("Inconsistent"),
              (std::vector<std::string>{"Inconsistent Bad Block Info: Block 12 was 0x8, now it's 0x0",
                                        "Inconsistent Bad Block Info: Block 30 was 0xA, now it's 0x0"}));
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    // Both blocks are merged into one record: 0x8 from block 12 and 0xA from block 30 give 0xA.
    EXPECT_EQ(Host().SocketFailures()[0].mask, Bit(1) | Bit(3));

    Host().RecordsClear();
    // The inconsistency failed sockets 1 and 3, so all sockets are enabled again before the next
    // power-up.
    for (int socket = 1; socket <= 4; ++socket)
        Host().SocketStateDirect(socket, SKT_ENABLE);
    ASSERT_EQ(PowerUp(), 0);
    // While this flag is set, the same difference is not reported. Power-down clears the flag, so
    // it covers a single cycle.
    m_alg->m_bReading = true;
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_FALSE(m_alg->m_bReading);
}

TEST_F(NandPowerUpMarkBad, SecondPowerUpWithoutPowerDownIsAnError)
{
    m_scheme->markResult = 1;
    ASSERT_EQ(PowerUp(), 0);
    // The first power-up left m_pKnownBadBlockInfo_p allocated, and power-down is what releases
    // it; a second power-up refuses to overwrite it.
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Memory Leak Detected"));
    ASSERT_EQ(PowerDown(), 0);
}

TEST_F(NandPowerUpMarkBad, ListedBlockPastTheDeviceIsRefused)
{
    m_scheme->markResult = 1;
    m_scheme->markLists[3] = {12, 64};
    EXPECT_EQ(PowerUp(), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "Block to mark bad 64 on Skt1 out of range"));
    // Block 12 is valid and stands first in the list, yet it is not taken either: the range is
    // checked before any block is added.
    EXPECT_EQ(Primary(12), 0); // nothing taken
    ASSERT_EQ(PowerDown(), 0);
}

// ---- power-down ----

TEST_F(NandPowerUp, BlockThatTurnsBadIsReportedOnceWithBothMasks)
{
    Dev(1).FactoryBadSet(20);
    Dev(3).FactoryBadSet(6);
    ASSERT_EQ(PowerUp(), 0);
    // Socket 2 joins socket 1 on block 20 after the first scan, so the mask goes from 0x8 to 0xC.
    // Block 6 of socket 3 does not change and must not be reported.
    Dev(2).FactoryBadSet(20);
    Host().RecordsClear();

    ASSERT_EQ(PowerDown(), 0);
    EXPECT_EQ(LogLines("Inconsistent"),
              (std::vector<std::string>{"Inconsistent Bad Block Info: Block 20 was 0x8, now it's 0xC"}));
    // Only the newly bad socket fails, mask 0x4; socket 1 had the block bad from the start.
    ExpectOnlyFailure(READ, Bit(2), 0u, 0u);
    EXPECT_TRUE(Host().SocketFailed(2));
    EXPECT_FALSE(Host().SocketFailed(1));
    EXPECT_EQ(Host().SupplyLevel('C'), 0);
}

TEST_F(NandPowerUp, NoRescanWhenImageMarksAreNotChecked)
{
    Host().OptionSet("Check BB Marker In DataFile", 0);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(PowerUp(), 0);
    // Would be an inconsistency if the rescan ran, so the silence below shows that it did not.
    Dev(2).FactoryBadSet(20);
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Host().SupplyLevel('C'), 0);
}

TEST_F(NandPowerUp, NoRescanWhenTheHostAsksToStop)
{
    ASSERT_EQ(PowerUp(), 0);
    Dev(2).FactoryBadSet(20);
    // Counted from the checks already made, so the very next one, during power-down, answers stop.
    Host().StopAtCheckSet(Host().SysEvtChecks() + 1);
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_FALSE(Logged("Inconsistent Bad Block Info"));
    EXPECT_EQ(Host().ScanNotifications(), (std::vector<int>{0, 1}));
}

TEST_F(NandPowerUp, BitErrorCountersWithDebugMessages)
{
    Host().OptionSet("Debug Messages in Eventlog", 1);
    ASSERT_EQ(PowerUp(), 0);
    // Each counter gets its own value, 10 * s + k, so a swapped socket or column shows up. Index 2
    // with k = 1 holds 21 and prints as 2:021 on the line of socket 2.
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            m_alg->m_BitErrorHistogram[s][k] = static_cast<u32>(10 * s + k);
    ASSERT_EQ(PowerDown(), 0);
    EXPECT_EQ(LogLines("BitErrors"),
              (std::vector<std::string>{"BitErrors Skt4-> 1:000 2:001 3:002 4:003",
                                        "BitErrors Skt3-> 1:010 2:011 3:012 4:013",
                                        "BitErrors Skt2-> 1:020 2:021 3:022 4:023",
                                        "BitErrors Skt1-> 1:030 2:031 3:032 4:033"}));
    // A power-up starts the counters and the budgets afresh.
    ASSERT_EQ(PowerUp(), 0);
    // Held 33 before this power-up, so zero proves the reset.
    EXPECT_EQ(m_alg->m_BitErrorHistogram[3][3], 0u);
    EXPECT_EQ(m_alg->m_pErrorBitsAllowLeftPerChip[2], 0x0FFFFFFF);
    EXPECT_EQ(m_alg->m_pdwErrorBitsAllowLeftInBlock[1], 0xFFFFFFFFu);
    ASSERT_EQ(PowerDown(), 0);
}

} // namespace
