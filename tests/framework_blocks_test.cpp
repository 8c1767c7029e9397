#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/LmModuleBlocks.h"

namespace {

bool AllNul(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\0')
            return false;
    }
    return true;
}

TEST(FrameworkModuleBlocks, ConfigurationBlockHeaderAndText)
{
    const LmConfigBlock& b = lmConfigBlock;
    EXPECT_EQ(0, std::memcmp(b.magic, "\x2B\xAD\x4A\xDA", 4));
    EXPECT_EQ(0, std::memcmp(b.version, "\x00\x00\x10\x00", 4));
    EXPECT_EQ(0, std::memcmp(b.textLength, "\x00\x00\x01\x0E", 4)); // 270
    EXPECT_EQ(b.self, &b);
    EXPECT_EQ(0, std::memcmp(b.title, "OSE load module", 16)); // with its NUL
    const std::string text(b.text);
    ASSERT_EQ(text.size(), 270u);
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_TRUE(std::regex_match(got[0], std::regex("OSE_LM_IDENTITY=[A-Z0-9]{8}")));
    EXPECT_EQ(got[1], "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000");
    EXPECT_EQ(got[2], "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000");
    EXPECT_EQ(got[3], "OSE_LM_POOL_SIZE=0x8000");
    EXPECT_EQ(got[4], "OSE_LM_SUPERVISOR_MODE=YES");
    EXPECT_EQ(got[5], "OSE_LM_MAIN_NAME=" + got[0].substr(16));
    EXPECT_EQ(got[6], "OSE_LM_MAIN_STACK_SIZE=0x1000");
    EXPECT_EQ(got[7], "OSE_LM_MAIN_PRIORITY=20");
    EXPECT_TRUE(AllNul(b.text + 270, sizeof b.text - 270));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(LmConfigBlock), kLmConfigBlockSize);
        EXPECT_EQ(offsetof(LmConfigBlock, text), 32u);
    }
}

TEST(FrameworkModuleBlocks, SignatureBlockLines)
{
    const char* bytes = lmAlgSignature.bytes;
    EXPECT_EQ(sizeof lmAlgSignature, 1052u);
    const std::string title = "Morvinel Corporation Algorithm";
    EXPECT_EQ(std::string(bytes), title);
    EXPECT_TRUE(AllNul(bytes + title.size(), kLmSignatureTitleSize - title.size()));

    const std::string text(bytes + kLmSignatureTitleSize);
    EXPECT_TRUE(AllNul(bytes + kLmSignatureTitleSize + text.size(),
                       kLmSignatureBlockSize - kLmSignatureTitleSize - text.size()));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n'); // the last line has no line feed
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 5u) << text;
    EXPECT_EQ(got[0], "OS=OSE 4.3.1");
    EXPECT_TRUE(std::regex_match(got[1], std::regex("Compiler=\\S.*"))) << got[1];
    EXPECT_TRUE(std::regex_match(
        got[2], std::regex("Builddate=(January|February|March|April|May|June|July|August|"
                           "September|October|November|December) [1-9][0-9]? 20[0-9]{2} "
                           "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << got[2];
    EXPECT_EQ(got[3], "Encryption=1");
    EXPECT_TRUE(std::regex_match(got[4], std::regex("Signature=[0-9A-F]{58}"))) << got[4];
}

} // namespace
