/*
 * Turns a JSON job file into the set-up of a simulated job. JobFileRead checks the path, parses
 * the text and hands the document to Read, which goes through the fields in a fixed order: the
 * device comes first, because the geometry worked out from it bounds the blocks, pages and file
 * sizes checked later. Small helpers check one type or range each and throw Refused with the
 * dotted name of the field; JobFileRead turns that into its error and false. Accepted fields go
 * into the config as they are read, so a refused file can leave it partly filled.
 */
#include "tools/JobFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A refusal: thrown while reading, caught by JobFileRead.
struct Refused {
    // Dotted path with list positions, such as "sockets.1.faults[0].kind"; empty when the job file
    // as a whole is refused.
    std::string field;
    std::string message;
};

// Being noreturn, it lets callers go on after a failed check as if the value were good, with no
// return of their own.
[[noreturn]] void Refuse(const std::string& field, const std::string& message)
{
    throw Refused{field, message};
}

// Expects an object, so callers check the type first. An empty `where` stands for the top level
// and keeps the name free of a leading dot; otherwise "sockets.1" with a stray key "lod" is
// reported as "sockets.1.lod".
void KnownFields(const json& object, const std::string& where, const std::set<std::string>& known)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.count(it.key()))
            Refuse(where.empty() ? it.key() : where + "." + it.key(), "unknown field");
    }
}

// Hands back the same reference it was given, so the check can wrap an access; the result lives
// only as long as the parsed document.
const json& ObjectOf(const json& v, const std::string& field)
{
    if (!v.is_object())
        Refuse(field, "wrong type (expected an object)");
    return v;
}

const json& ArrayOf(const json& v, const std::string& field)
{
    if (!v.is_array())
        Refuse(field, "wrong type (expected a list)");
    return v;
}

std::string StringOf(const json& v, const std::string& field)
{
    if (!v.is_string())
        Refuse(field, "wrong type (expected a text)");
    return v.get<std::string>();
}

bool BoolOf(const json& v, const std::string& field)
{
    if (!v.is_boolean())
        Refuse(field, "wrong type (expected true or false)");
    return v.get<bool>();
}

