// M10FC: 1280 x 720 colour camera on the CMOS bridge with the two-page sensor (8-bit
// registers in two pages chosen by 0xF0, an update register 0x1D), 12-bit transfer on the
// run-state request and single software-triggered frames. Every frame carries four rows
// more than the window.
#pragma once

#include "cmos/CmosScheme.h"

enum eSizeModel10FC : std::uint32_t { eSize10FCFull = 0 };

class CModel10FC : public CCmosModel {
public:
    CModel10FC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const cmos::ModelConstants& Constants10FC();

    bool OpenDevice() override { return OpenDeviceNoInit(); }
    // Window rows plus 4, two bytes a sample in a deep format (then rotated left by 4).
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    // Stores the speed and its line time (doubled in 12-bit); the exposure writes it.
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    // The run state with the new depth, then the speed forced.
    void PLModelHookA(bool highBitDepth) override;
    // Run state 0; for a frame: the whole bring-up, window, gain and exposure, then run.
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return cmos::AlignRoiEven(requested); }
    int ApplyRoi(const RoiRect& aligned) override;
    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned, bool) override {}
    // The transport closed, no sensor command.
    void StopSensor() override { Close(); }

    void InitSensorTwoPage();
    // A window of w x h (the caller adds 6 rows) at (x, y), then the speed forced.
    void SetWindowTwoPage(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y);
    bool TwelveBit() const;

    // In 1/24 us, the exposure law's divisor.
    std::uint32_t LineTime = 850;
    std::uint16_t WindowHeight = 720;

private:
    void W2(std::uint8_t reg, std::uint32_t value); // high byte to reg, low byte to reg + 1
    bool RunFlag() { return get_TriggerMode() == 0; }
};
