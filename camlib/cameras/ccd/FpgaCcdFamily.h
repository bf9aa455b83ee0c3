// The FPGA-clocked CCD family: CCD cameras whose FPGA clocks the sensor itself behind an FX2
// bridge. The host loads the whole clock pattern into the FPGA as a timing table of
// (register, value) pairs (request 8) and steers exposure, frame length, line timing, the run
// mode and the frame trigger through sixteen-bit control registers (request 13 with a status
// byte). A model is a constants record (its timing table, line timing, speed rows and ranges)
// plus the row of the family's wiring table that names the body each of its slots runs; a
// slot the row marks as the model's own reads the record's member part (FpgaCcdMember.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "camera/BaseImpl.h"
#include "ccd/CcdTiming.h"
#include "ccd/FpgaCcdMember.h"
#include "ccd/FpgaCcdSingle.h"
#include "helper/PLHlperModel.h"
#include "transport/EzusbSony.h"

namespace ccd {

// ---- the wiring of the family's 42 models ----

enum class FpgaExpRange : std::uint8_t { A, B, C, Own };
enum class FpgaPixelSize : std::uint8_t { A, B, C, Own };
enum class FpgaColour : std::uint8_t { Zero, A, B, Own };
enum class FpgaStop : std::uint8_t { A, B, C };
// None: the transport's default (no camera-side trigger); A: control 10 written twice;
// Control10 / Control13: stopped, then the count only when it is not zero.
enum class FpgaTrigger : std::uint8_t { None, A, Control10, Control13 };
enum class FpgaQuery : std::uint8_t { A, B, Own };
enum class FpgaGrab : std::uint8_t { Default, InterlacedA, InterlacedB, InterlacedC, Own };
enum class FpgaOpen : std::uint8_t { Ccd, CcdB, Own };
enum class FpgaRead : std::uint8_t { A, B, Interlaced, C, Own };
enum class FpgaSpeed : std::uint8_t { A, FourLevel, B };
enum class FpgaExposure : std::uint8_t { A, B, C, D, E, Own };
enum class FpgaGain : std::uint8_t { A, B, Own };
enum class FpgaDefaults : std::uint8_t { A, B, Ccd };

struct FpgaCcdWiring {
    std::uint16_t pid;
    std::uint8_t number; // FpgaCcdNN
    FpgaExpRange expRange;
    FpgaPixelSize pixelSize;
    FpgaColour colour;
    FpgaStop stop;
    FpgaTrigger trigger; // the trigger-mode change follows: the DMA-clear body with a trigger
    bool speedDeferred;
    FpgaQuery query;
    FpgaGrab grab;
    FpgaOpen open;
    FpgaRead read;
    bool bitDepthHook;
    FpgaSpeed speed;
    FpgaExposure exposure;
    FpgaGain gain;
    FpgaDefaults defaults;
    bool ownPrepare;   // a still switch of its own
    bool ownGrabFrame; // a still grab of its own
};
// All 42 models in model order.
extern const FpgaCcdWiring kFpgaCcdWiring[42];
const FpgaCcdWiring* FpgaCcdWiringOf(std::uint16_t pid);

// ---- line timing ----

struct SpeedRow {
    std::uint32_t lineBlank, lineLength, pulseEnd;
};
// Levels 0 (slowest) to 3, for 8-bit and for high-bit-depth transfers.
struct SpeedLevels {
    SpeedRow eightBit[4], highBitDepth[4];
};

// The four-level models' start fields and speed rows not yet built as models (0x805A, 0x814D);
// 0x8309/0x830A's are in Model8306.
extern const LineFields kLineFields805A, kLineFields814D;
extern const SpeedLevels kSpeedLevels805A, kSpeedLevels814D;

enum class FpgaResolutionForm : std::uint8_t { A, ANoFreeRun, B };

struct FpgaCcdConstants {
    std::uint16_t pid = 0;
    const ModelResolutionEntry* resolutions = nullptr;
    std::uint32_t resolutionCount = 1;
    std::uint32_t frameBufferSize = 0;
    std::uint32_t transferSize = 163840;
    std::uint32_t bayer = 4; // colour-arrangement code; 4 mono
    std::uint16_t maxSpeed = 1;
    std::uint32_t exposureMin = 126, exposureMax = 240000000, exposureDefault = 12000;
    // The transport's 5-byte flag after construction.
    bool fiveByteFlag = true;
    // The timing load: the table and the walker's rules (pixel clock, control registers,
    // run mode, the pairs computed from the line fields).
    const CcdMemberTiming* timing = nullptr;
    // Four-level models: the line fields' start values; the others: the loader's constants.
    LineFields lines{};
    const SpeedLevels* levels = nullptr; // four-level models only
    FpgaResolutionForm resolutionForm = FpgaResolutionForm::A;
    // Four-level speed gate: true where a closed transport drops the request; false where
    // an unchanged, unforced level is dropped.
    bool gateOnOpen = true;
    // Bytes of an 8-bit frame (doubled in high bit depth on the read bodies that double).
    std::uint32_t frameBytes = 0;
    // The model's own slots and starting helper settings.
    FpgaCcdMember member{};
    // The pipeline keeps the exposure of each resolution index ("ExposureTime%d").
    bool perResolutionExposure = false;
    // Two-resolution models: the timing loader of each resolution, in place of `timing`.
    bool (*indexLoaders[2])(CEzusb&) = {nullptr, nullptr};
};

// What a one-resolution member's constants start from: its row (1024 x 768, 1360 x 1024 or
// 1600 x 1200; another size throws) with that size's frame read and frame buffer, speed
// levels 0..1, the exposure range, the member timing load `model` of CcdTiming.* and the
// resolution step without the free-run trigger.
FpgaCcdConstants OneResolutionConstants(std::uint16_t pid, int model, const ModelResolutionEntry* row,
                                        std::uint32_t bayer, const fpga::ExposureRange& range, bool fiveByte);

// The law each exposure and gain writer of the wiring computes with.
const fpga::FrameLaw& ExposureLawOf(FpgaExposure w);
const fpga::GainLaw& GainLawOf(FpgaGain w);

} // namespace ccd

