// The first FPGA revision's two-resolution colour models: 0x8311 (2048 x 1536 and 640 x 480),
// 0x8500 (2560 x 1920 and 1280 x 960) and 0x8510 (2592 x 1944 and 560 x 420). The full
// resolution comes as two or three interlaced fields, the reduced one progressively. Their
// FPGA exists in two generations: the camera's revision byte, read at open, says whether the
// timing registers take 5-byte writes (byte 1) or 2-word writes (anything else), and every
// load, exposure and gain follows that form. A still reloads the full-resolution table with a
// still exposure; the preview's table and exposure come back after it.
#pragma once

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

// What a first-revision model shares with its second-revision twin (same sensor, newer FPGA):
// the two resolutions and the frame buffer and transfer they take, the colour-arrangement
// code (and its value per index where it follows the resolution), the raw frame the camera
// sends at the reduced resolution, the pixel size, the QueryParam answer for a nonzero type,
// and the colour defaults.
struct TwinSensor {
    ModelResolutionEntry rows[2];
    std::uint32_t frameBuffer, transfer, bayer;
    int bayerByIndex[2]; // -1: the constructor's code at every index
    std::uint32_t rawWidth1, rawHeight1;
    float pixelSize; // um at a factor of 1
    int query;
    FpgaColourDefaults colour;
};
extern const TwinSensor kSensorFpgaCcd34, kSensorFpgaCcd36, kSensorFpgaCcd38;
// The colour of the 2448 x 2040 colour models of both revisions.
extern const FpgaColourDefaults kColourFpgaCcd41;

// The family record of a two-resolution model: its resolutions, buffer, transfer size and
// colour-arrangement code, its exposure range, the timing loader of each index, and the
// colour defaults the helper starts from (none on a mono model).
FpgaCcdConstants TwoResolutionRecord(std::uint16_t pid, const ModelResolutionEntry* rows, std::uint32_t frameBuffer,
                                     std::uint32_t transfer, std::uint32_t bayer, const fpga::ExposureRange& exposure,
                                     CFpgaCcdModel::IndexLoader index0, CFpgaCcdModel::IndexLoader index1,
                                     const FpgaColourDefaults* colour);
// The same for the twin of `sensor`.
FpgaCcdConstants TwinRecord(std::uint16_t pid, const TwinSensor& sensor, const fpga::ExposureRange& exposure,
                            CFpgaCcdModel::IndexLoader index0, CFpgaCcdModel::IndexLoader index1);

// How the exposure range follows the register form and the resolution index.
enum class FirstRevisionRange : std::uint8_t { ByFormAndIndex, Fixed, ByIndex };

struct FirstRevisionConstants : FpgaCcdConstants {
    const TwinSensor* sensor = nullptr;
    const char* name = "";
    // Exposure law of each index and form, gain law, and the full resolution's still.
    fpga::PeriodLaw (*law)(std::uint32_t index, fpga::Form form) = nullptr;
    const fpga::GainLaw* gain = nullptr;
    fpga::StillPeriod (*still)(std::uint32_t e, std::uint16_t g, std::uint16_t level, fpga::Form form,
                               std::uint32_t storedIndex) = nullptr;
    FirstRevisionRange rangeRule = FirstRevisionRange::Fixed;
    // By index (the 2-word form's where the form decides), and the 5-byte form's.
    fpga::ExposureRange range[2] = {};
    fpga::ExposureRange fiveByteRange = {};
    // The pipeline takes the range record at a resolution change: never, always, or in the
    // 2-word form only.
    enum class RangeRecord : std::uint8_t { Never, Always, TwoWordOnly } rangeRecord = RangeRecord::Never;
    // QueryParam for 0.
    int queryZero = 0;
    const CcdLookupTable* linear = nullptr;
    // Setters and getters open the camera when it is closed (0x8311).
    bool opensOnUse = false;
};

const FirstRevisionConstants& Constants8311();
const FirstRevisionConstants& Constants8500();
const FirstRevisionConstants& Constants8510();

} // namespace ccd

class CFpgaCcdFirstRevision : public CFpgaCcdModel {
public:
    CFpgaCcdFirstRevision(const ccd::FirstRevisionConstants& c, const ModelRecord* record, const char* deviceId,
                          const char* helperKey, bool openFlagA, bool openFlagB);

    const ccd::FirstRevisionConstants& Model() const { return model_; }

    // ---- camera slots ----
    bool ApplyResolution(unsigned index);
    void PrepareResolution(unsigned index, int entering);
    HRESULT get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;

    // ---- transport and helper slots ----
    int QueryParam(int which) override;
    bool OpenDevice() override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // Opens the camera and reads its form: true only when this call opened it. A failure
    // leaves the transport closed and the 2-word form set.
    bool EnsureOpen();
    // The still switch: the table of `index`, then the still exposure (index 0) or the
    // preview's values; the closing system init's result, false when the load failed.
    bool PrepareStill(unsigned index);

private:
    void OpenOnUse();
    bool WriteStill(std::uint32_t e, std::uint16_t g);

    const ccd::FirstRevisionConstants& model_;
};

CCD_MODEL_CLASS_ON(8311, CFpgaCcdFirstRevision, ccd::Constants8311())
CCD_MODEL_CLASS_ON(8500, CFpgaCcdFirstRevision, ccd::Constants8500())
CCD_MODEL_CLASS_ON(8510, CFpgaCcdFirstRevision, ccd::Constants8510())

// 0x8500's still grab: the reduced readout is the raw 2560 x 960 frame the camera sends,
// processed with its own code (3; 0 at the full resolution).
class ImplModel8500 final : public CcdImpl<CModel8500, eSizeModel8500> {
public:
    ImplModel8500(const char* id, const char* registryPath, bool openFlagA, bool openFlagB, const ModelRecord* record)
        : CcdImpl<CModel8500, eSizeModel8500>(ccd::Constants8500(), 0x8500, id, registryPath, openFlagA, openFlagB,
                                              record)
    {
    }
    GrabResult* GrabFrame(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stop, int width,
                          int height, int resolutionWidth, int resolutionHeight, unsigned resolutionIndex) override
    {
        const bool reduced = resolutionIndex == 1;
        return this->GrabFrameAs(result, destination, rawCopy, mode, stop, reduced ? 2560 : width,
                                 reduced ? 960 : height, resolutionWidth, resolutionHeight, resolutionIndex,
                                 reduced ? 3 : 0);
    }
};
