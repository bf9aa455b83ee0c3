/*
 * Runs the register sequences for mode programming, window changes, bit-depth switches and
 * triggers, and realigns long-exposure frames, on top of a base class that holds the common sensor
 * work. A normal window change stops the output, clears the DMA, and then rewrites the transfer
 * blocks behind a closed run gate. The output restarts by itself only in video mode, where
 * triggerMode_ is 0; otherwise it waits for a trigger. ResIndex, LongExposure and the stored
 * window are shared by these paths.
 */
#include "sonycmos/Model11F6.h"

#include "services/LibraryEntry.h"

using namespace sonycmos;

namespace {

// Writing 0 closes the gate and 1 opens it. Each method here that closes it opens it again before
// returning; a new early return between the two would leave it shut.
constexpr std::uint16_t kRegRunGate = 0x5200;

} // namespace

const PanasRevision& CModelPanasSpiC::RevisionC()
{
    // capThreshold is the first value that wraps 32 bits when the shutterMargin of 10 is added:
    // 0xFFFFFFF6 + 10 = 0x100000000, while 0xFFFFFFF5 + 10 is exactly frameCap.
    static const PanasRevision r{.rule = ExposureRule{.minimum = 150,
                                                      .maximum = 3600000000u,
                                                      .clockMHz = 54,
                                                      .minLines = 1,
                                                      .shutterMargin = 10,
                                                      .capThreshold = 0xFFFFFFF6u,
                                                      .frameCap = 0xFFFFFFFFu},
                                 .frameRowsExtra = 303,
                                 .frameLowRegister = 0x4100,
                                 .lineLengthRegister = 0x4200,
                                 .trailerBytes = 20,
                                 .index0Hbd = {1160, 3526, 13, 22, 8},
                                 .binned = {{576, 1770, 15, 14, 1}, {384, 1180, 15, 14, 1}},
                                 .unitShift = 2,
                                 .firstColumn = 13,
                                 .firstLine = 20,
                                 .firstLineLong = 8,
                                 .sensorTop = 35,
                                 .sensorTopLong = 34,
                                 .rowCountRegister = true};
    return r;
}

const ModelConstants& sonycmos::Constants11F6()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("11F6", 4, 0x836B24D9ull);
    return c;
}

const ModelConstants& sonycmos::Constants11EA()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("11EA", 2, 0x836B24C9ull);
    return c;
}

// ---- mode and window ----

void CModelPanasSpiC::ProgramModePanasSpi()
{
    // Trigger, called below, takes its own Hold while this one is alive, so holds must be able to
    // nest.
    Hold hold(*this);
    F(kRegRun, 0);
    Wait(50);
    F(kRegRunGate, 0);
    ProgramModeRegisters();
    SensorModeDefaults();
    F(kRegHbd, Hbd() ? 1 : 0);
    // This passes back the level already stored, so force is needed to have it written again after
    // the mode change.
    put_Speed(speedLevel, true);
    F(0xB400, 0);
    F(kRegModeB600, 0);
    F(0xE800, 20);
    F(kRegRunGate, 1);
    if (triggerMode_ == 0) Trigger(kFreeRun);
    FanWordAfterMode();
}

void CModelPanasSpiC::StopAndClearDma()
{
    // The output stops before the clear, so that fresh data does not follow into the cleared DMA.
    // kRegRun is still 0 on return, and restarting is up to the caller.
    F(kRegRun, 0);
    Wait(1);
    Commands().bFX3DMAClear();
    Wait(1);
}

void CModelPanasSpiC::SetWindowPanasSpiC(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    SetWindowPanasSpiA(w, h, x, y);
}

void CModelPanasSpiC::SetWindowPanasSpiD(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    SetWindowPanasSpiB(w, h, x, y);
}

void CModelPanasSpiC::BeforeWindow(bool longExposure)
{
    // A long exposure keeps the output and DMA as they are; AfterWindow likewise leaves the run
    // register alone for it.
    if (!longExposure) StopAndClearDma();
}

