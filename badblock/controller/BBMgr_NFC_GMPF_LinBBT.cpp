// Up to 16 QMP partitions, each laid onto the socket's good blocks inside it, and a
// linear two-bit table page of each socket, coded with the i.MX25 NFC sector code,
// served as page 0 of every image block of the last used partition.
#include <cstring>

#include "badblock/LinuxBbt.h"
#include "badblock/NfcRs9.h"
#include "badblock/SkipShared.h"
#include "badblock/partition/QmpEngine.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {
const u16 kMarks8[] = {0, 53};
const u16 kMarks16[] = {0, 5};
const QmpFixedMarks kLinBbtMarks = {64, kMarks8, 2, 54, kMarks16, 2, 6};
// Table bytes 512..518 of each bus width.
const u8 kSig8[7] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
const u8 kSig16[7] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF};
constexpr u32 kTableBytes = 512;
} // namespace

class BBMgr_NFC_GMPF_LinBBT : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_NFC_GMPF_LinBBT(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    ~BBMgr_NFC_GMPF_LinBBT() override
    {
        dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
        for (u8*& p : m_Table) {
            if (p)
                m_ProgApi_p->MemFree(p);
            p = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_NFC_GMPF_LinBBT>(params);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        // The code covers bytes 0..518 of the page; the linear table holds 2048 blocks.
        if (m_page_sz_bytes < NfcRs9::kSectorBytes) {
            QmpError(553, __LINE__, "Page Size is not supported");
            return;
        }
        if (m_dev_blocks > 4 * kTableBytes) {
            QmpError(553, __LINE__, "Device has more blocks than the BB table can hold.");
            return;
        }
        if (!QmpReadPartitions(m_Part, kQmpPartitions, kQmpFixedForm, true))
            return;
        m_TableAt = m_dev_blocks;
        for (u32 n = 0; n < kQmpPartitions; ++n) {
            const QmpPartition& p = m_Part[n];
            if (!p.Used())
                continue;
            const char* why = nullptr;
            if (p.m_PartStart > m_dev_blocks)
                why = "Partition Start Address is invalid value.";
            else if (u64(p.m_PartStart) + p.m_PartLength > m_dev_blocks)
                why = "Partition Length is invalid value.";
            else if (p.m_PartEnd < p.m_PartStart)
                why = "Partition Start address exceeds end address.";
            for (u32 k = 0; k < n && !why; ++k) {
                const QmpPartition& q = m_Part[k];
                if (q.Used() && p.m_PartStart <= q.m_PartEnd && q.m_PartStart <= p.m_PartEnd)
                    why = "Partition overlap.";
            }
            if (why) {
                QmpError(553, __LINE__, why);
                return;
            }
            m_TableAt = p.m_PartStart;
        }
        // A single partition carries no table.
        if (m_TableAt == m_Part[0].m_PartStart)
            m_TableAt = m_dev_blocks;
        QmpSelectData(m_Part, kQmpPartitions, 0, true);
        if (!QmpAllocMaps(553, "No Enough memory allocated\n"))
            return;
        for (u8*& p : m_Table) {
            if (!p)
                p = static_cast<u8*>(m_ProgApi_p->MemAlloc(m_page_sz_bytes));
            if (!p) {
                QmpError(553, __LINE__, "No Enough memory allocated\n");
                return;
            }
        }
        QmpMarkCodesFixed(kLinBbtMarks);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override
    {
        if (block >= NumBlocksProgGet() || page >= m_PagesPerBlock) {
            ErrorRaise(40, __LINE__, BB_FILE, nullptr);
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
        if (page != 0 || block < m_TableAt)
            return;
        dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(block), static_cast<int>(page));
        mode = DATA_MODE_PER_SOCKET;
        for (int s = 0; s < kMaxSockets; ++s)
            data[s] = m_Table[s];
    }

    // Reads compare with the image, never with the table.
    void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info) override
    {
        u8* pages[4] = {};
        DATA_MODE_E mode = DATA_MODE_SHARED;
        BadBlockMgr::PageDataGet(block, page, mode, pages, info);
        data = pages[0];
    }

    bool BadBlocksReadNotify() override
    {
        dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        if (failed) {
            QmpClearMaps();
            return failed;
        }
        dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
        for (int s = 0; s < kMaxSockets; ++s)
            BuildTable(s);
        dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
        dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
        QmpMapBlocks(m_Part, kQmpPartitions, m_QmpShortage);
        return failed;
    }

    bool FillBadBlocksWithZeros() override { return true; }

private:
    void BuildTable(int s)
    {
        u8* page = m_Table[s];
        if (!page)
            return;
        std::memset(page, 0xFF, m_page_sz_bytes);
        std::memcpy(page + kTableBytes, m_dev_word_size == 2 ? kSig16 : kSig8, sizeof kSig8);
        const BB_LIST_ENTRY* list = m_BadList_p[s];
        u32 listed = m_NumListed[s];
        if (listed > m_blk_bad_max + 1)
            listed = m_blk_bad_max + 1;
        for (u32 i = 0; list && i < listed; ++i)
            if (list[i].block < m_dev_blocks)
                LinuxBbtClearPair(page, kTableBytes, list[i].block, LINUX_BBT_LINEAR);
        u8 code[NfcRs9::kCodeBytes];
        ComputeNFC_ECC_IMX25(page, code, 0);
        std::memcpy(page + NfcRs9::kCodeAt, code, sizeof code);
        dbgprintf("\n ECC for Socket# %d: ", s);
        for (u8 c : code)
            dbgprintf("%02X ", c);
    }

    u8* m_Table[4] = {};
    u32 m_TableAt = 0; // first image block whose page 0 carries the table
};

BB_SCHEME_REGISTER(160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", BBMgr_NFC_GMPF_LinBBT::Construct)
