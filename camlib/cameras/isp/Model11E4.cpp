/*
 * Runs a camera whose sensor has five readouts, sending sensor registers over I2C and window
 * registers to the FPGA. A readout change passes from SwitchModeIsp12 through a complete bring-up
 * in InitSensorIsp12 to ProgramModeIsp12, which loads the mode table and then opens the whole
 * window. The methods share readoutMode, lineLength and windowHeight: exposure is computed from
 * all three, so speed and window have to be settled before it. Holds nest, since methods that hold
 * the camera call others that take their own hold.
 */
#include "isp/Model11E4.h"

#include <algorithm>

#include "sonycmos/ModeTablesI2c.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions11E4[5] = {
    {3704, 2778, 1, 1}, {4096, 2160, 1, 1}, {2760, 2072, 1, 1}, {2048, 1080, 2, 1}, {1360, 720, 3, 1}};
constexpr double kMatrix11E4[9] = {1.531716,  -0.439187, -0.092529, -0.304549, 1.727192,
                                   -0.422643, 0.108305,  -0.603331, 1.495026};
constexpr std::int32_t kWBGain11E4[3] = {531, 256, 428};

constexpr std::uint16_t kHold12 = 0x302B, kStreaming12 = 0x3033;
// The centre readout's place on the full frame.
constexpr std::uint16_t kCentreX = 480, kCentreY = 352;

} // namespace

const isp::IspConstants& CModel11E4::Constants11E4()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i;
        ModelConstants& c = i.model;
        c.name = "11E4";
        c.resolutions = kResolutions11E4;
        c.resolutionCount = 5;
        // 4096 x 2778 pixels at two bytes come to 22757376, and the size leaves 9216 bytes more.
        // The width comes from readout 1 and the height from readout 0, so no single readout has
        // both.
        c.frameBufferSize = 22766592;
        c.maxWidth = 4096;
        c.maxHeight = 2778;
        c.bayer = 1;
        c.storedFlags = 0x81042449ull;
        c.resolutionRows = 5;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 16000;
        c.exposureMin = 100;
        c.exposureMax = 15000000;
        c.pixelSize = 4.63f;
        c.fpgaId = 10570;
        c.colourMatrix = kMatrix11E4;
        c.wbGains = kWBGain11E4;
        c.flagByte = 1;
        // No firmware word: the short trailer, never parsed, and the start word never sent.
        i.keepsFirmwareWord = false;
        i.start = {2, 4, 2, 4, false};
        i.temperature = isp::TemperatureLaw::B;
        i.lineLength = 2320;
        i.windowHeight = 2778;
        i.bottomUp = false;
        return i;
    }();
    return k;
}

CModel11E4::CModel11E4(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11E4(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

int CModel11E4::QueryParamIsp12(int index)
{
    static constexpr int kAnswers[5] = {30, 40, 34, 65, 85};
    return index >= 0 && index < 5 ? kAnswers[index] : 30;
}

unsigned CModel11E4::TimingIndex() const
{
    static constexpr unsigned kIndex[5] = {0, 1, 0, 2, 3};
    return kIndex[std::min(readoutMode, 4u)];
}

std::span<const I2cWrite> CModel11E4::ModeTableIsp12(unsigned mode)
{
    // Readout 2 loads the same table as readout 0; its position on the sensor comes from the
    // offsets SetWindowIsp12 adds. A mode past 4 gives an empty span here, where TimingIndex would
    // clamp it.
    static constexpr unsigned kIndex[5] = {0, 1, 0, 2, 3};
    if (mode > 4) return {};
    return ModeTableI2c(false, kIndex[mode], false);
}

std::uint32_t CModel11E4::SettlePauseIsp12() const
{
    if (RecordBit6()) return 300;
    // The centre readout settles as fast as the smallest one.
    static constexpr unsigned kIndex[5] = {0, 1, 3, 2, 3};
    return SettlePauseI2cA(false, kIndex[std::min(readoutMode, 4u)], speedLevel, Packed());
}

std::uint32_t CModel11E4::LineLengthIsp(std::uint16_t s) const
{
    // Speeds past 2 get a fixed length and never reach the table lookup.
    if (s > 2) return 736;
    return LineLengthI2cA(RecordBit6(), s, TimingIndex(), Packed());
}

void CModel11E4::SetLineLengthIsp12(std::uint16_t s)
{
    Hold hold(*this);
    // The new length is stored as well as written, because SetExposureIsp12 turns time into lines
    // with it. An exposure set earlier was computed from the old length.
    lineLength = LineLengthIsp(s);
    WriteLineLengthI2cA([this](std::uint16_t reg, std::uint8_t v) { return I(reg, v); }, lineLength);
}

void CModel11E4::put_Speed(std::uint16_t level, bool force)
{
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp12(s); });
}

HRESULT CModel11E4::SetExposureIsp12(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureI2cA x = ComputeExposureI2cA(t, lineLength, windowHeight, TimingIndex(), 54, 15000000);
    return WriteExposureI2cA([this](std::uint16_t reg, std::uint8_t v) { return I(reg, v); }, x) ? S_OK : E_FAIL;
}

