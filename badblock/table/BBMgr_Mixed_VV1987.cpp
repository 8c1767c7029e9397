// Scheme 287: a large-page layout described by up to 256 attribute options. Blocks 1 to 3
// hold three boot-loader copies, each page 0 a 512-byte boot header; a three-block RAW
// persistence partition moves up past each socket's bad blocks; RSC and ARM DSP
// partitions are skip-laid inside fixed windows; the reserved area at the device end is
// never programmed. Per socket a layout page records where everything landed: in the last
// page of block 0 and in page 0 of the RAW partition's first block. Other blocks keep
// their numbers.
#include <cstdio>
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "badblock/relocation/MonReserveParams.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kAttributes = 256;
constexpr u32 kAttrEnd = 0xFFFFFFFFu;
constexpr u32 kBootMax = 3;
constexpr u32 kRscMax = 48;
constexpr u32 kArmMax = 2; // instance records of 200 bytes below byte 400
constexpr u32 kRscWindow = 25;
constexpr u32 kArmWindow = 80;
constexpr u32 kRawBlocks = 3;
constexpr u32 kHeaderWords = 128;
constexpr u32 kLayoutBytes = 2048;
constexpr u32 kSpareBytes = 64;

// Layout page offsets.
constexpr u32 kArmAt = 200;        // stride of an ARM DSP instance
constexpr u32 kCompanionAt = 100;  // companion record within an instance
constexpr u32 kRawStartAt = 400;
constexpr u32 kRawEndAt = 404;
constexpr u32 kArmEndAt = 408;
constexpr u32 kLastBlockAt = 412;
constexpr u32 kRscCountAt = 416;
constexpr u32 kRscAt = 420;
constexpr u32 kRscStride = 32;
constexpr u32 kSignatureAt = 2044;
constexpr u8 kSignature[4] = {0x34, 0x12, 0x55, 0xAA};

enum Class { kBoot, kRaw, kRsc, kRscDesc, kArm, kCompanion, kClasses, kNone = kClasses };

struct ClassInfo {
    u8 first; // top byte of slot 0
    u8 last;
    u32 limit;
};

constexpr ClassInfo kClassInfo[kClasses] = {
    {0x20, 0x2F, kBootMax}, {0x30, 0x30, 1},       {0x40, 0x6F, kRscMax},
    {0x70, 0x9F, kRscMax},  {0xA0, 0xAF, kArmMax}, {0xB0, 0xBF, kArmMax},
};

Class ClassOf(u32 attribute)
{
    const u8 top = static_cast<u8>(attribute >> 24);
    for (int c = 0; c < kClasses; ++c)
        if (top >= kClassInfo[c].first && top <= kClassInfo[c].last)
            return static_cast<Class>(c);
    return kNone;
}

// Words 0 to 19 of the boot header for versions 0, 1 and 2; words 1 to 3 are filled per
// boot slot.
constexpr u32 kHeaderTable[3][20] = {
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 0x00000700, 0x00800000,
     0x00000080, 0x12923252, 0x000A0006, 0x1F20011F, 0x02F25F13, 0x0000C621, 0x00000759, 0x10912A0A,
     0x00090005},
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 0x00000700, 0x00800000,
     0x00000080, 0x12923252, 0x000A0006, 0x1F300016, 0x03F27F13, 0x0001C621, 0x000007DF, 0x10912A0A,
     0x00090005},
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x01080840, 0x00000200, 0x00800000,
     0x00000080, 0x12923252, 0x000A0006, 0x1F200119, 0x02F24F22, 0x0000C621, 0x00000759, 0x0A492189,
     0x00070004},
};

// A partition as its three options give it.
struct Part {
    u32 startBlk = 0;
    u32 startPage = 0;
    u32 sizeByte = 0;
    u32 pages = 0; // sizeByte / main bytes, rounded up
    u64 endBlk = 0; // first block after the data
};

} // namespace

