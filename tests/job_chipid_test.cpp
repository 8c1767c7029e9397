// Chip-identifier programming, the OTP area and the socket reports in jobs run as the host
// runs them: the module loaded, started, driven and destroyed through its signals.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "badblock/Hamming3.h"
#include "job_fixture.h"

namespace {

const char kDescription[] = "TVX-PN-0001";
const char kAlgorithmId[] = "ALGID-42";
constexpr u32 kIdPage = 5;
using Op = SimJobOp; // the OTP page that takes the identifier

std::string Hex(const std::vector<u8>& page, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n && i < page.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X ", page[i]);
        out += b;
    }
    return out;
}

// "%d.%02d" of a simulated duration.
std::string Seconds(u64 ns)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d.%02d", static_cast<int>(ns / 1000000000ull),
                  static_cast<int>(ns % 1000000000ull / 10000000ull));
    return b;
}

class JobChipId : public JobTest
{
protected:
    // Chip-ID programming into OTP page kIdPage of a device whose OTP rows start at host
    // sector `otpBase`, image blocks 0-3, the OTP rows handed one per window.
    void ChipIdJob(u32 otpBase, bool modeFamily)
    {
        m_otpBase = otpBase;
        Scheme(1);
        Option("ChipID-Programming", 1);
        Option("ChipID-Sector", static_cast<s32>(otpBase + kIdPage));
        if (modeFamily)
            Option("MT29FCMD", 1);
        Job().strings[2] = kDescription;
        Job().strings[17] = kAlgorithmId;
        Job().windowBlocks = 1;
        SetImage(PatternImage(4));
        Select({{0, 3}, {otpBase + kIdPage, otpBase + kIdPage}});
    }

    // The page the identifier is programmed as.
    std::vector<u8> IdPage(const char* id = kDescription) const
    {
        std::vector<u8> page(PageBytes(), 0xFF);
        std::memcpy(page.data(), id, std::strlen(id));
        return page;
    }

    // Raw OTP dump of a device with `page` at OTP page `n`.
    std::string OtpDump(const std::string& name, u32 n, const std::vector<u8>& page)
    {
        std::vector<u8> dump(static_cast<size_t>(Geometry().otpPages) * PageBytes(), 0xFF);
        std::memcpy(&dump[static_cast<size_t>(n) * PageBytes()], page.data(), page.size());
        const std::string path = ::testing::TempDir() + "job_chipid_" + name + ".otp";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
        return path;
    }

    u64 OpNs(const SimJobResult& r, Op op) const
    {
        u64 ns = 0;
        for (const SimJobOpResult& o : r.ops)
            if (o.op == op)
                ns += o.simNs;
        return ns;
    }

    // The report text of a socket as the module must build it.
    std::string ExpectedReport(const SimJobResult& r, int socket, const char* state,
                               const std::vector<u8>& idPage, const std::string& chipId,
                               const std::vector<u32>& bad,
                               const std::string& error = "None") const
    {
        std::string t = "Socket=" + std::to_string(socket) + "\n";
        t += std::string("SktStatus=") + state + "\n";
        t += std::string("AlgorithmID=") + kAlgorithmId + "\n";
        t += "%ChipID-Raw=" + Hex(idPage, 32) + "\n";
        t += "%ChipID=" + chipId + "\n";
        t += "EraseTime=" + Seconds(OpNs(r, Op::Erase)) + "\n";
        t += "BlankcheckTime=" + Seconds(OpNs(r, Op::BlankCheck)) + "\n";
        t += "ProgramTime=" + Seconds(OpNs(r, Op::Program)) + "\n";
        t += "VerifyTime=" + Seconds(OpNs(r, Op::Verify)) + "\n";
        t += "DeviceError=" + error + "\n";
        char b[32];
        std::snprintf(b, sizeof b, "BadBlockCount=%3d\n", static_cast<int>(bad.size()));
        t += b;
        t += "BadBlockList=";
        for (u32 block : bad) {
            std::snprintf(b, sizeof b, "%5d,", block);
            t += b;
        }
        t += "\n%ChipID-Raw_Dump=" + Hex(idPage, 100) + "\n";
        return t;
    }

