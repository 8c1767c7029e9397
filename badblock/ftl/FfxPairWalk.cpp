#include "badblock/ftl/FfxPairWalk.h"

#include "badblock/ftl/BBMgr_Datalight_v3.h"

namespace {

bool Append(FfxWalk& w, u32 value)
{
    if (w.used >= w.cap)
        return false;
    w.entries[w.used++] = value;
    return true;
}

} // namespace

void FfxPairWalk(FfxWalk& w, const BB_LIST_ENTRY* list, u32 n, u32 top)
{
    u32 c = top;
    for (u32 i = n; i-- > 0 && c >= 1;) {
        if (list[i].block == c) {
            Append(w, kFfxEntryBad);
            c -= 1;
        } else if (list[i].block == c - 1) {
            Append(w, kFfxEntryBad);
            Append(w, kFfxEntryBad);
            c -= 2;
        } else {
            break;
        }
    }
    Append(w, kFfxEntryCopy);
    Append(w, kFfxEntryCopy);
    w.bmpBlock = c >= 1 ? c - 1 : 0;
}

bool FfxReplaceWalk(FfxWalk& w, const BadBlockMgr& mgr, BB_LIST_ENTRY* list, u32 n, u32 top, u32 last,
                    u32 skipBelow, u32 lowest, FfxEntryValue value, const void* ctx)
{
    const s64 u = w.used;
    s64 x = 0;
    u32 skipped = 0;
    for (u32 i = 0; i < n && list[i].block <= last; ++i) {
        const u32 b = list[i].block;
        if (b < skipBelow) {
            ++skipped;
            continue;
        }
        const s64 j = static_cast<s64>(i) - skipped;
        s64 cand = static_cast<s64>(top) - u - j - x;
        for (u32 m = n; m-- > 0;) {
            if (static_cast<s64>(list[m].block) == cand) {
                if (!Append(w, kFfxEntryBad))
                    return false;
                ++x;
                cand = static_cast<s64>(top) - u - j - x;
            }
        }
        if (cand < static_cast<s64>(lowest))
            return false;
        list[i].aux = static_cast<u32>(cand);
        if (b < last && !Append(w, value(mgr, b, ctx)))
            return false;
    }
    return true;
}
