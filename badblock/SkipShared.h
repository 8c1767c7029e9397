// Pieces the skip-placing schemes share: the skip rule from a low mark, queries on the
// per-socket bad-block lists, per-socket block maps, the blank-page skip of programming,
// the event-log line plus socket failure of a scheme's own checks, the marker-offset
// option and the report of refused memory.
#pragma once

#include "badblock/BadBlockMgr.h"

// Which sockets a skip result at or past the device end is an error for (code 40).
enum BB_SKIP_CHECK_E {
    BB_SKIP_CHECK_ACTIVE = 0, // the sockets the FPGA shows active
    BB_SKIP_CHECK_ALL = 1     // every socket, active or not
};

// out[s] = `block` moved up past socket s's listed bad blocks counted from `low`: repeat
// { n = listed entries b with low <= b <= out[s]; low = out[s] + 1; out[s] += n } until
// n = 0 (unsorted lists and duplicates count as they stand). Error 40, no message, for
// each socket of `check` whose result is at or past the device blocks.
void BBSkipTranslate(BadBlockMgr& mgr, u64 block, u32 out[4], u64 low, BB_SKIP_CHECK_E check);

// The skip rule above for socket s alone, with no range check (the result may lie past
// the device end).
u64 BBSkipResult(const BadBlockMgr& mgr, int socket, u64 block, u64 low);

// ---- bad-block list queries (listed entries of socket index 0-3) --------------------------
bool BBIsListed(const BadBlockMgr& mgr, int socket, u32 block);
// Listed entries b with first <= b <= last.
u32 BBListedCount(const BadBlockMgr& mgr, int socket, u64 first, u64 last);
// The first block from `from` up that the socket's list does not hold; blocks at or above
// `limit` count as good.
u64 BBNextGood(const BadBlockMgr& mgr, int socket, u64 from, u64 limit = ~0ull);
// The first block from `from` down that the socket's list does not hold; kBBNoBlock when
// there is none, or when `from` is at or past the device end.
u32 BBPrevGood(const BadBlockMgr& mgr, int socket, u64 from);

// ---- per-socket block maps: one u32 per entry, kBBNoBlock = not mapped -----------------------
constexpr u32 kBBNoBlock = 0xFFFFFFFFu;
// Takes each absent map of `entries` words from the host (MemAlloc) and fills it with
// kBBNoBlock. Error 31 "unable to alloc %d bytes" when the host refuses; false then.
bool BBMapsAlloc(BadBlockMgr& mgr, u32* maps[4], u32 entries);
// Returns each present map to the host; the pointers become null.
void BBMapsFree(BadBlockMgr& mgr, u32* maps[4]);
void BBMapFill(u32* map, u32 entries, u32 value);
// out[s] = maps[s][block]; error 40 (no message) for a block at or past `entries` or an
// absent map, whose out[s] is kBBNoBlock.
void BBMapsTranslate(BadBlockMgr& mgr, u32* const maps[4], u32 entries, u32 block, u32 out[4]);

// Per-socket block maps taken from the host and returned by the holder's destructor, so
// that a constructor or Initialize unwound by an error report loses nothing.
class BBHostMaps
{
public:
    explicit BBHostMaps(BadBlockMgr& mgr) : m_mgr(mgr) {}
    ~BBHostMaps() { BBMapsFree(m_mgr, m_maps); }
    BBHostMaps(const BBHostMaps&) = delete;
    BBHostMaps& operator=(const BBHostMaps&) = delete;
    // BBMapsAlloc for the absent maps; remembers the entry count of the first success.
    bool Alloc(u32 entries);
    u32* operator[](int socket) const { return m_maps[socket]; }
    u32* const* Maps() const { return m_maps; }
    u32 Entries() const { return m_entries; }

private:
    BadBlockMgr& m_mgr;
    u32* m_maps[4] = {};
    u32 m_entries = 0;
};

// Per-socket page buffers taken from the host and returned by the holder's destructor.
class BBHostPages
{
public:
    explicit BBHostPages(BadBlockMgr& mgr) : m_mgr(mgr) {}
    ~BBHostPages();
    BBHostPages(const BBHostPages&) = delete;
    BBHostPages& operator=(const BBHostPages&) = delete;
    // Takes each absent buffer of `bytes` bytes (MemAlloc), filled with 0xFF. Error 31
    // "unable to alloc %d bytes" when the host refuses; false then.
    bool Alloc(u32 bytes);
    // The same, with error 553 `message` at the caller's line and file on a refusal.
    bool Alloc(u32 bytes, const char* message, u16 line, const char* file);
    u8* operator[](int socket) const { return m_pages[socket]; }
    u8* const* Pages() const { return m_pages; }
    u32 Bytes() const { return m_bytes; }

private:
    bool Take(u32 bytes, const char* message, u16 line, const char* file);

    BadBlockMgr& m_mgr;
    u8* m_pages[4] = {};
    u32 m_bytes = 0;
};

