// Scheme 218: tables on the device's last two blocks, a reserved area of 20 blocks per
// 1024 below them, a table of 16-bit fields and the MTD Hamming code of its first sector.
#include <cstring>

#include "badblock/ftl/RbaRemap.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_MaroviaTelecom";
constexpr u32 kHeadBytes = 4;
constexpr u32 kCodeAt = 6;

} // namespace

class BBMgrMAROVIA : public BBMgrRbaRemap
{
public:
    using BBMgrRbaRemap::BBMgrRbaRemap;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrMAROVIA>(params); }
    ~BBMgrMAROVIA() override { dbgprintf("BBMgrMAROVIA: dtor\n"); }

    void Initialize() override
    {
        m_UBAStart = 0;
        // The table lies on fixed blocks of these sizes only.
        if (m_dev_blocks != 1024 && m_dev_blocks != 2048 && m_dev_blocks != 4096) {
            ErrorRaise(553, __LINE__, kFile, "Device size not supported: 1024, 2048 or 4096 blocks");
            return;
        }
        m_TableBlock[0] = m_dev_blocks - 2;
        m_TableBlock[1] = m_dev_blocks - 1;
        m_RBASize = 20 * (m_dev_blocks / 1024);
        m_usRBAStart = m_dev_blocks - m_RBASize - 2;
        m_UserBlocks = m_usRBAStart;
        RbaLayoutLog();
        if (!RbaAreaCheck(kFile))
            return;
        RbaBadMaxSet(m_mainarea_sz_bytes > kHeadBytes ? (m_mainarea_sz_bytes - kHeadBytes) / 4 : 0);
        if (!RbaBuffersAlloc(0xFF, kFile))
            return;
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[0]), 1);
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_TableBlock[1]), 1);
        m_ProgApi_p->SectorSelCommit();
        RbaSelect(m_usRBAStart, m_dev_blocks - 2, 0);
        m_ProgApi_p->SectorSelCommit();
    }

    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    void MapBlocks(int s) override
    {
        m_stBadBlkInfo[s].dwSignature = 0x817E;
        RbaReserveCheck(s);
        RbaReplace(s, m_usRBAStart, m_usRBAStart + 1, m_dev_blocks - 3, 0, true);
        RbaMapBuild(s);
        const u32 t = m_dev_blocks - 2;
        if (BBIsListed(*this, s, t) || BBIsListed(*this, s, t + 1))
            RbaSocketFail(s, "Not enough blocks for bad block table area %d on DUT%d \n");
        u32* map = m_dwBlockMap[s];
        map[m_TableBlock[0]] = t;
        map[m_TableBlock[1]] = t + 1;
    }

    void BMPBufferGenerate(int s) override
    {
        u8* page = m_RbaTablePage_p[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        page[0] = 0x81;
        page[1] = 0x7E;
        LeStore16(page + 2, static_cast<u16>(m_stBadBlkInfo[s].dwBadBlkCnt));
        u8* pair = page + kHeadBytes;
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        for (u32 i = 0; i < RbaListed(s); ++i) {
            if (list[i].block >= m_TableBlock[0])
                continue;
            LeStore16(pair, static_cast<u16>(list[i].block));
            LeStore16(pair + 2, static_cast<u16>(list[i].aux == kBBNoBlock ? list[i].block : list[i].aux));
            pair += 4;
        }
        // The code goes into the page's own spare area.
        if (m_mainarea_sz_bytes >= 512 && m_spare_sz_bytes >= kCodeAt + 3)
            RbaMtdHamming(page, page + m_mainarea_sz_bytes + kCodeAt);
    }
};

BB_SCHEME_REGISTER(218, "MAROVIA", "BBMgr_MaroviaTelecom", BBMgrMAROVIA::Construct)
