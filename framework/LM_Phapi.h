// The host link: the one process-wide object that holds the registered host interface,
// the FPGA register addresses, the controller board type with the FPGA's chip-select wait
// states and the last failure of each socket; the module buffer pool; the error, event-log
// and debug text routines.
//
// Every operation is static and acts on `theLM_Phapi`, so it can be called as
// `LM_Phapi::X()` or `theLM_Phapi.X()`. DUTs are numbered 1-4 by the FPGA; sockets the
// other way round (socket = 5 - DUT).
#pragma once

#include "platform/ProgAPI.h"
#include "platform/Types.h"

class BadBlockMgr;

// Oscillator frequency codes (written into bits 23-16 of FPGA register 21).
enum OSC_FREQ_E {
    OSC_FREQ_DEFAULT = 0
};

// Capacity of the module buffer pool.
constexpr u32 kAlignedBufPoolSize = 14336;
// Positions of the block table: the start of every live block and of the free space.
constexpr int kAlignedBufPositions = 15;
// Init callbacks that InitCallbackSet accepts.
constexpr int kInitCallbackMax = 10;
constexpr int MAX_SOCKET_NUM = 4;

// FPGA register indexes given to the host's FpgaRegAddrGet.
enum LM_FPGA_REG_E {
    LM_FPGA_REG_MODE = 5,       // bit 12 oscillator enable, bit 9 single socket, bit 7 GNG WS
    LM_FPGA_REG_DUT_CTL = 6,    // bits 15-12 DUT mask, bit 11 byte swap, bits 9-8 read DUT - 1
    LM_FPGA_REG_OSC_CTL = 8,    // bit 31 oscillator off (32-bit)
    LM_FPGA_REG_VERSION = 12,   // low 16 bits FPGA version (32-bit)
    LM_FPGA_REG_OSC_FREQ = 21,  // bits 23-16 frequency code (32-bit)
    LM_FPGA_REG_NAND_MODE = 26  // bit 10 32-bit address shift, bit 4 legacy mode, bit 1 shift
};

// Last failure of one DUT.
struct LM_SOCKET_FAIL {
    DEV_OP_E op;
    u64 address;
};

class LM_Phapi
{
public:
    // Load state: wait states 8, everything else zero.
    constexpr LM_Phapi()
        : m_SavedWS(8), m_BoardType(0), m_DutCtlReg(0), m_ModeReg(0), m_OscCtlReg(0),
          m_OscFreqReg(0), m_NandModeReg(0), m_VersionReg(0), m_ScopeReg(0),
          m_SingleSktBase(0), m_GangSktBase(0), m_CompareValueReg(0), m_CompareMaskReg(0),
          m_DebugSwitch(0), m_SocketFail{}
    {
    }

    // ---- registration and set-up ---------------------------------------------------
    // Ignores null; stores the pointer and, on the first registration, runs Initialize.
    static void LMRegisterAPI(FlashProgAPI* api);
    // The current bad-block scheme (set by the scheme itself).
    static void RegisterAPI(BadBlockMgr* mgr);
    // Reads the FPGA register addresses from the host, finds the board type and the
    // saved wait states, reads the debug switch, clears the socket failure records and
    // runs the init callbacks. Without a registered host it does nothing.
    static void Initialize();
    // Appends a callback that Initialize runs (at most kInitCallbackMax).
    static void InitCallbackSet(void (*callback)());
    // Host side: returns the host link to its load state (as loading the module does).
    static void Reset();

    // ---- board and FPGA ------------------------------------------------------------
    // ws 0-15 sets the FPGA chip select's wait states; -1 restores the saved value.
    static void SetFPGAAccessWS(int ws);
    // Gang mode with the DUT mask (below 16).
    static void SetGangSktMode(u16 mask);
    // Single-socket mode on DUT 1-4; 0 selects no DUT.
    static void SetSingleSktMode(u16 dut);
    // DUT control bits 15-12 (bit n = DUT n + 1).
    static u16 ActiveDUTMaskGet();
    // The same four bits reversed (DUT 1 = socket bit 3 ... DUT 4 = socket bit 0).
    static u16 ActiveSocketMaskGet();
    // Writes the read DUT (1-4); true when single-socket mode is on.
    static bool ActiveReadDUTGet(u16* dut);
    // Writes the read socket (5 - DUT); true when single-socket mode is on.
    static bool ActiveReadSocketGet(u16* socket);
    static void EnableHWByteSwap(bool on);
    static void SetNandLegacyMode(bool on);
    static void SetGNGWSBit(bool on);
    static void ScopePinSet(bool on);
    // Sets NAND mode bit 1 when `on` equals the byte-swap bit, clears it otherwise.
    static void EnableAddressShift(bool on);
    // Mode 1: 32-bit address shift; mode 0: address shift; other: neither.
    static void Set32BitAddressShift(int mode);
    static void OSC_Control_A31(bool on, OSC_FREQ_E code);
    static u16 FPGAVerGet();
    static BusAddr SingleSktBaseAddrGet();
    static BusAddr GangSktBaseAddrGet();

