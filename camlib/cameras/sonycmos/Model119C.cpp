/*
 * Builds the constants of the 1920 x 1200 cameras from one shared base and runs their register
 * sequences: reset or set-up, window or readout words, exposure, run word, fan. The
 * ApplyResolution bodies lead into these bring-ups, and the two-readout style leaves its readout
 * words and its start to virtual steps that derived models replace. The sequences share ResIndex,
 * the depth state and speedLevel. In the windowed model the line length follows from all three, so
 * a change to one of them has to end in a forced put_Speed.
 */
#include "sonycmos/Model119C.h"

#include "sonycmos/ColourDefaultsFpga.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1920One[1] = {{1920, 1200, 1, 1}};
const ModelResolutionEntry kRes1920Two[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};

// The known writes of 0x119C's list: its first, the three packed-dependent ones known, its
// last. Nine more follow the packed mode; 33 are not known at all.
constexpr PackedPortWord kList119CKnown[] = {
    {2, 0x14, 0x00, 0x01}, {2, 0xBC, 0x30, 0x10}, {4, 0x12, 0x40, 0x20}, {5, 0x75, 0x0B, 0x15}, {8, 0x31, 0x10, 0x10}};
constexpr std::uint32_t kList119CLength = 38;
constexpr std::uint32_t kListFx2ALength = 103;

// The constants every member shares: 1920 x 1200 at most, the fan, 100..5000 % gain, 25 us
// at least.
ModelConstants Common1920(const char* name, std::uint64_t flags, std::uint32_t bayer)
{
    ModelConstants k;
    k.name = name;
    k.resolutions = kRes1920One;
    k.resolutionCount = 1;
    // Room for a full frame at two bytes a pixel: 1920 x 1200 x 2 = 4608000, with 4864 bytes to
    // spare.
    k.frameBufferSize = 4612864;
    k.maxWidth = 1920;
    k.maxHeight = 1200;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 1;
    k.maxSpeed = 2;
    k.defaultSpeed = 1;
    k.maxFan = 1;
    k.gainMax = 5000;
    k.gainDefault = 100;
    k.exposureMin = 25;
    k.exposureMax = 1000000000;
    k.exposureDefault = 10000;
    k.pixelSize = 5.86f;
    k.fpgaId = 8971;
    k.transferSize = 0x80000;
    return k;
}

// Works on a copy and also replaces exposureDefault, so a model that wants another default, as
// 1156 does with 10000, has to set it after this call.
ModelConstants TwoReadouts(ModelConstants k)
{
    k.resolutions = kRes1920Two;
    k.resolutionCount = 2;
    k.resolutionRows = 2;
    k.pixelSize = 3.75f;
    k.fpgaId = 8970;
    k.transferSize = 0x3C000;
    k.exposureDefault = 94000;
    return k;
}

} // namespace

std::span<const PackedPortWord> sonycmos::SensorList119CKnown() { return kList119CKnown; }

std::uint32_t sonycmos::SensorList119CMissing()
{
    // Follows the table by itself: 38 - 5 = 33 now, and one less for each entry added to
    // kList119CKnown.
    return kList119CLength - static_cast<std::uint32_t>(std::size(kList119CKnown));
}

std::uint32_t sonycmos::SensorListFx2AMissing()
{
    const ListWithGap<I2cWrite>& list = SensorListFx2A();
    // Head and tail are the known pairs on either side of the gap. The subtraction is unsigned and
    // would wrap if the two together passed 103.
    return kListFx2ALength - static_cast<std::uint32_t>(list.head.size() + list.tail.size());
}

// ---- the trigger-input board ----

bool CModelFpgaPort1920A::ApplyResolution(unsigned)
{
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    InitSensor1920A();
    return true;
}

const ModelConstants& CModel100A::Constants100A()
{
    static const ModelConstants c = [] {
        ModelConstants k = Common1920("100A", 0x1081492259ull, 4);
        k.defaultSpeed = 2;
        return k;
    }();
    return c;
}

