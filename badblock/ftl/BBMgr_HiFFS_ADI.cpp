// Scheme 163: a skip-placed boot area in blocks 0-7, plain blocks at their own number with
// bad ones replaced from the device top, and checksummed block-map copies for a file system
// that keeps a table of its reserved blocks.
//
// Reserved area (m_ReservedBlocks = max bad blocks + copies, at the device end): the map
// window, where copy c lies on the c-th good block, and the replacement blocks above it.
// Block-map entry i describes device block m_MapAreaStart + i.
//
// HiffsBlockMapPage (little-endian): 0 signature 0E C7 B3 5D, 4 sequence, 8 page index,
// 12 + 4k entry page x 120 + k (FFFFFFFF past the last), 492 16 zero bytes, 508 sum of the
// 127 words before it, 512 FF. Spare: FF x 8, the 3-byte main code, FF FF FF 30 FF.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "badblock/BadBlockMgr.h"
#include "badblock/LineColumnParity.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_HiFFS_ADI";

constexpr u32 kEntryFree = 0x00FFFFFFu;
constexpr u32 kEntryCopy = 0x00FFFFFCu;
constexpr u32 kEntryBad = 0x00FFFFF9u;
constexpr u32 kEntriesPerPage = 120;
constexpr u32 kBootAreaBlocks = 8;
constexpr u8 kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};

class BBMgr_ADI_HiFFS : public BadBlockMgr
{
public:
    explicit BBMgr_ADI_HiFFS(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_BlockMap_p(*this), m_BootMap_p(*this), m_MapPage_p(*this),
          m_MapCopyBlk_p(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_HiFFS>(params); }
    ~BBMgr_ADI_HiFFS() override
    {
        dbgprintf("BBMgr_ADI_HiFFS: dtor\n");
        if (m_FillPage_p)
            m_ProgApi_p->MemFree(m_FillPage_p);
        m_FillPage_p = nullptr;
    }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override { return m_PlainImageBlocks + MAP_TABLE_NUM_BLOCKS; }
    u32 NumBlocksReadGet() override { return m_PlainImageBlocks + MAP_TABLE_NUM_BLOCKS; }
    u32 NumWordsProgPerPageGet(u32 block, u32) override
    {
        return m_page_size + (m_SpareProgrammed || block >= m_PlainImageBlocks ? m_SpareWords : 0);
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // Block maps of every socket; 1 when a socket was failed.
    virtual int BMPBufferGenerate();

    void BootLoaderBlockMapGenerate();
    void SetSpareAreaValues(u8* page, u8* spare);
    void MakeECC(const u8* data, u8* code) const;
    static void ECC_SpareGen(u8* spare, u8* out);
    static void SwapEndianBuff(u8* buffer, u32 length, u32 width);
    static u32 calc_checksum(const u8* words, int bytes);

private:
    bool Allocate();
    u32 PagesPerCopy() const { return (m_ReservedBlocks + kEntriesPerPage - 1) / kEntriesPerPage; }
    void MapPageBuild(int socket, u32 copy, u32 page);

    u32 MAP_TABLE_NUM_BLOCKS = 0;
    u32 m_BootCodeBlocks = 0;
    u32 m_BootAreaBlocks = 0;
    u32 m_ReservedBlocks = 0;
    u32 m_MapAreaStart = 0;
    u32 m_PlainImageBlocks = 0;
    u32 m_MapPageBytes = 0;
    BBHostMaps m_BlockMap_p;
    BBHostMaps m_BootMap_p;
    BBHostPages m_MapPage_p;
    BBHostMaps m_MapCopyBlk_p;
    u8* m_FillPage_p = nullptr;
    bool m_MapBuilt[kMaxSockets] = {};
};

void BBMgr_ADI_HiFFS::Initialize()
{
    dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    BadBlockMgr::Initialize();
    u32 copies = 0, boot = 0;
    if (!SFValueGetPrivate("HiFFS Version", &copies, __LINE__, kFile) ||
        !SFValueGetPrivate("BootCode SizeBlock", &boot, __LINE__, kFile))
        return;
    MAP_TABLE_NUM_BLOCKS = copies ? copies : 2;
    m_BootCodeBlocks = boot;
    m_BootAreaBlocks = kBootAreaBlocks;
    for (u32& n : m_NumListed)
        n = 0;
    if (m_BootCodeBlocks > m_BootAreaBlocks) {
        // 8 - value counts the boot area's padding blocks.
        ErrorRaise(553, __LINE__, kFile, "Invalid parameter: BootCode SizeBlock");
        return;
    }
    m_MapPageBytes = (m_page_size + m_SpareWords) * m_dev_word_size;
    // The reserved area may not reach into the boot area; in 64 bits so that no sum wraps.
    const u64 reserved = static_cast<u64>(m_blk_bad_max) + MAP_TABLE_NUM_BLOCKS;
    if (m_dev_blocks < m_img_blocks) {
        ErrorRaise(553, __LINE__, kFile, "Image blks exceed device blks");
        return;
    }
    if (m_dev_blocks < m_BootAreaBlocks || reserved > m_dev_blocks - m_BootAreaBlocks) {
        ErrorRaise(553, __LINE__, kFile, "RBA area exceeds device size.");
        return;
    }
    if (reserved > m_img_blocks) {
        ErrorRaise(553, __LINE__, kFile, "Image blks fewer than reserved blks");
        return;
    }
    m_ReservedBlocks = static_cast<u32>(reserved);
    m_MapAreaStart = m_dev_blocks - m_ReservedBlocks;
    m_PlainImageBlocks = m_img_blocks - m_ReservedBlocks;
    if (!Allocate())
        return;

    for (u32 i = m_BootCodeBlocks; i < m_BootAreaBlocks; ++i)
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(i), 0);
    m_ProgApi_p->SectorSelCommit();
    for (u32 c = 0; c < MAP_TABLE_NUM_BLOCKS; ++c) {
        const u32 i = m_PlainImageBlocks + c;
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(i), 1);
        m_ProgApi_p->SectorSelSet(0, static_cast<int>(i), 1);
        dbgprintf("%d block of Map Blocks sets enabled for program\n", static_cast<int>(i));
    }
    m_ProgApi_p->SectorSelCommit();
}

