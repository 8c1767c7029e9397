#include "badblock/controller/ImxFcbDbbt.h"

#include <cstring>

#include "badblock/ImxBch8.h"
#include "badblock/SkipShared.h"
#include "framework/LM_Phapi.h"

namespace {

const u8 kDbbtSig[4] = {'D', 'B', 'B', 'T'};
// The ECC of a zero chunk with 0xFF in byte 463: the encoder's known answer.
const u8 kKnownEcc[kImxBch8Ecc] = {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7, 0xBD, 0x28, 0x20, 0x22, 0x28, 0x92};
constexpr u32 kKnownByte = 463;
constexpr u32 kListFirst = 18; // first list entry
constexpr u32 kFcbParityAt = 524;
constexpr u32 kFcbCovered = 512; // parity bytes, of bytes 12 ..
constexpr u32 kFcbPageMin = kFcbParityAt + kFcbCovered;

void Put32(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

u32 Get32(const u8* p) { return p[0] | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

u8 Bit(u8 d, int i) { return static_cast<u8>((d >> i) & 1u); }

} // namespace

void ComputeCheckSum_IMX28(const u8* page, u8* out, u32 offset, u32 length)
{
    u32 sum = 0;
    for (u32 i = 0; i < length; ++i)
        sum += page[offset + i];
    Put32(out, ~sum);
}

u8 ImxFcbParity(u8 d)
{
    const u8 p0 = Bit(d, 6) ^ Bit(d, 5) ^ Bit(d, 3) ^ Bit(d, 2);
    const u8 p1 = Bit(d, 7) ^ Bit(d, 5) ^ Bit(d, 4) ^ Bit(d, 2) ^ Bit(d, 1);
    const u8 p2 = Bit(d, 7) ^ Bit(d, 6) ^ Bit(d, 5) ^ Bit(d, 1) ^ Bit(d, 0);
    const u8 p3 = Bit(d, 7) ^ Bit(d, 4) ^ Bit(d, 3) ^ Bit(d, 0);
    const u8 p4 = Bit(d, 6) ^ Bit(d, 4) ^ Bit(d, 3) ^ Bit(d, 2) ^ Bit(d, 1) ^ Bit(d, 0);
    return static_cast<u8>(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

ImxFcbDbbt::ImxFcbDbbt(BB_SCHEME_CTOR_PARAMS, const ImxSchemeKind& kind)
    : GmpfFrame(BB_SCHEME_CTOR_ARGS), m_Kind(kind)
{
    static const QmpOptionForm kWithAttributes = {"QMP Partition", 1, true, QMP_ATTR_MANDATORY};
    m_QmpShortage = kQmpShortDut;
    m_GmpfTables = 0;
    m_AlgDebug = 1;
    if (kind.attributes)
        m_GmpfForm = &kWithAttributes;
    std::memset(m_Boot.signature, 0xFF, sizeof m_Boot.signature);
}

ImxFcbDbbt::~ImxFcbDbbt()
{
    auto release = [this](u8*& p) {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    };
    for (int s = 0; s < kMaxSockets; ++s) {
        release(m_Header[s]);
        release(m_List[s]);
    }
    release(m_Template);
    // The code needs no buffers of its own: bit 6 alone.
    BBEventLogf(m_Kind.dtorLine, 0x40u);
}

void ImxFcbDbbt::GmpfBanner()
{
    auto get = [this](const char* name, u32& value) {
        s32 v = 0;
        if (m_ProgApi_p->SpecialFeatureGet(name, &v))
            value = static_cast<u32>(v);
    };
    s32 v = 0;
    m_ProgApi_p->SpecialFeatureGet("BBT Enabled", &v); // read, no effect
    ReadDebug();
    get("iMX FW Starting Block #", m_Boot.fwStart);
    get("iMX FCB Copies", m_Boot.fcbCopies);
    get("iMX DBBT Create?", m_Boot.dbbtCreate);
    get("iMX DBBT Copies (if enabled)", m_Boot.dbbtCopies);
    get("iMX DBBT Starting Page #", m_Boot.dbbtPage);
    get("iMX DBBT last partition included in DBBT", m_Boot.lastPartition);
    get("ChipID-Programming", m_Boot.chipIdProg);
    get("ChipID-Sector", m_Boot.chipIdSector);
    char* sig = nullptr;
    if (m_ProgApi_p->SpecialFeatureStrGet("SIGNATURE", &sig) && sig) {
        // The host owns the string: at most 32 bytes up to its end, the rest 0xFF.
        const size_t len = strnlen(sig, sizeof m_Boot.signature);
        std::memset(m_Boot.signature, 0xFF, sizeof m_Boot.signature);
        std::memcpy(m_Boot.signature, sig, len);
        const u8* b = m_Boot.signature;
        if (b[0] != 0xFF)
            BBEventLogf("BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x",
                        static_cast<int>(m_Boot.chipIdSector), b[0], b[1], b[2], b[30]);
        if (m_Boot.chipIdProg != 0)
            m_Boot.chipIdProg = 2;
    }
    BBEventLogf(m_Kind.built, __DATE__, __TIME__, static_cast<int>(m_Boot.fwStart),
                static_cast<unsigned>(m_Boot.fcbCopies), static_cast<unsigned>(m_Boot.dbbtCopies),
                static_cast<unsigned>(m_Boot.dbbtCreate), static_cast<int>(m_Boot.chipIdProg),
                static_cast<int>(m_Boot.chipIdSector), static_cast<int>(m_AlgDebug));
}

void ImxFcbDbbt::GmpfPartitionLine(u32 n, const char* why)
{
    const QmpPartition& p = m_Part[n];
    const int dev = static_cast<int>(m_dev_blocks);
    if (std::strcmp(why, "Partition End Address exceeds device size.") == 0)
        BBEventLogf("Partition Table Error: Partition End Address exceeds device size %x  %d %d ",
                    static_cast<unsigned>(n), dev, static_cast<int>(p.m_PartEnd));
    else if (std::strcmp(why, "Partition Start address exceeds end address.") == 0)
        BBEventLogf("Partition Table Error: Partition Start address exceeds end address %x  %d %d %d",
                    static_cast<unsigned>(n), dev, static_cast<int>(p.m_PartStart),
                    static_cast<int>(p.m_PartEnd));
    else if (std::strcmp(why, m_GmpfLengthText) == 0)
        BBEventLogf("Partition Table Error: Partition length exceeds partition size %x  %d %d %d",
                    static_cast<unsigned>(n), dev, static_cast<int>(p.m_PartStart),
                    static_cast<int>(p.m_PartEnd));
}

bool ImxFcbDbbt::GmpfCheckTables()
{
    if (m_Boot.lastPartition > kQmpPartitions)
        return QmpRefuseOption("iMX DBBT last partition included in DBBT", "names no partition (1 to 16).");
    m_LastEnd = m_Boot.lastPartition ? m_Part[m_Boot.lastPartition - 1].m_PartEnd : 0;
    auto alloc = [this](u8*& p) {
        if (!p)
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
        if (!p) {
            QmpError(553, __LINE__, "Malloc is not successful.");
            return false;
        }
        return true;
    };
    for (int s = 0; s < kMaxSockets; ++s)
        if (!alloc(m_Header[s]) || !alloc(m_List[s]))
            return false;
    if (!alloc(m_Template))
        return false;
    std::memset(m_Template, 0, m_page_sz_bytes);
    if (m_Boot.dbbtCreate == 0)
        return true;
    const u64 page = m_Kind.dbbtAtStartPage ? u64(m_Boot.dbbtPage)
                                            : u64(m_Boot.fcbCopies) * m_PagesPerBlock;
    const u64 offset = page * m_page_sz_bytes;
    fc_printf("%s::Initialize: loading %d bytes from offset %08X\n", m_Kind.className,
              static_cast<int>(m_page_sz_bytes), static_cast<unsigned>(offset));
    void* into = m_Template;
    if (m_page_sz_bytes < kListFirst || offset > 0xFFFFFFFFu ||
        m_ProgApi_p->ImageBufGet(static_cast<u32>(offset), &into, m_page_sz_bytes) < m_page_sz_bytes) {
        QmpError(553, __LINE__, "ImageBufGet failed");
        return false;
    }
    if (std::memcmp(m_Template + 14, kDbbtSig, 4) != 0) {
        QmpError(553, __LINE__, "Image: DBBT signature incorrect");
        return false;
    }
    return true;
}

void ImxFcbDbbt::GmpfSelectTables()
{
    // The boot partitions keep every block in place: all of them stay selected. Only the
    // skipping partitions lose the blocks past their data.
    for (u32 n = 0; n < 2; ++n) {
        const QmpPartition& p = m_Part[n];
        if (p.Used() && QmpRuleOf(n).map == QMP_MAP_KEEP)
            for (u64 b = p.m_PartStart; b <= p.m_PartEnd && b < m_dev_blocks; ++b)
                m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 1);
    }
    if (m_Boot.chipIdProg == 0)
        return;
    m_ProgApi_p->SectorSelSet(1, m_Boot.chipIdSector, 1);
    BBEventLogf("iMX28 - Enabled CHIP_ID Block: %d", static_cast<int>(m_Boot.chipIdSector));
}

QmpPartRule ImxFcbDbbt::QmpRuleOf(u32 index)
{
    if (index == 0 || (index == 1 && m_Boot.dbbtCreate != 0))
        return QmpPartRule{QMP_MAP_KEEP, QMP_SHORT_ROOM, "Not enough good blocks in partition %d on DUT%d \n", 0};
    return QmpPartRule{QMP_MAP_SKIP, QMP_SHORT_RESERVE, kQmpShortDut, 0};
}

bool ImxFcbDbbt::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed) {
        QmpClearMaps();
        return failed;
    }
    ReadDebug();
    m_Programming = false;
    m_Once = 0;
    QmpMapByRules(m_Part, kQmpPartitions, true);
    for (int s = 0; s < kMaxSockets && m_AlgDebug != 0; ++s) {
        for (u32 p = 0; p < 2 && p < kQmpPartitions; ++p) {
            const QmpPartition& part = m_Part[p];
            if (!part.Used() || QmpRuleOf(p).map != QMP_MAP_KEEP)
                continue;
            for (u32 i = 0; m_BadList_p[s] && i < m_NumListed[s] && i <= m_blk_bad_max; ++i) {
                const u32 b = m_BadList_p[s][i].block;
                if (b >= part.m_PartStart && b <= part.m_PartEnd)
                    BBEventLogf("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", 4 - s,
                                static_cast<int>(p), static_cast<int>(i + 1), static_cast<int>(b),
                                static_cast<int>(b), static_cast<int>(part.m_PartEnd));
            }
        }
    }
    CreateDBBTPage();
    if (m_AlgDebug > 1) {
        m_GmpfNotUsedLines = true;
        const u16 active = ActiveDUTMaskGet();
        for (int s = 3; s >= 0; --s)
            if (active & (1u << s))
                for (u32 n = 0; n < m_MaxPartitions; ++n)
                    PrintPartitionTable(s, n);
        for (int s = 3; s >= 0; --s)
            PrintMappedBlocks(s);
    }
    return false;
}

u32 ImxFcbDbbt::DbbtCount(int s) const
{
    u32 listed = m_NumListed[s];
    if (listed > m_blk_bad_max)
        listed = m_blk_bad_max;
    if (!m_BadList_p[s])
        return 0;
    if (m_Boot.lastPartition == 0)
        return listed;
    u32 c = 0;
    for (u32 i = 0; i < listed; ++i)
        if (m_BadList_p[s][i].block <= m_LastEnd)
            ++c;
    return c;
}

void ImxFcbDbbt::BuildHeader(int s, u32 n)
{
    u8* h = m_Header[s];
    std::memcpy(h, m_Template, m_page_sz_bytes);
    if (std::memcmp(h + 14, kDbbtSig, 4) != 0) {
        QmpError(552, __LINE__, "DBBT->ECC Signature error!");
        return;
    }
    if (m_Kind.form == IMX_DBBT_IMX28) {
        Put32(h + 22, n);
        Put32(h + 26, (4 * n) / 2048 + 1);
        ComputeCheckSum_IMX28(h, h + 10, 14, 508);
    } else {
        Put32(h + 10, 0);
        const u8 one[4] = {0, 0, 0, 1};
        std::memcpy(h + 18, one, 4);
        const u32 main = m_mainarea_sz_bytes ? m_mainarea_sz_bytes : 1;
        Put32(h + 26, static_cast<u32>((u64(4) * n + main - 1) / main));
    }
    ImxBch8Page(h, m_page_sz_bytes);
    const u32 chunks = m_page_sz_bytes / kImxBch8Chunk;
    if (m_Once == 0 && chunks > 0) {
        m_Once = 1;
        const u8* e = h + ImxBch8ChunkAt(chunks - 1) + kImxBch8Chunk;
        BBEventLogf("DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
                    0, h[10], h[11], h[12], h[13], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9],
                    e[10], e[11], e[12]);
    }
    if (m_dev_word_size == 2)
        SwapEndianBuff(h, m_page_sz_bytes);
}

