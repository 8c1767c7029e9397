// The chip-ID checks and the socket report of the logging algorithm, on the simulated
// programmer with the devices changed between the host's operations.
#include <cstdio>
#include <string>
#include <vector>

#include "nand/StdNand_Logger.h"
#include "nand_otp_fixture.h"

namespace {

const char kDescription[] = "PN-4711";
constexpr u32 kIdPage = 9;
constexpr u32 kIdSector = kOtpSector0 + kIdPage;

struct LoggerSimOptions : NandSimOptions {
    LoggerSimOptions() { device.blocks = 512; }
};

class NandLogger : public OtpTest<StdNand_Logger>
{
protected:
    NandLogger() : OtpTest(LoggerSimOptions()) {}

    void Prepare() override
    {
        Host().OptionSet("ChipID-Programming", 1);
        Host().OptionSet("ChipID-Sector", static_cast<s32>(kIdSector));
        Host().OptionSet("MT29FCMD", 1);
        Host().JobStringSet(2, kDescription);
        Host().JobStringSet(17, "ALG");
        m_geo.m_BlkBadMax = 400;
    }

    int Call(void (StdNand_Logger::*op)())
    {
        return Run([&] {
            (Alg().*op)();
            return 0;
        });
    }

    std::vector<u8> IdPage() const
    {
        std::vector<u8> page(kSectorBytes, 0xFF);
        std::memcpy(page.data(), kDescription, sizeof kDescription - 1);
        return page;
    }

    // Power-up, then the chip-ID window programmed.
    void ProgramId()
    {
        ASSERT_EQ(Call(&StdNand_Logger::PowerUp), 0);
        OtpWindow id(kIdSector, 1);
        ASSERT_EQ(Run([&] { return Alg().Program(id.info); }), 0);
        for (int socket = 1; socket <= 4; ++socket)
            ASSERT_EQ(Dev(socket).OtpPageGet(kIdPage), IdPage()) << socket;
        Host().RecordsClear();
    }
};

struct ReadBackCase {
    const char* name;
    bool blank;       // the page reads erased
    const char* what; // the verification's reason
};

class NandLoggerReadBack : public NandLogger, public ::testing::WithParamInterface<ReadBackCase>
{
};

// The verify of the chip-ID window fails the socket whose page differs, at the first
// differing word; the read-back check of the identifier names that socket too.
TEST_P(NandLoggerReadBack, VerifyFailsTheSocketWhosePageDiffers)
{
    ProgramId();
    std::vector<u8> page = GetParam().blank ? Blank() : IdPage();
    if (!GetParam().blank)
        page[2] = '#';
    Dev(3).OtpPageSet(kIdPage, page.data());

    OtpWindow id(kIdSector, 1);
    EXPECT_EQ(Run([&] { return Alg().Verify(id.info); }), 0);
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    const SimSocketFailure& f = Host().SocketFailures()[0];
    EXPECT_EQ(f.op, VERIFY);
    EXPECT_EQ(f.mask, 1u << SimProgrammer::SocketIndex(3));
    EXPECT_EQ(f.address, (kIdPage) + (GetParam().blank ? 0u : 2u));
    for (int socket : {1, 2, 4})
        EXPECT_FALSE(Host().SocketFailed(socket)) << socket;

    // The socket back in the gang: the read-back check alone.
    Host().RecordsClear();
    Host().SocketStateDirect(3, SKT_ENABLE);
    EXPECT_EQ(Run([&] { return Alg().VerifyChipID(); }), 0);
    EXPECT_TRUE(Logged(std::string("Secondary Verification of ChipID failed on Skt3 (") +
                       GetParam().what + ")"));
    ASSERT_EQ(Host().SocketFailures().size(), 1u);
    EXPECT_EQ(Host().SocketFailures()[0].op, VERIFY);
    EXPECT_EQ(Host().SocketFailures()[0].mask, 1u << SimProgrammer::SocketIndex(3));
    EXPECT_EQ(Host().SocketFailures()[0].address, kIdPage);
}

INSTANTIATE_TEST_SUITE_P(Cases, NandLoggerReadBack,
                         ::testing::Values(ReadBackCase{"WrongData", false, "wrong data"},
                                           ReadBackCase{"NoData", true, "no data"}),
                         [](const ::testing::TestParamInfo<ReadBackCase>& i) {
                             return std::string(i.param.name);
                         });

// A chip-ID window with more than the one sector is refused before anything is written.
TEST_F(NandLogger, ChipIdWindowOfTwoSectorsIsRefused)
{
    ASSERT_EQ(Call(&StdNand_Logger::PowerUp), 0);
    OtpWindow two(kIdSector, 2);
    EXPECT_EQ(Run([&] { return Alg().Program(two.info); }), SimHost::kUnwound);
    EXPECT_TRUE(HasError(32, "assert failed: img_page_info.num_sectors == 1"));
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Dev(socket).Stats().otpPrograms, 0u) << socket;
}

// A long bad-block list ends 10 characters before the report's capacity, and what does
// not fit after it is left out: the text never passes its capacity.
TEST_F(NandLogger, LongBadBlockListStopsBelowTheCapacity)
{
    for (u32 b = 1; b <= 300; ++b)
        Dev(1).FactoryBadSet(b);
    ProgramId();
    ASSERT_EQ(Call(&StdNand_Logger::PowerDown), 0);
    ASSERT_EQ(Host().SocketReports().size(), 4u);
    const std::string text = Host().SocketReports()[0].text;
    ASSERT_EQ(Host().SocketReports()[0].socket, 1u);

    const size_t list = text.find("BadBlockList=");
    ASSERT_NE(list, std::string::npos);
    EXPECT_NE(text.find("BadBlockCount=300\n"), std::string::npos);
    std::string expected = text.substr(0, list) + "BadBlockList=";
    for (u32 b = 1; b <= 300; ++b) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%5u,", b);
        if (expected.size() + 6 > 1200 - 10)
            break;
        expected += entry;
    }
    expected += "\n";
    EXPECT_EQ(text, expected);
    EXPECT_LT(text.size(), 1200u);
    // The other sockets' reports are whole.
    EXPECT_NE(Host().SocketReports()[1].text.find("%ChipID-Raw_Dump="), std::string::npos);
}

// A missing algorithm identifier ends the report with 553 before anything is posted.
TEST_F(NandLogger, MissingAlgorithmIdEndsTheReport)
{
    ProgramId();
    Host().JobStringClear(17);
    EXPECT_EQ(Call(&StdNand_Logger::PowerDown), SimHost::kUnwound);
    EXPECT_TRUE(HasError(553, "JobStringGet failed"));
    EXPECT_TRUE(Host().SocketReports().empty());
}

} // namespace
