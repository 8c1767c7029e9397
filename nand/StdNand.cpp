/*
 * Sets up a NAND algorithm for a group of sockets and provides the bus operations its page and
 * block work rests on. The constructors store geometry and defaults; Initialize then allocates
 * host buffers, starts the hardware API, builds the bad-block scheme and reads the job options, in
 * an order where later steps use earlier results. On the bus, BlockNumTranslate turns an image
 * block into a device and die block for each socket, BlkAddSet sends command and address, and
 * BusyWait polls status and hands failures to MisCompare. SwitchToDie selects a die by changing
 * m_pinCE and freezing sockets that do not need it; m_DisabledSocketMask remembers those sockets
 * for SetDutsState and MisCompare.
 */
#include "nand/StdNand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/LM_Phapi.h"
#include "nand/StdNandOps.h"
#include "platform/Clock.h"
#include "platform/RegAccess.h"

namespace {

const char kFile[] = "StdNand.cpp";

// Adapters whose socket adapter the algorithm knows (pins driven through the FPGA).
const u32 kKnownAdapters[] = {54,  55,  81,  84,  85,  94,  132, 154,  170,  292,  301,  327,  402,
                              426, 507, 646, 674, 698, 718, 734, 812, 899, 2125, 2174, 2359, 2506};

constexpr u32 kAdapterQ708 = 54;

// DEVPARMS bits.
constexpr u32 kR1MarkPositionGiven = 0x8000;   // reserved1: low 15 bits are the position
// BlkAddSet raises and lowers chip enable between the command and the first address cycle when
// this is set.
constexpr u32 kR2CePulseAfterCmd = 1u << 16;   // reserved2
// External interrupts are masked around each single address cycle, not around the whole sequence.
constexpr u32 kR2AddrIrqOff = 1u << 8;
constexpr u32 kR2FfBeforeDutState = 1u << 5;
// Bits 20 to 22 of reserved2 then hold the number of the ready bit; without this flag
// kDefaultReadyMask applies.
constexpr u32 kR2ReadyBitGiven = 1u << 23;
// Acts in BlkAddSet on command 0x80; kR3ResetBeforeRead does the same for 0x00 and 0x30.
constexpr u32 kR3ResetBeforeProgram = 1u << 0; // reserved3
constexpr u32 kR3ResetBeforeRead = 1u << 2;
// Block numbers on the bus then count from the first block of the die instead of from the start of
// the device.
constexpr u32 kR4SubtractDieStart = 1u << 12; // reserved4
// Those shared with the page operations.
using nandops::kR2ReadConfirm;
using nandops::kR4ForceStd;
using nandops::kR4StatusAgain;
using nandops::kR4ZeroMarkOnly;

const char kOptMaxBad[] = "BB: max allowed";
const char kOptMarkPos[] = "BB: mark position";
const char kOptMarkMask[] = "BB: mark mask";
const char kOptCheckMarks[] = "Check BB Marker In DataFile";
const char kOptBitsPage[] = "Error bits allowed in one page";
const char kOptBitsChip[] = "Error bits allowed per chip";
const char kOptForceOtpBc[] = "Force OTP Blank Check";
using nandops::kOptBBType;
const char kOptFill00[] = "Fill00 to Initial BB";
const char kOptVerifyAfter[] = "Verify After Programming";
const char kOptVerifyLevel[] = "Verify Level";
const char kOptSkipFree[] = "Skip Free Pages";
const char kOptSkipLast[] = "Skip Last Free Space";
const char kOptBBDetect[] = "bad block detection";
const char kOptNoSafetyId[] = "forcely close safety ID check";
const char kOptHwEcc[] = "Hardware ECC";
const char kOptNoQv[] = "Disable Swift-Tide";
const char kOptExtraIds[] = "extra ID: check extra IDs";

// Mark code of a mark-word kind (first: 2, second: 1) compared with `mask`; 0 when the
// mask has no code.
u16 MarkCode(u16 mask, bool secondKind)
{
    u16 code;
    switch (mask) {
    case 0x0000: code = 2; break;
    case 0xFF00: code = 4; break;
    case 0x00FF: code = 6; break;
    // InitMarkOptions takes 0 as the sign to leave the small-page list as it is.
    default: return 0;
    }
    // First-kind codes are even and the matching second-kind code is one lower: mask 0xFF00 gives
    // 4 and 3. InitMarkOptions relies on this pairing when it recodes the list.
    return secondKind ? static_cast<u16>(code - 1) : code;
}

} // namespace

// One value for every StdNand object, not a member. InitQvSwitch sets it, and IsSupported then
// answers false to the Swift-Tide query.
bool bDisable_QV = false;

// Mark codes indexed by spare word; by default word 0 carries code 2. InitMarkOptions edits the
// array in place, so a new position or mask applies to every object that uses it.
u16 default_BBmark_16bitsmallpage[kSmallPageMarkEntries] = {2, 0, 0, 0, 0, 0, 15};

// ---- construction ----

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* g,
                 bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors), m_bUse8BitBadBlockMarking(use8BitMarking)
{
    m_algo_type = ALGO_TYPE_KIND5;
    m_api_type = PROG_API_TYPE_FLASH;
    m_DevBlocks = g->m_DevBlocks;
    m_BlocksToProgram = g->blocks_to_program;
    m_PagesPerBlock = g->pages_per_block;
    m_BlkBadMax = g->m_BlkBadMax;
    m_MainWords = g->main_words;
    m_SpareWords = g->spare_words;
    m_AleStyle = g->m_AleStyle;
    m_read_timeout = g->m_read_timeout;
    m_PollLimit = g->poll_limit;
    // StdNandParams carries no pins, so this constructor uses the fixed pin names.
    m_pinCE = PIN_NAND_CE;
    // Must be stored before CtorInit, which derives the mark defaults and the page size in bytes
    // from it.
    m_DataWidth = parms->data_width;
    CtorInit();
    // CtorInit has just set this flag from the adapter list. The fixed control pins are assigned
    // only for those adapters.
    if (!m_bKnownAdapter) {
        ErrorReport(552, __LINE__, "Obsolete ctor used; please use Parameterset with Pins");
        return;
    }
    m_pinCtl[0] = PIN_NAND_WE;
    m_pinCtl[1] = PIN_NAND_OE;
    m_pinCtl[2] = PIN_NAND_ALE;
    m_pinCtl[3] = PIN_NAND_CLE;
    m_pinSE = PIN_NAND_SE;
}

// The shorter overloads pass null for what they lack. With a null die table, InitDieTable later
// builds a table of one die.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* g,
                 u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
    : StdNand(parms, pins, sectors, g, nullptr, nullptr, v1, v2, v3, v4, v5, use8BitMarking)
{
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* g,
                 NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
    : StdNand(parms, pins, sectors, g, otp, nullptr, v1, v2, v3, v4, v5, use8BitMarking)
{
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* g,
                 NAND_OTP_Info* otp, NandDieInfo* dies, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
                 bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors)
{
    CtorWithPins(ALGO_TYPE_KIND5, *g, otp, dies, v1, v2, v3, v4, v5, use8BitMarking);
}

// Works on sector groups and 64-bit bounds, and lets the caller choose the algorithm type that the
// other constructors fix.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* g,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                 ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3, u64 v4, u64 v5,
                 bool use8BitMarking)
    : FlashAlg64(parms, pins, groups, parms64)
{
    CtorWithPins(algoType, *g, otp, dies, v1, v2, v3, v4, v5, use8BitMarking);
}

