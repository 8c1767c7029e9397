/*
 * Decodes a failure record's packed address by the operation that made it, then words the result
 * as text.
 */
#include "sim/SimFailurePlace.h"

namespace {
constexpr u32 kExtraIdBase = 0xED00;
constexpr u32 kExtraIds = 10;
} // namespace

std::string SimFailurePlace::Text() const
{
    switch (kind) {
    case IdByte:
        if (idByte == 1)
            return "ID byte 1 (manufacturer)";
        if (idByte == 2)
            return "ID byte 2 (device)";
        return "ID byte " + std::to_string(idByte) + " (extra ID " + std::to_string(idByte - 2) + ")";
    case Block:
        return "block " + std::to_string(block);
    case Page:
        break;
    }
    std::string t = "block " + std::to_string(block) + " page " + std::to_string(page);
    if (hasWord)
        t += " word " + std::to_string(word);
    return t;
}

SimFailurePlace SimFailurePlaceOf(const SimSocketFailure& f, int s, u32 pagesPerBlock)
{
    SimFailurePlace p;
    const u32 a = f.address;
    switch (f.op) {
    case IDCHECK:
        if (a <= 1 || (a >= kExtraIdBase && a < kExtraIdBase + kExtraIds)) {
            p.kind = SimFailurePlace::IdByte;
            // Extra IDs follow the two base bytes: 0xED00 gives ID byte 3, which Text calls extra
            // ID 1.
            p.idByte = a <= 1 ? a + 1 : a - kExtraIdBase + 3;
            return p;
        }
        break;
    case ERASE:
        p.kind = SimFailurePlace::Block;
        p.block = a >> 12;
        return p;
    case BLANKCHECK:
    case VERIFY: {
        p.block = a >> 12;
        const u32 low = a & 0xFFF;
        p.page = low;
        const u32 row = s >= 0 && s < 4 ? f.rows[s] : SimSocketFailure::kNoRow;
        // The low bits hold page plus word, so the device's row is needed to split them. With 64
        // pages per block, address 0x313D and row 197: page 197 % 64 = 5, word 317 - 5 = 312. A
        // row whose page exceeds the sum cannot belong to it, and the whole sum then stays the
        // page.
        if (row != SimSocketFailure::kNoRow && pagesPerBlock != 0 && row % pagesPerBlock <= low) {
            p.page = row % pagesPerBlock;
            p.word = low - p.page;
            p.hasWord = p.word != 0;
        }
        return p;
    }
    default:
        break;
    }
    p.block = a >> 12;
    p.page = a & 0xFFF;
    return p;
}
