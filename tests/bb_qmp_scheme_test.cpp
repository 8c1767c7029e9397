// The QMP partition family through the scheme interface on the simulated host: options,
// host sector selection, block maps, shortage failures, special-mark lists and the
// scheme-specific operations.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "badblock/BadBlockMgr.h"
#include "bb_fixture.h"

namespace {

// Sixteen partitions of 128 blocks fill the device exactly (16 * 128 = 2048), which the
// sixteen-partition layout case relies on. Many expected values below, such as 2047 for the last
// block, are written out as plain numbers, so changing this constant means changing them too.
constexpr u32 kDev = 2048;
constexpr s32 kNone = -1; // all ones: partition not used

// One partition as the options describe it. The end is inclusive, so the room is end - start + 1,
// and length is the part of it that holds data. {0, 99, 90} has room for 100 blocks, 90 of them
// data, which leaves 10 in reserve to stand in for bad blocks.
struct Part {
    s32 start;
    s32 end;
    s32 length;
};

// A member of the family, as the job selects it.
struct Member {
    // Build writes this value to the option "Bad block handling type" before it constructs the
    // scheme.
    u32 number;
    const char* name;
    // The bare name. The name query answers with "..\" in front of it, while the error reports are
    // compared without that prefix.
    const char* file;
    const char* prefix;   // partition option names
    // Compared with the whole event log after a shortage, so the trailing blank counts. The text
    // differs between the members: some say "on SKT 3", others "on DUT3".
    const char* shortage; // the socket line, with partition index 0 and socket 3
    u32 commits;          // SectorSelCommit calls of Initialize with partition 1 used
    bool gaps;            // gap deselection: the partitions must ascend without holes
    // Holds just the lines the member adds itself, and is empty where it adds none. DtorOf appends
    // the lines of the base classes.
    const char* dtor;     // debug lines of the destruction
};

// C++ runs destructors from the most derived class to the base, so these tails read in that order
// and end with BadBlockMgr. The three tails differ in where a member's own class joins the chain.
const char kQualcommDtor[] =
    "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
const char kGenericDtor[] =
    "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
const char kChainDtor[] = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
// Bad blocks are reported by socket index, while messages name the socket number, which is 4 minus
// the index. Index 1, which the shortage test overfills, is therefore socket 3 here.
const char kSkt[] = "Not enough blocks in partition 0 on SKT 3 ";
const char kDut[] = "Not enough blocks in partition 0 on DUT3 ";

// MarkCodeListsOfEveryMember walks this table by itself and expects the standard mark lists of
// each row. A scheme with other lists belongs in kOtherMembers, with a case of its own in that
// test.
const Member kQualcommNumbers[] = {
    {26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF.cpp", "QMP Partition", kSkt, 16, true, ""},
    {167, "Delvrin Multiple Partition V2.1", "BBMgr_DelvrinMPF_V21.cpp", "QMP Partition", kSkt, 16, true, ""},
    {256, "Delvrin Multiple Partition V3 Yvetta", "BBMgr_DelvrinMPF_V3.cpp", "QMP Partition", kSkt, 16, true, ""},
    {292, "Delvrin Multiple Partition v4", "BBMgr_DelvrinMPF_V4.cpp", "QMP Partition", kSkt, 16, true, ""},
    {294, "Delvrin Multiple Partition v4.1", "BBMgr_DelvrinMPF_V41.cpp", "QMP Partition", kSkt, 16, true, ""},
    {296, "MP with MX6 BCH ECC", "BBMgr_MP_with_MX6BCH_ECC.cpp", "QMP Partition", kSkt, 16, true, ""},
    {330, "MP AM3354 BCH8 UBI", "BBMgr_MP_AM3554_BCH8_UBI.cpp", "QMP Partition", kSkt, 16, true, ""},
    {231, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC.cpp", "QMP Partition", kSkt, 16, true,
     "BBMgr_QMP_BRCM_ECC Destruct()\n"},
};

// These rows get their mark list expectations one by one in MarkCodeListsOfEveryMember. The commit
// counts also vary here: with one partition used, some members commit the sector selection once
// and others 16 times.
const Member kOtherMembers[] = {
    {219, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM.cpp", "QMP Partition", kSkt, 16, true,
     "BBMgr_QMP_spBBM Destruct()\n"},
    {116, "Generic Multiple Partition", "BBMgr_GenericMPF.cpp", "QMP Partition", kDut, 1, false, ""},
    {114, "X-Loader Skip", "BBMgr_X-Loader_Skip.cpp", "QMP Partition", kDut, 1, false,
     "BBMgr_XLoader_Skip: dtor\n"},
    {129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition.cpp", "QMP Partition", kDut, 1, false,
     "BBMgr_NFC_ECC_Multiple_Parition: dtor\n"},
    {136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF.cpp", "IMP Partition", kDut, 16, true,
     "BBMgr_InfinionMPF: dtor\n"},
    {153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC.cpp", "QMP Partition", kDut, 16, true,
     "BBMgr_SkipMPF_MLC: dtor\n"},
    {105, "Marvell File System", "BBMgr_Marvell.cpp", "QMP Partition", kDut, 1, true,
     "BBMgr_Marvell: dtor\n"},
    {283, "Marvell Multiple Partition style", "BBMgr_MarvellMPF.cpp", "MMP Partition", kSkt, 1, true,
     "MarvellMPF: dtor\n"},
};

// Copies the rows of both tables. The copies hold pointers to string literals and static arrays,
// so they stay valid for the whole run.
std::vector<Member> AllMembers()
{
    std::vector<Member> all(std::begin(kQualcommNumbers), std::end(kQualcommNumbers));
    all.insert(all.end(), std::begin(kOtherMembers), std::end(kOtherMembers));
    return all;
}

// Puts the member's own lines in front of the tail for its base classes. For 114 this gives the
// X-Loader line followed by the four lines of kGenericDtor. A number not listed in the switch gets
// the Qualcomm tail, so a new member with another base needs a case here.
std::string DtorOf(const Member& m)
{
    switch (m.number) {
    case 116: case 114: case 129:
        return std::string(m.dtor) + kGenericDtor;
    case 136: case 153: case 105: case 283:
        return std::string(m.dtor) + kChainDtor;
    default:
        return std::string(m.dtor) + kQualcommDtor;
    }
}

// The file the member's error reports name: an alias reports as the class it builds.
std::string ErrorFileOf(const Member& m)
{
    // 231 and 219 are absent although their destruction runs through the Qualcomm classes as well:
    // their reports carry their own file name.
    for (u32 alias : {167u, 256u, 292u, 294u, 296u, 330u})
        if (m.number == alias)
            return "BBMgr_QualcommMPF.cpp";
    return m.file;
}

// The tests follow one path: Partitions writes the options, Build constructs and initializes the
// scheme, Scan feeds it bad blocks, and Translate reads the resulting map. The sector selection is
// read back from the host and not from the scheme.
class BBQmp : public BBHostTest
{
protected:
    // The host selects one sector per device block.
    void SetUp() override
    {
        BBHostTest::SetUp();
        Host().SectorCountSet(kDev);
    }
    void TearDown() override
    {
        // These checks cover all host calls of the test body. They are EXPECT and not ASSERT, so
        // the base class is torn down even when one of them fails.
        EXPECT_EQ(Host().BadCalls(), 0u) << "host call with an argument out of range";
        EXPECT_EQ(Host().EventLogTooLong(), std::vector<std::string>{});
        BBHostTest::TearDown();
    }

    // 64 pages a block; main and spare area in bus words.
    BB_SCHEME_PARAMS Geo(u32 main_words = 2048, u32 spare_words = 64, u8 bus = 8, u32 dev = kDev)
    {
        // The sizes are counted in bus words. Geo(2048, 64, 8) and Geo(1024, 32, 16) therefore
        // both describe a page of 2048 + 64 bytes. One block then holds 64 * (2048 + 64) bytes.
        BB_SCHEME_PARAMS p = Params(dev, dev, 40);
        p.pages_per_block = 64;
        p.main_words = main_words;
        p.spare_words = spare_words;
        p.bus_width = bus;
        return p;
    }

    // All 16 partitions of the prefix: `used` gives partitions 1, 2, ... in turn, the
    // rest are unused.
    void Partitions(const std::string& prefix, const std::vector<Part>& used)
    {
        // Writes all 48 options on each call, so nothing is left over from the previous case of a
        // loop. Numbering starts at 1, hence used[n - 1]. Entries past the sixteenth would be
        // ignored.
        for (int n = 1; n <= 16; ++n) {
            const Part p = n <= static_cast<int>(used.size()) ? used[n - 1] : Part{kNone, kNone, 0};
            const std::string base = prefix + " " + std::to_string(n) + " ";
            Host().OptionSet(base + "Start", p.start);
            Host().OptionSet(base + "End", p.end);
            Host().OptionSet(base + "Length", p.length);
        }
    }

    // The scheme the job selects by its number, initialized; null when an error report
    // unwound.
    BBSchemePtr<BadBlockMgr> Build(u32 number, BB_SCHEME_PARAMS p, bool initialize = true)
    {
        // The option has to be in place before Construct runs, since Construct is not given the
        // number in any other way.
        Host().OptionSet("Bad block handling type", static_cast<s32>(number));
        return Adopt([&] { return BadBlockMgr::Construct(&p, nullptr); }, initialize);
    }

    // A scan: the bad blocks of each socket index, then the scheme's judgement.
    bool Scan(BadBlockMgr& mgr, const std::map<int, std::vector<u32>>& bad)
    {
        // Stays false if the host call does not run to its end. The expectation that Call returns
        // 0 is what tells this apart from a scheme that judged the scan as good.
        bool result = false;
        EXPECT_EQ(Host().Call([&] {
            // A scan begins here, so it can be repeated on the same manager with other bad blocks,
            // as the shortage and base check tests do.
            mgr.NewDevicesNotify();
            // The map key is a socket index and becomes a one-bit mask: index 1 reports with mask
            // 0x2. An empty map is a scan without bad blocks.
            for (const auto& socket : bad)
                for (u32 b : socket.second)
                    mgr.ReportBadBlock(static_cast<u16>(1u << socket.first), b);
            result = mgr.BadBlocksReadNotify();
            return 0;
        }),
                  0);
        return result;
    }

    std::vector<u32> Translate(BadBlockMgr& mgr, u32 block)
    {
        // The 1s make an entry the scheme leaves unwritten visible: it would show up as 1 and not
        // as the expected block or as 0xFFFFFFFF.
        u32 out[4] = {1, 1, 1, 1};
        // out[i] belongs to socket index i. The call is not guarded here, so a test that expects
        // an error report wraps Translate in ErrorOf.
        mgr.BlockNumTranslate(block, out);
        return std::vector<u32>(out, out + 4);
    }

    // The first argument is the same 1 that the tests hand to SectorSelectAll, so both work on the
    // same selection.
    bool Selected(u32 block) { return Host().SectorSelGet(1, block) != 0; }
    // Blocks of [first, last] whose selection differs from `on`.
    std::vector<u32> SelectionOff(u32 first, u32 last, bool on)
    {
        // Collecting the wrong blocks, where a bool would do, lets a failed comparison print which
        // ones differ. Both ends of the range are included, and a range with first above last
        // gives an empty result.
        std::vector<u32> wrong;
        for (u32 b = first; b <= last; ++b)
            if (Selected(b) != on)
                wrong.push_back(b);
        return wrong;
    }

    // The code list up to and including the end code (at most 256 codes read).
    static std::vector<u16> Codes(const u16* list)
    {
        // A null list gives an empty vector, and the variant tests use that to express that no
        // list is handed over. The limit of 256 stops the loop when a list has no end code.
        std::vector<u16> codes;
        for (int i = 0; list && i < 256; ++i) {
            codes.push_back(list[i]);
            if (list[i] == 15)
                break;
        }
        return codes;
    }
    // A list of `end` + 1 codes: `code` at the positions, 15 at `end`.
    static std::vector<u16> List(u32 end, std::vector<std::pair<u32, u16>> set)
    {
        // List(63, {{0, 3}}) gives 64 codes: 3 at position 0, zeros at 1 to 62 and 15 at 63. The
        // end code is written first, so a position equal to `end` would overwrite it, and a larger
        // one would lie outside the vector.
        std::vector<u16> codes(end + 1, 0);
        codes[end] = 15;
        for (const auto& s : set)
            codes[s.first] = s.second;
        return codes;
    }
};

} // namespace

// ---- registration ---------------------------------------------------------------------------

TEST_F(BBQmp, EveryMemberIsBuiltByItsNumber)
{
    // An ASSERT inside the loop ends the whole test at the first failing member. SCOPED_TRACE puts
    // the scheme number into the message so the row can be found.
    for (const Member& m : AllMembers()) {
        SCOPED_TRACE(m.number);
        // The callback is looked up by number and asked without any scheme object, so name and
        // file name are checked before the first Build.
        BadBlockMgr::BBQueryFunc q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(m.number), &q));
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), m.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_EQ(std::string(static_cast<const char*>(out)), std::string("..\\") + m.file);

        Partitions(m.prefix, {{0, 99, 90}});
        DbgCaptureClear();
        auto mgr = Build(m.number, Geo());
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(Host().Errors().empty());
        // The partition takes up just 100 blocks, yet both counts stay at the full device: the
        // layout works through selection and translation and does not shrink the device.
        EXPECT_EQ(mgr->NumBlocksProgGet(), kDev);
        EXPECT_EQ(mgr->NumBlocksReadGet(), kDev);
        // Drops the lines that construction and Initialize produced, so that the comparison below
        // sees those of the destruction alone.
        DbgCaptureClear();
        mgr.reset();
        EXPECT_EQ(DbgCaptureGet(), DtorOf(m));
        EXPECT_EQ(Host().MemHeldBlocks(), 0u) << "host memory kept after the destruction";
    }
}

