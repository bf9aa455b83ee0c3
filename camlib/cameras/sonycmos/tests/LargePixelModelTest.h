// The fixture of LargePixelModelTests.cpp, shared with the tests of the same models that run setters
// beside the grabber (SettersBesideTheGrabberTests.cpp, built into the thread tests).
#pragma once

#include "SonyCmosRig.h"
#include "sonycmos/Model1205.h"
#include "usbdev/SimProfilesFpgaPort.h"

using namespace sonycmos;

class LargePixelModelTest : public SonyCmosRigTest {
protected:
    CModelFpgaPortN* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        CModelFpgaPortN* m = pid == 0x1205 ? static_cast<CModelFpgaPortN*>(Make<CModel1205>(pid))
                                           : static_cast<CModelFpgaPortN*>(Make<CModel1203>(pid));
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    void HandshakeOnes(std::uint16_t ones)
    {
        cam->WithLock([&] { usbdev::FpgaPortSim(*cam)->handshakeOnes = ones; });
    }
    std::uint16_t Word(std::uint8_t reg)
    {
        std::uint16_t v = 0;
        cam->WithLock([&] { v = usbdev::FpgaPortSim(*cam)->sensorWords[reg]; });
        return v;
    }
    std::uint32_t ExposureRegister() const { return (std::uint32_t(cam->Fpga(0x9E40)) << 16) | cam->Fpga(0x9640); }
};
