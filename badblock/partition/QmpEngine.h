// The partition frame of the QMP family of multi-partition schemes, written once: the
// partition options read by name, their checks, the host sector selection, the per-socket
// block maps built by skipping each socket's bad blocks inside each partition, the
// shortage check with its socket failure, and the special-mark code lists handed to the
// initial bad-block scan.
//
// A scheme derives from QmpScheme<BBMgr_Qualcomm> (or QmpScheme<BBMgr_Skip>), sets the
// file its reports name and its shortage line in its constructor, and composes its
// Initialize from the Qmp* steps below. The defaults of the operations are those of the
// plain QMP scheme: translation by map lookup, every device block taken through the
// translation, maps built after the base checks of the scan, a special mark.
#pragma once

#include <cstddef>

#include "badblock/BBMgr_Qualcomm.h"
#include "badblock/BBMgr_Skip.h"

constexpr u32 kQmpPartitions = 16;
constexpr u32 kQmpUnused = 0xFFFFFFFFu; // Start of an unused partition; a map entry of no block
constexpr u16 kQmpMarkEnd = 15;         // last code of a special-mark list

// One partition as the job gives it, in blocks.
struct QmpPartition {
    u32 m_PartStart;     // first block; kQmpUnused = partition not used
    u32 m_PartEnd;       // last block, inclusive
    u32 m_PartLength;    // image blocks of data from the start on
    u32 m_PartRoom;      // End - Start + 1
    u32 m_PartAttribute; // per-partition number of the schemes that read one (else 0)
    u32 m_GapBlocks;     // blocks deselected on this partition's account
    u32 m_PartBadCount[4]; // per socket index: listed bad blocks inside Start..End
    bool Used() const { return m_PartStart != kQmpUnused; }
};

enum QmpAttribute_E { QMP_ATTR_NONE, QMP_ATTR_MANDATORY, QMP_ATTR_OPTIONAL };

// How a scheme names and reads its partition options: "<prefix> <n> Start", "... End",
// "... Length" (and "... Attribute"), n counted from `first`; a form may name the last two
// fields otherwise ("... Size", "... ID").
struct QmpOptionForm {
    const char* prefix;
    u32 first;      // 1: the fixed names "QMP Partition 1 Start" ...; 0: the printf form
    bool mandatory; // read through SFValueGetPrivate; else optional, a partition left unused
    QmpAttribute_E attribute;
    const char* lengthField = "Length";       // the field read into m_PartLength
    const char* attributeField = "Attribute"; // the field read into m_PartAttribute
};

extern const QmpOptionForm kQmpFixedForm;  // "QMP Partition 1 Start" .. "QMP Partition 16 Length"
extern const QmpOptionForm kQmpPrintfForm; // "QMP Partition 0 Start" ..., numbered from 0

// Shortage lines: two %d, the partition index from 0 and the reported socket number.
extern const char kQmpShortSkt[]; // "Not enough blocks in partition %d on SKT %d \n"
extern const char kQmpShortDut[]; // "Not enough blocks in partition %d on DUT%d \n"
extern const char kQmpShortSktTight[]; // "Not enough blocks in partition %d on Skt%d \n"

// Checks of the partition ranges beyond the end-address check made while reading; each
// failure is error 553 with a message naming the option.
enum QmpCheck_E : u32 {
    QMP_CHECK_IN_DEVICE = 1u << 0, // a used partition's Start and End lie on the device
    QMP_CHECK_ORDER = 1u << 1,     // Start not after End
    QMP_CHECK_ROOM = 1u << 2,      // Length not beyond the room
    QMP_CHECK_ASCENDING = 1u << 3, // used partitions numbered from the first without holes,
                                   // each starting after the previous one's end
    QMP_CHECK_OVERLAP = 1u << 4,   // no two used partitions share a block, in any order
};
// What the partition frames with gap deselection need, and what any frame needs.
constexpr u32 kQmpChecksGaps =
    QMP_CHECK_IN_DEVICE | QMP_CHECK_ORDER | QMP_CHECK_ROOM | QMP_CHECK_ASCENDING;