    const SimSocketReport* ReportOf(const SimJobResult& r, int socket) const
    {
        for (const SimSocketReport& rep : r.reports)
            if (rep.socket == socket)
                return &rep;
        return nullptr;
    }

    bool LogHas(const SimJobResult& r, const std::string& line) const
    {
        for (const std::string& l : r.eventLog)
            if (l == line)
                return true;
        return false;
    }

    u32 m_otpBase = 0;
};

class JobChipIdFamily : public JobChipId, public ::testing::WithParamInterface<bool>
{
};

// The module as it is loaded: AlgoCreate's object over the module's own device, started,
// driven and destroyed through the signals; the pool is empty again at the end (the
// harness checks it).
TEST_P(JobChipIdFamily, ModuleProgramsTheIdentifierAndReportsEverySocket)
{
    ChipIdJob(0x800, GetParam());
    BadBlocks(2, {1, 3});
    BadBlocks(3, {2});
    Empty(4);
    Job().replyTimeoutMs = 2000;
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << r.startFailure << ::testing::PrintToString(r.eventLog);
    EXPECT_TRUE(r.destroyed);
    EXPECT_EQ(r.poolBlocksLeft, 0);
    EXPECT_EQ(r.hostMemHeld, 0u);

    const std::vector<u8> id = IdPage();
    for (int socket = 1; socket <= 3; ++socket) {
        SimNandDevice& dev = Device(socket);
        EXPECT_EQ(dev.OtpPageGet(kIdPage), id) << "socket " << socket;
        for (u32 n : {0u, 4u, 6u, 63u})
            EXPECT_EQ(dev.OtpPageGet(n), std::vector<u8>(PageBytes(), 0xFF)) << socket << " " << n;
        EXPECT_EQ(r.sockets[socket - 1].stats.otpPrograms, 1u);
        EXPECT_EQ(r.sockets[socket - 1].stats.otpModeEntries > 0, GetParam());
        EXPECT_TRUE(LogHas(r, "Found blank ChipID on Skt" + std::to_string(socket) + " "));
        EXPECT_TRUE(LogHas(r, "Programming SecSi sector Skt" + std::to_string(socket) +
                                  " (Sector# 2053)"));
        EXPECT_TRUE(LogHas(r, "Skt" + std::to_string(socket) + ": ChipID programmed: " +
                                  kDescription));
    }
    ExpectLayout(2, {0, kBad, 1, kBad, 2, 3, kErased});
    EXPECT_EQ(r.sockets[3].stats.commands, 0u);
    EXPECT_TRUE(LogHas(r, "StdNand_Logger: Initialize"));
    EXPECT_TRUE(LogHas(r, "ChipID sector: #2053"));
    EXPECT_TRUE(LogHas(r, std::string("Using RawChipPartNumber ") + kDescription));
    EXPECT_TRUE(LogHas(r, "Disable Blankcheck on sector 2053"));
    EXPECT_TRUE(LogHas(r, "Enable Blankcheck on sector 2053"));

    ASSERT_EQ(r.reports.size(), 4u);
    for (int socket = 1; socket <= 4; ++socket) {
        const SimSocketReport* rep = ReportOf(r, socket);
        ASSERT_NE(rep, nullptr) << socket;
        EXPECT_EQ(rep->kind, 1u);
        EXPECT_EQ(rep->capacity, 1200u);
    }
    EXPECT_EQ(ReportOf(r, 1)->text, ExpectedReport(r, 1, "SKT_ENABLE", id, kDescription, {}));
    EXPECT_EQ(ReportOf(r, 2)->text, ExpectedReport(r, 2, "SKT_ENABLE", id, kDescription, {1, 3}));
    EXPECT_EQ(ReportOf(r, 3)->text, ExpectedReport(r, 3, "SKT_ENABLE", id, kDescription, {2}));
    const std::vector<u8> blank(PageBytes(), 0xFF);
    EXPECT_EQ(ReportOf(r, 4)->text,
              ExpectedReport(r, 4, "SKT_EMPTY_DISABLE", blank, "Invalid ChipID", {}));
}

