// The simulated camera's interlaced frames: rows sent as fields one after the other, the
// image the tests compare with still in row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "usbdev/SimFrames.h"

namespace {

unsigned Mark8(const std::uint8_t* row) { return (row[0] << 8) | row[1]; }

} // namespace

TEST(SimFieldOrder, PalFieldsSendOddRowsThenEvenAndTheImageStaysInOrder)
{
    usbdev::SimFrameGeometry g;
    g.width = 748;
    g.height = 578;
    g.bayer = -1;
    g.rowNumbers = true;
    g.sentFields = 2;
    g.firstSentField = 1;
    usbdev::SimFrameSource source;
    source.Start(g, 0.5, 7, {});
    std::vector<std::uint8_t> sent(source.Size());
    source.Copy(0, sent.size(), sent.data());
    // Stream line L is row 2 L + 1 for the first 289 lines, then row 2 (L - 289).
    for (std::uint32_t line : {0u, 1u, 288u, 289u, 290u, 577u}) {
        const std::uint32_t row = line < 289 ? 2 * line + 1 : 2 * (line - 289);
        EXPECT_EQ(source.SentRow(line), row);
        EXPECT_EQ(Mark8(sent.data() + line * 748), row) << line;
    }
    // A read that cuts a line in two gets the same bytes.
    std::vector<std::uint8_t> part(1000);
    source.Copy(288 * 748 + 500, part.size(), part.data());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), sent.begin() + 288 * 748 + 500));
    std::vector<std::uint8_t> image(source.PixelBytes());
    source.CopyImage(image.data());
    for (std::uint32_t row = 0; row < 578; ++row)
        ASSERT_TRUE(std::equal(image.begin() + row * 748, image.begin() + (row + 1) * 748,
                               sent.begin() + (row % 2 ? row / 2 : 289 + row / 2) * 748))
            << row;

    // Three fields from the third: rows 2, 5, ... then 0, 3, ... then 1, 4, ...
    g.height = 10;
    g.sentFields = 3;
    g.firstSentField = 2;
    source.Start(g, 0.5, 0, {});
    std::vector<std::uint32_t> order;
    for (std::uint32_t line = 0; line < 10; ++line) order.push_back(source.SentRow(line));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 5, 8, 0, 3, 6, 9, 1, 4, 7}));
    // One field: the rows as they are.
    g.sentFields = 1;
    source.Start(g, 0.5, 0, {});
    EXPECT_EQ(source.SentRow(7), 7u);
}
