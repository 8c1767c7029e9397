// The composite schemes end to end on the module's device (2048 blocks of 64 pages of
// 2048 + 64 bytes) with the real inner schemes: a relocation-table front area with a
// FlashFX Pro 4.1 area (236), and QMP v2.1 with a FlashFX Pro 4.1 last partition (279).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kPages = 64;
constexpr u32 kMain = 2048;

// The block-map page's first 32 bytes for `user` user blocks (with parity) and the
// reserved-count field, then entries 0 and 1 holding the two copies.
Bytes BmpHead(u32 copy, const Bytes& user, const Bytes& reserved)
{
    Bytes h = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    h.insert(h.end(), user.begin(), user.end());
    h.insert(h.end(), {0x11, 0x80});
    h.insert(h.end(), {static_cast<u8>(copy ? 0xFF : 0x00), static_cast<u8>(copy ? 0xFF : 0x00)});
    h.insert(h.end(), user.begin(), user.end());
    h.insert(h.end(), {0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF});
    h.insert(h.end(), reserved.begin(), reserved.end());
    h.insert(h.end(), reserved.begin(), reserved.end());
    h.insert(h.end(), {0xFF, 0xFF});
    h.insert(h.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F});
    return h;
}

class CompositeJobTest : public JobTest
{
protected:
    const SimJobResult& RunJob()
    {
        return Run({SimJobOp::PowerUp, SimJobOp::Program, SimJobOp::PowerDown});
    }
    Bytes Range(int socket, u32 block, u32 page, u32 from, u32 count)
    {
        const Bytes got = Device(socket).PageGet(block, page);
        return Bytes(got.begin() + from, got.begin() + from + count);
    }
    // Main bytes of a block-map copy: the head, entry k (from 2) as given, the rest FF.
    void ExpectBmp(int socket, u32 block, const Bytes& head, const std::vector<std::pair<u32, u32>>& entries)
    {
        Bytes want(kMain, 0xFF);
        std::copy(head.begin(), head.end(), want.begin());
        for (const auto& e : entries)
            for (u32 i = 0; i < 4; ++i)
                want[32 + 4 * e.first + i] = static_cast<u8>(e.second >> (8 * i));
        EXPECT_EQ(Range(socket, block, 0, 0, kMain), want) << "socket " << socket << " block " << block;
    }
    // Device block `block` holds image block `image` of `source` (ImagePage by default).
    template <class F>
    void ExpectBlockOf(int socket, u32 block, u32 image, F&& source)
    {
        for (u32 p = 0; p < kPages; ++p)
            if (!PageIs(socket, block, p, source(image, p))) {
                ADD_FAILURE() << PageIs(socket, block, p, source(image, p)).message() << " (image block " << image
                              << ")";
                return;
            }
    }
    void ExpectBlock(int socket, u32 block, u32 image)
    {
        ExpectBlockOf(socket, block, image, [this](u32 b, u32 p) { return ImagePage(b, p); });
    }
    bool Logged(const std::string& line)
    {
        const auto& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// ---- 236 -------------------------------------------------------------------------------------

class MixJobTest : public CompositeJobTest
{
protected:
    void SetUp() override
    {
        CompositeJobTest::SetUp();
        Scheme(236);
        Option("BB: max allowed", 20);
        Option("MON: Number of Reserved blocks", 5);
        SetImage(PatternImage(110));
        Select({{0, 7}, {50, 50}, {104, 109}});
    }
    // Block 0's last page: the relocation table over the image page (FF up to byte 23).
    Bytes Table(const Bytes& head) const
    {
        Bytes page = ImagePage(0, kPages - 1);
        std::fill(page.begin(), page.begin() + 24, 0xFF);
        std::copy(head.begin(), head.end(), page.begin());
        return page;
    }
};

TEST_F(MixJobTest, FrontAreaAndFlashFxArea)
{
    BadBlocks(2, {106});
    BadBlocks(3, {6});
    BadBlocks(4, {3});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed());
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
    EXPECT_TRUE(Logged("Bad blocking scheme = Monahans BBM"));
    EXPECT_TRUE(Logged("Bad blocking scheme = Datalight FlashFX Pro 4.1"));

    // the FlashFX area: 2037 blocks, 47 reserved, 1990 user blocks; its copies on its top
    // two blocks, 2035 and 2036, device blocks 2041 and 2042
    const Bytes user = {0xC6, 0x07, 0x00, 0x00}, reserved = {0x2F, 0x00};
    const Bytes spare = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    const std::vector<std::vector<std::pair<u32, u32>>> entries = {{}, {{2, 0x80000064}}, {{2, 0x80000000}}, {}};
    for (int socket = 1; socket <= 4; ++socket) {
        SCOPED_TRACE(socket);
        for (u32 copy = 0; copy < 2; ++copy) {
            ExpectBmp(socket, 2041 + copy, BmpHead(copy, user, reserved), entries[socket - 1]);
            EXPECT_EQ(Range(socket, 2041 + copy, 0, kMain, 8), spare);
            // the other pages are the image's (past its end here)
            ExpectPage(socket, 2041 + copy, 1, Bytes(PageBytes(), 0xFF));
        }
        for (u32 b : {1u, 2u, 4u, 5u, 7u, 50u, 105u, 107u, 109u})
            ExpectBlock(socket, b, b);
    }
    ExpectPage(1, 0, kPages - 1, Table({0x4E, 0x52, 0x00, 0x00}));
    ExpectBlock(1, 3, 3);
    ExpectBlock(1, 6, 6);
    ExpectBlock(1, 106, 106);

    ExpectPage(2, 0, kPages - 1, Table({0x4E, 0x52, 0x01, 0x00, 0x6A, 0x00, 0xFF, 0x07}));
    ExpectBlock(2, 2040, 106);
    ExpectBlock(2, 6, 6);

    // FlashFX block 0 bad is no block 0 of the device
    ExpectPage(3, 0, kPages - 1, Table({0x4E, 0x52, 0x01, 0x00, 0x06, 0x00, 0xFF, 0x07}));
    ExpectBlock(3, 2040, 6);
    ExpectBlock(3, 106, 106);

    ExpectPage(4, 0, kPages - 1, Table({0x4E, 0x52, 0x01, 0x00, 0x03, 0x00, 0xFF, 0x07}));
    ExpectBlock(4, 2047, 3);
    ExpectBlock(4, 6, 6);
    EXPECT_TRUE(Device(4).BlockErased(2040));
}

TEST_F(MixJobTest, AreasThatLeaveNoFlashFxBlockAreRefused)
{
    Option("MONFX41_MIX: Monahans blocks", 2040);
    Option("MON: Number of Reserved blocks", 8);
    EXPECT_FALSE(RunJob().Passed());
    EXPECT_TRUE(Reported(553));
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_TRUE(Device(socket).BlockErased(0)) << socket;
}

// ---- 279 -------------------------------------------------------------------------------------

// An image held in a file: image blocks of `data` carry a pattern, the others are 0xFF.
class FileImage
{
public:
    FileImage(const std::string& name, u32 blocks, std::set<u32> data, u32 blockBytes, u32 pageBytes)
        : m_data(std::move(data)), m_pageBytes(pageBytes)
    {
        m_path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".img";
        FILE* f = std::fopen(m_path.c_str(), "wb");
        if (!f)
            return;
        const Bytes blank(blockBytes, 0xFF);
        bool written = true;
        for (u32 b = 0; b < blocks; ++b) {
            Bytes block;
            if (m_data.count(b)) {
                for (u32 p = 0; p < blockBytes / pageBytes; ++p) {
                    const Bytes page = Page(b, p);
                    block.insert(block.end(), page.begin(), page.end());
                }
            }
            const Bytes& out = block.empty() ? blank : block;
            written = std::fwrite(out.data(), 1, out.size(), f) == out.size() && written;
        }
        m_ok = std::fclose(f) == 0 && written;
    }
    ~FileImage() { std::remove(m_path.c_str()); }
    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }
    Bytes Page(u32 block, u32 page) const
    {
        Bytes out(m_pageBytes, 0xFF);
        if (m_data.count(block))
            for (u32 i = 0; i < kMain; ++i)
                out[i] = static_cast<u8>(block * 7 + page * 13 + i * 5 + (i >> 7));
        return out;
    }

private:
    std::set<u32> m_data;
    u32 m_pageBytes;
    std::string m_path;
    bool m_ok = false;
};

