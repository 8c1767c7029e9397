// Scheme 305: every image block skipped onto good blocks; the image's two boot blocks
// (image blocks 0 and 1) get each socket's device blocks of image blocks 1 to 3, and page
// 0 of its two list blocks (image blocks 2 and 3) the socket's bad-block list, each
// patched 520-byte unit with a 7-byte BCH code. Devices that carry the list already give
// their bad blocks from it instead of a mark scan.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/BBTableScan.h"
#include "badblock/BchPackings.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kMaxPages = 64;     // boot codes kept per page of a block
constexpr u32 kPatchAt = 514;     // boot: page address and list blocks; list: partner block
constexpr u32 kPatchBytes = 5;
constexpr u32 kAddressPages = 8;  // boot pages that carry the page address
constexpr u32 kCodeAt = 520;      // unit 0's code, over bytes 0..519
constexpr u32 kUnit1 = 528;       // unit 1: entries 257.. and its code over 528..1039
constexpr u32 kUnit1Code = 1041;
constexpr u32 kUnitBytes = 512;
constexpr u32 kUnitEntries = 256;
constexpr u32 kEntries = 2 * kUnitEntries;
constexpr u32 kCodeBytes = 7;
constexpr u32 kPagesPerAddress = 64; // the page address is the device block x 64
constexpr u32 kProgrammedAt = 512;   // 0xC9 in page 0 of block 0: a programmed device
constexpr u8 kProgrammed = 0xC9;
constexpr u32 kListBlockAt = 517;
constexpr u32 kDefaultListBlock = 2;
constexpr u32 kListBlockLimit = 256; // bytes 517 and 518 hold 8 bits
constexpr u32 kSignAt = 512;         // 0xBB 0xFF in a list page
constexpr int kTablePages = 5;
constexpr const char* kMalloc = "Malloc is not successful.";
constexpr const char* kMixed = "Can not put new device and programmed device together!\n";

// Byte offset of list entry k.
u32 EntryAt(u32 k) { return k < kUnitEntries ? 2 * k : kUnit1 + 2 * (k - kUnitEntries); }

} // namespace

