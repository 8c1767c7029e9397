// The end-to-end harness: a job run through the job driver, as the host runs it, and
// then the bytes of each simulated device against what the test expects. After every
// job the harness checks on its own that the module did nothing a correct algorithm
// never does (JobFindings).
//
// A scheme test reads:
//   Scheme(1);                                  // "Bad block handling type"
//   BadBlocks(2, {1, 3});                       // host socket 2
//   SetImage(PatternImage(4));                  // four image blocks
//   Select({{0, 3}});
//   ASSERT_TRUE(Run().Passed());                // powerup ... powerdown
//   ExpectLayout(1, {0, 1, 2, 3});              // device block d holds image block [d]
//   ExpectLayout(2, {0, kBad, 1, kBad, 2, 3});
//
// By default the job runs the module as it is loaded (its factory AlgoCreate) over the
// module's own device. UseDevice builds the algorithm from other device records (another
// geometry or bus width) with a matching simulated device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nand/DeviceTables.h"
#include "nand/StdNand.h"
#include "nand/StdNand_Logger.h"
#include "sim/SimJob.h"

// Device records of the module's device with another geometry, and the simulated device
// that matches them.
struct JobDevice {
    SimNandConfig sim;
    DEVPARMS parms;
    StdNandParamsPins geo;
    std::vector<DEVSECTORS> sects; // blocks, then the OTP pages
    std::vector<NandOtpSector> otpRows;
    NAND_OTP_Info otp;
    std::vector<NandDieInfo> dies; // empty: one die without a die table

    // `blocks` blocks of `pages` pages of `mainWords` + `spareWords` bus words of
    // `busWidth` bits, and `otpPages` OTP pages (sector blocks + n for OTP page n).
    static JobDevice Make(u32 blocks, u32 pages = 64, u32 mainWords = 2048, u32 spareWords = 64,
                          u32 busWidth = 8, u32 otpPages = 64)
    {
        JobDevice d;
        d.sim.blocks = blocks;
        d.sim.pagesPerBlock = pages;
        d.sim.mainWords = mainWords;
        d.sim.spareWords = spareWords;
        d.sim.busWidth = busWidth;
        d.sim.otpPages = otpPages;
        const u32 pageBytes = (mainWords + spareWords) * (busWidth / 8);
        const u32 blockBytes = pageBytes * pages;
        for (u32 b = 0; b < blocks; ++b)
            d.sects.push_back(DEVSECTORS{b * blockBytes, b * blockBytes + blockBytes - 1});
        for (u32 n = 0; n < otpPages; ++n) {
            const u32 start = blocks * blockBytes + n * pageBytes;
            d.sects.push_back(DEVSECTORS{start, start + pageBytes - 1});
            d.otpRows.push_back(NandOtpSector{blocks + n, 0, n, 0});
        }
        d.otpRows.push_back(NandOtpSector{0, 0, 0, 0});
        d.parms = _parms;
        d.parms.data_width = static_cast<u8>(busWidth);
        d.parms.sector_count = static_cast<u32>(d.sects.size());
        d.parms.device_size = d.sects.back().end + 1;
        d.geo = alg_params;
        d.geo.m_DevBlocks = blocks;
        d.geo.blocks_to_program = blocks;
        d.geo.pages_per_block = pages;
        d.geo.m_BlkBadMax = blocks / 8 ? blocks / 8 : 1;
        d.geo.main_words = mainWords;
        d.geo.spare_words = spareWords;
        d.otp = nandotp_info;
        return d;
    }

    // `dieCount` dies of `blocksPerDie` blocks each, as Make lays them out otherwise: die d
    // answers identifier 0x01, 0xDA + 2d on its own chip enable (pin 8, then 0x100 + d).
    static JobDevice MakeDies(u32 dieCount, u32 blocksPerDie, u32 pages = 64, u32 mainWords = 2048,
                              u32 spareWords = 64, u32 busWidth = 8)
    {
        JobDevice d = Make(dieCount * blocksPerDie, pages, mainWords, spareWords, busWidth);
        d.sim.blocks = blocksPerDie;
        d.sim.dies = dieCount;
        d.parms.reserved4 = (d.parms.reserved4 & ~0xF00u) | ((dieCount - 1) << 8);
        for (u32 die = 0; die < dieCount; ++die) {
            const u32 id = 0xDA + 2 * die;
            d.sim.dieIds.push_back({0x01, static_cast<u8>(id)});
            d.dies.push_back(NandDieInfo{id, die == 0 ? 8u : 0x100u + die, die * blocksPerDie,
                                         (die + 1) * blocksPerDie - 1, {}});
        }
        return d;
    }