// An integer from `lo` to `hi`.
s64 IntOf(const json& v, const std::string& field, s64 lo, s64 hi)
{
    // True for signed and unsigned integers alike, while a number written as 4.0 is parsed as
    // floating point and refused.
    if (!v.is_number_integer())
        Refuse(field, "wrong type (expected an integer)");
    // The parser stores non-negative integers as unsigned. They are compared as u64, since
    // 18446744073709551615 read as s64 would turn into -1 and pass the upper limit. `hi` must not
    // be negative, or its cast would become a huge limit.
    const bool over = v.is_number_unsigned() ? v.get<u64>() > static_cast<u64>(hi) : v.get<s64>() > hi;
    // An unsigned value can fall below the range only when `lo` is above zero. Testing that first
    // keeps a negative `lo` from being cast to a huge u64, which would refuse a plain 5.
    const bool under = !v.is_number_unsigned() ? v.get<s64>() < lo : lo > 0 && v.get<u64>() < static_cast<u64>(lo);
    if (over || under)
        Refuse(field, "out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    // The value is known to be at most `hi` here, so the conversion from u64 cannot change it.
    return v.is_number_unsigned() ? static_cast<s64>(v.get<u64>()) : v.get<s64>();
}

// A whole decimal number without sign: the keys of "strings" and "sockets".
bool DecimalKey(const std::string& key, u32* value)
{
    // Nine digits at most keep the value at 999999999 or less, which fits u32, so strtoul cannot
    // overflow. Leading zeros are accepted: "007" gives 7. On false `value` is left untouched.
    if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = static_cast<u32>(std::strtoul(key.c_str(), nullptr, 10));
    return true;
}

// Puts a relative path under the job file's folder: "jobs" and "a.nand" give "jobs/a.nand".
// Absolute paths stay as they are, and an empty folder leaves the path relative to the working
// directory.
std::string Resolve(const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/' || folder.empty())
        return path;
    return folder + "/" + path;
}

// The size of a regular file; refuses `field` when there is none at `path`.
long long FileSize(const std::string& field, const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file is accepted and the size is that of
    // its target.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        Refuse(field, "no such file: " + path);
    if (S_ISDIR(st.st_mode))
        Refuse(field, path + " is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        Refuse(field, path + " is not a regular file");
    return static_cast<long long>(st.st_size);
}

// `blocks` counts the blocks of all dies together, while `otpPages` counts the OTP pages of one
// die. That is why only the OTP size below is multiplied by `dies`.
struct Geometry {
    u32 blocks, pages, pageBytes, otpPages, dies;
    // The first factor is widened before multiplying, so the product is formed in 64 bits: 8192
    // blocks of 128 pages of 4320 bytes make 4529848320, more than u32 can hold.
    u64 DumpBytes() const { return static_cast<u64>(blocks) * pages * pageBytes; }
    u64 OtpDumpBytes() const { return static_cast<u64>(otpPages) * pageBytes * dies; }
    // Limits the numbers accepted in "select": 1024 blocks and 30 OTP pages allow 0 to 1053.
    u32 Sectors() const { return blocks + otpPages; }
};

// Accepts a dump only when its size matches `bytes` exactly, neither shorter nor longer. Only the
// resolved path is stored; the contents are not read here, and `out` stays unchanged on a refusal.
void DumpField(const json& v, const std::string& field, const std::string& folder, u64 bytes,
               std::string* out)
{
    const std::string path = Resolve(folder, StringOf(v, field));
    const long long size = FileSize(field, path);
    if (static_cast<u64>(size) != bytes)
        Refuse(field, path + " holds " + std::to_string(size) + " bytes; a dump of the device holds " +
                          std::to_string(bytes));
    *out = path;
}

// A fault of the socket's device; the socket's own faults (a wrong identifier, no answer)
// go to the socket and give false.
bool FaultOf(const json& v, const std::string& field, const Geometry& g, SimJobSocket* socket,
             SimNandFault* out)
{
    ObjectOf(v, field);
    // Admits the fields of all fault kinds together; allowOnly narrows them once the kind is
    // known.
    KnownFields(v, field, {"kind", "block", "page", "count", "seed", "id"});
    if (!v.contains("kind"))
        Refuse(field + ".kind", "missing");
    const std::string kind = StringOf(v["kind"], field + ".kind");
    struct Kind {
        const char* name;
        SimNandFault::Kind kind;
        bool block, page, count; // required fields
    };
    // The flags tell which fields must be given, not which ones may be: "page" is optional for
    // program_fail, and "seed" is never required.
    static const Kind kinds[] = {
        {"program_fail", SimNandFault::ProgramFail, true, false, false},
        {"erase_fail", SimNandFault::EraseFail, true, false, false},
        {"bit_flips", SimNandFault::BitFlips, true, true, true},
        {"stuck_busy", SimNandFault::StuckBusy, false, false, false},
        {"goes_bad", SimNandFault::GoesBad, true, false, false},
    };
    SimNandFault& f = *out;
    f = SimNandFault{};
    // A block or page that the file leaves out stays at kAny, as with a program_fail that names
    // only its block.
    f.block = SimNandFault::kAny;
    f.page = SimNandFault::kAny;
    // Refuses a field that is known but belongs to another kind, such as "count" in an erase_fail.
    // "kind" itself is let through.
    auto allowOnly = [&](std::initializer_list<const char*> fields) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() != "kind" && std::find_if(fields.begin(), fields.end(), [&](const char* k) {
                                          return it.key() == k;
                                      }) == fields.end())
                Refuse(field + "." + it.key(), "not a field of the fault " + kind);
        }
    };
    // The two socket faults are handled before the table lookup, because they have no SimNandFault
    // kind and would be refused there as unknown.
    if (kind == "wrong_id") {
        allowOnly({"id"});
        if (!v.contains("id"))
            Refuse(field + ".id", "missing");
        const json& id = ArrayOf(v["id"], field + ".id");
        if (id.empty() || id.size() > 8)
            Refuse(field + ".id", "1 to 8 identifier bytes");
        // Cleared first, so the identifier is replaced rather than extended; with two wrong_id
        // entries the later one stays.
        socket->id.clear();
        for (size_t i = 0; i < id.size(); ++i)
            socket->id.push_back(static_cast<u8>(IntOf(id[i], field + ".id[" + std::to_string(i) + "]", 0, 255)));
        // False tells SocketOf not to add `out` to the fault list.
        return false;
    }
    if (kind == "no_answer") {
        allowOnly({});
        socket->silent = true;
        return false;
    }
    const Kind* k = nullptr;
    for (const Kind& e : kinds) {
        if (kind == e.name)
            k = &e;
    }
    // Comes before the field checks, so a misspelt kind is reported as such and `k` is set for
    // everything below.
    if (!k)
        Refuse(field + ".kind", "unknown fault \"" + kind +
                                    "\" (program_fail, erase_fail, bit_flips, stuck_busy, goes_bad, "
                                    "wrong_id, no_answer)");
    f.kind = k->kind;
    if (k->kind == SimNandFault::BitFlips)
        allowOnly({"block", "page", "count", "seed"});
    else if (k->kind == SimNandFault::ProgramFail)
        allowOnly({"block", "page"});
    else
        allowOnly({"block"});
    // A field that is not required becomes an empty string, which the test on its first character
    // skips. For bit_flips the three names are checked in the order block, page, count.
    for (const char* required : {k->block ? "block" : "", k->page ? "page" : "", k->count ? "count" : ""}) {
        if (*required && !v.contains(required))
            Refuse(field + "." + required, "missing");
    }
    // The range covers the blocks of all dies, so a block on the second die is given by its number
    // counted from the start of the first.
    if (v.contains("block"))
        f.block = static_cast<u32>(IntOf(v["block"], field + ".block", 0, g.blocks - 1));
    if (v.contains("page"))
        f.page = static_cast<u32>(IntOf(v["page"], field + ".page", 0, g.pages - 1));
    if (v.contains("count"))
        f.count = static_cast<u32>(IntOf(v["count"], field + ".count", 1, 64));
    if (v.contains("seed"))
        f.seed = static_cast<u32>(IntOf(v["seed"], field + ".seed", 0, 0xFFFFFFFFll));
    return true;
}

