// Static description of the device this module programs: a 2 Gbit NAND with an 8-bit
// bus, 2048 blocks of 64 pages of 2048 + 64 bytes, and a 64-page OTP area.
#pragma once

#include "framework/DevTypes.h"
#include "nand/NandTypes.h"

constexpr u32 kDevPinRows = 63;
constexpr u32 kDevBlocks = 2048;
constexpr u32 kDevBlockBytes = 0x21000;   // 64 pages of 2112 bytes
constexpr u32 kOtpPages = 64;
constexpr u32 kOtpFirstSector = 0x800;    // sector of OTP page 0
constexpr u32 kOtpBase = 0x10800000;      // byte address of OTP page 0
constexpr u32 kOtpPageBytes = 0x840;
constexpr u32 kDevSectorCount = kDevBlocks + kOtpPages;

// Device parameters; FlashAlg::Initialize may overwrite fields from job options.
extern DEVPARMS _parms;
// Pin table (kDevPinRows rows; pin 0x1F with function 0 is unused).
extern DEVPINS (&_pins)[kDevPinRows];
// Sector table: blocks 0-2047, then OTP pages 0-63 as sectors 0x800-0x83F.
extern DEVSECTORS (&_sects)[kDevSectorCount];
// Geometry, timing and control pins.
extern StdNandParamsPins alg_params;
// OTP sector list (kOtpPages rows and one all-zero row).
extern NandOtpSector (&samOTPSectors)[kOtpPages + 1];
extern NAND_OTP_Info nandotp_info;
