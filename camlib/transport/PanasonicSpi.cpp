/*
 * Programs a Panasonic sensor by plain register writes through the transport's command object and
 * keeps no state of its own. The gain path first turns a percentage into a register code, then
 * tags and writes it.
 */
#include "transport/PanasonicSpi.h"

#include <algorithm>
#include <cmath>

#include "win/Clock.h"

void InitSensorPanasSpi(CEzusb& t, std::uint32_t index)
{
    t.Commands().bFX3WritePanasSPI(8, 17049);
    t.Commands().bFX3WritePanasSPI(15, 0x7FFF);
    t.Commands().bFX3WritePanasSPI(1, 48);
    t.Commands().bFX3WritePanasSPI(2, 3);
    t.Commands().bFX3WritePanasSPI(3, 2025);
    t.Commands().bFX3WritePanasSPI(0, 3);
    if (index == 0) {
        t.Commands().bFX3WritePanasSPI(4, 135);
        t.Commands().bFX3WritePanasSPI(6, 4356);
    } else if (index <= 2) {
        t.Commands().bFX3WritePanasSPI(4, 131);
        t.Commands().bFX3WritePanasSPI(6, 4572);
    }
    t.Commands().bFX3WritePanasSPI(9, 704);
    t.Commands().bFX3WritePanasSPI(5, 1);
    t.Commands().bFX3WritePanasSPI(7, 0x7FFF);
    t.Commands().bFX3WritePanasSPI(10, 0);
    t.Commands().bFX3WritePanasSPI(11, 256);
    t.Commands().bFX3WritePanasSPI(12, 0);
    t.Commands().bFX3WritePanasSPI(13, 8336);
    t.Commands().bFX3WritePanasSPI(14, 259);
    t.Commands().bFX3WritePanasSPI(16, 0);
    t.Commands().bFX3WritePanasSPI(17, 0);
    Sleep(5);
    // Registers 0 and 8 get their final values here, replacing the 3 and 17049 written above, once
    // the other registers are set and the first pause is over.
    t.Commands().bFX3WritePanasSPI(0, 83);
    t.Commands().bFX3WritePanasSPI(8, 664);
    Sleep(5);
}

std::uint16_t GainCodePanasSpi(std::uint16_t g)
{
    // For g = 100 this is 1.21 / 0.09375 + 256 = 268.9, cut to 268 by the cast.
    const double code = 20.0 * std::log10(g * 1.15 / 100.0) / 0.09375 + 256.0;
    return static_cast<std::uint16_t>(std::clamp(static_cast<int>(code), 128, 511));
}

void PutGainPanasSpiB(CEzusb& t, std::uint16_t g)
{
    t.Commands().bFX3WritePanasSPI(97, static_cast<std::uint16_t>((GainCodePanasSpi(g) & 0x3FF) | 0x6000));
}

void StopSensorB46(CEzusb& t)
{
    // Both writes need the transport, so Close comes last.
    t.Commands().bFX2WriteFPGAV2(0x0A00, 0);
    t.Commands().bFX3WritePanasSPI(0, 0);
    t.Close();
}