class BBMgr_Mixed_VV1987 : public BadBlockMgr
{
public:
    explicit BBMgr_Mixed_VV1987(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Maps(*this), m_Layout(*this), m_BootPages(*this),
          m_PrevPage(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Mixed_VV1987>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks - m_ReservedBlkNum;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode = DATA_MODE_SHARED;
        u8* all[4] = {};
        BadBlockMgr::PageDataGet(block, page, mode, all, info);
        data = all[0];
    }
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }

private:
    bool ReadAttributes();
    bool ReadPartition(u32 n, Part* part, const char* startMessage);
    bool AttributeRefused(u32 n);
    bool LayoutCheck();
    bool MapBlocks(int socket);
    void BuildBootPages();
    void BuildLayout(int socket);
    // The socket's block for image block b; b itself past the device end (not mapped).
    u32 PhysicalOf(int socket, u32 block) const { return block < m_dev_blocks ? Map(socket)[block] : block; }
    bool InWindow(u32 block) const;
    u32* Map(int socket) const { return reinterpret_cast<u32*>(m_Maps[socket]); }

    u32 m_ReservedBlkNum = 16;
    u32 m_BootHeaderVersion = 0;
    u32 m_StartBootAddr = 0;

    u32 m_Attr[kAttributes] = {};
    u32 m_Count[kClasses] = {};
    Part m_Boot[kBootMax];
    Part m_Rsc[kRscMax];
    u32 m_RscAttrLow[kRscMax] = {};
    Part m_RscDesc[kRscMax];
    Part m_Arm[kArmMax];
    Part m_Companion[kArmMax];
    u32 m_ArmChecksum[kArmMax] = {};
    u32 m_RawGiven = 0;

    u32 m_RawStart[kMaxSockets] = {};
    u32 m_RawEnd[kMaxSockets] = {};
    u32 m_ArmAreaEnd = 0;

    BBHostPages m_Maps;      // per socket, one u32 per device block
    BBHostPages m_Layout;    // per socket layout page
    BBHostPages m_BootPages; // boot slots 0 to 2
    BBHostPages m_PrevPage;  // slot 0: the image page behind a boot header
};

BB_SCHEME_REGISTER(287, "BBM Mixed VV1987", "BBMgr_Mixed_VV1987", BBMgr_Mixed_VV1987::Construct)

bool BBMgr_Mixed_VV1987::AttributeRefused(u32 n)
{
    char msg[96];
    std::snprintf(msg, sizeof msg, "Attribute 0x%08X of 'VV1987 Partition %u Attribute' does not fit the layout\n",
                  static_cast<unsigned>(m_Attr[n - 1]), static_cast<unsigned>(n));
    ErrorRaise(553, __LINE__, BB_FILE, msg);
    return false;
}

bool BBMgr_Mixed_VV1987::ReadAttributes()
{
    char name[64];
    bool ended = false;
    for (u32 n = 1; n <= kAttributes; ++n) {
        std::snprintf(name, sizeof name, "VV1987 Partition %u Attribute", static_cast<unsigned>(n));
        if (!SFValueGetPrivate(name, &m_Attr[n - 1], __LINE__, BB_FILE))
            return false;
        const u32 attr = m_Attr[n - 1];
        const Class c = ClassOf(attr);
        if (c != kNone) {
            // Slots run from the class's first top byte without gaps; a partition after
            // the end mark would be counted without its options.
            const u32 slot = (attr >> 24) - kClassInfo[c].first;
            if (ended || slot != m_Count[c] || m_Count[c] >= kClassInfo[c].limit)
                return AttributeRefused(n);
            ++m_Count[c];
        }
        if (attr == kAttrEnd)
            ended = true;
    }
    if (m_Count[kRaw] == 0) {
        ErrorRaise(553, __LINE__, BB_FILE, "No RAW Persistence Partition attribute\n");
        return false;
    }
    if (m_Count[kArm] != m_Count[kCompanion]) {
        // Name the first attribute of the instance that has no partner.
        const Class lone = m_Count[kArm] > m_Count[kCompanion] ? kArm : kCompanion;
        const u32 k = m_Count[lone == kArm ? kCompanion : kArm];
        for (u32 n = 1; n <= kAttributes; ++n)
            if (ClassOf(m_Attr[n - 1]) == lone && (m_Attr[n - 1] >> 24) - kClassInfo[lone].first == k)
                return AttributeRefused(n);
    }
    return true;
}

