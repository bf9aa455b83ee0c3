/*
 * Builds the constant records of two 1360 x 1024 cameras and drives their AD9928 front end.
 * Bring-up probes the chip, stores which revision answered, loads that revision's register list,
 * then writes the frame geometry and finishes the start. Speed writes set the line time, and the
 * exposure calculation divides by it, so the register words for one exposure time depend on the
 * speed in force. The probe has to come first, because the stored revision picks the list.
 */
#include "ccd/Model101A.h"
#include "ccd/CcdShared.h"

#include <algorithm>
#include <iterator>

namespace ccd {

namespace {

const double kMatrix4020[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                               -0.1849,  0.078343,  -0.444512, 1.24067};
const std::int32_t kWBGain4020[3] = {317, 256, 384};

// Revision 1 of the front end.
constexpr CcdPair kList19[] = {{0x4E2, 0x5000F},   {0x50A, 0x5000F},   {0x4E3, 0x33C010}, {0x560, 0x401},
                               {0x561, 0},         {0x562, 0x6FE},     {0x563, 0xE001},   {0x564, 0x8},
                               {0x565, 0x3FFFFFF}, {0x566, 0x3FFFFFF}, {0x567, 0x83E000}, {0x568, 0x2007},
                               {0x569, 0},         {0x56A, 0x1FFF},    {0x56B, 0x1FFF},   {0x56C, 0x1FFF},
                               {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF}};
// Revision 0.
constexpr CcdPair kList55[] = {
    {0x01C, 0xFF8000},  {0x138, 0xA2A03},   {0x4C0, 0x3},       {0x4C3, 0},         {0x4C4, 0x6FE},
    {0x4C5, 0},         {0x4C6, 0xB68009},  {0x4C7, 0},         {0x4C8, 0},         {0x4C9, 0},
    {0x4CA, 0xDFC000},  {0x4CB, 0x2001},    {0x4CC, 0x2001},    {0x4CD, 0x1FFF},    {0x4CE, 0},
    {0x4CF, 0x1FFF},    {0x4D0, 0},         {0x4D1, 0x1FFF},    {0x4D2, 0},         {0x4D3, 0x3FFFFFF},
    {0x4D4, 0x3FFFFFF}, {0x4D5, 0x3FFFFFF}, {0x4D6, 0x3FFFFFF}, {0x4D9, 0x3FFFFFF}, {0x4DA, 0x3FFFFFF},
    {0x4DB, 0x3FFFFFF}, {0x4DC, 0x3FFFFFF}, {0x4DD, 0x3FFFFFF}, {0x4DE, 0x3FFFFFF}, {0x4DF, 0},
    {0x4E0, 0},         {0x4E1, 0},         {0x4E2, 0x5000F},   {0x50A, 0x5000F},   {0x4E3, 0x33C010},
    {0x4E4, 0},         {0x4E5, 0},         {0x4E6, 0},         {0x4E7, 0},         {0x560, 0x20},
    {0x561, 0},         {0x562, 0x6FE},     {0x563, 0xA000},    {0x564, 0x3FFE006}, {0x565, 0x3FFFFFF},
    {0x566, 0x3FFFFFF}, {0x567, 0x83DFFF},  {0x568, 0xA005},    {0x569, 0xF9FFFF},  {0x56A, 0x1FFF},
    {0x56B, 0x1FFF},    {0x56C, 0x1FFF},    {0x56D, 0x1FFF},    {0x56E, 0x1FFF},    {0x56F, 0x1FFF}};
// Pins both lengths, so a pair dropped or added by accident stops the build instead of changing
// what reaches the chip.
static_assert(std::size(kList19) == 19 && std::size(kList55) == 55);

// The figures depend on each other: 430 + 1360 = 1790 and 30 + 1024 + 1 = 1055.
constexpr FrontEndFrame kFrame1360{430, 1790, 30, 1055, 1360, 1024};
constexpr PackedWrite kPacked1360[] = {{0x03A, 0, 0}, {0x4D7, 0, 0}, {0x4D8, 1, 1}, {0x4FF, 0, 0},
                                       {0x500, 1, 1}, {0x54F, 0, 0}, {0x550, 1, 1}};
// Repeats the first four numbers of kFrame1360; a change to one must be made in the other.
constexpr SpeedTiming kSpeed1360{430, 1790, 30, 1055, kPacked1360, std::size(kPacked1360), {0x312038, 0x1402151, 0, 0}};

constexpr std::uint32_t kClocksPerUs = 30;

SonyCcdConstants Camera1360(const char* name, std::uint32_t bayer, std::uint8_t optionSwitch)
{
    SonyCcdConstants c;
    c.name = name;
    c.resolutions = kRes1360;
    c.resolutionCount = 1;
    // One line more than the image, plus 1024: 2 x 1360 x 1025 + 1024 = 2789024.
    c.frameBufferSize = 2 * 1360 * (1024 + 1) + 1024;
    c.transferSize = 1360 * 256;
    c.bayer = bayer;
    c.optionSwitch = optionSwitch;
    c.pixelSize = 6.45f;
    c.queryParamOne = c.queryParamOther = 15;
    c.gain = {1.2, 0x105};
    c.fpgaVersionAtFeff = true;
    c.initialLineTime = kFrame1360.lineLength;
    return c;
}

} // namespace

// The record is built at the first call and lives to the end of the program, so callers may keep
// the reference.
const SonyCcdConstants& Constants101A()
{
    static const SonyCcdConstants k = Camera1360("AfeCcd13", 4, 0);
    return k;
}

const SonyCcdConstants& Constants4020()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = Camera1360("AfeCcd19", 2, 1);
        c.colourMatrix = kMatrix4020;
        c.wbGains = kWBGain4020;
        return c;
    }();
    return k;
}

