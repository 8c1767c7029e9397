// Scheme 237: up to 16 QMP partitions skip-mapped per socket; pages 0..2 of block 0 carry
// each socket's bad-block list (CRC-16) and page 3 a STAT page, both with a BCH-8 code
// of every 512-byte sector in the spare area.
#include <cstring>

#include "badblock/BchPackings.h"
#include "badblock/Crc.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "platform/Os.h"

namespace {

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kSector = 512;
constexpr u32 kSectors = 4;
constexpr u32 kCodeAt = 4;      // spare offset of sector 0's code
constexpr u32 kCodeStride = 14; // 13 code bytes and one FF
constexpr u32 kListHead = 6;    // magic and count
constexpr u32 kListFixed = 8;   // head and CRC
constexpr u32 kStatZerosAt = 1266;
constexpr u32 kStatCrcAt = 2020;
constexpr u32 kWorkSpaceMin = 0x4200;
constexpr u16 kCrcPoly = 0x8005;
constexpr u16 kCrcInit = 0x4F4E;
constexpr u8 kListMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr u8 kStatHead[16] = {0x53, 0x54, 0x41, 0x54, 0, 0, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
constexpr QmpOptionForm kVqssForm = {"QMP Partition", 1, true, QMP_ATTR_MANDATORY};

void PutWord(u8* at, u16 w)
{
    at[0] = static_cast<u8>(w >> 8);
    at[1] = static_cast<u8>(w);
}

// CRC-16 of the bytes stored low byte first.
void PutCrc(u8* at, const u8* data, u32 length)
{
    const u16 crc = Crc16MsbFirst(data, length, kCrcPoly, kCrcInit);
    at[0] = static_cast<u8>(crc);
    at[1] = static_cast<u8>(crc >> 8);
}

// The BCH-8 code of each main sector into the spare area.
void CalcECC(u8* page)
{
    for (u32 i = 0; i < kSectors; ++i)
        VqssBch8Ecc(page + kSector * i, page + kMainBytes + kCodeAt + kCodeStride * i, kSector);
}

} // namespace

class BBMgr_MPF_VQTT : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_MPF_VQTT(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    ~BBMgr_MPF_VQTT() override { dbgprintf("BBMgr_MPF_VQTT: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_VQTT>(params); }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (block != 0 || page > 3 || !m_WorkSpace)
            return;
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_WorkSpace + (2 * static_cast<u32>(s) + (page == 3 ? 1 : 0)) * m_page_sz_bytes;
    }
    bool BadBlocksReadNotify() override;
    // The marks are read as the skip scheme reads them.
    bool HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

private:
    u8* m_WorkSpace = nullptr;
    u32 m_WorkSpaceSize = 0;
};

BB_SCHEME_REGISTER(237, "Skip MPF VQSS", "BBMgr_Skip_MPF_VQSS", BBMgr_MPF_VQTT::Construct)

void BBMgr_MPF_VQTT::Initialize()
{
    BadBlockMgr::Initialize();
    m_WorkSpace = nullptr;
    if (m_mainarea_sz_bytes != kMainBytes || m_page_sz_bytes != kMainBytes + kSpareBytes) {
        QmpError(553, __LINE__, "Not supported NAND GEOMETRY ");
        return;
    }
    // The list and its CRC fill at most the main area.
    if (!BBListCapacityCheck(*this, 2, kListFixed, kMainBytes, __LINE__, BB_FILE))
        return;
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kVqssForm))
        return;
    bool block0 = false;
    for (u32 j = 0; j < kQmpPartitions; ++j) {
        const QmpPartition& p = m_Part[j];
        if (!p.Used())
            continue;
        if (static_cast<s32>(p.m_PartStart) < 0 || p.m_PartStart > m_dev_blocks) {
            QmpError(553, __LINE__, "Partition Start Address is invalid value.");
            return;
        }
        const u64 end = static_cast<u64>(p.m_PartStart) + p.m_PartLength;
        if (static_cast<s32>(p.m_PartStart + p.m_PartLength) < 0 || end > m_dev_blocks) {
            QmpError(553, __LINE__, "Partition Length is invalid value.");
            return;
        }
        block0 = block0 || (p.m_PartStart == 0 && p.m_PartLength > 0);
    }
    // Block 0 carries the tables: it must be a partition's first data block.
    if (!block0) {
        QmpError(553, __LINE__, "Block 0 is not in the data of a partition.");
        return;
    }
    QmpSelectData(m_Part, kQmpPartitions, 0, true);
    const u64 need = 8ull * m_page_sz_bytes > kWorkSpaceMin ? 8ull * m_page_sz_bytes : kWorkSpaceMin;
    m_WorkSpace = BBWorkSpaceGet(*this, need, kWorkSpaceMin, __LINE__, BB_FILE, &m_WorkSpaceSize);
    if (!m_WorkSpace)
        return;
    QmpAllocMaps();
}

bool BBMgr_MPF_VQTT::BadBlocksReadNotify()
{
    const bool result = QmpScheme<BBMgr_Qualcomm>::BadBlocksReadNotify();
    if (!m_WorkSpace)
        return result;
    std::memset(m_WorkSpace, 0xFF, m_WorkSpaceSize);
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* list = m_WorkSpace + 2 * static_cast<u32>(s) * m_page_sz_bytes;
        u8* stat = list + m_page_sz_bytes;
        const u32 n = m_NumListed[s];
        std::memcpy(list, kListMagic, sizeof kListMagic);
        PutWord(list + 4, static_cast<u16>(n));
        for (u32 i = 0; i < n; ++i)
            PutWord(list + kListHead + 2 * i, static_cast<u16>(m_BadList_p[s][i].block));
        PutCrc(list + kListHead + 2 * n, list, kListHead + 2 * n);
        std::memcpy(stat, kStatHead, sizeof kStatHead);
        PutWord(stat + 4, static_cast<u16>(n));
        std::memset(stat + kStatZerosAt, 0, 4);
        PutCrc(stat + kStatCrcAt, stat, kStatCrcAt);
        CalcECC(list);
        CalcECC(stat);
        if (m_BusWidth == 16) {
            BBMgr_SwapEndian(list, m_page_sz_bytes, nullptr, 16);
            BBMgr_SwapEndian(stat, m_page_sz_bytes, nullptr, 16);
        }
    }
    return result;
}
