// M1107: colour camera with hold-register chip C behind the FPGA window: the full
// 2048 x 1536 array (index 0) or a 1920 x 1080 crop (index 1), both for preview and stills.
// A change of index programs the chip from reset; a still is exposed at speed 0's line.
#pragma once

#include "cmos/FpgaWindow.h"

enum eSizeModel1107 : std::uint32_t { eSize1107Full = 0, eSize1107Crop = 1 };

class CModel1107 : public CFpgaWindowModel {
public:
    CModel1107(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants1107();

    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void PrepareResolution(unsigned index, bool entering) override;

protected:
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) override;
    void InitSensor() override;

private:
    // Reset, clock, fixed list, run state, standby and the readout mode of ResIndex.
    void ProgramFromReset();
    // Standby off with the 0x3044 sequence, then the frame engine.
    void Wake();
};