    // The algorithm object over these records, built as the module's factory builds it
    // over its own tables. Called in the module's main process.
    ZLTAlgorithm* Create()
    {
        otp.otp_count = static_cast<u32>(otpRows.size() - 1);
        otp.otp_sectors = otpRows.data();
        StdNand_Logger* alg =
            dies.empty() ? StdNand_Logger::CreateObj(&parms, _pins, sects.data(), &geo, &otp, 0, 0,
                                                     0, 0, 0, false)
                         : StdNand_Logger::CreateObj(&parms, _pins, sects.data(), &geo, &otp,
                                                     dies.data(), 0, 0, 0, 0, 0, false);
        return alg ? static_cast<FlashAlg*>(alg) : nullptr;
    }
};

// What a test states the job may do that the checks otherwise report.
struct JobAllowances {
    std::string badBlockWrites; // why the job programs or erases factory-bad blocks
};

// Everything a correct algorithm never does, found after a job; empty when clean.
inline std::vector<std::string> JobFindings(SimJob& job, const JobAllowances& allow)
{
    std::vector<std::string> out;
    const SimJobResult& r = job.Result();
    auto add = [&out](const std::string& text) { out.push_back(text); };
    if (r.started && !r.destroyed)
        add("the module did not answer the destroy signal");
    for (int socket = 1; socket <= 4; ++socket) {
        if (!r.sockets[socket - 1].present)
            continue;
        for (const SimNandViolation& v : job.Device(socket).ViolationRecords()) {
            const bool badBlock = v.what == "program of a factory-bad block" ||
                                  v.what == "erase of a factory-bad block";
            if (badBlock && !allow.badBlockWrites.empty())
                continue;
            add("socket " + std::to_string(socket) + ": " + SimNandViolationText(v));
        }
    }
    if (r.hostMemHeld)
        add(std::to_string(r.hostMemHeld) + " block(s) of host memory still held after the destruction");
    if (r.poolBlocksLeft)
        add(std::to_string(r.poolBlocksLeft) + " module pool block(s) still live after the destruction");
    if (r.hostBadFrees)
        add(std::to_string(r.hostBadFrees) + " free(s) of host memory the module did not hold");
    if (r.hostBadCalls)
        add(std::to_string(r.hostBadCalls) + " host call(s) with arguments out of range");
    for (const std::string& line : r.eventLogTooLong)
        add("event-log line over 85 characters: \"" + line + "\"");
    return out;
}

class JobTest : public ::testing::Test
{
protected:
    static constexpr int kErased = -1; // ExpectLayout: an erased block
    static constexpr int kBad = -2;    // ExpectLayout: a factory-bad block the job left alone

    void SetUp() override
    {
        // The module's load state: a job changes its device record and a few tables.
        m_parms = _parms;
        std::memcpy(m_marks, default_BBmark_16bitsmallpage, sizeof m_marks);
    }

    void TearDown() override
    {
        m_run.reset();
        ModuleLoadState();
    }

    // ---- the job ----------------------------------------------------------------------
    SimJobConfig& Job() { return m_cfg; }
    void Scheme(u32 number) { Option("Bad block handling type", static_cast<s32>(number)); }
    void Option(const std::string& name, s32 value) { m_cfg.options[name] = value; }
    void BadBlocks(int socket, std::vector<u32> blocks) { m_cfg.sockets[socket - 1].badBlocks = std::move(blocks); }
    void Empty(int socket) { m_cfg.sockets[socket - 1].present = false; }
    void Select(std::vector<SimSectorRange> ranges) { m_cfg.select = std::move(ranges); }
    void SetImage(std::vector<u8> image) { m_image = std::move(image); }
    const std::vector<u8>& Image() const { return m_image; }
    // The algorithm from these records, over a matching simulated device.
    void UseDevice(const JobDevice& device)
    {
        m_device.reset(new JobDevice(device));
        m_cfg.programmer.device = m_device->sim;
        JobDevice* d = m_device.get();
        m_cfg.factory = [d] { return d->Create(); };
    }
    // The job programs or erases factory-bad blocks on purpose (bad-block marking or
    // filling; the None scheme is allowed without asking).
    void AllowBadBlockWrites(const std::string& why) { m_allow.badBlockWrites = why; }

    // Runs the job (Initialize first), then the harness's checks.
    const SimJobResult& Run(std::vector<SimJobOp> ops = SimJobDefaultOps())
    {
        m_run.reset();
        ModuleLoadState();
        SimJobConfig cfg = m_cfg;
        cfg.image = m_image;
        cfg.operations = std::move(ops);
        m_run.reset(new SimJob(std::move(cfg)));
        m_run->Run();
        JobAllowances allow = m_allow;
        const auto scheme = m_cfg.options.find("Bad block handling type");
        if (allow.badBlockWrites.empty() && scheme != m_cfg.options.end() && scheme->second == 0)
            allow.badBlockWrites = "the None scheme lays image block b on device block b";
        for (const std::string& finding : JobFindings(*m_run, allow))
            ADD_FAILURE() << finding;
        return m_run->Result();
    }
    SimJob& LastJob() { return *m_run; }
    SimNandDevice& Device(int socket) { return m_run->Device(socket); }
    // True when an error report with this code was made (in the named phase, if given).
    bool Reported(u32 code, const std::string& phase = "") const
    {
        const SimJobResult& r = m_run->Result();
        for (const SimJobError& e : r.errors) {
            if (e.report.code == code && (phase.empty() || r.PhaseName(e.op) == phase))
                return true;
        }
        return false;
    }