bool BBMgr_Mixed_VV1987::ReadPartition(u32 n, Part* part, const char* startMessage)
{
    char name[64];
    std::snprintf(name, sizeof name, "VV1987 Partition %u StartBlk", static_cast<unsigned>(n));
    if (!SFValueGetPrivate(name, &part->startBlk, __LINE__, BB_FILE))
        return false;
    if (part->startBlk > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, startMessage);
        return false;
    }
    std::snprintf(name, sizeof name, "VV1987 Partition %u StartPage", static_cast<unsigned>(n));
    if (!SFValueGetPrivate(name, &part->startPage, __LINE__, BB_FILE))
        return false;
    std::snprintf(name, sizeof name, "VV1987 Partition %u SizeByte", static_cast<unsigned>(n));
    if (!SFValueGetPrivate(name, &part->sizeByte, __LINE__, BB_FILE))
        return false;
    const u64 main = m_mainarea_sz_bytes;
    part->pages = static_cast<u32>((part->sizeByte + main - 1) / main);
    part->endBlk = part->startBlk + (static_cast<u64>(part->pages) + m_PagesPerBlock - 1) / m_PagesPerBlock;
    return true;
}

void BBMgr_Mixed_VV1987::Initialize()
{
    BadBlockMgr::Initialize();
    std::memset(m_Count, 0, sizeof m_Count);
    if (!ReadAttributes())
        return;

    static const char kStartOver[] = "Partition start block over the device size\n";
    static const char kRawOver[] = "Partition RAW start block over the device size\n";
    static const char kRscOver[] = "Partition RSC start block over the device size\n";
    u32 slot[kClasses] = {};
    for (u32 n = 1; n <= kAttributes; ++n) {
        const u32 attr = m_Attr[n - 1];
        const Class c = ClassOf(attr);
        bool ok = true;
        switch (c) {
        case kBoot: ok = ReadPartition(n, &m_Boot[slot[c]], kStartOver); break;
        case kRaw: {
            char name[64];
            std::snprintf(name, sizeof name, "VV1987 Partition %u StartBlk", static_cast<unsigned>(n));
            ok = SFValueGetPrivate(name, &m_RawGiven, __LINE__, BB_FILE);
            if (ok && m_RawGiven > m_dev_blocks) {
                ErrorRaise(553, __LINE__, BB_FILE, kRawOver);
                ok = false;
            }
            break;
        }
        case kRsc:
            ok = ReadPartition(n, &m_Rsc[slot[c]], kRscOver);
            m_RscAttrLow[slot[c]] = attr & 0x00FFFFFFu;
            break;
        case kRscDesc: {
            // Stored as the options give them.
            Part& d = m_RscDesc[slot[c]];
            char name[64];
            std::snprintf(name, sizeof name, "VV1987 Partition %u StartBlk", static_cast<unsigned>(n));
            ok = SFValueGetPrivate(name, &d.startBlk, __LINE__, BB_FILE);
            std::snprintf(name, sizeof name, "VV1987 Partition %u StartPage", static_cast<unsigned>(n));
            ok = ok && SFValueGetPrivate(name, &d.startPage, __LINE__, BB_FILE);
            std::snprintf(name, sizeof name, "VV1987 Partition %u SizeByte", static_cast<unsigned>(n));
            ok = ok && SFValueGetPrivate(name, &d.sizeByte, __LINE__, BB_FILE);
            break;
        }
        case kArm: ok = ReadPartition(n, &m_Arm[slot[c]], kStartOver); break;
        case kCompanion: ok = ReadPartition(n, &m_Companion[slot[c]], kStartOver); break;
        default: break;
        }
        if (!ok)
            return;
        if (c != kNone)
            ++slot[c];
        if (attr == kAttrEnd)
            break;
    }

    if (m_SpareWords * m_dev_word_size != kSpareBytes || m_page_sz_bytes < kLayoutBytes) {
        ErrorRaise(553, __LINE__, BB_FILE, "Only Large page devices supportted by this BBM now");
        return;
    }
    if (!MonReservedCountRead(*this, "MON: Number of Reserved blocks", &m_ReservedBlkNum, __LINE__, BB_FILE))
        return;
    s32 value = 0;
    if (m_ProgApi_p->SpecialFeatureGet(m_spec_func_spare_area_type, &value) && value != 0)
        dbgprintf("Need to Update ECC field\n");
    value = 0;
    m_ProgApi_p->SpecialFeatureGet("ECC Byte Swap Enable", &value);
    value = 0;
    m_ProgApi_p->SpecialFeatureGet("MON: Force filling FF to reserved bad block tables", &value);
    value = 0;
    m_ProgApi_p->SpecialFeatureGet("bootHeaderVersion", &value);
    m_BootHeaderVersion = static_cast<u32>(value);
    if (m_BootHeaderVersion > 2) {
        ErrorRaise(553, __LINE__, BB_FILE, "Not valid bootloader header version \n");
        return;
    }
    value = 0;
    m_ProgApi_p->SpecialFeatureGet("StartBootAddr", &value);
    m_StartBootAddr = static_cast<u32>(value);
    for (u32 k = 0; k < m_Count[kArm]; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "ARMDSP Checksum %u ", static_cast<unsigned>(k));
        if (!SFValueGetPrivate(name, &m_ArmChecksum[k], __LINE__, BB_FILE))
            return;
    }
    value = 0;
    m_ProgApi_p->SpecialFeatureGet("MON: Next Block of Reserved Area", &value); // read, no effect
    if (!LayoutCheck())
        return;

    for (u32 b = m_dev_blocks - m_ReservedBlkNum; b < m_dev_blocks; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();

    static const char kNoMemory[] = "No Enough memory allocated\n";
    if (static_cast<u64>(m_dev_blocks) * 4 > 0xFFFFFFFFull) {
        ErrorRaise(553, __LINE__, BB_FILE, kNoMemory);
        return;
    }
    if (!m_Maps.Alloc(m_dev_blocks * 4, kNoMemory, __LINE__, BB_FILE) ||
        !m_Layout.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_BootPages.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE) ||
        !m_PrevPage.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE))
        return;
}

