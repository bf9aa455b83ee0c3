// The cooled FPGA-port cameras of the second group, on the first group's cooled bodies:
// 0x124F (monochrome) and 0x124B (colour) with one 1600 x 1100 readout of 9 um pixels;
// 0x1247 (monochrome) and 0x1243 (colour) with 3200 x 2200 and 1600 x 1100 readouts of
// 4.5 um pixels; 0x11EE (monochrome) and 0x1116 (colour) on the 5440 x 3648 sensor board of
// 0x11D2. Each is its twin's bodies with its own constants record; the colour members add
// their colour defaults, a query answer and (0x124B, 0x1243, 0x1116) a line-length table.
#pragma once

#include "sonycmos/Model11D2.h"
#include "sonycmos/Model1245.h"
#include "sonycmos/Model124D.h"

enum eSizeModel124F : std::uint32_t { eSize124FFull = 0 };
enum eSizeModel124B : std::uint32_t { eSize124BFull = 0 };
enum eSizeModel1247 : std::uint32_t { eSize1247Full = 0, eSize1247Half = 1 };
enum eSizeModel1243 : std::uint32_t { eSize1243Full = 0, eSize1243Half = 1 };
enum eSizeModel11EE : std::uint32_t { eSize11EEFull = 0, eSize11EECrop = 1, eSize11EEBin2 = 2, eSize11EEBin3 = 3 };
enum eSizeModel1116 : std::uint32_t { eSize1116Full = 0, eSize1116Crop = 1, eSize1116Bin2 = 2, eSize1116Bin3 = 3 };

namespace sonycmos {
// The line lengths of the cooled colour members by speed 0, 1, 2 and readout (the first
// index's column, then the second's), before the doubling of high-bit-depth transfer; any
// other speed is `otherSpeed`. Both rows use them.
struct CooledLineTable {
    std::uint32_t cells[3][2];
    std::uint32_t otherSpeed;
};
} // namespace sonycmos

namespace sonycmos {
// The entries of the cooled sensor lists whose values are not known (they are never sent):
// 165 - 27 and 153 - 15.
inline int SensorListFpgaPortAMissing() { return 165 - kSensorListFpgaPortACount; }
inline int SensorListFpgaPortBMissing() { return 153 - kSensorListFpgaPortBCount; }
} // namespace sonycmos

class CModel124F : public CModelFpgaPortA {
public:
    CModel124F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants124F();
};

class CModel124B : public CModelFpgaPortA {
public:
    CModel124B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants124B();
    int QueryParam(int) override { return 47; }
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
};

class CModel1247 : public CModelFpgaPortB {
public:
    CModel1247(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1247();
};

class CModel1243 : public CModelFpgaPortB {
public:
    CModel1243(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1243();
    int QueryParam(int index) override { return index == 1 ? 33 : 12; }
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
};

class CModel11EE : public CModel11D2 {
public:
    CModel11EE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11D2(Constants11EE(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants11EE();
};

class CModel1116 : public CModel11D2 {
public:
    CModel1116(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel11D2(Constants1116(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants1116();
    int QueryParam(int index) override;
    // The colour member's own table, by speed and readout, in either transfer depth.
    std::uint32_t LineLengthFpgaPortD(std::uint16_t speed) const override;
};
