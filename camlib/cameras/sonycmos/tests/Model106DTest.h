// The fixture of Model106DTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <algorithm>
#include <cstring>

#include "SonyCmosRig.h"
#include "sonycmos/Model106D.h"
#include "sonycmos/Model11F6.h"

using namespace sonycmos;

class Model106DTest : public SonyCmosRigTest {
protected:
    // The model for row `pid`, opened, at `index` and depth `hbd`, brought up. A model of
    // that row still open is taken again (the frame buffers of these models are large).
    CModelPanasSpiA* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        auto* m = dynamic_cast<CModelPanasSpiA*>(model.get());
        if (!m || !cam || cam->productId() != pid || !m->IsOpen()) {
            if (pid == 0x106D || pid == 0x1076)
                m = Make<CModel106D>(pid);
            else if (pid == 0x106B || pid == 0x1075)
                m = Make<CModel106B>(pid);
            else if (pid == 0x11F6 || pid == 0x11F7)
                m = Make<CModel11F6>(pid);
            else
                m = Make<CModel11EA>(pid);
        }
        m->LongExposure = 0;
        m->triggerMode_ = 0;
        if (PLContext* ctx = m->ActiveContext()) ctx->settings.exposure = 10000;
        m->pixelFormat = hbd ? 2 : 0;
        m->ResIndex = index;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
    void SetExposure(std::uint32_t us)
    {
        if (PLContext* ctx = model->ActiveContext()) ctx->settings.exposure = us;
    }
    void SetFooter(std::uint8_t footer)
    {
        cam->WithLock([&] { usbdev::SonyCmosPanasSim(*cam)->footer = footer; });
    }
    std::uint16_t Spi(std::uint16_t reg)
    {
        std::uint16_t v = 0;
        cam->WithLock([&] { v = usbdev::SonyCmosPanasSim(*cam)->Sensor(reg); });
        return v;
    }
};