// ---- the layout: selection and maps ------------------------------------------------------------

// Partition 1 = blocks 0..99 with 90 blocks of data; socket index 1 has bad blocks 3 and 4.
TEST_F(BBQmp, OnePartitionLaidOutOnEveryMember)
{
    for (const Member& m : AllMembers()) {
        SCOPED_TRACE(m.number);
        // Starting with everything selected gives the scheme something to deselect: the reserve 90
        // to 99 and the rest of the device. The earlier member in the loop has left its own
        // selection behind.
        Host().SectorSelectAll(1, true);
        // The host's commit counter keeps running, so the member's share is the difference to this
        // value.
        const u32 commits = Host().SectorCommits();
        Partitions(m.prefix, {{0, 99, 90}});
        auto mgr = Build(m.number, Geo());
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(Host().SectorCommits() - commits, m.commits);
        // A pending selection would mean that the scheme changed sectors after its last commit.
        EXPECT_FALSE(Host().SectorSelPending());
        EXPECT_EQ(SelectionOff(0, 89, true), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(90, kDev - 1, false), std::vector<u32>{});

        // Socket index 1 loses blocks 3 and 4, so from logical block 3 on its map is shifted by
        // two: 3 becomes 5 and 89 becomes 91. Block 2 lies before them and stays. The other three
        // sockets map one to one.
        EXPECT_FALSE(Scan(*mgr, {{1, {3, 4}}}));
        EXPECT_EQ(Translate(*mgr, 2), (std::vector<u32>{2, 2, 2, 2}));
        EXPECT_EQ(Translate(*mgr, 3), (std::vector<u32>{3, 5, 3, 3}));
        EXPECT_EQ(Translate(*mgr, 89), (std::vector<u32>{89, 91, 89, 89}));
        // The reserve maps on past the bad blocks; outside every partition: no block.
        EXPECT_EQ(Translate(*mgr, 99), (std::vector<u32>{99, 101, 99, 99}));
        EXPECT_EQ(Translate(*mgr, 100), (std::vector<u32>(4, 0xFFFFFFFFu)));
        EXPECT_EQ(Translate(*mgr, kDev - 1), (std::vector<u32>(4, 0xFFFFFFFFu)));
        EXPECT_TRUE(Host().SocketFailures().empty());
        EXPECT_TRUE(Host().Errors().empty());
    }
}

// One set of partitions and the selection expected from it. The sixteen-partition case leaves
// `selected` empty because its ranges are computed separately.
struct LayoutCase {
    const char* what;
    std::vector<Part> parts;
    std::vector<std::pair<u32, u32>> selected; // inclusive ranges; the rest deselected
};

// Every gap member keeps exactly the data blocks of the used partitions selected.
TEST_F(BBQmp, GapSelectionKeepsTheDataBlocks)
{
    std::vector<Part> sixteen;
    // Partition n starts at n * 128 and holds 100 data blocks with 28 in reserve. The last one
    // covers 1920 to 2047, so its data ends at 2019 and the tail 2020 to 2047 must be deselected.
    for (s32 n = 0; n < 16; ++n)
        sixteen.push_back({n * 128, n * 128 + 127, 100});
    // The cases cover the places where blocks have to be deselected: before the first partition,
    // between two, and behind the last. Length 0 selects nothing although the partition is used.
    // In the case that reaches the device end, 100 + 1948 data blocks fill all 2048 and leave no
    // reserve.
    const LayoutCase cases[] = {
        {"two partitions", {{0, 99, 90}, {200, 299, 50}}, {{0, 89}, {200, 249}}},
        {"a gap before the first", {{10, 99, 5}}, {{10, 14}}},
        {"sixteen partitions: the tail behind the last", sixteen, {}},
        {"a partition to the device end", {{0, 99, 100}, {100, 2047, 1948}}, {{0, 2047}}},
        {"empty partitions", {{0, 9, 0}, {10, 19, 0}}, {}},
        {"no partition used", {}, {}},
    };
    std::vector<std::pair<u32, u32>> sixteen_sel;
    // Inclusive ranges again: n * 128 to n * 128 + 99 are the 100 data blocks.
    for (u32 n = 0; n < 16; ++n)
        sixteen_sel.push_back({n * 128, n * 128 + 99});

    // The generic members run through the same cases, since these partitions ascend and they
    // accept them as well.
    for (const Member& m : AllMembers()) {
        for (const LayoutCase& c : cases) {
            SCOPED_TRACE(testing::Message() << m.number << ": " << c.what);
            // The cases without a reserve fail sockets in the scan below. Enabling all four again
            // keeps such a failure from reaching the next case.
            for (int socket = 1; socket <= 4; ++socket)
                Host().SocketStateDirect(socket, SKT_ENABLE);
            Host().SectorSelectAll(1, true);
            Partitions(m.prefix, c.parts);
            auto mgr = Build(m.number, Geo());
            ASSERT_NE(mgr, nullptr);
            std::vector<bool> want(kDev, false);
            // The number of partitions picks the expectation, so another case with sixteen
            // partitions would be compared with sixteen_sel as well.
            const auto& sel = c.parts.size() == 16 ? sixteen_sel : c.selected;
            for (const auto& r : sel)
                for (u32 b = r.first; b <= r.second; ++b)
                    want[b] = true;
            std::vector<u32> wrong;
            for (u32 b = 0; b < kDev; ++b)
                if (Selected(b) != want[b])
                    wrong.push_back(b);
            EXPECT_EQ(wrong, std::vector<u32>{});
            EXPECT_FALSE(Host().SectorSelPending());
            // A selected block always has a block, on the device for every socket that
            // was not failed for a shortage.
            EXPECT_FALSE(Scan(*mgr, {{0, {5, 130}}, {2, {1, 2, 3}}}));
            // Two demands are made on a selected block. It must translate to something other than
            // 0xFFFFFFFF on all four sockets, even on one that has failed. On a socket that has
            // not failed, the result must also lie on the device.
            for (u32 b = 0; b < kDev; ++b) {
                if (!want[b])
                    continue;
                const std::vector<u32> out = Translate(*mgr, b);
                for (int s = 0; s < 4; ++s) {
                    ASSERT_NE(out[s], 0xFFFFFFFFu) << "block " << b << " socket index " << s;
                    // Index s belongs to socket number 4 - s, so index 0 is socket 4 and index 3
                    // is socket 1.
                    if (!Host().SocketFailed(4 - s)) {
                        ASSERT_LT(out[s], kDev) << "block " << b << " socket index " << s;
                    }
                }
            }
        }
    }
}

