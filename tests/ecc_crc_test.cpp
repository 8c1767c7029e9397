// The CRC engine against bit-serial definitions: the named models' check values, every
// width and both bit orders against a shift register, the list-page CRC of the HCC file
// system as its own bit loop gives it, and the unaugmented MSB-first CRC-32 as a register
// loaded with the first four bytes gives it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "badblock/Crc.h"
#include "ecc_reference.h"

namespace {

const u8* Text(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

// A shift register, one message bit at a time.
u32 SerialCrc(const CrcModel& m, const u8* data, size_t n)
{
    const u32 mask = m.width == 32 ? 0xFFFFFFFFu : (1u << m.width) - 1;
    const u32 top = 1u << (m.width - 1);
    u32 reg = m.init & mask;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) {
            const u32 bit = m.reflected ? (data[i] >> k) & 1u : (data[i] >> (7 - k)) & 1u;
            if (m.reflected) {
                // the register mirrored: bit 0 is the top of the polynomial register
                u32 rpoly = 0;
                for (int b = 0; b < m.width; ++b)
                    if ((m.poly >> b) & 1u)
                        rpoly |= 1u << (m.width - 1 - b);
                const bool f = ((reg ^ bit) & 1u) != 0;
                reg >>= 1;
                if (f)
                    reg ^= rpoly & mask;
            } else {
                const bool f = (((reg & top) != 0) ^ (bit != 0));
                reg = (reg << 1) & mask;
                if (f)
                    reg ^= m.poly & mask;
            }
        }
    return (reg ^ m.xorOut) & mask;
}

TEST(CrcEngine, NamedModelCheckValues)
{
    const std::string check = "123456789";
    EXPECT_EQ(kCrc32Bzip2(Text(check), 9), 0xFC891918u);
    EXPECT_EQ(kCrc32Ieee(Text(check), 9), 0xCBF43926u);
    EXPECT_EQ(kCrc32Ubi(Text(check), 9), 0x340BC6D9u);
    EXPECT_EQ(kCrc16Mcrf4xx(Text(check), 9), 0x6F91u);
    // the MSB-first helper keeps its meaning on the engine
    EXPECT_EQ(Crc16MsbFirst(Text(check), 9, 0x1021, 0), 0x31C3); // CRC-16/XMODEM
}

TEST(CrcEngine, TableAgreesWithTheShiftRegister)
{
    std::mt19937 rng(40);
    const std::vector<u8> msg = ecc_ref::RandomBytes(rng, 300);
    for (int width : {1, 5, 8, 12, 16, 24, 31, 32})
        for (bool reflected : {false, true}) {
            const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
            const CrcModel m{width, static_cast<u32>(rng()) | 1u, reflected, static_cast<u32>(rng()) & mask,
                             static_cast<u32>(rng()) & mask};
            const Crc crc(m);
            EXPECT_EQ(crc(msg.data(), msg.size()), SerialCrc(m, msg.data(), msg.size()))
                << "width " << width << (reflected ? " reflected" : "");
            // in pieces: the register of one piece starts the next
            const u32 head = crc.Update(m.init, msg.data(), 117);
            EXPECT_EQ((crc.Update(head, msg.data() + 117, msg.size() - 117) ^ m.xorOut) & mask,
                      SerialCrc(m, msg.data(), msg.size()));
        }
}

// The list-page CRC as its own loop states it: register from 1, bits least significant
// first, shift right and XOR 0x84088000 when bit 0 of (register XOR bit) is 1.
u32 HccReference(const u8* data, size_t n)
{
    u32 reg = 1;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) {
            const u32 bit = (data[i] >> k) & 1u;
            reg = ((reg ^ bit) & 1u) ? (reg >> 1) ^ 0x84088000u : reg >> 1;
        }
    return reg;
}

TEST(CrcEngine, HccListPageCrc)
{
    std::mt19937 rng(166);
    std::vector<u8> span(2040, 0xFF);
    EXPECT_EQ(kCrcHcc(span.data(), span.size()), HccReference(span.data(), span.size()));
    span = ecc_ref::RandomBytes(rng, 2040);
    EXPECT_EQ(kCrcHcc(span.data(), span.size()), HccReference(span.data(), span.size()));
    EXPECT_EQ(kCrcHcc(span.data(), 0), 1u);
}

// The MSB-first table CRC of the list page as its text gives it: table of 0x04C11DB7,
// register = first four bytes big-endian inverted, each further byte shifted in from the
// right, no zeros appended, result inverted.
u32 UnaugmentedReference(const u8* data, size_t n)
{
    u32 table[256];
    for (u32 i = 0; i < 256; ++i) {
        u32 r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        table[i] = r;
    }
    u32 reg = ~(static_cast<u32>(data[0]) << 24 | static_cast<u32>(data[1]) << 16 |
                static_cast<u32>(data[2]) << 8 | data[3]);
    for (size_t i = 4; i < n; ++i)
        reg = ((reg << 8) | data[i]) ^ table[reg >> 24];
    return ~reg;
}

TEST(CrcEngine, UnaugmentedCrc32IsBzip2OfTheHeadXorTheTail)
{
    std::mt19937 rng(39);
    for (size_t n : {4u, 5u, 9u, 512u, 2048u}) {
        const std::vector<u8> data = ecc_ref::RandomBytes(rng, n);
        EXPECT_EQ(Crc32Bzip2Unaugmented(data.data(), n), UnaugmentedReference(data.data(), n)) << n;
    }
    // a tail of FF: the head's CRC-32/BZIP2 inverted
    std::vector<u8> page = ecc_ref::RandomBytes(rng, 2048);
    for (size_t i = 2044; i < 2048; ++i)
        page[i] = 0xFF;
    EXPECT_EQ(Crc32Bzip2Unaugmented(page.data(), 2048), ~kCrc32Bzip2(page.data(), 2044));
}

} // namespace
