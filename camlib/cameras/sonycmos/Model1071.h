// Models 0x1071 (monochrome) and 0x1070 (colour): cooled cameras with one 1920 x 1200
// readout of 5.86 um pixels, reached through the FPGA sensor port. 0x1071's bodies are the
// shared ones (exposure, temperature, cooler, fan, ROI alignment, gain, black level, frame
// read, stop); 0x1070 differs in four bring-up values, its line-length table, its window
// writer, where it resets the hardware and its default speed. Other models (0x1072 and
// the 1920 x 1200 and 3072 x 2048 models of the second group) use these bodies unchanged.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel1071 : std::uint32_t { eSize1071Full = 0 };
enum eSizeModel1070 : std::uint32_t { eSize1070Full = 0 };

class CModel1071 : public CSonyCmosModel {
public:
    CModel1071(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1071();

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    RoiRect AlignRoi(const RoiRect& requested) override { return AlignRoi1920(requested); }
    // The 1920 x 1200 alignment: even rows, columns in 8s, at least 208 x 64 (its trigger
    // twins of the FPGA-port group take it too).
    static RoiRect AlignRoi1920(const RoiRect& in);
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int) override { return 60; }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT GetTemperature(std::int16_t* tenths) override;
    HRESULT put_TecHw(bool on) override;
    HRESULT put_FanHw(std::uint16_t level) override;
    void PLModelHookA(bool highBitDepth) override { SetHbdTransfer(highBitDepth); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, Constants().defaultSpeed, 1); }

    // Model operations.
    virtual void InitSensor();
    virtual BOOL SetLineLength(std::uint16_t speed);
    virtual void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    virtual BOOL SetExposure(std::uint32_t microseconds);
    static sonycmos::ExposureRule ExposureRule1071();
    // Request 37, the hardware reset, and its 30 ms.
    void ResetHardware();

    std::uint8_t CoolerOn = 0;
    std::uint32_t LineLength = 1200;
    std::uint16_t WindowWidth = 1920, WindowHeight = 1200;

protected:
    CModel1071(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
    // The resolution index whose full frame an all-zero region programs.
    virtual unsigned ReadoutMode() const { return 0; }
    // Which column of the bring-up table the model takes (0: 0x1071, 1: 0x1070).
    virtual int BringUpColumn() const { return 0; }
    virtual bool ResetsInBringUp() const { return true; }
    // Rows the frame read skips after the framing word (the colour model's window top).
    virtual std::uint32_t RowsAboveImage() const { return 0; }
    void OnTransportOpened() override;
    // What the stop writes to the sensor after the frame output stopped.
    virtual void EnterStandby() { S(0x02, 0x00, 0x01); }
    // The FPGA window: width in 8 or 4 pixel units, lines, first column unit, first line.
    void WriteFpgaWindow(std::uint16_t units, std::uint16_t lines, std::uint16_t column, std::uint16_t firstLine);
};

class CModel1070 : public CModel1071 {
public:
    CModel1070(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1070();

    BOOL SetLineLength(std::uint16_t speed) override;
    // The FPGA takes its lines from the sensor's fixed first line, so a window starting at
    // `y` is read from that line down to its bottom and the frame read skips the y rows
    // above it.
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y) override;

protected:
    int BringUpColumn() const override { return 1; }
    bool ResetsInBringUp() const override { return false; }
    std::uint32_t RowsAboveImage() const override { return WindowTop; }

private:
    std::uint16_t WindowTop = 0;
};
