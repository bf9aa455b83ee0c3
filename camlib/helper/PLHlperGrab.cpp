// The frame step of the pipeline helper: live grab with defect repair and auto exposure,
// the still step, the 8-bit copy into the caller's image and the raw re-encoding.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "helper/PLHlperBase.h"
#include "pipeline/Converters.h"

namespace {

// Carries frames from ReadFrame to the caller. GrabStep serves live video: it reads into the
// caller's node, repairs defect pixels in place and, outside trigger mode, lets auto exposure
// measure the repaired samples and reports a new exposure or gain through a hook. ProcessFrame
// takes one still in its own buffer, repairs it and copies or converts it. The remaining methods
// turn raw samples into an 8-bit image or re-encode them in place. Repair and measuring use the
// 8-bit or the 16-bit context, whichever matches the frame's pixel format.
bool GsIsZero(const RoiRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

} // namespace

// Returns ReadFrame's result unchanged unless it is 1; from then on the frame counts as delivered,
// so each later exit returns 1 even when exposure control is skipped.
std::int32_t PLHlperBase::GrabStep(FrameNode* node, HANDLE stopEvent)
{
    if (!node) return -1;
    RunDeferredWork();
    put_Roi(node);
    // put_Roi has just filled the node, so the flag follows from its roi: four zeros mean none.
    // The window becomes a rectangle only when both are non-zero; otherwise R stays null for the
    // read, the repair and the measuring.
    node->hasRoi = GsIsZero(node->roi) ? 0 : 1;
    RECT rect{};
    const RECT* R = nullptr;
    if (node->hasRoi && !GsIsZero(node->window)) {
        rect = RECT{node->window.left, node->window.top, node->window.right, node->window.bottom};
        R = &rect;
    }
    node->pixelFormat = pixelFormat;
    const std::int32_t r = ReadFrame(node, frameWidth, frameHeight, R, stopEvent, true);
    if (r != 1) return r;

    const bool hbd = modelflags::HasHighBitDepth(modelFlags);
    // A deep code counts as wide only on a model with high bit depth. On other models such a code
    // matches neither branch below, so the frame gets no repair and no exposure step.
    const bool wideNode = hbd && IsHighBitDepthCode(node->pixelFormat);
    if (defects_.selectedCount > 0 && defects_.selected) {
        const auto pw = static_cast<int>(processedWidth), ph = static_cast<int>(processedHeight);
        if (wideNode && context16)
            context16->CorrectDefectPixels16(defects_.selectedCount, defects_.selected, pw, ph,
                                             reinterpret_cast<std::uint16_t*>(node->data), R);
        else if (!IsHighBitDepthCode(node->pixelFormat) && context8)
            context8->CorrectDefectPixels(defects_.selectedCount, defects_.selected, pw, ph, node->data, R);
    }
    if (get_TriggerMode()) return 1;

    RECT aeRect = rect;
    // Auto exposure gets the rectangle mirrored vertically, while the defect repair above used it
    // as read. With a frame height of 1000, top 100 and bottom 300 become 700 and 900; the height
    // of 200 is kept.
    if (R && upsideDown) {
        aeRect.top = static_cast<LONG>(frameHeight) - rect.bottom;
        aeRect.bottom = static_cast<LONG>(frameHeight) - rect.top;
    }
    PLContext* c = nullptr;
    if (wideNode && context16)
        c = context16;
    else if (!IsHighBitDepthCode(node->pixelFormat) && context8)
        c = context8;
    if (!c) return 1;

    // A setter on the caller's thread resets the status, and a settings record rewrites the
    // switch, under the same lock.
    std::int32_t statusBefore = 0;
    {
        std::lock_guard lock(c->aeMutex);
        if (!c->settings.aeEnable) return 1;
        statusBefore = c->aeStatus;
    }
    // An additive binning delivers the sum of factor x factor samples of the frame measured.
    const int summed = node->binMode == 0 && node->binFactor > 1 ? node->binFactor * node->binFactor : 1;
    c->AutoExposure(node->data, R ? &aeRect : nullptr, summed);
    bool changed = false;
    std::uint32_t exposure;
    std::uint16_t gain;
    {
        std::lock_guard lock(c->aeMutex);
        exposure = c->settings.exposure;
        gain = c->settings.gain;
        // Compared with the values last reported, not with those before this call, so a change a
        // setter made to the settings in between is reported too.
        if (exposure != c->appliedExposure || gain != c->appliedGain) {
            c->appliedExposure = exposure;
            c->appliedGain = gain;
            c->aeFrameCounter = 0;
            changed = true;
        } else if (statusBefore != 0 && c->aeStatus == 0) {
            c->aeFrameCounter = 2;
        }
    }
    // Called after aeMutex is released, with the copies taken under it, so the hook does not run
    // inside this lock.
    if (changed && c->exposureHook.fn) c->exposureHook.fn(exposure, gain, c->exposureHook.context);
    return 1;
}

StillFrameResult PLHlperBase::ProcessFrame(std::uint8_t* output, std::uint8_t* rawCopy, std::int32_t mode,
                                           HANDLE stopEvent, std::int32_t fw, std::int32_t fh, std::int32_t pw,
                                           std::int32_t ph, std::uint32_t resolutionRow, std::uint32_t outputOption)
{
    StillFrameResult result;
    if (!stillFrameBuffer) {
        // aligned_alloc wants a size that is a multiple of the alignment: 5000 bytes become 5120,
        // and a size of 0 becomes 1024. The buffer is allocated on the first still and kept for
        // later ones.
        const std::size_t rounded = (static_cast<std::size_t>(rawFrameBufferSize) + 1023) / 1024 * 1024;
        stillFrameBuffer = static_cast<std::uint8_t*>(std::aligned_alloc(1024, rounded ? rounded : 1024));
        if (!stillFrameBuffer) return result;
    }
    FrameNode node;
    node.buffer = node.data = stillFrameBuffer;
    node.pixelFormat = pixelFormat;
    result.pixelFormat = pixelFormat;
    std::int32_t r;
    // A result of 0 means no frame yet and the read is repeated; a signalled stopEvent ends the
    // wait with -2. Without an event, only a non-zero read result ends the loop.
    for (;;) {
        r = ReadFrame(&node, static_cast<std::uint32_t>(fw), static_cast<std::uint32_t>(fh), nullptr, stopEvent, false);
        if (r < 0) {
            result.result = r;
            return result;
        }
        if (r > 0) break;
        if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            result.result = -2;
            return result;
        }
    }
    std::uint32_t row = resolutionRow;
    // With this flag, each resolution after row 0 has two defect rows, the normal one first:
    // resolution 2 uses row 3, or row 4 in skip mode. Row 0 is shared.
    if (ModelFlag(5) && row != 0) row = skipMode ? 2 * row : 2 * row - 1;
    defects_.PrepareRow(row, pw, ph);
    const bool hbd = modelflags::HasHighBitDepth(modelFlags);
    const bool wideCode = hbd && IsHighBitDepthCode(pixelFormat);
    if (defects_.rows && row < defects_.rowCount && defects_.rows[row].count > 0 && defects_.rows[row].entries) {
        const DefectTableRow& d = defects_.rows[row];
        if (wideCode && context16)
            context16->CorrectDefectPixels16(d.count, d.entries, pw, ph, reinterpret_cast<std::uint16_t*>(node.data),
                                             nullptr);
        else if (!IsHighBitDepthCode(pixelFormat) && context8)
            context8->CorrectDefectPixels(d.count, d.entries, pw, ph, node.data, nullptr);
    }
    const std::uint8_t code = pixelFormat < 12 ? pixelFormat : 0;
    const std::size_t rawBytes = static_cast<std::size_t>(kPixelFormatBytes[code]) * pw * ph;
    if (mode == 0) {
        if (output) std::memcpy(output, node.data, rawBytes);
    } else {
        int converted = 1;
        if (context8 && !IsHighBitDepthCode(pixelFormat)) {
            // Copied after the defect repair but before the conversion, so the caller's raw
            // samples are the repaired ones.
            if (rawCopy) std::memcpy(rawCopy, node.data, rawBytes);
            converted = PL_ConvertFrame(context8, node.data, output, mode, fw, fh, pw, ph, outputOption);
        } else if (context16 && wideCode) {
            if (rawCopy) std::memcpy(rawCopy, node.data, rawBytes);
            converted = PL_ConvertFrame16(context16, reinterpret_cast<std::uint16_t*>(node.data), output, mode, fw, fh,
                                          pw, ph, outputOption);
        }
        // A conversion that could not run is a failure, not a frame.
        if (!converted) {
            result.result = -1;
            return result;
        }
    }
    result.flags = node.flags;
    result.sequence = node.sequence;
    result.timestamp = node.timestamp;
    result.result = 1;
    return result;
}

