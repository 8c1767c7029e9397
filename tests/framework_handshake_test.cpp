#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FlashAlg64"
#include "framework/LM_Phapi.h"
#include "framework/LmAlgInit.h"
#include "platform/Os.h"
#include "sim/SimProgrammer.h"

namespace {

DEVPARMS g_parms = {};

// A small algorithm built in the module buffer pool, as the NAND algorithm's factory does.
class PoolAlg : public FlashAlg64
{
public:
    static int s_destroyed;
    PoolAlg() : FlashAlg64(&g_parms, nullptr, nullptr) { m_algo_type = 5 | kAlgoTypePoolFlag; }
    ~PoolAlg() override { ++s_destroyed; }
    int BlankCheck() override { return 0; }

    static ZLTAlgorithm* Create()
    {
        void* block = LM_Phapi::AlignedBufGet(sizeof(PoolAlg));
        return block ? new (block) PoolAlg : nullptr;
    }
};
int PoolAlg::s_destroyed = 0;

ZLTAlgorithm* CreateNothing() { return nullptr; }

ZLTAlgorithm* (*g_factory)() = nullptr;

void ModuleMain() { LmAlgMain(g_factory); }

const u32 kOnly3[] = {1, kLmSigStart};
const u32 kOnly4[] = {1, kLmSigDestroy};
const u32 kAny[] = {0};

class FrameworkHandshake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        PoolAlg::s_destroyed = 0;
        DbgCaptureClear();
    }
    void TearDown() override
    {
        if (m_module)
            OsProcessKill(m_module);
        while (OsSignal* left = OsSigReceiveTimeout(kAny, 0))
            OsSigFree(&left);
        while (LM_Phapi::AlignedBufLiveCount() > 0)
            LM_Phapi::AlignedBufFree(nullptr);
        EXPECT_EQ(OsSigLiveCount(), 0);
        LM_Phapi::Reset();
    }

    void Start(ZLTAlgorithm* (*factory)())
    {
        g_factory = factory;
        m_module = OsProcessCreate("NANDLM01", ModuleMain);
    }

    void Send(u32 sigNo, ProgAPI* api = nullptr, u32 size = sizeof(LmStartRequest))
    {
        OsSignal* sig = OsSigAlloc(size, sigNo);
        if (size >= sizeof(LmStartRequest))
            reinterpret_cast<LmStartRequest*>(sig)->api_p = api;
        OsSigSend(&sig, m_module);
    }

    // The algorithm of the start reply; fails the test when none arrives.
    ZLTAlgorithm* ReceiveStartReply()
    {
        OsSignal* reply = OsSigReceiveTimeout(kOnly3, 5000);
        EXPECT_NE(reply, nullptr);
        if (!reply)
            return nullptr;
        EXPECT_EQ(OsSigSender(&reply), m_module);
        EXPECT_EQ(OsSigSize(&reply), sizeof(LmStartReply));
        ZLTAlgorithm* alg = reinterpret_cast<LmStartReply*>(reply)->alg_p;
        OsSigFree(&reply);
        return alg;
    }

    bool ReceiveDestroyReply(u32 timeoutMs = 5000)
    {
        OsSignal* reply = OsSigReceiveTimeout(kOnly4, timeoutMs);
        if (!reply)
            return false;
        EXPECT_EQ(OsSigSender(&reply), m_module);
        EXPECT_EQ(OsSigSize(&reply), 4u);
        OsSigFree(&reply);
        return true;
    }

    bool NoReply(u32 ms = 100)
    {
        OsSignal* any = OsSigReceiveTimeout(kAny, ms);
        if (!any)
            return true;
        OsSigFree(&any);
        return false;
    }

    // The module prints after it replied; wait for its text.
    static bool DebugHas(const std::string& text, int times = 1)
    {
        for (int i = 0; i < 500; ++i) {
            const std::string log = DbgCaptureGet();
            int n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++n;
            if (n >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    OsPid m_module = 0;
};

TEST_F(FrameworkHandshake, StartRepliesWithTheFlashAlgInterfaceAndDestroyReleasesThePool)
{
    Start(PoolAlg::Create);
    Send(kLmSigStart);
    ZLTAlgorithm* alg = ReceiveStartReply();
    ASSERT_NE(alg, nullptr);
    auto* obj = dynamic_cast<PoolAlg*>(alg);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(alg, static_cast<ZLTAlgorithm*>(static_cast<FlashAlg*>(obj)));
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 1);
    EXPECT_EQ(static_cast<FlashAlg*>(obj)->BlankCheck(), 0);
    EXPECT_TRUE(DebugHas("ZLTAlgorithm Constructed\n"
                         "LmAlgInit():  Received ptr to ProgAPI\n"
                         "LmAlgInit():  Sent ptr to ZLTAlgorithm.\n"));

    Send(kLmSigDestroy, nullptr, 4);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
    EXPECT_TRUE(DebugHas("ZLTAlg Destruct: manual delete from LM_Phapi buffer\n"));
}

TEST_F(FrameworkHandshake, TheSimulatedHostStartsDrivesAndDestroysTheModule)
{
    SimProgrammer prog;
    SimHost& host = prog.Host();
    Start(PoolAlg::Create);
    Send(kLmSigStart, prog.Api());
    ZLTAlgorithm* alg = ReceiveStartReply();
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->m_progapi_p, prog.Api());
    EXPECT_EQ(LM_Phapi::m_flashapi_p, prog.Api());
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_BoardType, 1);

    EXPECT_EQ(host.Call([&] { return alg->Initialize(), 0; }), 0);
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"FlashAlg:Initialize()\n"});
    auto* flash = dynamic_cast<FlashAlg64*>(alg);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(host.Call([&] { return flash->BlankCheck(); }), 0);
    EXPECT_EQ(host.Call([&] { return flash->Erase(); }), SimHost::kUnwound);
    ASSERT_EQ(host.Errors().size(), 1u);
    EXPECT_EQ(host.Errors()[0].code, 33u);
    EXPECT_EQ(host.Errors()[0].file, "FlashAlg64");

    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
}