// Hex digits, two per byte ("00 3f" and "003F" alike).
std::vector<u8> HexOf(const json& v, const std::string& field)
{
    const std::string text = StringOf(v, field);
    std::string digits;
    // Blanks are dropped before the digits are paired, so they need not fall between bytes: "0
    // 03f" reads like "00 3f". Other white space, such as a tab, is refused.
    for (char c : text) {
        if (c == ' ')
            continue;
        // The cast matters because isxdigit is undefined for negative values, which a char outside
        // ASCII can have.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            Refuse(field, "not hex bytes (\"" + std::string(1, c) + "\")");
        digits += c;
    }
    // An empty text is refused as well, so a caller gets at least one byte.
    if (digits.empty() || digits.size() % 2)
        Refuse(field, "not hex bytes (an even number of hex digits, at least two)");
    std::vector<u8> out;
    // Takes two digits at a time in base 16; "003F" becomes the bytes 0x00 and 0x3F. The checks
    // above leave stoul nothing to throw on.
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads one patch of bytes inside a single page. "offset" may be left out and then counts as 0;
// the other fields are required.
SimJobPageBytes PageBytesOf(const json& v, const std::string& field, const Geometry& g)
{
    ObjectOf(v, field);
    KnownFields(v, field, {"block", "page", "offset", "hex"});
    for (const char* required : {"block", "page", "hex"}) {
        if (!v.contains(required))
            Refuse(field + "." + required, "missing");
    }
    SimJobPageBytes p;
    p.block = static_cast<u32>(IntOf(v["block"], field + ".block", 0, g.blocks - 1));
    p.page = static_cast<u32>(IntOf(v["page"], field + ".page", 0, g.pages - 1));
    p.offset = v.contains("offset") ? static_cast<u32>(IntOf(v["offset"], field + ".offset", 0, g.pageBytes - 1)) : 0;
    p.bytes = HexOf(v["hex"], field + ".hex");
    // `offset` has already been held below the page size, so the subtraction cannot wrap. In a
    // page of 2112 bytes, offset 2110 leaves room for two bytes, and three are refused.
    if (p.bytes.size() > g.pageBytes - p.offset)
        Refuse(field + ".hex", std::to_string(p.bytes.size()) + " bytes from byte " + std::to_string(p.offset) +
                                   " run past the page's " + std::to_string(g.pageBytes) + " bytes");
    return p;
}

// Fills one socket's set-up. Fields that are absent leave the socket as the caller set it up, and
// the lists are appended to, not replaced.
void SocketOf(const json& v, const std::string& field, const std::string& folder, const Geometry& g,
              SimJobSocket* s)
{
    ObjectOf(v, field);
    KnownFields(v, field, {"present", "bad_blocks", "load", "load_otp", "pages", "faults"});
    if (v.contains("present"))
        s->present = BoolOf(v["present"], field + ".present");
    if (v.contains("bad_blocks")) {
        const json& list = ArrayOf(v["bad_blocks"], field + ".bad_blocks");
        for (size_t i = 0; i < list.size(); ++i)
            s->badBlocks.push_back(static_cast<u32>(
                IntOf(list[i], field + ".bad_blocks[" + std::to_string(i) + "]", 0, g.blocks - 1)));
    }
    // The main dump must cover the blocks of all dies; the OTP dump below is checked on its own
    // against the OTP pages of all dies.
    if (v.contains("load"))
        DumpField(v["load"], field + ".load", folder, g.DumpBytes(), &s->load);
    if (v.contains("load_otp"))
        DumpField(v["load_otp"], field + ".load_otp", folder, g.OtpDumpBytes(), &s->loadOtp);
    if (v.contains("pages")) {
        const json& list = ArrayOf(v["pages"], field + ".pages");
        for (size_t i = 0; i < list.size(); ++i)
            s->pages.push_back(PageBytesOf(list[i], field + ".pages[" + std::to_string(i) + "]", g));
    }
    if (v.contains("faults")) {
        const json& list = ArrayOf(v["faults"], field + ".faults");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = field + ".faults[" + std::to_string(i) + "]";
            SimNandFault f;
            // Faults of the socket itself have been stored in `s` by the call and return false, so
            // only device faults reach the list.
            if (FaultOf(list[i], at, g, s, &f))
                s->faults.push_back(f);
        }
    }
}

