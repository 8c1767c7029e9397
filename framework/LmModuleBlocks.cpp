/*
 * Defines two constant data blocks: a configuration block with a small header and a settings text,
 * and a signature block with a title and lines about the build. The signature is composed by
 * constexpr helpers that take a write position and return the next one, so each step continues
 * where the last ended. Static assertions tie the text length, block size and digest length to
 * fixed values, so an edit that changes one of them stops the build.
 */
#include "framework/LmModuleBlocks.h"

#include "framework/BuildDate.h"
#include "framework/ModuleDigest.h"

namespace {

#define LM_IDENTITY "NANDLM01"

#define LM_CONFIG_TEXT \
    "OSE_LM_IDENTITY=" LM_IDENTITY "\n" \
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n" \
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n" \
    "OSE_LM_POOL_SIZE=0x8000\n" \
    "OSE_LM_SUPERVISOR_MODE=YES\n" \
    "OSE_LM_MAIN_NAME=" LM_IDENTITY "\n" \
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n" \
    "OSE_LM_MAIN_PRIORITY=20\n"

// Leaves out the terminating zero, which is not part of the length stored in the header.
constexpr u32 kConfigTextLength = sizeof LM_CONFIG_TEXT - 1;
static_assert(kConfigTextLength == 270, "configuration text length");

#if defined(__clang__)
#define LM_COMPILER "Clang " __clang_version__
#elif defined(__GNUC__)
#define LM_COMPILER "GCC " __VERSION__
#else
#define LM_COMPILER "C++"
#endif

constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};
// Three letters per month, so month m starts at 3 * m: "Apr" is found at 9, which is month 3
// counting from 0.
constexpr const char kMonthAbbrev[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Stops one byte short of the block's end, so the last byte stays zero and the text remains
// terminated. Text that does not fit is cut silently.
constexpr size_t Append(LmSignatureBlock& b, size_t at, const char* text)
{
    while (*text && at < kLmSignatureBlockSize - 1)
        b.bytes[at++] = *text++;
    return at;
}

constexpr size_t AppendChars(LmSignatureBlock& b, size_t at, const char* text, size_t n)
{
    for (size_t i = 0; i < n && at < kLmSignatureBlockSize - 1; ++i)
        b.bytes[at++] = text[i];
    return at;
}

// "Apr  6 2017" and "02:41:47" become "April 6 2017 02:41:47".
constexpr size_t AppendBuildDate(LmSignatureBlock& b, size_t at, const char* date,
                                 const char* time)
{
    // A date with an unknown month abbreviation falls back to January.
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (kMonthAbbrev[3 * m] == date[0] && kMonthAbbrev[3 * m + 1] == date[1] &&
            kMonthAbbrev[3 * m + 2] == date[2])
            month = m;
    }
    at = Append(b, at, kMonths[month]);
    at = Append(b, at, " ");
    // The compiler's date format pads a one-digit day with a space. In "Apr  6 2017" position 4 is
    // blank and skipped, position 5 gives "6" and positions 7 to 10 give the year.
    if (date[4] != ' ')
        at = AppendChars(b, at, date + 4, 1);
    at = AppendChars(b, at, date + 5, 1);
    at = Append(b, at, " ");
    at = AppendChars(b, at, date + 7, 4);
    at = Append(b, at, " ");
    return Append(b, at, time);
}

constexpr LmSignatureBlock MakeSignature()
{
    // Zero-filling supplies the terminators and the padding that the append helpers do not write.
    LmSignatureBlock b{};
    Append(b, 0, "Morvinel Corporation Algorithm");
    // The text starts at a fixed offset, whatever the title's length: the 30-character title
    // leaves bytes 30 to 39 zero.
    size_t at = kLmSignatureTitleSize;
    at = Append(b, at, "OS=OSE 4.3.1\n");
    at = Append(b, at, "Compiler=" LM_COMPILER "\n");
    at = Append(b, at, "Builddate=");
    at = AppendBuildDate(b, at, LM_BUILD_DATE, LM_BUILD_TIME);
    at = Append(b, at, "\n");
    at = Append(b, at, "Encryption=1\n");
    Append(b, at, "Signature=" LM_MODULE_DIGEST);
    return b;
}

// Checked only where pointers have 4 bytes, because a wider self pointer changes the block's size
// on the host.
static_assert(sizeof(void*) != 4 || sizeof(LmConfigBlock) == kLmConfigBlockSize,
              "configuration block of 4164 bytes on the target");
static_assert(sizeof(LM_MODULE_DIGEST) - 1 == 58, "digest of 58 hex digits");

} // namespace

// The attribute keeps the block in the image although no code refers to it. The length is split by
// shifts so that its byte order does not depend on the compiling machine: 270 is stored as 00 00
// 01 0E.
__attribute__((used)) const LmConfigBlock lmConfigBlock = {
    {0x2B, 0xAD, 0x4A, 0xDA},
    {0x00, 0x00, 0x10, 0x00},
    {static_cast<u8>(kConfigTextLength >> 24), static_cast<u8>(kConfigTextLength >> 16),
     static_cast<u8>(kConfigTextLength >> 8), static_cast<u8>(kConfigTextLength)},
    &lmConfigBlock,
    "OSE load module",
    LM_CONFIG_TEXT,
};

__attribute__((used)) const LmSignatureBlock lmAlgSignature = MakeSignature();
