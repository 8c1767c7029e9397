// The root algorithm interface: the host receives a pointer to it and calls its virtual
// operations in slot order.
#pragma once

#include "framework/DevTypes.h"
#include "platform/ProgAPI.h"

class ZLTAlgorithm
{
public:
    ZLTAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    ZLTAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E algoType, PROG_API_TYPE_E apiType);

    // Slot order of the interface.
    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual ALGO_TYPE_E AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys an algorithm object by its kind (the main process, on the destroy signal).
    static void AlgorithmDestruct(ZLTAlgorithm* alg);

    ProgAPI* m_progapi_p;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    u32 m_algo_type; // ALGO_TYPE_E in the low 16 bits; kAlgoTypePoolFlag
    PROG_API_TYPE_E m_api_type;
    // BaseAddrGet and GangSktBaseGet, each kept three times.
    u32 m_base_value1;
    u32 m_gang_base1;
    u32 m_base_value2;
    u32 m_gang_base2;
    u32 m_base_value3;
    u32 m_gang_base3;
    BusAddr m_compare_value_reg; // 16-bit register
    BusAddr m_compare_mask_reg;  // 16-bit register

protected:
    ~ZLTAlgorithm() = default;
};
