// The host programming interface: an object outside the module, reached only through
// its virtual operations (in this slot order). The module receives it as ProgAPI with
// the start signal and uses it as FlashProgAPI.
#pragma once

#include <exception>

#include "platform/Types.h"

// Device operation codes; also the operation field of a socket failure record.
enum DEV_OP_E {
    IDCHECK = 0,
    BLANKCHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    PROTECT = 4,
    VERIFY = 5,
    READ = 6,
    POWERUP = 7,
    POWERDOWN = 8,
    SECURE = 9,
    PROG_VERIFY_PRE_SEC = 10,
    PROG_VERIFY_POST_SEC = 11,
    STAND_ALONE_VERIFY = 12,
    READ_VERIFY = 13,
    VERIFY_SEC_PROT = 14,
    ALG_FEATURE_QUERY = 15,
    READ_SEC_PROT = 16,
    VERIFY_OTP = 17,
    PROGRAM_OTP = 18,
    PROTECT_OTP = 19,
    BLANKCHECK_OTP = 20,
    READ_OTP = 21,
    DEV_OP_NONE = 23
};

// Socket status codes.
enum SKT_STATUS_E {
    SKT_DISABLE = 0,
    SKT_ENABLE = 1,
    SKT_UNUSABLE = 2,
    SKT_DEV_OP_DISABLE = 3,
    SKT_IN_FREEZE_MODE = 4,
    SKT_QUERY = 5,
    SKT_EMPTY_DISABLE = 6
};

// The per-socket report record handed to the host by SocketReportPost.
class DevFactorySN
{
public:
    u16 m_kind = 1;
    u16 m_socket = 0;            // socket number 1-4
    u32* m_capacity_p = nullptr; // capacity of the text in characters
    char* m_text_p = nullptr;    // NUL-terminated text
    virtual ~DevFactorySN() {}
};

class ProgAPI
{
public:
    virtual int VccSet(u16 level, int mode) = 0; // level in 10 mV, 0 = off
    virtual int VppSet(u16 level, int mode) = 0;
    virtual int VihSet(u16 level, int mode) = 0;
    virtual int PinLevelSet(int pin, int level, int arg3, int arg4) = 0;
    virtual int SysEvtCheck() = 0; // nonzero: stop requested
    virtual int PinConfigure(int pin, int mode, int level) = 0;
    virtual void DelayA(u32 arg) = 0;
    virtual void DelayB(u32 arg) = 0;
    virtual u32 BaseAddrGet() = 0;
    virtual BusAddr GangSktBaseGet() = 0;
    virtual BusAddr SingleSktBaseGet() = 0;
    virtual BusAddr CompareValueRegGet() = 0;
    virtual BusAddr CompareMaskRegGet() = 0;
    virtual const char* JobStringGet(int index) = 0;     // null when not given
    virtual int JobOptionGet(int id) = 0;
    virtual int StrobePinsSet(int arg, int pin1, int pin2, int pin3, int pin4) = 0;
    virtual int SocketFail(DEV_OP_E op, u8 mask, u32 address, u32 value) = 0; // 0 = accepted
    virtual int SectorSelGet(int list, u32 sector) = 0;
    virtual void SectorSelSet(int list, u32 sector, int on) = 0;
    virtual void SectorSelCommit() = 0;
    virtual int PinDefaultsRestore(int arg) = 0;
    virtual void* MemAlloc(u32 size) = 0; // null when refused
    virtual void MemFree(void* block) = 0;
    // Nonzero when the job defines the option; only then the value is written.
    virtual int SpecialFeatureGet(const char* name, s32* value) = 0;
    virtual void EventLogPost(const char* line) = 0; // at most 85 characters
    virtual int PinValidGet(int pin) = 0;
    // Does not return in a production host: the operation in progress ends (see
    // HostErrorUnwind).
    virtual void ErrorRaise(u32 code, u16 line, const char* file, const char* message) = 0;
    virtual int SocketStateSet(int state, int socket) = 0; // 1 enable, 4 freeze; socket 1-4
    virtual int SocketStateGet(u16 socket) = 0;
    virtual DEV_OP_E* DevOpGet() = 0;
    virtual u32 WorkSpaceGet(void** address) = 0;
    virtual u32 ImageBufGet(u32 offset, void** destination, u32 size) = 0; // bytes delivered
    virtual void ReadPhaseNotify(int phase) = 0;
    virtual BusAddr FpgaRegAddrGet(int index) = 0;
    virtual void BBScanNotify(int phase) = 0;    // 0 scan start, 1 scan end
    virtual void PowerStateNotify(int state) = 0; // 1 powered, 0 power-down
    virtual int JobTypeGet() = 0;                 // 1 = programming job
    virtual int SocketReportPost(DevFactorySN* report) = 0;
    virtual int StreamCtl(int command, int* out1, int* out2, int* out3, u32 arg1, u32 arg2) = 0;
    // Text or byte option: nonzero when defined, and a pointer to its bytes is written.
    virtual int SpecialFeatureStrGet(const char* name, char** value) = 0;

protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI
{
protected:
    ~FlashProgAPI() = default;
};

// The one form in which a host's ErrorRaise ends the operation in progress: the host
// throws it from ErrorRaise and catches it at its own call into the module. Module code
// owns its buffers so that nothing is lost while it unwinds.
class HostErrorUnwind : public std::exception
{
public:
    HostErrorUnwind(u32 code, u16 line) : m_code(code), m_line(line) {}
    const char* what() const noexcept override { return "host error report"; }
    u32 m_code;
    u16 m_line;
};
