/*
 * Turns a job's partition table into two results: which image blocks are selected for programming,
 * and a per-socket map from image block to device block. Initialization reads the numbered
 * options, checks them, adjusts the sector selection and allocates the maps. The maps are filled
 * later, when the bad blocks have been read, because they depend on each socket's own list;
 * BlockNumTranslate then just looks blocks up. The steps share m_Parts with m_PartCount,
 * m_BlockMap and the mark table m_BBMarkCodes, where kQmpUnused stands for an unused partition or
 * an unmapped block. Two derived frames at the end add stricter option checks with event log
 * tables, and partitions given in pages.
 */
#include "badblock/partition/QmpEngine.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "badblock/SkipShared.h"
#include "badblock/MarkCodes.h"
#include "framework/LM_Phapi.h"

// The number is what the first partition is called in the option names: this form reads "QMP
// Partition 1 Start" for index 0, the next one "QMP Partition 0 Start".
const QmpOptionForm kQmpFixedForm = {"QMP Partition", 1, true, QMP_ATTR_NONE};
const QmpOptionForm kQmpPrintfForm = {"QMP Partition", 0, true, QMP_ATTR_NONE};
const QmpOptionForm kSmpForm = {"SMP Partition", 1, true, QMP_ATTR_NONE};
const char kSmpNumber[] = "SMP Partition Number";

namespace {
const u16 kSpare0And5[] = {0, 5};
} // namespace
// Both bus widths share the same positions and end value, so the choice made in QmpFixedMarksFill
// gives equal arguments for either width here.
const QmpFixedMarks kQmpMarksSpare0And5 = {9, kSpare0And5, 2, 6, kSpare0And5, 2, 6};

// These lines are used as printf formats with two int arguments, the partition index and then the
// socket number. A replacement text must keep two %d conversions in that order.
const char kQmpShortSkt[] = "Not enough blocks in partition %d on SKT %d \n";
const char kQmpShortDut[] = "Not enough blocks in partition %d on DUT%d \n";
const char kQmpShortSktTight[] = "Not enough blocks in partition %d on Skt%d \n";

namespace {

constexpr size_t kNameMax = 64;
constexpr size_t kMessageMax = 160;

} // namespace

// Index 2 of the SMP form with field "Length" gives "SMP Partition 3 Length". A name longer than
// the buffer is cut, still with its terminator, and would then no longer match its option.
void QmpOptionName(char* buf, size_t size, const QmpOptionForm& form, u32 index,
                   const char* field)
{
    std::snprintf(buf, size, "%s %u %s", form.prefix, static_cast<unsigned>(form.first + index),
                  field);
}

// The mark table came from the host's MemAlloc and goes back through MemFree, while the partition
// table is new[] memory. m_Parts is not released, since it may point at the member array m_Part.
template <class Base>
QmpScheme<Base>::~QmpScheme()
{
    BBMapsFree(*this, m_BlockMap);
    if (m_BBMarkCodes)
        this->m_ProgApi_p->MemFree(m_BBMarkCodes);
    m_BBMarkCodes = nullptr;
    delete[] m_PartsOwned;
    m_PartsOwned = nullptr;
}

template <class Base>
void QmpScheme<Base>::QmpError(u32 code, u16 line, const char* message)
{
    this->ErrorRaise(code, line, m_QmpFile, message);
}

// ---- operations ----------------------------------------------------------------------------

template <class Base>
void QmpScheme<Base>::BlockNumTranslate(u32 block, u32 out[4])
{
    BBMapsTranslate(*this, m_BlockMap, this->m_dev_blocks, block, out);
}

// The whole device is reported, whatever the partitions cover; blocks that carry no data are kept
// out through the sector selection instead.
template <class Base>
u32 QmpScheme<Base>::NumBlocksProgGet()
{
    return this->m_dev_blocks;
}

// After a failed base judge the maps are emptied rather than left alone, so translations of an
// earlier run can't be used with the present devices. True means failure.
template <class Base>
bool QmpScheme<Base>::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed)
        QmpClearMaps();
    else
        QmpMapBlocks(m_Parts, m_PartCount, m_QmpShortage);
    return failed;
}

template <class Base>
bool QmpScheme<Base>::HasSpecialBBmark()
{
    return true;
}

// Null until one of the QmpMarkCodes methods has built the table. The scheme keeps ownership and
// frees it in its destructor, so a caller must not hold the pointer longer than the scheme.
template <class Base>
u16* QmpScheme<Base>::GetSpecialBBmark()
{
    return m_BBMarkCodes;
}

template <class Base>
bool QmpScheme<Base>::IsPartitionUsed(u32 i) const
{
    return m_Parts && i < m_PartCount && m_Parts[i].Used();
}

// ---- options -------------------------------------------------------------------------------

template <class Base>
bool QmpScheme<Base>::QmpReadPartitions(QmpPartition* parts, u32 count,
                                        const QmpOptionForm& form, bool end_check)
{
    char name[kNameMax];
    // A mandatory option that can't be read ends the whole table read. An absent optional one
    // leaves *value as it was, so the preset in the partition record decides what absence means.
    auto read = [&](u32 index, const char* field, bool mandatory, u32* value) {
        QmpOptionName(name, sizeof name, form, index, field);
        if (mandatory)
            return this->SFValueGetPrivate(name, value, __LINE__, m_QmpFile);
        s32 v = 0;
        if (this->m_ProgApi_p->SpecialFeatureGet(name, &v))
            *value = static_cast<u32>(v);
        return true;
    };
    for (u32 i = 0; i < count; ++i) {
        QmpPartition& p = parts[i];
        p = QmpPartition{};
        // Start and end are preset to kQmpUnused so that an optional partition missing from the
        // job ends up unused instead of covering block 0.
        p.m_PartStart = kQmpUnused;
        p.m_PartEnd = kQmpUnused;
        if (!read(i, "Start", form.mandatory, &p.m_PartStart) ||
            !read(i, "End", form.mandatory, &p.m_PartEnd) ||
            !read(i, form.lengthField, form.mandatory, &p.m_PartLength))
            return false;
        if (form.attribute != QMP_ATTR_NONE &&
            !read(i, form.attributeField, form.attribute == QMP_ATTR_MANDATORY, &p.m_PartAttribute))
            return false;
        // Both ends are inclusive: 10 to 19 gives a room of 10. The subtraction is unsigned and
        // wraps when the start lies after the end, so the room means something just for ordered
        // partitions.
        p.m_PartRoom = p.m_PartEnd - p.m_PartStart + 1;
        // An unused partition's end is a marker and not an address, so it is exempt from the
        // device size test.
        if (end_check && p.m_PartEnd != kQmpUnused && p.m_PartEnd >= this->m_dev_blocks) {
            QmpError(553, __LINE__, "Partition End Address exceeds device size.");
            return false;
        }
    }
    return true;
}

