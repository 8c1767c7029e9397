#include "badblock/VqBbt.h"

#include <cstring>

#include "badblock/LinuxBbt.h"
#include "badblock/VqEcc16.h"

namespace {

void PutLe32(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

} // namespace

void VqBbtCodesStore(u8* page, u32 mainBytes)
{
    for (u32 l = 0; l < kVqBbtCodes; ++l) {
        const u16 code = VqEcc16(page + l * (mainBytes / kVqBbtCodes));
        page[mainBytes + 2 * l] = static_cast<u8>(code);
        page[mainBytes + 2 * l + 1] = static_cast<u8>(code >> 8);
    }
}

void VqBbtBuild(u8* header, u8* codes, u32 mainBytes, u32 pageBytes, u32 copy, const BB_LIST_ENTRY* list,
                u32 listed, u32 deviceBlocks, bool eccCodes, u32 tableSize, u32 zeros)
{
    std::memset(header, 0xFF, pageBytes);
    std::memset(header, 0x00, zeros < pageBytes ? zeros : pageBytes);
    std::memcpy(header, "BBT", 4);
    PutLe32(header + 8, copy);
    PutLe32(header + 12, tableSize);
    PutLe32(header + 16, listed);
    std::memset(codes, 0xFF, pageBytes);
    for (u32 i = 0; list && i < listed; ++i)
        LinuxBbtEnter(codes, mainBytes, 0, list[i].block, deviceBlocks, kLinuxBbtPairMasks);
    if (!eccCodes)
        return;
    VqBbtCodesStore(header, mainBytes);
    VqBbtCodesStore(codes, mainBytes);
}
