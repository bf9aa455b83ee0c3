/*
 * Runs FPGA-clocked CCD cameras from data: a table row per product id says which shared body
 * answers each slot, and a constants record supplies sizes, laws and timing. The constructor ties
 * the two together and refuses contradictions; after that most slots simply branch on the row.
 * Resolution, speed and still changes follow one path: load the timing table, rewrite exposure and
 * gain where the path calls for it, then start the sensor. Each load leaves its outcome in a
 * shared failure flag, which the frame reads consult before waiting for data. Register sequences
 * run under a command lock that is taken again by nested calls, so it has to be re-entrant.
 */
#include "ccd/FpgaCcdFamily.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "camera/ZeroDefaults.h"
#include "ccd/CcdShared.h"
#include "ccd/FieldGrab.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "usbdev/SimFpgaCcd.h"
#include "zarvix_model_rules.h"

namespace ccd {

namespace {

using R = FpgaExpRange;
using P = FpgaPixelSize;
using C = FpgaColour;
using S = FpgaStop;
using T = FpgaTrigger;
using Q = FpgaQuery;
using G = FpgaGrab;
using O = FpgaOpen;
using Rd = FpgaRead;
using Sp = FpgaSpeed;
using E = FpgaExposure;
using Gn = FpgaGain;
using D = FpgaDefaults;

} // namespace

// Which body answers each slot of each model. Columns: exposure range, pixel size, colour,
// stop, trigger, deferred speed, QueryParam, transfer grab, open, frame read,
// bit-depth hook, speed setter, exposure writer, gain writer, defaults, own still switch,
// own still grab.
// clang-format off
const FpgaCcdWiring kFpgaCcdWiring[42] = {
    {0x8306, 1, R::A, P::A, C::Zero, S::A, T::None, false, Q::A, G::Default, O::Ccd, Rd::A, false, Sp::A, E::A, Gn::A, D::A, false, false},
    {0x8307, 2, R::A, P::A, C::Zero, S::B, T::A, false, Q::A, G::Default, O::Ccd, Rd::A, false, Sp::A, E::A, Gn::A, D::A, false, false},
    {0x8309, 3, R::B, P::A, C::Zero, S::B, T::A, false, Q::A, G::Default, O::Ccd, Rd::B, true, Sp::FourLevel, E::B, Gn::A, D::B, false, false},
    {0x830A, 4, R::B, P::A, C::Zero, S::B, T::A, false, Q::A, G::Default, O::Ccd, Rd::B, true, Sp::FourLevel, E::B, Gn::A, D::B, false, false},
    {0x804D, 5, R::C, P::B, C::Zero, S::B, T::A, false, Q::B, G::InterlacedA, O::Ccd, Rd::Interlaced, false, Sp::A, E::C, Gn::B, D::A, false, false},
    {0x804C, 6, R::C, P::B, C::Zero, S::B, T::A, false, Q::B, G::InterlacedA, O::Ccd, Rd::Interlaced, false, Sp::A, E::C, Gn::B, D::A, false, false},
    {0x804B, 7, R::C, P::B, C::A, S::B, T::A, false, Q::B, G::InterlacedB, O::Ccd, Rd::Interlaced, false, Sp::A, E::C, Gn::B, D::Ccd, false, false},
    {0x804A, 8, R::C, P::B, C::A, S::B, T::A, false, Q::B, G::InterlacedB, O::Ccd, Rd::Interlaced, false, Sp::A, E::C, Gn::B, D::Ccd, false, false},
    {0x805A, 9, R::C, P::B, C::Zero, S::B, T::Control10, false, Q::B, G::InterlacedC, O::Ccd, Rd::Own, true, Sp::FourLevel, E::D, Gn::B, D::B, false, false},
    {0x814D, 10, R::A, P::C, C::B, S::B, T::Control13, false, Q::A, G::Default, O::Ccd, Rd::Own, true, Sp::FourLevel, E::E, Gn::A, D::B, false, false},
    {0x8031, 11, R::Own, P::A, C::Zero, S::C, T::None, true, Q::Own, G::Default, O::CcdB, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x8045, 12, R::C, P::B, C::Zero, S::A, T::None, true, Q::B, G::InterlacedA, O::Ccd, Rd::Interlaced, false, Sp::B, E::C, Gn::B, D::A, false, false},
    {0x8047, 13, R::C, P::B, C::Zero, S::A, T::None, true, Q::B, G::InterlacedA, O::Ccd, Rd::Interlaced, false, Sp::B, E::C, Gn::B, D::A, false, false},
    {0x8044, 14, R::C, P::B, C::Own, S::A, T::None, true, Q::B, G::InterlacedA, O::Ccd, Rd::Interlaced, false, Sp::B, E::C, Gn::B, D::A, false, false},
    {0x8046, 15, R::C, P::B, C::A, S::A, T::None, true, Q::B, G::InterlacedB, O::Ccd, Rd::Interlaced, false, Sp::B, E::C, Gn::B, D::Ccd, false, false},
    {0x8142, 16, R::A, P::C, C::Zero, S::C, T::None, true, Q::A, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x814F, 17, R::A, P::C, C::Zero, S::A, T::None, false, Q::A, G::Default, O::Own, Rd::C, false, Sp::A, E::Own, Gn::A, D::A, false, false},
    {0x8141, 18, R::A, P::C, C::B, S::C, T::None, true, Q::A, G::Default, O::Own, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x814E, 19, R::A, P::C, C::B, S::A, T::None, false, Q::A, G::Default, O::Ccd, Rd::C, false, Sp::A, E::Own, Gn::A, D::A, false, false},
    {0x9142, 20, R::A, P::C, C::B, S::C, T::None, true, Q::A, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x9143, 21, R::Own, P::Own, C::Zero, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x9141, 22, R::A, P::C, C::B, S::C, T::None, true, Q::A, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x9146, 23, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x9520, 24, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, true, false},
    {0x8080, 25, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::CcdB, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x7140, 26, R::Own, P::Own, C::Zero, S::C, T::None, true, Q::Own, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x7141, 27, R::Own, P::Own, C::Zero, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x8149, 28, R::Own, P::Own, C::Zero, S::A, T::None, false, Q::Own, G::Default, O::Ccd, Rd::C, false, Sp::A, E::Own, Gn::Own, D::A, false, false},
    {0x8140, 29, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::CcdB, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x8146, 30, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::C, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x8148, 31, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Default, O::Ccd, Rd::C, false, Sp::A, E::Own, Gn::Own, D::A, false, false},
    {0x8200, 32, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, false, false},
    {0x8206, 33, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Default, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, false, false},
    {0x8311, 34, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Own, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, true, false},
    {0x8316, 35, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Own, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, true, false},
    {0x8500, 36, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Own, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, true, true},
    {0x8506, 37, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Own, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, true, true},
    {0x8510, 38, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Own, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, true, false},
    {0x8516, 39, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Own, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, true, false},
    {0x8527, 40, R::Own, P::Own, C::Zero, S::A, T::None, false, Q::Own, G::Default, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, true, true},
    {0x8520, 41, R::Own, P::Own, C::Own, S::C, T::None, true, Q::Own, G::Default, O::Own, Rd::Own, false, Sp::B, E::Own, Gn::Own, D::A, true, false},
    {0x8526, 42, R::Own, P::Own, C::Own, S::A, T::None, false, Q::Own, G::Default, O::Ccd, Rd::Own, false, Sp::A, E::Own, Gn::Own, D::A, true, true},
};
// clang-format on

const FpgaCcdWiring* FpgaCcdWiringOf(std::uint16_t pid)
{
    // A linear scan is enough for a table this small. The pointer refers to static storage, so an
    // object may keep it for its whole life.
    for (const auto& w : kFpgaCcdWiring)
        if (w.pid == pid) return &w;
    // An unknown product id gives null, which the constructor turns into an exception; other
    // callers must test for it.
    return nullptr;
}

// The starting line fields of the two models with four speed levels. They agree with the last row
// of the first group in the speed tables below: 212, 960 and 134 here, 474, 1834 and 392 for 814D.
const LineFields kLineFields805A{212, 960, 26, 314, 134};
const LineFields kLineFields814D{474, 1834, 30, 1054, 392};
// Each level shortens the three values by 100, and the second group is the first plus 700. The
// spacing within a row therefore stays fixed: 1260 - 512 = 748 and 512 - 434 = 78, just as 1660 -
// 912 = 748 and 912 - 834 = 78. Keep these differences when changing a row.
const SpeedLevels kSpeedLevels805A = {
    {{512, 1260, 434}, {412, 1160, 334}, {312, 1060, 234}, {212, 960, 134}},
    {{1212, 1960, 1134}, {1112, 1860, 1034}, {1012, 1760, 934}, {912, 1660, 834}},
};
// Built like the table above, with a step of 100 per level, an offset of 1466 between the groups
// (2240 - 774), and in-row differences of 1360 and 82.
const SpeedLevels kSpeedLevels814D = {
    {{774, 2134, 692}, {674, 2034, 592}, {574, 1934, 492}, {474, 1834, 392}},
    {{2240, 3600, 2158}, {2140, 3500, 2058}, {2040, 3400, 1958}, {1940, 3300, 1858}},
};

// Fills the constants of a model with a single sensor size. The row must not be null and, as its
// pointer is kept in the result, must outlive the camera built from it.
FpgaCcdConstants OneResolutionConstants(std::uint16_t pid, int model, const ModelResolutionEntry* row,
                                        std::uint32_t bayer, const fpga::ExposureRange& range, bool fiveByte)
{
    FpgaCcdConstants c;
    // The frame size picks the read. The byte counts here are for one byte a sample; ReadFrame
    // doubles them for high bit depth. At 1024 x 768 the frame is 786432 bytes, exactly three
    // transfers of 262144.
    if (row->width == 1024 && row->height == 768) {
        c.transferSize = 262144;
        c.frameBytes = 1024 * 768;
        // The buffer holds the frame plus one further row and 512 bytes: 786432 + 1024 + 512 =
        // 787968. The other two sizes follow the same sum, for example 1360 x 1024 + 1360 + 512 =
        // 1394512.
        c.frameBufferSize = 787968;
    } else if (row->width == 1360 && row->height == 1024) {
        c.transferSize = fpga::kReadFrameCcdC.transferSize;
        c.frameBytes = fpga::kReadFrameCcdC.frameSize;
        c.frameBufferSize = 1394512;
    } else if (row->width == 1600 && row->height == 1200) {
        c.transferSize = fpga::kReadFrameCcdD.transferSize;
        c.frameBytes = fpga::kReadFrameCcdD.frameSize;
        c.frameBufferSize = 1922112;
    } else {
        // A size without a known read is refused here, before a camera object exists, rather than
        // showing up later as reads of the wrong length.
        throw std::invalid_argument("no one-resolution FPGA-clocked CCD read of this size");
    }
    c.pid = pid;
    c.resolutions = row;
    c.bayer = bayer;
    // Two speed levels, 0 and 1. The helper starts at the higher one.
    c.maxSpeed = 1;
    c.exposureMin = range.minimum;
    c.exposureMax = range.maximum;
    c.exposureDefault = range.defaultValue;
    c.fiveByteFlag = fiveByte;
    // A null timing is not caught here. The constructor rejects it for a one-resolution model that
    // has no index loader either.
    c.timing = FindCcdMemberTiming(model);
    // With this form ApplyResolution loads the table but does not send the 0xFFFF trigger that
    // form A sends in video mode.
    c.resolutionForm = FpgaResolutionForm::ANoFreeRun;
    return c;
}

// Maps the wiring slot to the shared frame-length law and hands back a reference to a static
// object, so nothing has to be freed or copied.
const fpga::FrameLaw& ExposureLawOf(FpgaExposure w)
{
    switch (w) {
    case FpgaExposure::A:
        return fpga::kWriterA;
    case FpgaExposure::B:
        return fpga::kWriterB;
    case FpgaExposure::C:
        return fpga::kWriterC;
    case FpgaExposure::D:
        return fpga::kWriterD;
    case FpgaExposure::E:
    case FpgaExposure::Own:
        break;
    }
    // Own ends here together with E, which keeps the return valid for each slot value. For an Own
    // model the result is not taken from its member record, so test the slot first.
    return fpga::kWriterE;
}

// Own gets the CcdA law as well; as with the exposure law, the member record is not consulted
// here.
const fpga::GainLaw& GainLawOf(FpgaGain w) { return w == FpgaGain::B ? fpga::kGainCcdB : fpga::kGainCcdA; }

} // namespace ccd