// Takes a version number or one of the known names. The type decides which: the number 1 is a
// version, while the text "1" is looked up as a name.
void FpgaOf(const json& v, SimProgrammerConfig* p)
{
    if (v.is_number_integer()) {
        SimJobFpgaVersionSet(static_cast<u16>(IntOf(v, "fpga", 0, 0xFFFF)), p);
        return;
    }
    const std::string text = StringOf(v, "fpga");
    if (!SimJobFpgaFromName(text, p))
        Refuse("fpga", "\"" + text +
                           "\" is neither \"standard\", \"accelerated\", \"streaming\" nor a version "
                           "number from 0 to 0xFFFF");
}

// Both limits are u32, so a value that passes the check fits the cast.
u32 U32Of(const json& v, const std::string& field, u32 lo, u32 hi)
{
    return static_cast<u32>(IntOf(v, field, lo, hi));
}

// Starts from the defaults of SimJobDevice, overwrites what the file gives and lets
// JobDevice::Build judge the result as a whole. The config is touched only after Build has
// succeeded.
void DeviceOf(const json& v, SimJobConfig* cfg)
{
    ObjectOf(v, "device");
    KnownFields(v, "device", {"blocks", "pages_per_block", "main_bytes", "spare_bytes", "bus_width",
                              "max_bad_blocks", "otp_pages", "dies", "id", "mark"});
    SimJobDevice d;
    // Pairs each JSON name with the member it fills, so a further number needs one more row here
    // and its name in KnownFields above.
    const struct {
        const char* name;
        u32* value;
    } numbers[] = {{"blocks", &d.blocks},           {"pages_per_block", &d.pagesPerBlock},
                   {"main_bytes", &d.mainBytes},    {"spare_bytes", &d.spareBytes},
                   {"bus_width", &d.busWidth},      {"max_bad_blocks", &d.maxBadBlocks},
                   {"otp_pages", &d.otpPages},      {"dies", &d.dies}};
    for (const auto& n : numbers) {
        // Any u32 passes at this point; whether the numbers make a device is left to Build.
        if (v.contains(n.name))
            *n.value = U32Of(v[n.name], std::string("device.") + n.name, 0, 0xFFFFFFFFu);
    }
    if (v.contains("id")) {
        const json& id = ArrayOf(v["id"], "device.id");
        // The default identifier is dropped, so the list in the file replaces it instead of being
        // added to it.
        d.id.clear();
        for (size_t i = 0; i < id.size(); ++i)
            d.id.push_back(static_cast<u8>(U32Of(id[i], "device.id[" + std::to_string(i) + "]", 0, 255)));
    }
    if (v.contains("mark")) {
        const json& mark = ObjectOf(v["mark"], "device.mark");
        KnownFields(mark, "device.mark", {"spare_word", "pages"});
        if (mark.contains("spare_word"))
            d.markSpareWord = U32Of(mark["spare_word"], "device.mark.spare_word", 0, 0xFFFF);
        if (mark.contains("pages")) {
            const json& pages = ArrayOf(mark["pages"], "device.mark.pages");
            // As with the identifier, the given pages replace the default ones.
            d.markPages.clear();
            for (size_t i = 0; i < pages.size(); ++i)
                d.markPages.push_back(U32Of(pages[i], "device.mark.pages[" + std::to_string(i) + "]", 0, 0xFFFF));
        }
    }
    JobDevice built;
    SimJobDeviceError e;
    // Build names the member at fault without its parent, so "device." is put in front to match
    // the path in the file.
    if (!JobDevice::Build(d, &built, &e))
        Refuse("device." + e.field, e.message);
    // Both forms are kept: the description from the file and the simulator's geometry built from
    // it. Read takes its limits from the second one.
    cfg->device = d;
    cfg->programmer.device = built.sim;
}