// Partitions in any order and with holes are laid out by the generic members.
TEST_F(BBQmp, GenericTakesAnyOrderAndHoles)
{
    // These are the three members with `gaps` set to false. The higher partition comes first and
    // an unused one stands in the middle, both of which the gap members refuse.
    for (u32 number : {116u, 114u, 129u}) {
        SCOPED_TRACE(number);
        Host().SectorSelectAll(1, false); // the data blocks are selected by the scheme
        Partitions("QMP Partition", {{500, 599, 10}, {kNone, kNone, 0}, {0, 99, 20}});
        auto mgr = Build(number, Geo());
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(SelectionOff(0, 19, true), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(20, 499, false), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(500, 509, true), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(510, kDev - 1, false), std::vector<u32>{});
        // Socket index 3 loses two blocks of the first partition and one of the third. Block 500
        // moves on by two to 502 and block 10 by one to 11, so a partition's shift counts its own
        // bad blocks.
        EXPECT_FALSE(Scan(*mgr, {{3, {500, 501, 10}}}));
        EXPECT_EQ(Translate(*mgr, 500), (std::vector<u32>{500, 500, 500, 502}));
        EXPECT_EQ(Translate(*mgr, 10), (std::vector<u32>{10, 10, 10, 11}));
    }
}

// Room 100, Length 90: ten bad blocks in the partition fit, eleven fail that socket alone.
TEST_F(BBQmp, ShortageFailsTheSocketAlone)
{
    // Blocks 10 to 19 use up the whole reserve of 100 - 90 = 10 blocks. Block 50 is the eleventh
    // bad one and leaves 89 good blocks for 90 data blocks.
    std::vector<u32> ten, eleven;
    for (u32 b = 10; b < 20; ++b)
        ten.push_back(b);
    eleven = ten;
    eleven.push_back(50);
    for (const Member& m : AllMembers()) {
        SCOPED_TRACE(m.number);
        Partitions(m.prefix, {{0, 99, 90}, {100, 199, 90}});
        // The previous member's second scan failed a socket, so each member has to start with all
        // four enabled.
        for (int socket = 1; socket <= 4; ++socket)
            Host().SocketStateDirect(socket, SKT_ENABLE);
        auto mgr = Build(m.number, Geo());
        ASSERT_NE(mgr, nullptr);
        // Clears the records so that the scan alone accounts for the failures and event-log lines
        // checked next.
        Host().RecordsClear();
        EXPECT_FALSE(Scan(*mgr, {{1, ten}, {2, {100, 101}}}));
        EXPECT_TRUE(Host().SocketFailures().empty());
        // With ten bad blocks in front of it, logical block 89 lands on 99, the last block of the
        // partition. This is the largest shift that still fits.
        EXPECT_EQ(Translate(*mgr, 89), (std::vector<u32>{89, 99, 89, 89}));

        Host().RecordsClear();
        // Index 2 has bad blocks 100 and 101 in the second partition at the same time. They fit
        // its reserve, so the failure must be recorded for index 1 alone.
        EXPECT_FALSE(Scan(*mgr, {{1, eleven}, {2, {100, 101}}}));
        ASSERT_EQ(Host().SocketFailures().size(), 1u);
        const SimSocketFailure& f = Host().SocketFailures()[0];
        EXPECT_EQ(static_cast<int>(f.op), 6);
        // Bit 1, the socket index that was overfilled. The log line and SocketFailed(3) name the
        // same socket by its number.
        EXPECT_EQ(f.mask, 0x2);
        EXPECT_EQ(f.address, 0u);
        EXPECT_EQ(f.value, 1u);
        EXPECT_EQ(Host().EventLog(), std::vector<std::string>{m.shortage});
        EXPECT_TRUE(Host().SocketFailed(3));
        EXPECT_FALSE(Host().SocketFailed(2));
        // The other sockets keep their layout.
        EXPECT_EQ(Translate(*mgr, 100)[2], 102u);
        EXPECT_EQ(Translate(*mgr, 100)[0], 100u);
        EXPECT_TRUE(Host().Errors().empty());
    }
}

// When the base checks fail the job, no socket keeps a map.
TEST_F(BBQmp, BaseCheckFailureBuildsNoMap)
{
    Partitions("QMP Partition", {{0, 99, 90}});
    auto mgr = Build(26, Geo());
    ASSERT_NE(mgr, nullptr);
    // A scan that passes comes first, so that a map exists: block 7 is bad on socket index 0 and
    // translates to 8. The later scan has to take this map away again.
    EXPECT_FALSE(Scan(*mgr, {{0, {7}}}));
    EXPECT_EQ(Translate(*mgr, 7)[0], 8u);
    // With this answer from the host, a bad block 0 makes the judgement come out true. Socket
    // index 0 alone reported it, yet afterwards block 7 has no translation on any of the four
    // sockets.
    Host().SocketFailAnswerSet(0);
    EXPECT_TRUE(Scan(*mgr, {{0, {0}}}));
    EXPECT_EQ(Host().EventLog().back(), "Block 0 is bad on Skt4");
    EXPECT_EQ(Translate(*mgr, 7), (std::vector<u32>(4, 0xFFFFFFFFu)));
    EXPECT_TRUE(Host().Errors().empty());
}

TEST_F(BBQmp, TranslationPastTheDeviceIsError40)
{
    Partitions("QMP Partition", {{0, 99, 90}});
    auto mgr = Build(26, Geo());
    ASSERT_NE(mgr, nullptr);
    // The result is not checked here. The scan is needed so that the translations below run on a
    // map that has been built.
    Scan(*mgr, {});
    u32 out[4];
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(kDev, out); }), 40u);
    // The last block lies outside the partition and so translates to no block, but that is a
    // normal answer. The error starts with the first number past the device.
    EXPECT_EQ(ErrorOf([&] { mgr->BlockNumTranslate(kDev - 1, out); }), 0u);
}

// ---- refused options ---------------------------------------------------------------------------

struct RefusedCase {
    const char* what;
    std::vector<Part> parts;
    const char* message; // %s: the option prefix
    bool gaps_only;      // refused by the gap members only
    bool generic_only;   // refused by the generic members only
};

TEST_F(BBQmp, RefusedPartitionOptions)
{
    // Most cases are chosen at the edge. 2048 is the first block past the device, {0, 9, 11} asks
    // for one block more than its room of 10, and two partitions sharing block 99 or 500 already
    // overlap. {2000, 2047, 100} would end its data at 2099. Where several faults are present, as
    // in {2048, 2047, 0}, the expected text also fixes which check comes first.
    const RefusedCase cases[] = {
        {"end past the device", {{0, 2048, 10}}, "Partition End Address exceeds device size.", false, false},
        {"start past the device", {{2048, 2047, 0}}, "\"%s 1 Start\" lies outside the device.", true, false},
        {"used, without an end", {{0, kNone, 10}}, "\"%s 1 End\" lies outside the device.", false, false},
        {"start after the end", {{10, 5, 0}}, "\"%s 1 Start\" lies after the partition's end.", false, false},
        {"length beyond the room", {{0, 9, 11}}, "\"%s 1 Length\" exceeds the partition's room.", false, false},
        {"a hole", {{0, 9, 1}, {kNone, kNone, 0}, {20, 29, 1}},
         "\"%s 3 Start\" is used after an unused partition.", true, false},
        {"descending", {{100, 199, 1}, {0, 99, 1}},
         "\"%s 2 Start\" does not lie after the previous partition's end.", true, false},
        {"overlapping", {{0, 99, 10}, {99, 199, 1}},
         "\"%s 2 Start\" does not lie after the previous partition's end.", true, false},
        {"overlapping in any order", {{500, 599, 1}, {0, 500, 1}}, "\"%s 2 Start\" overlaps another partition.",
         false, true},
        {"start past the device", {{2048, 2047, 0}}, "Partition Start Address is invalid value.", false, true},
        {"data past the device", {{2000, 2047, 100}}, "Partition Length is invalid value.", false, true},
    };
    for (const Member& m : AllMembers()) {
        for (const RefusedCase& c : cases) {
            // Leaves out the cases of the other family, which either accepts these partitions or
            // words the refusal differently.
            if ((c.gaps_only && !m.gaps) || (c.generic_only && m.gaps))
                continue;
            SCOPED_TRACE(testing::Message() << m.number << ": " << c.what);
            Partitions(m.prefix, c.parts);
            Host().SectorSelectAll(1, true);
            // Both counters keep running over members and cases, so the checks below compare with
            // the values taken here.
            const u32 commits = Host().SectorCommits();
            const size_t errors = Host().Errors().size();
            EXPECT_EQ(Build(m.number, Geo()), nullptr);
            ASSERT_EQ(Host().Errors().size(), errors + 1);
            const SimErrorReport& e = Host().Errors().back();
            EXPECT_EQ(e.code, 553u);
            char message[160];
            // Messages without %s ignore the extra argument, so one call serves both kinds.
            std::snprintf(message, sizeof message, c.message, m.prefix);
            EXPECT_EQ(e.message, message);
            EXPECT_EQ(e.file, ErrorFileOf(m));
            // Refused before the selection is touched.
            EXPECT_EQ(Host().SectorCommits(), commits);
            EXPECT_FALSE(Host().SectorSelPending());
            // The scheme was constructed before Initialize refused the options, so its host memory
            // has to be returned on this path too.
            EXPECT_EQ(Host().MemHeldBlocks(), 0u);
        }
    }
}