using namespace ccd;

// Both bases are built from the constants before the body runs, and the helper reads
// resolutions[0], so the constants need at least one resolution row. A null model record is
// allowed and counts as no flags.
CFpgaCcdModel::CFpgaCcdModel(const FpgaCcdConstants& c, const ModelRecord* record, const char* deviceId,
                             const char* helperKey, bool openFlagA, bool openFlagB)
    : CEzusbCcd(c.transferSize, 2, record, deviceId, 4, 0), PLHlper<CFpgaCcdModel>(
                                                                helperKey, c.bayer, c.resolutions[0].width,
                                                                c.resolutions[0].height, c.resolutions[0].width,
                                                                c.resolutions[0].height, openFlagA, openFlagB,
                                                                c.member.option10 ? 1 : 0, record ? record->flags : 0,
                                                                1, c.maxSpeed, 0, c.frameBufferSize,
                                                                c.perResolutionExposure ? 1 : 0, 1, 0.5, 1.0, 1.0),
      constants_(c), wiring_(FpgaCcdWiringOf(c.pid))
{
    // This test has to come first: the checks below and ApplyHelperDefaults all dereference
    // wiring_.
    if (!wiring_) throw std::invalid_argument("not a model of the FPGA-clocked CCD family");
    // The two-resolution models load per index through their own loaders.
    if (!c.timing && c.resolutionCount < 2 && !c.indexLoaders[0])
        throw std::invalid_argument("an FPGA-clocked CCD model without its timing load");
    // A slot of the member record that the wiring row keeps for a family body would be data
    // nobody reads.
    const FpgaCcdMember& m = c.member;
    // The stray checks work in one direction. Data for a slot the row does not mark Own throws,
    // while an Own slot without data passes and is left to the fallbacks in the slot bodies.
    const bool strayExposure = (m.periodLaw || m.frameLaw) && wiring_->exposure != FpgaExposure::Own;
    // For example, a gain law in the record of 0x8306 throws, because that row names family gain
    // A.
    const bool strayGain = m.gain && wiring_->gain != FpgaGain::Own;
    const bool strayOpen = m.open != FpgaOwnOpen::Family && wiring_->open != FpgaOpen::Own;
    // Zero or null means "not given" for these three, so only a set value can conflict. A pixel
    // size on 0x9142, whose row says C, would be refused.
    const bool strayAnswer = (m.queryParam != 0 && wiring_->query != FpgaQuery::Own) ||
                             (m.pixelSize > 0 && wiring_->pixelSize != FpgaPixelSize::Own) ||
                             (m.colour && wiring_->colour != FpgaColour::Own);
    if (strayExposure || strayGain || strayOpen || strayAnswer)
        throw std::invalid_argument("an FPGA-clocked CCD member record with a slot its wiring row does not give it");
    // This is the working copy: speed changes overwrite part of it, and each timing load and
    // exposure calculation uses its current values.
    lines = c.lines;
    ApplyHelperDefaults();
    // The camera's own tone curve becomes the 8-bit road's lookup table; a table the data
    // leaves incomplete is not handed over.
    if (c.member.lookup) InstallLookupTable(*c.member.lookup);
    // The flag is clear while the helper is built; only the first model leaves it so.
    Commands().modelFlagByte_ = c.fiveByteFlag ? 1 : 0;
}