void ImxFcbDbbt::BuildList(int s, u32 n)
{
    u8* l = m_List[s];
    const bool imx6 = m_Kind.form == IMX_DBBT_IMX6;
    std::memset(l, imx6 ? 0xFF : 0x00, m_page_sz_bytes);
    if (imx6 && n == 0)
        return;
    std::memset(l + 1, 0xFF, 9);
    l[0] = 0x00;
    if (m_mainarea_sz_bytes < m_page_sz_bytes)
        l[m_mainarea_sz_bytes] = 0xFF;
    Put32(l + 10, 0);
    Put32(l + 14, n);
    for (u32 i = 0; i < n; ++i)
        Put32(l + kListFirst + 4 * i, m_BadList_p[s][i].block);
    ImxBch8Page(l, m_page_sz_bytes);
    if (m_dev_word_size == 2)
        SwapEndianBuff(l, m_page_sz_bytes);
}

void ImxFcbDbbt::CreateDBBTPage()
{
    for (bool& held : m_DbbtHeld)
        held = false;
    if (m_Boot.dbbtCreate == 0 || !m_Template)
        return;
    // The encoder against its known answer.
    u8 chunk[kImxBch8Chunk] = {};
    chunk[kKnownByte] = 0xFF;
    u8 ecc[kImxBch8Ecc];
    BCH_8bits_m13(chunk, ecc, kImxBch8Chunk);
    if (std::memcmp(ecc, kKnownEcc, sizeof ecc) != 0) {
        QmpError(552, __LINE__, "DBBT->ECC Generation error!");
        return;
    }
    // The list entries end where chunk 0's ECC begins.
    const u64 room = (u64(ImxBch8ChunkAt(0)) + kImxBch8Chunk - kListFirst) / 4;
    const u64 fit = m_page_sz_bytes > kListFirst ? (u64(m_page_sz_bytes) - kListFirst) / 4 : 0;
    const u64 most = room < fit ? room : fit;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!m_Header[s] || !m_List[s])
            continue;
        const u32 n = DbbtCount(s);
        if (n > most) {
            BBEventLogf("DBBT cannot hold %d bad blocks on DUT%d", static_cast<int>(n), 4 - s);
            m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
            continue;
        }
        BuildHeader(s, n);
        BuildList(s, n);
        m_DbbtHeld[s] = true;
    }
}

