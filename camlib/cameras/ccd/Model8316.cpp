#include "ccd/Model8316.h"

#include <algorithm>

#include "ccd/CcdShared.h"
#include "services/LibraryEntry.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes8316[] = {{2048, 1536, 1, 1}, {640, 480, 3, 1}};
constexpr ModelResolutionEntry kRes8506[] = {{2560, 1920, 1, 1}, {1280, 960, 2, 1}};
constexpr ModelResolutionEntry kRes8516[] = {{2592, 1944, 1, 1}, {560, 420, 4, 1}};

FpgaCcdConstants Family(std::uint16_t pid, const ModelResolutionEntry* rows, std::uint32_t frameBuffer,
                        std::uint32_t transfer, std::uint32_t bayer, std::uint32_t least, bool (*index0)(CEzusb&),
                        bool (*index1)(CEzusb&))
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = rows;
    c.resolutionCount = 2;
    c.frameBufferSize = frameBuffer;
    c.transferSize = transfer;
    c.bayer = bayer;
    c.maxSpeed = 1;
    c.exposureMin = least;
    c.exposureMax = 60000000;
    c.exposureDefault = 50000;
    c.indexLoaders[0] = index0;
    c.indexLoaders[1] = index1;
    return c;
}

} // namespace

const SecondRevisionConstants& Constants8316()
{
    static const SecondRevisionConstants c{
        Family(0x8316, kRes8316, 3316224, 524288, 0, 200, LoadCcdTimingE0, LoadCcdTimingE1),
        &fpga::kFpgaCcd35,
        "FpgaCcd35",
        3.45f,
        {368, 256, 371},
        {1.34701, -0.322637, -0.031562, -0.103847, 1.356682, -0.277828, 0.087038, -0.516015, 1.340615},
        41,
        6,
        {-1, -1},
        2048,
        240,
        {4, 4}};
    return c;
}

const SecondRevisionConstants& Constants8506()
{
    static const SecondRevisionConstants c{
        Family(0x8506, kRes8506, 5000192, 327680, 4, 203, LoadCcdTimingF0, LoadCcdTimingF1),
        &fpga::kFpgaCcd37,
        "FpgaCcd37",
        3.4f,
        {379, 256, 343},
        {1.65185, -0.591291, -0.06056, -0.194473, 1.6106, -0.416127, -0.00247, -0.797703, 1.80017},
        9,
        5,
        {0, 3},
        2560,
        960,
        {0, 3}};
    return c;
}

const SecondRevisionConstants& Constants8516()
{
    static const SecondRevisionConstants c{
        Family(0x8516, kRes8516, 5213024, 331776, 2, 212, LoadCcdTimingG0, LoadCcdTimingG1),
        &fpga::kFpgaCcd39,
        "FpgaCcd39",
        2.775f,
        {397, 256, 371},
        {1.493814, -0.469627, -0.066095, -0.185461, 1.452483, -0.345314, 0.060192, -0.581342, 1.465509},
        30,
        5,
        {-1, -1},
        2240,
        210,
        {4, 4}};
    return c;
}

} // namespace ccd

using namespace ccd;

CFpgaCcdSecondRevision::CFpgaCcdSecondRevision(const SecondRevisionConstants& c, const ModelRecord* record,
                                               const char* deviceId, const char* helperKey, bool openFlagA,
                                               bool openFlagB)
    : CFpgaCcdModel(c.family, record, deviceId, helperKey, openFlagA, openFlagB), member_(c)
{
}

// ---- camera slots ----

bool CFpgaCcdSecondRevision::ApplyResolution(unsigned index)
{
    const unsigned i = index == 0 ? 0 : 1;
    const ModelResolutionEntry& r = Constants().resolutions[i];
    Hold hold(*this);
    index_ = i;
    if (member_.bayerByIndex[i] >= 0) bayerOrder = static_cast<std::uint32_t>(member_.bayerByIndex[i]);
    // At the reduced resolution the camera sends its own raw frame, which the pipeline scales.
    InitPipeLineStep1(i, r.width, r.height, nullptr, i == 1 ? member_.rawWidth1 : 0, i == 1 ? member_.rawHeight1 : 0);
    if (!LoadIndex(i)) return false;
    Wait(50);
    bSystemInit(3);
    return true;
}

