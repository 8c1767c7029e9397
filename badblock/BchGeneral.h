// Table-driven binary BCH encoder over GF(2^13) (x^13 + x^4 + x^3 + x + 1) and GF(2^14)
// (x^14 + x^12 + x^11 + x + 1) for t = 1 .. 40, its wrapper for 528-byte sectors, the
// two-field generator table of the map-page codes, and a 4-byte order reversal.
#pragma once

#include "platform/Types.h"

// Generator tables gtx13_1 .. gtx13_40 and gtx14_1 .. gtx14_40: m * t + 1 coefficients
// (0 or 1) of the narrow-sense BCH generator for t errors, the coefficient of x^0 first.
#define BCH_GENERAL_FOR_EACH_T(X, m)                                                        \
    X(m, 1) X(m, 2) X(m, 3) X(m, 4) X(m, 5) X(m, 6) X(m, 7) X(m, 8) X(m, 9) X(m, 10)        \
    X(m, 11) X(m, 12) X(m, 13) X(m, 14) X(m, 15) X(m, 16) X(m, 17) X(m, 18) X(m, 19)        \
    X(m, 20) X(m, 21) X(m, 22) X(m, 23) X(m, 24) X(m, 25) X(m, 26) X(m, 27) X(m, 28)        \
    X(m, 29) X(m, 30) X(m, 31) X(m, 32) X(m, 33) X(m, 34) X(m, 35) X(m, 36) X(m, 37)        \
    X(m, 38) X(m, 39) X(m, 40)

#define BCH_GENERAL_DECLARE_GTX(m, t) extern const s32 (&gtx##m##_##t)[(m) * (t) + 1];
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DECLARE_GTX, 13)
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DECLARE_GTX, 14)
#undef BCH_GENERAL_DECLARE_GTX

// Generator tables gtx14b_1 .. gtx14b_40 of GF(2^14) with x^14 + x^5 + x^3 + x + 1
// (0x402B), in the same form.
#define BCH_GENERAL_DECLARE_GTX14B(m, t) extern const s32 (&gtx##m##b_##t)[(m) * (t) + 1];
BCH_GENERAL_FOR_EACH_T(BCH_GENERAL_DECLARE_GTX14B, 14)
#undef BCH_GENERAL_DECLARE_GTX14B

// ---- the two-field table: field 0 = GF(2^13) (gtx13_*), field 1 = GF(2^14) with 0x402B
// (gtx14b_*), t = 2, 4, ..., 40 ---------------------------------------------------------
constexpr int kBchTableGf13 = 0;
constexpr int kBchTableGf14 = 1;
// The row of (field, t): m * t + 1 coefficients, x^0 first; null for a field or t
// outside the table.
const s32* BchTableRow(int field, int t);
// Code of data[0 .. bytes-1] under the row (field, t): the message bits are taken least
// significant bit of each byte first, the first the highest coefficient; R(x) = M(x) *
// x^(m t) mod g(x); code bit i = the coefficient of x^(m t - 1 - i), stored at bit i % 8
// of ecc[i / 8] (ceil(m t / 8) bytes, unused high bits 0). Returns the number of code
// bytes, or -1 for a (field, t) outside the table (nothing written).
int CalcBCH8m3ECC(int t, u32 bytes, int field, const u8* data, u8* ecc);

// count parity bytes of the k-bit message made of data[0 .. len-1] (bit 7 of data[0]
// the highest coefficient, zeros below), for the code over GF(2^m), n bits long, with
// n - k = m * t. The last byte holds the lowest parity bits; bits of the first byte above
// the parity are message bits. Values outside m = 13 or 14, t = 1 .. 40, n - k = m * t,
// 8 * len <= k and 8 * count <= n select no code: nothing is written.
void BRCM_bch(const u8* data, u8* ecc, int m, int n, int k, int t, int len, int count);

// Parity of one 528-byte sector over GF(2^14): data[0 .. len-1] with len = (4224 - 14t) / 8
// bytes, 528 - len parity bytes into ecc, their number into *eccBytes (0 for a t outside
// 1 .. 40, which has no code).
void BCH_ECC_General(const u8* data, u8* ecc, int t, u8* eccBytes);

// Reverses every group of 4 bytes of buf, or of its copy in dest when dest is given (buf
// is then left as it is). A length that is not a multiple of 4 only copies: result 0.
int Swap4Byte(u8* buf, u32 length, u8* dest = nullptr);