ExposureWords ComputeExposureRounded(std::uint32_t t, std::int32_t lineTime, std::int32_t frameLines,
                                     std::uint32_t clocksPerUs, std::uint32_t maximum)
{
    // The maximum must be at least 60, since std::clamp needs an ordered range.
    t = std::clamp<std::uint32_t>(t, 60, maximum);
    std::uint64_t lines = 0;
    // A zero or negative line time skips the division and ends as one line.
    if (lineTime > 0) {
        const auto l = static_cast<std::uint64_t>(lineTime);
        // Half a line is added before dividing, so the result rounds to nearest: t = 1000 at 30
        // clocks and a line time of 1790 gives (30000 + 895) / 1790 = 17. The product needs 64
        // bits, as a long exposure times the clocks passes 32.
        lines = (static_cast<std::uint64_t>(t) * clocksPerUs + l / 2) / l;
        // Only reachable when the line time is below the clocks per microsecond; the count then
        // falls to the minimum of one line, not to the largest value.
        if (lines > 0xFFFFFFFFu) lines = 0;
    }
    return ExposureWordsOf(static_cast<std::uint32_t>(std::max<std::uint64_t>(lines, 1)), frameLines);
}

} // namespace ccd

using namespace ccd;

CSonyCcdAfe13::CSonyCcdAfe13(const SonyCcdConstants& constants, const ModelRecord* record, const char* deviceId,
                             const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCcdModel(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Set in the body because these members belong to the base class and can't stand in the
    // initialiser list.
    hBlank = kFrame1360.hBlank;
    lineLength = kFrame1360.lineLength;
}

bool CSonyCcdAfe13::InitFrontEnd()
{
    Hold hold(*this);
    const DWORD start = GetTickCount();
    constexpr std::uint16_t kProbeReg = 0xFFFA, kProbeCode = 0x285;
    // The two answers differ only in bit 12: 0x99281285 is revision 1 and 0x99280285 is revision
    // 0, so the array index runs opposite to the revision.
    const std::uint32_t answers[2] = {0x99281000u | kProbeCode, 0x99280000u | kProbeCode};
    const std::uint32_t answer = ProbeAd9928For(kProbeReg, kProbeCode, answers, 2, false, start);
    if (!answer) return false;
    revision = answer == answers[0] ? 1 : 0;
    W(0x000, 20);
    W(0x5000, HighBitDepthTransfer() ? 1 : 0);
    // A list cut short leaves the rest of the bring-up to run as it is.
    LoadFrontEndList();
    WriteFrame(kFrame1360);
    FinishBringUp(800, false);
    return true;
}

bool CSonyCcdAfe13::LoadFrontEndList()
{
    // Before a successful probe the revision is still 0, which selects the 55-entry list.
    return revision ? LoadTable(kList19, std::size(kList19)) : LoadTable(kList55, std::size(kList55));
}

void CSonyCcdAfe13::SetSpeed(std::uint16_t level)
{
    // The long line at the first level; at the second only for a deep transfer on a camera
    // without bit 6 (none of these).
    std::uint32_t e = 0;
    // Level 0 gets 900 whatever the bit depth; level 2 and above get 0.
    if (level == 0 || (level == 1 && !ModelFlag(6) && HighBitDepthTransfer())) e = 900;
    WriteSpeedAd9928(kSpeed1360, e);
}

void CSonyCcdAfe13::SetExposure(std::uint32_t t)
{
    Hold hold(*this); // the line time is a speed write's
    // The words fit the line time and frame lines at this moment and go stale once either changes.
    WriteExposureAd9928(ComputeExposureRounded(t, lineTime, frameLines, kClocksPerUs, Constants().exposureMax));
}
