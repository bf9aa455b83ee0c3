// Colour-filter codes that no source gives for these colour models. RGGB (code 1) stands in
// for each until a real camera shows its pattern; the colours of these models are unverified.
#pragma once

#include <cstdint>

namespace sonycmos {

struct UnverifiedColourCode {
    std::uint16_t pid;
    std::uint32_t code;
};

inline constexpr std::uint32_t kPlaceholderRggb = 1;

inline constexpr UnverifiedColourCode kUnverifiedColourCodes[] = {
    {0x10A8, kPlaceholderRggb},
    {0x1110, kPlaceholderRggb},
    {0x114E, kPlaceholderRggb},
    {0x1154, kPlaceholderRggb},
};

// The placeholder code of a model in the table (its first row's product id).
constexpr std::uint32_t UnverifiedColourCodeOf(std::uint16_t pid)
{
    for (const UnverifiedColourCode& c : kUnverifiedColourCodes)
        if (c.pid == pid) return c.code;
    return 0;
}

} // namespace sonycmos
