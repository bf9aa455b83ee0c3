/*
 * Drives a family of small sensors from constant tables: a ModelConstants record describes the
 * camera to the base class, and a SmallSensor record supplies the register lists, line lengths,
 * gain law and read sizes that the shared methods look up. ApplyResolution resets and reprograms
 * the sensor, forces the speed out again and starts the bridge last. The resolution index and the
 * speed level together pick the line length, so a speed change is followed by an exposure refresh.
 * StopSensor writes the record's stop list and then closes the camera.
 */
#include "cmos/ModelA131.h"

#include <algorithm>

using namespace cmos;

namespace cmos {

const std::size_t kSequencer6121Known = 32, kSequencer6121Total = 276;

// Gain 300 gives q = 60, which goes out unchanged; 400 gives 80 and becomes 64 + 40 = 104. Above
// 64 the code holds half of q, so q = 66 and 67 share one code. Gain 0 and any q over 128 fall
// back to 20, the code of 100 percent.
std::uint16_t GainCodeA131(std::uint32_t g)
{
    const std::uint32_t q = (g & 0xFFFF) * 20 / 100;
    if (q >= 1 && q <= 64) return static_cast<std::uint16_t>(q);
    if (q >= 65 && q <= 128) return static_cast<std::uint16_t>(64 + q / 2);
    return 20;
}

// Gain 300 gives c = 60 and the code 64 + 30 = 94. A c of 0 fails the first test and is caught by
// the second, so it answers 64 and not the fallback.
std::uint16_t GainCode6131(std::uint32_t g)
{
    const std::uint32_t c = g * 20 / 100;
    if (c >= 1 && c <= 31) return static_cast<std::uint16_t>(c);
    if (c <= 61) return static_cast<std::uint16_t>(64 + c / 2);
    return 96;
}

// The upper steps keep a magnitude of 64 to 127 in the low seven bits and mark the range above
// them. With unit 44, gain 100 gives 44 and gain 300 gives d = 132 and 128 + 66 = 194; d = 256
// starts the third step at 384 + 64 = 448. A d below `low` or above `top` is not clamped to the
// nearest end but answers `unit`, the code of 100 percent.
std::uint16_t GainCodeSteps(std::uint32_t q, std::uint32_t unit, std::uint32_t low, std::uint32_t top)
{
    const std::uint32_t d = q * unit / 100;
    if (d >= low && d <= 127) return static_cast<std::uint16_t>(d);
    if (d >= 128 && d <= 255) return static_cast<std::uint16_t>(128 + d / 2);
    if (d >= 256 && d <= top) return static_cast<std::uint16_t>(384 + d / 4);
    return static_cast<std::uint16_t>(unit);
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes1M3[1] = {{1280, 1024, 1, 1}};

ModelConstants MonoConstants(std::uint32_t exposureMax)
{
    ModelConstants c = PlainBridgeConstants(kRes1M3, 1, 1);
    // 327680 bytes are 256 rows of 1280 pixels, a quarter of the 1024-row frame.
    c.transferSize = 327680;
    c.bayer = 4;
    c.option10 = 0;
    c.exposure = ExposureRange{96, exposureMax, 6400};
    c.gain = range::kGain300;
    c.pixelPitch = pitch::k5p2;
    c.query = query::k15;
    c.sensorRead = 18;
    c.sensorWrite = 19;
    c.storedFlags = 0x80000011;
    return c;
}

// Registers 3 and 4 take the last row and column, 1023 and 1279, one less than the frame size.
// Register 13 is set to 1, held for 300 ms and cleared before the other settings are written.
constexpr SensorWrite kBringUpA131[] = {{13, 1, 300}, {13, 0},  {1, 12}, {2, 20},     {3, 1023},
                                        {4, 1279},    {5, 803}, {6, 31}, {32, 0x1104}};
constexpr SensorWrite kBringUp6131[] = {{0x0D, 1, 300}, {0x0D, 0},    {0x29, 1},  {0x3F, 0},  {0x40, 6},
                                        {0x4A, 96},     {0x4E, 12},   {0x5F, 0},  {0x01, 12}, {0x02, 20},
                                        {0x03, 1023},   {0x04, 1279}, {0x05, 48}, {0x06, 40}, {0x20, 0x9104}};
constexpr SensorWrite kStopReg0[] = {{0, 3}};

const ModelResolutionEntry kResPaged[3] = {{1280, 1024, 1, 1}, {640, 512, 2, 1}, {320, 256, 4, 1}};
const ModelResolutionEntry kResVga[2] = {{640, 480, 1, 1}, {320, 240, 2, 1}};
const ColourData kColourPaged{
    {0, 0, 0}, {1.97787, -0.895394, -0.0824724, -0.411348, 1.77948, -0.368129, -0.0926084, -1.29428, 2.38689}};
const ColourData kColourVga{
    {0, 0, 0}, {1.56337, -0.584334, 0.0209608, -0.318806, 1.48052, -0.161712, -0.0280176, -0.937636, 1.96565}};

ModelConstants ColourConstants(const ModelResolutionEntry* res, std::uint32_t count, std::uint16_t maxSpeed)
{
    ModelConstants c = PlainBridgeConstants(res, count, maxSpeed);
    c.bayer = 0;
    c.gain = range::kGain300;
    c.storedFlags = 0x80000001;
    return c;
}

ModelConstants PagedConstants(std::uint16_t maxSpeed)
{
    ModelConstants c = ColourConstants(kResPaged, 3, maxSpeed);
    c.transferSize = 327680;
    c.lookupTable = &TablePaged();
    c.exposure = ExposureRange{140, 2000000, 44000};
    c.colour = &kColourPaged;
    c.pixelPitch = 3.6f;
    c.query = QueryAnswers{15, 26, 50};
    c.sensorRead = 18;
    c.sensorWrite = 19;
    return c;
}

// The paged sensor's list: reset, page 1's settings, then the whole window in page 0.
constexpr SensorWrite kBringUpPaged[] = {{0xF0, 0}, {0x0D, 9, 50}, {0x0D, 0x29, 50}, {0x0D, 8, 100}, {0x30, 0x0400},
                                         {0x5F, 0}, {0xF0, 1},     {0x06, 0x10},     {0x3A, 0x0600}, {0x9B, 0x1602},
                                         {0x4C, 1}, {0x4D, 1},     {0xF0, 0},        {0xC8, 0x9F0B}, {0xF0, 0},
                                         {0x01, 8}, {0x03, 1024},  {0x04, 1280}};
// The mode lists select no page themselves: they rely on the bring-up list ending in page 0.
constexpr SensorWrite kModePaged0[] = {{0x20, 0}, {0x05, 388}};
constexpr SensorWrite kModePaged1[] = {{0x20, 0x0C}, {0x05, 1028}};
constexpr SensorWrite kModePaged2[] = {{0x20, 0x30}, {0x05, 1348}};
constexpr SensorWrite kStopPaged[] = {{0xF0, 0}, {0x0D, 1}};
constexpr SensorWrite kBringUpVga[] = {{0x0D, 1, 100}, {0x0D, 0, 100}, {0x07, 0x3002}};
// The mode register goes out twice in a row.
constexpr SensorWrite kModeVga0[] = {{0x20, 0x1000}, {0x20, 0x1000}};
constexpr SensorWrite kModeVga1[] = {{0x20, 0x1018}, {0x20, 0x1018}};
constexpr SensorWrite kStopVga[] = {{0x0D, 1}};

const ModelResolutionEntry kRes6121[1] = {{1280, 960, 1, 1}};
// Reset, the sequencer program (its known words), the analogue settings, the clock, the
// window, streaming.
constexpr SensorWrite kBringUp6121[] = {
    {0x301A, 0x0059, 100}, {0x301A, 0x10D8, 10}, {0x3088, 0x8000}, {0x3086, 0x0025},      {0x3086, 0x5050},
    {0x3086, 0x2D26},      {0x3086, 0x0828},     {0x3086, 0x0D17}, {0x3086, 0x0926},      {0x3086, 0x0028},
    {0x3086, 0x0526},      {0x3086, 0x1616},     {0x3086, 0x1616}, {0x3086, 0x1616},      {0x3086, 0x1616},
    {0x3086, 0x1616},      {0x3086, 0x1616},     {0x3086, 0x1616}, {0x3086, 0x1616},      {0x3086, 0x1616},
    {0x3086, 0x1616},      {0x3086, 0x1616},     {0x3086, 0x1616}, {0x3086, 0x1616},      {0x3086, 0x1616},
    {0x3086, 0x1616},      {0x3086, 0x1616},     {0x3086, 0x1400}, {0x3086, 0x5022},      {0x3086, 0x0314},
    {0x3086, 0x0020},      {0x3086, 0x0314},     {0x3086, 0x0050}, {0x3086, 0x2C2C},      {0x3086, 0x2C2C},
    {0x309E, 394},         {0x3082, 41},         {0x301E, 0},      {0x3EDA, 0x0F03},      {0x3EDE, 0xC005},
    {0x3ED8, 0x01EF},      {0x3EE2, 0xA46B},     {0x3EE0, 0x047D}, {0x3EDC, 0x0070},      {0x3044, 0x0404},
    {0x3EE6, 0x4303},      {0x3EE4, 0xD308},     {0x3ED6, 0x00BD}, {0x3EE6, 0x8303},      {0x30E4, 0x6372},
    {0x30E2, 0x7253},      {0x30E0, 0x5470},     {0x30E6, 0xC4CC}, {0x30E8, 0x8050},      {0x30B0, 0x1300},
    {0x30D4, 0xE007},      {0x30BA, 8},          {0x3012, 672},    {0x301A, 0x10D8, 100}, {0x302A, 8},
    {0x302C, 1},           {0x302E, 4},          {0x3030, 64, 20}, {0x31D0, 1},           {0x3004, 4},
    {0x3008, 1283},        {0x3002, 6},          {0x3006, 965},    {0x3032, 0},           {0x300A, 1100},
    {0x300C, 1800},        {0x3032, 0},          {0x3064, 0x1800}, {0x3070, 0, 100},      {0x301A, 0x10DC}};

// Each of the three paged heights is read in four requests: 1024 / 256, 512 / 128 and 256 / 64.
std::uint32_t RowsPaged(std::uint32_t height) { return height == 512 ? 128 : (height == 1024 ? 256 : 64); }
// The 480-row frame takes five requests of 640 x 96 = 61440 bytes, the transfer size of the VGA
// camera.
std::uint32_t RowsVga(std::uint32_t height) { return height > 240 ? 96 : 64; }
} // namespace

// Starts from the monochrome record and replaces what differs for the 960-row sensor. The static
// is built once, on the first call, and the reference stays valid for the rest of the program.
const ModelConstants& CModelA131::Constants6121()
{
    static const ModelConstants k = [] {
        ModelConstants c = MonoConstants(2000000);
        c.resolutions = kRes6121;
        c.fullHeight = 960;
        c.frameBufferSize = 1280 * 960 + 1280 + 512;
        c.pixelPitch = pitch::k3p75;
        // Puts back the default sensor access codes, because MonoConstants has set 18 and 19.
        c.sensorRead = ModelConstants{}.sensorRead;
        c.sensorWrite = ModelConstants{}.sensorWrite;
        return c;
    }();
    return k;
}

const ModelConstants& CModelA131::ConstantsF130()
{
    static const ModelConstants k = PagedConstants(2);
    return k;
}
const ModelConstants& CModelA131::Constants6130()
{
    static const ModelConstants k = PagedConstants(1);
    return k;
}
const ModelConstants& CModelA131::Constants6035()
{
    static const ModelConstants k = [] {
        ModelConstants c = ColourConstants(kResVga, 2, 2);
        c.transferSize = 61440;
        c.lookupTable = &TableVga();
        c.exposure = ExposureRange{111, 192465, 40000};
        c.colour = &kColourVga;
        c.pixelPitch = pitch::k5p6;
        c.query = QueryAnswers{30, 80, 80};
        return c;
    }();
    return k;
}

// Each step up in speed raises the bridge clock code by one and halves the line length: 6704,
// 3352, 1676. The exposure is computed from these numbers, so a clock code and its line length
// must be changed together.
const SmallSensor& CModelA131::DataF130()
{
    static const SmallSensor d{kBringUpPaged,
                               {kModePaged0, kModePaged1, kModePaged2},
                               {{6704, 3352, 1676}, {6704, 3352, 1676}, {6704, 3352, 1676}},
                               {1, 2, 3},
                               0,
                               {0, 0, 0},
                               GainCodePaged,
                               0x2B,
                               {1.0, 1.41, 1.38, 1.0},
                               true,
                               0,
                               400,
                               RowsPaged,
                               0,
                               0,
                               kStopPaged,
                               false};
    return d;
}
// Code 2 goes with 3352 and code 3 with 1676, as in DataF130, so level 0 here is that camera's
// level 1. The highest speed is 1; the third column repeats level 0.
const SmallSensor& CModelA131::Data6130()
{
    static const SmallSensor d{kBringUpPaged,
                               {kModePaged0, kModePaged1, kModePaged2},
                               {{3352, 1676, 3352}, {3352, 1676, 3352}, {3352, 1676, 3352}},
                               {2, 3, 2},
                               0,
                               {0, 0, 0},
                               GainCodePaged,
                               0x2B,
                               {1.0, 1.41, 1.38, 1.0},
                               true,
                               0,
                               400,
                               RowsPaged,
                               0,
                               0,
                               kStopPaged,
                               false};
    return d;
}
// The negative clock codes suppress the bridge request, so speed is set through sensor register
// 0x0A alone. The camera has two resolutions; the third mode list and line row repeat index 1 to
// fill the arrays.
const SmallSensor& CModelA131::Data6035()
{
    static const SmallSensor d{kBringUpVga,
                               {kModeVga0, kModeVga1, kModeVga1},
                               {{3536, 2652, 1768}, {2256, 1692, 1128}, {2256, 1692, 1128}},
                               {-1, -1, -1},
                               0x0A,
                               {2, 1, 0},
                               GainCodeVga,
                               0x2B,
                               {1.0, 1.46, 1.31, 1.0},
                               false,
                               0x8243,
                               0,
                               RowsVga,
                               0,
                               0,
                               kStopVga,
                               false};
    return d;
}

const ModelConstants& CModelA131::ConstantsA131()
{
    static const ModelConstants k = MonoConstants(750000);
    return k;
}
const ModelConstants& CModelA131::Constants6131()
{
    static const ModelConstants k = MonoConstants(500000);
    return k;
}

// The null row function selects the fixed frame: 1310720 bytes, 1280 x 1024, in four requests of
// 327680. Only the first gain factor is non-zero, so one gain register is written.
const SmallSensor& CModelA131::DataA131()
{
    static const SmallSensor d{kBringUpA131, {},     {{2308, 1154, 2308}, {}, {}},
                               {0, 1, 1},    0,      {0, 0, 0},
                               GainCodeA131, 53,     {1.0, 0, 0, 0},
                               false,        0,      50,
                               nullptr,      327680, 1310720,
                               kStopReg0,    true};
    return d;
}
// Speed changes the line length in the sensor while the bridge clock code stays 0. Register 5
// falls from 1472 to 48, by 1424, and the line length falls by the same amount, from 2977 to 1553.
const SmallSensor& CModelA131::Data6131()
{
    static const SmallSensor d{kBringUp6131, {},     {{2977, 1553, 2977}, {}, {}},
                               {0, 0, 0},    5,      {1472, 48, 1472},
                               GainCode6131, 0x35,   {1.0, 0, 0, 0},
                               false,        0,      50,
                               nullptr,      327680, 1310720,
                               kStopReg0,    true};
    return d;
}

// The exposure goes to register 0x3012 here instead of the default 9. The frame is 1280 x 960 =
// 1228800 bytes, which is not a whole number of requests: three leave 245760 bytes. The stop list
// is empty, so StopSensor writes nothing to the sensor.
const SmallSensor& CModelA131::Data6121()
{
    static const SmallSensor d{kBringUp6121, {},     {{2308, 1154, 2308}, {}, {}},
                               {0, 1, 1},    0,      {0, 0, 0},
                               GainCodeA131, 53,     {1.0, 0, 0, 0},
                               false,        0,      50,
                               nullptr,      327680, 1228800,
                               {},           true,   0x3012};
    return d;
}

// Only a reference to the record is kept, so `data` must outlive the camera; the records defined
// above are function statics and do.
CModelA131::CModelA131(const ModelConstants& constants, const SmallSensor& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

// The pause belongs to the entry just written and runs before the next one, which the reset
// entries depend on. An empty list does nothing.
void CModelA131::WriteList(std::span<const SensorWrite> list)
{
    for (const SensorWrite& w : list) {
        W(w.reg, w.value);
        if (w.pauseMs) Wait(w.pauseMs);
    }
}

// Without a row function the width and height arguments are ignored and the record's fixed sizes
// are used. Otherwise the request size follows the frame: a 640 x 512 frame of the paged sensor is
// read in 640 x 128 = 81920 byte requests.
std::int32_t CModelA131::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    if (!data_.blockRows) return ReadFrameBytes(node, data_.frameBytes, data_.requestBytes, stopEvent);
    return ReadFrameBytes(node, width * height * data_.bytesPerPixel, width * data_.blockRows(height), stopEvent);
}

// Time times 24 over the line length gives the rows: 10000 us at a line length of 2308 is about
// 104. The time is first clamped to the camera's range, and index and level are capped at 2, the
// last entry of the tables.
std::uint16_t CModelA131::ExposureRows(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp(t, constants_.exposure.minimum, constants_.exposure.maximum);
    const std::uint32_t line = data_.lines[std::min<std::uint32_t>(ResIndex, 2)][std::min<std::uint16_t>(level, 2)];
    return SaturateShutter16(RoundedLines(t, 24, line));
}

// The page select and the shutter write stay under one Hold, since with another page selected the
// same register number would reach a different register.
HRESULT CModelA131::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    if (data_.paged) W(0xF0, 0);
    W(data_.shutterRegister, ExposureRows(t, speedLevel));
    return S_OK;
}

