/*
 * Walks the icon tables so that a bad picture or binding fails here. The first test renders each
 * source at two sizes, measures its coverage with Cover and, where the source contains the ink
 * marker, compares the light and dark renderings with SamePixels. The second follows each binding
 * from number to name to bundle and rejects repeated ids.
 */
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstring>
#include <set>
#include <string>

#include "res/Icons.h"
#include "ui/SvgIcons.h"

namespace {

// Opaque pixels, and how many distinct colours they hold.
struct Coverage {
    int opaque = 0;
    int colours = 0;
};
Coverage Cover(const wxBitmap& bitmap)
{
    Coverage c;
    wxImage image = bitmap.ConvertToImage();
    std::set<unsigned> seen;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            // Alpha below 64 of 255, about a quarter, counts as blank, which leaves out faint
            // smoothed edges.
            if (image.HasAlpha() && image.GetAlpha(x, y) < 64) continue;
            ++c.opaque;
            // Packs the channels into one number, so red 1, green 2, blue 3 becomes 0x010203.
            seen.insert(image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
        }
    c.colours = static_cast<int>(seen.size());
    return c;
}

bool SamePixels(const wxBitmap& a, const wxBitmap& b)
{
    wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    // Equal sizes are needed before memcmp, which reads the same number of bytes from both.
    if (x.GetSize() != y.GetSize()) return false;
    const int bytes = x.GetWidth() * x.GetHeight() * 3;
    if (std::memcmp(x.GetData(), y.GetData(), bytes) != 0) return false;
    // Colours can match while the outlines differ, so transparency is compared as well.
    return !x.HasAlpha() || std::memcmp(x.GetAlpha(), y.GetAlpha(), x.GetWidth() * x.GetHeight()) == 0;
}

TEST(Icons, EveryPictureDrawsAtBothSizesAndInkedOnesHaveADarkVariant)
{
    ASSERT_GT(IconSourceCount, 0);
    for (int i = 0; i < IconSourceCount; ++i) {
        const IconSource& icon = IconSources[i];
        // Compares pointers, not text: a second source under an already used name would get the
        // first one's SVG and fail.
        EXPECT_EQ(IconSvg(icon.name), icon.svg);
        for (int pixels : {16, 32}) {
            const wxBitmap light = ui::SvgBitmap(icon.svg, pixels, false);
            ASSERT_TRUE(light.IsOk()) << icon.name << " at " << pixels;
            EXPECT_EQ(light.GetWidth(), pixels) << icon.name;
            EXPECT_EQ(light.GetHeight(), pixels) << icon.name;
            const Coverage c = Cover(light);
            // A picture covers a visible part of its square, and is more than a blot.
            EXPECT_GE(c.opaque, pixels * pixels / 16) << icon.name << " at " << pixels << " is nearly blank";
            // At 16 pixels the count must lie between 16 and 255, at 32 between 64 and 1023.
            EXPECT_LT(c.opaque, pixels * pixels) << icon.name << " at " << pixels << " fills its whole square";
            if (std::strstr(icon.svg, ui::PictureInk)) {
                EXPECT_FALSE(SamePixels(light, ui::SvgBitmap(icon.svg, pixels, true)))
                    << icon.name << " has ink but no dark variant";
            }
        }
    }
}

TEST(Icons, EveryBoundResourceAndCommandNamesAPictureThatExists)
{
    std::set<int> resources, commands;
    for (int i = 0; i < ResourceIconCount; ++i) {
        // The insert reports false for an id already seen, whose later row Find would never reach.
        EXPECT_TRUE(resources.insert(ResourceIcons[i].id).second) << "resource " << ResourceIcons[i].id << " twice";
        EXPECT_NE(IconSvg(ResourceIcons[i].name), nullptr) << ResourceIcons[i].name;
        EXPECT_TRUE(ResourceIcon(ResourceIcons[i].id).IsOk()) << ResourceIcons[i].id;
    }
    for (int i = 0; i < CommandIconCount; ++i) {
        EXPECT_TRUE(commands.insert(CommandIcons[i].id).second) << "command " << CommandIcons[i].id << " twice";
        EXPECT_NE(IconSvg(CommandIcons[i].name), nullptr) << CommandIcons[i].name;
        EXPECT_TRUE(CommandIcon(CommandIcons[i].id, 32).IsOk()) << CommandIcons[i].id;
    }
    EXPECT_EQ(IconSvg("no-such-picture"), nullptr);
    // Number 1 is in neither table, so this follows a null name all the way to an invalid bundle.
    EXPECT_FALSE(ResourceIcon(1).IsOk());
    EXPECT_FALSE(CommandIcon(1).IsOk());
}

} // namespace