// Returns false so that a check can report and leave in one statement. Index 1 of a form counted
// from 1 gives: "QMP Partition 2 End" lies outside the device.
template <class Base>
bool QmpScheme<Base>::QmpRefuse(const QmpOptionForm& form, u32 index, const char* field,
                                const char* reason)
{
    char name[kNameMax];
    char message[kMessageMax];
    QmpOptionName(name, sizeof name, form, index, field);
    std::snprintf(message, sizeof message, "\"%s\" %s", name, reason);
    QmpError(553, __LINE__, message);
    return false;
}

// The bits in `checks` choose the tests. They run per partition in index order and the first fault
// ends the pass, so one error is raised even if several options are wrong.
template <class Base>
bool QmpScheme<Base>::QmpCheckPartitions(const QmpPartition* parts, u32 count,
                                         const QmpOptionForm& form, u32 checks)
{
    const u32 dev = this->m_dev_blocks;
    bool unused_seen = false;
    const QmpPartition* prev = nullptr; // the used partition before, in index order
    for (u32 i = 0; i < count; ++i) {
        const QmpPartition& p = parts[i];
        if (!p.Used()) {
            unused_seen = true;
            continue;
        }
        if (checks & QMP_CHECK_IN_DEVICE) {
            if (p.m_PartStart >= dev)
                return QmpRefuse(form, i, "Start", "lies outside the device.");
            if (p.m_PartEnd >= dev)
                return QmpRefuse(form, i, "End", "lies outside the device.");
        }
        if ((checks & QMP_CHECK_ORDER) && p.m_PartStart > p.m_PartEnd)
            return QmpRefuse(form, i, "Start", "lies after the partition's end.");
        // Signed 64-bit arithmetic keeps an inverted partition from wrapping to a huge room: start
        // 10 and end 5 give -4, so even length 0 is refused.
        if ((checks & QMP_CHECK_ROOM) &&
            static_cast<s64>(p.m_PartLength) >
                static_cast<s64>(p.m_PartEnd) - static_cast<s64>(p.m_PartStart) + 1)
            return QmpRefuse(form, i, "Length", "exceeds the partition's room.");
        // QmpDeselectGaps looks just at the neighbour with index i - 1, and QmpSmpSelect moves a
        // cursor forward over the table. Both need used partitions in rising order with no unused
        // one between them.
        if (checks & QMP_CHECK_ASCENDING) {
            if (unused_seen)
                return QmpRefuse(form, i, "Start", "is used after an unused partition.");
            if (prev && p.m_PartStart <= prev->m_PartEnd)
                return QmpRefuse(form, i, "Start", "does not lie after the previous partition's end.");
        }
        // Two inclusive ranges overlap when each starts no later than the other ends: 0 to 9 and 9
        // to 12 overlap, 0 to 9 and 10 to 12 don't. An inverted earlier partition is passed over.
        if (checks & QMP_CHECK_OVERLAP) {
            for (u32 k = 0; k < i; ++k) {
                const QmpPartition& q = parts[k];
                if (q.Used() && q.m_PartStart <= q.m_PartEnd && p.m_PartStart <= q.m_PartEnd &&
                    q.m_PartStart <= p.m_PartEnd)
                    return QmpRefuse(form, i, "Start", "overlaps another partition.");
            }
        }
        prev = &p;
    }
    return true;
}

// The checks must come before the deselection, which relies on ascending partitions. The maps come
// last, so refused options cost no allocation.
template <class Base>
bool QmpScheme<Base>::QmpInitGapFrame(const QmpOptionForm& form, bool commit_each)
{
    BadBlockMgr::Initialize();
    if (!QmpReadPartitions(m_Parts, m_PartCount, form) ||
        !QmpCheckPartitions(m_Parts, m_PartCount, form, kQmpChecksGaps))
        return false;
    QmpDeselectGaps(m_Parts, m_PartCount, commit_each);
    return QmpAllocMaps();
}

// ---- sector selection ----------------------------------------------------------------------

template <class Base>
u32 QmpScheme<Base>::QmpDeselect(u64 from, u64 to)
{
    // A data end beyond the device is cut here, so callers may pass start plus length unchecked.
    // When `from` is not below `to`, nothing is deselected and 0 is returned.
    if (to > this->m_dev_blocks)
        to = this->m_dev_blocks;
    u32 n = 0;
    // b stands one above the block it handles, which lets the unsigned count end at 0. From 2 to 5
    // deselects blocks 4, 3 and 2 and returns 3.
    for (u64 b = to; b > from; --b, ++n)
        this->m_ProgApi_p->SectorSelSet(1, static_cast<u32>(b - 1), 0);
    return n;
}

// Works from the last partition to the first and credits each gap to the partition behind it. With
// 100 blocks, partition 0 at 0 to 19 with length 10 and partition 1 at 20 to 29 with length 5,
// index 1 gets 25 to 99 and 10 to 19, 85 blocks, and index 0 gets none. Data blocks are not
// selected here; they keep the state they had.
template <class Base>
void QmpScheme<Base>::QmpDeselectGaps(QmpPartition* parts, u32 count, bool commit_each)
{
    FlashProgAPI* host = this->m_ProgApi_p;
    const u64 dev = this->m_dev_blocks;
    auto data_end = [&](const QmpPartition& p) {
        return static_cast<u64>(p.m_PartStart) + p.m_PartLength;
    };
    bool any_used = false;
    for (u32 i = count; i-- > 0;) {
        QmpPartition& p = parts[i];
        p.m_GapBlocks = 0;
        if (!p.Used()) {
            // The first unused partition after a used one takes the tail from that partition's
            // data end to the device end. Further unused ones find an unused neighbour and get 0.
            if (i > 0 && parts[i - 1].Used())
                p.m_GapBlocks = QmpDeselect(data_end(parts[i - 1]), dev);
        } else {
            any_used = true;
            if (i == count - 1)
                p.m_GapBlocks += QmpDeselect(data_end(p), dev);
            if (i > 0)
                p.m_GapBlocks += QmpDeselect(data_end(parts[i - 1]), p.m_PartStart);
            else
                p.m_GapBlocks += QmpDeselect(0, p.m_PartStart);
        }
        if (commit_each)
            host->SectorSelCommit();
    }
    // Nothing to program: no block stays selected.
    if (!any_used && count > 0) {
        // No partition owned a gap above, so the whole device is credited to index 0; the test for
        // count > 0 is what makes that entry exist.
        parts[0].m_GapBlocks = QmpDeselect(0, dev);
        if (commit_each)
            host->SectorSelCommit();
    }
    if (!commit_each)
        host->SectorSelCommit();
}

