// The frame maker's rows under the address sanitizer: rows made unchecked where their memory is
// all addressable still report a read that overruns the buffer it fills.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "usbdev/SimFrames.h"

TEST(SimFrameRows, AnOverrunOfTheBufferARowFillsIsReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the address sanitizer sees an overrun";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::uint32_t bytes : {1u, 2u}) {
        SCOPED_TRACE(bytes);
        usbdev::SimFrameGeometry g;
        g.width = 64;
        g.height = 4;
        g.bytesPerSample = bytes;
        usbdev::SimFrameSource source;
        source.Start(g, 0.5, 3, std::vector<std::uint16_t>(65536, 2));
        // A whole frame fits; one byte less and the last row's last sample lands past the end.
        auto fits = std::make_unique<std::uint8_t[]>(source.Size());
        source.Copy(0, source.Size(), fits.get());
        EXPECT_DEATH(
            {
                auto shorter = std::make_unique<std::uint8_t[]>(source.Size() - 1);
                source.Copy(0, source.Size(), shorter.get());
            },
            "heap-buffer-overflow");
    }
#endif
}
