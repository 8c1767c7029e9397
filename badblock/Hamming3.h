// The 3-byte line/column parity Hamming code of a 512-byte sector and its packings.
#pragma once

#include "platform/Types.h"

// Result of EccGen3 and make_ecc_512; callers copy it out before the next call.
extern u8 ecc_gen[3];

// The 3 code bytes of data[0..511] into ecc_gen, each complemented when invert is true.
void EccGen3(const u8* data, bool invert);
// The line parities LP00..LP17 (LP(2k) over the bytes whose address has bit k clear,
// LP(2k+1) set) and the column parities CP0..CP5, as the codes name them.
constexpr u8 Lp(int n) { return static_cast<u8>(n); }
constexpr u8 Cp(int n) { return static_cast<u8>(18 + n); }
// The 24 parities of data[0..511] named by bits[0..23] (bit 7 of out[0] first), each
// complemented, into out[0..2].
void Hamming3Pack(const u8* data, const u8 bits[24], u8* out);

// The complemented code of data[0..511] into ecc[0..2]; ecc_gen is left alone.
void EccGen_S(u8* data, u8* ecc);
// The uncomplemented code of data[0..511] into ecc_gen, the bytes read as big-endian
// 32-bit words (the byte at address i counts as address i XOR 3).
void make_ecc_512(u8* data);

// The 16-byte spare image of 256 16-bit words (read little-endian): bytes 8..13 carry the
// code of the odd-bit and even-bit streams, the other bytes are 0xFF.
void EccGen_OWD6B(u16* data, u8* ecc);
// Splits each little-endian word into its odd bits (streamA) and its even bits (streamB).
void stream_split(u16* data, u8* streamA, u8* streamB);
// The 16-byte spare image of EccGen_OWD6B from the two 256-byte streams.
void yaffs_ECCCalculate(const u8* streamA, const u8* streamB, u8* ecc);

// The 3-byte SmartMedia code of data[0..255]: with a = XOR of the addresses of the bytes
// of odd weight, b the same of their complements (255 - address), e = XOR of the bit
// numbers set in the XOR of all bytes and f the same of (7 - bit number): ecc[0] =
// ~(a7 b7 a6 b6 a5 b5 a4 b4), ecc[1] = ~(a3 b3 .. a0 b0), ecc[2] = ~(e2 f2 e1 f1 e0 f0 0 0).
void Compute256(const u8* data, u8* ecc);

// The 3-byte code of a 512-byte sector: every set bit at bit address n = 8A + c (A the
// byte number, A XOR 1 with width 2: the bytes of each 16-bit word exchanged) adds
// ~n & 0xFF, n & 0xFF and (n >> 8) << 4 | (~(n >> 8) & 0x0F) into ecc[0 .. 2].
constexpr u32 kHamming3Sector = 512;
void ECC_Hamming_3BYTE(const u8* data, u8* ecc, int width);

// The A/B line code of a 256-byte chunk: A = XOR of the bit numbers (8 x byte + bit) of
// the set bits, B the parity over the bits whose number has bit i clear, 11 bits each;
// out = A low, A high, B low, B high.
constexpr u32 kAbCodeChunk = 256;
void AbCode256(const u8* chunk, u8 out[4]);