CModel100A::CModel100A(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPort1920A(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // The header check is on until the open reads the revision byte.
    firmwareRevision_ = 1;
    ApplyHelperDefaults();
}

const ModelConstants& CModel1009::Constants1009()
{
    static const ModelConstants c = [] {
        ModelConstants k = Common1920("1009", 0x1081492249ull, 1);
        k.flagByte = 1;
        return k;
    }();
    return c;
}

// ---- the monochrome camera with its own timing ----

const ModelConstants& CModel119C::Constants119C()
{
    static const ModelConstants c = [] {
        ModelConstants k = Common1920("119C", 0x1081492259ull, 4);
        k.defaultSpeed = 2;
        return k;
    }();
    return c;
}

const WindowTiming& CModel119C::Timing119C()
{
    static const WindowTiming t = [] {
        WindowTiming k;
        k.lineLength[0][0] = 740, k.lineLength[0][1] = 1500;
        k.lineLength[1][0] = 480, k.lineLength[1][1] = 975;
        k.lineLength[2][0] = 370, k.lineLength[2][1] = 750;
        k.otherSpeed = 1500;
        k.rule.minimum = 25;
        k.rule.maximum = 1000000000;
        k.rule.clockFactor = 74.9;
        k.rule.minLines = 1;
        k.rule.shutterMargin = 10;
        // Adding the margin of 10 to 0xFFFFFFF5 gives exactly 0xFFFFFFFF, the largest 32-bit value
        // and the frame cap; one more would wrap. Keep the three values in step.
        k.rule.capThreshold = 0xFFFFFFF5u;
        k.rule.frameCap = 0xFFFFFFFFu;
        k.frameOverWindow = 54;
        k.shutter = ShutterRegisters{2, 0x0C, 2, 0x9A, 2};
        return k;
    }();
    return t;
}

CModel119C::CModel119C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPort1920A(Constants119C(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    LineLength = 1920;
    ApplyHelperDefaults();
}

bool CModel119C::ApplyResolution(unsigned)
{
    // InitSensor119C takes the hold again inside this one, so Hold has to allow nesting on the
    // same camera.
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    InitSensor119C();
    return true;
}

// Sets 2:00 to 1 before the settings and back to 0 only after the list and the window are written,
// then waits 25 ms before exposure, run pulse and fan. The depth switch runs this whole body
// again, so whatever is set here must also suit a camera that is already open.
void CModel119C::InitSensor119C()
{
    Hold hold(*this);
    // Read once, so that the depth word and the list values below agree.
    const bool packed = Hbd();
    Wait(100);
    F(kRegHbd, packed ? 1 : 0);
    S(2, 0x00, 0x01);
    S(2, 0x0C, 0x01);
    S(2, 0x92, 0x10);
    S(2, 0x93, 0x00);
    S(2, 0x94, 0x10);
    S(2, 0x95, 0x00);
    Wait(5);
    S(2, 0x05, 0x00);
    S(2, 0x2E, 0x00);
    // Each entry carries both values: 2:BC gets 0x30 in 8-bit transfer and 0x10 in packed mode.
    for (const PackedPortWord& w : kList119CKnown) S(w.page, w.reg, packed ? w.valuePacked : w.value8Bit);
    SetWindowFpgaPortE(1920, 1200, 0, 0);
    S(4, 0x58, 0x00);
    S(4, 0x59, 0x00);
    S(2, 0x00, 0x00);
    Wait(25);
    SetExposure(10000);
    RunPulse(600);
    F(0x0C00, fanSpeed ? 1 : 0);
}

std::uint16_t CModel119C::ColumnWord(std::uint32_t pixels) const
{
    // The product comes before the division to keep the fraction: 1920 pixels give 288 packed and
    // 240 in 8-bit. A width of 40, the first number in AlignRoi's rule, is the smallest that
    // divides evenly in both modes, giving 6 and 5.
    return static_cast<std::uint16_t>(Hbd() ? pixels * 3 / 20 : pixels >> 3);
}

RoiRect CModel119C::AlignRoi(const RoiRect& in) { return AlignRoiRule(in, 1920, 1200, RoiAlignRule{40, 2, 240, 64}); }

std::int32_t CModel119C::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent);
}

// ---- the colour board without the capability word ----

const ModelConstants& CModel1008::Constants1008()
{
    static const ModelConstants c = [] {
        ModelConstants k = Common1920("1008", 0x1081492241ull, 2);
        k.transferSize = 0x3C000;
        k.exposureDefault = 94000;
        return k;
    }();
    return c;
}

