// The OTP area on the simulated programmer: StdNand's own forms (standard page commands on
// the OTP rows) and the two command families of the MT29F class.
#include <cstdio>
#include <string>
#include <vector>

#include "nand/StdNand_MT29FOTP.h"
#include "nand_otp_fixture.h"

namespace {

// ---- the MT29F command families ----

struct FamilyCase {
    const char* name;
    bool defined;
    // Read only when defined is true; otherwise Family() clears the option and this value goes
    // unused.
    s32 value;
    bool otpMode; // the mode family: 0x29 0x17 0x04 0x19 ... 0xFF
};

// An option set to 0 must behave like an absent one, so the first two cases expect the same
// results. Only a nonzero value selects the mode family.
const FamilyCase kFamilies[] = {
    {"Undefined", false, 0, false},
    {"DefinedZero", true, 0, false},
    {"DefinedNonzero", true, 1, true},
};

class NandMt29Family : public OtpTest<StdNand_MT29FOTP>,
                       public ::testing::WithParamInterface<FamilyCase>
{
protected:
    // Runs before BuildAs() and Init() in SetUp(), so the option is in place whichever of the two
    // reads it.
    void Prepare() override { Family(GetParam().defined, GetParam().value); }
    // Expected mode entries per device for one operation. It holds only when the counters were
    // cleared just before that operation, as SetUp() and StatsClear() do.
    u32 Entries() const { return GetParam().otpMode ? 1 : 0; }
};

TEST_P(NandMt29Family, ProgramVerifyReadAndBlankCheck)
{
    // Sectors 0x802 and 0x803 are OTP pages 2 and 3: a page number is the sector minus
    // kOtpSector0.
    OtpWindow w(kOtpSector0 + 2, 2);
    w.Fill(kOtpSector0 + 2, 1);
    // With seeds 1 and 0x80 the two pages differ by 0x7F at every offset, so swapped rows cannot
    // compare equal.
    w.Fill(kOtpSector0 + 3, 0x80);

    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    for (int socket = 1; socket <= 4; ++socket) {
        const SimNandDevice& d = Dev(socket);
        EXPECT_EQ(d.OtpPageGet(2), w.SectorBytes(kOtpSector0 + 2)) << "socket " << socket;
        EXPECT_EQ(d.OtpPageGet(3), w.SectorBytes(kOtpSector0 + 3)) << "socket " << socket;
        // Pages 1 and 4 border the programmed pair and must stay blank, which catches a row that
        // is off by one on either side.
        EXPECT_EQ(d.OtpPageGet(1), Blank());
        EXPECT_EQ(d.OtpPageGet(4), Blank());
        EXPECT_FALSE(d.PageProgrammed(0, 2)) << "the main array is not the OTP area";
        EXPECT_EQ(d.Stats().otpPrograms, 2u);
        // One entry covers both pages: the mode is entered once per call, not once per sector.
        EXPECT_EQ(d.Stats().otpModeEntries, Entries());
    }
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::ProgramOTP() sector #2\n"));
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::ProgramOTP() sector #3\n"));

    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0);
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::VerifyOTP() sector #3\n"));

    // The window starts as 0x00 instead of the pattern, so a read that leaves bytes unwritten
    // fails the comparison below.
    OtpWindow back(kOtpSector0 + 2, 2, 0x00);
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(back.info); }), 0);
    EXPECT_EQ(back.bytes, w.bytes);
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::ReadOTP() sector #2\n"));
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();

    // The first programmed word of page 2 is the first that is not blank.
    EXPECT_EQ(Run([&] { return Alg().BlankCheckOTP(); }), 6);
    // All four devices hold the same data and fail at the same word, so the host gets a single
    // record with all four mask bits.
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(f.op, BLANKCHECK);
    EXPECT_EQ(f.mask, 0x0F);
    EXPECT_EQ(f.address, 2u); // block 0, page 2, word 0
    // The record carries the expected blank word, not what was read: page 2 begins with its seed,
    // 0x01. The value is 0xFFFF even on this 8-bit bus.
    EXPECT_EQ(f.value, 0xFFFFu);
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::BlankCheckOTP()\n"));
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::BlankCheck()  BlankCheck OTP pages finished\n"));
}

