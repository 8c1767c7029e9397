// Scheme 134: the skip placement, and the first eight pages of image block N - 4 patched
// per socket onto the four highest good blocks for an i.MX31 boot ROM, each of their
// twelve 528-byte sectors with its 3-byte data code and 2-byte spare code.
#include <cstdio>

#include "badblock/NfcHamming.h"
#include "badblock/relocation/SkipBootPages.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kBootPages = 8;
constexpr u32 kEntryShift = 16;
constexpr u32 kMarkerOffset = 48;
constexpr u32 kSectorBytes = 528; // 512 data bytes, 16 spare bytes
constexpr u32 kSectors = 12;      // the patched sectors of the first three pages
constexpr u32 kDataCodeAt = 518;
constexpr u32 kSpareAt = 512;
constexpr u32 kSpareCodeAt = 521;

} // namespace

class BBMgr_Skip_MX31 : public BBSkipBootPages
{
public:
    explicit BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS) : BBSkipBootPages(BB_SCHEME_CTOR_ARGS, kBootPages, kEntryShift)
    {
        BBMarkerOffsetOption(*this, kMarkerOffset, __LINE__, BB_FILE);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX31>(params); }
    ~BBMgr_Skip_MX31() override { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        // The boot page layout (eight pages of four 528-byte sectors) fits one page size.
        if (m_MainBytes != kMainBytes || m_SpareBytes != kSpareBytes) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Skip_MX31 supports 2048 + 64 byte pages only, not %u + %u",
                          static_cast<unsigned>(m_MainBytes), static_cast<unsigned>(m_SpareBytes));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (!BootPagesLoad(true, __LINE__, BB_FILE))
            return;
        if (!BootSignatureOk()) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        BootEntriesRead(__LINE__, BB_FILE);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block < BootBlock() || page >= kBootPages || !m_WorkSpace_p) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = BootCopy(s) + static_cast<size_t>(page) * m_TablePageBytes;
    }

protected:
    void BootPatch(int, u8* copy) override
    {
        for (u32 l = 0; l < kSectors; ++l) {
            u8* sector = copy + l * kSectorBytes;
            Mx31Ecc3(sector, sector + kDataCodeAt);
            Mx31SpareEcc2(sector + kSpareAt, sector + kSpareCodeAt);
        }
    }
};

BB_SCHEME_REGISTER(134, "Skip_MX31", "BBMgr_Skip_MX31", BBMgr_Skip_MX31::Construct)
