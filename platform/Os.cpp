/*
 * Gives each thread a mailbox and moves signal buffers between mailboxes by pointer, without
 * copying them. A buffer belongs to its allocator until it is sent, then to the destination's
 * queue, then to the receiver, who frees or forwards it. g_procMutex guards the process table, and
 * each mailbox has a mutex of its own. Ending a process works through an exception thrown in the
 * receive loop. Debug text takes a separate path into a capture string under g_dbgMutex.
 */
#include "platform/Os.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Hidden header in front of every signal buffer.
struct SigHeader {
    OsPid sender;
    u32 size;
    alignas(std::max_align_t) unsigned char payload[1];
};

// Callers hold the address of the payload, so this distance leads back to the header.
constexpr size_t kPayloadOffset = offsetof(SigHeader, payload);

SigHeader* HeaderOf(OsSignal* sig)
{
    return reinterpret_cast<SigHeader*>(reinterpret_cast<unsigned char*>(sig) - kPayloadOffset);
}

// Thrown inside a process that is being killed; caught by its thread body.
struct ProcessKilled {
};

struct Process {
    OsPid pid = 0;
    std::string name;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<OsSignal*> queue;
    bool killed = false;
    // Stays empty for a process that OsProcessCreate did not start.
    std::thread thread;
};

std::mutex g_procMutex;
std::map<OsPid, std::shared_ptr<Process>> g_procs;
OsPid g_nextPid = 0x10001;
std::atomic<int> g_liveSignals{0};
// 0 means that the thread has no process yet; ids start at 0x10001, which leaves 0 free for this.
thread_local OsPid t_self = 0;

// The shared pointer keeps the record usable even if OsProcessKill erases it from the table
// meanwhile.
std::shared_ptr<Process> FindProcess(OsPid pid)
{
    std::lock_guard<std::mutex> lock(g_procMutex);
    auto it = g_procs.find(pid);
    return it == g_procs.end() ? nullptr : it->second;
}

std::shared_ptr<Process> NewProcess(const char* name)
{
    auto p = std::make_shared<Process>();
    p->name = name ? name : "";
    std::lock_guard<std::mutex> lock(g_procMutex);
    p->pid = g_nextPid++;
    g_procs[p->pid] = p;
    return p;
}

// {2, 10, 12} admits 10 and 12. A null selection admits every number, like a count of 0.
bool Admits(const u32* selection, u32 sigNo)
{
    if (!selection || selection[0] == 0)
        return true;
    for (u32 i = 1; i <= selection[0]; ++i) {
        if (selection[i] == sigNo)
            return true;
    }
    return false;
}

// Scans from the oldest signal and takes out the first one admitted; the others keep their places
// for a later receive with another selection.
OsSignal* Receive(const u32* selection, bool timed, u32 timeoutMs)
{
    std::shared_ptr<Process> self = FindProcess(OsCurrentPid());
    std::unique_lock<std::mutex> lock(self->mutex);
    // Fixed once before the loop, so wake-ups for signals that are not admitted don't prolong the
    // wait. With a time-out of 0 the queue is still scanned once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the queue, so a killed process unwinds even when an admitted signal is
        // waiting.
        if (self->killed)
            throw ProcessKilled();
        for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
            if (Admits(selection, (*it)->sigNo)) {
                OsSignal* sig = *it;
                self->queue.erase(it);
                return sig;
            }
        }
        if (!timed)
            self->cv.wait(lock);
        else if (self->cv.wait_until(lock, deadline) == std::cv_status::timeout)
            return nullptr;
    }
}

// Passing 32 MiB cuts the capture to its last 16 MiB, so the costly erase at the front does not
// recur with every print.
constexpr size_t kDbgCaptureMax = 32u << 20;
std::mutex g_dbgMutex;
std::string g_dbgCapture;
// The variable's presence is enough to turn the echo on, whatever its value.
bool g_dbgEcho = std::getenv("NANDALG_DEBUG_ECHO") != nullptr;

} // namespace

OsSignal* OsSigAlloc(u32 size, u32 sigNo)
{
    // Leaves room for the signal number, which is written below whatever size was asked for.
    if (size < sizeof(u32))
        size = sizeof(u32);
    void* raw = ::operator new(kPayloadOffset + size);
    SigHeader* h = static_cast<SigHeader*>(raw);
    h->sender = OsCurrentPid();
    h->size = size;
    std::memset(h->payload, 0, size);
    OsSignal* sig = reinterpret_cast<OsSignal*>(h->payload);
    sig->sigNo = sigNo;
    ++g_liveSignals;
    return sig;
}

