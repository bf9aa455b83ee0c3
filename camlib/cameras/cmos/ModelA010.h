// The 0x2C-sensor cameras MA010 and MF010 (3584 x 2748), MF900 (3488 x 2616) and MF800
// (3264 x 2448) on the CMOS bridge: 0x1188's bodies with a software reset at bring-up and
// stop, 96 pixel clocks a microsecond, and each camera's active area, line lengths and gain
// law as data.
#pragma once

#include "cmos/Model1188.h"

using eSizeModelA010 = eSizeModel1188;
enum eSizeModelF900 : std::uint32_t { eSizeF900Full = 0, eSizeF900Half = 1, eSizeF900Quarter = 2 };
enum eSizeModelF800 : std::uint32_t { eSizeF800Full = 0, eSizeF800Half = 1, eSizeF800Quarter = 2 };
using eSizeModelF010 = eSizeModel1188;

class CModelA010 : public CModel1188 {
public:
    CModelA010(const cmos::ModelConstants& constants, const cmos::Sensor2C& data, const ModelRecord* record,
               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1188(constants, data, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    CModelA010(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelA010(ConstantsA010(), DataA010(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsA010();
    static const cmos::ModelConstants& ConstantsF010();
    static const cmos::ModelConstants& ConstantsF900();
    static const cmos::ModelConstants& ConstantsF800();
    static const cmos::Sensor2C& DataA010();
    static const cmos::Sensor2C& DataF900();
    static const cmos::Sensor2C& DataF800();
};

// The other cameras as classes of their own (each its constants and data).
#define CMOS_2C_MODEL(PID, CONSTANTS, DATA)                                                                            \
    class CModel##PID : public CModelA010 {                                                                            \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB)                                                                                    \
            : CModelA010(CONSTANTS(), DATA(), record, deviceId, helperKey, openFlagA, openFlagB)                       \
        {                                                                                                              \
        }                                                                                                              \
        static const cmos::ModelConstants& Constants##PID() { return CONSTANTS(); }                                    \
    };
CMOS_2C_MODEL(F010, CModelA010::ConstantsF010, CModelA010::DataA010)
CMOS_2C_MODEL(F900, CModelA010::ConstantsF900, CModelA010::DataF900)
CMOS_2C_MODEL(F800, CModelA010::ConstantsF800, CModelA010::DataF800)
