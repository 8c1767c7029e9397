// Scheme 222: image block b on device block b, each bad block replaced by a block counted
// down from the top of the device, where the reserved area stays out of the image. Block 0
// carries an information header (page 0) and the socket's replacement list (page 30 of
// 512-byte pages, page 63 from byte 1024 of 2048-byte pages), each page with a 32-bit
// line/column code and a CRC byte in its spare area. A device that carries a valid list
// gives its bad blocks from it instead of a mark scan.
#include <cstdio>
#include <cstring>

#include "badblock/relocation/BBMgrOstravelRBA.h"

#include "badblock/BBTableScan.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/Crc.h"
#include "badblock/LineColumnParity.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kCovered = 512;          // bytes a code and CRC byte cover
constexpr u32 kSpareCode = 16;         // 00, CRC x 3, code x 3
constexpr u32 kReaderEntries = 64;     // entries the reader takes
constexpr u32 kEntryList = 0xB0;       // entries in the built page
constexpr u32 kSmallMain = 512;
constexpr u32 kSmallInfoPage = 30;
constexpr u32 kLargeMain = 2048;
constexpr u32 kLargeInfoPage = 63;
constexpr u32 kLargeInfoAt = 1024;     // information area and covered bytes of page 63
constexpr u32 kLargeSpareAt = 32;      // spare code of page 63
constexpr const char* kNoMemory = "No Enough memory allocated\n";

// Header fields of page 0 (offset) copied into the image page.
constexpr u32 kHeaderRanges[3][2] = {{0x44, 12}, {0x68, 8}, {0x84, 4}};

} // namespace

void GenerateECCandCRC_512(const u8* data, u32* code, u8* crc)
{
    u8 reversed[kCovered];
    for (u32 g = 0; g < kCovered; g += 4)
        for (u32 k = 0; k < 4; ++k)
            reversed[g + k] = data[g + 3 - k];
    const LineColumnParity p = LineColumnParityOf(reversed, kCovered);
    const u32 set = static_cast<u32>(p.BitAddressXor()) & 0xFFFu;
    const u32 clear = set ^ (p.Total() ? 0xFFFu : 0u);
    *code = set | clear << 16;
    *crc = static_cast<u8>(kCrc16Mcrf4xx(data, kCovered));
}