// `offset` is added to a partition's start to get its image blocks: offset 100, start 8 and length
// 4 mean blocks 108 to 111. Reserve blocks behind the data count as outside.
template <class Base>
void QmpScheme<Base>::QmpSelectData(const QmpPartition* parts, u32 count, u32 offset,
                                    bool select_inside)
{
    FlashProgAPI* host = this->m_ProgApi_p;
    const u64 dev = this->m_dev_blocks;
    auto first = [&](const QmpPartition& p) { return static_cast<u64>(offset) + p.m_PartStart; };
    auto end = [&](const QmpPartition& p) {
        const u64 e = first(p) + p.m_PartLength;
        return e < dev ? e : dev;
    };
    // With select_inside the old selection is wiped and rebuilt from the partitions. Without it
    // blocks are just taken away, so a data block that was deselected before stays deselected.
    if (select_inside) {
        for (u32 b = 0; b < dev; ++b)
            host->SectorSelSet(1, b, 0);
        for (u32 i = 0; i < count; ++i) {
            if (!parts[i].Used())
                continue;
            for (u64 b = first(parts[i]); b < end(parts[i]); ++b)
                host->SectorSelSet(1, static_cast<u32>(b), 1);
        }
    } else {
        for (u32 b = 0; b < dev; ++b) {
            bool inside = false;
            for (u32 i = 0; i < count && !inside; ++i)
                inside = parts[i].Used() && b >= first(parts[i]) && b < end(parts[i]);
            if (!inside)
                host->SectorSelSet(1, b, 0);
        }
    }
    host->SectorSelCommit();
}

// ---- block maps ----------------------------------------------------------------------------

template <class Base>
bool QmpScheme<Base>::QmpAllocMaps()
{
    return BBMapsAlloc(*this, m_BlockMap, this->m_dev_blocks);
}

template <class Base>
void QmpScheme<Base>::QmpClearMaps()
{
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        BBMapFill(m_BlockMap[s], this->m_dev_blocks, kQmpUnused);
}

// Image block l asks for the device block l - first places behind phys_start, with bad blocks
// skipped per socket. The partition's end is not passed on, so a caller that must stay inside it
// filters the map afterwards, as QMP_MAP_SKIP_WITHIN does.
template <class Base>
void QmpScheme<Base>::QmpMapRange(u32 first, u32 last, u32 phys_start, u16 sockets)
{
    // With no device blocks the clamp below would wrap to the largest u32 and the loop would run
    // far outside the maps.
    if (this->m_dev_blocks == 0)
        return;
    if (last >= this->m_dev_blocks)
        last = this->m_dev_blocks - 1;
    u32 out[4];
    for (u64 l = first; l <= last; ++l) {
        this->SkipTranslate(static_cast<u32>(phys_start + (l - first)), out, phys_start, 0);
        for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
            if ((sockets & (1u << s)) && m_BlockMap[s])
                m_BlockMap[s][l] = out[s];
        }
    }
}

// Counts and reports first, socket by socket, then maps the partitions for the chosen sockets
// together. A shortage fails its socket but doesn't stop the mapping.
template <class Base>
void QmpScheme<Base>::QmpMapBlocks(QmpPartition* parts, u32 count, const char* shortage,
                                   u16 sockets, bool identity, bool last_by_frame)
{
    QmpClearMaps();
    // The identity fill must precede the partition mapping, which overwrites it inside the
    // partitions. Blocks between partitions then translate to themselves instead of to kQmpUnused.
    if (identity) {
        for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
            if ((sockets & (1u << s)) && m_BlockMap[s])
                for (u32 b = 0; b < this->m_dev_blocks; ++b)
                    m_BlockMap[s][b] = b;
        }
    }
    // `count` is an index no partition has, so by default none is left out. With last_by_frame the
    // last used partition is still counted and reported, but its map entries are left for the
    // caller to fill.
    u32 last_used = count;
    if (last_by_frame)
        for (u32 j = 0; j < count; ++j)
            if (parts[j].Used())
                last_used = j;
    FlashProgAPI* host = this->m_ProgApi_p;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (!(sockets & (1u << s)) || !m_BlockMap[s])
            continue;
        for (u32 j = 0; j < count; ++j) {
            QmpPartition& p = parts[j];
            p.m_PartBadCount[s] = 0;
            if (!p.Used())
                continue;
            const u32 bad = BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd);
            p.m_PartBadCount[s] = bad;
            // Data plus bad blocks must fit the room. With room 20 and length 18, two bad blocks
            // still fit and the third makes it short. The signed 64-bit sum can't wrap.
            if (static_cast<s64>(bad) + p.m_PartLength - static_cast<s64>(p.m_PartRoom) > 0) {
                char line[BadBlockMgr::kReportLineMax + 1];
                std::snprintf(line, sizeof line, shortage, static_cast<int>(j),
                              static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(s) + 1)));
                Post2EvtLog(line);
                host->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << s), 0, 1);
            }
            if (p.m_PartEnd >= this->m_dev_blocks)
                ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: endPart<m_dev_blocks");
            // A start of 0x80000000 or more turns negative in this cast, which is how such a value
            // is caught.
            if (static_cast<s32>(p.m_PartStart) < 0)
                ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: logBlock>=0");
        }
    }
    // A partition whose assertion report returned is not mapped.
    for (u32 j = 0; j < count; ++j) {
        const QmpPartition& p = parts[j];
        if (j == last_used)
            continue;
        if (p.Used() && p.m_PartEnd < this->m_dev_blocks && static_cast<s32>(p.m_PartStart) >= 0)
            QmpMapRange(p.m_PartStart, p.m_PartEnd, p.m_PartStart, sockets);
    }
}

// ---- page size and special-mark lists ------------------------------------------------------

template <class Base>
bool QmpScheme<Base>::QmpPageSizeCheck()
{
    const u32 bytes = this->m_mainarea_sz_bytes;
    if (bytes == 512 || bytes == 2048 || bytes == 4096 || bytes == 8192)
        return true;
    QmpError(553, __LINE__, "Page Size is not supported");
    return false;
}

// The word size is in bytes, so 1 is an 8-bit and 2 a 16-bit bus. The mark builders derive their
// positions from it and must not go on with another value.
template <class Base>
bool QmpScheme<Base>::QmpBusWidthCheck()
{
    if (this->m_dev_word_size == 1 || this->m_dev_word_size == 2)
        return true;
    QmpError(553, __LINE__, "device data width specified niether 16 nor 8!?");
    return false;
}

// A table that exists is returned as it is, whatever size is asked for, so a scheme must settle on
// one size. The scheme owns the memory, and the callers fill in marks afterwards.
template <class Base>
u16* QmpScheme<Base>::QmpMarkCodesAlloc(u32 entries)
{
    if (m_BBMarkCodes)
        return m_BBMarkCodes;
    if (entries == 0)
        entries = 1; // room for the end code
    void* p = this->m_ProgApi_p->MemAlloc(entries * 2u);
    if (!p) {
        QmpError(553, __LINE__, "Malloc is not successful.");
        return nullptr;
    }
    u16* codes = static_cast<u16*>(p);
    for (u32 k = 0; k < entries; ++k)
        codes[k] = 0;
    // The end code takes the last place: of 64 entries, 0 to 62 are zero and 63 ends the list.
    // Whoever writes marks must stay below it.
    codes[entries - 1] = kQmpMarkEnd;
    m_BBMarkCodes = codes;
    return codes;
}

