// The GBBM 2.2 scheme for SMD images: GBBM2's areas and replacement rule with six
// reserved blocks per socket, seven page kinds (headers, maps of up to 254 entries in
// 512-byte sections, the XSR partition page and the EUMB page), an inverted Hamming code
// in the slices of large pages, and the kind buffers in the host's work space.
#pragma once

#include "badblock/ftl/GbbmFrame.h"
#include "badblock/ftl/XsrPartInfo.h"

class BBMgr_GBBM22_SMDImageFormat : public Gbbm22Frame, public XsrPartInfo
{
public:
    explicit BBMgr_GBBM22_SMDImageFormat(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int PCBBufferGenerate() override;

    // Per socket, the buffers of kinds 0 to 6 (work-space pages).
    u8* m_ULockHdr_p[4] = {};
    u8* m_PartInfo_p[4] = {};
    u8* m_LockHdr_p[4] = {};
    u8* m_UnlockedMap_p[4] = {};
    u8* m_LockedMap_p[4] = {};
    u8* m_ULockHdr2_p[4] = {};
    u8* m_EumbPage_p[4] = {};

protected:
    bool GbbmReadFirst() override { return InitializePartInfo(*this, m_GbbmFile); }
    bool GbbmReadMore() override { return EumbRead(*this, m_GbbmFile); }
    bool GbbmKindsPlace() override;
    void GbbmBuildOwn(int s, u8 kind, u8* page) override;
    void GbbmSliceCode(int s, u8 from, const u8* sector, u8* slice) override;
};
