// Erase and blank-check jobs end to end: the full-device erase against the erase of the
// blocks the scheme maps, bad blocks protected or not, an erase failure on one socket,
// and the first non-blank word of a page.
#include <string>

#include "nand_job_scheme.h"

namespace {

using Op = SimJobOp;

class NandEraseJob : public NandJobTest
{
protected:
    // Page 3 of device block d holds a pattern of its own on every socket, bad blocks too.
    std::vector<u8> Marked(int socket, u32 d) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        for (u32 i = 0; i < MainBytes(); ++i)
            page[i] = static_cast<u8>(socket * 16 + d + i);
        return page;
    }
    void FillEveryBlock()
    {
        BeforeOp(Op::Erase, [this] {
            for (int socket = 1; socket <= 4; ++socket)
                for (u32 d = 0; d < kBlocks; ++d)
                    Device(socket).PageSet(d, 3, Marked(socket, d).data());
        });
    }
};

// ---- erase ----

enum class EraseKind { Full, FullNone, Scheme };

struct EraseCase {
    const char* name;
    EraseKind kind;
};

class NandEraseForms : public NandEraseJob, public ::testing::WithParamInterface<EraseCase>
{
};

// Image blocks 0-3 selected. Full erase (Skip): device blocks 0-3 and every block past
// the scheme's limit of 28, never a bad block. Full erase (None): blocks 0-3, bad ones
// too. Scheme erase: the device blocks that image blocks 0-3 lie on, and nothing else.
TEST_P(NandEraseForms, ErasedBlocksOfEverySocket)
{
    const EraseKind kind = GetParam().kind;
    if (kind == EraseKind::Scheme) {
        TestScheme();
        SchemeSetup().bbmErase = true;
    } else {
        Scheme(kind == EraseKind::FullNone ? 0 : 1);
    }
    if (kind == EraseKind::FullNone)
        AllowBadBlockWrites("the None scheme erases bad blocks");
    FourSockets();
    FillEveryBlock();
    Select({{0, 3}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase});
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    for (int socket = 1; socket <= 4; ++socket) {
        std::vector<int> skip(kBlocks, 0);
        u32 good = 0;
        for (u32 d = 0; d < kBlocks; ++d)
            skip[d] = IsBad(socket, d) ? -1 : static_cast<int>(good++);
        for (u32 d = 0; d < kBlocks; ++d) {
            bool erased = false;
            switch (kind) {
            case EraseKind::Full: erased = !IsBad(socket, d) && (d <= 3 || d >= 28); break;
            case EraseKind::FullNone: erased = d <= 3; break;
            case EraseKind::Scheme: erased = skip[d] >= 0 && skip[d] <= 3; break;
            }
            if (erased) {
                EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
            } else {
                EXPECT_TRUE(PageIs(socket, d, 3, Marked(socket, d)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NandErase, NandEraseForms,
                         ::testing::Values(EraseCase{"FullDevice", EraseKind::Full},
                                           EraseCase{"FullDeviceNone", EraseKind::FullNone},
                                           EraseCase{"UsingScheme", EraseKind::Scheme}),
                         [](const ::testing::TestParamInfo<EraseCase>& i) { return i.param.name; });

// Block 1 fails to erase on host socket 3: that socket fails with address 1 << 12 and
// takes no further erase; the others erase every selected block.
TEST_F(NandEraseJob, EraseFailureOnOneSocket)
{
    Scheme(1);
    Job().sockets[2].faults.push_back(SimNandFault{SimNandFault::EraseFail, 1});
    FillEveryBlock();
    Select({{0, 3}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase});
    EXPECT_EQ(OpResult(r, Op::Erase), 0);
    const std::vector<SimSocketFailure> failures = Failures(ERASE);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mask, 1u << 1);
    EXPECT_EQ(failures[0].address, 1u << 12);
    EXPECT_EQ(failures[0].value, 0xC0u);
    EXPECT_TRUE(r.sockets[2].failed);
    EXPECT_TRUE(Device(3).BlockErased(0));
    for (u32 d : {1u, 2u, 3u})
        EXPECT_TRUE(PageIs(3, d, 3, Marked(3, d)));
    for (int socket : {1, 2, 4})
        for (u32 d = 0; d <= 3; ++d)
            EXPECT_TRUE(Device(socket).BlockErased(d)) << "socket " << socket << " block " << d;
}

// ---- blank check ----

struct BlankCase {
    const char* name;
    u32 busWidth;
    u32 byte;   // first non-blank byte of page 4 of block 2 on host socket 1
    u32 word;   // its bus word
};

class NandBlankCheck : public NandEraseJob, public ::testing::WithParamInterface<BlankCase>
{
};

// The first non-blank word reports its own address; the socket then fails and the rest
// of the page is not reported again.
TEST_P(NandBlankCheck, FirstNonBlankWord)
{
    const BlankCase& c = GetParam();
    if (c.busWidth == 16)
        UseDevice(JobDevice::Make(kBlocks, kPages, 256, 8, 16));
    Scheme(1);
    const u32 byte = c.byte;
    BeforeOp(Op::BlankCheck, [this, byte] {
        std::vector<u8> page(PageBytes(), 0xFF);
        page[byte] = 0xEF;
        page[byte + 8] = 0x00; // a later non-blank word of the same page
        Device(1).PageSet(2, 4, page.data());
    });
    Select({{0, 3}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::BlankCheck});
    EXPECT_EQ(OpResult(r, Op::BlankCheck), 0);
    const std::vector<SimSocketFailure> failures = Failures(BLANKCHECK);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mask, 1u << 3);
    EXPECT_EQ(failures[0].address, (2u << 12 | 4) + c.word);
    EXPECT_EQ(failures[0].value, 0xFFFFu);
    for (int socket = 2; socket <= 4; ++socket)
        EXPECT_FALSE(r.sockets[socket - 1].failed) << socket;
}

INSTANTIATE_TEST_SUITE_P(NandDevices, NandBlankCheck,
                         ::testing::Values(BlankCase{"EightBit", 8, 100, 100},
                                           BlankCase{"SixteenBit", 16, 101, 50},
                                           BlankCase{"SpareArea", 8, 515, 515}),
                         [](const ::testing::TestParamInfo<BlankCase>& i) { return i.param.name; });

// A scheme that disturbs blank check leaves host socket 3 (no page 0 for it) out of every
// block: its non-blank page is not seen, host socket 1's is.
TEST_F(NandEraseJob, SchemeLeavesASocketOutOfBlankCheck)
{
    TestScheme();
    SchemeSetup().disturbBlankCheck = true;
    SchemeSetup().perSocket = true;
    SchemeSetup().absent = 1u << 1;
    BeforeOp(Op::BlankCheck, [this] {
        std::vector<u8> page(PageBytes(), 0xFF);
        page[7] = 0x7F;
        Device(3).PageSet(1, 2, page.data());
        Device(1).PageSet(3, 5, page.data());
    });
    Select({{0, 3}});
    const SimJobResult& r = RunJob({Op::PowerUp, Op::Erase, Op::BlankCheck});
    EXPECT_EQ(OpResult(r, Op::BlankCheck), 0);
    const std::vector<SimSocketFailure> failures = Failures(BLANKCHECK);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mask, 1u << 3);
    EXPECT_EQ(failures[0].address, (3u << 12 | 5) + 7);
    EXPECT_FALSE(r.sockets[2].failed);
}

} // namespace