class BBMgrOstravelRBA : public BadBlockMgr
{
public:
    explicit BBMgrOstravelRBA(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_InfoPage_p(*this), m_OutPage_p(*this),
          m_ReservedBlkNum(m_blk_bad_max), m_NextReservedBlk(m_dev_blocks)
    {
        dbgprintf("BBMgrOstravelRBA: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrOstravelRBA>(params); }
    ~BBMgrOstravelRBA() override
    {
        dbgprintf("BBMgrOstravelRBA: dtor\n");
        for (u32*& p : m_ReplBlk_p)
            if (p)
                m_ProgApi_p->MemFree(p);
        m_Frame.Free(*this);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        m_ManufId = 255;
        m_DeviceId = 255;
        if (!Mandatory("Osv: Manufactory ID", &m_ManufId) || !Mandatory("Osv: Device ID", &m_DeviceId) ||
            !Mandatory("Osv: Number of Reserved blocks", &m_ReservedBlkNum))
            return;
        // The reader takes 64 list entries.
        if (m_ReservedBlkNum > m_dev_blocks || m_ReservedBlkNum > kReaderEntries) {
            ErrorRaise(553, __LINE__, BB_FILE, "the value of 'Osv: Number of Reserved blocks' is over range!");
            return;
        }
        m_NextReservedBlk = m_dev_blocks;
        Optional("Osv: Next Block of Reserved Area", &m_NextReservedBlk);
        // Replacements lie in Next - R .. Next - 1, inside the device.
        if (m_NextReservedBlk < m_ReservedBlkNum || m_NextReservedBlk > m_dev_blocks) {
            ErrorRaise(553, __LINE__, BB_FILE, "the value of 'Osv: Next Block of Reserved Area' is over range!");
            return;
        }
        m_DataSwapMode = 2;
        Optional("Osv: Data Swap Mode", &m_DataSwapMode);
        s32 v = -1;
        if (m_ProgApi_p->SpecialFeatureGet("Max Error Bits Per Block", &v))
            BBEventLogf("Only #%d error-bits allowed at maximum per block\n", static_cast<int>(v));
        m_MaxErrBitsPerBlock = v;
        v = 0;
        m_ProgApi_p->SpecialFeatureGet("No Error Bits Area: Start Block", &v);
        m_NoErrStart = v;
        v = 0;
        m_ProgApi_p->SpecialFeatureGet("No Error Bits Area: Num Blocks", &v);
        m_NoErrCount = v;
        if (m_NoErrCount != 0)
            BBEventLogf("#%d Block(s) from #%d DO NOT allow error-bits\n", static_cast<int>(m_NoErrCount),
                        static_cast<int>(m_NoErrStart));

        // Only these two main areas have an information area; its page and spare code
        // must exist on the device.
        const bool small = m_mainarea_sz_bytes == kSmallMain;
        if ((!small && m_mainarea_sz_bytes != kLargeMain) || m_PagesPerBlock <= InfoPage() ||
            m_spare_sz_bytes < SpareCodeAt() + kSpareCode) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "No information area on pages of %u + %u bytes, %u a block",
                          static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes),
                          static_cast<unsigned>(m_PagesPerBlock));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        // List entries hold 16-bit block numbers.
        if (!BBListEntryWidthCheck(*this, 16, __LINE__, BB_FILE))
            return;
        m_InfoAreaAddr = small ? kSmallInfoPage * kSmallMain : kLargeInfoPage * kLargeMain + kLargeInfoAt;

        for (u32 b = m_dev_blocks - m_ReservedBlkNum; b < m_dev_blocks; ++b)
            m_ProgApi_p->SectorSelSet(1, static_cast<int>(b), 0);
        m_ProgApi_p->SectorSelCommit();

        for (u32*& p : m_ReplBlk_p) {
            if (!p)
                p = static_cast<u32*>(m_ProgApi_p->MemAlloc(4 * (m_ReservedBlkNum ? m_ReservedBlkNum : 1)));
            if (!p) {
                ErrorRaise(553, __LINE__, BB_FILE, kNoMemory);
                return;
            }
        }
        if (!m_InfoPage_p.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE) ||
            !m_OutPage_p.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, BB_FILE))
            return;
        m_Frame.Alloc(*this, __LINE__, BB_FILE, kNoMemory);
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override { BlockNumTranslate(block, out, 0); }
    // Follows each socket's replacements from `block` (start is not used): at most one
    // link per listed block, so a chain that returns to a block is error 40. A socket
    // without a list translates to no block.
    virtual void BlockNumTranslate(u32 block, u32 out[4], u32 /*start*/)
    {
        for (int s = 0; s < kMaxSockets; ++s) {
            out[s] = kBBNoBlock;
            if (!m_HasTable[s])
                continue;
            const u32 n = m_Entries[s];
            u32 x = block;
            bool ended = false;
            for (u32 links = 0; links <= n; ++links) {
                u32 j = 0;
                while (j < n && m_BadList_p[s][j].block != x)
                    ++j;
                if (j == n) {
                    ended = true;
                    break;
                }
                x = m_ReplBlk_p[s][j];
            }
            if (!ended || x >= m_dev_blocks) {
                ErrorRaise(40, __LINE__, BB_FILE, nullptr);
                return;
            }
            out[s] = x;
        }
    }
    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks - m_ReservedBlkNum;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0 || (page != 0 && page != InfoPage()) || !data[0])
            return;
        mode = DATA_MODE_PER_SOCKET;
        const u8* image = data[0];
        const bool header = page == 0;
        const u32 covered = !header && m_mainarea_sz_bytes == kLargeMain ? kLargeInfoAt : 0;
        const u32 spare = m_mainarea_sz_bytes + (header ? 0 : SpareCodeAt());
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* out = m_OutPage_p[s];
            const u8* info_p = m_InfoPage_p[s];
            if (!out || !info_p || !m_HasTable[s]) {
                data[s] = nullptr;
                continue;
            }
            std::memcpy(out, image, m_page_sz_bytes);
            if (header)
                for (const auto& r : kHeaderRanges)
                    std::memcpy(out + r[0], info_p + r[0], r[1]);
            else
                std::memcpy(out + covered, info_p + kEntryList, 4 * m_Entries[s]);
            u32 code = 0;
            u8 crc = 0;
            GenerateECCandCRC_512(out + covered, &code, &crc);
            SpareCodeStore(out + spare, code, crc);
            data[s] = out;
        }
    }
    // Reads show the device's pages as they are.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode;
        u8* slots[kMaxSockets] = {};
        BadBlockMgr::PageDataGet(block, page, mode, slots, info);
        data = slots[0];
    }

    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        bool accepted = false;
        for (int s = 0; s < kMaxSockets; ++s) {
            m_HasTable[s] = false;
            const u32 n = m_NumListed[s];
            if (n > m_ReservedBlkNum) {
                if (BBSocketFailf(*this, s, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                                  static_cast<int>(n), static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                                  static_cast<int>(m_ReservedBlkNum)))
                    accepted = true;
                continue;
            }
            u8* p = m_InfoPage_p[s];
            if (!p || !m_ReplBlk_p[s])
                continue;
            std::memset(p, 0xFF, m_page_sz_bytes);
            Store32(p + 0x44, (m_ManufId & 0xFFu) | (m_DeviceId & 0xFFu) << 8);
            Store32(p + 0x48, m_page_size * m_PagesPerBlock);
            Store32(p + 0x4C, static_cast<u32>(static_cast<u64>(m_dev_blocks) * m_page_size * m_PagesPerBlock));
            Store32(p + 0x68, m_blk_bad_max);
            Store32(p + 0x6C, m_InfoAreaAddr);
            Store32(p + 0x84, m_mainarea_sz_bytes);
            for (u32 j = 0; j < n; ++j) {
                // Bad blocks inside the reserved area are not skipped.
                const u32 repl = m_NextReservedBlk - 1 - j;
                m_ReplBlk_p[s][j] = repl;
                m_BadList_p[s][j].aux = repl;
                Store32(p + kEntryList + 4 * j, (m_BadList_p[s][j].block & 0xFFFFu) << 16 | (repl & 0xFFFFu));
            }
            m_Entries[s] = n;
            m_HasTable[s] = true;
        }
        return accepted;
    }

    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override { return m_Frame.Start(); }
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index != 0)
            return 0;
        block = 0;
        page = static_cast<int>(InfoPage());
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override
    {
        if (index != 0)
            return 0;
        m_Frame.Analyze(
            *this, data, [this](int s, const u8* p, u32 bytes) { AnalyzeInfoPage(s, p, bytes); },
            BBReadBackFrame::ORDER_AS_WRITTEN);
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        return m_Frame.Finish(*this, map, BBReadBackFrame::MIXED_SCAN, nullptr, __LINE__, BB_FILE);
    }

    u32 ErrorBitsAllowedPerSector(int block) override
    {
        const s64 b = block;
        if (b >= m_NoErrStart && b < static_cast<s64>(m_NoErrStart) + m_NoErrCount)
            return 0;
        return ErrorBitsAllowedPerPage(block);
    }
    u32 TotallyErrorBitsAllowedInBlock(int) override { return static_cast<u32>(m_MaxErrBitsPerBlock); }