// Applies the whole document to the config, throwing Refused at the first field that fails. Fields
// that are absent keep the values `cfg` came with.
void Read(const json& job, const std::string& folder, SimJobConfig* cfg)
{
    ObjectOf(job, "job");
    KnownFields(job, "", {"image", "device", "options", "text_options", "job_options", "strings", "work_space",
                          "refuse_allocation", "fpga", "sockets", "operations", "select", "window_blocks",
                          "transfer_mode"});
    // Must come before the geometry below, or the later checks would use the device the config
    // held before.
    if (job.contains("device"))
        DeviceOf(job["device"], cfg);
    // Sizes are held in words, so they are multiplied by the bytes per word: 1024 main and 32
    // spare words on a 16-bit bus give 1056 * 2 = 2112 bytes per page.
    const SimNandConfig& d = cfg->programmer.device;
    const Geometry g{d.blocks * d.dies, d.pagesPerBlock, (d.mainWords + d.spareWords) * (d.busWidth / 8),
                     d.otpPages, d.dies};

    // A list in the file replaces the configured operations, and an empty list leaves none.
    if (job.contains("operations")) {
        const json& list = ArrayOf(job["operations"], "operations");
        cfg->operations.clear();
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string field = "operations[" + std::to_string(i) + "]";
            const std::string name = StringOf(list[i], field);
            SimJobOp op;
            if (!SimJobOpFromName(name, &op))
                Refuse(field, "unknown operation \"" + name +
                                  "\" (initialize, powerup, idcheck, erase, blankcheck, program, verify, "
                                  "read, protect, powerdown)");
            cfg->operations.push_back(op);
        }
    }

    // Looks at the final list, so a job that relies on the configured operations needs an image
    // too if they program or verify.
    const bool needsImage = std::any_of(cfg->operations.begin(), cfg->operations.end(), [](SimJobOp op) {
        return op == SimJobOp::Program || op == SimJobOp::Verify;
    });
    if (job.contains("image")) {
        const std::string path = Resolve(folder, StringOf(job["image"], "image"));
        const long long size = FileSize("image", path);
        // An upper limit only: a shorter image is accepted, unlike the dumps, which must match in
        // size.
        const u64 device = g.DumpBytes() + static_cast<u64>(g.otpPages) * g.pageBytes;
        if (static_cast<u64>(size) > device)
            Refuse("image", path + " holds " + std::to_string(size) + " bytes, more than the device's " +
                                std::to_string(device));
        // read window by window as the job runs, not held in memory
        std::ifstream in(path, std::ios::binary);
        // The stream is opened just to learn now, and not in the middle of the job, that the file
        // can be read.
        if (!in)
            Refuse("image", "cannot read " + path);
        cfg->imageFile = path;
    } else if (needsImage) {
        Refuse("image", "missing (the job programs or verifies)");
    }

    // Accepts a value in its signed or unsigned spelling: -1 and 4294967295 both end up as the s32
    // -1, because the cast through u32 keeps the low 32 bits.
    if (job.contains("options")) {
        const json& options = ObjectOf(job["options"], "options");
        for (auto it = options.begin(); it != options.end(); ++it)
            cfg->options[it.key()] = static_cast<s32>(static_cast<u32>(
                IntOf(it.value(), "options." + it.key(), std::numeric_limits<s32>::min(), 0xFFFFFFFFll)));
    }
    if (job.contains("text_options")) {
        const json& options = ObjectOf(job["text_options"], "text_options");
        for (auto it = options.begin(); it != options.end(); ++it) {
            const std::string field = "text_options." + it.key();
            // The object form gives raw bytes, which allows values that JSON text cannot carry,
            // since that has to be valid UTF-8.
            if (it.value().is_object()) {
                KnownFields(it.value(), field, {"hex"});
                if (!it.value().contains("hex"))
                    Refuse(field + ".hex", "missing");
                const std::vector<u8> bytes = HexOf(it.value()["hex"], field + ".hex");
                // Built from iterators, so a zero byte inside the value does not end the string.
                cfg->textOptions[it.key()] = std::string(bytes.begin(), bytes.end());
            } else if (it.value().is_string()) {
                cfg->textOptions[it.key()] = it.value().get<std::string>();
            } else {
                Refuse(field, "wrong type (expected a text, or {\"hex\": bytes})");
            }
        }
    }
    if (job.contains("job_options")) {
        const json& options = ObjectOf(job["job_options"], "job_options");
        for (auto it = options.begin(); it != options.end(); ++it) {
            u32 id = 0;
            // "1" and "01" name the same option; the object is walked in key order, so the value
            // under "1" stays.
            if (!DecimalKey(it.key(), &id) || id > 0x7FFFFFFF)
                Refuse("job_options." + it.key(), "not a job option number (0, 1, 2 ...)");
            cfg->jobOptions[static_cast<int>(id)] = static_cast<int>(
                IntOf(it.value(), "job_options." + it.key(), std::numeric_limits<s32>::min(),
                      std::numeric_limits<s32>::max()));
        }
    }
    if (job.contains("work_space"))
        cfg->workSpace = U32Of(job["work_space"], "work_space", 0, 0x40000000);
    if (job.contains("refuse_allocation"))
        cfg->refuseAllocation = U32Of(job["refuse_allocation"], "refuse_allocation", 1, 0xFFFFFFFFu);
    if (job.contains("strings")) {
        const json& strings = ObjectOf(job["strings"], "strings");
        for (auto it = strings.begin(); it != strings.end(); ++it) {
            u32 index = 0;
            if (!DecimalKey(it.key(), &index))
                Refuse("strings." + it.key(), "not a string index (0, 1, 2 ...)");
            cfg->strings[static_cast<int>(index)] = StringOf(it.value(), "strings." + it.key());
        }
    }
    if (job.contains("fpga"))
        FpgaOf(job["fpga"], &cfg->programmer);
    if (job.contains("sockets")) {
        const json& sockets = ObjectOf(job["sockets"], "sockets");
        for (auto it = sockets.begin(); it != sockets.end(); ++it) {
            u32 n = 0;
            // One character is required, which refuses "01": otherwise two keys could describe the
            // same socket and their lists would be mixed.
            if (!DecimalKey(it.key(), &n) || n < 1 || n > 4 || it.key().size() != 1)
                Refuse("sockets." + it.key(), "socket number outside 1 to 4");
            // Sockets are numbered from 1 in the file and from 0 in the array.
            SocketOf(it.value(), "sockets." + it.key(), folder, g, &cfg->sockets[n - 1]);
        }
    }
    // Each pair holds the first and last number of a range; a single block is written as [5, 5].
    // The configured selection is replaced only when all pairs have passed.
    if (job.contains("select")) {
        const json& list = ArrayOf(job["select"], "select");
        std::vector<SimSectorRange> ranges;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string field = "select[" + std::to_string(i) + "]";
            const json& r = ArrayOf(list[i], field);
            if (r.size() != 2)
                Refuse(field, "wrong type (expected [first, last])");
            const u32 first = static_cast<u32>(IntOf(r[0], field + "[0]", 0, g.Sectors() - 1));
            const u32 last = static_cast<u32>(IntOf(r[1], field + "[1]", 0, g.Sectors() - 1));
            if (first > last)
                Refuse(field, "first block after last block");
            ranges.push_back(SimSectorRange{first, last});
        }
        cfg->select = ranges;
    }
    if (job.contains("window_blocks"))
        cfg->windowBlocks = static_cast<u32>(IntOf(job["window_blocks"], "window_blocks", 1, 65536));
    if (job.contains("transfer_mode")) {
        // The host's transfer modes: 1, and 4 that allows the streaming path.
        const s64 mode = IntOf(job["transfer_mode"], "transfer_mode", 0, 0xFFFFFFFFll);
        // The wide range above lets a small wrong number such as 2 reach this message, which names
        // the valid modes.
        if (mode != 1 && mode != 4)
            Refuse("transfer_mode", std::to_string(mode) + " is not a transfer mode of the host (1, or 4 for the streaming path)");
        cfg->transferMode = static_cast<u32>(mode);
    }
}

} // namespace

