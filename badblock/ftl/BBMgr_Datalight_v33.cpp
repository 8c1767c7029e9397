// Scheme 206: the FlashFX 3.3 reserved area, replacements and the dBBM5.00 header.
#include "badblock/ftl/BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstring>

#include "badblock/Crc.h"
#include "badblock/NandSwEcc.h"
#include "platform/ByteOrder.h"
#include "platform/Os.h"

// Keeps a reserved area at the top of each device, steers bad user blocks into it and records the
// substitutions in a header per socket. Initialize sizes the area and the buffers and adjusts the
// block selection. BadBlocksReadNotify then picks two header blocks per socket, finds replacements
// for the listed blocks, checks the placement and builds the headers. After that BlockNumTranslate
// answers from the aux value of each list entry, and PageDataGet lays the prepared header over the
// image pages of the header block. Both depend on what the notify stored, so it has to run before
// them.
const char* const kDatalightV33File = "..\\BBMgr_Datalight_v33";

namespace {

constexpr u8 kSignature[8] = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30}; // "dBBM5.00"
const char* const kNoMemory = "NO enough memory gotten\n";

// Smallest n with 2^n >= bytes, but at least 1: 2048 gives 11, 3000 gives 12, and 0 or 1 gives 1.
// The cap at 31 keeps the shift inside 32 bits.
u8 Log2Ceil(u32 bytes)
{
    u8 n = 1;
    while (n < 31 && (1u << n) < bytes)
        ++n;
    return n;
}

} // namespace

// 24 blocks per 1024, and the second image block from the end: 4096 device blocks give R = 96, and
// an image of 4096 blocks has its header at block 4094.
BBMgrDatalight_v33::BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS)
    : BBMgrDatalight_v33(BB_SCHEME_CTOR_ARGS, 24, 2, kDatalightV33File)
{
}

BBMgrDatalight_v33::BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS, u32 perKilo, u32 headerFromEnd, const char* file)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_Header_p(*this), m_HeaderPage_p(*this), m_File(file),
      m_PerKilo(perKilo), m_HeaderFromEnd(headerFromEnd)
{
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params)
{
    return ConstructScheme<BBMgrDatalight_v33>(params);
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }

// `reserved` is the whole area, R + 2, so `out` needs 48 + 4 x (R + 2) bytes: 440 for R = 96. Only
// the first 48 are cleared; the slot loop fills the rest.
void BBMgrDatalight_v33::FfxBbm5HeaderPut(u8* out, u32 serial, u32 pagesPerBlock, u32 mainBytes, u32 devBlocks,
                                          u32 reserved, u32 nextHeader, const u32* slots)
{
    const u32 bytes = kFfxBbm5FixedBytes + 4 * reserved;
    std::memset(out, 0, kFfxBbm5FixedBytes);
    std::memcpy(out, kSignature, sizeof kSignature);
    LeStore32(out + 8, serial);
    LeStore32(out + 12, 12);
    LeStore16(out + 16, static_cast<u16>(pagesPerBlock));
    out[18] = Log2Ceil(mainBytes);
    LeStore16(out + 20, static_cast<u16>(reserved));
    LeStore32(out + 24, devBlocks - reserved);
    LeStore32(out + 28, reserved);
    LeStore32(out + 32, 1);
    // Byte 39 keeps the 0 from the clearing, so only the low 24 bits of the block number are
    // recorded.
    out[36] = static_cast<u8>(nextHeader);
    out[37] = static_cast<u8>(nextHeader >> 8);
    out[38] = static_cast<u8>(nextHeader >> 16);
    for (u32 k = 1; k <= reserved; ++k)
        LeStore32(out + kFfxBbm5CrcAt + 4 * static_cast<size_t>(k), slots[k - 1]);
    // Has to come last: the sum covers the slots too, and its own four bytes must still be 0 while
    // it is computed.
    LeStore32(out + kFfxBbm5CrcAt, kCrc32Ieee(out, bytes));
}