private:
    u32 InfoPage() const { return m_mainarea_sz_bytes == kLargeMain ? kLargeInfoPage : kSmallInfoPage; }
    u32 SpareCodeAt() const { return m_mainarea_sz_bytes == kLargeMain ? kLargeSpareAt : 0; }

    bool Mandatory(const char* name, u32* value)
    {
        s32 v = static_cast<s32>(*value);
        if (m_ProgApi_p->SpecialFeatureGet(name, &v)) {
            *value = static_cast<u32>(v);
            return true;
        }
        char msg[96];
        std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", name);
        ErrorRaise(553, __LINE__, BB_FILE, msg);
        return false;
    }
    void Optional(const char* name, u32* value)
    {
        s32 v = static_cast<s32>(*value);
        if (m_ProgApi_p->SpecialFeatureGet(name, &v))
            *value = static_cast<u32>(v);
    }

    // A 32-bit value in the swap mode's byte order: 2 little-endian, 1 the 16-bit halves
    // exchanged, else big-endian.
    void Store32(u8* p, u32 v) const
    {
        const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                         static_cast<u8>(v >> 24)};
        static constexpr u8 kOrder[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};
        const u8* order = kOrder[m_DataSwapMode == 2 ? 2 : m_DataSwapMode == 1 ? 1 : 0];
        for (u32 i = 0; i < 4; ++i)
            p[i] = b[order[i]];
    }
    u32 Load32(const u8* p) const
    {
        u8 b[4];
        Store32(b, static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
                       static_cast<u32>(p[3]) << 24);
        // Every order is its own inverse.
        return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
               static_cast<u32>(b[3]) << 24;
    }

    static void SpareCodeStore(u8* spare, u32 code, u8 crc)
    {
        spare[0] = 0x00;
        for (u32 i = 1; i <= 3; ++i)
            spare[i] = crc;
        for (u32 c = 0; c < 3; ++c)
            for (u32 i = 0; i < 4; ++i)
                spare[4 + 4 * c + i] = static_cast<u8>(code >> (8 * i));
    }

    // The list is taken only from a page whose spare code matches its covered bytes and
    // whose every used entry names a device block: a blank or foreign page leaves the
    // socket to the mark scan.
    void AnalyzeInfoPage(int s, const u8* p, u32 bytes)
    {
        const u32 covered = m_mainarea_sz_bytes == kLargeMain ? kLargeInfoAt : 0;
        const u32 spare = m_mainarea_sz_bytes + SpareCodeAt();
        if (static_cast<u64>(covered) + kCovered > bytes || static_cast<u64>(spare) + kSpareCode > bytes)
            return;
        u32 code = 0;
        u8 crc = 0;
        GenerateECCandCRC_512(p + covered, &code, &crc);
        u8 want[kSpareCode];
        SpareCodeStore(want, code, crc);
        if (std::memcmp(p + spare, want, kSpareCode) != 0)
            return;
        u32 bad[kReaderEntries];
        u32 used = 0;
        for (u32 j = 0; j < kReaderEntries; ++j) {
            const u32 b = Load32(p + covered + 4 * j) >> 16;
            if (b == 0xFFFFu)
                continue;
            if (b >= m_dev_blocks)
                return;
            bad[used++] = b;
        }
        for (u32 k = 0; k < used; ++k)
            m_Frame.Mark(bad[k], s);
        m_Frame.Programmed(s);
    }

    BBReadBackFrame m_Frame; // the per-block socket map read back (m_BadBlockInfo_p)
    BBHostPages m_InfoPage_p;
    BBHostPages m_OutPage_p;
    u32* m_ReplBlk_p[kMaxSockets] = {};
    u32 m_ReservedBlkNum;
    u32 m_NextReservedBlk;
    u32 m_DataSwapMode = 2;
    u32 m_ManufId = 255;
    u32 m_DeviceId = 255;
    u32 m_InfoAreaAddr = 0;
    s32 m_MaxErrBitsPerBlock = -1;
    s32 m_NoErrStart = 0;
    s32 m_NoErrCount = 0;
    bool m_HasTable[kMaxSockets] = {};
    u32 m_Entries[kMaxSockets] = {};
};

BB_SCHEME_REGISTER(222, "Ostravel RBA style", "BBMgr_Ostravel_RBA", BBMgrOstravelRBA::Construct)
