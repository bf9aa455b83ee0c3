// The fixture of Model1071Tests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "SonyCmosRig.h"
#include "sonycmos/Model1071.h"
#include "sonycmos/Model1072.h"
#include "testing/ThroughLibrary.h"

using namespace sonycmos;

class Model1071Test : public SonyCmosRigTest {
protected:
    // The 0x1071 or 0x1070 model for row `pid`, opened, sample width `hbd`, brought up.
    CModel1071* Up(std::uint16_t pid, bool hbd, bool bringUp = true)
    {
        CModel1071* m = pid == 0x1071 || pid == 0x107A ? Make<CModel1071>(pid) : Make<CModel1070>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(0);
        Mark();
        return m;
    }
    // The pixel size of each resolution (E_INVALIDARG past them, E_POINTER without
    // outputs), the exposure range from `minimum` to 1e9 us (default 10 ms), the default speed.
    void ExpectAnswers(CSonyCmosModel* m, const std::vector<float>& sizes, unsigned minimum, std::uint8_t speed)
    {
        for (unsigned i = 0; i < sizes.size(); ++i) {
            float x = 0, y = 0;
            EXPECT_EQ(m->get_PixelSize(i, &x, i ? nullptr : &y), S_OK);
            EXPECT_FLOAT_EQ(x, sizes[i]) << i;
            if (i == 0) {
                EXPECT_FLOAT_EQ(y, sizes[0]);
            }
        }
        float x = 0, y = 0;
        EXPECT_EQ(m->get_PixelSize(static_cast<unsigned>(sizes.size()), &x, &y), E_INVALIDARG);
        EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(lo, minimum);
        EXPECT_EQ(hi, 1000000000u);
        EXPECT_EQ(def, 10000u);
        ParameterSet set{};
        m->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, speed);
    }
};

class Model1072Test : public Model1071Test {
protected:
    // The 0x1072 model for row `pid`, opened, at readout mode `index`, brought up.
    CModel1072* Up1072(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        CModel1072* m = Make<CModel1072>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        m->ResIndex = index;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
    std::uint32_t Shutter() const
    {
        return cam->Sensor(0x3034) | (cam->Sensor(0x3035) << 8) | ((cam->Sensor(0x3036) & 1) << 16);
    }
};
