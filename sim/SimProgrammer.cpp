/*
 * Assembles the simulated board around one virtual clock and wires its parts by pointer and hook.
 * The constructor maps the memory controller, the FPGA and the accelerated ranges in turn,
 * aborting if one is taken, then gives each FPGA socket its own device. Pin and Vcc changes on the
 * host reach all four devices through hooks, and the destructor unmaps in reverse order.
 */
#include "sim/SimProgrammer.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void BoardFault(const char* what)
{
    std::fprintf(stderr, "SimProgrammer: %s (is another simulated programmer alive?)\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace

SimProgrammer::SimProgrammer(const SimProgrammerConfig& config)
    : m_cfg(config), m_memCtl(&m_clock, config.boardType, SimFpga::kBase), m_fpga(&m_clock),
      m_accel(&m_clock, &m_fpga, &m_host)
{
    m_clock.AccessCostNsSet(config.accessNs);
    m_clock.Attach(config.spinNs);
    if (!m_memCtl.Map())
        BoardFault("memory controller range already mapped");
    if (!m_fpga.Map())
        BoardFault("FPGA window already mapped");
    m_fpga.VersionSet(config.fpgaVersion, config.fpgaRevision);
    if (!m_accel.Map(config.fpgaVersion, config.fpgaRevision))
        BoardFault("accelerated FPGA ranges already mapped");
    m_fpga.AccessHookSet(&m_accel);
    for (int s = 0; s < 4; ++s) {
        m_dev[s].reset(new SimNandDevice(&m_clock, config.device));
        m_fpga.DeviceSet(s, m_dev[s].get());
    }
    m_host.FpgaAttach(&m_fpga);
    m_host.ClockAttach(&m_clock);
    // One sector per device block plus one per OTP page: the default device gives 2048 + 64 =
    // 2112.
    m_host.SectorCountSet(m_dev[0]->Blocks() + config.device.otpPages);
    m_host.PinHookSet([this](int pin, int level) {
        for (auto& d : m_dev)
            d->PinLevelSet(pin, level);
    });
    // Any nonzero level powers the devices; the FPGA gets its event before they change state.
    m_host.VccHookSet([this](u16 level) {
        m_fpga.DeviceEvent();
        for (auto& d : m_dev)
            d->PowerSet(level != 0);
    });
    for (int socket = 1; socket <= 4; ++socket)
        m_host.SocketStateDirect(socket, SKT_ENABLE);
}

SimProgrammer::~SimProgrammer()
{
    // The host's hooks capture this, so they are cleared before anything is unmapped.
    m_host.PinHookSet(nullptr);
    m_host.VccHookSet(nullptr);
    m_fpga.AccessHookSet(nullptr);
    m_accel.Unmap();
    m_fpga.Unmap();
    m_memCtl.Unmap();
    m_clock.Detach();
}

void SimProgrammer::SocketEmptySet(int socket, bool hostDetects)
{
    Device(socket).PresentSet(false);
    if (hostDetects)
        m_host.SocketStateDirect(socket, SKT_EMPTY_DISABLE);
}
