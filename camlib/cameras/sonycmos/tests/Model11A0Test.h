// The fixture of Model11A0Tests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "cameras/ModelFactories.h"
#include "sonycmos/Model11A0.h"

using namespace sonycmos;

class Model11A0Test : public SonyCmosRigTest {
protected:
    CSonyCmosModel* Board(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true, std::uint16_t fan = 2)
    {
        CSonyCmosModel* m = nullptr;
        switch (pid) {
        case 0x11A0:
        case 0x11A1:
            m = Up<CModel11A0>(pid, hbd, index, false);
            break;
        case 0x11A2:
        case 0x11A3:
            m = Up<CModel11A2>(pid, hbd, index, false);
            break;
        case 0x11EC:
        case 0x11ED:
            m = Up<CModel11EC>(pid, hbd, index, false);
            break;
        case 0x11E6:
        case 0x11E7:
            m = Up<CModel11E6>(pid, hbd, index, false);
            break;
        default:
            m = Up<CModel1112>(pid, hbd, index, false);
            break;
        }
        m->fanSpeed = fan;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
};
