// The fixture of Model11FDTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "sonycmos/Model11FD.h"

using namespace sonycmos;

class Model11FDTest : public SonyCmosRigTest {
protected:
    template <class M> M* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (PLContext* ctx = m->ActiveContext()) ctx->settings.flags &= ~((1u << 6) | (1u << 9));
        m->fanSpeed = 1;
        m->ResIndex = index;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
};