    // ---- socket failure records (index 0-3 = DUT 1-4) --------------------------------
    static void SocketFailStatusSet(DEV_OP_E op, u8 mask, u64 address);
    static void SocketFailStatusGet(int dut, DEV_OP_E& op, u64& address);
    static void SocketFailStatusClear();

    // Milliseconds from the C library clock, kept increasing across its wrap.
    static u32 ClockMS();

    // ---- text ----------------------------------------------------------------------
    // The host's ErrorRaise; without a registered host the text goes to the debug
    // channel and the call returns. A production host's ErrorRaise does not return.
    static void ExceptionThrow(unsigned code, unsigned short line, const char* file,
                               const char* message);

    // ---- module buffer pool (last in, first out) -----------------------------------
    // A block of at least `size` bytes (0 counts as 1), 4-byte aligned; null after
    // error 31 when the pool has no room or no free position.
    static void* AlignedBufGet(unsigned size);
    // Releases the most recently taken block; the pointer is not examined.
    static void AlignedBufFree(void* block);
    // Live blocks of the pool.
    static s32 AlignedBufLiveCount();

    // ---- static members ------------------------------------------------------------
    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;
    static void (*m_InitCallbacks[kInitCallbackMax])();
    static int m_InitCallbackCount;

    // ---- members of theLM_Phapi ----------------------------------------------------
    int m_SavedWS;         // FPGA chip-select wait states read at initialisation
    int m_BoardType;       // 0 unknown, 1 FPGA on chip select 3, 2 FPGA on chip select 0
    BusAddr m_DutCtlReg;   // 16-bit, FPGA register 6
    BusAddr m_ModeReg;     // 16-bit, FPGA register 5
    BusAddr m_OscCtlReg;   // 32-bit, FPGA register 8
    BusAddr m_OscFreqReg;  // 32-bit, FPGA register 21
    BusAddr m_NandModeReg; // 16-bit, FPGA register 26
    BusAddr m_VersionReg;  // 32-bit, FPGA register 12
    BusAddr m_ScopeReg;    // 16-bit, DUT control address with low half 0x000C: bit 7 scope
    BusAddr m_SingleSktBase;
    BusAddr m_GangSktBase;
    BusAddr m_CompareValueReg; // 16-bit
    BusAddr m_CompareMaskReg;  // 16-bit
    u8 m_DebugSwitch;          // "Debug Messages in Eventlog" defined and nonzero
    LM_SOCKET_FAIL m_SocketFail[MAX_SOCKET_NUM];
};

extern LM_Phapi theLM_Phapi;

// C entries: bring the host link up when it is not yet initialised, then act on
// theLM_Phapi.
u16 ActiveSocketMaskGet();
u16 ActiveDUTMaskGet();
void ScopePinSet(bool on);
int SysEvtChk();
BusAddr SingleSktBaseAddrGet();
BusAddr GangSktBaseAddrGet();

// Error report to the host's ErrorRaise (the host link is brought up first when it is not
// yet initialised); without a registered host the text goes to the debug channel.
void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* message);
// Posts a text of any length to the event log: split at line ends (empty lines dropped)
// and into pieces of at most 85 characters.
void Post2EvtLog(const char* text);
// Formats into the shared 1000-character buffer (cut to fit); to the event log when the
// host link is initialised and the debug switch is set, else to the debug channel.
// Returns the length of the formatted text kept.
int fc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tracked-allocation list (diagnosis).
void AddMallocInfo(const void* pointer, u32 line, const char* file);
void RemoveMallocInfo(const void* pointer);
void DumpMallocInfo();
// Records in the tracked-allocation list.
u16 MallocInfoCount();
