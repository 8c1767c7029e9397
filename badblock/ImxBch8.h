// The i.MX raw-page BCH-8 code over GF(2^13): 13 parity bytes per chunk, in the raw page
// layout of the boot ROM (10 metadata bytes, then per chunk 512 data bytes and their
// ECC). Chunk 0 also covers the metadata.
#pragma once

#include "platform/Types.h"

constexpr u32 kImxBch8Meta = 10;
constexpr u32 kImxBch8Chunk = 512;
constexpr u32 kImxBch8Ecc = 13;
constexpr u32 kImxBch8Stride = kImxBch8Chunk + kImxBch8Ecc;

// flag 0: the 522 bytes from data - 10 (chunk 0); nonzero: the 512 bytes at data.
void BCH_8bits_m13(const u8* data, u8* ecc, u32 flag);
// Writes the ECC of every chunk of a raw page of `pageBytes` bytes (pageBytes / 512
// chunks) in chunk order; bytes from 10 + 525 N on are left as they are. A page too short
// for its chunks is left untouched.
void ImxBch8Page(u8* page, u32 pageBytes);
// Offset of chunk c's data in a raw page.
constexpr u32 ImxBch8ChunkAt(u32 c) { return kImxBch8Meta + kImxBch8Stride * c; }