void BBMgrDatalight_v33::Initialize()
{
    // Multiplied in 64 bits so that a large block count cannot wrap before the division, which
    // rounds down.
    u32 r = static_cast<u32>(static_cast<u64>(m_dev_blocks) * m_PerKilo / 1024);
    s32 v = 0;
    // Compared as unsigned, a negative option value becomes huge and is ignored, which leaves the
    // computed R in force; 0 is accepted.
    if (m_ProgApi_p->SpecialFeatureGet("BB: max allowed", &v) && static_cast<u32>(v) < m_dev_blocks)
        r = static_cast<u32>(v);
    // The area and the header's image block must lie inside the device and the image.
    if (static_cast<u64>(r) + 2 > m_dev_blocks) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "BB: max allowed %u leaves no room for the header blocks",
                      static_cast<unsigned>(r));
        ErrorRaise(553, __LINE__, m_File, msg);
        return;
    }
    // Guards the subtraction that gives m_HeaderImageBlock, which would wrap on a shorter image.
    if (m_img_blocks < m_HeaderFromEnd) {
        ErrorRaise(553, __LINE__, m_File, "Image has no block for the header");
        return;
    }
    m_blk_bad_max = r;
    m_ReservedAreaBlocks = r + 2;
    m_HeaderImageBlock = m_img_blocks - m_HeaderFromEnd;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(m_blk_bad_max),
              static_cast<unsigned>(m_ReservedAreaBlocks));
    v = 0;
    m_SerialNumber = m_ProgApi_p->SpecialFeatureGet("Serial Number", &v) ? static_cast<u32>(v) : 0;
    dbgprintf("Serial Number = 0x%X\n", static_cast<unsigned>(m_SerialNumber));
    OptionsBeforeAllocation();

    BadBlockMgr::Initialize();
    m_HeaderBytes = kFfxBbm5FixedBytes + 4 * m_ReservedAreaBlocks;
    // The extra page of room lets PageDataGet copy a whole main area even for the last header
    // page: with a header of 440 bytes and a main area of 2048 it reads bytes 0..2047, far past
    // the header itself.
    if (!m_Header_p.Alloc(m_HeaderBytes + m_page_sz_bytes, kNoMemory, __LINE__, m_File) ||
        !m_HeaderPage_p.Alloc(m_page_sz_bytes, kNoMemory, __LINE__, m_File))
        return;
    for (int s = 0; s < kMaxSockets; ++s) {
        std::memset(m_Header_p[s], 0xFF, m_Header_p.Bytes());
        std::memset(m_HeaderPage_p[s], 0xFF, m_HeaderPage_p.Bytes());
        // Placeholders until HeaderBlocksFind has run; while m_Mapped is false, ordinary blocks
        // translate to themselves.
        m_HeaderPhyBlock[s] = m_HeaderPhyBlockNext[s] = m_dev_blocks - 1;
        m_Mapped[s] = false;
    }

    const u32 h = m_HeaderImageBlock;
    if (m_img_blocks < m_dev_blocks)
        BBEventLogf("WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                    "Please note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT "
                    "work properly!\n",
                    static_cast<int>(m_img_blocks), static_cast<int>(m_dev_blocks), static_cast<int>(h));
    BBEventLogf("Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
                "reserved area!\n",
                static_cast<int>(ReservedLow()), static_cast<int>(m_dev_blocks - 1));
    // The top R block numbers are set to 0 because their places are needed for replacements and
    // headers. With 4096 blocks and R = 96 these are 4095 down to 4000. Numbers beyond a shorter
    // image are passed over, and the header's image block is spared since it still has to be
    // programmed.
    for (u32 i = 0; i < m_blk_bad_max; ++i) {
        const u32 b = m_dev_blocks - 1 - i;
        if (b < m_img_blocks && b != h)
            m_ProgApi_p->SectorSelSet(1, b, 0);
    }
    m_ProgApi_p->SectorSelSet(1, h, 1);
    m_ProgApi_p->SectorSelCommit();
    BBEventLogf("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

// The header's image block goes to the header block found for each socket. Another block keeps its
// number unless the socket's list names it. A block outside the image or the device raises error
// 40 and leaves `out` untouched.
void BBMgrDatalight_v33::BlockNumTranslate(u32 block, u32 out[4])
{
    if (block >= m_img_blocks || block >= m_dev_blocks) {
        ErrorRaise(40, __LINE__, m_File, nullptr);
        return;
    }
    if (block == m_HeaderImageBlock) {
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                  static_cast<int>(m_HeaderPhyBlock[0]), static_cast<int>(m_HeaderPhyBlock[1]),
                  static_cast<int>(m_HeaderPhyBlock[2]), static_cast<int>(m_HeaderPhyBlock[3]));
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = m_HeaderPhyBlock[s];
        return;
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        out[s] = block;
        // A socket failed before its replacements were assigned keeps none.
        if (!m_Mapped[s] || !m_BadList_p[s])
            continue;
        // The first matching entry wins. Listed blocks above ReservedLow carry their own number in
        // aux and so translate to themselves.
        for (u32 i = 0; i < m_NumListed[s]; ++i)
            if (m_BadList_p[s][i].block == block) {
                out[s] = m_BadList_p[s][i].aux;
                break;
            }
    }
}

u32 BBMgrDatalight_v33::NumBlocksProgGet() { return m_img_blocks; }
u32 BBMgrDatalight_v33::NumBlocksReadGet() { return NumBlocksProgGet(); }

