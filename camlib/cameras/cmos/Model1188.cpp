#include "cmos/Model1188.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"

using namespace cmos;

namespace cmos {

std::uint16_t SetGainCode10M(std::uint32_t g)
{
    const std::uint32_t c = 105 * g / 100;
    if (c < 127) return static_cast<std::uint16_t>(0x1000 + c);
    if (c < 254) return static_cast<std::uint16_t>(0x1080 + c / 2);
    if (c < 508) return static_cast<std::uint16_t>(0x1180 + c / 4);
    if (c < 1016) return static_cast<std::uint16_t>(0x1980 + c / 8);
    if (c < 2032) return static_cast<std::uint16_t>(0x2980 + c / 8);
    return 105;
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes10M[3] = {{3584, 2748, 1, 1}, {1792, 1374, 2, 1}, {896, 684, 4, 1}};
constexpr std::uint16_t kHold = 0x0104;
} // namespace

const ModelConstants& CModel1188::Constants1188()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.resolutions = kRes10M;
        c.resolutionCount = 3;
        c.frameBufferSize = 9852928;
        c.transferSize = 0x70000;
        c.endpoint = 2;
        c.slots = 4;
        c.initialLineLength = 7608;
        c.lookupTable = &TableC();
        c.bayer = 0;
        c.fullWidth = 3584;
        c.fullHeight = 2748;
        c.resolutionRows = 5;
        c.maxSpeed = 5;
        c.initialSpeed = 5;
        c.exposure = range::k400a;
        c.gain = range::kGain300;
        c.colour = &colour::k1188;
        c.pixelPitch = pitch::k1p67;
        c.query = query::k3_12_30;
        c.defaultParamsSpeed = 5;
        c.storedFlags = 0x81000029;
        return c;
    }();
    return k;
}

CModel1188::CModel1188(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(Constants1188(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ProgrammedLineLength = LineLength;
    ApplyHelperDefaults();
}

std::int32_t CModel1188::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, FrameBytes(width, height, rect), width * 128, stopEvent);
}

void CModel1188::ProbeSensor10M()
{
    Hold hold(*this);
    // A sensor that never answers is programmed all the same.
    ProbeCounted(0, 5, 30, 0xFF00, 0x2C00);
    W(0x0100, 0);
    W(kHold, 0x0100);
    W(0x0300, 4);
    W(0x0302, 1);
    W(0x0308, 8);
    W(0x030A, 1);
    W(0x0304, 4);
    W(0x0306, 48);
    W(kHold, 0);
    Wait(20);
    W(0x31AE, 0x0301);
    W(0x3064, 0x0805);
    W(0x3170, 0x0071);
    W(0x301A, 0x10DE);
}

std::uint16_t CModel1188::ReadMode() const
{
    if (ResIndex == 0) return 65;
    if (ResIndex == 1) return Skip() ? 195 : 1219;
    return Skip() ? 455 : 1479;
}

std::uint16_t CModel1188::Companion() const { return ResIndex == 0 || Skip() ? 289 : 546; }

void CModel1188::SetMode10M()
{
    Hold hold(*this);
    static constexpr std::uint16_t kMode[3][8] = {{72, 3655, 8, 2755, 3584, 2748, 10168, 2891},
                                                  {80, 3661, 16, 2761, 1792, 1374, 5584, 1600},
                                                  {80, 3657, 12, 2741, 896, 684, 2992, 900}};
    const auto& m = kMode[std::min<std::uint32_t>(ResIndex, 2)];
    W(kHold, 0x0100);
    W(0x0344, m[0]);
    W(0x0348, m[1]);
    W(0x0346, m[2]);
    W(0x034A, m[3]);
    W(0x3040, ReadMode());
    W(0x3016, Companion());
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, m[4]);
    W(0x034E, m[5]);
    W(0x300C, m[6]);
    W(0x300A, m[7]);
    W(kHold, 0);
    LineLength = ProgrammedLineLength = m[6];
}

