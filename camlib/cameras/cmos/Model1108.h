// M1108: colour camera with hold-register chip E (hold 0x3007, reset 0x3009): 3072 x 1728
// (index 0) and 1280 x 720 (index 1), both for preview and stills. The sensor always reads
// the whole mode; the output window lives only in the FPGA.
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel1108 : std::uint32_t { eSize1108Full = 0, eSize1108Small = 1 };

class CModel1108 : public CFpgaWindowModel {
public:
    CModel1108(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1108();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PrepareResolution(unsigned index, bool entering) override;
    // Frame engine held twice, reset, 20 ms, close.
    void StopSensor() override { StopFpgaWindow({{0x3009, 0x01}}, 20); }

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;

private:
    // The readout mode of ResIndex between the mode preamble and postamble.
    void SetModeFramed();
    // Standby pulse, then the frame engine.
    void Wake();
};