// A factor of 0 skips its register, but the offset k still advances. For the paged sensor at 100
// percent, 0x2B gets code 44 while 0x2D, with factor 1.38, gets 60.
HRESULT CModelA131::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    if (data_.paged) W(0xF0, 0);
    for (std::uint16_t k = 0; k < 4; ++k)
        if (data_.gainFactors[k] != 0)
            W(static_cast<std::uint16_t>(data_.gainRegister + k),
              data_.gainCode(static_cast<std::uint32_t>(percent * data_.gainFactors[k])));
    return S_OK;
}

// The level is stored before the refresh because put_ExpoTime reads it to choose the line length.
// When the line time halves, the same exposure needs twice the rows.
void CModelA131::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    ProgramSpeed(level);
    RefreshExposure();
}

// The level is capped at 2 for the table lookup only; speedLevel keeps the value it was given.
void CModelA131::ProgramSpeed(std::uint16_t level)
{
    const std::uint16_t i = std::min<std::uint16_t>(level, 2);
    if (data_.clockCode[i] >= 0)
        this->VenReq({0, 10, 0, static_cast<std::uint16_t>(data_.clockCode[i])}, nullptr, 0, nullptr);
    if (data_.speedRegister) W(data_.speedRegister, data_.speedValue[i]);
}

// The order matters: the bring-up resets the sensor, the mode list adjusts it for the index, the
// speed follows, and the bridge starts once the sensor has settled.
bool CModelA131::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(std::min<unsigned>(index, constants_.resolutionCount - 1));
    if (data_.chipId) {
        // One read of the chip id: a failed read or another chip writes nothing.
        std::uint16_t id = 0;
        // By this point EnterResolution has already run; a false return means that the sensor was
        // not written and the bridge was not started.
        if (!ReadSensor(0, &id) || id != data_.chipId) return false;
    }
    WriteList(data_.bringUp);
    WriteList(data_.byIndex[std::min<std::uint32_t>(ResIndex, 2)]);
    // Forced because the level itself is unchanged, while the bring-up has just reset the sensor.
    put_Speed(speedLevel, true);
    Wait(data_.settleMs);
    Commands().bSystemInit(3);
    return true;
}

void CModelA131::StopSensor()
{
    {
        Hold hold(*this);
        WriteList(data_.stop);
    }
    // The Hold ends with the block above, so Close runs without it.
    this->Close();
}
