// StdNand's initial bad-block scan: the factory marks of the mark pages (with the
// scheme's special mark code list), or the scheme's own check pages or table pages, into
// a per-block socket map; the scheme's blocks to mark bad; the mark pages of a block.
#include <cstdio>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "nand/StdNand.h"
#include "nand/StdNandOps.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "StdNand_BBScan.cpp";

// DEVPARMS reserved4: mark pages of a block.
constexpr u32 kR4MarkFirstPage = 0x40;
constexpr u32 kR4MarkLastPage = 0x20;
constexpr u32 kR4MarkPageBeforeLast = 0x10;
constexpr u32 kR4MarkSecondPage = 0x2000;

constexpr u16 kMarkListEnd = 15;

// The mark pages of a block in page order, from DEVPARMS reserved4 (none named: pages 0
// and 1); their count.
int MarkPageList(u32 r4, u32 pagesPerBlock, u32 pages[4])
{
    if (!(r4 & (kR4MarkFirstPage | kR4MarkSecondPage | kR4MarkPageBeforeLast | kR4MarkLastPage))) {
        pages[0] = 0;
        pages[1] = 1;
        return 2;
    }
    const u32 last = pagesPerBlock ? pagesPerBlock - 1 : 0;
    int count = 0;
    if (r4 & kR4MarkFirstPage)
        pages[count++] = 0;
    if (r4 & kR4MarkSecondPage)
        pages[count++] = 1;
    if (r4 & kR4MarkPageBeforeLast)
        pages[count++] = last ? last - 1 : 0;
    if (r4 & kR4MarkLastPage)
        pages[count++] = last;
    return count;
}

// Tells the host that a scan runs, until the scan is left in any way.
class ScanNotice
{
public:
    explicit ScanNotice(FlashProgAPI* host) : m_host(host) { m_host->BBScanNotify(0); }
    ~ScanNotice()
    {
        try {
            m_host->BBScanNotify(1);
        } catch (...) {
        }
    }
    ScanNotice(const ScanNotice&) = delete;
    ScanNotice& operator=(const ScanNotice&) = delete;

private:
    FlashProgAPI* m_host;
};

using nandops::HostBuffer;

// The words of a host buffer.
u16* Words(const HostBuffer& buffer) { return reinterpret_cast<u16*>(buffer.Get()); }

} // namespace

// ---- mark pages ----

int StdNand::GetBBMarkPages(int)
{
    u32 pages[4];
    return MarkPageList(m_devparms_p->reserved4, m_PagesPerBlock, pages);
}

int StdNand::GetRealBBMarkPage(int index, int)
{
    u32 pages[4];
    const int count = MarkPageList(m_devparms_p->reserved4, m_PagesPerBlock, pages);
    if (index < 0 || index >= count) {
        fc_printf("GetRealBBMarkPage non right condition met!\n");
        return 0;
    }
    return static_cast<int>(pages[index]);
}

// ---- the scan ----

int StdNand::PageReadStart(u32 block, const u32 dieBlocks[4], u32 page)
{
    constexpr u32 kSecondConfirm = 0x10; // reserved2: 0x30 once more after the 0x00
    const u32 r2 = m_devparms_p->reserved2;
    if (!(r2 & nandops::kR2ReadConfirm))
        return BlkAddSet(0x00, true, block, dieBlocks, page, m_read_timeout, false);
    if (BlkAddSet(0x00, false, block, dieBlocks, page, m_read_timeout, false))
        return 1;
    m_pNandAPI->CommandWrite(0x30);
    if (BusyWait(static_cast<int>(m_read_timeout), READ,
                 static_cast<int>(DeviceAddrCompute(block, page)), true))
        return 1;
    m_pNandAPI->CommandWrite(0x00);
    if (r2 & kSecondConfirm)
        m_pNandAPI->CommandWrite(0x30);
    SpinDelay(10);
    return 0;
}

int StdNand::BadBlockMemUpdate(u8* array)
{
    ScanNotice notice(m_flashapi_p);
    std::memset(array, 0, m_DevBlocks);
    bool schemeMarks = false;
    const int result = ScanStyle(array, &schemeMarks);
    if (result != 0 || !schemeMarks)
        return result;
    // The scheme looked for its own marks instead of the device's: the device's factory
    // mark makes a block bad too. At power-down only where power-up found a mark: the
    // image data a scheme lays over that word is no mark.
    return ScanDeviceMarks(array, array == m_SecondaryBadBlockInfo_p ? m_PrimaryBadBlockInfo_p
                                                                     : nullptr);
}

