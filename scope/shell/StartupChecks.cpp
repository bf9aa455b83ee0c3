/*
 * Describes the processor through cpuid, ends the program when SSE2 is missing, and builds the two
 * Base64 lookup tables. The caller passes the result of CpuIdProbe to CheckProcessor. On other
 * processor families the probe returns an empty description and the check does nothing, so the
 * missing SSE2 bit does no harm there.
 */
#include "shell/StartupChecks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CpuDescription CpuIdProbe()
{
    CpuDescription cpu;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // The empty description has no SSE2 bit, so on x86 CheckProcessor ends the program after this
    // return.
    if (!__get_cpuid(0, &a, &b, &c, &d)) return cpu;
    cpu.highestLeaf = a;
    char vendor[13] = {};
    // The vendor text comes in the order EBX, EDX, ECX, as in "Genu", "ineI", "ntel"; the
    // thirteenth byte stays zero as the terminator.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    cpu.vendor = vendor;
    cpu.isIntel = cpu.vendor == "GenuineIntel";
    cpu.isAmd = cpu.vendor == "AuthenticAMD";
    for (unsigned leaf = 0; leaf <= cpu.highestLeaf; ++leaf) {
        __cpuid_count(leaf, 0, a, b, c, d);
        // Four values per leaf put leaf n at index 4n, so leaf 7 starts at 28.
        cpu.standardLeaves.insert(cpu.standardLeaves.end(), {a, b, c, d});
        if (leaf == 1) cpu.leaf1Ecx = c, cpu.leaf1Edx = d;
        if (leaf == 7) cpu.leaf7Ebx = b, cpu.leaf7Ecx = c;
    }
    __cpuid(0x80000000u, a, b, c, d);
    cpu.highestExtendedLeaf = a;
    char brand[49] = {};
    // The upper bound limits the loop to 256 leaves whatever the processor reports.
    for (unsigned leaf = 0x80000000u; leaf <= cpu.highestExtendedLeaf && leaf < 0x80000100u; ++leaf) {
        __cpuid_count(leaf, 0, a, b, c, d);
        cpu.extendedLeaves.insert(cpu.extendedLeaves.end(), {a, b, c, d});
        if (leaf == 0x80000001u) cpu.ext1Ecx = c, cpu.ext1Edx = d;
        if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
            const unsigned regs[4] = {a, b, c, d};
            // Leaf 0x80000003 lands at offset 16; three blocks fill 48 bytes and leave the final
            // zero.
            std::memcpy(brand + (leaf - 0x80000002u) * 16, regs, 16);
        }
    }
    cpu.brand = brand;
#endif
    return cpu;
}

void CheckProcessor(const CpuDescription& cpu)
{
#if defined(__x86_64__) || defined(__i386__)
    if (cpu.HasSse2()) return;
    // This runs before the user interface exists, so the message goes to the terminal.
    std::fputs("This program cannot run on this computer because the processor does not support the SSE2 "
               "instruction set.\n",
               stderr);
    std::exit(0);
#else
    (void)cpu;
#endif
}

namespace {
constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The value table gives 0 both for 'A' and for characters outside the alphabet, so a decoder needs
// the validity table to tell them apart.
constexpr std::array<std::uint8_t, 256> MakeBase64Table(bool validity)
{
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(Base64Alphabet[i])] = validity ? 1 : static_cast<std::uint8_t>(i);
    return t;
}
} // namespace

extern const std::array<std::uint8_t, 256> Base64Values = MakeBase64Table(false);
extern const std::array<std::uint8_t, 256> Base64Valid = MakeBase64Table(true);
