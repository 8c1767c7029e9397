// The job options of the relocation-table schemes: the reserved area's size and end, and
// the flags for the table page.
#pragma once

#include "badblock/BadBlockMgr.h"

struct MonReserveParams {
    u32 reservedBlkNum = 16;  // "MON: Number of Reserved blocks"
    u32 nextReservedBlk = 0;  // "MON: Next Block of Reserved Area": first block above the area
    bool updateEcc = false;   // "Spare area" nonzero
    bool forceFillFF = false; // "MON: Force filling FF to reserved bad block tables" = 1
    bool eccByteSwap = false; // "ECC Byte Swap Enable" nonzero (read only when asked for)
};

// Reads the mandatory block count `name` into *count: missing, error 553 "Missed Special
// Feature '<name>'"; above the device blocks, "the value of '<name>' is over range!"; a
// table of 4 x count + 4 bytes not below the main bytes of a page, "No Enough space for
// the BB table\n". Errors carry the caller's line and file; false after one.
bool MonReservedCountRead(BadBlockMgr& mgr, const char* name, u32* count, u16 line, const char* file);

// Reads the options in this order: the reserved count (as MonReservedCountRead), "Spare
// area", "ECC Byte Swap Enable" (when `byteSwapOption`), the force-fill flag and the next
// block of the reserved area (default the device blocks; outside count .. device blocks,
// error 553 "the value of 'MON: Next Block of Reserved Area' is over range!"). False after
// an error report.
bool MonReserveParamsRead(BadBlockMgr& mgr, MonReserveParams* params, bool byteSwapOption, u16 line,
                          const char* file);
