// Special bad-block mark lists: one 16-bit code per spare word, 0 = not a mark word, the
// mark code (3 on an 8-bit bus, 1 on a 16-bit bus) at a mark word and an end code last.
#pragma once

#include "platform/Types.h"

// The standard list into codes[0 .. entries - 1], whose last entry holds the end code and
// is kept: the mark code at word 0, also at word 5 on small pages, and at `offset` when
// `valid`; on a 16-bit bus with `valid` and masks 1 or 2 those words take 3 or 5 instead.
// Without `word0` the mark code is not set at word 0. Positions at or past the end code's
// entry are not written.
void BBSpecialMarksStandard(u16* codes, u32 entries, bool x16, bool smallPage, bool valid, u32 offset,
                            s32 masks, bool word0 = true);

// A fixed list: every entry 0, the mark code at pos[0 .. count - 1] and `endCode` at
// `end`; positions at or past `entries` are not written.
void BBSpecialMarksFixed(u16* codes, u32 entries, const u16* pos, u32 count, u32 end, bool x16, u16 endCode);
