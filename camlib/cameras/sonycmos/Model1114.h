// Model 0x1114 (and its USB2.0 row 0x1115): the cooled colour camera on 0x11D2's sensor
// board. Every sensor, FPGA, cooling and trigger body is the monochrome twin's; only the
// constants record (colour filter, flags) is its own.
#pragma once

#include "sonycmos/Model11D2.h"

enum eSizeModel1114 : std::uint32_t { eSize1114Full = 0, eSize1114Crop = 1, eSize1114Bin2 = 2, eSize1114Bin3 = 3 };

class CModel1114 : public CModel11D2 {
public:
    CModel1114(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11D2(Constants1114(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants1114();
};