// The scan style the scheme asks for. `schemeMarks`: the blocks were found by the
// scheme's page checks, special mark list or marker offset, not by the device's mark.
int StdNand::ScanStyle(u8* array, bool* schemeMarks)
{
    if (m_BBMarkStyle == BBMARK_TABLE || m_BBMarkStyle == BBMARK_PAGECHECK) {
        bool done = false;
        const int result = m_BBMarkStyle == BBMARK_TABLE ? ScanTable(&done)
                                                         : ScanPageCheck(array, &done);
        if (done)
            return result;
        if (result == 0 && m_bb_mgr_p->BB_GetBadBlockInfo(array)) {
            fc_printf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            *schemeMarks = m_BBMarkStyle == BBMARK_PAGECHECK;
            return 0;
        }
        fc_printf("Use BBMARK_DEFAULT BB mark style As error met\n");
        std::memset(array, 0, m_DevBlocks);
    }
    *schemeMarks = m_bb_mgr_p->HasSpecialBBmark() || m_BadBlkmarkOffset != m_DeviceMarkOffset;
    return ScanMarks(array);
}

// The scan met a stop: it ends without error when no socket is left, else it fails.
int StdNand::ScanStopped()
{
    if ((LM_Phapi::ActiveDUTMaskGet() & 0xF) == 0) {
        fc_printf("No active sockets left!\n");
        return 0;
    }
    return 1;
}

// Selects the die of the device block; false when no socket is left.
bool StdNand::ScanDieSelect(u32 block, u32 dieBlocks[4], u32* die)
{
    u32 dies[kSockets];
    BlockNumTranslate(block, nullptr, dieBlocks, dies);
    if (dies[0] == *die)
        return true;
    if (!SwitchToDie(dies[0], nullptr))
        return false;
    CELow();
    *die = dies[0];
    return true;
}

// The safety identifier check after a block or a table page: false when the host stops.
bool StdNand::ScanIdCheck(const char* format, int value)
{
    if (m_bSafetyIDCheckOff)
        return true;
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return IDCheckNoDieSwitch(text);
}

u16 StdNand::GangCompare(u16 expected, u16 dontCare)
{
    RegWrite16(m_compare_value_reg, expected);
    RegWrite16(m_compare_mask_reg, static_cast<u16>(dontCare | BusDontCareMask()));
    return static_cast<u16>(RegRead16(m_pNandAPI->m_GangPort) & 0xF);
}

// Reads one mark word: the active sockets on which it shows the mark (differs from the
// erased value; with the zero-only mark, reads 0x00).
u8 StdNand::MarkWordFound(u16 dontCare)
{
    if (m_devparms_p->reserved4 & nandops::kR4ZeroMarkOnly) {
        const u16 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
        return static_cast<u8>(active & ~GangCompare(0x0000, dontCare));
    }
    return static_cast<u8>(GangCompare(0xFFFF, dontCare));
}

void StdNand::DataSkip(u32 words)
{
    for (u32 i = 0; i < words; ++i)
        RegRead16(m_pNandAPI->m_GangPort);
}

// The mark code list of the default scan: the scheme's special mark, or the small-page
// list of a 16-bit device; null for the single mark word.
u16* StdNand::ScanMarkCodes(bool* missing)
{
    *missing = false;
    if (m_bb_mgr_p->HasSpecialBBmark()) {
        u16* list = m_bb_mgr_p->GetSpecialBBmark();
        *missing = list == nullptr;
        return list;
    }
    if (m_DataWidth == 16 && m_MainWords < 1024)
        return default_BBmark_16bitsmallpage;
    return nullptr;
}

