// StdNand's power-up and power-down: supplies and pins, identification of every die, the
// initial bad-block scan handed to the scheme, and the power-down rescan that catches
// blocks that turned bad.
#include <cstdio>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "nand/StdNand.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "StdNand_PowerUp.cpp";

// Adapters that leave pin 179 alone.
constexpr u32 kAdapterNoAux1 = 531;
constexpr u32 kAdapterNoAux2 = 294;

// DEVPARMS bits.
constexpr u32 kR2MaskIdHighByte = 1u << 24;  // reserved2: only the low byte of the identifier
constexpr u32 kR3ResetAfterId = 1u << 1;     // reserved3: reset after each passing read
constexpr u32 kR4IdReadTwice = 1u << 1;      // reserved4: one read-ID sequence first
constexpr u32 kR4VihFirst = 1u << 31;        // reserved4: Vih before Vcc

constexpr u32 kExtraIdAddress = 0xED00;      // report address of extra identifier byte 0
constexpr int kIdLoopRounds = 256;

const char kOptDebugLog[] = "Debug Messages in Eventlog";

} // namespace

// ---- power-up ----

void StdNand::PowerUp()
{
    fc_printf("StdNand::PowerUp()\n");
    if (!m_bSchemeReady || !m_pNandAPI || !m_PrimaryBadBlockInfo_p || !m_BlankPage_p) {
        ErrorReportAt(553, __LINE__, kFile, "Initialization failed");
        return;
    }
    SetUpPrePowerUp();
    if (m_devparms_p->reserved4 & kR4VihFirst) {
        m_flashapi_p->VihSet(m_devparms_p->voltage_vih, 0);
        m_flashapi_p->VccSet(m_devparms_p->voltage_vcc, 0);
    } else {
        m_flashapi_p->VccSet(m_devparms_p->voltage_vcc, 0);
        m_flashapi_p->VihSet(m_devparms_p->voltage_vih, 0);
    }
    m_flashapi_p->VppSet(m_devparms_p->voltage_vpp, 1);
    SetUpPostPowerUp();
    m_QVLastOffset = ~0ull;
}

void StdNand::SetUpPrePowerUp()
{
    fc_printf("StdNand::SetUpPrePowerUp\n");
    m_DisabledSocketMask = 0;
    // A new set of devices: the failure records tell only of these devices.
    LM_Phapi::SocketFailStatusClear();
    m_OnChipECCState = 0xF0;
    for (int s = 0; s < kSockets; ++s) {
        m_pErrorBitsAllowLeftPerChip[s] = static_cast<s32>(m_ErrorBitsAllowedPerChip);
        m_pdwErrorBitsAllowLeftInBlock[s] = 0xFFFFFFFFu;
        for (u32& count : m_BitErrorHistogram[s])
            count = 0;
    }
    m_FirstPVFlags = 0xFF;

    InitFpgaAndPins();

    if (m_flashapi_p->PinValidGet(static_cast<int>(m_pinSE)) != 0)
        m_pNandAPI->PinSet(m_pinSE, PIN_LEVEL_LOW);
    m_pNandAPI->PinSet(PIN_NAND_PWR, PIN_LEVEL_LOW);
    const u32 adapter = m_devparms_p->adapter_id;
    if (adapter != kAdapterNoAux1 && adapter != kAdapterNoAux2)
        m_pNandAPI->PinSet(PIN_NAND_AUX, PIN_LEVEL_LOW);
    CEHigh();
}

