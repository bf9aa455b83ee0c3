// The family layer of the CMOS-bridge models: one object is the bridge (CEzusbCmos or
// CEzusb2630) and the pipeline helper at once, so a helper operation reaches its transport
// as `this` and the other way round. Each model is a constants descriptor plus the bodies
// of its sensor; the bodies every CMOS-bridge model shares (open, frame read, stops,
// ranges, region hand-over, sampling-mode switch, defaults, the exposure and gain
// refreshes) are written once here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

#include "camera/BaseImpl.h"
#include "cmos/CmosTables.h"
#include "helper/PLHlperBase.h"
#include "helper/PLHlperModel.h"
#include "transport/EzusbSony.h"
#include "zarvix.h"

namespace cmos {

// The construction constants of one model.
struct ModelConstants {
    const ModelResolutionEntry* resolutions = nullptr;
    std::uint32_t resolutionCount = 0;
    std::uint32_t frameBufferSize = 0;
    std::uint32_t transferSize = 0x80000; // one read request's buffer
    std::uint8_t endpoint = 1;
    std::uint32_t slots = 4;
    std::uint32_t initialIndex = 0;
    std::uint32_t initialLineLength = 0;
    const LookupTable* lookupTable = nullptr;
    std::uint32_t bayer = 1; // 0 GBRG, 1 RGGB, 2 BGGR, 3 GRBG, 4 mono
    std::uint32_t fullWidth = 0, fullHeight = 0;
    std::uint32_t resolutionRows = 1;
    std::uint16_t maxSpeed = 0, initialSpeed = 0;
    ExposureRange exposure{};
    GainRange gain = range::kGain300;
    const ColourData* colour = &colour::kNone;
    float pixelPitch = 0.0f;
    QueryAnswers query{0, 0, 0};
    std::uint8_t option10 = 1; // the pipeline's model-curve flag
    std::uint8_t eepromWrite = 238, eepromRead = 239;
    std::uint8_t sensorRead = 10, sensorWrite = 11;
    std::uint16_t defaultParamsSpeed = 2; // the speed of the factory-default parameter set
    std::uint64_t storedFlags = 0;        // the registry row's flags as stored (the helper's)
};

// Where a plain-bridge camera's constants start: its resolutions (the first the full size,
// one per-resolution row each), a frame buffer of the full frame plus a line and 512 bytes,
// bulk-in endpoint 2, four transfer slots, and speeds up to `maxSpeed`, which is also the
// initial and the factory-default speed.
inline ModelConstants PlainBridgeConstants(const ModelResolutionEntry* res, std::uint32_t count, std::uint16_t maxSpeed)
{
    ModelConstants c;
    c.resolutions = res;
    c.resolutionCount = count;
    c.resolutionRows = count;
    c.fullWidth = res[0].width;
    c.fullHeight = res[0].height;
    c.frameBufferSize = res[0].width * res[0].height + res[0].width + 512;
    c.endpoint = 2;
    c.slots = 4;
    c.maxSpeed = c.initialSpeed = c.defaultParamsSpeed = maxSpeed;
    return c;
}

// The transport's waiting rule for one frame: none in a trigger mode, else the longest
// exposure plus three seconds.
inline std::uint32_t FrameTimeoutMs(bool triggerMode, std::uint32_t exposureMax)
{
    return triggerMode ? INFINITE : exposureMax / 1000 + 3000;
}

// Shutter counts that do not fit their register. (a) A sensor with more bits above the
// 16-bit register takes bits 16-19 there; (c) a 16-bit register takes 65,535, never a
// wrapped count.
struct ShutterWords {
    std::uint16_t high, low;
};
ShutterWords SplitShutter20(std::uint64_t lines);
std::uint16_t SaturateShutter16(std::uint64_t lines);
// (b) A count over 16 bits at a line-length register: halve the count and double the
// line length written until the count fits (the stored line length stays).
struct FittedShutter {
    std::uint16_t lines;
    std::uint32_t lineLength;
};
FittedShutter FitShutterByLineLength(std::uint64_t lines, std::uint32_t lineLength);
// (t·k + D/2) / D in 64 bits; 0 when D is 0.
std::uint64_t RoundedLines(std::uint32_t microseconds, std::uint32_t factor, std::uint32_t divisor);

// Even rounding: odd edges move outwards by one; all zero stays all zero.
RoiRect AlignRoiEven(const RoiRect& in);
// The left edge rounded down and the right edge up to a multiple of `step`.
RoiRect AlignRoiStep(const RoiRect& in, std::int32_t step);
// The 2630 rule: even rows, 8-pixel columns, at least 80 x 32 inside a `width` x `height`
// frame; all zero becomes the full frame.
RoiRect AlignRoi2630(const RoiRect& in, std::int32_t width, std::int32_t height);

} // namespace cmos

