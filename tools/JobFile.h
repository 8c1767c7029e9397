// The job file of the job runner: a JSON object, read into the job driver's set-up.
// Every field is checked before anything runs or is written; a refused file names the
// field at fault.
#pragma once

#include <string>

#include "sim/SimJob.h"

struct JobFileError {
    std::string field;   // "sockets.5", "options.Verify After Programming", "image" ...
    std::string message; // what is wrong with it
};

// Reads the job file at `path` into `cfg` (whose simulated device gives the geometry the
// file is checked against). Paths in the file are relative to the file's folder. False
// with `error` set when the file is refused.
bool JobFileRead(const std::string& path, SimJobConfig* cfg, JobFileError* error);
