// Sony-CCD models on the 2748 x 2200 sensor of 0x103A/0x1039: the cooled 0x1012 (mono) and
// 0x400A (colour), and the uncooled 0x1089 (mono) and 0x2106 (colour, also 0x1088). They run
// bring-up and loader A (mono) or B (colour) over those models' tables; the uncooled pair
// accepts a second probe answer, which on 0x2106 picks another 0x138 value.
#pragma once

#include "ccd/Model1016.h"

namespace ccd {
const SonyCcdConstants& Constants1012();
const SonyCcdConstants& Constants400A();
const SonyCcdConstants& Constants1089();
const SonyCcdConstants& Constants2106();
const ProbeChoices& Probe1089();
const ProbeChoices& Probe2106();
} // namespace ccd

// The uncooled pair's hardware class: frames in blocks of the transfer size (256 rows of
// the full width) at either readout.
class CSonyCcdWholeRowsModel : public CSonyCcdProbedModel {
public:
    using CSonyCcdProbedModel::CSonyCcdProbedModel;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool still) override;
};

SONYCCD_MODEL_CLASS(1012, ccd::Constants1012)
SONYCCD_MODEL_CLASS(400A, ccd::Constants400A)
SONYCCD_MODEL_CLASS_ON(1089, CSonyCcdWholeRowsModel, ccd::Constants1089(), ccd::Probe1089())
SONYCCD_MODEL_CLASS_ON(2106, CSonyCcdWholeRowsModel, ccd::Constants2106(), ccd::Probe2106())
