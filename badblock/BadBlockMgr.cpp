#include "badblock/BadBlockMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Os.h"

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start =
    "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size =
    "Required good block area: Number of blocks";

// Constant-initialized, so scheme files may register from any static initializer.
BadBlockMgr::BBQueryFunc BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kMaxBBSchemes] = {};
int BadBlockMgr::iNumBBQEntries = 0;

namespace {

// Dump buffer of GetAllBBSchemes and the fill level at which it is written out.
constexpr size_t kDumpBufSize = 2048;
constexpr size_t kDumpFlushAt = 1024;

// Appends formatted text to a line buffer; the text is cut to fit.
void LineAppend(char* line, size_t size, size_t& len, const char* text)
{
    int n = std::snprintf(line + len, size - len, "%s", text);
    if (n > 0)
        len = (len + static_cast<size_t>(n) < size) ? len + static_cast<size_t>(n) : size - 1;
}

const char* SpareAreaName(s32 value)
{
    static const char* const names[] = {"unused",    "enabled",          "ecc",
                                        "ecc linux", "update ecc field", "ecc imx31"};
    return (value >= 0 && value <= 5) ? names[value] : "unkonw option";
}

} // namespace

// ---- construction and destruction ------------------------------------------------------

BadBlockMgr::BadBlockMgr(BB_SCHEME_CTOR_PARAMS)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(image_blocks),
      m_DieStart(die_start),
      m_DieImageStart(die_image_start),
      m_DieMaxSize(device_max_size),
      m_DieEnd(die_end),
      m_DieImageEnd(die_image_end),
      m_PagesPerBlock(pages_per_block),
      m_page_size(main_words),
      m_MainWords(main_words),
      m_SpareWords(spare_words),
      m_PageWords(main_words + spare_words),
      m_mainarea_sz_bytes((main_words * bus_width) / 8),
      m_spare_sz_bytes((spare_words * bus_width) / 8),
      m_page_sz_bytes((bus_width / 8u) * (main_words + spare_words)),
      m_PageBytes((bus_width / 8u) * (main_words + spare_words)),
      m_dev_word_size(bus_width / 8u),
      m_BusWidth(bus_width),
      m_SpareProgrammed(0),
      m_blk_bad_max(max_bad_blocks),
      m_ReqGoodStart(0),
      m_ReqGoodCount(0),
      m_Initialized(0),
      m_ProgApi_p(prog_api),
      m_BadList_p{},
      m_BBTable_p(nullptr),
      m_NumListed{},
      m_NumFound{},
      m_BBMarkerOffset(marker_offset),
      m_ReportCount(0),
      m_BlockOffset(0)
{
}

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E)
{
    return LM_Phapi::AlignedBufGet(static_cast<unsigned>(size));
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E)
{
    LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::operator delete(void* p)
{
    LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::DeleteObj()
{
    void* block = this;
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(block);
}

BadBlockMgr::~BadBlockMgr()
{
    dbgprintf("BadBlockMgr: dtor\n");
    FreeLists();
}

void BadBlockMgr::FreeLists()
{
    for (int s = 0; s < kMaxSockets; ++s) {
        delete[] m_BadList_p[s];
        m_BadList_p[s] = nullptr;
    }
    delete[] m_BBTable_p;
    m_BBTable_p = nullptr;
}

void BadBlockMgr::ErrorRaise(u32 code, u16 line, const char* file, const char* message) const
{
    if (m_ProgApi_p)
        m_ProgApi_p->ErrorRaise(code, line, file, message);
    else
        LM_Phapi::ExceptionThrow(code, line, file, message);
}

bool BadBlockMgr::InitializedCheck(u16 line)
{
    if (m_Initialized)
        return true;
    ErrorRaise(32, line, BB_FILE, "not intialized");
    return false;
}

// ---- virtual operations -----------------------------------------------------------------

void BadBlockMgr::Initialize()
{
    s32 value = 0;
    m_ReqGoodStart = 0;
    m_ReqGoodCount = 0;
    if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &value))
        m_ReqGoodStart = static_cast<u32>(value);
    value = 0;
    if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &value))
        m_ReqGoodCount = static_cast<u32>(value);
    // Compared without wrap-around: an area that ends past the device is refused.
    if (static_cast<u64>(m_ReqGoodStart) + m_ReqGoodCount > static_cast<u64>(m_BlockOffset) + m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "NeededGoodBlock area exceeds device size.");
        return;
    }

    m_SpareProgrammed = 1;

    value = 0;
    if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_spare_area_type, &value)) {
        char line[kReportLineMax + 1];
        std::snprintf(line, sizeof line, "Spare Area settings = %s", SpareAreaName(value));
        m_ProgApi_p->EventLogPost(line);
        dbgprintf("Please note spare area will normally programmed even set as DISABLED "
                  "unless BBM has other handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    FreeLists();
    for (int s = 0; s < kMaxSockets; ++s)
        m_BadList_p[s] = new BB_LIST_ENTRY[static_cast<size_t>(m_blk_bad_max) + 1]();
    m_BBTable_p = new u32[static_cast<size_t>(m_blk_bad_max) + 1]();
    for (int s = 0; s < kMaxSockets; ++s) {
        m_NumListed[s] = 0;
        m_NumFound[s] = 0;
    }

    m_ReportCount = 0;
    m_Initialized = 1;
    if (!LM_Phapi::m_initialized)
        LM_Phapi::Initialize();
    LM_Phapi::RegisterAPI(this);
}

u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32)
{
    return m_page_size + (m_SpareProgrammed ? m_SpareWords : 0);
}

