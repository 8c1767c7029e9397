// Scheme 277: the remap table on device block 0, user blocks from device block 1, the
// reserved area from 960; table fields little-endian and a Reed-Solomon code in every
// 528-byte chunk of the built pages.
#include <cstdio>
#include <cstring>

#include "badblock/ftl/RbaRemap.h"
#include "platform/Os.h"

namespace {

const char* const kFile = "..\\BBMgr_RBA_QNV14";
constexpr u32 kRbaStart = 960;
constexpr u32 kChunkBytes = 528;
constexpr u32 kChunkData = 512;
constexpr u32 kChunkFf = 6;

} // namespace

class BBMgrRBAQNV14 : public BBMgrRbaRemap
{
public:
    using BBMgrRbaRemap::BBMgrRbaRemap;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAQNV14>(params); }
    ~BBMgrRBAQNV14() override { dbgprintf("BBMgrRBAQNV14: dtor\n"); }

    void Initialize() override
    {
        m_TableBlock[0] = m_TableBlock[1] = 0;
        m_UBAStart = 1;
        m_UserBlocks = kRbaStart - 1;
        if (m_BusWidth != 8 && m_BusWidth != 16) {
            ErrorRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
            return;
        }
        if (!RbaFixedArea(kRbaStart, kFile))
            return;
        RbaLayoutLog();
        if (!RbaAreaCheck(kFile))
            return;
        // Chunks that lie wholly inside the page.
        const u32 wanted = (m_mainarea_sz_bytes + kChunkData - 1) / kChunkData;
        m_Chunks = wanted < m_page_sz_bytes / kChunkBytes ? wanted : m_page_sz_bytes / kChunkBytes;
        const u32 data = m_Chunks * kChunkData;
        RbaBadMaxSet(data > kRbaTableHeadBytes ? (data - kRbaTableHeadBytes) / 8 : 0);
        if (!RbaBuffersAlloc(0x00, kFile))
            return;
        if (!m_PBankpage) {
            m_PBankpage = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
            if (!m_PBankpage) {
                ErrorRaise(553, __LINE__, kFile, "No enough space for malloc m_PBankpage.");
                return;
            }
        }
        ChunksBuild(m_PBankpage, false);
        m_ProgApi_p->SectorSelSet(1, 0, 1);
        m_ProgApi_p->SectorSelCommit();
        dbgprintf("%d devices set enabled for BBT program", 0);
        RbaSelect(kRbaStart, m_dev_blocks, 0);
        m_ProgApi_p->SectorSelCommit();
    }

    void BlockNumTranslate(u32 block, u32 out[4]) override
    {
        if (block == 0) {
            for (int s = 0; s < kMaxSockets; ++s)
                out[s] = 0;
            return;
        }
        BBMgrRbaRemap::BlockNumTranslate(block, out);
    }
    u32 NumBlocksProgGet() override { return m_UserBlocks + 1; }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block != 0) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, kFile, nullptr);
            return;
        }
        if (page == 0) {
            dbgprintf("Map Block = %d\n", 0);
            RbaTablePageData(mode, data);
            return;
        }
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_PBankpage;
    }

    bool BadBlocksReadNotify() override
    {
        m_FailedMask = 0;
        m_FailAccepted = false;
        for (int s = 0; s < kMaxSockets; ++s) {
            const int n = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
            char line[kReportLineMax + 1];
            line[0] = '\0';
            if (m_NumListed[s] > m_blk_bad_max) {
                std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%d blocks", n,
                              static_cast<int>(m_NumListed[s] + 1));
                m_NumListed[s] = m_blk_bad_max;
            } else {
                const u64 end = static_cast<u64>(m_ReqGoodStart) + m_ReqGoodCount;
                for (u32 i = 0; i < m_NumListed[s]; ++i) {
                    const u32 b = m_BadList_p[s][i].block;
                    if (b != 0 && b >= m_ReqGoodStart && b < end) {
                        std::snprintf(line, sizeof line, "Bad block in Required good block area on Skt%d", n);
                        break;
                    }
                }
            }
            if (line[0]) {
                Post2EvtLog(line);
                m_FailedMask |= 1u << s;
                if (m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0)
                    m_FailAccepted = true;
            }
        }
        if (m_FailedMask)
            return m_FailAccepted;
        return RbaBuild();
    }

    void MapBlocks(int s) override
    {
        m_stBadBlkInfo[s].dwSignature = kRba14Signature;
        RbaReserveCheck(s);
        if (BBIsListed(*this, s, 0))
            RbaSocketFail(s, "0 block is bad block on DUT%d \n");
        const u32 count = BBListedCount(*this, s, 0, kRbaStart - 1);
        // Block 960 holds image block 959: replacements come from above it.
        RbaReplace(s, kRbaStart - 1, kRbaStart + 1, m_dev_blocks - 1, count, false);
        RbaMapBuild(s);
        if (m_dwBlockMap[s])
            m_dwBlockMap[s][0] = 0;
    }

    void BMPBufferGenerate(int s) override
    {
        u8* page = m_RbaTablePage_p[s];
        // The table as one byte string (it fits the chunks' data), then spread over them.
        std::memset(page, 0x00, m_page_sz_bytes);
        RbaTableBytes(s, kRbaStart - 1, false, page);
        ChunksBuild(page, true);
    }

private:
    // The chunks of a built page from the data parts at page[512c] (zeros when `keep` is
    // false): data moved to 528c, spare bytes 0..5 0xFF, then the chunk's parity; 0xFF
    // past the chunks.
    void ChunksBuild(u8* page, bool keep) const
    {
        if (!keep)
            std::memset(page, 0x00, m_page_sz_bytes);
        for (u32 c = m_Chunks; c-- > 0;)
            std::memmove(page + c * kChunkBytes, page + c * kChunkData, kChunkData);
        std::memset(page + m_Chunks * kChunkBytes, 0xFF, m_page_sz_bytes - m_Chunks * kChunkBytes);
        for (u32 c = 0; c < m_Chunks; ++c) {
            u8* chunk = page + c * kChunkBytes;
            std::memset(chunk + kChunkData, 0xFF, kChunkFf);
            Rba14Rs10(chunk);
        }
    }

    u8*& m_PBankpage = m_ZeroPage_p;
    u32 m_Chunks = 0;
};

BB_SCHEME_REGISTER(277, "RBAQNV14", "BBMgr_RBA_QNV14", BBMgrRBAQNV14::Construct)
