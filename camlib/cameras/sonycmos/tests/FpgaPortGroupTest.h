// The fixture of FpgaPortGroupTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include <functional>
#include <type_traits>

#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "sonycmos/Model1110.h"
#include "sonycmos/Model1114.h"
#include "sonycmos/Model1144.h"
#include "sonycmos/Model116E.h"
#include "sonycmos/Model1172.h"
#include "sonycmos/Model11DE.h"
#include "sonycmos/Model1201.h"
#include "sonycmos/Model1205.h"
#include "usbdev/SimProfilesFpgaPort.h"

using namespace sonycmos;

class FpgaPortGroupTest : public SonyCmosRigTest {
protected:
    // Model M on row `pid`, opened, at `index` and depth, brought up unless told not to.
    template <class M> M* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) m->ApplyResolution(index);
        Mark();
        return m;
    }
};
