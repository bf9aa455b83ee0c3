// The FPGA-clocked CCD models on the 2448 x 2040 sensor with its cropped fast mode: 0x9520
// and 0x8520 (first FPGA revision: the register form follows the firmware revision byte read
// at open, the frame's whole periods and shutter are timing registers) and 0x8527 (mono) and
// 0x8526 (second revision: 5-byte writes, the frame length in control registers 0/1).
//
// Index 0 reads the whole sensor; index 1 loads the fast mode, 875 lines of 2448, from which
// the host moves the 816 x 680 centre window to the start of the frame. The full resolution is
// the still resolution: the still switch reloads the full mode around a still, the first
// revision with the still's exposure and gain inside the load itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "ccd/FpgaCcdFamily.h"
#include "ccd/FpgaCcdImpl.h"

namespace ccd {

enum class Revision2448 : std::uint8_t { First, Second };

struct Fpga2448Constants : FpgaCcdConstants {
    Revision2448 revision = Revision2448::First;
    const char* name = ""; // in traces
    // First revision: the full-mode load with the still's whole periods, shutter lines and
    // gain code in its substitution entries (`useTableValues` false), and the exposure law's
    // remainder clamp.
    bool (*stillLoad)(CEzusb& t, bool useTableValues, std::uint32_t whole, std::uint32_t shutterLines,
                      std::uint16_t gainCode) = nullptr;
    fpga::Range rest = fpga::kRestFpgaCcd24;
};

const Fpga2448Constants& Constants9520();
const Fpga2448Constants& Constants8520();
const Fpga2448Constants& Constants8527();
const Fpga2448Constants& Constants8526();

} // namespace ccd

class CFpgaCcdModel9520 : public CFpgaCcdModel {
public:
    CFpgaCcdModel9520(const ccd::Fpga2448Constants& constants, const ModelRecord* record, const char* deviceId,
                      const char* helperKey, bool openFlagA, bool openFlagB);

    const ccd::Fpga2448Constants& Constants2448() const { return c_; }
    bool FirstRevision() const { return c_.revision == ccd::Revision2448::First; }

    // ---- camera slots ----
    bool ApplyResolution(unsigned index);
    void PrepareResolution(unsigned index, int entering);
    HRESULT get_PixelSize(unsigned index, float* x, float* y) const;
    // Before a still on the second revision: the wait on the grabber's stop event (250 ms at
    // speed level 1, 450 ms at level 0). True when the event came during it.
    bool StillWaitStopped(HANDLE stopEvent);

    // ---- transport and helper slots ----
    int QueryParam(int which) override;
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    HRESULT put_ExpoAGain(std::uint16_t percent) override;

    // ---- model operations ----
    // The first revision's still switch, which acts on the index alone: the fast mode with
    // the preview's exposure and gain re-applied, or the full mode with the still's exposure
    // and gain inside the load. False when the load failed (no system init 3 then).
    bool SwitchMode(unsigned index);
    // The second revision's, which acts on the entering flag.
    bool PrepareStill(unsigned index, bool entering);
    void SetExposure(std::uint32_t us);
    static std::uint16_t GainCode(std::uint16_t percent);

private:
    const ccd::Fpga2448Constants& c_;
};

// The camera object of these models: the CCD camera object with the second revision's wait
// before a still frame.
template <class CModel, class eSizeModel> class Fpga2448Impl : public CcdImpl<CModel, eSizeModel> {
public:
    using CcdImpl<CModel, eSizeModel>::CcdImpl;

    GrabResult* GrabFrame(GrabResult* result, void* destination, void* rawCopy, int mode, HANDLE stopEvent, int width,
                          int height, int resolutionWidth, int resolutionHeight, unsigned resolutionIndex) override
    {
        if (CModel::StillWaitStopped(stopEvent)) {
            // Stopped while waiting: no frame.
            *result = GrabResult{};
            result->status = 0;
            result->pixelFormat = 12;
            return result;
        }
        return CcdImpl<CModel, eSizeModel>::GrabFrame(result, destination, rawCopy, mode, stopEvent, width, height,
                                                      resolutionWidth, resolutionHeight, resolutionIndex);
    }
};

#define FPGACCD2448_MODEL_CLASS(PID, CONSTANTS) CCD_MODEL_CLASS_ON(PID, CFpgaCcdModel9520, CONSTANTS())
#define FPGACCD2448_CAMERA(PID, CONSTANTS) CCD_CAMERA_ON(PID, Fpga2448Impl, CONSTANTS)

FPGACCD2448_MODEL_CLASS(9520, ccd::Constants9520)
FPGACCD2448_MODEL_CLASS(8520, ccd::Constants8520)
FPGACCD2448_MODEL_CLASS(8527, ccd::Constants8527)
FPGACCD2448_MODEL_CLASS(8526, ccd::Constants8526)
