// Model 0x1072: a cooled colour camera of 2.4 um pixels with two readouts, the full
// 3072 x 2048 frame (mode 0, cropped by the sensor) and the sensor's 2 x 2 binned
// 1536 x 1024 frame (mode 1, cropped by the FPGA). Its sensor registers go over the Sony
// I2C link; the temperature, cooler, fan, open and framed frame read are 0x1071's.
#pragma once

#include "sonycmos/Model1071.h"

enum eSizeModel1072 : std::uint32_t { eSize1072Full = 0, eSize1072Bin2 = 1 };

class CModel1072 : public CModel1071 {
public:
    CModel1072(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1072();
    static sonycmos::ExposureRule ExposureRule1072();

    bool ApplyResolution(unsigned index) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int QueryParam(int which) override { return which == 1 ? 30 : 35; }
    // Pixel-format change: the stream stops, the transfer flag and line length change, the
    // FX3 DMA is cleared and the stream restarts.
    void PLModelHookA(bool highBitDepth) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }

    // Model operations.
    void InitSensor() override;
    void ProgramMode();
    BOOL SetExposure(std::uint32_t microseconds) override;
    BOOL SetLineLength(std::uint16_t speed) override;
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override;

    std::uint32_t ResIndex = 0; // the readout mode
    std::uint16_t BinnedWidth = 1536, BinnedHeight = 1024;

protected:
    unsigned ReadoutMode() const override { return ResIndex; }
    void EnterStandby() override;
};