TEST_F(BBQmp, MissingOptionsAndForeignPrefixes)
{
    // The members share option names, so each pass has to begin without partition options. The
    // clearing at the end of the loop body takes care of that for the next member.
    for (const Member& m : AllMembers()) {
        SCOPED_TRACE(m.number);
        EXPECT_EQ(Build(m.number, Geo()), nullptr);
        EXPECT_EQ(LastMessage(), std::string("Missing parameter: ") + m.prefix + " 1 Start");
        Partitions(m.prefix, {{0, 99, 90}});
        // Partition 1 is complete and the others are unused, but the last option of the last
        // partition is still required. An unused partition has to be written out and cannot be
        // left away.
        Host().OptionClear(std::string(m.prefix) + " 16 Length");
        EXPECT_EQ(Build(m.number, Geo()), nullptr);
        EXPECT_EQ(LastMessage(), std::string("Missing parameter: ") + m.prefix + " 16 Length");
        Host().OptionClear(std::string(m.prefix) + " 1 Start");
        Host().OptionClear(std::string(m.prefix) + " 1 End");
        Host().OptionClear(std::string(m.prefix) + " 1 Length");
        // Starts at 2 because the three options of partition 1 were cleared above.
        for (int n = 2; n <= 16; ++n) {
            const std::string base = std::string(m.prefix) + " " + std::to_string(n) + " ";
            Host().OptionClear(base + "Start");
            Host().OptionClear(base + "End");
            Host().OptionClear(base + "Length");
        }
    }
    // The QMP names do not serve the IMP and MMP members.
    Partitions("QMP Partition", {{0, 99, 90}});
    EXPECT_EQ(Build(136, Geo()), nullptr);
    EXPECT_EQ(LastMessage(), "Missing parameter: IMP Partition 1 Start");
    EXPECT_EQ(Build(283, Geo()), nullptr);
    EXPECT_EQ(LastMessage(), "Missing parameter: MMP Partition 1 Start");
}

// A host whose error report returns: nothing is laid out after a refusal.
TEST_F(BBQmp, ReturningErrorReportStopsInitialize)
{
    // In this mode the report comes back to the scheme and does not unwind, so Build returns an
    // object even though the options were refused. Initialize has to stop by itself.
    Host().ErrorReturnSet(true);
    Partitions("QMP Partition", {{0, 9, 11}});
    Host().SectorSelectAll(1, true);
    const u32 commits = Host().SectorCommits();
    auto mgr = Build(26, Geo());
    ASSERT_NE(mgr, nullptr);
    // A single report shows that Initialize ended at the first refusal and did not run into
    // further ones. The null mark list below shows that it did not go on to build that either.
    ASSERT_EQ(Host().Errors().size(), 1u);
    EXPECT_EQ(Host().SectorCommits(), commits);
    EXPECT_EQ(mgr->GetSpecialBBmark(), nullptr);
    // The usual mode is restored before the manager is destroyed and the fixture torn down.
    Host().ErrorReturnSet(false);
}

namespace {
struct PageCase {
    // Counted in bus words, while the accepted sizes are bytes. On the 16-bit bus 256 words are
    // the accepted 512 bytes, and 512 words are the refused 1024.
    u32 main_words;
    u8 bus;
    bool accepted;
};
} // namespace

TEST_F(BBQmp, PageSizeAndBusWidth)
{
    // The plain scheme takes main areas of 512, 2048, 4096 and 8192 bytes only.
    const PageCase cases[] = {{512, 8, true}, {2048, 8, true}, {4096, 8, true}, {8192, 8, true},
                              {1024, 8, false}, {256, 16, true}, {512, 16, false}, {4096, 16, true}};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.main_words << " x" << int(c.bus));
        Partitions("QMP Partition", {{0, 99, 90}});
        auto mgr = Build(26, Geo(c.main_words, 64, c.bus));
        EXPECT_EQ(mgr != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(LastMessage(), "Page Size is not supported");
        }
    }
    // The other members take any page size.
    for (u32 number : {116u, 136u, 153u, 105u, 283u}) {
        Partitions(number == 136 ? "IMP Partition" : number == 283 ? "MMP Partition" : "QMP Partition",
                   {{0, 99, 90}});
        // 1000 + 40 is not one of the four sizes above, so a scheme that kept that check would
        // return null here.
        EXPECT_NE(Build(number, Geo(1000, 40)), nullptr) << number;
    }
    // A bus of neither 8 nor 16 bits.
    for (const Member& m : AllMembers()) {
        SCOPED_TRACE(m.number);
        Partitions(m.prefix, {{0, 99, 90}});
        // The comparison below asks for at least one new report and not exactly one, because
        // members may differ in how many they make for this fault.
        const size_t errors = Host().Errors().size();
        EXPECT_EQ(Build(m.number, Geo(2048, 64, 32)), nullptr);
        ASSERT_GT(Host().Errors().size(), errors);
        EXPECT_EQ(Host().Errors().back().code, 553u);
        EXPECT_EQ(LastMessage(), "device data width specified niether 16 nor 8!?");
        // The refused scheme must also give back its aligned buffers: the live count has to match
        // the one the fixture keeps in m_poolLive.
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive);
    }
}

// ---- special-mark lists ------------------------------------------------------------------------

struct Geometry {
    const char* what;
    u32 main_words;
    u32 spare_words;
    u8 bus;
};
// The order matters. MarkCase indexes `has` and `codes` by position in this table, and
// MarkOptionCase stores the position as a number, so a new geometry belongs at the end.
const Geometry kGeometries[] = {
    {"x8 2048-byte pages", 2048, 64, 8},
    {"x8 512-byte pages", 512, 16, 8},
    {"x16 1024-word pages", 1024, 32, 16},
    {"x16 256-word pages", 256, 8, 16},
};

namespace {
// The two expectations are independent. HasSpecialBBmark may be false while a list is still handed
// over, as for 116 with 2048-byte pages.
struct MarkCase {
    u32 number;
    bool has[4];                  // HasSpecialBBmark per geometry
    std::vector<u16> codes[4];    // the list per geometry (through its end code)
};
} // namespace

TEST_F(BBQmp, MarkCodeListsOfEveryMember)
{
    // In these lists code 3 marks a word on the 8-bit bus and code 1 on the 16-bit bus. The large
    // pages carry one mark at word 0, the small ones a second at word 5. The length does not
    // follow the number of spare words on the 16-bit bus: with 32 words the end code still stands
    // at 63.
    const std::vector<u16> standard[4] = {
        List(63, {{0, 3}}), List(15, {{0, 3}, {5, 3}}), List(63, {{0, 1}}), List(15, {{0, 1}, {5, 1}})};
    // A short list whose end code stands at 6 for all four geometries, right after the second
    // mark.
    const std::vector<u16> two[4] = {List(6, {{0, 3}, {5, 3}}), List(6, {{0, 3}, {5, 3}}),
                                     List(6, {{0, 1}, {5, 1}}), List(6, {{0, 1}, {5, 1}})};
    std::vector<MarkCase> cases;
    for (const Member& m : kQualcommNumbers)
        cases.push_back({m.number, {true, true, true, true}, {standard[0], standard[1], standard[2], standard[3]}});
    cases.push_back({219, {true, true, true, true}, {standard[0], standard[1], standard[2], standard[3]}});
    for (u32 n : {116u, 114u})
        cases.push_back({n, {false, true, false, true}, {two[0], two[1], two[2], two[3]}});
    // The NFC member's list depends on the bus width alone, so the two 8-bit geometries share one
    // list and the two 16-bit ones the other.
    const std::vector<u16> nfc8 = List(54, {{0, 3}, {53, 3}});
    const std::vector<u16> nfc16 = List(6, {{0, 1}, {5, 1}});
    cases.push_back({129, {true, true, true, true}, {nfc8, nfc8, nfc16, nfc16}});
    // The IMP member also goes by bus width. Its later marks sit at 52 and 53 on the 8-bit bus and
    // at 26 and 27 on the 16-bit bus.
    const std::vector<u16> imp8 = List(54, {{0, 3}, {52, 3}, {53, 3}});
    const std::vector<u16> imp16 = List(28, {{0, 1}, {26, 1}, {27, 1}});
    cases.push_back({136, {true, false, true, false}, {imp8, imp8, imp16, imp16}});
    cases.push_back({153, {true, true, true, true},
                     {List(63, {{0, 3}}), List(63, {{0, 3}, {5, 3}}), List(63, {{0, 1}}),
                      List(63, {{0, 1}, {5, 1}})}});
    for (u32 n : {105u, 283u})
        cases.push_back({n, {true, true, true, true}, {two[0], two[1], two[2], two[3]}});

    for (const MarkCase& c : cases) {
        for (int g = 0; g < 4; ++g) {
            const Geometry& geo = kGeometries[g];
            SCOPED_TRACE(testing::Message() << c.number << " " << geo.what);
            // 136 and 283 read their partitions under prefixes of their own. With the QMP names
            // they would stop at the first option.
            Partitions(c.number == 136 ? "IMP Partition" : c.number == 283 ? "MMP Partition" : "QMP Partition",
                       {{0, 99, 90}});
            auto mgr = Build(c.number, Geo(geo.main_words, geo.spare_words, geo.bus));
            ASSERT_NE(mgr, nullptr);
            EXPECT_EQ(mgr->HasSpecialBBmark(), c.has[g]);
            EXPECT_EQ(Codes(mgr->GetSpecialBBmark()), c.codes[g]);
        }
    }
}

// One setting of the three mark options, applied to the geometry at that index in kGeometries.
struct MarkOptionCase {
    u32 number;
    int geometry;
    s32 valid, offset, masks;
    std::vector<u16> codes; // empty: the offset is refused
};

