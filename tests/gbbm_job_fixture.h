// What the GBBM job tests share: the area options, small-page devices and the page
// kinds as their formats give them (headers, sectioned maps, the 512-byte spare codes).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ecc_reference.h"
#include "job_fixture.h"

namespace gbbm_test {

constexpr char kUnlocked[] = "Unlocked area: Start block";
constexpr char kRbaStart[] = "RBA area: Start block";
constexpr char kRbaSize[] = "RBA area: Number of blocks";
constexpr char kUbaStart[] = "UBA area: Start block";

using Bytes = std::vector<u8>;

struct MapEntry {
    u32 bad;
    u32 offset; // replacement - RBA start
};

} // namespace gbbm_test

class GbbmJobFixture : public JobTest
{
protected:
    using Bytes = gbbm_test::Bytes;
    using MapEntry = gbbm_test::MapEntry;

    // Blocks of 512 main words, 16 (8-bit: mark at spare byte 5) or 32 (16-bit) spare bytes.
    void SmallDevice(u32 blocks = 1024, u32 busWidth = 8, u32 pages = 32)
    {
        SimJobDevice d;
        d.blocks = blocks;
        d.pagesPerBlock = pages;
        d.mainBytes = 512 * busWidth / 8;
        d.spareBytes = 16 * busWidth / 8;
        d.busWidth = busWidth;
        UseDevice(d);
    }
    void AreaOptions(u32 scheme, u32 uba, u32 unlocked, u32 rbaStart, u32 rbaSize)
    {
        Scheme(scheme);
        Option(gbbm_test::kUbaStart, static_cast<s32>(uba));
        Option(gbbm_test::kUnlocked, static_cast<s32>(unlocked));
        Option(gbbm_test::kRbaStart, static_cast<s32>(rbaStart));
        Option(gbbm_test::kRbaSize, static_cast<s32>(rbaSize));
    }

    Bytes Blank() const { return Bytes(PageBytes(), 0xFF); }
    Bytes Header(const char* sig, u32 field) const
    {
        Bytes p = Blank();
        std::memcpy(p.data(), sig, 8);
        p[8] = 0x01, p[9] = 0x00;
        p[10] = static_cast<u8>(field), p[11] = static_cast<u8>(field >> 8);
        std::fill(p.begin() + 12, p.begin() + 20, 0x00);
        return p;
    }
    // Sections of 127 entries at 512-byte steps, `sections` of them with their header.
    Bytes Map(const std::vector<MapEntry>& entries, u32 sections = 1) const
    {
        Bytes p = Blank();
        for (u32 j = 0; j < sections; ++j) {
            const u8 hdr[4] = {0xFE, 0xFC, 0x01, 0x00};
            std::memcpy(p.data() + 512 * j, hdr, 4);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            u8* e = p.data() + 512 * (i / 127) + 4 + 4 * (i % 127);
            e[0] = static_cast<u8>(entries[i].bad), e[1] = static_cast<u8>(entries[i].bad >> 8);
            e[2] = static_cast<u8>(entries[i].offset), e[3] = static_cast<u8>(entries[i].offset >> 8);
        }
        return p;
    }
    // Spare bytes of a 512-byte page: `address` (24-bit LE) for the addressed kinds 0, 2
    // and 3, or the kind-4 form without it.
    static void SmallSpare(Bytes& p, bool addressed, u32 address = 0)
    {
        u8 ecc[3];
        ecc_ref::Hamming3(p.data(), 0, ecc);
        u8* s = p.data() + 512;
        std::fill(s, s + 16, 0xFF);
        if (addressed) {
            s[0] = static_cast<u8>(address), s[1] = static_cast<u8>(address >> 8), s[2] = static_cast<u8>(address >> 16);
            s[3] = 0xFE;
            std::memcpy(s + 6, ecc, 3);
            s[9] = 0x00, s[10] = 0x00;
        } else {
            s[0] = 0xFE;
            std::memcpy(s + 3, ecc, 3);
            s[6] = 0x00, s[7] = 0x00;
        }
    }
    static void Exchange(Bytes& p)
    {
        for (size_t i = 0; i + 1 < p.size(); i += 2)
            std::swap(p[i], p[i + 1]);
    }
    void ExpectPages(int socket, u32 block, u32 first, u32 last, const Bytes& page)
    {
        for (u32 p = first; p <= last; ++p)
            ExpectPage(socket, block, p, page);
    }
    // A socket failure as the map-size check reports it: operation 6, address 0, value 1.
    static bool MapFailureReported(const SimJobResult& r, u8 mask)
    {
        for (const SimJobFailure& f : r.failures)
            if (f.failure.op == 6 && f.failure.mask == mask && f.failure.address == 0 && f.failure.value == 1)
                return true;
        return false;
    }
};
