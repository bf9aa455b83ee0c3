// M1106: 1920 x 1080 colour camera with hold-register chip A behind the FPGA window, one
// resolution. The chip's fixed list, window, exposure and gain laws also serve the
// 1920 x 1080 models of the same chip with the higher bit depth.
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel1106 : std::uint32_t { eSize1106Full = 0 };

class CModel1106 : public CFpgaWindowModel {
public:
    CModel1106(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1106();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Chip A's fixed register list (41 writes).
    void WriteSensorListHoldA();

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;
};
