// Model 0x120B (and its USB2.0 row 0x120C): a monochrome 1440 x 1080 camera of 3.45 um pixels
// with a 2 x 2 binned 720 x 540 readout, on the FPGA sensor port, with a camera-side trigger
// of two sources (software pulse, external edge), four I/O lines and the sensor's temperature.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel120B : std::uint32_t { eSize120BFull = 0, eSize120BBin2 = 1 };

class CModel120B : public CSonyCmosModel {
public:
    CModel120B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants120B();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    HRESULT GetTemperature(std::int16_t* tenths) override { return Sensor().GetTemperatureFpgaA(tenths); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    HRESULT IoControl(unsigned line, unsigned kind, unsigned value, unsigned* result) override;
    int QueryParam(int) override { return QueryParamFpgaC(); }
    bool OpenDevice() override { return OpenDevicePoll(100, 0); }
    // The firmware revision byte follows the identity.
    void OnIdentityAnswered() override { firmwareRevision_ = Commands().ReadFirmwareRevision(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().SetGainTenthDb(percent); }
    // No fan, cooler or hardware black level; the core's defaults record.
    HRESULT put_FanHw(std::uint16_t) override { return E_NOTIMPL; }
    HRESULT put_TecHw(bool) override { return E_NOTIMPL; }
    HRESULT put_TecTargetHw(std::int32_t) override { return E_NOTIMPL; }
    void get_DefaultParams(ParameterSet* record) override { PLHlper<CSonyCmosModel>::get_DefaultParams(record); }
    std::int32_t PLModelHookD() override { return PLHlper<CSonyCmosModel>::PLModelHookD(); }

    void SetExposure(std::uint32_t microseconds);
    void SetLineLength(std::uint16_t speed);
    BOOL InitSensor();
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y);
    BOOL SetTriggerEnable(std::uint8_t mode);
    // The line length of `speed` at the current readout and depth.
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    // The longest exposure readout `index` programs exactly at every speed, depth and row
    // (the full readout keeps 5 s).
    std::uint32_t LongestExactExposure(unsigned index) const;
    static const sonycmos::ExposureRule& Rule();

    std::int32_t ResIndex = 0;
    std::uint32_t LineLength = 424;
    std::uint16_t WindowHeight = 1080;
    std::uint8_t TriggerSource = 5;
    // I/O control state.
    std::uint8_t TimingFlag = 0;
    std::uint16_t DelayValues[3] = {};  // kinds 11/12, lines 0, 2, 3
    std::uint32_t SourceCounts[4] = {}; // kinds 15/16, sources 0, 1, 2, 5 (1/48.001 us)
    std::uint16_t LineValues[3] = {};   // kinds 31/32
    std::uint8_t OutputBits[3] = {};    // kinds 7/8, lines 1, 2, 3

private:
    // A microsecond value as the FPGA counts it (48.001 a microsecond); false when the count
    // would not fit 32 bits.
    static bool UsCount(unsigned us, std::uint32_t* count);
    unsigned ReadUsCount(std::uint16_t high);
    void WriteUsCount(std::uint16_t high, std::uint32_t count);
    std::uint16_t ReadWord(std::uint16_t address);
};
