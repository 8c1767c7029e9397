// The FlashFX 3.3 frame: the top R + 2 blocks of each device are reserved; a bad user
// block's data goes to a reserved block, and one header block per socket carries the
// FfxBbm5Header in the main area of its first page(s).
//
// FfxBbm5Header (little-endian; on a 16-bit device the bytes of every 16-bit word are
// exchanged after the CRC):
//   0  "dBBM5.00"            18 log2 main bytes (n >= 1)  28 R + 2
//   8  serial number         19 0                         32 1
//   12 12                    20 R + 2 (u16), 22 0 (u16)   36 the other header block (24 bits)
//   16 pages per block (u16) 24 blocks - (R + 2)          39..43 0, 44 CRC-32 (IEEE, 44..47 zero)
//   44 + 4k slot k (k = 1 .. R + 2) for device block (blocks - k): bits 0..27 a block,
//   bits 28..31 the kind (0 holds that bad block's data, 1 a header block); FFFFFFFF unused.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/SkipShared.h"

constexpr u32 kFfxBbm5FixedBytes = 48;
constexpr u32 kFfxBbm5CrcAt = 44;
constexpr u32 kFfxBbm5KindHeader = 0x10000000u;
constexpr u32 kFfxBbm5BlockMask = 0x0FFFFFFFu;

class BBMgrDatalight_v33 : public BadBlockMgr
{
public:
    explicit BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v33() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // The four headers from the sockets' lists and header blocks; 0 on success.
    virtual int BMPBufferGenerate();

    // The header of L = 48 + 4 x reserved bytes into `out`, in the byte order of an
    // 8-bit device: fields, slots from `slots` (slot k at slots[k - 1]), then the CRC.
    static void FfxBbm5HeaderPut(u8* out, u32 serial, u32 pagesPerBlock, u32 mainBytes, u32 devBlocks,
                                 u32 reserved, u32 nextHeader, const u32* slots);

    u32 m_HeaderBytes = 0;
    BBHostPages m_Header_p;     // L + page bytes per socket, 0xFF past the header
    BBHostPages m_HeaderPage_p; // the header page handed out, per socket
    u32 m_ReservedAreaBlocks = 0;
    u32 m_SerialNumber = 0;
    u32 m_HeaderPhyBlock[4] = {};
    u32 m_HeaderPhyBlockNext[4] = {};

protected:
    // The scheme's shape: reserved blocks per 1024 device blocks, the header's image block
    // counted from the image end, the file of its error reports.
    BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS, u32 perKilo, u32 headerFromEnd, const char* file);

    // Options read after "Serial Number" and before any allocation.
    virtual void OptionsBeforeAllocation() {}
    // Both header blocks of socket s; false when none was found (the socket is failed and
    // `result` set when the host accepted it).
    virtual bool HeaderBlocksFind(int s, bool& result);
    // The header page of socket s after the main area was laid in (the spare bytes the
    // controller needs).
    virtual void HeaderPageFinish(u8*) {}

    // Spare bytes a controller reads from the header pages.
    struct SpareMark {
        u16 at;
        u8 bytes[6];
        u8 count;
    };
    // Into a header page, in the byte order of an 8-bit device (a 16-bit page is exchanged
    // and back): the marks in order, the 3-byte code of every 512-byte sector j of the
    // main area at eccFrom + 3j, then, when metaBytes is nonzero, the 2-byte code of spare
    // bytes 0 .. metaBytes - 1 after the sector codes. The caller keeps them in the spare.
    void SpareCodesPut(u8* page, const SpareMark* marks, u32 markCount, u32 eccFrom, u32 metaBytes);
    // Main areas of 512 and 2048 bytes carry the spare codes.
    bool SpareCodesPageSize() const { return m_mainarea_sz_bytes == 512 || m_mainarea_sz_bytes == 2048; }
    u32 Sectors() const { return m_mainarea_sz_bytes / 512; }

    // Pages 0 .. L / main bytes of the header block carry the header.
    bool IsHeaderPage(u32 block, u32 page) const
    {
        return block == m_HeaderImageBlock && page <= m_HeaderBytes / m_mainarea_sz_bytes;
    }
    u32 ReservedLow() const { return m_dev_blocks - m_blk_bad_max; } // device blocks - R

    const char* m_File;

private:
    // Replacements of socket s's listed blocks; false when the walk leaves the reserved area.
    bool ReplacementsAssign(int s, bool& result);
    // Fails each socket on which a written block (header or replacement) is also the
    // block of an image block written in place.
    bool LayoutCheck();

    u32 m_PerKilo;
    u32 m_HeaderFromEnd;
    u32 m_HeaderImageBlock = 0;
    bool m_Mapped[4] = {};
};

// File name of the frame's error reports.
extern const char* const kDatalightV33File;