TEST_F(BBQmp, MarkOptionsAndTheirBounds)
{
    // An offset must lie inside the spare area and also before the end code. With 64 spare bytes
    // 62 is accepted and 63 refused. With 32 spare words 31 is accepted and 32 refused, although
    // the list itself has 64 places. On the 16-bit bus the mask values 0, 1 and 2 give codes 1, 3
    // and 5, and the code applies to the default marks as well as to the added one.
    const MarkOptionCase cases[] = {
        {26, 0, 1, 10, 0, List(63, {{0, 3}, {10, 3}})},
        {26, 0, 0, 100, 0, List(63, {{0, 3}})}, // not valid: the offset is not used
        {26, 0, 1, 62, 0, List(63, {{0, 3}, {62, 3}})},
        {26, 0, 1, 63, 0, {}}, // the end code's place
        {26, 0, 1, -1, 0, {}},
        {26, 1, 1, 16, 0, {}}, // past the 16 spare bytes
        {26, 2, 1, 4, 2, List(63, {{0, 5}, {4, 5}})},
        {26, 2, 1, 4, 1, List(63, {{0, 3}, {4, 3}})},
        {26, 2, 1, 31, 0, List(63, {{0, 1}, {31, 1}})},
        {26, 2, 1, 32, 0, {}}, // past the 32 spare words
        {26, 3, 1, 4, 2, List(15, {{0, 5}, {4, 5}, {5, 5}})},
        {26, 3, 0, 4, 2, List(15, {{0, 1}, {5, 1}})}, // masks need a valid mark
        {153, 0, 1, 62, 0, List(63, {{0, 3}, {62, 3}})},
        {153, 0, 1, 63, 0, {}},
        {153, 1, 1, 16, 0, {}},
        {153, 1, 1, 15, 0, List(63, {{0, 3}, {5, 3}, {15, 3}})},
    };
    for (const MarkOptionCase& c : cases) {
        const Geometry& geo = kGeometries[c.geometry];
        SCOPED_TRACE(testing::Message() << c.number << " " << geo.what << " offset " << c.offset);
        Partitions("QMP Partition", {{0, 99, 90}});
        Host().OptionSet("Special BB Mark Valid", c.valid);
        Host().OptionSet("Bad Block Marker Offset", c.offset);
        Host().OptionSet("Bad Block Mark Masks", c.masks);
        auto mgr = Build(c.number, Geo(geo.main_words, geo.spare_words, geo.bus));
        if (c.codes.empty()) {
            EXPECT_EQ(mgr, nullptr);
            // The error list grows over the loop, so back() is the report of this case.
            EXPECT_EQ(Host().Errors().back().code, 553u);
            EXPECT_EQ(LastMessage(), "Invalid setting for \"Bad Block Marker Offset\"");
            EXPECT_EQ(Host().MemHeldBlocks(), 0u);
            continue;
        }
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(Codes(mgr->GetSpecialBBmark()), c.codes);
    }
}

// The list is built once: a second Initialize keeps it and does not read the options.
TEST_F(BBQmp, SecondInitializeKeepsTheMarkList)
{
    Partitions("QMP Partition", {{0, 99, 90}});
    auto mgr = Build(26, Geo());
    ASSERT_NE(mgr, nullptr);
    // Comparing the pointer as well as the contents tells a list that was kept from one that was
    // rebuilt with equal codes.
    u16* first = mgr->GetSpecialBBmark();
    Host().OptionSet("Special BB Mark Valid", 1);
    // 200 lies far past the end code at 63 and would be refused if it were read. That the second
    // Initialize raises no error is therefore the proof that the options were left alone.
    Host().OptionSet("Bad Block Marker Offset", 200);
    EXPECT_EQ(ErrorOf([&] { mgr->Initialize(); }), 0u);
    EXPECT_EQ(mgr->GetSpecialBBmark(), first);
    EXPECT_EQ(Codes(first), List(63, {{0, 3}}));
}

// ---- scheme operations ------------------------------------------------------------------------

TEST_F(BBQmp, NfcFillsBadBlocksWithZeros)
{
    Partitions("QMP Partition", {{0, 99, 90}});
    // 116 and 26 serve as the counterexamples: the same partitions and the same query, but the
    // answer is false.
    for (u32 number : {129u, 116u, 26u}) {
        auto mgr = Build(number, Geo());
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->FillBadBlocksWithZeros(), number == 129) << number;
    }
}

// The MLC member leaves blank pages out of programming only.
TEST_F(BBQmp, MlcSkipsBlankPagesWhileProgramming)
{
    struct BlankCase {
        u8 bus;
        int dirty; // byte index that is not 0xFF, -1 none
        DEV_OP_E op;
        bool skipped;
    };
    // The dirty bytes are placed where a check that stops early would not see them. Byte 9 is the
    // last of a 10-byte page, and byte 15 lies in the second half of a 20-byte page. VERIFY and
    // READ get a blank page and must still be given its data.
    const BlankCase cases[] = {
        {8, -1, PROGRAM, true},   {8, -1, VERIFY, false}, {8, -1, READ, false},
        {8, 9, PROGRAM, false},   // a spare byte
        {16, -1, PROGRAM, true},
        {16, 15, PROGRAM, false}, // in the second half of a 16-bit page
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "x" << int(c.bus) << " byte " << c.dirty << " op " << c.op);
        // 64 blocks of 4 pages of 10 bytes (x8) or 20 bytes (x16).
        BB_SCHEME_PARAMS p = Params(64, 64, 8);
        p.bus_width = c.bus;
        // 56 data blocks and 8 in reserve make up the 64 blocks of this small device.
        Partitions("QMP Partition", {{0, 63, 56}});
        auto mgr = Build(153, p);
        ASSERT_NE(mgr, nullptr);
        const u32 page_bytes = c.bus == 8 ? 10 : 20;
        std::vector<u8> image(static_cast<size_t>(64) * 4 * page_bytes, 0xFF);
        // Page 1 of block 1 is page 1 * 4 + 1 = 5 of the image, so its first byte is at 50 on the
        // 8-bit bus and at 100 on the 16-bit bus.
        if (c.dirty >= 0)
            image[page_bytes * 5 + static_cast<size_t>(c.dirty)] = 0x12; // block 1, page 1
        ImagePageInfo info{};
        info.buf = image.data();
        // Points at the last byte itself and not one past it, hence the - 1.
        info.buf_last = image.data() + image.size() - 1;
        Host().DevOpSet(c.op);
        DbgCaptureClear();
        // Starts with the other value, so DATA_MODE_SHARED below can only come from the call. It
        // is expected for a skipped page too.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
        u8* data[4] = {};
        EXPECT_EQ(ErrorOf([&] { mgr->PageDataGet(1, 1, mode, data, info); }), 0u);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SHARED);
        // All four sockets get the same address, and it points into the image itself. A skipped
        // page is expressed by four null pointers.
        for (u8* d : data)
            EXPECT_EQ(d, c.skipped ? nullptr : image.data() + page_bytes * 5);
        EXPECT_EQ(DbgCaptureGet(), c.skipped ? "Page Skip on Blk = 1, Page = 1\n" : "");
    }
    Host().DevOpSet(DEV_OP_NONE);
}

// ---- main-area marks: the page-check scan of scheme 219 -----------------------------------------

class BBQmpMainMark : public BBQmp
{
protected:
    BBSchemePtr<BadBlockMgr> Scheme(u32 main_words, u8 bus, u32 pages = 64)
    {
        // The spare area is derived from the main area: 2048 words get 64 and 1024 words get 32,
        // which keeps the page at 2048 + 64 bytes on both buses.
        BB_SCHEME_PARAMS p = Geo(main_words, main_words / 32, bus);
        p.pages_per_block = pages;
        Partitions("QMP Partition", {{0, 99, 90}});
        return Build(219, p);
    }
    // The query of page index i: page, and the mask entries that are not 0xFFFF.
    std::map<u32, u16> Query(BadBlockMgr& mgr, int i, int* page, u32 words)
    {
        // Both buffers are eight words longer than the main area and filled with 0x1234. A word
        // the query leaves out is then neither 0xFFFF nor an intended mask, and a write right
        // behind the main area is noticed.
        std::vector<u16> expected(words + 8, 0x1234), mask(words + 8, 0x1234);
        EXPECT_EQ(mgr.BB_MarkQueryPage(i, 7, *page, expected.data(), mask.data()), 1);
        std::map<u32, u16> open;
        for (u32 w = 0; w < words; ++w) {
            EXPECT_EQ(expected[w], 0xFFFF);
            // A mask of 0xFFFF leaves the word unexamined, and a cleared bit opens it for
            // comparison. 0xFF00 therefore looks at the low byte alone and 0x0000 at the whole
            // word.
            if (mask[w] != 0xFFFF)
                open[w] = mask[w];
        }
        EXPECT_EQ(mask[words], 0x1234) << "past the main area";
        return open;
    }
};

TEST_F(BBQmpMainMark, DefaultsExaminePagesZeroAndOne)
{
    DbgCaptureClear();
    auto mgr = Scheme(2048, 8);
    ASSERT_NE(mgr, nullptr);
    // Position 0 means that the construct line is the very first output of the build.
    EXPECT_EQ(DbgCaptureGet().find("BBMgr_QMP_spBBM construct\n"), 0u);
    EXPECT_NE(DbgCaptureGet().find("BBMgr_QMP_spBBM Initialize()\n"), std::string::npos);
    EXPECT_EQ(mgr->BB_QueryStyle(), 1);
    EXPECT_TRUE(mgr->HasSpecialBBmark());
    EXPECT_EQ(mgr->BB_MarkGetNumPages(0), 2);
    // The lines are taken from the end because the event log may hold earlier ones. Anything
    // logged after this text during Build would shift the five lines.
    const std::vector<std::string> log(Host().EventLog().end() - 5, Host().EventLog().end());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "If use the BBM specified BBM detection, then:",
                       // 86 characters: posted in pieces of at most 85.
                       "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 byte",
                       "s",
                       "In page #0 to #1, (0 based) of each block",
                       "----------------------------------------------"}));
    int page = -1;
    EXPECT_EQ(Query(*mgr, 0, &page, 2048), (std::map<u32, u16>{{0, 0xFF00}}));
    EXPECT_EQ(page, 0);
    // The returned mask is not compared for the second page, but the checks inside Query still run
    // on it.
    Query(*mgr, 1, &page, 2048);
    EXPECT_EQ(page, 1);
}

// The first group of numbers goes in as options. first_page, num_pages and open are what the
// scheme has to make of them.
struct MainMarkOptions {
    const char* what;
    u32 main_words;
    u8 bus;
    s32 page, pages, location, bytes; // -1: not given
    int first_page, num_pages;
    std::map<u32, u16> open;
};

