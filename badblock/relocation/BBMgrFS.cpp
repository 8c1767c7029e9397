// Scheme 11: image blocks keep their numbers; a bad block is replaced by a good block of
// the reserved area at the device end, and the (bad, replacement) pairs of each socket
// follow the first 8 bytes of the image's first page in page 0 of block 0.
#include <cstring>

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

class BBMgrFS : public BadBlockMgr
{
public:
    explicit BBMgrFS(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_FSMap(*this), m_FSMapPage0(*this) {}
    ~BBMgrFS() override { dbgprintf("BBMgrFS: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrFS>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override
    {
        const u32 usable = m_dev_blocks - m_RBABlkAmount;
        return m_img_blocks < usable ? m_img_blocks : usable;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        DATA_MODE_E mode = DATA_MODE_SHARED;
        u8* all[4] = {};
        BadBlockMgr::PageDataGet(block, page, mode, all, info);
        data = all[0];
    }
    bool BadBlocksReadNotify() override
    {
        if (BadBlockMgr::BadBlocksReadNotify())
            return true;
        return BMPBufferGenerate();
    }

private:
    static constexpr u32 kPairsAt = 8;
    bool BMPBufferGenerate();

    u32 m_RBAStartNo = 0;
    u32 m_RBABlkAmount = 0;
    u32 m_PageSize = 0;
    BBHostPages m_FSMap;      // per socket, the map page
    BBHostPages m_FSMapPage0; // per socket, page 0 of block 0 as handed out
};

BB_SCHEME_REGISTER(11, "File System style", "BBMgr_FS", BBMgrFS::Construct)

void BBMgrFS::Initialize()
{
    BBEventLogf("No image page get.\n");
    m_RBABlkAmount = m_blk_bad_max;
    m_PageSize = (m_page_size + m_SpareWords) * m_dev_word_size;
    BadBlockMgr::Initialize();
    if (!m_FSMap.Alloc(m_PageSize, "Allocation of FS map Failed.", __LINE__, BB_FILE) ||
        !m_FSMapPage0.Alloc(m_PageSize, "Allocation of FS map page 0 Failed.", __LINE__, BB_FILE))
        return;
    m_RBAStartNo = m_dev_blocks - m_blk_bad_max;
    m_ReqGoodStart = 0;
    m_ReqGoodCount = 1;
    BBEventLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_RBAStartNo),
                static_cast<int>(m_RBABlkAmount));
    BBEventLogf("m_usUBAStartNo=%d", 0);
    if (m_img_blocks > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "Image blks exceed device blks");
        return;
    }
    if (m_dev_blocks == 0) {
        ErrorRaise(553, __LINE__, BB_FILE, "UBA area exceeds device size.");
        return;
    }
    if (m_blk_bad_max > m_dev_blocks) {
        ErrorRaise(553, __LINE__, BB_FILE, "RBA area exceeds device size.");
        return;
    }
    if (m_RBAStartNo == 0) {
        ErrorRaise(553, __LINE__, BB_FILE, "UBA start block is in RBA area.");
        return;
    }
    // The map page holds every allowed pair behind its first 8 bytes.
    if (!BBListCapacityCheck(*this, 4, kPairsAt, m_PageSize, __LINE__, BB_FILE))
        return;
    const u64 max = static_cast<u64>(m_dev_blocks - m_RBABlkAmount) * m_PageSize * m_PagesPerBlock;
    const u32 clamped = max > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(max);
    BBEventLogf("Max user data size = %u bytes", static_cast<unsigned>(clamped));
    UserDataSizeCheck(clamped);
}

bool BBMgrFS::BMPBufferGenerate()
{
    static const char kTooSmall[] = "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n";
    const bool wordsHighFirst = m_BusWidth == 16 && m_ProgApi_p->JobOptionGet(8) == 0;
    bool result = false;
    for (int s = 0; s < kMaxSockets; ++s) {
        BB_LIST_ENTRY* list = m_BadList_p[s];
        const u32 n = m_NumListed[s];
        if (n > m_blk_bad_max) {
            result |= BBSocketFailValuef(*this, s, 1, kTooSmall, static_cast<int>(n), s + 1);
            continue;
        }
        if (BBIsListed(*this, s, 0)) {
            BBEventLogf("Block 0 for map table is bad on DUT%d.", s + 1);
            if ((m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 0) & 0xFF) == 0)
                result = true;
        }
        u16 k = 0;
        bool past = false;
        for (u32 j = 0; j < n; ++j) {
            const u32 candidate = m_RBAStartNo + j;
            for (u32 i = 0; i < n; ++i)
                if (candidate + k == list[i].block)
                    ++k;
            list[j].aux = candidate + k;
            past = past || list[j].aux >= m_dev_blocks;
        }
        // Bad blocks inside the reserved area can push replacements past the device end.
        if (past) {
            result |= BBSocketFailValuef(*this, s, 1, kTooSmall, static_cast<int>(n), s + 1);
            continue;
        }
        u8* map = m_FSMap[s];
        std::memset(map + kPairsAt, 0xFF, m_PageSize - kPairsAt);
        for (u32 j = 0; j < n; ++j) {
            u8* at = map + kPairsAt + 4 * j;
            const u16 bad = static_cast<u16>(list[j].block), repl = static_cast<u16>(list[j].aux);
            if (wordsHighFirst) {
                BeStore16(at, bad);
                BeStore16(at + 2, repl);
            } else {
                LeStore16(at, bad);
                LeStore16(at + 2, repl);
            }
        }
    }
    return result;
}

void BBMgrFS::BlockNumTranslate(u32 block, u32 out[4])
{
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block < m_RBAStartNo ? block : block + m_RBABlkAmount;
        for (u32 j = 0; j < m_NumListed[s]; ++j)
            if (m_BadList_p[s][j].block == block) {
                out[s] = m_BadList_p[s][j].aux;
                break;
            }
    }
}

void BBMgrFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page != 0 || !data[0])
        return;
    const u8* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* p = m_FSMapPage0[s];
        std::memcpy(p, image, m_PageSize);
        std::memcpy(p + kPairsAt, m_FSMap[s] + kPairsAt, m_PageSize - kPairsAt);
        data[s] = p;
    }
}