template <class Base>
bool QmpScheme<Base>::QmpMarkCodesStandard(u32 entries)
{
    return QmpMarkCodesBuild(entries, false);
}

// Builds the table once; later calls keep the first result even if the options have changed.
// `checked` alters the wording of the bus width error and the last argument of the standard mark
// builder.
template <class Base>
bool QmpScheme<Base>::QmpMarkCodesBuild(u32 entries, bool checked)
{
    if (m_BBMarkCodes)
        return true;
    FlashProgAPI* host = this->m_ProgApi_p;
    s32 valid = 0, offset = 0, masks = 0;
    host->SpecialFeatureGet("Special BB Mark Valid", &valid);
    host->SpecialFeatureGet("Bad Block Marker Offset", &offset);
    host->SpecialFeatureGet("Bad Block Mark Masks", &masks);
    // This test must stand before QmpBusWidthCheck, which would otherwise report the same fault
    // first in its own words.
    if (checked && this->m_dev_word_size != 1 && this->m_dev_word_size != 2) {
        QmpError(553, __LINE__, "device data width specified nither 16 nor 8!?");
        return false;
    }
    if (!QmpBusWidthCheck())
        return false;
    // The extra position must be a spare word of the list, not its end code.
    const u32 o = static_cast<u32>(offset);
    const u32 listed = entries ? entries - 1 : 0;
    const u32 words = listed < this->m_SpareWords ? listed : this->m_SpareWords;
    // A negative option value has become a large u32 and fails here too. With 64 entries and 32
    // spare words, offsets 0 to 31 pass. The offset is not tested when the extra mark is switched
    // off.
    if (valid && o >= words) {
        QmpError(553, __LINE__, "Invalid setting for \"Bad Block Marker Offset\"");
        return false;
    }
    u16* codes = QmpMarkCodesAlloc(entries);
    if (!codes)
        return false;
    const bool x16 = this->m_dev_word_size == 2;
    // The page size is compared in device words: 256 two-byte words and 512 one-byte words are the
    // same 512 bytes.
    const bool small = this->m_page_size == (x16 ? 256u : 512u);
    BBSpecialMarksStandard(codes, entries, x16, small, valid != 0, o, masks, !(checked && !x16 && small));
    return true;
}

template <class Base>
void QmpScheme<Base>::QmpFixedMarksFill(u16* codes, const QmpFixedMarks& marks)
{
    const bool x16 = this->m_dev_word_size == 2;
    BBSpecialMarksFixed(codes, marks.entries, x16 ? marks.pos16 : marks.pos8, x16 ? marks.count16 : marks.count8,
                        x16 ? marks.end16 : marks.end8, x16, kQmpMarkEnd);
}

template <class Base>
bool QmpScheme<Base>::QmpMarkCodesFixed(const QmpFixedMarks& marks)
{
    if (m_BBMarkCodes)
        return true;
    if (!QmpBusWidthCheck())
        return false;
    u16* codes = QmpMarkCodesAlloc(marks.entries);
    if (!codes)
        return false;
    QmpFixedMarksFill(codes, marks);
    return true;
}

// ---- partition tables, forms and map rules of the frame variants -----------------------------

template <class Base>
bool QmpScheme<Base>::QmpReadSizedPartitions(QmpPartition* parts, u32 count, const char* prefix)
{
    // The form serves the option names and error texts here, numbered from 0. Its mandatory flag
    // isn't consulted, as the three options are fetched directly.
    const QmpOptionForm form = {prefix, 0, false, QMP_ATTR_NONE};
    char name[kNameMax];
    const u64 dev = this->m_dev_blocks;
    for (u32 i = 0; i < count; ++i) {
        QmpPartition& p = parts[i];
        p = QmpPartition{};
        p.m_PartStart = p.m_PartEnd = p.m_PartLength = p.m_PartRoom = kQmpUnused;
        s32 start = 0, length = 0, size = 0;
        QmpOptionName(name, sizeof name, form, i, "Start");
        const bool has_start = this->m_ProgApi_p->SpecialFeatureGet(name, &start);
        QmpOptionName(name, sizeof name, form, i, "Length");
        const bool has_length = this->m_ProgApi_p->SpecialFeatureGet(name, &length);
        QmpOptionName(name, sizeof name, form, i, "Size");
        const bool has_size = this->m_ProgApi_p->SpecialFeatureGet(name, &size);
        // A partition needs its three options together. If one is missing the entry stays unused
        // and no error is raised.
        if (!has_start || !has_length || !has_size)
            continue;
        const u32 s = static_cast<u32>(start), z = static_cast<u32>(size);
        // A size of 0 has to be refused before the end is worked out, since start + 0 - 1 would
        // lie below the start.
        if (z == 0)
            return QmpRefuse(form, i, "Size", "is 0.");
        // The sum is taken in 64 bits so it can't wrap. On 1024 blocks, start 1020 with size 4
        // passes and ends at 1023; size 5 is refused.
        if (static_cast<u64>(s) + z > dev)
            return QmpRefuse(form, i, "Size", "runs past the device.");
        p.m_PartStart = s;
        p.m_PartLength = static_cast<u32>(length);
        p.m_PartRoom = z;
        p.m_PartEnd = s + z - 1;
    }
    return true;
}

// Allocates just the maps that are missing, so a repeated call neither leaks nor clears the
// others. After a failure the maps already made stay with the scheme and its destructor releases
// them.
template <class Base>
bool QmpScheme<Base>::QmpAllocMaps(u32 code, const char* message)
{
    const u32 entries = this->m_dev_blocks;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        if (m_BlockMap[s])
            continue;
        void* p = this->m_ProgApi_p->MemAlloc(entries * 4u);
        if (!p) {
            QmpError(code, __LINE__, message);
            return false;
        }
        m_BlockMap[s] = static_cast<u32*>(p);
        BBMapFill(m_BlockMap[s], entries, kQmpUnused);
    }
    return true;
}

// The rule for a partition with no special treatment: map around bad blocks and demand room for
// data plus bad blocks. Group 0 means it belongs to no group, so another partition's shortage
// never skips it.
template <class Base>
QmpPartRule QmpScheme<Base>::QmpRuleOf(u32)
{
    return QmpPartRule{QMP_MAP_SKIP, QMP_SHORT_RESERVE, m_QmpShortage, 0};
}

