// M1208: colour camera with hold-register chip D behind the second FPGA window block: the
// full 2592 x 1944 array (index 0) or a 2 x 2 binned 1296 x 972 image (index 1), both for
// preview and stills. The FPGA identifies itself as 0x335A; the chip is not probed.
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel1208 : std::uint32_t { eSize1208Full = 0, eSize1208Binned = 1 };

class CModel1208 : public CFpgaWindowModel {
public:
    CModel1208(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1208();

    bool OpenDevice() override { return OpenDeviceFpga(0x335A); }
    HRESULT GetFpgaVersion(std::uint16_t* version) override { return GetFpgaVersionFEFF(version); }
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PrepareResolution(unsigned index, bool entering) override;
    // Frame engine held twice, standby, close.
    void StopSensor() override { StopFpgaWindow({{0x3000, 0x01}}, 0); }

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;

private:
    void SetMode();
};
