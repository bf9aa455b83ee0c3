// The 3040 x 2048 Sony-I2C models of the second group (2.4 um pixels, a 2 x 2 binned
// 1520 x 1024 mode), each with its USB2.0 row: 0x10F6 (mono) and 0x100B (colour) with a fan
// and framed images, and 0x115A, 0x11CA (colour), 0x115C, 0x11CC (mono) with the hardware reset
// at every bring-up (0x11CA and 0x11CC with the camera's temperature). The sensor's register
// hold is 0x3007 and its bring-up starts from the common default table.
#pragma once

#include "sonycmos/Model1162.h"

enum eSizeModel10F6 : std::uint32_t { eSize10F6Full = 0, eSize10F6Binned = 1 };
enum eSizeModel100B : std::uint32_t { eSize100BFull = 0, eSize100BBinned = 1 };
enum eSizeModel115A : std::uint32_t { eSize115AFull = 0, eSize115ABinned = 1 };
enum eSizeModel11CA : std::uint32_t { eSize11CAFull = 0, eSize11CABinned = 1 };
enum eSizeModel115C : std::uint32_t { eSize115CFull = 0, eSize115CBinned = 1 };
enum eSizeModel11CC : std::uint32_t { eSize11CCFull = 0, eSize11CCBinned = 1 };

// What the six share: the readout mode, the black level, the gain, the frame-length rule and
// the shutter writes, the state.
class CModelI2c3040 : public CSonyI2cModel {
public:
    using CSonyI2cModel::CSonyI2cModel;

    void PLModelHookA(bool) override { SwitchBitDepth(); }
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }

    virtual void SwitchBitDepth() = 0;
    virtual sonycmos::ExposureRule Rule() const = 0;
    void ApplyReadoutMode();
    void SetExposure(std::uint32_t microseconds) override;
    // The shortest frame: 2200 lines binned, 2145 at any other reduced index, else the full
    // window's height + 100.
    std::uint32_t ShortestFrame() const;

    std::uint16_t Width0 = 3040, Height0 = 2048, Width1 = 1520, Height1 = 1024;

protected:
    // The common start of both bring-ups after the defaults: the hold and its set-up words.
    void WriteSetUpInHold();
    // The sensor's crop at the full readout: first column, first row, width and height with
    // the sensor's margins.
    void WriteCrop3040(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h);
};

// 0x10F6 and 0x100B.
class CModel10F6 : public CModelI2c3040 {
public:
    CModel10F6(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10F6();

    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int QueryParam(int index) override { return index == 1 ? 25 : 15; }
    bool OpenDevice() override { return OpenDevicePoll(0, 30, 2000, false); }
    HRESULT GetTemperature(std::int16_t* tenths) override { return CEzusb::GetTemperature(tenths); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool) override
    {
        return ReadFrameFramedByRevision(node, width, height, rect, stopEvent);
    }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }

    void InitSensor() override;
    void SwitchBitDepth() override;
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    sonycmos::ExposureRule Rule() const override;

protected:
    CModel10F6(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    void OnTransportOpened() override { firmwareRevision_ = Commands().ReadFirmwareRevision(); }
};

class CModel100B : public CModel10F6 {
public:
    CModel100B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants100B();
};

// 0x115A, 0x11CA, 0x115C and 0x11CC: one body, each model's record.
class CModel115A : public CModelI2c3040 {
public:
    CModel115A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants115A();

    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    int QueryParam(int) override { return 25; }
    bool OpenDevice() override { return OpenDevicePoll(100, 0, 2000, false); }
    HRESULT GetTemperature(std::int16_t* tenths) override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool) override
    {
        return ReadFrameWithTrailer(node, width, height, rect, stopEvent);
    }

    void InitSensor() override;
    void SwitchBitDepth() override
    {
        RebringUpGainThenExposure([this] { InitSensor(); });
    }
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) override;
    std::uint32_t LineLengthFor(std::uint16_t speed) const override;
    sonycmos::ExposureRule Rule() const override;

protected:
    CModel115A(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

#define SONYCMOS_3040_TWIN(PID)                                                                                        \
    class CModel##PID : public CModel115A {                                                                            \
    public:                                                                                                            \
        CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,            \
                    bool openFlagB);                                                                                   \
        static const sonycmos::ModelConstants& Constants##PID();                                                       \
    };
SONYCMOS_3040_TWIN(11CA)
SONYCMOS_3040_TWIN(115C)
SONYCMOS_3040_TWIN(11CC)
#undef SONYCMOS_3040_TWIN
