/*
 * Checks the MD5 routines in two ways: known message and digest pairs hashed in one update, and
 * random messages fed in random pieces and compared with GLib's checksum. Both follow the same
 * order of calls, init, updates, then final, on a context that the caller owns.
 */
#include "measure/Md5.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
std::string md5Hex(const std::string& s)
{
    MD5Context c;
    MD5Init(&c);
    MD5Update(&c, s.data(), static_cast<std::uint32_t>(s.size()));
    std::uint8_t d[16];
    MD5Final(d, &c);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The high four bits come first, so byte 0xd4 becomes "d4".
    for (auto b : d) out += {hex[b >> 4], hex[b & 15]};
    return out;
}
} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(md5Hex(in), want) << in;
}

TEST(Md5, RandomPiecesMatchGlib)
{
    // The fixed seed gives the same lengths and pieces in each run, so a failure can be repeated.
    std::mt19937 rng(1321);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint8_t> msg(rng() % 5000);
        for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
        MD5Context c;
        MD5Init(&c);
        std::size_t pos = 0;
        while (pos < msg.size()) {
            // A piece may have length 0, as rng() % 200 can be 0; such an update must leave the
            // digest as it was.
            std::size_t n = std::min<std::size_t>(msg.size() - pos, rng() % 200);
            MD5Update(&c, msg.data() + pos, static_cast<std::uint32_t>(n));
            pos += n;
        }
        std::uint8_t ours[16];
        MD5Final(ours, &c);
        GChecksum* g = g_checksum_new(G_CHECKSUM_MD5);
        g_checksum_update(g, msg.data(), static_cast<gssize>(msg.size()));
        guint8 theirs[16];
        gsize len = 16;
        g_checksum_get_digest(g, theirs, &len);
        g_checksum_free(g);
        EXPECT_EQ(0, std::memcmp(ours, theirs, 16)) << "length " << msg.size();
        // MD5Final must leave the whole context zeroed, so no state of the message stays in
        // memory.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
        for (std::size_t i = 0; i < sizeof(c); ++i) ASSERT_EQ(0, bytes[i]) << "context byte " << i;
    }
}