// Common body of the constructors that take pins. Geometry and data width have to be in place
// before CtorInit runs, because it computes page sizes and mark defaults from them.
void StdNand::CtorWithPins(u32 algoType, const StdNandParamsPins& g, NAND_OTP_Info* otp,
                           NandDieInfo* dies, u64 v1, u64 v2, u64 v3, u64 v4, u64 v5,
                           bool use8BitMarking)
{
    m_algo_type = algoType;
    m_api_type = PROG_API_TYPE_FLASH;
    // The five values arrive as die start, die image start, die end, die image end and device
    // size, which is not the order of these assignments.
    m_DieStart = v1;
    m_DieImageStart = v2;
    m_DeviceMaxSize = v5;
    m_DieEnd = v3;
    m_DieImageEnd = v4;
    // Only the pointers to the OTP list and die table are kept, so both must stay valid for the
    // life of the object. The destructor does not free them.
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_bUse8BitBadBlockMarking = use8BitMarking;
    SetGeometry(g);
    m_DataWidth = m_devparms_p->data_width;
    CtorInit();
    if (m_devparms_p->adapter_id == kAdapterQ708 && m_pinSE != PIN_NAND_SE)
        ErrorReport(552, __LINE__, "m_pinSE must be A9 on adapter Q708");
}

void StdNand::SetGeometry(const StdNandParamsPins& g)
{
    m_DevBlocks = g.m_DevBlocks;
    m_BlocksToProgram = g.blocks_to_program;
    m_PagesPerBlock = g.pages_per_block;
    m_BlkBadMax = g.m_BlkBadMax;
    m_MainWords = g.main_words;
    m_SpareWords = g.spare_words;
    m_AleStyle = g.m_AleStyle;
    m_read_timeout = g.m_read_timeout;
    m_PollLimit = g.poll_limit;
    // The index is the role: 0 is WE, 1 is OE, 2 is ALE, 3 is CLE. InitFpgaAndPins passes them on
    // by index, so the order must not change.
    m_pinCtl[0] = static_cast<PIN_NAME_E>(g.ctl_pin_1);
    m_pinCtl[1] = static_cast<PIN_NAME_E>(g.ctl_pin_2);
    m_pinCtl[2] = static_cast<PIN_NAME_E>(g.ctl_pin_3);
    m_pinCtl[3] = static_cast<PIN_NAME_E>(g.ctl_pin_4);
    m_pinCE = static_cast<PIN_NAME_E>(g.pin_ce);
    m_pinSE = static_cast<PIN_NAME_E>(g.m_pinSE);
    // The string is not copied; it must still exist when Initialize hands it to
    // BadBlockMgr::Construct.
    m_SchemeSelector = g.scheme_option_name;
    m_StartBlock = g.start_block;
    // Flags of 0x0300 give 3 wait states; the low byte is not used here.
    m_SMWaitStates = (g.flags >> 8) & 0xFF;
}