// ---- good-block walks over a socket's list (kBBNoBlock: none inside the device) -------------
// The k-th good block (k = 0 the first) counting down from the device's last block, or
// from block `below` - 1 when that is lower.
u32 BBGoodFromTop(const BadBlockMgr& mgr, int socket, u64 k, u64 below = ~0ull);
// The k-th good block counting up from `from`.
u32 BBGoodFromBottom(const BadBlockMgr& mgr, int socket, u64 k, u64 from = 0);
// The first block at or after `from` that starts a run of n good blocks.
u32 BBGoodRun(const BadBlockMgr& mgr, int socket, u64 from, u64 n);

// A list page of `pageBytes` bytes holding `fixedBytes` of its own and `entryBytes` per
// listed block must hold m_blk_bad_max entries; else error 553 "Bad block list cannot
// hold %d blocks" (m_blk_bad_max) at the caller's line and file, and false.
bool BBListCapacityCheck(BadBlockMgr& mgr, u64 entryBytes, u64 fixedBytes, u64 pageBytes, u16 line,
                         const char* file);
// List entries of `entryBits` bits must hold every device block number; else error 553
// "Bad block list cannot hold %d blocks" (m_dev_blocks) at the caller's line and file,
// and false.
bool BBListEntryWidthCheck(BadBlockMgr& mgr, u32 entryBits, u16 line, const char* file);

// Fails each socket on which an image block selected in host list 1 (below `entries`)
// lands on one of the socket's own blocks own[s][0 .. ownCount - 1] or at or past the
// device end: `format` with the socket number (4 - index) goes to the event log, then
// SocketFail(6, 1 << s, 0, 1). kBBNoBlock entries are not looked at. Returns the mask of failed sockets; *accepted, when given, tells
// whether the host accepted every failure.
u32 BBLayoutCheck(BadBlockMgr& mgr, u32* const maps[4], u32 entries, const u32 own[4][2], u32 ownCount,
                  const char* format, bool* accepted = nullptr);

// ---- blank pages ---------------------------------------------------------------------------
// All `bytes` bytes are 0xFF.
bool BBPageBlank(const u8* page, u32 bytes);
// During PROGRAM (the host's current operation), a page whose main and spare bytes (the
// whole page on either bus width) are all 0xFF gets no data on any socket: data[0..3]
// become null and "Page Skip on Blk = %d, Page = %d\n" goes to the debug channel. True
// when the page was skipped. data[0] is the page as the base page supply gives it.
bool BBBlankPageSkip(BadBlockMgr& mgr, u32 block, u32 page, u8* data[4]);

// ---- scheme checks --------------------------------------------------------------------------
// Formats a text and posts it to the event log (split at line ends and into pieces of at
// most 85 characters).
void BBEventLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Posts the formatted line, then fails socket index `socket` through the host (operation
// 6, mask 1 << socket, address 0). True when the host answered 0.
bool BBSocketFailf(BadBlockMgr& mgr, int socket, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// BBSocketFailf with `value` as the failure's value.
bool BBSocketFailValuef(BadBlockMgr& mgr, int socket, u32 value, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Job option "Bad Block Marker Offset" = 1 moves the mark to `offset` on pages of 2048
// main words; on other pages it is error 553 "Invalid setting for "BB Marker Offset"" at
// the caller's line and file.
void BBMarkerOffsetOption(BadBlockMgr& mgr, u32 offset, u16 line, const char* file);
// Error 31 "unable to alloc %d bytes" (the byte count, saturated to 32 bits) at the
// caller's line and file: the host refused memory.
void BBAllocRefused(const BadBlockMgr& mgr, u64 bytes, u16 line, const char* file);

// The plain skip placement for schemes built directly on the base class: image block b
// goes to each socket's b-th good block counted from block 0 (error 40 for every socket
// at the device end), and min(image blocks, device blocks - max bad blocks) are
// programmed and read.
class BBSkipFromZero : public BadBlockMgr
{
public:
    using BadBlockMgr::BadBlockMgr;

    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // The skip rule counted from `start`.
    virtual void BlockNumTranslate(u32 block, u32 out[4], u32 start);
};

// ---- table schemes ----------------------------------------------------------------------------
// The host's work space when it holds at least `need` bytes and never fewer than
// `minimum` (the scheme's fixed floor); else error 545 "Work Space not large enough, check
// Database !!!" at the caller's line and file, and null. *size, when given, receives the
// work space's size.
// `prefix`, when given, comes directly before the message.
u8* BBWorkSpaceGet(BadBlockMgr& mgr, u64 need, u64 minimum, u16 line, const char* file,
                   u32* size = nullptr, const char* prefix = nullptr);

// Fails each socket on which a table or header block lands on the physical block of an
// image block selected in host list 1: "Block %d placed twice on SKT %d \n" (the device
// block, 4 - s) and SocketFail(6, 1 << s, 0, 1). tables[s][0 .. count - 1] are socket s's
// physical table blocks (kBBNoBlock entries are skipped); maps[s][m] the physical block
// of image block m < entries. Image blocks listed in `own` (the table blocks' own image
// blocks, ownCount of them) are not compared. Returns the mask of failed sockets;
// *accepted, when given, becomes true when the host accepted a failure.
u32 BBPlacementCheck(BadBlockMgr& mgr, u32* const maps[4], u32 entries, const u32* const tables[4],
                     u32 count, const u32* own = nullptr, u32 ownCount = 0, bool* accepted = nullptr);