void OsSigSend(OsSignal** sig, OsPid to)
{
    if (!sig || !*sig)
        return;
    // Stamped again here, so a forwarded buffer names the forwarding process and not its
    // allocator.
    HeaderOf(*sig)->sender = OsCurrentPid();
    std::shared_ptr<Process> dest = FindProcess(to);
    if (!dest) {
        std::fprintf(stderr, "Os: signal %u sent to unknown process 0x%X\n",
                     static_cast<unsigned>((*sig)->sigNo), static_cast<unsigned>(to));
        OsSigFree(sig);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(dest->mutex);
        dest->queue.push_back(*sig);
    }
    // With the lock released the receiver may already have freed the buffer, so from here on just
    // the caller's pointer is touched.
    dest->cv.notify_all();
    *sig = nullptr;
}

OsSignal* OsSigReceive(const u32* selection) { return Receive(selection, false, 0); }

OsSignal* OsSigReceiveTimeout(const u32* selection, u32 timeoutMs)
{
    return Receive(selection, true, timeoutMs);
}

OsPid OsSigSender(OsSignal* const* sig) { return HeaderOf(*sig)->sender; }

u32 OsSigSize(OsSignal* const* sig) { return HeaderOf(*sig)->size; }

void OsSigFree(OsSignal** sig)
{
    if (!sig || !*sig)
        return;
    ::operator delete(HeaderOf(*sig));
    *sig = nullptr;
    --g_liveSignals;
}

int OsSigLiveCount() { return g_liveSignals.load(); }

// A thread without a process gets one named "thread" on its first call, so any thread can allocate
// and send.
OsPid OsCurrentPid()
{
    if (t_self == 0)
        t_self = NewProcess("thread")->pid;
    return t_self;
}

// The name counts for the first registration; a thread that already has an id keeps it.
OsPid OsProcessAttach(const char* name)
{
    if (t_self == 0)
        t_self = NewProcess(name)->pid;
    return t_self;
}

OsPid OsProcessCreate(const char* name, void (*entry)())
{
    std::shared_ptr<Process> p = NewProcess(name);
    OsPid pid = p->pid;
    p->thread = std::thread([pid, entry]() {
        // Set before entry runs, or the first OsCurrentPid call would register a second process
        // for this thread.
        t_self = pid;
        try {
            entry();
        } catch (const ProcessKilled&) {
        }
    });
    return pid;
}

// The flag is looked at in Receive, so the join lasts until entry returns or the process reaches a
// receive.
void OsProcessKill(OsPid pid)
{
    std::shared_ptr<Process> p = FindProcess(pid);
    if (!p)
        return;
    {
        // Set under the mailbox mutex, so a receiver can't miss it between its test and its wait.
        std::lock_guard<std::mutex> lock(p->mutex);
        p->killed = true;
    }
    p->cv.notify_all();
    if (p->thread.joinable() && p->thread.get_id() != std::this_thread::get_id())
        p->thread.join();
    std::deque<OsSignal*> left;
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        left.swap(p->queue);
    }
    for (OsSignal* s : left)
        OsSigFree(&s);
    std::lock_guard<std::mutex> lock(g_procMutex);
    g_procs.erase(pid);
}

u32 OsQueueLength(OsPid pid)
{
    std::shared_ptr<Process> p = FindProcess(pid);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->mutex);
    return static_cast<u32>(p->queue.size());
}

void DbgPuts(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(g_dbgMutex);
    g_dbgCapture += text;
    // Bounded: a long job keeps the most recent text.
    if (g_dbgCapture.size() > kDbgCaptureMax)
        g_dbgCapture.erase(0, g_dbgCapture.size() - kDbgCaptureMax / 2);
    if (g_dbgEcho)
        std::fputs(text, stderr);
}

int dbgprintf(const char* format, ...)
{
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return n;
    // n excludes the terminator: 511 characters fit in the buffer, 512 take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        DbgPuts(small);
        return n;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it is started again.
    va_start(ap, format);
    std::vsnprintf(&big[0], big.size(), format, ap);
    va_end(ap);
    DbgPuts(big.c_str());
    return n;
}

std::string DbgCaptureGet()
{
    std::lock_guard<std::mutex> lock(g_dbgMutex);
    return g_dbgCapture;
}

void DbgCaptureClear()
{
    std::lock_guard<std::mutex> lock(g_dbgMutex);
    g_dbgCapture.clear();
}

void DbgEchoSet(bool on)
{
    std::lock_guard<std::mutex> lock(g_dbgMutex);
    g_dbgEcho = on;
}
