// The fixture of Model11C6Tests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "pipeline/PipelineContext.h"
#include "sonycmos/Model11C6.h"
#include "usbdev/SimProfilesSonyI2c.h"

using namespace sonycmos;

class Model11C6Test : public SonyCmosRigTest {
protected:
    // The model of row `pid`, opened, at `index`, depth and speed, fan 1, conversion gain
    // off; brought up unless told not to, the log cleared.
    CModelI2cA* FourMode(std::uint16_t pid, unsigned index, bool hbd, std::uint16_t speed = 2, bool bringUp = true)
    {
        CModelI2cA* m = nullptr;
        switch (pid) {
        case 0x11C6:
        case 0x11C7:
            m = Make<CModel11C6>(pid);
            break;
        case 0x121E:
        case 0x121F:
            m = Make<CModel121E>(pid);
            break;
        case 0x11FF:
        case 0x1200:
            m = Make<CModel11FF>(pid);
            break;
        default:
            m = Make<CModel121C>(pid);
            break;
        }
        m->pixelFormat = hbd ? 2 : 0;
        if (PLContext* ctx = m->ActiveContext()) ctx->settings.flags &= ~(PLFLAG_CG_BIT0 | PLFLAG_CG_BIT1);
        m->fanSpeed = 1;
        m->speedLevel = speed;
        m->ResIndex = index;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    // The groups inside the hold 0x302B: exposure, gain, line length.
    static std::vector<std::vector<std::string>> HoldShapes()
    {
        return {{"I2C 302C", "I2C 302D", "I2C 300E", "I2C 300F", "I2C 30A9", "I2C 30AA", "I2C 30AB", "I2C 302B = 00"},
                {"I2C 300A", "I2C 300B", "I2C 3012", "I2C 302B = 00"},
                {"I2C 3084", "I2C 3085", "I2C 3086", "I2C 3087", "I2C 30AC", "I2C 30AD", "I2C 302B = 00"}};
    }
    static std::uint32_t SensorWord(const usbdev::SimCamera& c, std::uint16_t lo)
    {
        return c.Sensor(lo) | (c.Sensor(static_cast<std::uint16_t>(lo + 1)) << 8);
    }
};
