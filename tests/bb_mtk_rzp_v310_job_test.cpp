// The MediaTek RZP V310 scheme (232) end to end: a crafted IM image (one boot image, two
// code images, one FS image with one region) on small devices with known bad blocks, then
// the re-mark page, the boot-layout, control-block, list, space, mapping-table and FS
// table pages in sector form on each device, each coded sector checked as a codeword of
// the 4-bit BCH generator; re-programmed devices told from new ones; refused images.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "badblock/BchGeneral.h"
#include "case_name.h"
#include "job_fixture.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kPages = 4;
constexpr u32 kBlocks = 32;
constexpr u32 kSector = 528;

void Le32(Bytes& b, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<u8>(v >> (8 * i));
}
void Le16(Bytes& b, size_t at, u32 v)
{
    b[at] = static_cast<u8>(v);
    b[at + 1] = static_cast<u8>(v >> 8);
}
u32 GetLe32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
void SwapPairs(Bytes& b)
{
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
}

// Sector position p of a 528-byte sector: bit (4223 - p) mod 8 of byte (4223 - p) div 8.
u32 Bit(const u8* sector, u32 p) { return (sector[(4223 - p) / 8] >> ((4223 - p) % 8)) & 1; }

// The codeword: positions 64 .. 4223 (the message, the first the highest coefficient),
// then the parity positions 12 .. 63; true when g = gtx13_4 divides it.
bool IsCodeword(const u8* sector)
{
    const s32* g = gtx13_4;
    const u64 mask = (u64(1) << 52) - 1;
    u64 low = 0;
    for (int k = 0; k < 52; ++k)
        if (g[k])
            low |= u64(1) << k;
    u64 reg = 0;
    auto feed = [&](u32 bit) {
        const bool top = (reg >> 51) & 1;
        reg = ((reg << 1) | bit) & mask;
        if (top)
            reg ^= low;
    };
    for (u32 p = 64; p <= 4223; ++p)
        feed(Bit(sector, p));
    for (u32 p = 12; p <= 63; ++p)
        feed(Bit(sector, p));
    return reg == 0;
}

class V310Job : public JobTest
{
public:
    // Per socket: where the job put everything, worked out from the layout rules.
    struct Expect {
        u32 code0[2];   // image blocks 3, 4
        u32 code1[2];   // image blocks 5, 6
        u32 fileIndex6; // control-table index of image block 6
        u32 last1;      // last page of code image 1
        u32 fs[3];      // image blocks 8 (table), 9, 10
        std::vector<std::pair<u32, u32>> table16; // u16 written into the mapping table
    };

protected:
    void SetUp() override
    {
        JobTest::SetUp();
        Job().replyTimeoutMs = 60000;
    }
    void Geo(u32 bus = 8, u32 main = 2048, u32 spare = 64)
    {
        SimJobDevice d;
        d.busWidth = bus;
        d.blocks = kBlocks;
        d.pagesPerBlock = kPages;
        d.mainBytes = main;
        d.spareBytes = spare;
        d.otpPages = 0;
        d.maxBadBlocks = 4;
        UseDevice(d);
        Scheme(232);
        Option("Check BB Marker In DataFile", 0);
    }
    size_t At(u32 block, u32 page, u32 byte = 0) const
    {
        return static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes() + byte;
    }