INSTANTIATE_TEST_SUITE_P(Families, JobChipIdFamily, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "OtpMode" : "OtpCommands");
                         });

// Without chip-ID programming the module posts no report and leaves the OTP area alone.
TEST_F(JobChipId, OffPostsNoReport)
{
    UseDevice(JobDevice::Make(64));
    Scheme(1);
    Job().strings[17] = kAlgorithmId;
    SetImage(PatternImage(2));
    Select({{0, 1}});
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    EXPECT_TRUE(r.reports.empty());
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(r.sockets[socket - 1].stats.otpPrograms, 0u);
}

// A pre-programmed identifier of this job is kept, any other one rejects its socket, a
// blank one is programmed; the image's own OTP pages go to every socket.
TEST_F(JobChipId, PreProgrammedIdentifiersAreKeptOrRejected)
{
    UseDevice(JobDevice::Make(64));
    ChipIdJob(64, true);
    Select({{0, 3}, {64 + 2, 64 + 3}, {64 + kIdPage, 64 + kIdPage}});
    // OTP pages 2 and 3 from the image.
    std::vector<u8> image = PatternImage(4);
    const size_t otpStart = static_cast<size_t>(64) * BlockBytes();
    image.resize(otpStart + 4 * static_cast<size_t>(PageBytes()), 0xFF);
    for (size_t i = otpStart + 2 * PageBytes(); i < image.size(); ++i)
        image[i] = static_cast<u8>(i * 13 + 5);
    SetImage(image);
    Job().sockets[1].loadOtp = OtpDump("valid", kIdPage, IdPage());
    Job().sockets[2].loadOtp = OtpDump("invalid", kIdPage, IdPage("OTHER-PART"));

    const SimJobResult& r = Run();
    ASSERT_TRUE(r.started && r.destroyed);
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].failure.op, PROGRAM);
    EXPECT_EQ(r.failures[0].failure.mask, 1u << SimProgrammer::SocketIndex(3));
    EXPECT_EQ(r.failures[0].failure.address, kIdPage);
    EXPECT_TRUE(LogHas(r, "Found blank ChipID on Skt1 "));
    EXPECT_TRUE(LogHas(r, "Found valid ChipID on Skt2 "));
    EXPECT_TRUE(LogHas(r, "Found invalid ChipID on Skt3 "));
    EXPECT_TRUE(LogHas(r, "ChipID read from Skt3: OTHER-PART"));
    EXPECT_TRUE(LogHas(r, "Skt2: Skipping Program of SecSi Sector due to pre-programmed ChipID"));
    EXPECT_TRUE(LogHas(r, "Skt3 has invalid pre-programmed ChipID and will be rejected"));
    EXPECT_TRUE(LogHas(r, "Skipping Verify of SecSi Sector due to pre-programmed ChipID"));

    for (int socket : {1, 2, 4})
        EXPECT_EQ(Device(socket).OtpPageGet(kIdPage), IdPage()) << socket;
    EXPECT_EQ(Device(3).OtpPageGet(kIdPage), IdPage("OTHER-PART"));
    EXPECT_EQ(r.sockets[1].stats.otpPrograms, 2u) << "the image's pages only";
    for (int socket : {1, 2, 4})
        for (u32 n : {2u, 3u}) {
            const auto at = image.begin() + static_cast<std::ptrdiff_t>(otpStart + n * PageBytes());
            EXPECT_EQ(Device(socket).OtpPageGet(n), std::vector<u8>(at, at + PageBytes()))
                << socket << " " << n;
        }

    ASSERT_EQ(r.reports.size(), 4u);
    EXPECT_EQ(ReportOf(r, 2)->text, ExpectedReport(r, 2, "SKT_ENABLE", IdPage(), kDescription, {}));
    const std::string third = ReportOf(r, 3)->text;
    EXPECT_NE(third.find("%ChipID=OTHER-PART\n"), std::string::npos) << third;
    EXPECT_NE(third.find("DeviceError=PROGRAM 0x0000000000000005\n"), std::string::npos) << third;
}