TEST_F(BBQmpMainMark, OptionsAndTheirBounds)
{
    // An option that does not fit falls back to its default while the others are kept. Page 1 with
    // 64 pages would reach past page 63, so the count becomes 2. Page 64 becomes 0, and its 62
    // pages then fit. 2046 + 3 bytes exceed 2048, so one byte is examined. On the 16-bit bus the
    // default opens the whole word 0, and 3 bytes from word 5 open word 5 and the low half of word
    // 6.
    const MainMarkOptions cases[] = {
        {"x8, 3 bytes at 10", 2048, 8, 2, 3, 10, 3, 2, 3, {{10, 0xFF00}, {11, 0xFF00}, {12, 0xFF00}}},
        {"pages beyond the block ignored", 2048, 8, 1, 64, -1, -1, 1, 2, {{0, 0xFF00}}},
        {"page beyond the block ignored", 2048, 8, 64, 62, -1, -1, 0, 62, {{0, 0xFF00}}},
        {"last page, one page", 2048, 8, 63, 1, -1, -1, 63, 1, {{0, 0xFF00}}},
        {"location beyond the main area ignored", 2048, 8, -1, -1, 2048, 2, 0, 2, {{0, 0xFF00}, {1, 0xFF00}}},
        {"bytes beyond the main area ignored", 2048, 8, -1, -1, 2046, 3, 0, 2, {{2046, 0xFF00}}},
        {"bytes to the main end", 2048, 8, -1, -1, 2046, 2, 0, 2, {{2046, 0xFF00}, {2047, 0xFF00}}},
        // On a 16-bit bus the whole main-area mask is filled, examined words opened.
        {"x16 default", 1024, 16, -1, -1, -1, -1, 0, 2, {{0, 0x0000}}},
        {"x16, 3 bytes at word 5", 1024, 16, -1, -1, 5, 3, 0, 2, {{5, 0x0000}, {6, 0xFF00}}},
        {"x16, 4 bytes at the last words", 1024, 16, -1, -1, 1022, 4, 0, 2, {{1022, 0}, {1023, 0}}},
        {"x16 bytes beyond the main area ignored", 1024, 16, -1, -1, 1023, 3, 0, 2, {{1023, 0}}},
    };
    // The order must match that of `values` below, since the two arrays are paired by index.
    const char* names[] = {"BBM location Page within Block", "BBM location Pages", "BBM location in Main Area",
                           "BBM bytes in Main Area"};
    for (const MainMarkOptions& c : cases) {
        SCOPED_TRACE(c.what);
        const s32 values[] = {c.page, c.pages, c.location, c.bytes};
        // Each option is set or cleared again for every case, so a value from the previous row
        // cannot remain in force.
        for (int k = 0; k < 4; ++k)
            OptionOrClear(names[k], values[k]);
        auto mgr = Scheme(c.main_words, c.bus);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->BB_MarkGetNumPages(0), c.num_pages);
        int page = -1;
        EXPECT_EQ(Query(*mgr, 0, &page, c.main_words), c.open);
        EXPECT_EQ(page, c.first_page);
    }
}

// A mark found on one socket: the socket bits of the examined words, ORed over the pages.
TEST_F(BBQmpMainMark, AnalysisMarksTheSocketsOnly)
{
    for (u8 bus : {u8(8), u8(16)}) {
        SCOPED_TRACE(int(bus));
        // Four bytes from position 4 are words 4 to 7 on the 8-bit bus but just words 4 and 5 on
        // the 16-bit bus. The test therefore places its mark at 7 or at 5, the last word examined.
        Host().OptionSet("BBM location in Main Area", 4);
        Host().OptionSet("BBM bytes in Main Area", 4);
        const u32 words = bus == 8 ? 2048 : 1024;
        auto mgr = Scheme(words, bus);
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
        std::vector<u16> result(words, 0);
        // Word 3 lies directly before the examined range and has all four socket bits set. If it
        // were counted, the result would be 0xF and not 0x4.
        result[3] = 0xF; // not examined
        result[bus == 8 ? 7 : 5] = 0x4;
        EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(0, 9, result.data()), 0x4);
        result.assign(words, 0);
        // 0x31 has bits 0, 4 and 5 set. Just the low four bits stand for sockets, so 0x1 remains.
        result[4] = 0x31; // bit 4 and above are no sockets
        EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(1, 9, result.data()), 0x1);
        result.assign(words, 0);
        EXPECT_EQ(mgr->BB_MarkAnalyzePageResult(1, 10, result.data()), 0);
        // Past the device: ignored.
        result[4] = 0x2;
        mgr->BB_MarkAnalyzePageResult(0, static_cast<int>(kDev), result.data());
        mgr->BB_MarkAnalyzePageResult(0, -1, result.data());

        // The 0xAA filling shows that the query writes the entry of each block, including those
        // without a mark.
        std::vector<u8> map(kDev, 0xAA);
        EXPECT_TRUE(mgr->BB_GetBadBlockInfo(map.data()));
        std::vector<u8> expected(kDev, 0);
        // Block 9 gave 0x4 on page index 0 and 0x1 on page index 1, which combine to 0x5. Block 10
        // was analysed without a mark and stays 0.
        expected[9] = 0x5;
        EXPECT_EQ(map, expected);
        // A new scan starts from an empty table.
        mgr->BB_InitialHandleBBMark();
        EXPECT_TRUE(mgr->BB_GetBadBlockInfo(map.data()));
        EXPECT_EQ(map, std::vector<u8>(kDev, 0));
        Host().OptionClear("BBM location in Main Area");
        Host().OptionClear("BBM bytes in Main Area");
    }
}

// ---- frame variants ------------------------------------------------------------------------------

namespace {

// Here just the start of the destruction output is compared, so a variant does not need the lines
// of its base classes.
struct Variant {
    u32 number;
    const char* name;
    const char* file;
    const char* dtor; // first debug line of the destruction
};

// 217 answers with the same name as 26 in kQualcommNumbers. Schemes are told apart by number, and
// the names need not be unique.
const Variant kVariants[] = {
    {190, "Delvrin Multiple Partition style", "BBMgr_DelvrinMPF.cpp", "BBMgr_DelvrinMPF: dtor\n"},
    {221, "Delvrin Multiple Partition V2 style", "BBMgr_DelvrinMPF_V2.cpp", "BBMgr_DelvrinMPF_V2: dtor\n"},
    {217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP.cpp", "BBMgr_Skip_MPF_OMAP: dtor\n"},
    {154, "Zorbel Multiple Partition style", "BBMgr_ZorbelHDRMPF.cpp", "BBMgr_ZorbelHDRMPF: dtor\n"},
    {295, "Skip With 3ByteSAMECC", "BBMgr_Skip_With_3ByteSAMECC.cpp", "BBMgr_Skip_With_3ByteSAMECC: dtor\n"},
    {311, "Skip BCH4", "BBMgr_Skip_BCH4.cpp", "BBMgr_Skip_BCH4: dtor\n"},
    {327, "Skip MPF unlimit BLK", "BBMgr_SkipMPF_UnlimitBLK.cpp", "BBMgr_SkipMPFUnLimitBLK: dtor\n"},
    {259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC.cpp", "BBMgr_Skip_MixedECC: dtor\n"},
    {265, "BBM_Pranwick", "BBMgr_Pranwick.cpp", "BBMgr_Pranwick: dtor\n"},
    {276, "BBM_Pranwick_UBI", "BBMgr_Pranwick_UBI.cpp", "BBMgr_Pranwick_UBI: dtor\n"},
    {314, "Skip VQ BBT MPF BCH8", "BBMgr_Skip_VQ_BBT_MPF_BCH8.cpp", "BBMgr_Skip_VQ_BBT_MPF_BCH8: dtor\n"},
    {257, "MPF IECC", "BBMgr_MPF_IECC.cpp", "BBMgr_MPF_IECC: dtor\n"},
    {284, "MPF - Davinci", "BBMgr_MPF_DaVinci.cpp", "BBMgr_MPF_DaVinci: dtor\n"},
    {243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF.cpp", "BBMgr_MBBS_MPF: dtor\n"},
};

// Adds the further options that some variants insist on. Build, Scan and Translate are used as
// they are.
class BBQmpVariant : public BBQmp
{
protected:
    // Partition 1 of the QMP names (all 256 for the Pranwick schemes, with attributes for
    // 314); 243 reads only optional names.
    void MemberParts(u32 number, const std::vector<Part>& used)
    {
        // The first sixteen partitions are common to all variants. The loops after it add
        // partitions 17 to 256 as unused for 265 and 276, and an Attribute for each of the sixteen
        // under 314. For other numbers their conditions fail at once.
        Partitions("QMP Partition", used);
        for (int n = 17; n <= 256 && (number == 265 || number == 276); ++n)
            for (const char* f : {"Start", "End", "Length"})
                Host().OptionSet("QMP Partition " + std::to_string(n) + " " + f, kNone);
        for (int n = 1; n <= 16 && number == 314; ++n)
            Host().OptionSet("QMP Partition " + std::to_string(n) + " Attribute", 0);
    }
};

struct VariantGeometry {
    const char* what;
    u32 main_words, spare_words;
    u8 bus;
};
// The `codes` arrays of VariantMarks are indexed by position in this table, so the two must keep
// the same order.
const VariantGeometry kVariantGeometries[] = {
    {"x8 2048+64", 2048, 64, 8},
    {"x8 512+16", 512, 16, 8},
    {"x8 4096+224", 4096, 224, 8},
    {"x16 1024+32", 1024, 32, 16},
};

// Several numbers share one row when their lists agree in all four geometries.
struct VariantMarks {
    std::vector<u32> numbers;
    std::vector<u16> codes[4]; // per geometry; empty: no list handed over
};

} // namespace

TEST_F(BBQmpVariant, RegisteredAndReleasedWhole)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.number);
        BadBlockMgr::BBQueryFunc q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(v.number), &q));
        void* out = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), v.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_EQ(std::string(static_cast<const char*>(out)), std::string("..\\") + v.file);
        MemberParts(v.number, {{0, 99, 90}});
        auto mgr = Build(v.number, Geo());
        ASSERT_NE(mgr, nullptr) << LastMessage();
        EXPECT_EQ(mgr->NumBlocksProgGet(), kDev);
        EXPECT_EQ(mgr->NumBlocksReadGet(), kDev);
        DbgCaptureClear();
        mgr.reset();
        // rfind with position 0 tests whether the output starts with the line. What follows it is
        // left open.
        EXPECT_EQ(DbgCaptureGet().rfind(v.dtor, 0), 0u) << DbgCaptureGet();
        EXPECT_EQ(Host().MemHeldBlocks(), 0u) << "host memory kept after the destruction";
    }
}