CFpgaCcdModel::~CFpgaCcdModel() = default;

// Called from the constructor, so virtual calls made here end in this class; an override in a
// derived class is not reached yet.
void CFpgaCcdModel::ApplyHelperDefaults()
{
    const FpgaCcdConstants& c = constants_;
    // The initial level is the top one, and it has to be set before a table is loaded, since the
    // loads copy it to the walker.
    speedLevel = c.maxSpeed;
    pixelFormat = c.member.startPixelFormat;
    // Gain is in percent, so the range is 1x to 5x and the default is unity.
    gainMin = 100;
    gainMax = 500;
    gainDefault = 100;
    exposureMin = c.exposureMin;
    exposureMax = c.exposureMax;
    exposureDefault = c.exposureDefault;
    videoModeExposure = c.exposureDefault;
    // Times are in microseconds, so trigger mode starts from at most 5 seconds. A model whose
    // maximum is 1000000 starts from 1000000 instead, which keeps the value within its range.
    triggerModeExposure = std::min<std::uint32_t>(c.exposureMax, 5000000);
    // Auto exposure may go up to 350 ms and to the full gain of 500 percent.
    aeTimeLimit = 350000;
    aeGainLimit = 500;
    // 256 stands for a gain of 1.0. Models whose colour slot is Zero keep these neutral values.
    initialGains[0] = initialGains[1] = initialGains[2] = 256;
    // A colour model's defaults are the helper's too: its matrix and its white balance.
    if (wiring_->colour != FpgaColour::Zero) {
        // Replaces the neutral gains just set, so it must stay after them.
        DefaultWBGain(initialGains);
        DefaultColorMatrix(colourMatrix);
    }
    // Goes last so that the defaults above cannot overwrite what it loads.
    LoadStoredStateAndInit();
}

