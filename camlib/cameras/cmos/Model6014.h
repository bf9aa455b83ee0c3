// M6014: the 0x2E sensor of MA014 with its open, frame read, mode program, gain and colour,
// and its own bring-up clock, line lengths (the PLL stays with the flag clear), exposure
// factor, still restart and query answers.
#pragma once

#include "cmos/ModelA014.h"

using eSizeModel6014 = eSizeModelA014;

class CModel6014 : public CModelA014 {
public:
    CModel6014(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA014(Constants6014(), Law6014(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6014();
    static const cmos::Sensor2E& Law6014();
};