// Sets defaults from geometry and DEVPARMS only. Job options are read later, in Initialize, and
// may replace several of these values.
void StdNand::CtorInit()
{
    fc_printf("StdNand CtorInit\n");
    // The flag shares the word with the algorithm type, which is why AlgoTypeGet returns the low
    // 16 bits only.
    m_algo_type |= kAlgoTypePoolFlag;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_bSkipFreePages = false;
    m_bSkipLastFreeSpace = false;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BadBlockDetection = 0;
    m_pPreProgFlags = nullptr;
    m_OnChipECCState = 0xF0;
    m_bSafetyIDCheckOff = false;

    // A position given in DEVPARMS wins over the defaults by bus width: 0x8006 has bit 15 set and
    // puts the mark at spare word 6. Without bit 15 the low bits are ignored.
    const u32 r1 = m_devparms_p->reserved1;
    if (r1 & kR1MarkPositionGiven) {
        m_BadBlkmarkOffset = r1 & 0x7FFF;
        m_DefaultMarkMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_DefaultMarkMask = 0xFF00;
        m_BadBlkmarkOffset = 5;
    } else if (m_bUse8BitBadBlockMarking) {
        m_DefaultMarkMask = 0;
        m_BadBlkmarkOffset = 2;
    } else {
        m_DefaultMarkMask = 0;
        m_BadBlkmarkOffset = 0;
    }
    // Keeps the position that belongs to the device. A bad-block scheme may later move
    // m_BadBlkmarkOffset alone, while the mark position option changes both.
    m_DeviceMarkOffset = m_BadBlkmarkOffset;

    m_bResetBeforeProgram = (m_devparms_p->reserved3 & kR3ResetBeforeProgram) != 0;
    m_bResetBeforeRead = (m_devparms_p->reserved3 & kR3ResetBeforeRead) != 0;

    // The result matters beyond construction: it goes to the hardware API, and SetDutsState
    // touches chip enable only when it is true.
    m_bKnownAdapter = false;
    for (u32 id : kKnownAdapters)
        if (m_devparms_p->adapter_id == id)
            m_bKnownAdapter = true;

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrorBitsAllowedInOnePage = 0;
    m_JobErrorBitsAllowedInOnePage = 0;
    m_ErrorBitsAllowedPerChip = kDefaultErrorBitsPerChip;
    // The trailing parentheses zero the arrays, so each socket starts with a count of 0 and a null
    // list.
    m_pBlocksToMarkBadCount.reset(new int[kSockets]());
    m_pBlocksToMarkBadList.reset(new u32*[kSockets]());
    m_PageWords = m_MainWords + m_SpareWords;
    // Multiplying before dividing keeps the result exact: 1024 main and 32 spare words on a 16-bit
    // bus give 1056 * 16 / 8 = 2112 bytes.
    m_PageBytes = m_PageWords * m_DataWidth / 8;

    m_VerifyStep = 1;
    m_bSchemeReady = false;
    m_bVerifyAfterProgramming = false;
    m_bCheckImageBBMark = true;
    m_ReadyMask = kDefaultReadyMask;
    m_BadBlockHandlingType = 1;
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParams* g, bool use8BitMarking)
{
    return PoolNew<StdNand>(parms, pins, sectors, g, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* g, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5,
                            bool use8BitMarking)
{
    return PoolNew<StdNand>(parms, pins, sectors, g, v1, v2, v3, v4, v5, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* g, NAND_OTP_Info* otp, u32 v1, u32 v2, u32 v3,
                            u32 v4, u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand>(parms, pins, sectors, g, otp, v1, v2, v3, v4, v5, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                            StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                            u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, bool use8BitMarking)
{
    return PoolNew<StdNand>(parms, pins, sectors, g, otp, dies, v1, v2, v3, v4, v5,
                            use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                            StdNandParamsPins* g, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 v1, u64 v2, u64 v3,
                            u64 v4, u64 v5, bool use8BitMarking)
{
    return PoolNew<StdNand>(parms, pins, groups, g, otp, dies, parms64, algoType, v1, v2, v3, v4,
                            v5, use8BitMarking);
}

// Releases the helper objects first and the host buffers after them. The buffers go back through
// m_flashapi_p, so the host API has to outlive this object.
StdNand::~StdNand()
{
    fc_printf("StdNand dtor\n");
    // Either helper may be null if Initialize was not run or stopped early, and both are released
    // with DeleteObj rather than delete.
    if (m_pNandAPI) {
        m_pNandAPI->DeleteObj();
        m_pNandAPI = nullptr;
    }
    if (m_bb_mgr_p) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    FreeHostBuffer(m_PrimaryBadBlockInfo_p);
    m_PrimaryBadBlockInfo_p = nullptr;
    FreeHostBuffer(m_SecondaryBadBlockInfo_p);
    m_SecondaryBadBlockInfo_p = nullptr;
    FreeHostBuffer(m_BlankPage_p);
    m_BlankPage_p = nullptr;
    FreeHostBuffer(m_pPageFreeStatus);
    m_pPageFreeStatus = nullptr;
    FreeHostBuffer(m_pBlockLastFreeSpaceBgnPage);
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    FreeHostBuffer(m_pPreProgFlags);
    m_pPreProgFlags = nullptr;
    FreeHostBuffer(m_pKnownBadBlockInfo_p);
    m_pKnownBadBlockInfo_p = nullptr;
    // The list belongs to whoever constructed the object, so only the pointer is dropped.
    m_pOTPInfo = nullptr;
    m_pBlocksToMarkBadCount.reset();
    m_pBlocksToMarkBadList.reset();
    // In this case m_pDieInfo points into the table freed on the next line.
    if (m_OwnDieInfo)
        m_pDieInfo = nullptr;
    m_OwnDieInfo.reset();
}

// ---- reports and options ----

void StdNand::ErrorReport(u32 code, u16 line, const char* message)
{
    // Errors can occur before a host API object is attached; they are then thrown through LM_Phapi
    // instead.
    if (m_flashapi_p)
        m_flashapi_p->ErrorRaise(code, line, kFile, message);
    else
        LM_Phapi::ExceptionThrow(code, line, kFile, message);
}

void StdNand::EventLog(const char* format, ...)
{
    // Longer messages are cut to 511 characters by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Post2EvtLog(text);
}

bool StdNand::OptionGet(const char* name, s32* value)
{
    // False covers both a missing host API and an option the host does not report. Callers set the
    // value to 0 first, so they never act on a leftover from the option before.
    return m_flashapi_p && m_flashapi_p->SpecialFeatureGet(name, value) != 0;
}

int StdNand::NotBuilt(u16 line)
{
    ErrorReport(33, line, nullptr);
    return 2;
}

// Allocates only when the pointer is null, so a repeated Initialize reuses the buffer. The size of
// a reused buffer is not compared, and the content is not cleared; callers fill it themselves. The
// host API pointer must be set.
bool StdNand::AllocHostBuffer(u8** buffer, u32 size, const char* message, u16 line)
{
    if (!*buffer)
        *buffer = static_cast<u8*>(m_flashapi_p->MemAlloc(size));
    if (!*buffer) {
        ErrorReport(553, line, message);
        return false;
    }
    return true;
}

// Accepts null. The pointer comes by value, so the caller has to clear its own copy to avoid a
// second release.
void StdNand::FreeHostBuffer(void* buffer)
{
    if (buffer && m_flashapi_p)
        m_flashapi_p->MemFree(buffer);
}

// ---- Initialize ----

void StdNand::Initialize()
{
    fc_printf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    // Without a host API there is neither memory nor options, so the object stays uninitialized
    // and no error is raised.
    if (!m_flashapi_p)
        return;

    // Both bad-block tables take one byte per device block, so they are sized by m_DevBlocks and
    // not by the smaller image.
    if (!AllocHostBuffer(&m_PrimaryBadBlockInfo_p, m_DevBlocks,
                         "No enough memory m_PrimaryBadBlockInfo_p", __LINE__))
        return;
    if (!AllocHostBuffer(&m_SecondaryBadBlockInfo_p, m_DevBlocks,
                         "No enough memory m_SecondaryBadBlockInfo_p", __LINE__))
        return;
    // The scans only set bits: start from no bad block.
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

    FlashAlg64::Initialize();

    // The API object is created once and kept, but its Initialize runs every time; any nonzero
    // result counts as failure.
    if (!m_pNandAPI)
        m_pNandAPI = NANDHardwareAPI::CreateObj();
    if (!m_pNandAPI || m_pNandAPI->Initialize(m_flashapi_p, m_bKnownAdapter) != 0) {
        ErrorReport(552, __LINE__, "NandAPI initialize failed");
        return;
    }

    // Has to come before the scheme is built: the bad-block limit it may change goes into the
    // scheme's parameters, and the scheme may in turn override the mark position.
    if (!InitMarkOptions())
        return;

    const u32 delayCode = (m_devparms_p->reserved3 >> 8) & 0xF;
    // The delay roughly doubles with each code: 1 gives 50 microseconds, 2 gives 150, 3 gives 350,
    // and 0 gives none. InitFpgaAndPins copies it to the state machine, so it is computed first.
    m_uSdelayBusyPoll = delayCode ? 50u * ((1u << delayCode) - 1u) : 0u;
    fc_printf("m_uSdelayBusyPoll = #%d(uS)\n", m_uSdelayBusyPoll);

    InitFpgaAndPins();

    BadBlockMgr::GetAllBBSchemes();
    // An existing scheme is kept when Initialize runs again; m_bSchemeReady then still holds from
    // the first run.
    if (!m_bb_mgr_p) {
        BB_SCHEME_PARAMS params;
        params.dev_blocks = m_DevBlocks;
        params.image_blocks = m_BlocksToProgram;
        params.pages_per_block = m_PagesPerBlock;
        params.max_bad_blocks = m_BlkBadMax;
        params.main_words = m_MainWords;
        params.spare_words = m_SpareWords;
        params.prog_api = m_flashapi_p;
        params.bus_width = m_DataWidth;
        // The class holds these bounds in 64 bits but the scheme takes 32, so they must fit in 32
        // bits.
        params.die_start = static_cast<u32>(m_DieStart);
        params.die_image_start = static_cast<u32>(m_DieImageStart);
        params.die_end = static_cast<u32>(m_DieEnd);
        params.die_image_end = static_cast<u32>(m_DieImageEnd);
        params.device_max_size = static_cast<u32>(m_DeviceMaxSize);
        m_bb_mgr_p = BadBlockMgr::Construct(&params, const_cast<char*>(m_SchemeSelector));
        if (m_bb_mgr_p) {
            // Zero means the scheme has no position of its own, and the one from DEVPARMS or the
            // option stays. Otherwise the low byte is taken.
            const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (offset != 0)
                m_BadBlkmarkOffset = offset & 0xFF;
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_bSchemeReady = true;
        }
    }
    // Also catches a null result from Construct, since the flag is set only after the scheme has
    // been initialized.
    if (!m_bSchemeReady) {
        ErrorReport(553, __LINE__, "Initialization failed");
        return;
    }

    if (!InitBudgetOptions())
        return;

    s32 value = 0;
    if (OptionGet(kOptForceOtpBc, &value) && value != 0) {
        m_bForceOTPBlankCheck = true;
        fc_printf("Force OTP Blank Check Enabled \n");
    }

    // A present option of 0 is a valid choice and differs from a missing one, so the test is on
    // OptionGet and not on the value.
    m_BadBlockHandlingType = 1;
    value = 0;
    if (OptionGet(kOptBBType, &value)) {
        m_BadBlockHandlingType = static_cast<u32>(value);
        if (value == 0)
            fc_printf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM "
                      "selected.\n");
    }

    value = 0;
    if (OptionGet(kOptFill00, &value) && value != 0) {
        // Any other job type ends Initialize here, before the steps below have run.
        if (m_flashapi_p->JobTypeGet() != 1) {
            ErrorReport(553, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
            return;
        }
        m_bFill00ToInitialBB = true;
        fc_printf("For intial bad blocks, Fill main area of the pages which exist BB mark to "
                  "0x00\n");
    }

    // Register addresses are looked up once; the read-back registers have consecutive numbers, one
    // for each socket.
    for (int s = 0; s < kSockets; ++s)
        m_ReadBackReg[s] = m_flashapi_p->FpgaRegAddrGet(NAND_FPGA_REG_READBACK1 + s);

    m_ReadyMask = kDefaultReadyMask;
    const u32 r2 = m_devparms_p->reserved2;
    if (r2 & kR2ReadyBitGiven) {
        // A bit number of 6 gives mask 0x40. BusyWait treats a device as ready when this status
        // bit is set.
        m_ReadyMask = static_cast<u16>(1u << ((r2 >> 20) & 7));
        fc_printf("Ready Bit status is 0x%X\n", m_ReadyMask);
    }

    if (!InitVerifyOptions())
        return;

    if (!AllocHostBuffer(&m_BlankPage_p, m_PageBytes, "No enough memory m_BlankPage_p", __LINE__))
        return;
    // A page of 0xFF is what an erased NAND page reads as.
    std::memset(m_BlankPage_p, 0xFF, m_PageBytes);

    // The calls stop at the first failure, and each has already reported its own error.
    // InitMarkStyle asks the scheme, so the scheme must exist by now.
    if (!InitFreePageOptions() || !InitMarkStyle() || !InitDieTable())
        return;

    const u32 r4 = m_devparms_p->reserved4;
    fc_printf("bad block detection is #%d\n", m_BadBlockDetection);
    fc_printf("StdNand::Initialize DieNumber = #%d\n", ((r4 >> 8) & 0xF) + 1);
    if (r4 & kR4SubtractDieStart)
        fc_printf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (r4 & kR4ForceStd)
        fc_printf("Force Pelor2 to use std mode\n");
    if (m_PageBytes % 4 != 0)
        fc_printf("Warnning, pagesize = #%dB not 4bytes aligned!\n", m_PageBytes);

    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        fc_printf("BBMDisturbBlankCheck return true, Please note it might not work properly "
                  "while multi-die supportted!\n");

    // Schemes that need no blocks programmed in advance get no flag buffer.
    const u32 preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preProg > 0) {
        // The count may differ from that of an earlier run, and AllocHostBuffer would keep the old
        // buffer whatever its size.
        FreeHostBuffer(m_pPreProgFlags);
        m_pPreProgFlags = nullptr;
        if (!AllocHostBuffer(&m_pPreProgFlags, preProg + 5, "No enough memory m_pPreProgFlags",
                             __LINE__))
            return;
        std::memset(m_pPreProgFlags, 0, preProg + 5);
        fc_printf("#%d blocks needs to be pre-programmed!\n", preProg);
    }

    // In this layout block 3, page 5 appears as 0x3005.
    EventLog("While an addressed error report, The address is formatted as:\n");
    EventLog("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    value = 0;
    if (OptionGet(kOptNoSafetyId, &value) && value != 0) {
        m_bSafetyIDCheckOff = true;
        EventLog("safety ID check(what is designed to make sure the chip is properly working "
                 "while detect BB) had been forcely closed, NOT recommend!\n");
    }

    value = 0;
    // Only the value 1 counts here, unlike the options where any nonzero value does. The flag must
    // be set before InitQvSwitch, which sees it through QueryExpOnChipECCState.
    if (OptionGet(kOptHwEcc, &value) && value == 1)
        m_bHardwareECC = true;

    // Runs late because it depends on the free-page options, the hardware ECC flag and the scheme.
    InitQvSwitch();
    InitExtraIds();
}

bool StdNand::InitMarkOptions()
{
    // Small page here means fewer than 1024 main words on a 16-bit bus; only this case uses the
    // mark list default_BBmark_16bitsmallpage.
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    s32 value = 0;
    // The cast turns a negative value into a very large one, so the comparison rejects it as well.
    // Values out of range are ignored and the default stays.
    if (OptionGet(kOptMaxBad, &value) && static_cast<u32>(value) < m_DevBlocks)
        m_BlkBadMax = static_cast<u32>(value);

    value = 0;
    if (OptionGet(kOptMarkPos, &value) && static_cast<u32>(value) < m_SpareWords) {
        // The small-page list holds the marks of the first 32 spare words.
        if (smallPage16 && static_cast<u32>(value) >= kSmallPageMarkEntries - 1) {
            // The last list entry is reserved for the value 15, so a position there or beyond
            // cannot be stored and initialization fails.
            char message[96];
            std::snprintf(message, sizeof message, "Unexpected setting for %s", kOptMarkPos);
            ErrorReport(553, __LINE__, message);
            return false;
        }
        m_BadBlkmarkOffset = static_cast<u32>(value);
        m_DeviceMarkOffset = m_BadBlkmarkOffset;
        if (smallPage16) {
            // The list is rebuilt with one mark: all entries are cleared, 15 goes back into the
            // last one, and the chosen word gets code 2. The range check above keeps the mark off
            // the last entry.
            for (int i = 0; i < kSmallPageMarkEntries - 1; ++i)
                default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[kSmallPageMarkEntries - 1] = 15;
            default_BBmark_16bitsmallpage[value] = 2;
        }
    }

    m_BBMarkCompMask = m_DefaultMarkMask;
    value = 0;
    // The mask option applies only to buses wider than 8 bits with 16-bit marking. The value
    // 0xFFFF is ignored like a missing option, and only the low 16 bits of the value count.
    if (OptionGet(kOptMarkMask, &value) && static_cast<u16>(value) != 0xFFFF && m_DataWidth > 8 &&
        !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<u16>(value);
        const u16 first = MarkCode(m_BBMarkCompMask, false);
        if (smallPage16 && first != 0) {
            // Recodes existing marks and keeps their kind. With mask 0x00FF, 2 and 4 become 6, and
            // 1 and 3 become 5, while 0 and 15 stay. It runs after the position change, so a newly
            // placed code 2 is converted too.
            for (u16& entry : default_BBmark_16bitsmallpage) {
                if (entry == 2 || entry == 4 || entry == 6)
                    entry = first;
                else if (entry == 1 || entry == 3 || entry == 5)
                    entry = static_cast<u16>(first - 1);
            }
        }
    }
    fc_printf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
              m_BlkBadMax, m_BadBlkmarkOffset, m_BBMarkCompMask);
    return true;
}

bool StdNand::InitBudgetOptions()
{
    s32 value = 0;
    if (OptionGet(kOptCheckMarks, &value))
        m_bCheckImageBBMark = value != 0;
    else
        m_bCheckImageBBMark = true;

    // Reset first, so that a second run without the option does not keep the earlier budget.
    m_ErrorBitsAllowedInOnePage = 0;
    m_JobErrorBitsAllowedInOnePage = 0;
    value = 0;
    if (OptionGet(kOptBitsPage, &value)) {
        m_ErrorBitsAllowedInOnePage = static_cast<u32>(value);
        m_JobErrorBitsAllowedInOnePage = static_cast<u32>(value);
        EventLog("Error bits allowed in one page=#%d", value);
    }

    m_ErrorBitsAllowedPerChip = kDefaultErrorBitsPerChip;
    value = 0;
    // Zero keeps the default limit per chip, whereas a per-page value of 0 is accepted as given.
    if (OptionGet(kOptBitsChip, &value) && value != 0) {
        m_ErrorBitsAllowedPerChip = static_cast<u32>(value);
        EventLog("Error bits allowed per chip=#%d", value);
    }

    // Unsigned: a negative budget would allow every bit error.
    const u32 perPage = m_JobErrorBitsAllowedInOnePage;
    // The limit per page depends on the FPGA: 14 from version 0xF000 up, apart from the two named
    // versions, and 254 otherwise. A budget of 20 is therefore refused on the first group and
    // accepted on the rest. The hardware API must already be initialized.
    const u16 version = m_pNandAPI->FpgaVersionGet();
    if (perPage > 14 && version >= 0xF000 && version != kFpgaAccel116 && version != kFpgaQv117) {
        ErrorReport(553, __LINE__, "Error bits allowed per page exceeds maximum of 14");
        return false;
    }
    if (perPage > 254) {
        // A nonzero limit per sector lifts the 254 limit, but not the limit of 14 tested before
        // it.
        if (m_pNandAPI->ErrBitsAllowedPerSectorGet() != 0) {
            EventLog("We don't check SF <Error bits allowed in one page>");
        } else {
            ErrorReport(553, __LINE__, "Error bits allowed per page exceeds maximum of 254");
            return false;
        }
    }
    return true;
}

bool StdNand::InitVerifyOptions()
{
    char message[96];
    s32 value = 0;
    if (OptionGet(kOptVerifyAfter, &value)) {
        EventLog("%s=%d", kOptVerifyAfter, value);
        // Values other than 0 and 1 are refused instead of being read as true.
        if (value != 0 && value != 1) {
            std::snprintf(message, sizeof message, "Unexpected setting for %s", kOptVerifyAfter);
            ErrorReport(553, __LINE__, message);
            return false;
        }
        m_bVerifyAfterProgramming = value == 1;
    }

    m_VerifyStep = 1;
    value = 0;
    if (OptionGet(kOptVerifyLevel, &value)) {
        EventLog("%s=%d", kOptVerifyLevel, value);
        // The step is 100 divided by the level, so 25 gives 4 and 10 gives 10. Only these four
        // levels are accepted; any other ends initialization.
        switch (value) {
        case 100: m_VerifyStep = 1; break;
        case 50: m_VerifyStep = 2; break;
        case 25: m_VerifyStep = 4; break;
        case 10: m_VerifyStep = 10; break;
        default:
            std::snprintf(message, sizeof message, "Unexpected setting for %s", kOptVerifyLevel);
            ErrorReport(553, __LINE__, message);
            return false;
        }
    }
    return true;
}

bool StdNand::InitFreePageOptions()
{
    s32 value = 0;
    if (OptionGet(kOptSkipFree, &value) && value != 0) {
        m_bSkipFreePages = true;
        fc_printf("Within a block, Free Pages which is filled with all 0xFF will skip "
                  "programming\n");
    }
    value = 0;
    if (OptionGet(kOptSkipLast, &value) && value != 0) {
        m_bSkipLastFreeSpace = true;
        fc_printf("Within a block, The last Free spaces which all pages are filled with all 0xFF "
                  "will skip programming\n");
    }
    // The tables below serve both options and are allocated as soon as one of them is on.
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace)
        return true;

    // One bit per image page, rounded up to whole bytes.
    const u32 bitmapBytes = (m_BlocksToProgram * m_PagesPerBlock + 7) / 8;
    // Each image block takes one 16-bit entry. For 1024 blocks of 64 pages this is 2048 bytes,
    // next to 8192 bytes of page bitmap.
    const u32 tableBytes = 2 * m_BlocksToProgram;
    if (!AllocHostBuffer(&m_pPageFreeStatus, bitmapBytes, "No enough space for m_pPageFreeStatus",
                         __LINE__))
        return false;
    // AllocHostBuffer works on byte pointers. Starting from the current pointer lets it find and
    // reuse a table from an earlier run.
    u8* table = reinterpret_cast<u8*>(m_pBlockLastFreeSpaceBgnPage);
    if (!AllocHostBuffer(&table, tableBytes, "No enough space for m_pBlockLastFreeSpaceBgnPage",
                         __LINE__))
        return false;
    m_pBlockLastFreeSpaceBgnPage = reinterpret_cast<u16*>(table);
    std::memset(m_pPageFreeStatus, 0, bitmapBytes);
    // The byte fill makes each 16-bit entry 0xFFFF, so an untouched entry differs from page 0.
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, tableBytes);
    return true;
}

bool StdNand::InitMarkStyle()
{
    // Restored first, so leaving early with the option absent or 0 means the default style.
    m_BBMarkStyle = BBMARK_DEFAULT;
    s32 value = 0;
    if (!OptionGet(kOptBBDetect, &value) || value == 0)
        return true;
    m_BadBlockDetection = static_cast<u32>(value);
    const int style = m_bb_mgr_p->BB_QueryStyle();
    EventLog("WARNNING! Use BBM specified BB mark style, this should normally only be for "
             "RE-PROGRAMMING!\n");
    EventLog("Please NOT insert programmed chips and blank chips together!\n");
    switch (style) {
    case BBMARK_TABLE:
        EventLog("BBM Use BBMARK_TABLE BB mark style\n");
        break;
    case BBMARK_PAGECHECK:
        EventLog("BBM Use BBMARK_PAGECHECK BB mark style\n");
        break;
    case BBMARK_DEFAULT:
        EventLog("BBM Use BBMARK_DEFAULT BB mark style\n");
        if (m_devparms_p->reserved4 & kR4ZeroMarkOnly)
            EventLog("value 0x00 of BB mark means bad block, otherwise good block\n");
        break;
    default:
        ErrorReport(553, __LINE__, "Error: Unknown BB MARK STYLE");
        return false;
    }
    // Stored only after the switch has accepted the style, so m_BBMarkStyle never holds an unknown
    // one.
    m_BBMarkStyle = static_cast<u32>(style);
    return true;
}

bool StdNand::InitDieTable()
{
    // A table passed to the constructor is used unchanged. One built here by an earlier run is
    // filled again below, so that it follows the current parameters.
    if (m_pDieInfo && !m_OwnDieInfo)
        return true; // the constructor's table
    // Bits 8 to 11 of reserved4 hold the number of dies minus one: 0 means one die, 3 means four.
    // More than one die cannot be described without the caller's table.
    if (((m_devparms_p->reserved4 >> 8) & 0xF) + 1 > 1) {
        ErrorReport(553, __LINE__, "Error: No die info while die numbers > 1");
        return false;
    }
    // Two zeroed rows are allocated and only the first is filled.
    if (!m_OwnDieInfo)
        m_OwnDieInfo.reset(new NandDieInfo[2]());
    NandDieInfo& die = m_OwnDieInfo[0];
    die.device_id = m_devparms_p->device_id;
    die.ce_pin = m_pinCE;
    die.first_block = 0;
    // Block bounds in the die table are inclusive, as the comparison in BlockNumTranslate expects.
    die.last_block = m_DevBlocks - 1;
    m_pDieInfo = m_OwnDieInfo.get();
    return true;
}

// Each condition can only turn the switch on, so their order affects the log and not the result.
void StdNand::InitQvSwitch()
{
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_QV = true;
        EventLog("Disable QV as Skip Free Pages enabled.\n");
    }
    const u32 blocks = m_bb_mgr_p->NumBlocksProgGet();
    // Sector selection counts from m_StartBlock, while the ECC query takes the index within the
    // image. One selected block with ECC is enough, so the loop stops at the first.
    for (u32 i = 0; i < blocks; ++i) {
        if (m_flashapi_p->SectorSelGet(1, static_cast<u32>(m_StartBlock) + i) != 0 &&
            QueryExpOnChipECCState(static_cast<int>(i)) != 0) {
            bDisable_QV = true;
            EventLog("Disable QV as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (((m_devparms_p->reserved4 >> 8) & 0xF) + 1 > 1) {
        bDisable_QV = true;
        EventLog("Disable QV as Multi-Dies not supported yet\n");
    }
    s32 value = 0;
    if (OptionGet(kOptNoQv, &value) && value != 0) {
        bDisable_QV = true;
        EventLog("Disable QV as special feature disabled it\n");
    }
    // Asked last, when all reasons to disable the feature have been applied; the warnings are then
    // logged only if it will be available.
    if (IsSupported(ALG_SUPPORT_SWIFT_TIDE, nullptr)) {
        EventLog("WARNNING: Swift-Tide can't fully support checking BB mark within data file\n");
        EventLog("Swift-Tide can be disabled via speical feature [Disable Swift-Tide]\n");
    }
}

void StdNand::InitExtraIds()
{
    m_ExtraIDCount = 0;
    s32 value = 0;
    // A count outside 1 to kMaxExtraIDs turns the check off instead of being clipped.
    if (OptionGet(kOptExtraIds, &value) && value >= 1 && value <= kMaxExtraIDs)
        m_ExtraIDCount = static_cast<u32>(value);
    // The heading fits into 32 characters and each ID adds at most 7, as in "_0xFFFF", so the
    // remaining size passed to snprintf stays positive.
    char line[32 + 8 * kMaxExtraIDs];
    int length = std::snprintf(line, sizeof line, "check #%d extra IDs: ", m_ExtraIDCount);
    for (u32 i = 1; i <= m_ExtraIDCount; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", i);
        value = 0;
        // Option names count from 1 and the array from 0. An ID whose option is missing is stored
        // as 0xFFFF.
        m_ExtraIDs[i - 1] = OptionGet(name, &value) ? static_cast<u16>(value) : 0xFFFF;
        length += std::snprintf(line + length, sizeof line - length, "_0x%X", m_ExtraIDs[i - 1]);
    }
    if (m_ExtraIDCount > 0)
        Post2EvtLog(line);
}

// ---- interface operations ----

ALGO_TYPE_E StdNand::AlgoTypeGet() { return static_cast<ALGO_TYPE_E>(m_algo_type & 0xFFFF); }

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E query, void** out)
{
    // The output pointer is cleared for every query, including those answered with true.
    if (out)
        *out = nullptr;
    if (query == ALG_SUPPORT_BASE)
        return true;
    if (query != ALG_SUPPORT_SWIFT_TIDE || bDisable_QV)
        return false;
    if (!m_pNandAPI) {
        ErrorReport(552, __LINE__, nullptr);
        return false;
    }
    return m_pNandAPI->IsQVSupported();
}

u8 StdNand::QueryExpOnChipECCState(int block)
{
    u8 state = m_bb_mgr_p ? static_cast<u8>(m_bb_mgr_p->QueryExpOnChipECCState(block)) : 0;
    // Hardware ECC forces the low four bits on for every block, whatever the scheme answers, so
    // the state is then never 0.
    if (m_bHardwareECC)
        state |= 0x0F;
    return state;
}

int StdNand::GetNum512bPages(int bytes)
{
    // Rounds up: 2112 bytes give 5 and 2048 give 4. The addition is unsigned to avoid signed
    // overflow near the largest int.
    return static_cast<int>((static_cast<u32>(bytes) + 511u) / 512u);
}

u32 StdNand::DieCountGet() const
{
    if (!m_pDieInfo || m_OwnDieInfo)
        return 1; // a table of our own holds one die
    return ((m_devparms_p->reserved4 >> 8) & 0xF) + 1;
}

void StdNand::InitAPIParams(NAND_API_PARMS* p)
{
    std::memset(p, 0, sizeof *p);
    p->page_words = m_MainWords + m_SpareWords;
    p->addr_bytes = AddressCycles(m_AleStyle);
    // Zero is how AddressCycles marks an unknown style. The error is raised here, at setup,
    // because BlkAddSet only returns without sending anything.
    if (p->addr_bytes == 0)
        ErrorReport(552, __LINE__, "m_AleStyle invalid");
    p->bus_width = m_DataWidth;
    p->wait_states = m_SMWaitStates;
    p->two_byte_read = (m_devparms_p->reserved2 & kR2ReadConfirm) ? 1 : 0;
    p->busy_poll_delay = m_uSdelayBusyPoll;
}

u32 StdNand::AddressCycles(u32 aleStyle)
{
    switch (aleStyle) {
    case 0: return 3;
    case 1:
    case 2:
    case 4: return 4;
    case 3:
    case 5:
    case 6:
    case 7: return 5;
    default: return 0;
    }
}

void StdNand::InitFpgaAndPins()
{
    // The state machine is set up only if the speed-up is installed, but the pins below are needed
    // in both cases.
    if (m_pNandAPI->SpeedUpInstalled()) {
        // Parameters of the FPGA state machine; checks the address-cycle style.
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_pNandAPI->SetFPGADefaults();
        m_pNandAPI->SM_InitNandParameters(&parms);
    }
    m_pNandAPI->InitPins(m_pinCE, m_pinCtl[0], m_pinCtl[1], m_pinCtl[2], m_pinCtl[3]);
}

// ---- bus operations ----

void StdNand::CEHigh() { m_pNandAPI->PinSet(m_pinCE, PIN_LEVEL_HIGH); }

void StdNand::CELow() { m_pNandAPI->PinSet(m_pinCE, PIN_LEVEL_LOW); }

// Sends the status command 0x70 and polls until no socket reports busy. Returns 1 only if the
// limit was reached, reporting was requested and MisCompare answered 0; in all other cases it
// returns 0 and the caller goes on.
int StdNand::BusyWait(int polls, DEV_OP_E op, int address, bool report)
{
    // The FPGA compares the status with the ready bit and ignores bits set in the mask register.
    // With ready mask 0x40 the mask is 0xFFBF. A read of 0 then means that no socket differs.
    RegWrite16(m_compare_value_reg, m_ReadyMask);
    RegWrite16(m_compare_mask_reg, static_cast<u16>(~m_ReadyMask));
    m_pNandAPI->CommandWrite(0x70);
    // With no polls allowed the status command has still been sent, but nothing is waited for.
    if (polls <= 0)
        return 0;
    u16 answer = 0;
    for (int i = 0; i < polls; ++i) {
        answer = RegRead16(m_pNandAPI->m_GangPort);
        if (answer == 0)
            return 0;
        // Repeats the status command before the next read for devices flagged to need it.
        if (m_devparms_p->reserved4 & kR4StatusAgain)
            m_pNandAPI->CommandWrite(0x70);
        SpinDelay(10);
    }
    // A caller that asked for no report gets 0 even after a timeout.
    if (!report)
        return 0;
    // The low byte of the last answer marks the sockets still busy. A nonzero answer from
    // MisCompare lets the operation continue, so it maps to 0 here.
    return MisCompare(op, static_cast<u8>(answer & 0xFF), static_cast<u32>(address), 0) == 0 ? 1
                                                                                              : 0;
}

// Waits for ready, resets if configured, then sends the command and the address cycles, which may
// differ between sockets. dieBlocks must already be translated; block and page themselves serve
// for error reports, and page also for the row. Returns 1 when a wait ends the operation,
// otherwise 0.
int StdNand::BlkAddSet(u8 cmd, bool waitAfter, u32 block, const u32 dieBlocks[4], u32 page,
                       u32 polls, bool rowOnly)
{
    const u32 address = DeviceAddrCompute(block, page);
    if (BusyWait(static_cast<int>(polls), READ, static_cast<int>(address), true))
        return 1;
    if ((cmd == 0x80 && m_bResetBeforeProgram) ||
        ((cmd == 0x00 || cmd == 0x30) && m_bResetBeforeRead)) {
        // Toggling chip enable and sending 0xFF resets the device. This wait uses the reset limit
        // m_PollLimit, not the limit the caller passed.
        CEHigh();
        CELow();
        m_pNandAPI->CommandWrite(0xFF);
        if (BusyWait(static_cast<int>(m_PollLimit), READ, 0, true))
            return 1;
    }

    u32 cycles = AddressCycles(m_AleStyle);
    if (cycles == 0)
        return 0; // no command and no address
    const u32 columnBytes = AddressColumnBytes(m_AleStyle);
    u8 bytes[kSockets][6];
    for (int s = 0; s < kSockets; ++s) {
        // Row is block times pages plus page. Block 10 with 64 pages and page 5 gives 645, or
        // 0x285, sent low byte first as 0x85, 0x02, 0x00. Zero column bytes ahead of it select the
        // start of the page.
        const u32 row = dieBlocks[s] * m_PagesPerBlock + (page & 0xFFFF);
        u8* b = bytes[s];
        u32 n = 0;
        for (u32 c = 0; c < columnBytes; ++c)
            b[n++] = 0;
        b[n++] = static_cast<u8>(row);
        b[n++] = static_cast<u8>(row >> 8);
        b[n++] = static_cast<u8>(row >> 16);
        // Two column bytes and four row bytes fill the array of six exactly. The cycle count
        // decides how many are sent, so with five cycles this last byte stays unused.
        if (columnBytes == 2)
            b[n++] = static_cast<u8>(row >> 24);
    }
    u32 first = 0;
    // Block erase takes a row address without a column. With five cycles and two column bytes,
    // sending starts at index 2 and three cycles remain.
    if (rowOnly) {
        first = columnBytes;
        cycles -= columnBytes;
    }

    m_pNandAPI->CommandWrite(cmd);
    const u32 r2 = m_devparms_p->reserved2;
    if (r2 & kR2CePulseAfterCmd) {
        CEHigh();
        CELow();
    }
    for (u32 c = 0; c < cycles; ++c) {
        u16 cycle[kSockets];
        for (int s = 0; s < kSockets; ++s)
            cycle[s] = bytes[s][first + c];
        if (r2 & kR2AddrIrqOff) {
            // The previous mask is restored after each cycle, so interrupts are held off only
            // briefly.
            const u32 saved = IrqMaskExternal();
            m_pNandAPI->AddrWriteSet(cycle);
            IrqRestore(saved);
        } else {
            m_pNandAPI->AddrWriteSet(cycle);
        }
    }
    // Polling leaves the device in status output. Sending the command again after the wait brings
    // it back; for 0x00 the next reads then return page data.
    if (waitAfter) {
        if (BusyWait(static_cast<int>(polls), READ, static_cast<int>(address), true))
            return 1;
        m_pNandAPI->CommandWrite(cmd);
    }
    return 0;
}

int StdNand::BlkAddSet(u8 cmd, bool waitAfter, u32 block, u32 page, u32 polls, bool rowOnly)
{
    // Preset with the same block for each socket, because BlockNumTranslate uses these values
    // directly when the block lies outside the image.
    u32 deviceBlocks[kSockets] = {block, block, block, block};
    u32 dieBlocks[kSockets];
    BlockNumTranslate(block, deviceBlocks, dieBlocks, nullptr);
    return BlkAddSet(cmd, waitAfter, block, dieBlocks, page, polls, rowOnly);
}

int StdNand::ResetDie()
{
    CEHigh();
    CELow();
    m_pNandAPI->CommandWrite(0xFF);
    if (BusyWait(static_cast<int>(m_PollLimit), READ, 0, true))
        return 1;
    // Block 0 is given directly as the die block, so neither bad-block nor die translation is
    // applied.
    const u32 zero[kSockets] = {0, 0, 0, 0};
    // Addressing page 0 with 0x00 after the reset shows that the device accepts a read, and leaves
    // it in read mode.
    if (BlkAddSet(0x00, true, 0, zero, 0, m_read_timeout, false))
        return 1;
    CEHigh();
    return 0;
}

int StdNand::ResetDevice()
{
    int result = 0;
    const u32 dies = DieCountGet();
    // Stops at the first die that fails; the dies after it are not reset.
    for (u32 die = 0; die < dies && result == 0; ++die) {
        SwitchToDie(die, nullptr);
        result |= ResetDie();
    }
    // Goes back to the first die even after a failure, and ends with chip enable high.
    SwitchToDie(0, nullptr);
    CEHigh();
    return result;
}

// Reports the failing sockets given in mask and returns nonzero if the operation should go on.
// With mask 0 nothing is reported, and the answer only says whether sockets are frozen.
u8 StdNand::MisCompare(DEV_OP_E op, u8 mask, u32 address, u16 expected)
{
    if (mask == 0)
        return m_DisabledSocketMask ? 1 : 0;
    LM_Phapi::SocketFailStatusSet(op, mask, address);
    const int answer = m_flashapi_p->SocketFail(op, mask, address, expected);
    // Frozen sockets still have work to do on another die, so the operation must not end even if
    // the host answers 0.
    if (m_DisabledSocketMask)
        return 1;
    return static_cast<u8>(answer);
}

// Makes the active sockets match socketMask. With four active sockets and mask 0x5, positions 1
// and 3 are frozen and m_DisabledSocketMask becomes 0xA; a later call with 0xFF enables them
// again. Returns false if no socket is active afterwards.
bool StdNand::SetDutsState(u32 socketMask)
{
    if (m_devparms_p->reserved2 & kR2FfBeforeDutState)
        RegWrite16(m_pNandAPI->m_GangPort, 0xFF);
    for (int i = 0; i < kSockets; ++i) {
        const u32 bit = 1u << i;
        // Mask bits count from 0, while the host's socket number is obtained from the position
        // counted from 1.
        const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(i + 1));
        const bool active = (LM_Phapi::ActiveDUTMaskGet() & bit) != 0;
        if (!(socketMask & bit) && active) {
            m_flashapi_p->SocketStateSet(SKT_IN_FREEZE_MODE, socket);
            // Remembering the socket is what allows it to be enabled again: sockets that are
            // inactive for another reason have no bit here and are left alone.
            m_DisabledSocketMask |= bit;
            if (m_bKnownAdapter) {
                CEHigh();
                CELow();
            }
        } else if ((socketMask & bit) && !active && (m_DisabledSocketMask & bit)) {
            m_flashapi_p->SocketStateSet(SKT_ENABLE, socket);
            m_DisabledSocketMask &= ~bit;
            if (m_bKnownAdapter)
                CELow();
        }
    }
    return LM_Phapi::ActiveDUTMaskGet() != 0;
}