u32 BadBlockMgr::NumWordsReadPerPageGet(u32 block, u32 page)
{
    return NumWordsProgPerPageGet(block, page);
}

void BadBlockMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                              ImagePageInfo& info)
{
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = nullptr;

    const u64 offset =
        (static_cast<u64>(block) * m_PagesPerBlock + page) * static_cast<u64>(m_page_sz_bytes);
    const u64 image_end = static_cast<u64>(m_img_blocks) * m_PagesPerBlock * m_page_sz_bytes;
    if (offset >= image_end) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    if (block > NumBlocksProgGet() && block > NumBlocksReadGet()) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    if (page > m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }

    // The page must lie wholly inside the window: after its image offset and before its
    // last valid byte.
    const u32 low = static_cast<u32>(offset);
    if (low < info.buf_offset) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    const u64 rel = low - info.buf_offset;
    const uintptr_t first = reinterpret_cast<uintptr_t>(info.buf);
    const uintptr_t last = reinterpret_cast<uintptr_t>(info.buf_last);
    if (!info.buf || last < first || rel + m_page_sz_bytes > static_cast<u64>(last - first) + 1) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }

    u8* p = info.buf + rel;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = p;
}

void BadBlockMgr::PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info)
{
    DATA_MODE_E mode;
    u8* slots[kMaxSockets] = {};
    PageDataGet(block, page, mode, slots, info);
    data = slots[0];
}

int BadBlockMgr::ReportBadBlock(u16 socket_mask, u32 block)
{
    if (!InitializedCheck(__LINE__))
        return -1;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(socket_mask & (1u << s)))
            continue;
        if (m_NumListed[s] <= m_blk_bad_max) {
            m_BadList_p[s][m_NumListed[s]].block = block;
            ++m_NumListed[s];
        }
        ++m_NumFound[s];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(u8*) { return 0; }

void BadBlockMgr::NewDevicesNotify()
{
    if (!InitializedCheck(__LINE__))
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        std::memset(m_BadList_p[s], 0, (static_cast<size_t>(m_blk_bad_max) + 1) * sizeof(BB_LIST_ENTRY));
        m_NumListed[s] = 0;
        m_NumFound[s] = 0;
    }
}

bool BadBlockMgr::BadBlocksReadNotify()
{
    bool failed = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        const int n = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        char msg[kReportLineMax + 1];
        msg[0] = '\0';
        if (m_NumListed[s] > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", n,
                          static_cast<int>(m_NumListed[s] + 1));
            m_NumListed[s] = m_blk_bad_max;
        } else if (m_NumListed[s] == 0) {
            continue;
        } else {
            const u64 area_end = static_cast<u64>(m_ReqGoodStart) + m_ReqGoodCount;
            for (u32 i = 0; i < m_NumListed[s]; ++i) {
                const u64 b = static_cast<u64>(m_BadList_p[s][i].block) + m_BlockOffset;
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%d", n);
                    break;
                }
                if (b >= m_ReqGoodStart && b < area_end) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d", n);
                    break;
                }
            }
        }
        if (msg[0]) {
            m_ProgApi_p->EventLogPost(msg);
            if (m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 0) == 0)
                failed = true;
        }
    }
    return failed;
}

void BadBlockMgr::NewImageDataNotify() {}

u32 BadBlockMgr::GetBadBlockMarkOffset() { return m_BBMarkerOffset; }