TEST_F(BBQmpVariant, MarkListsPerPageSize)
{
    // The groups differ mainly in the list length. For 190 and 221 the end code stays at 63 for
    // each geometry. For 217 and the 154 group it follows the spare area on the 8-bit bus: 15 for
    // 16 bytes and 223 for 224 bytes. 257 and 284 mark word 5 alone on 512-byte pages. The last
    // row has four empty lists, which stands for no list.
    const VariantMarks cases[] = {
        {{190, 221}, {List(63, {{0, 3}}), List(63, {{0, 3}, {5, 3}}), List(63, {{0, 3}}), List(63, {{0, 1}})}},
        {{217}, {List(63, {{0, 3}}), List(15, {{0, 3}, {5, 3}}), List(223, {{0, 3}}), List(63, {{0, 1}})}},
        {{154, 295, 327, 265, 276, 243},
         {List(63, {{0, 3}}), List(15, {{0, 3}, {5, 3}}), List(223, {{0, 3}}), List(63, {{0, 1}})}},
        {{257, 284}, {List(63, {{0, 3}}), List(63, {{5, 3}}), List(63, {{0, 3}}), List(63, {{0, 1}})}},
        {{311, 259, 314}, {}},
    };
    for (const VariantMarks& c : cases) {
        for (u32 number : c.numbers) {
            for (int g = 0; g < 4; ++g) {
                const VariantGeometry& geo = kVariantGeometries[g];
                SCOPED_TRACE(testing::Message() << number << " " << geo.what);
                MemberParts(number, {{0, 99, 90}});
                auto mgr = Build(number, Geo(geo.main_words, geo.spare_words, geo.bus));
                ASSERT_NE(mgr, nullptr) << LastMessage();
                // For the variants the two answers go together: HasSpecialBBmark is true exactly
                // where a list is expected.
                EXPECT_EQ(mgr->HasSpecialBBmark(), !c.codes[g].empty());
                EXPECT_EQ(Codes(mgr->GetSpecialBBmark()), c.codes[g]);
            }
        }
    }
}

TEST_F(BBQmpVariant, PageSizesOutsideTheLists)
{
    // 1024-byte main areas: refused where the plain scheme refuses them, else one code
    // per spare byte.
    for (u32 number : {327u, 276u, 217u, 154u, 295u, 259u, 265u, 190u}) {
        SCOPED_TRACE(number);
        MemberParts(number, {{0, 99, 90}});
        auto mgr = Build(number, Geo(1024, 32));
        // 327 and 276 refuse the size as scheme 26 does. The others accept it.
        if (number == 327 || number == 276) {
            EXPECT_EQ(mgr, nullptr);
            EXPECT_EQ(LastMessage(), "Page Size is not supported");
        } else {
            ASSERT_NE(mgr, nullptr) << LastMessage();
            // 259 hands over no list, so there is no length to check. 190 keeps its fixed 64
            // codes, while the rest have 32, one for each of the 32 spare bytes including the end
            // code.
            if (number != 259) {
                EXPECT_EQ(Codes(mgr->GetSpecialBBmark()).size(), number == 190 ? 64u : 32u);
            }
        }
    }
}

// One configuration with the ECC state expected for single blocks, most of them at the edges of a
// range.
struct EccCase {
    u32 number;
    std::map<std::string, s32> options;
    std::vector<Part> parts;
    std::vector<std::pair<int, int>> states; // block, on-chip ECC state
};

TEST_F(BBQmpVariant, OnChipEccStates)
{
    // For 259 the state changes at the start of the second partition: 39 still gives 0, and from
    // 40 on it is 0x0F, even for block 2047 behind the last partition. With a single partition it
    // is 0 throughout. 257 gives 0x0F from block 0 on, unless the option names a later starting
    // block, here 10.
    const EccCase cases[] = {
        {259, {}, {{0, 39, 30}, {40, 99, 50}}, {{0, 0}, {39, 0}, {40, 0x0F}, {2047, 0x0F}}},
        {259, {}, {{0, 39, 30}}, {{0, 0}, {40, 0}, {2047, 0}}},
        {257, {}, {{0, 99, 90}}, {{0, 0x0F}, {2047, 0x0F}}},
        {257, {{"Internal ECC Starting Block #", 10}}, {{0, 99, 90}}, {{9, 0}, {10, 0x0F}}},
    };
    for (const EccCase& c : cases) {
        SCOPED_TRACE(c.number);
        // The last case sets this option. Clearing it first keeps the cases independent of their
        // order.
        Host().OptionClear("Internal ECC Starting Block #");
        for (const auto& o : c.options)
            Host().OptionSet(o.first, o.second);
        MemberParts(c.number, c.parts);
        auto mgr = Build(c.number, Geo());
        ASSERT_NE(mgr, nullptr) << LastMessage();
        for (const auto& s : c.states)
            EXPECT_EQ(mgr->QueryExpOnChipECCState(s.first), s.second) << s.first;
    }
}

TEST_F(BBQmpVariant, CheckedFrameQueries)
{
    for (u32 number : {257u, 284u}) {
        SCOPED_TRACE(number);
        MemberParts(number, {{0, 99, 90}});
        auto mgr = Build(number, Geo());
        ASSERT_NE(mgr, nullptr) << LastMessage();
        EXPECT_EQ(mgr->BB_QueryStyle(), 2);
        // The bad block 5 on socket index 1 is what separates the two schemes below: 257 skips it
        // and answers 6, while 284 leaves block 5 in place.
        Scan(*mgr, {{1, {5}}});
        // Outside the partitions every block is its own; past the device error 552.
        EXPECT_EQ(Translate(*mgr, 500), (std::vector<u32>{500, 500, 500, 500}));
        EXPECT_EQ(ErrorOf([&] { Translate(*mgr, kDev); }), 552u);
        EXPECT_EQ(LastMessage(), "Wrong Block # Passed In");
        EXPECT_EQ(Translate(*mgr, 5)[1], number == 284 ? 5u : 6u);
        if (number == 257) {
            // The query hands out the last four blocks of the device, 2044 to 2047, with page 0 in
            // each. The fifth call returns 0, which ends the sequence.
            for (int i = 0; i < 5; ++i) {
                int block = -1, page = -1;
                EXPECT_EQ(mgr->BB_TableQueryPage(i, block, page) != 0, i < 4) << i;
                if (i < 4) {
                    EXPECT_EQ(std::make_pair(block, page), std::make_pair(2044 + i, 0));
                }
            }
        } else {
            EXPECT_TRUE(mgr->BBMDisturbBlankCheck());
            EXPECT_EQ(mgr->GetNumBlocksPreProg(), 0u);
        }
    }
}

// An empty `line` means that no socket failure is expected. The map pairs are checked in either
// case.
struct GroupShortCase {
    u32 number;
    std::map<std::string, s32> options;
    std::map<int, std::vector<u32>> bad; // by socket index
    const char* line;                    // the event-log line
    std::vector<std::pair<u32, u32>> map; // block, map entry of socket index 1
};

// The boot partitions of 284 fail a socket only when they hold no good block; a group-1
// partition of 243 without a good block fails the socket and ends its group there.
TEST_F(BBQmpVariant, KeptPartitionsFailOnlyWithoutGoodBlocks)
{
    // Partition index 1 consists of blocks 10 and 11. Under 284 both must be bad to fail the
    // socket, and the map stays one to one even then. Under 243 the failed first partition also
    // takes away block 20, which is good itself but belongs to a later partition of the same
    // group.
    const GroupShortCase cases[] = {
        {284, {}, {{1, {10, 11}}}, "Not enough good blocks in partition 1 on DUT3 ", {{10, 10}, {11, 11}}},
        {284, {}, {{1, {10}}}, "", {{10, 10}, {11, 11}}},
        {243,
         {{"ALG_MBBS: BBS 0 partition", 1}, {"ALG_MBBS: Partition 0 Start", 10}, {"ALG_MBBS: Partition 0 Length", 2},
          {"ALG_MBBS: Partition 0 Size", 2}, {"ALG_MBBS: Partition 1 Start", 20}, {"ALG_MBBS: Partition 1 Length", 2},
          {"ALG_MBBS: Partition 1 Size", 2}},
         {{1, {10, 11}}},
         "Not enough blocks in partition 0 on SKT 3 ",
         {{10, 0xFFFFFFFFu}, {11, 0xFFFFFFFFu}, {20, 0xFFFFFFFFu}}},
    };
    for (const GroupShortCase& c : cases) {
        SCOPED_TRACE(c.number);
        // Set before Build for all cases. The detailed lines checked for 284 at the end of the
        // loop are read from the same event log.
        Host().OptionSet("Debug Messages in Eventlog", 2);
        // These options are not cleared afterwards. The case with the group options stands last,
        // so the others run without them.
        for (const auto& o : c.options)
            Host().OptionSet(o.first, o.second);
        MemberParts(c.number, {{0, 9, 8}, {10, 11, 2}, {50, 99, 40}});
        auto mgr = Build(c.number, Geo());
        ASSERT_NE(mgr, nullptr) << LastMessage();
        // The failure records are not cleared between the cases, so the new ones are counted from
        // here.
        const size_t failures = Host().SocketFailures().size();
        Scan(*mgr, c.bad);
        const bool fails = std::string(c.line) != "";
        EXPECT_EQ(Host().SocketFailures().size() - failures, fails ? 1u : 0u);
        if (fails) {
            EXPECT_TRUE(Host().EventLogHas(c.line));
        }
        for (const auto& m : c.map)
            EXPECT_EQ(Translate(*mgr, m.first)[1], m.second) << m.first;
        // Block 10 is bad on socket index 1 in both cases of 284, so these lines are expected
        // whether or not the socket fails.
        if (c.number == 284) {
            EXPECT_TRUE(Host().EventLogHas("BB found & ignored for Skt: 3 P: 1 i:0 LogB:   10 Map2:   10 EndP:   11"));
            EXPECT_TRUE(Host().EventLogHas("SKT:3, Blocks mapped 10 --> Not used"));
        }
    }
}