HRESULT CModel11E4::PutGainIsp12(std::uint16_t g)
{
    Hold hold(*this);
    return WriteGainI2cA([this](std::uint16_t reg, std::uint8_t v) { return I(reg, v); }, GainCodeI2cA(g, false))
               ? S_OK
               : E_FAIL;
}

RoiRect CModel11E4::AlignRoiIsp12(const RoiRect& in) const
{
    const auto W = static_cast<std::int32_t>(ResWidth(readoutMode)),
               H = static_cast<std::int32_t>(ResHeight(readoutMode));
    // The edges stay inside the readout, and a widened rectangle is moved back inside it.
    if (readoutMode == 2) return AlignRoiCapped(in, W, H, RoiAlignRule{8, 4, 120, 1392});
    // The binned readouts 3 and 4 share alignment case 2, each with its own width and height as
    // limits.
    return AlignRoiI2c(in, false, readoutMode <= 1 ? readoutMode : 2, W, H);
}

// Readouts 0 to 2 crop on the sensor, so the FPGA origin stays at 6, 9. Readouts 3 and 4 leave the
// sensor crop alone and move the FPGA window instead: x 400, y 200 becomes 106, 209. FPGA widths
// and columns count four pixels, so the low two bits of w and x are dropped.
void CModel11E4::SetWindowIsp12(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    windowHeight = h;
    if (readoutMode <= 2) {
        const bool centre = readoutMode == 2;
        // The centre readout takes the full frame's constants, since its x and y are shifted onto
        // that frame: 0, 0 becomes 480, 352.
        const WindowConstantsI2c* c = WindowConstantsI2cFor(false, readoutMode == 1 ? 1 : 0);
        for (const I2cWrite& e : SensorCropI2c(*c, w, h, static_cast<std::uint16_t>(centre ? x + kCentreX : x),
                                               static_cast<std::uint16_t>(centre ? y + kCentreY : y)))
            I(e.reg, e.value);
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, 6, 9);
    } else {
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, static_cast<std::uint16_t>((x >> 2) + 6),
                        static_cast<std::uint16_t>(y + 9));
    }
}

void CModel11E4::ProgramModeIsp12()
{
    Hold hold(*this);
    if (readoutMode > 4) return;
    // The table goes first so that nothing in it can overwrite the crop. The window that follows
    // is the whole readout, which discards any smaller region set before.
    Sensor().SendSensorTable(isp::kSensorTableRequest, ModeTableIsp12(readoutMode));
    SetWindowIsp12(static_cast<std::uint16_t>(ResWidth(readoutMode)),
                   static_cast<std::uint16_t>(ResHeight(readoutMode)), 0, 0);
}

void CModel11E4::InitSensorIsp12()
{
    {
        // The inner block ends this hold before the settling pause. When SwitchModeIsp12 is the
        // caller, its own hold still covers that pause.
        Hold hold(*this);
        Wait(50);
        F(isp::kRegMode, static_cast<std::uint16_t>(readoutMode));
        Wait(10);
        WritePackedState();
        Wait(50);
        I({I2cWrite{0x3000, 0x13}, I2cWrite{0x3008, 0}, I2cWrite{0x3019, 0}, I2cWrite{0x3042, 0}, I2cWrite{0x3092, 0},
           I2cWrite{kStreaming12, 0x30}, I2cWrite{0x303C, 1}});
        Sensor().SendSensorTable(isp::kSensorTableRequest, StartupTableI2cA());
        Wait(10);
        I({I2cWrite{0x3000, 0x12}, I2cWrite{0x3A43, 0}, I2cWrite{0x310B, 0}});
        // The default table's known entries only: the unknown ones are never sent.
        Sensor().SendSensorTable(isp::kSensorTableRequest, KnownDefaultEntriesI2cA());
        ProgramModeIsp12();
        // A token exposure for the start; the requested one returns through ReapplyContextExposure
        // once the ISP runs. It has to follow ProgramModeIsp12, which sets the windowHeight it is
        // computed from.
        SetExposureIsp12(1);
        ReapplyContextGain();
        NotifyParameterChanged();
        Wait(20);
        I({I2cWrite{0x3000, 2}, I2cWrite{0x35E5, 0x92}, I2cWrite{0x35E5, 0x9A}, I2cWrite{0x3000, 0}});
        Wait(10);
        I(kStreaming12, 0x20);
        I(0x3017, 0xA8);
        // The ISP without its start word, and no FPGA reset pulse.
        IspEnable();
        IspCodes(2, 4);
        Wait(100);
        ReapplyContextExposure();
    }
    Wait(SettlePauseIsp12());
}

void CModel11E4::SwitchModeIsp12(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // Set before the bring-up, which picks the FPGA mode word, sensor table, window and pause from
    // it. The 48 written next is the 0x30 that InitSensorIsp12 writes early on and replaces with
    // 0x20 near its end.
    readoutMode = index;
    I(kStreaming12, 48);
    InitSensorIsp12();
}

void CModel11E4::StopSensorIsp12()
{
    {
        // The hold ends with this block, before Close runs.
        Hold hold(*this);
        I(kStreaming12, 48);
    }
    Close();
}