// The base fetches the image page first; for a header page each socket then gets its own copy with
// the main area replaced. The spare bytes therefore come from the image unless HeaderPageFinish
// alters them.
void BBMgrDatalight_v33::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info)
{
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!IsHeaderPage(block, page) || !data[0])
        return;
    // Held separately because the first round of the loop replaces data[0], while the later
    // sockets still copy from the image page.
    const u8* image = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* buf = m_HeaderPage_p[s];
        std::memcpy(buf, image, m_page_sz_bytes);
        std::memcpy(buf, m_Header_p[s] + static_cast<size_t>(page) * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        HeaderPageFinish(buf);
        data[s] = buf;
    }
}

void BBMgrDatalight_v33::SpareCodesPut(u8* page, const SpareMark* marks, u32 markCount, u32 eccFrom, u32 metaBytes)
{
    // The codes are computed in 8-bit byte order; the matching exchange at the end restores the
    // order the device takes.
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, static_cast<u8>(m_BusWidth));
    u8* spare = page + m_mainarea_sz_bytes;
    for (u32 i = 0; i < markCount; ++i)
        std::memcpy(spare + marks[i].at, marks[i].bytes, marks[i].count);
    const u32 sectors = Sectors();
    for (u32 j = 0; j < sectors; ++j)
        NANDSwEccStore(spare + eccFrom + 3 * j, NANDCalcSwEcc(page + 512 * static_cast<size_t>(j), 512));
    // Follows the marks and the sector codes because it covers spare bytes that these steps may
    // just have changed.
    if (metaBytes)
        NANDMetaEccStore(spare + eccFrom + 3 * sectors, spare, metaBytes);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, static_cast<u8>(m_BusWidth));
}

// Searches downward from the last block, first for the partner block and then, below it, for the
// block that takes the header. With 4096 blocks of which 4095 and 4093 are listed, the partner is
// 4094 and the header block 4092. Signed 64-bit values let the search step below `low` without
// wrapping.
bool BBMgrDatalight_v33::HeaderBlocksFind(int s, bool& result)
{
    const BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 n = m_NumListed[s];
    const s64 low = ReservedLow();
    // One pass lowers `value` for each listed block equal to it; true when it moved.
    auto pass = [list, n](s64& value) {
        bool changed = false;
        for (u32 i = 0; i < n; ++i)
            if (list[i].block == value) {
                --value;
                changed = true;
            }
        return changed;
    };
    s64 next = static_cast<s64>(m_dev_blocks) - 1;
    // One pass may not be enough: with 4094 listed before 4095, the first pass only moves 4095 to
    // 4094 and the second moves on to 4093. The loop ends when a pass finds no match.
    while (next > low && pass(next))
        if (next <= low) {
            // The call stands left of || so that an earlier true in `result` cannot suppress the
            // report.
            result = BBSocketFailf(*this, s, "FAILED to found m_HeaderPhyBlockNext at dut%d", s) || result;
            return false;
        }
    s64 header = next - 1;
    while (header >= low && pass(header))
        if (header < low) {
            result = BBSocketFailf(*this, s, "FAILED to found m_HeaderPhyBlock at dut%d", s) || result;
            return false;
        }
    m_HeaderPhyBlockNext[s] = static_cast<u32>(next);
    m_HeaderPhyBlock[s] = static_cast<u32>(header);
    return true;
}

// A single downward cursor serves the whole list, so no block is handed out twice. With 4096
// blocks, R = 96, header blocks 4095 and 4094 and the list {10, 4093}, block 10 passes over both
// header blocks and the listed 4093 and gets 4092.
bool BBMgrDatalight_v33::ReplacementsAssign(int s, bool& result)
{
    BB_LIST_ENTRY* list = m_BadList_p[s];
    const u32 n = m_NumListed[s];
    // The walk stays inside the reserved area: a slot describes each replacement.
    const s64 bottom = static_cast<s64>(m_dev_blocks) - m_ReservedAreaBlocks;
    auto taken = [&](s64 c) {
        if (c == m_HeaderPhyBlockNext[s] || c == m_HeaderPhyBlock[s])
            return true;
        for (u32 j = n; j-- > 0;)
            if (list[j].block == c)
                return true;
        return false;
    };
    s64 cand = m_dev_blocks;
    for (u32 i = 0; i < n; ++i) {
        const u32 b = list[i].block;
        if (b > ReservedLow()) {
            list[i].aux = b;
            continue;
        }
        --cand;
        while (cand >= bottom && taken(cand))
            --cand;
        if (cand < bottom) {
            result = BBSocketFailf(*this, s, "FAILED to found replacement of block %d at dut%d", static_cast<int>(b),
                                   s) ||
                     result;
            return false;
        }
        list[i].aux = static_cast<u32>(cand);
    }
    return true;
}

