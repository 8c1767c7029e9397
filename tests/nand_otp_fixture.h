// Fixture of the OTP and chip-ID tests: image windows over host sectors and an algorithm
// of a given class over the module's tables, initialised and powered.
#pragma once

#include <string>
#include <vector>

#include "nand_fixture.h"

constexpr u32 kOtpSector0 = 0x800;
constexpr u32 kSectorBytes = 0x840;
constexpr u64 kPowerOnNs = 1000000;

// An image window over host sectors [first, first + count), addressed by their byte
// addresses as the host pages the image.
struct OtpWindow {
    std::vector<u8> bytes;
    ImagePageInfo info{};

    OtpWindow(u32 first, u32 count, u8 fill = 0xFF)
    {
        const u32 start = _sects[first].start;
        const u32 end = _sects[first + count - 1].end;
        bytes.assign(end - start + 1, fill);
        info.buf = bytes.data();
        info.buf_last = bytes.data() + bytes.size() - 1;
        info.buf_offset = start;
        info.sector_num = first;
        info.num_sectors = count;
        info.transfer_mode = 1;
    }
    u8* Sector(u32 sector) { return bytes.data() + (_sects[sector].start - info.buf_offset); }
    std::vector<u8> SectorBytes(u32 sector)
    {
        u8* p = Sector(sector);
        return std::vector<u8>(p, p + kSectorBytes);
    }
    // A distinct pattern in an OTP sector.
    void Fill(u32 sector, u8 seed)
    {
        u8* p = Sector(sector);
        for (u32 i = 0; i < kSectorBytes; ++i)
            p[i] = static_cast<u8>(seed + i * 7);
    }
};

inline std::vector<u8> Blank() { return std::vector<u8>(kSectorBytes, 0xFF); }

// An algorithm of class T over the module's tables, initialised and powered.
template <class T>
class OtpTest : public NandTest
{
protected:
    explicit OtpTest(const NandSimOptions& o = NandSimOptions()) : NandTest(o) {}

    void SetUp() override
    {
        NandTest::SetUp();
        Prepare();
        ASSERT_NE(BuildAs(), nullptr);
        ASSERT_EQ(Init(), 0);
        PowerAll();
        m_prog.Clock().AdvanceNs(kPowerOnNs); // the devices' power-on reset
        StatsClear();
        Host().RecordsClear();
        DbgCaptureClear();
    }
    virtual void Prepare() {}

    StdNand* BuildAs()
    {
        return BuildWith(
            [&] { return T::CreateObj(&m_parms, _pins, _sects, &m_geo, m_otp, 0, 0, 0, 0, 0, false); });
    }

    T& Alg() { return *static_cast<T*>(m_alg); }
    template <class F>
    int Run(F f)
    {
        return Host().Call(f);
    }
    SimNandDevice& Dev(int socket) { return m_prog.Device(socket); }
    void StatsClear()
    {
        for (int socket = 1; socket <= 4; ++socket)
            Dev(socket).StatsClear();
    }
    void Family(bool defined, s32 value)
    {
        if (defined)
            Host().OptionSet("MT29FCMD", value);
        else
            Host().OptionClear("MT29FCMD");
    }

    NAND_OTP_Info* m_otp = &nandotp_info;
};
