// Scheme 99: a MediaTek boot and file-system layout. Image blocks below the file-system
// area start F are placed by plain skipping from block 0; the file-system area is cut into
// regions of 256 blocks, each led by a header block, and its logical blocks go into the
// regions by a placement table carried in the image. The boot page, the partition list
// page, the code partitions' block tables and the region headers are patched per socket,
// each with the MediaTek spare form.
#include <cstdio>
#include <cstring>

#include "badblock/MtkSpareLayout.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kRegionBlocks = 256;
constexpr u32 kRegionPositions = 244; // 12 blocks of every region are kept back
constexpr u32 kHeaderBias = 12;
const char kTooMany[] = "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n";
const char kTooManyFs[] = "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n";
const char kCodeOverrun[] = "Code area runs into the FS area on DUT%d \n";
const char kNotPlaced[] = "FS block %d (position %d) cannot be placed on DUT%d \n";
const char kNoHeader[] = "FS region %d has no good block on DUT%d \n";

enum { F_START, F_SIZE, F_CODE, F_MFLAG, F_COUNT };
const char* const kFields[F_COUNT] = {"Start", "Size", "CodeFlag", "MFlag"};

void PutLe16(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void PutLe32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

class BBMgr_MTK : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_MTK(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        dbgprintf("BBMgr_MTK: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK>(params); }

    ~BBMgr_MTK() override
    {
        dbgprintf("BBMgr_MTK: dtor\n");
        for (int s = 0; s < kMaxSockets; ++s) {
            HostFree(m_PageBuf[s]);
            HostFree(m_BadBlksInRegion[s]);
        }
        HostFree(m_RegionCum);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    bool BadBlocksReadNotify() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }

private:
    u32 Start(u32 j) const { return m_Opt[F_START][j]; }
    u32 Size(u32 j) const { return m_Opt[F_SIZE][j]; }
    u32 MFlag(u32 j) const { return m_Opt[F_MFLAG][j]; }
    u32 TableEntriesPerPage() const { return m_page_size / 4; }
    // Map entry of image block i on socket s; kQmpUnused outside the device.
    u32 MapAt(int s, u64 i) const
    {
        return m_BlockMap[s] && i < m_dev_blocks ? m_BlockMap[s][i] : kQmpUnused;
    }
    template <class T>
    bool HostAlloc(T*& p, u64 bytes, u8 fill)
    {
        if (p)
            return true;
        void* mem = bytes <= 0xFFFFFFFFull ? m_ProgApi_p->MemAlloc(static_cast<u32>(bytes)) : nullptr;
        if (!mem) {
            BBAllocRefused(*this, bytes, __LINE__, BB_FILE);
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
    bool Refuse(u32 j, const char* field, const char* reason)
    {
        static const QmpOptionForm kForm = {"MTK Partition", 1, true, QMP_ATTR_NONE};
        return QmpRefuse(kForm, j, field, reason);
    }
    bool CheckLayout();
    // Builds socket s's map; false when the socket cannot take the layout (the line is
    // posted and the socket failed; *accepted tells the host's answer).
    bool MapBlocks(int s, bool* accepted);
    u8* LoadPage(int s, const u8* image);

    u32 m_Opt[F_COUNT][kMtkPartitions] = {};
    u32 m_Codepart_num = 0;
    u32 m_FS_Start = 0;
    u32 m_region_num = 0;
    u32 m_logical_blk_num = 0;
    u32 m_FsIndex = 0;   // partition index of the file-system partition
    u64 m_CodeEnd = 0;   // end of the last code partition's blocks
    u8 m_HasFS = 0;
    u8* m_PageBuf[kMaxSockets] = {};
    u32* m_BadBlksInRegion[kMaxSockets] = {};
    u32* m_RegionCum = nullptr; // cumulative usable positions, one socket at a time
};

void BBMgr_MTK::Initialize()
{
    BadBlockMgr::Initialize();
    if (!MtkPartitionParamsRead(*this, kFields, F_COUNT, m_Opt, __LINE__, BB_FILE))
        return;
    m_HasFS = 0;
    m_Codepart_num = 0;
    m_region_num = 0;
    m_logical_blk_num = 0;
    bool fs_found = false;
    for (u32 j = 0; j < kMtkPartitions; ++j) {
        if (Start(j) != kMtkUnused && Start(j) > m_dev_blocks) {
            QmpError(553, __LINE__, "Partition Address exceeds device size.");
            return;
        }
        if (fs_found || m_Opt[F_CODE][j] != 0)
            continue;
        fs_found = true;
        m_FsIndex = j;
        m_FS_Start = Start(j) == kMtkUnused ? m_dev_blocks : Start(j);
        if (Start(j) != kMtkUnused) {
            m_HasFS = 1;
            m_region_num = Size(j) >> 8;
            m_Codepart_num = j;
            m_logical_blk_num = MFlag(j);
        }
        dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                  static_cast<int>(m_region_num), static_cast<int>(m_logical_blk_num),
                  static_cast<int>(m_Codepart_num));
    }
    // Without one every image block would translate to the device's last block.
    if (!fs_found) {
        QmpError(553, __LINE__, "No MTK partition has CodeFlag 0 (the file-system partition).");
        return;
    }
    if (!CheckLayout())
        return;

    if (!QmpAllocMaps())
        return;
    // The region arrays follow this job's region count.
    HostFree(m_RegionCum);
    for (int s = 0; s < kMaxSockets; ++s) {
        HostFree(m_BadBlksInRegion[s]);
        if (!HostAlloc(m_PageBuf[s], m_page_sz_bytes, 0xFF))
            return;
        if (m_HasFS && !HostAlloc(m_BadBlksInRegion[s], 4ull * m_region_num + 4, 0))
            return;
    }
    if (m_HasFS && !HostAlloc(m_RegionCum, 4ull * m_region_num + 4, 0))
        return;

    FlashProgAPI* host = m_ProgApi_p;
    m_CodeEnd = 0;
    for (u32 j = 0; j < m_Codepart_num; ++j) {
        if (Start(j) < m_dev_blocks)
            host->SectorSelSet(1, Start(j), 1);
        m_CodeEnd = static_cast<u64>(Start(j)) + Size(j);
    }
    if (!m_HasFS)
        return;
    const u32 F = m_FS_Start, L = m_logical_blk_num, R = m_region_num;
    for (u32 b = F + L; b < F + L + R; ++b)
        host->SectorSelSet(1, b, 1);
    if (m_CodeEnd < F)
        dbgprintf("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(m_CodeEnd), static_cast<int>(F));
    QmpDeselect(m_CodeEnd, F);
    dbgprintf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(F + L + R), static_cast<int>(m_dev_blocks));
    QmpDeselect(static_cast<u64>(F) + L + R, m_dev_blocks);
    host->SectorSelCommit();
}

// The job's layout must keep every block and table index on the device.
bool BBMgr_MTK::CheckLayout()
{
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < 16 ||
        (m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes < 64)) {
        QmpError(553, __LINE__, "Page Size is not supported");
        return false;
    }
    if (m_HasFS) {
        const u64 R = m_region_num;
        if (static_cast<u64>(m_FS_Start) + kRegionBlocks * R > m_dev_blocks)
            return Refuse(m_FsIndex, "Size", "takes the FS area past the device end.");
        if (m_logical_blk_num > kRegionPositions * R)
            return Refuse(m_FsIndex, "MFlag", "exceeds the 244 positions of each FS region.");
    }
    const u64 per_page = TableEntriesPerPage();
    for (u32 j = 0; j < m_Codepart_num; ++j) {
        // The partition list names the physical starts of partitions 2 .. 11.
        if (j >= 1 && j <= 10 && Start(j) >= m_dev_blocks)
            return Refuse(j, "Start", "lies outside the device.");
        if (MFlag(j) != 1 || Start(j) >= m_dev_blocks)
            continue;
        const u64 entries = Size(j) < per_page * m_PagesPerBlock ? Size(j) : per_page * m_PagesPerBlock;
        if (entries > 0 && static_cast<u64>(Start(j)) + entries >= m_dev_blocks)
            return Refuse(j, "Size", "takes the block table past the device end.");
    }
    return true;
}

void BBMgr_MTK::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = MapAt(s, block);
        if (out[s] == kQmpUnused) {
            dbgprintf("unused %d blk in %d has called\n", static_cast<int>(block), s);
            out[s] = m_dev_blocks - 1;
        }
    }
}

