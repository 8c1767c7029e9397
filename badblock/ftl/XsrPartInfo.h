// The XSR partition options and the two pages built from them.
//
// XsrPartInfoPage (main area, little-endian; the rest of the page 0xFF):
//   0  "XSRPARTI"            8  version 00 10 01 00 (0x00011000)      12  N (u32)
//   16 + 16i  record i: ID, Attribute, Start, Length (u32 each), i = 0 .. N - 1
// EUMB page (main area, little-endian): 0 EUMBID, 4 EUMBSize, 8 the 504 bytes of m_EumbInf,
// 0xFF from 512.
//
// A scheme holds the options beside its frame and reads them with one of two readers:
// counted ("NumOfPartEntry" N, then entries 1 .. N) or read-until-missing (entries 1 ..
// up to the first with an option missing).
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kXsrPartMax = 31;           // partition entries at most
constexpr u32 kXsrPartPageBytes = 512;    // main bytes the partition page needs
constexpr u32 kXsrEumbInfBytes = 252;     // bytes taken from "EUMBInf1" and from "EUMBInf2"
constexpr u32 kXsrEumbPageBytes = 512;    // main bytes the EUMB page needs

struct XsrPartRecord {
    u32 id;
    u32 attribute;
    u32 start;
    u32 length;
};

// Fields of a partition entry, in the order they are read.
enum XSR_PART_FIELD_E { XSR_PART_ID = 0, XSR_PART_ATTRIBUTE = 1, XSR_PART_START = 2, XSR_PART_LENGTH = 3 };

class XsrPartInfo
{
public:
    XsrPartInfo();

    // "NumOfPartEntry" N, then for n = 1 .. N the four options of entry n (ID, Attribute,
    // Start, Length). A missing option is error 553 "Missing parameter: %s", N above 31
    // error 553 "NumOfPartEntry above 31" (at `file`); false then.
    bool InitializePartInfo(BadBlockMgr& mgr, const char* file);
    // Entries n = 1 .. 31 up to the first of the four options that the job lacks, which
    // ends the list without an error report; posts the count k and entry k (zeros for
    // k = 0). Returns k, also kept in m_PartRead.
    u32 PartInfoReadUntilMissing(BadBlockMgr& mgr);
    // 1 + the entries read with a nonzero Start, at most the entries read.
    u32 PartCountNonzeroStarts() const;
    // Records 0 .. count - 1 of m_PartTable_p after "Partition Table Format start size":
    // nonzero gives Start and Length in bytes, divided by a block's main bytes. A missing
    // option is error 553 "Missing parameter: %s" (at `file`); false then.
    bool PartTableFormatCopy(BadBlockMgr& mgr, u32 count, const char* file);
    // "EUMBID" and "EUMBSize" (mandatory, as above), then 252 bytes each of "EUMBInf1"
    // and "EUMBInf2" into m_EumbInf (a missing one leaves its bytes 0xFF).
    bool EumbRead(BadBlockMgr& mgr, const char* file);

    // Records 0 .. count - 1 of m_PartTable_p from the four tables (count at most 31).
    void PartTableCopy(u32 count);
    // The partition page with N = count (at most 31) and the records of m_PartTable_p,
    // into the first `bytes` (at least 512) bytes of `page`: the 8-byte signature, then
    // `fill` past the last record.
    void PartInfoPageBuild(u8* page, u32 count, const char* sig = "XSRPARTI", u8 fill = 0xFF,
                           u32 bytes = kXsrPartPageBytes) const;
    // The EUMB page into the first 512 bytes of `page`.
    void EumbPageBuild(u8* page) const;

    // Name of option `field` (XSR_PART_FIELD_E) of entry n = 1 .. 31.
    static const char* PartOptionName(u32 field, u32 n);
    static const char* const m_NumOfPartEntry_str; // "NumOfPartEntry"

    u32 m_NumOfPartEntry = 0;
    u32 m_PartRead = 0; // entries read until the first missing option
    u32 m_PartID[kXsrPartMax] = {};
    u32 m_PartAttr[kXsrPartMax] = {};
    u32 m_PartStart[kXsrPartMax] = {};
    u32 m_PartLength[kXsrPartMax] = {};
    XsrPartRecord m_PartTable_p[kXsrPartMax] = {};
    u32 m_EumbID = 0;
    u32 m_EumbSize = 0;
    u8 m_EumbInf[512];

private:
    u32* Field(u32 field);
};