void BadBlockMgr::PostBadBlockInfo()
{
    ++m_ReportCount;
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        char line[kReportLineMax + 1];
        char item[kReportLineMax + 1];
        size_t len = 0;
        line[0] = '\0';
        std::snprintf(item, sizeof item, "Skt%d bad blocks= ",
                      static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
        LineAppend(line, sizeof line, len, item);
        if (!(active & (1u << s))) {
            LineAppend(line, sizeof line, len, "<disabled> ");
        } else {
            std::snprintf(item, sizeof item, "<%2d>", static_cast<int>(m_NumFound[s]));
            LineAppend(line, sizeof line, len, item);
            if (m_NumFound[s] > m_NumListed[s]) {
                std::snprintf(item, sizeof item, " found(only %2d listed)",
                              static_cast<int>(m_NumListed[s]));
                LineAppend(line, sizeof line, len, item);
            }
        }
        for (u32 i = 0; i < m_NumListed[s] && m_BadList_p[s]; ++i) {
            const int n = std::snprintf(item, sizeof item, " %d,",
                                        static_cast<int>(m_BadList_p[s][i].block));
            if (len + static_cast<size_t>(n) > static_cast<size_t>(kReportLineMax)) {
                m_ProgApi_p->EventLogPost(line);
                len = 0;
                line[0] = '\0';
            }
            LineAppend(line, sizeof line, len, item);
        }
        m_ProgApi_p->EventLogPost(line);
    }
}

int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, u8*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}
bool BadBlockMgr::FillBadBlocksWithZeros() { return false; }
bool BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return false; }
bool BadBlockMgr::HasSpecialBBmark() { return false; }
u16* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
void BadBlockMgr::ResetVariantBeforeBBScan() {}
u32 BadBlockMgr::GetNumBlocksPreProg() { return 0; }
int BadBlockMgr::GetPreProgBlock(u32, u32*) { return -1; }

void BadBlockMgr::BlockNumTranslate_Skip(u32 block, u32 out[4], u32 start)
{
    SkipTranslate(block, out, start, ActiveDUTMaskGet());
}

void BadBlockMgr::SkipTranslate(u32 block, u32 out[4], u32 start, u16 check_mask)
{
    for (int s = 0; s < kMaxSockets; ++s) {
        // Kept in 64 bits so that a result near the top of the range cannot wrap below
        // the device end.
        u64 result = block;
        u64 low = start;
        u32 n;
        do {
            n = 0;
            for (u32 i = 0; i < m_NumListed[s] && m_BadList_p[s]; ++i) {
                const u32 b = m_BadList_p[s][i].block;
                if (b >= low && b <= result)
                    ++n;
            }
            low = result + 1;
            result += n;
        } while (n != 0);
        out[s] = result > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(result);
        if (result >= m_dev_blocks && (check_mask & (1u << s)))
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
    }
}

void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 length, u8* dst, u8 width)
{
    if (!src) {
        ErrorRaise(553, __LINE__, BB_FILE, "wrong parameters 1\n");
        return;
    }
    if (!dst)
        dst = src;
    const u32 w = width ? width : m_BusWidth;
    if (length == 0)
        length = m_page_sz_bytes;
    if (w != 8 && w != 16 && w != 32) {
        ErrorRaise(553, __LINE__, BB_FILE, "wrong parameters 2\n");
        return;
    }
    const u32 group = w / 8;
    if (length % group) {
        ErrorRaise(553, __LINE__, BB_FILE, "wrong parameters A\n");
        return;
    }
    if (group == 1) {
        if (dst != src)
            std::memmove(dst, src, length);
        return;
    }
    // Reverse the bytes of every group; read before written, so in place works.
    for (u32 i = 0; i < length; i += group) {
        u8 bytes[4];
        for (u32 k = 0; k < group; ++k)
            bytes[k] = src[i + k];
        for (u32 k = 0; k < group; ++k)
            dst[i + k] = bytes[group - 1 - k];
    }
}

bool BadBlockMgr::BBMDisturbBlankCheck() { return false; }

void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 width)
{
    const u32 w = width ? width : m_BusWidth;
    if (words == 0)
        words = m_PageWords;
    if (w == 16) {
        std::memmove(dst, src, static_cast<size_t>(words) * 2);
    } else if (w == 8) {
        // The low byte of each big-endian bus word.
        for (u32 i = 0; i < words; ++i)
            dst[i] = src[2 * static_cast<size_t>(i) + 1];
    } else {
        ErrorRaise(553, __LINE__, BB_FILE, "BBTable_Flexmemcpy Error\n");
    }
}

