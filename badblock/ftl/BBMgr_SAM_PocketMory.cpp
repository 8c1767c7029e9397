// Scheme 111: seven partitions for a flash translation layer with a virtual flash layer.
// Image blocks go through a per-socket block map built after the scan: the system area
// and the reserved area at their own blocks, the TOC's first block on its first good
// block, the pair area on pairs of good blocks, the context block on the first good
// context block, and bad blocks of the two data areas (4 and 7) on blocks of the
// reserved area (6). Per bank a VFL context page (block Start[5], page 0) records the
// reserved area, the bad blocks and the context blocks; on 128-page devices page 126 of
// the bank's first block carries the context status. Both pages get a BCH spare code.
//
// PocketmoryVflContext (2012 bytes, little-endian): 0 bank, 4 65 u16 entries
// (Start[7] / planes + n for n < 10, else FFFF), 134 0, 136 FFFFFFFF, 140 context block
// before the chosen one, 144 bad count, 146 0, 148 0, 150 bad count (halved with 2
// planes), 152 800 u16 reserved-area entries (0 free, FFFF bad, else the bank-relative
// block replaced), 1752 256-byte bad-group bitmap, 2008 4 context status bytes.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "badblock/ftl/PocketmoryBch.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_SAM_PocketMory";

constexpr int kParts = 7;
constexpr int kMaxBanks = 4;
constexpr u32 kSystemPage = 126;

constexpr u32 kCxtBytes = 2012;
constexpr u32 kCxtEntryCount = 65;
constexpr u32 kCxtEntriesUsed = 10;
constexpr u32 kCxtZero = 134;
constexpr u32 kCxtAllOnes = 136;
constexpr u32 kCxtPrevious = 140;
constexpr u32 kCxtBadCount = 144;
constexpr u32 kCxtZeros = 146; // 146 and 148
constexpr u32 kCxtBadCountPlanes = 150;
constexpr u32 kCxtTable = 152;
constexpr u32 kTableEntries = 800;
constexpr u32 kCxtBitmap = 1752;
constexpr u32 kBitmapBytes = 256;
constexpr u32 kCxtStatus = 2008;
constexpr u32 kStatusBytes = 4;
constexpr u16 kEntryBad = 0xFFFF;
constexpr u32 kMaxBankBlocks = 8 * 8 * kBitmapBytes; // one bitmap bit per 8 blocks

// Partition numbers as in the option names, 1-based.
enum { P_SYSTEM = 1, P_TOC, P_PAIRS, P_DATA, P_CONTEXT, P_RESERVED, P_MAIN };

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr
{
public:
    explicit BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_XlatMap_p(*this), m_Context_p(*this), m_PageBuf_p(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(params);
    }
    ~BBMgr_SAMSUNG_Pocketmory() override { dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBMapsTranslate(*this, m_XlatMap_p.Maps(), m_XlatMap_p.Entries(), block, out);
    }
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // 0 when the block is in the socket's bad-block list, else 1.
    int CheckInitialBad(int socket, u32 block) const { return BBIsListed(*this, socket, block) ? 0 : 1; }
    void MakeSpareData(const u8* page, u8* spare, u8 type) const;

private:
    // Start, End, Length of partition n (1-based).
    u32 S(int n) const { return m_Start[n - 1]; }
    u32 E(int n) const { return m_End[n - 1]; }
    u32 L(int n) const { return m_Length[n - 1]; }
    // End of partition n inside the bank: its last bank-relative block.
    u32 EndInBank(int n) const { return E(n) < m_BankBlocks ? E(n) : m_BankBlocks - 1; }
    bool Bad(int socket, int bank, u32 x) const { return CheckInitialBad(socket, m_BankDevBase[bank] + x) == 0; }
    u8* Context(int socket, int bank) const { return m_Context_p[socket] + kCxtBytes * static_cast<u32>(bank); }
    u32 ContextSlots() const { return (S(P_RESERVED) - S(P_CONTEXT) + m_Planes - 1) / m_Planes; }

    bool OptionsCheck();
    bool OptionError(int partition, const char* field) const;
    void HostSelection();
    // The context records of a socket; false when a bad block found no free entry.
    bool MakeVFLCxtLs(int socket);
    // Block maps of every socket; true when the host accepted a socket failure.
    bool MapBlocks();

    u32 m_Start[kParts] = {};
    u32 m_End[kParts] = {};
    u32 m_Length[kParts] = {};
    u32 m_Option[kParts] = {};
    u32 m_dwTotBankNum = 1;
    u32 m_Planes = 1;
    u32 m_BankBlocks = 0;
    u32 m_BankDevBase[kMaxBanks] = {};
    u32 m_BankImgBase[kMaxBanks] = {};
    BBHostMaps m_XlatMap_p;
    BBHostPages m_Context_p; // kMaxBanks records per socket
    BBHostPages m_PageBuf_p;
};

