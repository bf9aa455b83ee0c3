// The fixture of SonySpiTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <array>
#include <cmath>

#include "SonyCmosRig.h"
#include "sonycmos/Model4002.h"

using namespace sonycmos;

class SonySpiTest : public SonyCmosRigTest {
protected:
    // The shutter the sensor holds at 0x000B/0x000C.
    std::uint32_t Shutter() const { return cam->Sensor(0x000B) | (cam->Sensor(0x000C) << 8); }
    // The analogue gain code at 0x0009/0x000A.
    std::uint32_t GainCode() const { return cam->Sensor(0x0009) | ((cam->Sensor(0x000A) & 7) << 8); }
};