u8 StdNand::SpecialBBmarkCompare(u16* pattern)
{
    if (!pattern) {
        ErrorReportAt(553, __LINE__, kFile, "Cannot find Special BB mark");
        return 0;
    }
    u8 result = 0;
    bool examined = false;
    // One code per spare word; the walk never reads past the spare area.
    for (u32 word = 0; word < m_SpareWords; ++word) {
        const u16 code = pattern[word];
        if (code == kMarkListEnd)
            break;
        u16 dontCare;
        switch (code) {
        case 1:
        case 2: dontCare = 0x0000; break;
        case 3:
        case 4: dontCare = 0xFF00; break;
        case 5:
        case 6: dontCare = 0x00FF; break;
        default:
            DataSkip(1);
            continue;
        }
        const u8 found = MarkWordFound(dontCare);
        const bool andCode = (code & 1) != 0;
        if (!examined)
            result = found;
        else if (andCode)
            result &= found;
        else
            result |= found;
        examined = true;
        if (andCode && result == 0)
            return 0;
    }
    return result;
}

int StdNand::ScanMarks(u8* array)
{
    bool missing = false;
    u16* codes = ScanMarkCodes(&missing);
    if (missing) {
        ErrorReportAt(553, __LINE__, kFile, "Cannot find Special BB mark");
        return 1;
    }
    if (!codes && m_BadBlkmarkOffset >= m_SpareWords) {
        char message[96];
        std::snprintf(message, sizeof message, "BB mark offset %u outside the %u spare words",
                      static_cast<unsigned>(m_BadBlkmarkOffset),
                      static_cast<unsigned>(m_SpareWords));
        ErrorReportAt(553, __LINE__, kFile, message);
        return 1;
    }

    return ScanMarkPages(array, nullptr, codes, m_BadBlkmarkOffset, false);
}

// The device's own mark word on the mark pages of every block, ORed into the array
// (with `keep`, only where keep has the block's socket bit).
int StdNand::ScanDeviceMarks(u8* array, const u8* keep)
{
    if (m_DeviceMarkOffset >= m_SpareWords)
        return 0;
    return ScanMarkPages(array, keep, nullptr, m_DeviceMarkOffset, true);
}