// ---- the v2.1 form and the XOR remapping scheme ------------------------------------------------

namespace {
// "QMP Max Partitions" = count, "QMP Data Offset" = offset and partitions 0 .. count-1.
void V21Options(SimHost& host, const std::vector<Part>& used, u32 count, s32 offset)
{
    // Here the partitions count from 0 and their number is an option of its own, unlike the fixed
    // sixteen from 1 that Partitions writes. Those past the end of `used` are written as unused.
    host.OptionSet("QMP Max Partitions", static_cast<s32>(count));
    host.OptionSet("QMP Data Offset", offset);
    for (u32 i = 0; i < count; ++i) {
        const Part p = i < used.size() ? used[i] : Part{kNone, kNone, 0};
        const std::string base = "QMP Partition " + std::to_string(i) + " ";
        host.OptionSet(base + "Start", p.start);
        host.OptionSet(base + "End", p.end);
        host.OptionSet(base + "Length", p.length);
        host.OptionSet(base + "Attribute", 5);
    }
}
} // namespace

// Every v2.1 number: the header block and the blocks outside the data translate to no
// block; the destruction names the class once and returns every host block.
TEST_F(BBQmp, V21NumbersMapOnlyTheData)
{
    const std::pair<u32, const char*> numbers[] = {
        {115, "BBMgr_QualcommMPF_21: dtor\n"}, {266, "BBMgr_QualcommMPF_21: dtor\n"},
        {293, "BBMgr_QualcommMPF_21: dtor\n"}, {182, "BBMgr_QZ_V510_04: dtor\n"},
        {298, "BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n"}, {306, "BBMgr_QualcommMultiFormat_21: dtor\n"},
        {316, "BBMgr_QualcommMPF_21_MaxBB: dtor\n"}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.first);
        // The offset 64 * (2048 + 64) is exactly one block, so the data moves up by one logical
        // block. Logical 11 to 90 stand for device blocks 10 to 89, and logical 201 to 250 for 200
        // to 249.
        V21Options(Host(), {{10, 99, 80}, {200, 299, 50}}, 2, 64 * (2048 + 64));
        auto mgr = Build(n.first, Geo());
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(Host().Errors().empty()) << LastMessage();
        EXPECT_FALSE(Scan(*mgr, {{1, {20}}}));
        const std::vector<u32> none(4, 0xFFFFFFFFu);
        // These are the neighbours of the two data ranges, 10 and 91, 200 and 251, together with
        // the first and the last block of the device.
        for (u32 b : {0u, 10u, 91u, 200u, 251u, kDev - 1})
            EXPECT_EQ(Translate(*mgr, b), none) << b;
        EXPECT_EQ(Translate(*mgr, 11), (std::vector<u32>{10, 10, 10, 10}));
        if (n.first == 182) {
            // Partition 0 one to one: the bad block is left out.
            EXPECT_EQ(Translate(*mgr, 21), (std::vector<u32>{20, 0xFFFFFFFFu, 20, 20}));
            EXPECT_EQ(Translate(*mgr, 90), (std::vector<u32>{89, 89, 89, 89}));
        } else {
            // Device block 20 is bad on socket index 1. Logical 21 would use it and moves on to
            // 21, and the shift holds to the end of the partition, where logical 90 becomes 90.
            EXPECT_EQ(Translate(*mgr, 21), (std::vector<u32>{20, 21, 20, 20}));
            EXPECT_EQ(Translate(*mgr, 90), (std::vector<u32>{89, 90, 89, 89}));
        }
        EXPECT_EQ(Translate(*mgr, 201), (std::vector<u32>{200, 200, 200, 200}));
        EXPECT_EQ(Translate(*mgr, 250), (std::vector<u32>{249, 249, 249, 249}));
        // The selection is made in logical numbers and so follows the shifted range 11 to 90, not
        // the device blocks 10 to 89.
        EXPECT_EQ(SelectionOff(11, 90, true), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(0, 10, false), std::vector<u32>{});
        EXPECT_EQ(SelectionOff(91, 200, false), std::vector<u32>{});
        DbgCaptureClear();
        mgr.reset();
        EXPECT_EQ(DbgCaptureGet(), std::string(n.second) + kChainDtor);
        EXPECT_EQ(Host().MemHeldBlocks(), 0u);
    }
}

// Scheme 316 maps the active sockets only: an inactive one keeps no block at all.
TEST_F(BBQmp, MaxBadBlocksMapsTheActiveSocketsOnly)
{
    V21Options(Host(), {{0, 99, 90}}, 1, 0);
    // The state is set before Build and the scan, so the scheme finds socket 4 inactive when it
    // lays out the maps.
    Host().SocketStateDirect(4, SKT_DISABLE); // socket index 0
    auto mgr = Build(316, Geo());
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(Scan(*mgr, {}));
    for (u32 b : {0u, 5u, 89u})
        EXPECT_EQ(Translate(*mgr, b), (std::vector<u32>{0xFFFFFFFFu, b, b, b})) << b;
}

// Scheme 86: the reserve of a partition is mapped in logical order too; blocks outside
// every partition translate to no block; a partition beyond the 512 MiB window is refused.
TEST_F(BBQmp, XorRemappingTranslation)
{
    // 1024 blocks of 64 pages of 2048 bytes: 128 MiB.
    Partitions("QMP Partition", {{0, 99, 90}, {100, 199, 90}});
    // 1024 blocks form 32 regions of 32 blocks, and region r becomes region 31 - r. Logical 0 is
    // then device block 992.
    auto mgr = Build(86, Geo(2048, 64, 8, 1024));
    ASSERT_NE(mgr, nullptr);
    EXPECT_TRUE(Host().Errors().empty()) << LastMessage();
    EXPECT_FALSE(mgr->HasSpecialBBmark());
    // Bad blocks are reported by device number: 992 and 1023 are the first and last block of the
    // region that logical 0 to 31 map to.
    EXPECT_FALSE(Scan(*mgr, {{1, {992, 1023}}}));
    EXPECT_EQ(Translate(*mgr, 0), (std::vector<u32>{992, 993, 992, 992}));
    // Socket index 1 has 30 good blocks in the first region, 993 to 1022, which logical 0 to 29
    // use up. Logical 30 continues in the next logical region, which starts at device block 960.
    EXPECT_EQ(Translate(*mgr, 30), (std::vector<u32>{1022, 960, 1022, 1022}));
    // Logical 99 lies in region 3, the device's region 28; the reserve skips on.
    EXPECT_EQ(Translate(*mgr, 99), (std::vector<u32>{899, 901, 899, 899}));
    // The second partition starts afresh: logical 100 is 28 * 32 + 4 = 900 on all four sockets, so
    // the two blocks skipped on socket index 1 do not carry over.
    EXPECT_EQ(Translate(*mgr, 100), (std::vector<u32>(4, 900)));
    EXPECT_EQ(Translate(*mgr, 200), std::vector<u32>(4, 0xFFFFFFFFu));
    mgr.reset();

    // 1 GiB: blocks from 4096 on lie beyond the window.
    Host().SectorCountSet(8192);
    // With blocks of 128 KiB the 512 MiB window holds 4096 blocks. A partition starting at 4096 is
    // just outside, and 4000 to 4095 below ends on the last block inside.
    Partitions("QMP Partition", {{0, 99, 90}, {4096, 4199, 90}});
    EXPECT_EQ(ErrorOf([&] { Build(86, Geo(2048, 64, 8, 8192)); }), 553u);
    EXPECT_EQ(LastMessage(), "\"QMP Partition 2 Start\" lies beyond the remapped window.");
    Partitions("QMP Partition", {{0, 99, 90}, {4000, 4095, 90}});
    auto big = Build(86, Geo(2048, 64, 8, 8192));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(Scan(*big, {}));
    // Region r of each 512 MiB becomes 127 - r.
    EXPECT_EQ(Translate(*big, 0), (std::vector<u32>(4, 127 * 32)));
    // 4000 is the first block of region 125, which becomes region 2, so the result is 64.
    EXPECT_EQ(Translate(*big, 4000), (std::vector<u32>(4, (127 - 4000 / 32) * 32 + 4000 % 32)));
}

namespace {
// The geometry, the optional position and the marks expected in a list that ends at 63 in all
// cases.
struct V21MarkCase {
    u32 number;
    u32 main_words, spare_words;
    u8 bus;
    s32 position; // "BB Mark position", or -1: none
    std::vector<std::pair<u32, u16>> codes;
};
} // namespace

// The 64-code list: the default word and the word "BB Mark position" names (on a 16-bit
// bus half the byte position, or under scheme 182 the word itself).
TEST_F(BBQmp, V21MarkLists)
{
    // On 512-byte pages the default mark is at word 5 and not at 0, so position 0 adds a second
    // one. On the 16-bit bus position 5 becomes word 5 / 2 = 2 under 115 but stays word 5 under
    // 182.
    const V21MarkCase cases[] = {
        {115, 2048, 64, 8, -1, {{0, 3}}},
        {115, 2048, 64, 8, 5, {{0, 3}, {5, 3}}},
        {115, 512, 16, 8, -1, {{5, 3}}},
        {115, 512, 16, 8, 0, {{0, 3}, {5, 3}}},
        {115, 1024, 32, 16, 5, {{0, 1}, {2, 1}}},
        {182, 1024, 32, 16, 5, {{0, 1}, {5, 1}}},
        {182, 2048, 64, 8, 7, {{0, 3}, {7, 3}}},
    };
    for (const V21MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " " << c.main_words << " x" << int(c.bus) << " " << c.position);
        V21Options(Host(), {{0, 99, 90}}, 1, 0);
        // A position of -1 clears the option, so the value of the previous case does not leak into
        // a default case.
        OptionOrClear("BB Mark position", c.position);
        auto mgr = Build(c.number, Geo(c.main_words, c.spare_words, c.bus));
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(mgr->HasSpecialBBmark());
        EXPECT_EQ(Codes(mgr->GetSpecialBBmark()), List(63, c.codes));
    }
}