bool CFpgaCcdModel::HighBitDepthActive() const
{
    // Both are needed: the model must support high bit depth and the current pixel format must ask
    // for it. The answer selects the timing variant and the speed row, so a format change calls
    // for a reload.
    return modelflags::HasHighBitDepth(modelFlags) && IsHighBitDepthCode(pixelFormat);
}

// ---- register path ----

void CFpgaCcdModel::Control(std::uint16_t reg, std::uint16_t value)
{
    // The bridge's write traces a bad status itself; the sequence goes on regardless.
    Commands().bFX2WriteFPGA(reg, value);
}

void CFpgaCcdModel::Latch()
{
    // The pulse of 1, a pause and 0 on register 9 is kept under one hold so that no other command
    // falls between its two edges.
    Hold hold(*this);
    Control(9, 1);
    Wait(10);
    Control(9, 0);
}

bool CFpgaCcdModel::LoadTiming()
{
    // The timing pointer is dereferenced below. Models that load per index leave it null and have
    // to go through LoadIndex instead.
    Hold hold(*this);
    // The walker follows the transport's speed index; the helper's level is the current one.
    CcdWalker().speedIndex = speedLevel;
    // The outcome is stored as well as returned, since some callers, such as the four-level speed
    // change, do not look at the return value.
    return RecordLoad(LoadMemberTiming(*this, *constants_.timing, &lines, HighBitDepthActive()));
}

// ---- camera slots ----

bool CFpgaCcdModel::ApplyResolution(unsigned)
{
    // One resolution: index 0 whatever was stored.
    const std::uint32_t w = constants_.resolutions[0].width, h = constants_.resolutions[0].height;
    {
        // Pipeline setup, table load and start form one group under the lock, so a speed or
        // exposure change from another thread cannot land halfway.
        Hold hold(*this);
        InitPipeLineStep1(0, w, h, nullptr, 0, 0);
        // Form B takes the load through the speed setter, forced because the level itself has not
        // changed. The other forms load the table directly.
        if (constants_.resolutionForm == FpgaResolutionForm::B) {
            put_Speed(speedLevel, true);
            // A reload that failed leaves the sequencer stopped: the start fails as in form A.
            if (lastLoadFailed_.load()) return false;
        } else {
            if (!LoadTiming()) return false;
            // Trigger mode 0 is video, where 0xFFFF asks for continuous frames. In the other modes
            // the sensor waits for a trigger request.
            if (constants_.resolutionForm == FpgaResolutionForm::A && triggerMode_ == 0) Trigger(0xFFFF);
        }
        // The pause separates the table load from the start command; the two-resolution and still
        // paths keep the same pair in the same order.
        Wait(50);
        Commands().bSystemInit(3);
    }
    return true;
}

void CFpgaCcdModel::StopSensor()
{
    {
        Hold hold(*this);
        // These models have a trigger register of their own, which is cleared before the stop
        // command so that no further frames are requested.
        if (wiring_->stop == FpgaStop::B) Trigger(0);
        // The stop of the models with two register forms goes in the form chosen at open.
        if (wiring_->stop == FpgaStop::C)
            Commands().WriteRegister(0, 3);
        else
            Commands().WriteRegisterEx(0, 3);
    }
    // The block above ends the hold first, so this function does not keep the command lock while
    // closing.
    Close();
}

HRESULT CFpgaCcdModel::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const
{
    // Starts from the model's own constants, which is the answer for Own; a family slot replaces
    // all three values. Model 0x8309, for instance, reports range B whatever its constants say.
    fpga::ExposureRange r{constants_.exposureMin, constants_.exposureMax, constants_.exposureDefault};
    switch (wiring_->expRange) {
    case FpgaExpRange::A:
        r = fpga::kExpTimeRangeCcdA;
        break;
    case FpgaExpRange::B:
        r = fpga::kExpTimeRangeCcdB;
        break;
    case FpgaExpRange::C:
        r = fpga::kExpTimeRangeCcdC;
        break;
    case FpgaExpRange::Own:
        break;
    }
    return fpga::ExpTimeRangeOf(r, minimum, maximum, defaultValue);
}

HRESULT CFpgaCcdModel::get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum,
                                          std::uint16_t* defaultValue) const
{
    return get_ExpoAGainRangeCcd(minimum, maximum, defaultValue);
}

