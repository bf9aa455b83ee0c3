/*
 * Runs 720 x 540 cameras whose sensor registers are written by page (S) while the FPGA (F) takes
 * depth and window size. BringUpP loads the registers, opens the whole window and starts the free
 * run, unless the camera has a trigger input and is in trigger mode. Window and depth changes both
 * end in a forced put_Speed, since the line length has to match the new state. The models share
 * this code and differ mainly in constants records, which are copied from one another and then
 * adjusted.
 */
#include "sonycmos/Model116E.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes720[1] = {{720, 540, 1, 1}};

// The colour twin's white balance and colour matrix.
const std::int32_t kWb1170[3] = {455, 256, 480};
const double kMatrix1170[9] = {1.31564,   -0.277401, -0.038238, -0.296382, 1.467374,
                               -0.170992, 0.130156,  -0.688233, 1.558077};

} // namespace

const WindowTiming& CModelFpgaPortP::TimingP()
{
    static const WindowTiming t = [] {
        WindowTiming k;
        // Each speed step halves the line in both columns: 984, 492, 246 and 1584, 792, 396. A
        // speed outside the table takes 246, the shortest.
        k.lineLength[0][0] = 984, k.lineLength[0][1] = 1584;
        k.lineLength[1][0] = 492, k.lineLength[1][1] = 792;
        k.lineLength[2][0] = 246, k.lineLength[2][1] = 396;
        k.otherSpeed = 246;
        // These limits repeat the exposure range in Constants116E, and the two must be changed
        // together.
        k.rule.minimum = 30;
        k.rule.maximum = 15000000;
        k.rule.clockMHz = 74;
        k.rule.minLines = 1;
        k.rule.shutterMargin = 15;
        k.frameOverWindow = 46;
        k.shutter = ShutterRegisters{2, 0x08, 2, 0x8D, 3};
        return k;
    }();
    return t;
}

CModelFpgaPortP::CModelFpgaPortP(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaPortWindowModel(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // The start values match speed 2, the default, in the first column of TimingP, and the whole
    // frame.
    LineLength = 246;
    WindowHeight = 540;
}

// ---- bring-up ----

bool CModelFpgaPortP::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    InitPipeLineStep1(index, 720, 540, nullptr, 0, 0);
    InitSensorFpgaPortP();
    return true;
}

void CModelFpgaPortP::LoadRegistersP()
{
    Hold hold(*this);
    const std::uint8_t w = WidthWord();
    S(2, 0x0C, w);
    S(2, 0x0D, 0x28);
    S(2, 0x10, 0x4A);
    S(2, 0x11, 0x02);
    S(2, 0x16, w);
    S(2, 0xAF, 0x0D);
    // SetBitDepthP writes the same depth value to this register, so the two places must stay in
    // step.
    S(3, 0x82, Hbd() ? 0x04 : 0x01);
    S(4, 0x1A, 0x00);
}

// The caller states whether the camera has a trigger input; this adds one register write and lets
// trigger mode end the bring-up before the free run. The depth is taken from Hbd() at the time of
// the call.
void CModelFpgaPortP::BringUpP(bool triggerInput)
{
    Hold hold(*this);
    Wait(100);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(2, 0x89, 0x80);
    S(2, 0x8A, 0x0F);
    S(2, 0x8B, 0x80);
    S(2, 0x8C, 0x0C);
    LoadRegistersP();
    const std::uint8_t w = WidthWord();
    S(2, 0x05, 0x21);
    S(2, 0x0C, w);
    S(2, 0x16, w);
    S(2, 0x1B, 0x00);
    S(2, 0x1C, 0x30);
    S(4, 0x54, 0x00);
    S(4, 0x55, 0x00);
    if (triggerInput) S(2, 0x22, 0xF0);
    S(4, 0x12, 0x09);
    S(2, 0x36, 0xF0);
    S(5, 0x00, 0x03);
    // The window comes after the register load and before the sensor is released below; it also
    // sets WindowHeight and the line length.
    SetWindowFpgaPortP(720, 540, 0, 0);
    // StopSensor writes 1 to this same register, so this is the release that undoes a stop.
    S(2, 0x00, 0x00);
    Wait(25);
    // In trigger mode the later pair stays stopped until a trigger.
    if (triggerInput && triggerMode_) return;
    Trigger(kFreeRun);
}

void CModelFpgaPortP::SetWindowFpgaPortP(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowHeight = h;
    // The sensor does the whole crop, so the FPGA gets just the size and a fixed origin of 2, 12.
    // Its width counts four pixels: 720 becomes 180, and a width that is no multiple of four would
    // lose its remainder.
    Sensor().WriteSensorCropPage5(w, h, x, y);
    F(0xA200, static_cast<std::uint16_t>(w / 4));
    F(0xA400, h);
    F(0xA600, 2);
    F(0xA800, 12);
    put_Speed(speedLevel, true);
}