// Every block a partition maps must lie below the reserved area: the windows, the data's
// end blocks and the three RAW blocks. RSC partitions at the device end are not mapped.
bool BBMgr_Mixed_VV1987::LayoutCheck()
{
    const u64 usable = m_dev_blocks - m_ReservedBlkNum;
    if (static_cast<u64>(m_RawGiven) + kRawBlocks > usable) {
        ErrorRaise(553, __LINE__, BB_FILE, "Partition RAW start block over the device size\n");
        return false;
    }
    for (u32 k = 0; k < m_Count[kRsc]; ++k) {
        const Part& p = m_Rsc[k];
        if (p.startBlk < m_dev_blocks && (p.startBlk + static_cast<u64>(kRscWindow) > usable || p.endBlk >= usable)) {
            ErrorRaise(553, __LINE__, BB_FILE, "Partition RSC start block over the device size\n");
            return false;
        }
    }
    for (u32 k = 0; k < m_Count[kArm]; ++k) {
        const Part& p = m_Arm[k];
        if (p.startBlk < m_dev_blocks &&
            (p.startBlk + static_cast<u64>(kArmWindow) > usable || m_Companion[k].endBlk >= usable)) {
            ErrorRaise(553, __LINE__, BB_FILE, "Partition start block over the device size\n");
            return false;
        }
    }
    return true;
}

void BBMgr_Mixed_VV1987::BlockNumTranslate(u32 block, u32 out[4])
{
    u32* maps[4] = {Map(0), Map(1), Map(2), Map(3)};
    BBMapsTranslate(*this, maps, m_dev_blocks, block, out);
}

bool BBMgr_Mixed_VV1987::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool result = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        if (m_NumListed[s] > m_ReservedBlkNum) {
            result |= BBSocketFailf(*this, s, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                    static_cast<int>(m_NumListed[s]), static_cast<int>(SocketNumChange(s + 1)),
                                    static_cast<int>(m_ReservedBlkNum));
        } else if (m_NumListed[s] >= 3 && list[0].block == 1 && list[1].block == 2 && list[2].block == 3) {
            result |= BBSocketFailf(*this, s, "All three bootloader block are bad. Bad device \n");
        }
        std::memset(m_Layout[s], 0xFF, m_page_sz_bytes);
    }
    if (!result) {
        for (int s = 0; s < kMaxSockets; ++s)
            if (!MapBlocks(s))
                return true;
        m_ProgApi_p->SectorSelCommit();
    }
    BuildBootPages();
    for (int s = 0; s < kMaxSockets; ++s)
        BuildLayout(s);
    return result;
}

