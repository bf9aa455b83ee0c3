// The fixture of Model119CTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "SonyCmosRig.h"
#include "cameras/ModelFactories.h"
#include "sonycmos/Model119C.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimProfilesFpgaPortB.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_flags.h"

using namespace sonycmos;

class Model119CTest : public SonyCmosRigTest {
protected:
    template <class M> M* Ready(std::uint16_t pid, bool hbd = false, std::uint16_t fan = 1, std::uint8_t trigger = 0)
    {
        M* m = Up<M>(pid, hbd, 0, false);
        m->fanSpeed = fan;
        m->triggerMode_ = trigger;
        return m;
    }
    // The shutter of the two-readout style (2:20-2:22) and of the one-readout style (2:9A/2:9B).
    std::uint32_t ShutterB() const { return Sensor(2, 0x20) | (Sensor(2, 0x21) << 8) | ((Sensor(2, 0x22) & 1) << 16); }
    std::uint32_t ShutterA() const { return Sensor(2, 0x9A) | ((Sensor(2, 0x9B) & 0x0F) << 8); }
};
