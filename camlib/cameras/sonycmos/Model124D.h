// Models 0x124D (monochrome) and 0x1249 (colour): cooled cameras with one 1600 x 1100
// readout of 9 um pixels, reached through the FPGA sensor port. The "FpgaPortA" bodies
// are shared with twin models of the second group and, for gain, conversion gain, black
// level, frame read and stop, with models 0x1245 and 0x1241.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel124D : std::uint32_t { eSize124DFull = 0 };
enum eSizeModel1249 : std::uint32_t { eSize1249Full = 0 };

namespace sonycmos {
// The construction constants of the 1600 x 1100 cooled bodies (identity 17194), for a model's
// name, resolution table, colour code and stored flags.
ModelConstants ConstantsFpgaPortA(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                                  std::uint64_t flags);
} // namespace sonycmos

class CModelFpgaPortA : public CSonyCmosModel {
public:
    CModelFpgaPortA(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int IspReset() override { return Sensor().IspResetLatch(); }
    int IspSetMode(std::uint8_t mode) override { return Sensor().IspSetModeB600(mode); }
    int QueryParam(int) override { return 94; }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT PLModelHookC(std::uint8_t conversionGain) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Model-private operations, overridden by the two-mode family.
    virtual void WriteSensorList();
    virtual void InitSensor();
    virtual void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    virtual std::uint32_t LineLengthFor(std::uint16_t speed) const;
    virtual sonycmos::ExposureRule RuleFor() const;
    virtual std::uint32_t ShortestFrame() const { return FrameHeight + 76u; }
    // The writes of the exposure writer; the result of its last FPGA write.
    BOOL SetExposure(std::uint32_t microseconds);
    // The longest exposure programmed exactly at every speed, row timing and sample width.
    std::uint32_t LongestExactExposure() const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 2000;
    std::uint16_t WindowWidth = 0, WindowHeight = 0, WindowX = 0, WindowY = 0;
    std::uint16_t FrameHeight = 1100;

protected:
    // Exposure writer after the speed: the context's rounded exposure (100 without one),
    // then once more through put_ExpoTime when a context exists.
    void ReapplyExposureAfterSpeed();
    void WriteTransferBlocks(std::uint16_t w, std::uint16_t h);
    void WriteCropRegisters(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // Bring-up steps 2-4 and 6-11 around the mode block of step 5.
    void BringUpHead(std::uint8_t reg44, std::uint8_t reg45);
    void BringUpTail();
    virtual void ModeBlock();
};

class CModel124D : public CModelFpgaPortA {
public:
    CModel124D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants124D();
};

class CModel1249 : public CModelFpgaPortA {
public:
    CModel1249(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants1249();
};

// The sensor lists as far as they are known: the entries given for the family, in
// ascending register byte. The values the lists hold beyond these are not known, so a real
// camera of these models cannot be brought up yet.
struct SensorListEntry {
    std::uint8_t page, reg, value;
};
extern const SensorListEntry kSensorListFpgaPortA[];
extern const int kSensorListFpgaPortACount;
extern const SensorListEntry kSensorListFpgaPortB[];
extern const int kSensorListFpgaPortBCount;
