// The two-mode monochrome models of 3.45 um pixels on the FPGA sensor port: 0x11CE
// (1440 x 1080), 0x1174 (2048 x 1536) and 0x10A9 (2448 x 2048, with bin and skip), each with
// its USB2.0 row. Index 0 is the whole sensor, which crops the window itself; index 1 a 2x2
// reduced readout whose window the FPGA cuts. The bodies are one set; where the models
// differ, the model's shape record (window, mode words, line lengths, exposure law, region
// rule, answers) says how. The second-revision models 0x1172/0x10A8 (Model1172.*) run on
// them too.
#pragma once

#include <span>

#include "sonycmos/SonyCmosModel.h"

namespace sonycmos {

// A fixed sensor-port list of which only some entries are known: the known first and last
// entries, in order, and between them the count of entries whose values are not known yet.
// Those are never sent, and no value stands in for them, so a camera brought up from a list
// with a gap is not programmed as it should be.
using PortWordList = ListWithGap<PortWord>;

// The FPGA window of a two-mode model: 0xA200 counts the width in `unit` pixels; at index 0
// 0xA600/0xA800 hold the fixed starts, at index 1 (x + unit) / unit and y + reducedYOffset.
struct TwoModeWindow {
    std::uint16_t unit = 8;
    std::uint16_t fullX = 1, fullY = 16;
    std::uint16_t reducedYOffset = 14;
};

// One sensor word of a readout mode; `bin` is its value in bin mode at index 1 (the same as
// `skip` on the models without bin and skip).
struct ModeWrite {
    std::uint8_t page, reg, skip, bin;
};

// Line length by speed: the columns are index 0 in 8-bit and in high-bit-depth transfer,
// then index 1 in 8-bit (or skip) and high-bit-depth (or bin) transfer. Speeds past the
// table take `beyond`.
struct TwoModeLines {
    std::uint32_t cell[5][4] = {};
    std::uint16_t speeds = 0;
    std::uint32_t beyond = 0;
    bool reducedBySampling = false; // index 1 picks its column by bin / skip, not by depth
};

struct TwoModeShape {
    TwoModeWindow window;
    std::span<const ModeWrite> fullMode, reducedMode;
    TwoModeLines lines;
    // lines = trunc(t · factor · scale / L); `binFactor` at index 1 in bin mode.
    double factor = 24.539, binFactor = 24.539, scale = 1.0;
    std::uint32_t reducedMinFrame = 1070, gap = 10;
    std::int32_t minWidth = 272, minHeight = 64;
    bool bottomUp = false;   // index 0 reads the rows from the bottom
    int query[2] = {15, 50}; // QueryParam at index 0 and 1
    bool singleTemperature = false;
    std::uint32_t openPauseMs = 100, openIntervalMs = 0;
    bool revisionAfterIdentity = true;
};

} // namespace sonycmos

enum eSizeModel11CE : std::uint32_t { eSize11CEFull = 0 };
enum eSizeModel1174 : std::uint32_t { eSize1174Full = 0 };
enum eSizeModel10A9 : std::uint32_t { eSize10A9Full = 0 };

class CModelTwoMode : public CSonyCmosModel {
public:
    CModelTwoMode(const sonycmos::ModelConstants& constants, const sonycmos::TwoModeShape& shape,
                  const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                  bool openFlagB);

    const sonycmos::TwoModeShape& Shape() const { return shape_; }

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    // The camera's PrepareResolution around a still at the other index.
    void PrepareStill(unsigned index, bool entering);
    HRESULT GetTemperature(std::int16_t* tenths) override
    {
        return shape_.singleTemperature ? Sensor().ReadSensorTemperature<float>(tenths)
                                        : Sensor().ReadSensorTemperature<double>(tenths);
    }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int index) override { return shape_.query[index == 1 ? 1 : 0]; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransfer(on); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override { return Sensor().SetGainTenthDb(percent); }

    // The readout mode of the current index: its mode words, then its whole window.
    void ProgramMode();
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetLineLength(std::uint16_t speed);
    void SetExposure(std::uint32_t microseconds);
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    sonycmos::ExposureRule ExposureRuleNow() const;
    // Bin and skip at index 1 (0x10A9): the mode is stored; at index 1 the row, the mode
    // words and the speed follow it.
    void SetSamplingModeU(std::uint32_t mode);
    // A bring-up from a fixed list: `pauseMs`, the port's clock words, the list's known
    // entries, the transfer flag, `after`, the readout mode, and the run.
    void BringUpFromList(std::uint32_t pauseMs, const sonycmos::PortWordList& list,
                         std::span<const sonycmos::PortWord> after);

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 736;
    std::uint32_t WindowHeight = 0; // the last window height at index 0

protected:
    virtual void BringUp() = 0;
    // The part of a still's mode change between standby on and off.
    virtual void ChangeMode(unsigned index, bool entering);
    // Standby off, then the run: 2:0x00 = 0, 25 ms, 0x0A00 = 0, 10 ms, free run.
    void OperateAndRun();
    bool BinMode() const { return skipMode == 0; }
    std::uint8_t WidthWord() const { return Hbd() ? 1 : 2; }
    void Write(std::span<const sonycmos::PortWord> words)
    {
        for (const sonycmos::PortWord& w : words) S(w.page, w.reg, w.value);
    }

    sonycmos::TwoModeShape shape_;
};

// 0x11CE: its own register group and depth switch, the exposure scaled by 4 around stills.
class CModel11CE : public CModelTwoMode {
public:
    CModel11CE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11CE();
    static const sonycmos::TwoModeShape& ShapeQ();

    void PLModelHookA(bool on) override { SetBitDepthQ(on); }
    void InitSensorFpgaPortQ();
    void LoadRegistersQ();
    void SetBitDepthQ(bool on);

protected:
    void BringUp() override { InitSensorFpgaPortQ(); }
    void ChangeMode(unsigned index, bool entering) override;
};

class CModel1174 : public CModelTwoMode {
public:
    CModel1174(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1174();
    static const sonycmos::TwoModeShape& ShapeF();
    // The 200-word list: 10 entries known.
    static const sonycmos::PortWordList& ListT();
    // The words between the list and the readout mode (also the second-revision model's).
    static std::span<const sonycmos::PortWord> AfterListT();
    void InitSensorFpgaPortT();

protected:
    void BringUp() override { InitSensorFpgaPortT(); }
};

class CModel10A9 : public CModelTwoMode {
public:
    CModel10A9(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants10A9();
    static const sonycmos::TwoModeShape& ShapeU();
    // The 186-word list: 10 entries known.
    static const sonycmos::PortWordList& ListU();
    void InitSensorFpgaPortU();
    void PLModelHookB(std::uint32_t mode) override { SetSamplingModeU(mode); }
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 4, 1); }

protected:
    void BringUp() override { InitSensorFpgaPortU(); }
    void ChangeMode(unsigned index, bool entering) override;
};
