#include "badblock/ftl/XsrPartInfo.h"

#include <cstdio>
#include <cstring>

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
    for (u32 n = 1; n <= kXsrPartMax; ++n)
        for (u32 f = XSR_PART_ID; f <= XSR_PART_LENGTH; ++f) {
            s32 v = 0;
            if (!mgr.m_ProgApi_p->SpecialFeatureGet(PartOptionName(f, n), &v))
                return n - 1;
            Field(f)[n - 1] = static_cast<u32>(v);
        }
    return kXsrPartMax;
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

void XsrPartInfo::PartInfoPageBuild(u8* page, u32 count) const
{
    if (count > kXsrPartMax)
        count = kXsrPartMax;
    std::memset(page, 0xFF, kXsrPartPageBytes);
    std::memcpy(page, "XSRPARTI", 8);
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