TEST_P(NandMt29Family, WindowWithoutOtpSectorsOnlyEntersAndLeavesTheMode)
{
    // Sector 0 lies below kOtpSector0, so no sector of this window belongs to the OTP area.
    OtpWindow main(0, 1);
    // 0x29 0x17 0x04 0x19; 0xFF and the status read of its ready wait.
    const u64 commands = GetParam().otpMode ? 6 : 0;
    // The log has to be on for the empty-log check below to mean anything.
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).OpLogEnable(true);
    for (int op = 0; op < 3; ++op) {
        // Cleared in each round so that every operation is held to its own six commands; running
        // totals would reach 12 and 18.
        StatsClear();
        const int result = Run([&] {
            return op == 0 ? Alg().ProgramOTP(main.info)
                           : op == 1 ? Alg().VerifyOTP(main.info) : Alg().ReadOTP(main.info);
        });
        EXPECT_EQ(result, 0) << "op " << op;
        for (int socket = 1; socket <= 4; ++socket) {
            const SimNandStats& st = Dev(socket).Stats();
            EXPECT_EQ(st.commands, commands) << "op " << op;
            EXPECT_EQ(st.addressCycles, 0u);
            EXPECT_EQ(st.dataWrites, 0u);
            EXPECT_EQ(st.otpModeEntries, Entries());
            EXPECT_TRUE(Dev(socket).OpLog().empty()) << "no page read or programmed";
        }
    }
    EXPECT_EQ(Violations(), 0u);
}

// Protects all four devices first, then shows that a program attempt fails on each of them and
// changes nothing.
TEST_P(NandMt29Family, ProtectThenProgramIsRefused)
{
    ASSERT_EQ(Run([&] { return Alg().Protect(); }), 0);
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_TRUE(Dev(socket).OtpProtected());
        EXPECT_EQ(Dev(socket).Stats().otpProtects, 1u);
        EXPECT_EQ(Dev(socket).Stats().otpModeEntries, Entries());
    }
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::Protect()\n"));
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::Protect() Done\n"));
    EXPECT_TRUE(Host().SocketFailures().empty());

    OtpWindow w(kOtpSector0 + 5, 1);
    w.Fill(kOtpSector0 + 5, 3);
    // The result is 6 because no socket is left to go on with. When only one of four sockets is
    // protected, the same call returns 0.
    EXPECT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 6);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(f.op, PROGRAM);
    EXPECT_EQ(f.mask, 0x0F);
    // A refused program is recorded at address 0, not at page 5; verify and blank check records do
    // carry the place of the mismatch.
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(f.value, StdNand_MT29FOTP::kProgramStatus);
    EXPECT_TRUE(Logged("MT29OTP pages are protected."));
    // The status alone would not show that the array was spared, so the stored page is compared on
    // each device.
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).OtpPageGet(5), Blank());
    EXPECT_EQ(Violations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, NandMt29Family, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& i) {
                             // The name becomes the last part of the test name, as in
                             // Families/NandMt29Family.ProtectThenProgramIsRefused/DefinedZero.
                             // GoogleTest needs it unique and made of letters, digits or
                             // underscores.
                             return std::string(i.param.name);
                         });

// Tests that need just one command family run on the mode family, with the option set to 1.
class NandMt29 : public OtpTest<StdNand_MT29FOTP>
{
protected:
    void Prepare() override { Family(true, 1); }
};

TEST_F(NandMt29, ProtectedSocketFailsAloneTheOthersAreProgrammed)
{
    Dev(2).OtpProtectSet(true);
    OtpWindow w(kOtpSector0 + 6, 1);
    w.Fill(kOtpSector0 + 6, 9);
    // The call returns 0 although socket 2 failed: the result covers the operation as a whole, and
    // the failed socket shows only in the host's failure records.
    EXPECT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, PROGRAM);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 1u << SimProgrammer::SocketIndex(2));
    EXPECT_TRUE(Host().SocketFailed(2));
    EXPECT_TRUE(Logged("MT29OTP pages are protected."));
    EXPECT_EQ(Dev(2).OtpPageGet(6), Blank());
    // The failure of socket 2 must not cut the programming of the others short.
    for (int socket : {1, 3, 4})
        EXPECT_EQ(Dev(socket).OtpPageGet(6), w.SectorBytes(kOtpSector0 + 6));
}

TEST_F(NandMt29, VerifyReportsTheMismatchingWordOfTheSocket)
{
    OtpWindow w(kOtpSector0 + 7, 1);
    w.Fill(kOtpSector0 + 7, 5);
    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    std::vector<u8> page = Dev(3).OtpPageGet(7);
    // One bit is flipped in the stored copy of device 3 after programming, so exactly one word on
    // one socket differs from the image.
    page[100] ^= 0x10;
    Dev(3).OtpPageSet(7, page.data());

    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0); // the others go on
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(f.op, VERIFY);
    EXPECT_EQ(f.mask, 1u << SimProgrammer::SocketIndex(3));
    // The address is the page plus the word, here 7 + 100 = 107.
    EXPECT_EQ(f.address, 7u + 100u);
    // The value is the image byte, not the byte read: (5 + 100 * 7) mod 256 is 0xC1, while the
    // device now answers 0xD1.
    EXPECT_EQ(f.value, w.Sector(kOtpSector0 + 7)[100]);
}

