// NAND bus access through the programmer's FPGA: the register map and the FPGA type,
// command and address strobes, the control pins, data transfer to the gang port and the
// gang comparator with per-socket bit counting.
//
// A write to the gang data port reaches every enabled socket; a read of it returns the
// comparator's answer, one mismatch bit per socket index (bit s = socket index s), for
// the data the sockets output at that moment against the compare value register under
// the don't-care mask.
#pragma once

#include <cstddef>

#include "nand/NandTypes.h"
#include "platform/ProgAPI.h"
#include "platform/Types.h"

// FPGA register indexes given to the host's FpgaRegAddrGet.
enum NAND_FPGA_REG_E {
    NAND_FPGA_REG_ADDR1 = 0,     // per-socket address byte, socket index 0 (16-bit) .. 3
    NAND_FPGA_REG_CTL = 4,       // control register (32-bit): CLE, ALE and CE bits
    NAND_FPGA_REG_5 = 5,         // mode register (16-bit)
    NAND_FPGA_REG_ADDR_SRC = 7,  // address source (16-bit): 0xFFFF = per-socket bytes
    NAND_FPGA_REG_8 = 8,         // pin control (32-bit)
    NAND_FPGA_REG_9 = 9,         // pin control (16-bit)
    NAND_FPGA_REG_VERSION = 12,  // version (low 16 bits) and revision (top byte), 32-bit
    NAND_FPGA_REG_READBACK1 = 13, // per-socket data of the last read, index 0 (16-bit) .. 3
    NAND_FPGA_REG_21 = 21,       // pin control (16-bit)
    NAND_FPGA_REG_26 = 26        // NAND mode (16-bit)
};

// Offsets from the FPGA base (the control register's address with the low 16 bits
// cleared).
constexpr u32 kFpgaPinFuncRegOffset = 0xA0;  // pin-function register (32-bit)
constexpr u32 kFpgaExtPinRegOffset = 0xA8;   // extension-pin register (32-bit)
constexpr u32 kFpgaBram1Offset = 0x10000;    // block RAM windows
constexpr u32 kFpgaBram2Offset = 0x12000;
constexpr u32 kFpgaBram3Offset = 0x14000;
constexpr u32 kFpgaQvBram1Offset = 0x18000;  // first and third window of a Nand-QV FPGA
constexpr u32 kFpgaQvBram3Offset = 0x1A400;
constexpr u32 kFpgaSwiftTideOffset = 0x16000; // streaming and per-sector bit-error block
// State machine registers (32-bit), offsets from the FPGA base.
constexpr u32 kSmControlOffset = 0x80;   // bit 0 busy, 7..4 device time-out, 8/9/10 start, 16 reset
constexpr u32 kSmCountOffset = 0x84;     // mode word
constexpr u32 kSmStartAddrOffset = 0x88; // words of the operation (page words at set-up)
constexpr u32 kSmCompQOffset = 0x8C;     // failing sockets of the last operation
constexpr u32 kSmSwitchMaskOffset = 0x90; // three registers: 0x90, 0x94, 0x98
constexpr u32 kSmBitErrOffset = 0xA4;    // failing bits per socket of the last compare
constexpr u32 kSmBusyWaitOffset = 0xAC;  // delay before busy polling, 48 MHz clocks
constexpr u32 kSmPageRamOffOffset = 0xB0; // page RAM offset of the operation's data
constexpr u32 kMsPageRamAddrOffset = 0x250; // mass-storage page-RAM address
// Fixed addresses of the streaming path.
constexpr BusAddr kMsControlReg = 0xFA800218u;
constexpr BusAddr kMsLengthReg1 = 0xFA800228u;
constexpr BusAddr kMsLengthReg2 = 0xFA800240u;
constexpr BusAddr kQvPageRam = 0xFA824000u;
constexpr BusAddr kTickCounterReg = 0xFA20099Cu; // 16-bit, free running
constexpr u32 QV_PAGE_RAM_SIZE = 0x4800;
// Sectors of a page in the per-sector bit-error status.
constexpr int kBitErrSectors = 16;

