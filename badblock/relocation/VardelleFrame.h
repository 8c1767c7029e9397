// The Vardelle table-block skip schemes: a bad-block table page (`ModeBbtPage`) in every
// page of each socket's good block 0 and the image on the good blocks after it, or,
// with the option "device blocks offset" d > 0, from good block d + 1 on and no table.
// The schemes differ in the page's signature and count width and in how many blocks
// they program when the image fits.
#pragma once

#include "badblock/BBMgr_Skip.h"
#include "badblock/SkipShared.h"

struct VardelleConfig {
    const char* signature; // 13 ASCII characters at bytes 0-12
    u32 countBytes;        // the count N + 1 at byte 16: 1 byte, or 2 low byte first
    u32 firstEntry;        // offset of the first two-byte entry
    bool tableAfterImage;  // an image that fits gets the table after it (I + 1 blocks)
};

class VardelleFrame : public BBMgr_Skip
{
public:
    VardelleFrame(const VardelleConfig& config, BB_SCHEME_CTOR_PARAMS);

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32 out[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    using BBMgr_Skip::BlockNumTranslate;

    static const char* const m_spec_func_offset;

    u32 m_DevBlocksOffset = 0;

protected:
    // The table page of socket s from its bad-block list.
    void TableBuild(int s);
    // Image index of the table block; kBBNoBlock when there is none (d > 0).
    u32 TableBlock();
    // min(image blocks, device blocks - d - max bad blocks).
    u32 DataFit();

    const VardelleConfig& m_Config;
    BBHostPages m_TablePage_p;
};
