// The 2592 x 1944 camera MF510 on the CMOS bridge: the 5.1 MP sensor with 0x1187's bodies
// and its own data (one PLL per speed at every index, shutter clock factors, register 6
// after every window), starting at 1280 x 960.
#pragma once

#include "cmos/Model120F.h"

using eSizeModelF510 = eSizeModel1187;

class CModelF510 : public CModel1187 {
public:
    CModelF510(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1187(ConstantsF510(), DataF510(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsF510();
    static const cmos::FiveMpCmos& DataF510();
};