bool ImxFcbDbbt::DbbtArea(u32* first, u32* end, u64* header, u64* list) const
{
    *first = m_Kind.dbbtAtStartPage ? 0 : m_Boot.fcbCopies;
    *end = m_Boot.fwStart < m_dev_blocks ? m_Boot.fwStart : m_dev_blocks;
    *header = m_Kind.dbbtAtStartPage ? u64(m_Boot.dbbtPage) : 0;
    *list = *header + 4;
    return *first < *end && *list < m_PagesPerBlock;
}

void ImxFcbDbbt::FcbCheck(u32 block, u32 page, const u8* image)
{
    if (m_page_sz_bytes < kFcbPageMin)
        return;
    u8 out[4];
    ComputeCheckSum_IMX28(image, out, 16, 508);
    if (std::memcmp(out, image + 12, 4) != 0)
        return;
    m_Programming = true;
    const unsigned size = m_page_sz_bytes;
    BBEventLogf("FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", static_cast<int>(block),
                static_cast<int>(page), size, out[0], out[1], out[2], out[3]);
    for (u32 i = 0; i < kFcbCovered; ++i) {
        const u8 want = ImxFcbParity(image[12 + i]);
        if (want != image[kFcbParityAt + i]) {
            BBEventLogf("FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", static_cast<int>(block),
                        static_cast<int>(page), size, image[kFcbParityAt + i], want);
            QmpError(552, __LINE__, "FCB ECC error in Image!");
            return;
        }
    }
    BBEventLogf("FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", static_cast<int>(block),
                static_cast<int>(page), size);
}

