// Fixture of the bad-block tests: a simulated programmer whose host is registered with the
// host link, schemes built in the module pool, and a check that every pool block taken
// during the test is back at its end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "badblock/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "platform/Os.h"
#include "sim/SimProgrammer.h"

struct BBSchemeDelete {
    void operator()(BadBlockMgr* mgr) const
    {
        if (mgr)
            mgr->DeleteObj();
    }
};
template <class T>
using BBSchemePtr = std::unique_ptr<T, BBSchemeDelete>;

class BBHostTest : public ::testing::Test
{
protected:
    BBHostTest() : m_prog(Config()) {}

    static SimProgrammerConfig Config()
    {
        SimProgrammerConfig cfg;
        cfg.device.blocks = 64;
        return cfg;
    }

    void SetUp() override
    {
        LM_Phapi::Reset();
        LM_Phapi::LMRegisterAPI(m_prog.Api());
        for (int socket = 1; socket <= 4; ++socket)
            Host().SocketStateDirect(socket, SKT_ENABLE);
        m_poolLive = LM_Phapi::AlignedBufLiveCount();
        DbgCaptureClear();
    }
    void TearDown() override
    {
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive) << "pool block lost";
        LM_Phapi::Reset();
    }

    SimHost& Host() { return m_prog.Host(); }

    // 8-bit device of `dev` blocks, 4 pages of 8 + 2 bytes, list capacity `max_bad`.
    BB_SCHEME_PARAMS Params(u32 dev = 64, u32 image = 64, u32 max_bad = 8)
    {
        BB_SCHEME_PARAMS p{};
        p.dev_blocks = dev;
        p.image_blocks = image;
        p.pages_per_block = 4;
        p.max_bad_blocks = max_bad;
        p.main_words = 8;
        p.spare_words = 2;
        p.prog_api = m_prog.Api();
        p.bus_width = 8;
        return p;
    }

    // The scheme `construct` returns, built and initialized on the host; null when it
    // built none or either step's error report unwound.
    template <class T = BadBlockMgr, class F>
    BBSchemePtr<T> Adopt(F&& construct, bool initialize = true)
    {
        BadBlockMgr* mgr = nullptr;
        if (Host().Call([&] {
                mgr = construct();
                return 0;
            }) != 0 ||
            !mgr)
            return nullptr;
        BBSchemePtr<T> owned(static_cast<T*>(mgr));
        if (initialize && Host().Call([&] {
                mgr->Initialize();
                return 0;
            }) != 0)
            return nullptr;
        return owned;
    }
    // A scheme built by its own Construct and initialized; null when either unwound.
    template <class T>
    BBSchemePtr<T> Make(BB_SCHEME_PARAMS p, bool initialize = true)
    {
        return Adopt<T>([&]() -> BadBlockMgr* { return T::Construct(&p); }, initialize);
    }

    // Sets a job option; a negative value leaves it out.
    void OptionOrClear(const std::string& name, s32 value)
    {
        if (value < 0)
            Host().OptionClear(name);
        else
            Host().OptionSet(name, value);
    }

    // Runs `op`; the code of the error report it raised, or 0.
    template <class F>
    u32 ErrorOf(F&& op)
    {
        const size_t before = Host().Errors().size();
        Host().Call([&] {
            op();
            return 0;
        });
        return Host().Errors().size() > before ? Host().Errors().back().code : 0;
    }
    std::string LastMessage() { return Host().Errors().empty() ? "" : Host().Errors().back().message; }

    SimProgrammer m_prog;
    s32 m_poolLive = 0;
};