// Enables the flagged sockets other than the one at index. Unlike SetDutsState it neither reads
// nor updates m_DisabledSocketMask.
void StdNand::EnableDutsExcept(int index, bool* enable)
{
    for (int i = 0; i < kSockets; ++i) {
        const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(i + 1));
        m_flashapi_p->SocketStateGet(static_cast<u16>(socket));
        if (i != index && enable[i])
            m_flashapi_p->SocketStateSet(SKT_ENABLE, socket);
    }
}

// Maps a block to the device block and the block within a die for each socket. deviceBlocks is
// both input and output and may be null, as may dies; dieBlocks is required. The result is 1 in
// all cases.
int StdNand::BlockNumTranslate(u32 block, u32* deviceBlocks, u32* dieBlocks, u32* dies)
{
    // The image covers the larger of the program and read ranges. Only blocks inside it go through
    // the bad-block scheme.
    const bool inImage = m_bb_mgr_p && (block < m_bb_mgr_p->NumBlocksProgGet() ||
                                        block < m_bb_mgr_p->NumBlocksReadGet());
    u32 device[kSockets];
    for (int s = 0; s < kSockets; ++s) {
        // Outside the image the caller's number for each socket is already a device block and is
        // used as it is.
        device[s] = (!inImage && deviceBlocks) ? deviceBlocks[s] : block;
        dieBlocks[s] = device[s];
        if (dies)
            dies[s] = 0;
    }
    // The scheme may pick a different block for each socket, since their bad blocks differ.
    // Passing null for deviceBlocks skips this step.
    if (inImage && deviceBlocks)
        m_bb_mgr_p->BlockNumTranslate(block, device);
    if (deviceBlocks)
        for (int s = 0; s < kSockets; ++s)
            deviceBlocks[s] = device[s];
    if (!m_pDieInfo)
        return 1;
    const u32 count = DieCountGet();
    const bool subtract = (m_devparms_p->reserved4 & kR4SubtractDieStart) != 0;
    // If die 1 covers blocks 4096 to 8191, device block 4100 yields die 1 and die block 4 with
    // subtraction, or 4100 without it. A block found in no row keeps die 0 and its device number.
    for (int s = 0; s < kSockets; ++s) {
        for (u32 d = 0; d < count; ++d) {
            const NandDieInfo& die = m_pDieInfo[d];
            if (device[s] >= die.first_block && device[s] <= die.last_block) {
                if (dies)
                    dies[s] = d;
                dieBlocks[s] = subtract ? device[s] - die.first_block : device[s];
                break;
            }
        }
    }
    return 1;
}