// Returns true only when the host accepted a socket failure. If the maps cannot be allocated it
// returns false without comparing anything, and the caller carries on.
bool BBMgrDatalight_v33::LayoutCheck()
{
    BBHostMaps maps(*this);
    BBHostMaps written(*this);
    if (!maps.Alloc(m_img_blocks) || !written.Alloc(m_blk_bad_max + 1))
        return false;
    for (int s = 0; s < kMaxSockets; ++s) {
        // Image blocks written at their own numbers; listed ones go elsewhere.
        for (u32 m = 0; m < m_img_blocks; ++m)
            maps[s][m] = m;
        u32 count = 0;
        written[s][count++] = m_HeaderPhyBlock[s];
        for (u32 i = 0; i < m_NumListed[s]; ++i) {
            const BB_LIST_ENTRY& e = m_BadList_p[s][i];
            if (e.block < m_img_blocks)
                maps[s][e.block] = kBBNoBlock;
            // `written` has room for R + 1 blocks, the header block and R replacements; the count
            // test keeps a longer list from running past it.
            if (e.aux != e.block && count <= m_blk_bad_max)
                written[s][count++] = e.aux;
        }
    }
    bool accepted = false;
    const u32 own = m_HeaderImageBlock;
    BBPlacementCheck(*this, maps.Maps(), m_img_blocks, written.Maps(), m_blk_bad_max + 1, &own, 1, &accepted);
    return accepted;
}

// Header blocks are found first because ReplacementsAssign must avoid them, and the headers are
// built last because they record both. The first socket that fails ends the loop: it and the later
// ones stay unmapped, no header is built, and the return value tells whether the host accepted the
// failure.
bool BBMgrDatalight_v33::BadBlocksReadNotify()
{
    // Cleared before the base call, whose early return would otherwise leave the translations of a
    // previous list in force.
    for (bool& mapped : m_Mapped)
        mapped = false;
    if (BadBlockMgr::BadBlocksReadNotify())
        return true;
    bool result = false;
    bool failed = false;
    for (int s = 0; s < kMaxSockets && !failed; ++s) {
        failed = !HeaderBlocksFind(s, result) || !ReplacementsAssign(s, result);
        m_Mapped[s] = !failed;
    }
    if (failed)
        return result;
    if (LayoutCheck())
        return true;
    return BMPBufferGenerate() != 0;
}

// The headers are built from the bad-block lists, and PageDataGet takes the image page afresh at
// each request, so there is nothing to rebuild here.
void BBMgrDatalight_v33::NewImageDataNotify() {}

// Returns 15 when memory is missing, which the notify turns into true. For the list {10, 4093}
// with header blocks 4095 and 4094, slots 1 and 2 carry the header kind, slot 3 holds 4093 itself
// and slot 4, at byte 60, holds 10.
int BBMgrDatalight_v33::BMPBufferGenerate()
{
    BBHostMaps slots(*this);
    if (!slots.Alloc(m_ReservedAreaBlocks))
        return 15;
    for (int s = 0; s < kMaxSockets; ++s) {
        u8* header = m_Header_p[s];
        if (!header) {
            ErrorRaise(553, __LINE__, m_File, kNoMemory);
            return 15;
        }
        u32* slot = slots[s];
        BBMapFill(slot, m_ReservedAreaBlocks, 0xFFFFFFFFu);
        // Slot k describes device block (blocks - k); the walk kept every replacement in the area.
        auto put = [&](u32 block, u32 value) {
            const u64 k = static_cast<u64>(m_dev_blocks) - block;
            if (k >= 1 && k <= m_ReservedAreaBlocks)
                slot[k - 1] = value;
        };
        for (u32 i = 0; i < m_NumListed[s]; ++i)
            put(m_BadList_p[s][i].aux, m_BadList_p[s][i].block & kFfxBbm5BlockMask);
        put(m_HeaderPhyBlock[s], m_HeaderPhyBlock[s] | kFfxBbm5KindHeader);
        put(m_HeaderPhyBlockNext[s], m_HeaderPhyBlockNext[s] | kFfxBbm5KindHeader);
        // Refilled on each build so that the rest of the last header page reads 0xFF.
        std::memset(header, 0xFF, m_Header_p.Bytes());
        FfxBbm5HeaderPut(header, m_SerialNumber, m_PagesPerBlock, m_mainarea_sz_bytes, m_dev_blocks,
                         m_ReservedAreaBlocks, m_HeaderPhyBlockNext[s], slot);
        if (m_BusWidth == 16)
            BBMgr_SwapEndian(header, m_HeaderBytes, nullptr, 16);
    }
    return 0;
}

BB_SCHEME_REGISTER(206, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", BBMgrDatalight_v33::Construct)
