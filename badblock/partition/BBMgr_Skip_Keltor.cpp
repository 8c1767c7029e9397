// Scheme 267: up to 16 contiguous partitions laid by the plain skip from block 0, each
// partition's spare blocks left unprogrammed, and page 0 of block 0 replaced on every
// socket by a header that says where nine named partitions lie on that socket, each
// quarter of the page protected by a 13-byte BCH code.
#include <cstdio>
#include <cstring>

#include "badblock/BchGeneral.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

constexpr u32 kHeaderBytes = 428;
constexpr u32 kHeaderAlloc = 1812; // four headers of 428 bytes, with room to spare
constexpr u32 kPageExtra = 100;
constexpr u32 kMagic = 0xB005F1ADu;
constexpr u32 kEntries = 9;
constexpr u32 kEntryBytes = 28;
constexpr u32 kNameBytes = 16;
const char* const kNames[kEntries] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "KeltorFS"};
const QmpOptionForm kForm = {"QMP Partition", 1, false, QMP_ATTR_NONE};

void PutLe32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

class BBMgr_Skip_Keltor : public QmpScheme<BBMgr_Skip>
{
public:
    explicit BBMgr_Skip_Keltor(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Skip>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Keltor>(params); }

    ~BBMgr_Skip_Keltor() override
    {
        HostFree(m_Header);
        for (u8*& p : m_PageBuf)
            HostFree(p);
        dbgprintf("BBMgr_Skip: dtor\n");
    }

    void Initialize() override;
    // The skip from block 0 (the programmed blocks stay below device blocks - maximum
    // bad blocks, so none translates past the device).
    void BlockNumTranslate(u32 block, u32 out[4]) override { BBMgr_Skip::BlockNumTranslate(block, out); }
    u32 NumBlocksProgGet() override
    {
        const u32 room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }

private:
    void HostFree(u8*& p)
    {
        if (p)
            m_ProgApi_p->MemFree(p);
        p = nullptr;
    }
    bool HostAlloc(u8*& p, u32 bytes, u32 fill_bytes, u8 fill)
    {
        if (p)
            return true;
        p = static_cast<u8*>(m_ProgApi_p->MemAlloc(bytes));
        if (!p) {
            BBAllocRefused(*this, bytes, __LINE__, BB_FILE);
            return false;
        }
        std::memset(p, fill, fill_bytes);
        return true;
    }
    // The skip translation of `block` on socket s; kBBNoBlock at or past the device end.
    u32 Translated(int s, u32 block)
    {
        if (block >= m_dev_blocks)
            return kBBNoBlock;
        u32 out[4];
        SkipTranslate(block, out, 0, 0);
        return out[s] < m_dev_blocks ? out[s] : kBBNoBlock;
    }
    // Socket s's header; false when a partition's end lies past the device there.
    bool BuildHeader(int s);

    u32 m_blocksize = 0;
    u8* m_Header = nullptr;
    u8* m_PageBuf[kMaxSockets] = {};
};

void BBMgr_Skip_Keltor::Initialize()
{
    BadBlockMgr::Initialize();
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kForm, false))
        return;
    for (u32 j = 0; j < kEntries; ++j)
        if (!m_Part[j].Used()) {
            QmpRefuse(kForm, j, "Start", "is needed: the header names nine partitions.");
            return;
        }
    if (m_mainarea_sz_bytes < 2048 || m_spare_sz_bytes < 64) {
        QmpError(553, __LINE__, "Page Size is not supported");
        return;
    }
    const u64 block_bytes = static_cast<u64>(m_PagesPerBlock) * m_mainarea_sz_bytes;
    if (block_bytes * m_dev_blocks > 0xFFFFFFFFull) {
        QmpError(553, __LINE__, "Device size passes the header's 32-bit byte offsets.");
        return;
    }

    QmpDeselectGaps(m_Part, kQmpPartitions, true);
    m_blocksize = static_cast<u32>(block_bytes);
    dbgprintf("m_blocksize = 0x%X\n", static_cast<unsigned>(m_blocksize));
    m_ProgApi_p->SectorSelSet(1, 0, 1);
    m_ProgApi_p->SectorSelCommit();

    for (u32 i = 0; i + 1 < kQmpPartitions && m_Part[i].Used(); ++i) {
        const QmpPartition& next = m_Part[i + 1];
        if (!next.Used() || next.m_PartStart == m_Part[i].m_PartEnd + 1)
            continue;
        const char kFailed[] = "BBMgr_Skip_Keltor::Initialize===> Partition table check failed!";
        Post2EvtLog(kFailed);
        char line[BadBlockMgr::kReportLineMax + 1];
        std::snprintf(line, sizeof line, "Partition %d start %d not contiguous with Parition %d end %d\n",
                      static_cast<int>(i + 1), static_cast<int>(next.m_PartStart), static_cast<int>(i),
                      static_cast<int>(m_Part[i].m_PartEnd));
        Post2EvtLog(line);
        QmpError(40, __LINE__, kFailed);
        return;
    }

    if (!HostAlloc(m_Header, kHeaderAlloc, kHeaderBytes * kMaxSockets, 0))
        return;
    for (u8*& p : m_PageBuf)
        if (!HostAlloc(p, m_page_sz_bytes + kPageExtra, m_page_sz_bytes + kPageExtra, 0xFF))
            return;
}

bool BBMgr_Skip_Keltor::BuildHeader(int s)
{
    u8* h = m_Header + kHeaderBytes * static_cast<u32>(s);
    std::memset(h, 0, kHeaderBytes);
    PutLe32(h, kMagic);
    PutLe32(h + 4, kEntries);
    u32 start = Translated(s, m_Part[0].m_PartStart);
    for (u32 j = 0; j < kEntries; ++j) {
        const QmpPartition& p = m_Part[j];
        const u32 end = Translated(s, p.m_PartEnd);
        if (start == kBBNoBlock || end == kBBNoBlock) {
            BBEventLogf(kQmpShortSkt, static_cast<int>(j), static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
            m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
            std::memset(h, 0, kHeaderBytes);
            return false;
        }
        // Entries tile the device: each starts where the one before ends.
        const u32 span = end - start + 1;
        u8* e = h + 8 + kEntryBytes * j;
        PutLe32(e, start * m_blocksize);
        PutLe32(e + 4, p.m_PartLength * m_blocksize);
        PutLe32(e + 8, span * m_blocksize);
        std::strncpy(reinterpret_cast<char*>(e + 12), kNames[j], kNameBytes - 1);
        start += span;
    }
    return true;
}

bool BBMgr_Skip_Keltor::BadBlocksReadNotify()
{
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (result || !m_Header)
        return result;
    for (int s = 0; s < kMaxSockets; ++s)
        BuildHeader(s);
    return false;
}

void BBMgr_Skip_Keltor::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page != 0 || !data[0] || !m_Header)
        return;
    const u32 main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* p = m_PageBuf[s];
        std::memset(p, 0xFF, m_page_sz_bytes + kPageExtra);
        std::memcpy(p, m_Header + kHeaderBytes * static_cast<u32>(s), kHeaderBytes);
        u8* sp = p + main;
        sp[1] = 0x85;
        sp[2] = 0x19;
        for (u32 q = 0; q < 4; ++q)
            BRCM_bch(p + q * (main / 4), sp + 3 + q * (spare / 4), 13, 4200, 4096, 8, 512, 13);
        data[s] = p;
    }
}

BB_SCHEME_REGISTER(267, "Skip Keltor", "BBMgr_Skip_Keltor.cpp", BBMgr_Skip_Keltor::Construct)
