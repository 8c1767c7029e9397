// The MediaTek spare-area form shared by the MediaTek schemes: the 4-byte sector code of
// 512 data bytes, its placement in a page's spare area with the 16-bit spare sum, and the
// numbered "MTK Partition N <field>" job options.
#pragma once

#include "badblock/BadBlockMgr.h"

constexpr u32 kMtkPartitions = 16;
constexpr u32 kMtkUnused = 0xFFFFFFFFu; // Start of an unused partition

// 4 code bytes over data[0 .. 511]: byte 0 = CP0, CP2, CP4, E0..E4 from bit 0; byte 1 =
// E5..E8; byte 2 = CP1, CP3, CP5, O0..O4; byte 3 = O5..O8 (Eb / Ob: parity of the bytes
// whose index has bit b clear / set; CPn: column parities). No inversion.
void GetECCVal(const u8* data, u8 out[4]);

// Writes the codes of the main area's sectors into the spare area. A page of 2048 main
// bytes has four sectors, any other one (its first 512 bytes); main_bytes must be 512 or
// more and spare_bytes at least 16 (2048-byte page: 64).
//  normal form: codes at spare 44 + 4i (2048) or 8, then the sum mod 65536 of the
//               spare's little-endian 16-bit words except the last, stored little-endian
//               in the last two spare bytes;
//  header form: codes of the first two sectors at spare 8 + 16i and `value` (u32 LE) at
//               spare 4 (2048), or one code at spare 0 and the value at spare 12; no sum.
void SetSpareAreaValues(const u8* main, u8* spare, bool header, u32 value, u32 main_bytes,
                        u32 spare_bytes);

// Reads "MTK Partition N <field>" for N = 1 .. 16, for each N the `count` fields in
// order, through SFValueGetPrivate (each is mandatory): values[f][N - 1]. False when a
// report was made (the caller stops).
bool MtkPartitionParamsRead(BadBlockMgr& mgr, const char* const* fields, u32 count,
                            u32 (*values)[kMtkPartitions], u16 line, const char* file);

// The option name "MTK Partition N <field>" of partition index (from 0) into buf.
void MtkPartitionOptionName(char* buf, size_t size, u32 index, const char* field);