// The Hamming code of the identifier's first 512 bytes follows them in the page.
TEST_F(JobChipId, InsertedEccFollowsTheIdentifier)
{
    UseDevice(JobDevice::Make(64));
    ChipIdJob(64, false);
    Option("ChipID-Insert ECC", 1);
    const SimJobResult& r = Run();
    ASSERT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
    EXPECT_TRUE(LogHas(r, "Insert Hamming ECC Enabled"));
    std::vector<u8> page = IdPage();
    EccGen_S(page.data(), page.data() + 512);
    for (int socket = 1; socket <= 4; ++socket)
        EXPECT_EQ(Device(socket).OtpPageGet(kIdPage), page) << socket;
}

// Each power-up starts a new set of devices: a report names only the failures of its own
// device, not those of the device that sat in the socket before it.
TEST_F(JobChipId, ReportAfterANewPowerUpForgetsTheEarlierDevicesFailure)
{
    UseDevice(JobDevice::Make(64));
    ChipIdJob(64, false);
    Job().sockets[2].faults.push_back(SimNandFault{SimNandFault::ProgramFail, 1, 5});
    const SimJobResult& r =
        Run({Op::PowerUp, Op::Erase, Op::Program, Op::PowerDown, Op::PowerUp, Op::PowerDown});
    ASSERT_TRUE(r.Ran()) << ::testing::PrintToString(r.eventLog);
    ASSERT_EQ(r.reports.size(), 8u);
    ASSERT_EQ(r.reports[2].socket, 3u);
    ASSERT_EQ(r.reports[6].socket, 3u);
    const std::string first = r.reports[2].text;
    const std::string second = r.reports[6].text;
    EXPECT_NE(first.find("DeviceError=PROGRAM 0x0000000000001005\n"), std::string::npos) << first;
    EXPECT_NE(second.find("DeviceError=None\n"), std::string::npos) << second;
    for (size_t i = 4; i < 8; ++i)
        EXPECT_NE(r.reports[i].text.find("DeviceError=None\n"), std::string::npos) << r.reports[i].text;
}

struct OptionCase {
    const char* name;
    bool sectorGiven;
    s32 sector;
    size_t descriptionChars; // SIZE_MAX: no job description
    const char* error;       // null: accepted
};

class JobChipIdOptions : public JobChipId, public ::testing::WithParamInterface<OptionCase>
{
};

TEST_P(JobChipIdOptions, InitializeChecksTheJobsChipIdSettings)
{
    const OptionCase& c = GetParam();
    UseDevice(JobDevice::Make(64));
    Scheme(1);
    Option("ChipID-Programming", 1);
    if (c.sectorGiven)
        Option("ChipID-Sector", c.sector);
    if (c.descriptionChars != SIZE_MAX)
        Job().strings[2] = std::string(c.descriptionChars, 'P');
    const SimJobResult& r = Run({Op::Initialize});
    if (!c.error) {
        EXPECT_TRUE(r.Passed()) << ::testing::PrintToString(r.eventLog);
        return;
    }
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].report.code, 552u);
    EXPECT_EQ(r.errors[0].report.message, c.error);
    EXPECT_TRUE(r.destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobChipIdOptions,
    ::testing::Values(OptionCase{"SeventyNineCharacters", true, 64 + 5, 79, nullptr},
                      OptionCase{"EightyCharacters", true, 64 + 5, 80, "Invalid JOB_DESCRIPTION"},
                      OptionCase{"NoDescription", true, 64 + 5, SIZE_MAX, "Invalid JOB_DESCRIPTION"},
                      OptionCase{"NoSector", false, 0, 10, "Missing SF: ChipID-Sector"},
                      OptionCase{"MainArraySector", true, 3, 10, "Invalid SF: ChipID-Sector"},
                      OptionCase{"SectorPastTheTable", true, 64 + 64, 10, "Invalid SF: ChipID-Sector"}),
    [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

} // namespace
