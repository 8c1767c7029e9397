// Scheme 232: the MediaTek RZP layout taken from the image's own "IM" header. Image block 0
// describes the boot images, the code and FS images and a control table of physical
// blocks; every image block is mapped per socket, the boot-layout, control-block, list,
// space and mapping-table pages carry the socket's numbers, every page goes out in
// 528-byte sector form with a fresh 4-bit BCH code on the pages built here, and image
// block 0 becomes a re-mark page on the highest good block, by which devices programmed
// before are recognised.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/BchEngine.h"
#include "badblock/SkipShared.h"
#include "badblock/ftl/MtkShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kHeaderBytes = 48;
constexpr u32 kRecordBytes = 16;
constexpr u32 kSectorBytes = 528;
constexpr u32 kMaxFsRegions = 1024;

constexpr u32 FLAG_MAPTABLE = 0x01;
constexpr u32 FLAG_FS = 0x04;
constexpr u32 FLAG_UIMAGE = 0x10;
constexpr u32 FLAG_KEEP_PAGE0 = 0x20;
constexpr u32 FLAG_MAPTABLE_SWAP = 0x40;
constexpr u32 FLAG_BIMAGE = 0x80;

const char kNotEnough[] = "Not enough blocks on SKT %d \n";
const char kImError[] = "IM File Error.\n";
const char kRemarkDefault[] = "REMARKED BLOCK";
const char kFile[] = "..\\BBMgr_MTK_RZP_V310";

// The sector code: GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 4, 52 parity bits.
using SectorGen = bch::Generator<13, 0x201B, 4>;

// The code of one 528-byte sector in device byte order: the message is spare bytes 7 .. 0
// then data bytes 511 .. 0, bit 7 of each the higher coefficient; R = M x^52 mod g goes
// to spare bytes 8 .. 13 (x^0 .. x^47, low coefficient first) and bits 0..3 of spare 14.
void SectorCode(u8* sector)
{
    bch::Remainder r(bch::RowsOf<SectorGen>::table);
    u8 msg[520];
    for (u32 i = 0; i < 520; ++i)
        msg[i] = sector[519 - i];
    r.FeedMsbFirst(msg, sizeof msg);
    for (u32 k = 0; k < 6; ++k)
        sector[520 + k] = r.CoefficientsByte(static_cast<s32>(8 * k));
    sector[526] = static_cast<u8>((sector[526] & 0xF0) | (r.CoefficientsByte(48) & 0x0F));
}

struct TImage {
    u32 first;
    u32 blocks;
    u32 flags;
    u32 limit;
};

// Three page numbers of a placed image.
struct Remap {
    u32 first;
    u32 end;
    u32 last;
};

struct FsRegion {
    u32 first;      // image block of the region record
    u32 image;      // FS image index
    u32 tableBlocks;
    u32* list;      // PhysicalBlkNum entries
    MtkRegionRecord rec;
    u8* table[4];   // per socket: the mapping-table pages (main + spare)
};

} // namespace

class BBMgr_MTK_RZP_V310 : public BBMgr_Qualcomm
{
public:
    explicit BBMgr_MTK_RZP_V310(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgr_MTK_RZP_V310: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_RZP_V310>(params); }
    ~BBMgr_MTK_RZP_V310() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return 1; }
    int BB_MarkQueryPage(int index, int block, int& page, u16* compare, u16* mask) override;
    u16 BB_MarkAnalyzePageResult(int index, int block, u16* result) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    bool BB_GetBadBlockInfo(u8* map) override;