constexpr u32 kQmpChecksAnyOrder =
    QMP_CHECK_IN_DEVICE | QMP_CHECK_ORDER | QMP_CHECK_ROOM | QMP_CHECK_OVERLAP;

// A fixed special-mark list: `entries` codes, all 0 but `code` at the positions and the
// end code at `end`; one set per bus width.
struct QmpFixedMarks {
    u32 entries;
    const u16* pos8;
    u32 count8;
    u32 end8;
    const u16* pos16;
    u32 count16;
    u32 end16;
};

// Nine codes: the mark in spare words 0 and 5, the end code at entry 6, on either bus.
extern const QmpFixedMarks kQmpMarksSpare0And5;

// How a partition's blocks are mapped on a socket.
enum QmpMapRule_E {
    QMP_MAP_SKIP,        // the n-th good block from Start (the reserve may map past End)
    QMP_MAP_SKIP_WITHIN, // the same, but no entry past End: those stay kQmpUnused
    QMP_MAP_KEEP,        // every block its own number, bad ones too
    QMP_MAP_KEEP_GOOD,   // every good block its own number; a bad one stays kQmpUnused
    QMP_MAP_KEEP_PAIRS,  // aligned pairs from Start: both good, both their own number, else
                         // both kQmpUnused; a lone last block as QMP_MAP_KEEP_GOOD
};
// When a partition fails a socket.
enum QmpShortage_E {
    QMP_SHORT_RESERVE, // more bad blocks than Room - Length
    QMP_SHORT_ROOM,    // no fewer bad blocks than Room
    QMP_SHORT_MAPPED,  // End below Start, or not one block (pair) mapped
    QMP_SHORT_NONE,    // never
};
// The rule of one partition: its mapping, its shortage predicate and line (two %d: the
// partition index from 0 and the reported socket number), and its group: a shortage in a
// group other than 0 leaves the group's later partitions unmapped on that socket.
struct QmpPartRule {
    QmpMapRule_E map;
    QmpShortage_E shortage;
    const char* line;
    u32 group;
};

// Partitions of the Pranwick schemes.
constexpr u32 kQmpPartitions256 = 256;

// SmpPartitionParams: "SMP Partition Number", then "SMP Partition 1 Start", "... End" and
// "... Length" (page numbers and pages) of partitions 1 .. Number.
extern const QmpOptionForm kSmpForm;
extern const char kSmpNumber[]; // "SMP Partition Number"
constexpr u32 kSmpPartitions = 28;
constexpr u32 kSmpPartitionsBoot = 16; // the boot-area variants

// The option name "<prefix> <n> <field>" of partition `index` (from 0) into buf.
void QmpOptionName(char* buf, size_t size, const QmpOptionForm& form, u32 index,
                   const char* field);

template <class Base>
class QmpScheme : public Base
{
public:
    using Base::Base;
    // Frees the block maps and the mark codes with the host's MemFree.
    ~QmpScheme() override;

    // out[s] = the socket's map entry for the image block; a block past the device, or
    // maps not yet allocated, is error 40.
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    // Every device block: the host's sector selection picks the blocks.
    u32 NumBlocksProgGet() override;
    // The base checks; when they fail no socket keeps a map, else the maps of m_Part are
    // built with m_QmpShortage. The base result.
    bool BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    // Partition i (from 0) is used.
    bool IsPartitionUsed(u32 i) const;

    QmpPartition m_Part[kQmpPartitions] = {};
    u16* m_BBMarkCodes = nullptr; // host memory, kQmpMarkEnd-terminated
    u32* m_BlockMap[4] = {};      // host memory, one entry per device block
    // The scheme's partition table and its count: m_Part by default.
    QmpPartition* m_Parts = m_Part;
    u32 m_PartCount = kQmpPartitions;

protected:
    // Set by the scheme's constructor: the file its error reports name, and the shortage
    // line of BadBlocksReadNotify.
    const char* m_QmpFile = "QmpEngine.cpp";
    const char* m_QmpShortage = kQmpShortSkt;

    // Error report with the scheme's file; `message` may be null.
    void QmpError(u32 code, u16 line, const char* message);

    // The steps below answer false when they reported an error (a host whose report
    // returns); the caller then stops.