// Both halves of a CMOS-bridge model: the bridge, then the core's helper template
// (instantiated once per bridge). Per-model classes derive from CCmosModel (CEzusbCmos) or
// CCmos2630Model (CEzusb2630).
template <class Bridge> class CCmosFamily : public Bridge, public PLHlper<CCmosFamily<Bridge>> {
    static_assert(std::is_base_of_v<CEzusbCmos, Bridge>);
    using Helper = PLHlper<CCmosFamily<Bridge>>;

public:
    CCmosFamily(const cmos::ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                const char* helperKey, bool openFlagA, bool openFlagB);
    ~CCmosFamily() override;

    const cmos::ModelConstants& Constants() const { return constants_; }

    // ---- camera slots of the model (the camera object forwards to them) ----
    virtual bool ApplyResolution(unsigned index) = 0;
    virtual void PrepareResolution(unsigned index, bool entering) = 0;
    virtual void StopSensor() = 0;
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) const;
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void get_DefaultColorMatrix(double matrix[9]) const;
    void get_DefaultWBGain(std::int32_t gains[3]) const;

    // ---- bridge slots ----
    std::uint8_t SensorReadRequest(std::uint16_t, std::uint16_t) override { return constants_.sensorRead; }
    std::uint8_t SensorWriteRequest(std::uint16_t, std::uint16_t) override { return constants_.sensorWrite; }
    int QueryParam(int index) override { return constants_.query(index); }
    std::uint8_t EepromWriteRequest() override { return constants_.eepromWrite; }
    std::uint8_t EepromReadRequest() override { return constants_.eepromRead; }
    RoiRect AlignRoi(const RoiRect& requested) override { return requested; }
    int ApplyRoi(const RoiRect&) override { return 0; }

    // ---- helper slots every model shares ----
    // Takes a changed region, aligns it and programs it through ApplyRoi.
    void put_Roi(FrameNode* node) override;
    // The sampling-mode switch: a change of skip/bin reselects the row and marks the region
    // changed so the next frame programs the window in the new mode.
    void PLModelHookB(std::uint32_t skip) override;
    void get_DefaultParams(ParameterSet* record) override { DefaultParams(record, constants_.defaultParamsSpeed); }
    void DefaultParams(ParameterSet* record, std::uint16_t speed) const;
    // Store and mark: the next frame's ApplyRoi programs the new speed.
    void StoreSpeedAndMark(std::uint16_t level, bool force);
    using Helper::HasNewFirmware;
    using Helper::IspEnMatrix;
    using Helper::IspEnWB;
    using Helper::IspSetBB;
    using Helper::IspSetLut;
    using Helper::IspSetMatrix;
    using Helper::IspSetWB;
    using Helper::ReadInfoBlock;

    // ---- shared bodies with named parameters ----
    // The CEzusbCmos open: driver state, device reset and mode, system init 1, 0, 1; with
    // `readVariant` the camera's variant flag (request 46) is read before the device counts
    // as open.
    bool OpenDeviceCmos(bool readVariant = false);
    // The plain open: the transport without its system-init step, then AfterOpen once.
    bool OpenDeviceNoInit();
    // The open with the transport's own system init (1, 0, 1); a failed init closes the
    // transport again, so the next call starts afresh and nothing stays claimed.
    bool OpenDeviceSystemInit();
    // A stop that writes one reset word, pauses and closes the transport.
    void StopWithReset(std::uint16_t reg, std::uint16_t value, std::uint32_t pauseMs)
    {
        {
            Hold hold(*this);
            W(reg, value);
            Wait(pauseMs);
        }
        this->Close();
    }
    // The black level in 0x301E: the level as is in 12 bits, times 16 in 8 bits.
    void WriteBlackLevel301E(std::uint16_t level, bool twelveBit)
    {
        Hold hold(*this);
        W(0x301E, static_cast<std::uint16_t>(twelveBit ? level : level * 16));
    }
    // The FPGA-identified open: the FPGA's identification word (0xFFFF) read every 100 ms
    // until it is `identity`, for up to 2000 ms; a failure closes the transport.
    bool OpenDeviceFpga(std::uint16_t identity);
    // One frame of `bytes` bytes in requests of `requestBytes`.
    std::int32_t ReadFrameBytes(FrameNode* node, std::uint32_t bytes, std::uint32_t requestBytes, HANDLE stopEvent);
    // Bytes of an 8-bit frame: the rectangle's when there is one, else width × height.
    static std::uint32_t FrameBytes(std::uint32_t width, std::uint32_t height, const RECT* rect);
    // Register 13 = 1 (reset held), then close; pulsed: 13 = 1, 10 ms, 13 = 0, then close.
    void StopResetHeld();
    void StopResetPulsed();
    // Reads a sensor register (three bytes, first × 256 + second); false leaves `value`, and
    // a shorter reply is a failed read.
    bool ReadSensor(std::uint16_t reg, std::uint16_t* value);
    // The counted chip probe: up to `tries` reads of `reg`, a pause after each that does not
    // match (value & mask) == want; a failed read keeps the value before (0 at first).
    bool ProbeCounted(std::uint16_t reg, int tries, std::uint32_t pauseMs, std::uint16_t mask, std::uint16_t want);
    // The timed chip probe: reads of `reg` (a failed read keeps the value before, 0xFFFF at
    // first) every `pauseMs` until (value & mask) == want; false once more than `timeoutMs`
    // have passed since the start. `pauseFirst`: the pause goes before each read.
    bool ProbeTimed(std::uint16_t reg, std::uint16_t mask, std::uint16_t want, std::uint32_t timeoutMs,
                    std::uint32_t pauseMs, bool pauseFirst = false);
    // The exposure refresh and the gain refresh.
    void RefreshExposure();
    void RefreshGain();
    // Reselects the per-resolution row on the grabber thread before the next frame (the
    // grabber reads the row's defect table while it processes a frame).
    void ReselectRowBeforeNextFrame() { rowReselect_ = true; }
    // Stores the model's resolution index and sets the pipeline up for that resolution.
    void EnterResolution(unsigned index);
    // The bridge's run-state request (34): wValue 1 runs, 0 stops; wIndex 1 with the high
    // bit depth.
    void SendRunState(bool run, bool wide = false)
    {
        this->VenReq({0, 34, static_cast<std::uint16_t>(run ? 1 : 0), static_cast<std::uint16_t>(wide ? 1 : 0)},
                     nullptr, 0, nullptr);
    }
    // The 18-MP sensor's bodies (also an on-camera-ISP model's): the stop (streaming off,
    // 20 ms, system init 0, 10 ms, close), the temperature (0x30B4 = 0x0011, then 0x30B2;
    // E_FAIL when either fails) and the gain word in 0x305E under the grouped-parameter hold.
    void StopSensorIsp21();
    HRESULT GetTemperatureIsp21(std::int16_t* tenths);
    void PutGainIsp21(std::uint16_t percent);
    // The FPGA version word at 0xFEFF; E_FAIL when the read fails.
    HRESULT GetFpgaVersionFEFF(std::uint16_t* version)
    {
        return this->Commands().bFX2ReadFPGA(0xFEFF, version) ? S_OK : E_FAIL;
    }
    // Marks the transport's region as changed for the next frame.
    void MarkRoiChanged();
    // Takes the pending region now, aligns and programs it (a bring-up's window).
    int UpdateRoiNow();

    // The command hold of the helper template (one for every family).
    using Hold = typename Helper::Hold;
    using Helper::HeldByThisThread;
    using Helper::NotifyParameterChanged;

    // The sensor mode now programmed (the model's resolution index).
    std::uint32_t ResIndex = 0;
    // The model's line length (the first timing member of most models).
    std::uint32_t LineLength = 0;
    // The rectangle put_Roi programmed last.
    RoiRect alignedRoi;

