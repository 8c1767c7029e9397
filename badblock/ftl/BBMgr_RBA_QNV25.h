// Scheme 275 and the base of 280: a fixed layout of user blocks, two table blocks and a
// reserved area to the device end; every built page carries the BrcmBch spare code.
#pragma once

#include "badblock/ftl/RbaRemap.h"

class BBMgrRBAQNV25 : public BBMgrRbaRemap
{
public:
    explicit BBMgrRBAQNV25(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrRBAQNV25() override;

    void Initialize() override;
    u32 NumBlocksProgGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& info) override;
    void MapBlocks(int socket) override;
    void BMPBufferGenerate(int socket) override;
    // Spare 0xFF set by the caller; the BrcmBch parity of each sector.
    void SetSpareAreaValues(u8* page) const;

protected:
    // Algorithm of Initialize for table blocks `table`, table + 1 (the user blocks end
    // there) and the reserved area from `rbaStart`; errors name `file`.
    void LayoutInitialize(u32 table, u32 rbaStart, const char* file);
};

extern const char* const kRbaQnv25File;
