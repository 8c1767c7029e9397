// The NAND algorithm with the OTP command sets of the MT29F family. The job option
// "MT29FCMD" picks the family for every OTP operation: defined and nonzero, the OTP mode
// (entered by 0x29 0x17 0x04 0x19, left by the reset 0xFF and its ready wait) with the
// ordinary read, program and protect commands; otherwise the commands 0xAF (read), 0xA0
// (program) and 0xA5 (protect) without a mode.
#pragma once

#include "nand/StdNand.h"

class StdNand_MT29FOTP : public StdNand
{
public:
    // Status compare of a program and of a protect: expected value and don't-care mask.
    static constexpr u16 kProgramStatus = 0xE0;
    static constexpr u16 kProgramStatusMask = 0xFF1C;
    static constexpr u16 kProtectStatus = 0x60;
    static constexpr u16 kProtectStatusMask = 0xFF9C;

    // The sector-table forms (with the OTP list; with the OTP list and the die table) and
    // the 64-bit family.
    StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                     StdNandParamsPins* geometry, NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3,
                     u32 v4, u32 v5, bool use8BitMarking);
    StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                     StdNandParamsPins* geometry, NAND_OTP_Info* otp, NandDieInfo* dies, u32 v1,
                     u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    StdNand_MT29FOTP(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                     StdNandParamsPins* geometry, NAND_OTP_Info* otp, NandDieInfo* dies,
                     DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3, u64 v4,
                     u64 v5, bool use8BitMarking);

    // Objects built in the module buffer pool; null when the pool refuses.
    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                       StdNandParamsPins* geometry, NAND_OTP_Info* otp, u32 v1,
                                       u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking);
    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                       StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                                       NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
                                       bool use8BitMarking);
    static StdNand_MT29FOTP* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                                       StdNandParamsPins* geometry, NAND_OTP_Info* otp,
                                       NandDieInfo* dies, DEVPARMS_64* parms64,
                                       ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3, u64 v4,
                                       u64 v5, bool use8BitMarking);

    // ---- StdNand table: overrides, then additions ----
    // Status of the last program: a mismatch goes to MisCompare; 6 when it says stop.
    int ProgStatusCheck() override;
    int BlankCheckOTP() override;
    int ProgramOTP(ImagePageInfo& info) override;
    int VerifyOTP(ImagePageInfo& info) override;
    int ReadOTP(ImagePageInfo& info) override;
    // With `allRows` the host's sector selection is not consulted.
    virtual int ReadOTP(ImagePageInfo& info, bool allRows);
    virtual void EnterOTPMode();
    virtual void ExitOTPMode();

    // ---- host-facing table ----
    // Protects the OTP area: 0 success, 7 failure.
    int Protect() override;

    // Command `cmd` and the address cycles of (page, column) of each socket's die block;
    // with `readConfirm` also 0x30 and the read wait.
    void CmdAddrLatch(u8 cmd, const u32 dieBlocks[4], u32 page, u32 column, bool readConfirm);
    // Reads the status until every socket shows the expected program (or protect) status;
    // the mask of the sockets that still do not.
    u8 StatusCheck(bool protect);

protected:
    // Reads the window's OTP sectors, without the host's selection, from every active socket
    // into that socket's buffer (each as large as the window's buffer; the bytes of a sector
    // lie at the sector's place in the window). The window's own buffer and the buffers of
    // inactive sockets are not written.
    int ReadOTPSockets(ImagePageInfo& info, u8* const perSocket[4]);

private:
    // The frame of the OTP operations: READ, VERIFY, PROGRAM or BLANKCHECK.
    int OtpRows(DEV_OP_E op, ImagePageInfo* window, bool allRows, u8* const* perSocket);
};
