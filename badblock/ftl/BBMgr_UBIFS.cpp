// Scheme 282: the UBI image frame with the header page of partition p taken unchanged
// from page p + 1 of the image's header block, written on every free block of a UBI
// partition; data blocks are programmed as the image holds them. An image too short for
// the last virtual blocks puts the header block onto the device's last block of sockets
// without bad blocks.
#include "badblock/ftl/BBMgr_ZORBEL_UBI.h"

#include "framework/LM_Phapi.h"

namespace {

const char* const kFile = "..\\BBMgr_UBIFS";

} // namespace

class BBMgr_UBIFSMPF : public BBMgr_ZORBELUBI
{
public:
    explicit BBMgr_UBIFSMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_ZORBELUBI(BB_SCHEME_CTOR_ARGS, kFile, 0, 0, 0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_UBIFSMPF>(params); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!data[0])
            return;
        u32 p = 0;
        const bool header = block == 0 && m_ImageShort && UbiBlankEntry(m_img_blocks - 1, &p);
        const bool blank = !header && block >= m_tot_real_img_blks && block <= m_tot_img_blks &&
                           UbiBlankEntry(block, &p);
        if (header || blank) {
            if (page == 0)
                HeaderPageHandOut(block, p, mode, data);
            else
                data[0] = nullptr;
        }
        UnmappedSkip(block, mode, data);
    }

    u8 m_ImageShort = 0;

protected:
    bool BlankRangeSet(u32 p, u64 start, u64& next) override
    {
        const PartEntry& e = m_PartTable[p];
        next = start + (e.PSize - e.LSize);
        if (start >= m_img_blocks) {
            ExcErrorMsg(32, __LINE__, m_File, "assert failed: dwSt < m_img_blocks");
            return false;
        }
        u64 end = next;
        if (end > m_img_blocks) {
            m_ImageShort = 1;
            end = m_img_blocks;
        }
        m_Blank_info[p] = {static_cast<u32>(start), static_cast<u32>(end)};
        return true;
    }

    void SelectionFinish() override
    {
        if (m_ImageShort)
            m_ProgApi_p->SectorSelSet(1, 0, 1);
        BBMgr_ZORBELUBI::SelectionFinish();
    }

    bool EcPageBuild(u32 p) override
    {
        return ImageRead(u64(m_page_sz_bytes) * (p + 1), m_EcHdrPage_p[p], m_page_sz_bytes);
    }

    void SocketMapEnd(int s) override
    {
        if (m_ImageShort && m_dwBlockMap[s])
            m_dwBlockMap[s][0] = m_NumListed[s] == 0 ? m_dev_blocks - 1 : kBBNoBlock;
    }
};

BB_SCHEME_REGISTER(282, "UBIFS Multiple Partition Style", "BBMgr_UBIFS", BBMgr_UBIFSMPF::Construct)
