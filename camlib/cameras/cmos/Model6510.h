// The 5.1 MP cameras M6510 (also 0x6512), M6518 and the monochrome M6511 on the CMOS
// bridge: 0x1187's bodies with M0A51's PLL, clock factors and blanking, starting at
// 1280 x 960. M6511 reads its columns mirrored and times its shutter by fixed line lengths.
#pragma once

#include "cmos/Model0A51.h"

using eSizeModel6510 = eSizeModel1187;
using eSizeModel6518 = eSizeModel1187;
using eSizeModel6511 = eSizeModel1187;

// M6510: under its first id the pipeline runs on M6518's matrix and unity gains while the
// camera still reports 0x1187's colour data as its defaults.
class CModel6510 : public CModel1187 {
public:
    CModel6510(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1187(Constants6510(), CModel0A51::Data0A51(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6510();
    bool ApplyResolution(unsigned index) override;
};

class CModel6518 : public CModel1187 {
public:
    CModel6518(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1187(Constants6518(), CModel0A51::Data0A51(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6518();
};

class CModel6511 : public CModel1187 {
public:
    CModel6511(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1187(Constants6511(), Data6511(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6511();
    static const cmos::FiveMpCmos& Data6511();
};
