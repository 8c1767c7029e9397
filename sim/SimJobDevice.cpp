/*
 * Turns the description of a job's device into the device records the module reads and the
 * simulated NAND configuration that matches them. Build checks the description, derives cycle
 * counts, mark position and byte addresses, then fills both sides from the same values so that
 * module and simulation agree. Create later hands those records to the algorithm object, so it
 * needs a JobDevice that Build has filled. Make and MakeDies send test devices through the same
 * Build and throw where it refuses.
 */
#include "sim/SimJobDevice.h"

#include <algorithm>
#include <stdexcept>

#include "nand/StdNand_Logger.h"

namespace {

// DEVPARMS fields the records of another device set.
constexpr u32 kR1MarkGiven = 0x8000;    // reserved1: the mark word in the low 15 bits
constexpr u32 kR2ReadConfirm = 0x11;    // reserved2: reads end with 0x30
constexpr u32 kR2ReadConfirmOn = 0x01;
constexpr u32 kR4DieBits = 0xF00;       // reserved4: die count - 1
constexpr u32 kR4FirstPage = 0x40;      // reserved4: mark pages
constexpr u32 kR4SecondPage = 0x2000;
constexpr u32 kR4PageBeforeLast = 0x10;
constexpr u32 kR4LastPage = 0x20;
constexpr u32 kR4MarkPages = kR4FirstPage | kR4SecondPage | kR4PageBeforeLast | kR4LastPage;

constexpr u32 kMaxRowsTwoCycles = 0x10000;
constexpr u32 kMaxRowsThreeCycles = 0x1000000;

std::string Num(u64 v) { return std::to_string(v); }

struct Refusal {
    SimJobDeviceError* error;
    bool operator()(const std::string& field, const std::string& message) const
    {
        *error = SimJobDeviceError{field, message};
        return false;
    }
};

// The address style of the geometry record for these cycles; -1 for none.
int AleStyle(u32 columnCycles, u32 rowCycles)
{
    if (columnCycles == 1)
        return rowCycles == 2 ? 0 : rowCycles == 3 ? 1 : -1;
    return rowCycles == 2 ? 2 : rowCycles == 3 ? 5 : -1;
}

} // namespace

u32 SimJobDevice::MarkWord() const
{
    if (markSpareWord != kDatasheetMark)
        return markSpareWord;
    return busWidth == 8 && SmallPage() ? 5 : 0;
}

bool SimJobDevice::operator==(const SimJobDevice& o) const
{
    // The mark words are compared resolved, so an 8-bit small-page device with kDatasheetMark
    // equals one that names word 5. The mark pages are compared as listed: {1, 0} differs from {0,
    // 1}, though Build makes the same mark records of both.
    return blocks == o.blocks && pagesPerBlock == o.pagesPerBlock && mainBytes == o.mainBytes &&
           spareBytes == o.spareBytes && busWidth == o.busWidth && maxBadBlocks == o.maxBadBlocks &&
           otpPages == o.otpPages && dies == o.dies && id == o.id && dieIds == o.dieIds &&
           MarkWord() == o.MarkWord() && markPages == o.markPages && largePageCycles == o.largePageCycles;
}

