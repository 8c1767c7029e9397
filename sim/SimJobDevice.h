// The device of a job and the device records built for it. The module carries the
// records of one device; a programmer gets another device by another build of those
// records. A job that names another device gets its records built here, and its
// simulated devices from the same description, before the module starts:
//
//   SimJobDevice d;                 // every field: the module's own device
//   d.blocks = 1024;
//   d.pagesPerBlock = 32;
//   d.mainBytes = 512;              // small page: one column cycle, no read confirm,
//   d.spareBytes = 16;              // factory mark at spare byte 5
//   JobDevice tables;
//   SimJobDeviceError error;
//   if (!JobDevice::Build(d, &tables, &error)) ...   // error.field: "main_bytes" ...
//   tables.Create();                // the algorithm object, in the module's main process
#pragma once

#include <string>
#include <vector>

#include "framework/ZLTAlgorithm.h"
#include "nand/DeviceTables.h"
#include "nand/NandTypes.h"
#include "sim/SimNandDevice.h"

struct SimJobDevice {
    static constexpr u32 kDatasheetMark = 0xFFFFFFFFu;

    u32 blocks = kDevBlocks; // all dies
    u32 pagesPerBlock = 64;
    u32 mainBytes = 2048;
    u32 spareBytes = 64;
    u32 busWidth = 8; // 8 or 16
    u32 maxBadBlocks = 40;
    u32 otpPages = kOtpPages;
    u32 dies = 1; // the blocks are split evenly among them
    // Manufacturer, device, further bytes; the module's device answers all five of its
    // own (SimNandConfig::id).
    std::vector<u8> id = SimNandConfig().id;
    // Per die; empty: every die answers `id`.
    std::vector<std::vector<u8>> dieIds;
    // Factory bad-block mark: spare bus word (kDatasheetMark: spare byte 5 on an 8-bit
    // device with pages of 512 main bytes or fewer, word 0 otherwise) and the pages that
    // carry it (0, 1, the one before the last, the last).
    u32 markSpareWord = kDatasheetMark;
    std::vector<u32> markPages = {0, 1};
    // Address and read cycles of a large-page device whatever the page size (two column
    // and three row cycles, read confirm 0x30); otherwise they follow the geometry.
    bool largePageCycles = false;

    // Main area of 512 bytes or fewer: one column cycle, reads without 0x30.
    bool SmallPage() const { return mainBytes <= 512; }
    // The mark's spare bus word, the datasheet's position resolved.
    u32 MarkWord() const;
    u32 PageBytes() const { return mainBytes + spareBytes; }
    bool operator==(const SimJobDevice& o) const;
    bool operator!=(const SimJobDevice& o) const { return !(*this == o); }
};

struct SimJobDeviceError {
    std::string field;   // "blocks", "mark.spare_word", "id[2]" ...
    std::string message;
};

// Device records of one device and the simulated device that matches them.
struct JobDevice {
    SimJobDevice spec;
    SimNandConfig sim;
    DEVPARMS parms;
    StdNandParamsPins geo;
    std::vector<DEVSECTORS> sects; // blocks, then the OTP pages
    std::vector<NandOtpSector> otpRows;
    NAND_OTP_Info otp;
    std::vector<NandDieInfo> dies; // empty: one die without a die table

    // The records of `device`; false with `error` naming the field when the records cannot
    // describe it or the module cannot take it.
    static bool Build(const SimJobDevice& device, JobDevice* out, SimJobDeviceError* error);

    // Test devices over the module's device: `blocks` blocks of `pages` pages of
    // `mainWords` + `spareWords` bus words of `busWidth` bits and `otpPages` OTP pages,
    // with the large-page cycles, the mark at spare word 0 and blocks / 8 bad blocks
    // allowed. Throws std::invalid_argument for a device Build refuses.
    static JobDevice Make(u32 blocks, u32 pages = 64, u32 mainWords = 2048, u32 spareWords = 64,
                          u32 busWidth = 8, u32 otpPages = 64);
    // As Make with `dieCount` dies of `blocksPerDie` blocks: die d answers 0x01, 0xDA + 2d
    // on its own chip enable (pin 8, then 0x100 + d).
    static JobDevice MakeDies(u32 dieCount, u32 blocksPerDie, u32 pages = 64, u32 mainWords = 2048,
                              u32 spareWords = 64, u32 busWidth = 8);

    // The algorithm object over these records, built as the module's factory builds it
    // over its own tables. Called in the module's main process.
    ZLTAlgorithm* Create();
};