// The mark pages of every block (with `keep`, of the blocks with a socket bit in it, and
// only those sockets count): the sockets whose mark shows, by the code list or, without
// one, by the mark word at spare word `offset`, ORed into the array. `deviceMark`: the
// device's own mark besides the scheme's, without `keep` taken only from pages whose main
// area is erased (a block as the factory left it: the spare words of a programmed page
// may hold its layout's data; with `keep` the block was found so, and a fill of zeros
// keeps its mark); no identifier check, the scan before it made them. Else the safety
// identifier check follows each block.
int StdNand::ScanMarkPages(u8* array, const u8* keep, u16* codes, u32 offset, bool deviceMark)
{
    u32 die = ~0u;
    for (u32 block = 0; block < m_DevBlocks; ++block) {
        if (keep && !keep[block])
            continue;
        u32 dieBlocks[kSockets];
        if ((LM_Phapi::ActiveDUTMaskGet() & 0xF) == 0 || !ScanDieSelect(block, dieBlocks, &die))
            return ScanStopped();
        const int pages = GetBBMarkPages(static_cast<int>(block));
        for (int i = 0; i < pages; ++i) {
            const u32 page = static_cast<u32>(GetRealBBMarkPage(i, static_cast<int>(block)));
            if (page >= m_PagesPerBlock)
                continue;
            if (PageReadStart(block, dieBlocks, page))
                return ScanStopped();
            u8 bad;
            if (codes) {
                DataSkip(m_MainWords);
                bad = SpecialBBmarkCompare(codes);
            } else if (deviceMark && !keep) {
                const u8 programmed = MainAreaProgrammed();
                DataSkip(offset);
                bad = static_cast<u8>(MarkWordFound(m_BBMarkCompMask) & ~programmed);
            } else {
                DataSkip(m_MainWords + offset);
                bad = MarkWordFound(m_BBMarkCompMask);
            }
            array[block] |= keep ? static_cast<u8>(bad & keep[block]) : bad;
        }
        if (!deviceMark &&
            !ScanIdCheck("StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                         static_cast<int>(block)))
            return ScanStopped();
    }
    return 0;
}

// Reads the main area of the page being read: the sockets on which a word is not erased.
u8 StdNand::MainAreaProgrammed()
{
    RegWrite16(m_compare_value_reg, 0xFFFF);
    RegWrite16(m_compare_mask_reg, BusDontCareMask());
    u16 differ = 0;
    for (u32 w = 0; w < m_MainWords; ++w)
        differ |= RegRead16(m_pNandAPI->m_GangPort);
    return static_cast<u8>(differ & 0xF);
}

int StdNand::ScanPageCheck(u8* array, bool* done)
{
    if (m_bb_mgr_p->BB_InitialHandleBBMark() == 0)
        return 1;
    const u32 bytes = m_PageWords * 2;
    HostBuffer compData(m_flashapi_p, bytes);
    if (!compData.Get()) {
        fc_printf("NO enough memory for pcompdata\n");
        return 1;
    }
    HostBuffer compMask(m_flashapi_p, bytes);
    if (!compMask.Get()) {
        fc_printf("NO enough memory for pcompmask\n");
        return 1;
    }
    HostBuffer compResult(m_flashapi_p, bytes);
    if (!compResult.Get()) {
        fc_printf("NO enough memory for pcompresult\n");
        return 1;
    }
    u16* expected = Words(compData);
    u16* dontCare = Words(compMask);
    u16* mismatch = Words(compResult);

    char message[96];
    u32 die = ~0u;
    for (u32 block = 0; block < m_DevBlocks; ++block) {
        u32 dieBlocks[kSockets];
        if ((LM_Phapi::ActiveDUTMaskGet() & 0xF) == 0 || !ScanDieSelect(block, dieBlocks, &die)) {
            *done = true;
            return ScanStopped();
        }
        const int pages = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(block));
        if (pages < 0 || static_cast<u32>(pages) > m_PagesPerBlock) {
            std::snprintf(message, sizeof message,
                          "BB_MarkGetNumPages: %d pages for block %u out of range", pages,
                          static_cast<unsigned>(block));
            *done = true;
            ErrorReportAt(553, __LINE__, kFile, message);
            return 1;
        }
        u8 finished = 0;
        for (int i = 0; i < pages; ++i) {
            for (u32 c = 0; c < m_PageWords; ++c) {
                expected[c] = 0xFFFF;
                dontCare[c] = 0xFFFF;
                mismatch[c] = 0;
            }
            int page = 0;
            if (m_bb_mgr_p->BB_MarkQueryPage(i, static_cast<int>(block), page, expected,
                                             dontCare) == 0)
                continue;
            if (page < 0 || static_cast<u32>(page) >= m_PagesPerBlock) {
                std::snprintf(message, sizeof message,
                              "BB_MarkQueryPage: page %d of block %u out of range", page,
                              static_cast<unsigned>(block));
                *done = true;
                ErrorReportAt(553, __LINE__, kFile, message);
                return 1;
            }
            if (PageReadStart(block, dieBlocks, static_cast<u32>(page))) {
                *done = true;
                return ScanStopped();
            }
            for (u32 c = 0; c < m_PageWords; ++c)
                mismatch[c] = GangCompare(expected[c], dontCare[c]);
            const u16 answer =
                m_bb_mgr_p->BB_MarkAnalyzePageResult(i, static_cast<int>(block), mismatch);
            array[block] |= static_cast<u8>(answer & 0xF);
            finished |= static_cast<u8>((answer >> 8) & 0xF);
            const u8 active = static_cast<u8>(LM_Phapi::ActiveDUTMaskGet() & 0xF);
            if ((finished & active) == active)
                break;
        }
        if (!ScanIdCheck("StdNand::BadBlockMemUpdate() BBMARK_PAGECHECK: ID read failed at "
                         "blk=%d on socket(s): ",
                         static_cast<int>(block))) {
            *done = true;
            return ScanStopped();
        }
    }
    return 0;
}

int StdNand::ScanTable(bool* done)
{
    if (m_bb_mgr_p->BB_InitialHandleBBMark() == 0)
        return 1;
    const int pages = m_bb_mgr_p->BB_TableGetNumPages();
    char message[96];
    // Every page of the device at most once.
    if (pages < 0 || static_cast<u64>(pages) > static_cast<u64>(m_DevBlocks) * m_PagesPerBlock) {
        std::snprintf(message, sizeof message, "BB_TableGetNumPages: %d pages out of range",
                      pages);
        *done = true;
        ErrorReportAt(553, __LINE__, kFile, message);
        return 1;
    }
    const u32 words = m_PageWords;
    HostBuffer table(m_flashapi_p, words * 2 * kSockets);
    if (!table.Get()) {
        fc_printf("NO enough memory for ptabledata\n");
        return 1;
    }
    // One array of bus words per socket, each word stored in target byte order.
    u16* data[kSockets];
    for (int s = 0; s < kSockets; ++s)
        data[s] = reinterpret_cast<u16*>(table.Get() + static_cast<size_t>(s) * words * 2);

    u32 die = ~0u;
    for (int i = 0; i < pages; ++i) {
        int block = 0;
        int page = 0;
        if (m_bb_mgr_p->BB_TableQueryPage(i, block, page) == 0)
            break;
        if (block < 0 || static_cast<u32>(block) >= m_DevBlocks || page < 0 ||
            static_cast<u32>(page) >= m_PagesPerBlock) {
            std::snprintf(message, sizeof message,
                          "BB_TableQueryPage: block %d page %d out of range", block, page);
            *done = true;
            ErrorReportAt(553, __LINE__, kFile, message);
            return 1;
        }
        const u32 b = static_cast<u32>(block);
        u32 dieBlocks[kSockets];
        if ((LM_Phapi::ActiveDUTMaskGet() & 0xF) == 0 || !ScanDieSelect(b, dieBlocks, &die) ||
            PageReadStart(b, dieBlocks, static_cast<u32>(page))) {
            *done = true;
            return ScanStopped();
        }
        std::memset(table.Get(), 0xFF, static_cast<size_t>(words) * 2 * kSockets);
        const u16 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
        for (u32 w = 0; w < words; ++w) {
            RegRead16(m_pNandAPI->m_GangPort);
            for (int s = 0; s < kSockets; ++s)
                if (active & (1u << s))
                    TargetStore16(&data[s][w], RegRead16(m_ReadBackReg[s]));
        }
        if (!ScanIdCheck("StdNand::BadBlockMemUpdate() BBMARK_TABLE : ID read failed at "
                         "pageindex=%d on socket(s): ",
                         i)) {
            *done = true;
            return ScanStopped();
        }
        if (m_bb_mgr_p->BB_TableAnalyzeResult(i, data) == 0)
            break;
    }
    return 0;
}

// ---- the scheme's blocks to mark bad ----

void StdNand::AddNewBadBlocksToTable(u8* array)
{
    const u16 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
    const int* counts = m_pBlocksToMarkBadCount.get();
    u32* const* lists = m_pBlocksToMarkBadList.get();
    char message[96];
    // The lists come from the scheme: checked whole before any entry is taken. Refused
    // lists are dropped, so that no later step writes them.
    for (int s = 0; s < kSockets; ++s) {
        if (!(active & (1u << s)))
            continue;
        const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1));
        const int count = counts[s];
        if (count < 0 || static_cast<u32>(count) > m_DevBlocks || (count > 0 && !lists[s])) {
            std::snprintf(message, sizeof message, "Blocks to mark bad on Skt%d: count %d invalid",
                          socket, count);
            m_BlocksToMarkBadResult = 2;
            ErrorReportAt(553, __LINE__, kFile, message);
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (lists[s][i] >= m_DevBlocks) {
                std::snprintf(message, sizeof message,
                              "Block to mark bad %u on Skt%d out of range",
                              static_cast<unsigned>(lists[s][i]), socket);
                m_BlocksToMarkBadResult = 2;
                ErrorReportAt(553, __LINE__, kFile, message);
                return;
            }
        }
    }
    for (int s = 0; s < kSockets; ++s) {
        if (!(active & (1u << s)))
            continue;
        for (int i = 0; i < counts[s]; ++i)
            array[lists[s][i]] |= static_cast<u8>(1u << s);
    }
}

bool StdNand::IsBlockBad(u32 socket, u32 block)
{
    if (block >= m_DevBlocks) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: nBlockNum<m_DevBlocks");
        return true;
    }
    if (socket >= static_cast<u32>(kSockets)) {
        ErrorReportAt(32, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return true;
    }
    return m_PrimaryBadBlockInfo_p && (m_PrimaryBadBlockInfo_p[block] >> socket & 1) != 0;
}
