// The 2592 x 1944 camera M0A51 on the CMOS bridge: the 5.1 MP sensor with 0x1187's bodies
// and its own data (PLL by speed and index, shutter clock factors, blanking, colour matrix,
// query answers), starting at 1280 x 960.
#pragma once

#include "cmos/Model120F.h"

using eSizeModel0A51 = eSizeModel1187;

class CModel0A51 : public CModel1187 {
public:
    CModel0A51(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1187(Constants0A51(), Data0A51(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants0A51();
    static const cmos::FiveMpCmos& Data0A51();
};
