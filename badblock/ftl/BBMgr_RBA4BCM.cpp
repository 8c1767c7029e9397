// Scheme 193: a reserved area of 32 blocks per 1024 at the device top, two table blocks
// below it, and the GF(2^13) BCH code in the spare area of the table pages.
#include <cstring>

#include "badblock/ftl/RbaRemap.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_RBA4BCM";

} // namespace

class BBMgrRBA4BCM : public BBMgrRbaRemap
{
public:
    using BBMgrRbaRemap::BBMgrRbaRemap;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBA4BCM>(params); }
    ~BBMgrRBA4BCM() override { dbgprintf("BBMgrRBA4BCM: dtor\n"); }

    void Initialize() override
    {
        m_UBAStart = 0;
        m_RBASize = m_dev_blocks / 1024 * 32;
        m_usRBAStart = m_dev_blocks - m_RBASize;
        m_UserBlocks = m_usRBAStart;
        const u32 below = m_mainarea_sz_bytes <= 2048 ? 32 : 16;
        BBEventLogf("Device Total Blocks=%d, Reserved Area Blocks", static_cast<int>(m_dev_blocks));
        BBEventLogf("User Block Start=%d", 0);
        if (!RbaAreaCheck(kFile))
            return;
        if (m_usRBAStart < below + 1) {
            ErrorRaise(553, __LINE__, kFile, "Bad block table area exceeds device size.");
            return;
        }
        m_TableBlock[0] = m_usRBAStart - below;
        m_TableBlock[1] = m_usRBAStart - 1;
        RbaBadMaxSet(m_mainarea_sz_bytes > kRbaTableHeadBytes ? (m_mainarea_sz_bytes - kRbaTableHeadBytes) / 8 : 0);
        if (!RbaBuffersAlloc(0x00, kFile))
            return;
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[0]), 1);
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[1]), 1);
        dbgprintf("%d & %d devices set enabled for BBT program", static_cast<int>(m_TableBlock[0]),
                  static_cast<int>(m_TableBlock[1]));
        m_ProgApi_p->SectorSelCommit();
        RbaSelect(m_usRBAStart, m_dev_blocks, 0);
        m_ProgApi_p->SectorSelCommit();
    }

    u32 NumBlocksProgGet() override { return m_UserBlocks + 2; }

    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        RbaBuild();
        // Bad user blocks between the two table blocks have no replacement.
        for (int s = 0; s < kMaxSockets; ++s) {
            if (m_FailedMask & (1u << s))
                continue;
            for (u32 i = 0; i < RbaListed(s); ++i) {
                const BB_LIST_ENTRY& e = m_BadList_p[s][i];
                if (e.aux == kBBNoBlock && e.block < m_usRBAStart && e.block != m_TableBlock[0] &&
                    e.block != m_TableBlock[1] && m_ProgApi_p->SectorSelGet(1, static_cast<int>(e.block))) {
                    RbaSocketFail(s, "Not enough blocks for reserved %d on DUT%d \n");
                    break;
                }
            }
        }
        // The first copy may move onto a user block between the two table blocks.
        u32 copies[4][2];
        const u32* tables[4];
        for (int s = 0; s < kMaxSockets; ++s) {
            copies[s][0] = m_dwBlockMap[s] ? m_dwBlockMap[s][m_TableBlock[0]] : kBBNoBlock;
            copies[s][1] = m_dwBlockMap[s] ? m_dwBlockMap[s][m_TableBlock[1]] : kBBNoBlock;
            tables[s] = (m_FailedMask & (1u << s)) ? nullptr : copies[s];
        }
        m_FailedMask |= BBPlacementCheck(*this, m_dwBlockMap.Maps(), m_dwBlockMap.Entries(), tables, 2,
                                         m_TableBlock, 2, &m_FailAccepted);
        return m_FailAccepted;
    }

    void MapBlocks(int s) override
    {
        m_stBadBlkInfo[s].dwSignature = kRbaSignature;
        RbaReserveCheck(s);
        RbaReplace(s, m_TableBlock[0], m_usRBAStart + 1, m_dev_blocks - 1, 0, true);
        RbaMapBuild(s);
        u32 first = m_TableBlock[0];
        while (first < m_TableBlock[1] && BBIsListed(*this, s, first))
            ++first;
        u32 second = m_TableBlock[1];
        while (second > first && BBIsListed(*this, s, second))
            --second;
        if (second <= first) {
            RbaSocketFail(s, "Not enough blocks for bad block table area %d on DUT%d \n");
            return;
        }
        u32* map = m_dwBlockMap[s];
        map[m_TableBlock[0]] = first;
        map[m_TableBlock[1]] = second;
        dbgprintf("============Bad Block ReAlocate Debug Log============\n");
        dbgprintf("SOCKET = %d\n", static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
        for (u32 i = 0; i < m_dwBlockMap.Entries(); ++i)
            if (map[i] != i)
                dbgprintf("Log Block#%d  Phy Block#%d\n", static_cast<int>(i), static_cast<int>(map[i]));
        dbgprintf("-------------------------\n");
    }

    void BMPBufferGenerate(int s) override
    {
        u8* page = m_RbaTablePage_p[s];
        std::memset(page, 0x00, m_mainarea_sz_bytes);
        RbaTableBytes(s, m_TableBlock[0], true, page);
        std::memset(page + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
        SetSpareAreaValues(page);
    }

    void SetSpareAreaValues(u8* page) const { Bcm4Bch13Spare(page, m_mainarea_sz_bytes, m_spare_sz_bytes); }
};

BB_SCHEME_REGISTER(193, "BCM Rererved Style", "BBMgr_RBA4BCM", BBMgrRBA4BCM::Construct)
