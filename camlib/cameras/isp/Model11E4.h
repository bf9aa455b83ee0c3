// The ISP camera IspCam12, 0x11E4/0x11E5: the 4.63 um sensor of five readouts (3704 x 2778,
// 4096 x 2160, a 2760 x 2072 centre, binned 2048 x 1080 and 1360 x 720) over the Sony I2C
// link, most of its registers loaded as whole tables by request 219. No firmware word: the
// trailer is never parsed and the ISP start word never sent.
#pragma once

#include <cstdint>
#include <span>

#include "isp/IspFamily.h"

enum eSizeModel11E4 : std::uint32_t {
    eSize11E4Full = 0,
    eSize11E44K = 1,
    eSize11E4Centre = 2,
    eSize11E4Bin2 = 3,
    eSize11E4Bin3 = 4
};

namespace isp {
// The vendor request that carries a whole sensor table on this camera.
constexpr std::uint8_t kSensorTableRequest = 219;
} // namespace isp

class CModel11E4 : public CIspFamily {
public:
    CModel11E4(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const isp::IspConstants& Constants11E4();
    static const sonycmos::ModelConstants& Record11E4() { return Constants11E4().model; }

    void StopSensor() override { StopSensorIsp12(); }
    void PrepareResolution(unsigned index, int) override { SwitchModeIsp12(index); }
    int QueryParam(int index) override { return QueryParamIsp12(index); }
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoiIsp12(requested); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override { return SetExposureIsp12(microseconds); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return PutGainIsp12(percent); }
    void PLModelHookA(bool) override { SetPackedModeIsp(); }

    std::uint32_t LineLengthIsp(std::uint16_t speed) const override;
    std::uint32_t ShortestFrame() const override { return readoutMode <= 2 ? windowHeight / 2 + 100 : 1200; }
    void InitSensor() override { InitSensorIsp12(); }
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override
    {
        SetWindowIsp12(w, h, x, y);
    }

    static int QueryParamIsp12(int index);
    // The sensor table of readout `mode` (empty past the last).
    static std::span<const sonycmos::I2cWrite> ModeTableIsp12(unsigned mode);
    // The pause that lets the sensor settle at the end of a bring-up.
    std::uint32_t SettlePauseIsp12() const;
    RoiRect AlignRoiIsp12(const RoiRect& requested) const;
    void SetLineLengthIsp12(std::uint16_t speed);
    HRESULT SetExposureIsp12(std::uint32_t microseconds);
    HRESULT PutGainIsp12(std::uint16_t percent);
    void SetWindowIsp12(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramModeIsp12();
    void InitSensorIsp12();
    void SwitchModeIsp12(unsigned index);
    void StopSensorIsp12();

private:
    // This sensor's readouts in the shared tables of the same sensor: the full frame and its
    // centre share one timing, the binned readouts follow.
    unsigned TimingIndex() const;
};