std::uint16_t CModel1188::LineLength10M(std::uint32_t w) const
{
    static constexpr std::uint16_t kAdd[3][6] = {
        {1500, 1250, 1000, 750, 500, 220}, {1000, 900, 750, 600, 400, 208}, {600, 500, 400, 300, 200, 104}};
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    const std::uint32_t s = std::min<std::uint16_t>(speedLevel, 5);
    auto L = static_cast<std::uint16_t>(2 * (w + kAdd[i][s]));
    if (i == 0) {
        L = std::max<std::uint16_t>(L, 1648);
        L = std::max<std::uint16_t>(L, static_cast<std::uint16_t>(w / 2 + 1134));
    } else {
        L = std::max<std::uint16_t>(L, Skip() ? 1134 : 1132);
        L = std::max<std::uint16_t>(L, static_cast<std::uint16_t>(w / 2 + (Skip() ? 1648 : 1632)));
    }
    return L;
}

int CModel1188::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    const auto w = static_cast<std::uint32_t>(a.right - a.left), h = static_cast<std::uint32_t>(a.bottom - a.top);
    const auto left = static_cast<std::uint32_t>(a.left), top = static_cast<std::uint32_t>(a.top);
    W(kHold, 0x0100);
    if (ResIndex == 0) {
        W(0x0344, static_cast<std::uint16_t>(left + 72));
        W(0x0348, static_cast<std::uint16_t>(left + 72 + w - 1));
        W(0x0346, static_cast<std::uint16_t>(top + 8));
        W(0x034A, static_cast<std::uint16_t>(top + 8 + h - 1));
    } else if (ResIndex == 1) {
        W(0x0344, static_cast<std::uint16_t>(2 * left + 80));
        W(0x0348, static_cast<std::uint16_t>(2 * left + 80 + 2 * w - 3));
        W(0x0346, static_cast<std::uint16_t>(2 * top + 16));
        W(0x034A, static_cast<std::uint16_t>(2 * top + 16 + 2 * h - 3));
    } else {
        W(0x0344, static_cast<std::uint16_t>(4 * left + 80));
        W(0x0348, static_cast<std::uint16_t>(4 * left + 80 + 4 * w - 7));
        W(0x0346, static_cast<std::uint16_t>(4 * top + 12));
        W(0x034A, static_cast<std::uint16_t>(4 * top + 12 + 4 * h - 7));
    }
    W(0x3040, ReadMode());
    W(0x3016, Companion());
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, static_cast<std::uint16_t>(w));
    W(0x034E, static_cast<std::uint16_t>(h));
    W(0x300A, static_cast<std::uint16_t>(h + (ResIndex == 0 ? 143 : (ResIndex == 1 ? 226 : 216))));
    const std::uint16_t L = LineLength10M(w);
    W(0x300C, L);
    W(kHold, 0);
    LineLength = ProgrammedLineLength = L;
    RefreshExposure();
    return 0;
}

HRESULT CModel1188::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 400, 2000000);
    const std::uint32_t divisor = ResIndex != 0 && !Skip() ? 2 * LineLength : LineLength;
    std::uint64_t lines = RoundedLines(t, 72, divisor);
    if (lines > 0xFFFFFFFFull) lines = 0;
    const FittedShutter fit = FitShutterByLineLength(lines, LineLength);
    if (fit.lineLength != ProgrammedLineLength) {
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
        ProgrammedLineLength = fit.lineLength;
    }
    W(0x3012, fit.lines);
    return S_OK;
}

HRESULT CModel1188::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, kGainLaw2CB, g);
    return S_OK;
}

bool CModel1188::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    ProbeSensor10M();
    UpdateRoiNow();
    return true;
}

void CModel1188::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    ResIndex = index;
    if (entering) {
        SetMode10M();
        Wait(5);
        RefreshExposure();
    } else {
        StoreSpeedAndMark(speedLevel, true);
    }
    Wait(30);
    W(0x301A, 0x10DE);
}
