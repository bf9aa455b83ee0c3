// Objects the program sets up before start-up, in their order: the processor check first
// (the program needs SSE2), then the thumbnail sizes and the Base64 tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/AppGlobals.h"

struct CpuDescription {
    std::uint32_t highestLeaf = 0;
    std::uint32_t highestExtendedLeaf = 0;
    std::string vendor;
    std::string brand;
    bool isIntel = false;
    bool isAmd = false;
    std::uint32_t leaf1Ecx = 0, leaf1Edx = 0, leaf7Ebx = 0, leaf7Ecx = 0, ext1Ecx = 0, ext1Edx = 0;
    std::vector<std::uint32_t> standardLeaves; // four registers per leaf 0..highest
    std::vector<std::uint32_t> extendedLeaves; // four registers per leaf 0x80000000..highest
    bool HasSse2() const { return (leaf1Edx >> 26) & 1; }
};

// The processor's description (empty on processors without cpuid).
CpuDescription CpuIdProbe();
// Writes the message and ends with exit code 0 when the processor lacks SSE2.
void CheckProcessor(const CpuDescription& cpu);

// The value 0..63 of each Base64 character, and 1 for exactly those 64 characters.
extern const std::array<std::uint8_t, 256> Base64Values;
extern const std::array<std::uint8_t, 256> Base64Valid;
