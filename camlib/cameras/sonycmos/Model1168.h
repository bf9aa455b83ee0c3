// Models 0x1168 (monochrome) and 0x11C8 (colour): Panasonic-SPI cameras with five readouts
// (the full sensor, a 3840 x 2160 crop, the 2 x 2 binned sensor, a 1920 x 1080 binned crop and
// the 3 x 3 binned sensor), a window in every readout, no trigger, fan or cooler, and a still
// readout switch that resets the camera (request 37) and programs the mode again. The two
// differ only in the first lines of their vertical window.
#pragma once

#include "sonycmos/Model1104.h"

enum eSizeModel1168 : std::uint32_t {
    eSize1168Full = 0,
    eSize1168Crop4K = 1,
    eSize1168Bin2 = 2,
    eSize1168Bin2Crop = 3,
    eSize1168Bin3 = 4
};
enum eSizeModel11C8 : std::uint32_t {
    eSize11C8Full = 0,
    eSize11C8Crop4K = 1,
    eSize11C8Bin2 = 2,
    eSize11C8Bin2Crop = 3,
    eSize11C8Bin3 = 4
};

class CModelPanasSpi1168 : public CModelPanasSpi1104 {
public:
    CModelPanasSpi1168(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override { SwitchResolution(index, entering != 0); }
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    // No trigger input: the transport's own answers (the library triggers from the frames
    // the camera sends in free run).
    HRESULT Trigger(std::uint16_t count) override { return CEzusb::Trigger(count); }
    void ApplyTriggerMode() override { CEzusb::ApplyTriggerMode(); }
    int QueryParam(int index) override { return index == 1 || index == 4 ? 43 : (index == 2 ? 48 : 22); }
    bool OpenDevice() override { return OpenDevicePoll(100, 0, 2000); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT put_FanHw(std::uint16_t level) override { return PLHlperBase::put_FanHw(level); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 3, 0); }

    sonycmos::ExposureLines ExposureLinesFor(std::uint32_t t) const override;
    void SetWindow1168(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramMode1168();
    void SwitchResolution(unsigned index, bool entering);
    void SwitchBitDepth1168(bool on);
    // The first vertical line of the full and crop readouts' window: 20 (0x1168) or 19.
    std::uint16_t FirstLine() const { return constants_.bayer == 4 ? 20 : 19; }

protected:
    PanasLineTable Lines() const override;
    std::uint32_t LineLengthCell(std::uint16_t s) const override;
    void ProgramMode() override { ProgramMode1168(); }
    void SwitchBitDepth(bool on) override { SwitchBitDepth1168(on); }
};

namespace sonycmos {
const ModelConstants& Constants1168();
const ModelConstants& Constants11C8();
} // namespace sonycmos

using CModel1168 = PanasSpiModel<CModelPanasSpi1168, sonycmos::Constants1168>;
using CModel11C8 = PanasSpiModel<CModelPanasSpi1168, sonycmos::Constants11C8>;