HRESULT CFpgaCcdModel::get_PixelSize(unsigned index, float* x, float* y) const
{
    // The smaller count wins, so an index cannot pass the end of the rows. A record listing two
    // previews over one resolution row gives a count of 1.
    const std::uint32_t count = std::min<std::uint32_t>(
        modelRecord_ ? modelRecord_->previewCount : constants_.resolutionCount, constants_.resolutionCount);
    const ModelResolutionEntry* rows = constants_.resolutions;
    switch (wiring_->pixelSize) {
    case FpgaPixelSize::A:
        return PixelSizeOfRow(5.6f, rows, count, index, x, y);
    // These pixels are not square: 8.6 wide and 8.3 high. The first call normally fills x alone;
    // if x is null it receives y, so that it still has an output to check the index with.
    case FpgaPixelSize::B: {
        const HRESULT hr = PixelSizeOfRow(8.6f, rows, count, index, x, x ? nullptr : y);
        // Passes y in the x position to get a value based on 8.3, overwriting the 8.6 based one
        // written when x was null. It is skipped when the index was rejected.
        if (hr == S_OK && y) PixelSizeOfRow(8.3f, rows, count, index, y, nullptr);
        return hr;
    }
    case FpgaPixelSize::C:
        return get_PixelSizeCcdC(rows, count, index, x, y);
    case FpgaPixelSize::Own:
        // An Own model whose record gives no size falls out of the switch and answers E_NOTIMPL.
        if (constants_.member.pixelSize > 0)
            return PixelSizeOfRow(constants_.member.pixelSize, rows, count, index, x, y);
        break;
    }
    return E_NOTIMPL;
}

HRESULT CFpgaCcdModel::PixelSizeAt(float um, unsigned index, float* x, float* y) const
{
    // Same limit as in get_PixelSize, for a caller that brings the pixel size itself and so
    // bypasses the wiring slot.
    const std::uint32_t count = std::min<std::uint32_t>(
        modelRecord_ ? modelRecord_->previewCount : constants_.resolutionCount, constants_.resolutionCount);
    return PixelSizeOfRow(um, constants_.resolutions, count, index, x, y);
}

void CFpgaCcdModel::DefaultColorMatrix(double matrix[9]) const
{
    // Without colour data for the model the zero defaults answer, so the nine output values are
    // written through one branch or the other.
    if (const FpgaColourDefaults* c = ColourOf())
        std::copy(c->matrix, c->matrix + 9, matrix);
    else
        ZeroDefaultColorMatrix(matrix);
}

void CFpgaCcdModel::DefaultWBGain(std::int32_t gains[3]) const
{
    // Follows the same choice as the matrix, so gains and matrix come from the same record.
    if (const FpgaColourDefaults* c = ColourOf())
        std::copy(c->wb, c->wb + 3, gains);
    else
        ZeroDefaultWBGain(gains);
}

// ---- transport slots ----

HRESULT CFpgaCcdModel::Trigger(std::uint16_t frames)
{
    const FpgaTrigger t = wiring_->trigger;
    // Models without a register trigger use the transport's own request.
    if (t == FpgaTrigger::None) return CEzusbCcd::Trigger(frames);
    Hold hold(*this);
    // A and Control10 share register 10; only Control13 uses 13.
    const std::uint16_t reg = t == FpgaTrigger::Control13 ? 13 : 10;
    // The register goes to 0 and rests before the new count, so the count is written from a
    // cleared state even if the same value was there before.
    Control(reg, 0);
    Wait(10);
    // Trigger(0) stops frames. On the Control models the clearing write above already did that; A
    // writes the zero a second time. With 0xFFFF both kinds write 0 and then 65535.
    if (t == FpgaTrigger::A || frames != 0) Control(reg, frames);
    return S_OK;
}

void CFpgaCcdModel::ApplyTriggerMode()
{
    // Mirrors the split in Trigger: the register-triggered models need the variant that also
    // clears the DMA.
    if (wiring_->trigger == FpgaTrigger::None) {
        CEzusbCcd::ApplyTriggerMode();
        return;
    }
    ApplyTriggerModeDmaClear();
}

int CFpgaCcdModel::QueryParam(int which)
{
    // A looks at the parameter asked for, whereas B answers 25 to each request.
    if (wiring_->query == FpgaQuery::A) return QueryParamCcdA(which);
    if (wiring_->query == FpgaQuery::B) return 25;
    // A nonzero record value likewise answers whatever is asked. Zero means not given, so the
    // transport's answer is used.
    if (constants_.member.queryParam != 0) return constants_.member.queryParam;
    return CEzusbCcd::QueryParam(which);
}

int CFpgaCcdModel::GetField()
{
    // The frame read asks on its own thread; the resolution step changes the index under the
    // command lock.
    Hold hold(*this);
    return GetFieldFor(constants_.pid, resolutionIndex);
}

// ---- helper slots ----

bool CFpgaCcdModel::OpenDevice()
{
    if (wiring_->open == FpgaOpen::CcdB) return OpenDeviceCcdB(false);
    // The member's open choice counts only when the row says Own; otherwise Family applies and
    // leads to the plain open with system init.
    const FpgaOwnOpen own = wiring_->open == FpgaOpen::Own ? constants_.member.open : FpgaOwnOpen::Family;
    // The colour arrangement follows the byte only where the two revisions differ in it (not
    // on the mono models, whose record leaves both at 0).
    const std::uint32_t* codes = constants_.member.revisionBayer;
    // Equal codes mean there is nothing to switch, so null is passed and the colour order set at
    // construction remains.
    if (own == FpgaOwnOpen::RevisionByte) return OpenDeviceCcdB(true, codes[0] != codes[1] ? codes : nullptr);
    // OpenOnly is the one choice on this path that leaves out the system init.
    const bool systemInit = own != FpgaOwnOpen::OpenOnly;
    {
        Hold hold(*this);
        // A second call on an open camera succeeds at once and does not repeat the AfterOpen step.
        if (IsOpen()) return true;
        if (!Open(systemInit)) {
            // Nothing stays claimed after a failed open, so the next call starts afresh.
            Close();
            return false;
        }
        SetOpenFlag(true);
    }
    // Runs after the hold is released. The result is then asked of the transport again, so a
    // camera that AfterOpen leaves closed is reported as not open.
    AfterOpen();
    return IsOpen();
}