class BBMgr_SkipWithBBT7ByteECC : public BBMgr_Skip
{
public:
    explicit BBMgr_SkipWithBBT7ByteECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS)
    {
        dbgprintf("BBMgr_SkipWithBBT7ByteECC: Ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_SkipWithBBT7ByteECC>(params);
    }
    ~BBMgr_SkipWithBBT7ByteECC() override
    {
        dbgprintf("BBMgr_SkipWithBBT7ByteECC: dtor\n");
        for (u8*& p : m_PageBuf_p)
            if (p)
                m_ProgApi_p->MemFree(p);
        m_Frame.Free(*this);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (m_dev_word_size != 1) {
            ErrorRaise(553, __LINE__, BB_FILE, "Current only support 8 bit device.");
            return;
        }
        if (m_page_size != kMainBytes || m_SpareWords != kSpareBytes) {
            ErrorRaise(553, __LINE__, BB_FILE, "Current only support 2048+64 8bit.");
            return;
        }
        if (m_PagesPerBlock > kMaxPages) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "Blocks of %u pages exceed the %u boot page codes",
                          static_cast<unsigned>(m_PagesPerBlock), static_cast<unsigned>(kMaxPages));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (!BBListCapacityCheck(*this, 2, 0, 2 * kUnitBytes, __LINE__, BB_FILE))
            return;
        if (!m_Frame.Alloc(*this, __LINE__, BB_FILE, kMalloc))
            return;
        for (u8*& p : m_PageBuf_p) {
            if (p)
                continue;
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
            if (!p) {
                ErrorRaise(553, __LINE__, BB_FILE, "Malloc is not successful.\n");
                return;
            }
            std::memset(p, 0xFF, m_page_sz_bytes);
        }
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        BBSkipTranslate(*this, block, out, 0, BB_SKIP_CHECK_ACTIVE);
    }
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    void NewDevicesNotify() override
    {
        BadBlockMgr::NewDevicesNotify();
        std::memset(m_BootEccKnown, 0, sizeof m_BootEccKnown);
    }

    // The list blocks' numbers must fit the boot page's 8-bit fields.
    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        bool accepted = false;
        const u16 active = ActiveDUTMaskGet() & 0xF;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s)))
                continue;
            for (u32 image = 2; image <= 3; ++image) {
                const u64 d = BBSkipResult(*this, s, image, 0);
                if (d < kListBlockLimit && d < m_dev_blocks)
                    continue;
                if (BBSocketFailf(*this, s, "Bad block list block %d cannot be recorded on Skt%d",
                                  static_cast<int>(d),
                                  static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1))))
                    accepted = true;
                break;
            }
        }
        return accepted;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        int perSocket = 0;
        if (block <= 1)
            perSocket = BootPages(block, page, data, info);
        else if (block <= 3)
            perSocket = ListPage(block, page, data);
        if (perSocket == 1)
            mode = DATA_MODE_PER_SOCKET;
    }

    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override
    {
        for (int s = 0; s < kMaxSockets; ++s) {
            m_TableBlock[s] = kDefaultListBlock;
            m_FoundTable[s] = 0;
            m_NoList[s] = false;
        }
        m_FoundMask = 0;
        return m_Frame.Start();
    }
    int BB_TableGetNumPages() override { return kTablePages; }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || index >= kTablePages)
            return 0;
        block = index == 0 ? 0 : static_cast<int>(m_TableBlock[index - 1]);
        page = 0;
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override
    {
        if (index < 0 || index >= kTablePages)
            return 0;
        if (index == 0) {
            m_Frame.Analyze(*this, data, [this](int s, const u8* p, u32) {
                m_TableBlock[s] = kDefaultListBlock;
                if (p[kProgrammedAt] != kProgrammed)
                    return;
                if (p[kListBlockAt] < m_dev_blocks)
                    m_TableBlock[s] = p[kListBlockAt];
                else
                    m_NoList[s] = true; // no list block inside the device: a new device
            });
            return 1;
        }
        const int owner = index - 1; // the socket whose list block was read
        m_Frame.Analyze(*this, data, [this, owner](int s, const u8* p, u32 bytes) {
            if (s != owner || m_NoList[s] || p[kSignAt] != 0xBB || p[kSignAt + 1] != 0xFF)
                return;
            m_FoundTable[s] = 1;
            m_Frame.Programmed(s);
            for (u32 k = 0; k < kEntries; ++k) {
                const u16 v = BBReadBackFrame::Le16(p, bytes, EntryAt(k));
                if (v == 0xFFFF || v >= m_dev_blocks)
                    break;
                m_Frame.Mark(v, s);
            }
        });
        m_FoundMask = m_Frame.ProgrammedMask();
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        return m_Frame.Finish(*this, map, BBReadBackFrame::MIXED_ERROR, kMixed, __LINE__, BB_FILE);
    }