int BadBlockMgr::BB_QueryStyle() { return 0; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, u16*, u16*) { return 0; }
u16 BadBlockMgr::BB_MarkAnalyzePageResult(int, int, u16*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, u16**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
bool BadBlockMgr::BB_GetBadBlockInfo(u8*) { return false; }
int BadBlockMgr::GetPIValue(u32*, u32) { return 0; }
int BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }
bool BadBlockMgr::NeedBBMStyleErase() { return false; }
u32 BadBlockMgr::ErrorBitsAllowedPerPage(int) { return 0xFFFFFFFFu; }
u32 BadBlockMgr::ErrorBitsAllowedPerSector(int block) { return ErrorBitsAllowedPerPage(block); }
u32 BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) { return 0xFFFFFFFFu; }

// ---- non-virtual services -----------------------------------------------------------------

bool BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file)
{
    s32 v = 0;
    if (m_ProgApi_p->SpecialFeatureGet(name, &v)) {
        *value = static_cast<u32>(v);
        return true;
    }
    char msg[256];
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
    ErrorRaise(553, line, file, msg);
    return false;
}

void BadBlockMgr::UserDataSizeCheck(u32 max_bytes)
{
    // Job string 18: the user-data image size in decimal; saturates as the target's
    // strtoul does.
    u32 provided = 0;
    if (const char* text = m_ProgApi_p->JobStringGet(18)) {
        const unsigned long long v = std::strtoull(text, nullptr, 10);
        provided = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v);
    }
    char msg[256];
    auto raise = [&](u16 line, const char* title, u32 size, u32 max) {
        std::snprintf(msg, sizeof msg, "%s (%d bytes provided, %d bytes max)", title,
                      static_cast<int>(size), static_cast<int>(max));
        ErrorRaise(41, line, BB_FILE, msg);
    };
    if (m_DieMaxSize == 0) {
        if (provided > max_bytes)
            raise(__LINE__, "User data image size exceeds maximum available size", provided,
                  max_bytes);
        return;
    }
    if (provided > m_DieMaxSize) {
        raise(__LINE__,
              "Whole user data image size exceeds whole maximum available size on the devic",
              provided, m_DieMaxSize);
        return;
    }
    const u32 die_image = m_DieImageEnd - m_DieImageStart;
    const u32 die_avail = m_DieEnd - m_DieStart;
    if (die_image > die_avail) {
        raise(__LINE__, "User data image size for the Die exceeds maximum available size on the Die",
              die_image, die_avail);
        return;
    }
    // The die's image must also fit what the scheme's layout holds.
    if (die_image > max_bytes)
        raise(__LINE__,
              "User data image size exceeds maximum available size on the Die for the "
              "requirement of the BadBlockScheme",
              die_image, max_bytes);
}