bool BBMgr_MTK::BadBlocksReadNotify()
{
    QmpClearMaps();
    bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    const u32 F = m_FS_Start, R = m_region_num;
    bool failed[kMaxSockets] = {};
    for (int s = 0; s < kMaxSockets; ++s) {
        const int n = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        if (m_NumListed[s] > m_blk_bad_max) {
            failed[s] = true;
            result |= BBSocketFailf(*this, s, kTooMany, static_cast<int>(m_NumListed[s]), n,
                                    static_cast<int>(m_blk_bad_max));
        } else if (m_HasFS) {
            const u32 count = BBListedCount(*this, s, F, static_cast<u64>(F) + kRegionBlocks * R - 1);
            const u32 allowed = kRegionPositions * R - m_logical_blk_num;
            if (count > allowed) {
                failed[s] = true;
                result |= BBSocketFailf(*this, s, kTooManyFs, static_cast<int>(count), n,
                                        static_cast<int>(allowed));
            }
        }
    }
    if (result)
        return result;
    if (m_HasFS && m_logical_blk_num > 0) {
        // The placement table must lie wholly inside the image.
        const u64 last = static_cast<u64>(m_page_sz_bytes) * m_PagesPerBlock *
                             (static_cast<u64>(F) + m_logical_blk_num + R) +
                         4ull * (m_logical_blk_num - 1);
        u8 word[4];
        void* dest = word;
        if (last > 0xFFFFFFFBull || m_ProgApi_p->ImageBufGet(static_cast<u32>(last), &dest, 4) != 4) {
            QmpError(553, __LINE__, "MTK placement table lies outside the image.");
            return false;
        }
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        bool accepted = false;
        if (!failed[s] && !MapBlocks(s, &accepted)) {
            BBMapFill(m_BlockMap[s], m_dev_blocks, kQmpUnused);
            result |= accepted;
        }
    }
    return result;
}

