// Scheme 142: the FlashFX 3.0 reserved area and block-map pages with the pair and the
// replacements found by the pair walk, and the 6-byte sector code of each block-map page
// in its spare area.
#include <cstring>
#include <new>
#include <vector>

#include "badblock/MonahansEcc.h"
#include "badblock/SkipShared.h"
#include "badblock/ftl/BBMgr_Datalight_v3.h"
#include "badblock/ftl/FfxPairWalk.h"
#include "platform/Os.h"

namespace {

// Builds the FlashFX 3.0 block-map pages with a different search for the block-map pair and the
// replacements, and adds a code per sector to their spare areas. The base class supplies the
// frame, the page buffers and the header layout; Initialize adds a check that the codes fit.
// BMPBufferGenerate then handles each socket on its own, from the walks over its bad-block list to
// the finished pages.
const char* const kFile = "..\\BBMgr_Datalight_v3_MVECC";

// Passed to FfxReplaceWalk to form the entry of a replacement: bad block 10 gives 0x8000000A.
u32 Replaces(const BadBlockMgr&, u32 block, const void*) { return kFfxEntryReplaces | block; }

} // namespace

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3
{
public:
    explicit BBMgrDatalight_v3MVECC(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS)
    {
        // Set after the base constructor has run, so that later error reports of the shared frame
        // carry this file's name.
        m_FrameFile = kFile;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrDatalight_v3MVECC>(params); }
    ~BBMgrDatalight_v3MVECC() override { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }

    void Initialize() override
    {
        BBMgrDatalight_v3::Initialize();
        // Every sector's six code bytes must lie inside the spare area.
        const u32 sectors = m_mainarea_sz_bytes / kMonahansSectorBytes;
        if (static_cast<u64>(m_SpareWords) * m_dev_word_size < kMonahansEcc6Spare + 6ull * sectors)
            ErrorRaise(553, __LINE__, kFile, "Spare area too small for the sector ECC of the block map page");
    }

    // A failed socket does not stop the others. It is left with pages of 0xFF, m_MapBuilt false
    // and the default m_BmpBlock, because these are set before the first check.
    bool BMPBufferGenerate() override
    {
        const u32 cap = FfxBmp3Entries(m_mainarea_sz_bytes);
        // At least one element, so that data() points at real storage even when the page holds no
        // entries.
        std::vector<u32> entries(cap ? cap : 1);
        const u32 top = m_dev_blocks - 1;
        const u32 low = m_dev_blocks - m_blk_bad_max;
        const u32 spareBytes = m_SpareWords * m_dev_word_size;
        bool result = false;
        for (int s = 0; s < kMaxSockets; ++s) {
            // The vector is shared by all sockets; without the refill, entries of the previous one
            // would show up in this map.
            std::fill(entries.begin(), entries.end(), kFfxEntryFree);
            m_MapBuilt[s] = false;
            m_BmpBlock[s] = top - 1;
            for (u32 c = 0; c < 2; ++c)
                std::memset(BmpPage(s, c), 0xFF, m_BmpPageBytes);
            if (BmpSizeFails(s, result))
                continue;
            BB_LIST_ENTRY* list = m_BadList_p[s];
            const u32 n = m_NumListed[s];
            FfxWalk w{entries.data(), cap};
            // The pair is placed before the replacements, and its position is tested first: if it
            // lies below the reserved area, the replacement walk is not started.
            FfxPairWalk(w, list, n, top);
            // A replacement below the reserved area would overwrite a user block.
            if (w.bmpBlock < low ||
                !FfxReplaceWalk(w, *this, list, n, top, low, 0, low, Replaces, nullptr)) {
                result = BBSocketFailf(*this, s, "Reserved block array too small, need:%d blocks on DUT%d \n",
                                       static_cast<int>(n), s + 1) ||
                         result;
                continue;
            }
            m_MapBuilt[s] = true;
            m_BmpBlock[s] = w.bmpBlock;

            u32 user = m_dev_blocks - m_blk_bad_max;
            // Odd parity sets the bit when the count of ones is even: 4000 user blocks (0xFA0, six
            // ones) become 0x80000FA0.
            InsertParityBit(user, 1, 31);
            u16 reserved = static_cast<u16>(m_blk_bad_max);
            InsertParityBit(reserved, 1, 15);
            const u16 size = BlockSizeField(*this, kFile, static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock);
            BmpCopiesPut(s, entries.data(), user, size, reserved);
            // Comes after BmpCopiesPut, which refills the page with 0xFF and may exchange its
            // bytes; codes stored earlier would be lost. Each copy needs its own codes because the
            // copy field in the header differs.
            for (u32 c = 0; c < 2; ++c)
                MonahansEcc6Store(BmpPage(s, c), m_mainarea_sz_bytes, spareBytes, m_dev_word_size);
        }
        return result;
    }
};

BB_SCHEME_REGISTER(142, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC",
                   BBMgrDatalight_v3MVECC::Construct)
