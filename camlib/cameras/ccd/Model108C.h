// The uncooled colour cameras on the sensors of 0x101D (0x108C, 3388 x 2712) and of
// 0x1022/0x1021 (0x1090, 4248 x 2836), each with its half size. Their bring-up waits
// 100 ms before the probe, programs the readout and the speed, and only starts the free run
// (in video mode); the trigger-mode switch starts or stops the free run only.
#pragma once

#include "ccd/SonyCcdFamily.h"
#include "ccd/SonyCcdImpl.h"

namespace ccd {
const SonyCcdConstants& Constants108C();
const SonyCcdConstants& Constants1090();
} // namespace ccd

class CSonyCcdAfe11 : public CSonyCcdModel {
public:
    using CSonyCcdModel::CSonyCcdModel;

    // The probe and frame constants are those of the record's bring-up variant.
    bool InitFrontEnd() override;
};

SONYCCD_MODEL_CLASS_ON(108C, CSonyCcdAfe11, ccd::Constants108C())
SONYCCD_MODEL_CLASS_ON(1090, CSonyCcdAfe11, ccd::Constants1090())
