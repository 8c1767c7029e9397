// The GBBM 2.2 scheme for UMB file images: the six-block GBBM 2.2 layout with the
// partition entries read up to the first missing one, page kinds 0 to 4 in host pages,
// one-section maps and a 4-byte inverted Hamming code in the slices of large pages.
#pragma once

#include "badblock/ftl/GbbmFrame.h"
#include "badblock/ftl/XsrPartInfo.h"

class BBMgr_GBBM2_UMB_RFS121 : public Gbbm22Frame, public XsrPartInfo
{
public:
    explicit BBMgr_GBBM2_UMB_RFS121(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int PCBBufferGenerate() override;
    // Spare bytes 0-15 of a large page kind 0 to 4: FF FF FF FF FF FE FF FF, GetECC, FF x 4;
    // another kind is error 552 "Not a special block.".
    void SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 kind) override;
    // The inverted code of data[0..511], then 0xF0 (even number of ones) or 0xA0 (odd).
    static void GetECC(const u8* data, u8* code);

    // Entries of the partition page.
    u8 m_partition_num = 0;

protected:
    bool GbbmReadFirst() override;
    void GbbmBuildOwn(int s, u8 kind, u8* page) override;
    // A header-only sector's slice: the large-page spare bytes over that sector.
    void GbbmSliceCode(int s, u8 from, const u8* sector, u8* slice) override;
    // The entry count from the entries read: 1 + those with a nonzero Start.
    virtual u32 PartitionCount() const { return PartCountNonzeroStarts(); }
};