bool CFpgaCcdModel::OpenDeviceCcdB(bool readRevision, const std::uint32_t* bayerByRevision)
{
    // The callback captures the arguments by reference, so it has to be run before this call
    // returns and must not be stored.
    return OpenDeviceDriverState([&] { TakeRevisionByte(readRevision, bayerByRevision); });
}

bool CFpgaCcdModel::OpenOnDemand(bool readRevision, const std::uint32_t* bayerByRevision)
{
    // Gives the on-demand open the same revision step as the full open, so both routes choose the
    // register form alike.
    return OpenDriverState([&] { TakeRevisionByte(readRevision, bayerByRevision); });
}

void CFpgaCcdModel::TakeRevisionByte(bool readRevision, const std::uint32_t* bayerByRevision)
{
    // Without a read, the form flag set at construction from the constants stays in force.
    if (!readRevision) return;
    // A failed read counts as 0: the older register form and its colour arrangement.
    firmwareRevision_ = Commands().ReadFirmwareRevision();
    // Exactly 1 selects the 5-byte form; a byte of 2 clears the flag just as 0 does.
    const bool one = firmwareRevision_ == 1;
    Commands().modelFlagByte_ = one ? 1 : 0;
    if (!bayerByRevision) return;
    // The array holds two codes: entry 0 for the older arrangement, entry 1 for revision 1.
    bayerOrder = bayerByRevision[one ? 1 : 0];
    // The pipeline's contexts were made with the code of construction.
    for (PLContext* ctx : {context8, context16})
        if (ctx) ctx->bayerOrder = bayerOrder;
}

std::int32_t CFpgaCcdModel::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                      HANDLE stopEvent, bool)
{
    // Both slots must be Own. Model 0x8311 qualifies, while 0x9520 has its own read but the
    // default grab and continues below.
    if (wiring_->read == FpgaRead::Own && wiring_->grab == FpgaGrab::Own)
        return ReadFieldFrame(node, width, height, stopEvent);
    if (!node || !node->buffer) return -1;
    // A failed load left the FPGA half-programmed: no frame comes that is worth reading.
    if (lastLoadFailed_.load()) return -1;
    if (wiring_->grab == FpgaGrab::InterlacedA || wiring_->grab == FpgaGrab::InterlacedB ||
        wiring_->grab == FpgaGrab::InterlacedC)
        return ReadFrameInterlaced(node, stopEvent);
    node->data = node->buffer;
    std::uint32_t bytes = constants_.frameBytes;
    // Read A stays at one byte a sample. The others double in a high-bit-depth format, so 1024 x
    // 768 grows from 786432 to 1572864 bytes. The node's format decides, not the current setting,
    // because the buffer belongs to that node.
    if (wiring_->read != FpgaRead::A && IsHighBitDepthCode(node->pixelFormat)) bytes *= 2;
    // The timeout is derived from the longest exposure the helper allows, not the current one, and
    // depends on whether frames come on a trigger.
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    return ReadFrameData(node->buffer, stopEvent, constants_.transferSize, bytes, timeout, 0, nullptr,
                         rawFrameBufferSize);
}

std::int32_t CFpgaCcdModel::ReadFrameInterlaced(FrameNode* node, HANDLE stopEvent)
{
    // Relies on ReadFrame having checked the node, its buffer and the load state; do not call it
    // without those checks.
    node->data = node->buffer;
    // Only the 12-bit model sends two bytes a sample, and only in a high-bit-depth format.
    const bool two = wiring_->grab == FpgaGrab::InterlacedC && IsHighBitDepthCode(node->pixelFormat);
    const std::uint32_t w = constants_.resolutions[0].width, h = constants_.resolutions[0].height;
    FieldRead read;
    // Looks up how the fields of this model make up a frame. A size it has no entry for ends the
    // read before a transfer is queued.
    if (!FieldReadFor(constants_.pid, w, h, two, &read)) return -1;
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    // The record travels with the read: every accepted transfer moves it on, a rejected one
    // sets it back to the first field, so the read's restart begins the frame afresh.
    return ReadFrameData(node->buffer, stopEvent, read.transferSize, read.frameLength, timeout, read.transferCount,
                         &read, rawFrameBufferSize);
}

bool CFpgaCcdModel::Grab(GrabState& state, std::uint32_t slot, void* context)
{
    // A null context marks a plain read without a field record, which the transport handles
    // itself.
    if (!context) return CEzusbCcd::Grab(state, slot, context);
    // The cast is unchecked: a context passed to this class must be a FieldRead, as both field
    // reads here supply.
    const bool ok = GrabTransfer(*static_cast<FieldRead*>(context), state, SlotBuffer(slot), state.bytesReturned[slot]);
    // The block number is printed counting from 1, hence the addition.
    if (!ok && TraceOn(PRIVFLAG_TRACE))
        PrintMessage("Grab: bad, nReaded = %u, nBytesReturned = %u", state.blocksDone + 1, state.bytesReturned[slot]);
    return ok;
}

