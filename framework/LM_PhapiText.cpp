// Error reports, event-log lines and formatted debug text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/LM_Phapi.h"
#include "platform/Os.h"

namespace {

// Longest line the host's event log takes.
constexpr size_t kEventLogPiece = 85;
// The shared buffer of fc_printf.
char g_fcBuffer[1000];

// Sets the module up on first use so that early text can still reach the host. Without a host
// interface the piece goes to the debug output, which needs its own newline.
void PostPiece(const char* piece)
{
    if (!LM_Phapi::m_initialized)
        LM_Phapi::Initialize();
    if (LM_Phapi::m_flashapi_p)
        LM_Phapi::m_flashapi_p->EventLogPost(piece);
    else
        dbgprintf("%s\n", piece);
}

// Cuts a line into pieces the event log can take: 200 characters go out as 85, 85 and 30. An empty
// line posts nothing.
void PostLine(const char* line)
{
    size_t left = std::strlen(line);
    char piece[kEventLogPiece + 1];
    while (left > kEventLogPiece) {
        std::memcpy(piece, line, kEventLogPiece);
        piece[kEventLogPiece] = '\0';
        PostPiece(piece);
        line += kEventLogPiece;
        left -= kEventLogPiece;
    }
    if (left)
        PostPiece(line);
}

} // namespace

// Reports to the host when its interface is known and otherwise prints debug text. It does not
// call Initialize itself; ExcErrorMsg does that first for callers that may run before setup.
void LM_Phapi::ExceptionThrow(unsigned code, unsigned short line, const char* file,
                              const char* message)
{
    if (m_flashapi_p) {
        m_flashapi_p->ErrorRaise(code, line, file, message);
        return;
    }
    if (!file)
        file = "";
    if (message)
        dbgprintf("Error at %s line %d: %s\n", file, line, message);
    else
        dbgprintf("Error at %s line %d\n", file, line);
}

void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* message)
{
    if (!LM_Phapi::m_initialized)
        LM_Phapi::Initialize();
    LM_Phapi::ExceptionThrow(code, line, file, message);
}

void Post2EvtLog(const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // The split below overwrites line ends with terminators, so it works on a copy and leaves the
    // caller's text untouched.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length + 1);

    char* line = copy.get();
    for (;;) {
        char* end = std::strchr(line, '\n');
        if (!end)
            end = std::strchr(line, '\r');
        char* next = nullptr;
        if (end) {
            next = end;
            // Swallows the whole run of line-end characters, so blank lines disappear. After a
            // final newline, next points at the terminator and the last pass posts nothing.
            while (*next == '\n' || *next == '\r')
                *next++ = '\0';
        }
        PostLine(line);
        if (!end)
            break;
        line = next;
    }
}

// Formats into one shared buffer, which the next call overwrites. Text beyond 999 characters is
// cut, and the result is the length kept, not the length the format asked for. A formatting error
// gives an empty text and 0.
int fc_printf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(g_fcBuffer, sizeof g_fcBuffer, format, ap);
    va_end(ap);
    if (n < 0)
        g_fcBuffer[0] = '\0';
    // The event log is used only when the module is set up and its debug switch is on; otherwise
    // the text goes to the debug output.
    if (LM_Phapi::m_initialized && theLM_Phapi.m_DebugSwitch)
        Post2EvtLog(g_fcBuffer);
    else
        DbgPuts(g_fcBuffer);
    return static_cast<int>(std::strlen(g_fcBuffer));
}
