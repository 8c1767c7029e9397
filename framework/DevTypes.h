// Device description records, the image window and the enumerations of the algorithm
// interface. The device's values live in its device tables.
#pragma once

#include "platform/Types.h"

// Device parameters (84 bytes). Fields the module does not read keep neutral names.
struct DEVPARMS {
    u32 word1;
    u32 adapter_id;
    u16 word2;
    u16 manufacturer_id;
    u16 device_id;
    u8 data_width; // bus width in bits
    u8 spare1;
    u32 device_size;
    u32 sector_count; // rows of the sector table
    u16 word3;
    u16 voltage_vcc; // supply levels in 10 mV steps
    u16 voltage_vpp;
    u16 voltage_vih;
    u16 voltage_ref;
    u16 spare2;
    u32 erase_poll_count;
    u32 status_poll_count;
    u32 word5;
    u32 reserved1;
    u32 reserved2;
    u32 reserved3;
    u32 reserved4;
    u16 voltage_vcc_high;
    u16 voltage_vpp_high;
    u16 voltage_vih_high;
    u16 voltage_vcc_low;
    u16 voltage_vpp_low;
    u16 voltage_vih_low;
    u16 voltage_vcc_prog;
    u16 voltage_vpp_prog;
    u16 voltage_vih_prog;
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is 84 bytes");

// One row of the pin table: pin 0x1F with function 0 is an unused row.
struct DEVPINS {
    u32 pin;
    u32 function;
};

// One row of the sector table: first and last byte address of the sector.
struct DEVSECTORS {
    u32 start;
    u32 end;
};

// 64-bit descriptions of the second constructor family (left null by this module's
// device tables).
struct DEVSECTORGROUPS {
    u32 sector_count; // sectors in the group
    u32 spare;
    u64 sector_size;  // bytes per sector
};

struct DEVPARMS_64 {
    DEVPARMS parms;
    u64 device_size64;
};

// Object kind of an algorithm (low 16 bits of the algorithm type word).
enum ALGO_TYPE_E : u32 {
    ALGO_TYPE_BASE = 1,  // root kind
    ALGO_TYPE_FLASH = 2, // FlashAlg
    ALGO_TYPE_KIND3 = 3,
    ALGO_TYPE_KIND4 = 4,
    ALGO_TYPE_KIND5 = 5, // StdNand
    ALGO_TYPE_KIND6 = 6,
    ALGO_TYPE_KIND7 = 7,
    ALGO_TYPE_KIND8 = 8,
    ALGO_TYPE_KIND9 = 9
};
// Flag of the algorithm type word: the object was built in the module buffer pool.
constexpr u32 kAlgoTypePoolFlag = 0x80000000u;

enum PROG_API_TYPE_E : u32 {
    PROG_API_TYPE_PROG = 1,  // ProgAPI
    PROG_API_TYPE_FLASH = 2  // FlashProgAPI
};

// Queries of AlgImagePaging::IsSupported.
enum ALG_SUPPORT_QUERY_E : u32 {
    ALG_SUPPORT_BASE = 0,
    ALG_SUPPORT_QUERY1 = 1,
    ALG_SUPPORT_SWIFT_TIDE = 2 // the accelerated stream path
};

// An image window handed from the host through the algorithm to the scheme. A byte of
// the image at offset X lies at buf + (X - buf_offset) while X is within the buffer.
struct ImagePageInfo {
    unsigned char* buf;      // start of the image data buffer
    unsigned char* buf_last; // last valid byte of the buffer
    u32 buf_offset;          // image offset of the buffer start (low word)
    u32 sector_num;          // first DEVSECTORS row held in the buffer
    u32 num_sectors;         // DEVSECTORS rows held in the buffer
    u8 flag1;
    u8 flag2;
    u16 flag3;
    u16 flag4;
    u8 flag5;
    u32 buf_offset_hi; // high word of the 64-bit image offset of the buffer start
    u32 transfer_mode; // 4 allows the accelerated path; 1 in windows the module builds
    u32 spare;
    u64 offset64; // 64-bit image offset of the page
};