void ImxFcbDbbt::ChipIdPage(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4])
{
    const u8* sig = m_Boot.signature;
    BBEventLogf("CHIP-ID - blk: %d %d %x %x %x", static_cast<int>(block), static_cast<int>(m_Boot.chipIdProg), sig[0],
                sig[1], 0u);
    const u8* host = data[0];
    const u16 active = ActiveDUTMaskGet();
    const u32 chunks = m_page_sz_bytes / kImxBch8Chunk;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* buf = m_PageBuf[s];
        if (!(active & (1u << s)) || !buf || m_page_sz_bytes < 42)
            continue;
        std::memcpy(buf, host, m_page_sz_bytes);
        if (sig[0] != 0xFF || sig[1] != 0xFF)
            std::memcpy(buf, sig, 32);
        bool any = false;
        for (u32 i = 0; i < 32; ++i)
            any = any || buf[i] != 0xFF;
        if (any) {
            BBEventLogf("CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X", static_cast<int>(block),
                        static_cast<int>(page), 10, buf[0], buf[1], buf[2], buf[3]);
            std::memmove(buf + 10, buf, 32);
            std::memset(buf, 0xFF, 10);
            ImxBch8Page(buf, m_page_sz_bytes);
            ++m_Once;
            u8 e[kImxBch8Ecc] = {};
            if (chunks > 0 && ImxBch8ChunkAt(chunks) <= m_page_sz_bytes)
                std::memcpy(e, buf + ImxBch8ChunkAt(chunks - 1) + kImxBch8Chunk, sizeof e);
            const u8* d = buf + 10;
            BBEventLogf("CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  "
                        "%2X%2X%2X%2X %2X ",
                        static_cast<int>(block), static_cast<int>(page), d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                        d[7], d[8], d[9], d[10], d[11], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9],
                        e[10], e[11], e[12]);
        }
        if (m_dev_word_size == 2)
            SwapEndianBuff(buf, m_page_sz_bytes);
        data[s] = buf;
    }
}

