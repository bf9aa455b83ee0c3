// The fixture of SensorTimedGroupTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "SonyCmosRig.h"
#include "sonycmos/Model10F8.h"
#include "sonycmos/Model3723.h"
#include "sonycmos/Model4008.h"
#include "usbdev/SimProfilesSerialBus.h"

using namespace sonycmos;

class SensorTimedGroupTest : public SonyCmosRigTest {
protected:
    // The model of row `pid`, opened, at `hbd` depth, brought up at `index` unless told not to.
    CSonyCmosModel* Up(std::uint16_t pid, bool hbd, unsigned index = 0, bool bringUp = true, bool open = true)
    {
        CSonyCmosModel* m = nullptr;
        switch (pid) {
        case 0x3723:
        case 0x4723:
            m = Make<CModel3723>(pid, open);
            break;
        case 0x4008:
        case 0x4009:
            m = Make<CModel4008>(pid, open);
            break;
        case 0x10F8:
        case 0x10F9:
            m = Make<CModel10F8>(pid, open);
            break;
        default:
            m = Make<CModel4000>(pid, open);
            break;
        }
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    static void Still(CSonyCmosModel* m, unsigned index, bool entering)
    {
        if (auto* a = dynamic_cast<CModel3723*>(m))
            a->PrepareStill(index, entering);
        else
            dynamic_cast<CModelFx2C*>(m)->PrepareStill(index, entering);
    }
    // A value of `bytes` sensor registers from `reg` on, low byte first.
    std::uint32_t SensorValue(std::uint16_t reg, unsigned bytes = 3)
    {
        std::uint32_t v = 0;
        for (unsigned k = 0; k < bytes; ++k)
            v |= std::uint32_t{cam->Sensor(static_cast<std::uint16_t>(reg + k))} << (8 * k);
        return v;
    }
    // A copy of the model's row with record bit 6 set or cleared, made current.
    void UseRow(CSonyCmosModel* m, bool bit6)
    {
        row_ = *record;
        if (bit6)
            row_.flags |= 1ull << 6;
        else
            row_.flags &= ~(1ull << 6);
        m->modelRecord_ = &row_;
    }
    // The frame size of readout `index` (from the model's resolution table).
    static std::uint32_t ResWidthOf(CSonyCmosModel* m, unsigned index)
    {
        return m->Constants().resolutions[index].width;
    }
    static std::uint32_t ResHeightOf(CSonyCmosModel* m, unsigned index)
    {
        return m->Constants().resolutions[index].height;
    }
    ModelRecord row_{};
};
