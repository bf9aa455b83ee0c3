// The fixture of PanasSpiGroupBTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <cmath>

#include "SonyCmosRig.h"
#include "sonycmos/Model1064.h"
#include "sonycmos/Model1104.h"
#include "sonycmos/Model1158.h"
#include "sonycmos/Model1168.h"
#include "sonycmos/Model1184.h"
#include "sonycmos/Model1215.h"

using namespace sonycmos;

// Builds a camera model on the simulated camera in a known state and reads back what the model
// wrote to it. Up picks the class for a product id, fills in the settings the bring-up works from,
// runs ApplyResolution if asked and clears the log last, so what a test finds in the log is its
// own doing. The test may then change the settings and drive the model, and look at the result
// through Spi for sensor registers and Frame for the frame length split over two FPGA words.
class PanasSpiGroupBTest : public SonyCmosRigTest {
protected:
    // The model of row `pid` (either row of its model), opened, at `index` and depth `hbd`,
    // speed 3 unless the model stops lower, fan 1, context 10 ms, video mode; brought up
    // unless told not to, the log cleared after.
    CModelPanasSpiA* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        CModelPanasSpiA* m = nullptr;
        // An id without a case here is built as CModel11F2, which is how 0x11F2 itself is reached.
        // A new model needs its own case, or its tests run on that class.
        switch (pid) {
        case 0x1104:
        case 0x1105:
            m = Make<CModel1104>(pid);
            break;
        case 0x1102:
        case 0x1103:
            m = Make<CModel1102>(pid);
            break;
        case 0x1184:
        case 0x1185:
            m = Make<CModel1184>(pid);
            break;
        case 0x1182:
        case 0x1183:
            m = Make<CModel1182>(pid);
            break;
        case 0x11F0:
        case 0x11F1:
            m = Make<CModel11F0>(pid);
            break;
        case 0x1215:
        case 0x1216:
            m = Make<CModel1215>(pid);
            break;
        case 0x1213:
        case 0x1214:
            m = Make<CModel1213>(pid);
            break;
        case 0x11F4:
        case 0x11F5:
            m = Make<CModel11F4>(pid);
            break;
        case 0x1064:
        case 0x1068:
            m = Make<CModel1064>(pid);
            break;
        case 0x1063:
        case 0x1067:
            m = Make<CModel1063>(pid);
            break;
        case 0x1168:
        case 0x1169:
            m = Make<CModel1168>(pid);
            break;
        case 0x11C8:
        case 0x11C9:
            m = Make<CModel11C8>(pid);
            break;
        case 0x1158:
        case 0x1159:
            m = Make<CModel1158>(pid);
            break;
        case 0x107D:
        case 0x107F:
            m = Make<CModel107D>(pid);
            break;
        case 0x107C:
        case 0x107E:
            m = Make<CModel107C>(pid);
            break;
        case 0x3016:
        case 0x4016:
            m = Make<CModel3016>(pid);
            break;
        default:
            m = Make<CModel11F2>(pid);
            break;
        }
        // The fields are assigned directly, not through setters such as put_Speed, and before
        // ApplyResolution, so the bring-up below already runs with them.
        m->triggerMode_ = 0;
        m->fanSpeed = 1;
        m->speedLevel = m->Constants().maxSpeed;
        m->pixelFormat = hbd ? 2 : 0;
        m->ResIndex = index;
        if (PLContext* ctx = m->ActiveContext()) {
            ctx->settings.exposure = 10000;
            ctx->settings.gain = 100;
        }
        if (bringUp) {
            // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function
            // that returns a value.
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    void SetExposure(std::uint32_t us)
    {
        // Changes just the stored setting; a later call such as Trigger picks it up.
        if (PLContext* ctx = model->ActiveContext()) ctx->settings.exposure = us;
    }
    std::uint16_t Spi(std::uint16_t reg)
    {
        std::uint16_t v = 0;
        cam->WithLock([&] { v = usbdev::SonyCmosPanasSim(*cam)->Sensor(reg); });
        return v;
    }
    // 0x4000 holds the high word and `low` the low one: a frame of 83192 lines is 1 and 17656, as
    // 65536 + 17656 = 83192.
    std::uint32_t Frame(std::uint16_t low) const { return (std::uint32_t(cam->Fpga(0x4000)) << 16) | cam->Fpga(low); }
};
