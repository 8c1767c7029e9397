// Scheme 285: the skip placement, plus a main and a mirror Linux-style bad-block table in
// the two highest good blocks of each device (image blocks N - M + 1 and N - M). Page 0 of
// each table block holds the table, re-laid in 1024-byte pieces each followed by its
// 32-byte BCH code; the last page holds the copy's signature page. A device whose main
// table reads back with its signature gives its bad blocks from that table.
#include <cstdio>
#include <cstring>

#include "badblock/BBMgr_Skip.h"
#include "badblock/BBTableScan.h"
#include "badblock/BchPackings.h"
#include "badblock/LinuxBbt.h"
#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr const char* kMalloc = "Malloc is not successful.";
constexpr u32 kScanBlocks = 4;  // the highest blocks the scan reads
constexpr u32 kScanPages = 2 * kScanBlocks;
constexpr u32 kPlacementBad = 3; // bad blocks among them that leave no room for the tables
constexpr char kSigText[] = "STMicroelectronics U-Boot (stm24_0120)";
constexpr u32 kSigTextAt = 20;
constexpr u8 kMainCheck[kVqBch1kEcc] = {
    0x00, 0x72, 0xdb, 0x19, 0x57, 0xc4, 0x5a, 0xea, 0x2c, 0x4a, 0x2d, 0x64, 0xf0, 0x28, 0xfa, 0xb5,
    0x1e, 0x24, 0x90, 0xb6, 0x57, 0x51, 0xf8, 0xdf, 0x42, 0x90, 0x1a, 0xbb, 0x5d, 0x55, 0xab, 0x59};
constexpr u8 kMirrorCheck[kVqBch1kEcc] = {
    0x71, 0xdf, 0x01, 0x22, 0xb0, 0xe5, 0x80, 0x95, 0x65, 0x7b, 0x4a, 0x5a, 0xa8, 0x9d, 0x02, 0x53,
    0xdd, 0x5a, 0xaf, 0x70, 0xc3, 0xa5, 0x35, 0x3d, 0x76, 0x12, 0x17, 0x07, 0x28, 0x04, 0xcd, 0x05};
constexpr u8 kBlankCheck[kVqBch1kEcc] = {
    0x4e, 0x58, 0x0c, 0x7d, 0x69, 0x8f, 0x04, 0x46, 0x3c, 0x7c, 0xc2, 0x8e, 0x2a, 0x3e, 0xe1, 0xba,
    0xef, 0x92, 0xdd, 0xec, 0xe5, 0x65, 0x8c, 0xc8, 0x8e, 0xf1, 0x65, 0xc0, 0x03, 0x33, 0xd9, 0x30};

} // namespace

