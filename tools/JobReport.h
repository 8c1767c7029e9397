// What the job runner leaves behind: the devices' raw dumps, the event log, the result
// file and the image a read delivered; and the short summary on standard output.
#pragma once

#include <cstdio>
#include <string>

#include "sim/SimJob.h"

// The job ran, no socket failed, and no device saw a violation (a program or erase of a
// factory-bad block, a page programmed twice, an address past the device, a bus cycle
// out of sequence ...).
bool JobPassed(SimJob& job);

// Writes into `dir` (which exists): socketN.nand and socketN.otp of every socket with a
// device, eventlog.txt, result.json, and read.bin when the job read. False with `error`
// when a file cannot be written.
bool JobOutputsWrite(SimJob& job, const std::string& jobPath, const std::string& dir,
                     std::string* error);

// Per operation its result, per socket pass or fail, its factory-bad blocks, the blocks
// the job programmed, the violations its device saw and the first failure record that
// names it.
void JobSummaryPrint(SimJob& job, const std::string& dir, std::FILE* out);
