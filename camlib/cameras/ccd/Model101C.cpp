/*
 * Derives the cooled cameras' records from the uncooled pair's and programs the two pulse outputs.
 * The records start as copies, so a change to the source passes on unless it is overridden here.
 * The I/O control stores a channel's frequency and duty and then rewrites both registers, because
 * the on-time is counted against the period.
 */
#include "ccd/Model101C.h"

#include <algorithm>

#include "ccd/Model103A.h"

namespace ccd {

namespace {

// The uncooled pair's record with the cooler, fan and temperature, longer exposures and
// the full trigger-mode switch.
SonyCcdConstants Cooled(const SonyCcdConstants& uncooled, const char* name)
{
    SonyCcdConstants c = uncooled;
    c.name = name;
    c.maxFan = 4;
    c.exposureMax = 3600000000u;
    // The limit repeats exposureMax, so the two must change together.
    c.exposureLaw = {53.571, 3600000000u};
    c.open = OpenBody::Family;
    c.triggerMode = TriggerModeBody::FullVariant2;
    c.cooled = true;
    c.blackLevel = false;
    c.defaultsFan = 4;
    return c;
}

} // namespace

const SonyCcdConstants& Constants101C()
{
    static const SonyCcdConstants k = Cooled(Constants8826(), "AfeCcd14");
    return k;
}

const SonyCcdConstants& Constants101B()
{
    static const SonyCcdConstants k = [] {
        SonyCcdConstants c = Cooled(Constants8825(), "AfeCcd15");
        c.colourMatrix = kMatrix11D4;
        c.wbGains = kWBGain11D4;
        return c;
    }();
    return k;
}

} // namespace ccd

HRESULT CSonyCcdPulseOutputs::IoControl(unsigned channel, unsigned type, unsigned value, unsigned* out)
{
    // Checked before the channel, so an unknown type gives E_NOTIMPL even with a bad channel.
    if (type < 25 || type > 28) return E_NOTIMPL;
    if (channel > 1) return E_INVALIDARG;
    Hold hold(*this);
    switch (type) {
    case 25:
        if (out) *out = frequency[channel];
        break;
    case 26:
        // Stored unclamped: 0 reads back as 0 although 1 Hz is programmed.
        frequency[channel] = value;
        SetPulseOutput(channel, frequency[channel], duty[channel]);
        break;
    case 27:
        if (out) *out = duty[channel];
        break;
    case 28:
        duty[channel] = value;
        SetPulseOutput(channel, frequency[channel], duty[channel]);
        break;
    }
    return S_OK;
}

void CSonyCcdPulseOutputs::SetPulseOutput(unsigned channel, std::uint32_t f, std::uint32_t d)
{
    // IoControl already has a Hold when it calls this, so Hold must allow nesting.
    Hold hold(*this);
    // The lower clamp also prevents a division by zero; 2 Hz gives a period of 50000000.
    const std::uint32_t period = 100000000u / std::clamp<std::uint32_t>(f, 1, 100000);
    W(static_cast<std::uint16_t>(0x2A01 + channel), period);
    // A duty past the period is passed on; only the word's range bounds it.
    const double on = std::min(d / 1000.0 * period, 4294967295.0);
    W(static_cast<std::uint16_t>(0x2B01 + channel), static_cast<std::uint32_t>(on));
}