bool BBMgr_MTK::MapBlocks(int s, bool* accepted)
{
    const u32 F = m_FS_Start, L = m_logical_blk_num, R = m_region_num;
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    u32* map = m_BlockMap[s];
    if (!map)
        return true;
    if (F > 0)
        QmpMapRange(0, F - 1, 0, static_cast<u16>(1u << s));
    // A selected code block skipped into the FS area would share its device block.
    const u64 code_end = m_CodeEnd < F ? m_CodeEnd : F;
    if (code_end > 0 && map[code_end - 1] >= F) {
        *accepted = BBSocketFailf(*this, s, kCodeOverrun, dut);
        return false;
    }
    if (!m_HasFS)
        return true;

    u32* bad = m_BadBlksInRegion[s];
    u32 cum = 0;
    for (u32 j = 0; j < R; ++j) {
        const u64 first = static_cast<u64>(F) + kRegionBlocks * j;
        bad[j] = BBListedCount(*this, s, first, first + kRegionBlocks - 1);
        // A region with more bad blocks than positions offers none.
        cum += bad[j] < kRegionPositions ? kRegionPositions - bad[j] : 0;
        m_RegionCum[j] = cum;
        dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, static_cast<int>(j), static_cast<int>(bad[j]));
    }
    auto header = [&](u32 r) {
        const u64 first = static_cast<u64>(F) + kRegionBlocks * r;
        const u64 good = BBNextGood(*this, s, first, first + kRegionBlocks);
        if (good >= first + kRegionBlocks) {
            *accepted = BBSocketFailf(*this, s, kNoHeader, static_cast<int>(r), dut);
            return false;
        }
        map[F + L + r] = static_cast<u32>(good);
        dbgprintf("Make Pattern blk %d ==> %d\n", static_cast<int>(F + L + r), static_cast<int>(good));
        return true;
    };
    const u64 table = static_cast<u64>(m_page_sz_bytes) * m_PagesPerBlock * (static_cast<u64>(F) + L + R);
    // The cursor is the last region given its header (-1: none yet), so that regions
    // before the first placed block get theirs too.
    s64 g = -1;
    u32 n = 0;
    for (u32 k = 0; k < L; ++k) {
        u8 word[4] = {};
        void* dest = word;
        if (m_ProgApi_p->ImageBufGet(static_cast<u32>(table + 4ull * k), &dest, 4) != 4) {
            QmpError(553, __LINE__, "MTK placement table lies outside the image.");
            return false;
        }
        const u32 v = static_cast<u32>(word[0]) | static_cast<u32>(word[1]) << 8 |
                      static_cast<u32>(word[2]) << 16 | static_cast<u32>(word[3]) << 24;
        u32 l = 0;
        while (l < R && v >= m_RegionCum[l])
            ++l;
        const u32 positions = l < R ? m_RegionCum[l] - (l > 0 ? m_RegionCum[l - 1] : 0) : 0;
        // l < R holds v at or above the region's first position, so a region reached
        // anew has room; one already in use is full after its positions.
        if (l >= R || static_cast<s64>(l) < g || (static_cast<s64>(l) == g && n >= positions)) {
            *accepted = BBSocketFailf(*this, s, kNotPlaced, static_cast<int>(F + k), static_cast<int>(v), dut);
            return false;
        }
        if (g < static_cast<s64>(l)) {
            n = 0;
            for (s64 r = g + 1; r < static_cast<s64>(l); ++r)
                if (!header(static_cast<u32>(r)))
                    return false;
        }
        g = l;
        if (n == 0 && !header(l))
            return false;
        ++n;
        const u32 first = F + kRegionBlocks * l;
        u32 out[4];
        SkipTranslate(first + n, out, first, 0);
        map[F + k] = out[s];
    }
    for (s64 r = g + 1; r < static_cast<s64>(R); ++r)
        if (!header(static_cast<u32>(r)))
            return false;
    return true;
}