bool BBMgr_ADI_HiFFS::Allocate()
{
    if (!m_BlockMap_p.Alloc(m_ReservedBlocks) || !m_BootMap_p.Alloc(m_BootAreaBlocks) ||
        !m_MapCopyBlk_p.Alloc(MAP_TABLE_NUM_BLOCKS) || !m_MapPage_p.Alloc(m_MapPageBytes))
        return false;
    if (!m_FillPage_p) {
        m_FillPage_p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_MapPageBytes ? m_MapPageBytes : 1));
        if (!m_FillPage_p) {
            BBAllocRefused(*this, m_MapPageBytes, __LINE__, kFile);
            return false;
        }
        std::memset(m_FillPage_p, 0xFF, m_MapPageBytes);
    }
    return true;
}

bool BBMgr_ADI_HiFFS::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool failed = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        m_MapBuilt[s] = false;
        const u32 n = m_NumListed[s];
        const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        if (n > m_blk_bad_max) {
            failed = BBSocketFailValuef(*this, s, 1, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                   static_cast<int>(n), dut, static_cast<int>(m_blk_bad_max)) ||
                     failed;
        } else if (BBListedCount(*this, s, 1, m_BootAreaBlocks - 1) > m_BootAreaBlocks - m_BootCodeBlocks) {
            failed = BBSocketFailValuef(*this, s, 1,
                                   "There are too many bad blocks in boot partition on the device need:%d "
                                   "blocks of padding on DUT%d \n",
                                   static_cast<int>(m_BootAreaBlocks - m_BootCodeBlocks), dut) ||
                     failed;
        }
    }
    if (failed)
        return true;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate() != 0;
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()
{
    dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    for (int s = 0; s < kMaxSockets; ++s) {
        BBMapFill(m_BootMap_p[s], m_BootAreaBlocks, kBBNoBlock);
        for (u32 i = 0; i < m_BootAreaBlocks; ++i) {
            const u64 b = BBSkipResult(*this, s, i, 0);
            m_BootMap_p[s][i] = b < m_dev_blocks ? static_cast<u32>(b) : kBBNoBlock;
        }
    }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate()
{
    dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    bool failed = false;
    const u32 replaceLimit = m_dev_blocks - m_blk_bad_max;
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_BlockMap_p[s];
        u32* copies = m_MapCopyBlk_p[s];
        BBMapFill(map, m_ReservedBlocks, kEntryFree);
        BBMapFill(copies, MAP_TABLE_NUM_BLOCKS, kBBNoBlock);
        m_MapBuilt[s] = false;
        const u32 n = m_NumListed[s];
        auto fail = [&] {
            failed = BBSocketFailValuef(*this, s, 1, "Reserved block array too small, need:%d blocks on DUT%d \n",
                                   static_cast<int>(n), s + 1) ||
                     failed;
        };
        if (n > m_blk_bad_max) {
            fail();
            continue;
        }
        // Copies on the good blocks up from the window start, bad ones passed over.
        u64 at = m_MapAreaStart;
        for (u32 c = 0; c < MAP_TABLE_NUM_BLOCKS; ++c) {
            for (; at < m_dev_blocks && BBIsListed(*this, s, static_cast<u32>(at)); ++at)
                map[at - m_MapAreaStart] = kEntryBad;
            if (at >= m_dev_blocks)
                break;
            copies[c] = static_cast<u32>(at);
            map[at - m_MapAreaStart] = kEntryCopy;
            ++at;
        }
        // The highest block a copy holds (or tried to: the window's end when copies ran out).
        const u64 copyTop = at;
        if (copies[MAP_TABLE_NUM_BLOCKS - 1] == kBBNoBlock) {
            fail();
            continue;
        }
        // Replacements down from the device top; they may not reach a copy block.
        bool full = false;
        u32 j = 0, badCandidates = 0;
        for (u32 i = 0; i < n && !full; ++i) {
            BB_LIST_ENTRY& e = m_BadList_p[s][i];
            if (e.block > replaceLimit)
                break;
            if (e.block < m_BootAreaBlocks)
                continue;
            s64 cand = static_cast<s64>(m_dev_blocks) - 1 - j - badCandidates;
            while (cand >= static_cast<s64>(copyTop) && BBIsListed(*this, s, static_cast<u32>(cand))) {
                map[cand - m_MapAreaStart] = kEntryBad;
                ++badCandidates;
                --cand;
            }
            if (cand < static_cast<s64>(copyTop)) {
                full = true;
                break;
            }
            e.aux = static_cast<u32>(cand);
            if (e.block < replaceLimit)
                map[cand - m_MapAreaStart] = e.block;
            ++j;
        }
        if (full) {
            fail();
            continue;
        }
        m_MapBuilt[s] = true;
    }
    return failed ? 1 : 0;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        u32 b = block;
        if (block < m_BootAreaBlocks) {
            b = m_BootMap_p[s] ? m_BootMap_p[s][block] : kBBNoBlock;
        } else if (block >= m_PlainImageBlocks && block - m_PlainImageBlocks < MAP_TABLE_NUM_BLOCKS) {
            b = m_MapCopyBlk_p[s] ? m_MapCopyBlk_p[s][block - m_PlainImageBlocks] : kBBNoBlock;
            dbgprintf("map blk = %d, translated_block_nums = %d\n", static_cast<int>(block), static_cast<int>(b));
        } else if (m_MapBuilt[s]) {
            for (u32 i = 0; i < m_NumListed[s]; ++i)
                if (m_BadList_p[s][i].block == block) {
                    b = m_BadList_p[s][i].aux;
                    dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", s, static_cast<int>(block),
                              static_cast<int>(b));
                    break;
                }
        }
        out[s] = b;
        if (b >= m_dev_blocks && m_MapBuilt[s]) {
            ErrorRaise(40, __LINE__, kFile, nullptr);
            return;
        }
    }
}

