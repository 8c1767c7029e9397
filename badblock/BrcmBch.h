// The 4-bit BCH spare code over GF(2^14) (x^14 + x^12 + x^11 + x + 1) of 512-byte
// sectors: 521 message bytes (the sector and nine spare bytes) give 7 parity bytes.
#pragma once

#include "platform/Types.h"

constexpr u32 kBrcmBchMessageBytes = 521;
constexpr u32 kBrcmBchParityBytes = 7;

// Parity of msg[0 .. 520], most significant coefficient first (x^55 in bit 7 of byte 0).
void BrcmBch(const u8* msg, u8 parity[kBrcmBchParityBytes]);

// The spare code of a built page (main bytes, then spare bytes): for each 512-byte sector
// i of the main area, the parity of the sector and spare bytes 16i .. 16i + 8 goes to
// spare bytes 16i + 9 .. 16i + 15. Sectors whose data or 16 spare bytes lie past the page
// are left alone.
void BrcmBchSpare(u8* page, u32 mainBytes, u32 spareBytes);
