// The single-resolution Sony-I2C models of the second group, each with its USB2.0 row:
// 0x1176 (colour) and 0x1178 (mono) on a 720 x 540 sensor of 6.9 um pixels with its own
// temperature registers; 0x115E (colour) and 0x1160 (mono) on a 1920 x 1080 sensor of 2.9 um
// pixels; 0x117A on another 1920 x 1080 sensor of 3.75 um pixels. They carry no resolution
// index: every start programs the one size.
#pragma once

#include "sonycmos/Model1162.h"

enum eSizeModel1176 : std::uint32_t { eSize1176Full = 0 };
enum eSizeModel1178 : std::uint32_t { eSize1178Full = 0 };
enum eSizeModel115E : std::uint32_t { eSize115EFull = 0 };
enum eSizeModel1160 : std::uint32_t { eSize1160Full = 0 };
enum eSizeModel117A : std::uint32_t { eSize117AFull = 0 };

namespace sonycmos {

// What a single-resolution model's factory adds to its constants: the line length it starts
// with, how a requested region aligns, and the FPGA window's vertical start.
struct CompactI2c {
    std::uint32_t lineLength;
    RoiAlignRule roi;
    std::uint16_t windowTop;
};

} // namespace sonycmos

// The compact object: the line length and the window height, one size programmed at every
// start, regions aligned inside the sensor, the identity polled at open.
class CModelI2cCompact : public CSonyI2cModel {
public:
    CModelI2cCompact(const sonycmos::ModelConstants& constants, const sonycmos::CompactI2c& compact,
                     const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                     bool openFlagB);

    RoiRect AlignRoi(const RoiRect& requested) override;
    bool OpenDevice() override { return OpenDevicePoll(100, 0, 2000, false); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool) override
    {
        return ReadFrameWithTrailer(node, width, height, rect, stopEvent);
    }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }

    std::uint16_t WindowHeight = 0;

protected:
    std::uint16_t Width() const { return static_cast<std::uint16_t>(ResWidth(0)); }
    std::uint16_t Height() const { return static_cast<std::uint16_t>(ResHeight(0)); }
    // The FPGA window of the whole width x height at 2 and the model's vertical start.
    void WriteCompactFpgaWindow(std::uint16_t units, std::uint16_t height)
    {
        WriteFpgaWindow(units, height, 2, compact_.windowTop);
    }

    const sonycmos::CompactI2c& compact_;
};

// 0x1176 and 0x1178: the 720 x 540 sensor, its register hold 0x3008.
class CModel1176 : public CModelI2cCompact {
public:
    CModel1176(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1176();
    static const sonycmos::CompactI2c& Compact1176();
    static const sonycmos::ExposureRule& Rule();

    void StopSensor() override;
    int QueryParam(int) override { return 300; }
    HRESULT GetTemperature(std::int16_t* tenths) override;
    void PLModelHookA(bool) override { SwitchBitDepth(); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;

    void InitSensor() override;
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    void SetExposure(std::uint32_t microseconds) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void WriteReadoutList();
    void SwitchBitDepth();

protected:
    CModel1176(const sonycmos::ModelConstants& constants, const sonycmos::CompactI2c& compact,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel1178 : public CModel1176 {
public:
    CModel1178(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1178();
    static const sonycmos::CompactI2c& Compact1178();
};

// What the 1920 x 1080 models share: the line length, the exposure, the conversion gain, the
// black level, the bit-depth switch (the whole bring-up, then gain before exposure), the stop.
class CModelI2c1080 : public CModelI2cCompact {
public:
    using CModelI2cCompact::CModelI2cCompact;
    static const sonycmos::ExposureRule& Rule();

    void StopSensor() override { StopSensorByReset(); }
    int QueryParam(int) override { return 120; }
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureP(tenths); }
    void PLModelHookA(bool) override { SwitchBitDepth(); }
    HRESULT PLModelHookC(std::uint8_t code) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return Sensor().PutBlackLevelI2cP(level); }

    void SetExposure(std::uint32_t microseconds) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SwitchBitDepth();
};

// 0x115E and 0x1160: the 2.9 um sensor, its 41-pair list and 0.3 dB gain in one register.
class CModel115E : public CModelI2c1080 {
public:
    CModel115E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants115E();

    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void InitSensor() override;
    void ApplyReadoutMode();
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;

protected:
    CModel115E(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

class CModel1160 : public CModel115E {
public:
    CModel1160(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1160();
};

// 0x117A: the 3.75 um sensor, whose registers follow 0x1162's.
class CModel117A : public CModelI2c1080 {
public:
    CModel117A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants117A();

    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2cP(percent); }
    void InitSensor() override;
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
};
