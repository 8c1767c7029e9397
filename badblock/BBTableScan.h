// The table style of the initial bad-block scan, as every table scheme runs it: the
// per-block socket map the tables read back fill (one byte per device block, bit s = bad
// on socket index s), the block each socket's table was found in, the last page index
// found, the page copy into device byte order, and the end policies that decide whether
// the map replaces the mark scan.
#pragma once

#include "platform/Types.h"

class BadBlockMgr;

class BBTableScan
{
public:
    enum EndPolicy {
        // Some socket holds a table: each active socket without one fails ("Fresh and
        // Reprogram devices are mixed %x", value 0x4242).
        END_ANY_FOUND,
        // Every active socket holds a table.
        END_EVERY_FOUND,
        // Every active socket holds a table and no page of one was refused.
        END_EVERY_PAGE,
        // Every active socket accepted page `pages` - 1 or a higher one.
        END_HIGHEST_PAGE
    };

    static constexpr u32 kNone = 0xFFFFFFFFu;

    BBTableScan() = default;
    BBTableScan(const BBTableScan&) = delete;
    BBTableScan& operator=(const BBTableScan&) = delete;

    // Takes the map (device-block count bytes) from the host once; a refusal is error 32
    // "assert failed: m_BadBlockInfo_p" at the caller's line and file (with `asRefusal`
    // error 31, the host refused memory; with `message`, error 553 with that text). True
    // when present.
    bool Alloc(BadBlockMgr& mgr, u16 line, const char* file, bool asRefusal = false,
               const char* message = nullptr);
    // Gives the map back to the host.
    void Free(BadBlockMgr& mgr);

    // BB_InitialHandleBBMark: map cleared, no socket found, last index and every
    // socket's highest page -1. Returns 1.
    int Start();

    // Copies socket words (one bus word each, target byte order, main + spare words) into
    // page (page bytes, first filled with 0xFF) at the bus width, then brings it into
    // device byte order (with `asWritten`, leaves it in the order a page buffer handed to
    // the NAND algorithm has: the same as device order on an 8-bit bus).
    void ReadPage(BadBlockMgr& mgr, u16* words, u8* page, bool asWritten = false) const;

    // Marks device block `block` bad on socket index s; blocks at or past the device's
    // block count are ignored.
    void Mark(u32 block, int s);
    // Socket s holds a table in device block `block`, read at page index `index`.
    void Found(int s, u32 block, s32 index);
    // Socket s accepted table page p (its highest page grows to p).
    void PageAccepted(int s, s32 p);
    // A page read from socket s was refused.
    void PageRefused(int s);

    // BB_GetBadBlockInfo: copies the map into `map` and returns true when the policy's
    // condition holds; false sends the NAND algorithm to the mark scan.
    bool Finish(BadBlockMgr& mgr, u8* map, EndPolicy policy, s32 pages = 0);

    const u8* Map() const { return m_map; }
    bool IsFound(int s) const { return m_block[s] != kNone; }
    u32 FoundBlock(int s) const { return m_block[s]; }
    s32 LastIndex() const { return m_last; }
    s32 HighestPage(int s) const { return m_highest[s]; }

private:
    u8* m_map = nullptr;
    u32 m_blocks = 0;
    u32 m_block[4] = {kNone, kNone, kNone, kNone};
    s32 m_highest[4] = {-1, -1, -1, -1};
    bool m_refused[4] = {};
    s32 m_last = -1;
};

// The read-back frame of a scheme that finds its own pages on devices it programmed
// (BB_QueryStyle 2): the scheme names the pages and analyses each active socket's copy of
// each one, in device byte order, into the per-block socket map; blocks outside the
// device are never marked. When the scan ends the gang decides: no active socket
// programmed -> the NAND algorithm's mark scan; all of them -> the map; some -> the
// scheme's mixed policy.
class BBReadBackFrame
{
public:
    enum MixedPolicy {
        MIXED_ERROR,           // `message` to the event log, then error 553 with it
        MIXED_FAIL_PROGRAMMED, // the programmed sockets fail (operation 3); the rest are scanned
        MIXED_SCAN             // every socket is scanned
    };

    BBReadBackFrame() = default;
    BBReadBackFrame(const BBReadBackFrame&) = delete;
    BBReadBackFrame& operator=(const BBReadBackFrame&) = delete;

    // Takes the map and one page from the host, where not yet taken; a refusal is error
    // 553 with `message` at the caller's line and file. True when both are present.
    bool Alloc(BadBlockMgr& mgr, u16 line, const char* file, const char* message);
    void Free(BadBlockMgr& mgr);

    // BB_InitialHandleBBMark: map cleared, no socket programmed. Returns 1.
    int Start();

    // In what order Analyze hands the page bytes over: device order, or the order of the
    // page buffer the scheme handed out when it wrote the page (for schemes that do not
    // exchange the bytes of 16-bit words on writing).
    enum PageOrder { ORDER_DEVICE, ORDER_AS_WRITTEN };

    // Hands each active socket's copy of the page just read (`data`, as the NAND
    // algorithm gives it) to analyse(socket, page, bytes), page bytes in `order`.
    template <class F>
    void Analyze(BadBlockMgr& mgr, u16** data, F analyse, PageOrder order = ORDER_DEVICE)
    {
        if (!m_page || !data)
            return;
        const u16 active = ActiveMask();
        for (int s = 0; s < 4; ++s) {
            if (!(active & (1u << s)) || !data[s])
                continue;
            m_scan.ReadPage(mgr, data[s], m_page, order == ORDER_AS_WRITTEN);
            analyse(s, static_cast<const u8*>(m_page), m_pageBytes);
        }
    }

    // Block `block` is bad on socket s (ignored at or past the device end).
    void Mark(u32 block, int s) { m_scan.Mark(block, s); }
    // Socket s carries the scheme's pages.
    void Programmed(int s)
    {
        if (s >= 0 && s < 4)
            m_programmed = static_cast<u8>(m_programmed | (1u << s));
    }
    u8 ProgrammedMask() const { return m_programmed; }
    const u8* Map() const { return m_scan.Map(); }

    // BB_GetBadBlockInfo: true (map filled) when every active socket is programmed.
    bool Finish(BadBlockMgr& mgr, u8* map, MixedPolicy mixed, const char* message, u16 line,
                const char* file);

    // The u16 little-endian at page[at], 0xFFFF when it lies past `bytes`.
    static u16 Le16(const u8* page, u32 bytes, u64 at)
    {
        return at + 1 < bytes ? static_cast<u16>(page[at] | (page[at + 1] << 8)) : 0xFFFF;
    }

private:
    static u16 ActiveMask();

    BBTableScan m_scan;
    u8* m_page = nullptr;
    u32 m_pageBytes = 0;
    u8 m_programmed = 0;
};