void ImxFcbDbbt::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (!data[0])
        return;
    if (block < m_Boot.fwStart) {
        if (page == 0 && block < m_Boot.fcbCopies && (block == 0 || m_Kind.fcbEveryBlock))
            FcbCheck(block, page, data[0]);
        u32 first = 0, end = 0;
        u64 header = 0, list = 0;
        if (m_Boot.dbbtCreate != 0 && DbbtArea(&first, &end, &header, &list) && block >= first && block < end &&
            (page == header || page == list)) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = m_DbbtHeld[s] ? (page == header ? m_Header[s] : m_List[s]) : nullptr;
        }
    } else if (block == m_Boot.chipIdSector && page == 0 && m_Programming && m_Boot.chipIdProg != 0) {
        ChipIdPage(block, page, mode, data);
    }
    // A bad block that the image block stays on takes no page on that socket.
    for (int s = 0; s < kMaxSockets; ++s) {
        const u32 phys = m_BlockMap[s] ? m_BlockMap[s][block] : block;
        if (phys != kQmpUnused && !(phys < m_dev_blocks && BBIsListed(*this, s, phys)))
            continue;
        mode = DATA_MODE_PER_SOCKET;
        data[s] = nullptr;
        if (m_AlgDebug != 0 && page == 0 && block < m_Boot.fwStart)
            BBEventLogf("PageDataGet-Device bad block igored DUT %x block: %x", 4 - s, static_cast<unsigned>(block));
    }
}