void CFpgaCcdModel::PLModelHookA(bool)
{
    // Only the four-level models set this hook. Their speed rows differ by bit depth, so a change
    // of depth needs new line fields.
    if (!wiring_->bitDepthHook) return;
    Hold hold(*this);
    // Forced because the level stays the same while the row changes. On 805A at level 3, the row
    // moves between 212, 960, 134 and 912, 1660, 834.
    put_Speed(speedLevel, true);
    // Clearing the DMA comes after the reload, so that data queued under the previous depth is
    // dropped as well.
    Commands().bFX3DMAClear();
    Wait(30);
}

void CFpgaCcdModel::put_Speed(std::uint16_t level, bool force)
{
    // Speed slots A and B both take the two-level setter.
    if (wiring_->speed == FpgaSpeed::FourLevel)
        SetSpeedFourLevel(level, force);
    else
        SetSpeedCcdA(level, force);
}

void CFpgaCcdModel::SetSpeedCcdA(std::uint16_t level, bool force)
{
    // The two levels pick the pixel clock, which the next load writes: only the exposure
    // follows now.
    PutSpeedCcd(*this, level, force, [](std::uint16_t) {});
}

void CFpgaCcdModel::SetSpeedFourLevel(std::uint16_t level, bool force)
{
    // The whole reload is one group: an exposure from the grabber's auto exposure waits for
    // it rather than landing between the table and the latch.
    Hold hold(*this);
    // Models gated on open ignore the call while closed, and the new level is not stored. Once
    // open they reload even for an unchanged level; the others skip that unless forced.
    if (constants_.gateOnOpen) {
        if (!IsOpen()) return;
    } else if (!force && level == speedLevel) {
        return;
    }
    // Stored before the load, because LoadTiming and the exposure calculation below both read it.
    speedLevel = level;
    // The bound protects the row lookup: levels 0 to 3 have rows. Without a row the line fields
    // keep their previous values.
    if (level < 4 && constants_.levels) {
        const SpeedRow& r =
            HighBitDepthActive() ? constants_.levels->highBitDepth[level] : constants_.levels->eightBit[level];
        // Three fields change with the level; the remaining ones keep the values from the
        // constants.
        lines.lineBlank = r.lineBlank;
        lines.lineLength = r.lineLength;
        lines.pulseEnd = r.pulseEnd;
    }
    // Frames are stopped before the table is rewritten, and restarted at the end in video mode
    // only.
    Trigger(0);
    Wait(5);
    // The result is not tested here. RecordLoad keeps it, so ApplyResolution can fail the start
    // and the frame reads can refuse.
    LoadTiming();
    // Exposure is computed from the line fields and the speed level, so the old register values
    // would give a different time after the reload.
    ReapplyExposureAndGain();
    if (triggerMode_ == 0) Trigger(0xFFFF);
}

void CFpgaCcdModel::ReapplyExposureAndGain()
{
    Hold hold(*this);
    // The pipeline holds the current exposure and gain. Before it exists there is nothing to write
    // back, and only the notification is sent.
    if (PLContext* ctx = ActiveContext()) {
        const std::uint32_t x = ctx->RoundedExposureNow();
        // The shared copies are kept in step with the registers because SwitchStill falls back on
        // them when there is no active context.
        hardwareExposure = x;
        put_ExpoTime(x);
        NotifyParameterChanged();
        currentGain = ctx->GainNow();
        put_ExpoAGain(currentGain);
        NotifyParameterChanged();
    } else {
        NotifyParameterChanged();
    }
}

bool CFpgaCcdModel::RecordLoad(bool ok)
{
    if (!ok && TraceOn(PRIVFLAG_TRACE)) PrintMessage("LoadTiming, failed");
    // The flag describes the latest load: a later good load clears an earlier failure and lets the
    // frame reads work again.
    lastLoadFailed_.store(!ok);
    return ok;
}

bool CFpgaCcdModel::LoadIndex(IndexLoader load)
{
    Hold hold(*this);
    // Must be set before the loader runs, since the table walk picks its speed variant from it.
    CcdWalker().speedIndex = speedLevel;
    return RecordLoad(load(*this));
}

bool CFpgaCcdModel::ApplyResolutionTwo(unsigned index, const std::uint32_t* range, std::uint32_t rawWidth,
                                       std::uint32_t rawHeight, IndexLoader load)
{
    // Clamps the request to the last row: index 5 on a two-resolution model becomes 1. The count
    // must be at least 1, or the subtraction wraps.
    const unsigned i = std::min<unsigned>(index, constants_.resolutionCount - 1);
    Hold hold(*this);
    InitPipeLineStep1(i, constants_.resolutions[i].width, constants_.resolutions[i].height, range, rawWidth, rawHeight);
    // On failure the start command below is not sent, so a partly loaded FPGA is not set running.
    if (!LoadIndex(load)) return false;
    Wait(50);
    Commands().bSystemInit(3);
    return true;
}