void BBMgr_ADI_HiFFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block < m_PlainImageBlocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const u32 copy = block - m_PlainImageBlocks;
    if (copy >= MAP_TABLE_NUM_BLOCKS) {
        ErrorRaise(32, __LINE__, kFile, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
        return;
    }
    if (static_cast<u64>(page) * kEntriesPerPage < m_ReservedBlocks) {
        dbgprintf("map blk = %d, dwSequence = %d\n", static_cast<int>(block),
                  static_cast<int>(page + copy * PagesPerCopy()));
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            MapPageBuild(s, copy, page);
            data[s] = m_MapPage_p[s];
        }
        return;
    }
    mode = DATA_MODE_SHARED;
    for (int s = 0; s < kMaxSockets; ++s)
        data[s] = m_FillPage_p;
}

void BBMgr_ADI_HiFFS::MapPageBuild(int socket, u32 copy, u32 page)
{
    u8* p = m_MapPage_p[socket];
    const u32* map = m_BlockMap_p[socket];
    std::memset(p, 0xFF, m_MapPageBytes);
    std::memcpy(p, kSignature, sizeof kSignature);
    LeStore32(p + 4, page + copy * PagesPerCopy());
    LeStore32(p + 8, page);
    for (u32 k = 0; k < kEntriesPerPage; ++k) {
        const u64 i = static_cast<u64>(page) * kEntriesPerPage + k;
        LeStore32(p + 12 + 4 * k, i < m_ReservedBlocks ? map[i] : 0xFFFFFFFFu);
    }
    std::memset(p + 492, 0x00, 16);
    LeStore32(p + 508, calc_checksum(p, 508));
    SetSpareAreaValues(p, p + static_cast<size_t>(m_page_size) * m_dev_word_size);
    if (m_BusWidth == 16 && m_ProgApi_p->JobOptionGet(8) == 0)
        SwapEndianBuff(p, m_MapPageBytes, 2);
}

