// StdNand's own forms of the OTP area operations and of the protection operations. The
// base algorithm knows no OTP command set: it visits the selected OTP rows in order with
// the standard page commands and reports mismatching sockets.
#include "framework/LM_Phapi.h"
#include "nand/StdNand.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "StdNand_OTP.cpp";

} // namespace

// ---- sectors and windows ----

void StdNand::ErrorReportAt(u32 code, u16 line, const char* file, const char* message)
{
    if (m_flashapi_p)
        m_flashapi_p->ErrorRaise(code, line, file, message);
    else
        LM_Phapi::ExceptionThrow(code, line, file, message);
}

bool StdNand::OtpSectorSpan(u32 sector, u32* offset, u32* length)
{
    if (sector >= GetNumSectors())
        return false;
    if (m_sectors) {
        const DEVSECTORS& row = m_sectors[sector];
        if (row.end < row.start)
            return false;
        *offset = row.start;
        *length = row.end - row.start + 1;
        return true;
    }
    // Sector groups: runs of sectors of one size, ended by an empty group.
    const DEVSECTORGROUPS* group = GetDevSectorGroups();
    u64 start = 0;
    u32 first = 0;
    for (; group && group->sector_count != 0 && first < GetNumSectors(); ++group) {
        if (sector - first < group->sector_count) {
            *offset = static_cast<u32>(start + (sector - first) * group->sector_size);
            *length = static_cast<u32>(group->sector_size);
            return group->sector_size != 0 && group->sector_size <= 0xFFFFFFFFu;
        }
        start += static_cast<u64>(group->sector_count) * group->sector_size;
        first += group->sector_count;
    }
    return false;
}

bool StdNand::OtpWindowHolds(const ImagePageInfo& window, u32 sector)
{
    return sector >= window.sector_num &&
           static_cast<u64>(sector) < static_cast<u64>(window.sector_num) + window.num_sectors;
}

u8* StdNand::OtpWindowData(const ImagePageInfo& window, u32 offset, u32 length)
{
    if (!window.buf || !window.buf_last || window.buf_last < window.buf ||
        offset < window.buf_offset)
        return nullptr;
    const u64 size = static_cast<u64>(window.buf_last - window.buf) + 1;
    const u64 rel = offset - window.buf_offset;
    if (rel + length > size)
        return nullptr;
    return window.buf + rel;
}

bool StdNand::OtpWordsCompare(DEV_OP_E op, const u8* data, u32 words, u32 address)
{
    RegWrite16(m_compare_mask_reg, BusDontCareMask());
    for (u32 w = 0; w < words; ++w) {
        u16 expected = 0xFFFF;
        if (data)
            expected = m_DataWidth == 16 ? BeLoad16(data + 2 * w) : data[w];
        RegWrite16(m_compare_value_reg, expected);
        const u8 mask = static_cast<u8>(RegRead16(m_pNandAPI->m_GangPort) & 0x0F);
        if (mask != 0 && MisCompare(op, mask, address + w, expected) == 0)
            return false;
    }
    return true;
}

int StdNand::OtpRowData(u32 sector, const ImagePageInfo* window, u8** data, u32* words)
{
    u32 offset = 0;
    u32 length = 0;
    if (!OtpSectorSpan(sector, &offset, &length))
        return 0;
    *data = nullptr;
    if (window) {
        *data = OtpWindowData(*window, offset, length);
        if (!*data)
            return -1;
    }
    *words = length / (m_DataWidth == 16 ? 2 : 1);
    if (*words > m_PageWords)
        *words = m_PageWords;
    return 1;
}

// ---- the base frame ----

int StdNand::OtpRowsStd(DEV_OP_E op, ImagePageInfo* window)
{
    if (!m_pOTPInfo || m_pOTPInfo->otp_count < 1 || !m_pOTPInfo->otp_sectors)
        return 0;
    if (op == BLANKCHECK)
        fc_printf("StdNand::BlankCheckOTP()\n");

    const u32 wordBytes = m_DataWidth == 16 ? 2 : 1;
    int result = 0;
    bool firstRead = true;
    for (u32 i = 0; i < m_pOTPInfo->otp_count && result == 0; ++i) {
        const NandOtpSector& row = m_pOTPInfo->otp_sectors[i];
        const bool forced = op == BLANKCHECK && m_bForceOTPBlankCheck;
        if (!forced && m_flashapi_p->SectorSelGet(1, row.sector) == 0)
            continue;
        if (op == READ)
            fc_printf("StdNand::ReadOTP() sector #%d\n", i);
        else if (op == VERIFY)
            fc_printf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", i);
        else if (op == PROGRAM)
            fc_printf("StdNand::ProgramOTP() sector #%d\n", i);

        if (window && !OtpWindowHolds(*window, row.sector))
            continue;
        u8* data = nullptr;
        u32 words = 0;
        const int found = OtpRowData(row.sector, window, &data, &words);
        if (found == 0)
            continue;
        if (found < 0) {
            // The window claims the sector but its buffer does not hold it.
            ErrorReportAt(40, __LINE__, kFile, nullptr);
            return op == READ ? 12 : op == VERIFY ? 11 : 6;
        }

        u32 dieBlocks[kSockets];
        u32 dies[kSockets];
        BlockNumTranslate(row.block, nullptr, dieBlocks, dies);
        const u32 address = DeviceAddrCompute(row.block, row.page);
        const u32 dieCount = DieCountGet();
        for (u32 d = 0; d < dieCount && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies))
                continue;
            CELow();
            if (ResetDie() != 0) {
                result = 12;
                break;
            }
            if (op == READ && firstRead) {
                m_flashapi_p->DelayA(50000);
                firstRead = false;
            }
            CEHigh();
            CELow();
            m_flashapi_p->DelayB(5);

            if (op == PROGRAM) {
                if (BlkAddSet(0x80, false, row.block, dieBlocks, row.page,
                              m_devparms_p->status_poll_count, false)) {
                    result = 6;
                    break;
                }
                if (wordBytes == 2)
                    m_pNandAPI->DataWriteBuff16(reinterpret_cast<const u16*>(data), words);
                else
                    m_pNandAPI->DataWriteBuff8(data, words);
                m_pNandAPI->CommandWrite(0x10);
                SpinDelay(10);
                if (BusyWait(static_cast<int>(m_devparms_p->status_poll_count), PROGRAM,
                             static_cast<int>(address), true))
                    result = 6;
                continue;
            }

            const int failed = op == READ ? 12 : op == VERIFY ? 11 : 3;
            if (PageReadStart(row.block, dieBlocks, row.page) != 0) {
                result = failed;
                break;
            }
            if (op == READ)
                PortWordsRead(data, words);
            else if (!OtpWordsCompare(op, op == VERIFY ? data : nullptr, words, address))
                result = failed;
        }
        SwitchToDie(0, nullptr);
    }
    if (op == BLANKCHECK)
        fc_printf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

int StdNand::ReadOTP(ImagePageInfo& info) { return OtpRowsStd(READ, &info); }

int StdNand::VerifyOTP(ImagePageInfo& info) { return OtpRowsStd(VERIFY, &info); }

int StdNand::ProgramOTP(ImagePageInfo& info) { return OtpRowsStd(PROGRAM, &info); }

int StdNand::BlankCheckOTP() { return OtpRowsStd(BLANKCHECK, nullptr); }

// ---- protection ----

int StdNand::Protect()
{
    fc_printf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt()
{
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt()
{
    SwitchToDie(0, nullptr);
    return 0;
}