// Takes no argument and reads Hbd() and WidthWord(), so the new depth must be stored before the
// call. The window is left as it is.
void CModelFpgaPortP::SetBitDepthP()
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    const std::uint8_t w = WidthWord();
    // Register 0x08 of page 2 is set to 1 before the depth writes and back to 0 after them;
    // TimingP names the same register for the shutter. A depth write added later belongs between
    // the two.
    S(2, 0x08, 0x01);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(2, 0x0C, w);
    S(2, 0x16, w);
    S(3, 0x82, Hbd() ? 0x04 : 0x01);
    S(2, 0x0C, w);
    S(2, 0x16, w);
    S(2, 0x08, 0x00);
    put_Speed(speedLevel, true);
    // Cleared before bSystemInit(3), so that data of the old depth is not left in front of the new
    // frames.
    Commands().bFX3DMAClear();
    Commands().bSystemInit(3);
}

void CModelFpgaPortP::StopSensor()
{
    {
        // The inner braces end the Hold before Close runs, so it is not released on a device
        // already closed.
        Hold hold(*this);
        Trigger(0);
        S(2, 0x00, 0x01);
    }
    Close();
}

// ---- ROI, open, read ----

RoiRect CModelFpgaPortP::AlignRoi(const RoiRect& in)
{
    return AlignRoiCapped(in, 720, 540, RoiAlignRule{4, 4, 260, 32});
}

int CModelFpgaPortP::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    // An empty region stands for the whole frame, since a window of zero size would otherwise be
    // written.
    const RoiRect r = aligned.IsEmpty() ? RoiRect{0, 0, 720, 540} : aligned;
    SetWindowFpgaPortP(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                       static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

bool CModelFpgaPortP::OpenDevice() { return OpenDevicePoll(100, 0); }

std::int32_t CModelFpgaPortP::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent);
}

// ---- the models ----

const ModelConstants& CModel116E::Constants116E()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "116E";
        k.resolutions = kRes720;
        k.resolutionCount = 1;
        // A frame at two bytes per pixel takes 720 x 540 x 2 = 777600 bytes, leaving 2464 to
        // spare.
        k.frameBufferSize = 780064;
        k.maxWidth = 720;
        k.maxHeight = 540;
        k.bayer = 4;
        k.storedFlags = 0x1081002459ull;
        k.resolutionRows = 1;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.gainMax = 5000;
        k.gainDefault = 100;
        k.exposureMin = 30;
        k.exposureMax = 15000000;
        k.exposureDefault = 1000;
        k.pixelSize = 6.9f;
        k.fpgaId = 0x287A;
        return k;
    }();
    return c;
}

const ModelConstants& CModel1170::Constants1170()
{
    static const ModelConstants c = [] {
        // Starting from a copy means that a change in Constants116E also reaches this record,
        // except for the fields set below. The static inside each function is built on its first
        // call, so the order of calls does not matter.
        ModelConstants k = CModel116E::Constants116E();
        k.name = "1170";
        k.bayer = 1;
        k.flagByte = 1;
        k.storedFlags = 0x1081002449ull;
        k.wbGains = kWb1170;
        k.colourMatrix = kMatrix1170;
        return k;
    }();
    return c;
}

// Delegates to the constructor below, which takes any constants record, so ApplyHelperDefaults
// runs once and after the base is built.
CModel116E::CModel116E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel116E(Constants116E(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel116E::CModel116E(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPortP(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// ---- the later pair with trigger input ----

const WindowTiming& CModelFpgaPortV2::TimingV2()
{
    static const WindowTiming t = [] {
        WindowTiming k = TimingP();
        k.rule.minimum = 100;
        k.rule.maximum = 1000000000;
        // The threshold plus the shutter margin of 15 copied from TimingP is exactly 0xFFFFFFFF,
        // the frame cap and the largest sum that fits 32 bits.
        k.rule.capThreshold = 0xFFFFFFF0u;
        k.rule.frameCap = 0xFFFFFFFFu;
        return k;
    }();
    return t;
}

bool CModelFpgaPortV2::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    InitPipeLineStep1(index, 720, 540, nullptr, 0, 0);
    InitSensorFpgaPortV2();
    return true;
}

HRESULT CModelFpgaPortV2::put_BlackLevelHw(std::uint16_t level)
{
    // BringUpP writes 0 to registers 0x54 and 0x55 of page 4, so a level set here has to be
    // written again after a bring-up.
    Sensor().WriteInHold(HeldRegisterPair{2, 0x08, 4, 0x54, 0x0F}, level);
    return 0;
}

const ModelConstants& CModel117E::Constants117E()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel116E::Constants116E();
        k.name = "117E";
        k.storedFlags = 0x1081482459ull;
        // The range equals the limits in TimingV2, and both must be changed together.
        k.exposureMin = 100;
        k.exposureMax = 1000000000;
        k.exposureDefault = 1000;
        return k;
    }();
    return c;
}

const ModelConstants& CModel1180::Constants1180()
{
    // The same sensor, written by the same window writer as 0x1170: its colour-filter code;
    // the colour matrix and white balance keep the generic answers.
    static const ModelConstants c = [] {
        // The copy brings the exposure range of 100 to 1000000000 with it. Only the bayer code
        // comes from 0x1170, so that record's flagByte of 1 does not carry over.
        ModelConstants k = CModel117E::Constants117E();
        k.name = "1180";
        k.bayer = CModel1170::Constants1170().bayer;
        k.storedFlags = 0x1081482449ull;
        return k;
    }();
    return c;
}