// ---- table scan ------------------------------------------------------------------------------

int ImxFcbDbbt::BB_InitialHandleBBMark()
{
    m_HeadersFound = -1;
    for (bool& seen : m_HeaderSeen)
        seen = false;
    return m_Scan.Start();
}

int ImxFcbDbbt::BB_TableGetNumPages()
{
    u32 first = 0, end = 0;
    u64 header = 0, list = 0;
    return DbbtArea(&first, &end, &header, &list) ? static_cast<int>(2 * (end - first)) : 0;
}

int ImxFcbDbbt::BB_TableQueryPage(int index, int& block, int& page)
{
    u32 first = 0, end = 0;
    u64 header = 0, list = 0;
    if (index < 0 || !DbbtArea(&first, &end, &header, &list))
        return 0;
    const u64 b = u64(first) + static_cast<u32>(index) / 2;
    if (b >= end)
        return 0;
    block = static_cast<int>(b);
    page = static_cast<int>(index % 2 ? list : header);
    if (m_AlgDebug > m_Kind.scanLineLevel + 1)
        BBEventLogf("TableQuery  pI, bchkI, pchkI  %d %d %d", index, block, page);
    return 1;
}

int ImxFcbDbbt::BB_TableAnalyzeResult(int index, u16** data)
{
    int block = 0, page = 0;
    if (!BB_TableQueryPage(index, block, page))
        return 0;
    const bool isList = index % 2 != 0;
    const bool imx6 = m_Kind.form == IMX_DBBT_IMX6;
    u32 most = m_blk_bad_max < kImxDbbtMaxEntries ? m_blk_bad_max : kImxDbbtMaxEntries;
    const u64 fit = m_page_sz_bytes > kListFirst ? (u64(m_page_sz_bytes) - kListFirst) / 4 : 0;
    if (fit < most)
        most = static_cast<u32>(fit);
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || !data || !data[s] || !m_PageBuf[s] || m_Scan.IsFound(s))
            continue;
        u8* p = m_PageBuf[s];
        m_Scan.ReadPage(*this, data[s], p);
        if (!isList) {
            m_HeaderSeen[s] = std::memcmp(p + 14, kDbbtSig, 4) == 0;
            if (m_HeaderSeen[s] && m_AlgDebug > m_Kind.scanLineLevel)
                BBEventLogf("DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", 4 - s, index, 0u,
                            static_cast<unsigned>(Get32(p + 22)));
            continue;
        }
        if (!m_HeaderSeen[s])
            continue;
        m_HeaderSeen[s] = false;
        bool erased = true;
        for (u32 i = 0; i < m_page_sz_bytes && erased; ++i)
            erased = p[i] == 0xFF;
        const u32 count = imx6 && erased ? 0 : Get32(p + 14);
        // A count the page cannot hold is no list.
        if (count > most)
            continue;
        for (u32 k = 0; k < count; ++k)
            m_Scan.Mark(Get32(p + kListFirst + 4 * k), s); // blocks past the device are ignored
        m_Scan.Found(s, static_cast<u32>(block), index);
        ++m_HeadersFound;
        BBEventLogf("DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", 4 - s, index, static_cast<unsigned>(count));
    }
    return 1;
}

bool ImxFcbDbbt::BB_GetBadBlockInfo(u8* map)
{
    if (!map || m_HeadersFound < 0)
        return false;
    // A DBBT of the first partitions only does not list every bad block.
    if (m_Boot.lastPartition != 0)
        return false;
    const u16 active = ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)) || m_Scan.IsFound(s))
            continue;
        BBEventLogf("Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", 4 - s, 1u << s,
                    static_cast<unsigned>(m_HeadersFound));
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0x4242, 1);
        // The failed socket takes the map as it stands (no block of its own marked).
        m_Scan.Found(s, BBTableScan::kNone - 1, -1);
    }
    return m_Scan.Finish(*this, map, BBTableScan::END_EVERY_FOUND);
}
