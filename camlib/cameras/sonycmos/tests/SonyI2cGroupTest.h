// The fixture of SonyI2cGroupTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <algorithm>
#include <set>

#include "SonyCmosRig.h"
#include "sonycmos/GroupB.h"
#include "sonycmos/Model10C1.h"
#include "sonycmos/Model10F6.h"
#include "sonycmos/Model1162.h"
#include "sonycmos/Model1176.h"
#include "usbdev/SimProfilesSonyI2c.h"

using namespace sonycmos;

class SonyI2cGroupTest : public SonyCmosRigTest {
protected:
    CModel1162* Up1162(bool hbd, unsigned index = 0, bool bringUp = true, std::uint16_t pid = 0x1162)
    {
        return Up<CModel1162>(pid, hbd, index, bringUp);
    }
    // The I2C and FPGA writes among the events, in order (no pauses).
    std::vector<std::string> Writes()
    {
        std::vector<std::string> out;
        for (const std::string& e : Events())
            if (e.rfind("WAIT", 0) != 0) out.push_back(e);
        return out;
    }
    std::uint32_t SensorPair(std::uint16_t reg, std::uint32_t highMask) const
    {
        return cam->Sensor(reg) | ((cam->Sensor(static_cast<std::uint16_t>(reg + 1)) & highMask) << 8);
    }
    // In trigger mode at the full readout no frame comes until a trigger of `count`, and then
    // exactly `count` frames of w x h.
    void ExpectTriggerBurst(CSonyCmosModel* m, std::uint16_t count, int w, int h)
    {
        m->triggerMode_ = 1;
        EXPECT_TRUE(m->ApplyResolution(0));
        const std::uint64_t before = cam->FramesStarted();
        clock.clock().Advance(1000);
        EXPECT_EQ(cam->FramesStarted(), before) << "no frame before the trigger";
        EXPECT_EQ(m->Trigger(count), S_OK);
        Node n(static_cast<std::size_t>(w) * h + 4);
        for (int k = 0; k < count; ++k) ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1) << k;
        EXPECT_EQ(cam->FramesStarted(), before + count);
    }
};

class SonyI2c3040Test : public SonyI2cGroupTest {
protected:
    CModelI2c3040* Up3040(std::uint16_t pid, bool hbd, unsigned index = 0, bool bringUp = true)
    {
        switch (pid) {
        case 0x10F6:
        case 0x10F7:
            return Up<CModel10F6>(pid, hbd, index, bringUp);
        case 0x100B:
            return Up<CModel100B>(pid, hbd, index, bringUp);
        case 0x115A:
        case 0x115B:
            return Up<CModel115A>(pid, hbd, index, bringUp);
        case 0x11CA:
            return Up<CModel11CA>(pid, hbd, index, bringUp);
        case 0x115C:
            return Up<CModel115C>(pid, hbd, index, bringUp);
        default:
            return Up<CModel11CC>(pid, hbd, index, bringUp);
        }
    }
};