bool JobDevice::Build(const SimJobDevice& s, JobDevice* out, SimJobDeviceError* error)
{
    const Refusal refuse{error};
    // The bus width is settled first because the word size derived from it divides the area sizes
    // below; a width of 4 would give a word of 0 and a modulo by zero.
    if (s.busWidth != 8 && s.busWidth != 16)
        return refuse("bus_width", Num(s.busWidth) + " bits (8 or 16)");
    const u32 word = s.busWidth / 8;
    if (s.blocks < 1 || s.blocks > 0x100000)
        return refuse("blocks", Num(s.blocks) + " (1 to 1048576)");
    if (s.pagesPerBlock < 1 || s.pagesPerBlock > 1024)
        return refuse("pages_per_block", Num(s.pagesPerBlock) + " (1 to 1024)");
    if (s.mainBytes < word || s.mainBytes > 65536 || s.mainBytes % word)
        return refuse("main_bytes", Num(s.mainBytes) + " (a whole number of " + Num(s.busWidth) +
                                        "-bit bus words, up to 65536 bytes)");
    if (s.spareBytes < word || s.spareBytes > 4096 || s.spareBytes % word)
        return refuse("spare_bytes", Num(s.spareBytes) + " (a whole number of " + Num(s.busWidth) +
                                         "-bit bus words, at least one for the factory mark, up to 4096 bytes)");
    if (s.dies < 1 || s.dies > 16)
        return refuse("dies", Num(s.dies) + " (1 to 16)");
    if (s.blocks % s.dies)
        return refuse("dies", Num(s.blocks) + " blocks do not split evenly into " + Num(s.dies) + " dies");
    if (s.maxBadBlocks < 1 || s.maxBadBlocks > 0x100000)
        return refuse("max_bad_blocks", Num(s.maxBadBlocks) + " (1 to 1048576)");
    if (s.otpPages > 1024)
        return refuse("otp_pages", Num(s.otpPages) + " (0 to 1024)");
    if (s.id.size() < 2 || s.id.size() > 8)
        return refuse("id", "2 to 8 identifier bytes (manufacturer, device, further bytes)");
    if (!s.dieIds.empty() && s.dieIds.size() != s.dies)
        return refuse("die_ids", "one identifier per die");
    for (size_t d = 0; d < s.dieIds.size(); ++d) {
        if (s.dieIds[d].size() < 2 || s.dieIds[d].size() > 8)
            return refuse("die_ids[" + Num(d) + "]", "2 to 8 identifier bytes");
    }

    const u32 mainWords = s.mainBytes / word;
    const u32 spareWords = s.spareBytes / word;
    const u32 markWord = s.MarkWord();
    if (markWord >= spareWords || markWord >= kR1MarkGiven)
        return refuse("mark.spare_word", Num(markWord) + " is past the " + Num(spareWords) + " spare words");
    if (s.busWidth == 16 && mainWords < 1024 && markWord != 0)
        return refuse("mark.spare_word", "the module reads the marks of a 16-bit device with fewer than 1024 "
                                         "main words at spare word 0 (its small-page mark list)");
    if (s.markPages.empty() || s.markPages.size() > 4)
        return refuse("mark.pages", "1 to 4 pages");
    const u32 last = s.pagesPerBlock - 1;
    u32 pageBits = 0;
    // Each page becomes a bit named by its distance from the block's ends: with 64 pages, {0, 62}
    // gives 0x40 | 0x10 = 0x50 and page 5 is refused. In a block of two pages, page 1 counts as
    // the second, not the last.
    for (size_t i = 0; i < s.markPages.size(); ++i) {
        const u32 p = s.markPages[i];
        const std::string field = "mark.pages[" + Num(i) + "]";
        if (p > last)
            return refuse(field, "page " + Num(p) + " is past the block's " + Num(s.pagesPerBlock) + " pages");
        // The first matching place: a page that is both second and before last is read once.
        const u32 bit = p == 0 ? kR4FirstPage : p == 1 ? kR4SecondPage
                      : p + 1 == last ? kR4PageBeforeLast : p == last ? kR4LastPage : 0;
        if (!bit)
            return refuse(field, "page " + Num(p) + ": the device records name only the first, the second, "
                                 "the one before the last and the last page");
        pageBits |= bit;
    }
    // Sorted and without duplicates, {1, 0, 1} becomes {0, 1}, so the comparison with the first
    // two pages further down does not depend on how the caller listed them.
    std::vector<u32> markPages = s.markPages;
    std::sort(markPages.begin(), markPages.end());
    markPages.erase(std::unique(markPages.begin(), markPages.end()), markPages.end());

    const u32 blocksPerDie = s.blocks / s.dies;
    // Row addresses count the pages of one die, not of the whole device. 1024 blocks of 64 pages
    // give 65536 rows, which still fit two cycles; 2048 such blocks need three.
    const u64 rows = static_cast<u64>(blocksPerDie) * s.pagesPerBlock;
    u32 columnCycles = 2, rowCycles = 3;
    bool readConfirm = true;
    if (!s.largePageCycles) {
        columnCycles = s.SmallPage() ? 1 : 2;
        rowCycles = rows <= kMaxRowsTwoCycles ? 2 : 3;
        readConfirm = !s.SmallPage();
    }
    if (rows > kMaxRowsThreeCycles)
        return refuse("blocks", Num(rows) + " pages per die need four row cycles; the device records' address "
                                            "styles end at three");
    const u32 pageBytes = s.PageBytes();
    // Widened before multiplying, because a 32-bit product could wrap and let an oversized device
    // pass. The limit checked next is what lets the sector addresses below be computed in u32.
    const u64 deviceBytes = (static_cast<u64>(s.blocks) * s.pagesPerBlock + s.otpPages) * pageBytes;
    if (deviceBytes > 0xFFFFFFFFull)
        return refuse("blocks", "a device of " + Num(deviceBytes) +
                                    " bytes with its OTP pages: the sector table's 32-bit byte addresses end at 4 GiB");

    // Filled in a local and moved to *out at the end, so a refusal leaves the caller's object
    // untouched.
    JobDevice d;
    d.spec = s;
    d.sim = SimNandConfig();
    d.sim.blocks = blocksPerDie;
    d.sim.pagesPerBlock = s.pagesPerBlock;
    d.sim.mainWords = mainWords;
    d.sim.spareWords = spareWords;
    d.sim.busWidth = s.busWidth;
    d.sim.dies = s.dies;
    d.sim.otpPages = s.otpPages;
    d.sim.columnCycles = columnCycles;
    d.sim.rowCycles = rowCycles;
    d.sim.readConfirm = readConfirm;
    // Die 0 stands for the device where the dies have their own identifiers; the manufacturer and
    // device bytes of the records come from it too. The size checks above guarantee that both
    // bytes exist.
    d.sim.id = s.dieIds.empty() ? s.id : s.dieIds[0];
    d.sim.dieIds = s.dieIds;
    d.sim.mark.pages = markPages;
    d.sim.mark.spareWord = markWord;
    d.sim.mark.value = 0x0000;

    const u32 blockBytes = pageBytes * s.pagesPerBlock;
    // Rows span main and spare bytes and their end is inclusive: pages of 2048 + 64 bytes, 64 to a
    // block, put block 1 at 135168 to 270335.
    for (u32 b = 0; b < s.blocks; ++b)
        d.sects.push_back(DEVSECTORS{b * blockBytes, b * blockBytes + blockBytes - 1});
    for (u32 n = 0; n < s.otpPages; ++n) {
        const u32 start = s.blocks * blockBytes + n * pageBytes;
        d.sects.push_back(DEVSECTORS{start, start + pageBytes - 1});
        d.otpRows.push_back(NandOtpSector{s.blocks + n, 0, n, 0});
    }
    // All-zero end row. Create leaves it out of the count, and it keeps the list non-empty for a
    // device without OTP pages.
    d.otpRows.push_back(NandOtpSector{0, 0, 0, 0});

    d.parms = _parms;
    d.parms.manufacturer_id = d.sim.id[0];
    d.parms.device_id = d.sim.id[1];
    d.parms.data_width = static_cast<u8>(s.busWidth);
    d.parms.sector_count = static_cast<u32>(d.sects.size());
    d.parms.device_size = static_cast<u32>(deviceBytes);
    // Spare word 5 is stored as 0x8005; the range check above keeps the word clear of the 0x8000
    // flag.
    d.parms.reserved1 = kR1MarkGiven | markWord;
    d.parms.reserved2 = readConfirm ? (d.parms.reserved2 | kR2ReadConfirmOn) : (d.parms.reserved2 & ~kR2ReadConfirm);
    d.parms.reserved4 &= ~(kR4DieBits | kR4MarkPages);
    // Four dies give 0x300; the limit of 16 dies gives 0xF00, which fills the field.
    d.parms.reserved4 |= (s.dies - 1) << 8;
    // Marks on exactly the first two pages leave all four bits clear; {0, 1, 63} in a block of 64
    // pages sets 0x2060.
    if (markPages != std::vector<u32>{0, 1} || s.pagesPerBlock < 2)
        d.parms.reserved4 |= pageBits;

    d.geo = alg_params;
    d.geo.m_DevBlocks = s.blocks;
    d.geo.blocks_to_program = s.blocks;
    d.geo.pages_per_block = s.pagesPerBlock;
    d.geo.m_BlkBadMax = s.maxBadBlocks;
    d.geo.main_words = mainWords;
    d.geo.spare_words = spareWords;
    d.geo.m_AleStyle = static_cast<u32>(AleStyle(columnCycles, rowCycles));
    d.otp = nandotp_info;

    // A single die leaves the table empty, which is how Create picks the overload without die
    // records.
    if (s.dies > 1) {
        for (u32 die = 0; die < s.dies; ++die) {
            const std::vector<u8>& id = s.dieIds.empty() ? s.id : s.dieIds[die];
            d.dies.push_back(NandDieInfo{id[1], die == 0 ? 8u : 0x100u + die, die * blocksPerDie,
                                         (die + 1) * blocksPerDie - 1, {}});
        }
    }
    *out = std::move(d);
    return true;
}

