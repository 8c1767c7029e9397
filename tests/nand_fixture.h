// Fixture of the NAND algorithm tests: a simulated programmer whose host is the
// algorithm's host, a StdNand built in the module pool over copies of the device tables,
// and checks at the end that every pool block and every block of host memory came back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "nand/DeviceTables.h"
#include "nand/StdNand.h"
#include "platform/Os.h"
#include "platform/RegAccess.h"
#include "sim/SimProgrammer.h"

struct NandSimOptions {
    NandSimOptions() { device.blocks = 64; } // a small device keeps the tests fast
    u16 fpgaVersion = SimFpga::kDefaultVersion;
    u8 fpgaRevision = 0;
    int boardType = 1;
    SimNandConfig device;
};

inline NandSimOptions NandFpgaOptions(u16 version, u8 revision)
{
    NandSimOptions o;
    o.fpgaVersion = version;
    o.fpgaRevision = revision;
    return o;
}

// A 16-bit device with pages of 1024 + 32 words.
inline NandSimOptions NandWideBusOptions()
{
    NandSimOptions o;
    o.device.busWidth = 16;
    o.device.mainWords = 1024;
    o.device.spareWords = 32;
    return o;
}

class NandTest : public ::testing::Test
{
protected:
    explicit NandTest(const NandSimOptions& o = NandSimOptions()) : m_prog(Config(o))
    {
        m_parms = _parms;
        m_geo = alg_params;
        m_geo.m_DevBlocks = o.device.blocks * o.device.dies;
        m_geo.blocks_to_program = m_geo.m_DevBlocks;
        m_geo.m_BlkBadMax = m_geo.m_DevBlocks / 8;
    }

    static SimProgrammerConfig Config(const NandSimOptions& o)
    {
        SimProgrammerConfig cfg;
        cfg.device = o.device;
        cfg.fpgaVersion = o.fpgaVersion;
        cfg.fpgaRevision = o.fpgaRevision;
        cfg.boardType = o.boardType;
        return cfg;
    }

    void SetUp() override
    {
        LM_Phapi::Reset();
        bDisable_QV = false;
        std::memcpy(m_savedMarks, default_BBmark_16bitsmallpage, sizeof m_savedMarks);
        for (int socket = 1; socket <= 4; ++socket)
            Host().SocketStateDirect(socket, SKT_ENABLE);
        Host().SectorCountSet(kDevSectorCount);
        Host().SectorSelectAll(0, true);
        Host().SectorSelectAll(1, true);
        Host().OptionSet("Bad block handling type", 1);
        m_poolLive = LM_Phapi::AlignedBufLiveCount();
        DbgCaptureClear();
    }

    void TearDown() override
    {
        Destroy();
        EXPECT_EQ(LM_Phapi::AlignedBufLiveCount(), m_poolLive) << "pool block lost";
        EXPECT_EQ(Host().MemHeldBlocks(), 0u) << "host memory not returned";
        EXPECT_TRUE(Host().EventLogTooLong().empty()) << "event-log line over 85 characters";
        std::memcpy(default_BBmark_16bitsmallpage, m_savedMarks, sizeof m_savedMarks);
        bDisable_QV = false;
        LM_Phapi::Reset();
    }

    SimHost& Host() { return m_prog.Host(); }
    SimFpga& Fpga() { return m_prog.Fpga(); }
    // The FPGA's window at base + 0x80 .. 0xFF and the accelerated parts.
    SimAccel& Accel() { return m_prog.Accel(); }

    // Builds the algorithm with `create` on the host and hands it the host; null when
    // `create` built none.
    template <class F>
    StdNand* BuildWith(F&& create)
    {
        Host().Call([&] {
            m_alg = create();
            return 0;
        });
        if (m_alg)
            Host().Call([&] {
                m_alg->ProgApiPtrSet(m_prog.Api());
                return 0;
            });
        return m_alg;
    }
    // Builds the algorithm as the module's factory does and hands it the host.
    StdNand* Build()
    {
        return BuildWith([&] {
            return StdNand::CreateObj(&m_parms, _pins, _sects, &m_geo, &nandotp_info, 0, 0, 0, 0, 0,
                                      false);
        });
    }

    // Builds and initialises; Call()'s result (SimHost::kUnwound when a report ended it).
    int Init()
    {
        if (!m_alg && !Build())
            return SimHost::kUnwound;
        return Host().Call([&] {
            m_alg->Initialize();
            return 0;
        });
    }

    void Destroy()
    {
        if (!m_alg)
            return;
        ZLTAlgorithm* alg = static_cast<FlashAlg*>(m_alg);
        m_alg = nullptr;
        Host().Call([&] {
            ZLTAlgorithm::AlgorithmDestruct(alg);
            return 0;
        });
    }

    // An error report with this code and message.
    bool HasError(u32 code, const std::string& message)
    {
        for (const SimErrorReport& e : Host().Errors())
            if (e.code == code && e.message == message)
                return true;
        return false;
    }

    bool Logged(const std::string& text) { return Host().EventLogHas(text); }
    // Event-log lines that start with `prefix`, in order.
    std::vector<std::string> LogLines(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : Host().EventLog())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    // The event log as one text: a line longer than a piece reads whole again.
    std::string LogText()
    {
        std::string out;
        for (const std::string& line : Host().EventLog())
            out += line;
        return out;
    }
    bool Traced(const std::string& text) { return DbgCaptureGet().find(text) != std::string::npos; }

    // Powers the devices and brings the FPGA's gang to every socket (as power-up does).
    void PowerAll() { m_prog.PowerOn(); }

    // Bus-protocol violations the four devices saw.
    u32 Violations()
    {
        u32 n = 0;
        for (int socket = 1; socket <= 4; ++socket)
            n += m_prog.Device(socket).Stats().Violations();
        return n;
    }

    SimProgrammer m_prog;
    DEVPARMS m_parms;
    StdNandParamsPins m_geo;
    StdNand* m_alg = nullptr;
    s32 m_poolLive = 0;
    u16 m_savedMarks[kSmallPageMarkEntries];
};