void BBMgr_SAMSUNG_Pocketmory::Initialize()
{
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    for (int n = 1; n <= kParts; ++n) {
        char name[40];
        u32* const fields[4] = {&m_Start[n - 1], &m_End[n - 1], &m_Length[n - 1], &m_Option[n - 1]};
        const char* const kinds[4] = {"Start", "End", "Length", "Option"};
        for (int f = 0; f < 4; ++f) {
            std::snprintf(name, sizeof name, "PocketMory %d %s", n, kinds[f]);
            if (!SFValueGetPrivate(name, fields[f], __LINE__, kFile))
                return;
        }
        if (E(n) != 0xFFFFFFFFu && E(n) >= m_dev_blocks) {
            ErrorRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return;
        }
    }
    const u32 option = m_Option[0];
    m_Planes = (option >> 16) & 0xF ? 2 : 1;
    m_dwTotBankNum = ((option >> 24) & 0xF ? 2 : 1) * ((option >> 28) & 0xF ? 2 : 1);
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
    m_BankBlocks = m_dev_blocks / m_dwTotBankNum;
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        m_BankDevBase[b] = b * m_BankBlocks;
        m_BankImgBase[b] = b * (E(P_MAIN) + 1);
    }
    if (!OptionsCheck())
        return;
    HostSelection();
    if (!m_XlatMap_p.Alloc(m_dev_blocks) || !m_Context_p.Alloc(kCxtBytes * kMaxBanks) ||
        !m_PageBuf_p.Alloc(m_page_sz_bytes))
        return;
}

bool BBMgr_SAMSUNG_Pocketmory::OptionError(int partition, const char* field) const
{
    char message[64];
    std::snprintf(message, sizeof message, "Invalid parameter: PocketMory %d %s", partition, field);
    ErrorRaise(553, __LINE__, kFile, message);
    return false;
}

// Bounds every table index and loop the layout takes from the options.
bool BBMgr_SAMSUNG_Pocketmory::OptionsCheck()
{
    if (m_BankBlocks > kMaxBankBlocks || m_BankBlocks == 0)
        return OptionError(P_SYSTEM, "Option");
    for (int n = 1; n < kParts; ++n) {
        if (S(n + 1) < S(n))
            return OptionError(n + 1, "Start");
        if (u64(S(n)) + L(n) > S(n + 1))
            return OptionError(n, "Length");
    }
    if (u64(S(P_MAIN)) + L(P_MAIN) > u64(E(P_MAIN)) + 1 || u64(S(P_MAIN)) + L(P_MAIN) > m_BankBlocks)
        return OptionError(P_MAIN, "Length");
    if (m_dwTotBankNum > 1 && u64(E(P_MAIN)) + 1 > m_BankBlocks)
        return OptionError(P_MAIN, "End");
    if (S(P_MAIN) - S(P_RESERVED) > kTableEntries)
        return OptionError(P_RESERVED, "Start");
    if (S(P_RESERVED) - S(P_CONTEXT) > kStatusBytes * m_Planes)
        return OptionError(P_CONTEXT, "Start");
    if (m_mainarea_sz_bytes < kCxtBytes) {
        ErrorRaise(553, __LINE__, kFile, "Main area too small for the VFL context page");
        return false;
    }
    return true;
}

