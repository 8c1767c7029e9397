#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

// The pool is a stack: every test leaves it empty again.
class LmPool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        ASSERT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
        DbgCaptureClear();
    }
    void TearDown() override
    {
        while (LM_Phapi::AlignedBufLiveCount() > 0)
            LM_Phapi::AlignedBufFree(nullptr);
    }
    static unsigned char* Get(unsigned size)
    {
        return static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(size));
    }
};

TEST_F(LmPool, BlocksFollowEachOtherRoundedToFourBytes)
{
    struct Case {
        unsigned size;
        long step; // distance to the next block
    };
    const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}, {1001, 1004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        unsigned char* first = Get(c.size);
        unsigned char* second = Get(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second - first, c.step);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
        LM_Phapi::AlignedBufFree(second);
        LM_Phapi::AlignedBufFree(first);
    }
}

TEST_F(LmPool, ReleaseReturnsTheSpaceOfTheLastBlock)
{
    unsigned char* a = Get(16);
    unsigned char* b = Get(32);
    LM_Phapi::AlignedBufFree(b);
    EXPECT_EQ(Get(8), b);
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(Get(1), a);
}

TEST_F(LmPool, RequestEndingAtThePoolEndFitsOneByteMoreDoesNot)
{
    unsigned char* a = Get(100);
    unsigned char* b = Get(kAlignedBufPoolSize - 100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b - a, 100);
    EXPECT_EQ(Get(0), nullptr);
    EXPECT_NE(DbgCaptureGet().find("Error at LM_PhapiPool.cpp line "), std::string::npos);
    EXPECT_NE(DbgCaptureGet().find(": unable to alloc 0 bytes\n"), std::string::npos);
    LM_Phapi::AlignedBufFree(b);
    LM_Phapi::AlignedBufFree(a);

    DbgCaptureClear();
    EXPECT_EQ(Get(kAlignedBufPoolSize + 1), nullptr);
    EXPECT_NE(DbgCaptureGet().find(": unable to alloc 14337 bytes\n"), std::string::npos);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
    // The refusal left the pool as it was: the whole pool is still there.
    EXPECT_EQ(Get(kAlignedBufPoolSize), a);
}

TEST_F(LmPool, HugeRequestIsRefusedWithoutWrapping)
{
    unsigned char* a = Get(8);
    EXPECT_EQ(Get(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Get(0xFFFFFFFDu), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1);
    EXPECT_EQ(Get(4), a + 8);
}

TEST_F(LmPool, FifteenthBlockIsRefused)
{
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < kAlignedBufPositions - 1; ++i) {
        blocks.push_back(Get(4));
        ASSERT_NE(blocks.back(), nullptr) << i;
    }
    EXPECT_EQ(Get(4), nullptr);
    EXPECT_NE(DbgCaptureGet().find(": too many elements allocated\n"), std::string::npos);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), kAlignedBufPositions - 1);
    LM_Phapi::AlignedBufFree(blocks.back());
    EXPECT_EQ(Get(4), blocks.back());
}

TEST_F(LmPool, ReleaseWithoutLiveBlockChangesNothing)
{
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
    unsigned char* a = Get(4);
    LM_Phapi::AlignedBufFree(a);
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
    EXPECT_EQ(Get(4), a);
}

// ---- tracked-allocation list -----------------------------------------------------------

class LmMallocInfo : public ::testing::Test
{
protected:
    void SetUp() override { DbgCaptureClear(); }
    void TearDown() override
    {
        for (const int* p : {&a, &b, &c})
            RemoveMallocInfo(p);
    }
    int a = 0, b = 0, c = 0;
};

TEST_F(LmMallocInfo, RemoveClosesTheGapAndDumpListsInOrder)
{
    AddMallocInfo(&a, 10, "one.cpp");
    AddMallocInfo(&b, 20, "two.cpp");
    AddMallocInfo(&c, 30, "three.cpp");
    AddMallocInfo(&b, 40, "again.cpp");
    EXPECT_EQ(MallocInfoCount(), 4);
    RemoveMallocInfo(&b); // the first record of b only
    RemoveMallocInfo(&a + 1000);
    EXPECT_EQ(MallocInfoCount(), 3);
    DumpMallocInfo();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "DumpMallocInfo:\n"
                  "MALLOC: p=0x%" PRIXPTR ", one.cpp line 10\n"
                  "MALLOC: p=0x%" PRIXPTR ", three.cpp line 30\n"
                  "MALLOC: p=0x%" PRIXPTR ", again.cpp line 40\n",
                  reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&c),
                  reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(DbgCaptureGet(), expected);
    RemoveMallocInfo(&b);
    EXPECT_EQ(MallocInfoCount(), 2);
}

TEST_F(LmMallocInfo, LongFileNameIsCutToFit)
{
    const std::string longName(150, 'f');
    AddMallocInfo(&a, 1, longName.c_str());
    DumpMallocInfo();
    const std::string text = DbgCaptureGet();
    EXPECT_NE(text.find(", " + std::string(99, 'f') + " line 1\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(100, 'f')), std::string::npos);
}

} // namespace
