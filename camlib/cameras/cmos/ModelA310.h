// The 3.1 MP row-column cameras with the window in ApplyRoi: MA310, MA312 (the camera-side
// trigger), MF310 and M6310. Each is 0x1186's bodies with its own ApplyRoi speed table,
// region rounding and constants.
#pragma once

#include "cmos/Model1186.h"

using eSizeModelA310 = eSizeModel1186;
using eSizeModelA312 = eSizeModel1186;
using eSizeModelF310 = eSizeModel1186;
using eSizeModel6310 = eSizeModel1186;

class CModelA310 : public CModel1186 {
public:
    CModelA310(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1186(ConstantsA310(), cmos::kTableC, true, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsA310();
};

// MA312: register 30 carries the trigger bit in a trigger mode; a software trigger pulses
// register 7; the camera takes no still at another resolution.
class CModelA312 : public CModel1186 {
public:
    CModelA312(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1186(ConstantsA312(), cmos::kTableC, true, record, deviceId, helperKey, openFlagA, openFlagB)
    {
        triggerReadMode_ = true;
    }
    static const cmos::ModelConstants& ConstantsA312();

    void PrepareResolution(unsigned, bool) override {}
    // Nothing is sent in the external mode (answers 1); a count of 0 sends nothing.
    HRESULT Trigger(std::uint16_t count) override;
    void ApplyTriggerMode() override;
    // A region change in a trigger mode drops what the bridge holds of the old window.
    void OnRoiChanged() override;
};

class CModelF310 : public CModel1186 {
public:
    CModelF310(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1186(ConstantsF310(), cmos::kTableC, false, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& ConstantsF310();
};

class CModel6310 : public CModel1186 {
public:
    CModel6310(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel1186(Constants6310(), cmos::kTableD, false, record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const cmos::ModelConstants& Constants6310();
};
