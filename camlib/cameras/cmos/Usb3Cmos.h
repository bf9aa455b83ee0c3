// The USB3 generation of the CMOS-bridge models: one open, one frame read by a table of
// transfer sizes and lengths, the recovery after a lost transfer, the speed body with the
// family's clock routine and the exposure forwarding. A family supplies its bring-up,
// clock routine and exposure law; a model supplies its constants and its read rule.
#pragma once

#include "cmos/CmosScheme.h"

namespace cmos {

// How one USB3 model reads a frame.
struct Usb3ReadRule {
    // Transfer size: `transfer` unless the width matches one of `byWidth`; 0 = width × 128.
    std::uint32_t transfer = 0;
    struct {
        std::uint32_t width, transfer;
    } byWidth[2] = {};
    bool extraByteOnRevision = false; // one more byte when the device revision is 3 or more
    bool stillTwice = true;           // a still reads twice and keeps the second frame
    std::uint32_t trailerBytes = 0;   // bytes after the pixels
    std::uint32_t extraRowsWidth = 0; // at this width the frame carries four more rows
};

inline constexpr Usb3ReadRule kRead10Mp3584{458752, {{1792, 229376}, {896, 114688}}, true, true, 0, 0};
inline constexpr Usb3ReadRule kRead10Mp3328{425984, {{1664, 212992}, {0, 0}}, true, true, 0, 0};
inline constexpr Usb3ReadRule kRead3Mp{0, {}, true, true, 0, 0};
inline constexpr Usb3ReadRule kRead3312{0, {}, false, true, 0, 1280};

} // namespace cmos

class CUsb3CmosModel : public CCmosModel {
public:
    CUsb3CmosModel(const cmos::ModelConstants& constants, const cmos::Usb3ReadRule& read, const ModelRecord* record,
                   const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB);

    // ---- the family's parts ----
    // The sensor bring-up; false when its probe failed.
    virtual bool BringUp() = 0;
    virtual void SetSensorClock(std::uint16_t speed) = 0;
    virtual void SetExposure(std::uint32_t microseconds, std::uint16_t speed) = 0;
    // What a resolution change programs after the bring-up and before the speed (the
    // families whose bring-up leaves the window out).
    virtual void AfterBringUp() {}
    // What the open sends after the port reset and its pause, before the device counts as
    // open (M3018's system init); false fails the open, which closes the transport again.
    virtual bool AfterPortReset() { return true; }
    // The line length and the window of the current resolution index (the still switch's).
    virtual void SetLineLengthForIndex() = 0;
    virtual void SetWindowForIndex() = 0;

    // ---- shared slot bodies ----
    bool OpenDevice() override;
    std::int32_t ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                           HANDLE stopEvent, bool live) override;
    void ModelHookA(void* args) override { RequestRecovery(args); }
    void put_Speed(std::uint16_t level, bool force) override;
    HRESULT put_ExpoTime(std::uint32_t microseconds) override;
    // No hardware region: the whole frame is read and a region is cut in software.
    RoiRect AlignRoi(const RoiRect&) override { return RoiRect{}; }

    // The frame's transfer size and length at width × height.
    std::uint32_t TransferBytes(std::uint32_t width) const;
    std::uint32_t FrameLength(std::uint32_t width, std::uint32_t height) const;

    // True when the device revision was 3 or more when the resolution was last applied.
    bool newRevision = false;
    // The line length last written to the sensor's line-length register.
    std::uint32_t lineLengthWritten = 0;

protected:
    // The resolution entry of the families: the pipeline, the bring-up, AfterBringUp, the
    // speed (forced)
    // and, on the models that keep it, the device revision.
    bool ApplyResolutionUsb3(unsigned index);
    // The still switch of the families: nothing at the programmed index (false); else
    // 10 ms, the index, the line length; entering: the clock of speed 0, `enterPauseMs`, and
    // the 8-bit context's exposure at speed 0 (not rounded); leaving: the speed, forced;
    // then the window.
    bool SwitchStill(unsigned index, bool entering, std::uint32_t enterPauseMs);
    // The stop every USB3 family ends with: no recovery left pending, then close.
    void EndStop();
    // The start of the 18-MP sensor's mode switch: nothing at the programmed index (false);
    // else 10 ms, the index stored, the sensor's software reset (0x0103) and 30 ms.
    bool ResetSensorForIndex(unsigned index);
    // One frame of `length` bytes; a still reads twice (when the rule says so) and keeps the
    // second, a failed first read ending it.
    std::int32_t ReadLiveOrStill(FrameNode* node, std::uint32_t length, std::uint32_t transfer, HANDLE stopEvent,
                                 bool live);
    // rows = (t·factor − offset) / L, t clamped to 100..2,000,000; a count over 16 bits
    // doubles the line length written (0x300C only when it changes), the stored line length
    // staying.
    void WriteExposureFitted(std::uint32_t microseconds, double factor, double offset = 1340);

    cmos::Usb3ReadRule read_;
};
