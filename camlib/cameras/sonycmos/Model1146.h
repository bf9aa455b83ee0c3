// The reference Sony-CMOS model (product ids 0x1146 and 0x1147): a 3080 x 2048 colour
// sensor programmed over the controller's I2C command, an FPGA with an on-camera ISP in
// front of it, and a focus motor with a limit switch. It stands on the family layer like
// every Sony-CMOS model; what is its own are its constants, its sensor programming and the
// ISP bridge's answers (query, FPGA version).
#pragma once

#include <cstdint>

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1146 : std::uint32_t { eSize1146Full = 0, eSize1146Bin2 = 1 };

class CModel1146 : public CSonyCmosModel {
public:
    static constexpr std::uint32_t kFrameBufferSize = 12622864;
    static constexpr std::uint64_t kFlags = 0x938C2049ull;

    CModel1146(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1146();

    // Programs resolution `index` and brings the sensor up; false when the sensor never
    // reports ready.
    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    // Around a still at the other resolution: the sensor mode and window of `index`.
    void PrepareSensorResolution(unsigned index);

    // ---- transport: the ISP bridge ----
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    int IspReset() override { return Sensor().IspResetE800(); }
    int QueryParam(int) override { return 30; }
    HRESULT GetFpgaVersion(std::uint16_t* version) override { return Sensor().ReadFpgaVersionWord(version); }
    // No cooler, fan or FPGA thermometer: the bridge's and the helper's own answers.
    HRESULT GetTemperature(std::int16_t* tenths) override { return CEzusb::GetTemperature(tenths); }
    HRESULT put_FanHw(std::uint16_t level) override { return PLHlperBase::put_FanHw(level); }
    HRESULT put_TecHw(bool on) override { return PLHlperBase::put_TecHw(on); }
    HRESULT put_TecTargetHw(std::int32_t tenths) override { return PLHlperBase::put_TecTargetHw(tenths); }

    // ---- pipeline helper ----
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().PutGainI2c(percent); }
    void ApplyModelSettings(std::uint8_t pixelFormat) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 2, 0); }
    std::int32_t PLModelHookD() override { return 0; }

    // ---- sensor programming ----
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    static const sonycmos::ExposureRule& Rule1146();
    // The window writer: crop, FPGA window and transfer blocks, speed, restart.
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void ProgramMode();
    // The whole bring-up; false when the sensor never reports ready.
    bool ResetHW();
    void HomeFocus();

    std::uint16_t winWidth = 0, winHeight = 0, winX = 0, winY = 0;
    std::uint32_t lineLength = 0;
    std::uint32_t programmedResolution = 0;
    bool focusHomed = false;
    std::uint16_t focusLimitWord = 0;
    std::uint16_t focusTarget = 0;
    std::uint8_t focusDirection = 0;

private:
    void ApplySpeed(std::uint16_t level, bool force);
    // A register of the sensor, over the controller's I2C command.
    BOOL S(std::uint16_t reg, std::uint16_t value) { return Commands().bFX3WriteSonyI2C(reg, value); }
};
