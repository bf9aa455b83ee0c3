// The fixture of Model120BTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "cameras/ModelFactories.h"
#include "sonycmos/Model120B.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimProfilesFpgaPortB.h"
#include "zarvix.h"

using namespace sonycmos;

class Model120BTest : public SonyCmosRigTest {
protected:
    CModel120B* Started(unsigned index, bool hbd, std::uint8_t trigger = 0, std::uint16_t pid = 0x120B)
    {
        CModel120B* m = Up<CModel120B>(pid, hbd, index, false);
        m->triggerMode_ = trigger;
        EXPECT_TRUE(m->ApplyResolution(index));
        Mark();
        return m;
    }
    std::uint32_t Shutter() const
    {
        return Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | ((Sensor(2, 0x8F) & 0x0F) << 16);
    }
    std::uint32_t SensorFrame() const
    {
        return Sensor(2, 0x10) | (Sensor(2, 0x11) << 8) | ((Sensor(2, 0x12) & 0x0F) << 16);
    }
    std::uint32_t Count() const { return (std::uint32_t(cam->Fpga(0xEC05)) << 16) | cam->Fpga(0xEC06); }
};
