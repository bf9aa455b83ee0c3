// The 2048 x 1536 I2C sensor of 2.5 um pixels, sensor-timed: 0x4008 (0x4009), colour, at
// 2048 x 1536 and 1920 x 1080 (a smaller readout area of the same pixels, not binned). The
// readout is fixed at bring-up; a resolution change brings the sensor up again.
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel4008 : std::uint32_t { eSize4008Full = 0, eSize4008Hd = 1 };

// What the two cameras on this sensor and bridge differ in: the clock set-up by readout
// (0x3061, and 0x316C with 0x3171), the exposure clock by readout, the line lengths by
// speed (and for any other speed), and whether a row without record bit 6 scales them by 4.
struct Fx2BShape {
    std::uint8_t reg3061[2], reg316C[2];
    double clock[2];
    std::uint32_t lineLength[3], otherSpeed;
    bool scaledWithoutBit6;
};

class CModel4008 : public CFullFrameModel<CSonyCmosModel> {
public:
    CModel4008(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants4008();
    static const Fx2BShape& Shape4008();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    int QueryParam(int index) override { return index == 1 ? 30 : 25; }
    bool OpenDevice() override
    {
        return OpenDeviceWhen([] { return true; });
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransferBridge(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureFx2B(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // False when the sensor never answers its two probe registers.
    bool InitSensorFx2B();
    std::uint32_t LineLengthFx2B(std::uint16_t speed) const;
    void SetExposureFx2B(std::uint32_t microseconds);
    sonycmos::ExposureRule RuleFx2B() const;
    // The longest exposure every readout, row, depth and speed programs exactly.
    std::uint32_t LongestExactExposure();

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 3360;

protected:
    CModel4008(const sonycmos::ModelConstants& constants, const Fx2BShape& shape, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    const Fx2BShape& shape_;
};

// The same sensor and bridge as 0x4008 with its own clock set-up, line lengths and exposure
// clock: 0x10C7 (0x10D4), colour, at 2048 x 1536 and 1920 x 1080.
enum eSizeModel10C7 : std::uint32_t { eSize10C7Full = 0, eSize10C7Hd = 1 };

class CModel10C7 : public CModel4008 {
public:
    CModel10C7(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10C7();
    static const Fx2BShape& Shape10C7();
};