TEST_F(NandMt29, ReadTakesSelectedRowsUnlessAllRowsAreAsked)
{
    OtpWindow w(kOtpSector0 + 8, 2);
    w.Fill(kOtpSector0 + 8, 11);
    w.Fill(kOtpSector0 + 9, 12);
    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    // Deselected only after programming, so page 9 does hold data and a read that skips it can be
    // told from a read of an empty page.
    Host().SectorSelectDirect(1, kOtpSector0 + 9, false);

    OtpWindow selected(kOtpSector0 + 8, 2, 0x00);
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(selected.info); }), 0);
    EXPECT_EQ(selected.SectorBytes(kOtpSector0 + 8), w.SectorBytes(kOtpSector0 + 8));
    // A skipped row leaves its part of the window untouched, so the 0x00 fill is still there.
    EXPECT_EQ(selected.SectorBytes(kOtpSector0 + 9), std::vector<u8>(kSectorBytes, 0x00));

    OtpWindow all(kOtpSector0 + 8, 2, 0x00);
    // The second argument makes the read ignore the sector selection, and page 9 arrives although
    // it is still deselected.
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(all.info, true); }), 0);
    EXPECT_EQ(all.bytes, w.bytes);
}

TEST_F(NandMt29, ForcedBlankCheckTakesUnselectedRows)
{
    // A page blank but for word 3 goes into every device, so the forced check further down has
    // exactly one place to report.
    std::vector<u8> page = Blank();
    page[3] = 0x00;
    for (int socket = 1; socket <= 4; ++socket)
        Dev(socket).OtpPageSet(10, page.data());
    Host().SectorSelectDirect(1, kOtpSector0 + 10, false);
    // Row 10 is not blank, yet the check passes because the row is deselected.
    EXPECT_EQ(Run([&] { return Alg().BlankCheckOTP(); }), 0);
    EXPECT_TRUE(Host().SocketFailures().empty());

    Host().OptionSet("Force OTP Blank Check", 1);
    // Init() runs again so that the option set above is taken up before the second check.
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(Run([&] { return Alg().BlankCheckOTP(); }), 6);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    // Page 10 plus word 3 gives address 13.
    EXPECT_EQ(Host().SocketFailures()[0].address, 10u + 3u);
}

// The number after `prefix` in each line, in hex.
std::vector<u32> Counts(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<u32> counts;
    for (const std::string& line : lines) {
        // Each line must be at least as long as the prefix, since the pointer steps over it
        // without a check. A line with no hex number after the prefix adds nothing, so the size of
        // the result counts parsed lines only.
        unsigned v = 0;
        if (std::sscanf(line.c_str() + prefix.size(), "%x", &v) == 1)
            counts.push_back(v);
    }
    return counts;
}

TEST_F(NandMt29, ModeEntryAndProgramPostTheirCountEveryEighthCall)
{
    OtpWindow main(0, 1);
    // Any 16 calls in a row contain exactly two whose number leaves 1 when divided by 8, so the
    // test does not depend on calls counted before it. After five earlier calls these are numbers
    // 6 to 21, and the posts come at 9 and 17, the latter printed as 11 in hex.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(Run([&] { return Alg().ProgramOTP(main.info); }), 0);

    const std::string entering = "Entering OTP- 0x29, 0x17, 0x04, 0x19  ";
    const std::vector<u32> entries = Counts(LogLines(entering), entering);
    ASSERT_EQ(entries.size(), 2u);
    // Only the distance between the posts is fixed; the first number may vary with earlier calls.
    EXPECT_EQ(entries[1], entries[0] + 8);
    EXPECT_EQ(entries[0] % 8, 1u); // the first, the ninth ... call

    const std::string program = "ProgramOTP OTP 1 ";
    const std::vector<u32> programs = Counts(LogLines(program), program);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[1], programs[0] + 8);
    EXPECT_EQ(programs[0] % 8, 1u);
}

