// MD5 (RFC 1321): the checksum that guards the application's own files against damage.
#pragma once

#include <cstdint>

struct MD5Context {
    std::uint32_t state[4];
    std::uint32_t count[2]; // bits processed, low word first
    std::uint8_t buffer[64];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* bytes, std::uint32_t length);
// Writes the digest and clears the whole context.
void MD5Final(std::uint8_t digest[16], MD5Context* context);
void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]);
