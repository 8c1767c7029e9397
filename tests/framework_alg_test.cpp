/*
 * Exercises the algorithm class framework first on its own and then against the simulated host.
 * Small subclasses let a test choose the algorithm type and count their destructor calls in
 * g_destroyed. The first tests cover destruction, construction and queries; the later ones hand an
 * object the host interface with ProgApiPtrSet and read back the host's records of errors, supply
 * switching and log lines. LM_Phapi and the debug capture are static state shared between tests,
 * so the fixtures reset them, and tests clear the log or the records again just before the part
 * they inspect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "FlashAlg64"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"
#include "sim/SimProgrammer.h"

namespace {

// Zeroed record that the subclasses pass to their base constructors. A test that needs real values
// points m_devparms_p at a record of its own.
DEVPARMS g_parms = {};
// Raised by the destructors of the subclasses. It lives across tests, so it must be set to 0
// before anything is counted.
int g_destroyed = 0;

// Derives straight from the root class, without the FlashAlg layer. The first constructor leaves
// type and interface kind at the root's defaults; the second passes both through.
class RootAlg final : public ZLTAlgorithm
{
public:
    RootAlg() : ZLTAlgorithm(&g_parms, nullptr) {}
    RootAlg(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api)
        : ZLTAlgorithm(parms, pins, type, api)
    {
    }
    ~RootAlg() { ++g_destroyed; }
};

// The type is written after the base constructor has run and replaces the one set there, so a test
// can try raw values, flag bits included.
class KindFlash : public FlashAlg
{
public:
    explicit KindFlash(u32 type) : FlashAlg(&g_parms, nullptr, nullptr) { m_algo_type = type; }
    ~KindFlash() override { ++g_destroyed; }
};

// The same on top of FlashAlg64. The destruct test also places it in a pool block, which it sizes
// with sizeof(Kind64).
class Kind64 : public FlashAlg64
{
public:
    explicit Kind64(u32 type) : FlashAlg64(&g_parms, nullptr, nullptr) { m_algo_type = type; }
    ~Kind64() override { ++g_destroyed; }
};

class FrameworkDestruct : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        g_destroyed = 0;
        DbgCaptureClear();
    }
    void TearDown() override
    {
        // Frees until the live count is zero, so that a block left by a failed assertion does not
        // reach the next test. The loop depends on each call lowering the count.
        while (LM_Phapi::AlignedBufLiveCount() > 0)
            LM_Phapi::AlignedBufFree(nullptr);
    }
};

TEST_F(FrameworkDestruct, ByKindAndPoolFlag)
{
    // Where the object lives: the first three come from new, the last from placement new in an
    // LM_Phapi block.
    enum Build { kRoot, kFlash, kFlash64Heap, kFlash64Pool };
    struct Case {
        u32 type;
        Build build;
        // Whether AlgorithmDestruct must destroy the object. If not, the test still owns it and
        // deletes it itself.
        bool destroyed;
    };
    // Kinds 1, 2 and 7 are left alone, the others destroyed. Kinds 5 and 9 appear with and without
    // the pool flag and are destroyed either way; the flag decides how the memory goes back.
    // 0x00010002 has 2 in its low half and so behaves as kind 2. For kRoot the type only labels
    // the trace, as the object keeps its default.
    const Case cases[] = {
        {1, kRoot, false},
        {2, kFlash, false},
        {3, kFlash, true},
        {4, kFlash64Heap, true}, // the destroying destructor reaches the complete object
        {5, kFlash64Heap, true},
        {5 | kAlgoTypePoolFlag, kFlash64Pool, true},
        {6, kFlash64Heap, true},
        {7, kFlash64Heap, false},
        {8 | kAlgoTypePoolFlag, kFlash64Pool, true},
        {9, kFlash64Heap, true},
        {9 | kAlgoTypePoolFlag, kFlash64Pool, true},
        {0x00010002, kFlash, false}, // the kind is the low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
        g_destroyed = 0;
        DbgCaptureClear();
        ZLTAlgorithm* alg = nullptr;
        void* block = nullptr;
        switch (c.build) {
        case kRoot:
            alg = new RootAlg;
            break;
        case kFlash:
            alg = new KindFlash(c.type);
            break;
        case kFlash64Heap:
            alg = new Kind64(c.type);
            break;
        case kFlash64Pool:
            block = LM_Phapi::AlignedBufGet(sizeof(Kind64));
            ASSERT_NE(block, nullptr);
            // The memory belongs to LM_Phapi, so it has to go back there and must not reach
            // delete.
            alg = new (block) Kind64(c.type);
            break;
        }
        const bool pooled = c.build == kFlash64Pool;
        // After this call alg dangles if the case is marked destroyed, so the checks that follow
        // read only the counter, the pool and the log.
        ZLTAlgorithm::AlgorithmDestruct(alg);
        EXPECT_EQ(g_destroyed, c.destroyed ? 1 : 0);
        // For the pool cases this shows that the block was given back; for the heap cases, that no
        // block was taken.
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
        const bool message = DbgCaptureGet().find(
                                 "ZLTAlg Destruct: manual delete from LM_Phapi buffer\n") !=
                             std::string::npos;
        EXPECT_EQ(message, pooled);
        if (!c.destroyed) {
            // The delete goes through a type that has the right destructor and does not lean on
            // the one of ZLTAlgorithm. FlashAlg serves both flash builds because its destructor is
            // virtual, as the overrides in the subclasses show.
            if (c.build == kRoot)
                delete static_cast<RootAlg*>(alg);
            else
                delete static_cast<FlashAlg*>(alg);
        }
    }
}

TEST_F(FrameworkDestruct, NullDoesNothing)
{
    ZLTAlgorithm::AlgorithmDestruct(nullptr);
    // SetUp has emptied the log, so an empty string means that the call printed nothing at all.
    EXPECT_EQ(DbgCaptureGet(), "");
}

TEST(FrameworkAlgClasses, ConstructionTypesAndQueries)
{
    // There is no fixture here, so the log is cleared by hand before the first object is built;
    // the count at the end depends on it.
    DbgCaptureClear();
    DEVPARMS parms = {};
    parms.sector_count = 2112;
    DEVPINS pins[1] = {};
    DEVSECTORS sectors[1] = {};
    RootAlg root;
    EXPECT_EQ(root.AlgoTypeGet(), ALGO_TYPE_BASE);
    EXPECT_EQ(root.APITypeGet(), PROG_API_TYPE_PROG);
    RootAlg typed(&parms, pins, ALGO_TYPE_KIND7, PROG_API_TYPE_FLASH);
    EXPECT_EQ(typed.AlgoTypeGet(), ALGO_TYPE_KIND7);
    EXPECT_EQ(typed.APITypeGet(), PROG_API_TYPE_FLASH);
    EXPECT_EQ(typed.GetDevParms(), &parms);
    EXPECT_EQ(typed.GetDevPins(), pins);
    EXPECT_EQ(typed.m_progapi_p, nullptr);
    // The OR is zero only if all three are, so one check covers them.
    EXPECT_EQ(typed.m_base_value1 | typed.m_gang_base3 | typed.m_compare_mask_reg, 0u);

    Kind64 alg(2);
    // Here the members are filled in by hand, while wide below receives its records through the
    // constructor. Either way a getter returns the pointer that was given, and null for a part
    // that was not.
    alg.m_devparms_p = &parms;
    alg.m_sectors = sectors;
    EXPECT_EQ(alg.GetDevSectors(), sectors);
    EXPECT_EQ(alg.GetNumSectors(), 2112u);
    EXPECT_EQ(alg.GetDevSectorGroups(), nullptr);
    EXPECT_EQ(alg.GetDevParms64(), nullptr);
    DEVSECTORGROUPS groups = {};
    DEVPARMS_64 parms64 = {};
    FlashAlg64 wide(&parms, pins, &groups, &parms64);
    EXPECT_EQ(wide.GetDevSectors(), nullptr);
    EXPECT_EQ(wide.GetDevSectorGroups(), &groups);
    EXPECT_EQ(wide.GetDevParms64(), &parms64);
    EXPECT_EQ(wide.AlgoTypeGet(), ALGO_TYPE_FLASH);
    EXPECT_EQ(wide.APITypeGet(), PROG_API_TYPE_FLASH);

    for (u32 q : {0u, 1u, 2u, 7u}) {
        // Starts as a non-null pointer, so the null found afterwards must have been written by
        // IsSupported, for refused queries too.
        void* out = &alg;
        EXPECT_EQ(alg.IsSupported(static_cast<ALG_SUPPORT_QUERY_E>(q), &out), q == 0) << q;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(alg.IsSupported(ALG_SUPPORT_BASE, nullptr));

    // Each root constructor prints its note.
    std::string log = DbgCaptureGet();
    int notes = 0;
    // Each search starts one past the previous hit, so every note counts once: root, typed, alg
    // and wide make 4.
    for (size_t at = log.find("ZLTAlgorithm Constructed\n"); at != std::string::npos;
         at = log.find("ZLTAlgorithm Constructed\n", at + 1))
        ++notes;
    EXPECT_EQ(notes, 4);
}

// ---- with the simulated host ------------------------------------------------------------

class FrameworkWithHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        DbgCaptureClear();
        // The three levels differ, so the power test can tell which field went to which supply.
        m_parms.voltage_vcc = 330;
        m_parms.voltage_vpp = 800;
        m_parms.voltage_vih = 300;
        m_parms.sector_count = 2112;
    }
    // A flash kind leaves a pointer to the host interface in the static LM_Phapi. The reset drops
    // it before m_prog is destroyed with the fixture.
    void TearDown() override { LM_Phapi::Reset(); }
    SimHost& Host() { return m_prog.Host(); }

    SimProgrammer m_prog;
    DEVPARMS m_parms = {};
};

using FrameworkDefaults = FrameworkWithHost;

TEST_F(FrameworkDefaults, NotImplementedOperationsReportError33NamingTheirHeader)
{
    Kind64 wide(2);
    KindFlash flash(2);
    wide.ProgApiPtrSet(m_prog.Api());
    flash.ProgApiPtrSet(m_prog.Api());
    ImagePageInfo info = {};
    FlashAlg64& w = wide;
    FlashAlg& f = flash;
    struct Case {
        const char* name;
        // Void operations are wrapped with a comma and -1, so that all cases share one signature;
        // the -1 only shows that the call came back.
        std::function<int()> call;
        int result;
        // The header whose default body reports the error. For Program(), Verify() and Read()
        // without arguments it is FlashAlg even on a FlashAlg64 object, because those defaults are
        // inherited.
        const char* header;
    };
    const Case cases[] = {
        {"PowerUp", [&] { return w.PowerUp(), -1; }, -1, "FlashAlg64"},
        {"PowerDown", [&] { return w.PowerDown(), -1; }, -1, "FlashAlg64"},
        {"IDCheck", [&] { return int(w.IDCheck()); }, 0, "FlashAlg64"},
        {"BlankCheck", [&] { return w.BlankCheck(); }, 2, "FlashAlg64"},
        {"Erase", [&] { return w.Erase(); }, 2, "FlashAlg64"},
        {"Protect", [&] { return w.Protect(); }, 2, "FlashAlg64"},
        {"Program()", [&] { return w.Program(); }, 2, "FlashAlg"},
        {"Verify()", [&] { return w.Verify(); }, 2, "FlashAlg"},
        {"Read()", [&] { return w.Read(); }, 2, "FlashAlg"},
        {"Program(info)", [&] { return w.Program(info); }, 2, "FlashAlg64"},
        {"Verify(info)", [&] { return w.Verify(info); }, 2, "FlashAlg64"},
        {"Read(info)", [&] { return w.Read(info); }, 2, "FlashAlg64"},
        {"VerifySecProt", [&] { return w.VerifySecProt(); }, 2, "FlashAlg64"},
        {"ReadSecProt", [&] { return w.ReadSecProt(); }, 2, "FlashAlg64"},
        {"Function1", [&] { return w.Function1(nullptr, 0); }, 0, "FlashAlg64"},
        {"Function2", [&] { return w.Function2(nullptr, 0); }, 0, "FlashAlg64"},
        {"Function3", [&] { return w.Function3(nullptr, 0); }, 0, "FlashAlg64"},
        {"Op1", [&] { return w.Op1(nullptr, 0); }, 0, "FlashAlg64"},
        {"Op2", [&] { return w.Op2(nullptr, 0); }, 0, "FlashAlg64"},
        {"Op3", [&] { return w.Op3(nullptr, 0); }, 0, "FlashAlg64"},
        {"EraseBlock", [&] { return w.EraseBlock(1); }, 0, "FlashAlg64"},
        {"ProgramBlock", [&] { return w.ProgramBlock(1); }, 0, "FlashAlg64"},
        {"ProtectBlock", [&] { return w.ProtectBlock(1); }, 0, "FlashAlg64"},
        {"FlashAlg PowerUp", [&] { return f.PowerUp(), -1; }, -1, "FlashAlg"},
        {"FlashAlg IDCheck", [&] { return int(f.IDCheck()); }, 0, "FlashAlg"},
        {"FlashAlg Erase", [&] { return f.Erase(); }, 2, "FlashAlg"},
        {"FlashAlg Op2", [&] { return f.Op2(nullptr, 1); }, 0, "FlashAlg"},
        {"FlashAlg ProtectBlock", [&] { return f.ProtectBlock(0); }, 0, "FlashAlg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A production host ends the operation; one that returns gets the fixed result.
        Host().RecordsClear();
        Host().ErrorReturnSet(false);
        // With returning switched off, the host ends the operation from within its error report,
        // and Call gives kUnwound in place of a result.
        EXPECT_EQ(Host().Call(c.call), SimHost::kUnwound);
        Host().ErrorReturnSet(true);
        EXPECT_EQ(c.call(), c.result);
        // One report from each of the two calls: the host records the error even when it then ends
        // the operation.
        ASSERT_EQ(Host().Errors().size(), 2u);
        for (const SimErrorReport& e : Host().Errors()) {
            EXPECT_EQ(e.code, 33u);
            EXPECT_EQ(e.file, c.header);
            EXPECT_EQ(e.message, "");
            EXPECT_GT(e.line, 0);
        }
    }
    // Each default names its own line.
    Host().RecordsClear();
    // The loop has left the host in returning mode, so both calls come back. Different line
    // numbers show that the position is taken in each default's own body and not in a shared
    // helper.
    w.Erase();
    w.Protect();
    EXPECT_NE(Host().Errors()[0].line, Host().Errors()[1].line);
}

TEST_F(FrameworkDefaults, DefaultWithoutHostPrintsOnTheDebugChannel)
{
    Kind64 wide(2);
    EXPECT_EQ(wide.Erase(), 2);
    // regex_match has to cover the whole log, so no other output is allowed. The line number stays
    // open, so that edits to the header do not break the test.
    EXPECT_TRUE(std::regex_match(
        DbgCaptureGet(), std::regex("ZLTAlgorithm Constructed\nError at FlashAlg64 line [0-9]+\n")))
        << DbgCaptureGet();
}

using FrameworkRootOps = FrameworkWithHost;

TEST_F(FrameworkRootOps, InitializeFetchesTheHostAddressesAndPowerSwitchesSupplies)
{
    RootAlg root(&m_parms, nullptr, ALGO_TYPE_BASE, PROG_API_TYPE_PROG);
    root.Initialize(); // no host: nothing
    EXPECT_EQ(root.m_base_value1, 0u);
    root.ProgApiPtrSet(m_prog.Api());
    // A programming-interface kind does not register with the host link.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    // Drops the constructor's note, so the log then holds only what Initialize prints.
    DbgCaptureClear();
    root.Initialize();
    EXPECT_EQ(DbgCaptureGet(), "ZLTAlgorithm Initialized\n");
    // One host address fills all three base values, and one gang port address all three gang
    // bases.
    for (u32 v : {root.m_base_value1, root.m_base_value2, root.m_base_value3})
        EXPECT_EQ(v, Host().BaseAddrGet());
    for (u32 v : {root.m_gang_base1, root.m_gang_base2, root.m_gang_base3})
        EXPECT_EQ(v, SimFpga::GangPortAddr());
    EXPECT_EQ(root.m_compare_value_reg, SimFpga::CompareValueAddr());
    EXPECT_EQ(root.m_compare_mask_reg, SimFpga::CompareMaskAddr());

    // Both calls switch the supplies in the same order. Records 0 to 2 are from PowerUp, with the
    // VCC, VPP and VIH levels of the device record; records 3 to 5 are from PowerDown, with level
    // 0.
    root.PowerUp();
    root.PowerDown();
    const std::vector<SimSupplyEvent>& s = Host().Supplies();
    ASSERT_EQ(s.size(), 6u);
    const char order[] = {'C', 'P', 'I', 'C', 'P', 'I'};
    const u16 levels[] = {330, 800, 300, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s[i].supply, order[i]) << i;
        EXPECT_EQ(s[i].level, levels[i]) << i;
        EXPECT_EQ(s[i].mode, 1) << i;
    }
}

TEST_F(FrameworkRootOps, FlashKindRegistersTheHostWithTheHostLink)
{
    Kind64 alg(2);
    alg.ProgApiPtrSet(m_prog.Api());
    EXPECT_EQ(alg.m_progapi_p, m_prog.Api());
    // Unlike the RootAlg above, a flash kind stores the pointer a second time in the object and
    // also in the static LM_Phapi, where other objects see it too.
    EXPECT_EQ(alg.m_flashapi_p, m_prog.Api());
    EXPECT_EQ(LM_Phapi::m_flashapi_p, m_prog.Api());
    EXPECT_TRUE(LM_Phapi::m_initialized);
}

using FrameworkSfspcfy = FrameworkWithHost;

TEST_F(FrameworkSfspcfy, WithoutOverridesOnlyTheFirstLineIsPosted)
{
    Kind64 alg(2);
    alg.m_devparms_p = &m_parms;
    // Taken before Initialize, to show that a run without options writes nothing into the record.
    const DEVPARMS before = m_parms;
    alg.ProgApiPtrSet(m_prog.Api());
    alg.Initialize();
    EXPECT_EQ(Host().EventLog(), std::vector<std::string>{"FlashAlg:Initialize()\n"});
    EXPECT_EQ(0, std::memcmp(&before, &m_parms, sizeof m_parms));
}

TEST_F(FrameworkSfspcfy, EachOverrideSetsItsFieldCutToItsWidth)
{
    struct Field {
        const char* name;
        // Widens the field to u32, so one comparison serves both widths.
        std::function<u32(const DEVPARMS&)> get;
        // True for the fields that keep the whole option value rather than its low 16 bits.
        bool wide;
    };
    const Field fields[] = {
        {"manufacturer_id", [](const DEVPARMS& p) { return u32(p.manufacturer_id); }, false},
        {"device_id", [](const DEVPARMS& p) { return u32(p.device_id); }, false},
        {"voltage_vcc", [](const DEVPARMS& p) { return u32(p.voltage_vcc); }, false},
        {"voltage_vpp", [](const DEVPARMS& p) { return u32(p.voltage_vpp); }, false},
        {"voltage_vih", [](const DEVPARMS& p) { return u32(p.voltage_vih); }, false},
        {"voltage_ref", [](const DEVPARMS& p) { return u32(p.voltage_ref); }, false},
        {"reserved1", [](const DEVPARMS& p) { return p.reserved1; }, true},
        {"reserved2", [](const DEVPARMS& p) { return p.reserved2; }, true},
        {"reserved3", [](const DEVPARMS& p) { return p.reserved3; }, true},
        {"reserved4", [](const DEVPARMS& p) { return p.reserved4; }, true},
        {"voltage_vcc_high", [](const DEVPARMS& p) { return u32(p.voltage_vcc_high); }, false},
        {"voltage_vpp_high", [](const DEVPARMS& p) { return u32(p.voltage_vpp_high); }, false},
        {"voltage_vih_high", [](const DEVPARMS& p) { return u32(p.voltage_vih_high); }, false},
        {"voltage_vcc_low", [](const DEVPARMS& p) { return u32(p.voltage_vcc_low); }, false},
        {"voltage_vpp_low", [](const DEVPARMS& p) { return u32(p.voltage_vpp_low); }, false},
        {"voltage_vih_low", [](const DEVPARMS& p) { return u32(p.voltage_vih_low); }, false},
        {"voltage_vcc_prog", [](const DEVPARMS& p) { return u32(p.voltage_vcc_prog); }, false},
        {"voltage_vpp_prog", [](const DEVPARMS& p) { return u32(p.voltage_vpp_prog); }, false},
        {"voltage_vih_prog", [](const DEVPARMS& p) { return u32(p.voltage_vih_prog); }, false},
    };
    Kind64 alg(2);
    alg.ProgApiPtrSet(m_prog.Api());
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // A fresh copy for each field, so the override of one round cannot show up in the next.
        // The same alg serves all rounds; only its record pointer changes.
        DEVPARMS parms = m_parms;
        alg.m_devparms_p = &parms;
        const std::string option = std::string("SFSPCFY: ") + f.name;
        // The two halves differ, so the result tells a cut value, 0x1234, from a whole one. As an
        // s32 the value is negative, so the test would also fail if negative options were taken as
        // absent.
        Host().OptionSet(option, static_cast<s32>(0xFEDC1234u));
        Host().RecordsClear();
        alg.Initialize();
        // Cleared at once, since the host keeps its options and the next round must see only its
        // own.
        Host().OptionClear(option);
        EXPECT_EQ(f.get(parms), f.wide ? 0xFEDC1234u : 0x1234u);
        // Every other field is untouched.
        DEVPARMS rest = parms;
        DEVPARMS expect = m_parms;
        for (const Field& g : fields) {
            // This compares pointers, which is enough because f and g are entries of the same
            // array and each has its own name.
            if (g.name == f.name)
                continue;
            EXPECT_EQ(g.get(rest), g.get(expect)) << g.name;
        }
        // The second line appears once when an override was found; without one, only the first
        // line is posted, as the test above checks.
        EXPECT_EQ(Host().EventLog(),
                  (std::vector<std::string>{"FlashAlg:Initialize()\n",
                                            "FlashAlg:Initialize(), some SFSPCFY value found\n"}));
    }
}

TEST_F(FrameworkSfspcfy, OverridesChangeTheStaticRecordForLaterOperations)
{
    Kind64 alg(2);
    alg.m_devparms_p = &m_parms;
    alg.ProgApiPtrSet(m_prog.Api());
    Host().OptionSet("SFSPCFY: reserved4", 0x00000100);
    // 0x10000 + 180 is 65716; its low 16 bits are 180, so the field ends at 180 and is not clamped
    // to its maximum.
    Host().OptionSet("SFSPCFY: voltage_vcc", 0x10000 + 180);
    Host().OptionSet("SFSPCFY: voltage_vcc_low", 0);
    alg.Initialize();
    // Initialize writes through m_devparms_p, so the new values sit in m_parms itself and reach
    // whatever reads the record later. voltage_vpp has no option set and keeps the 800 from SetUp.
    EXPECT_EQ(m_parms.reserved4, 0x100u);
    EXPECT_EQ(alg.GetDevParms()->voltage_vcc, 180);
    EXPECT_EQ(m_parms.voltage_vcc_low, 0);
    EXPECT_EQ(m_parms.voltage_vpp, 800);
}

} // namespace
