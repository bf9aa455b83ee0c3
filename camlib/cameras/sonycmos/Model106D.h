// Models 0x106D (monochrome) and 0x106B (colour): cooled cameras of one 4640 x 3506 sensor of
// 3.8 um pixels with a full, a 2 x 2 and a 3 x 3 binned readout, programmed over the
// Panasonic SPI link; mode, window, timing and trigger are FPGA registers. Exposures above
// 5 s in a trigger mode take a long-exposure sequence whose frames start late by a count the
// trailer byte gives. The bodies carry the family's "PanasSpiA" names: the later models of
// the family take them over.
#pragma once

#include "sonycmos/SonyCmosModel.h"

enum eSizeModel106D : std::uint32_t { eSize106DFull = 0, eSize106DBin2 = 1, eSize106DBin3 = 2 };
enum eSizeModel106B : std::uint32_t { eSize106BFull = 0, eSize106BBin2 = 1, eSize106BBin3 = 2 };

// The FPGA window registers of a readout: 0xA200, 0xA400, 0xA600, and 0xA800 of the normal
// and of the long-exposure writer.
struct PanasWindow {
    std::uint16_t units, lines, column, firstLine, firstLineLong;
};

// What the two FPGA revisions of the family differ in for the shared bodies.
struct PanasRevision {
    sonycmos::ExposureRule rule;
    std::uint16_t frameRowsExtra; // the shortest frame at index 0 in 8-bit: window height + this
    std::uint16_t frameLowRegister, lineLengthRegister;
    std::uint32_t trailerBytes;
    // The FPGA window of the full readout in HBD and of the two binned ones; at index 0 in
    // 8-bit the width and column in units of 1 << unitShift from column `firstColumn`, and
    // the first line of the normal and of the long-exposure writer.
    PanasWindow index0Hbd, binned[2];
    std::uint16_t unitShift, firstColumn, firstLine, firstLineLong;
    // The sensor's row window starts `sensorTop` (normal) or `sensorTopLong` rows above the
    // window's y; the later revision also writes the row count to sensor 0x209.
    std::uint16_t sensorTop, sensorTopLong;
    bool rowCountRegister;
};

// Where the members of the family that share these bodies differ: the fan body (the cooler's,
// or the plain fan word 0x0C00 on/off or by level, which the mode programming then ends with),
// the second word of the bit-depth switch, the stop, a line-length table of the member's own
// (no distinction by depth; other speeds 6440) and the speed and fan of its default set.
struct PanasMember {
    enum class Fan : std::uint8_t { Cooler, OnOff, Level };
    Fan fan = Fan::Cooler;
    std::uint16_t depthRegister = 0x2800;
    // The stop of the uncooled cameras: the fan word and the output off before the sensor.
    bool stopFanFirst = false;
    const std::uint32_t (*lineLengths)[3] = nullptr;
    std::uint16_t lineSpeeds = 4;
    std::uint16_t defaultSpeed = 3, defaultFan = 1;
};

class CModelPanasSpiA : public CSonyCmosModel {
public:
    CModelPanasSpiA(const sonycmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                    const char* helperKey, bool openFlagA, bool openFlagB);