    // The minimal IM image (device byte order): header and tables in block 0, boot image
    // 0 in blocks 1..2, code image 0 (CBR, normal count 1) in 3..4, code image 1 (mapping
    // table, limit 3) in 5..6, the FS image 7..10: region record in 7 (w0 1), mapping
    // table block 8 (64 bytes), data 9..10, list entries k = block 20 + k of group 0, the
    // reserve from entry 2. Control table: entry i = block i, 16 entries. Spare bytes are
    // a pattern of their own (image ECC).
    //
    // The extended form adds code images with the swapped mapping table kept off page 0
    // (image 1: flags 0x60), a U-Image (block 7) and a last B-Image (block 8, limit 2);
    // the FS image moves to blocks 9..12.
    void MinimalIm(bool extended = false)
    {
        const u32 fs = extended ? 9 : 7;
        m_img = PatternImage(fs + 4);
        for (u32 b = 0; b < fs + 4; ++b)
            for (u32 p = 0; p < kPages; ++p)
                for (u32 i = MainBytes(); i < PageBytes(); ++i)
                    m_img[At(b, p, i)] = static_cast<u8>(0xA0 + b * 7 + p * 3 + i);
        std::fill_n(m_img.begin(), MainBytes(), 0);
        Le16(m_img, 0, MainBytes());
        Le16(m_img, 2, kPages * MainBytes() / 1024);
        m_img[8] = static_cast<u8>(Geometry().busWidth);
        Le16(m_img, 12, 0x500);
        Le16(m_img, 14, 3);
        Le32(m_img, 16, 1);
        Le32(m_img, 32, 64);
        Le32(m_img, 36, 128);
        Le32(m_img, 40, 512);
        Le16(m_img, 44, 1);
        const u32 boot[4] = {1, 2, 0, 0};
        std::vector<u32> images = {3, 2, 0, 0, 5, 2, 0x01, 3};
        if (extended) {
            images[6] = 0x60;
            images.insert(images.end(), {7, 1, 0x10, 0, 8, 1, 0x80, 2});
        }
        images.insert(images.end(), {fs, 4, 0x04, 0});
        Le16(m_img, 46, static_cast<u32>(images.size() / 4));
        for (u32 i = 0; i < 4; ++i)
            Le32(m_img, 64 + 4 * i, boot[i]);
        for (u32 i = 0; i < images.size(); ++i)
            Le32(m_img, 128 + 4 * i, images[i]);
        Le32(m_img, 512, 16);
        for (u32 i = 0; i < 16; ++i)
            Le32(m_img, 516 + 4 * i, i);
        Le32(m_img, At(3, 0, 20), 1);
        const u32 rec[8] = {1, 1, 6, 2, 0, 2, 0, 64};
        for (u32 i = 0; i < 8; ++i)
            Le32(m_img, At(fs, 0, 4 * i), rec[i]);
        for (u32 k = 0; k < 6; ++k)
            Le32(m_img, At(fs, 0, 48 + 4 * k), (20 + k) << 8);
    }
    // The image as the job gives it: in bus order.
    void PutImage()
    {
        Bytes img = m_img;
        if (WordBytes() == 2)
            SwapPairs(img);
        SetImage(img);
    }
    // Device bytes of a page (device byte order on either bus).
    Bytes DevicePage(int socket, u32 block, u32 page)
    {
        Bytes b = Device(socket).PageGet(block, page);
        if (WordBytes() == 2)
            SwapPairs(b);
        return b;
    }
    // The sector form of a page in device byte order.
    Bytes SectorForm(const Bytes& p) const
    {
        Bytes out(p.size(), 0xFF);
        for (u32 k = 0; k < MainBytes() / 512; ++k) {
            std::copy_n(p.begin() + 512 * k, 512, out.begin() + kSector * k);
            std::copy_n(p.begin() + MainBytes() + 16 * k, 16, out.begin() + kSector * k + 512);
        }
        return out;
    }
    Bytes ImgPage(u32 block, u32 page) const
    {
        return Bytes(m_img.begin() + At(block, page), m_img.begin() + At(block, page) + PageBytes());
    }
    // An unbuilt page: the image page in sector form, its ECC as the image has it.
    void ExpectPlain(int socket, u32 dev, u32 img, u32 page)
    {
        const Bytes got = DevicePage(socket, dev, page);
        EXPECT_EQ(got, SectorForm(ImgPage(img, page))) << "socket " << socket << " block " << dev << " page " << page;
    }
    // A built page: the patched image page in sector form outside the parity bits, and
    // every sector a codeword.
    void ExpectBuilt(int socket, u32 dev, const Bytes& patched)
    {
        const Bytes want = SectorForm(patched);
        const Bytes got = DevicePage(socket, dev, m_page);
        ASSERT_EQ(got.size(), want.size());
        for (u32 k = 0; k < MainBytes() / 512; ++k) {
            const u8* s = got.data() + kSector * k;
            EXPECT_TRUE(IsCodeword(s)) << "socket " << socket << " block " << dev << " page " << m_page << " sector " << k;
            for (u32 i = 0; i < kSector; ++i) {
                const u8 keep = i == 526 ? 0xF0 : (i >= 520 && i < 526 ? 0x00 : 0xFF);
                ASSERT_EQ(s[i] & keep, want[kSector * k + i] & keep)
                    << "socket " << socket << " block " << dev << " page " << m_page << " sector " << k << " byte " << i;
            }
        }
    }
    void ExpectBuiltPage(int socket, u32 dev, u32 img, u32 page, const std::vector<std::pair<u32, u32>>& words)
    {
        Bytes p = ImgPage(img, page);
        for (const auto& [at, v] : words)
            Le32(p, at, v);
        m_page = page;
        ExpectBuilt(socket, dev, p);
    }
    void ExpectRemark(int socket, u32 dev)
    {
        Bytes want(PageBytes(), 0xFF);
        const char text[] = "REMARKED BLOCK";
        std::copy_n(text, 14, want.begin());
        want[512] = 0x34;
        want[513] = 0x12;
        EXPECT_EQ(DevicePage(socket, dev, 0), want) << "socket " << socket;
        for (u32 p = 1; p < kPages; ++p)
            EXPECT_EQ(DevicePage(socket, dev, p), Bytes(PageBytes(), 0xFF)) << "socket " << socket << " page " << p;
    }
    std::string Log()
    {
        std::string out = ::testing::PrintToString(LastJob().Result().eventLog);
        for (const SimJobError& e : LastJob().Result().errors)
            out += "\nerror " + std::to_string(e.report.code) + " line " + std::to_string(e.report.line) + " " +
                   e.report.file + ": " + e.report.message;
        return out;
    }
    bool Logged(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    void ExpectSocket(int socket, const Expect& e)
    {
        ExpectRemark(socket, 31);
        // Boot image 0 on the first free blocks; page 1 of its first block the BRLYT page.
        for (u32 p = 0; p < kPages; ++p) {
            if (p == 1)
                ExpectBuiltPage(socket, 0, 1, 1, {{12, 0}, {16, 8}});
            else
                ExpectPlain(socket, 0, 1, p);
            ExpectPlain(socket, 1, 2, p);
        }
        // Code image 0: CBR, list and space pages; page 1 stays image data.
        ExpectBuiltPage(socket, e.code0[0], 3, 0, {{64, 2}});
        ExpectPlain(socket, e.code0[0], 3, 1);
        ExpectBuiltPage(socket, e.code0[0], 3, 2, {{20, 1}, {24, 2}, {28, 3}, {52, 16}, {56, 27}});
        Bytes space = ImgPage(3, 3);
        Le32(space, 8, 4);
        Le32(space, 12, e.last1 / kPages);
        Le32(space, 16, 4 + 3 - 1);
        for (u32 k = 0; k < 4; ++k)
            Le32(space, 128 + 4 * k, 0xFFFFFFFF);
        u32 sum = 0;
        for (u32 w = 0; w < 67; ++w)
            sum += GetLe32(space, 4 * w);
        Le32(space, 268, sum);
        m_page = 3;
        ExpectBuilt(socket, e.code0[0], space);
        for (u32 p = 0; p < kPages; ++p)
            ExpectPlain(socket, e.code0[1], 4, p);
        // Code image 1: its mapping-table page lists the blocks after the first.
        ExpectBuiltPage(socket, e.code1[0], 5, 0, {{0, e.fileIndex6}, {4, 0xFFFFFFFF}});
        for (u32 p = 1; p < kPages; ++p)
            ExpectPlain(socket, e.code1[0], 5, p);
        for (u32 p = 0; p < kPages; ++p)
            ExpectPlain(socket, e.code1[1], 6, p);
        // FS: the table page with the replacement slots, the data blocks as they are.
        Bytes table = ImgPage(8, 0);
        for (const auto& [at, v] : e.table16)
            Le16(table, at, v);
        m_page = 0;
        ExpectBuilt(socket, e.fs[0], table);
        for (u32 p = 1; p < kPages; ++p)
            ExpectPlain(socket, e.fs[0], 8, p);
        for (u32 k = 1; k < 3; ++k)
            for (u32 p = 0; p < kPages; ++p)
                ExpectPlain(socket, e.fs[k], 8 + k, p);
        // The region record block is not programmed.
        for (u32 d = 0; d < kBlocks; ++d) {
            const bool used = d <= 1 || d == 31 || d == e.code0[0] || d == e.code0[1] || d == e.code1[0] ||
                              d == e.code1[1] || d == e.fs[0] || d == e.fs[1] || d == e.fs[2];
            const bool keep = std::find(m_keep.begin(), m_keep.end(), d) != m_keep.end();
            if (!used && !keep && !Device(socket).FactoryBad(d)) {
                EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
            }
        }
    }

    Bytes m_img;
    u32 m_page = 0;
    std::vector<u32> m_keep; // blocks the job must leave as they were
};

const V310Job::Expect kClean = {{2, 3}, {4, 5}, 5, 23, {25, 20, 21}, {}};

// Socket 4 new; socket 1 (index 3) loses block 3 of the control table, socket 2 the FS
// list's block 20: their code and FS placements move, the others' do not.
TEST_F(V310Job, LaysTheImLayoutPerSocket)
{
    Geo();
    MinimalIm();
    BadBlocks(1, {3});
    BadBlocks(2, {20});
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    ExpectSocket(4, kClean);
    ExpectSocket(3, kClean);
    // Block 3 bad: code image 0's second block takes the substitute at d = 4, code image
    // 1 walks on from entry 5.
    ExpectSocket(1, {{2, 4}, {5, 6}, 6, 27, {25, 20, 21}, {}});
    // Block 20 bad: FS data block 0 takes reserve entry 2 (block 22): slot q = 2 at table
    // byte 0, q + 1 at 64 - 16 + 2 x group 0.
    ExpectSocket(2, {{2, 3}, {4, 5}, 5, 23, {25, 22, 21}, {{0, 2}, {48, 3}}});
}

// On a 16-bit bus the image comes pair-swapped and every page reaches the device with the
// same device bytes as on an 8-bit bus.
TEST_F(V310Job, SixteenBitDeviceGetsTheSameDeviceBytes)
{
    Geo(16);
    MinimalIm();
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket)
        ExpectSocket(socket, kClean);
}

