#include "nand/DeviceTables.h"

namespace {

// The tables are built by rule at compile time and are constant-initialised: they exist
// before any static initialiser runs.

struct PinTable {
    DEVPINS rows[kDevPinRows];
};

constexpr PinTable MakePins()
{
    PinTable t{};
    for (u32 i = 0; i < kDevPinRows; ++i)
        t.rows[i] = DEVPINS{0x1F, 0};
    struct Used {
        u32 row, pin, function;
    };
    constexpr Used used[] = {
        {0, 0xC, 1},   {1, 0xA5, 1},  {3, 0x100A0, 1}, {4, 0xA6, 4},  {5, 0xF, 1},
        {7, 0xA7, 4},  {8, 0xA4, 1},  {31, 0x20, 4},   {35, 0x1, 10}, {37, 0x21, 4},
        {39, 0x1, 10}, {40, 0x25, 4}, {41, 0x27, 4},   {42, 0x3, 11}, {43, 0x22, 4},
        {44, 0x23, 4}, {45, 0x24, 4}, {46, 0x26, 4},   {47, 0x3, 11}};
    for (const Used& u : used)
        t.rows[u.row] = DEVPINS{u.pin, u.function};
    return t;
}

struct SectTable {
    DEVSECTORS rows[kDevSectorCount];
};

constexpr SectTable MakeSects()
{
    SectTable t{};
    for (u32 i = 0; i < kDevBlocks; ++i)
        t.rows[i] = DEVSECTORS{i * kDevBlockBytes, i * kDevBlockBytes + kDevBlockBytes - 1};
    for (u32 n = 0; n < kOtpPages; ++n) {
        const u32 start = kOtpBase + n * kOtpPageBytes;
        t.rows[kDevBlocks + n] = DEVSECTORS{start, start + kOtpPageBytes - 1};
    }
    return t;
}

struct OtpTable {
    NandOtpSector rows[kOtpPages + 1]; // the last row stays all zero
};

constexpr OtpTable MakeOtp()
{
    OtpTable t{};
    for (u32 n = 0; n < kOtpPages; ++n)
        t.rows[n] = NandOtpSector{kOtpFirstSector + n, 0, n, 0};
    return t;
}

static_assert(MakeSects().rows[kDevSectorCount - 1].end + 1 == 0x10821000, "device size");
static_assert(MakeSects().rows[kOtpFirstSector].start == kOtpBase, "OTP page 0");

PinTable g_pins = MakePins();
SectTable g_sects = MakeSects();
OtpTable g_otp = MakeOtp();

} // namespace

DEVPARMS _parms = {
    1,               // word1
    55,              // adapter_id
    0x6400,          // word2
    0x0001,          // manufacturer_id
    0x00DA,          // device_id
    8,               // data_width
    0,               // spare1
    0x10821000,      // device_size: last sector end + 1
    kDevSectorCount, // sector_count
    0x003F,          // word3
    330,             // voltage_vcc
    800,             // voltage_vpp
    300,             // voltage_vih
    0,               // voltage_ref
    0,               // spare2
    30000,           // erase_poll_count
    750,             // status_poll_count
    3,               // word5
    0x00008000,      // reserved1: mark position
    0x00000001,      // reserved2: feature bits
    0,               // reserved3: command quirks
    0,               // reserved4: die count - 1 in bits 11-8
    0, 0, 0,         // voltage_vcc_high, voltage_vpp_high, voltage_vih_high
    0, 0, 0,         // voltage_vcc_low, voltage_vpp_low, voltage_vih_low
    0, 0, 0};        // voltage_vcc_prog, voltage_vpp_prog, voltage_vih_prog

DEVPINS (&_pins)[kDevPinRows] = g_pins.rows;
DEVSECTORS (&_sects)[kDevSectorCount] = g_sects.rows;
NandOtpSector (&samOTPSectors)[kOtpPages + 1] = g_otp.rows;

StdNandParamsPins alg_params = {
    kDevBlocks, // m_DevBlocks
    kDevBlocks, // blocks_to_program
    64,         // pages_per_block
    40,         // m_BlkBadMax
    2048,       // main_words
    64,         // spare_words
    5,          // m_AleStyle: two column and three row cycles
    30,         // m_read_timeout
    500,        // poll_limit
    0xA6,       // ctl_pin_1
    0xA7,       // ctl_pin_2
    0xA5,       // ctl_pin_3
    0xA4,       // ctl_pin_4
    8,          // pin_ce
    0xA9,       // m_pinSE
    nullptr,    // scheme_option_name: "Bad block handling type"
    0,          // start_block
    0};         // flags

NAND_OTP_Info nandotp_info = {kOtpPages, {0, 0, 0, 0, 0, 0, 0, 0}, g_otp.rows};