TEST_F(FrameworkHandshake, ErrorReportDuringRegistrationStillAnswersTheStart)
{
    SimProgrammerConfig cfg;
    cfg.boardType = 0; // the host link cannot find the FPGA: error 37
    SimProgrammer prog(cfg);
    Start(PoolAlg::Create);
    Send(kLmSigStart, prog.Api());
    EXPECT_NE(ReceiveStartReply(), nullptr);
    ASSERT_EQ(prog.Host().Errors().size(), 1u);
    EXPECT_EQ(prog.Host().Errors()[0].code, 37u);
    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 1);
}

TEST_F(FrameworkHandshake, DestroyBeforeStartWaitsForTheStartThenDestroys)
{
    Start(PoolAlg::Create);
    Send(kLmSigDestroy, nullptr, 4);
    // Only a start signal is received before the handshake.
    EXPECT_TRUE(NoReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 0);
    Send(kLmSigStart);
    EXPECT_NE(ReceiveStartReply(), nullptr);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
}

TEST_F(FrameworkHandshake, SecondDestroyIsAnsweredAndDestroysNothing)
{
    Start(PoolAlg::Create);
    Send(kLmSigStart);
    ASSERT_NE(ReceiveStartReply(), nullptr);
    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(PoolAlg::s_destroyed, 1);
    EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), 0);
}

TEST_F(FrameworkHandshake, LaterSignalsOtherThanDestroyAreLoggedAsUnknown)
{
    Start(PoolAlg::Create);
    Send(kLmSigStart);
    ASSERT_NE(ReceiveStartReply(), nullptr);
    for (u32 sigNo : {kLmSigStart, 7u, 0u}) {
        SCOPED_TRACE(sigNo);
        DbgCaptureClear();
        Send(sigNo);
        EXPECT_TRUE(DebugHas("LmAlgInit(): Received unknown signal\n"));
        EXPECT_TRUE(NoReply(20));
    }
    EXPECT_EQ(PoolAlg::s_destroyed, 0);
    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
}

TEST_F(FrameworkHandshake, NullOrMissingInterfacePointerRegistersNothing)
{
    struct Case {
        const char* name;
        u32 size;
    };
    for (const Case& c : {Case{"null pointer", sizeof(LmStartRequest)}, Case{"4-byte signal", 4}}) {
        SCOPED_TRACE(c.name);
        Start(PoolAlg::Create);
        Send(kLmSigStart, nullptr, c.size);
        ZLTAlgorithm* alg = ReceiveStartReply();
        ASSERT_NE(alg, nullptr);
        EXPECT_EQ(alg->m_progapi_p, nullptr);
        EXPECT_EQ(static_cast<FlashAlg*>(alg)->m_flashapi_p, nullptr);
        EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
        EXPECT_FALSE(LM_Phapi::m_initialized);
        // Initialize without a host does nothing.
        alg->Initialize();
        EXPECT_EQ(alg->m_compare_value_reg, 0u);
        Send(kLmSigDestroy);
        EXPECT_TRUE(ReceiveDestroyReply());
        OsProcessKill(m_module);
        m_module = 0;
    }
}

TEST_F(FrameworkHandshake, CreationFailureSkipsTheHandshake)
{
    Start(CreateNothing);
    EXPECT_TRUE(DebugHas("LmAlgInit():  Unable to create algorithm.\n"));
    Send(kLmSigStart);
    EXPECT_TRUE(DebugHas("LmAlgInit(): Received unknown signal\n"));
    EXPECT_TRUE(NoReply());
    Send(kLmSigDestroy);
    EXPECT_TRUE(ReceiveDestroyReply());
    EXPECT_EQ(DbgCaptureGet().find("Received ptr"), std::string::npos);
}

} // namespace
