// Where a socket failure record points, decoded as the module forms the address for each
// operation:
//   IDCHECK      0 the manufacturer byte, 1 the device byte, 0xED00 + i extra ID i + 1
//   ERASE        block << 12
//   BLANKCHECK,  (block << 12 | page) + the word within the page on the port paths, the page
//   VERIFY       alone on the others: the low 12 bits are page + word. The page is the one the
//                socket's device was reading when the record was made.
//   others       block << 12 | page
#pragma once

#include <string>

#include "sim/SimHost.h"

struct SimFailurePlace {
    enum Kind : u8 { Page, Block, IdByte };
    Kind kind = Page;
    u32 block = 0;
    u32 page = 0;
    u32 word = 0;
    bool hasWord = false; // the address carries a word within the page (nonzero)
    u32 idByte = 0;       // IdByte: the identifier byte, 1-based

    // "block 3 page 5", "block 3 page 5 word 312", "block 7", "ID byte 2 (device)",
    // "ID byte 4 (extra ID 2)".
    std::string Text() const;
};

// The place of socket index `s`'s failure in record `f`, on a device of `pagesPerBlock`
// pages per block.
SimFailurePlace SimFailurePlaceOf(const SimSocketFailure& f, int s, u32 pagesPerBlock);