namespace {

SimJobDevice TestDevice(u32 blocks, u32 pages, u32 mainWords, u32 spareWords, u32 busWidth, u32 otpPages)
{
    SimJobDevice s;
    s.blocks = blocks;
    s.pagesPerBlock = pages;
    s.mainBytes = mainWords * (busWidth / 8);
    s.spareBytes = spareWords * (busWidth / 8);
    s.busWidth = busWidth;
    // Build refuses a limit of 0, so devices of fewer than 8 blocks get 1.
    s.maxBadBlocks = blocks / 8 ? blocks / 8 : 1;
    s.otpPages = otpPages;
    s.markSpareWord = 0;
    s.largePageCycles = true;
    return s;
}

JobDevice BuildOrThrow(const SimJobDevice& s)
{
    JobDevice d;
    SimJobDeviceError e;
    if (!JobDevice::Build(s, &d, &e))
        throw std::invalid_argument("test device refused: " + e.field + ": " + e.message);
    return d;
}

} // namespace

JobDevice JobDevice::Make(u32 blocks, u32 pages, u32 mainWords, u32 spareWords, u32 busWidth, u32 otpPages)
{
    return BuildOrThrow(TestDevice(blocks, pages, mainWords, spareWords, busWidth, otpPages));
}

JobDevice JobDevice::MakeDies(u32 dieCount, u32 blocksPerDie, u32 pages, u32 mainWords, u32 spareWords,
                              u32 busWidth)
{
    SimJobDevice s = TestDevice(dieCount * blocksPerDie, pages, mainWords, spareWords, busWidth, 64);
    s.dies = dieCount;
    // Two dies answer 0xDA and 0xDC as their device byte; at the limit of 16 dies the last is
    // 0xF8, so the cast loses nothing.
    for (u32 die = 0; die < dieCount; ++die)
        s.dieIds.push_back({0x01, static_cast<u8>(0xDA + 2 * die)});
    return BuildOrThrow(s);
}

ZLTAlgorithm* JobDevice::Create()
{
    // Set here and not in Build, because a copied JobDevice has its own rows and a pointer stored
    // earlier would still lead to those of the source.
    otp.otp_count = static_cast<u32>(otpRows.size() - 1);
    otp.otp_sectors = otpRows.data();
    // The object receives pointers into this JobDevice's own members, with the die table as an
    // extra argument when there is one.
    StdNand_Logger* alg =
        dies.empty() ? StdNand_Logger::CreateObj(&parms, _pins, sects.data(), &geo, &otp, 0, 0, 0, 0, 0, false)
                     : StdNand_Logger::CreateObj(&parms, _pins, sects.data(), &geo, &otp, dies.data(), 0, 0, 0,
                                                 0, 0, false);
    return alg ? static_cast<FlashAlg*>(alg) : nullptr;
}
