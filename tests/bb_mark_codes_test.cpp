/*
 * Checks the two routines that fill a list of mark codes, one from device properties and one from
 * explicit positions. Both tests put 0xAAAA right behind the list, so a write past the given
 * length shows up as a changed guard.
 */
#include <gtest/gtest.h>

#include <vector>

#include "badblock/MarkCodes.h"

namespace {

using Codes = std::vector<u16>;

TEST(SpecialMarks, StandardListKeepsItsEndCodeAndStaysInside)
{
    // The 15 in the last word is the end code, set before the call; offset 7 of 8 entries lands on
    // it and must leave it alone.
    struct Case {
        const char* name;
        u32 entries;
        bool x16, small, valid;
        u32 offset;
        s32 masks;
        Codes want;
    } cases[] = {
        {"8-bit large page", 8, false, false, false, 0, 0, {3, 0, 0, 0, 0, 0, 0, 15}},
        {"8-bit small page", 8, false, true, false, 0, 0, {3, 0, 0, 0, 0, 3, 0, 15}},
        {"extra position", 8, false, false, true, 2, 0, {3, 0, 3, 0, 0, 0, 0, 15}},
        {"16-bit, masks 1", 8, true, true, true, 3, 1, {3, 0, 0, 3, 0, 3, 0, 15}},
        {"16-bit, masks 2", 8, true, false, true, 3, 2, {5, 0, 0, 5, 0, 0, 0, 15}},
        {"16-bit, other masks", 8, true, false, true, 3, 0, {1, 0, 0, 1, 0, 0, 0, 15}},
        {"offset on the end code", 8, false, false, true, 7, 0, {3, 0, 0, 0, 0, 0, 0, 15}},
        {"offset past the list", 8, false, true, true, 4000, 0, {3, 0, 0, 0, 0, 3, 0, 15}},
        {"word 5 past a short list", 4, false, true, false, 0, 0, {3, 0, 0, 15}},
    };
    for (const Case& c : cases) {
        Codes codes(c.entries, 0);
        codes.back() = 15;
        BBSpecialMarksStandard(codes.data(), c.entries, c.x16, c.small, c.valid, c.offset, c.masks, false);
        Codes without = c.want;
        // With the last argument false, word 0 stays 0, except on a valid 16-bit part with masks 1
        // or 2, where it is marked regardless.
        if (c.want.size() > 1 && !(c.x16 && c.valid && (c.masks == 1 || c.masks == 2)))
            without[0] = 0; // word 0 left out
        EXPECT_EQ(codes, without) << c.name << " without word 0";
        codes.assign(c.entries, 0);
        codes.back() = 15;
        codes.push_back(0xAAAA); // guard
        BBSpecialMarksStandard(codes.data(), c.entries, c.x16, c.small, c.valid, c.offset, c.masks);
        EXPECT_EQ(codes.back(), 0xAAAA) << c.name;
        codes.pop_back();
        EXPECT_EQ(codes, c.want) << c.name;
    }
}

TEST(SpecialMarks, FixedListWritesOnlyInsideTheList)
{
    const u16 pos[] = {0, 5, 9, 60000};
    Codes codes(10, 0x7777);
    codes.push_back(0xAAAA);
    BBSpecialMarksFixed(codes.data(), 10, pos, 4, 6, false, 15);
    EXPECT_EQ(codes, (Codes{3, 0, 0, 0, 0, 3, 15, 0, 0, 3, 0xAAAA}));
    // End position 10 equals the length, so no 15 is written, and the 3, 15 and 3 of the first
    // call must be cleared.
    BBSpecialMarksFixed(codes.data(), 10, pos, 2, 10, true, 15);
    EXPECT_EQ(codes, (Codes{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xAAAA}));
}

} // namespace
