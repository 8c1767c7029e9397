// Partitions of the QMP family as the job tests give them, and the device layout that the
// skip inside each partition gives.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace qmptest {

constexpr s32 kNone = -1; // all ones: partition not used

struct Part {
    s32 start;
    s32 end;
    s32 length;
};

// Device block d of a device of `blocks` blocks holds the image block the skip inside each
// partition gives it, JobTest::kBad, or JobTest::kErased.
inline std::vector<int> SkipLayout(u32 blocks, const std::vector<Part>& parts, const std::vector<u32>& bad)
{
    std::vector<int> layout(blocks, JobTest::kErased);
    for (u32 b : bad)
        layout[b] = JobTest::kBad;
    for (const Part& p : parts) {
        if (p.start == kNone)
            continue;
        s32 n = 0;
        for (s32 d = p.start; d <= p.end; ++d)
            if (layout[static_cast<u32>(d)] != JobTest::kBad && n < p.length)
                layout[static_cast<u32>(d)] = p.start + n++;
    }
    return layout;
}

// The partition job tests' fixture: a small 8-bit device, the job's results read back.
class QmpJobTest : public JobTest
{
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        // A loaded host machine must not turn a slow start reply into a failed job.
        Job().replyTimeoutMs = 60000;
        Geo(128);
    }

    // 8-bit device of `blocks` blocks of `pages` pages, no OTP area.
    static SimJobDevice GeoDevice(u32 blocks, u32 pages = 4, u32 main = 2048, u32 spare = 64, u32 bus = 8)
    {
        SimJobDevice d;
        d.blocks = blocks;
        d.pagesPerBlock = pages;
        d.mainBytes = main;
        d.spareBytes = spare;
        d.busWidth = bus;
        d.otpPages = 0;
        return d;
    }
    void Geo(u32 blocks, u32 pages = 4, u32 main = 2048, u32 spare = 64, u32 bus = 8)
    {
        UseDevice(GeoDevice(blocks, pages, main, spare, bus));
    }
    u32 Blocks() const { return Geometry().blocks; }

    // Device block d holds the image block the skip inside each partition gives it,
    // kBad, or kErased.
    std::vector<int> SkipLayout(const std::vector<Part>& parts, const std::vector<u32>& bad) const
    {
        return qmptest::SkipLayout(Blocks(), parts, bad);
    }
    // Every page program of the socket lies in a block the layout gives an image block.
    void ExpectOnlyLayoutProgrammed(int socket, const std::vector<int>& layout)
    {
        for (const SimNandOp& op : Device(socket).OpLog())
            if (op.kind == 'P' && op.block < layout.size() && layout[op.block] < 0)
                ADD_FAILURE() << "socket " << socket << ": block " << op.block << " page " << op.page
                              << " programmed";
    }
    // The event log holds the whole line.
    bool Logged(const std::string& line)
    {
        const std::vector<std::string>& log = LastJob().Result().eventLog;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string Log() { return ::testing::PrintToString(LastJob().Result().eventLog); }
    int OpResult(SimJobOp op)
    {
        for (const SimJobOpResult& o : LastJob().Result().ops)
            if (o.op == op)
                return o.run ? o.result : -100;
        return -200;
    }
    // The one error report of the job: in Initialize, code and message; nothing programmed.
    void ExpectInitializeError(u32 code, const std::string& message)
    {
        const SimJobResult& r = LastJob().Result();
        EXPECT_FALSE(r.Passed());
        ASSERT_EQ(r.errors.size(), 1u) << r.startFailure << Log();
        EXPECT_EQ(r.PhaseName(r.errors[0].op), "initialize");
        EXPECT_EQ(r.errors[0].report.code, code);
        EXPECT_EQ(r.errors[0].report.message, message);
        for (int socket = 1; socket <= 4; ++socket)
            EXPECT_EQ(r.sockets[socket - 1].stats.pagePrograms, 0u) << socket;
    }
    // The socket failures of the job: the host socket numbers, in order.
    std::vector<int> FailedSockets()
    {
        std::vector<int> out;
        for (const auto& f : LastJob().Result().failures)
            for (int s = 0; s < 4; ++s)
                if (f.failure.mask & (1u << s))
                    out.push_back(4 - s);
        return out;
    }
};

} // namespace qmptest
