// QMP v2.1 with its first partition laid one to one: image block D + Start + n of
// partition 0 goes to device block Start + n, or to no block on a socket where that block
// is bad. Block 7 must be good; a 16-bit mark position is a word index.
#include "badblock/partition/BBMgr_QualcommMPF_21.h"

#include "badblock/SkipShared.h"

namespace {

class BBMgr_QZ_V510_04 : public BBMgr_QualcommMPF_21
{
public:
    explicit BBMgr_QZ_V510_04(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_DtorLine = "BBMgr_QZ_V510_04: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QZ_V510_04>(params); }

    void Initialize() override { QmpV21Init(kQmpPrintfForm, true); }

protected:
    static constexpr u32 kRequiredGood = 7;

    void QmpV21Map() override
    {
        QmpMapData(m_Parts, m_PartCount, m_DataBlocks, false, m_QmpShortage, 0xF, 1);
        bool later_used = false;
        for (u32 j = 1; j < m_PartCount; ++j)
            later_used = later_used || m_Parts[j].Used();
        const QmpPartition& first = m_Parts[0];
        for (int s = 0; s < kMaxSockets; ++s) {
            u32* map = m_BlockMap[s];
            if (!map)
                continue;
            if (first.Used())
                for (u32 n = 0; n < first.m_PartLength; ++n) {
                    const u32 block = first.m_PartStart + n;
                    map[m_DataBlocks + block] = BBIsListed(*this, s, block) ? kQmpUnused : block;
                }
            if (later_used && BBIsListed(*this, s, kRequiredGood)) {
                BBEventLogf("Block#7 is bad on DUT%d \n",
                            static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
                m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
            }
        }
    }
};

} // namespace

BB_SCHEME_REGISTER(182, "Tessaline V510 0.4", "BBMgr_QZ_V510_04.cpp", BBMgr_QZ_V510_04::Construct)
