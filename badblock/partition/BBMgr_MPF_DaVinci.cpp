// Scheme 284: the checked partition frame with a boot area: partitions 1 and 2 keep every
// block at its number and leave a socket's bad blocks unprogrammed, and block 1 of the
// image must carry the boot signature.
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

class BBMgr_MPF_DaVinci : public QmpCheckedScheme
{
public:
    explicit BBMgr_MPF_DaVinci(BB_SCHEME_CTOR_PARAMS) : QmpCheckedScheme(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_DaVinci>(params); }

    void Initialize() override
    {
        QmpCheckedInit("Kernel Block #", 50, "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d");
    }
    bool BadBlocksReadNotify() override
    {
        const bool failed = QmpCheckedScheme::BadBlocksReadNotify();
        if (failed || m_DebugLevel <= 1)
            return failed;
        for (int s = 0; s < kMaxSockets; ++s) {
            const u32 listed = m_NumListed[s] <= m_blk_bad_max ? m_NumListed[s] : m_blk_bad_max + 1;
            for (u32 j = 0; j < 2 && j < m_PartsCounted; ++j) {
                const QmpPartition& p = m_Part[j];
                for (u32 k = 0; p.Used() && k < listed; ++k) {
                    const u32 b = m_BadList_p[s][k].block;
                    if (b >= p.m_PartStart && b <= p.m_PartEnd && b < m_dev_blocks)
                        BBEventLogf("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
                                    static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)),
                                    static_cast<int>(j), static_cast<int>(k), static_cast<int>(b),
                                    static_cast<int>(m_BlockMap[s][b]), static_cast<int>(p.m_PartEnd));
                }
            }
        }
        return failed;
    }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block >= m_FrameBlock || !data[0])
            return;
        // The signature is the image's: only pages that carry image data are tested.
        const DEV_OP_E* op = m_ProgApi_p->DevOpGet();
        const bool imaged = op && (*op == PROGRAM || *op == VERIFY);
        const u8* d = data[0];
        if (imaged && block == 1 && page == 0 && m_page_sz_bytes >= 5 && d[1] && d[2] && d[3] &&
            d[1] != 0xED && d[2] != 0xAC && d[3] != 0xA1) {
            BBEventLogf("Image does not have proper Signature- %2X %2X %2X %2X!", d[1], d[2], d[3], d[4]);
            QmpError(552, __LINE__, "Signature missing in image.");
            return;
        }
        // A socket whose block here is bad does not program it.
        u16 bad = 0;
        for (int s = 0; s < kMaxSockets; ++s) {
            const u32 phys = m_BlockMap[s] && block < m_dev_blocks ? m_BlockMap[s][block] : kQmpUnused;
            if (phys != kQmpUnused && BBIsListed(*this, s, phys)) {
                bad = static_cast<u16>(bad | (1u << s));
                if (m_DebugLevel && page == 0)
                    BBEventLogf("Device bad block igored DUT %x block#: %x",
                                static_cast<unsigned>(SocketNumChange(static_cast<u32>(s) + 1)),
                                static_cast<unsigned>(block));
            }
        }
        QmpNullSockets(bad, mode, data);
    }
    bool BBMDisturbBlankCheck() override { return true; }
    u32 GetNumBlocksPreProg() override { return 0; }
    ~BBMgr_MPF_DaVinci() override { dbgprintf("BBMgr_MPF_DaVinci: dtor\n"); }

protected:
    // Partitions 1 and 2: every block its own number, failing only with no good block.
    QmpPartRule QmpRuleOf(u32 index) override
    {
        if (index < 2)
            return QmpPartRule{QMP_MAP_KEEP, QMP_SHORT_ROOM, "Not enough good blocks in partition %d on DUT%d \n", 0};
        return QmpPartRule{QMP_MAP_SKIP, QMP_SHORT_RESERVE, m_QmpShortage, 0};
    }
    // A bad block left at its number is "Not used", posted only with debug level 2 on.
    const char* QmpMappedLine(int s, u32 block) override
    {
        if (m_BlockMap[s][block] == block)
            return m_DebugLevel >= 2 ? "SKT:%d, Blocks mapped %d --> Not used" : nullptr;
        return QmpCheckedScheme::QmpMappedLine(s, block);
    }
};

BB_SCHEME_REGISTER(284, "MPF - Davinci", "BBMgr_MPF_DaVinci.cpp", BBMgr_MPF_DaVinci::Construct)