bool BBMgr_Mixed_VV1987::MapBlocks(int s)
{
    u32* map = Map(s);
    const u32 n = m_dev_blocks;
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 listed = m_NumListed[s];
    // Blocks keep their numbers; a factory-bad block takes no image block.
    for (u32 b = 0; b < n; ++b)
        map[b] = b;
    for (u32 i = 0; i < listed; ++i)
        if (list[i].block < n)
            map[list[i].block] = kBBNoBlock;
    m_ProgApi_p->SectorSelSet(1, 0, 1);
    m_ArmAreaEnd = m_Count[kArm] ? m_Arm[m_Count[kArm] - 1].startBlk + kArmWindow : 0;

    // RAW moves up past the bad blocks it meets, from the start the job gave.
    u64 rawStart = m_RawGiven, rawEnd = m_RawGiven + 2ull;
    for (u32 i = 0; i < listed; ++i) {
        const u32 b = list[i].block;
        if (b >= rawStart && b <= rawEnd) {
            rawStart = b + 1ull;
            rawEnd = b + 3ull;
        }
    }
    u64 rawLimit = static_cast<u64>(n) - m_ReservedBlkNum;
    if (m_Count[kRsc] && m_Rsc[0].startBlk < rawLimit)
        rawLimit = m_Rsc[0].startBlk;
    if (rawLimit <= rawEnd) {
        dbgprintf("m_endRaw[socket]=%d,m_dwRSCStartBlk[0]=%d", static_cast<int>(rawEnd),
                  static_cast<int>(m_Count[kRsc] ? m_Rsc[0].startBlk : 0));
        ErrorRaise(553, __LINE__, BB_FILE, "Too many bad blocks in RAW Persitence Partition\n");
        return false;
    }
    m_RawStart[s] = static_cast<u32>(rawStart);
    m_RawEnd[s] = static_cast<u32>(rawEnd);
    // The image blocks the moved partition now covers hold no data of their own.
    for (u64 b = m_RawGiven + static_cast<u64>(kRawBlocks); b <= rawEnd; ++b)
        map[b] = kBBNoBlock;
    for (u32 k = 0; k < kRawBlocks; ++k)
        map[m_RawGiven + k] = static_cast<u32>(rawStart + k);
    m_ProgApi_p->SectorSelSet(1, m_RawStart[s], 1);

    // Windows: skip-laid from their start; image blocks pushed past the window's end are
    // not placed (they would land on the blocks that follow it).
    auto window = [&](u32 start, u32 length, u64 endBlk) {
        for (u32 b = start; b < start + length; ++b) {
            const u64 at = BBSkipResult(*this, s, b, start);
            map[b] = at < static_cast<u64>(start) + length ? static_cast<u32>(at) : kBBNoBlock;
        }
        return map[endBlk] >= static_cast<u64>(start) + length;
    };
    for (u32 k = 0; k < m_Count[kRsc]; ++k) {
        const Part& p = m_Rsc[k];
        if (p.startBlk >= n) {
            dbgprintf("Not Flash RSC data!!!!\n");
            continue;
        }
        if (window(p.startBlk, kRscWindow, p.endBlk)) {
            dbgprintf("m_dwRSCEndBlk[%d] = %d, m_dwBlockMap[socket] = %d\n", static_cast<int>(k),
                      static_cast<int>(p.endBlk), static_cast<int>(map[p.endBlk]));
            ErrorRaise(553, __LINE__, BB_FILE, "Too many bad blocks in RSC Partition\n");
            return false;
        }
    }
    for (u32 k = 0; k < m_Count[kArm]; ++k) {
        const Part& p = m_Arm[k];
        if (p.startBlk >= n)
            continue;
        if (window(p.startBlk, kArmWindow, m_Companion[k].endBlk)) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Too many bad blocks in ARM DSP instance %u Partition\n",
                          static_cast<unsigned>(k));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return false;
        }
    }
    return true;
}

