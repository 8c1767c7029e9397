// The CRC engine: every CRC of the module is a model of it. A model names the width,
// the polynomial (normal form, top bit implied), whether bytes are taken least
// significant bit first (reflected), the initial register and the final XOR; its
// byte table is built from the model by rule, at compile time for the named models.
#pragma once

#include <cstddef>

#include "platform/Types.h"

struct CrcModel {
    int width;     // 1 .. 32
    u32 poly;      // normal form, bits width - 1 .. 0
    bool reflected; // bytes least significant bit first, register shifted right
    u32 init;
    u32 xorOut;
};

class Crc
{
public:
    constexpr explicit Crc(const CrcModel& model) : m_model(model), m_table()
    {
        const int w = model.width < 1 ? 1 : model.width > 32 ? 32 : model.width;
        m_model.width = w;
        m_mask = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1;
        m_model.poly &= m_mask;
        m_model.init &= m_mask;
        m_model.xorOut &= m_mask;
        if (model.reflected) {
            u32 rpoly = 0;
            for (int b = 0; b < w; ++b)
                if ((m_model.poly >> b) & 1u)
                    rpoly |= 1u << (w - 1 - b);
            for (u32 i = 0; i < 256; ++i) {
                u32 r = i;
                for (int k = 0; k < 8; ++k)
                    r = (r & 1u) ? (r >> 1) ^ rpoly : r >> 1;
                m_table[i] = r;
            }
        } else {
            // The register is kept at the top of 32 bits, whatever the width.
            const u32 top = m_model.poly << (32 - w);
            for (u32 i = 0; i < 256; ++i) {
                u32 r = i << 24;
                for (int k = 0; k < 8; ++k)
                    r = (r & 0x80000000u) ? (r << 1) ^ top : r << 1;
                m_table[i] = r;
            }
        }
    }

    const CrcModel& Model() const { return m_model; }
    // Entry i of the byte table (the register kept at the top of 32 bits when not
    // reflected), for update rules of formats that use the table their own way.
    constexpr u32 TableEntry(u32 i) const { return m_table[i & 0xFFu]; }
    // The register after `length` more bytes, from register `reg` (no final XOR).
    // Feeding a message in pieces, each piece's register the next one's start, gives the
    // register of the whole.
    u32 Update(u32 reg, const u8* data, size_t length) const;
    // The model's CRC of the bytes: Update from init, then the final XOR.
    u32 operator()(const u8* data, size_t length) const
    {
        return (Update(m_model.init, data, length) ^ m_model.xorOut) & m_mask;
    }

private:
    CrcModel m_model;
    u32 m_mask = 0;
    u32 m_table[256];
};

// CRC-32/BZIP2: 0x04C11DB7, most significant bit first, init and final XOR 0xFFFFFFFF.
inline constexpr Crc kCrc32Bzip2{CrcModel{32, 0x04C11DB7u, false, 0xFFFFFFFFu, 0xFFFFFFFFu}};
// The published CRC-32 (IEEE 802.3): 0x04C11DB7 reflected (0xEDB88320), init and final
// XOR 0xFFFFFFFF. "123456789" -> 0xCBF43926.
inline constexpr Crc kCrc32{CrcModel{32, 0x04C11DB7u, true, 0xFFFFFFFFu, 0xFFFFFFFFu}};
inline constexpr const Crc& kCrc32Ieee = kCrc32;
// The same register without the final complement, as UBI headers carry it.
// "123456789" -> 0x340BC6D9.
inline constexpr Crc kCrc32Ubi{CrcModel{32, 0x04C11DB7u, true, 0xFFFFFFFFu, 0}};
// CRC-16/MCRF4XX: 0x1021 reflected, init 0xFFFF, no final XOR.
inline constexpr Crc kCrc16Mcrf4xx{CrcModel{16, 0x1021u, true, 0xFFFFu, 0}};
// The HCC file system's list-page CRC: bits least significant first, a 32-bit register
// from 1, shifted right with 0x84088000 on a carry (normal form 0x00011021), no final XOR.
inline constexpr Crc kCrcHcc{CrcModel{32, 0x00011021u, true, 1u, 0}};

// CRC of `width` bits (1 .. 32), bytes taken most significant bit first (not reflected),
// no final XOR: the register starts at `init` and each byte is shifted in from bit 7.
// Feeding a message in pieces, each piece's result the next one's init, gives the
// result of the whole. Builds the model's table on each call: for short spans.
u32 CrcMsbFirst(const u8* data, size_t length, u32 poly, u32 init, int width);

inline u16 Crc16MsbFirst(const u8* data, size_t length, u16 poly, u16 init)
{
    return static_cast<u16>(CrcMsbFirst(data, length, poly, init, 16));
}

// The MSB-first CRC-32 without appended zeros whose register is loaded with the first
// four bytes (big-endian, inverted) and inverted at the end: CRC-32/BZIP2 of all bytes
// but the last four, XOR those four read big-endian. `length` below 4 gives 0.
u32 Crc32Bzip2Unaugmented(const u8* data, size_t length);
