// The 2048 x 1536 Sony sensor of 2.5 um pixels behind the FX2 controller: 0x3731 (0x4731),
// 0xC312 (0xD312), 0xF312 and 0x3314 (0x4314), colour. The controller writes the sensor's
// 8-bit registers, the readout mode and the sample width; the sensor times lines and frames
// itself and the controller streams the whole readout (no region, no trigger, no cooling).
#pragma once

#include "sonycmos/SerialBus.h"

// What the four cameras differ in: the exposure clock by readout and sample width, whether
// the law runs in double precision, the readout-mode words, register 37 at bring-up, and
// whether the sensor is reset, re-initialised and started on every change (0x3731 only, the
// one with a high-bit-depth readout).
struct Fx2SonyShape {
    double factor[3][2]; // per microsecond, [readout][8-bit, high bit depth]
    bool doubleLaw;
    std::uint8_t modeWord[3][2]; // the controller's readout mode, [readout][8-bit, high bit depth]
    std::uint8_t reg2[3];
    std::uint8_t reg4[3][2];
    // ProgramMode also writes registers 3 and 37 (8 and 67 in high bit depth at readout 0).
    bool depthRegisters;
    std::uint8_t reg37;
    bool resetAndStart;
    // The 8-bit cameras straighten the sensor's response with input lookup table B.
    bool toneTable;
};

enum eSizeModel3731 : std::uint32_t { eSize3731Full = 0, eSize3731Half = 1 };
enum eSizeModelC312 : std::uint32_t { eSizeC312Full = 0, eSizeC312Half = 1 };
enum eSizeModelF312 : std::uint32_t { eSizeF312Full = 0, eSizeF312Half = 1, eSizeF312Third = 2 };
enum eSizeModel3314 : std::uint32_t { eSize3314Full = 0, eSize3314Half = 1 };

class CModelFx2Sony : public CFullFrameModel<CSonyCmosModel> {
public:
    // The sensor's frame length is 17 bits; longer exposures take the longest line.
    static constexpr std::uint32_t kFrameCap = 0x1FFFF;
    static constexpr std::uint32_t kLongLine = 4095;
    static constexpr std::uint32_t kShortestFrame = 1608;

    bool ApplyResolution(unsigned index) override;
    void PrepareResolution(unsigned index, int entering) override;
    void StopSensor() override;
    int QueryParam(int index) override { return index == 0 ? 13 : index == 1 ? 33 : 45; }
    bool OpenDevice() override
    {
        return OpenDeviceWhen([] { return true; });
    }
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool on) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;

    void SetExposure(std::uint32_t microseconds);
    void SetLineLength(std::uint16_t speed);
    void ProgramMode();
    void InitSensor();
    void StartSensor();

    // The gain code of `percent`: 81 steps of 0.3 dB in the low ten bits, then whole steps of
    // 1024 above them.
    static std::uint32_t GainCode(std::uint16_t percent);
    // The line count the law gives at readout `index` and sample width `hbd` (before the
    // long-line switch), and the longest exposure each readout programs exactly (the 17-bit
    // frame length reached at the long line), never above the readout's own limit.
    std::uint64_t LawCount(std::uint32_t microseconds, unsigned index, bool hbd) const;
    std::uint32_t LongestExactExposure(unsigned index) const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 3732;
    std::uint32_t LastLineLength = 3732;

protected:
    CModelFx2Sony(const sonycmos::ModelConstants& constants, const Fx2SonyShape& shape, const ModelRecord* record,
                  const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

private:
    std::uint32_t MaximumAt(unsigned index) const { return maximum_[index ? 1 : 0]; }
    void ChangeReadout(unsigned index, int entering);
    const Fx2SonyShape& shape_;
    std::uint32_t maximum_[2] = {};
};

class CModel3731 : public CModelFx2Sony {
public:
    CModel3731(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants3731();
};

class CModelC312 : public CModelFx2Sony {
public:
    CModelC312(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& ConstantsC312();
};

class CModelF312 : public CModelFx2Sony {
public:
    CModelF312(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& ConstantsF312();
};

class CModel3314 : public CModelFx2Sony {
public:
    CModel3314(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants3314();
};