private:
    static constexpr u32 BI_OFFSET[2] = {512, 512};

    bool Refuse(u16 line, const char* message)
    {
        ErrorRaise(553, line, kFile, message);
        return false;
    }
    template <class T>
    bool HostAlloc(T*& p, u64 bytes, u8 fill, u16 line)
    {
        if (p)
            return true;
        void* mem = bytes && bytes <= 0xFFFFFFFFull ? m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)) : nullptr;
        if (!mem) {
            BBAllocRefused(*this, bytes, line, kFile);
            return false;
        }
        std::memset(mem, fill, static_cast<size_t>(bytes));
        p = static_cast<T*>(mem);
        return true;
    }
    template <class T>
    void HostFree(T*& p)
    {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }

    u64 BlockBytes() const { return static_cast<u64>(m_PagesPerBlock) * m_page_sz_bytes; }
    u64 BlockMain() const { return static_cast<u64>(m_PagesPerBlock) * m_mainarea_sz_bytes; }
    // Image bytes [offset, offset + size) into buf, in device byte order (pairs swapped on
    // a 16-bit bus); mainOnly gathers the main areas only.
    bool GetImageData(u64 offset, u8* buf, u32 size, bool mainOnly, u16 line);
    bool GetWords(u64 offset, u32* out, u32 count, bool mainOnly, u16 line);
    // The image reaches byte `end` - 1.
    bool ImageReaches(u64 end);
    bool RangeOk(u64 first, u64 blocks);

    bool ReadHeader();
    bool ReadTables();
    bool FsScan();
    bool Place(int s, bool* accepted);
    bool Over(int s, const TImage& img, bool* accepted);
    bool NotEnough(int s, bool* accepted)
    {
        *accepted = BBSocketFailValuef(*this, s, 1, kNotEnough, static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
        return false;
    }
    bool Take(int s, u32 image, u32 phys, u32 index)
    {
        if (image >= m_dev_blocks || phys >= m_dev_blocks)
            return false;
        m_dwBlockMap[s][image] = phys;
        m_FileIndex[s][image] = index;
        m_BlockUsed[s][phys] = 1;
        return true;
    }
    bool Used(int s, u32 phys) const { return phys >= m_dev_blocks || m_BlockUsed[s][phys]; }
    bool MakeBootRemapTable(int s, bool* accepted);
    bool MakeCodeRemapTable(int s, bool* accepted);
    bool MakeFSRemapTable(int s, bool* accepted);
    void Table16(FsRegion& g, int s, u64 at, u16 v);

    // Page builders over a page in image (bus) order; fields in device byte order.
    void Put32(u8* page, u32 at, u32 v) const
    {
        const u32 x = m_dev_word_size == 2 ? 1 : 0;
        for (u32 k = 0; k < 4; ++k)
            page[(at + k) ^ x] = static_cast<u8>(v >> (8 * k));
    }
    u32 Get32(const u8* page, u32 at) const
    {
        const u32 x = m_dev_word_size == 2 ? 1 : 0;
        u32 v = 0;
        for (u32 k = 0; k < 4; ++k)
            v |= static_cast<u32>(page[(at + k) ^ x]) << (8 * k);
        return v;
    }
    bool BuildPage(int s, u32 block, u32 page, u8* buf);
    void FillSpace(int s, u8* buf);
    void ConvertFormat(const u8* src, u8* dst) const;
    void SectorEncode(u8* page);

    u32 m_ImHeader[12] = {};
    u32 m_BootCnt = 0;
    u32 m_ImageCnt = 0;
    TImage* m_BootImages = nullptr;
    TImage* mImage = nullptr;
    u32 m_codeImageCnt = 0;
    u32 m_fsImageCnt = 0;
    s32 m_BImageIndex = -1;
    u32 m_normalCBRBlockCount = 0;
    u32 m_ctrlSize = 0;
    u32* m_phyBlkIdx = nullptr;
    u8* m_MarkGood = nullptr;
    u8* m_MarkRemark = nullptr;
    char m_RemarkPattern[64] = {};
    u16 m_GoodBI[2] = {0xFFFF, 0x1234};
    u32* m_dwBlockMap[4] = {};
    u32* m_FileIndex[4] = {};
    u8* m_BlockUsed[4] = {};
    u8* m_PageBuf[4] = {};
    u8* m_WorkPage = nullptr;
    Remap* m_BootRemap[4] = {};
    Remap* m_CodeRemap[4] = {};
    u32 m_BrlytWord0[4] = {};
    u32 m_BrlytWord1[4] = {};
    u32 m_ListWord0[4] = {};
    u32 m_ListWord1[4] = {};
    u32 m_ListWord2[4] = {};
    FsRegion* m_Regions = nullptr;
    u32 m_RegionCnt = 0;
    u32* m_FsDataSize[4] = {};
};

constexpr u32 BBMgr_MTK_RZP_V310::BI_OFFSET[2];

BBMgr_MTK_RZP_V310::~BBMgr_MTK_RZP_V310()
{
    BBMapsFree(*this, m_dwBlockMap);
    BBMapsFree(*this, m_FileIndex);
    BBMapsFree(*this, m_FsDataSize);
    for (int s = 0; s < kMaxSockets; ++s) {
        HostFree(m_BlockUsed[s]);
        HostFree(m_PageBuf[s]);
        HostFree(m_BootRemap[s]);
        HostFree(m_CodeRemap[s]);
    }
    if (m_Regions) {
        for (u32 r = 0; r < m_RegionCnt; ++r) {
            HostFree(m_Regions[r].list);
            for (int s = 0; s < kMaxSockets; ++s)
                HostFree(m_Regions[r].table[s]);
        }
    }
    HostFree(m_Regions);
    HostFree(m_BootImages);
    HostFree(mImage);
    HostFree(m_phyBlkIdx);
    HostFree(m_MarkGood);
    HostFree(m_MarkRemark);
    HostFree(m_WorkPage);
}

// ---- image reads ------------------------------------------------------------------------------

bool BBMgr_MTK_RZP_V310::GetImageData(u64 offset, u8* buf, u32 size, bool mainOnly, u16 line)
{
    if (offset >= static_cast<u64>(m_dev_blocks) * BlockBytes() || !buf || size == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(buf)), static_cast<int>(size));
        return Refuse(line, "Invalid parameter for GetImageData.\n");
    }
    u64 at = offset;
    u32 got = 0;
    while (got < size) {
        u32 n = size - got;
        if (mainOnly) {
            const u32 in = static_cast<u32>(at % m_page_sz_bytes);
            const u32 left = in < m_mainarea_sz_bytes ? m_mainarea_sz_bytes - in : 0;
            if (left == 0) {
                at += m_page_sz_bytes - in;
                continue;
            }
            n = n < left ? n : left;
        }
        if (!ImageReaches(at + n))
            return Refuse(line, kImError);
        void* dst = buf + got;
        if (m_ProgApi_p->ImageBufGet(static_cast<u32>(at), &dst, n) != n)
            return Refuse(line, "Size unmatch.\n");
        if (dst != buf + got)
            std::memmove(buf + got, dst, n);
        got += n;
        at += n;
    }
    if (m_dev_word_size == 2)
        for (u32 i = 0; i + 1 < size; i += 2)
            std::swap(buf[i], buf[i + 1]);
    return true;
}

bool BBMgr_MTK_RZP_V310::GetWords(u64 offset, u32* out, u32 count, bool mainOnly, u16 line)
{
    if (static_cast<u64>(count) * 4 > 0xFFFFFFFFull)
        return Refuse(line, kImError);
    u8* raw = reinterpret_cast<u8*>(out);
    if (!GetImageData(offset, raw, count * 4, mainOnly, line))
        return false;
    for (u32 i = 0; i < count; ++i)
        out[i] = LeLoad32(raw + 4 * i);
    return true;
}

