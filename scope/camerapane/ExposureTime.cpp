/*
 * Maps exposure times to slider positions and back, and turns them into text. The scale is cubic,
 * so short times get far more of the slider's travel than a linear scale would give them. Both
 * directions of the mapping take their end positions from the same two helpers, and a position
 * read back from its own time must come out unchanged. The texts are built from one split of the
 * time into hours down to microseconds.
 */
#include "camerapane/ExposureTime.h"

#include <cmath>
#include <cwchar>

#include "app/AppHost.h"
#include "camerapane/CameraBaseDlg.h"
#include "ui/Messages.h"
#include "win/Profile.h"

namespace {
// Saturates to the 32-bit range, because converting a double outside it to an unsigned integer is
// undefined in C++.
std::uint32_t TruncU32(double v)
{
    return v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}
} // namespace

std::uint32_t ExposureSliderMax(std::uint32_t max)
{
    // A maximum below one millisecond would make the scale empty (and divide by zero).
    return std::max<std::uint32_t>(max / 1000u, 1u);
}

std::uint32_t ExposureSliderMin(std::uint32_t min, std::uint32_t max)
{
    // Computed in double: 100 * 1000000 * 1000000 would overflow 32 bits. With those limits the
    // cube root is about 46416, so the result is 46.4 + 1, cut to 47, the first position whose
    // cubic time (103 µs) is not below the minimum.
    const double product = (static_cast<double>(min) * max) * max;
    return TruncU32(std::pow(product, 1.0 / 3.0) / 1000.0 + 1.0);
}

std::uint32_t ExposureToSliderPos(std::uint32_t value, std::uint32_t min, std::uint32_t max)
{
    const std::uint32_t n = ExposureSliderMax(max);
    const std::uint32_t low = ExposureSliderMin(min, max);
    // The inverse of the cube: 125000 µs of 1000000 gives the root 0.5 and position 500. Position
    // 101 stands for 1030 µs, whose root gives 100.99 and is cut to 100; the correction below
    // brings it back to 101.
    std::uint32_t pos = TruncU32(std::pow(value / (n * 1000.0), 1.0 / 3.0) * n);
    if (pos < low) return low;
    if (pos >= n) return n;
    // A position's value is truncated on the way out, so the cube root of that value can fall
    // just short of the position: the next one is shown when its value is what was reported.
    if (SliderPosToExposure(pos, min, max) != value && SliderPosToExposure(pos + 1, min, max) <= value) ++pos;
    return pos;
}

std::uint32_t SliderPosToExposure(std::uint32_t pos, std::uint32_t min, std::uint32_t max)
{
    const std::uint32_t n = ExposureSliderMax(max);
    // The two ends return the exact limits. With a maximum of 1500500 µs the top position is 1500,
    // and the cube alone would yield 1500000.
    if (pos == ExposureSliderMin(min, max)) return min;
    if (pos == n) return max;
    const double f = static_cast<double>(pos) / n;
    const std::uint32_t t = TruncU32(((f * f) * n * 1000.0) * f);
    return t < min ? min : t > max ? max : t;
}

ExposureParts SplitExposureTime(std::uint64_t t)
{
    // For example 3725004006 µs splits into 1 h, 2 m, 5 s, 4 ms and 6 µs.
    ExposureParts p{};
    p.h = static_cast<std::uint32_t>(t / 3600000000ull);
    const std::uint64_t r = t % 3600000000ull;
    p.m = static_cast<std::uint32_t>(r / 60000000ull);
    p.s = static_cast<std::uint32_t>((r % 60000000ull) / 1000000ull);
    p.ms = static_cast<std::uint32_t>((r % 1000000ull) / 1000ull);
    p.us = static_cast<std::uint32_t>(r % 1000ull);
    return p;
}

namespace {
std::wstring Print(const wchar_t* format, auto... values)
{
    wchar_t text[96];
    std::swprintf(text, 96, format, values...);
    return text;
}

// "%um" / "%us" pieces in front of the millisecond field (each left out when zero).
std::wstring MinSec(std::uint32_t m, std::uint32_t s)
{
    std::wstring text;
    if (m) text += Print(L"%um", m);
    if (s) text += Print(L"%us", s);
    return text;
}
} // namespace

std::wstring FormatExposureTime(std::uint64_t t)
{
    const ExposureParts p = SplitExposureTime(t);
    if (p.h > 0) {
        std::wstring text = Print(L"%uh", p.h);
        if (p.ms) {
            text += MinSec(p.m, p.s);
            return text + (p.us ? Print(L"%u.%03ums", p.ms, p.us) : Print(L"%ums", p.ms));
        }
        if (p.us) return text + MinSec(p.m, p.s) + Print(L"0.%03ums", p.us);
        return text + MinSec(p.m, p.s);
    }
    // Below a minute, and at exactly one minute, the time is given in milliseconds alone: 60000000
    // µs reads "60000ms", while 90000000 µs reads "1m30s".
    if (p.m == 0 || (p.m == 1 && p.s == 0 && p.ms == 0 && p.us == 0)) {
        const std::uint32_t whole = p.m * 60000 + p.s * 1000 + p.ms;
        return p.us ? Print(L"%u.%03ums", whole, p.us) : Print(L"%ums", whole);
    }
    std::wstring text = MinSec(p.m, p.s);
    if (p.ms) return text + (p.us ? Print(L"%u.%03ums", p.ms, p.us) : Print(L"%ums", p.ms));
    if (p.us) return text + Print(L"0.%03ums", p.us);
    return text;
}

std::wstring FormatExposureTimeWide(std::uint64_t t)
{
    const ExposureParts p = SplitExposureTime(t);
    if (p.h > 0) return Print(L"%uh%02um%02us%03u.%03ums", p.h, p.m, p.s, p.ms, p.us);
    if (p.m > 1 || (p.m == 1 && p.s + p.ms + p.us != 0)) return Print(L"%um%02us%03u.%03ums", p.m, p.s, p.ms, p.us);
    return Print(L"%u.%03ums", p.m * 60000 + p.s * 1000 + p.ms, p.us);
}

int ExposureDialogKind(std::uint64_t maximum)
{
    // The limits belong to the smaller dialog: a maximum of exactly 60 s still gets the
    // milliseconds one.
    if (maximum > 3600000000ull) return 2;
    return maximum > 60000000ull ? 1 : 0;
}

bool AutoExposureForbidden(std::uint32_t bits)
{
    auto flag = [](const wchar_t* section) {
        return TheAppHost->Profile().GetProfileInt(section, L"DisableAutoExpo", 1) != 0;
    };
    return ((bits & 0x400) && flag(L"Stitch")) || ((bits & 0x800) && flag(L"Edf"));
}

void ExposureChangedCallback(void* groupWindow)
{
    // The void pointer must have been made from a wxWindow*, since the cast back does not adjust
    // the address of a derived type.
    ui::Post(static_cast<wxWindow*>(groupWindow), CameraDlgRefresh{false});
}
