#include "isp/IspFamily.h"

#include <cmath>
#include <cstring>

#include "services/LibraryEntry.h"
#include "usbdev/SimProfilesIsp.h"

using namespace sonycmos;

std::uint64_t IspTicksToMicroseconds(std::uint64_t ticks, double divisorMHz)
{
    // Unsigned both ways: a counter near its end stays a large positive time.
    return static_cast<std::uint64_t>(static_cast<double>(ticks) / divisorMHz);
}

CIspFamily::CIspFamily(const isp::IspConstants& c, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(c.model, record, deviceId, helperKey, openFlagA, openFlagB), isp_(c)
{
    readoutMode = 0;
    lineLength = c.lineLength;
    windowHeight = c.windowHeight;
    firmwareWord = 0xFFFF;
    ApplyHelperDefaults();
}

bool CIspFamily::OpenDeviceIspA()
{
    OpenPoll poll;
    poll.identity = isp_.model.fpgaId;
    poll.preReadMs = 100;
    poll.intervalMs = 0;
    poll.timeoutMs = 2000;
    poll.fromOpen = true;
    return OpenDevicePoll(poll);
}

void CIspFamily::OnIdentityAnswered()
{
    // A failed read keeps the word: old-firmware codes, no start, the short trailer.
    if (isp_.keepsFirmwareWord) bFX2ReadFPGAV2(isp::kRegFirmware, &firmwareWord);
    firmwareRevision_ = ReadFirmwareRevision();
}

void CIspFamily::IspEnable()
{
    Hold hold(*this);
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspEn = %s", "true");
    F(isp::kRegIspEn, 1);
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("IspEnGamma = %s", "true");
    F(isp::kRegIspGamma, 1);
}

void CIspFamily::StartIsp()
{
    Hold hold(*this);
    const bool fresh = InFirmwareWindow();
    IspEnable();
    IspCodes(fresh ? isp_.start.bayerNew : isp_.start.bayerOld, fresh ? isp_.start.debayerNew : isp_.start.debayerOld);
    if (fresh && isp_.start.startWord) F(isp::kRegIspStart, 1);
}

bool CIspFamily::ApplyResolution(unsigned index)
{
    if (index >= isp_.model.resolutionCount) return false;
    return ApplyIndex(index, readoutMode, [this] { InitSensor(); });
}

void CIspFamily::StopSensorFpgaPortA()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        S(2, 0x00, 0x01);
    }
    Close();
}

void CIspFamily::StopSensorIsp07()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        I(0x3009, 1);
        Wait(20);
    }
    Close();
}

HRESULT CIspFamily::GetTemperature(std::int16_t* tenths)
{
    switch (isp_.temperature) {
    case isp::TemperatureLaw::A:
        return ReadSensorTemperature<float>(tenths, 0x121E);
    case isp::TemperatureLaw::C:
        return ReadSensorTemperature<double>(tenths, 0x121E);
    case isp::TemperatureLaw::B: {
        const float degrees = ReadTemperature();
        if (degrees >= 2147483648.0f) return E_FAIL;
        if (tenths) *tenths = static_cast<std::int16_t>(degrees * 10.0f);
        return S_OK;
    }
    case isp::TemperatureLaw::None:
        break;
    }
    return CEzusb::GetTemperature(tenths);
}

void CIspFamily::SetLineLengthIsp(std::uint16_t speed)
{
    Hold hold(*this);
    lineLength = LineLengthIsp(speed);
    F(kRegLineLength, static_cast<std::uint16_t>(lineLength));
}

std::uint32_t CIspFamily::LineLengthModeZeroPacked(std::uint16_t s, const std::uint32_t (&withBit6)[3][2],
                                                   const std::uint32_t (&withoutBit6)[3][2], std::uint32_t other) const
{
    if (s > 2) return other;
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    if (RecordBit6()) return mode == 0 && Packed() ? withBit6[s][0] * 2 : withBit6[s][mode];
    return Packed() ? withoutBit6[s][mode] * 2 : withoutBit6[s][mode];
}

void CIspFamily::put_Speed(std::uint16_t level, bool force)
{
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp(s); });
}

HRESULT CIspFamily::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    WriteShutterAndFrame(isp_.shutter, ComputeExposure(microseconds, lineLength, ShortestFrame(), isp_.exposure));
    return S_OK;
}

RoiRect CIspFamily::AlignRoi(const RoiRect& in)
{
    if (readoutMode == 0 || isp_.roiRulesEveryMode)
        return AlignRoiRule(in, static_cast<std::int32_t>(ResWidth(readoutMode)),
                            static_cast<std::int32_t>(ResHeight(readoutMode)), isp_.roi);
    return RoundRoi(in, isp_.roi.xStep, isp_.roi.yStep);
}

int CIspFamily::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, readoutMode);
    // The sensor of mode 0 reads bottom-up: its first row is counted from the bottom.
    const bool mirror = isp_.bottomUp && (readoutMode == 0 || isp_.mirrorEveryMode);
    const auto y = mirror ? static_cast<std::int32_t>(ResHeight(0)) - r.bottom : r.top;
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(y));
    return 0;
}

void CIspFamily::WriteFpgaWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    F(isp::kRegWidth, w);
    F(isp::kRegHeight, h);
    F(isp::kRegX, x);
    F(isp::kRegY, y);
    put_Speed(speedLevel, true);
}

std::int32_t CIspFamily::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, width, height, rect);
    const isp::Trailer& t = isp_.trailer;
    const bool parse = t.always || InFirmwareWindow();
    const std::uint32_t size =
        shape.width * shape.height * shape.bytesPerSample + t.baseBytes + (parse && !t.always ? t.windowExtra : 0);
    const std::int32_t r = ReadFrameBytes(node, size, stopEvent);
    if (r != 1 || !parse) return r;
    // Read in place from the end of the transfer: no copy of the frame.
    const std::uint8_t* end = node->buffer + size;
    std::uint64_t ticks = 0;
    std::uint32_t sequence = 0;
    std::memcpy(&ticks, end - t.ticksFromEnd, sizeof ticks);
    std::memcpy(&sequence, end - t.sequenceFromEnd, sizeof sequence);
    node->flags = 3;
    node->sequence = sequence;
    node->timestamp = IspTicksToMicroseconds(ticks, isp_.tickDivisor);
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("seq = %u, ts = %llu", sequence, static_cast<unsigned long long>(node->timestamp));
    return r;
}

namespace {
// The simulated camera knows these models from the library's load on.
const bool kIspSimProfilesRegistered = (usbdev::RegisterIspSimProfiles(), true);
} // namespace
