/*
 * Fills lists of 16-bit codes in the caller's array, one entry per spare word. Neither function
 * keeps state, and a position out of range is dropped without a report.
 */
#include "badblock/MarkCodes.h"

void BBSpecialMarksStandard(u16* codes, u32 entries, bool x16, bool smallPage, bool valid, u32 offset,
                            s32 masks, bool word0)
{
    // With entries 0 or 1 this is 0, so set() writes nothing.
    const u32 last = (entries ? entries : 1) - 1; // the end code's entry
    const u16 code = x16 ? 1 : 3;
    auto set = [&](u32 k, u16 c) {
        if (k < last)
            codes[k] = c;
    };
    if (word0)
        set(0, code);
    if (smallPage)
        set(5, code);
    if (valid)
        set(offset, code);
    // Has to come last, because it overwrites codes set above. Word 0 gets the half code even when
    // word0 is false.
    if (x16 && valid && (masks == 1 || masks == 2)) {
        const u16 half = masks == 1 ? 3 : 5;
        set(offset, half);
        set(0, half);
        if (smallPage)
            set(5, half);
    }
}

void BBSpecialMarksFixed(u16* codes, u32 entries, const u16* pos, u32 count, u32 end, bool x16, u16 endCode)
{
    for (u32 k = 0; k < entries; ++k)
        codes[k] = 0;
    for (u32 k = 0; k < count; ++k) {
        if (pos[k] < entries)
            codes[pos[k]] = x16 ? 1 : 3;
    }
    // Written after the marks, so the end code wins where a position equals end.
    if (end < entries)
        codes[end] = endCode;
}