    bool ApplyResolution(unsigned index) override;
    void StopSensor() override;
    HRESULT Trigger(std::uint16_t count) override { return TriggerPanasSpiA(count); }
    void ApplyTriggerMode() override { ApplyTriggerModeDmaClear(); }
    RoiRect AlignRoi(const RoiRect& requested) override;
    int ApplyRoi(const RoiRect& aligned) override;
    int QueryParam(int value) override { return QueryParamPanasSpi(value); }
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override { SwitchBitDepth(highBitDepth); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_BlackLevelHw(std::uint16_t level) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override
    {
        DefaultParams(record, Member().defaultSpeed, Member().defaultFan);
    }
    HRESULT put_FanHw(std::uint16_t level) override;

    static int QueryParamPanasSpi(int value) { return value == 1 ? 30 : (value == 2 ? 40 : 19); }
    static const PanasRevision& RevisionA();
    // The constants record of a model of the family.
    static sonycmos::ModelConstants FamilyConstants(const char* name, std::uint32_t bayer, std::uint64_t flags);
    // The dB gain code for `percent` at the current mode and depth (160..576).
    std::uint16_t GainCodePanasSpiA(std::uint16_t percent) const;
    void SetExposurePanasSpiA(std::uint32_t microseconds) { SetExposurePanasSpi(microseconds); }
    BOOL SetLineLengthPanasSpiA(std::uint16_t speed) { return SetLineLengthPanasSpi(speed); }
    // The exposure and line-length writers of both revisions (registers by Revision()).
    void SetExposurePanasSpi(std::uint32_t microseconds);
    BOOL SetLineLengthPanasSpi(std::uint16_t speed);
    std::uint32_t LineLengthPanasSpiA(std::uint16_t speed) const;
    void ProgramModePanasSpiA();
    void SetWindowPanasSpiA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    void SetWindowPanasSpiB(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y);
    // Moves the image pointer past the rows a long exposure starts late by (the trailer byte
    // tells how many), then re-arms the sensor for the next one.
    void RealignLongExposureFrameA(FrameNode* node, std::uint32_t length, std::uint32_t rowWidth);
    // Moves the image pointer `rows` (at most `limit`) rows of `rowBytes` on, then re-arms.
    void ShiftLongExposureFrame(FrameNode* node, std::uint32_t footer, std::uint32_t accepted, std::uint32_t limit,
                                std::uint32_t rowBytes);
    HRESULT TriggerPanasSpiA(std::uint16_t count);
    void StartLongExposurePanasSpiA(std::uint16_t count, std::uint32_t exposure);
    // The long-exposure start of both revisions; the later one stops the output before the
    // exposure write and leaves sensor 0x1CC alone.
    void StartLongExposurePanasSpi(std::uint16_t count, std::uint32_t exposure, bool later);
    void SwitchBitDepthPanasSpiA(bool on);
    // The member's exposure law (lines, frame, shutter of `t` at the stored line length) and
    // its line length at speed `s` in the current readout and depth.
    virtual sonycmos::ExposureLines ExposureLinesFor(std::uint32_t t) const;
    virtual std::uint32_t LineLengthCell(std::uint16_t s) const { return LineLengthPanasSpiA(s); }
    // The rows a long-exposure frame of this mode may start late by, at most.
    std::uint32_t LongExposureRowLimit() const;

    std::uint32_t ResIndex = 0;
    std::uint32_t LineLength = 6440;
    std::uint8_t LongExposure = 0;
    std::uint16_t WindowWidth = 0, WindowHeight = 0, WindowX = 0, WindowY = 0;

    // The member's differences (the first cameras of the family have none).
    virtual const PanasMember& Member() const;

protected:
    // The revision's registers and bodies.
    virtual const PanasRevision& Revision() const { return RevisionA(); }
    virtual void ProgramMode() { ProgramModePanasSpiA(); }
    virtual void SetWindowNormal(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
    {
        SetWindowPanasSpiA(w, h, x, y);
    }
    virtual void SetWindowLong(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
    {
        SetWindowPanasSpiB(w, h, x, y);
    }
    virtual void StartLongExposure(std::uint16_t count, std::uint32_t exposure)
    {
        StartLongExposurePanasSpiA(count, exposure);
    }
    virtual void Realign(FrameNode* node, std::uint32_t length, std::uint32_t rowWidth)
    {
        RealignLongExposureFrameA(node, length, rowWidth);
    }
    virtual void SwitchBitDepth(bool on) { SwitchBitDepthPanasSpiA(on); }
    // The return from a long exposure of the later revision also reopens 0xE600.
    virtual bool ReopensE600OnReturn() const { return false; }
    // The fan word the mode programming of an uncooled member ends with.
    void FanWordAfterMode();
    // The mode registers of the readout and its full window through the normal writer.
    void ProgramModeRegisters();
    // The sensor's mode word and black levels cleared.
    void SensorModeDefaults();
    // The sensor writes that arm the next long exposure.
    void RearmLongExposure();
    // What the revision's window writer adds before the window and after the speed.
    virtual void BeforeWindow(bool) {}
    virtual void AfterWindow(std::uint16_t, std::uint16_t, bool, bool) {}

private:
    void SetWindowPanasSpi(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y, bool longExposure);
    // The restart of the trigger path (sequence R).
    void RestartPanasSpiA();
    // FPGA 0x1200 = 5, its 3 ms, then the gain and the black level again.
    void ModeFiveWithGainAndLevel();
};

// A model of the family: the bodies of `Base` with the constants record `constants`.
template <class Base, const sonycmos::ModelConstants& (*constants)()> class PanasSpiModel : public Base {
public:
    PanasSpiModel(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                  bool openFlagB)
        : Base(constants(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
        this->ApplyHelperDefaults();
    }
};

// A later member of the family: the bodies of `Base` with its constants and its differences.
template <class Base, const sonycmos::ModelConstants& (*constants)(), const PanasMember& (*member)()>
class PanasSpiMemberModel : public Base {
public:
    PanasSpiMemberModel(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                        bool openFlagB)
        : Base(constants(), record, deviceId, helperKey, openFlagA, openFlagB)
    {
        // Here, so the defaults the helper loads already see the member's differences.
        this->ApplyHelperDefaults();
    }
    const PanasMember& Member() const override { return member(); }
};

namespace sonycmos {
const ModelConstants& Constants106D();
const ModelConstants& Constants106B();
} // namespace sonycmos

using CModel106D = PanasSpiModel<CModelPanasSpiA, sonycmos::Constants106D>;
using CModel106B = PanasSpiModel<CModelPanasSpiA, sonycmos::Constants106B>;