bool BBMgr_MTK_RZP_V310::ImageReaches(u64 end)
{
    if (end == 0 || end > 0x100000000ull || end > static_cast<u64>(m_dev_blocks) * BlockBytes())
        return false;
    u8 probe = 0;
    void* dst = &probe;
    return m_ProgApi_p->ImageBufGet(static_cast<u32>(end - 1), &dst, 1) == 1;
}

bool BBMgr_MTK_RZP_V310::RangeOk(u64 first, u64 blocks)
{
    if (blocks == 0)
        return first <= m_dev_blocks;
    return first + blocks <= m_dev_blocks && ImageReaches((first + blocks) * BlockBytes());
}

// ---- Initialize ---------------------------------------------------------------------------------

void BBMgr_MTK_RZP_V310::Initialize()
{
    BadBlockMgr::Initialize();
    if (!HostAlloc(m_MarkGood, m_dev_blocks, 0, __LINE__) || !HostAlloc(m_MarkRemark, m_dev_blocks, 0, __LINE__))
        return;
    // Sector form needs whole 512-byte sectors, each with 16 spare bytes.
    if (m_mainarea_sz_bytes < 512 || m_mainarea_sz_bytes % 512 != 0 || m_spare_sz_bytes < m_mainarea_sz_bytes / 32)
        return static_cast<void>(Refuse(__LINE__, "IM File is unmatch with device"));
    for (u32 b = 0; b < NumBlocksProgGet(); ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    if (!ReadHeader() || !ReadTables())
        return;
    if (m_fsImageCnt && !FsScan())
        return;

    if (!BBMapsAlloc(*this, m_dwBlockMap, m_dev_blocks) || !BBMapsAlloc(*this, m_FileIndex, m_dev_blocks) ||
        !BBMapsAlloc(*this, m_FsDataSize, m_dev_blocks))
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        std::memset(m_FsDataSize[s], 0, 4ull * m_dev_blocks);
        if (!HostAlloc(m_PageBuf[s], m_page_sz_bytes, 0xFF, __LINE__) ||
            !HostAlloc(m_BlockUsed[s], m_dev_blocks, 0, __LINE__) ||
            !HostAlloc(m_BootRemap[s], sizeof(Remap) * (m_BootCnt ? m_BootCnt : 1), 0, __LINE__) ||
            !HostAlloc(m_CodeRemap[s], sizeof(Remap) * (m_codeImageCnt ? m_codeImageCnt : 1), 0, __LINE__))
            return;
    }

    for (u32 j = 0; j < m_BootCnt; ++j)
        for (u32 k = 0; k < m_BootImages[j].blocks; ++k)
            m_ProgApi_p->SectorSelSet(1, m_BootImages[j].first + k, 1);
    for (u32 j = 0; j < m_codeImageCnt; ++j)
        for (u32 k = 0; k < mImage[j].blocks; ++k)
            m_ProgApi_p->SectorSelSet(1, mImage[j].first + k, 1);
    // The host answers from the committed selection.
    m_ProgApi_p->SectorSelCommit();
    if (m_ProgApi_p->SectorSelGet(1, 0) != 0)
        return static_cast<void>(Refuse(__LINE__, "DummyBlk shouldn't be programmed!"));
    m_ProgApi_p->SectorSelSet(1, 0, 1);
    m_ProgApi_p->SectorSelCommit();

    if (!HostAlloc(m_WorkPage, m_page_sz_bytes, 0xFF, __LINE__))
        return;
    char* text = nullptr;
    const char* pattern = kRemarkDefault;
    if (m_ProgApi_p->SpecialFeatureStrGet("MTK: Rmark pattern", &text) && text)
        pattern = text;
    std::snprintf(m_RemarkPattern, sizeof m_RemarkPattern, "%s", pattern);
    s32 bi = 0;
    if (m_ProgApi_p->SpecialFeatureGet("MTK: Rmark pattern BI", &bi))
        m_GoodBI[1] = static_cast<u16>(bi);
}

bool BBMgr_MTK_RZP_V310::ReadHeader()
{
    u8 h[kHeaderBytes];
    if (!GetImageData(0, h, kHeaderBytes, true, __LINE__))
        return false;
    const u32 pageSize = LeLoad16(h), blockKb = LeLoad16(h + 2), ioWidth = h[8];
    const u32 feature = h[9] | h[10] << 8 | static_cast<u32>(h[11]) << 16;
    const u32 fdm = LeLoad16(h + 12), ecc = LeLoad16(h + 14), imex = LeLoad32(h + 16);
    if (feature != 0 || fdm != 0x0500 || ecc != 3 || imex != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", feature, fdm, ecc,
                  imex);
        return Refuse(__LINE__, "IM File is not supported");
    }
    if (pageSize != m_mainarea_sz_bytes || blockKb != BlockMain() / 1024 || ioWidth != m_BusWidth) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockKb, pageSize,
                  ioWidth);
        return Refuse(__LINE__, "IM File is unmatch with device");
    }
    for (u32 w = 0; w < 12; ++w)
        m_ImHeader[w] = LeLoad32(h + 4 * w);
    m_BootCnt = LeLoad16(h + 44);
    m_ImageCnt = LeLoad16(h + 46);
    return true;
}