// `line` is a format taking the partition index and the socket number. SocketNumChange is given
// the socket counted from 1, whereas the fail mask uses the bit counted from 0.
template <class Base>
void QmpScheme<Base>::QmpShortagePost(const char* line, u32 index, int socket)
{
    char text[BadBlockMgr::kReportLineMax + 1];
    std::snprintf(text, sizeof text, line, static_cast<int>(index),
                  static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<u32>(socket) + 1)));
    Post2EvtLog(text);
    this->m_ProgApi_p->SocketFail(BadBlockMgr::kBadBlockFailOp, static_cast<u8>(1u << socket), 0, 1);
}

// Works through one socket completely before the next, because a shortage may end a group on one
// socket while the others still map it. That is why QmpMapRange gets a mask with a single bit
// here.
template <class Base>
void QmpScheme<Base>::QmpMapByRules(QmpPartition* parts, u32 count, bool identity)
{
    const u32 dev = this->m_dev_blocks;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        u32* map = m_BlockMap[s];
        if (!map)
            continue;
        for (u32 b = 0; b < dev; ++b)
            map[b] = identity ? b : kQmpUnused;
        u32 stopped = 0; // the group whose shortage ends it on this socket
        for (u32 j = 0; j < count; ++j) {
            QmpPartition& p = parts[j];
            p.m_PartBadCount[s] = 0;
            if (!p.Used())
                continue;
            const QmpPartRule rule = QmpRuleOf(j);
            // A later partition of a stopped group is passed over on this socket: its bad count
            // stays 0 and its blocks keep the fill from the top of the loop.
            if (rule.group != 0 && rule.group == stopped)
                continue;
            const u32 bad = BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd);
            p.m_PartBadCount[s] = bad;
            // RESERVE wants data and bad blocks to fit together, ROOM just one good block. With
            // room 8 and length 6, RESERVE is short from 3 bad blocks on, ROOM from 8.
            bool short_of = false;
            if (rule.shortage == QMP_SHORT_RESERVE)
                short_of = static_cast<s64>(bad) + p.m_PartLength - static_cast<s64>(p.m_PartRoom) > 0;
            else if (rule.shortage == QMP_SHORT_ROOM)
                short_of = static_cast<s64>(bad) >= static_cast<s64>(p.m_PartRoom);
            const bool inside = p.m_PartEnd < dev && static_cast<s32>(p.m_PartStart) >= 0;
            // These kinds can be judged from the bad count alone. QMP_SHORT_MAPPED has to wait
            // until the blocks have been mapped.
            if (rule.shortage == QMP_SHORT_RESERVE || rule.shortage == QMP_SHORT_ROOM ||
                rule.shortage == QMP_SHORT_NONE) {
                if (short_of)
                    QmpShortagePost(rule.line, j, s);
                if (p.m_PartEnd >= dev)
                    ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: endPart<m_dev_blocks");
                if (static_cast<s32>(p.m_PartStart) < 0)
                    ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: logBlock>=0");
            }
            // A partition outside the device or with its ends reversed would index beyond the map,
            // so it is skipped. For QMP_SHORT_MAPPED that counts as having mapped nothing.
            if (!inside || p.m_PartStart > p.m_PartEnd) {
                if (rule.shortage == QMP_SHORT_MAPPED) {
                    QmpShortagePost(rule.line, j, s);
                    stopped = rule.group;
                }
                continue;
            }
            u32 mapped = 0;
            switch (rule.map) {
            case QMP_MAP_SKIP:
            case QMP_MAP_SKIP_WITHIN:
                for (u32 b = p.m_PartStart; b <= p.m_PartEnd; ++b)
                    map[b] = kQmpUnused;
                QmpMapRange(p.m_PartStart, p.m_PartEnd, p.m_PartStart, static_cast<u16>(1u << s));
                // Blocks pushed past the partition's end are unmapped. In 10 to 19 with block 12
                // bad, image block 19 would land beyond 19 and becomes kQmpUnused, so the next
                // partition's blocks are not touched.
                if (rule.map == QMP_MAP_SKIP_WITHIN)
                    for (u32 b = p.m_PartStart; b <= p.m_PartEnd; ++b)
                        if (map[b] > p.m_PartEnd)
                            map[b] = kQmpUnused;
                break;
            // Each block keeps its own number here, bad ones included.
            case QMP_MAP_KEEP:
                for (u32 b = p.m_PartStart; b <= p.m_PartEnd; ++b)
                    map[b] = b;
                break;
            case QMP_MAP_KEEP_GOOD:
            case QMP_MAP_KEEP_PAIRS:
                // Pairs are counted from the partition's start, and one bad block drops both
                // halves. In 10 to 14 the pairs are 10/11 and 12/13, and 14 is judged alone; with
                // 11 bad, both 10 and 11 are unmapped.
                for (u64 b = p.m_PartStart; b <= p.m_PartEnd;) {
                    const u32 blk = static_cast<u32>(b);
                    const bool pair = rule.map == QMP_MAP_KEEP_PAIRS && b + 1 <= p.m_PartEnd;
                    const bool good = !BBIsListed(*this, s, blk) &&
                                      (!pair || !BBIsListed(*this, s, blk + 1));
                    map[blk] = good ? blk : kQmpUnused;
                    if (pair)
                        map[blk + 1] = good ? blk + 1 : kQmpUnused;
                    mapped += good ? 1 : 0;
                    b += pair ? 2 : 1;
                }
                break;
            }
            // `mapped` is counted by the two KEEP_GOOD and KEEP_PAIRS rules, a pair as one. Under
            // another map rule it stays 0, so QMP_SHORT_MAPPED has to be combined with one of
            // those two.
            if (rule.shortage == QMP_SHORT_MAPPED && mapped == 0) {
                QmpShortagePost(rule.line, j, s);
                stopped = rule.group;
            }
        }
    }
}

// A socket's bit is set when it has no map, when the block lies beyond the device, or when the
// entry is kQmpUnused. Sockets 0 and 2 unmapped give 5.
template <class Base>
u16 QmpScheme<Base>::QmpUnmappedMask(u32 block) const
{
    u16 mask = 0;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        if (!m_BlockMap[s] || block >= this->m_dev_blocks || m_BlockMap[s][block] == kQmpUnused)
            mask = static_cast<u16>(mask | (1u << s));
    return mask;
}

// On entry data[0] must be the page shared by the sockets. With an empty mask neither mode nor
// pointers change, so the shared page stays in use.
template <class Base>
void QmpScheme<Base>::QmpNullSockets(u16 sockets, BadBlockMgr::DATA_MODE_E& mode, u8* data[4])
{
    if (!sockets)
        return;
    // Kept aside because the loop replaces data[0] at its first step, with null if socket 0 is in
    // the mask, and the later sockets still need the page.
    u8* page = data[0];
    mode = BadBlockMgr::DATA_MODE_PER_SOCKET;
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s)
        data[s] = (sockets & (1u << s)) ? nullptr : page;
}

