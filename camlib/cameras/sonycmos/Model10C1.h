// The 1280 x 960 Sony-I2C models of the second group with the 40-pair bring-up: 0x10C1 and
// 0x1007, each with its USB2.0 row.
//
// Model 0x1007 (0x100C): the colour camera on 0x1162's 1280 x 960 sensor with the 40-pair
// bring-up, a floating exposure factor by readout, an FPGA window in pixels, a fan, firmware
// that frames each image with two equal words, and a black level that follows the sensor's
// output width.
#pragma once

#include "sonycmos/Model110D.h"
#include "sonycmos/Model1162.h"

enum eSizeModel10C1 : std::uint32_t { eSize10C1Full = 0, eSize10C1Half = 1 };
enum eSizeModel1007 : std::uint32_t { eSize1007Full = 0, eSize1007Half = 1 };

// 0x10C1 (0x10CE): 0x110D's sensor, bodies and tables without a trigger input, with its own
// exposure range and colour defaults.
class CModel10C1 : public CModelI2cC {
public:
    CModel10C1(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10C1();
    static const sonycmos::VariantI2cC& Variant10C1();
    // No temperature: the transport's answer for a camera without one.
    HRESULT GetTemperature(std::int16_t* tenths) override { return CEzusb::GetTemperature(tenths); }
};

class CModel1007 : public CSonyI2cModel {
public:
    CModel1007(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1007();

    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return sonycmos::AlignRoi1280(requested, ResIndex == 0); }
    int QueryParam(int index) override { return index == 1 ? 120 : 60; }
    bool OpenDevice() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return CEzusb::GetTemperature(tenths); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool) override
    {
        return ReadFrameFramedByRevision(node, width, height, rect, stopEvent);
    }
    void PLModelHookA(bool) override { SwitchBitDepth(); }
    void PLModelHookB(std::uint32_t mode) override
    {
        SwitchSkipModeThen(mode, [this] { ReapplyMode(); });
    }
    HRESULT PLModelHookC(std::uint8_t code) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2cP(percent); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }

    void InitSensor() override;
    void ApplyReadoutMode();
    void ReapplyMode();
    void SwitchBitDepth();
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    void SetExposure(std::uint32_t microseconds) override;
    // The exposure law of the current readout and depth (its factor).
    sonycmos::ExposureRule Rule() const;

    std::uint16_t Width0 = 1280, Height0 = 960, Width1 = 640, Height1 = 480;

protected:
    void OnTransportOpened() override { firmwareRevision_ = Commands().ReadFirmwareRevision(); }

private:
    bool Binned() const { return skipMode == 0; }
    // The reduced readout's sensor registers (skipped or binned).
    void WriteReducedSensor();
};
