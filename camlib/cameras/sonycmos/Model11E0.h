// Model 0x11E0 (and its USB2.0 row 0x11E1): a cooled colour camera, 4944 x 3260, with a
// one-third readout that skips or bins lines, 14-bit transfer, single-frame trigger and a
// separate readout for exposures longer than 5 s. Programmed on sensor page 2.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel11E0 : std::uint32_t { eSize11E0Full = 0, eSize11E0Third = 1 };

// The overrides adapt the shared camera, transport and helper slots to this model's own
// operations, and the public fields carry the readout, timing and window state from one call to
// the next.
class CModel11E0 : public CSonyCmosModel {
public:
    CModel11E0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);
    static const sonycmos::ModelConstants& Constants11E0();

    // camera slots
    bool ApplyResolution(unsigned index) override;
    // Stopping is a trigger for zero frames, so Trigger must go on treating 0 as a stop request.
    void StopOutput() override { Trigger(0); }

    // transport slots
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int IspReset() override { return Sensor().IspResetLatch(); }
    int IspSetMode(std::uint8_t mode) override { return Sensor().IspSetModeEA00(mode); }
    // Index 1 answers 20; every other index, known or not, answers 10 and is not reported as an
    // error.
    int QueryParam(int index) override { return index == 1 ? 20 : 10; }

    // helper slots
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override { SetHbdTransfer11E0(highBitDepth); }
    void put_Speed(std::uint16_t level, bool force) override;
    void PLModelHookB(std::uint32_t mode) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // model-private operations
    void SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // Takes 32-bit counts where SetWindow takes 16-bit ones, so a value above 65535 arrives whole.
    void SetTransferBlocks(std::uint32_t w, std::uint32_t lines);
    void WriteModeListFull();
    void WriteModeListSkip();
    void WriteModeListBin();
    void SetExposure(std::uint32_t microseconds);
    void ApplyLineLength(std::uint16_t speed);
    void SetHbdTransfer11E0(bool on);
    // Being const, it leaves LineLength alone, so it can be asked about a speed that is not in
    // effect.
    std::uint32_t LineLengthFor(std::uint16_t speed) const;
    std::uint32_t ShortestFrame() const;
    std::uint8_t ModeByte() const;
    static const sonycmos::ExposureRule& Rule();

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 3360;
    std::uint8_t LongExposure = 0;
    // Starts as the full 4944 x 3260 readout at the origin, so reusing the stored window before a
    // region is set covers the whole frame.
    std::uint16_t WindowWidth = 4944, WindowHeight = 3260, WindowX = 0, WindowY = 0;

private:
    void LeaveLongExposure();
    // The pointer carries no length, so the caller must pass a count that fits the array.
    void WriteModeList(const std::uint16_t* words, int count);
};
