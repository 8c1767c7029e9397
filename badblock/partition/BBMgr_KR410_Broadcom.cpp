// QMP partitions laid in a boot loader's logical space, whose 4 MiB regions are reversed
// on the device: a block's byte address is carried between the two numberings by an XOR
// with 0x1FC00000 and a start offset that depends on the device size. Partitions and image
// blocks are logical; inside each partition every socket skips its own bad blocks in
// logical order.
#include <algorithm>

#include "badblock/partition/QmpEngine.h"

#include "badblock/SkipShared.h"
#include "platform/Os.h"

namespace {

constexpr u64 kRemapMask = 0x1FC00000u;
constexpr u64 kWindow = 0x20000000u; // 512 MiB
constexpr u64 kSize128M = 0x8000000u;
constexpr u64 kSize256M = 0x10000000u;

class BBMgr_KR410_Broadcom : public QmpScheme<BBMgr_Qualcomm>
{
public:
    explicit BBMgr_KR410_Broadcom(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Qualcomm>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_QmpShortage = kQmpShortDut;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_KR410_Broadcom>(params); }
    ~BBMgr_KR410_Broadcom() override
    {
        dbgprintf("BBMgr_KR410_Broadcom: dtor\n");
        BBMapsFree(*this, m_LogicalBadList);
    }

    void Initialize() override
    {
        BadBlockMgr::Initialize();
        if (!QmpReadPartitions(m_Part, kQmpPartitions, kQmpFixedForm) ||
            !QmpCheckPartitions(m_Part, kQmpPartitions, kQmpFixedForm, kQmpChecksGaps))
            return;
        m_BlockBytes = static_cast<u64>(m_mainarea_sz_bytes) * m_PagesPerBlock;
        const u64 size = m_BlockBytes * m_dev_blocks;
        // The remap keeps every block on the device only on these sizes.
        if (m_BlockBytes == 0 || (size != kSize128M && size != kSize256M && size % kWindow != 0)) {
            QmpError(553, __LINE__, "Device size not supported by the XOR remapping.");
            return;
        }
        m_dwStartOffset = StartOffset(size);
        dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks),
                  static_cast<unsigned>(m_dwStartOffset));
        for (u32 i = 0; i < kQmpPartitions; ++i)
            if (m_Part[i].Used() && m_Part[i].m_PartStart >= kWindow / m_BlockBytes) {
                QmpRefuse(kQmpFixedForm, i, "Start", "lies beyond the remapped window.");
                return;
            }
        QmpDeselectGaps(m_Part, kQmpPartitions, true);
        if (QmpAllocMaps())
            BBMapsAlloc(*this, m_LogicalBadList, m_blk_bad_max + 1);
    }

    bool HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
    u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

    bool BadBlocksReadNotify() override
    {
        const bool failed = BadBlockMgr::BadBlocksReadNotify();
        if (failed) {
            QmpClearMaps();
            return failed;
        }
        for (int s = 0; s < kMaxSockets; ++s) {
            m_LogicalCount[s] = 0;
            if (!m_LogicalBadList[s] || !m_BadList_p[s])
                continue;
            const u32 listed = std::min(m_NumListed[s], m_blk_bad_max + 1);
            for (u32 k = 0; k < listed; ++k)
                m_LogicalBadList[s][k] = ToLogical(m_BadList_p[s][k].block);
            std::sort(m_LogicalBadList[s], m_LogicalBadList[s] + listed);
            m_LogicalCount[s] = listed;
        }
        QmpMapData(m_Part, kQmpPartitions, 0, true, m_QmpShortage);
        return false;
    }

protected:
    const u32* QmpWalkList(int s, u32* entries) override
    {
        *entries = m_LogicalCount[s];
        return m_LogicalBadList[s] ? m_LogicalBadList[s] : &m_NoBlocks;
    }
    u32 QmpWalkStore(u32 logical) override { return ToPhysical(logical); }

private:
    static u64 StartOffset(u64 size)
    {
        return size <= kSize128M ? 0x18000000u : size <= kSize256M ? 0x10000000u : 0;
    }
    u32 ToLogical(u32 physical) const
    {
        const u64 bytes = (static_cast<u64>(physical) * m_BlockBytes) ^ kRemapMask;
        return static_cast<u32>((bytes - m_dwStartOffset) / m_BlockBytes);
    }
    u32 ToPhysical(u32 logical) const
    {
        return static_cast<u32>(((static_cast<u64>(logical) * m_BlockBytes + m_dwStartOffset) ^ kRemapMask) /
                                m_BlockBytes);
    }

    u32* m_LogicalBadList[kMaxSockets] = {}; // host memory: logical bad blocks, ascending
    u32 m_LogicalCount[kMaxSockets] = {};
    u32 m_NoBlocks = 0;
    u64 m_dwStartOffset = 0;
    u64 m_BlockBytes = 0;
};

} // namespace

BB_SCHEME_REGISTER(86, "BroadCom XOR Remapping", "BBMgr_KR410_Broadcom.cpp", BBMgr_KR410_Broadcom::Construct)