    // ---- geometry and image --------------------------------------------------------------
    const SimNandConfig& Geometry() const { return m_cfg.programmer.device; }
    u32 WordBytes() const { return Geometry().busWidth / 8; }
    u32 MainBytes() const { return Geometry().mainWords * WordBytes(); }
    u32 PageBytes() const { return (Geometry().mainWords + Geometry().spareWords) * WordBytes(); }
    u32 BlockBytes() const { return PageBytes() * Geometry().pagesPerBlock; }

    // `blocks` image blocks whose main bytes differ from page to page and block to block;
    // the spare bytes are 0xFF (good bad-block marks).
    std::vector<u8> PatternImage(u32 blocks, u32 seed = 1) const
    {
        std::vector<u8> image(static_cast<size_t>(blocks) * BlockBytes(), 0xFF);
        for (u32 b = 0; b < blocks; ++b) {
            for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
                u8* page = &image[static_cast<size_t>(b) * BlockBytes() + static_cast<size_t>(p) * PageBytes()];
                for (u32 i = 0; i < MainBytes(); ++i)
                    page[i] = static_cast<u8>(seed + b * 37 + p * 11 + i * 3 + (i >> 8));
            }
        }
        return image;
    }
    // Page `page` of image block `block`, 0xFF past the image end.
    std::vector<u8> ImagePage(u32 block, u32 page) const
    {
        std::vector<u8> out(PageBytes(), 0xFF);
        const size_t at = static_cast<size_t>(block) * BlockBytes() + static_cast<size_t>(page) * PageBytes();
        if (at < m_image.size())
            std::memcpy(out.data(), &m_image[at], std::min<size_t>(PageBytes(), m_image.size() - at));
        return out;
    }

    // ---- expected bytes --------------------------------------------------------------------
    ::testing::AssertionResult PageIs(int socket, u32 block, u32 page, const std::vector<u8>& expected)
    {
        const std::vector<u8> got = Device(socket).PageGet(block, page);
        size_t first = got.size(), differ = 0;
        for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
            if (got[i] != expected[i]) {
                if (first == got.size())
                    first = i;
                ++differ;
            }
        }
        if (differ == 0 && got.size() == expected.size())
            return ::testing::AssertionSuccess();
        std::ostringstream m;
        m << "socket " << socket << " block " << block << " page " << page << ": ";
        if (got.size() != expected.size())
            m << got.size() << " bytes, expected " << expected.size();
        else
            m << differ << " byte(s) differ, first at " << first << ": 0x" << std::hex
              << int(got[first]) << ", expected 0x" << int(expected[first]);
        return ::testing::AssertionFailure() << m.str();
    }
    void ExpectPage(int socket, u32 block, u32 page, const std::vector<u8>& expected)
    {
        EXPECT_TRUE(PageIs(socket, block, page, expected));
    }
    // layout[d]: the image block that device block d holds, kErased, or kBad (a
    // factory-bad block that took no program or erase in the job).
    void ExpectLayout(int socket, const std::vector<int>& layout)
    {
        SimNandDevice& dev = Device(socket);
        for (u32 d = 0; d < layout.size(); ++d) {
            const int want = layout[d];
            if (want == kErased) {
                EXPECT_TRUE(dev.BlockErased(d)) << "socket " << socket << " block " << d << " is not erased";
            } else if (want == kBad) {
                EXPECT_TRUE(dev.FactoryBad(d)) << "socket " << socket << " block " << d << " is not factory-bad";
                for (const SimNandOp& op : dev.OpLog())
                    EXPECT_FALSE((op.kind == 'P' || op.kind == 'E') && op.block == d)
                        << "socket " << socket << " bad block " << d << " took '" << op.kind << "'";
            } else {
                for (u32 p = 0; p < Geometry().pagesPerBlock; ++p) {
                    if (!PageIs(socket, d, p, ImagePage(static_cast<u32>(want), p))) {
                        ADD_FAILURE() << PageIs(socket, d, p, ImagePage(static_cast<u32>(want), p)).message()
                                      << " (image block " << want << ")";
                        break;
                    }
                }
            }
        }
    }

private:
    void ModuleLoadState()
    {
        _parms = m_parms;
        std::memcpy(default_BBmark_16bitsmallpage, m_marks, sizeof m_marks);
        bDisable_QV = false;
    }

    SimJobConfig m_cfg;
    std::vector<u8> m_image;
    std::unique_ptr<JobDevice> m_device;
    JobAllowances m_allow;
    std::unique_ptr<SimJob> m_run;
    DEVPARMS m_parms;
    u16 m_marks[kSmallPageMarkEntries];
};