void CModelPanasSpiC::AfterWindow(std::uint16_t width, std::uint16_t lines, bool hbd, bool longExposure)
{
    // The transfer geometry changes behind the closed run gate.
    F(kRegRunGate, 0);
    const TransferBlocks blocks = ComputeTransferBlocks(width, lines, hbd);
    F(0x5A00, blocks.geometry);
    // The block total spans two 16-bit registers, low half first: 0x12345 goes out as 0x2345 and
    // then 0x0001.
    F(0x5C00, static_cast<std::uint16_t>(blocks.total & 0xFFFF));
    F(0x5E00, static_cast<std::uint16_t>(blocks.total >> 16));
    F(kRegRunGate, 1);
    if (!longExposure && triggerMode_ == 0) F(kRegRun, kFreeRun);
}

// ---- frame read ----

void CModelPanasSpiC::RealignLongExposureFrameC(FrameNode* node, std::uint32_t rowWidth)
{
    const bool hbd = Hbd();
    std::uint16_t footer = 0;
    // A failed read counts as footer 0: the mode's whole row count, still inside the
    // frame's 20 extra rows.
    if (!Commands().bFX2ReadFPGAV2(ResIndex == 0 && hbd ? 0xE400 : 0xE200, &footer)) footer = 0;
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("DataProcess_PSV, footer = %d", footer);
    // The limit is 17 for the full readout at high bit depth and for index 1 at either depth; the
    // full readout at low depth and index 2 get 15.
    const std::uint32_t limit = (ResIndex == 0 && hbd) || ResIndex == 1 ? 17 : 15;
    // rowWidth counts samples and the shift works in bytes, so 3000 samples become 6000 at high
    // depth. The sample size comes from the frame's own pixel format, not from the current depth
    // setting.
    ShiftLongExposureFrame(node, footer, 12, limit, rowWidth * (IsHighBitDepthCode(node->pixelFormat) ? 2u : 1u));
}

// ---- trigger, bit depth, ISP slots ----

HRESULT CModelPanasSpiC::TriggerPanasSpiC(std::uint16_t count)
{
    Hold hold(*this);
    std::uint32_t E = 0;
    // An exposure that can't be read counts as 0, which is not above 5 s, so the extra stop below
    // is skipped.
    if (!RoundedContextExposure(&E)) E = 0;
    TriggerPanasSpiA(count);
    // The restart's window writer sets the output running again in video mode; above 5 s
    // nothing after it would stop it, and the transport closes on a running camera.
    if (count == 0 && E > 5000000) F(kRegRun, 0);
    return 0;
}

void CModelPanasSpiC::SwitchBitDepthPanasSpiC(bool on)
{
    Hold hold(*this);
    StopAndClearDma();
    F(kRegRunGate, 0);
    F(kRegHbd, on ? 1 : 0);
    LongExposure = 0;
    // The binned readouts only need their window written again. The full readout also changes its
    // sensor mode with the depth, so it reloads the defaults first.
    if (ResIndex != 0) {
        SetWindowPanasSpiC(WindowWidth, WindowHeight, WindowX, WindowY);
        F(kRegRunGate, 1);
        if (triggerMode_ == 0) Trigger(kFreeRun);
    } else {
        F(kRegModeB600, 0);
        F(0xE600, 1);
        F(0x1200, on ? 4 : 1);
        Wait(100);
        SensorModeDefaults();
        SetWindowPanasSpiC(WindowWidth, WindowHeight, WindowX, WindowY);
        // Follows SensorModeDefaults so that the gain in effect does not depend on what the
        // defaults leave behind.
        ApplyGain();
        Commands().bFX3DMAClear();
        F(kRegRunGate, 1);
        if (triggerMode_ == 0) F(kRegRun, kFreeRun);
    }
    // What the camera sends for a region depends on the depth: the next frame step aligns
    // the stored request again.
    Roi().SetPending(Roi().Pending());
}

int CModelPanasSpiC::IspResetPanasSpiC()
{
    // Pulses the run gate shut for 1 ms without touching kRegRun, so the run state is the same
    // before and after.
    Hold hold(*this);
    F(kRegRunGate, 0);
    Wait(1);
    F(kRegRunGate, 1);
    Wait(1);
    return 0;
}

int CModelPanasSpiC::IspSetModePanasSpiC(std::uint8_t mode)
{
    Hold hold(*this);
    F(0x5100, mode);
    return 0;
}