class QmpSplitJobTest : public CompositeJobTest
{
protected:
    void SetUp() override
    {
        CompositeJobTest::SetUp();
        Scheme(279);
        Option("BB: max allowed", 20);
        Option("QMP Max Partitions", 2);
        const s32 parts[2][3] = {{0, 99, 90}, {1000, 2047, 1000}};
        for (u32 i = 0; i < 2; ++i) {
            const std::string base = "QMP Partition " + std::to_string(i) + " ";
            Option(base + "Start", parts[i][0]);
            Option(base + "End", parts[i][1]);
            Option(base + "Length", parts[i][2]);
        }
        Select({{0, 99}, {1000, 1010}});
    }
    std::unique_ptr<FileImage> UseFileImage(u32 blocks, std::set<u32> data)
    {
        std::unique_ptr<FileImage> image(new FileImage(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                                       blocks, std::move(data), BlockBytes(), PageBytes()));
        Job().imageFile = image->Path();
        return image;
    }
    // Both block-map copies of the FlashFX area (1048 blocks, 24 reserved, 1024 user
    // blocks) on device blocks 2046 and 2047.
    void ExpectCopies(int socket, const std::vector<std::pair<u32, u32>>& entries)
    {
        SCOPED_TRACE(socket);
        for (u32 copy = 0; copy < 2; ++copy) {
            ExpectBmp(socket, 2046 + copy, BmpHead(copy, {0x00, 0x04, 0x00, 0x00}, {0x18, 0x80}), entries);
            EXPECT_EQ(Range(socket, 2046 + copy, 0, kMain + 7, 1), Bytes{0x0F});
            for (u32 p = 1; p < kPages; ++p)
                ExpectPage(socket, 2046 + copy, p, Bytes(PageBytes(), 0xFF));
        }
    }
};

