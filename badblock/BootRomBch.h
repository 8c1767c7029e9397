// Binary BCH code over GF(2^15) (x^15 + x + 1) correcting 16 bit errors, for pages that a
// boot ROM reads: 2080 data bytes, 30 parity bytes.
#pragma once

#include "platform/Types.h"

// Field tables and the generator polynomial in the bit-serial form; logarithms are
// 0 .. 32766, and 0x7FFF stands for the logarithm of zero.
class BCH {
public:
    static constexpr s32 kLogZero = 0x7FFF;
    static constexpr s32 kRoots = 240;
    static constexpr s32 kMessageDegree = 16879;

    // alpha^i for i = 0 .. 32766; entry 32767 is 0.
    static const s32 (&exp2IntConversionTable)[32768];
    // Exponents of the generator's roots: the cosets of 1, 3, .., 31, ascending.
    static const s32 (&root)[kRoots];

    BCH();

    // Product of two elements given by their logarithms.
    s32 multiply(s32 a, s32 b);
    // Sum of two elements given by their logarithms.
    s32 add(s32 a, s32 b);
    // out[0 .. dp + dq] = p * q, all in logarithm form, lowest coefficient first.
    void polyMult(const s32* p, s32 dp, const s32* q, s32 dq, s32* out);
    // remainder[0 .. degDivisor - 1] = message mod divisor over GF(2), both given as 0/1
    // coefficients lowest first; divisor[degDivisor] is 1.
    void findRemainderGF2(const s32* message, s32 degMessage, const s32* divisor,
                          s32 degDivisor, s32* remainder);
    // Clears message[0 .. 239] and stores message mod generator into remainder[0 .. 239].
    void encode(s32* message, s32* remainder);

    s32 logTable[32768];
    s32 generator[kRoots + 1];

protected:
    // Turns the generator from logarithm form into bits; reports any other coefficient.
    void generatorToBits();
};

// ecc[0..29] = the parity of data[0..2079].
void CalBootRomEcc(const u8* data, u8* ecc);