template <class Base>
void QmpScheme<Base>::QmpNullUnmapped(u32 block, BadBlockMgr::DATA_MODE_E& mode, u8* data[4])
{
    QmpNullSockets(QmpUnmappedMask(block), mode, data);
}

template <class Base>
bool QmpScheme<Base>::QmpMarkCodesChecked(u32 entries)
{
    return QmpMarkCodesBuild(entries, true);
}

// ---- the v2.1 forms -------------------------------------------------------------------------

template <class Base>
bool QmpScheme<Base>::QmpPartsAlloc(u32 count)
{
    // A table of the same size is kept with its old contents, so the reader must reset the
    // entries, as QmpSmpRead does. A new one starts value-initialized.
    if (!m_PartsOwned || m_PartCount != count || m_Parts != m_PartsOwned) {
        delete[] m_PartsOwned;
        m_PartsOwned = new (std::nothrow) QmpPartition[count ? count : 1]();
        // The old table is already gone at this point. Going back to the member array keeps
        // m_Parts from pointing at freed memory; std::nothrow turns the failure into this null
        // instead of an exception.
        if (!m_PartsOwned) {
            m_Parts = m_Part;
            m_PartCount = kQmpPartitions;
            QmpError(553, __LINE__, "Malloc is not successful.");
            return false;
        }
    }
    m_Parts = m_PartsOwned;
    m_PartCount = count;
    return true;
}

template <class Base>
bool QmpScheme<Base>::QmpRefuseOption(const char* name, const char* reason)
{
    char message[kMessageMax];
    std::snprintf(message, sizeof message, "\"%s\" %s", name, reason);
    QmpError(553, __LINE__, message);
    return false;
}

// Marks two spare positions, the default one for the page size and the one named by the option. If
// they coincide, a single entry is set.
template <class Base>
bool QmpScheme<Base>::QmpMarkCodesPosition(bool word_index)
{
    constexpr u32 kEntries = 64;
    if (m_BBMarkCodes)
        return true;
    if (!QmpBusWidthCheck())
        return false;
    const bool x16 = this->m_dev_word_size == 2;
    const u32 fallback = !x16 && this->m_page_size == 512 ? 5 : 0;
    // The preset makes an absent option equal to the default position.
    s32 v = static_cast<s32>(fallback);
    this->m_ProgApi_p->SpecialFeatureGet("BB Mark position", &v);
    const u32 position = static_cast<u32>(v);
    // On a 16-bit bus the option counts bytes unless word_index is set, so position 10 becomes
    // word 5.
    const u32 word = x16 && !word_index ? position / 2 : position;
    // Both positions must lie in the spare area, and the option's also below the end code in entry
    // 63. A negative option value is a large number by now and is refused too.
    if (word >= kEntries - 1 || word >= this->m_SpareWords || fallback >= this->m_SpareWords)
        return QmpRefuseOption("BB Mark position", "lies outside the spare area's mark list.");
    u16* codes = QmpMarkCodesAlloc(kEntries);
    if (!codes)
        return false;
    const u16 code = x16 ? 1 : 3;
    codes[fallback] = code;
    codes[word] = code;
    return true;
}

// A null list makes QmpMapData count and skip by the socket's own bad block list. A list returned
// in its place must be in ascending order, because it is walked with one forward cursor.
template <class Base>
const u32* QmpScheme<Base>::QmpWalkList(int, u32* entries)
{
    *entries = 0;
    return nullptr;
}

// Applied to a device block just before it is stored, on the list walk path of QmpMapData; the
// other paths store their blocks directly.
template <class Base>
u32 QmpScheme<Base>::QmpWalkStore(u32 block)
{
    return block;
}

// QmpMapData calls this for each used partition and socket once the bad count is stored, before
// the shortage test and before the blocks are mapped.
template <class Base>
void QmpScheme<Base>::QmpPartChecks(u32, int, const QmpPartition&)
{
}

template <class Base>
bool QmpScheme<Base>::QmpShortOf(u32, int, const QmpPartition& p, u32 bad)
{
    return static_cast<s64>(bad) + p.m_PartLength - static_cast<s64>(p.m_PartRoom) > 0;
}

// Maps partitions that may sit at other image blocks than their device blocks, by one of three
// ways: a walk along a given list, whole pairs, or QmpMapRange. Partitions below `from` are
// neither counted nor mapped, and sockets outside the mask stay cleared.
template <class Base>
void QmpScheme<Base>::QmpMapData(QmpPartition* parts, u32 count, u32 offset, bool room,
                                 const char* shortage, u16 sockets, u32 from)
{
    const u64 dev = this->m_dev_blocks;
    QmpClearMaps();
    for (int s = 0; s < BadBlockMgr::kMaxSockets; ++s) {
        u32* map = m_BlockMap[s];
        if (!(sockets & (1u << s)) || !map)
            continue;
        u32 listed = 0;
        const u32* list = QmpWalkList(s, &listed);
        for (u32 j = from; j < count; ++j) {
            QmpPartition& p = parts[j];
            p.m_PartBadCount[s] = 0;
            if (!p.Used())
                continue;
            u32 bad = 0;
            if (list) {
                for (u32 k = 0; k < listed; ++k)
                    bad += list[k] >= p.m_PartStart && list[k] <= p.m_PartEnd ? 1 : 0;
            } else {
                bad = BBListedCount(*this, s, p.m_PartStart, p.m_PartEnd);
            }
            p.m_PartBadCount[s] = bad;
            QmpPartChecks(j, s, p);
            const bool mappable = p.m_PartEnd < dev && p.m_PartStart <= p.m_PartEnd;
            // Image blocks first .. last of the partition, clamped to the device.
            const u64 first = static_cast<u64>(offset) + p.m_PartStart;
            // With offset 64, start 8, room 8 and length 5, `room` gives image blocks 72 to 79,
            // otherwise 72 to 76. Length 0 would put the last block before the first, which the
            // `blocks` test rules out.
            u64 last = room ? first + p.m_PartRoom - 1 : first + p.m_PartLength - 1;
            const bool blocks = mappable && (room || p.m_PartLength != 0);
            // After this cut a partition whose first image block lies beyond the device has first
            // > last, and the test further down skips it.
            if (last >= dev)
                last = dev - 1;
            const bool pairs = !list && blocks && first <= last && p.m_PartStart >= m_PairFirst &&
                               p.m_PartEnd <= m_PairLast;
            // Pairs can run short although the plain count fits. With start 10, end 17, length 6
            // and blocks 13 and 15 bad, 2 + 6 equals the room of 8, yet the data needs 10/11,
            // 16/17 and 18/19. The pairs are therefore mapped before the shortage is posted, and
            // it is posted once for either cause.
            bool short_of = QmpShortOf(j, s, p, bad);
            if (pairs && !QmpMapPairs(map, first, last, p, s))
                short_of = true;
            if (short_of)
                QmpShortagePost(shortage, j, s);
            if (p.m_PartEnd >= dev)
                ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: endPart<m_dev_blocks");
            if (static_cast<s32>(p.m_PartStart) < 0)
                ExcErrorMsg(32, __LINE__, m_QmpFile, "assert failed: logBlock>=0");
            if (!blocks || pairs || first > last)
                continue;
            if (!list) {
                QmpMapRange(static_cast<u32>(first), static_cast<u32>(last), p.m_PartStart,
                            static_cast<u16>(1u << s));
                continue;
            }
            // Entries before the partition don't concern it; the cursor starts at the first one at
            // or after its start.
            u32 k = 0;
            while (k < listed && list[k] < p.m_PartStart)
                ++k;
            u64 candidate = p.m_PartStart;
            for (u64 l = first; l <= last; ++l) {
                // A run of listed blocks at the candidate is skipped whole.
                while (k < listed && list[k] <= candidate) {
                    // With start 10 and list 11, 12 the image blocks get 10, 13, 14. A duplicate
                    // entry is already below the candidate when it is reached, so it moves the
                    // cursor and not the block.
                    if (list[k] == candidate)
                        ++candidate;
                    ++k;
                }
                // The walk may run past the partition's end but not past the device, where the
                // entry becomes kQmpUnused.
                map[l] = candidate < dev ? QmpWalkStore(static_cast<u32>(candidate)) : kQmpUnused;
                ++candidate;
            }
        }
    }
}

