/*
 * Turns two cooled cameras' records into uncooled ones and supplies their bring-up. The copied
 * record still carries the source's bring-up variant and timing table, and the bring-up method
 * reads its probe code and frame from that variant. Readout registers come before the speed, and
 * the free run starts last.
 */
#include "ccd/Model108C.h"

#include "ccd/Model103A.h"

namespace ccd {

namespace {

const double kMatrix108C[9] = {1.482061,  -0.408437, -0.073624, -0.279408, 1.628065,
                               -0.348657, 0.084935,  -0.713408, 1.628473};
const std::int32_t kWBGain108C[3] = {403, 256, 406};
const double kMatrix1090[9] = {1.311287,  -0.215634, -0.095654, -0.162542, 1.447521,
                               -0.284978, 0.030500,  -0.364090, 1.333590};
const std::int32_t kWBGain1090[3] = {425, 256, 474};

// The cooled camera's record on the same sensor without fan, cooler and temperature, with
// this pair's limits, laws and colour.
SonyCcdConstants Uncooled(const SonyCcdConstants& cooled, const char* name, const double* matrix,
                          const std::int32_t* gains)
{
    SonyCcdConstants c = cooled;
    c.name = name;
    // The source is a cooled record, so this, the cooled flag and the default fan must all be
    // cleared.
    c.maxFan = 0;
    c.gainMax = 4500;
    c.exposureMax = 1000000000;
    c.colourMatrix = matrix;
    c.wbGains = gains;
    c.exposureLaw = {53.846, 1000000000u};
    c.gain = {1.45, 0x105};
    c.open = OpenBody::Family;
    c.triggerMode = TriggerModeBody::Short;
    c.cooled = false;
    c.defaultsFan = 0;
    return c;
}

} // namespace

const SonyCcdConstants& Constants108C()
{
    static const SonyCcdConstants k = Uncooled(Constants101D(), "AfeCcd11", kMatrix108C, kWBGain108C);
    return k;
}

const SonyCcdConstants& Constants1090()
{
    static const SonyCcdConstants k = Uncooled(Constants1021(), "AfeCcd12", kMatrix1090, kWBGain1090);
    return k;
}

} // namespace ccd

using namespace ccd;

bool CSonyCcdAfe11::InitFrontEnd()
{
    Hold hold(*this);
    // Taken before the wait, so the 100 ms count in any time measured from it.
    const DWORD start = GetTickCount();
    // Variant E for 0x108C and G for 0x1090, both inherited through the copy.
    const BringUp v = Constants().bringUp;
    Wait(100);
    const ProbeCode p = ProbeOf(v);
    if (!ProbeAd9928(p.reg, p.code, false, start)) return false;
    W(0x1200, 1);
    W(0x000, 20);
    W(0x5000, HighBitDepthTransfer() ? 1 : 0);
    // Any other index skips the readout registers but still sets the speed and reports success.
    if (resIndex == 0 || resIndex == 1) {
        LoadTable(Constants().vtiming[0]->data(), 16);
        // The full sensor at both indices; the camera halves it.
        WriteFrame(FrameOf(v));
        W(0x2800, static_cast<std::uint32_t>(resIndex));
        if (resIndex == 1) W(0x2900, 0);
    }
    put_Speed(speedLevel, true);
    // Outside mode 0 no free run is started here.
    if (triggerMode_ == 0) Trigger(0xFFFF);
    return true;
}
