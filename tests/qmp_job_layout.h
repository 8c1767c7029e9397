// Partitions of the QMP family as the job tests give them, and the device layout that the
// skip inside each partition gives.
#pragma once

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

} // namespace qmptest
