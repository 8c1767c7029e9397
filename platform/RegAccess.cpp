/*
 * Routes each register access to the handler whose address range contains it. RegMapAdd and
 * RegMapRemove maintain a list of disjoint ranges, and the access functions share one lookup that
 * tries the last range hit before it scans the list. An address without a handler ends the program
 * on an access, while RegMapFind just returns null for it.
 */
#include "platform/RegAccess.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct RegRange {
    BusAddr base;
    u32 size;
    RegHandler* handler;
};

// Built on first use, so a handler constructed during static initialization can already be mapped;
// the same holds for Ranges.
std::mutex& MapMutex()
{
    static std::mutex m;
    return m;
}

std::vector<RegRange>& Ranges()
{
    static std::vector<RegRange> ranges;
    return ranges;
}

#if defined(__GNUC__)
#define REG_HOT inline __attribute__((always_inline))
#else
#define REG_HOT inline
#endif

// The range found last: most accesses hit the same device again.
RegRange g_last = {0, 0, nullptr};

// One unsigned comparison tests both ends: for base 0x1000, address 0x0FFF wraps to 0xFFFFFFFF and
// fails. A size of 0 contains nothing, which is how an empty g_last misses.
bool Contains(const RegRange& r, BusAddr addr) { return addr - r.base < r.size; }

[[noreturn]] void Unmapped(const char* what, unsigned width, BusAddr addr)
{
    std::fprintf(stderr, "RegAccess: %s of %u bits at unmapped bus address 0x%08X\n", what, width,
                 static_cast<unsigned>(addr));
    std::fflush(stderr);
    std::abort();
}

RegHandler* FindRange(BusAddr addr)
{
    for (const RegRange& r : Ranges()) {
        if (Contains(r, addr)) {
            // Copied rather than pointed to, because the vector may move its elements when it
            // grows.
            g_last = r;
            return r.handler;
        }
    }
    return nullptr;
}

REG_HOT RegHandler* Find(BusAddr addr)
{
    if (Contains(g_last, addr))
        return g_last.handler;
    return FindRange(addr);
}

// Every access of the module comes here: kept inside each entry point.
REG_HOT u32 Read(BusAddr addr, unsigned width)
{
    RegHandler* h = Find(addr);
    if (!h)
        Unmapped("read", width, addr);
    return h->RegRead(addr, width);
}

REG_HOT void Write(BusAddr addr, unsigned width, u32 value)
{
    RegHandler* h = Find(addr);
    if (!h)
        Unmapped("write", width, addr);
    h->RegWrite(addr, width, value);
}

} // namespace

// Drops the ranges of a dying handler, so no later access is sent to it.
RegHandler::~RegHandler() { RegMapRemove(this); }

u8 RegRead8(BusAddr addr) { return static_cast<u8>(Read(addr, 8)); }
u16 RegRead16(BusAddr addr) { return static_cast<u16>(Read(addr, 16)); }
u32 RegRead32(BusAddr addr) { return Read(addr, 32); }
void RegWrite8(BusAddr addr, u8 value) { Write(addr, 8, value); }
void RegWrite16(BusAddr addr, u16 value) { Write(addr, 16, value); }
void RegWrite32(BusAddr addr, u32 value) { Write(addr, 32, value); }

bool RegMapAdd(BusAddr base, u32 size, RegHandler* handler)
{
    // The end is exclusive: base 0xFFFFFF00 with size 0x100 ends at exactly 0x100000000 and is
    // accepted.
    if (size == 0 || !handler || static_cast<u64>(base) + size > 0x100000000ull)
        return false;
    std::lock_guard<std::mutex> lock(MapMutex());
    for (const RegRange& r : Ranges()) {
        // The ends are computed in 64 bits, since a range up to the top of the bus would end at 0
        // in 32 bits.
        if (base < r.base + static_cast<u64>(r.size) && r.base < base + static_cast<u64>(size))
            return false;
    }
    Ranges().push_back(RegRange{base, size, handler});
    return true;
}

void RegMapRemove(RegHandler* handler)
{
    std::lock_guard<std::mutex> lock(MapMutex());
    std::vector<RegRange>& ranges = Ranges();
    // Runs backwards, so an erase does not shift the entries still to be visited.
    for (size_t i = ranges.size(); i-- > 0;) {
        if (ranges[i].handler == handler)
            ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Without this the cached range would keep answering for the handler just removed.
    g_last = RegRange{0, 0, nullptr};
}

RegHandler* RegMapFind(BusAddr addr) { return Find(addr); }
