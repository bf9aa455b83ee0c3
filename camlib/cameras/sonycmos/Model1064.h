// Models 0x1064 (monochrome) and 0x1063 (colour): cooled 4632 x 3506 Panasonic-SPI cameras
// with the start sequence, trigger and exposure law of 0x1104, a window writer of their own
// that also windows the binned readouts, the frame length's low word at 0x4100 and the line
// length at 0x4A00. No long-exposure path and no hardware black level.
#pragma once

#include "sonycmos/Model1104.h"

enum eSizeModel1064 : std::uint32_t { eSize1064Full = 0, eSize1064Bin2 = 1, eSize1064Bin3 = 2 };
enum eSizeModel1063 : std::uint32_t { eSize1063Full = 0, eSize1063Bin2 = 1, eSize1063Bin3 = 2 };

class CModelPanasSpi1064 : public CModelPanasSpi1104 {
public:
    using CModelPanasSpi1104::CModelPanasSpi1104;

    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void SetWindow1064(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramMode1064();
    void SwitchBitDepth1064(bool on);
    static const PanasRevision& Revision1064();

protected:
    const PanasRevision& Revision() const override { return Revision1064(); }
    const PanasMember& Member() const override;
    PanasLineTable Lines() const override;
    std::uint32_t ShortestFull8Bit() const override { return WindowHeight + 101u; }
    void ProgramMode() override { ProgramMode1064(); }
    void SwitchBitDepth(bool on) override { SwitchBitDepth1064(on); }
};

namespace sonycmos {
const ModelConstants& Constants1064();
const ModelConstants& Constants1063();
} // namespace sonycmos

using CModel1064 = PanasSpiModel<CModelPanasSpi1064, sonycmos::Constants1064>;
using CModel1063 = PanasSpiModel<CModelPanasSpi1064, sonycmos::Constants1063>;