bool BBMgr_MTK_RZP_V310::ReadTables()
{
    auto readTable = [&](u32 offset, u32 count, TImage*& out) {
        if (!HostAlloc(out, static_cast<u64>(kRecordBytes) * (count ? count : 1), 0, __LINE__))
            return false;
        if (!GetWords(offset, reinterpret_cast<u32*>(out), 4 * count, true, __LINE__))
            return false;
        for (u32 j = 0; j < count; ++j)
            if (!RangeOk(out[j].first, out[j].blocks))
                return Refuse(__LINE__, kImError);
        return true;
    };
    // The BRLYT fields of every boot image must lie inside the main area.
    if (m_BootCnt && 20ull * (m_BootCnt - 1) + 16 > m_mainarea_sz_bytes)
        return Refuse(__LINE__, kImError);
    if (!readTable(m_ImHeader[8], m_BootCnt, m_BootImages) || !readTable(m_ImHeader[9], m_ImageCnt, mImage))
        return false;
    m_codeImageCnt = m_ImageCnt;
    for (u32 j = 0; j < m_ImageCnt; ++j)
        if (mImage[j].flags & FLAG_FS) {
            m_codeImageCnt = j;
            break;
        }
    m_fsImageCnt = m_ImageCnt - m_codeImageCnt;
    // The list-page fields of every code image must lie inside the main area.
    if (m_codeImageCnt && 32ull + 16ull * (m_codeImageCnt - 1) + 12 > m_mainarea_sz_bytes)
        return Refuse(__LINE__, kImError);

    const u32 ctrl = m_ImHeader[10];
    if (!GetWords(ctrl, &m_ctrlSize, 1, true, __LINE__))
        return false;
    if (m_ctrlSize > m_dev_blocks)
        return Refuse(__LINE__, kImError);
    if (!HostAlloc(m_phyBlkIdx, 4ull * (m_ctrlSize ? m_ctrlSize : 1), 0xFF, __LINE__))
        return false;
    if (m_ctrlSize) {
        // The entries follow the size word in the gathered main data.
        u64 at = static_cast<u64>(ctrl) + 4;
        if (ctrl % m_page_sz_bytes + 4 >= m_mainarea_sz_bytes)
            at = MtkMainToImage(*this, ctrl - ctrl % m_page_sz_bytes, ctrl % m_page_sz_bytes + 4);
        if (!GetWords(at, m_phyBlkIdx, m_ctrlSize, true, __LINE__))
            return false;
        for (u32 k = 0; k < m_ctrlSize; ++k)
            if (m_phyBlkIdx[k] >= m_dev_blocks)
                return Refuse(__LINE__, kImError);
    }

    if (m_codeImageCnt) {
        const u32 last = m_codeImageCnt - 1;
        for (u32 j = 0; j < m_codeImageCnt; ++j) {
            if ((mImage[j].flags & FLAG_BIMAGE) && j != last)
                return Refuse(__LINE__, "B-Image is not the last code image");
            if (mImage[j].flags & FLAG_UIMAGE) {
                if (!(mImage[last].flags & FLAG_BIMAGE))
                    return Refuse(__LINE__, "U-Image is not the last code image");
                m_BImageIndex = static_cast<s32>(j);
            }
        }
        u32 cbr = 0;
        if (!GetWords(static_cast<u64>(mImage[0].first) * BlockBytes() + 20, &cbr, 1, true, __LINE__))
            return false;
        if (cbr > m_dev_blocks)
            return Refuse(__LINE__, kImError);
        m_normalCBRBlockCount = cbr;
        mImage[0].limit = mImage[0].blocks;
        mImage[0].blocks = 2 * cbr;
        if (mImage[0].limit == 0 || mImage[0].blocks == 0)
            return Refuse(__LINE__, "Invalid mImage[0] blocks");
        if (!RangeOk(mImage[0].first, mImage[0].blocks))
            return Refuse(__LINE__, kImError);
    }
    return true;
}

bool BBMgr_MTK_RZP_V310::FsScan()
{
    // First walk: count and check the regions, select their blocks.
    u32 count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        u32 r = 0;
        for (u32 f = m_codeImageCnt; f < m_ImageCnt; ++f) {
            const TImage& img = mImage[f];
            const u64 end = static_cast<u64>(img.first) + img.blocks;
            u64 h = img.first;
            while (h < end) {
                u32 w[8];
                if (!GetWords(h * BlockBytes(), w, 8, false, __LINE__))
                    return false;
                MtkRegionRecord rec{w[0], w[1], w[2], w[3], w[5], w[6], w[7]};
                const u64 tableBlocks = (rec.mapping_table_size + BlockMain() - 1) / BlockMain();
                const u64 step = static_cast<u64>(rec.w0) + tableBlocks + rec.DataBlknum;
                if (step == 0 || h + step > end || rec.DataBlknum > rec.PhysicalBlkNum ||
                    rec.PhysicalBlkNum > m_dev_blocks || rec.GroupNum == 0 || count >= kMaxFsRegions)
                    return Refuse(__LINE__, kImError);
                if (pass == 0) {
                    for (u64 b = h + rec.w0; b < h + step; ++b)
                        m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 1);
                    ++count;
                } else {
                    FsRegion& g = m_Regions[r++];
                    g.first = static_cast<u32>(h);
                    g.image = f;
                    g.rec = rec;
                    g.tableBlocks = static_cast<u32>(tableBlocks);
                    if (!HostAlloc(g.list, 4ull * (rec.PhysicalBlkNum ? rec.PhysicalBlkNum : 1), 0xFF, __LINE__))
                        return false;
                    if (rec.PhysicalBlkNum &&
                        !GetWords(h * BlockBytes() + kMtkRegionRecordBytes, g.list, rec.PhysicalBlkNum, false, __LINE__))
                        return false;
                    for (u32 k = 0; k < rec.PhysicalBlkNum; ++k)
                        if ((g.list[k] >> 8) >= m_dev_blocks)
                            return Refuse(__LINE__, kImError);
                    const u64 pages = (rec.mapping_table_size + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
                    for (int s = 0; s < kMaxSockets && pages; ++s) {
                        if (!HostAlloc(g.table[s], pages * m_page_sz_bytes, 0xFF, __LINE__))
                            return false;
                    }
                }
                h += step;
            }
        }
        if (pass == 0) {
            if (count == 0)
                return true;
            if (!HostAlloc(m_Regions, sizeof(FsRegion) * count, 0, __LINE__))
                return false;
            m_RegionCnt = count;
        }
    }
    return true;
}

