// Models 0x110D (0x110E) and 0x11F8 (0x11F9): two colour cameras on one 1280 x 960 sensor of
// 3.75 um pixels programmed over I2C, timed by the FPGA, at 1280 x 960 and 640 x 480. The
// first chooses bin or skip sampling for 640 x 480; the second has one fixed 640 x 480 mode.
// One body serves both; what differs is a record (the list's tail, the mode groups, the
// clocks and the line-length tables).
#pragma once

#include "sonycmos/SerialBus.h"

enum eSizeModel110D : std::uint32_t { eSize110DFull = 0, eSize110DHalf = 1 };
enum eSizeModel11F8 : std::uint32_t { eSize11F8Full = 0, eSize11F8Half = 1 };

namespace sonycmos {

// The 1280 x 960 sensor's bring-up list up to its last four pairs, which differ between the
// models that end their list with four more (every model of the sensor starts with these).
inline constexpr I2cWrite kSensorList1280[36] = {
    {0x300F, 0x00}, {0x3012, 0x2C}, {0x3013, 0x01}, {0x3016, 0x09}, {0x301D, 0xC2}, {0x3070, 0x02},
    {0x3071, 0x01}, {0x309E, 0x22}, {0x30A5, 0xFB}, {0x30A6, 0x02}, {0x30B3, 0xFF}, {0x30B4, 0x01},
    {0x30B5, 0x42}, {0x30B8, 0x10}, {0x30C2, 0x01}, {0x310F, 0x0F}, {0x3110, 0x0E}, {0x3111, 0xE7},
    {0x3112, 0x9C}, {0x3113, 0x83}, {0x3114, 0x10}, {0x3115, 0x42}, {0x3128, 0x1E}, {0x31ED, 0x38},
    {0x320C, 0xCF}, {0x324C, 0x40}, {0x324D, 0x03}, {0x3261, 0xE0}, {0x3262, 0x02}, {0x326E, 0x2F},
    {0x326F, 0x30}, {0x3270, 0x03}, {0x3298, 0x00}, {0x329A, 0x12}, {0x329B, 0xF1}, {0x329C, 0x0C}};

// The constants the models of the 1280 x 960 sensor in 0x110D's timing share (0x110D's own).
ModelConstants Constants1280();

// A requested region of the 1280 x 960 sensor: edges on 4 columns and 2 rows; in the full
// readout at least 320 x 120 inside the sensor (the all-zero one is the whole sensor), in the
// reduced ones only rounded.
RoiRect AlignRoi1280(const RoiRect& requested, bool fullReadout);

// The readout-mode group 0x3005, 0x3006, 0x3007, 0x3009.
struct ModeGroupI2cC {
    std::uint8_t r3005, r3006, r3007, r3009;
};

// Line lengths of the 1280 x 960 sensor by speed 0..2 (any other speed 408), `[sampling]`
// being 0 for bin sampling (or a model without the choice) and 1 for skip sampling.
struct LineLengthsI2cC {
    // Record flag bit 6: index 0 is a quarter of the window width plus these; index 1 a table.
    std::uint32_t bit6Index0Add[3];
    std::uint32_t bit6Index1[2][3];
    // Without bit 6: index 0 is (1 + hbd) x trunc(width x factor + add); index 1 a table,
    // doubled in high-bit-depth transfer where `index1Doubled` says.
    double index0Factor[3];
    std::uint32_t index0Add[3];
    std::uint32_t index1[2][3];
    bool index1Doubled[2];
};

// What the two models of the sensor do differently.
struct VariantI2cC {
    // The last four pairs of the 40-pair list (305C..305F).
    I2cWrite listTail[4];
    std::uint8_t r3044;
    std::uint32_t exposureMin;
    // K at index 0, and at index 1 by sampling.
    double clockIndex0, clockIndex1[2];
    ModeGroupI2cC index0, index1[2];
    bool sampling; // the model reads the sampling value
    LineLengthsI2cC lines;
    // No trigger input: Trigger and ApplyTriggerMode do nothing, and the bring-up ends in free
    // run whatever the trigger mode.
    bool noTrigger = false;
    // Frames are read in pieces of the transfer size whatever their width (else half of it
    // for 640-wide frames).
    bool wholePieces = false;
};

} // namespace sonycmos

class CModelI2cC : public CSonyCmosModel {
public:
    CModelI2cC(const sonycmos::ModelConstants& constants, const sonycmos::VariantI2cC& variant,
               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoiI2cC(requested); }
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 60; }
    bool OpenDevice() override
    {
        return OpenDeviceWhen([] { return true; });
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT Trigger(std::uint16_t frames) override
    {
        return variant_.noTrigger ? S_OK : CSonyCmosModel::Trigger(frames);
    }
    void ApplyTriggerMode() override
    {
        if (!variant_.noTrigger) CSonyCmosModel::ApplyTriggerMode();
    }
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void PLModelHookB(std::uint32_t mode) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override
    {
        SetExposureI2cC(microseconds);
        return S_OK;
    }
    HRESULT put_ExpoAGain(std::uint16_t percent) override
    {
        return Sensor().SetGainTenthDbI2c(percent, sonycmos::I2cHeldValue{0x3001, 0x3014, 2, 0x03});
    }

    // The bring-up (InitSensorI2cC / InitSensorI2cD by the record): false when the sensor
    // never answers its probe.
    bool InitSensorI2cC();
    void ProgramModeI2cC();
    void SetWindowI2cC(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y);
    RoiRect AlignRoiI2cC(const RoiRect& requested) const;
    std::uint32_t LineLengthI2cC(std::uint16_t speed) const;
    void SetLineLengthI2cC(std::uint16_t speed);
    void SetExposureI2cC(std::uint32_t microseconds);
    void SetSkipModeI2cC(std::uint32_t mode);
    const sonycmos::ExposureRule& RuleI2cC() const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 1008;
    std::uint16_t WindowHeight = 960, WindowWidth = 1280;

protected:
    // The sampling value as this model reads it: 0 or 1.
    unsigned Sampling() const { return variant_.sampling && skipMode != 0 ? 1u : 0u; }

    const sonycmos::VariantI2cC& variant_;
    sonycmos::ExposureRule rule_;
};

class CModel110D : public CModelI2cC {
public:
    CModel110D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants110D();
    static const sonycmos::VariantI2cC& VariantC();
};

class CModel11F8 : public CModelI2cC {
public:
    CModel11F8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11F8();
    static const sonycmos::VariantI2cC& VariantD();
};
