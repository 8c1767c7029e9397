#include "FlashAlg"

namespace {

// Job options that override fields of the device parameters.
struct DevParmsOverride {
    const char* name;
    u16 DEVPARMS::*field16;
    u32 DEVPARMS::*field32;
};

const DevParmsOverride kOverrides[] = {
    {"SFSPCFY: manufacturer_id", &DEVPARMS::manufacturer_id, nullptr},
    {"SFSPCFY: device_id", &DEVPARMS::device_id, nullptr},
    {"SFSPCFY: voltage_vcc", &DEVPARMS::voltage_vcc, nullptr},
    {"SFSPCFY: voltage_vpp", &DEVPARMS::voltage_vpp, nullptr},
    {"SFSPCFY: voltage_vih", &DEVPARMS::voltage_vih, nullptr},
    {"SFSPCFY: voltage_ref", &DEVPARMS::voltage_ref, nullptr},
    {"SFSPCFY: reserved1", nullptr, &DEVPARMS::reserved1},
    {"SFSPCFY: reserved2", nullptr, &DEVPARMS::reserved2},
    {"SFSPCFY: reserved3", nullptr, &DEVPARMS::reserved3},
    {"SFSPCFY: reserved4", nullptr, &DEVPARMS::reserved4},
    {"SFSPCFY: voltage_vcc_high", &DEVPARMS::voltage_vcc_high, nullptr},
    {"SFSPCFY: voltage_vpp_high", &DEVPARMS::voltage_vpp_high, nullptr},
    {"SFSPCFY: voltage_vih_high", &DEVPARMS::voltage_vih_high, nullptr},
    {"SFSPCFY: voltage_vcc_low", &DEVPARMS::voltage_vcc_low, nullptr},
    {"SFSPCFY: voltage_vpp_low", &DEVPARMS::voltage_vpp_low, nullptr},
    {"SFSPCFY: voltage_vih_low", &DEVPARMS::voltage_vih_low, nullptr},
    {"SFSPCFY: voltage_vcc_prog", &DEVPARMS::voltage_vcc_prog, nullptr},
    {"SFSPCFY: voltage_vpp_prog", &DEVPARMS::voltage_vpp_prog, nullptr},
    {"SFSPCFY: voltage_vih_prog", &DEVPARMS::voltage_vih_prog, nullptr},
};

} // namespace

void FlashAlg::ProgApiPtrSet(ProgAPI* api)
{
    ZLTAlgorithm::ProgApiPtrSet(api);
    m_flashapi_p = static_cast<FlashProgAPI*>(api);
}

void FlashAlg::Initialize()
{
    ZLTAlgorithm::Initialize();
    if (!m_progapi_p)
        return;
    m_flashapi_p->EventLogPost("FlashAlg:Initialize()\n");
    bool found = false;
    s32 value = static_cast<s32>(0xA5A51234u);
    for (const DevParmsOverride& o : kOverrides) {
        if (!m_flashapi_p->SpecialFeatureGet(o.name, &value))
            continue;
        found = true;
        if (o.field16)
            m_devparms_p->*o.field16 = static_cast<u16>(value);
        else
            m_devparms_p->*o.field32 = static_cast<u32>(value);
    }
    if (found)
        m_flashapi_p->EventLogPost("FlashAlg:Initialize(), some SFSPCFY value found\n");
}