private:
    // Bytes 514..518 of a boot page of socket s (page address on pages 0..7 only).
    void PatchBoot(u8* p, u32 page, const u32 dev1[4], const u32 dev2[4], const u32 dev3[4], int s) const
    {
        if (page < kAddressPages) {
            const u32 address = dev1[s] * kPagesPerAddress;
            p[kPatchAt] = static_cast<u8>(address);
            p[kPatchAt + 1] = static_cast<u8>(address >> 8);
            p[kPatchAt + 2] = static_cast<u8>(address >> 16);
        }
        p[kPatchAt + 3] = static_cast<u8>(dev2[s]);
        p[kPatchAt + 4] = static_cast<u8>(dev3[s]);
    }

    // Block 0's page `page` from the host's window, or null when the window lacks it.
    const u8* Block0Page(u32 page, const ImagePageInfo& info) const
    {
        if (!info.buf || !info.buf_last || info.buf_last < info.buf)
            return nullptr;
        const u64 at = static_cast<u64>(page) * m_page_sz_bytes;
        const u64 start = (static_cast<u64>(info.buf_offset_hi) << 32) | info.buf_offset;
        const u64 size = static_cast<u64>(info.buf_last - info.buf) + 1;
        if (at < start || at - start + m_page_sz_bytes > size)
            return nullptr;
        return info.buf + (at - start);
    }

    int BootPages(u32 block, u32 page, u8* data[4], const ImagePageInfo& info)
    {
        u32 dev1[4], dev2[4], dev3[4];
        BlockNumTranslate(1, dev1);
        BlockNumTranslate(2, dev2);
        BlockNumTranslate(3, dev3);
        const u8* image = data[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = m_PageBuf_p[s];
            if (!p || page >= kMaxPages)
                continue;
            if (block == 1 && !m_BootEccKnown[s][page]) {
                // Block 0's code of this page, before block 1's page is built; its own
                // when the window does not hold block 0.
                const u8* zero = Block0Page(page, info);
                std::memcpy(p, zero ? zero : image, m_page_sz_bytes);
                PatchBoot(p, page, dev1, dev2, dev3, s);
                Bch7Ecc(p, kCodeAt, m_BootEcc[s][page]);
                m_BootEccKnown[s][page] = true;
            }
            std::memcpy(p, image, m_page_sz_bytes);
            PatchBoot(p, page, dev1, dev2, dev3, s);
            if (block == 0) {
                Bch7Ecc(p, kCodeAt, m_BootEcc[s][page]);
                m_BootEccKnown[s][page] = true;
            }
            if (std::memcmp(p + kPatchAt, image + kPatchAt, kPatchBytes) == 0)
                continue; // the image page as it stands
            std::memcpy(p + kCodeAt, m_BootEcc[s][page], kCodeBytes);
            data[s] = p;
        }
        return 1;
    }

    int ListPage(u32 block, u32 page, u8* data[4])
    {
        if (page != 0)
            return 0;
        u32 partner[4];
        BlockNumTranslate(block == 2 ? 3 : 2, partner);
        const u8* image = data[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = m_PageBuf_p[s];
            if (!p)
                continue;
            std::memcpy(p, image, m_page_sz_bytes);
            p[kPatchAt] = static_cast<u8>(partner[s]);
            p[kPatchAt + 1] = static_cast<u8>(partner[s] >> 8);
            u32 entries = 0;
            for (u32 i = 0; i < m_NumListed[s] && entries < kEntries; ++i) {
                const u32 b = m_BadList_p[s][i].block;
                if (b < 1 || b >= m_dev_blocks)
                    continue;
                const u32 at = EntryAt(entries++);
                p[at] = static_cast<u8>(b);
                p[at + 1] = static_cast<u8>(b >> 8);
            }
            if (entries == 0 && std::memcmp(p + kPatchAt, image + kPatchAt, 2) == 0)
                continue;
            Bch7Ecc(p, kCodeAt, p + kCodeAt);
            if (entries > kUnitEntries)
                Bch7Ecc(p + kUnit1, kUnitBytes, p + kUnit1Code);
            data[s] = p;
        }
        return 1;
    }

    BBReadBackFrame m_Frame; // the socket map of the lists read back (m_BadInfo_p)
    u8 m_FoundTable[kMaxSockets] = {};
    u8 m_FoundMask = 0;
    u8* m_PageBuf_p[kMaxSockets] = {};
    u16 m_TableBlock[kMaxSockets] = {kDefaultListBlock, kDefaultListBlock, kDefaultListBlock,
                                     kDefaultListBlock};
    bool m_NoList[kMaxSockets] = {};
    // Per socket: the code of block 0's page, reused for block 1's.
    u8 m_BootEcc[kMaxSockets][kMaxPages][8] = {};
    bool m_BootEccKnown[kMaxSockets][kMaxPages] = {};
};

BB_SCHEME_REGISTER(305, "Skip BBT With 7ByteECC", "BBMgr_Skip_BBT_with_7ByteECC",
                   BBMgr_SkipWithBBT7ByteECC::Construct)