// ---- devices --------------------------------------------------------------------------------------

void BBMgr_MTK_RZP_V310::NewDevicesNotify()
{
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (m_dwBlockMap[s])
            std::memset(m_dwBlockMap[s], 0xFF, 4ull * m_dev_blocks);
        if (m_FileIndex[s])
            std::memset(m_FileIndex[s], 0xFF, 4ull * m_dev_blocks);
        if (m_FsDataSize[s])
            std::memset(m_FsDataSize[s], 0, 4ull * m_dev_blocks);
        if (m_PageBuf[s])
            std::memset(m_PageBuf[s], 0xFF, m_page_sz_bytes);
        if (m_BlockUsed[s])
            std::memset(m_BlockUsed[s], 0, m_dev_blocks);
    }
}

void BBMgr_MTK_RZP_V310::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block < m_dev_blocks && m_dwBlockMap[s] ? m_dwBlockMap[s][block] : kMtkNoBlock;
        if (s == 0 && out[s] == kMtkNoBlock)
            dbgprintf("unused %d blk has called\n", static_cast<int>(block));
    }
}

bool BBMgr_MTK_RZP_V310::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    // The work page is Initialize's last allocation: without it nothing was set up.
    if (!m_WorkPage)
        return false;
    // A failing socket does not keep the later ones from their maps.
    bool result = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        bool accepted = false;
        if (!Place(s, &accepted) && accepted)
            result = true;
    }
    return result;
}

// One socket's map; false when a step failed (*accepted: the host took the failure).
bool BBMgr_MTK_RZP_V310::Place(int s, bool* accepted)
{
    std::memset(m_dwBlockMap[s], 0xFF, 4ull * m_dev_blocks);
    std::memset(m_FileIndex[s], 0xFF, 4ull * m_dev_blocks);
    std::memset(m_FsDataSize[s], 0, 4ull * m_dev_blocks);
    std::memset(m_BlockUsed[s], 0, m_dev_blocks);
    for (u32 i = 0; i < m_NumListed[s] && i < m_blk_bad_max; ++i)
        if (m_BadList_p[s][i].block < m_dev_blocks)
            m_BlockUsed[s][m_BadList_p[s][i].block] = 1;
    // MakeLastGoodBlockTable: image block 0 on the highest free block.
    u32 top = m_dev_blocks;
    while (top > 0 && m_BlockUsed[s][top - 1])
        --top;
    if (top == 0) {
        *accepted = m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0;
        return false;
    }
    Take(s, 0, top - 1, kMtkNoBlock);
    return MakeBootRemapTable(s, accepted) && MakeCodeRemapTable(s, accepted) && MakeFSRemapTable(s, accepted);
}

bool BBMgr_MTK_RZP_V310::Over(int s, const TImage& img, bool* accepted)
{
    if (img.limit == 0)
        return false;
    u32 used = 0;
    for (u64 b = img.first; b < static_cast<u64>(img.first) + img.blocks && b < m_dev_blocks; ++b)
        used += m_BlockUsed[s][b] ? 1 : 0;
    if (used <= img.limit)
        return false;
    NotEnough(s, accepted);
    return true;
}

bool BBMgr_MTK_RZP_V310::MakeBootRemapTable(int s, bool* accepted)
{
    const u32 ppb = m_PagesPerBlock;
    u64 i = 0;
    for (u32 j = 0; j < m_BootCnt; ++j) {
        const TImage& img = m_BootImages[j];
        if (Over(s, img, accepted))
            return false;
        u32 lastPhys = kMtkNoBlock;
        for (u32 k = 0; k < img.blocks; ++k) {
            u32 phys = 0;
            if (j == 0) {
                while (i < m_dev_blocks && Used(s, static_cast<u32>(i)))
                    ++i;
                if (i >= m_dev_blocks)
                    return NotEnough(s, accepted);
                phys = static_cast<u32>(i);
            } else {
                while (i < m_ctrlSize && Used(s, m_phyBlkIdx[i]))
                    ++i;
                if (i >= m_ctrlSize)
                    return NotEnough(s, accepted);
                phys = m_phyBlkIdx[i];
            }
            Take(s, img.first + k, phys, static_cast<u32>(i));
            lastPhys = phys;
            ++i;
        }
        if (j == 0) {
            for (u32 k = 0; k < m_ctrlSize; ++k)
                if (m_phyBlkIdx[k] == lastPhys) {
                    i = k + 1;
                    break;
                }
        }
        Remap& rec = m_BootRemap[s][j];
        const u64 first = j == 0 ? img.first : (img.blocks ? m_FileIndex[s][img.first] : static_cast<u32>(i));
        rec.first = static_cast<u32>(first * ppb);
        rec.last = static_cast<u32>(i * ppb - 1);
        rec.end = static_cast<u32>(img.limit ? rec.first + static_cast<u64>(img.limit) * ppb : i * ppb);
        i = rec.end / ppb;
    }
    m_BrlytWord0[s] = m_BootCnt > 1 ? m_BootRemap[s][1].first : 0;
    m_BrlytWord1[s] = m_BootCnt ? m_BootRemap[s][m_BootCnt - 1].end : 0;
    return true;
}

