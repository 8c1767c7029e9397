// The i.MX51 2K-page skip scheme: image blocks skip each socket's bad blocks from block 0
// over the whole device, the job names the programmed ranges in byte addresses ("SMP
// Partition ..."), and a main and a mirror table page, each with its own 8-byte BCH code,
// go on the socket's highest good block and the next good one below it.
#include <cstring>

#include "badblock/BchEngine.h"
#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

using Imx51Gen = bch::Generator<13, 0x201B, 4>;

// The generator as the controller's code gives it: character k is the coefficient of x^k.
constexpr char kGeneratorText[] = "11010101011000011101010111000010000011000100101000101";
constexpr bool GeneratorMatchesText()
{
    for (int k = 0; k <= Imx51Gen::kDegree; ++k)
        if (Imx51Gen::value.c[k] != kGeneratorText[k] - '0')
            return false;
    return sizeof kGeneratorText == Imx51Gen::kDegree + 2;
}
static_assert(GeneratorMatchesText(), "i.MX51 BCH generator");

constexpr u32 kPage = 2112;       // main 2048 + spare 64
constexpr u32 kTableBytes = 512;  // entries of blocks 0..2047
constexpr u32 kCoded = 520;       // table bytes and signature
constexpr u32 kCodeBytes = 8;
constexpr u32 kSocketBytes = 2 * kPage; // mirror page, then main page

} // namespace

// The 8-byte code of data[0..519]: the bytes as little-endian 16-bit words, each most
// significant bit first and complemented, the first bit the highest power; the parity's
// complement in bits 12..63 of V (bits 0..11 set), stored as V's bytes 6, 7, 4, 5, 2, 3,
// 0, 1.
void ECC_Skip_iMX51_8BYTE(const u8* data, u8* out)
{
    u8 message[kCoded];
    for (u32 j = 0; j < kCoded; j += 2) {
        message[j] = static_cast<u8>(~data[j + 1]);
        message[j + 1] = static_cast<u8>(~data[j]);
    }
    bch::Remainder rem(bch::RowsOf<Imx51Gen>::table);
    rem.FeedMsbFirst(message, kCoded);
    u64 v = 0xFFF;
    for (int k = 0; k < Imx51Gen::kDegree; ++k)
        if (!rem.Coefficient(k))
            v |= u64(1) << (12 + k);
    const int shifts[kCodeBytes] = {48, 56, 32, 40, 16, 24, 0, 8};
    for (u32 i = 0; i < kCodeBytes; ++i)
        out[i] = static_cast<u8>(v >> shifts[i]);
}

class BBMgr_Skip_iMX51_2Kpage : public QmpScheme<BBMgr_Skip>
{
public:
    explicit BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Skip>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
        s32 v = 0;
        if (m_ProgApi_p && m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &v))
            m_BBMarkerOffset = static_cast<u32>(v);
    }
    ~BBMgr_Skip_iMX51_2Kpage() override
    {
        dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
        if (m_Tables)
            m_ProgApi_p->MemFree(m_Tables);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(params);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        u32 number = 0;
        if (!SFValueGetPrivate(kSmpNumber, &number, __LINE__, m_QmpFile))
            return;
        if (number > kQmpPartitions) {
            QmpRefuseOption(kSmpNumber, "exceeds 16 partitions.");
            return;
        }
        for (QmpPartition& p : m_Part) {
            p = QmpPartition{};
            p.m_PartStart = p.m_PartEnd = kQmpUnused;
        }
        if (!QmpReadPartitions(m_Part, number, kSmpForm, false))
            return;
        m_Number = number;
        const u64 unit = u64(m_PagesPerBlock) * m_mainarea_sz_bytes; // block bytes of main area
        const u64 n = m_dev_blocks;
        for (u32 i = 0; i < number && unit != 0; ++i) {
            QmpPartition& p = m_Part[i];
            const u64 start = p.m_PartStart / unit;
            const s64 end = p.m_PartEnd == kQmpUnused ? static_cast<s64>(n) - 1
                                                      : static_cast<s64>((u64(p.m_PartEnd) + 1) / unit) - 1;
            const u64 length = (u64(p.m_PartLength) + unit - 1) / unit;
            if (end >= static_cast<s64>(n)) {
                QmpError(553, __LINE__, "Partition End Address exceeds device size.");
                return;
            }
            if (end < static_cast<s64>(start)) {
                QmpError(553, __LINE__, "Partition Start address exceeds end address.");
                return;
            }
            p.m_PartStart = static_cast<u32>(start);
            p.m_PartEnd = static_cast<u32>(end);
            p.m_PartLength = static_cast<u32>(length);
            p.m_PartRoom = static_cast<u32>(end + 1 - static_cast<s64>(start));
        }
        if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64) {
            dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
            QmpError(40, __LINE__, nullptr);
            return;
        }
        if (n > 4 * kTableBytes) {
            QmpError(553, __LINE__, "Device has more blocks than the BB table can hold.");
            return;
        }
        // The skip translation serves image blocks below N - max bad, and the tables take
        // the last two.
        const u64 limit = n > m_blk_bad_max + 2 ? n - (m_blk_bad_max > 2 ? m_blk_bad_max : 2) : 0;
        for (u32 i = 0; i < number; ++i) {
            const QmpPartition& p = m_Part[i];
            if (u64(p.m_PartStart) + p.m_PartLength > limit) {
                QmpError(553, __LINE__, "Partition Length is invalid value.");
                return;
            }
        }
        if (!QmpAllocMaps())
            return;
        Select();
        if (!m_Tables)
            m_Tables = static_cast<u8*>(m_ProgApi_p->MemAlloc(kMaxSockets * kSocketBytes));
        if (!m_Tables) {
            QmpError(553, __LINE__, "No Enough memory allocated\n");
            return;
        }
        for (int s = 0; s < kMaxSockets; ++s)
            BuildTables(s, false);
    }

    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        if (failed) {
            QmpClearMaps();
            return failed;
        }
        const u32 n = m_dev_blocks;
        const u32 limit = n > m_blk_bad_max ? n - m_blk_bad_max : 0;
        for (int s = 0; s < kMaxSockets; ++s) {
            u32* map = m_BlockMap[s];
            if (!map)
                continue;
            BBMapFill(map, n, kQmpUnused);
            u32 d = 0;
            for (u32 m = 0; m < limit; ++m, ++d) {
                while (d < n && BBIsListed(*this, s, d))
                    ++d;
                if (d >= n)
                    break;
                map[m] = d;
            }
            PlaceTables(s);
            BuildTables(s, true);
        }
        return failed;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        const u32 n = m_dev_blocks;
        if (page != 0 || n < 2 || block + 2 < n || block >= n || !m_Tables)
            return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = TablePage(s, block == n - 1);
    }

    // Entry b lies in byte b / 4 under the mask FC, F3, CF or 3F.
    static void ParseBlockNum(u32 block, u32& byte, u8& mask)
    {
        byte = block / 4;
        mask = kLinuxBbtPairMasks[block % 4];
    }