// Selects a die for the sockets whose entry in dies names it, or for all sockets if dies is null.
// Devices with one die return true at once, with chip enable untouched.
bool StdNand::SwitchToDie(u32 die, u32* dies)
{
    const u32 count = DieCountGet();
    if (count <= 1)
        return true;
    if (die >= count)
        return false;
    // Deselects the current die while m_pinCE still names its pin, so that two dies do not share
    // the bus.
    CEHigh();
    u32 mask = 0;
    if (!dies) {
        mask = 0xFF;
    } else {
        // With dies of 0, 1, 0, 1 and die 1 the mask is 0xA.
        for (int s = 0; s < kSockets; ++s)
            if (dies[s] == die)
                mask |= 1u << s;
    }
    // The die's chip enable is selected first: sockets that SetDutsState enables again get
    // it driven low, not the chip enable of the die left.
    const PIN_NAME_E previous = m_pinCE;
    m_pinCE = static_cast<PIN_NAME_E>(m_pDieInfo[die].ce_pin);
    // With no socket left for this die, the old pin name is restored so that m_pinCE keeps
    // matching the die last selected.
    if (!SetDutsState(mask)) {
        m_pinCE = previous;
        return false;
    }
    CELow();
    // Updates the shared device parameters, so code that reads device_id afterwards sees the ID of
    // the selected die.
    m_devparms_p->device_id = static_cast<u16>(m_pDieInfo[die].device_id);
    return true;
}

// Lets a loop over dies pass over one that no socket needs. With a single die or a null table the
// answer is true.
bool StdNand::CheckDieExist(u32 die, u32* dies)
{
    if (DieCountGet() <= 1 || !dies)
        return true;
    for (int s = 0; s < kSockets; ++s)
        if (dies[s] == die)
            return true;
    return false;
}
