// What the job runner leaves behind: the devices' raw dumps, the event log, the result
// file and the image a read delivered; and the short summary on standard output.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sim/SimJob.h"

// The job ran, no socket failed, no device saw a violation (a program or erase of a
// factory-bad block, a page programmed twice, an address past the device, a bus cycle
// out of sequence ...) and the board saw no register write the module never makes.
bool JobPassed(SimJob& job);

// What the runner finds out about a job besides the module's own records: the job
// options the module never looked up, and per socket the selected image blocks that hold
// data but took no page program on that socket.
class JobWatch
{
public:
    // Listens to the module's selection look-ups: during a program, the device page
    // programs between the look-up of image block b and the next look-up belong to b.
    explicit JobWatch(SimJob& job);
    ~JobWatch();
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

    // After the job has run.
    void Finish();
    // Job options by name (numeric, then text) that the module never asked for.
    const std::vector<std::string>& UnreadOptions() const { return m_unread; }
    // Selected image blocks with data (a byte other than 0xFF) that the socket (1-4) never
    // took, when a program ran; ascending.
    const std::vector<u32>& Unprogrammed(int socket) const { return m_unprogrammed[socket - 1]; }
    // "option \"NAME\" was never read" for each unread option.
    std::vector<std::string> Warnings() const;

private:
    void Lookup(int list, u32 sector, int answer);
    void Close();

    SimJob& m_job;
    bool m_open = false;  // an image block is being programmed
    u32 m_block = 0;      // which
    size_t m_mark[4] = {}; // each socket's operation log at its look-up
    std::vector<std::set<u32>> m_taken; // per socket index 0-3: host socket n at n - 1
    std::vector<std::string> m_unread;
    std::vector<u32> m_unprogrammed[4];
};

// Blocks as ascending ranges: "5, 7-9, 2008-2047".
std::string JobBlockRanges(const std::vector<u32>& blocks);

// Writes into `dir` (which exists): socketN.nand and socketN.otp of every socket with a
// device, eventlog.txt, result.json, and read.bin when the job read. False with `error`
// when a file cannot be written.
bool JobOutputsWrite(SimJob& job, const JobWatch& watch, const std::string& jobPath,
                     const std::string& dir, std::string* error);

// Per operation its result, per socket pass or fail, its factory-bad blocks, the blocks
// the job programmed, the image blocks with data it never took, the violations its
// device saw, and the first failure record that names it with the event-log line that
// says why.
void JobSummaryPrint(SimJob& job, const JobWatch& watch, const std::string& dir, std::FILE* out);

// The files `run` writes into its folder, whether this job writes them or not.
std::vector<std::string> JobOutputNames();
