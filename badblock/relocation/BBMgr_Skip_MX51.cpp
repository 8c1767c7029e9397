// Scheme 177: the skip placement, the first four pages of image block N - 4 patched per
// socket onto the four highest good blocks for an i.MX51 boot ROM, and the socket's
// bad-block list in page 0 of the image block the boot entries name, each patched
// 524-byte unit with its 14-byte BCH code.
#include <cstdio>
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/MarkCodes.h"
#include "badblock/relocation/SkipBootPages.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 4096;
constexpr u32 kSpareBytes = 224;
constexpr u32 kBootPages = 4;
constexpr u32 kEntryShift = 26;
constexpr u32 kUnit1 = 538; // second coded unit: bytes 538..1061, its code at 1062
constexpr u32 kMarkEntries = 200;
constexpr u16 kMarkEnd = 15;
constexpr u8 kConfig[4] = {0x02, 0x00, 0x00, 0xCB};
constexpr u32 kConfigAt = 40;
constexpr u32 kOneAt[2] = {56, 60};
constexpr u8 kListSignature[4] = {'B', 'B', 'D', 'T'};
constexpr u32 kListCountAt = 4;
constexpr u32 kListAt = 8;
constexpr const char* kNoMemory = "No Enough memory allocated\n";

} // namespace

class BBMgr_Skip_MX51 : public BBSkipBootPages
{
public:
    explicit BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS) : BBSkipBootPages(BB_SCHEME_CTOR_ARGS, kBootPages, kEntryShift)
    {
        dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_MainBytes), static_cast<int>(m_SpareBytes));
        s32 value = 0;
        if (!m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &value))
            return;
        static const u32 kOffsets[4] = {0, 0, 96, 183}; // by option value 0, 2, 3
        if (value != 0 && value != 2 && value != 3)
            return;
        if (m_page_size != kMainBytes) {
            ErrorRaise(553, __LINE__, BB_FILE, "Invalid setting for \"BB Marker Offset\"");
            return;
        }
        m_BBMarkerOffset = kOffsets[value];
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX51>(params); }
    ~BBMgr_Skip_MX51() override
    {
        dbgprintf("BBMgr_Skip_MX51: dtor\n");
        for (u8*& p : m_ListPage_p)
            if (p)
                m_ProgApi_p->MemFree(p);
        if (m_SpecialMark_p)
            m_ProgApi_p->MemFree(m_SpecialMark_p);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (m_MainBytes != kMainBytes || m_SpareBytes != kSpareBytes) {
            dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        // The list page holds the count and every listed block before its code.
        if (!BBListCapacityCheck(*this, 4, kListAt, kMx51EccUnit, __LINE__, BB_FILE))
            return;
        if (!BootPagesLoad(false, __LINE__, BB_FILE))
            return;
        if (!BootSignatureOk()) {
            BBEventLogf("Wrong DPS Signature in data file");
            dbgprintf("Wrong DPS Signature.\n");
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        if (!BootEntriesRead(__LINE__, BB_FILE))
            return;
        // The list block: the word B before the first zero word B of a run, the last wins.
        u32 entry = kBootEntries;
        for (u32 i = 1; i < kBootEntries; ++i)
            if (m_BootEntry[i].b == 0 && m_BootEntry[i - 1].b != 0)
                entry = i - 1;
        if (entry == kBootEntries) {
            ErrorRaise(553, __LINE__, BB_FILE, "No bad block list block in the boot entries");
            return;
        }
        m_ListImageBlock = m_BootEntry[entry].b;
        if (m_ListImageBlock >= m_dev_blocks) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Boot entry %d names block %u beyond the device", static_cast<int>(entry),
                          static_cast<unsigned>(m_ListImageBlock));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (!MarksBuild())
            return;
        for (u8*& p : m_ListPage_p) {
            if (p)
                continue;
            p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_TablePageBytes));
            if (!p) {
                ErrorRaise(553, __LINE__, BB_FILE, kNoMemory);
                return;
            }
        }
    }

    void NewDevicesNotify() override
    {
        BBSkipBootPages::NewDevicesNotify();
        std::memset(m_ListReported, 0, sizeof m_ListReported);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!m_WorkSpace_p || page >= kBootPages)
            return;
        if (block >= BootBlock()) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = BootCopy(s) + static_cast<size_t>(page) * m_TablePageBytes;
        } else if (block == m_ListImageBlock && page == 0 && m_ListPage_p[0]) {
            ListPages(data);
            mode = DATA_MODE_PER_SOCKET;
        }
    }

    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_SpecialMark_p; }

protected:
    void BootPatch(int s, u8* copy) override
    {
        std::memcpy(copy + kConfigAt, kConfig, sizeof kConfig);
        for (u32 at : kOneAt)
            LeStore32(copy + at, 1);
        (void)s;
        Mx51Ecc14(copy, copy + kMx51EccUnit);
        Mx51Ecc14(copy + kUnit1, copy + kUnit1 + kMx51EccUnit);
    }

private:
    bool MarksBuild()
    {
        const bool x16 = m_BusWidth == 16;
        if (!x16 && m_BusWidth != 8) {
            ErrorRaise(553, __LINE__, BB_FILE, "device data width specified neither 16 nor 8!?");
            return false;
        }
        if (!m_SpecialMark_p) {
            m_SpecialMark_p = static_cast<u16*>(m_ProgApi_p->MemAlloc(kMarkEntries * sizeof(u16)));
            if (!m_SpecialMark_p) {
                ErrorRaise(553, __LINE__, BB_FILE, kNoMemory);
                return false;
            }
        }
        s32 valid = 0, offset = 0;
        m_ProgApi_p->SpecialFeatureGet("Special BB Mark Valid", &valid);
        m_ProgApi_p->SpecialFeatureGet("Bad Block Marker Offset", &offset);
        for (u32 k = 0; k < kMarkEntries; ++k)
            m_SpecialMark_p[k] = 0;
        m_SpecialMark_p[kMarkEntries - 1] = kMarkEnd;
        BBSpecialMarksStandard(m_SpecialMark_p, kMarkEntries, x16, m_page_size == (x16 ? 256u : 512u), valid != 0,
                               offset < 0 ? kMarkEntries : static_cast<u32>(offset), 0);
        return true;
    }

    // Page 0 of the list block per socket: the image's page, with the socket's count,
    // list and code where it has bad blocks.
    void ListPages(u8* data[4])
    {
        const u8* image = data[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            u8* p = m_ListPage_p[s];
            std::memcpy(p, image, m_TablePageBytes);
            data[s] = p;
            if (m_NumListed[s] == 0)
                continue;
            if (std::memcmp(p, kListSignature, sizeof kListSignature) != 0) {
                if (!m_ListReported[s]) {
                    m_ListReported[s] = true;
                    BBEventLogf("BBT Signature is not correct in SKT%d", 4 - s);
                    m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
                }
                continue;
            }
            LeStore32(p + kListCountAt, m_NumListed[s]);
            for (u32 i = 0; i < m_NumListed[s]; ++i)
                LeStore32(p + kListAt + 4 * i, m_BadList_p[s][i].block);
            Mx51Ecc14(p, p + kMx51EccUnit);
        }
    }

    u16* m_SpecialMark_p = nullptr;
    u8* m_ListPage_p[kMaxSockets] = {};
    u32 m_ListImageBlock = 0;
    bool m_ListReported[kMaxSockets] = {};
};

BB_SCHEME_REGISTER(177, "Skip_MX51", "BBMgr_Skip_MX51", BBMgr_Skip_MX51::Construct)