    // Reads Start, End, Length (and Attribute) of partitions 0 .. count-1 in turn, Room =
    // End - Start + 1; an End that is not kQmpUnused and not below the device blocks is
    // error 553 "Partition End Address exceeds device size." (with `end_check`).
    bool QmpReadPartitions(QmpPartition* parts, u32 count, const QmpOptionForm& form,
                           bool end_check = true);
    // The checks of `checks` over the used partitions, in index order.
    bool QmpCheckPartitions(const QmpPartition* parts, u32 count, const QmpOptionForm& form,
                            u32 checks);
    // The frame of the schemes with gap deselection: BadBlockMgr::Initialize, the options
    // of m_Parts in `form`, the checks, the gap deselection and the maps.
    bool QmpInitGapFrame(const QmpOptionForm& form, bool commit_each);
    // Refuses partition `index`'s option `field` with error 553 and `reason`; false.
    bool QmpRefuse(const QmpOptionForm& form, u32 index, const char* field, const char* reason);

    // Gap deselection, partitions from the last down: the blocks below the first used
    // partition, between one partition's data and the next start, and behind the last
    // partition's data are taken out of list 1; counts into m_GapBlocks. Commits after
    // each partition or once at the end. With no partition used the whole device leaves
    // the selection. Needs the ascending check.
    void QmpDeselectGaps(QmpPartition* parts, u32 count, bool commit_each);
    // Keeps exactly the data blocks offset + Start .. offset + Start + Length - 1 of the
    // used partitions in list 1: every other block is deselected; with `select_inside` the
    // data blocks are selected as well (deselect all, then select). One commit.
    void QmpSelectData(const QmpPartition* parts, u32 count, u32 offset, bool select_inside);
    // Deselects blocks from .. to-1 of list 1, highest first, clamped to the device; the
    // number deselected.
    u32 QmpDeselect(u64 from, u64 to);

    // Host memory for every absent map, filled with kQmpUnused (error 31 when refused).
    bool QmpAllocMaps();
    // Every map entry kQmpUnused.
    void QmpClearMaps();
    // Per socket of `sockets` and used partition: the bad count, the shortage line with
    // SocketFail(6, 1 << s, 0, 1), the assertions, then the skip mapping of Start .. End
    // from Start. Sockets outside `sockets` keep all-kQmpUnused maps. With `identity`
    // every entry starts as its own block instead; with `last_by_frame` the last used
    // partition is counted and checked but left to the caller to place.
    void QmpMapBlocks(QmpPartition* parts, u32 count, const char* shortage, u16 sockets = 0xF,
                      bool identity = false, bool last_by_frame = false);
    // Map entries first .. last (clamped to the device) of the sockets of `sockets`: entry
    // first + n = the n-th good block of the socket counted from phys_start (the base's
    // skip rule, unchecked: reserve blocks may map past the device end).
    void QmpMapRange(u32 first, u32 last, u32 phys_start, u16 sockets);

    // Main area of 512, 2048, 4096 or 8192 bytes, else error 553 "Page Size is not supported".
    bool QmpPageSizeCheck();
    // Bus of 8 or 16 bits, else error 553 "device data width specified niether 16 nor 8!?".
    bool QmpBusWidthCheck();
    // When absent: `entries` codes from MemAlloc, zero, the last kQmpMarkEnd. The codes.
    u16* QmpMarkCodesAlloc(u32 entries);
    // The standard list when absent: reads "Special BB Mark Valid", "Bad Block Marker
    // Offset" and "Bad Block Mark Masks" (optional, default 0), refuses an offset outside
    // the list or the spare area, allocates `entries` codes and sets the standard mark
    // word (with word 5 on 512-byte pages) and the extra position.
    bool QmpMarkCodesStandard(u32 entries);
    // A fixed list when absent (no option read).
    bool QmpMarkCodesFixed(const QmpFixedMarks& marks);
    // Fills a fixed list into `codes` (of marks.entries entries).
    void QmpFixedMarksFill(u16* codes, const QmpFixedMarks& marks);

    // ---- partition tables, forms and map rules of the frame variants ----

