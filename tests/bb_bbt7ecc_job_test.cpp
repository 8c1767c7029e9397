// Scheme 305 end to end: the skip placement, each socket's device blocks patched into the
// boot pages (image blocks 0 and 1) and its bad-block list into page 0 of the list blocks
// (image blocks 2 and 3), each patched unit with its 7-byte BCH code, and the list read
// back from devices the scheme programmed.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "ecc_reference.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;
using Blocks = std::vector<u32>;

const char kMixed[] = "Can not put new device and programmed device together!\n";

// The 7-byte code bit by bit: message MSB first, R(x) x 16 high byte first.
void RefCode(const u8* data, size_t n, u8* out)
{
    const std::vector<s32> g = ecc_ref::PolyFromHex("14523043AB86AB");
    std::vector<int> bits;
    for (size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k)
            bits.push_back((data[i] >> k) & 1);
    const std::vector<int> rem = ecc_ref::Remainder(bits, g.data(), 52);
    std::fill(out, out + 7, 0);
    for (int i = 0; i < 52; ++i)
        out[i / 8] = static_cast<u8>(out[i / 8] | (rem[51 - i] << (7 - i % 8)));
}

// Device block of image block b on a socket with these bad blocks.
u32 Skip(u32 b, const Blocks& bad)
{
    u32 d = 0;
    for (u32 k = 0;; ++d) {
        if (std::find(bad.begin(), bad.end(), d) != bad.end())
            continue;
        if (k++ == b)
            return d;
    }
}

class Bbt7EccJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Scheme(305);
        Option("bad block detection", 1); // the scheme's own scan style
        Option("BB: max allowed", 40);
        MakeImage();
        Select({{0, 3}});
    }

    void MakeImage()
    {
        // The image's boot block carries 0xC9 at byte 512, its list pages 0xBB 0xFF at
        // 512 and empty lists.
        Bytes image = PatternImage(4);
        image[512] = 0xC9;
        for (u32 b = 2; b <= 3; ++b) {
            u8* page = &image[static_cast<size_t>(b) * BlockBytes()];
            std::fill(page, page + 1040, 0xFF);
            page[512] = 0xBB;
            page[513] = 0xFF;
        }
        SetImage(image);
    }

    // The boot page of image block `block` (0 or 1), page `page`, on a socket with `bad`.
    Bytes BootPage(u32 block, u32 page, const Blocks& bad) const
    {
        auto patch = [&](Bytes p) {
            if (page < 8) {
                const u32 address = Skip(1, bad) * 64;
                p[514] = static_cast<u8>(address);
                p[515] = static_cast<u8>(address >> 8);
                p[516] = static_cast<u8>(address >> 16);
            }
            p[517] = static_cast<u8>(Skip(2, bad));
            p[518] = static_cast<u8>(Skip(3, bad));
            return p;
        };
        const Bytes zero = patch(ImagePage(0, page));
        Bytes out = patch(ImagePage(block, page));
        RefCode(zero.data(), 520, &out[520]); // block 1 carries block 0's code
        return out;
    }

    // Page 0 of list block `block` (2 or 3) on a socket with `bad`.
    Bytes ListPage(u32 block, const Blocks& bad) const
    {
        Bytes p = ImagePage(block, 0);
        const u32 partner = Skip(block == 2 ? 3 : 2, bad);
        p[514] = static_cast<u8>(partner);
        p[515] = static_cast<u8>(partner >> 8);
        for (u32 k = 0; k < bad.size(); ++k) {
            const u32 at = k < 256 ? 2 * k : 528 + 2 * (k - 256);
            p[at] = static_cast<u8>(bad[k]);
            p[at + 1] = static_cast<u8>(bad[k] >> 8);
        }
        RefCode(p.data(), 520, &p[520]);
        if (bad.size() > 256)
            RefCode(&p[528], 512, &p[1041]);
        return p;
    }

    void ExpectSocket(int socket, const Blocks& bad)
    {
        SCOPED_TRACE(testing::Message() << "socket " << socket);
        for (u32 page = 0; page < Geometry().pagesPerBlock; ++page) {
            ExpectPage(socket, Skip(0, bad), page, BootPage(0, page, bad));
            ExpectPage(socket, Skip(1, bad), page, BootPage(1, page, bad));
            for (u32 b = 2; b <= 3; ++b)
                ExpectPage(socket, Skip(b, bad), page, page == 0 ? ListPage(b, bad) : ImagePage(b, page));
        }
    }

    // Page 0 of block 0 and of the list block as the scheme leaves them on a device.
    void LoadOwnPages(int socket, u32 listBlock, const Blocks& listed)
    {
        DeviceBytes(socket, 0, 0, 512, {0xC9, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<u8>(listBlock)});
        Bytes list(1040, 0xFF);
        for (u32 k = 0; k < listed.size(); ++k) {
            list[2 * k] = static_cast<u8>(listed[k]);
            list[2 * k + 1] = static_cast<u8>(listed[k] >> 8);
        }
        list[512] = 0xBB;
        list[513] = 0xFF;
        DeviceBytes(socket, listBlock, 0, 0, list);
    }

    std::string EventLog() const
    {
        std::string all;
        for (const std::string& line : LastJobResult().eventLog)
            all += line + "|";
        return all;
    }
    const SimJobResult& LastJobResult() const { return const_cast<Bbt7EccJobTest*>(this)->LastJob().Result(); }

    std::string DumpOf(int socket)
    {
        const std::string path = ::testing::TempDir() + "bb_bbt7ecc_" + std::to_string(getpid()) + "_" +
                                 std::to_string(socket) + ".nand";
        EXPECT_TRUE(Device(socket).DumpWrite(path));
        m_files.push_back(path);
        return path;
    }
    void TearDown() override
    {
        JobTest::TearDown();
        for (const std::string& f : m_files)
            std::remove(f.c_str());
    }

    std::vector<std::string> m_files;
};