bool BBMgr_MTK_RZP_V310::MakeCodeRemapTable(int s, bool* accepted)
{
    if (m_codeImageCnt == 0)
        return true;
    const u32 ppb = m_PagesPerBlock;
    const u64 start = m_BrlytWord1[s] / ppb;
    u64 c = start, d = c + 2ull * m_normalCBRBlockCount;
    m_ListWord0[s] = static_cast<u32>(start - 1);
    m_ListWord1[s] = static_cast<u32>(start);
    m_ListWord2[s] = static_cast<u32>(start + mImage[0].limit - 1);
    for (u32 j = 0; j < m_codeImageCnt; ++j) {
        const TImage& img = mImage[j];
        if (Over(s, img, accepted))
            return false;
        for (u32 k = 0; k < img.blocks; ++k) {
            u32 phys = 0;
            if (j == 0) {
                if (c >= m_ctrlSize)
                    return NotEnough(s, accepted);
                phys = m_phyBlkIdx[c];
                if (Used(s, phys)) {
                    while (d < m_ctrlSize && Used(s, m_phyBlkIdx[d]))
                        ++d;
                    if (d >= m_ctrlSize)
                        return NotEnough(s, accepted);
                    phys = m_phyBlkIdx[d++];
                }
            } else {
                while (c < m_ctrlSize && Used(s, m_phyBlkIdx[c]))
                    ++c;
                if (c >= m_ctrlSize)
                    return NotEnough(s, accepted);
                phys = m_phyBlkIdx[c];
            }
            Take(s, img.first + k, phys, static_cast<u32>(c));
            ++c;
        }
        if (img.flags & FLAG_MAPTABLE_SWAP) {
            for (u32 k = 1; k < img.blocks; ++k) {
                std::swap(m_dwBlockMap[s][img.first], m_dwBlockMap[s][img.first + k]);
                std::swap(m_FileIndex[s][img.first], m_FileIndex[s][img.first + k]);
            }
        }
        Remap& rec = m_CodeRemap[s][j];
        rec.first = static_cast<u32>(j == 0 ? start * ppb : static_cast<u64>(m_CodeRemap[s][j - 1].end) + 1);
        rec.last = static_cast<u32>(c * ppb - 1);
        rec.end = static_cast<u32>(img.limit ? rec.first + static_cast<u64>(img.limit) * ppb - 1 : c * ppb - 1);
        // After image 0 the walk would go on at d, but every image continues after the
        // previous record's end.
        c = (static_cast<u64>(rec.end) + 1) / ppb;
    }
    return true;
}

// A u16 at byte `at` of region g's mapping table of socket s, in device byte order.
void BBMgr_MTK_RZP_V310::Table16(FsRegion& g, int s, u64 at, u16 v)
{
    if (!g.table[s] || at + 2 > g.rec.mapping_table_size)
        return;
    const u32 x = m_dev_word_size == 2 ? 1 : 0;
    for (u32 k = 0; k < 2; ++k) {
        const u64 b = at + k;
        u8* page = g.table[s] + (b / m_mainarea_sz_bytes) * m_page_sz_bytes;
        page[(b % m_mainarea_sz_bytes) ^ x] = static_cast<u8>(v >> (8 * k));
    }
}

// The FS regions from their block lists: data block j on list entry j, a used one replaced
// from its group's reserve; the mapping-table blocks on the highest good group-0 entries.
bool BBMgr_MTK_RZP_V310::MakeFSRemapTable(int s, bool* accepted)
{
    if (m_BusWidth != 8 && m_BusWidth != 16)
        return Refuse(__LINE__, "Unsupported data width.\n");
    for (u32 r = 0; r < m_RegionCnt; ++r) {
        FsRegion& g = m_Regions[r];
        const MtkRegionRecord& rec = g.rec;
        const u64 pages = (rec.mapping_table_size + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
        // The table pages start as the image's.
        for (u64 p = 0; p < pages; ++p)
            if (!GetImageData((static_cast<u64>(g.first) + rec.w0) * BlockBytes() + p * m_page_sz_bytes,
                              g.table[s] + p * m_page_sz_bytes, m_page_sz_bytes, false, __LINE__))
                return false;
        // Back to bus order, as the image pages are.
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(g.table[s], static_cast<u32>(pages * m_page_sz_bytes), nullptr, 16);
        u32 cursor[256];
        for (u32& c : cursor)
            c = rec.RvdBlkStartAddr;
        const u64 data = static_cast<u64>(g.first) + rec.w0 + g.tableBlocks;
        for (u32 j = 0; j < rec.DataBlknum; ++j) {
            u32 blk = g.list[j] >> 8;
            const u32 group = g.list[j] & 0xFF;
            while (Used(s, blk)) {
                const u32 before = cursor[group];
                u32 c = before;
                while (c < rec.PhysicalBlkNum && (g.list[c] & 0xFF) != group)
                    ++c;
                if (c >= rec.PhysicalBlkNum)
                    return NotEnough(s, accepted);
                blk = g.list[c] >> 8;
                const u16 q = static_cast<u16>(before / rec.GroupNum);
                Table16(g, s, 2ull * j, q);
                Table16(g, s, static_cast<u64>(rec.mapping_table_size) - 16 + 2ull * group, static_cast<u16>(q + 1));
                cursor[group] = c + 1;
            }
            Take(s, static_cast<u32>(data + j), blk, j);
        }
        u32 c = rec.PhysicalBlkNum;
        for (u32 t = 0; t < g.tableBlocks; ++t) {
            bool placed = false;
            while (c-- > 0 && c > cursor[0]) {
                if ((g.list[c] & 0xFF) == 0 && !Used(s, g.list[c] >> 8)) {
                    const u32 block = g.first + rec.w0 + t;
                    Take(s, block, g.list[c] >> 8, c);
                    const u64 left = rec.mapping_table_size - static_cast<u64>(t) * BlockMain();
                    m_FsDataSize[s][block] = static_cast<u32>(left < BlockMain() ? left : BlockMain());
                    placed = true;
                    break;
                }
            }
            if (!placed)
                return NotEnough(s, accepted);
        }
    }
    return true;
}

// ---- pages -----------------------------------------------------------------------------------------

void BBMgr_MTK_RZP_V310::ConvertFormat(const u8* src, u8* dst) const
{
    const u32 sectors = m_mainarea_sz_bytes / 512;
    for (u32 k = 0; k < sectors; ++k) {
        std::memcpy(dst + kSectorBytes * k, src + 512 * k, 512);
        std::memcpy(dst + kSectorBytes * k + 512, src + m_mainarea_sz_bytes + 16 * k, 16);
    }
    // Spare bytes past the sectors' keep their place.
    std::memcpy(dst + kSectorBytes * sectors, src + kSectorBytes * sectors, m_page_sz_bytes - kSectorBytes * sectors);
}

void BBMgr_MTK_RZP_V310::SectorEncode(u8* page)
{
    const u32 sectors = m_mainarea_sz_bytes / 512;
    for (u32 k = 0; k < sectors; ++k) {
        u8* sector = page + kSectorBytes * k;
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(sector, kSectorBytes, nullptr, 16);
        SectorCode(sector);
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(sector, kSectorBytes, nullptr, 16);
    }
}

void BBMgr_MTK_RZP_V310::FillSpace(int s, u8* buf)
{
    const u32 ppb = m_PagesPerBlock;
    for (u32 j = 0; j < 20; ++j) {
        const u32 i = j + 1;
        if (i >= m_codeImageCnt || (mImage[i].flags & (FLAG_UIMAGE | FLAG_BIMAGE)))
            continue;
        const Remap& rec = m_CodeRemap[s][i];
        const u32 at = j < 10 ? 8 + 12 * j : 24 + 12 * j;
        Put32(buf, at, rec.first / ppb);
        Put32(buf, at + 4, rec.last / ppb);
        Put32(buf, at + 8, mImage[i].limit ? rec.first / ppb + mImage[i].limit - 1 : rec.last / ppb);
    }
    for (u32 k = 0; k < 4; ++k)
        Put32(buf, 128 + 4 * k, kMtkNoBlock);
    if (m_BImageIndex >= 0 && static_cast<u32>(m_BImageIndex) < m_codeImageCnt) {
        const Remap& rec = m_CodeRemap[s][m_BImageIndex];
        Put32(buf, 128, rec.first / ppb);
        Put32(buf, 132, rec.last / ppb);
    }
    const u32 last = m_codeImageCnt - 1;
    if (mImage[last].flags & FLAG_BIMAGE) {
        const Remap& rec = m_CodeRemap[s][last];
        Put32(buf, 136, rec.first / ppb);
        Put32(buf, 140, rec.last / ppb);
    }
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w)
        sum += Get32(buf, 4 * w);
    Put32(buf, 268, sum);
}

