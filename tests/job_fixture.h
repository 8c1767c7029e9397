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
// The job is the driver's job description (SimJobConfig), with the defaults of a job
// file: by default the module runs as it is loaded (its factory AlgoCreate) over the
// module's own device. UseDevice(SimJobDevice) names another device as a job file's
// "device" does (the job builds its records and its simulated devices, factory marks
// where the datasheet puts them); UseDevice(JobDevice) takes records built beforehand.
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
#include "sim/SimJobDevice.h"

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
    if (r.boardViolations) {
        std::ostringstream m;
        m << r.boardViolations << " bus violation(s) on the board (last unexpected write at 0x"
          << std::hex << r.boardLastUnexpected << ")";
        add(m.str());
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
public:
    static constexpr int kErased = -1; // ExpectLayout: an erased block
    static constexpr int kBad = -2;    // ExpectLayout: a factory-bad block the job left alone

protected:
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
    void TextOption(const std::string& name, const std::string& value) { m_cfg.textOptions[name] = value; }
    void JobOption(int id, int value) { m_cfg.jobOptions[id] = value; }
    void WorkSpace(u32 bytes) { m_cfg.workSpace = bytes; }
    void RefuseAllocation(u32 n) { m_cfg.refuseAllocation = n; }
    // Bytes the socket's device holds before the job, from byte `offset` of the page.
    void DeviceBytes(int socket, u32 block, u32 page, u32 offset, std::vector<u8> bytes)
    {
        m_cfg.sockets[socket - 1].pages.push_back(SimJobPageBytes{block, page, offset, std::move(bytes)});
    }
    // The job's device as a job file's "device" gives it: the job builds its records.
    void UseDevice(const SimJobDevice& device)
    {
        JobDevice built;
        SimJobDeviceError e;
        if (!JobDevice::Build(device, &built, &e)) {
            ADD_FAILURE() << "device refused: " << e.field << ": " << e.message;
            return;
        }
        m_device.reset();
        m_cfg.factory = nullptr;
        m_cfg.device = device;
        m_cfg.programmer.device = built.sim;
    }
    // The algorithm from these records, over a matching simulated device.
    void UseDevice(const JobDevice& device)
    {
        m_device.reset(new JobDevice(device));
        m_cfg.device = SimJobDevice();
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

    // Byte offset in a page of the factory mark (its first byte on a 16-bit bus), and
    // whether a device block carries the mark on every mark page.
    u32 FactoryMarkOffset() const { return MainBytes() + Geometry().mark.spareWord * WordBytes(); }
    bool HasFactoryMark(int socket, u32 block)
    {
        const SimNandMarkPattern& m = Geometry().mark;
        for (u32 page : m.pages) {
            const std::vector<u8> got = Device(socket).PageGet(block, page);
            for (u32 i = 0; i < WordBytes(); ++i) {
                const u8 want = static_cast<u8>(WordBytes() == 2 && i == 0 ? m.value >> 8 : m.value);
                if ((got[FactoryMarkOffset() + i] & ~want) != 0)
                    return false;
            }
        }
        return !m.pages.empty();
    }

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