// Deselects the gaps before the partitions (and after partition 7), selects the context
// blocks and block 0. Image blocks past the image are not named to the host.
void BBMgr_SAMSUNG_Pocketmory::HostSelection()
{
    auto select = [this](u64 block, int on) {
        if (block < m_img_blocks)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(block), on);
    };
    for (int n = kParts; n >= 1; --n) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            // Gap blocks [from, to) of the bank's image blocks.
            u64 from, to;
            if (n == P_SYSTEM) {
                from = 0;
                to = S(1);
            } else if (n < P_MAIN) {
                from = u64(S(n - 1)) + L(n - 1);
                to = S(n);
            } else {
                from = u64(S(P_MAIN)) + L(P_MAIN);
                to = u64(E(P_MAIN)) + 1;
            }
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                      static_cast<int>(m_BankImgBase[b]), n - 1, static_cast<int>(to - from));
            const u64 base = m_BankImgBase[b];
            const u64 end = base + to < m_img_blocks ? base + to : m_img_blocks;
            for (u64 i = base + from; i < end; ++i)
                select(i, 0);
            select(base + S(P_CONTEXT), 1);
        }
        select(0, 1);
    }
    m_ProgApi_p->SectorSelCommit();
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify()
{
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool failed = false;
    for (int s = 0; s < kMaxSockets; ++s)
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            if (CheckInitialBad(s, m_BankDevBase[b]) == 0)
                failed = BBSocketFailValuef(*this, s, 1, "System block is bad, %d bad block in socket %d \n",
                                            static_cast<int>(m_BankDevBase[b]),
                                            static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1))) ||
                         failed;
    if (failed)
        return true;
    return MapBlocks();
}