TEST_F(QmpSplitJobTest, QmpBelowTheLastPartitionFlashFxFromIt)
{
    Option("QMP Data Offset", 0);
    auto image = UseFileImage(1011, {0, 50, 51, 89, 999, 1000, 1001, 1005});
    ASSERT_TRUE(image->Ok());
    BadBlocks(2, {50, 1005});
    BadBlocks(3, {999, 1000});
    const SimJobResult& r = RunJob();
    ASSERT_TRUE(r.Passed());
    EXPECT_TRUE(Logged("m_FXstartBlock= #1000 "));
    auto src = [&](u32 b, u32 p) { return image->Page(b, p); };
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;

    ExpectCopies(1, {});
    ExpectCopies(4, {});
    for (int socket : {1, 4}) {
        for (u32 b : {0u, 50u, 89u, 1000u, 1005u})
            ExpectBlockOf(socket, b, b, src);
        EXPECT_TRUE(Device(socket).BlockErased(2045));
    }
    // socket 2: 50 skipped in P0, FlashFX block 5 replaced from the area's top
    ExpectCopies(2, {{2, 0x80000005}});
    ExpectBlockOf(2, 51, 50, src);
    ExpectBlockOf(2, 52, 51, src);
    ExpectBlockOf(2, 2045, 1005, src);
    ExpectBlockOf(2, 1000, 1000, src);
    // socket 3: 999 is QMP's alone (no entry for it), FlashFX block 0 is replaced
    ExpectCopies(3, {{2, 0x80000000}});
    ExpectBlockOf(3, 2045, 1000, src);
    ExpectBlockOf(3, 1001, 1001, src);
    ExpectBlockOf(3, 50, 50, src);
}

TEST_F(QmpSplitJobTest, DataOffsetComesBeforeTheFlashFxData)
{
    Option("QMP Data Offset", static_cast<s32>(BlockBytes()));
    auto image = UseFileImage(1011, {1, 2, 1001, 1002});
    ASSERT_TRUE(image->Ok());
    Select({{0, 99}, {1000, 1010}});
    ASSERT_TRUE(RunJob().Passed());
    auto src = [&](u32 b, u32 p) { return image->Page(b, p); };
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectBlockOf(socket, 0, 1, src);
        ExpectBlockOf(socket, 1, 2, src);
        ExpectBlockOf(socket, 1000, 1001, src);
        ExpectBlockOf(socket, 1001, 1002, src);
        // the block-map blocks take no offset: image blocks 2024 and 2025
        ExpectCopies(socket, {});
    }
}

} // namespace
