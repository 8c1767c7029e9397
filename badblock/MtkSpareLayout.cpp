/*
 * Fills a page's spare area with sector codes plus either a caller's value or a closing 16-bit
 * sum, and reads numbered partition options. SetSpareAreaValues takes its codes from GetECCVal and
 * picks their positions by page size and form. MtkPartitionParamsRead builds each option name
 * through MtkPartitionOptionName, so both use the one kMtkForm.
 */
#include "badblock/MtkSpareLayout.h"

#include <cstdio>

#include "badblock/LineColumnParity.h"
#include "badblock/partition/QmpEngine.h"

namespace {

constexpr u32 kSector = 512;
const QmpOptionForm kMtkForm = {"MTK Partition", 1, true, QMP_ATTR_NONE};

void PutLe32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

void GetECCVal(const u8* data, u8 out[4])
{
    const LineColumnParity lcp = LineColumnParityOf(data, kSector);
    u32 even = 0, odd = 0; // bit b: Eb, Ob
    for (int b = 0; b < 9; ++b) {
        even |= lcp.LineClear(b) << b;
        odd |= lcp.LineSet(b) << b;
    }
    const u32 cp0 = lcp.Column(0x55), cp1 = lcp.Column(0xAA);
    const u32 cp2 = lcp.Column(0x33), cp3 = lcp.Column(0xCC);
    const u32 cp4 = lcp.Column(0x0F), cp5 = lcp.Column(0xF0);
    // Example: if only bit 0 of byte 0 is set, cp0, cp2, cp4 and all nine even parities are 1,
    // which gives FF 0F 00 00.
    out[0] = static_cast<u8>(cp0 | cp2 << 1 | cp4 << 2 | (even & 0x1F) << 3);
    out[1] = static_cast<u8>(even >> 5);
    out[2] = static_cast<u8>(cp1 | cp3 << 1 | cp5 << 2 | (odd & 0x1F) << 3);
    out[3] = static_cast<u8>(odd >> 5);
}

void SetSpareAreaValues(const u8* main, u8* spare, bool header, u32 value, u32 main_bytes,
                        u32 spare_bytes)
{
    const bool large = main_bytes == 2048;
    if (header) {
        if (large) {
            for (u32 i = 0; i < 2; ++i)
                GetECCVal(main + kSector * i, spare + 8 + 16 * i);
            PutLe32(spare + 4, value);
        } else {
            GetECCVal(main, spare);
            PutLe32(spare + 12, value);
        }
        // Spare bytes not written above keep the caller's contents.
        return;
    }
    if (large) {
        for (u32 i = 0; i < 4; ++i)
            GetECCVal(main + kSector * i, spare + 44 + 4 * i);
    } else {
        GetECCVal(main, spare + 8);
    }
    const u32 words = spare_bytes / 2;
    u32 sum = 0;
    // The sum covers the codes just stored and whatever else the caller left in the spare, so
    // other fields must be filled in before the call. The last word is left out because it
    // receives the result: with 64 spare bytes, words 0..30 are added and bytes 62 and 63 are
    // written.
    for (u32 i = 0; i + 1 < words; ++i)
        sum += static_cast<u32>(spare[2 * i]) | static_cast<u32>(spare[2 * i + 1]) << 8;
    spare[spare_bytes - 2] = static_cast<u8>(sum);
    spare[spare_bytes - 1] = static_cast<u8>(sum >> 8);
}

void MtkPartitionOptionName(char* buf, size_t size, u32 index, const char* field)
{
    QmpOptionName(buf, size, kMtkForm, index, field);
}

bool MtkPartitionParamsRead(BadBlockMgr& mgr, const char* const* fields, u32 count,
                            u32 (*values)[kMtkPartitions], u16 line, const char* file)
{
    char name[64];
    for (u32 n = 0; n < kMtkPartitions; ++n) {
        for (u32 f = 0; f < count; ++f) {
            MtkPartitionOptionName(name, sizeof name, n, fields[f]);
            // The first failure ends the whole read, so values is complete only when the function
            // returns true.
            if (!mgr.SFValueGetPrivate(name, &values[f][n], line, file))
                return false;
        }
    }
    return true;
}
