#include "badblock/ftl/XsrPartInfo.h"

#include <cstdio>
#include <cstring>

#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"

namespace {

constexpr u32 kNameBytes = 28; // "Partition 31 Attribute" and its terminator fit

struct PartNames {
    char name[4][kXsrPartMax][kNameBytes];
};

constexpr void Append(char* out, u32& at, const char* text)
{
    while (*text)
        out[at++] = *text++;
}

// "Partition n ID", "Partition n Attribute", "Partition n Start", "Partition n Length",
// n in decimal without leading zeros.
constexpr PartNames MakeNames()
{
    PartNames names{};
    const char* const fields[4] = {" ID", " Attribute", " Start", " Length"};
    for (u32 f = 0; f < 4; ++f)
        for (u32 n = 1; n <= kXsrPartMax; ++n) {
            char* out = names.name[f][n - 1];
            u32 at = 0;
            Append(out, at, "Partition ");
            if (n >= 10)
                out[at++] = static_cast<char>('0' + n / 10);
            out[at++] = static_cast<char>('0' + n % 10);
            Append(out, at, fields[f]);
            out[at] = '\0';
        }
    return names;
}

constexpr PartNames kNames = MakeNames();

} // namespace

const char* const XsrPartInfo::m_NumOfPartEntry_str = "NumOfPartEntry";

XsrPartInfo::XsrPartInfo() { std::memset(m_EumbInf, 0xFF, sizeof m_EumbInf); }

const char* XsrPartInfo::PartOptionName(u32 field, u32 n)
{
    if (field > XSR_PART_LENGTH || n < 1 || n > kXsrPartMax)
        return nullptr;
    return kNames.name[field][n - 1];
}

u32* XsrPartInfo::Field(u32 field)
{
    switch (field) {
    case XSR_PART_ID: return m_PartID;
    case XSR_PART_ATTRIBUTE: return m_PartAttr;
    case XSR_PART_START: return m_PartStart;
    default: return m_PartLength;
    }
}

bool XsrPartInfo::InitializePartInfo(BadBlockMgr& mgr, const char* file)
{
    if (!mgr.SFValueGetPrivate(m_NumOfPartEntry_str, &m_NumOfPartEntry, __LINE__, file))
        return false;
    // N indexes the 31-entry tables and sizes a 512-byte page.
    if (m_NumOfPartEntry > kXsrPartMax) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "%s above %u", m_NumOfPartEntry_str, kXsrPartMax);
        mgr.ErrorRaise(553, __LINE__, file, msg);
        return false;
    }
    for (u32 n = 1; n <= m_NumOfPartEntry; ++n)
        for (u32 f = XSR_PART_ID; f <= XSR_PART_LENGTH; ++f)
            if (!mgr.SFValueGetPrivate(PartOptionName(f, n), &Field(f)[n - 1], __LINE__, file))
                return false;
    return true;
}

u32 XsrPartInfo::PartInfoReadUntilMissing(BadBlockMgr& mgr)
{
    // Probed without an error report: the host records every report, and the list of a
    // job with fewer than 31 partitions always ends at a missing option.
    u32 k = kXsrPartMax;
    for (u32 n = 1; n <= kXsrPartMax && k == kXsrPartMax; ++n)
        for (u32 f = XSR_PART_ID; f <= XSR_PART_LENGTH; ++f) {
            s32 v = 0;
            if (!mgr.m_ProgApi_p->SpecialFeatureGet(PartOptionName(f, n), &v)) {
                k = n - 1;
                break;
            }
            Field(f)[n - 1] = static_cast<u32>(v);
        }
    m_PartRead = k;
    BBEventLogf("Partition info number is %d \n", static_cast<int>(k));
    const u32 i = k ? k - 1 : 0;
    const bool any = k != 0;
    BBEventLogf("Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                static_cast<int>(k), any ? m_PartID[i] : 0u, any ? m_PartAttr[i] : 0u, any ? m_PartStart[i] : 0u,
                any ? m_PartLength[i] : 0u);
    return k;
}

u32 XsrPartInfo::PartCountNonzeroStarts() const
{
    u32 n = 1;
    for (u32 i = 0; i < m_PartRead; ++i)
        n += m_PartStart[i] != 0 ? 1u : 0u;
    return n < m_PartRead ? n : m_PartRead;
}

bool XsrPartInfo::PartTableFormatCopy(BadBlockMgr& mgr, u32 count, const char* file)
{
    u32 format = 0;
    if (!mgr.SFValueGetPrivate("Partition Table Format start size", &format, __LINE__, file))
        return false;
    PartTableCopy(count);
    if (format == 0)
        return true;
    const u64 blockBytes = static_cast<u64>(mgr.m_PagesPerBlock) * mgr.m_page_size * mgr.m_dev_word_size;
    for (u32 i = 0; i < count && i < kXsrPartMax && blockBytes != 0; ++i) {
        m_PartTable_p[i].start = static_cast<u32>(m_PartTable_p[i].start / blockBytes);
        m_PartTable_p[i].length = static_cast<u32>(m_PartTable_p[i].length / blockBytes);
    }
    return true;
}

bool XsrPartInfo::EumbRead(BadBlockMgr& mgr, const char* file)
{
    if (!mgr.SFValueGetPrivate("EUMBID", &m_EumbID, __LINE__, file) ||
        !mgr.SFValueGetPrivate("EUMBSize", &m_EumbSize, __LINE__, file))
        return false;
    std::memset(m_EumbInf, 0xFF, sizeof m_EumbInf);
    const char* const names[2] = {"EUMBInf1", "EUMBInf2"};
    for (u32 i = 0; i < 2; ++i) {
        // The host gives no length: its byte options hold at least 252 bytes.
        char* value = nullptr;
        if (mgr.m_ProgApi_p->SpecialFeatureStrGet(names[i], &value) && value)
            std::memcpy(m_EumbInf + i * kXsrEumbInfBytes, value, kXsrEumbInfBytes);
    }
    return true;
}

void XsrPartInfo::PartTableCopy(u32 count)
{
    if (count > kXsrPartMax)
        count = kXsrPartMax;
    for (u32 i = 0; i < count; ++i)
        m_PartTable_p[i] = XsrPartRecord{m_PartID[i], m_PartAttr[i], m_PartStart[i], m_PartLength[i]};
}

void XsrPartInfo::PartInfoPageBuild(u8* page, u32 count, const char* sig, u8 fill, u32 bytes) const
{
    if (count > kXsrPartMax)
        count = kXsrPartMax;
    std::memset(page, fill, bytes < kXsrPartPageBytes ? kXsrPartPageBytes : bytes);
    std::memcpy(page, sig, 8);
    LeStore32(page + 8, 0x00011000u);
    LeStore32(page + 12, count);
    for (u32 i = 0; i < count; ++i) {
        u8* r = page + 16 + 16 * i;
        LeStore32(r, m_PartTable_p[i].id);
        LeStore32(r + 4, m_PartTable_p[i].attribute);
        LeStore32(r + 8, m_PartTable_p[i].start);
        LeStore32(r + 12, m_PartTable_p[i].length);
    }
}

void XsrPartInfo::EumbPageBuild(u8* page) const
{
    LeStore32(page, m_EumbID);
    LeStore32(page + 4, m_EumbSize);
    std::memcpy(page + 8, m_EumbInf, 2 * kXsrEumbInfBytes);
}