TEST_F(NandMt29, WindowWithoutTheSectorsBytesIsRefused)
{
    OtpWindow w(kOtpSector0 + 11, 1);
    w.Fill(kOtpSector0 + 11, 1);
    w.info.buf_last = w.info.buf + 100; // claims the sector, holds 101 bytes of it
    // The error leaves the call by unwinding, so no ordinary result comes back and the cause is
    // read from the host's error record.
    EXPECT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), SimHost::kUnwound);
    ASSERT_FALSE(Host().Errors().empty());
    EXPECT_EQ(Host().Errors()[0].code, 40u);
    EXPECT_EQ(Host().Errors()[0].file, "StdNand_MT29FOTP.cpp");
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_EQ(Dev(socket).OtpPageGet(11), Blank());
        // The window is refused before any page is programmed, not partway through the sector.
        EXPECT_EQ(Dev(socket).Stats().otpPrograms, 0u);
        // SetUp() cleared the counters, so this one reset belongs to the refused call: the mode is
        // left even when the operation ends by an error.
        EXPECT_EQ(Dev(socket).Stats().resets, 1u) << "the OTP mode is left";
    }
}

// A 16-bit device: bus words are the big-endian values of byte pairs.
class NandMt29Wide : public OtpTest<StdNand_MT29FOTP>
{
protected:
    // The simulated device gets its wide bus here, and Prepare() has to describe the same bus in
    // the tables; the two must agree.
    NandMt29Wide() : OtpTest(NandWideBusOptions()) {}
    void Prepare() override
    {
        Family(true, 1);
        m_parms.data_width = 16;
        // 1024 + 32 words of two bytes are 2112 bytes, or 0x840, so a page still fills one sector
        // of kSectorBytes.
        m_geo.main_words = 1024;
        m_geo.spare_words = 32;
    }
};

TEST_F(NandMt29Wide, ProgramVerifyAndReadKeepTheByteOrder)
{
    OtpWindow w(kOtpSector0 + 12, 1);
    // The pattern starts 0x21, 0x28, so the first bus word is 0x2128; the two bytes differ, and
    // swapping them would show.
    w.Fill(kOtpSector0 + 12, 0x21);
    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    // The stored bytes are compared directly, because a swap made both when programming and when
    // reading would cancel out in the round trip below.
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).OtpPageGet(12), w.SectorBytes(kOtpSector0 + 12));
    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0);
    OtpWindow back(kOtpSector0 + 12, 1, 0x00);
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(back.info); }), 0);
    EXPECT_EQ(back.bytes, w.bytes);
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();
}

// The 64-bit family has no sector table: the OTP sector is found in the sector groups.
class NandMt29Groups : public NandTest
{
};

TEST_F(NandMt29Groups, SectorGroupsPlaceTheOtpSector)
{
    // The first entry's 2048 equals kOtpSector0, so the OTP sectors fall in the second group,
    // whose 0x840 equals kSectorBytes.
    DEVSECTORGROUPS groups[] = {{2048, 0, 0x21000}, {64, 0, 0x840}, {0, 0, 0}};
    DEVPARMS_64 parms64{};
    Host().OptionSet("MT29FCMD", 1);
    ASSERT_NE(BuildWith([&] {
                  return StdNand_MT29FOTP::CreateObj(&m_parms, _pins, groups, &m_geo, &nandotp_info,
                                                     nullptr, &parms64, ALGO_TYPE_KIND5, 0, 0, 0,
                                                     0, 0, false);
              }),
              nullptr);
    EXPECT_EQ(m_alg->GetDevSectors(), nullptr);
    EXPECT_EQ(m_alg->AlgoTypeGet(), ALGO_TYPE_KIND5);
    ASSERT_EQ(Init(), 0);
    // This fixture does not derive from OtpTest, so the power-on steps of its SetUp() are repeated
    // here.
    PowerAll();
    m_prog.Clock().AdvanceNs(kPowerOnNs);

    // The window takes its byte addresses from _sects, so the place the algorithm works out from
    // the groups has to agree with that table.
    OtpWindow w(kOtpSector0 + 13, 1);
    w.Fill(kOtpSector0 + 13, 0x44);
    auto* alg = static_cast<StdNand_MT29FOTP*>(m_alg);
    EXPECT_EQ(Host().Call([&] { return alg->ProgramOTP(w.info); }), 0);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(m_prog.Device(socket).OtpPageGet(13), w.SectorBytes(kOtpSector0 + 13));
}

// ---- StdNand's own forms ----

class NandOtpBase : public OtpTest<StdNand>
{
};

