// The real-time OS services the module uses: processes that exchange signals (message
// buffers whose first 32-bit word is the signal number), and the debug print channel.
// On the host every process is a thread with a mailbox.
#pragma once

#include <string>

#include "platform/Types.h"

typedef u32 OsPid;

// Every signal buffer starts with its number. Signals that carry a pointer keep it in a
// pointer-sized member.
struct OsSignal {
    u32 sigNo;
};

// A buffer of `size` bytes (at least 4) whose word 0 is `sigNo`, zero elsewhere.
OsSignal* OsSigAlloc(u32 size, u32 sigNo);
// Sends the buffer to `to`; the sender gives up the buffer (*sig becomes null).
void OsSigSend(OsSignal** sig, OsPid to);
// Waits, without time-out, for the first queued signal whose number the selection admits.
// selection[0] is the count of numbers that follow; a count of 0 admits every signal.
OsSignal* OsSigReceive(const u32* selection);
// The same with a time-out in milliseconds (host side only); null when none arrived.
OsSignal* OsSigReceiveTimeout(const u32* selection, u32 timeoutMs);
// The process that sent a received signal.
OsPid OsSigSender(OsSignal* const* sig);
// Size in bytes the buffer was allocated with.
u32 OsSigSize(OsSignal* const* sig);
// Releases a buffer (*sig becomes null).
void OsSigFree(OsSignal** sig);

// The calling process.
OsPid OsCurrentPid();
// Starts a process running `entry`; returns its id.
OsPid OsProcessCreate(const char* name, void (*entry)());
// Host side: ends a process created by OsProcessCreate. A process blocked in a receive
// leaves it by unwinding; its queued signals are released.
void OsProcessKill(OsPid pid);
// Host side: makes the calling thread a process (tests and the job runner, which play the
// host). Idempotent; returns the thread's id.
OsPid OsProcessAttach(const char* name);
// Number of signals queued for a process.
u32 OsQueueLength(OsPid pid);
// Buffers allocated and not yet freed (host side accounting).
int OsSigLiveCount();

// Debug print channel.
int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbgPuts(const char* text);

// Host side: the debug channel is captured so that tests can read it, and echoed to
// standard error when asked.
std::string DbgCaptureGet();
void DbgCaptureClear();
void DbgEchoSet(bool on);