u8* BBMgr_MTK::LoadPage(int s, const u8* image)
{
    u8* page = m_PageBuf[s];
    std::memcpy(page, image, m_page_sz_bytes);
    return page;
}

void BBMgr_MTK::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u8* image = data[0];
    if (!image)
        return;
    const u32 main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    auto finish = [&](bool header, u32 value) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            SetSpareAreaValues(m_PageBuf[s], m_PageBuf[s] + main, header, value, main, spare);
            data[s] = m_PageBuf[s];
        }
    };
    const u32 F = m_FS_Start, L = m_logical_blk_num, R = m_region_num;

    if (block == 0 && page == 0) {
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = LoadPage(s, image);
            for (u32 g = 0; g < 8; ++g)
                for (u32 k = 1; k <= 6; ++k)
                    PutLe16(p + 64 * g + 50 + 2 * (k - 1), k < Size(0) ? MapAt(s, k) : 0);
        }
        finish(false, 0);
        return;
    }
    if (block < F) {
        if (block == Start(1) && page == m_PagesPerBlock - 1) {
            for (int s = 0; s < kMaxSockets; ++s) {
                u8* p = LoadPage(s, image);
                for (u32 k = 1; k <= 10; ++k) {
                    PutLe32(p + 16 * k - 8, k < m_Codepart_num ? MapAt(s, Start(k)) : 0);
                    if (MFlag(k) == 1)
                        std::memcpy(p + 16 * k - 4, "ENFB", 4);
                }
                PutLe16(p + 160, m_Codepart_num - 1);
            }
            finish(false, 0);
            return;
        }
        const u32 per_page = TableEntriesPerPage();
        const u64 first = static_cast<u64>(page) * per_page;
        bool built = false;
        for (u32 j = 0; j < m_Codepart_num; ++j) {
            if (Start(j) != block || MFlag(j) != 1 || m_Opt[F_CODE][j] != 1 || first > Size(j))
                continue;
            const u64 end = first + per_page < Size(j) ? first + per_page : Size(j);
            for (int s = 0; s < kMaxSockets; ++s) {
                u8* p = built ? m_PageBuf[s] : LoadPage(s, image);
                for (u64 i = first; i < end; ++i)
                    PutLe32(p + 4 * (i - first), MapAt(s, static_cast<u64>(Start(j)) + 1 + i));
            }
            built = true;
        }
        if (built)
            finish(false, 0);
        return;
    }
    if (m_HasFS && page == 0 && block >= F + L && block < F + L + R) {
        const u32 q = block - (F + L);
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            const u32 count = m_BadBlksInRegion[s] ? m_BadBlksInRegion[s][q] : 0;
            const u32 value = count + kHeaderBias;
            dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, static_cast<int>(q), static_cast<int>(count),
                      static_cast<int>(value));
            u8* p = LoadPage(s, image);
            PutLe32(p + 64, value);
            PutLe32(p + 320, value);
            SetSpareAreaValues(p, p + main, true, value, main, spare);
            data[s] = p;
        }
    }
}

BB_SCHEME_REGISTER(99, "MTK File Trans format", "BBMgr_MTK.cpp", BBMgr_MTK::Construct)
