// M110F: 1280 x 960 colour camera with hold-register chip B behind the FPGA window, and a
// 640 x 480 mode sampled by binning or skipping (the user's choice).
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel110F : std::uint32_t { eSize110FFull = 0, eSize110FHalf = 1 };

class CModel110F : public CFpgaWindowModel {
public:
    CModel110F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants110F();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    // The sampling-mode switch at 640 x 480: programmed at once, with the exposure again.
    void PLModelHookB(std::uint32_t skip) override;

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;
    void WriteSamplingHoldB();
};