// A U-Image before a last B-Image and a swapped mapping table kept off page 0: the list
// page leaves both kinds out, the space page names them at 128..143, the table page moves
// to page 1 and the first block of image 1 changes places with its second.
TEST_F(V310Job, UImageBImageAndSwappedMappingTable)
{
    Geo();
    MinimalIm(true);
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        ExpectRemark(socket, 31);
        ExpectBuiltPage(socket, 2, 3, 2, {{20, 1}, {24, 2}, {28, 3}, {52, 16}, {56, 27}});
        Bytes space = ImgPage(3, 3);
        const u32 words[7][2] = {{8, 4}, {12, 5}, {16, 6}, {128, 7}, {132, 7}, {136, 8}, {140, 8}};
        for (const auto& w : words)
            Le32(space, w[0], w[1]);
        u32 sum = 0;
        for (u32 w = 0; w < 67; ++w)
            sum += GetLe32(space, 4 * w);
        Le32(space, 268, sum);
        m_page = 3;
        ExpectBuilt(socket, 2, space);
        // Image block 5 on device block 5 (swapped from 4), its table on page 1.
        ExpectPlain(socket, 5, 5, 0);
        ExpectBuiltPage(socket, 5, 5, 1, {{0, 4}, {4, 7}});
        ExpectPlain(socket, 5, 5, 2);
        for (u32 p = 0; p < kPages; ++p) {
            ExpectPlain(socket, 4, 6, p);
            ExpectPlain(socket, 7, 7, p);
            ExpectPlain(socket, 8, 8, p);
            ExpectPlain(socket, 20, 11, p);
        }
        m_page = 0;
        ExpectBuilt(socket, 25, ImgPage(10, 0));
    }
}