private:
    u8* m_Tables = nullptr; // per socket: mirror page, main page (bus order)
    u32 m_Number = 0;       // "SMP Partition Number"

    u8* TablePage(int s, bool main) const { return m_Tables + kSocketBytes * s + (main ? kPage : 0); }

    // Each range's data selected and the rest of it deselected; behind the last range
    // (from block 0 with none) every block but the two table blocks deselected.
    void Select()
    {
        const u32 n = m_dev_blocks;
        for (u32 i = 0; i < m_Number; ++i) {
            const QmpPartition& p = m_Part[i];
            const u64 data = u64(p.m_PartStart) + p.m_PartLength;
            for (u64 b = p.m_PartStart; b < data && b < n; ++b)
                m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 1);
            for (u64 b = data; b <= p.m_PartEnd && b < n; ++b)
                m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 0);
        }
        const u64 from = m_Number > 0 ? u64(m_Part[m_Number - 1].m_PartEnd) + 1 : 0;
        for (u64 b = from; b + 2 < n; ++b)
            m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 0);
        // The tables are written whatever range the last two blocks lie in.
        for (u64 b = n >= 2 ? n - 2 : 0; b < n; ++b)
            m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b), 1);
        m_ProgApi_p->SectorSelCommit();
    }

    // Main table on the highest good block, mirror on the next good one below; a socket
    // whose data reaches the mirror fails.
    void PlaceTables(int s)
    {
        const u32 n = m_dev_blocks;
        u32* map = m_BlockMap[s];
        const u32 main = BBGoodFromTop(*this, s, 0);
        const u32 mirror = BBGoodFromTop(*this, s, 1);
        u32 top = kQmpUnused; // the highest data image block and its partition
        u32 part = 0;
        for (u32 i = 0; i < m_Number; ++i) {
            const QmpPartition& p = m_Part[i];
            if (p.m_PartLength == 0)
                continue;
            const u32 last = p.m_PartStart + p.m_PartLength - 1;
            if (top == kQmpUnused || last > top) {
                top = last;
                part = i;
            }
        }
        const bool reaches = top != kQmpUnused && (top >= n || map[top] == kQmpUnused || map[top] >= mirror);
        if (mirror == kBBNoBlock || reaches) {
            map[n - 1] = map[n - 2] = kQmpUnused;
            BBEventLogf(m_QmpShortage, static_cast<int>(part), 4 - s);
            m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
            return;
        }
        map[n - 1] = main;
        map[n - 2] = mirror;
    }

    // Socket s's two pages: signature, version, FF FF FF, the code; with `entries` its
    // listed bad blocks entered first. On a 16-bit bus the pages are handed pair-swapped.
    void BuildTables(int s, bool entries)
    {
        for (int k = 0; k < 2; ++k) {
            const bool main = k == 1;
            u8* page = TablePage(s, main);
            std::memset(page, 0xFF, kPage);
            std::memcpy(page + kTableBytes, main ? kLinuxBbtMainSig : kLinuxBbtMirrorSig, 4);
            page[kTableBytes + 4] = kLinuxBbtVersion;
            const BB_LIST_ENTRY* list = m_BadList_p[s];
            u32 listed = entries ? m_NumListed[s] : 0;
            if (listed > m_blk_bad_max + 1)
                listed = m_blk_bad_max + 1;
            for (u32 i = 0; list && i < listed; ++i) {
                if (list[i].block >= m_dev_blocks)
                    continue;
                u32 byte = 0;
                u8 mask = 0;
                ParseBlockNum(list[i].block, byte, mask);
                if (byte < kTableBytes)
                    page[byte] &= mask;
            }
            ECC_Skip_iMX51_8BYTE(page, page + kCoded);
            if (m_dev_word_size == 2)
                for (u32 i = 0; i + 1 < kPage; i += 2) {
                    const u8 t = page[i];
                    page[i] = page[i + 1];
                    page[i + 1] = t;
                }
        }
    }
};

BB_SCHEME_REGISTER(197, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", BBMgr_Skip_iMX51_2Kpage::Construct)
