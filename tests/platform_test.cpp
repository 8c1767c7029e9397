/*
 * Exercises the platform layer through its free functions: signals between processes, captured
 * debug text, register dispatch, chip-select registers, byte order and the virtual clock. The
 * signal tests talk to a helper process that the fixture creates before and kills after each test,
 * and the fixture then requires that no signal is left alive. The register map, the memory
 * controller base, the debug capture and the attached clock outlive a single test, so a test that
 * touches one sets it up first and takes its own device or clock out again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/MemCtl.h"
#include "platform/Os.h"
#include "platform/RegAccess.h"

namespace {

// ---- signals -------------------------------------------------------------------------

struct PtrSignal {
    // Has to stay the first member: OsSignal pointers are cast to this type and the number is read
    // through either one.
    u32 sigNo;
    void* ptr;
};

OsPid g_echoPid;

// Answers each signal 7 with signal 8 carrying the same pointer, to the sender; signal 9
// only after a signal 5 has been received (selection of one entry).
void EchoProcess()
{
    // A selection list starts with its entry count. A count of 0 accepts whatever arrives next,
    // while {1, 5} accepts number 5 alone.
    static const u32 any[] = {0};
    static const u32 only5[] = {1, 5};
    for (;;) {
        OsSignal* sig = OsSigReceive(any);
        if (sig->sigNo == 7) {
            OsSignal* reply = OsSigAlloc(sizeof(PtrSignal), 8);
            reinterpret_cast<PtrSignal*>(reply)->ptr = reinterpret_cast<PtrSignal*>(sig)->ptr;
            // The sender is read from sig, so sig must still be owned here; it is freed at the
            // bottom of the loop.
            OsSigSend(&reply, OsSigSender(&sig));
        } else if (sig->sigNo == 9) {
            // Blocks with the 9 still held. The 10 goes to the sender of the 5, so that address
            // has to be read before the 5 is freed.
            OsSignal* five = OsSigReceive(only5);
            OsSignal* reply = OsSigAlloc(4, 10);
            OsSigSend(&reply, OsSigSender(&five));
            OsSigFree(&five);
        }
        OsSigFree(&sig);
    }
}

class SignalTest : public ::testing::Test
{
protected:
    void SetUp() override { g_echoPid = OsProcessCreate("echo", EchoProcess); }
    void TearDown() override
    {
        // The kill comes before the count because the process may still hold or have queued
        // signals when the test body ends, such as the 6 sent by ReceiverWaitsForItsSelection.
        OsProcessKill(g_echoPid);
        EXPECT_EQ(OsSigLiveCount(), 0);
    }
};

TEST_F(SignalTest, ReplyGoesToSenderWithPointerIntact)
{
    int marker = 0;
    OsSignal* sig = OsSigAlloc(sizeof(PtrSignal), 7);
    reinterpret_cast<PtrSignal*>(sig)->ptr = &marker;
    OsSigSend(&sig, g_echoPid);
    // Sending hands the signal over and nulls the caller's pointer, so it cannot be used or freed
    // again by mistake.
    EXPECT_EQ(sig, nullptr);
    static const u32 only8[] = {1, 8};
    // A bounded wait: a lost reply fails the assertion below instead of hanging the test.
    OsSignal* reply = OsSigReceiveTimeout(only8, 5000);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->sigNo, 8u);
    EXPECT_EQ(reinterpret_cast<PtrSignal*>(reply)->ptr, &marker);
    EXPECT_EQ(OsSigSender(&reply), g_echoPid);
    EXPECT_EQ(OsSigSize(&reply), sizeof(PtrSignal));
    OsSigFree(&reply);
}

TEST_F(SignalTest, SelectionLeavesOtherSignalsQueuedInOrder)
{
    OsPid self = OsCurrentPid();
    // Queue 1, 2, 3 to ourselves, then pick 2 first: 1 and 3 stay in order.
    for (u32 n : {1u, 2u, 3u}) {
        OsSignal* s = OsSigAlloc(4, n);
        OsSigSend(&s, self);
    }
    static const u32 only2[] = {1, 2};
    static const u32 any[] = {0};
    OsSignal* s = OsSigReceive(only2);
    EXPECT_EQ(s->sigNo, 2u);
    OsSigFree(&s);
    s = OsSigReceive(any);
    EXPECT_EQ(s->sigNo, 1u);
    OsSigFree(&s);
    s = OsSigReceive(any);
    EXPECT_EQ(s->sigNo, 3u);
    OsSigFree(&s);
    // The queue is empty now, so the timed receive gives up and returns null.
    EXPECT_EQ(OsSigReceiveTimeout(any, 10), nullptr);
}

TEST_F(SignalTest, ReceiverWaitsForItsSelection)
{
    OsSignal* nine = OsSigAlloc(4, 9);
    OsSigSend(&nine, g_echoPid);
    static const u32 only10[] = {1, 10};
    // The echo process waits for a 5; an unrelated signal does not release it.
    OsSignal* other = OsSigAlloc(4, 6);
    OsSigSend(&other, g_echoPid);
    // No 10 may arrive yet: the process answers a 9 after it has received a 5, and none was sent.
    EXPECT_EQ(OsSigReceiveTimeout(only10, 50), nullptr);
    // The 6 stays queued while the process waits for a 5.
    for (int i = 0; i < 500 && OsQueueLength(g_echoPid) != 1; ++i)
        OsSigFree(&other), (void)OsSigReceiveTimeout(only10, 10);
    // Both signals were queued before the loop, so a length of 1 means the 9 has been taken and
    // the 6 passed over.
    EXPECT_EQ(OsQueueLength(g_echoPid), 1u);
    OsSignal* five = OsSigAlloc(4, 5);
    OsSigSend(&five, g_echoPid);
    OsSignal* reply = OsSigReceiveTimeout(only10, 5000);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->sigNo, 10u);
    OsSigFree(&reply);
}

TEST(DebugChannel, CapturesFormattedText)
{
    DbgCaptureClear();
    dbgprintf("a=%d %s\n", 5, "x");
    DbgPuts("plain");
    EXPECT_EQ(DbgCaptureGet(), "a=5 x\nplain");
    // Long enough to show that formatted output is not cut at a smaller buffer size.
    std::string longText(2000, 'z');
    DbgCaptureClear();
    dbgprintf("%s", longText.c_str());
    EXPECT_EQ(DbgCaptureGet(), longText);
}

// ---- register access -----------------------------------------------------------------

class RecordingDevice : public RegHandler
{
public:
    std::map<BusAddr, u32> regs;
    std::vector<std::pair<BusAddr, unsigned>> writes;
    u32 RegRead(BusAddr addr, unsigned width) override
    {
        // Indexing the map creates a missing entry with value 0, so an unwritten register reads as
        // 0. Entries are keyed by exact address; a byte access inside a word does not see that
        // word.
        u32 v = regs[addr];
        // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined. Width 16
        // gives the mask 0xFFFF.
        return width == 32 ? v : v & ((1u << width) - 1);
    }
    void RegWrite(BusAddr addr, unsigned width, u32 value) override
    {
        regs[addr] = value;
        writes.emplace_back(addr, width);
    }
};

TEST(RegAccess, DispatchesByRangeAndWidth)
{
    RecordingDevice a, b;
    ASSERT_TRUE(RegMapAdd(0xFA400000u, 0x100, &a));
    ASSERT_TRUE(RegMapAdd(0xFA400100u, 0x100, &b));
    RegWrite16(0xFA400010u, 0xBEEF);
    RegWrite32(0xFA400100u, 0x12345678u);
    // The last byte of the second range, which runs from 0xFA400100 to 0xFA4001FF.
    RegWrite8(0xFA4001FFu, 0x5A);
    EXPECT_EQ(RegRead16(0xFA400010u), 0xBEEF);
    EXPECT_EQ(RegRead32(0xFA400100u), 0x12345678u);
    EXPECT_EQ(RegRead8(0xFA4001FFu), 0x5A);
    ASSERT_EQ(a.writes.size(), 1u);
    EXPECT_EQ(a.writes[0].second, 16u);
    ASSERT_EQ(b.writes.size(), 2u);
    EXPECT_EQ(b.writes[1], std::make_pair(0xFA4001FFu, 8u));
    // 0xBEEF with 0x0010 set is 0xBEFF; clearing 0x000F then leaves 0xBEF0.
    RegSetBits16(0xFA400010u, 0x0010);
    RegClearBits16(0xFA400010u, 0x000F);
    EXPECT_EQ(RegRead16(0xFA400010u), 0xBEF0);
    RegMapRemove(&a);
    RegMapRemove(&b);
}

TEST(RegAccess, RefusesOverlapsEmptyAndWrappingRanges)
{
    RecordingDevice a, b;
    ASSERT_TRUE(RegMapAdd(0x1000, 0x100, &a));
    // Shares just the byte 0x10FF with the mapped range; the next case shares just 0x1000.
    EXPECT_FALSE(RegMapAdd(0x10FF, 0x10, &b));
    EXPECT_FALSE(RegMapAdd(0x0F00, 0x101, &b));
    EXPECT_FALSE(RegMapAdd(0x2000, 0, &b));
    // Ends one byte beyond the 32-bit address space. The same start with length 0x100 ends exactly
    // at its top and must be accepted, although start plus length is 0 in 32 bits.
    EXPECT_FALSE(RegMapAdd(0xFFFFFF00u, 0x101, &b));
    EXPECT_TRUE(RegMapAdd(0xFFFFFF00u, 0x100, &b));
    EXPECT_EQ(RegMapFind(0x10FF), &a);
    EXPECT_EQ(RegMapFind(0x1100), nullptr);
    EXPECT_EQ(RegMapFind(0xFFFFFFFFu), &b);
    RegMapRemove(&a);
    RegMapRemove(&b);
}

TEST(RegAccess, HandlerUnmapsItselfOnDestruction)
{
    {
        RecordingDevice a;
        ASSERT_TRUE(RegMapAdd(0x3000, 0x10, &a));
    }
    EXPECT_EQ(RegMapFind(0x3000), nullptr);
}

TEST(RegAccessDeathTest, UnmappedAccessAbortsWithTheAddress)
{
    EXPECT_DEATH(RegRead16(0xFA4ABCD0u), "read of 16 bits at unmapped bus address 0xFA4ABCD0");
    EXPECT_DEATH(RegWrite32(0x00000010u, 1), "write of 32 bits at unmapped bus address 0x00000010");
}

TEST(MemCtl, ChipSelectRegistersThroughRegisterLayer)
{
    RecordingDevice mc;
    // The chip-select helpers build their addresses from this base, so it must match the range
    // mapped below.
    MemCtlImmrSet(0xF0000000u);
    ASSERT_TRUE(RegMapAdd(0xF0000000u, 0x10000, &mc));
    // Chip select 3's base register. Bit 0 is set in the stored value to show that
    // MemCtlBaseAddress strips it.
    mc.regs[0xF0000000u + kMemCtlCsBlock + 3 * kMemCtlCsStride] = 0xFA400001u;
    EXPECT_EQ(MemCtlBaseAddress(MemCtlBaseRegRead(3)), 0xFA400000u);
    MemCtlOptionRegWrite(0, 0x80);
    // The option register lies 4 bytes after the base register of the same chip select.
    EXPECT_EQ(mc.regs[0xF0000000u + kMemCtlCsBlock + 4], 0x80u);
    EXPECT_EQ(MemCtlOptionRegRead(0), 0x80u);
    RegMapRemove(&mc);
    MemCtlImmrSet(0xFF000000u);
}

// ---- byte order ----------------------------------------------------------------------

TEST(ByteOrder, ExplicitLoadsAndStores)
{
    const u8 bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(BeLoad16(bytes), 0x1234);
    EXPECT_EQ(BeLoad32(bytes), 0x12345678u);
    EXPECT_EQ(LeLoad16(bytes), 0x3412);
    EXPECT_EQ(LeLoad32(bytes), 0x78563412u);
    u8 out[4];
    BeStore32(out, 0xA1B2C3D4u);
    EXPECT_EQ(0, std::memcmp(out, "\xA1\xB2\xC3\xD4", 4));
    LeStore32(out, 0xA1B2C3D4u);
    EXPECT_EQ(0, std::memcmp(out, "\xD4\xC3\xB2\xA1", 4));
    BeStore16(out, 0x0102);
    LeStore16(out + 2, 0x0102);
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x02\x01", 4));
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
    // The target's native word is the big-endian value of the bytes.
    EXPECT_EQ(TargetLoad16(bytes), 0x1234);
}

TEST(ByteOrder, HostOrderMatchesBuild)
{
    u32 v = 0x01020304u;
    u8 first;
    std::memcpy(&first, &v, 1);
    EXPECT_EQ(HostIsBigEndian(), first == 0x01);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    EXPECT_TRUE(HostIsBigEndian());
#endif
}

// ---- clocks --------------------------------------------------------------------------

class FakeClock : public VirtualClockHook
{
public:
    u64 now = 0;
    u64 NowNs() override { return now; }
    void AdvanceNs(u64 ns) override { now += ns; }
};

TEST(Clock, VirtualClockDrivesTicksDelaysAndRtc)
{
    FakeClock clock;
    ClockAttach(&clock);
    SpinCountNsSet(10);
    SpinDelay(1000);
    // 1000 counts of 10 ns are 10000 ns, which the microsecond clock shows as 10.
    EXPECT_EQ(clock.now, 10000u);
    EXPECT_EQ(CLibClockUs(), 10u);
    OsTicksDelay(3);
    EXPECT_EQ(OsTicksGet(), 3u);
    u32 s, us;
    RtcBaseSet(1000);
    // The RTC base counts from clock zero: 1000 s plus 2.5 s gives 1002 s and 500000 us, whatever
    // the time was when the base was set.
    clock.now = 2500000000ull;
    OsRtcGet(&s, &us);
    EXPECT_EQ(s, 1002u);
    EXPECT_EQ(us, 500000u);
    clock.now = (1ull << 32) * 1000ull + 5000ull; // the microsecond clock wraps
    EXPECT_EQ(CLibClockUs(), 5u);
    // The clock is a local object, so it must be detached before it goes out of scope.
    ClockAttach(nullptr);
}

TEST(Clock, InterruptMaskNests)
{
    EXPECT_FALSE(IrqMasked());
    // Masking returns the previous state. The inner call therefore returns "masked", and restoring
    // that changes nothing; restoring the outer value unmasks.
    u32 outer = IrqMaskExternal();
    u32 inner = IrqMaskExternal();
    EXPECT_TRUE(IrqMasked());
    IrqRestore(inner);
    EXPECT_TRUE(IrqMasked());
    IrqRestore(outer);
    EXPECT_FALSE(IrqMasked());
}

} // namespace