HRESULT CFpgaCcdSecondRevision::get_PixelSize(unsigned index, float* x, float* y) const
{
    return PixelSizeOfRow(member_.pixelSize, Constants().resolutions, Constants().resolutionCount, index, x, y);
}

void CFpgaCcdSecondRevision::DefaultColorMatrix(double matrix[9]) const
{
    std::copy(member_.colorMatrix, member_.colorMatrix + 9, matrix);
}

void CFpgaCcdSecondRevision::DefaultWBGain(std::int32_t gains[3]) const
{
    std::copy(member_.wbGain, member_.wbGain + 3, gains);
}

// ---- transport slots ----

int CFpgaCcdSecondRevision::QueryParam(int which) { return which != 0 ? member_.queryNonZero : member_.queryZero; }

bool CFpgaCcdSecondRevision::Grab(GrabState& state, std::uint32_t slot, void* context)
{
    if (!context) return CFpgaCcdModel::Grab(state, slot, context);
    return GrabTransfer(*static_cast<FieldRead*>(context), state, SlotBuffer(slot), state.bytesReturned[slot]);
}

// ---- helper slots ----

std::int32_t CFpgaCcdSecondRevision::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                               HANDLE stopEvent, bool)
{
    if (!node || !node->buffer) return -1;
    // A failed load left the FPGA half-programmed: no frame comes that is worth reading.
    if (LastLoadFailed()) return -1;
    node->data = node->buffer;
    // The full resolution comes as fields, the reduced one in order; the record is this
    // read's own, so a restart begins again from the first field.
    FieldRead read;
    if (!FieldReadFor(Constants().pid, width, height, false, &read)) return -1;
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    return ReadFrameData(node->buffer, stopEvent, read.transferSize, read.frameLength, timeout, read.transferCount,
                         &read, rawFrameBufferSize);
}

HRESULT CFpgaCcdSecondRevision::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposureWith(member_.laws->index[index_], microseconds);
    return S_OK;
}

HRESULT CFpgaCcdSecondRevision::put_ExpoAGain(std::uint16_t percent)
{
    SetGainWith(member_.laws->gain, percent);
    return S_OK;
}

bool CFpgaCcdSecondRevision::LoadIndex(unsigned index)
{
    return CFpgaCcdModel::LoadIndex(Constants().indexLoaders[index == 0 ? 0 : 1]);
}

bool CFpgaCcdSecondRevision::PrepareStill(unsigned index, bool entering)
{
    const unsigned i = index == 0 ? 0 : 1;
    Hold hold(*this);
    if (entering) {
        std::uint32_t e = hardwareExposure.load();
        std::uint16_t g = currentGain.load();
        if (PLContext* ctx = ActiveContext()) {
            e = PL_RoundExposureToHz(ctx, ctx->settings.exposure);
            g = ctx->settings.gain;
        }
        if (e == 0) e = Constants().exposureDefault;
        if (g == 0) g = 100;
        const fpga::StillFrame s = fpga::StillSecondRevision(*member_.laws, i, e, g, speedLevel);
        fpga::TraceStillFold(member_.name, s.fold);
        // A still on a half-loaded FPGA is no still: without its table nothing more is sent.
        if (!LoadIndex(i)) return false;
        SetExposureWith(member_.laws->index[i], s.fold.exposure);
        SetGainWith(member_.laws->gain, s.fold.gain);
    } else {
        if (!LoadIndex(i)) return false;
        ReapplyExposureAndGain();
    }
    Wait(50);
    return bSystemInit(3) != FALSE;
}