void BBMgr_ADI_HiFFS::SetSpareAreaValues(u8* page, u8* spare)
{
    std::memset(spare, 0xFF, 16);
    MakeECC(page, spare + 8);
    ECC_SpareGen(spare + 2, spare + 11);
    u32 ones = 0;
    for (u32 i = 2; i < 8; ++i)
        ones += static_cast<u32>(__builtin_popcount(spare[i]));
    spare[14] = static_cast<u8>(ones);
}

// The check bytes over spare bytes 2-7: these are always 0xFF here, whose check is FF FF.
void BBMgr_ADI_HiFFS::ECC_SpareGen(u8*, u8* out)
{
    out[0] = 0xFF;
    out[1] = 0xFF;
}

void BBMgr_ADI_HiFFS::MakeECC(const u8* data, u8* code) const
{
    const LineColumnParity p = LineColumnParityOf(data, 512);
    // lp[2k + 1]: lines with bit k set; lp[2k]: clear. On a 16-bit bus the line is the word
    // number, byte address bit k + 1.
    u32 lp[18] = {};
    u32 cp[8] = {};
    const bool wide = m_BusWidth == 16;
    const int lines = wide ? 8 : 9;
    for (int k = 0; k < lines; ++k) {
        lp[2 * k + 1] = p.LineSet(wide ? k + 1 : k);
        lp[2 * k] = p.LineClear(wide ? k + 1 : k);
    }
    if (wide) {
        // Bit positions 0-7 are the even bytes, 8-15 the odd ones.
        const u8 setMasks[3] = {0xAA, 0xCC, 0xF0};
        for (int k = 0; k < 3; ++k) {
            cp[2 * k + 1] = p.Column(setMasks[k]);
            cp[2 * k] = p.Column(static_cast<u8>(~setMasks[k]));
        }
        cp[7] = p.LineSet(0);
        cp[6] = p.LineClear(0);
    } else {
        const u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
        for (int k = 0; k < 6; ++k)
            cp[k] = p.Column(masks[k]);
    }
    auto pack = [](std::initializer_list<u32> bits) {
        u32 v = 0;
        for (u32 b : bits)
            v = (v << 1) | b;
        return static_cast<u8>(~v);
    };
    code[0] = pack({lp[11], lp[10], lp[9], lp[8], lp[7], lp[6], lp[5], lp[4]});
    if (wide) {
        code[1] = pack({cp[3], cp[2], cp[1], cp[0], lp[15], lp[14], lp[13], lp[12]});
        code[2] = pack({lp[3], lp[2], lp[1], lp[0], cp[7], cp[6], cp[5], cp[4]});
    } else {
        code[1] = pack({cp[1], cp[0], lp[17], lp[16], lp[15], lp[14], lp[13], lp[12]});
        code[2] = pack({lp[3], lp[2], lp[1], lp[0], cp[5], cp[4], cp[3], cp[2]});
    }
}

void BBMgr_ADI_HiFFS::SwapEndianBuff(u8* buffer, u32 length, u32 width)
{
    if (width != 2 && width != 4)
        return;
    for (u32 i = 0; i + width <= length; i += width)
        for (u32 a = i, b = i + width - 1; a < b; ++a, --b) {
            const u8 t = buffer[a];
            buffer[a] = buffer[b];
            buffer[b] = t;
        }
}

u32 BBMgr_ADI_HiFFS::calc_checksum(const u8* words, int bytes)
{
    u32 sum = 0;
    for (int i = 0; i + 4 <= bytes; i += 4)
        sum += LeLoad32(words + i);
    return sum;
}

} // namespace

BB_SCHEME_REGISTER(163, "ADI With HiFFS System", "BBMgr_HiFFS_ADI", BBMgr_ADI_HiFFS::Construct)