struct Shortage {
    const char* name;
    int socket;
    std::vector<u32> bad;
    u32 bootLimit; // 0: none
};

class V310Shortage : public V310Job, public ::testing::WithParamInterface<Shortage>
{
};

// A socket that runs out of blocks fails alone with its line; the sockets after it are
// mapped and programmed all the same.
TEST_P(V310Shortage, FailsThatSocketAlone)
{
    const Shortage& c = GetParam();
    Geo();
    MinimalIm();
    Le32(m_img, 64 + 12, c.bootLimit);
    BadBlocks(c.socket, c.bad);
    PutImage();
    Run();
    const SimJobResult& r = LastJob().Result();
    EXPECT_TRUE(Logged("Not enough blocks on SKT " + std::to_string(c.socket) + " ")) << Log();
    ASSERT_EQ(r.failures.size(), 1u) << Log();
    EXPECT_EQ(r.failures[0].failure.mask, 1u << (4 - c.socket));
    EXPECT_EQ(r.failures[0].failure.value, 1u);
    EXPECT_TRUE(r.errors.empty()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_EQ(r.sockets[socket - 1].failed, socket == c.socket) << socket;
        if (socket != c.socket)
            ExpectSocket(socket, kClean);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, V310Shortage,
    ::testing::Values(
        // Data block 0 and the reserve bad: nothing left for the mapping table.
        Shortage{"FsReserveUsedUp", 4, {20, 22, 23, 24}, 0},
        // Two bad blocks in boot image 0's range, which may hold one.
        Shortage{"BootRangeOverItsLimit", 3, {1, 2}, 1}),
    CaseName());

// A re-mark indicator on socket index 0's last good block: that socket was programmed
// before, the others are new, so it is removed.
TEST_F(V310Job, MixedReprogrammedAndNewDevicesDisableTheReprogrammed)
{
    Geo();
    Option("bad block detection", 1);
    MinimalIm();
    DeviceBytes(4, 31, 0, 512, {0x34, 0x12});
    PutImage();
    Run();
    EXPECT_TRUE(Logged("BYTE 1 will to disable re-program ones")) << Log();
    bool failed = false;
    for (const SimJobFailure& f : LastJob().Result().failures)
        if (f.failure.op == static_cast<DEV_OP_E>(3) && f.failure.mask == 1 && f.failure.value == 1)
            failed = true;
    EXPECT_TRUE(failed);
    EXPECT_TRUE(LastJob().Result().sockets[3].failed);
    for (int socket = 1; socket <= 3; ++socket) {
        EXPECT_FALSE(LastJob().Result().sockets[socket - 1].failed) << socket;
        ExpectSocket(socket, kClean);
    }
}

// Every device programmed before: the bad blocks come from the stored indicators (block 2
// carries no 0xFFFF there, so it counts as bad) and block 0 goes back on the re-marked block.
TEST_F(V310Job, AllReprogrammedDevicesMapFromTheStoredMarks)
{
    Geo();
    Option("bad block detection", 1);
    MinimalIm();
    for (int socket = 1; socket <= 4; ++socket) {
        DeviceBytes(socket, 31, 0, 512, {0x34, 0x12});
        DeviceBytes(socket, 2, 0, 512, {0x00, 0x00});
    }
    m_keep = {2};
    PutImage();
    ASSERT_TRUE(Run().Passed()) << Log();
    for (int socket = 1; socket <= 4; ++socket) {
        EXPECT_EQ(Device(socket).ByteGet(2, 0, 512), 0x00) << socket;
        // Block 2 taken out: code image 0 on the substitute 4 and on 3, code image 1 on 5, 6.
        ExpectSocket(socket, {{4, 3}, {5, 6}, 6, 27, {25, 20, 21}, {}});
    }
}

// A boot range over image block 0: nothing is programmed.
TEST_F(V310Job, BootRangeOverBlockZeroIsRefused)
{
    Geo();
    MinimalIm();
    Le32(m_img, 64, 0);
    PutImage();
    Run();
    ASSERT_FALSE(LastJob().Result().errors.empty());
    EXPECT_EQ(LastJob().Result().errors[0].report.message, "DummyBlk shouldn't be programmed!");
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(LastJob().Result().sockets[socket - 1].stats.pagePrograms, 0u) << socket;
}

struct Refusal {
    const char* name;
    void (*edit)(Bytes& img, size_t block7);
    const char* message;
};

class V310Refusal : public V310Job, public ::testing::WithParamInterface<Refusal>
{
};

// Headers, tables and region records that would lead the scheme off its tables.
TEST_P(V310Refusal, RefusesTheImage)
{
    const Refusal& c = GetParam();
    Geo();
    MinimalIm();
    c.edit(m_img, At(7, 0));
    PutImage();
    Run();
    const SimJobResult& r = LastJob().Result();
    ASSERT_EQ(r.errors.size(), 1u) << Log();
    EXPECT_EQ(r.errors[0].report.code, 553u);
    EXPECT_EQ(r.errors[0].report.message, c.message);
    EXPECT_EQ(r.errors[0].report.file, "..\\BBMgr_MTK_RZP_V310");
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
}

INSTANTIATE_TEST_SUITE_P(
    Images, V310Refusal,
    ::testing::Values(
        Refusal{"BlankBlockZero", [](Bytes& b, size_t) { std::fill_n(b.begin(), 2048, 0xFF); }, "IM File is not supported"},
        Refusal{"Fdm4", [](Bytes& b, size_t) { Le16(b, 12, 0x400); }, "IM File is not supported"},
        Refusal{"PageSize512On2048", [](Bytes& b, size_t) { Le16(b, 0, 512); }, "IM File is unmatch with device"},
        Refusal{"BlockSizeWrong", [](Bytes& b, size_t) { Le16(b, 2, 16); }, "IM File is unmatch with device"},
        // 103 boot images: the BRLYT fields would pass the page end.
        Refusal{"BootCountPastPage", [](Bytes& b, size_t) { Le16(b, 44, 103); }, "IM File Error.\n"},
        Refusal{"ZeroStepRegion",
                [](Bytes& b, size_t r) {
                    Le32(b, r, 0);
                    Le32(b, r + 12, 0);
                    Le32(b, r + 28, 0);
                }, "IM File Error.\n"},
        Refusal{"PhyBlkIdxPastDevice", [](Bytes& b, size_t) { Le32(b, 516 + 4 * 5, 32); }, "IM File Error.\n"},
        Refusal{"CtrlSizePastDevice", [](Bytes& b, size_t) { Le32(b, 512, 1000); }, "IM File Error.\n"},
        Refusal{"RangePastDevice", [](Bytes& b, size_t) { Le32(b, 128 + 16 + 4, 40); }, "IM File Error.\n"},
        Refusal{"RangePastImage", [](Bytes& b, size_t) { Le32(b, 128 + 16 + 4, 12); }, "IM File Error.\n"},
        Refusal{"MappingTablePastRegion", [](Bytes& b, size_t r) { Le32(b, r + 28, 3 * 4 * 2048); }, "IM File Error.\n"},
        Refusal{"ListEntryPastDevice", [](Bytes& b, size_t r) { Le32(b, r + 48, 40 << 8); }, "IM File Error.\n"},
        Refusal{"NoCbrBlocks", [](Bytes& b, size_t) { Le32(b, 3 * 4 * (2048 + 64) + 20, 0); }, "Invalid mImage[0] blocks"},
        Refusal{"UImageNotBeforeBImage", [](Bytes& b, size_t) { Le32(b, 128 + 16 + 8, 0x10); }, "U-Image is not the last code image"}),
    CaseName());

} // namespace