int StdNand::SetUpPostPowerUp()
{
    fc_printf("StdNand::SetUpPostPowerUp\n");
    SpinDelay(10000);
    SwitchToDie(0, nullptr);

    m_pNandAPI->PinSet(PIN_NAND_PWR, PIN_LEVEL_HIGH);
    const u32 adapter = m_devparms_p->adapter_id;
    if (adapter != kAdapterNoAux1 && adapter != kAdapterNoAux2)
        m_pNandAPI->PinSet(PIN_NAND_AUX, PIN_LEVEL_LOW);
    CEHigh();
    m_flashapi_p->PowerStateNotify(1);
    OsTicksDelay(10);

    if (ResetDevice() != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling ResetDie");
        return 6;
    }
    if (!m_bSafetyIDCheckOff)
        IDCheckLoop(kIdLoopRounds);

    m_bb_mgr_p->ResetVariantBeforeBBScan();
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) {
        ErrorReportAt(553, __LINE__, kFile, "Unknown error calling BadBlockMemUpdate");
        return 6;
    }

    m_BlocksToMarkBadResult =
        m_bb_mgr_p->GetBlocksToMarkBad(m_pBlocksToMarkBadCount.get(), m_pBlocksToMarkBadList.get(),
                                       m_BlankPage_p, &m_BlocksToMarkBadPages);
    if (m_BlocksToMarkBadResult != 2) {
        // The primary array as scanned, before the scheme's blocks join it.
        if (m_pKnownBadBlockInfo_p) {
            ErrorReportAt(553, __LINE__, kFile, "Memory Leak Detected");
            return 6;
        }
        if (!AllocHostBuffer(&m_pKnownBadBlockInfo_p, m_DevBlocks,
                             "No enough memory m_pKnownBadBlockInfo_p", __LINE__))
            return 6;
        std::memcpy(m_pKnownBadBlockInfo_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    m_bb_mgr_p->NewDevicesNotify();
    ReportBadBlocks(); // a refusal ends the reports only
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    if (PostBadBlocks() != 0)
        return 6;
    return PreProgVeriBlocksFlagRestore();
}

// ---- identification ----

bool StdNand::IDCheck()
{
    fc_printf("StdNand::IDCheck()\n");
    SwitchToDie(0, nullptr);
    const u32 dies = DieCountGet();
    for (u32 die = 0; die < dies; ++die) {
        SwitchToDie(die, nullptr);
        if (!IDCheckNoDieSwitch(nullptr))
            return false;
    }
    return ResetDevice() == 0;
}

bool StdNand::IDCheckLoop(int rounds)
{
    char failText[] = "StdNand::IDCheckLoop(): failed on socket(s): ";
    SwitchToDie(0, nullptr);
    RegWrite16(m_compare_mask_reg, m_DefaultMarkMask);
    bool pass = true;
    const u32 dies = DieCountGet();
    for (u32 die = 0; die < dies && pass; ++die) {
        SwitchToDie(die, nullptr);
        for (int round = 0; round < rounds && pass; ++round) {
            pass = IDCheckNoDieSwitch(failText);
            if (pass && (m_devparms_p->reserved3 & kR3ResetAfterId) && ResetDie() != 0)
                pass = false;
            CEHigh();
        }
    }
    CEHigh();
    return ResetDevice() == 0 && pass;
}

bool StdNand::IDCheckNoDieSwitch(char* failText)
{
    CELow();
    const u16 noAddress[kSockets] = {0, 0, 0, 0};
    if (m_devparms_p->reserved4 & kR4IdReadTwice) {
        m_pNandAPI->CommandWrite(0x90);
        m_pNandAPI->AddrWriteSet(noAddress);
    }
    m_pNandAPI->CommandWrite(0x90);
    m_pNandAPI->AddrWriteSet(noAddress);

    const bool highByteOff = (m_devparms_p->reserved2 & kR2MaskIdHighByte) != 0;
    RegWrite16(m_compare_mask_reg, highByteOff ? 0xFF00 : m_DefaultMarkMask);

    u8 failed = 0;
    bool pass = true;
    // One identifier byte: the failing sockets are reported; false when the host stops.
    auto idByte = [&](u16 expected, u32 address) {
        RegWrite16(m_compare_value_reg, expected);
        const u8 answer = static_cast<u8>(RegRead16(m_pNandAPI->m_GangPort) & 0xF);
        if (answer == 0)
            return true;
        failed |= answer;
        return MisCompare(IDCHECK, answer, address, expected) != 0;
    };
    pass = idByte(m_devparms_p->manufacturer_id, 0);
    if (pass)
        pass = idByte(m_devparms_p->device_id, 1);
    if (!failText && pass) {
        for (u32 i = 0; i < m_ExtraIDCount && i < kMaxExtraIDs && pass; ++i)
            pass = idByte(m_ExtraIDs[i], kExtraIdAddress + i);
    }

    if (failText && failed) {
        char line[256];
        std::snprintf(line, sizeof line, "%s", failText);
        for (int socket = 1; socket <= kSockets; ++socket) {
            if (failed & (1u << (kSockets - socket))) {
                const size_t used = std::strlen(line);
                std::snprintf(line + used, sizeof line - used, "%d, ", socket);
            }
        }
        Post2EvtLog(line);
    }
    if (highByteOff)
        RegWrite16(m_compare_mask_reg, m_DefaultMarkMask);
    return pass;
}

// ---- power-down ----

void StdNand::PowerDown()
{
    fc_printf("StdNand::PowerDown()\n");
    s32 debugLog = 0;
    if (OptionGet(kOptDebugLog, &debugLog) && debugLog != 0) {
        for (int s = 0; s < kSockets; ++s) {
            const u32* h = m_BitErrorHistogram[s];
            EventLog("BitErrors Skt%d-> 1:%03d 2:%03d 3:%03d 4:%03d\n",
                     static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1)),
                     static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2]),
                     static_cast<int>(h[3]));
        }
    }

    const bool ready = m_bSchemeReady && m_pNandAPI && m_PrimaryBadBlockInfo_p &&
                       m_SecondaryBadBlockInfo_p;
    if (ready) {
        SwitchToDie(0, nullptr);
        ResetDevice();

        if (m_bCheckImageBBMark && m_flashapi_p->SysEvtCheck() == 0 &&
            BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
            if (m_BlocksToMarkBadResult == 1 || (m_BlocksToMarkBadResult != 2 && m_bReading)) {
                AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
                m_bReading = false;
            }
            const u8 active = static_cast<u8>(LM_Phapi::ActiveDUTMaskGet() & 0xF);
            u8 changed = 0;
            for (u32 block = 0; block < m_DevBlocks; ++block) {
                const u8 was = m_PrimaryBadBlockInfo_p[block];
                const u8 now = m_SecondaryBadBlockInfo_p[block];
                const u8 diff = static_cast<u8>((was ^ now) & active);
                if (diff == 0)
                    continue;
                EventLog("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                         static_cast<int>(block), was, now);
                changed |= diff;
            }
            if (changed)
                MisCompare(READ, changed, 0, 0);
        }

        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
        FreeHostBuffer(m_pKnownBadBlockInfo_p);
        m_pKnownBadBlockInfo_p = nullptr;
        if (m_BlankPage_p)
            std::memset(m_BlankPage_p, 0xFF, m_PageBytes);
        m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pBlocksToMarkBadCount.get(),
                                              m_pBlocksToMarkBadList.get());
        // The scheme has taken its lists back.
        for (int s = 0; s < kSockets; ++s) {
            m_pBlocksToMarkBadCount[s] = 0;
            m_pBlocksToMarkBadList[s] = nullptr;
        }
        CEHigh();
        m_pNandAPI->PinSet(PIN_NAND_PWR, PIN_LEVEL_LOW);
    } else if (m_flashapi_p) {
        m_flashapi_p->PinLevelSet(PIN_NAND_PWR, PIN_LEVEL_LOW, 0, 0);
    }
    if (!m_flashapi_p)
        return;
    SpinDelay(1000);
    m_flashapi_p->PowerStateNotify(0);
    m_flashapi_p->VccSet(0, 0);
    m_flashapi_p->VppSet(0, 0);
    m_flashapi_p->VihSet(0, 1);
    if (m_pNandAPI && m_pNandAPI->SpeedUpInstalled())
        m_pNandAPI->QV_Reset();
    m_qvKept.valid = false;
}