class BBMgr_ST_SKIP_BBT : public BBMgr_Skip
{
public:
    explicit BBMgr_ST_SKIP_BBT(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_TablePage_p(*this), m_ReadPage_p(*this), m_Sig_p(*this)
    {
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ST_SKIP_BBT>(params); }
    ~BBMgr_ST_SKIP_BBT() override
    {
        dbgprintf("BBMgr_ST_SKIP_BBT: dtor\n");
        m_Frame.Free(*this);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        // The signature page and the re-laid table need 1024-byte pieces of main area,
        // each with room for its code; the table holds two bits per device block.
        const u32 pieces = m_mainarea_sz_bytes / kVqBch1kSector;
        if (m_mainarea_sz_bytes % kVqBch1kSector != 0 || pieces < 2 ||
            static_cast<u64>(pieces) * kVqBch1kStride > m_page_sz_bytes || m_PagesPerBlock < 2) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Bad block table cannot lie on pages of %u + %u bytes",
                          static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (m_blk_bad_max < 2 || m_blk_bad_max > m_dev_blocks || m_dev_blocks < kScanBlocks) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "%u reserved blocks leave no image blocks for the tables",
                          static_cast<unsigned>(m_blk_bad_max));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        if (static_cast<u64>(m_dev_blocks) > 4ull * m_mainarea_sz_bytes) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Bad block table cannot hold %u blocks", static_cast<unsigned>(m_dev_blocks));
            ErrorRaise(553, __LINE__, BB_FILE, msg);
            return;
        }
        m_Pieces = pieces;
        if (!m_Sig_p[0]) {
            if (!m_Sig_p.Alloc(m_page_sz_bytes, kMalloc, __LINE__, BB_FILE))
                return;
            SignatureBuild(m_Sig_p[0], false);
            SignatureBuild(m_Sig_p[1], true);
        }
        if (!m_Frame.Alloc(*this, __LINE__, BB_FILE, kMalloc) ||
            !m_ReadPage_p.Alloc(m_page_sz_bytes, kMalloc, __LINE__, BB_FILE) ||
            !m_TablePage_p.Alloc(m_page_sz_bytes, kMalloc, __LINE__, BB_FILE))
            return;
        std::memset(m_FoundTableInDevice, 0, sizeof m_FoundTableInDevice);
        m_MirrorImageBlock = m_dev_blocks - m_blk_bad_max;
        m_MainImageBlock = m_MirrorImageBlock + 1;
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_MirrorImageBlock), 1);
        m_ProgApi_p->SectorSelSet(1, static_cast<int>(m_MainImageBlock), 1);
        m_ProgApi_p->SectorSelCommit();
    }

    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks - m_blk_bad_max + 2;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(u32 block, u32 out[4]) override { BlockNumTranslate(block, out, 0); }
    // The table blocks go to each socket's table places; every other block is skipped
    // onto the good blocks from block 0.
    void BlockNumTranslate(u32 block, u32 out[4], u32 /*start*/) override
    {
        if (block == m_MainImageBlock || block == m_MirrorImageBlock) {
            for (int s = 0; s < kMaxSockets; ++s)
                out[s] = block == m_MainImageBlock ? m_location_main[s] : m_location_mirror[s];
            return;
        }
        BBSkipTranslate(*this, block, out, 0, BB_SKIP_CHECK_ACTIVE);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != m_MainImageBlock && block != m_MirrorImageBlock)
            return;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = nullptr;
        if (page == 0) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = m_TableBuilt[s] ? m_TablePage_p[s] : nullptr;
        } else if (page + 1 == m_PagesPerBlock) {
            mode = DATA_MODE_PER_SOCKET;
            for (int s = 0; s < kMaxSockets; ++s)
                data[s] = m_Sig_p[block == m_MainImageBlock ? 0 : 1];
        } else {
            mode = DATA_MODE_SHARED;
        }
    }

    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        const u32 n = m_dev_blocks;
        bool accepted = false;
        for (int s = 0; s < kMaxSockets; ++s) {
            m_TableBuilt[s] = false;
            // The blocks the scan reads for the tables.
            if (BBListedCount(*this, s, n - kScanBlocks, n - 1) < kPlacementBad)
                continue;
            BBEventLogf("Can't find the block for bad block table in the last 4 blocks on SKT %d. \n",
                        static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
            if (m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1) == 0)
                accepted = true;
        }
        if (accepted)
            return true;
        for (int s = 0; s < kMaxSockets; ++s) {
            m_location_main[s] = BBGoodFromTop(*this, s, 0);
            m_location_mirror[s] = BBGoodFromTop(*this, s, 1);
            TableBuild(s);
        }
        return DataReachesTables();
    }

    u32 GetNumBlocksPreProg() override { return 1; }
    int GetPreProgBlock(u32 index, u32* block) override
    {
        if (index != 0 || !block)
            return -1;
        BlockNumTranslate(m_MainImageBlock, block);
        for (int s = 0; s < kMaxSockets; ++s)
            dbgprintf("AFTER chipblocks[%d]=%d  ", s, static_cast<int>(block[s]));
        BBEventLogf("PreProgram (BB-table) Block # %d ", static_cast<int>(m_dev_blocks - 1));
        return static_cast<int>(m_MainImageBlock);
    }

    int BB_QueryStyle() override { return 2; }
    int BB_InitialHandleBBMark() override
    {
        std::memset(m_FoundTableInDevice, 0, sizeof m_FoundTableInDevice);
        return m_Frame.Start();
    }
    int BB_TableGetNumPages() override { return static_cast<int>(kScanPages); }
    int BB_TableQueryPage(int index, int& block, int& page) override
    {
        if (index < 0 || index >= static_cast<int>(kScanPages))
            return 0;
        block = static_cast<int>(m_dev_blocks - 1 - static_cast<u32>(index) / 2);
        page = index % 2 == 0 ? 0 : static_cast<int>(m_PagesPerBlock - 1);
        return 1;
    }
    int BB_TableAnalyzeResult(int index, u16** data) override
    {
        if (index < 0 || index >= static_cast<int>(kScanPages))
            return 0;
        if (index == 0) {
            std::memset(m_FoundTableInDevice, 0, sizeof m_FoundTableInDevice);
            m_Frame.Start();
        }
        m_Frame.Analyze(*this, data, [this, index](int s, const u8* p, u32 bytes) {
            if (m_FoundTableInDevice[s])
                return;
            if (index % 2 == 0) {
                std::memcpy(m_ReadPage_p[s], p, bytes);
                return;
            }
            if (std::memcmp(p, kLinuxBbtMainSig, 4) != 0 || p[4] != kLinuxBbtVersion || p[5] != 0xFF)
                return;
            m_FoundTableInDevice[s] = 1;
            m_Frame.Programmed(s);
            TableRead(s, m_ReadPage_p[s], bytes);
        });
        return 1;
    }
    bool BB_GetBadBlockInfo(u8* map) override
    {
        const u16 active = ActiveDUTMaskGet() & 0xF;
        u8 programmed = 0;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s))) {
                dbgprintf("Socket %d is not active !\n", s);
                continue;
            }
            if (m_FoundTableInDevice[s]) {
                programmed = static_cast<u8>(programmed | (1u << s));
                dbgprintf("m_FoundTableInDevice[%d] == true -- Dut#%d has the signature, it's Re-PROGRAM.\n", s,
                          4 - s);
            } else {
                dbgprintf("m_FoundTableInDevice[%d] == false -- Dut#%d doesn't have the signature, it's NEW.\n", s,
                          4 - s);
            }
        }
        if (programmed != 0 && programmed != active) {
            dbgprintf("The devices are mixed.\n");
            BBEventLogf("BYTE %d will to disable re-program ones\n", static_cast<int>(programmed));
        }
        return m_Frame.Finish(*this, map, BBReadBackFrame::MIXED_FAIL_PROGRAMMED, nullptr, __LINE__, BB_FILE);
    }

