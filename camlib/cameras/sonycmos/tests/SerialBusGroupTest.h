// The fixture of SerialBusGroupTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <array>

#include "SonyCmosRig.h"
#include "sonycmos/Model10F8.h"
#include "sonycmos/Model110D.h"
#include "sonycmos/Model3723.h"
#include "usbdev/SimProfilesSerialBus.h"

using namespace sonycmos;

class SerialBusGroupTest : public SonyCmosRigTest {
protected:
    // The I2C writes among the events, in order.
    std::vector<std::string> I2cWrites()
    {
        std::vector<std::string> out;
        for (const std::string& e : Events())
            if (e.rfind("I2C ", 0) == 0) out.push_back(e);
        return out;
    }
    // The I2C writes of a value written inside its hold: the hold on, the low byte to `reg`,
    // the high bits (`highMask`) to the register after it, the hold off.
    static std::vector<std::string> HeldI2c(std::uint16_t hold, std::uint16_t reg, std::uint32_t value,
                                            std::uint32_t highMask)
    {
        char line[4][24];
        std::snprintf(line[0], sizeof line[0], "I2C %04X = 01", hold);
        std::snprintf(line[1], sizeof line[1], "I2C %04X = %02X", reg, value & 0xFF);
        std::snprintf(line[2], sizeof line[2], "I2C %04X = %02X", reg + 1, (value >> 8) & highMask);
        std::snprintf(line[3], sizeof line[3], "I2C %04X = 00", hold);
        return {line[0], line[1], line[2], line[3]};
    }
};