// Places image blocks two at a time on device pairs whose halves are both good, stepping by two so
// the pairs stay aligned to the partition's start. Returns false when a block that holds data
// lands behind the partition's end; reserve blocks may spill over without affecting the result.
template <class Base>
bool QmpScheme<Base>::QmpMapPairs(u32* map, u64 first, u64 last, const QmpPartition& p, int s)
{
    const u64 dev = this->m_dev_blocks;
    const u64 data_end = first + p.m_PartLength; // image blocks below hold data
    bool fit = true;
    u64 phys = p.m_PartStart;
    // Blocks beyond the device count as not listed, so the skipping loop ends there and `store`
    // writes kQmpUnused.
    auto listed = [&](u64 b) { return b < dev && BBIsListed(*this, s, static_cast<u32>(b)); };
    auto store = [&](u64 l, u64 b) {
        map[l] = b < dev ? static_cast<u32>(b) : kQmpUnused;
        if (l < data_end && b > p.m_PartEnd)
            fit = false;
    };
    for (u64 l = first; l <= last;) {
        if (l + 1 <= last) {
            while (phys < dev && (listed(phys) || listed(phys + 1)))
                phys += 2;
            store(l, phys);
            store(l + 1, phys + 1);
            phys += 2;
            l += 2;
        } else {
            // A lone last image block: the next good block.
            phys = BBNextGood(*this, s, phys, dev);
            store(l, phys);
            ++l;
        }
    }
    return fit;
}

// Both limits are inclusive device blocks, and a partition is paired just when it lies wholly
// between them. The range has to be set before QmpMapData runs.
template <class Base>
void QmpScheme<Base>::QmpPairRangeSet(u32 first, u32 last)
{
    m_PairFirst = first;
    m_PairLast = last;
}

// ---- SmpPartitionParams ----------------------------------------------------------------------

template <class Base>
bool QmpScheme<Base>::QmpSmpRead(u32 max, bool boot_room)
{
    // Reads a table given in pages and turns it into blocks. The count option is read first, since
    // it decides how many partitions must have their options.
    u32 number = 0;
    if (!this->SFValueGetPrivate(kSmpNumber, &number, __LINE__, m_QmpFile))
        return false;
    if (number > max) {
        char reason[32];
        std::snprintf(reason, sizeof reason, "exceeds %u partitions.", static_cast<unsigned>(max));
        return QmpRefuseOption(kSmpNumber, reason);
    }
    // The table has `max` entries whatever number the job gives; those from `number` on are set to
    // unused, so later passes can run over the full table.
    if (!QmpPartsAlloc(max))
        return false;
    // A page count of 0 would divide by zero below; 1 takes its place and leaves the values as
    // they are.
    const u64 ppb = this->m_PagesPerBlock ? this->m_PagesPerBlock : 1;
    char name[kNameMax];
    for (u32 i = 0; i < max; ++i) {
        QmpPartition& p = m_Parts[i];
        p = QmpPartition{};
        p.m_PartStart = p.m_PartEnd = kQmpUnused;
        if (i >= number)
            continue;
        u32 start = 0, end = 0, length = 0;
        QmpOptionName(name, sizeof name, kSmpForm, i, "Start");
        if (!this->SFValueGetPrivate(name, &start, __LINE__, m_QmpFile))
            return false;
        QmpOptionName(name, sizeof name, kSmpForm, i, "End");
        if (!this->SFValueGetPrivate(name, &end, __LINE__, m_QmpFile))
            return false;
        QmpOptionName(name, sizeof name, kSmpForm, i, "Length");
        if (!this->SFValueGetPrivate(name, &length, __LINE__, m_QmpFile))
            return false;
        // Start and end go down to the block holding the page, while the length is rounded up so a
        // partly filled block counts as data. With 64 pages per block, start 128, end 703 and
        // length 100 become blocks 2 to 10 with length 2 and room 9.
        p.m_PartStart = static_cast<u32>(start / ppb);
        p.m_PartEnd = static_cast<u32>(end / ppb);
        p.m_PartLength = static_cast<u32>((static_cast<u64>(length) + ppb - 1) / ppb);
        p.m_PartRoom = p.m_PartEnd - p.m_PartStart + 1;
        if (p.m_PartEnd >= this->m_dev_blocks) {
            QmpError(553, __LINE__, "Partition End Address exceeds device size.");
            return false;
        }
    }
    // Partition 0 then holds data in its whole room but one block, 7 of 8, which leaves one bad
    // block's worth of reserve. An inverted partition is left out because its room has wrapped.
    if (boot_room && number > 0 && m_Parts[0].m_PartStart <= m_Parts[0].m_PartEnd)
        m_Parts[0].m_PartLength = m_Parts[0].m_PartRoom - 1;
    return QmpCheckPartitions(m_Parts, m_PartCount, kSmpForm, kQmpChecksGaps);
}

