// Bad-block scheme interface: the base class of every bad-block handling scheme, the
// construction record, the per-socket bad-block lists and the scheme registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/DevTypes.h"
#include "framework/LM_Phapi.h"
#include "platform/ProgAPI.h"
#include "platform/Types.h"

// Base name of a source path, for error reports.
constexpr const char* BBFileBase(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}
#define BB_FILE BBFileBase(__FILE__)

// The values a scheme is constructed with.
struct BB_SCHEME_PARAMS {
    u32 dev_blocks;         // physical blocks of the device
    u32 image_blocks;       // blocks the job programs
    u32 pages_per_block;
    u32 max_bad_blocks;     // capacity of each socket's bad-block list
    u32 main_words;         // main area of a page, in bus words
    u32 spare_words;        // spare area of a page, in bus words
    FlashProgAPI* prog_api;
    u8 bus_width;           // 8 or 16
    u32 die_start;          // available-size pair, first value
    u32 die_image_start;    // image-size pair, first value
    u32 die_end;            // available-size pair, second value
    u32 die_image_end;      // image-size pair, second value
    u32 device_max_size;    // usable bytes of the device; 0 = no per-die split
};

// One entry of a socket's bad-block list: the block, and a word left to the scheme.
struct BB_LIST_ENTRY {
    u32 block;
    u32 aux;
};

class BadBlockMgr;

// The constructor parameters every scheme takes (the construction record's values and a
// bad-block marker offset), and the same names as arguments for the base constructor.
#define BB_SCHEME_CTOR_PARAMS                                                                \
    u32 dev_blocks, u32 image_blocks, u32 pages_per_block, u32 max_bad_blocks,               \
        u32 main_words, u32 spare_words, FlashProgAPI *prog_api, u8 bus_width,               \
        u32 die_start, u32 die_image_start, u32 die_end, u32 die_image_end,                  \
        u32 device_max_size, u32 marker_offset
#define BB_SCHEME_CTOR_ARGS                                                                  \
    dev_blocks, image_blocks, pages_per_block, max_bad_blocks, main_words, spare_words,      \
        prog_api, bus_width, die_start, die_image_start, die_end, die_image_end,             \
        device_max_size, marker_offset

// A scheme file's registration record: display name, file name, unique number and
// constructor, in this order.
struct BB_SCHEME_RECORD {
    const char* name;
    const char* file;
    u32 number;
    BadBlockMgr* (*construct)(BB_SCHEME_PARAMS*);
};

class BadBlockMgr
{
public:
    enum DATA_MODE_E {
        DATA_MODE_SHARED = 0,     // data[0] serves every socket
        DATA_MODE_PER_SOCKET = 1  // data[0..3] hold one buffer per socket
    };
    enum BB_SUPPORT_QUERY_E {
        BB_QUERY_NAME = 0,
        BB_QUERY_UNIQUE_NUMBER = 1,
        BB_QUERY_FILE_NAME = 2,
        BB_QUERY_CONSTRUCTOR = 3
    };
    enum ALIGNED_BUF_E { ALIGNED_BUF };

    typedef bool (*BBQueryFunc)(BB_SUPPORT_QUERY_E what, void** out);
    typedef BadBlockMgr* (*BBConstructFunc)(BB_SCHEME_PARAMS* params);

    static constexpr int kMaxSockets = 4;
    static constexpr int kMaxBBSchemes = 256;
    static constexpr int kReportLineMax = 85;
    // Operation code of the socket failure that the bad-block checks report.
    static constexpr DEV_OP_E kBadBlockFailOp = static_cast<DEV_OP_E>(6);

    explicit BadBlockMgr(BB_SCHEME_CTOR_PARAMS);

    // Scheme objects live in the module buffer pool. The pool's refusal, when the host's
    // report returns, would give null here, which a new-expression does not check:
    // build schemes through ConstructScheme.
    static void* operator new(size_t size, ALIGNED_BUF_E);
    // Runs when a constructor unwinds: returns the block taken for it.
    static void operator delete(void* p, ALIGNED_BUF_E);
    static void operator delete(void* p);
    // Destroys the object and returns its block to the pool.
    void DeleteObj();