CModel1008::CModel1008(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel4006(Constants1008(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    LineLength = 1000;
}

void CModel1008::StartAfterBringUp()
{
    Hold hold(*this);
    Wait(25);
    // A fixed start value, independent of the 94000 that this model's constants give as
    // exposureDefault.
    SetExposureFpgaPortS(10000);
    RunPulse(600);
    F(0x0C00, fanSpeed ? 1 : 0);
}

std::int32_t CModel1008::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // The caller's rectangle is not passed on; the helper gets nullptr and the transfer size from
    // the constants, 0x3C000 here.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, constants_.transferSize);
}

// ---- the two-readout style ----

BOOL CModelFpgaPort1920B::SensorWrite(std::uint16_t reg, std::uint8_t value)
{
    // Register 0x3120, for example, becomes page 3, register 0x20. Addresses have to start at
    // 0x3000, since lower ones do not map to page 2 or above.
    return S(static_cast<std::uint8_t>(2 + ((reg - 0x3000) >> 8)), static_cast<std::uint8_t>(reg & 0xFF), value);
}

bool CModelFpgaPort1920B::ApplyResolution(unsigned index)
{
    // The windowed model's SetMode1920B picks its words by ResIndex, so the new index has to be
    // stored before the lambda runs.
    return ApplyIndex(index, ResIndex, [this] { InitSensor1920B(); });
}

// Returns with the hold 2:01 still set to 1. The caller writes the speed or exposure and then ends
// the hold with 2:01 = 0, followed by 2:00 = 0; a new caller has to do the same.
void CModelFpgaPort1920B::ResetAndSetUpB()
{
    Hold hold(*this);
    S(2, 0x03, 0x01);
    Wait(100);
    LoadRegisterListFx2A();
    S(2, 0x01, 0x01);
    F(kRegHbd, Hbd() ? 1 : 0);
    // The windowed model writes 2:44 with its readout words instead.
    if (ModeWordInSetUp) S(2, 0x44, 0x61);
    S(2, 0x07, 0x00);
    S(2, 0x47, 0x38);
    S(2, 0x46, 0x30);
    SetMode1920B();
}

void CModelFpgaPort1920B::InitSensor1920B()
{
    Hold hold(*this);
    ResetAndSetUpB();
    // The level itself has not changed, so the call is forced to make the line length go out again
    // after the reset.
    put_Speed(speedLevel, true);
    S(2, 0x01, 0x00);
    S(2, 0x0E, 0x00);
    S(2, 0x0A, BlackLevelStart);
    S(2, 0x0B, 0x00);
    S(2, 0x00, 0x00);
    Wait(25);
    StartAfterSetUp();
    F(0x0C00, fanSpeed ? 1 : 0);
}

void CModelFpgaPort1920B::StartAfterSetUp()
{
    // Passing through 0 first gives the run word a real change even if it already held kFreeRun.
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}

void CModelFpgaPort1920B::StopSensor()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        F(0x0C00, 0);
        S(2, 0x03, 0x01);
        Wait(100);
    }
    Close();
}

const ModelConstants& CModel1156::Constants1156()
{
    static const ModelConstants c = [] {
        ModelConstants k = TwoReadouts(Common1920("1156", 0x81012041ull, 3));
        k.flagByte = 1;
        k.exposureMax = 15000000;
        k.exposureDefault = 10000;
        k.colourMatrix = kColourMatrixFpgaA;
        k.wbGains = kWBGainFpgaA;
        return k;
    }();
    return c;
}

