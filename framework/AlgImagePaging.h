// The page-wise image interface and the 64-bit descriptions of an algorithm.
#pragma once

#include "framework/DevTypes.h"

class AlgImagePaging
{
public:
    virtual ~AlgImagePaging() {}
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // Writes null through `out` (when given); true only for query 0.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out)
    {
        if (out)
            *out = nullptr;
        return query == ALG_SUPPORT_BASE;
    }
};

class Alg64
{
public:
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64)
        : m_devsectorgroups_p(groups), m_devparms64_p(parms64)
    {
    }
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devsectorgroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_devparms64_p; }
    virtual ~Alg64() {}

    DEVSECTORGROUPS* m_devsectorgroups_p;
    DEVPARMS_64* m_devparms64_p;
};
