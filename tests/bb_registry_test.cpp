/*
 * Tests the table of bad block schemes in BadBlockMgr, where an entry is a query function that
 * reports a name, number, source file and constructor. One group compares the module's own table
 * with the two lists below. A scratch fixture saves and empties that shared table, fills it with
 * fakes to test its limit and its text dump, then puts it back. The last group sets a job option,
 * lets Construct pick the scheme by number, and judges the result by the host's errors and event
 * log, the debug text and the number of live pool buffers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "badblock/BBMgr_None.h"
#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/BBMgr_Skip.h"
#include "platform/Os.h"

namespace {

struct RefScheme {
    // The number is the key. Names repeat, as 51 and 65 are both "Chirpel2", so a name alone can't
    // identify an entry.
    u32 number;
    const char* name;
};

// Every unique number and display name the job database may hold.
const RefScheme kReference[] = {
    {0, "None"}, {1, "Skip Bad Blocks"}, {6, "Qualcomm MSM6100 style"},
    {9, "Qualcomm MSM6100 EFS style"}, {11, "File System style"},
    {16, "Samsung Windows CE style"}, {21, "1000 Logical Block Skip"},
    {23, "Ombrel Navigation Skip"}, {26, "Qualcomm Multiple Partition style"},
    {28, "Samsung GBBM2_UPCB"}, {33, "Samsung GBBM2"}, {39, "Skip Quillotep"},
    {43, "Qualcomm MSM EFS Skip"}, {51, "Chirpel2"}, {53, "Vardelle Mode4 style"},
    {54, "1000 Logical Block Skip 2.0"}, {56, "Qualcomm MSM6280 EFS style"},
    {60, "Skip with Specail Bad Block Mark"}, {65, "Chirpel2"},
    {66, "Skip with Partition style"}, {72, "Vardelle Mode5 style"}, {75, "BBM YRBQ"},
    {76, "Datalight FlashFX Pro 3.0"}, {77, "Samsung GBBM2.2 For UMB File"},
    {84, "Skip with DPS"}, {86, "BroadCom XOR Remapping"}, {88, "Skip_Borvatek"},
    {93, "Quill MultiPartition"}, {94, "Skip with Required Good Blocks"},
    {95, "GBBM v2.2 for SMD Image Format"}, {98, "Skip Bad Blocks for MLC"},
    {99, "MTK File Trans format"}, {105, "Marvell File System"},
    {107, "Skip Bad Blocks within PrivateArea"}, {108, "Monahans BBM"},
    {111, "Samsung PocketMory Filesystem"}, {112, "OLTA GBBM v2.2"}, {114, "X-Loader Skip"},
    {115, "Qualcomm Multiple Partition v2.1"}, {116, "Generic Multiple Partition"},
    {117, "T7310 Multiple Partition style"}, {118, "Selvano Bad Block Management"},
    {120, "Skip with Partition style"}, {127, "ROV No Map style"}, {129, "NFC MPF"},
    {134, "Skip_MX31"}, {136, "Infinion Multiple Partitions style"},
    {138, "Skip bad blocks MLC2"}, {139, "Skip bad blocks MLC3"}, {140, "BBM_ReadBack"},
    {141, "TI X-Loader and FFX3.0"}, {142, "FlashFX Pro 3.0 with MarvelECC"},
    {146, "KOB File System for JTVX3B"}, {148, "QFL NAND Training"},
    {149, "Skip with Partition style"}, {150, "Corvessan Navigation large blocks"},
    {152, "BBM ICERA"}, {153, "Multiple Parition Skip for MLC"},
    {154, "Zorbel Multiple Partition style"}, {156, "Mixed style Multiple Partition"},
    {157, "MTK NAND FDM 4.5"}, {160, "Multi-Partition w NFC an BBT"},
    {163, "ADI With HiFFS System"}, {166, "Skip HCC EFFS"},
    {167, "Delvrin Multiple Partition V2.1"}, {169, "ROV No Map Config style"},
    {172, "XSR with ADI solution"}, {173, "Generic MPF NFC_IMX_ECC & BBT"},
    {174, "Halvetic NAND"}, {176, "Skip bad blocks MLC4"}, {177, "Skip_MX51"},
    {178, "MTK RZP/QK2/VM5 Style"}, {181, "Skip with Atmel BBM Largepage"},
    {182, "Tessaline V510 0.4"}, {183, "Skip in Partitions with Table"},
    {184, "Multiple Partition Uboot"}, {185, "MTK RZP/QK2/VM5 Style V306"},
    {186, "Skip bad blocks MLC5"}, {190, "Delvrin Multiple Partition style"},
    {192, "Skip With Monahans ECC"}, {193, "BCM Rererved Style"}, {197, "Skip_iMX51_2Kpage"},
    {201, "Monahans with AtmelECC"}, {203, "Mixed style Multiple Partition"},
    {206, "Datalight FlashFX Pro 3.3"}, {208, "FlashFX Pro 3.3 with BCM5892"},
    {209, "Block 0 Only"}, {210, "Datalight FlashFX Pro 4.1"},
    {212, "FlashFX Pro 4.1 with OMAP"}, {213, "MTK_MTD_MP"}, {214, "MTK_MTD_MP"},
    {215, "Skip with Partition V21 style"}, {217, "Qualcomm Multiple Partition style"},
    {218, "MAROVIA"}, {219, "QMP with Special BB Mark"}, {220, "Generic MPF NFC BBT ECC"},
    {221, "Delvrin Multiple Partition V2 style"}, {222, "Ostravel RBA style"},
    {225, "Boot Rom"}, {227, "Skip_VQ_BBT"}, {228, "SKIP OMAP4FX7500"},
    {230, "Monahans with InternalECC"}, {231, "QMP with BRCM ECC"},
    {232, "MTK RZP/QK2/VM5 Style V310"}, {233, "Monahans with InternalECC V2"},
    {234, "MPF MECC"}, {236, "Monahans_FX41_MIX"}, {237, "Skip MPF VQSS"},
    {238, "MTK Android Nand Writer 6516"}, {240, "BBM ICERA 4bit ECC"},
    {242, "Skip With ReedSolomonECC"}, {243, "Multi bad block scheme multi partition style"},
    {244, "Skip_VQ_BBT_MPF"}, {247, "Skip BBT"}, {248, "Monahans with BCH ECC"},
    {249, "Multi bad block scheme multi partition style"}, {250, "ZORBEL UBI Style"},
    {251, "Skip BCH24-EC"}, {252, "Generic MPF NFC IMX25 BBT"},
    {253, "ZORBEL ZX4475E Ubi Style"}, {254, "Skip with Check image ECC"},
    {256, "Delvrin Multiple Partition V3 Yvetta"}, {257, "MPF IECC"},
    {259, "Skip with mixed ECC"}, {260, "J6YY UBIFS Style"}, {261, "Skip ECC BL"},
    {262, "Samsung GBBM2 XSR"}, {263, "Datalight FlashFX Tera"}, {265, "BBM_Pranwick"},
    {266, "QMP v2.1 Enhance"}, {267, "Skip Keltor"}, {269, "Skip RQW"},
    {270, "Generic MPF IMX27 BBT"}, {272, "Skip VQ BBT MPF V2"}, {273, "None_IgnoreBB"},
    {275, "RBAQNV25"}, {276, "BBM_Pranwick_UBI"}, {277, "RBAQNV14"},
    {278, "Skip With 3 ByteECC"}, {279, "Qualcomm V2.1 FlashFXPro 4"}, {280, "RBAQNV22"},
    {281, "Generic MPF NFC IMX28 BBT"}, {282, "UBIFS Multiple Partition Style"},
    {283, "Marvell Multiple Partition style"}, {284, "MPF - Davinci"},
    {285, "ST Skip Bad Blocks"}, {286, "BBM_Reserve_BBT"}, {287, "BBM Mixed VV1987"},
    {289, "Generic MPF NFC BBT ECC"}, {290, "Skip MTK8636"}, {291, "Generic MPF NFC BBT ECC"},
    {292, "Delvrin Multiple Partition v4"}, {293, "QMP with Partial OOB Region"},
    {294, "Delvrin Multiple Partition v4.1"}, {295, "Skip With 3ByteSAMECC"},
    {296, "MP with MX6 BCH ECC"}, {298, "QMP v21 En with BB Limitation"},
    {299, "Skip Bad Blocks with ECC"}, {300, "BBM PWF"}, {302, "MP BBT with 12BitECC"},
    {303, "Skip VQ BBT MPF V2 2PBBT"}, {304, "Generic MPF NFC BBT ECC"},
    {305, "Skip BBT With 7ByteECC"}, {306, "Qualcomm Multi PartFormat 2.1"},
    {307, "Skip With Block0 BBT"}, {308, "TAVO Multiple Partition style"},
    {309, "Skip VQ BBT MPF BCH4"}, {310, "Skip with Segger StorageLayer"}, {311, "Skip BCH4"},
    {313, "NewLUV MP With BBT"}, {314, "Skip VQ BBT MPF BCH8"},
    {315, "Skip BB With Hamming Ecc"}, {316, "QMP v2.1 with Max Bad Blocks"},
    {317, "Skip with Segger Emfile"}, {318, "MPF DavinCi with Bbt"},
    {319, "Skip BBT MPF BCH18 STM"}, {322, "Skip BB With BBT With BCH4 Ecc"},
    {323, "Skip BBT MPF HD62ECC HCC"}, {325, "Skip DBBT MPF BCH8 iMX6"},
    {326, "Generic MPF NFC IMX6 BBT"}, {327, "Skip MPF unlimit BLK"},
    {329, "Skip VQ BCH4 32B Spare"}, {330, "MP AM3354 BCH8 UBI"},
};

// The schemes built so far: number, display name, registering file, class constructed.
struct BuiltScheme {
    u32 number;
    const char* name;
    // Bare file name. The scheme's own answer has "..\" in front, which the query test adds before
    // comparing.
    const char* file;
    // Many schemes share BBMgr_Skip::Construct, so this doesn't identify a scheme. It also selects
    // the destructor text expected in BuildsEveryRegisteredSchemeByItsNumber.
    BadBlockMgr::BBConstructFunc construct;
};

const BuiltScheme kBuilt[] = {
    {0, "None", "BBMgr_None.cpp", BBMgr_None::Construct},
    {1, "Skip Bad Blocks", "BBMgr_Skip.cpp", BBMgr_Skip::Construct},
    {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm.cpp", BBMgr_Qualcomm::Construct},
    {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage.cpp", BBMgr_Skip::Construct},
    {278, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC.cpp", BBMgr_Skip::Construct},
    {299, "Skip Bad Blocks with ECC", "BBMgr_SkipWithECC.cpp", BBMgr_Skip::Construct},
    {315, "Skip BB With Hamming Ecc", "BBMgr_Skip_BB_With_Hamming_Ecc.cpp", BBMgr_Skip::Construct},
    {322, "Skip BB With BBT With BCH4 Ecc", "BBMgr_Skip_BB_With_BBT_With_BCH4_Ecc.cpp", BBMgr_Skip::Construct},
    {329, "Skip VQ BCH4 32B Spare", "BBMgr_BBM_Skip_VQ_BCH4_32B_Spare.cpp", BBMgr_Skip::Construct},
    {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_SpecialBBMark.cpp", BBMgr_Skip::Construct},
    {88, "Skip_Borvatek", "BBMgr_Skip_Borvatek.cpp", BBMgr_Skip::Construct},
    {94, "Skip with Required Good Blocks", "BBMgr_Skip_RequiredGoodBlocks.cpp", BBMgr_Skip::Construct},
    {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea.cpp", BBMgr_Skip::Construct},
    {118, "Selvano Bad Block Management", "BBMgr_Selvano.cpp", BBMgr_Skip::Construct},
    {146, "KOB File System for JTVX3B", "BBMgr_KOB_JTVX3B.cpp", BBMgr_Skip::Construct},
    {192, "Skip With Monahans ECC", "BBMgr_Skip_MonahansECC.cpp", BBMgr_Skip::Construct},
    {209, "Block 0 Only", "BBMgr_Block0Only.cpp", BBMgr_Skip::Construct},
    {228, "SKIP OMAP4FX7500", "BBMgr_Skip_OMAP4FX7500.cpp", BBMgr_Skip::Construct},
    {238, "MTK Android Nand Writer 6516", "BBMgr_MTK_AndroidNandWriter_6516.cpp", BBMgr_Skip::Construct},
    {242, "Skip With ReedSolomonECC", "BBMgr_Skip_ReedSolomonECC.cpp", BBMgr_Skip::Construct},
    {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24_EC.cpp", BBMgr_Skip::Construct},
    {254, "Skip with Check image ECC", "BBMgr_Skip_CheckImageECC.cpp", BBMgr_Skip::Construct},
    {261, "Skip ECC BL", "BBMgr_Skip_ECC_BL.cpp", BBMgr_Skip::Construct},
    {269, "Skip RQW", "BBMgr_Skip_RQW.cpp", BBMgr_Skip::Construct},
    {273, "None_IgnoreBB", "BBMgr_None_IgnoreBB.cpp", BBMgr_None::Construct},
    {290, "Skip MTK8636", "BBMgr_Skip_MTK8636.cpp", BBMgr_Skip::Construct},
    {310, "Skip with Segger StorageLayer", "BBMgr_Skip_Segger_StorageLayer.cpp", BBMgr_Skip::Construct},
    {317, "Skip with Segger Emfile", "BBMgr_Skip_Segger_Emfile.cpp", BBMgr_Skip::Construct},
};

bool Query(BadBlockMgr::BBQueryFunc q, BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out)
{
    return q(what, out);
}

// The number travels inside the pointer value itself, so out is converted and not dereferenced. A
// failed query leaves the initial null and yields 0, which is also the number of "None"; the
// EXPECT_TRUE is what tells the two apart.
u32 NumberOf(BadBlockMgr::BBQueryFunc q)
{
    void* out = nullptr;
    EXPECT_TRUE(Query(q, BadBlockMgr::BB_QUERY_UNIQUE_NUMBER, &out));
    return static_cast<u32>(reinterpret_cast<uintptr_t>(out));
}

} // namespace

// Every registered entry carries a number and name of the reference list, no number twice.
TEST(BBRegistry, EveryEntryMatchesTheReferenceList)
{
    std::set<u32> seen;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFunc q = BadBlockMgr::BBQ_Ptrs[i];
        // Stops the test here because the entry is called on the next line.
        ASSERT_NE(q, nullptr);
        const u32 number = NumberOf(q);
        // insert().second is false when the number is already in the set, which is how a double
        // registration shows up.
        EXPECT_TRUE(seen.insert(number).second) << "number registered twice: " << number;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        const RefScheme* ref = nullptr;
        for (const RefScheme& r : kReference)
            if (r.number == number)
                ref = &r;
        // Must end the test on a miss, since ref is dereferenced for the name comparison that
        // follows.
        ASSERT_NE(ref, nullptr) << "number not in the reference list: " << number;
        EXPECT_STREQ(name, ref->name) << "number " << number;
    }
    EXPECT_LE(BadBlockMgr::iNumBBQEntries, BadBlockMgr::kMaxBBSchemes);
}

TEST(BBRegistry, BuiltSchemesAnswerTheirFourQueries)
{
    for (const BuiltScheme& b : kBuilt) {
        SCOPED_TRACE(b.number);
        // Starts from a non-null junk value, so the null check after the lookup can't pass just
        // because q was never set.
        BadBlockMgr::BBQueryFunc q = reinterpret_cast<BadBlockMgr::BBQueryFunc>(1);
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(b.number), &q));
        ASSERT_NE(q, nullptr);
        void* out = nullptr;
        ASSERT_TRUE(Query(q, BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(static_cast<const char*>(out), b.name);
        EXPECT_EQ(NumberOf(q), b.number);
        ASSERT_TRUE(Query(q, BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        // For number 0 the expected answer is "..\BBMgr_None.cpp", with a single backslash once
        // the literal is read.
        EXPECT_EQ(std::string(static_cast<const char*>(out)), std::string("..\\") + b.file);
        ASSERT_TRUE(Query(q, BadBlockMgr::BB_QUERY_CONSTRUCTOR, &out));
        // The constructor comes back through the same void* as the texts and has to be cast to its
        // function type before comparing.
        EXPECT_EQ(reinterpret_cast<BadBlockMgr::BBConstructFunc>(out), b.construct);
        // Any other query fails and leaves the output alone.
        void* untouched = &out;
        // untouched holds the address of out, a value that a query would not produce by chance, so
        // a stray write shows in the next line.
        EXPECT_FALSE(Query(q, static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &untouched));
        EXPECT_EQ(untouched, &out);
    }
}

TEST(BBRegistry, LookupHelpersOnUnknownEntries)
{
    // The junk value must be gone after a failed lookup: GetBBSchemeCallBack is expected to return
    // false and also to null its output. 5 is absent from the reference list, and -1 checks a
    // negative number.
    BadBlockMgr::BBQueryFunc q = reinterpret_cast<BadBlockMgr::BBQueryFunc>(1);
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(5, &q));
    EXPECT_EQ(q, nullptr);
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(-1, &q));

    // A null query function must be refused without being called, and an old output value must not
    // survive the failure.
    const char* name = "stale";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(nullptr, &name));
    EXPECT_EQ(name, nullptr);
    BadBlockMgr* made = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(nullptr, nullptr, &made));
    EXPECT_EQ(made, nullptr);
}

namespace {

// A registry of the test's own entries in place of the module's; restored afterwards.
class BBRegistryScratch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The save has to come before the memset. The copy covers kMaxBBSchemes slots and not just
        // the used ones, so the table returns exactly as it was.
        std::memcpy(m_saved, BadBlockMgr::BBQ_Ptrs, sizeof m_saved);
        m_savedCount = BadBlockMgr::iNumBBQEntries;
        std::memset(BadBlockMgr::BBQ_Ptrs, 0, sizeof m_saved);
        BadBlockMgr::iNumBBQEntries = 0;
        // The scratch tests compare or search the whole captured text, so output from earlier
        // tests has to be dropped first.
        DbgCaptureClear();
    }
    // The table is static and shared by the whole test program. Without this step, later tests
    // would look up the module's schemes among the fakes.
    void TearDown() override
    {
        std::memcpy(BadBlockMgr::BBQ_Ptrs, m_saved, sizeof m_saved);
        BadBlockMgr::iNumBBQEntries = m_savedCount;
    }

    BadBlockMgr::BBQueryFunc m_saved[BadBlockMgr::kMaxBBSchemes];
    int m_savedCount = 0;
};

// Enough entries to pass the 1024 character mark twice: the heading has 37 characters and a fake's
// line has 75, so 40 entries give 37 + 40 * 75 = 3037.
constexpr int kFakeCount = 40;
// Debug text already written when each fake entry was first asked.
size_t g_writtenAtQuery[kFakeCount];
// Makes entry 3 alone refuse its number query. It is global because a query function has no other
// way to receive state, so a test that sets it must clear it again.
bool g_failNumberQuery = false;

std::string FakeName(int i) { return "Fake scheme " + std::to_string(i); }
std::string FakeFile(int i) { return "..\\fake_" + std::to_string(i) + ".cpp"; }

// The table stores plain function pointers, which can't carry an index. Making the index a
// template argument gives each fake its own function and its own static strings.
template <int I>
bool FakeQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out)
{
    // Static, because the caller receives c_str() pointers that must stay valid after the return.
    static const std::string name = FakeName(I);
    static const std::string file = FakeFile(I);
    switch (what) {
    case BadBlockMgr::BB_QUERY_NAME:
        // Notes how much debug text is out at the moment this entry is asked for its name. A jump
        // between two neighbouring entries shows that the dump wrote a piece in between.
        g_writtenAtQuery[I] = DbgCaptureGet().size();
        *out = const_cast<char*>(name.c_str());
        return true;
    case BadBlockMgr::BB_QUERY_UNIQUE_NUMBER:
        // Returns before out is written, like the refusal at the end of the function.
        if (I == 3 && g_failNumberQuery)
            return false;
        *out = reinterpret_cast<void*>(static_cast<uintptr_t>(0x100 + I));
        return true;
    case BadBlockMgr::BB_QUERY_FILE_NAME:
        *out = const_cast<char*>(file.c_str());
        return true;
    // A null constructor is enough, as the scratch tests only add and list entries.
    case BadBlockMgr::BB_QUERY_CONSTRUCTOR:
        *out = nullptr;
        return true;
    }
    return false;
}

template <int... I>
void AddFakes(std::integer_sequence<int, I...>)
{
    (BadBlockMgr::AddBBScheme(FakeQuery<I>), ...);
}

// Rebuilds the line the dump should print for fake i. The widths are minimums: 4 blanks, the name
// padded to 30, a tab, "ID=0x" with 3 hex digits, two blanks, "FileName=" with the file padded to
// 20, and the newline, 75 characters in all. Entry 0 shows ID=0x100.
std::string FakeLine(int i)
{
    char line[256];
    std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n", FakeName(i).c_str(),
                  0x100 + i, FakeFile(i).c_str());
    return line;
}

// Refuses all queries. It serves as filler where only the number of entries matters.
bool NoQuery(BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; }

} // namespace

TEST_F(BBRegistryScratch, RefusesThe257thEntry)
{
    // AddBBScheme returns the new entry count, hence the loop from 1 to 256. The same function is
    // added each time, so the table has to accept duplicates.
    for (int i = 1; i <= BadBlockMgr::kMaxBBSchemes; ++i)
        ASSERT_EQ(BadBlockMgr::AddBBScheme(NoQuery), i);
    // Uses a different function from the filler, so the later check of slot 255 would reveal an
    // overwrite of the last entry.
    EXPECT_EQ(BadBlockMgr::AddBBScheme(FakeQuery<0>), -1);
    EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
    EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[255], NoQuery);
    EXPECT_NE(DbgCaptureGet().find(
                  "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n"),
              std::string::npos);
}

// The dump collects its text and writes it in pieces once 1024 characters are held.
TEST_F(BBRegistryScratch, DumpWritesInPiecesOf1024)
{
    AddFakes(std::make_integer_sequence<int, kFakeCount>());
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), kFakeCount);

    std::string expected = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < kFakeCount; ++i)
        expected += FakeLine(i);
    // The captured text is compared as a whole, so nothing may be lost, repeated or reordered
    // where one piece ends and the next begins.
    EXPECT_EQ(DbgCaptureGet(), expected);

    // Nothing is written before 1024 characters are collected; each piece holds at least
    // 1024 and less than 1024 + one line.
    size_t previous = 0;
    int pieces = 0;
    for (int i = 0; i < kFakeCount; ++i) {
        const size_t now = g_writtenAtQuery[i];
        // An unchanged size means the text is still being collected. With pieces that end on whole
        // lines, the first holds 37 + 14 * 75 = 1087 characters and is seen at entry 14; the
        // second adds 14 * 75 = 1050 and is seen at entry 28.
        if (now != previous) {
            EXPECT_GE(now - previous, 1024u) << "entry " << i;
            EXPECT_LT(now - previous, 1024u + FakeLine(i).size()) << "entry " << i;
            ++pieces;
        }
        previous = now;
    }
    EXPECT_GE(pieces, 2);
    // The rest is written only after the last entry was queried. In the example above, 2137
    // characters are out by then, and the final 12 lines, 900 characters, are still held.
    EXPECT_LT(previous, expected.size());
}

TEST_F(BBRegistryScratch, DumpNamesAnEntryThatFailsAQuery)
{
    AddFakes(std::make_integer_sequence<int, 5>());
    // Set only around the dump, and cleared before the checks, so that the other tests find entry
    // 3 answering again.
    g_failNumberQuery = true;
    BadBlockMgr::GetAllBBSchemes();
    g_failNumberQuery = false;
    const std::string text = DbgCaptureGet();
    // The error text takes the place of the whole line of entry 3, even though its name query
    // succeeds, and the dump goes on with entry 4.
    EXPECT_NE(text.find(FakeLine(2) + "Error querying BadBlocking Scheme\n" + FakeLine(4)),
              std::string::npos)
        << text;
}

// ---- construction by the job's option ---------------------------------------------------------

#include "bb_fixture.h"

namespace {

class BBConstruct : public BBHostTest
{
protected:
    // Runs Construct inside the host's Call, so that an error report that unwinds ends there and
    // not in the test. mgr is null beforehand, so such an unwinding gives the same null result as
    // a plain failure. A null selector leaves the choice to the option "Bad block handling type".
    BadBlockMgr* Build(char* selector = nullptr)
    {
        BB_SCHEME_PARAMS p = Params();
        BadBlockMgr* mgr = nullptr;
        Host().Call([&] {
            mgr = BadBlockMgr::Construct(&p, selector);
            return 0;
        });
        return mgr;
    }
};

} // namespace

TEST_F(BBConstruct, BuildsEveryRegisteredSchemeByItsNumber)
{
    for (const BuiltScheme& b : kBuilt) {
        SCOPED_TRACE(b.number);
        Host().OptionSet("Bad block handling type", static_cast<s32>(b.number));
        // Clears the records of the previous round; otherwise an old error or log entry could be
        // taken for this scheme's.
        Host().RecordsClear();
        DbgCaptureClear();
        BBSchemePtr<BadBlockMgr> mgr(Build());
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(Host().Errors().empty());
        ASSERT_FALSE(Host().EventLog().empty());
        EXPECT_EQ(Host().EventLog().back(), std::string("Bad blocking scheme = ") + b.name);
        // A scheme must hold exactly one pool buffer while it lives. The count is taken relative
        // to m_poolLive, and the same count after reset() shows that the destructor gave the
        // buffer back.
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive + 1);
        mgr.reset();
        // Destructors run from the most derived class to the base, so the text reveals which class
        // was really built: BBMgr_Qualcomm also prints the line of BBMgr_Skip, its base. The
        // comparison covers all text since the clear, so construction itself must print nothing.
        const char* dtor = b.construct == BBMgr_None::Construct
                               ? "BBMgr_None: dtor\nBadBlockMgr: dtor\n"
                           : b.construct == BBMgr_Qualcomm::Construct
                               ? "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"
                               : "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
        EXPECT_EQ(DbgCaptureGet(), dtor);
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive);
    }
}

TEST_F(BBConstruct, UnknownNumberAndMissingOption)
{
    // 5 belongs to no scheme. The number is printed in hex, at least two places wide and padded
    // with a blank, giving "0x 5" here and "0x1FF" for 511 below.
    Host().OptionSet("Bad block handling type", 5);
    EXPECT_EQ(Build(), nullptr);
    ASSERT_EQ(Host().Errors().size(), 1u);
    EXPECT_EQ(Host().Errors()[0].code, 553u);
    EXPECT_EQ(Host().Errors()[0].message, "Unsupported Bad block handling type ID=0x 5");
    EXPECT_EQ(Host().Errors()[0].file, "BadBlockMgr.cpp");

    Host().OptionSet("Bad block handling type", 0x1FF);
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(LastMessage(), "Unsupported Bad block handling type ID=0x1FF");

    // An absent option has its own message but shares code 553 with an unknown number. It must not
    // fall back to scheme 0.
    Host().OptionClear("Bad block handling type");
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(Host().Errors().back().code, 553u);
    EXPECT_EQ(LastMessage(), "Missing parameter: Bad block handling type");
}

TEST_F(BBConstruct, SelectorNamesTheOption)
{
    // A writable array, because Build takes a char* and not a const one.
    char selector[] = "My scheme selector";
    Host().OptionSet("My scheme selector", 6);
    BBSchemePtr<BadBlockMgr> mgr(Build(selector));
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(Host().EventLog().back(), "Bad blocking scheme = Qualcomm MSM6100 style");

    mgr.reset();
    Host().OptionSet("My scheme selector", 7);
    // The error text names the selector in place of the default option, so the selector has to
    // reach the report as well as the lookup.
    EXPECT_EQ(Build(selector), nullptr);
    EXPECT_EQ(LastMessage(), "Unsupported My scheme selector ID=0x 7");
}

// A full pool yields no scheme, whether its report unwinds or returns.
TEST_F(BBConstruct, FullPoolBuildsNothing)
{
    Host().OptionSet("Bad block handling type", 1);
    int taken = 0;
    // Stops one short of kAlignedBufPositions, and the pool already counts as full there: the next
    // build is expected to fail with code 31.
    while (LM_Phapi::AlignedBufLiveCount() < kAlignedBufPositions - 1) {
        ASSERT_NE(LM_Phapi::AlignedBufGet(4), nullptr);
        ++taken;
    }
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(Host().Errors().back().code, 31u);
    // From here an error report returns to its caller and doesn't unwind, so Construct has to deal
    // with the missing buffer itself and still deliver null.
    Host().ErrorReturnSet(true);
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(Host().Errors().back().code, 31u);
    // Neither failed build may change the count: what is live is the starting number plus the
    // buffers taken here.
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive + taken);
    // One free for each buffer taken, so the pool is back at its starting count for the tests that
    // follow.
    while (taken--)
        LM_Phapi::AlignedBufFree(nullptr);
}

TEST_F(BBConstruct, CompositeHelpersBuildByNumber)
{
    BadBlockMgr::BBQueryFunc q = nullptr;
    // Takes the steps of Construct one at a time: number to query function, query function to
    // name, then to an object. 273 shares its class with 0, so the name has to come from the entry
    // and not from the class.
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(273, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "None_IgnoreBB");
    BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* made = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &made));
    // Takes ownership at once, so a failing assertion below still destroys the scheme.
    BBSchemePtr<BadBlockMgr> mgr(made);
    ASSERT_NE(mgr, nullptr);
    // These values show that the parameter block reached the new object through the helper.
    EXPECT_EQ(mgr->m_dev_blocks, 64u);
    EXPECT_EQ(mgr->m_ProgApi_p, m_prog.Api());
}

TEST_F(BBConstruct, DumpListsTheModuleRegistry)
{
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::iNumBBQEntries);
    const std::string text = DbgCaptureGet();
    // rfind with position 0 can match only at the start of the text, so this checks that the
    // heading comes first.
    EXPECT_EQ(text.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    // Shows the padding on a real entry: the 17 characters of "..\BBMgr_Skip.cpp" get three blanks
    // to reach 20, and number 1 prints as "0x 1".
    EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip.cpp   \n"),
              std::string::npos);
    // 317 is 0x13D. This file name is longer than 20 characters and has to appear uncut.
    EXPECT_NE(text.find("    Skip with Segger Emfile       \tID=0x13D  FileName=..\\BBMgr_Skip_Segger_Emfile.cpp\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Error querying"), std::string::npos);
}