CModel1156::CModel1156(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPort1920B(Constants1156(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// Repeats the set-up for the other readout and restarts free run, with the same closing words as
// InitSensor1920B but without touching the fan. Asking for the current index returns at once and
// writes nothing. The index has to be 0 or 1, the rows of the resolution table.
void CModel1156::PrepareStill(unsigned index, bool keepExposure)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    const std::uint32_t old = ResIndex;
    ResIndex = index;
    ResetAndSetUpB();
    if (keepExposure) {
        std::uint32_t e = 0;
        RoundedContextExposure(&e);
        SetLineLengthI2cE(speedLevel);
        Wait(5);
        // Scales by the area of a binned pixel: 10000 at full readout becomes 10000 x 1 / 4 = 2500
        // when binned, and 2500 x 4 / 1 = 10000 on the way back. The product is formed first; at
        // the longest exposure, 15000000 x 4 still fits 32 bits.
        SetExposureI2cE(e * (old + 1) * (old + 1) / ((index + 1) * (index + 1)));
    } else {
        put_Speed(speedLevel, true);
    }
    ReapplyContextGain();
    NotifyParameterChanged();
    S(2, 0x01, 0x00);
    S(2, 0x0E, 0x00);
    S(2, 0x0A, 0x00);
    S(2, 0x0B, 0x00);
    S(2, 0x00, 0x00);
    Wait(25);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}

const ModelConstants& CModelE317::ConstantsE317()
{
    static const ModelConstants c = [] { return TwoReadouts(Common1920("E317", 0x81492241ull, 3)); }();
    return c;
}

CModelE317::CModelE317(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPort1920B(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    BlackLevelStart = 0x50;
    ApplyHelperDefaults();
}

HRESULT CModelE317::put_BlackLevelHw(std::uint16_t v)
{
    // Writes 2:0A under the hold 2:01. In 8-bit transfer the level moves up four bits, so level 5
    // gives 0x50, the value BlackLevelStart has in this model.
    Sensor().WriteInHold(HeldRegisterPair{2, 0x01, 2, 0x0A, 0x01}, static_cast<std::uint32_t>(Hbd() ? v : v << 4));
    return 0;
}

// Replaces the base's direct switch to free run with a starting exposure and a 600 ms run pulse.
void CModelE317::StartAfterSetUp()
{
    Hold hold(*this);
    SetExposureI2cE(10000);
    RunPulse(600);
}

// ---- the windowed two-readout model ----

const ModelConstants& CModel11C2::Constants11C2()
{
    static const ModelConstants c = [] {
        ModelConstants k = TwoReadouts(Common1920("11C2", 0x81492249ull, 3));
        return k;
    }();
    return c;
}

CModel11C2::CModel11C2(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelE317(Constants11C2(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Both are set after the CModelE317 constructor has finished, so its ApplyHelperDefaults call
    // still runs with the inherited values.
    ExposureClock = 27.2;
    ModeWordInSetUp = false;
}

std::uint32_t CModel11C2::LineLength11C2(std::uint16_t s, bool binned, bool packed)
{
    static constexpr std::uint32_t kLine[3] = {400, 300, 200};
    if (s > 2) return 3750;
    // Binning and packed mode double the length once, not twice: speed 1 gives 300, or 600 with
    // either or both.
    return binned || packed ? 2 * kLine[s] : kLine[s];
}

void CModel11C2::put_Speed(std::uint16_t s, bool force)
{
    // The lambda uses the level ApplySpeedRule hands it, not s. Readout and depth enter the result
    // too, which is why SetWindow and PLModelHookA call this with force at an unchanged speed.
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        LineLength = LineLength11C2(v, ResIndex == 1, Hbd());
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

void CModel11C2::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w, WindowHeight = h, WindowX = x, WindowY = y;
    const bool binned = ResIndex == 1;
    // Columns count in fours, with a start offset that depends on the readout. The full window
    // gives width 480, column 4, row 29; the binned 960 x 600 gives 240, 2 and 15. Remainders
    // below four pixels are lost, so the region should be aligned first.
    WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, static_cast<std::uint16_t>(x / 4 + (binned ? 2 : 4)),
                    static_cast<std::uint16_t>(y + (binned ? 15 : 29)));
    put_Speed(speedLevel, true);
}

void CModel11C2::SetMode1920B()
{
    Hold hold(*this);
    const bool packed = Hbd();
    std::uint16_t frame = 1320;
    if (ResIndex == 1) {
        SetWindow(960, 600, 0, 0);
        F(0x2000, 1);
        Wait(10);
        S(2, 0x44, 0x61);
        // Binned, 2:44, 2:05 and 2:06 are the same at both depths and only the depth word differs;
        // at full readout 2:44 and 2:05 follow the depth as well.
        S(2, 0x05, 0x10);
        F(kRegHbd, packed ? 1 : 0);
        S(2, 0x06, 0x22);
        frame = 660;
    } else {
        F(0x2000, 0);
        SetWindow(1920, 1200, 0, 0);
        Wait(10);
        F(kRegHbd, packed ? 1 : 0);
        S(2, 0x44, packed ? 0x61 : 0x60);
        S(2, 0x05, packed ? 0x01 : 0x00);
        S(2, 0x06, 0x00);
    }
    F(kRegFrameHigh, 0);
    F(kRegFrameLow, frame);
}

RoiRect CModel11C2::AlignRoi(const RoiRect& in)
{
    return AlignRoiRule(in, static_cast<std::int32_t>(ResWidth(ResIndex)),
                        static_cast<std::int32_t>(ResHeight(ResIndex)), RoiAlignRule{8, 2, 208, 64});
}

int CModel11C2::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    // An empty region stands for the whole current readout. Right and bottom are exclusive: left 8
    // and right 216 make a width of 208.
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

void CModel11C2::PLModelHookA(bool on)
{
    Hold hold(*this);
    Commands().bFX2WriteSonyBitdepth(0, on ? 1 : 0);
    // The binned readout keeps its fixed 2:44 and 2:05, as in SetMode1920B, so only the full one
    // is rewritten.
    if (ResIndex == 0) {
        S(2, 0x44, on ? 0x61 : 0x60);
        S(2, 0x05, on ? 0x01 : 0x00);
    }
    // At full readout the depth changes the line length, 400 to 800 at speed 0. put_Speed reads
    // Hbd() and not `on`, so the depth state has to be up to date by now.
    put_Speed(speedLevel, true);
}

std::int32_t CModel11C2::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    // The transfer size follows the width: 1920 x 128 = 245760, which is the 0x3C000 of the
    // constants, and a narrower region gets a smaller one.
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent, w * 128);
}