bool BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(int s)
{
    bool room = true;
    const u32 reserved = S(P_MAIN) - S(P_RESERVED);
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const int bank = static_cast<int>(b);
        u8* r = Context(s, bank);
        LeStore32(r, b);
        for (u32 n = 0; n < kCxtEntryCount; ++n)
            LeStore16(r + 4 + 2 * n, n < kCxtEntriesUsed ? static_cast<u16>(S(P_MAIN) / m_Planes + n) : kEntryBad);
        LeStore16(r + kCxtZero, 0);
        LeStore32(r + kCxtAllOnes, 0xFFFFFFFFu);
        LeStore32(r + kCxtPrevious, 3);
        std::memset(r + kCxtBadCount, 0, kCxtTable - kCxtBadCount);
        std::memset(r + kCxtTable, 0, 2 * kTableEntries);
        std::memset(r + kCxtBitmap, 0xFF, kBitmapBytes);
        std::memset(r + kCxtStatus, 0xFF, kStatusBytes);
        u32 count = 0;
        u8* table = r + kCxtTable;
        for (u32 i = 0; i < reserved; ++i) {
            const bool bad = Bad(s, bank, S(P_RESERVED) + i);
            LeStore16(table + 2 * i, bad ? kEntryBad : 0);
            count += bad;
        }
        for (u32 x = S(P_CONTEXT); x < S(P_RESERVED); x += m_Planes) {
            const bool bad = Bad(s, bank, x);
            r[kCxtStatus + (x - S(P_CONTEXT)) / m_Planes] = bad ? 1 : 0;
            count += bad;
        }
        // Bad blocks of partition 4, then of partition 7 up to the bank's end, take the
        // free entries from entry 0 up.
        const u32 ranges[2][2] = {{S(P_DATA), S(P_CONTEXT)}, {S(P_MAIN), m_BankBlocks}};
        u32 next = 0;
        for (const auto& range : ranges) {
            for (u32 k = 0; k < m_NumListed[s]; ++k) {
                const u32 d = m_BadList_p[s][k].block;
                if (d < m_BankDevBase[b] + range[0] || d >= m_BankDevBase[b] + range[1])
                    continue;
                const u32 x = d - m_BankDevBase[b];
                ++count;
                r[kCxtBitmap + x / 64] = static_cast<u8>(r[kCxtBitmap + x / 64] & ~(1u << (7 - (x / 8) % 8)));
                while (next < reserved && LeLoad16(table + 2 * next) != 0)
                    ++next;
                if (next < reserved)
                    LeStore16(table + 2 * next, static_cast<u16>(x));
                else
                    room = false;
            }
        }
        LeStore16(r + kCxtBadCount, static_cast<u16>(count));
        LeStore16(r + kCxtZeros, 0);
        LeStore16(r + kCxtZeros + 2, 0);
        LeStore16(r + kCxtBadCountPlanes, static_cast<u16>(m_Planes == 2 ? (count + 1) / 2 : count));
    }
    return room;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks()
{
    bool accepted = false;
    const u32 reserved = S(P_MAIN) - S(P_RESERVED);
    for (int s = 0; s < kMaxSockets; ++s) {
        u32* map = m_XlatMap_p[s];
        const u32 dut = SocketNumChange(static_cast<u32>(s) + 1);
        bool reservedFailed = false, layoutFailed = false;
        auto failReserved = [&] {
            if (!reservedFailed)
                accepted = BBSocketFailValuef(*this, s, 1, "Not enough blocks in VFS reserved area on DUT%d \n",
                                              static_cast<int>(dut)) ||
                           accepted;
            reservedFailed = true;
        };
        auto failLayout = [&](const char* format) {
            if (!layoutFailed)
                accepted = BBSocketFailValuef(*this, s, 1, format, static_cast<int>(dut)) || accepted;
            layoutFailed = true;
        };
        if (!MakeVFLCxtLs(s))
            failReserved();
        auto set = [&](u32 bank, u64 image, u64 device) {
            const u64 at = m_BankImgBase[bank] + image;
            const u64 to = m_BankDevBase[bank] + device;
            if (at < m_dev_blocks && to < m_dev_blocks)
                map[at] = static_cast<u32>(to);
        };
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            for (u32 u = 0; u < m_BankBlocks; ++u)
                set(b, u, u);
        bool tocFailed = false;
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const int bank = static_cast<int>(b);
            const u64 base = m_BankDevBase[b];
            // TOC and reserved-area checks.
            const u32 tocEnd = EndInBank(P_TOC);
            const u32 tocBad = S(P_TOC) <= tocEnd ? BBListedCount(*this, s, base + S(P_TOC), base + tocEnd) : 0;
            if (!tocFailed && s64(tocBad) > s64(E(P_TOC)) - S(P_TOC) - L(P_TOC) + 1) {
                accepted = BBSocketFailValuef(*this, s, 1, "Not enough blocks in TOC on DUT%d \n",
                                              static_cast<int>(dut)) ||
                           accepted;
                tocFailed = true;
            }
            u64 dataBad = 0;
            for (int n : {P_DATA, P_MAIN})
                if (S(n) <= EndInBank(n))
                    dataBad += BBListedCount(*this, s, base + S(n), base + EndInBank(n));
            if (s64(dataBad) > s64(E(P_RESERVED)) - S(P_RESERVED))
                failReserved();
            // TOC: the first good block before the partition's end, else its end.
            u32 toc = S(P_TOC);
            while (toc < tocEnd && Bad(s, bank, toc))
                ++toc;
            set(b, S(P_TOC), toc < tocEnd ? toc : tocEnd);
            // Pairs of good blocks, up to the partition's end.
            const u32 pairsEnd = EndInBank(P_PAIRS);
            const u64 dataEnd = u64(S(P_PAIRS)) + L(P_PAIRS);
            u64 k = S(P_PAIRS);
            for (u64 u = S(P_PAIRS); k < dataEnd && u + 1 <= pairsEnd; u += 2) {
                if (Bad(s, bank, static_cast<u32>(u)) || Bad(s, bank, static_cast<u32>(u + 1)))
                    continue;
                set(b, k, u);
                if (k + 1 < dataEnd)
                    set(b, k + 1, u + 1);
                k += 2;
            }
            if (k < dataEnd)
                failLayout("Not enough block pairs on DUT%d \n");
            // Context: the first good context block.
            u8* r = Context(s, bank);
            u32 j = 0;
            while (j < ContextSlots() && r[kCxtStatus + j] != 0)
                ++j;
            if (j < ContextSlots()) {
                set(b, S(P_CONTEXT), S(P_CONTEXT) + j * m_Planes);
                LeStore32(r + kCxtPrevious, (j + 3) % 4);
            } else {
                failLayout("No good VFL context block on DUT%d \n");
            }
            // Replacement of the data areas' bad blocks from the reserved area.
            const u8* table = r + kCxtTable;
            for (int n : {P_DATA, P_MAIN}) {
                for (u32 v = S(n); v < S(n) + L(n); ++v) {
                    u32 d = v;
                    if (Bad(s, bank, v)) {
                        u32 i = 0;
                        while (i < reserved && LeLoad16(table + 2 * i) != v)
                            ++i;
                        if (i < reserved)
                            d = S(P_RESERVED) + i;
                        else
                            failReserved();
                    }
                    set(b, v, d);
                }
            }
        }
        // Image blocks placed at their own number (system area, reserved area, the TOC's
        // later blocks) may not land on a bad block.
        const u32 blocks = m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
        for (u32 i = 0; i < blocks && !layoutFailed && !reservedFailed && !tocFailed; ++i)
            if (map[i] < m_dev_blocks && CheckInitialBad(s, map[i]) == 0 &&
                m_ProgApi_p->SectorSelGet(1, static_cast<int>(i)) != 0)
                failLayout("Image block on a bad block on DUT%d \n");
    }
    return accepted;
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u32 main = m_mainarea_sz_bytes;
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const int bank = static_cast<int>(b);
        const bool system = m_PagesPerBlock > kSystemPage && block == m_BankImgBase[b] && page == kSystemPage;
        const bool context = block == m_BankImgBase[b] + S(P_CONTEXT) && page == 0;
        if (!system && !context)
            continue;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = m_PageBuf_p[s];
            const u8* r = Context(s, bank);
            std::memset(p, 0xFF, m_page_sz_bytes);
            if (system) {
                std::memcpy(p, r + kCxtStatus, kStatusBytes);
            } else {
                std::memset(p, 0x00, main);
                std::memcpy(p, r, kCxtBytes);
            }
            MakeSpareData(p, p + main, system ? 0 : 1);
            data[s] = p;
        }
        return;
    }
    BBBlankPageSkip(*this, block, page, data);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const u8* page, u8* spare, u8 type) const
{
    const u32 main = m_mainarea_sz_bytes, spareBytes = m_spare_sz_bytes;
    u32 sectors = 0, codes = 0, summary = 0;
    if (main == 2048 && spareBytes >= 64) {
        sectors = 4;
        codes = 16;
        summary = 48;
    } else if (main == 4096 && spareBytes >= 104) {
        sectors = 8;
        codes = 24;
        summary = 88;
    } else {
        const u8 head[4] = {0xFF, 0x00, 0xFF, 0xFF};
        std::memcpy(spare, head, spareBytes < 4 ? spareBytes : 4);
        return;
    }
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[8] = type ? 0x00 : 0xFF;
    for (u32 j = 0; j < sectors; ++j) {
        PocketmoryBch(page + kPocketmoryBchSector * j, spare + codes + 8 * j);
        spare[codes + 8 * j + 7] = 0x00;
    }
    u8 block[kPocketmoryBchSector];
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block, spare + 4, summary - 4);
    PocketmoryBch(block, spare + summary);
    spare[summary + 7] = 0x00;
    std::memcpy(spare + summary + 8, spare + summary, 8);
}

} // namespace

BB_SCHEME_REGISTER(111, "Samsung PocketMory Filesystem", "BBMgr_SAM_PocketMory", BBMgr_SAMSUNG_Pocketmory::Construct)
