// The fixture of FpgaPortGroupBTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "sonycmos/Model1110.h"
#include "sonycmos/Model1144.h"
#include "sonycmos/Model116E.h"
#include "sonycmos/Model11DE.h"
#include "sonycmos/Model1201.h"
#include "usbdev/SimProfilesFpgaPortB.h"

using namespace sonycmos;

class FpgaPortGroupBTest : public SonyCmosRigTest {
protected:
    // Model M on row `pid`, opened, at `hbd` depth, brought up unless told not to.
    template <class M> M* Up(std::uint16_t pid, bool hbd, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(0);
        Mark();
        return m;
    }
    // A camera of row `pid` whose FPGA answers `capability` at 0xFEFF.
    CModel4006* With4006Capability(std::uint16_t capability)
    {
        model.reset();
        usbdev::SimBus::Instance().Clear();
        usbdev::SimProfile p = usbdev::SonyCmosSimProfile(0x4006);
        p.fpga[0xFEFF] = capability;
        cam = usbdev::SimBus::Instance().Plug(p);
        cam->SetPacing(false);
        record = FindModelByPid(0x4006)->record;
        auto m = std::make_unique<CModel4006>(record, "0-4006", nullptr, false, false);
        CModel4006* raw = m.get();
        model = std::move(m);
        if (PLContext* ctx = raw->ActiveContext()) {
            ctx->settings.exposure = 10000;
            ctx->settings.hzMode = 2;
        }
        EXPECT_TRUE(raw->OpenDevice());
        Mark();
        return raw;
    }
};