// Works in two stages with their own handlers: reading and parsing, where most errors concern the
// whole file and carry no field, and then Read, whose refusals name the field.
bool JobFileRead(const std::string& path, SimJobConfig* cfg, JobFileError* error)
{
    // Checked before opening, because on POSIX systems a folder can be opened for reading and
    // fails only at the first read.
    struct stat st{};
    const char* unreadable = stat(path.c_str(), &st) != 0 ? "no such file"
                             : S_ISDIR(st.st_mode)        ? "a folder, not a job file"
                             : !S_ISREG(st.st_mode)       ? "not a regular file"
                                                          : nullptr;
    if (unreadable) {
        *error = JobFileError{"", unreadable};
        return false;
    }
    json job;
    try {
        std::ifstream in(path, std::ios::binary);
        std::string text;
        if (in)
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A failed open sets the fail state without end of file, which separates it from a file
        // that is merely empty; the empty one goes on and fails in the parser.
        if (!in && !in.eof())
            Refuse("", "cannot read the job file");
        job = json::parse(text);
    } catch (const Refused& r) {
        *error = JobFileError{r.field, r.message};
        return false;
    } catch (const json::parse_error& e) {
        *error = JobFileError{"", std::string("not a JSON file: ") + e.what()};
        return false;
    } catch (const std::exception& e) {
        *error = JobFileError{"", std::string("cannot read the job file: ") + e.what()};
        return false;
    }
    // A path without a slash gives an empty folder, and Resolve then leaves relative paths alone.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    try {
        Read(job, folder, cfg);
    } catch (const Refused& r) {
        *error = JobFileError{r.field, r.message};
        return false;
    }
    return true;
}