// Builds socket s's page into buf (a copy of the image page); false when the page stays
// image data.
bool BBMgr_MTK_RZP_V310::BuildPage(int s, u32 block, u32 page, u8* buf)
{
    if (!m_dwBlockMap[s] || m_dwBlockMap[s][block] == kMtkNoBlock)
        return false;
    const u32 ppb = m_PagesPerBlock;
    if (m_BootCnt && block == m_BootImages[0].first && page == 1) {
        Put32(buf, 12, m_BrlytWord0[s]);
        Put32(buf, 16, m_BrlytWord1[s]);
        for (u32 j = 1; j < m_BootCnt; ++j) {
            Put32(buf, 20 * j + 8, m_BootRemap[s][j].first);
            Put32(buf, 20 * j + 12, m_BootRemap[s][j].end);
        }
        return true;
    }
    if (m_codeImageCnt && block == mImage[0].first) {
        if (page == 0) {
            Put32(buf, 64, m_ListWord1[s]);
            return true;
        }
        if (page == 2) {
            Put32(buf, 20, m_ListWord0[s]);
            Put32(buf, 24, m_ListWord1[s]);
            Put32(buf, 28, m_ListWord2[s]);
            const bool lastB = (mImage[m_codeImageCnt - 1].flags & FLAG_BIMAGE) != 0;
            const u32 end = lastB ? m_codeImageCnt - 1 : m_codeImageCnt;
            for (u32 i = 1; i < end; ++i) {
                if (mImage[i].flags & FLAG_UIMAGE)
                    continue;
                Put32(buf, 32 + 16 * i + 4, m_CodeRemap[s][i].first);
                Put32(buf, 32 + 16 * i + 8, m_CodeRemap[s][i].end);
            }
            return true;
        }
        if (page == 3) {
            FillSpace(s, buf);
            return true;
        }
        return false;
    }
    for (u32 i = 1; i < m_codeImageCnt; ++i) {
        const TImage& img = mImage[i];
        if (block != img.first || !(img.flags & (FLAG_MAPTABLE | FLAG_MAPTABLE_SWAP)))
            continue;
        const bool keep0 = (img.flags & FLAG_KEEP_PAGE0) != 0;
        if (keep0 && page == 0)
            return false;
        const u64 n = m_mainarea_sz_bytes / 4, q = keep0 ? page - 1 : page;
        if (q * n >= img.blocks)
            return false;
        const u64 count = img.blocks - q * n < n ? img.blocks - q * n : n;
        for (u64 j = 0; j < count; ++j) {
            const u64 b = img.first + 1 + q * n + j;
            Put32(buf, static_cast<u32>(4 * j), b < m_dev_blocks ? m_FileIndex[s][b] : kMtkNoBlock);
        }
        return true;
    }
    if (m_FsDataSize[s][block] && page < (m_FsDataSize[s][block] + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
        // The region whose table blocks hold the block.
        const FsRegion* g = nullptr;
        for (u32 r = 0; r < m_RegionCnt && !g; ++r) {
            const FsRegion& c = m_Regions[r];
            if (block >= static_cast<u64>(c.first) + c.rec.w0 && block < static_cast<u64>(c.first) + c.rec.w0 + c.tableBlocks) {
                g = &c;
                if (page == 0)
                    dbgprintf("PageDataGet disk %d region %d\n", static_cast<int>(c.image - m_codeImageCnt),
                              static_cast<int>(r));
            }
        }
        if (!g || !g->table[s])
            return Refuse(__LINE__, "Algo logic error!.\n");
        const u64 n = (block - g->first - g->rec.w0) * ppb + page;
        std::memcpy(buf, g->table[s] + n * m_page_sz_bytes, m_page_sz_bytes);
        return true;
    }
    return false;
}

void BBMgr_MTK_RZP_V310::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u8* image = data[0];
    if (!image || !m_PageBuf[0] || !m_WorkPage || block >= m_dev_blocks)
        return;
    if (block == 0) {
        // The re-mark page: all 0xFF, the text from byte 0 and the indicator at byte 512.
        mode = DATA_MODE_PER_SOCKET;
        std::memset(m_PageBuf[0], 0xFF, m_page_sz_bytes);
        if (page == 0) {
            const u32 x = m_dev_word_size == 2 ? 1 : 0;
            const size_t n = std::strlen(m_RemarkPattern);
            for (size_t k = 0; k < n && k < 512; ++k)
                m_PageBuf[0][k ^ x] = static_cast<u8>(m_RemarkPattern[k]);
            m_PageBuf[0][512 ^ x] = static_cast<u8>(m_GoodBI[1]);
            m_PageBuf[0][513 ^ x] = static_cast<u8>(m_GoodBI[1] >> 8);
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            if (s)
                std::memcpy(m_PageBuf[s], m_PageBuf[0], m_page_sz_bytes);
            data[s] = m_PageBuf[s];
        }
        return;
    }
    bool built[4] = {};
    bool any = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        std::memcpy(m_WorkPage, image, m_page_sz_bytes);
        built[s] = BuildPage(s, block, page, m_WorkPage);
        if (built[s]) {
            ConvertFormat(m_WorkPage, m_PageBuf[s]);
            SectorEncode(m_PageBuf[s]);
            any = true;
        }
    }
    if (!any) {
        mode = DATA_MODE_SHARED;
        ConvertFormat(image, m_PageBuf[0]);
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_PageBuf[0];
        return;
    }
    // Any built page: every socket its own buffer.
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!built[s])
            ConvertFormat(image, m_PageBuf[s]);
        data[s] = m_PageBuf[s];
    }
}

