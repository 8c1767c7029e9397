#include "badblock/relocation/MonReserveParams.h"

#include <cstdio>

#include "platform/Os.h"

namespace {

constexpr const char* kReservedBlocks = "MON: Number of Reserved blocks";
constexpr const char* kNextBlock = "MON: Next Block of Reserved Area";

void OverRange(BadBlockMgr& mgr, const char* name, u16 line, const char* file)
{
    char msg[128];
    std::snprintf(msg, sizeof msg, "the value of '%s' is over range!", name);
    mgr.ErrorRaise(553, line, file, msg);
}

} // namespace

bool MonReservedCountRead(BadBlockMgr& mgr, const char* name, u32* count, u16 line, const char* file)
{
    s32 value = 0;
    if (!mgr.m_ProgApi_p->SpecialFeatureGet(name, &value)) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", name);
        mgr.ErrorRaise(553, line, file, msg);
        return false;
    }
    const u32 n = static_cast<u32>(value);
    if (n > mgr.m_dev_blocks) {
        OverRange(mgr, name, line, file);
        return false;
    }
    if (4ull * n + 4 >= mgr.m_mainarea_sz_bytes) {
        mgr.ErrorRaise(553, line, file, "No Enough space for the BB table\n");
        return false;
    }
    *count = n;
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(n));
    return true;
}

bool MonReserveParamsRead(BadBlockMgr& mgr, MonReserveParams* params, bool byteSwapOption, u16 line,
                          const char* file)
{
    MonReserveParams p;
    p.nextReservedBlk = mgr.m_dev_blocks;
    if (!MonReservedCountRead(mgr, kReservedBlocks, &p.reservedBlkNum, line, file))
        return false;
    FlashProgAPI* api = mgr.m_ProgApi_p;
    s32 value = 0;
    if (api->SpecialFeatureGet(BadBlockMgr::m_spec_func_spare_area_type, &value) && value != 0) {
        p.updateEcc = true;
        dbgprintf("Need to Update ECC field\n");
    }
    value = 0;
    if (byteSwapOption && api->SpecialFeatureGet("ECC Byte Swap Enable", &value) && value != 0)
        p.eccByteSwap = true;
    value = 0;
    if (api->SpecialFeatureGet("MON: Force filling FF to reserved bad block tables", &value) && value == 1)
        p.forceFillFF = true;
    value = 0;
    if (api->SpecialFeatureGet(kNextBlock, &value)) {
        // The area is the count's blocks below this one, all inside the device.
        const u32 next = static_cast<u32>(value);
        if (next < p.reservedBlkNum || next > mgr.m_dev_blocks) {
            OverRange(mgr, kNextBlock, line, file);
            return false;
        }
        p.nextReservedBlk = next;
    }
    *params = p;
    return true;
}
