// The Sony-CMOS rig on the ISP cameras' simulated profiles, and what the ISP tests share:
// a frame read into a node, and the firmware word set before the open.
#pragma once

#include <optional>

#include "isp/IspFamily.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "usbdev/SimProfilesIsp.h"

class IspRigTest : public SonyCmosRigTest {
protected:
    void SetUp() override
    {
        SonyCmosRigTest::SetUp();
        usbdev::RegisterIspSimProfiles();
    }
    usbdev::SimProfile ProfileFor(std::uint16_t pid) override
    {
        usbdev::SimProfile p = usbdev::IspSimProfile(pid);
        if (revision) p.revisionByte = *revision;
        return p;
    }
    // The revision byte (request 16) of the cameras plugged next; unset: the profile's.
    std::optional<std::uint8_t> revision;

    // Model M on row `pid` with the camera's firmware word `firmware`, opened.
    template <class M> M* WithFirmware(std::uint16_t pid, std::uint16_t firmware)
    {
        M* m = Make<M>(pid, false);
        cam->SetFpga(0xFEFF, firmware);
        EXPECT_TRUE(m->OpenDevice());
        Mark();
        return m;
    }
    usbdev::IspSimState& Sim() { return *usbdev::IspSim(*cam); }
    // The sensor's temperature bytes (laws A and C): raw 0 is 2463 tenths, raw 810 is 0, and
    // a failure of either byte is E_FAIL with the output untouched.
    void ExpectSensorTemperatureLaw(CEzusb* m)
    {
        std::int16_t t = -1;
        cam->WithLock([&] { Sim().rawTemperature = 0; });
        ASSERT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, 2463);
        cam->WithLock([&] { Sim().rawTemperature = 810; });
        ASSERT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, 0);
        for (bool low : {true, false}) {
            cam->WithLock([&] {
                Sim().failLowByte = low;
                Sim().failHighByte = !low;
            });
            t = 77;
            EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
            EXPECT_EQ(t, 77);
        }
    }
    // Exposure, gain and speed from this thread while the grabber takes new regions, on a model
    // that holds the FPGA sensor port's registers: every hold group stays whole.
    void ExpectFpgaPortHoldGroupsWhole(CSonyCmosModel* m)
    {
        const std::vector<std::string> ev = SettersBesideTheGrabber(m, 400, false);
        const int groups = WholeGroups(ev, "S 02:08 = 01",
                                       {{"S 02:8D", "S 02:8E", "S 02:8F", "F 4000", "F 5000", "S 02:08 = 00"},
                                        {"S 04:04", "S 04:05", "S 02:08 = 00"}});
        EXPECT_GE(groups, 400);
    }
    bool Logged(const std::string& line)
    {
        for (const std::string& e : Events())
            if (e == line) return true;
        return false;
    }
};
