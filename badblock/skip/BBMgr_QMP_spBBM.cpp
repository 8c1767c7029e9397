// Scheme 219: the plain multi-partition scheme for devices whose bad-block mark lies in
// the main area: the initial scan reads chosen pages of every block and compares chosen
// main-area bytes with 0xFF; a block whose bytes differ on a socket is bad there.
#include <cstdio>
#include <cstring>
#include <new>

#include "badblock/partition/BBMgr_QualcommMPF.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

// The file this scheme's reports name.
const char kFile[] = "BBMgr_QMPwithSpecialBBM.cpp";

// Mask entries of the page check: one per main-area bus word.
constexpr u16 kMaskWhole = 0x0000; // the whole word compared
constexpr u16 kMaskLow = 0xFF00;   // bits 7..0 compared
constexpr u16 kMaskNone = 0xFFFF;  // not compared

} // namespace

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF
{
public:
    explicit BBMgr_QMP_spBBM(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS),
          m_BBTable(nullptr),
          m_BBMPage(0),
          m_BBMPages(2),
          m_BBMLocation(0),
          m_BBMBytes(static_cast<u16>(m_dev_word_size))
    {
        m_QmpFile = kFile;
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_QMP_spBBM>(params);
    }

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    int BB_QueryStyle() override { return 1; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int index, int block, int& page, u16* expected, u16* mask) override;
    u16 BB_MarkAnalyzePageResult(int index, int block, u16* result) override;
    int BB_MarkGetNumPages(int) override { return m_BBMPages; }
    bool BB_GetBadBlockInfo(u8* map) override;
    ~BBMgr_QMP_spBBM() override
    {
        dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
        delete[] m_BBTable;
    }

private:
    bool BusChecked();

    u8* m_BBTable;     // per device block: bit s = bad on socket index s
    u16 m_BBMPage;     // first page of the block with the mark
    u16 m_BBMPages;    // pages examined
    u16 m_BBMLocation; // first main-area bus word examined
    u16 m_BBMBytes;    // bytes examined
};

void BBMgr_QMP_spBBM::Initialize()
{
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) {
        m_BBTable = new (std::nothrow) u8[m_dev_blocks ? m_dev_blocks : 1];
        if (!m_BBTable) {
            ErrorRaise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
        std::memset(m_BBTable, 0, m_dev_blocks);
    }

    // Each value outside its bound is ignored: the default stays.
    s32 v = 0;
    if (m_ProgApi_p->SpecialFeatureGet("BBM location Page within Block", &v) &&
        static_cast<u32>(v) < m_PagesPerBlock)
        m_BBMPage = static_cast<u16>(v);
    if (m_ProgApi_p->SpecialFeatureGet("BBM location Pages", &v) &&
        m_PagesPerBlock - m_BBMPage >= static_cast<u32>(v))
        m_BBMPages = static_cast<u16>(v);
    if (m_ProgApi_p->SpecialFeatureGet("BBM location in Main Area", &v) &&
        static_cast<u32>(v) < m_page_size)
        m_BBMLocation = static_cast<u16>(v);
    if (m_ProgApi_p->SpecialFeatureGet("BBM bytes in Main Area", &v) &&
        static_cast<u64>(m_dev_word_size) * (m_page_size - m_BBMLocation) >= static_cast<u32>(v))
        m_BBMBytes = static_cast<u16>(v);

    // Longer than an event-log line: posted in pieces.
    char line[160];
    Post2EvtLog("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_BBMLocation, m_BBMBytes);
    Post2EvtLog(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", m_BBMPage,
                  m_BBMPage + m_BBMPages - 1);
    Post2EvtLog(line);
    Post2EvtLog("----------------------------------------------\n");
}

bool BBMgr_QMP_spBBM::BusChecked()
{
    if (m_BusWidth == 8 || m_BusWidth == 16)
        return true;
    ErrorRaise(553, __LINE__, kFile, nullptr);
    return false;
}

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark()
{
    if (m_BBTable)
        std::memset(m_BBTable, 0, m_dev_blocks);
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int index, int, int& page, u16* expected, u16* mask)
{
    page = index + m_BBMPage;
    // One entry per main-area bus word, on either bus width.
    for (u32 w = 0; w < m_page_size; ++w) {
        expected[w] = 0xFFFF;
        mask[w] = kMaskNone;
    }
    if (!BusChecked())
        return 1;
    if (m_BusWidth == 8) {
        for (u32 k = 0; k < m_BBMBytes; ++k)
            mask[m_BBMLocation + k] = kMaskLow;
    } else {
        for (u32 j = 0; j < m_BBMBytes; j += 2)
            mask[m_BBMLocation + j / 2] = (j + 1 < m_BBMBytes) ? kMaskWhole : kMaskLow;
    }
    return 1;
}

u16 BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int block, u16* result)
{
    if (!BusChecked())
        return 0;
    u16 bad = 0;
    const u32 step = m_BusWidth == 8 ? 1 : 2;
    for (u32 j = 0; j < m_BBMBytes; j += step)
        bad |= result[m_BBMLocation + j / step];
    bad &= 0x0F;
    if (m_BBTable && block >= 0 && static_cast<u32>(block) < m_dev_blocks)
        m_BBTable[block] |= static_cast<u8>(bad);
    return bad;
}

bool BBMgr_QMP_spBBM::BB_GetBadBlockInfo(u8* map)
{
    if (!m_BBTable)
        return false;
    std::memcpy(map, m_BBTable, m_dev_blocks);
    return true;
}

BB_SCHEME_REGISTER(219, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM.cpp",
                   BBMgr_QMP_spBBM::Construct)