class CFpgaCcdModel : public CEzusbCcd, public PLHlper<CFpgaCcdModel> {
public:
    CFpgaCcdModel(const ccd::FpgaCcdConstants& constants, const ModelRecord* record, const char* deviceId,
                  const char* helperKey, bool openFlagA, bool openFlagB);
    ~CFpgaCcdModel() override;

    const ccd::FpgaCcdConstants& Constants() const { return constants_; }
    const ccd::FpgaCcdWiring& Wiring() const { return *wiring_; }
    bool FourLevel() const { return constants_.levels != nullptr; }

    // ---- camera slots ----
    bool ApplyResolution(unsigned index);
    void StopSensor();
    void PrepareResolution(unsigned, int) {}
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const;
    HRESULT get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum, std::uint16_t* defaultValue) const;
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    void DefaultColorMatrix(double matrix[9]) const;
    void DefaultWBGain(std::int32_t gains[3]) const;

    // ---- transport slots ----
    HRESULT Trigger(std::uint16_t frames) override;
    void ApplyTriggerMode() override;
    int QueryParam(int which) override;
    int GetField() override;
    bool IsSpeedDeferred() override { return wiring_->speedDeferred; }

    // ---- helper slots ----
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void PLModelHookA(bool highBitDepth) override;
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;
    void get_DefaultParams(ParameterSet* record) override;
    // The PAL-format models' read: two fields assembled row by row as the transfers arrive,
    // in five transfers (ten for a 16-bit frame, the tenth empty).
    std::int32_t ReadFrameInterlaced(FrameNode* node, HANDLE stopEvent);
    // A read that hands its field record assembles each transfer through it.
    bool Grab(GrabState& state, std::uint32_t slot, void* context) override;

    // ---- family bodies ----
    // Control register `reg` := `value` by request 13; a bad status is traced and ignored.
    void Control(std::uint16_t reg, std::uint16_t value);
    // Control 9 := 1, 10 ms, control 9 := 0.
    void Latch();
    // The model's timing load: control 8 := 0, the table, controls 0-7, latch, control 12
    // on the four-level models, the run mode. False at the first failed table write, with
    // nothing sent after it.
    bool LoadTiming();
    void SetSpeedCcdA(std::uint16_t level, bool force);
    void SetSpeedFourLevel(std::uint16_t level, bool force);
    void SetExposure(std::uint32_t us);
    // A frame-length law's result: register 100, [104], controls 0/1 and the latch, one group.
    void WriteFrameExposure(const ccd::fpga::FrameExposure& x);
    // The frame-length exposure group (register 100, [104], controls 0/1, latch) of `law`.
    void SetExposureWith(const ccd::fpga::FrameLaw& law, std::uint32_t us);
    // Timing register 5 (or the law's register) := the code of `law` for `percent`.
    void SetGainWith(const ccd::fpga::GainLaw& law, std::uint16_t percent);
    bool HighBitDepthActive() const;
    bool LastLoadFailed() const { return lastLoadFailed_.load(); }
    // The open of the speed-deferring one-resolution models (driver state, system inits 1, 0,
    // 1); with `readRevision` the firmware revision byte then picks the register form and,
    // where `bayerByRevision` is given, the colour arrangement ([1] with byte 1, else [0]).
    bool OpenDeviceCcdB(bool readRevision, const std::uint32_t* bayerByRevision = nullptr);
    // The same open without the helper's after-open step, for the models whose getters and
    // setters open the camera: true only when this call opened it.
    bool OpenOnDemand(bool readRevision, const std::uint32_t* bayerByRevision = nullptr);
    // The pixel size `um` times the binning ratio of preview resolution `index`
    // (E_INVALIDARG past the record's preview count, E_POINTER with both outputs null).
    HRESULT PixelSizeAt(float um, unsigned index, float* x, float* y) const;
    // The firmware revision byte read at the last open (0 where the request failed).
    std::uint8_t RevisionByte() const { return firmwareRevision_; }
    // The flag byte's register form.
    ccd::fpga::Form CurrentForm() const
    {
        return Commands().modelFlagByte_ ? ccd::fpga::Form::FiveByte : ccd::fpga::Form::TwoWord;
    }
    // Whole frame periods and the shutter line by the law of the flag's write form.
    void SetExposurePeriods(const ccd::fpga::PeriodLawForms& laws, std::uint32_t us);
    void SetGainByLaw(const ccd::fpga::GainLaw& law, std::uint16_t percent);
    // The model's fixed 8-bit table becomes the pipeline's linear table, if it is complete.
    void InstallLookupTable(const CcdLookupTable& table);
    // Remembers a timing load's result: while the last load failed, the frame read answers
    // a failed read at once. Answers `ok`.
    bool RecordLoad(bool ok);
    // The current exposure and gain of the active pipeline context written again, each
    // followed by the parameter callback (without a context only the callback).
    void ReapplyExposureAndGain();

    // ---- the two-resolution models (both FPGA revisions) ----
    // A timing loader of one resolution index.
    using IndexLoader = bool (*)(CEzusb&);
    // Programs the still from exposure `e` (us) and gain `g` (%); false when a load it makes
    // fails.
    using StillWriter = std::function<bool(std::uint32_t e, std::uint16_t g)>;
    // The start at resolution `index`: the pipeline set to the resolution (with the exposure
    // range {min, max, default} where given, and the raw frame size the camera sends), the
    // index's table, 50 ms, system init 3. False, with no system init, when the load fails.
    // One resolution's table at the helper's speed level, its result recorded.
    bool LoadIndex(IndexLoader load);
    bool ApplyResolutionTwo(unsigned index, const std::uint32_t* range, std::uint32_t rawWidth, std::uint32_t rawHeight,
                            IndexLoader load);
    // The still switch around a still: `load` (when given) reloads a resolution's table;
    // towards the still, `still` then programs it from the pipeline's exposure and gain (the
    // helper's own, or their defaults, without a pipeline), back from it the preview's
    // exposure and gain are written again; 50 ms and system init 3 close it. A failed load
    // sends no system init and answers false, and frame reads fail until a load succeeds.
    // The first revision goes towards the still at the full resolution, the second on the
    // entering flag.
    bool SwitchStill(bool toStill, IndexLoader load, const StillWriter& still);
    // The second revision's still at resolution `index`: the gain folded into the exposure
    // (traced under `name` when capped), the frame-length group of the index's law and the
    // still gain. True (it loads nothing).
    bool WriteStillFrame(const ccd::fpga::SecondRevisionLaws& laws, const char* name, unsigned index, std::uint32_t e,
                         std::uint16_t g);
    // A timing register in `form`: the 5-byte write, or the 2-word write of the 8-bit register.
    void WriteTiming(ccd::fpga::Form form, const ccd::fpga::TimingWrite& w);
    // Whole frame periods (where the law counts them) and the shutter line in `form`.
    void WritePeriods(const ccd::fpga::PeriodExposure& x, ccd::fpga::Form form);
    // The frame read of the models whose frames come as fields (and their reduced
    // progressive mode): the read of the product at `width` x `height`, each transfer placed
    // by the transport's Grab slot.
    std::int32_t ReadFieldFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, HANDLE stopEvent);

    // Line fields (the four-level models change them with the speed).
    ccd::LineFields lines{};

protected:
    void Wait(std::uint32_t ms) { Sleep(ms); }

private:
    void ApplyHelperDefaults();
    void TakeRevisionByte(bool readRevision, const std::uint32_t* bayerByRevision);
    // The colour defaults the wiring row names (the member's own where it says so); null
    // where the model answers zeros.
    const ccd::FpgaColourDefaults* ColourOf() const;
    ccd::FpgaCcdConstants constants_;
    const ccd::FpgaCcdWiring* wiring_;
    // Set while the last timing load failed: the FPGA sits stopped with part of a table, and
    // the frame read answers a failed read at once until a load succeeds.
    std::atomic<bool> lastLoadFailed_{false};
};
