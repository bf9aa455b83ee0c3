// Auto exposure of the pipeline context and the anti-flicker rounding every exposure setter
// uses. The controller itself is PLContext::AutoExposure (with AeNextStep,
// AeConditionChanged and AeRestart), declared with the context.
#pragma once

#include <cstdint>

struct PLContext;

// Exposure (microseconds) rounded to whole periods of the mains flicker (8333 us steps at
// 60 Hz, 10,000 us at 50 Hz), never above the model's maximum exposure; unchanged when the
// context does not round.
std::uint32_t PL_RoundExposureToHz(const PLContext* context, std::uint32_t exposure);
bool PL_AntiFlickerActive(const PLContext* context);
