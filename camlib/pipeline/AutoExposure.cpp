/*
 * Steers exposure and gain so that the mean brightness of the metering window approaches aeTarget.
 * AutoExposure measures a frame, corrects settings that are out of range, and on every third frame
 * that gets that far takes one step of a state machine kept in aeStatus. States 1 and 2 work with
 * reference points 0 and 1, first one point and then a pair around the target; states 3 and 4 do
 * the same with points 2 and 3, moving gain at a fixed exposure. AeConditionChanged decides
 * whether the points still fit the scene, AeRestart begins again when they don't, and AeNextStep
 * computes the next values. The points and settings are shared state, worked on under aeMutex.
 */
#include "pipeline/AutoExposure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "pipeline/PipelineContext.h"
#include "pipeline/Statistics.h"
#include "services/LibraryEntry.h"

namespace {

constexpr std::uint32_t kAeTrace = 0x300;

// Both bits of the mask must be set; one alone keeps these traces quiet.
bool AeTraceOn() { return (GetPrivateFlags() & kAeTrace) == kAeTrace; }

std::uint32_t AeClampU32(long long v)
{
    if (v < 0) return 0;
    if (v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint16_t AeClampU16(long long v)
{
    if (v < 0) return 0;
    if (v > 0xFFFF) return 0xFFFF;
    return static_cast<std::uint16_t>(v);
}

// Interpolation between two reference points toward the target (integer arithmetic).
long long AeInterpolate(long long y0, long long y1, int target, int bri0, int bri1)
{
    // Two points of equal brightness give no slope, and the division below would be by zero.
    // Otherwise, with values 1000 and 2000 at brightness 80 and 160, a target of 120 gives 2000 +
    // (-40 * 1000) / 80 = 1500.
    if (bri1 == bri0) return y1;
    return y1 + static_cast<long long>(target - bri1) * (y1 - y0) / (bri1 - bri0);
}

bool AeRatioAbove5(double lower, double upper)
{
    // A zero lower value has no ratio, so any positive upper value counts as more than five times
    // as large.
    if (lower <= 0) return upper > 0;
    return upper / lower > 5;
}

} // namespace

std::uint32_t PLContext::RoundedExposureNow()
{
    std::lock_guard lock(aeMutex);
    return PL_RoundExposureToHz(this, settings.exposure);
}

bool PL_AntiFlickerActive(const PLContext* c)
{
    if (!c || !c->antiFlicker) return false;
    // While automatic exposure is enabled, the grid applies only if PRIVFLAG_HZ_WITH_AE is set.
    // PL_RoundExposureToHz tests the same conditions, so the two must be changed together.
    if (!((GetPrivateFlags() & PRIVFLAG_HZ_WITH_AE) || !c->settings.aeEnable)) return false;
    return c->settings.hzMode == 0 || c->settings.hzMode == 1;
}

// Rounds to the nearest multiple of the flicker period, or returns t unchanged when anti-flicker
// is not in effect. The result is at least one period even for tiny inputs, so callers pass 1 to
// ask for the period itself.
std::uint32_t PL_RoundExposureToHz(const PLContext* c, std::uint32_t t)
{
    if (!c || !c->antiFlicker) return t;
    if (!(GetPrivateFlags() & PRIVFLAG_HZ_WITH_AE) && c->settings.aeEnable) return t;
    const std::uint64_t maxExposure = c->exposureRange[1];
    const std::uint64_t v = t;
    if (c->settings.hzMode == 0) {
        // The period is 25000/3, kept as a fraction so that multiples don't drift. For t = 20000,
        // 60000 / 25000 is 2 with remainder 10000, below half, so the result is 50000 / 3 = 16666.
        std::uint64_t n = (3 * v) / 25000 + (((3 * v) % 25000) >= 12500 ? 1 : 0);
        if (n == 0) return 8333;
        if (n * 25000 / 3 > maxExposure) --n;
        return static_cast<std::uint32_t>(n * 25000 / 3);
    }
    if (c->settings.hzMode == 1) {
        std::uint64_t n = v / 10000 + ((v % 10000) >= 5000 ? 1 : 0);
        if (n == 0) return 10000;
        // Rounding up can pass the range maximum, and one period less undoes that: 25000 rounds to
        // 30000, but with a maximum of 28000 it becomes 20000.
        if (n * 10000 > maxExposure) --n;
        return static_cast<std::uint32_t>(n * 10000);
    }
    return t;
}

// Computes the next settings from the reference points without changing any state. Policy 0 moves
// exposure only and policy 2 gain only. Policy 1 prefers exposure and raises gain once exposure is
// at its upper limit; policy 3 prefers gain and raises exposure once gain is at its maximum.
// Either output pointer may be null.
void PLContext::AeNextStep(std::uint32_t* newExposure, std::uint16_t* newGain, std::uint8_t policy)
{
    const int T = settings.aeTarget;
    const std::uint16_t gmin = aeGainLimit[0], gmax = aeGainLimit[1];
    // The limits are put on the same grid as the exposures, which is what lets the equality tests
    // against L and H below succeed.
    const std::uint32_t L = PL_RoundExposureToHz(this, aeExposureLimit[0]);
    const std::uint32_t H = PL_RoundExposureToHz(this, aeExposureLimit[1]);
    const bool flicker = PL_AntiFlickerActive(this);
    // One flicker period, or 1 when anti-flicker is off, so the nudges below still move by one
    // unit.
    const long long period = PL_RoundExposureToHz(this, 1);
    long long e = settings.exposure, g = settings.gain;

    const long long exp0 = aeRefExpTime[0], exp1 = aeRefExpTime[1];
    const long long g0 = aeRefGain[0], g1 = aeRefGain[1];
    switch (aeStatus) {
    case 1: {
        // With one point, brightness is taken as proportional to the setting: target 120 over a
        // measured 60 gives 2, doubling exposure or gain. The factor is held between 0.1 and 10 so
        // that one poor reading can't throw the settings too far.
        double x = static_cast<double>(T) / (aeRefBri[0] ? aeRefBri[0] : 1);
        x = x < 0.1 ? 0.1 : (x > 10 ? 10 : x);
        if (x > 1) {
            if (policy == 0) {
                e = static_cast<long long>(exp0 * x);
            } else if (policy == 1) {
                if (exp0 == H) {
                    e = exp0;
                    g = static_cast<long long>(g0 * x);
                } else {
                    e = PL_RoundExposureToHz(this, AeClampU32(static_cast<long long>(exp0 * x)));
                    // A small correction can round back to the old exposure and stall. With a
                    // period of 10000, 10000 * 1.2 rounds to 10000 again, so a whole period is
                    // added.
                    if (flicker && e == exp0) e += period;
                    g = gmin;
                }
            } else if (policy == 2) {
                g = static_cast<long long>(g0 * x);
            } else {
                if (g0 == gmax) {
                    e = static_cast<long long>(exp0 * x);
                    g = g0;
                } else {
                    e = L;
                    g = static_cast<long long>(g0 * x);
                }
            }
        } else {
            if (policy == 0) {
                e = static_cast<long long>(exp0 * x);
            } else if (policy == 1) {
                // Dimming undoes the brightening order: gain comes down to its minimum first, and
                // only then is exposure shortened.
                if (g0 == gmin) {
                    e = PL_RoundExposureToHz(this, AeClampU32(static_cast<long long>(exp0 * x)));
                    if (flicker && e == exp0) e -= period;
                    g = gmin;
                } else {
                    e = PL_RoundExposureToHz(this, AeClampU32(exp0));
                    g = static_cast<long long>(g0 * x);
                }
            } else if (policy == 2) {
                g = static_cast<long long>(g0 * x);
            } else {
                // Here too the dimming order is reversed: exposure goes down to L before gain is
                // reduced.
                if (exp0 == L) {
                    g = static_cast<long long>(g0 * x);
                    e = exp0;
                } else {
                    g = g0;
                    e = static_cast<long long>(exp0 * x);
                }
            }
        }
        break;
    }
    case 2: {
        // A bright point above 230 is not used for proportional interpolation. Exposure goes a
        // quarter of the way up from the dark point (1000 and 5000 give 2000), and gain goes to
        // the middle.
        const bool overBright = aeRefBri[1] > 230;
        const auto interpExp = [&](long long y0, long long y1) {
            return overBright ? y0 + (y1 - y0) / 4 : AeInterpolate(y0, y1, T, aeRefBri[0], aeRefBri[1]);
        };
        const auto interpGain = [&](long long y0, long long y1) {
            return overBright ? (y0 + y1) / 2 : AeInterpolate(y0, y1, T, aeRefBri[0], aeRefBri[1]);
        };
        if (policy == 0) {
            e = interpExp(exp0, exp1);
        } else if (policy == 1) {
            if (exp0 == H) {
                e = exp0;
                g = interpGain(g0, g1);
            } else {
                e = PL_RoundExposureToHz(this, AeClampU32(interpExp(exp0, exp1)));
                g = gmin;
                // When the two exposures are no more than one period apart, no grid value lies
                // between them. Staying on the darker one lets AutoExposure enter state 3 and make
                // up the rest with gain.
                if (flicker && period >= exp1 - exp0)
                    e = exp0;
                else if (e == exp0)
                    e = exp0 + period;
                else if (e == exp1)
                    e = exp1 - period;
            }
        } else if (policy == 2) {
            g = interpGain(g0, g1);
        } else {
            if (g0 == gmax) {
                g = g0;
                e = interpExp(exp0, exp1);
            } else {
                g = interpGain(g0, g1);
                e = L;
            }
        }
        break;
    }
    case 3: {
        // Exposure stays at the darker grid value and only gain is scaled: target 120 over a
        // measured 80 turns gain 100 into 150.
        e = aeRefExpTime[2];
        double x = static_cast<double>(T) / (aeRefBri[2] ? aeRefBri[2] : 1);
        if (x > 10) x = 10;
        g = static_cast<long long>(x * aeRefGain[2]);
        break;
    }
    case 4:
        e = aeRefExpTime[2];
        g = aeRefBri[3] > 230 ? (static_cast<long long>(aeRefGain[2]) + aeRefGain[3]) / 2
                              : AeInterpolate(aeRefGain[2], aeRefGain[3], T, aeRefBri[2], aeRefBri[3]);
        break;
    default:
        break;
    }
    std::uint32_t ue = AeClampU32(e);
    if (policy != 2) ue = PL_RoundExposureToHz(this, ue);
    if (newExposure) *newExposure = ue;
    if (newGain) *newGain = AeClampU16(g);
}

// Tells whether the stored points no longer describe the scene, so that the search must restart.
// The tolerance is wider with anti-flicker, 4 instead of 2.
bool PLContext::AeConditionChanged(int B, std::uint8_t policy)
{
    const int T = settings.aeTarget;
    const int d = PL_AntiFlickerActive(this) ? 4 : 2;
    // With one point, brightness may move toward the target or past it, but not further away. For
    // target 120, reference 100 and tolerance 2, a reading of 98 is accepted and 97 counts as a
    // change.
    const auto single = [&](int ref) { return T < ref ? B > ref + d : B < ref - d; };
    const auto bracket = [&](int lo, int hi, double quantityLow, double quantityHigh, bool inverted) {
        // A pair is usable only while its points still enclose the target and the current reading,
        // give or take the tolerance.
        if (aeRefBri[hi] < T - d || aeRefBri[lo] > T + d || B < aeRefBri[lo] - d || B > aeRefBri[hi] + d) return true;
        if (inverted) return true;
        if (B != aeAnchorBri) {
            const double remaining = std::abs(B - T);
            if (remaining == 0) return false;
            // Progress since the last step must be at least a tenth of what remains. For target
            // 120 and anchor 100, a reading of 101 gives 1/19 and restarts, while 102 gives 2/18
            // and carries on.
            return std::abs(B - aeAnchorBri) / remaining < 0.1;
        }
        // With brightness unchanged since the last step, the search restarts if the picture is
        // very bright or the pair's settings are more than five times apart.
        return B > 230 || AeRatioAbove5(quantityLow, quantityHigh);
    };
    switch (aeStatus) {
    case 1:
        return single(aeRefBri[0]);
    case 2: {
        const double e0 = aeRefExpTime[0], e1 = aeRefExpTime[1], g0 = aeRefGain[0], g1 = aeRefGain[1];
        // Inverted means that the brighter point has the smaller setting, which contradicts a
        // steady scene. The policy decides which quantity is compared and whose span goes into the
        // ratio test.
        bool inverted = false;
        double ql = e0, qh = e1;
        switch (policy) {
        case 0:
            inverted = e1 < e0;
            break;
        case 1:
            inverted = (g0 == g1 && e1 < e0) || g1 < g0;
            if (!(e0 < e1)) ql = g0, qh = g1;
            break;
        case 2:
            inverted = g1 < g0;
            ql = g0, qh = g1;
            break;
        default:
            inverted = (e0 == e1 && g1 < g0) || e1 < e0;
            if (g0 < g1) ql = g0, qh = g1;
            break;
        }
        return bracket(0, 1, ql, qh, inverted);
    }
    case 3:
        return single(aeRefBri[2]);
    case 4:
        return bracket(2, 3, aeRefGain[2], aeRefGain[3], false);
    default:
        return false;
    }
}

// Begins a new search from the current reading. A true result means that exposure and gain were
// written directly and the caller must end its step. A false result means that point 0 was set,
// the state is 1 and the proposed values are in the output pointers, still to be applied. The
// caller holds aeMutex.
bool PLContext::AeRestart(int B, std::uint8_t policy, std::uint32_t* newExposure, std::uint16_t* newGain)
{
    const bool moveExp = policy != 2, moveGain = policy != 0;
    const std::uint16_t gmin = aeGainLimit[0], gmax = aeGainLimit[1];
    const std::uint32_t L = PL_RoundExposureToHz(this, aeExposureLimit[0]);
    const std::uint32_t H = PL_RoundExposureToHz(this, aeExposureLimit[1]);
    if (B > 230) {
        if (moveExp) settings.exposure = L;
        if (moveGain) settings.gain = gmin;
        aeStatus = 0;
        return true;
    }
    if (policy == 1 && settings.gain != gmin && settings.exposure < H) {
        // Trades surplus gain for exposure while keeping their product: gain 200 at 10000 with a
        // minimum of 100 becomes gain 100 at 20000. Adding half of gmin rounds to nearest.
        const std::uint64_t q =
            gmin ? (static_cast<std::uint64_t>(settings.gain) * settings.exposure + gmin / 2) / gmin : 0;
        settings.exposure = PL_RoundExposureToHz(this, q > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(q));
        settings.gain = gmin;
        return true;
    }
    if (policy == 3 && settings.exposure != L && settings.gain < gmax) {
        // The opposite trade: exposure 40000 cut to L = 10000 turns gain 100 into 400. A result
        // above gmax is brought back by the range check on a later frame.
        settings.gain =
            L ? AeClampU16(static_cast<long long>(static_cast<double>(settings.gain) * settings.exposure / L))
              : settings.gain;
        settings.exposure = L;
        return true;
    }
    aeRefBri[0] = B;
    aeRefExpTime[0] = settings.exposure;
    aeRefGain[0] = settings.gain;
    aeStatus = 1;
    AeNextStep(newExposure, newGain, policy);
    return false;
}

void PLContext::AutoExposure(const void* frame, const RECT* region, int summed)
{
    if (!frame) return;
    // Brightness of the AE window, in the frame's own coordinates.
    RECT window = Window(aeRect);
    int width = processedWidth, height = processedHeight;
    int rawWidth = frameWidth, rawHeight = frameHeight;
    if (region) {
        // The frame holds only this region, so a window reaching outside it can't be measured and
        // the frame is skipped. Otherwise the window is shifted to the region's origin: left edge
        // 40 in a region starting at 32 becomes 8.
        if (window.left < region->left || window.top < region->top || window.right > region->right ||
            window.bottom > region->bottom)
            return;
        window.left -= region->left;
        window.right -= region->left;
        window.top -= region->top;
        window.bottom -= region->top;
        width = rawWidth = region->right - region->left;
        height = rawHeight = region->bottom - region->top;
    }
    int B;
    switch (pixelFormat) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        B = sampleBits == 8 ? GetAverageIntensityByte(width, height, &window, maxBitDepth, onCameraIsp != 0,
                                                      static_cast<const std::uint8_t*>(frame))
                            : GetAverageIntensityUshort(width, height, &window, sampleBits, onCameraIsp != 0,
                                                        static_cast<const std::uint16_t*>(frame));
        break;
    case 6:
    case 11:
        B = GetAverageIntensityYuv(rawWidth, rawHeight, &window, static_cast<const std::uint8_t*>(frame), yTable,
                                   onCameraIsp != 0, pixelFormat, maxBitDepth);
        break;
    case 9:
    case 10:
        B = GetAverageIntensityScaled(rawWidth, rawHeight, &window, static_cast<const std::uint8_t*>(frame));
        break;
    default:
        return;
    }
    // No brightness was obtained, so the settings and the state stay as they are.
    if (B == -1) return;
    // Summed samples saturate at the picture's top as the delivered picture does.
    if (summed > 1) B = std::min(255, B * summed);

    // The measurement above runs outside the lock; from here on, the settings and reference points
    // are read and changed together.
    std::lock_guard lock(aeMutex);
    const std::uint8_t p = settings.aePolicy;
    const bool moveExp = p != 2, moveGain = p != 0;
    const int T = settings.aeTarget;
    const std::uint16_t gmin = aeGainLimit[0], gmax = aeGainLimit[1];
    const std::uint32_t L = PL_RoundExposureToHz(this, aeExposureLimit[0]);
    const std::uint32_t H = PL_RoundExposureToHz(this, aeExposureLimit[1]);
    // These are references into settings, so an assignment takes effect at once, even where the
    // function returns early.
    std::uint32_t& exposure = settings.exposure;
    std::uint16_t& gain = settings.gain;

    if (B > 230) {
        if (AeTraceOn()) PrintMessage("ae, over exposure, nBri = %d, aeStatus = %d", B, aeStatus);
        // An overexposed picture with no bracket yet drops straight to the minimum settings,
        // without waiting for the third frame. In the later states the bracket is used instead.
        if (aeStatus == 0 || (aeStatus == 1 && aeRefBri[0] > 230)) {
            if (moveExp) exposure = L;
            if (moveGain) gain = gmin;
            return;
        }
    }
    if (PL_AntiFlickerActive(this) && moveExp) {
        const std::uint32_t rounded = PL_RoundExposureToHz(this, exposure);
        // An exposure 10 or more away from the grid is snapped to it, so with a period of 10000,
        // 20500 becomes 20000 and 20005 is left alone. The state is cleared because the points
        // were taken with other settings.
        if (std::llabs(static_cast<long long>(rounded) - exposure) >= 10) {
            exposure = rounded;
            aeStatus = 0;
            return;
        }
    }
    if (moveExp && (exposure < L || exposure > H)) {
        exposure = exposure < L ? L : H;
        aeStatus = 0;
        return;
    }
    if (moveGain && (gain < gmin || gain > gmax)) {
        gain = gain < gmin ? gmin : gmax;
        aeStatus = 0;
        return;
    }
    // A black picture counts as 1, which keeps the brightness ratios finite.
    if (B == 0) B = 1;
    // Only frames that needed no correction above are counted. Stepping on every third one leaves
    // frames in between for a new setting to show.
    if (++aeFrameCounter % 3 != 0) return;
    // Within 4 of the target nothing moves: for target 120 that is 116 to 124. The points are
    // dropped, so a later deviation starts a new search.
    if (std::abs(B - T) <= 4) {
        aeStatus = 0;
        if (AeTraceOn()) PrintMessage("ae, stable now: %d", B);
        return;
    }
    if (AeTraceOn()) {
        PrintMessage(
            "ae, nBri = %d, aeStatus = %d, aeRefBri[0] = %d, aeRefBri[1] = %d, aeRefBri[2] = %d, aeRefBri[3] = %d", B,
            aeStatus, aeRefBri[0], aeRefBri[1], aeRefBri[2], aeRefBri[3]);
        PrintMessage("ae, nBri = %d, aeStatus = %d, aeRefExpTime[0] = %d, aeRefExpTime[1] = %d, aeRefExpTime[2] = %d, "
                     "aeRefExpTime[3] = %d",
                     B, aeStatus, static_cast<int>(aeRefExpTime[0]), static_cast<int>(aeRefExpTime[1]),
                     static_cast<int>(aeRefExpTime[2]), static_cast<int>(aeRefExpTime[3]));
        PrintMessage(
            "ae, nBri = %d, aeStatus = %d, aeRefGain[0] = %d, aeRefGain[1] = %d, aeRefGain[2] = %d, aeRefGain[3] = %d",
            B, aeStatus, aeRefGain[0], aeRefGain[1], aeRefGain[2], aeRefGain[3]);
    }

    const auto setPoint = [&](int k) {
        aeRefBri[k] = B;
        aeRefExpTime[k] = exposure;
        aeRefGain[k] = gain;
    };
    const auto copyPoint = [&](int to, int from) {
        aeRefBri[to] = aeRefBri[from];
        aeRefExpTime[to] = aeRefExpTime[from];
        aeRefGain[to] = aeRefGain[from];
    };
    std::uint32_t newExposure = exposure;
    std::uint16_t newGain = gain;
    bool compute = true;
    std::uint8_t policy = p;
    const auto restart = [&](std::uint8_t withPolicy) -> bool {
        // true: the restart set exposure and gain itself and the step ends.
        return AeRestart(B, withPolicy, &newExposure, &newGain);
    };

    switch (aeStatus) {
    case 0:
        // Before the first point is taken, surplus gain is traded for exposure at a constant
        // product, as in AeRestart. The state stays 0, and a later frame measures the result.
        if (p == 1 && gain != gmin && exposure < H) {
            const std::uint64_t q = gmin ? (static_cast<std::uint64_t>(gain) * exposure + gmin / 2) / gmin : 0;
            exposure = PL_RoundExposureToHz(this, q > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(q));
            gain = gmin;
            return;
        }
        if (p == 3 && exposure != L && gain < gmax) {
            gain = L ? AeClampU16(static_cast<long long>(static_cast<double>(gain) * exposure / L)) : gain;
            exposure = L;
            return;
        }
        setPoint(0);
        aeStatus = 1;
        break;
    case 1:
        if (AeConditionChanged(B, p)) {
            if (AeTraceOn()) PrintMessage("ae, condition changed from 1: %d", B);
            if (restart(p)) return;
            // The restart has already run AeNextStep, so only applying the values is left.
            compute = false;
            break;
        } else {
            // Looks only at what the policy may move. Two readings taken with identical settings
            // can't form a bracket.
            bool unchanged;
            if (p == 0)
                unchanged = exposure == aeRefExpTime[0];
            else if (p == 2)
                unchanged = gain == aeRefGain[0];
            else
                unchanged = exposure == aeRefExpTime[0] && gain == aeRefGain[0];
            if (B < T && T < aeRefBri[0] && !unchanged) {
                // The target was crossed from above. The bright point must be moved to 1 before
                // the current reading overwrites 0, because point 0 is the dark end of the pair.
                copyPoint(1, 0);
                aeStatus = 2;
                aeAnchorBri = B;
                setPoint(0);
            } else if (aeRefBri[0] < T && T <= B && !unchanged) {
                // Crossed from below: with target 120, point 0 at brightness 60 and exposure
                // 10000, and now 140 at 20000, the next interpolated exposure is 17500 before any
                // rounding.
                setPoint(1);
                aeStatus = 2;
                aeAnchorBri = B;
            } else {
                // Still on the same side of the target, so the single point follows the current
                // reading and scaling continues from there.
                setPoint(0);
            }
        }
        break;
    case 2:
        if (AeConditionChanged(B, p)) {
            if (AeTraceOn()) PrintMessage("ae, condition changed from 2: %d", B);
            if (restart(p)) return;
            compute = false;
            break;
        }
        // Replaces the end on the reading's own side of the target, which narrows the bracket.
        setPoint(B < T ? 0 : 1);
        aeAnchorBri = B;
        // The exposures are adjacent grid values and the darker one is in use, so exposure can't
        // get closer. It is frozen in point 2, and gain covers the remaining difference from its
        // minimum.
        if (PL_AntiFlickerActive(this) && p == 1 &&
            static_cast<long long>(aeRefExpTime[1]) - aeRefExpTime[0] == PL_RoundExposureToHz(this, 1) &&
            aeRefExpTime[0] == exposure) {
            aeStatus = 3;
            aeRefBri[2] = B;
            aeRefExpTime[2] = aeRefExpTime[0];
            aeRefGain[2] = gmin;
        }
        break;
    case 3:
        if (p != 1) return;
        policy = 1;
        if (AeConditionChanged(B, 1)) {
            if (AeTraceOn()) PrintMessage("ae, condition changed from 3: %d", B);
            if (restart(1)) return;
            compute = false;
            break;
        }
        // The same crossing test as in state 1, now on points 2 and 3, whose exposure is fixed, so
        // the bracket formed is one of gain.
        if (B < T && T < aeRefBri[2] && (exposure != aeRefExpTime[2] || gain != aeRefGain[2])) {
            copyPoint(3, 2);
            aeStatus = 4;
            aeAnchorBri = B;
            setPoint(2);
        } else if (aeRefBri[2] < T && T <= B && (exposure != aeRefExpTime[2] || gain != aeRefGain[2])) {
            setPoint(3);
            aeStatus = 4;
            aeAnchorBri = B;
        } else {
            setPoint(2);
        }
        break;
    case 4:
        if (p != 1) return;
        policy = 1;
        if (AeConditionChanged(B, 1)) {
            if (AeTraceOn()) PrintMessage("ae, condition changed from 4: %d", B);
            if (restart(1)) return;
            compute = false;
            break;
        }
        // Narrows the gain bracket in the way state 2 narrows the exposure bracket.
        setPoint(B < T ? 2 : 3);
        aeAnchorBri = B;
        break;
    default:
        compute = false;
        break;
    }
    if (compute) AeNextStep(&newExposure, &newGain, policy);

    // Apply.
    if (moveExp) exposure = newExposure;
    if (moveGain) gain = newGain;
    // The computed values may lie outside the limits, for example after a scaling by 10, so they
    // are clamped whichever path produced them.
    if (exposure < L) exposure = L;
    if (exposure > H) exposure = H;
    if (gain < gmin) gain = gmin;
    if (gain > gmax) gain = gmax;
    // Without anti-flicker, the quantity that comes second in the policy stays at its lower limit
    // until the first one reaches its upper limit. With anti-flicker this must not run, because
    // states 3 and 4 raise gain while exposure is still below H.
    if (!PL_AntiFlickerActive(this)) {
        if (p == 1 && exposure < H) gain = gmin;
        if (p == 3 && gain < gmax) exposure = aeExposureLimit[0];
    }
}
