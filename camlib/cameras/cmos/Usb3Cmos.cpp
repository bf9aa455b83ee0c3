/*
 * Runs the open, read, speed, exposure and resolution sequences of the USB 3 cameras, and leaves
 * the sensor's own writes to steps such as BringUp, SetSensorClock and SetExposure. The read rule
 * record decides transfer and frame sizes. A still switch updates ResIndex and the line length
 * first, because the exposure and window steps depend on them.
 */
#include "cmos/Usb3Cmos.h"

#include <algorithm>

using namespace cmos;

// lineLengthWritten must mirror register 0x300C, because WriteExposureFitted skips that write when
// the fitted length equals it.
CUsb3CmosModel::CUsb3CmosModel(const ModelConstants& c, const Usb3ReadRule& read, const ModelRecord* record,
                               const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(c, record, deviceId, helperKey, openFlagA, openFlagB), lineLengthWritten(c.initialLineLength),
      read_(read)
{
    SetRecoveryBringUp([this] { return BringUp(); });
}

// The open flag is set only after AfterPortReset succeeds. AfterOpen runs after the Hold is
// released, and only if this call opened the device.
bool CUsb3CmosModel::OpenDevice()
{
    bool openedHere = false;
    {
        Hold hold(*this);
        if (!IsOpen()) {
            // A failed open releases what it opened itself.
            if (!Open(false)) return false;
            ResetPort();
            Wait(50);
            if (!AfterPortReset()) {
                Close();
                return false;
            }
            SetOpenFlag(true);
            openedHere = true;
        }
    }
    if (openedHere) AfterOpen();
    return IsOpen();
}

// An entry for the exact width wins, then the fixed size, then 128 rows: width 1280 gives 163,840
// bytes.
std::uint32_t CUsb3CmosModel::TransferBytes(std::uint32_t width) const
{
    for (const auto& w : read_.byWidth)
        if (w.width && w.width == width) return w.transfer;
    return read_.transfer ? read_.transfer : width * 128;
}

// The extra rows count before the trailer is added: 1280 x 960 becomes 1280 x 964 = 1,233,920
// bytes plus trailer.
std::uint32_t CUsb3CmosModel::FrameLength(std::uint32_t width, std::uint32_t height) const
{
    if (read_.extraRowsWidth && width == read_.extraRowsWidth) height += 4;
    std::uint32_t bytes = width * height + read_.trailerBytes;
    if (read_.extraByteOnRevision && newRevision) bytes += 1;
    return bytes;
}

std::int32_t CUsb3CmosModel::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                       HANDLE stopEvent, bool live)
{
    return ReadLiveOrStill(node, FrameLength(width, height), TransferBytes(width), stopEvent, live);
}

std::int32_t CUsb3CmosModel::ReadLiveOrStill(FrameNode* node, std::uint32_t length, std::uint32_t transfer,
                                             HANDLE stopEvent, bool live)
{
    const std::int32_t r = ReadFrameBytes(node, length, transfer, stopEvent);
    if (live || !read_.stillTwice || r <= 0) return r;
    // The first frame after a still switch is exposed across the switch.
    return ReadFrameBytes(node, length, transfer, stopEvent);
}

void CUsb3CmosModel::WriteExposureFitted(std::uint32_t t, double factor, double offset)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 100, 2000000);
    // A short time can fall below the offset, so a negative count becomes 0 before the unsigned
    // cast. LineLength is the divisor and must not be zero.
    const double rows = (t * factor - offset) / LineLength;
    const FittedShutter fit = FitShutterByLineLength(rows > 0 ? static_cast<std::uint64_t>(rows) : 0, LineLength);
    if (fit.lineLength != lineLengthWritten) {
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
        lineLengthWritten = fit.lineLength;
    }
    W(0x3012, fit.lines);
}

void CUsb3CmosModel::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetSensorClock(level);
    RefreshExposure();
}

HRESULT CUsb3CmosModel::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    SetExposure(t, speedLevel);
    return S_OK;
}

bool CUsb3CmosModel::ApplyResolutionUsb3(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    BringUp();
    AfterBringUp();
    put_Speed(speedLevel, true);
    // FrameLength adds a byte for this flag, so it must be set before the first frame is read.
    if (read_.extraByteOnRevision) newRevision = GetRevision() >= 3;
    return true;
}

// Returns false, with nothing written, if the index is already current. Entering uses clock level
// 0 without touching speedLevel, which put_Speed restores on leaving.
bool CUsb3CmosModel::SwitchStill(unsigned index, bool entering, std::uint32_t enterPauseMs)
{
    Hold hold(*this);
    if (index == ResIndex) return false;
    Wait(10);
    ResIndex = index;
    SetLineLengthForIndex();
    if (entering) {
        SetSensorClock(0);
        if (enterPauseMs) Wait(enterPauseMs);
        if (context8) SetExposure(context8->ExposureNow(), 0);
    } else {
        put_Speed(speedLevel, true);
    }
    SetWindowForIndex();
    return true;
}

// True means the sensor was reset; speed, exposure and window are left to the caller.
bool CUsb3CmosModel::ResetSensorForIndex(unsigned index)
{
    Hold hold(*this);
    if (index == ResIndex) return false;
    Wait(10);
    ResIndex = index;
    W(0x0103, 0x0100);
    Wait(30);
    return true;
}

// Recovery is cleared first so that none stays pending on a closed device.
void CUsb3CmosModel::EndStop()
{
    ClearPendingRecovery();
    Close();
}
