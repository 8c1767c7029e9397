#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"
#include "sim/SimProgrammer.h"

namespace {

using Lines = std::vector<std::string>;

class LmText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LM_Phapi::Reset();
        DbgCaptureClear();
        m_prog.reset(new SimProgrammer());
    }
    void TearDown() override { LM_Phapi::Reset(); }
    SimHost& Host() { return m_prog->Host(); }
    void Register() { LM_Phapi::LMRegisterAPI(m_prog->Api()); }

    std::unique_ptr<SimProgrammer> m_prog;
};

TEST_F(LmText, EventLogTextIsSplitAtLineEndsAndInto85CharacterPieces)
{
    Register();
    const std::string x85(85, 'x');
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"two lines, empty one dropped", "ab\n\ncd", {"ab", "cd"}},
        {"200 characters", std::string(200, 'y'), {std::string(85, 'y'), std::string(85, 'y'), std::string(30, 'y')}},
        {"exactly 85", x85, {x85}},
        {"86", x85 + "z", {x85, "z"}},
        {"170 then a line end", x85 + x85 + "\nz", {x85, x85, "z"}},
        {"carriage return alone ends a line", "abc\r", {"abc"}},
        {"CR before LF stays in its line", "abc\r\n", {"abc\r"}},
        {"line feed found before an earlier CR", "a\rb\nc", {"a\rb", "c"}},
        {"only line ends", "\n\r\n\n", {}},
        {"empty", "", {}},
        {"ends after the last line end", "one\ntwo\n", {"one", "two"}},
        {"line ends run together", "p\n\r\r\nq", {"p", "q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().RecordsClear();
        Post2EvtLog(c.text.c_str());
        EXPECT_EQ(Host().EventLog(), c.lines);
        EXPECT_TRUE(Host().EventLogTooLong().empty());
    }
}

TEST_F(LmText, EventLogBringsTheHostLinkUp)
{
    LM_Phapi::m_flashapi_p = m_prog->Api();
    Post2EvtLog("hello");
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(Host().EventLog(), Lines{"hello"});
}

TEST_F(LmText, EventLogWithoutHostGoesToTheDebugChannel)
{
    Post2EvtLog("ab\ncd");
    EXPECT_EQ(DbgCaptureGet(), "ab\ncd\n");
}

TEST_F(LmText, FormattedTextGoesToTheEventLogOnlyWithTheDebugSwitch)
{
    // Host link not initialised: the debug channel, even with the option set.
    Host().OptionSet("Debug Messages in Eventlog", 1);
    EXPECT_EQ(fc_printf("n=%d\n", 42), 5);
    EXPECT_EQ(DbgCaptureGet(), "n=42\n");
    EXPECT_TRUE(Host().EventLog().empty());

    Register();
    DbgCaptureClear();
    EXPECT_EQ(fc_printf("a%s\nb", "1"), 4);
    EXPECT_EQ(Host().EventLog(), (Lines{"a1", "b"}));
    EXPECT_EQ(DbgCaptureGet(), "");

    LM_Phapi::Reset();
    m_prog.reset();
    m_prog.reset(new SimProgrammer());
    Host().OptionSet("Debug Messages in Eventlog", 0);
    Register();
    DbgCaptureClear();
    fc_printf("quiet\n");
    EXPECT_TRUE(Host().EventLog().empty());
    EXPECT_EQ(DbgCaptureGet(), "quiet\n");
}

TEST_F(LmText, FormattedTextIsCutToTheBuffer)
{
    const std::string big(1500, 'q');
    EXPECT_EQ(fc_printf("%s", big.c_str()), 999);
    EXPECT_EQ(DbgCaptureGet(), std::string(999, 'q'));
}

TEST_F(LmText, ErrorReportGoesToTheHostOrTheConsole)
{
    LM_Phapi::ExceptionThrow(552, 12, "file.cpp", "m_AleStyle invalid");
    LM_Phapi::ExceptionThrow(33, 7, "FlashAlg", nullptr);
    EXPECT_EQ(DbgCaptureGet(), "Error at file.cpp line 12: m_AleStyle invalid\n"
                               "Error at FlashAlg line 7\n");

    Register();
    EXPECT_EQ(Host().Call([] {
        LM_Phapi::ExceptionThrow(553, 99, "x.cpp", "Missing parameter: y");
        return 0;
    }),
              SimHost::kUnwound);
    ASSERT_EQ(Host().Errors().size(), 1u);
    const SimErrorReport& e = Host().Errors()[0];
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.line, 99);
    EXPECT_EQ(e.file, "x.cpp");
    EXPECT_EQ(e.message, "Missing parameter: y");
}

TEST_F(LmText, ExcErrorMsgBringsTheHostLinkUpFirst)
{
    // No host: the console text.
    ExcErrorMsg(32, 5, "s.cpp", "assert failed: endPart<m_dev_blocks");
    EXPECT_EQ(DbgCaptureGet(), "Error at s.cpp line 5: assert failed: endPart<m_dev_blocks\n");

    LM_Phapi::m_flashapi_p = m_prog->Api();
    EXPECT_EQ(Host().Call([] {
        ExcErrorMsg(32, 6, "s.cpp", "assert failed: logBlock>=0");
        return 0;
    }),
              SimHost::kUnwound);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    ASSERT_EQ(Host().Errors().size(), 1u);
    EXPECT_EQ(Host().Errors()[0].code, 32u);
    EXPECT_EQ(Host().Errors()[0].message, "assert failed: logBlock>=0");
}

} // namespace