    // Reads "<prefix> <n> Start", "... Length" and "... Size" (n from 0, optional) of
    // partitions 0 .. count-1: a partition is used only when all three are given; End =
    // Start + Size - 1, Room = Size. A used partition of Size 0 or with Start + Size past
    // the device is error 553 naming its "Size" option.
    bool QmpReadSizedPartitions(QmpPartition* parts, u32 count, const char* prefix);
    // Host memory for every absent map, filled with kQmpUnused; a refusal is error `code`
    // with `message`.
    bool QmpAllocMaps(u32 code, const char* message);
    // The rule of partition `index`: by default the plain skip with m_QmpShortage.
    virtual QmpPartRule QmpRuleOf(u32 index);
    // Per socket: every entry its own block (`identity`) or kQmpUnused, then per used
    // partition its rule: the bad count, the assertions, the mapping and the shortage
    // line with SocketFail(6, 1 << s, 0, 1).
    void QmpMapByRules(QmpPartition* parts, u32 count, bool identity);
    // Sockets whose map entry of `block` is kQmpUnused (or whose map is absent).
    u16 QmpUnmappedMask(u32 block) const;
    // The page goes to no socket of `sockets`: one buffer per socket, data[0] for the
    // others, null for those.
    static void QmpNullSockets(u16 sockets, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);
    // QmpNullSockets for the sockets whose map entry of `block` is kQmpUnused.
    void QmpNullUnmapped(u32 block, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);
    // The mark list of the checked frame when absent: as QmpMarkCodesStandard, but on an
    // 8-bit bus the mark word is word 5 alone on 512-word pages, else word 0, and another
    // bus width is error 553 "device data width specified nither 16 nor 8!?".
    bool QmpMarkCodesChecked(u32 entries);

    // ---- the v2.1 forms: a partition table sized by the job, an image header --------------

    // m_Parts becomes a table of `count` partitions of its own, freed by the destructor;
    // error 553 "Malloc is not successful." when refused.
    bool QmpPartsAlloc(u32 count);
    // Refuses job option `name` with error 553 and `reason`; false.
    bool QmpRefuseOption(const char* name, const char* reason);
    // The 64-code list when absent: the mark code (3 on an 8-bit bus, 1 on a 16-bit one) at
    // the default position (spare byte 5 on an 8-bit bus with 512-word main areas, else 0)
    // and at "BB Mark position" (optional, that default), a spare byte on an 8-bit bus and
    // on a 16-bit bus byte / 2, or with `word_index` the word itself. A word at or past the
    // end code or the spare area is error 553 naming the option.
    bool QmpMarkCodesPosition(bool word_index);
    // The list the mapping of socket s walks: null for the socket's own bad-block list;
    // else *entries blocks sorted ascending, numbered as the partitions are.
    virtual const u32* QmpWalkList(int s, u32* entries);
    // The map entry of walk candidate `block`: by default the block itself.
    virtual u32 QmpWalkStore(u32 block);
    // Checks of partition j on socket s before its shortage check: by default none.
    virtual void QmpPartChecks(u32 j, int s, const QmpPartition& p);
    // Partition j is short of blocks on socket s with `bad` listed blocks in its room: by
    // default more than its reserve.
    virtual bool QmpShortOf(u32 j, int s, const QmpPartition& p, u32 bad);
    // Per socket of `sockets` and used partition j >= `from`: the bad count of Start ..
    // End (in the walk list), QmpPartChecks, the shortage line with SocketFail(6, 1 << s,
    // 0, 1), the assertions, then the skip mapping from Start: image block offset + Start
    // + n goes to the n-th good block, for n below Length, or with `room` for the whole
    // room. Sockets outside `sockets` keep all-kQmpUnused maps.
    void QmpMapData(QmpPartition* parts, u32 count, u32 offset, bool room, const char* shortage,
                    u16 sockets = 0xF, u32 from = 0);

    // ---- SmpPartitionParams ------------------------------------------------------------

