/*
 * Turns the geometry record of the live picture into displayed sizes and converts rectangles
 * between displayed and sensor orientation. The size functions read the shared LiveGeometry
 * record, so they are right only once the current frame has filled it, and they give zero after a
 * reset. The two rectangle functions take the record and the mirror flags as arguments and touch
 * no shared state. RoiFromSelection yields whole-sensor coordinates, while MapSensorRectWith stays
 * within the region of interest and leaves its offset to the caller.
 */
#include "view/LiveGeometry.h"

#include <utility>

LiveGeometryRecord LiveGeometry;
bool CameraRoiSupported = false;

void ResetLiveGeometry() { LiveGeometry = LiveGeometryRecord{}; }

int SaneBinningDivisor(int option23)
{
    // Only the low four bits count as the divisor, so the result lies in 1 to 15: 0x83 gives 3,
    // and 0x40 gives 0, which becomes 1.
    const int d = option23 & 0xF;
    return d > 0 ? d : 1;
}

int SaneRotation(int degrees) { return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0; }

namespace {
bool QuarterTurn() { return LiveGeometry.rotation == 90 || LiveGeometry.rotation == 270; }

int EvenQuotient(int value)
{
    // The division comes first and the evening second: 1923 with divisor 2 gives 961, then 960.
    const int q = value / SaneBinningDivisor(LiveGeometry.binning);
    return (q & 1) ? q - 1 : q;
}

int SourceWidth() { return LiveGeometry.roiActive ? LiveGeometry.roiWidth : LiveGeometry.videoWidth; }
int SourceHeight() { return LiveGeometry.roiActive ? LiveGeometry.roiHeight : LiveGeometry.videoHeight; }
} // namespace

// A quarter turn swaps the sides, so a 1920 x 1080 source turned by 90 is 1080 wide and 1920 high.
int LiveFrameWidth() { return EvenQuotient(QuarterTurn() ? SourceHeight() : SourceWidth()); }
int LiveFrameHeight() { return EvenQuotient(QuarterTurn() ? SourceWidth() : SourceHeight()); }
// The zoom is applied after the evening, so a scaled size may be odd: 1000 at 1/3 gives 333.
int LiveScaledWidth() { return MulDiv(LiveFrameWidth(), LiveGeometry.zoomNumerator, LiveGeometry.zoomDenominator); }
int LiveScaledHeight() { return MulDiv(LiveFrameHeight(), LiveGeometry.zoomNumerator, LiveGeometry.zoomDenominator); }

bool RoiFromSelection(const LiveGeometryRecord& g, const float selection[4], bool hflip, bool vflip, RECT& out)
{
    // The low edge goes down to an even number, the length is truncated, and the high edge goes up
    // to even. From 101.7 to 301 gives 100 and, with 100 + 199 = 299, 300.
    auto edges = [](float lo, float hi, int& a, int& b) {
        a = static_cast<int>(lo);
        if (a & 1) --a;
        b = a + static_cast<int>(hi - lo);
        if (b & 1) ++b;
    };
    int l, r, t, b;
    edges(selection[0], selection[2], l, r);
    edges(selection[1], selection[3], t, b);
    // The test follows the rounding, so 34 is the smallest size accepted. On failure `out` is left
    // untouched.
    if (r - l <= 32 || b - t <= 32) return false;
    const int W = g.roiActive ? g.roiWidth : g.videoWidth;
    const int H = g.roiActive ? g.roiHeight : g.videoHeight;
    RECT s{l, t, r, b};
    switch (g.rotation) {
    case 90:
        // Displayed x runs against sensor y here. With H = 1080, left 100, top 200, right 300,
        // bottom 600 becomes 200, 780, 600, 980.
        s = RECT{t, H - r, b, H - l};
        break;
    case 180:
        s = RECT{W - r, H - b, W - l, H - t};
        break;
    case 270:
        s = RECT{W - b, l, W - t, r};
        break;
    default:
        break;
    }
    if (g.roiActive) {
        // The offset is counted in the mirrored picture, because the mirroring below works on the
        // full video size. With video width 1920, region width 800 and roiX 100, dx is 1020; the
        // region's 0 to 800 becomes 1020 to 1820 and mirrors to 100 to 900.
        const int dx = hflip ? g.videoWidth - g.roiWidth - g.roiX : g.roiX;
        const int dy = vflip ? g.videoHeight - g.roiHeight - g.roiY : g.roiY;
        s.left += dx, s.right += dx, s.top += dy, s.bottom += dy;
    }
    if (hflip) s = RECT{g.videoWidth - s.right, s.top, g.videoWidth - s.left, s.bottom};
    if (vflip) s = RECT{s.left, g.videoHeight - s.bottom, s.right, g.videoHeight - s.top};
    out = s;
    return true;
}

FloatRect MapSensorRectWith(const LiveGeometryRecord& g, FloatRect in, bool toSensor, bool hflip, bool vflip,
                            int rotation)
{
    rotation = SaneRotation(rotation);
    if (!hflip && !vflip && rotation == 0) return in;
    const float W = static_cast<float>(g.roiActive ? g.roiWidth : g.videoWidth);
    const float H = static_cast<float>(g.roiActive ? g.roiHeight : g.videoHeight);
    float R = rotation == 90 ? H : W;
    // A quarter turn the geometry does not know yet: the stored size is still unturned.
    if (g.rotation == 0 || g.rotation == 180) R = rotation == 90 ? W : H;
    auto mirror = [&](FloatRect r) {
        if (hflip) r = FloatRect{W - r.right, r.top, W - r.left, r.bottom};
        if (vflip) r = FloatRect{r.left, H - r.bottom, r.right, H - r.top};
        return r;
    };
    auto turnBack = [&](FloatRect r, int deg) { // displayed -> sensor
        switch (deg) {
        case 90:
            return FloatRect{r.top, R - r.right, r.bottom, R - r.left};
        case 180:
            return FloatRect{W - r.right, H - r.bottom, W - r.left, H - r.top};
        case 270:
            return FloatRect{R - r.bottom, r.left, R - r.top, r.right};
        default:
            return r;
        }
    };
    // Turn and mirror do not commute in general, so the way back must apply them in the opposite
    // order: turn then mirror towards the sensor, mirror then turn towards the display.
    if (toSensor) return mirror(turnBack(in, rotation));
    // Sensor -> displayed: the inverse turn of the one undone above.
    return turnBack(mirror(in), rotation == 90 ? 270 : rotation == 270 ? 90 : rotation);
}