u32 BadBlockMgr::GetBadBlockTable(u32 socket, u32** table)
{
    if (!table) {
        ExcErrorMsg(32, __LINE__, BB_FILE, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (socket >= static_cast<u32>(kMaxSockets)) {
        ExcErrorMsg(32, __LINE__, BB_FILE, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    *table = m_BBTable_p;
    if (!m_BBTable_p || !m_BadList_p[socket])
        return 0;
    const u32 entries = m_blk_bad_max + 1;
    std::memset(m_BBTable_p, 0, static_cast<size_t>(entries) * sizeof(u32));
    const u32 listed = m_NumListed[socket] < entries ? m_NumListed[socket] : entries;
    for (u32 i = 0; i < listed; ++i)
        m_BBTable_p[i] = m_BadList_p[socket][i].block;
    return listed;
}

// ---- registry -------------------------------------------------------------------------------

int BadBlockMgr::AddBBScheme(BBQueryFunc query)
{
    if (iNumBBQEntries < kMaxBBSchemes) {
        BBQ_Ptrs[iNumBBQEntries] = query;
        return ++iNumBBQEntries;
    }
    dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
    return -1;
}

bool BadBlockMgr::QueryRecord(const BB_SCHEME_RECORD& record, BB_SUPPORT_QUERY_E what,
                              void** out)
{
    switch (what) {
    case BB_QUERY_NAME:
        *out = const_cast<char*>(record.name);
        return true;
    case BB_QUERY_UNIQUE_NUMBER:
        *out = reinterpret_cast<void*>(static_cast<uintptr_t>(record.number));
        return true;
    case BB_QUERY_FILE_NAME:
        *out = const_cast<char*>(record.file);
        return true;
    case BB_QUERY_CONSTRUCTOR:
        *out = reinterpret_cast<void*>(record.construct);
        return true;
    }
    return false;
}

namespace {

bool QueryNumber(BadBlockMgr::BBQueryFunc query, u32* number)
{
    void* out = nullptr;
    if (!query || !query(BadBlockMgr::BB_QUERY_UNIQUE_NUMBER, &out))
        return false;
    *number = static_cast<u32>(reinterpret_cast<uintptr_t>(out));
    return true;
}

} // namespace

int BadBlockMgr::GetAllBBSchemes()
{
    char buf[kDumpBufSize];
    size_t len = 0;
    buf[0] = '\0';
    auto append = [&](const char* text) {
        LineAppend(buf, sizeof buf, len, text);
        if (len >= kDumpFlushAt) {
            DbgPuts(buf);
            len = 0;
            buf[0] = '\0';
        }
    };
    append("Registered Bad Blocking schemes are:\n");
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BBQueryFunc query = BBQ_Ptrs[i];
        if (!query) {
            ExcErrorMsg(32, __LINE__, BB_FILE, "assert failed: fpQuery!=NULL");
            continue;
        }
        void* name = nullptr;
        void* number = nullptr;
        void* file = nullptr;
        void* construct = nullptr;
        char line[512];
        if (query(BB_QUERY_NAME, &name) && query(BB_QUERY_UNIQUE_NUMBER, &number) &&
            query(BB_QUERY_FILE_NAME, &file) && query(BB_QUERY_CONSTRUCTOR, &construct)) {
            std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          name ? static_cast<const char*>(name) : "",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(number)),
                          file ? static_cast<const char*>(file) : "");
        } else {
            std::snprintf(line, sizeof line, "Error querying BadBlocking Scheme\n");
        }
        append(line);
    }
    if (len)
        DbgPuts(buf);
    return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, char* selector)
{
    char option[100];
    const char* name = m_spec_func_BB_type;
    if (selector) {
        std::strncpy(option, selector, sizeof option - 1);
        option[sizeof option - 1] = '\0';
        name = option;
    }
    FlashProgAPI* host = params->prog_api;
    char msg[256];

    s32 value = 0;
    if (!host->SpecialFeatureGet(name, &value)) {
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
        host->ErrorRaise(553, __LINE__, BB_FILE, msg);
        return nullptr;
    }
    const u32 wanted = static_cast<u32>(value);

    BBQueryFunc chosen = nullptr;
    for (int i = 0; i < iNumBBQEntries && !chosen; ++i) {
        u32 number;
        if (QueryNumber(BBQ_Ptrs[i], &number) && number == wanted)
            chosen = BBQ_Ptrs[i];
    }
    if (!chosen) {
        char title[128];
        std::snprintf(title, sizeof title, "Unsupported %s", name);
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", title, static_cast<unsigned>(wanted));
        host->ErrorRaise(553, __LINE__, BB_FILE, msg);
        return nullptr;
    }

    void* scheme_name = nullptr;
    if (!chosen(BB_QUERY_NAME, &scheme_name) || !scheme_name) {
        host->ErrorRaise(553, __LINE__, BB_FILE, "Error querying BadBlocking Scheme");
        return nullptr;
    }
    char line[kReportLineMax + 1];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s",
                  static_cast<const char*>(scheme_name));
    host->EventLogPost(line);

    void* construct = nullptr;
    if (chosen(BB_QUERY_CONSTRUCTOR, &construct) && construct)
        return reinterpret_cast<BBConstructFunc>(construct)(params);
    host->ErrorRaise(553, __LINE__, BB_FILE, "Error constructing BadBlocking Scheme");
    return nullptr;
}

bool BadBlockMgr::GetBBSchemeCallBack(int number, BBQueryFunc* out)
{
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        u32 n;
        if (QueryNumber(BBQ_Ptrs[i], &n) && n == static_cast<u32>(number)) {
            *out = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFunc query, const char** name)
{
    *name = nullptr;
    void* out = nullptr;
    if (!query || !query(BB_QUERY_NAME, &out) || !out)
        return false;
    *name = static_cast<const char*>(out);
    return true;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFunc query, BB_SCHEME_PARAMS* params,
                                   BadBlockMgr** out)
{
    void* construct = nullptr;
    if (!query || !query(BB_QUERY_CONSTRUCTOR, &construct))
        return false;
    if (!construct)
        return false;
    *out = reinterpret_cast<BBConstructFunc>(construct)(params);
    return true;
}