// ---- marks -------------------------------------------------------------------------------------------

int BBMgr_MTK_RZP_V310::BB_MarkQueryPage(int index, int, int& page, u16* compare, u16* mask)
{
    page = index / 2;
    const u32 i = static_cast<u32>(index) % 2;
    const u32 w = BI_OFFSET[i] / m_dev_word_size;
    if (m_BusWidth == 16) {
        compare[w] = m_GoodBI[i];
        mask[w] = 0;
    } else if (m_BusWidth == 8) {
        compare[w] = static_cast<u16>(m_GoodBI[i] & 0xFF);
        compare[w + 1] = static_cast<u16>(m_GoodBI[i] >> 8);
        mask[w] = 0xFF00;
        mask[w + 1] = 0xFF00;
    } else {
        Refuse(__LINE__, "Unsupported data width");
        return 0;
    }
    return 1;
}

u16 BBMgr_MTK_RZP_V310::BB_MarkAnalyzePageResult(int index, int block, u16* result)
{
    if (block < 0 || static_cast<u32>(block) >= m_dev_blocks || !m_MarkGood || !m_MarkRemark) {
        Refuse(__LINE__, "Parament Error");
        return 0;
    }
    const u32 i = static_cast<u32>(index) % 2;
    const u32 w = BI_OFFSET[i] / m_dev_word_size;
    // A socket fails the check when either byte of the indicator differs.
    const u16 value = m_BusWidth == 16 ? result[w] : static_cast<u16>(result[w] | result[w + 1]);
    (i == 0 ? m_MarkGood : m_MarkRemark)[block] = static_cast<u8>(value);
    return value;
}

bool BBMgr_MTK_RZP_V310::BB_GetBadBlockInfo(u8* map)
{
    if (!m_MarkGood || !m_MarkRemark)
        return false;
    u8 active = 0, fresh = 0, reprogrammed = 0;
    for (int s = 0; s < kMaxSockets; ++s) {
        const u8 bit = static_cast<u8>(1u << s);
        if (m_ProgApi_p->SocketStateGet(static_cast<u16>(SocketNumChange(static_cast<u32>(s) + 1))) != SKT_ENABLE) {
            dbgprintf("Socket %d is not active !\n", s);
            continue;
        }
        active |= bit;
        bool known = false;
        for (u32 b = m_dev_blocks; b-- > 0;) {
            if (!(m_MarkGood[b] & bit)) {
                fresh |= bit;
                known = true;
                break;
            }
            if (!(m_MarkRemark[b] & bit)) {
                reprogrammed |= bit;
                m_MarkGood[b] = static_cast<u8>(m_MarkGood[b] & ~bit);
                known = true;
                break;
            }
        }
        if (!known)
            BBEventLogf("BBMgr_MTK_RZP_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n", s);
    }
    if (active && reprogrammed == active) {
        std::memcpy(map, m_MarkGood, m_dev_blocks);
        return true;
    }
    if (fresh && reprogrammed) {
        BBEventLogf("BYTE %d will to disable re-program ones\n", reprogrammed);
        m_ProgApi_p->SocketFail(static_cast<DEV_OP_E>(3), reprogrammed, 0, 1);
    }
    return false;
}

BB_SCHEME_REGISTER(232, "MTK RZP/QK2/VM5 Style V310", "BBMgr_MTK_RZP_V310", BBMgr_MTK_RZP_V310::Construct)
