// QMP v2.1 with up to 16 bad-block limitation areas: area j + 1 is checked together with
// partition j, and a socket holding more listed bad blocks in it than its maximum fails.
#include <cstdio>

#include "badblock/partition/BBMgr_QualcommMPF_21.h"

#include "badblock/SkipShared.h"

namespace {

constexpr u32 kAreas = 16;

class BBMgr_QMP_v21_En_with_BB_Limitation : public BBMgr_QualcommMPF_21
{
public:
    explicit BBMgr_QMP_v21_En_with_BB_Limitation(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpFile = BB_FILE;
        m_DtorLine = "BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n";
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params)
    {
        return ConstructScheme<BBMgr_QMP_v21_En_with_BB_Limitation>(params);
    }

    void Initialize() override { QmpV21Init(kQmpPrintfForm, false); }

protected:
    struct Area {
        u32 start, end, max;
        bool Used() const { return start != kQmpUnused && end != kQmpUnused; }
    };

    bool QmpV21Before() override
    {
        for (u32 n = 1; n <= kAreas; ++n) {
            Area& a = m_Area[n - 1];
            a.start = Read(n, "Start");
            a.end = Read(n, "End");
            a.max = Read(n, "Maximum Num of BB Allowed");
            if (a.end != kQmpUnused && a.end >= m_dev_blocks) {
                QmpError(553, __LINE__, "BBL Partition End Address exceeds device size.");
                return false;
            }
        }
        return true;
    }

    void QmpPartChecks(u32 j, int s, const QmpPartition&) override
    {
        if (j >= kAreas || !m_Area[j].Used())
            return;
        const Area& a = m_Area[j];
        const u32 bad = BBListedCount(*this, s, a.start, a.end);
        m_AreaBadCount[s][j] = bad;
        if (bad <= a.max)
            return;
        BBEventLogf("Actual numbers of BB are over max number of BB allowed in the Special Area  %d on DUT%d \n",
                    static_cast<int>(j + 1), static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
        m_ProgApi_p->SocketFail(kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
    }

private:
    u32 Read(u32 n, const char* field)
    {
        char name[64];
        std::snprintf(name, sizeof name, "BBL Partition %u %s", static_cast<unsigned>(n), field);
        s32 v = static_cast<s32>(kQmpUnused);
        m_ProgApi_p->SpecialFeatureGet(name, &v);
        return static_cast<u32>(v);
    }

    Area m_Area[kAreas] = {};
    u32 m_AreaBadCount[kMaxSockets][kAreas] = {};
};

} // namespace

BB_SCHEME_REGISTER(298, "QMP v21 En with BB Limitation", "BBMgr_QMP_v21_En_with_BB_Limitation.cpp",
                   BBMgr_QMP_v21_En_with_BB_Limitation::Construct)
