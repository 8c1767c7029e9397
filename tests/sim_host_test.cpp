/*
 * Checks the simulated host that module code calls: options, logs, error reports, memory, sector
 * selection, image data, sockets and supplies. Each test builds its own host, directly or inside a
 * SimProgrammer, so no record carries over from one test to the next. The tests set up state with
 * the setters, make the calls the module would make, then read back the answers and the recorded
 * lists. With a SimProgrammer the same calls reach further: a socket state changes the FPGA's
 * active mask and a supply powers the devices. Counts and list indexes run from the start of a
 * test, so a call added in the middle shifts the later expectations.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/RegAccess.h"
#include "sim/SimHost.h"
#include "sim/SimProgrammer.h"

namespace {

TEST(SimHostOptions, IntegerOptionsByExactNameWriteOnlyWhenDefined)
{
    SimHost host;
    host.OptionSet("Bad block handling type", 7);
    host.OptionSet("Verify After Programming", 0);

    // The preset 99 matches neither option value, so a written 0 can be told from a variable that
    // was left alone.
    s32 v = 99;
    EXPECT_NE(host.SpecialFeatureGet("Bad block handling type", &v), 0);
    EXPECT_EQ(v, 7);
    v = 99;
    EXPECT_NE(host.SpecialFeatureGet("Verify After Programming", &v), 0);
    EXPECT_EQ(v, 0);
    // Near misses are not the option; the caller's preset stays.
    for (const char* name : {"Bad block handling type ", "bad block handling type", "Bad block", ""}) {
        v = 99;
        EXPECT_EQ(host.SpecialFeatureGet(name, &v), 0) << name;
        EXPECT_EQ(v, 99) << name;
    }
    EXPECT_EQ(host.SpecialFeatureGet(nullptr, &v), 0);
    host.OptionClear("Bad block handling type");
    EXPECT_EQ(host.SpecialFeatureGet("Bad block handling type", &v), 0);
}

// Every name the module asks for is recorded, defined by the job or not.
TEST(SimHostOptions, NamesAskedAreRecorded)
{
    SimHost host;
    // This key is spelled with one m and the query below with two. The expected set holds the
    // queried spelling, which shows that the record comes from the look-ups and not from the
    // definitions.
    host.OptionSet("Verify After Programing", 1);
    host.OptionSet("Bad block handling type", 1);
    s32 v = 0;
    char* text = nullptr;
    host.SpecialFeatureGet("Bad block handling type", &v);
    host.SpecialFeatureGet("Verify After Programming", &v);
    host.SpecialFeatureStrGet("Partition name", &text);
    EXPECT_EQ(host.OptionsAsked(),
              (std::set<std::string>{"Bad block handling type", "Verify After Programming", "Partition name"}));
}

TEST(SimHostOptions, TextAndByteOptionsAndJobStrings)
{
    SimHost host;
    host.OptionStrSet("MTK: Rmark pattern", "AB");
    host.OptionBytesSet("bytes", {0x00, 0xFF, 0x10});
    char* p = nullptr;
    ASSERT_NE(host.SpecialFeatureStrGet("MTK: Rmark pattern", &p), 0);
    EXPECT_STREQ(p, "AB");
    ASSERT_NE(host.SpecialFeatureStrGet("bytes", &p), 0);
    // The value starts with a zero byte, so a string comparison would stop at once; the bytes are
    // checked by index instead.
    EXPECT_EQ(static_cast<u8>(p[0]), 0x00);
    EXPECT_EQ(static_cast<u8>(p[1]), 0xFF);
    EXPECT_EQ(static_cast<u8>(p[2]), 0x10);
    // Cleared first, because a failed look-up has to leave the caller's pointer as it was. The
    // shorter name is a prefix of a defined one and still does not match.
    p = nullptr;
    EXPECT_EQ(host.SpecialFeatureStrGet("MTK: Rmark", &p), 0);
    EXPECT_EQ(p, nullptr);

    host.JobStringSet(18, "4096");
    EXPECT_STREQ(host.JobStringGet(18), "4096");
    EXPECT_EQ(host.JobStringGet(17), nullptr);
    host.JobOptionSet(8, 1);
    EXPECT_EQ(host.JobOptionGet(8), 1);
    EXPECT_EQ(host.JobOptionGet(9), 0);
    EXPECT_EQ(host.JobTypeGet(), 1);
}

TEST(SimHostRecords, EventLogFlagsLinesOver85Characters)
{
    SimHost host;
    const std::string at85(85, 'x');
    host.EventLogPost(at85.c_str());
    host.EventLogPost((at85 + "\n").c_str()); // the line end does not count
    EXPECT_TRUE(host.EventLogTooLong().empty());
    host.EventLogPost((at85 + "y").c_str());
    ASSERT_EQ(host.EventLogTooLong().size(), 1u);
    EXPECT_EQ(host.EventLog().size(), 3u);
    // The search matches part of a line: "xy" occurs only where the 85 x's meet the added y.
    EXPECT_TRUE(host.EventLogHas("xy"));
}

TEST(SimHostRecords, ErrorReportRecordsThenUnwindsUnlessSetToReturn)
{
    SimHost host;
    int after = 0;
    // Call is the boundary that an error report unwinds to. ErrorRaise does not come back here, so
    // the assignment after it is skipped and Call answers kUnwound instead of the lambda's 0.
    const int r = host.Call([&] {
        host.ErrorRaise(553, 120, "StdNand.cpp", "Missing parameter: x");
        after = 1;
        return 0;
    });
    EXPECT_EQ(r, SimHost::kUnwound);
    EXPECT_EQ(after, 0);
    ASSERT_EQ(host.Errors().size(), 1u);
    EXPECT_EQ(host.Errors()[0].code, 553u);
    EXPECT_EQ(host.Errors()[0].line, 120);
    EXPECT_EQ(host.Errors()[0].file, "StdNand.cpp");
    EXPECT_EQ(host.Errors()[0].message, "Missing parameter: x");

    host.ErrorReturnSet(true);
    EXPECT_EQ(host.Call([&] {
        // In return mode the lambda runs on and its own 6 comes through Call. The error is still
        // recorded, a null message becomes an empty string, and the unwind count stays at 1.
        host.ErrorRaise(32, 7, nullptr, nullptr);
        return 6;
    }), 6);
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_EQ(host.Errors()[1].message, "");
    EXPECT_EQ(host.Unwinds(), 1u);
}

TEST(SimHostRecords, MemoryAccountingShowsLeaksAndBadFrees)
{
    SimHost host;
    void* a = host.MemAlloc(100);
    // A request for zero bytes still yields a block of its own: it adds one to the held blocks and
    // nothing to the held bytes.
    void* b = host.MemAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<u8*>(a)[99], SimHost::kMemFill); // not zeroed
    EXPECT_EQ(host.MemHeldBlocks(), 2u);
    EXPECT_EQ(host.MemHeldBytes(), 100u);
    host.MemFree(a);
    host.MemFree(a); // twice
    int local = 0;
    host.MemFree(&local);
    EXPECT_EQ(host.MemBadFrees(), 2u);
    EXPECT_EQ(host.MemHeldBlocks(), 1u);

    // The number counts allocations from the start of the test. The blocks a and b were the first
    // two, so the very next request is the one that fails.
    host.MemFailAtSet(3);
    EXPECT_EQ(host.MemAlloc(8), nullptr); // the third call
    // The limit is inclusive: 65 bytes are refused and 64 are granted. Block b is still held at
    // this point but accounts for zero bytes.
    host.MemLimitSet(64);
    EXPECT_EQ(host.MemAlloc(65), nullptr);
    void* c = host.MemAlloc(64);
    EXPECT_NE(c, nullptr);
    host.MemFree(c);
    host.MemFree(b);
    EXPECT_EQ(host.MemHeldBlocks(), 0u);
}

TEST(SimHostJob, SectorSelectionAppliesOnCommit)
{
    SimHost host;
    host.SectorCountSet(16);
    EXPECT_NE(host.SectorSelGet(1, 3), 0);
    // A change is only noted as pending. Look-ups keep giving the old answer until the commit,
    // which applies it and clears the pending flag.
    host.SectorSelSet(1, 3, 0);
    EXPECT_NE(host.SectorSelGet(1, 3), 0);
    EXPECT_TRUE(host.SectorSelPending());
    host.SectorSelCommit();
    EXPECT_EQ(host.SectorSelGet(1, 3), 0);
    EXPECT_NE(host.SectorSelGet(0, 3), 0); // the other list is its own
    EXPECT_FALSE(host.SectorSelPending());
    // Outside the lists: never selected, a bad call counted, nothing changed.
    EXPECT_EQ(host.SectorSelGet(1, 16), 0);
    EXPECT_EQ(host.SectorSelGet(2, 0), 0);
    host.SectorSelSet(1, 100, 1);
    EXPECT_EQ(host.BadCalls(), 2u);
    // Unlike SectorSelSet, selecting or clearing a whole list takes effect without a commit.
    host.SectorSelectAll(0, false);
    EXPECT_EQ(host.SectorSelGet(0, 0), 0);
    // The hook hears every look-up with its answer.
    std::vector<std::array<int, 3>> heard;
    host.SectorSelHookSet([&](int list, u32 sector, int answer) {
        heard.push_back({list, static_cast<int>(sector), answer});
    });
    host.SectorSelGet(1, 4);
    host.SectorSelGet(0, 5);
    // List 1 had only sector 3 cleared, so sector 4 answers 1. List 0 was cleared as a whole, so
    // sector 5 answers 0.
    EXPECT_EQ(heard, (std::vector<std::array<int, 3>>{{1, 4, 1}, {0, 5, 0}}));
}

TEST(SimHostJob, ImageWorkSpaceStopAndNotifications)
{
    SimHost host;
    host.ImageSet({1, 2, 3, 4, 5});
    u8 buf[8] = {};
    // The call takes the address of a pointer. Here it points at a real buffer, and the image
    // bytes from the given offset are copied there: offset 1, length 3 delivers 2, 3, 4.
    void* dst = buf;
    EXPECT_EQ(host.ImageBufGet(1, &dst, 3), 3u);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(host.ImageBufGet(3, &dst, 8), 2u); // short at the end
    EXPECT_EQ(host.ImageBufGet(9, &dst, 1), 0u);
    // With no buffer behind the pointer the answer is 0 bytes, although offset 0 lies inside the
    // image.
    void* none = nullptr;
    EXPECT_EQ(host.ImageBufGet(0, &none, 1), 0u);

    host.WorkSpaceSizeSet(0x4200);
    void* ws = nullptr;
    EXPECT_EQ(host.WorkSpaceGet(&ws), 0x4200u);
    EXPECT_NE(ws, nullptr);

    // The first two checks pass and the third reports the stop. The fourth shows that the stop
    // stays on once it has been reached.
    host.StopAtCheckSet(3);
    EXPECT_EQ(host.SysEvtCheck(), 0);
    EXPECT_EQ(host.SysEvtCheck(), 0);
    EXPECT_NE(host.SysEvtCheck(), 0);
    EXPECT_NE(host.SysEvtCheck(), 0);

    host.DevOpSet(PROGRAM);
    EXPECT_EQ(*host.DevOpGet(), PROGRAM);
    host.BBScanNotify(0);
    host.BBScanNotify(1);
    EXPECT_EQ(host.ScanNotifications(), (std::vector<int>{0, 1}));

    char text[32] = "Skt1: ok";
    u32 cap = 1200;
    DevFactorySN rep;
    rep.m_socket = 1;
    rep.m_capacity_p = &cap;
    rep.m_text_p = text;
    EXPECT_EQ(host.SocketReportPost(&rep), 0);
    ASSERT_EQ(host.SocketReports().size(), 1u);
    EXPECT_EQ(host.SocketReports()[0].text, "Skt1: ok");
    EXPECT_EQ(host.SocketReports()[0].capacity, 1200u);
}

// Socket failures drop sockets from the gang; the answer says whether the job goes on.
TEST(SimHostSockets, FailureDropsSocketsAndAnswersByWhatIsLeft)
{
    SimProgrammer prog;
    SimHost& host = prog.Host();
    EXPECT_EQ(prog.Fpga().ActiveDutMask(), 0xF);

    // Index 0 is host socket 4, DUT 1.
    EXPECT_NE(host.SocketFail(PROGRAM, 0x1, 0x5003, 0xC0), 0);
    EXPECT_EQ(host.SocketStateGet(4), SKT_DEV_OP_DISABLE);
    EXPECT_TRUE(host.SocketFailed(4));
    EXPECT_EQ(prog.Fpga().ActiveDutMask(), 0xE);
    // A failed socket cannot be enabled again; a frozen one can.
    EXPECT_NE(host.SocketStateSet(SKT_ENABLE, 4), 0);
    // Socket 1 is index 3, bit 0x8. Freezing takes it out of the active mask, 0xE to 0x6, without
    // marking it failed.
    EXPECT_EQ(host.SocketStateSet(SKT_IN_FREEZE_MODE, 1), 0);
    EXPECT_EQ(prog.Fpga().ActiveDutMask(), 0x6);
    EXPECT_NE(host.SocketFail(VERIFY, 0x6, 0, 0), 0); // socket 1 is frozen, still in the job
    EXPECT_EQ(host.SocketStateSet(SKT_ENABLE, 1), 0);
    // Sockets 2 and 3 failed with mask 0x6 and socket 4 failed before them, so socket 1 alone is
    // active again.
    EXPECT_EQ(prog.Fpga().ActiveDutMask(), 0x8);
    EXPECT_EQ(host.SocketFail(ERASE, 0x8, 0x40000, 0xC0), 0); // none left

    ASSERT_EQ(host.SocketFailures().size(), 3u);
    EXPECT_EQ(host.SocketFailures()[0].op, PROGRAM);
    EXPECT_EQ(host.SocketFailures()[0].address, 0x5003u);
    EXPECT_EQ(host.SocketFailures()[2].answer, 0);

    // Forces the answer of later failures to 0, whichever sockets are left.
    host.SocketFailAnswerSet(0);
    // The reason of a failure: the last line of the operation since the previous record.
    host.DevOpSet(POWERDOWN);
    host.EventLogPost("StdNand::PowerDown");
    host.EventLogPost("Inconsistent Bad Block Info: Block 20 was 0x0, now it's 0xF");
    // The log now holds two lines, so this record points at index 1, the later one. The next
    // failure finds no new line since this record and gets -1.
    host.SocketFail(READ, 0x2, 0, 0);
    host.SocketFail(READ, 0x4, 0, 0);
    host.EventLogPost("Skt3 bad blocks= < 0>");
    // The line above was logged under the previous operation. Changing the operation cuts it off,
    // so the failure below also gets -1.
    host.DevOpSet(PROGRAM);
    host.SocketFail(PROGRAM, 0x4, 0, 0);
    ASSERT_EQ(host.SocketFailures().size(), 6u);
    EXPECT_EQ(host.SocketFailures()[2].why, -1);
    EXPECT_EQ(host.SocketFailures()[3].why, 1);
    EXPECT_EQ(host.SocketFailures()[4].why, -1);
    EXPECT_EQ(host.SocketFailures()[5].why, -1);

    // Puts failed sockets back in the job, which SocketStateSet refuses to do. The failure below
    // drops only socket 3 and leaves socket 2, so its answer 0 comes from the forced value.
    host.SocketStateDirect(2, SKT_ENABLE);
    host.SocketStateDirect(3, SKT_ENABLE);
    EXPECT_EQ(host.SocketFail(PROGRAM, 0x2, 0, 0), 0);
    // Socket numbers run from 1 to 4. Setting 5 is refused with a nonzero answer, and reading 0
    // gives a disabled socket.
    EXPECT_EQ(host.SocketStateSet(SKT_ENABLE, 5), 1);
    EXPECT_EQ(host.SocketStateGet(0), SKT_DISABLE);
}

TEST(SimHostBoard, SuppliesAndPinsReachTheDevices)
{
    SimProgrammer prog;
    SimHost& host = prog.Host();
    EXPECT_FALSE(prog.Device(1).Powered());
    host.VccSet(330, 0);
    host.VihSet(300, 0);
    host.VppSet(800, 1);
    // The devices follow Vcc: they are powered once it is set, and the last step shows that they
    // lose power when it returns to 0.
    EXPECT_TRUE(prog.Device(1).Powered());
    EXPECT_EQ(host.SupplyLevel('C'), 330);
    ASSERT_EQ(host.Supplies().size(), 3u);
    EXPECT_EQ(host.Supplies()[2].supply, 'P');
    host.PinLevelSet(12, 1, 0, 0);
    host.PinConfigure(0xA5, 1, 0);
    EXPECT_EQ(host.PinLevel(12), 1);
    EXPECT_EQ(host.PinLevel(0xA5), 0);
    // A pin that was never set reads -1, which keeps it apart from a pin driven low.
    EXPECT_EQ(host.PinLevel(3), -1);
    host.VccSet(0, 0);
    EXPECT_FALSE(prog.Device(4).Powered());
}

} // namespace
