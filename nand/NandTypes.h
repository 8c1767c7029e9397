// Records of the NAND algorithm: geometry and timing, OTP sector list, die table, the
// state-machine parameter block, and the host's pin names and levels.
#pragma once

#include "platform/Types.h"

// Pin numbers as the host names them (PinLevelSet, PinConfigure, StrobePinsSet).
enum PIN_NAME_E : u32 {
    PIN_NAND_CE = 8,     // chip enable
    PIN_NAND_PWR = 12,   // driven low before and high after the supplies come up
    PIN_NAND_CLE = 0xA4,
    PIN_NAND_ALE = 0xA5,
    PIN_NAND_WE = 0xA6,
    PIN_NAND_OE = 0xA7,
    PIN_NAND_SE = 0xA9,  // spare enable
    PIN_NAND_AUX = 179
};

enum PIN_LEVEL_E : u32 {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1
};

// Geometry record of the obsolete constructor: the first nine fields of
// StdNandParamsPins.
struct StdNandParams {
    u32 m_DevBlocks;
    u32 blocks_to_program;
    u32 pages_per_block;
    u32 m_BlkBadMax;
    u32 main_words;  // bus words
    u32 spare_words; // bus words
    u32 m_AleStyle;
    u32 m_read_timeout;
    u32 poll_limit;
};

// NAND geometry, timing and control pins.
struct StdNandParamsPins {
    u32 m_DevBlocks;         // blocks of the device
    u32 blocks_to_program;   // image blocks
    u32 pages_per_block;
    u32 m_BlkBadMax;         // bad blocks allowed per device
    u32 main_words;          // main area per page in bus words
    u32 spare_words;         // spare area per page in bus words
    u32 m_AleStyle;          // address-cycle style
    u32 m_read_timeout;      // read busy-poll limit
    u32 poll_limit;          // reset and erase busy-poll limit
    u32 ctl_pin_1;           // the four control pins: WE, OE, ALE, CLE
    u32 ctl_pin_2;
    u32 ctl_pin_3;
    u32 ctl_pin_4;
    u32 pin_ce;              // chip-enable pin
    u32 m_pinSE;             // spare-enable pin
    const char* scheme_option_name; // option that selects the scheme; null: the default
    u32 start_block;         // first block of the device area
    u32 flags;               // second byte: state-machine wait states
};

// One OTP sector: host sector number, block and page of the OTP area.
struct NandOtpSector {
    u32 sector;
    u32 block;
    u32 page;
    u32 reserved;
};

// OTP sector list of the device.
struct NAND_OTP_Info {
    u32 otp_count;
    u32 reserved[8];
    NandOtpSector* otp_sectors; // otp_count rows and one all-zero row
};

// One row of the die table.
struct NandDieInfo {
    u32 device_id;    // written into DEVPARMS device_id when the die is selected
    u32 ce_pin;       // PIN_NAME_E of the die's chip enable
    u32 first_block;  // first device block of the die
    u32 last_block;   // last device block of the die
    u32 reserved[4];
};

// Parameters of the FPGA state machine.
struct NAND_API_PARMS {
    u32 page_words;       // main + spare words
    u32 addr_bytes;       // address cycles of a page address
    u32 bus_width;        // bits
    u32 wait_states;      // state-machine wait states
    u8 two_byte_read;     // 1: read is 0x00, address, 0x30
    u32 busy_poll_delay;  // microseconds before busy polling
};