private:
    void SignatureBuild(u8* p, bool mirror) const
    {
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, mirror ? kLinuxBbtMirrorSig : kLinuxBbtMainSig, 4);
        p[4] = kLinuxBbtVersion;
        std::memset(p + 8, 0x10, 8);
        std::memset(p + 16, 0x20, 4);
        std::memcpy(p + kSigTextAt, kSigText, sizeof kSigText); // with its terminating 00
        std::memcpy(p + kVqBch1kSector, mirror ? kMirrorCheck : kMainCheck, kVqBch1kEcc);
        std::memcpy(p + kVqBch1kStride + kVqBch1kSector, kBlankCheck, kVqBch1kEcc);
        if (m_dev_word_size == 2)
            SwapEndianBuff(p, m_page_sz_bytes);
    }

    static void SwapEndianBuff(u8* p, u32 bytes)
    {
        for (u32 i = 0; i + 1 < bytes; i += 2) {
            const u8 t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    }

    // Socket s's table page: two bits per block (00 bad), each 1024-byte piece followed
    // by its code.
    void TableBuild(int s)
    {
        u8* p = m_TablePage_p[s];
        if (!p)
            return;
        std::memset(p, 0xFF, m_page_sz_bytes);
        for (u32 i = 0; i < m_NumListed[s]; ++i)
            LinuxBbtEnter(p, m_mainarea_sz_bytes, 0, m_BadList_p[s][i].block, m_dev_blocks, kLinuxBbtPairMasks);
        VqBch1kSectors(p, m_Pieces);
        if (m_dev_word_size == 2)
            SwapEndianBuff(p, m_page_sz_bytes);
        m_TableBuilt[s] = true;
    }

    // The first N / 4 table bytes of a page read back, each at its re-laid place.
    void TableRead(int s, const u8* p, u32 bytes)
    {
        for (u32 j = 0; j < m_dev_blocks / 4; ++j) {
            const u64 at = j + static_cast<u64>(kVqBch1kEcc) * (j / kVqBch1kSector);
            if (at >= bytes || p[at] == 0xFF)
                continue;
            for (u32 k = 0; k < 4; ++k)
                if (((p[at] >> (2 * k)) & 3u) == 0)
                    m_Frame.Mark(4 * j + k, s);
        }
    }

    // Fails each socket whose highest selected data block lands on or past its mirror
    // table block; true when the host accepted a failure.
    bool DataReachesTables()
    {
        u32 last = m_MirrorImageBlock;
        const u32 limit = m_MirrorImageBlock < NumBlocksProgGet() ? m_MirrorImageBlock : NumBlocksProgGet();
        for (u32 b = limit; b-- > 0;)
            if (m_ProgApi_p->SectorSelGet(1, static_cast<int>(b))) {
                last = b;
                break;
            }
        if (last == m_MirrorImageBlock)
            return false;
        bool accepted = false;
        const u16 active = ActiveDUTMaskGet() & 0xF;
        for (int s = 0; s < kMaxSockets; ++s) {
            if (!(active & (1u << s)))
                continue;
            const u64 d = BBSkipResult(*this, s, last, 0);
            if (d < m_location_mirror[s] && m_location_mirror[s] != kBBNoBlock)
                continue;
            if (BBSocketFailf(*this, s, "Bad block table blocks taken by data on SKT %d \n",
                              static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1))))
                accepted = true;
        }
        return accepted;
    }

    BBReadBackFrame m_Frame;   // the per-block socket map of the tables read back (m_BadInfo_p)
    BBHostPages m_TablePage_p;
    BBHostPages m_ReadPage_p;
    BBHostPages m_Sig_p;       // [0] main, [1] mirror signature page
    u8 m_FoundTableInDevice[kMaxSockets] = {};
    bool m_TableBuilt[kMaxSockets] = {};
    u32 m_location_mirror[kMaxSockets] = {kBBNoBlock, kBBNoBlock, kBBNoBlock, kBBNoBlock};
    u32 m_location_main[kMaxSockets] = {kBBNoBlock, kBBNoBlock, kBBNoBlock, kBBNoBlock};
    u32 m_MirrorImageBlock = 0;
    u32 m_MainImageBlock = 0;
    u32 m_Pieces = 0;
};

BB_SCHEME_REGISTER(285, "ST Skip Bad Blocks", "BBMgr_ST_SKIP_BBT", BBMgr_ST_SKIP_BBT::Construct)