void BBMgr_Mixed_VV1987::BuildBootPages()
{
    const u32* table = kHeaderTable[m_BootHeaderVersion];
    for (u32 k = 0; k < kBootMax; ++k) {
        u8* page = m_BootPages[static_cast<int>(k)];
        std::memset(page, 0xFF, m_page_sz_bytes);
        if (k >= m_Count[kBoot])
            continue;
        for (u32 w = 0; w < kHeaderWords; ++w) {
            u32 word = w < 20 ? table[w] : 0;
            if (w == 1)
                word = m_StartBootAddr;
            else if (w == 2)
                word = m_Boot[k].pages;
            else if (w == 3)
                word = m_Boot[k].startBlk;
            LeStore32(page + 4 * w, word);
        }
        BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
    }
}

void BBMgr_Mixed_VV1987::BuildLayout(int s)
{
    u8* page = m_Layout[s];
    for (u32 k = 0; k < m_Count[kArm]; ++k) {
        u8* at = page + kArmAt * k;
        const Part& a = m_Arm[k];
        LeStore32(at + 0, PhysicalOf(s, a.startBlk));
        LeStore32(at + 4, a.pages);
        LeStore32(at + 8, a.sizeByte);
        LeStore32(at + 12, m_ArmChecksum[k]);
        const Part& c = m_Companion[k];
        u8* comp = at + kCompanionAt;
        LeStore32(comp + 0, PhysicalOf(s, c.startBlk));
        LeStore32(comp + 4, 0);
        LeStore32(comp + 8, c.pages);
        LeStore32(comp + 12, c.sizeByte);
        LeStore32(comp + 16, 1);
        LeStore32(comp + 20, 1);
    }
    LeStore32(page + kRawStartAt, m_RawStart[s]);
    LeStore32(page + kRawEndAt, m_RawEnd[s]);
    LeStore32(page + kArmEndAt, m_ArmAreaEnd);
    LeStore32(page + kLastBlockAt, m_dev_blocks - 1);
    LeStore32(page + kRscCountAt, m_Count[kRsc] & 0xFF);
    for (u32 k = 0; k < m_Count[kRsc]; ++k) {
        u8* at = page + kRscAt + kRscStride * k;
        const Part& r = m_Rsc[k];
        const Part& d = m_RscDesc[k];
        LeStore32(at + 0, m_RscAttrLow[k]);
        LeStore32(at + 4, d.startBlk);
        LeStore32(at + 8, d.startPage);
        LeStore32(at + 12, d.sizeByte);
        LeStore32(at + 16, PhysicalOf(s, r.startBlk));
        LeStore32(at + 20, r.startPage);
        LeStore32(at + 24, r.pages);
        LeStore32(at + 28, r.sizeByte);
    }
    if (m_Count[kArm])
        std::memcpy(page + kSignatureAt, kSignature, sizeof kSignature);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}

bool BBMgr_Mixed_VV1987::InWindow(u32 block) const
{
    if (m_Count[kRsc] && block >= m_Rsc[0].startBlk && block <= m_Rsc[0].startBlk + static_cast<u64>(kRscWindow))
        return true;
    for (u32 k = 0; k < m_Count[kArm]; ++k)
        if (block >= m_Arm[k].startBlk && block <= m_Arm[k].startBlk + static_cast<u64>(kArmWindow))
            return true;
    return false;
}

void BBMgr_Mixed_VV1987::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
        ErrorRaise(40, __LINE__, BB_FILE, nullptr);
        return;
    }
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (InWindow(block))
        return;
    if (block == 0) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = page + 1 == m_PagesPerBlock ? m_Layout[s] : nullptr;
    } else if (block <= kBootMax) {
        u8* behind = nullptr;
        if (page > 0) {
            // Image page page - 1 of the block, taken from the image itself.
            const u64 at = (static_cast<u64>(block) * m_PagesPerBlock + page - 1) * m_page_sz_bytes;
            void* dst = m_PrevPage[0];
            if (at > 0xFFFFFFFFull || m_ProgApi_p->ImageBufGet(static_cast<u32>(at), &dst, m_page_sz_bytes) <
                                          m_page_sz_bytes) {
                ErrorRaise(40, __LINE__, BB_FILE, nullptr);
                return;
            }
            behind = static_cast<u8*>(dst);
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (Map(s)[block] == kBBNoBlock)
                data[s] = nullptr;
            else
                data[s] = page == 0 ? m_BootPages[static_cast<int>(block - 1)] : behind;
        }
    } else if (block == m_RawGiven) {
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = page == 0 ? m_Layout[s] : nullptr;
    }
}