// FPGA versions.
constexpr u16 kFpgaVersionAfterCtor = 12;
constexpr u16 kFpgaTypeBits = 0xF000;
constexpr u16 kFpgaNandx16Tsop = 0xF019;
constexpr u16 kFpgaAccel110 = 0xF110;
constexpr u16 kFpgaAccel111 = 0xF111;
constexpr u16 kFpgaQv112 = 0xF112;
constexpr u16 kFpgaAccel116 = 0xF116;
constexpr u16 kFpgaQv117 = 0xF117;

class NANDHardwareAPI
{
public:
    NANDHardwareAPI();
    // Restores the hardware defaults.
    virtual ~NANDHardwareAPI();

    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}
    static void operator delete(void*) {}

    // An object in the module buffer pool; null when the pool refuses.
    static NANDHardwareAPI* CreateObj();
    // Destroys the object and returns its pool block.
    void DeleteObj();

    // Fetches the ports and registers, identifies the FPGA and reads the per-sector
    // error-bit options. 0 success; 1 without a host or with an FPGA that cannot be used.
    int Initialize(FlashProgAPI* host, bool knownAdapter);

    // ---- strobes ----
    void SetCLE(bool on);
    void SetALE(bool on);
    // Command cycle: CLE, the byte to the gang port, CLE off.
    void CommandWrite(u8 command);
    // One address cycle with a separate byte per socket index.
    void AddrWriteSet(const u16 bytes[4]);

    // ---- pins ----
    int PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 socketBits);
    void ExtPinEnable(bool on);
    bool SetDataPins(u16 value, bool drive);
    void RestoreHWDefaults();
    // 1 << (pin - 160) for pins 160 to 191, else 0.
    static u32 GetAdxRegValue(PIN_NAME_E pin);

    // ---- data transfer and compare ----
    // `data` of the 16-bit forms is a byte buffer: word i is the big-endian value of bytes
    // 2i and 2i + 1, as the target's 16-bit load reads it.
    void DataWriteBuff8(const u8* data, u32 n);
    void DataWriteBuff16(const u16* data, u32 n);
    // OR of the comparator's answers over the buffer.
    u16 DataCompareBuff8(const u8* expected, u32 n);
    u16 DataCompareBuff16(const u16* expected, u32 n);
    // Compares with per-socket bit counting; answers the sockets whose count exceeds
    // `limit`. firstOver[s] (when given) = element index | count << 24 where socket s
    // first passed the limit; counts[0..3] (when given) the four counts.
    u16 DataCompareBuff8(const u8* expected, u32 n, int limit, u32* firstOver, int* counts);
    u16 DataCompareBuff16(const u16* expected, u32 n, int limit, u32* firstOver,
                          int* counts = nullptr);

    // ---- accelerated state machine, block RAM and streaming unit ----
    void SetFPGADefaults();
    void SM_InitNandParameters(NAND_API_PARMS* parms);
    void SM_Clear();
    void QV_StartOp(DEV_OP_E op, u32 address, u32 pageRamOffset, bool firstKind, bool setAddress,
                    bool secondForm);
    // Failing sockets of the last compare or program (bit s + 4 as well: time-out).
    u32 SM_VerData_GetResult();
    u32 SM_ProgData_GetResult();
    void QV_Reset();
    void FPGARegisterTest();
    void FPGATest_BRAM();
    // Per-socket failing bits of the last compare (byte s); with per-sector status also
    // counts[sector][socket index] (kBitErrSectors rows).
    u32 GetBitErrStatus(u8 counts[][4], u16 mainBytes, u16 oobBytes);
    void SM_SetNandAddr(const u32* addresses, bool second);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int inputSel);
    void SM_ResetSwitchMask();
    void CopyData2BRAM(const u8* data, bool thirdWindow, u32 nBytes);
    void SM_DataWriteBuff8(u32 address, bool second);
    int SM_DataCompareBuff8(u32 address, bool second, bool firstKind);
    void QV_CopyBRAMBuffer(u8* dest, u32 nBytes, u32 byteAddr, bool withLength);
    void SD_MassStorageLoad(bool half);
    void SD_MassStorageLoad(int pages);
    void SD_MassStorageSetNumPages(int pages);
    void SD_MassStorageWaitDone();
    void QV_MassStorageSetBRAMAddr(u32 address);
    void QV_MassStorageSetAddrWrapMode(int on);
    int QV_MassStorageGetCurrentBRAMBuffer();
    void QV_SetBRAM_Mux(int mux);
    void QV_DataInputSel(int sel);
    BusAddr SmReg(u32 offset) const { return m_FpgaBase + offset; }
    // A Nand-QV FPGA (page RAM in place of the first and third block RAM), by its version:
    // an 0xF117 of revision 0 has a stream revision of 0.
    bool NandQv() const { return m_Version == kFpgaQv112 || m_Version == kFpgaQv117; }
    u32 m_SM_TransferBlock = 0; // bytes, set by SM_InitNandParameters
    u32 m_SM_PageBufSize = 0;

    // Error report to the host's ErrorRaise (console text without a host).
    void ExceptionThrow(unsigned code, unsigned short line, const char* file,
                        const char* text) const;

    // ---- FPGA type ----
    bool SpeedUpInstalled() const { return m_Accelerated; }
    bool IsQVSupported() const { return m_StreamRevision >= 2 || m_Version == kFpgaQv117; }
    bool IsDUTSpecificCESupported() const { return m_Accelerated && m_Revision >= 5; }
    u16 FpgaVersionGet() const { return m_Version; }
    u8 FpgaRevisionGet() const { return m_Revision; }
    u8 FpgaStreamRevisionGet() const { return m_StreamRevision; }
    bool HasSwiftTideBlock() const { return m_SwiftTideBase != 0; }
    // Per-sector bit-error option: 0 = off.
    s8 ErrBitsAllowedPerSectorGet() const { return m_ErrBitsAllowedPerSector; }
    u8 SectorStructureGet() const { return m_SectorStructure; }

    // ---- register map (bus addresses; 0 until Initialize) ----
    BusAddr m_SingleSktPort;   // 16-bit
    BusAddr m_GangPort;        // 16-bit
    BusAddr m_CompareValueReg; // 16-bit
    BusAddr m_CtlReg;          // 32-bit, register 4
    BusAddr m_AddrReg[4];      // 16-bit, registers 0-3
    BusAddr m_ReadBackReg[4];  // 16-bit, registers 13-16
    BusAddr m_AddrSrcReg;      // 16-bit, register 7
    BusAddr m_Reg26;           // 16-bit
    BusAddr m_Reg21;           // 16-bit
    BusAddr m_Reg8;            // 32-bit
    BusAddr m_Reg9;            // 16-bit
    BusAddr m_Reg5;            // 16-bit
    BusAddr m_FpgaBase;
    BusAddr m_SwiftTideBase;   // 0 when the FPGA has none
    BusAddr m_Bram1;           // block RAM windows
    BusAddr m_Bram2;
    BusAddr m_Bram3;

    // ---- FPGA type and options ----
    u16 m_Version;
    u8 m_Revision;
    u8 m_StreamRevision;
    u8 m_BusWidth;
    bool m_KnownAdapter;
    bool m_Accelerated;
    s8 m_ErrBitsAllowedPerSector;
    u8 m_SectorStructure;
    u32 m_CompareMask;
    u32 m_PinFuncMask;
    u32 m_PinKindFlags;
    u32 m_AleBit;
    u32 m_CleBit;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    u32 m_SecondFormBank;
    u32 m_SecondFormPageRamOffset;
    FlashProgAPI* m_host_p;

private:
    void IdentifyFpga();
    void ReadSectorOptions();
    void Error(unsigned code, unsigned short line, const char* text) const;
    bool Bound() const { return m_host_p != nullptr && m_CtlReg != 0; }
    BusAddr PinFuncReg() const { return m_FpgaBase + kFpgaPinFuncRegOffset; }
    BusAddr ExtPinReg() const { return m_FpgaBase + kFpgaExtPinRegOffset; }
    // The start address (and page RAM offset) of a state-machine program or compare.
    void SM_SetStart(u32 address, bool second);
    bool m_IdentifyFailed;
};