    // BadBlockMgr::Initialize is the caller's. Reads "SMP Partition Number" and the
    // partitions 1 .. Number (mandatory) into a table of `max` partitions (m_Parts; the
    // rest unused): start block = Start / P, last = End / P, data blocks = Length / P
    // rounded up (P pages per block). A last block past the device is error 553
    // "Partition End Address exceeds device size."; a Number above `max`, partitions out of
    // order or overlapping, and data blocks above the room are error 553 naming the
    // option. With `boot_room` partition 1's data blocks are its room - 1 (Length unused).
    bool QmpSmpRead(u32 max, bool boot_room);
    // The SMP selection in list 1: the blocks behind the data of each used partition from
    // the last down to index `gaps_from`, highest first; then one pass over the device
    // deselecting every block outside the partitions; one commit. Needs QmpSmpRead.
    void QmpSmpSelect(u32 gaps_from);
    // Partitions lying wholly inside blocks first .. last are mapped by QmpMapData in
    // aligned pairs from their start (own bad-block list only): a pair with a listed
    // block is skipped whole; an odd room's last image block goes to the next good block.
    // A data block pushed past the partition's last block is a shortage.
    void QmpPairRangeSet(u32 first, u32 last);

    QmpPartition* m_PartsOwned = nullptr; // a table taken by QmpPartsAlloc
    u32 m_PairFirst = 1; // the pair range; empty by default
    u32 m_PairLast = 0;

private:
    bool QmpMarkCodesBuild(u32 entries, bool checked);
    // Pair mapping of image blocks first .. last of partition p on socket s; false when a
    // data block lands past the partition's last block.
    bool QmpMapPairs(u32* map, u64 first, u64 last, const QmpPartition& p, int s);
    void QmpShortagePost(const char* line, u32 index, int socket);
};

extern template class QmpScheme<BBMgr_Qualcomm>;
extern template class QmpScheme<BBMgr_Skip>;

// The checked 16-partition frame: the partition options checked against each other, only
// each partition's data blocks selected, blocks outside the partitions mapped to
// themselves, and the partition table and the remapped bad blocks posted after each scan.
// A scheme sets its rules (QmpRuleOf) and composes its Initialize with QmpCheckedInit.
class QmpCheckedScheme : public QmpScheme<BBMgr_Qualcomm>
{
public:
    using QmpScheme<BBMgr_Qualcomm>::QmpScheme;

    // A block past the device is error 552 "Wrong Block # Passed In"; then the maps.
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    // The base checks; when they pass, the maps by the scheme's rules over identity, then
    // the table and mapped-block lines. The base result.
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return 2; }

protected:
    // Reads `block_option` (default `block_default`) and "Debug Messages in Eventlog"
    // (default 1), posts `banner` (build date, build time, block, debug level), runs the
    // base Initialize, reads and checks the partitions, selects their data blocks, takes
    // the maps and builds the mark list. False when it reported an error.
    bool QmpCheckedInit(const char* block_option, u32 block_default, const char* banner);
    // The line of listed bad block `block` of socket index `s` after the map build; null
    // posts none. By default "SKT:%d, Blocks mapped %d --> %d".
    virtual const char* QmpMappedLine(int s, u32 block);

    u32 m_PartsCounted = 0; // index of the last used partition + 1
    u32 m_DebugLevel = 1;
    u32 m_FrameBlock = 0;   // the scheme's block option
};

// The SMP frame: SmpPartitionParams in page numbers, the gaps and the blocks outside the
// partitions deselected, and each partition's whole room mapped by the skip from its start,
// with the shortage line "Not enough blocks in partition %d on DUT%d \n".
class QmpSmpScheme : public QmpScheme<BBMgr_Skip>
{
public:
    explicit QmpSmpScheme(BB_SCHEME_CTOR_PARAMS) : QmpScheme<BBMgr_Skip>(BB_SCHEME_CTOR_ARGS)
    {
        m_QmpShortage = kQmpShortDut;
    }
    // The base checks; when they pass, the maps of the partitions' rooms. The base result.
    bool BadBlocksReadNotify() override;

protected:
    // BadBlockMgr::Initialize, the partitions of a table of `max`, the selection with gaps
    // from partition index 0 and the maps. False when it reported an error.
    bool QmpSmpInit(u32 max);
};
