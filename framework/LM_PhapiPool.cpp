// The module buffer pool (a stack of blocks) and the tracked-allocation list.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

const char kFile[] = "LM_PhapiPool.cpp";

// Blocks are carved from this array in stack order. Sizes are rounded up to 4, so block starts lie
// at multiples of 4 from its beginning.
alignas(std::max_align_t) unsigned char g_pool[kAlignedBufPoolSize];
// g_blocks[i] is the start of live block i; g_blocks[g_live] the start of the free space.
unsigned char* g_blocks[kAlignedBufPositions];
s32 g_live = 0;

struct MallocInfo {
    // Kept as an integer because it is compared and printed, not dereferenced; the tracked memory
    // may already be gone.
    uintptr_t pointer;
    u32 line;
    char file[100];
};

// Growable array of record pointers.
struct MallocInfoList {
    MallocInfo** records = nullptr;
    u16 count = 0;
    // Frees the records and their array when the module's statics are destroyed. The allocations
    // that the records describe are left alone.
    ~MallocInfoList()
    {
        for (u16 i = 0; i < count; ++i)
            delete records[i];
        delete[] records;
        records = nullptr;
        count = 0;
    }
};

MallocInfoList g_mallocInfo;

} // namespace

// Takes the next block from the top of the stack. A full stack or pool is reported through
// ExceptionThrow, and if that returns the caller gets null with the stack unchanged.
void* LM_Phapi::AlignedBufGet(unsigned size)
{
    // The last slot is held back because a successful call also writes g_blocks[g_live + 1], the
    // new start of the free space.
    if (g_live >= kAlignedBufPositions - 1) {
        ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    if (g_live == 0)
        g_blocks[0] = g_pool;
    unsigned char* start = g_blocks[g_live];
    const u64 used = static_cast<u64>(start - g_pool);
    // Rounds up to a multiple of 4, so 5 becomes 8 and 0 becomes 4, which gives an empty request
    // its own address. The 64-bit sum keeps a size near the top of the 32-bit range from wrapping
    // past the check below.
    const u64 rounded = (static_cast<u64>(size ? size : 1) + 3u) & ~static_cast<u64>(3);
    if (used + rounded > kAlignedBufPoolSize) {
        char message[48];
        std::snprintf(message, sizeof message, "unable to alloc %d bytes", static_cast<int>(size));
        ExceptionThrow(31, __LINE__, kFile, message);
        return nullptr;
    }
    ++g_live;
    g_blocks[g_live] = start + rounded;
    return start;
}

// The argument is ignored and the newest block is released, so blocks must be given back in the
// reverse order of AlignedBufGet. No destructor runs here.
void LM_Phapi::AlignedBufFree(void*)
{
    // Release without a live block would move the free space before the pool.
    if (g_live > 0)
        --g_live;
}

s32 LM_Phapi::AlignedBufLiveCount() { return g_live; }

void AddMallocInfo(const void* pointer, u32 line, const char* file)
{
    MallocInfo* rec = new MallocInfo;
    rec->pointer = reinterpret_cast<uintptr_t>(pointer);
    rec->line = line;
    std::snprintf(rec->file, sizeof rec->file, "%s", file ? file : "");
    // The array grows by one slot per record. The old pointers are copied before the old array is
    // deleted, and the records themselves stay where they are.
    MallocInfo** grown = new MallocInfo*[g_mallocInfo.count + 1u];
    for (u16 i = 0; i < g_mallocInfo.count; ++i)
        grown[i] = g_mallocInfo.records[i];
    grown[g_mallocInfo.count] = rec;
    delete[] g_mallocInfo.records;
    g_mallocInfo.records = grown;
    ++g_mallocInfo.count;
}

void RemoveMallocInfo(const void* pointer)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    // Removes the first record with this address and keeps the order of the rest; an unknown
    // address changes nothing. The array is not shrunk, since the next AddMallocInfo allocates a
    // new one from count.
    for (u16 i = 0; i < g_mallocInfo.count; ++i) {
        if (g_mallocInfo.records[i]->pointer != p)
            continue;
        delete g_mallocInfo.records[i];
        for (u16 j = i; j + 1 < g_mallocInfo.count; ++j)
            g_mallocInfo.records[j] = g_mallocInfo.records[j + 1];
        --g_mallocInfo.count;
        return;
    }
}

void DumpMallocInfo()
{
    dbgprintf("DumpMallocInfo:\n");
    for (u16 i = 0; i < g_mallocInfo.count; ++i) {
        const MallocInfo* rec = g_mallocInfo.records[i];
        dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", rec->pointer, rec->file,
                  static_cast<int>(rec->line));
    }
}

u16 MallocInfoCount() { return g_mallocInfo.count; }
