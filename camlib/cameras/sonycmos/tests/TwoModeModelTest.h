// The fixture of TwoModeModelTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "sonycmos/Model1172.h"
#include "usbdev/SimProfilesFpgaPort.h"

using namespace sonycmos;

class TwoModeModelTest : public SonyCmosRigTest {
protected:
    // The model of row `pid`, opened, at `index` and depth, brought up unless told not to.
    CModelTwoMode* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        CModelTwoMode* m = nullptr;
        switch (pid) {
        case 0x11CE:
            m = Make<CModel11CE>(pid);
            break;
        case 0x1174:
            m = Make<CModel1174>(pid);
            break;
        case 0x10A9:
            m = Make<CModel10A9>(pid);
            break;
        case 0x1172:
            m = Make<CModel1172>(pid);
            break;
        default:
            m = Make<CModel10A8>(pid);
            break;
        }
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
    std::uint32_t Shutter() const
    {
        return Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | ((Sensor(2, 0x8F) & 0x0F) << 16);
    }
};
