// The generic partition table scheme whose table page is the image's own: page 0 of image
// blocks N - 1 (main, relocated by the frame) and N - 2 (mirror) keeps the image bytes,
// gets the socket's bad blocks cleared in the linear two-bit layout, is pair-swapped on a
// 16-bit bus, and carries the GF(2^10) Reed-Solomon parity of each 512-byte row r at page
// bytes 2054 + 16 r .. 2063 + 16 r. Pages of 2048 + 64 bytes, at most 8192 blocks.
#include <cstring>

#include "badblock/Rs10Gf1024.h"
#include "badblock/SkipShared.h"
#include "badblock/controller/GmpfEccFrame.h"

namespace {
const GmpfEccLayout kLayout = {"BBMgr_MPF_DaVinci_BBT", "23:56:30", 2048, 64, 2048, GMPF_ECC_NONE, 0, false};
constexpr u32 kRowBytes = 512;
constexpr u32 kParityAt = 2054; // parity of row r at kParityAt + 16 r
} // namespace

class BBMgr_MPF_DaVinci_BBT : public GmpfEccBbt
{
public:
    explicit BBMgr_MPF_DaVinci_BBT(BB_SCHEME_CTOR_PARAMS) : GmpfEccBbt(BB_SCHEME_CTOR_ARGS, kLayout)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_MPF_DaVinci_BBT>(params);
    }

    // The ten parity bytes of the 512 bytes at data.
    static void Compute512_ReedSolomon(const u8* data, u8 out[Rs10Gf1024::kParityBytes])
    {
        Rs10Gf1024::Encode(data, kRowBytes, out);
    }

    void PageDataGet(u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, u8* data[4],
                     ImagePageInfo& info) override
    {
        m_Data = data;
        GmpfEccBbt::PageDataGet(block, page, mode, data, info);
        m_Data = nullptr;
    }

    bool BadBlocksReadNotify() override
    {
        const bool failed = GmpfEccBbt::BadBlocksReadNotify();
        if (failed || !m_Tables || m_dev_blocks < 2)
            return failed;
        // No data block may land on a socket's table blocks.
        const u32 n = m_dev_blocks;
        u32 tables[4][2];
        const u32* t[4];
        for (int s = 0; s < kMaxSockets; ++s) {
            tables[s][0] = m_BlockMap[s] ? m_BlockMap[s][n - 1] : kBBNoBlock;
            tables[s][1] = m_BlockMap[s] ? m_BlockMap[s][n - 2] : kBBNoBlock;
            t[s] = tables[s];
        }
        const u32 own[2] = {n - 1, n - 2};
        bool accepted = false;
        BBPlacementCheck(*this, m_BlockMap, n, t, 2, own, 2, &accepted);
        return accepted;
    }

protected:
    bool GmpfCheckDevice() override
    {
        if (m_mainarea_sz_bytes != kLayout.mainBytes || m_spare_sz_bytes != kLayout.spareBytes ||
            m_dev_blocks > 4 * kLayout.mainBytes) {
            QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
            return false;
        }
        return GmpfFrame::GmpfCheckDevice();
    }

    bool EccTablePage(int s, u32 block, bool) override
    {
        if (!m_Data || !m_Data[s])
            return false;
        u8* buf = m_PageBuf[s];
        std::memcpy(buf, m_Data[s], m_page_sz_bytes);
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        u32 listed = m_NumListed[s];
        if (listed > m_blk_bad_max + 1)
            listed = m_blk_bad_max + 1;
        for (u32 i = 0; list && i < listed; ++i) {
            const u32 b = list[i].block;
            if (b >= m_dev_blocks || !LinuxBbtClearPair(buf, m_mainarea_sz_bytes, b, LINUX_BBT_LINEAR))
                continue;
            if (m_AlgDebug != 0)
                BBEventLogf("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - s,
                            static_cast<unsigned>(m_dev_blocks - block), static_cast<int>(b), b / 4,
                            buf[b / 4], b % 4);
        }
        if (m_dev_word_size == 2)
            SwapEndianBuff(buf, m_page_sz_bytes);
        for (u32 r = 0; r < m_page_sz_bytes / kRowBytes; ++r) {
            u8* code = buf + kParityAt + 16 * r;
            Compute512_ReedSolomon(buf + kRowBytes * r, code);
            if (m_AlgDebug != 0)
                BBEventLogf("ecc-tbl0 Check Dut: %x Row: %x  %X %X %X %X %X %X %X %X %X %X", s, r, code[0],
                            code[1], code[2], code[3], code[4], code[5], code[6], code[7], code[8], code[9]);
        }
        return true;
    }

private:
    u8** m_Data = nullptr; // the data pointers of the PageDataGet in progress
};

BB_SCHEME_REGISTER(318, "MPF DavinCi with Bbt", "BBMgr_MPF_DaVinci_BBT", BBMgr_MPF_DaVinci_BBT::Construct)
