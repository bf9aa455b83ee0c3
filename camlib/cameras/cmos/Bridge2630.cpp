/*
 * Sets up the 2630 bridge, programs its window and sizes its frame reads. Opening sends the whole
 * register list first, then either raises the open flag at once or polls sensor register 0 for the
 * expected chip. Register writes all go through BridgeWrite, which drops the result, so the set-up
 * reports no failure and the window call reports only its closing request.
 */
#include "cmos/Bridge2630.h"

#include "services/LibraryEntry.h"

namespace {
struct BridgeSetting {
    std::uint16_t reg;
    std::uint8_t value;
};
// The set-up list; entry 32 (counting from 0) is the one the 3.1 MP model sends as 0.
constexpr BridgeSetting kInitBridge2630[42] = {
    {0x2705, 0x00}, {0x2706, 0x03}, {0x2705, 0x00}, {0x2780, 0x00}, {0x2781, 0x30}, {0x2782, 0x04}, {0x2784, 0x00},
    {0x2785, 0x78}, {0x2786, 0x44}, {0x2790, 0xB0}, {0x28CB, 0x01}, {0x2600, 0xBA}, {0x2003, 0xBF}, {0x2758, 0x00},
    {0x275B, 0x00}, {0x275C, 0x00}, {0x275D, 0x00}, {0x275E, 0x00}, {0x276C, 0x01}, {0x276C, 0x00}, {0x2700, 0x00},
    {0x2702, 0x01}, {0x2740, 0x00}, {0x27B4, 0x11}, {0x27B0, 0xFD}, {0x276A, 0x00}, {0x2728, 0x01}, {0x2729, 0x02},
    {0x2660, 0x01}, {0x2660, 0x00}, {0x276C, 0x01}, {0x276C, 0x00}, {0x275A, 0x01}, {0x2759, 0x00}, {0x2604, 0x03},
    {0x2007, 0x01}, {0x20F0, 0x03}, {0x27EF, 0x00}, {0x276C, 0x01}, {0x276C, 0x00}, {0x376C, 0x01}, {0x376C, 0x00}};
// Index 32 is the 33rd write, register 0x275A; inserting or removing an earlier entry moves the
// override to another register.
constexpr int kWrite33 = 32;
} // namespace

void CBridge2630Model::BridgeWrite(std::uint16_t reg, std::uint8_t value)
{
    VenReq({0, 0x51, value, reg}, nullptr, 0, nullptr);
}

void CBridge2630Model::InitBridge2630()
{
    Hold hold(*this);
    // Keep the list in order and keep its repeats: 0x276C, for instance, is written 1 and then 0
    // several times.
    for (int i = 0; i < 42; ++i)
        BridgeWrite(kInitBridge2630[i].reg, i == kWrite33 ? write33_ : kInitBridge2630[i].value);
}

BOOL CBridge2630Model::SetBridgeWindow2630(const BridgeWindow2630& r)
{
    Hold hold(*this);
    const std::uint16_t* w = r.w;
    // Splits a word low byte first, silently dropping high bits outside the mask. With mask 0x0F,
    // 0x0A30 at 0x2741 sends 0x30 there and 0x0A to 0x2742; mask 0x03 keeps ten bits, so values
    // stop at 1023.
    auto pair = [&](std::uint16_t reg, std::uint16_t word, std::uint16_t highMask) {
        BridgeWrite(reg, static_cast<std::uint8_t>(word & 0xFF));
        BridgeWrite(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint8_t>((word >> 8) & highMask));
    };
    pair(0x2741, w[4], 0x0F);
    pair(0x2743, w[5], 0x03);
    pair(0x2745, w[6], 0x0F);
    pair(0x2747, w[7], 0x03);
    pair(0x2749, w[8], 0x0F);
    BridgeWrite(0x2710, 0x73);
    pair(0x2711, w[9], 0x0F);
    pair(0x2713, w[10], 0x0F);
    pair(0x2715, w[11], 0xFF);
    pair(0x2717, w[12], 0xFF);
    pair(0x2720, w[1], 0xFF);
    pair(0x2722, w[3], 0xFF);
    pair(0x2724, w[0], 0xFF);
    pair(0x2726, w[2], 0xFF);
    return VenReq({0, 0x11, w[2], w[0]}, nullptr, 0, nullptr);
}

bool CBridge2630Model::OpenDevice2630(const cmos::Open2630& plan)
{
    {
        Hold hold(*this);
        // An already open camera returns here, so neither the set-up nor AfterOpen runs twice.
        if (IsOpen()) return true;
        if (!Open(false)) return false;
        if (plan.pauseBefore) Wait(plan.pauseBefore);
        if (plan.systemInit >= 0) Commands().bSystemInit(static_cast<std::uint8_t>(plan.systemInit));
        if (plan.pauseAfter) Wait(plan.pauseAfter);
        InitBridge2630();
        if (!plan.probe) {
            SetOpenFlag(true);
        } else {
            // A failed read counts as a read of the value before (0 at first).
            std::uint16_t id = 0;
            const std::uint64_t start = GetTickCount64();
            for (;;) {
                Wait(plan.probePauseMs);
                ReadSensor(0, &id);
                if ((id >> 8) == plan.chipHigh) {
                    SetOpenFlag(true);
                    break;
                }
                // The limit is tested after a mismatch, so at least one read happens even with a
                // limit of 0.
                if (GetTickCount64() - start > plan.probeLimitMs) break;
            }
        }
        if (!IsOpen()) {
            // The transport would stay open underneath with the flag clear; close it so a
            // failed start leaves no handle or buffer behind.
            Close();
            return false;
        }
    }
    // Runs after the Hold's block has ended, and only on a newly successful open.
    AfterOpen();
    return true;
}

std::int32_t CBridge2630Model::ReadFrame2630(FrameNode* node, std::uint32_t width, std::uint32_t height,
                                             const RECT* rect, HANDLE stopEvent, std::uint32_t requestBytes,
                                             bool fullFrame)
{
    return ReadFrameBytes(node, FrameBytes(width, height, fullFrame ? nullptr : rect), requestBytes, stopEvent);
}
