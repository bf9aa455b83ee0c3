// Models 0x1104 (monochrome) and 0x1102 (colour): the first 4640 x 3506 Panasonic-SPI
// cameras, without a sensor window or a long-exposure path. Their exposure law counts the
// line in a fraction of the clock that depends on the readout and depth, their line lengths
// are their own, and every mode change re-initialises the sensor and ends with a 600 ms
// free-run pulse and the fan word. Gain, black level, open and answers are the family's.
#pragma once

#include "sonycmos/Model106D.h"

enum eSizeModel1104 : std::uint32_t { eSize1104Full = 0, eSize1104Bin2 = 1, eSize1104Bin3 = 2 };
enum eSizeModel1102 : std::uint32_t { eSize1102Full = 0, eSize1102Bin2 = 1, eSize1102Bin3 = 2 };

// A line-length table by speed: index 0 in HBD, index 0 in 8-bit, index 1 in HBD, index 1 in
// 8-bit, index 2; speeds from `speeds` on give 6440.
struct PanasLineTable {
    const std::uint32_t (*cells)[5];
    std::uint16_t speeds;
};

class CModelPanasSpi1104 : public CModelPanasSpiA {
public:
    using CModelPanasSpiA::CModelPanasSpiA;

    // No window: the whole readout whatever is asked.
    RoiRect AlignRoi(const RoiRect& requested) override { return CEzusbSonyCmos::AlignRoi(requested); }
    int ApplyRoi(const RoiRect& aligned) override { return CEzusbSonyCmos::ApplyRoi(aligned); }
    bool OpenDevice() override { return OpenDevicePoll(0, 30, 2000); }
    HRESULT Trigger(std::uint16_t count) override { return RunFrames(count); }
    // The trigger word's body (sensor 10, then FPGA 0x0A00 = 0 and = count), which the members
    // without a trigger of their own also start their readout with.
    HRESULT RunFrames(std::uint16_t count);
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;

    sonycmos::ExposureLines ExposureLinesFor(std::uint32_t t) const override;
    // The family's truncating law within the model's range: lines = t x factor x scale / L,
    // the shortest frame kept while lines < F - 10, else frame = lines + 10 up to `frameCap`.
    sonycmos::ExposureLines PanasLaw(std::uint32_t t, std::uint32_t shortest, double factor, double scale = 1.0,
                                     std::uint32_t frameCap = 0xFFFFFFFFu) const;
    std::uint32_t LineLengthCell(std::uint16_t s) const override;
    // The sensor's re-initialisation pulse (register 17) that starts a mode change.
    void SensorPulse();
    void ProgramMode1104();
    void SwitchBitDepth1104(bool on);
    // A frame read; for a still (`live` false) a second read replaces the first frame, which
    // was exposed before the readout changed. A failed first read ends at once.
    std::int32_t ReadDroppingFirst(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool live);

protected:
    const PanasMember& Member() const override;
    virtual PanasLineTable Lines() const;
    // The shortest frame of the full readout in 8-bit.
    virtual std::uint32_t ShortestFull8Bit() const { return 3809; }
    void ProgramMode() override { ProgramMode1104(); }
    void SwitchBitDepth(bool on) override { SwitchBitDepth1104(on); }
    // How the full readout starts again after a depth change: 1000 us and the start pulse
    // with a DMA clear.
    virtual void RestartAfterDepth();
};

namespace sonycmos {
const ModelConstants& Constants1104();
const ModelConstants& Constants1102();
} // namespace sonycmos

using CModel1104 = PanasSpiModel<CModelPanasSpi1104, sonycmos::Constants1104>;
using CModel1102 = PanasSpiModel<CModelPanasSpi1104, sonycmos::Constants1102>;