TEST_F(NandOtpBase, RowsTakeTheStandardPageCommands)
{
    OtpWindow w(kOtpSector0 + 1, 2);
    w.Fill(kOtpSector0 + 1, 0x31);
    w.Fill(kOtpSector0 + 2, 0x62);

    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    for (int socket = 1; socket <= 4; ++socket) {
        // The base algorithm knows no OTP command: the rows' block and page are written.
        EXPECT_EQ(Dev(socket).PageGet(0, 1), w.SectorBytes(kOtpSector0 + 1));
        EXPECT_EQ(Dev(socket).PageGet(0, 2), w.SectorBytes(kOtpSector0 + 2));
        EXPECT_EQ(Dev(socket).Stats().otpPrograms, 0u);
    }
    // One call per programmed row; the test below deselects one of its two rows and counts one.
    EXPECT_EQ(Host().DelayBCalls(), 2u);
    EXPECT_TRUE(Traced("StdNand::ProgramOTP() sector #1\n"));

    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0);
    EXPECT_TRUE(Traced("StdNand_MT29FOTP::VerifyOTP() sector #2\n"));

    OtpWindow back(kOtpSector0 + 1, 2, 0x00);
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(back.info); }), 0);
    EXPECT_EQ(back.bytes, w.bytes);
    EXPECT_EQ(Host().DelayACalls(), 1u); // before the first row only
    EXPECT_TRUE(Host().SocketFailures().empty());
    EXPECT_EQ(Violations(), 0u) << Dev(1).LastViolation();

    // The base class answers 3 where the MT29F class answers 6 for the same finding.
    EXPECT_EQ(Run([&] { return Alg().BlankCheckOTP(); }), 3);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, BLANKCHECK);
    // Page 1, word 0: the first programmed row already fails at its first byte, 0x31.
    EXPECT_EQ(Host().SocketFailures()[0].address, 1u);
    EXPECT_EQ(Host().SocketFailures()[0].value, 0xFFFFu);
    EXPECT_TRUE(Traced("StdNand::BlankCheckOTP()\n"));
    EXPECT_TRUE(Traced("StdNand::BlankCheck()  BlankCheck OTP pages finished\n"));
}

TEST_F(NandOtpBase, UnselectedRowsAreSkippedAndMismatchesReported)
{
    OtpWindow w(kOtpSector0 + 3, 2);
    w.Fill(kOtpSector0 + 3, 0x13);
    w.Fill(kOtpSector0 + 4, 0x14);
    // Deselected before programming, so row 4 must be left out by both the program and the verify
    // below.
    Host().SectorSelectDirect(1, kOtpSector0 + 4, false);
    ASSERT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    EXPECT_EQ(Host().DelayBCalls(), 1u);
    EXPECT_FALSE(Dev(1).PageProgrammed(0, 4));

    std::vector<u8> page = Dev(4).PageGet(0, 3);
    // The image byte here is 0x13 + 17 * 7 = 0x8A, so 0x00 is sure to differ.
    page[17] = 0x00;
    Dev(4).PageSet(0, 3, page.data());
    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, VERIFY);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 1u << SimProgrammer::SocketIndex(4));
    // Page 3 plus word 17 gives address 20.
    EXPECT_EQ(Host().SocketFailures()[0].address, 3u + 17u);
}

TEST_F(NandOtpBase, ProtectionOperationsAnswerZero)
{
    EXPECT_EQ(Run([&] { return Alg().Protect(); }), 0);
    EXPECT_EQ(Run([&] { return Alg().VerifySecProt(); }), 0);
    EXPECT_EQ(Run([&] { return Alg().ReadSecProt(); }), 0);
    EXPECT_TRUE(Traced("StdNand::Protect()\n"));
    // SetUp() cleared the counters, so zero means that none of the three calls sent anything to a
    // device.
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).Stats().commands, 0u);
}

class NandOtpNone : public OtpTest<StdNand>
{
protected:
    // Swapped before BuildAs() passes m_otp to CreateObj(), so the algorithm is built with the
    // empty description.
    void Prepare() override { m_otp = &m_none; }
    NAND_OTP_Info m_none{};
};

TEST_F(NandOtpNone, DeviceWithoutOtpRowsDoesNothing)
{
    // Sector 0x800 is an OTP sector elsewhere, so the missing commands come from the zeroed
    // description and not from the choice of window.
    OtpWindow w(kOtpSector0, 1);
    EXPECT_EQ(Run([&] { return Alg().ProgramOTP(w.info); }), 0);
    EXPECT_EQ(Run([&] { return Alg().VerifyOTP(w.info); }), 0);
    EXPECT_EQ(Run([&] { return Alg().ReadOTP(w.info); }), 0);
    EXPECT_EQ(Run([&] { return Alg().BlankCheckOTP(); }), 0);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).Stats().commands, 0u);
}

} // namespace