    // ---- virtual operations, in slot order ----
    virtual void Initialize();
    virtual void BlockNumTranslate(u32 block, u32 out[4]) = 0;
    virtual u32 NumBlocksProgGet() = 0;
    virtual u32 NumBlocksReadGet() = 0;
    virtual u32 NumWordsProgPerPageGet(u32 block, u32 page);
    virtual u32 NumWordsReadPerPageGet(u32 block, u32 page);
    virtual void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4],
                             ImagePageInfo& info);
    virtual void PageDataGetRead(u32 block, u32 page, u8*& data, ImagePageInfo& info);
    virtual int ReportBadBlock(u16 socket_mask, u32 block);
    virtual int ReportBackBadBlock(u8* map);
    virtual void NewDevicesNotify();
    virtual bool BadBlocksReadNotify();
    virtual void NewImageDataNotify();
    virtual u32 GetBadBlockMarkOffset();
    virtual void PostBadBlockInfo();
    virtual int GetBlocksToMarkBad(int* count, u32** blocks, u8* mask, int* flags);
    virtual void CleanUpGetBlocksToMarkBad(int* count, u32** blocks);
    virtual bool FillBadBlocksWithZeros();
    virtual bool EraseBadBlockBeforeFillWithZeros();
    virtual bool HasSpecialBBmark();
    virtual u16* GetSpecialBBmark();
    virtual void ResetVariantBeforeBBScan();
    virtual u32 GetNumBlocksPreProg();
    virtual int GetPreProgBlock(u32 index, u32* block);
    virtual void BlockNumTranslate_Skip(u32 block, u32 out[4], u32 start);
    virtual void BBMgr_SwapEndian(u8* src, u32 length, u8* dst, u8 width);
    virtual bool BBMDisturbBlankCheck();
    // src holds one 16-bit bus word per word, each in target (big-endian) byte order.
    virtual void BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 width);
    virtual int BB_QueryStyle();
    virtual int BB_InitialHandleBBMark();
    virtual int BB_MarkQueryPage(int index, int block, int& page, u16* compare, u16* mask);
    virtual u16 BB_MarkAnalyzePageResult(int index, int block, u16* result);
    virtual int BB_MarkGetNumPages(int block);
    virtual int BB_TableQueryPage(int index, int& block, int& page);
    virtual int BB_TableAnalyzeResult(int index, u16** data);
    virtual int BB_TableGetNumPages();
    virtual bool BB_GetBadBlockInfo(u8* map);
    virtual int GetPIValue(u32* value, u32 arg);
    virtual int QueryExpOnChipECCState(int block);
    virtual bool NeedBBMStyleErase();
    virtual u32 ErrorBitsAllowedPerPage(int block);
    virtual u32 ErrorBitsAllowedPerSector(int block);
    virtual u32 TotallyErrorBitsAllowedInBlock(int block);
    virtual ~BadBlockMgr();

    // ---- non-virtual services ----
    // Reads a mandatory job option; a missing one is error 553 at the caller's line/file.
    bool SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
    static u32 SocketNumChange(u32 n) { return 5 - n; }
    void UserDataSizeCheck(u32 max_bytes);
    u32 GetBadBlockTable(u32 socket, u32** table);

    // ---- registry ----
    static int AddBBScheme(BBQueryFunc query);
    static int GetAllBBSchemes();
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, char* selector);
    static bool GetBBSchemeCallBack(int number, BBQueryFunc* out);
    static bool BBSchemeGetName(BBQueryFunc query, const char** name);
    static bool BBSchemeContruct(BBQueryFunc query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
    // The query function body shared by every registering file.
    static bool QueryRecord(const BB_SCHEME_RECORD& record, BB_SUPPORT_QUERY_E what, void** out);
    // Places a scheme of class T, built from the construction record with marker offset
    // 0, in the pool. Null when the pool has no room; the block goes back when the
    // constructor's error report unwinds.
    template <class T>
    static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p)
    {
        // The pool is asked directly: a result of operator new is taken to be non-null.
        PoolBlock block(LM_Phapi::AlignedBufGet(static_cast<unsigned>(sizeof(T))));
        if (!block.m_p)
            return nullptr;
        T* obj = ::new (block.m_p)
            T(p->dev_blocks, p->image_blocks, p->pages_per_block, p->max_bad_blocks,
              p->main_words, p->spare_words, p->prog_api, p->bus_width, p->die_start,
              p->die_image_start, p->die_end, p->die_image_end, p->device_max_size, 0);
        block.m_p = nullptr;
        return obj;
    }
    // A pool block returned when the owner goes out of scope still holding it.
    struct PoolBlock {
        explicit PoolBlock(void* p) : m_p(p) {}
        ~PoolBlock()
        {
            if (m_p)
                LM_Phapi::AlignedBufFree(m_p);
        }
        PoolBlock(const PoolBlock&) = delete;
        PoolBlock& operator=(const PoolBlock&) = delete;
        void* m_p;
    };

    static BBQueryFunc BBQ_Ptrs[kMaxBBSchemes];
    static int iNumBBQEntries;

    // Option names shared by the schemes.
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

    // Error report to the host (console text without a host).
    void ErrorRaise(u32 code, u16 line, const char* file, const char* message) const;

    u32 m_dev_blocks;
    u32 m_img_blocks;
    u32 m_DieStart;
    u32 m_DieImageStart;
    u32 m_DieMaxSize;
    u32 m_DieEnd;
    u32 m_DieImageEnd;
    u32 m_PagesPerBlock;
    u32 m_page_size;          // main words
    u32 m_MainWords;          // second copy of the main words
    u32 m_SpareWords;
    u32 m_PageWords;          // main + spare words
    u32 m_mainarea_sz_bytes;
    u32 m_spare_sz_bytes;
    u32 m_page_sz_bytes;
    u32 m_PageBytes;          // second copy of the page bytes
    u32 m_dev_word_size;      // bytes per bus word
    u32 m_BusWidth;           // 8 or 16
    u32 m_SpareProgrammed;
    u32 m_blk_bad_max;        // capacity of each bad-block list
    u32 m_ReqGoodStart;
    u32 m_ReqGoodCount;
    u8 m_Initialized;
    FlashProgAPI* m_ProgApi_p;
    BB_LIST_ENTRY* m_BadList_p[kMaxSockets]; // m_blk_bad_max + 1 entries each
    u32* m_BBTable_p;                        // m_blk_bad_max + 1 words
    u32 m_NumListed[kMaxSockets];
    u32 m_NumFound[kMaxSockets];
    u32 m_BBMarkerOffset;
    u32 m_ReportCount;
    // Device block of this scheme's block 0: nonzero for a scheme that a composite runs
    // over a later part of the device. The block-0 and required-good-area judges, and the
    // area's check against the device, use device numbers.
    u32 m_BlockOffset;

protected:
    // Error 32 "not intialized" before Initialize; true when initialized.
    bool InitializedCheck(u16 line);
    // The skip rule from block `start`; error 40 for each socket of `check_mask` whose
    // result reaches the device end.
    void SkipTranslate(u32 block, u32 out[4], u32 start, u16 check_mask);

private:
    void FreeLists();
};

// Registers the scheme of one source file: `file` is the file's own name.
#define BB_SCHEME_REGISTER(number, name, file, construct)                                    \
    namespace {                                                                              \
    const BB_SCHEME_RECORD s_BBSchemeRecord = {name, "..\\" file, number, construct};        \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out)                     \
    {                                                                                        \
        return BadBlockMgr::QueryRecord(s_BBSchemeRecord, what, out);                        \
    }                                                                                        \
    [[maybe_unused]] const int s_BBSchemeAdded = BadBlockMgr::AddBBScheme(QueryBBScheme);    \
    }