template <class Base>
void QmpScheme<Base>::QmpSmpSelect(u32 gaps_from)
{
    // First the reserve blocks between a partition's data and its end are deselected and counted.
    // Partitions below gaps_from keep their reserve selected.
    for (u32 i = m_PartCount; i-- > gaps_from;) {
        QmpPartition& p = m_Parts[i];
        if (!p.Used())
            continue;
        p.m_GapBlocks = QmpDeselect(static_cast<u64>(p.m_PartStart) + p.m_PartLength,
                                    static_cast<u64>(p.m_PartEnd) + 1);
    }
    // Outside blocks: one pass with a cursor over the ascending partitions.
    u32 c = 0;
    // With 12 blocks and partitions 2 to 5 and 8 to 9, this deselects 0, 1, 6, 7, 10 and 11. The
    // cursor never goes back, so the partitions must ascend. These blocks are not added to
    // m_GapBlocks.
    for (u64 k = 0; k < this->m_dev_blocks; ++k) {
        while (c < m_PartCount && !m_Parts[c].Used())
            ++c;
        if (c == m_PartCount || k < m_Parts[c].m_PartStart) {
            QmpDeselect(k, k + 1);
        } else {
            // Jumps to the partition's last block; the loop's increment then steps to the first
            // block behind it.
            k = m_Parts[c].m_PartEnd;
            ++c;
        }
    }
    this->m_ProgApi_p->SectorSelCommit();
}

// The member functions are defined in this source file, so a scheme on another base needs its own
// instantiation here or it won't link.
template class QmpScheme<BBMgr_Qualcomm>;
template class QmpScheme<BBMgr_Skip>;

// ---- checked frame ---------------------------------------------------------------------------

void QmpCheckedScheme::BlockNumTranslate(u32 block, u32 out[4])
{
    // The test for 0 comes first because m_dev_blocks - 1 would wrap and let any block through.
    if (m_dev_blocks == 0 || block > m_dev_blocks - 1) {
        QmpError(552, __LINE__, "Wrong Block # Passed In");
        // The outputs are filled even after the error, so a caller that carries on gets kQmpUnused
        // and not whatever was in its array.
        for (int s = 0; s < kMaxSockets; ++s)
            out[s] = kQmpUnused;
        return;
    }
    QmpScheme<BBMgr_Qualcomm>::BlockNumTranslate(block, out);
}

// `banner` is a printf format that must take two strings, the build date and time, and then two
// ints, the frame block and the debug level.
bool QmpCheckedScheme::QmpCheckedInit(const char* block_option, u32 block_default, const char* banner)
{
    s32 v = 0;
    m_FrameBlock = m_ProgApi_p->SpecialFeatureGet(block_option, &v) ? static_cast<u32>(v) : block_default;
    m_DebugLevel = m_ProgApi_p->SpecialFeatureGet("Debug Messages in Eventlog", &v) ? static_cast<u32>(v) : 1;
    BBEventLogf(banner, __DATE__, __TIME__, static_cast<int>(m_FrameBlock), static_cast<int>(m_DebugLevel));
    BadBlockMgr::Initialize();
    // The end check is turned off here because the loop below makes the same test along with its
    // others.
    if (!QmpReadPartitions(m_Part, kQmpPartitions, kQmpFixedForm, false))
        return false;
    const QmpPartition* prev = nullptr; // the previous used partition
    for (u32 i = 0; i < kQmpPartitions; ++i) {
        const QmpPartition& p = m_Part[i];
        // The faults are tested in this order and the first one counts. Reversed ends must be
        // caught before the room is compared with the length, since the room has wrapped in that
        // case.
        if (p.m_PartEnd != kQmpUnused) {
            const char* fault = nullptr;
            if (p.m_PartEnd >= m_dev_blocks)
                fault = "Partition End Address exceeds device size.";
            else if (p.m_PartEnd < p.m_PartStart)
                fault = "Partition Start address exceeds end address.";
            else if (p.m_PartRoom < p.m_PartLength)
                fault = "Partition length exceeds partition size.";
            else if (prev && prev->m_PartEnd >= p.m_PartStart)
                fault = "Partition overlap.";
            if (fault) {
                QmpError(553, __LINE__, fault);
                return false;
            }
        }
        if (p.Used()) {
            prev = &p;
            // Ends as one more than the last used index, so unused partitions in between stay
            // within the counted part of the table.
            m_PartsCounted = i + 1;
        }
    }
    QmpSelectData(m_Part, m_PartsCounted, 0, true);
    return QmpAllocMaps(553, "Malloc is not successful.") && QmpMarkCodesChecked(64);
}

// The text is a format for three ints: socket number, listed device block and its map entry. A
// null result makes BadBlocksReadNotify leave out the line for that block.
const char* QmpCheckedScheme::QmpMappedLine(int, u32)
{
    return "SKT:%d, Blocks mapped %d --> %d";
}

bool QmpCheckedScheme::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    if (failed) {
        QmpClearMaps();
        return failed;
    }
    // The identity fill lets blocks outside the partitions translate to themselves.
    QmpMapByRules(m_Part, m_PartsCounted, true);
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (int s = 0; s < kMaxSockets; ++s) {
        if (!(active & (1u << s)))
            continue;
        const int socket = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        for (u32 j = 0; j < m_PartsCounted; ++j) {
            if (j == 0)
                BBEventLogf("Skt P StartB EndB Size BB");
            const QmpPartition& p = m_Part[j];
            if (p.Used())
                BBEventLogf("%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(socket), static_cast<unsigned>(j),
                            static_cast<int>(p.m_PartStart), static_cast<int>(p.m_PartEnd),
                            static_cast<int>(p.m_PartLength), static_cast<int>(p.m_PartBadCount[s]));
        }
    }
    for (int s = 0; s < kMaxSockets; ++s) {
        const int socket = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
        // A count above m_blk_bad_max is cut to m_blk_bad_max + 1 entries, which bounds the reads
        // from the list: with a maximum of 40, a count of 55 is read as 41.
        const u32 listed = m_NumListed[s] <= m_blk_bad_max ? m_NumListed[s] : m_blk_bad_max + 1;
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = m_BadList_p[s][k].block;
            if (!m_BlockMap[s] || b >= m_dev_blocks)
                continue;
            const char* line = QmpMappedLine(s, b);
            if (line)
                BBEventLogf(line, socket, static_cast<int>(b), static_cast<int>(m_BlockMap[s][b]));
        }
    }
    return false;
}

// ---- SMP frame -------------------------------------------------------------------------------

bool QmpSmpScheme::BadBlocksReadNotify()
{
    const bool failed = BadBlockMgr::BadBlocksReadNotify();
    // The maps are built for the whole room at offset 0, so reserve blocks get a translation too,
    // although QmpSmpInit has deselected them.
    if (failed)
        QmpClearMaps();
    else
        QmpMapData(m_Parts, m_PartCount, 0, true, m_QmpShortage);
    return failed;
}

// The selection needs the ascending order that QmpSmpRead has checked, so a refused table must
// leave before it. `max` sizes the table; the job may use fewer partitions.
bool QmpSmpScheme::QmpSmpInit(u32 max)
{
    BadBlockMgr::Initialize();
    if (!QmpSmpRead(max, false))
        return false;
    QmpSmpSelect(0);
    return QmpAllocMaps();
}