void PLHlperBase::CopyFrame8Bit(std::uint8_t* raw, std::uint8_t* output, void* second, const RECT* rect,
                                std::uint8_t options)
{
    if (!context8 || !raw || !output) return;
    if (ModelFlag(4)) {
        PL_ProcessMonoFrame(context8, raw, output, second, rect, options);
    } else if (pixelFormat == 6) {
        PL_ConvertYuvFormat6(raw, output, static_cast<int>(frameWidth), static_cast<int>(frameHeight));
        // The packed formats are first unpacked into output and then processed there; second is
        // not used on this path.
        PL_ProcessYuvFrame(context8, output, rect, options, raw);
    } else if (pixelFormat == 11) {
        PL_ConvertYuvFormat11(raw, output, static_cast<int>(frameWidth), static_cast<int>(frameHeight));
        PL_ProcessYuvFrame(context8, output, rect, options, raw);
    } else {
        PL_ProcessFrame(context8, raw, output, second, rect, options);
    }
}

bool PLHlperBase::CopyFrame8BitOrGrey(std::uint8_t* raw, std::uint8_t* output, const RECT* rect, std::uint8_t options,
                                      PLGreyFrame* grey)
{
    // Only this path can return true or fill grey. Otherwise the result is false, and the image,
    // if one could be made, is in output.
    if (context8 && raw && output && ModelFlag(4))
        return PL_ProcessMonoFrameUpToGrey(context8, raw, output, rect, options, grey);
    CopyFrame8Bit(raw, output, output, rect, options);
    return false;
}

void PLHlperBase::CopyRawFrame(std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::uint8_t code)
{
    // The code is checked before it indexes the 12-entry byte table below.
    if (!(ModelFlag(32) || ModelFlag(33)) || !rawConversionBuffer || !data || code >= 12) return;
    if (code == 10)
        PL_ConvertRawMosaic12(reinterpret_cast<const std::uint16_t*>(data),
                              reinterpret_cast<std::uint16_t*>(rawConversionBuffer), static_cast<int>(width),
                              static_cast<int>(height));
    else
        PL_ConvertRawMosaic8(data, rawConversionBuffer, static_cast<int>(width), static_cast<int>(height));
    // The result goes back over the input, so data and the conversion buffer must both hold width
    // x height pixels of this format.
    std::memcpy(data, rawConversionBuffer, static_cast<std::size_t>(kPixelFormatBytes[code]) * width * height);
}