TEST_F(Bbt7EccJobTest, BootAndListPagesPatchedPerSocket)
{
    const Blocks bad1 = {1};
    BadBlocks(1, bad1);
    ASSERT_TRUE(Run().Passed());
    ExpectSocket(1, bad1);
    for (int socket = 2; socket <= 4; ++socket)
        ExpectSocket(socket, {});
    // the values the format gives for socket 1
    const Bytes boot0 = Device(1).PageGet(0, 0), boot1 = Device(1).PageGet(2, 0);
    EXPECT_EQ(Bytes(boot0.begin() + 514, boot0.begin() + 519), (Bytes{0x80, 0x00, 0x00, 0x03, 0x04}));
    EXPECT_EQ(Bytes(boot1.begin() + 514, boot1.begin() + 519), (Bytes{0x80, 0x00, 0x00, 0x03, 0x04}));
    EXPECT_EQ(Bytes(boot0.begin() + 520, boot0.begin() + 527), Bytes(boot1.begin() + 520, boot1.begin() + 527));
    const Bytes page8 = Device(1).PageGet(0, 8), image8 = ImagePage(0, 8);
    EXPECT_EQ(Bytes(page8.begin() + 514, page8.begin() + 517), Bytes(image8.begin() + 514, image8.begin() + 517));
    const Bytes list3 = Device(1).PageGet(3, 0), list4 = Device(1).PageGet(4, 0);
    EXPECT_EQ(Bytes(list3.begin(), list3.begin() + 4), (Bytes{0x01, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(list3.begin() + 514, list3.begin() + 516), (Bytes{0x04, 0x00}));
    EXPECT_EQ(Bytes(list4.begin() + 514, list4.begin() + 516), (Bytes{0x03, 0x00}));
}

TEST_F(Bbt7EccJobTest, ThreeHundredBadBlocksFillBothUnitsAndReadBack)
{
    Option("BB: max allowed", 300);
    Blocks bad1(300);
    std::iota(bad1.begin(), bad1.end(), 1000u);
    BadBlocks(1, bad1);
    Empty(3);
    Empty(4);
    ASSERT_TRUE(Run().Passed());
    ExpectSocket(1, bad1);
    ExpectSocket(2, {});
    const Bytes list = Device(1).PageGet(2, 0);
    EXPECT_EQ(list[510], static_cast<u8>(1255 & 0xFF));
    EXPECT_EQ(list[528], static_cast<u8>(1256 & 0xFF));
    EXPECT_EQ(list[528 + 2 * 43], static_cast<u8>(1299 & 0xFF));
    EXPECT_EQ(list[528 + 2 * 44], 0xFF);

    // The devices again, without their factory marks: the lists give the bad blocks.
    const std::string dumps[2] = {DumpOf(1), DumpOf(2)};
    BadBlocks(1, {});
    for (int socket = 1; socket <= 2; ++socket)
        Job().sockets[socket - 1].load = dumps[socket - 1];
    ASSERT_TRUE(Run().Passed());
    EXPECT_NE(EventLog().find("Skt1 bad blocks= <300> 1000, 1001,"), std::string::npos) << EventLog();
    EXPECT_NE(EventLog().find("Skt2 bad blocks= < 0>"), std::string::npos) << EventLog();
    ExpectSocket(1, bad1);
}

TEST_F(Bbt7EccJobTest, ListedBlocksOfProgrammedDevicesAreSkippedWithoutAMarkScan)
{
    const Blocks listed = {1, 5, 9, 100, 200, 300, 2000};
    LoadOwnPages(1, 2, listed);
    for (int socket = 2; socket <= 4; ++socket)
        LoadOwnPages(socket, 2, {});
    // a mark no list holds is not looked at
    DeviceBytes(2, 7, 0, 2048, {0x00});
    DeviceBytes(2, 7, 1, 2048, {0x00});
    ASSERT_TRUE(Run().Passed());
    EXPECT_NE(EventLog().find("Skt1 bad blocks= < 7> 1, 5, 9, 100, 200, 300, 2000,"), std::string::npos)
        << EventLog();
    EXPECT_NE(EventLog().find("Skt2 bad blocks= < 0>"), std::string::npos) << EventLog();
    ExpectSocket(1, listed);
    ExpectSocket(2, {});
}

TEST_F(Bbt7EccJobTest, NewAndProgrammedDevicesTogetherAreRefused)
{
    LoadOwnPages(1, 2, {9});
    Empty(3);
    Empty(4);
    const SimJobResult& r = Run();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.PhaseName(r.errors.front().op), "powerup");
    EXPECT_EQ(r.errors.front().report.code, 553u);
    EXPECT_EQ(r.errors.front().report.message, kMixed);
    EXPECT_NE(EventLog().find("Can not put new device and programmed device together!"), std::string::npos);
    for (int socket = 1; socket <= 2; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
}

// A list block number outside the device leaves the socket new: all new, the marks count.
TEST_F(Bbt7EccJobTest, ListBlockOutsideTheDeviceMeansANewDevice)
{
    UseDevice(JobDevice::Make(128, 4));
    MakeImage();
    for (int socket = 1; socket <= 4; ++socket)
        LoadOwnPages(socket, 2, {9});
    for (int socket = 1; socket <= 4; ++socket)
        DeviceBytes(socket, 0, 0, 517, {200});
    BadBlocks(2, {6});
    ASSERT_TRUE(Run().Passed());
    EXPECT_NE(EventLog().find("Skt1 bad blocks= < 0>"), std::string::npos) << EventLog();
    EXPECT_NE(EventLog().find("Skt2 bad blocks= < 1> 6,"), std::string::npos) << EventLog();
}

// Block 1 before block 0 (block 0 not selected): block 1's pages still carry the code of
// block 0's page. (Devices whose list lands elsewhere would read back as mixed at
// power-down without block 0's pointer, so every socket is clean here.)
TEST_F(Bbt7EccJobTest, BootBlockOneWithoutBlockZeroGetsBlockZerosCode)
{
    const Blocks bad1 = {300};
    BadBlocks(1, bad1);
    Select({{1, 3}});
    const SimJobResult& r = Run();
    for (const SimJobError& e : r.errors)
        ADD_FAILURE() << "error " << e.report.code << " in " << r.PhaseName(e.op) << ": " << e.report.message;
    for (const SimJobOpResult& op : r.ops)
        EXPECT_TRUE(op.run && op.result == 0) << SimJobOpName(op.op) << " gave " << op.result;
    ASSERT_TRUE(r.Passed());
    for (int socket = 1; socket <= 2; ++socket) {
        const Blocks bad = socket == 1 ? bad1 : Blocks{};
        SCOPED_TRACE(socket);
        EXPECT_TRUE(Device(socket).BlockErased(0));
        for (u32 page = 0; page < Geometry().pagesPerBlock; ++page)
            ExpectPage(socket, Skip(1, bad), page, BootPage(1, page, bad));
    }
}

TEST_F(Bbt7EccJobTest, ListBlockPastByteRangeFailsTheSocket)
{
    Option("BB: max allowed", 300);
    Blocks bad2(255);
    std::iota(bad2.begin(), bad2.end(), 2u); // image blocks 2 and 3 on 257 and 258
    BadBlocks(2, bad2);
    const SimJobResult& r = Run();
    EXPECT_FALSE(Reported(40));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.mask, 0x4);
    EXPECT_NE(EventLog().find("Bad block list block 257 cannot be recorded on Skt2"), std::string::npos)
        << EventLog();
    EXPECT_EQ(r.sockets[1].blocksProgrammed, 0u);
    ExpectSocket(1, {});
}

TEST_F(Bbt7EccJobTest, InitializeRefusesWhatTheFormatCannotHold)
{
    struct Case {
        const char* name;
        JobDevice device;
        s32 maxBad;
        const char* message;
    } cases[] = {
        {"16-bit bus", JobDevice::Make(128, 4, 1024, 32, 16), 40, "Current only support 8 bit device."},
        {"2048 + 32", JobDevice::Make(128, 4, 2048, 32), 40, "Current only support 2048+64 8bit."},
        {"4096 + 64", JobDevice::Make(128, 4, 4096, 64), 40, "Current only support 2048+64 8bit."},
        {"128 pages", JobDevice::Make(128, 128), 40, "Blocks of 128 pages exceed the 64 boot page codes"},
        {"list of 513", JobDevice::Make(1024, 4), 513, "Bad block list cannot hold 513 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDevice(c.device);
        Option("BB: max allowed", c.maxBad);
        MakeImage();
        const SimJobResult& r = Run();
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.PhaseName(r.errors.front().op), "initialize");
        EXPECT_EQ(r.errors.front().report.code, 553u);
        EXPECT_EQ(r.errors.front().report.message, c.message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].blocksProgrammed, 0u);
    }
}

} // namespace
