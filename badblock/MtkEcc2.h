// The MediaTek second-version spare codes: 3 bytes over 256 data bytes and 2 bytes over
// 8 spare bytes, packings of the line and column parities with every parity bit stored
// complemented (fixed bits as stated).
#pragma once

#include "platform/Types.h"

// data[0 .. 255] -> out[0 .. 2]. Erased data gives 7F F7 FF.
void make_ecc_256_ECC2(const u8* data, u8 out[3]);
// data[0 .. 7] -> out[0 .. 1]. Erased data gives 7F 7F.
void make_ecc_8_ECC2(const u8* data, u8 out[2]);
