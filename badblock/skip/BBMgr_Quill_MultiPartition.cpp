// Scheme 93: three fixed partitions (boot code from block 0, tokens and OS image from the
// physical blocks the job gives), each skip-placed from its own start. The last image
// blocks of the boot-code and tokens partitions are a reserve for the partition's bad
// blocks and are not programmed.
#include <cstdio>

#include "badblock/SkipShared.h"
#include "platform/Os.h"

class BBMgr_QuillMP : public BadBlockMgr
{
public:
    explicit BBMgr_QuillMP(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QuillMP>(p); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_QuillMP() override { dbgprintf("BBMgr_QuillMP: dtor\n"); }

    u32 m_dwBootCodeMaxBB;          // BCPMAXBB
    u32 m_dwTokensMaxBB;            // TPMAXBB
    u32 m_dwTokensPhyStartBlock;    // TPBS
    u32 m_dwOSImagePhyStartBlock;   // OPBS

private:
    bool OptionRead(const char* name, const char* missing, u32* value, u16 line);
    bool InReserve(u32 block) const;
};

BBMgr_QuillMP::BBMgr_QuillMP(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_dwBootCodeMaxBB(0),
      m_dwTokensMaxBB(0),
      m_dwTokensPhyStartBlock(0),
      m_dwOSImagePhyStartBlock(0)
{
    dbgprintf("BBMgr_QuillMP: contruct\n");
}

bool BBMgr_QuillMP::OptionRead(const char* name, const char* missing, u32* value, u16 line)
{
    s32 v = 0;
    if (!m_ProgApi_p->SpecialFeatureGet(name, &v)) {
        ErrorRaise(553, line, BB_FILE, missing);
        return false;
    }
    *value = static_cast<u32>(v);
    return true;
}

void BBMgr_QuillMP::Initialize()
{
    BadBlockMgr::Initialize();
    if (!OptionRead("KVP: BootCode Parition MaxBB",
                    "Missed Special Feature 'KVP: BootCode Parition MaxBB'", &m_dwBootCodeMaxBB,
                    __LINE__) ||
        !OptionRead("KVP: Tokens Parition MaxBB", "Missed Special Feature 'KVP: Tokens Parition MaxBB'",
                    &m_dwTokensMaxBB, __LINE__) ||
        !OptionRead("KVP: Tokens Parition Physical Block starts",
                    "Missed KVP: Tokens Parition Physical Block starts'", &m_dwTokensPhyStartBlock,
                    __LINE__) ||
        !OptionRead("KVP: OS Image Parition Physical Block starts",
                    "Missed KVP: OS Image Parition Physical Block starts'", &m_dwOSImagePhyStartBlock,
                    __LINE__))
        return;
    const u32 bcp = m_dwBootCodeMaxBB;
    const u32 tp = m_dwTokensMaxBB;
    const u32 tpbs = m_dwTokensPhyStartBlock;
    const u32 opbs = m_dwOSImagePhyStartBlock;
    if (tpbs < bcp) {
        ErrorRaise(553, __LINE__, BB_FILE, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        return;
    }
    // The partitions follow one another inside the device: the starts bound the reserve
    // zones and the skip ranges.
    if (opbs < tpbs) {
        ErrorRaise(553, __LINE__, BB_FILE, "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock");
        return;
    }
    if (tp >= opbs - tpbs) {
        ErrorRaise(553, __LINE__, BB_FILE,
                   "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        return;
    }
    if (opbs >= m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "ERROR: m_dwOSImagePhyStartBlock>=m_dev_blocks");
        return;
    }
    for (u32 b = tpbs - bcp; b < tpbs; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    for (u32 b = opbs - tp; b < opbs; ++b)
        m_ProgApi_p->SectorSelSet(1, b, 0);
    m_ProgApi_p->SectorSelCommit();
    dbgprintf("BBMgr_QuillMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(bcp),
              static_cast<int>(tp), static_cast<int>(tpbs), static_cast<int>(opbs));
}

bool BBMgr_QuillMP::InReserve(u32 block) const
{
    const u32 tpbs = m_dwTokensPhyStartBlock;
    const u32 opbs = m_dwOSImagePhyStartBlock;
    return (block < tpbs && block >= tpbs - m_dwBootCodeMaxBB) ||
           (block < opbs && block >= opbs - m_dwTokensMaxBB);
}

void BBMgr_QuillMP::BlockNumTranslate(u32 block, u32 out[4])
{
    if (!InReserve(block)) {
        const u32 low = block < m_dwTokensPhyStartBlock     ? 0
                        : block < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                           : m_dwOSImagePhyStartBlock;
        BBSkipTranslate(*this, block, out, low, BB_SKIP_CHECK_ALL);
        return;
    }
    // A reserve block: the highest block that is good on every socket.
    u64 top = m_dev_blocks;
    bool found = false;
    while (!found && top > 0) {
        --top;
        found = true;
        for (int s = 0; s < kMaxSockets; ++s)
            found = found && !BBIsListed(*this, s, static_cast<u32>(top));
    }
    if (!found || NumBlocksProgGet() > top)
        ErrorRaise(553, __LINE__, BB_FILE, "Too many BadBlocks ERROR: Please use another chip to load!");
    for (int s = 0; s < kMaxSockets; ++s)
        out[s] = static_cast<u32>(top);
}

u32 BBMgr_QuillMP::NumBlocksProgGet()
{
    const u32 usable = m_dev_blocks + m_dwBootCodeMaxBB + m_dwTokensMaxBB - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
}

u32 BBMgr_QuillMP::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_QuillMP::BadBlocksReadNotify()
{
    bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result)
        return result;
    const u32 tpbs = m_dwTokensPhyStartBlock;
    const u32 opbs = m_dwOSImagePhyStartBlock;
    for (int s = 0; s < kMaxSockets; ++s) {
        char line[256];
        const u32 boot = BBListedCount(*this, s, 0, tpbs);
        if (m_NumListed[s] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(m_NumListed[s]),
                          static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                          static_cast<int>(m_blk_bad_max));
        } else if (boot > m_dwBootCodeMaxBB) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          static_cast<int>(boot), s);
        } else if (BBListedCount(*this, s, static_cast<u64>(tpbs) + 1, opbs) > m_dwTokensMaxBB) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          static_cast<int>(m_dwTokensMaxBB), s);
        } else {
            continue;
        }
        if (BBSocketFailf(*this, s, "%s", line))
            result = true;
    }
    return result;
}

BB_SCHEME_REGISTER(93, "Quill MultiPartition", "BBMgr_Quill_MultiPartition.cpp",
                   BBMgr_QuillMP::Construct)