protected:
    void W(std::uint16_t reg, std::uint16_t value) { this->bFX2WriteSensor(reg, value); }
    void Wait(std::uint32_t ms) { Sleep(ms); }
    std::uint32_t ResWidth(unsigned index) const;
    std::uint32_t ResHeight(unsigned index) const;
    bool Skip() const { return this->skipMode != 0; }
    bool RecordBit6() const;
    // The helper constructor's steps 2-5 and the input lookup table; the model's own
    // constructor calls it once its members are set.
    void ApplyHelperDefaults();

    cmos::ModelConstants constants_;
    std::atomic<bool> rowReselect_{false};

private:
    // The 2630 bridge sets its frame accounting itself; the plain bridge is told 0.
    CCmosFamily(std::true_type, const cmos::ModelConstants& c, const ModelRecord* record, const char* deviceId,
                const char* helperKey, bool openFlagA, bool openFlagB) requires std::is_same_v<Bridge, CEzusb2630>;
    CCmosFamily(std::false_type, const cmos::ModelConstants& c, const ModelRecord* record, const char* deviceId,
                const char* helperKey, bool openFlagA, bool openFlagB) requires(!std::is_same_v<Bridge, CEzusb2630>);
};

using CCmosModel = CCmosFamily<CEzusbCmos>;
using CCmos2630Model = CCmosFamily<CEzusb2630>;
extern template class CCmosFamily<CEzusbCmos>;
extern template class CCmosFamily<CEzusb2630>;
