// The block-map pair and replacement walks of the FlashFX 3.0 pages written without the
// frame's BlockMapGenerate: entries are appended from entry 0 (the top block) downward.
#pragma once

#include "badblock/BadBlockMgr.h"

// The entry a replacement of bad block b gets.
using FfxEntryValue = u32 (*)(const BadBlockMgr& mgr, u32 block, const void* ctx);

struct FfxWalk {
    u32* entries;   // entries[0 .. cap - 1], 0xFF-filled by the caller
    u32 cap;
    u32 used = 0;   // entries appended (U after the pair walk)
    u32 bmpBlock = 0;
};

// The pair (c, c - 1) from (top, top - 1), the list read from its last entry down: a listed
// c appends one bad entry and moves the pair down one, a listed c - 1 two bad entries and
// moves it down two; otherwise the pair's two entries become copies. bmpBlock = the lower
// block of the pair.
void FfxPairWalk(FfxWalk& w, const BB_LIST_ENTRY* list, u32 n, u32 top);

// The replacements of the listed blocks up to `last` (rising list order); blocks below
// `skipBelow` are passed over. The j-th other block gets top - U - j - X, X counting the
// listed candidates passed (each appends a bad entry); its list aux is the candidate and,
// below `last`, the next entry is value(block). False when a candidate falls below
// `lowest` or the entries run out: nothing more is assigned then.
bool FfxReplaceWalk(FfxWalk& w, const BadBlockMgr& mgr, BB_LIST_ENTRY* list, u32 n, u32 top, u32 last,
                    u32 skipBelow, u32 lowest, FfxEntryValue value, const void* ctx);
