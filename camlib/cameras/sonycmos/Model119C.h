// The 1920 x 1200 FPGA-port cameras of the second group, in two programming styles.
//
// One readout, 5.86 um pixels, the exposure in 2:9A/2:9B under the hold 2:0C: 0x119C
// (0x119D), monochrome with its own timing and a packed-mode window; 0x100A (0x100F) and 0x1009
// (0x100E), the trigger-input board of 0x1152/0x1154 with a hardware reset and the fan; 0x1008
// (0x100D), the colour board of 0x4006 without its capability word.
//
// Two readouts (1920 x 1200, 2 x 2 binned 960 x 600), 3.75 um pixels, the 103-pair list of the
// 1920 x 1200 sensor sent through the sensor port, the exposure in 2:20-2:22 under the hold
// 2:01 and the gain in 0.3 dB steps: 0x11C2 (0x11C3) with a window, 0xE317 (0xE217) and 0x1156
// (0x1157), which changes readout around stills keeping the exposure.
//
// Neither the 38-write list of 0x119C nor the 103-pair list is known whole: the missing
// entries are counted and never sent, so these cameras are not ready for real hardware.
#pragma once

#include "sonycmos/Model1144.h"
#include "sonycmos/Model3723.h"

enum eSizeModel119C : std::uint32_t { eSize119CFull = 0 };
enum eSizeModel100A : std::uint32_t { eSize100AFull = 0 };
enum eSizeModel1009 : std::uint32_t { eSize1009Full = 0 };
enum eSizeModel1008 : std::uint32_t { eSize1008Full = 0 };
enum eSizeModel11C2 : std::uint32_t { eSize11C2Full = 0, eSize11C2Bin = 1 };
enum eSizeModelE317 : std::uint32_t { eSizeE317Full = 0, eSizeE317Bin = 1 };
enum eSizeModel1156 : std::uint32_t { eSize1156Full = 0, eSize1156Bin = 1 };

namespace sonycmos {
// One write of 0x119C's list whose value follows the packed mode.
struct PackedPortWord {
    std::uint8_t page, reg, value8Bit, valuePacked;
};
// The entries of 0x119C's 38-write list that are known, in the list's order.
std::span<const PackedPortWord> SensorList119CKnown();
// The entries of that list that are not known (never sent).
std::uint32_t SensorList119CMissing();
// The pairs of the 1920 x 1200 sensor's 103-pair list that are not known.
std::uint32_t SensorListFx2AMissing();
} // namespace sonycmos

// The trigger-input 1920 x 1200 board with the hardware reset at bring-up and the fan word
// after the start (0x100A, 0x1009), and the frame of 0x119C's own bodies.
class CModelFpgaPort1920A : public CModelFpgaPortX2 {
public:
    using CModelFpgaPortX2::CModelFpgaPortX2;

    bool ApplyResolution(unsigned index) override;
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return PutBlackLevelFpgaA(level); }
    void InitSensor1920A() { BringUpR(true, true, true); }
};

class CModel100A : public CModelFpgaPort1920A {
public:
    CModel100A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel100A(Constants100A(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& Constants100A();

protected:
    CModel100A(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

// The colour twin: window row word 20, defaults at speed 1.
class CModel1009 : public CModel100A {
public:
    CModel1009(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModel100A(Constants1009(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
        WindowRow = 20;
    }
    static const sonycmos::ModelConstants& Constants1009();
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 1, 1); }
};

class CModel119C : public CModelFpgaPort1920A {
public:
    CModel119C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants119C();
    static const sonycmos::WindowTiming& Timing119C();
    const sonycmos::WindowTiming& Timing() const override { return Timing119C(); }

    bool ApplyResolution(unsigned index) override;
    RoiRect AlignRoi(const RoiRect& requested) override;
    bool OpenDevice() override { return OpenDevicePoll(100, 30); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    // The depth switch repeats the bring-up.
    void PLModelHookA(bool) override
    {
        RebringUpGainThenExposure([this] { InitSensor119C(); });
    }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return PutBlackLevelFpgaA(level, 2); }
    // Packed mode counts the window in twentieths of three pixels, 8-bit transfer in 8s.
    std::uint16_t ColumnWord(std::uint32_t pixels) const override;

    void InitSensor119C();

protected:
    // No revision byte is read; frames carry no framing words.
    void OnTransportOpened() override {}
};

// The colour board without the capability word: its exposure range, a 600 ms start and the
// fan, the trigger input, and the bridge's depth command.
class CModel1008 : public CModel4006 {
public:
    CModel1008(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1008();

    void StopSensor() override { StopSensorFpgaA(); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override { SetHbdTransferBridge(on); }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override { return PutBlackLevelFpgaA(level); }
    void StartAfterBringUp() override;

protected:
    void OnIdentityAnswered() override {}
};

// The two-readout style: the sensor list and its set-up through the sensor port, the readout
// words, the 0.3 dB gain. This is 0x1156's body whole; the others add the trigger input.
class CModelFpgaPort1920B : public CModelI2cE {
public:
    using CModelI2cE::CModelI2cE;

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    bool OpenDevice() override { return OpenDevicePoll(0, 30); }
    HRESULT put_FanHw(std::uint16_t level) override { return PutFanWord(level); }
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, 1, 1); }
    // Without a trigger input: the core's answers.
    HRESULT Trigger(std::uint16_t) override { return E_NOTIMPL; }
    void ApplyTriggerMode() override {}
    // Page p register r is the sensor's register 0x3000 + (p - 2) x 0x100 + r.
    BOOL SensorWrite(std::uint16_t reg, std::uint8_t value) override;

    void InitSensor1920B();
    // Standby, the list, and the set-up up to the readout's words.
    void ResetAndSetUpB();
    // The readout's words (the windowed model programs its window too).
    virtual void SetMode1920B() { WriteReadoutMode(); }
    // The end of the bring-up after its 25 ms: here the run word straight to free run.
    virtual void StartAfterSetUp();

    // 2:0A at the bring-up's end.
    std::uint8_t BlackLevelStart = 0;
    // 2:44 = 0x61 among the set-up words (else the readout words write it).
    bool ModeWordInSetUp = true;
};

class CModel1156 : public CModelFpgaPort1920B {
public:
    CModel1156(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1156();
    // The readout change around a still; `keepExposure` carries the exposure over, scaled by
    // the binning's area.
    void PrepareStill(unsigned index, bool keepExposure);
};

class CModelE317 : public CModelFpgaPort1920B {
public:
    CModelE317(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
        : CModelE317(ConstantsE317(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
    }
    static const sonycmos::ModelConstants& ConstantsE317();

    HRESULT Trigger(std::uint16_t frames) override { return CSonyCmosModel::Trigger(frames); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    void StartAfterSetUp() override;

protected:
    CModelE317(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
               const char* helperKey, bool openFlagA, bool openFlagB);
};

// The windowed model: its own law factor, line lengths, readout words with the window, region
// and depth switch.
class CModel11C2 : public CModelE317 {
public:
    CModel11C2(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11C2();

    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override;
    void put_Speed(std::uint16_t level, bool force) override;
    void SetMode1920B() override;

    static std::uint32_t LineLength11C2(std::uint16_t speed, bool binned, bool packed);
    void SetWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y);

    std::uint16_t WindowX = 0, WindowY = 0, WindowWidth = 1920, WindowHeight = 1200;
};