bool CFpgaCcdModel::SwitchStill(bool toStill, IndexLoader load, const StillWriter& still)
{
    // Auto exposure on the grabber thread waits for the whole switch, so no exposure group
    // lands between a table and its start.
    Hold hold(*this);
    // A half-loaded FPGA must not be started: the still then reads nothing and says so.
    if (load && !LoadIndex(load)) return false;
    // Going back to video only needs the live exposure and gain written again, since the still
    // writer put its own values in the registers.
    if (!toStill) {
        ReapplyExposureAndGain();
    } else if (still) {
        // The walkers of a still writer that loads follow the helper's level too.
        CcdWalker().speedIndex = speedLevel;
        // These stored values are the fallback; an active pipeline context replaces both, so the
        // still uses what the preview shows now.
        std::uint32_t e = hardwareExposure.load();
        std::uint16_t g = currentGain.load();
        if (PLContext* ctx = ActiveContext()) {
            e = ctx->RoundedExposureNow();
            g = ctx->GainNow();
        }
        // Before any exposure or gain was set (no pipeline yet): the defaults.
        if (e == 0) e = exposureDefault;
        // Each value is defaulted separately, so a known exposure is kept even when the gain is
        // still zero.
        if (g == 0) g = gainDefault;
        // The still writer may load tables itself, so its result goes through the same failure
        // flag, and a failure also skips the start.
        if (!RecordLoad(still(e, g))) return false;
    }
    Wait(50);
    // Unlike the resolution paths, this one reports whether the start command was accepted.
    return Commands().bSystemInit(3) != FALSE;
}

bool CFpgaCcdModel::WriteStillFrame(const fpga::SecondRevisionLaws& laws, const char* name, unsigned index,
                                    std::uint32_t e, std::uint16_t g)
{
    Hold hold(*this);
    // Exposure and gain are worked out together before the first write, since the law may trade
    // one against the other; pass the resulting pair on unsplit.
    const fpga::StillFrame s = fpga::StillSecondRevision(laws, index, e, g, speedLevel);
    fpga::TraceStillFold(name, s.fold);
    WriteFrameExposure(s.exposure);
    // The gain goes out in the register form the calculation returned, not one read from the
    // transport flag here.
    WriteTiming(s.gain.form, s.gain.write);
    return true;
}

void CFpgaCcdModel::WriteTiming(fpga::Form form, const fpga::TimingWrite& w)
{
    // The caller chooses the form; it has to match what the firmware understands, as the flag set
    // at open records.
    if (form == fpga::Form::FiveByte)
        Commands().WriteRegisterEx(w.reg, w.value);
    else
        Commands().WriteRegister2Word(w.reg, w.value);
}

void CFpgaCcdModel::WritePeriods(const fpga::PeriodExposure& x, fpga::Form form)
{
    Hold hold(*this);
    // Whole frame periods go first, then the shutter position within a period. Without a whole
    // part that register is left untouched.
    if (x.hasWhole) WriteTiming(form, x.wholeWrite);
    WriteTiming(form, x.shutterWrite);
}

std::int32_t CFpgaCcdModel::ReadFieldFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, HANDLE stopEvent)
{
    if (!node || !node->buffer) return -1;
    if (lastLoadFailed_.load()) return -1;
    FieldRead read;
    // Unlike ReadFrameInterlaced, this uses the size passed in, so a still may differ from the
    // preview, and it reads one byte a sample.
    if (!FieldReadFor(constants_.pid, width, height, false, &read)) return -1;
    node->data = node->buffer;
    const std::uint32_t timeout = fpga::ReadTimeoutMs(get_TriggerMode() != 0, exposureMax);
    // The record is a local variable passed by address, so the read has to finish with it before
    // returning.
    return ReadFrameData(node->buffer, stopEvent, read.transferSize, read.frameLength, timeout, read.transferCount,
                         &read, rawFrameBufferSize);
}

void CFpgaCcdModel::SetExposureWith(const fpga::FrameLaw& law, std::uint32_t us)
{
    Hold hold(*this);
    // The law turns microseconds into register values using the current level and line fields, so
    // call this again after either changes.
    WriteFrameExposure(fpga::FrameLengthExposure(law, us, speedLevel, lines));
}

void CFpgaCcdModel::WriteFrameExposure(const fpga::FrameExposure& x)
{
    Hold hold(*this);
    // Delay, optional sub-line part and the two control registers are written first and the latch
    // pulse last. Keep the order, and keep it under one hold, so the latch does not act on a
    // half-written set.
    Commands().WriteRegisterEx(x.delay.reg, x.delay.value);
    if (x.hasSubLine) Commands().WriteRegisterEx(x.subLine.reg, x.subLine.value);
    Control(0, x.control0);
    Control(1, x.control1);
    Latch();
}

void CFpgaCcdModel::SetGainWith(const fpga::GainLaw& law, std::uint16_t percent)
{
    // The family writes its gain in the 5-byte form whatever the flag byte.
    const fpga::GainWrite g = fpga::GainWriteOf(law, percent, fpga::Form::FiveByte);
    // The percent value is converted by the law alone; the range limits of the helper are not
    // applied here.
    Commands().WriteRegisterEx(g.write.reg, g.write.value);
}

void CFpgaCcdModel::get_DefaultParams(ParameterSet* record)
{
    if (!record) return;
    const FpgaDefaults d = wiring_->defaults;
    // Defaults B, used by the four-level models, starts from 3; the other two start from 1.
    DefaultParamsWith(record, d == FpgaDefaults::B ? 3 : 1, 0);
    std::uint32_t flags = 0;
    // The settings are treated as raw bytes, so the word at offset 116 is copied out and back
    // rather than accessed through a cast pointer that might be misaligned.
    std::memcpy(&flags, record->settings + 116, 4);
    // Replaces bits 16 to 19 and leaves the rest. With 0x00123456 the Ccd defaults give
    // 0x00193456, and the others give 0x00103456.
    flags = (flags & ~0xF0000u) | ((d == FpgaDefaults::Ccd ? 9u : 0u) << 16);
    std::memcpy(record->settings + 116, &flags, 4);
}

namespace {
// The simulated camera knows these models from the library's load on.
const bool kFpgaCcdSimProfilesRegistered = (usbdev::RegisterFpgaCcdSimProfiles(), true);
} // namespace
