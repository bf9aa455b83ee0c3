// The colour composite: its pixel rules, the preset blob, and the window over real image
// views with an owner that receives its notifications.
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "AnalysisTestSupport.h"
#include "analysis/CompositeEngine.h"
#include "analysis/CompositePresets.h"
#include "analysis/DialogColorComposite.h"
#include "analysis/SelectColorDlg.h"
#include "app/AppHost.h"
#include "imageops/DibTone.h"
#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/NameDlg.h"
#include "ui/testing/DialogDoubles.h"
#include "win/Profile.h"
#include "win/SimdCap.h"

using namespace analysistest;

namespace {
// The colour table is the ramp i, i, i, so a pixel's byte is also its grey level.
// DibColorTable(other)[5] shows in a later test how one changed entry ends that. The fill covers
// the w pixels of a row and leaves its padding alone. The raw result needs an owner: an OwnedDib,
// a channel or a view.
PackedDib Grey(int w, int h, BYTE value)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    RGBQUAD* t = DibColorTable(dib);
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < h; ++y) std::memset(DibStoredRow(dib, y), value, static_cast<std::size_t>(w));
    return dib;
}

// The colour arguments come in the byte order of a 24-bit DIB pixel: blue, green, red, which is
// the reverse of RGB().
PackedDib Rgb(int w, int h, BYTE b, BYTE g, BYTE r)
{
    PackedDib dib = DibAllocate(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = DibStoredRow(dib, y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return dib;
}

// Valid for 24-bit images, where a pixel takes 3 bytes: index 0 of the result is blue, 1 green, 2
// red. y counts rows as they are stored, not from the top of the picture.
const BYTE* Pixel(ConstPackedDib dib, int x, int y) { return DibStoredRow(dib, y) + 3 * x; }

// Takes ownership of `grey` through the channel's image. Offsets, adjustment and the enabled and
// background flags stay at the defaults of CompositeChannel, and the tests change those they need.
CompositeChannel Channel(PackedDib grey, COLORREF tint)
{
    CompositeChannel c;
    c.image.reset(grey);
    c.inComposite = 1;
    c.color = tint;
    return c;
}
} // namespace

TEST(CompositeEngine, GreyCopiesAndLuminance)
{
    OwnedDib rgb(Rgb(4, 3, 10, 200, 50));
    OwnedDib grey(MakeCompositeGrey(rgb.get()));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(DibIsGray8(grey.get()));
    // Green 117.4, red 14.95 and blue 1.14 add up to 133.49; with the half added the cast gives
    // 133.
    EXPECT_EQ(DibStoredRow(grey.get(), 1)[2], static_cast<BYTE>(0.587 * 200 + 0.299 * 50 + 0.114 * 10 + 0.5));
    // Grey sources are copied too: the source window may go while the composite is open.
    OwnedDib source(Grey(4, 3, 77));
    OwnedDib copy(MakeCompositeGrey(source.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(DibStoredRow(copy.get(), 0)[0], 77);
    // One table entry off the ramp is enough for both MakeCompositeGrey and DibLumaHistogram to
    // refuse an 8-bit image, since its bytes are then no longer grey levels.
    OwnedDib other(DibAllocate(4, 3, 8, 256)); // a palette that is not the grey ramp
    DibColorTable(other.get())[5].rgbRed = 9;
    EXPECT_FALSE(MakeCompositeGrey(other.get()));
    int bins[256];
    EXPECT_FALSE(DibLumaHistogram(other.get(), bins));
    ASSERT_TRUE(DibLumaHistogram(rgb.get(), bins));
    // The image has one colour, so its 4 x 3 = 12 pixels share the bin of level 133. This ties the
    // histogram's rounding to that of the grey copy.
    EXPECT_EQ(bins[DibStoredRow(grey.get(), 0)[0]], 12);
}

TEST(CompositeEngine, ShiftTintAndBackgroundWeights)
{
    // The temporary grey image gives the size and is freed at the end of this statement, so the
    // composite must not refer to it. The same composite is drawn into again below, which works
    // because ComposeChannels starts from black instead of adding to what is there.
    OwnedDib composite(AllocateComposite(OwnedDib(Grey(12, 4, 0)).get()));
    std::vector<CompositeChannel> channels;
    channels.push_back(Channel(Grey(12, 4, 200), RGB(255, 0, 0)));
    channels[0].offsetX = 5;
    ComposeChannels(composite.get(), channels, CompositeGlobals{}, false);
    // An offset of 5 moves the channel to the right: columns 0 to 4 have no source pixel and stay
    // black, columns 5 to 11 get 200 * 255 / 255 = 200.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(Pixel(composite.get(), x, 1)[2], x < 5 ? 0 : 200) << x;
    EXPECT_EQ(Pixel(composite.get(), 7, 1)[1], 0);

    // The weight falls in steps, not smoothly: full at luminance 9, about 0.81 at 24 and almost
    // nothing at 25.
    EXPECT_DOUBLE_EQ(BackgroundWeight(9), 1.0);
    EXPECT_NEAR(BackgroundWeight(24), 0.81, 0.01);
    EXPECT_NEAR(BackgroundWeight(25), 0.02, 0.001);
    // A fluorescence of luminance 9, 24 and 25 (pure green 15, 41, 43) under a white background.
    for (auto [green, weight] : {std::pair{15, 1.0}, {41, BackgroundWeight(24)}, {43, BackgroundWeight(25)}}) {
        std::vector<CompositeChannel> two;
        two.push_back(Channel(Grey(12, 4, static_cast<BYTE>(green)), RGB(0, 255, 0)));
        two.push_back(Channel(Grey(12, 4, 100), RGB(255, 255, 255)));
        two[1].isBackground = 1;
        ComposeChannels(composite.get(), two, CompositeGlobals{}, false);
        // Red is read because the green channel adds nothing to it, which leaves the weighted
        // background alone: 100 at weight 1, about 81 at luminance 24 and 2 at luminance 25.
        EXPECT_EQ(Pixel(composite.get(), 3, 2)[2], static_cast<int>(255.0 * 100 * weight / 255 + 0.5)) << green;
    }
}

TEST(CompositeEngine, AdjustmentTableAndBestFit)
{
    BYTE t[256];
    // The arguments are brightness, contrast and gamma, each neutral at 50. Brightness 100 lifts a
    // level by 128, so 0 becomes 128 and 127 just reaches 255.
    BuildAdjustmentTable(100, 50, 50, t);
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[127], 255);
    // Full contrast stretches the levels 96 to 159 over the whole range and cuts off what lies
    // outside. Level 128 gives 32 * 255 / 63 + 0.5 = 130.02, so 130.
    BuildAdjustmentTable(50, 100, 50, t);
    EXPECT_EQ(t[95], 0);
    EXPECT_EQ(t[96], 0);
    EXPECT_EQ(t[159], 255);
    EXPECT_EQ(t[128], static_cast<BYTE>((128 - 96) * 255.0 / 63 + 0.5));
    BuildAdjustmentTable(50, 50, 50, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    BuildAdjustmentTable(50, 50, 100, t); // exponent 0.1
    // The exponent is 6.2 - 11.1 + 5 = 0.1, which brightens dark levels strongly: 64 becomes 222.
    EXPECT_EQ(t[64], static_cast<BYTE>(std::pow(64 / 255.0, 0.00062 * 10000 - 11.1 + 5) * 255 + 0.5));

    int bins[256] = {};
    // The 100 counts match the 10 x 10 size passed below, which the percent points are measured
    // against. Points this close together give the neutral setting instead of an extreme stretch.
    bins[100] = 50, bins[105] = 50; // 1 % and 99 % points 5 levels apart
    int b = 0, c = 0;
    BestFitFromHistogram(bins, 10, 10, b, c);
    EXPECT_EQ(b, 50);
    EXPECT_EQ(c, 50);
    std::fill(bins, bins + 256, 0);
    bins[40] = 50, bins[200] = 50;
    BestFitFromHistogram(bins, 10, 10, b, c);
    // The halves are integer divisions and must be cut before scaling: 15 / 2 = 7 gives 52.7, so
    // brightness 52, and 95 / 2 = 47 gives 74.5, so contrast 74.
    EXPECT_EQ(b, static_cast<int>(((255 - 40 - 200) / 2) * 50.0 / 128 + 50));
    EXPECT_EQ(c, static_cast<int>(((40 - 200 + 255) / 2) * 50.0 / 96 + 50));
}

namespace {
// Clamps first, then the cast cuts the fraction. Callers add 0.5 beforehand to round to the
// nearest level.
BYTE RuleClamp(double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 255.0)); }

// The composing rule itself, one channel after another in double precision, as the
// composite was first drawn: the fused road must give the same bytes.
void ComposeByRule(PackedDib composite, const std::vector<CompositeChannel>& channels, const CompositeGlobals& g)
{
    const int w = composite->biWidth, h = composite->biHeight;
    // Channels are added to what the composite holds, so it has to start black. The stride is used
    // so that the padding is zero too and can be compared.
    std::memset(DibPixels(composite), 0, DibRowStride(composite) * static_cast<std::size_t>(h));
    auto add = [&](const CompositeChannel& c, bool weighted) {
        // The adjustment works in place, so it gets a duplicate; the caller's channel must stay as
        // it was for the next composition.
        OwnedDib pixels(DibDuplicate(c.image.get()));
        if (!AdjustmentIsNeutral(c.brightness, c.contrast, c.gamma))
            ApplyAdjustment(pixels.get(), c.brightness, c.contrast, c.gamma);
        // The shift of the whole composite adds to the channel's own: 3 and -2 together move it by
        // 1.
        const int dx = c.offsetX + g.offsetX, dy = c.offsetY + g.offsetY;
        // Blue, green, red, to match the byte order of p[0] to p[2].
        const double t[3] = {double(GetBValue(c.color)), double(GetGValue(c.color)), double(GetRValue(c.color))};
        // The bounds keep both the target and the source pixel inside the image. With h = 10 and
        // dy = 2, rows 2 to 9 read source rows 0 to 7; with dy = -2, rows 0 to 7 read source rows
        // 2 to 9.
        for (int y = std::max(0, dy); y < std::min(h, h + dy); ++y)
            for (int x = std::max(0, dx); x < std::min(w, w + dx); ++x) {
                BYTE* p = DibStoredRow(composite, y) + 3 * x;
                const double s = DibStoredRow(pixels.get(), y - dy)[x - dx];
                // The weight comes from the luminance composed so far at this pixel. It has to be
                // taken before the loop below changes p, or the three colours would be weighted
                // differently.
                const double wgt =
                    weighted ? BackgroundWeight(RuleClamp(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0] + 0.5)) : 1.0;
                // The old value is added before the rounding, and the sum is clamped after each
                // channel. Rounding the product by itself first can differ by one level in the
                // half cases.
                for (int k = 2; k >= 0; --k) p[k] = RuleClamp(t[k] * s * wgt / 255.0 + p[k] + 0.5);
            }
    };
    // The other channels go first because the background's weight depends on their finished sum.
    for (const CompositeChannel& c : channels)
        if (c.inComposite && c.enabled && !c.isBackground) add(c, false);
    for (const CompositeChannel& c : channels)
        if (c.inComposite && c.enabled && c.isBackground) {
            add(c, true);
            // One background is drawn, the first that is in the composite and enabled; a later one
            // is left out.
            break;
        }
    // The global adjustment applies to the finished sum, after clamping, so it can't bring back
    // levels lost at 255.
    if (!AdjustmentIsNeutral(g.brightness, g.contrast, g.gamma))
        ApplyAdjustment(composite, g.brightness, g.contrast, g.gamma);
}

// Noise from 0 to `top`, both included. The generator's sequence is fixed by its seed, so a
// failure can be repeated with the same pixels.
PackedDib Random(int w, int h, unsigned seed, int top)
{
    PackedDib dib = Grey(w, h, 0);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) DibStoredRow(dib, y)[x] = static_cast<BYTE>(random() % (top + 1));
    return dib;
}

// Every byte of the composite, the row padding included.
void ExpectSameAsRule(const std::vector<CompositeChannel>& channels, const CompositeGlobals& g, const char* what)
{
    // Both composites take their size from the first channel, so the list must not be empty and
    // its images must share one size.
    OwnedDib ours(AllocateComposite(channels[0].image.get()));
    OwnedDib rule(AllocateComposite(channels[0].image.get()));
    // Filled with a pattern so that a byte ComposeChannels fails to write, padding included,
    // differs from the rule's zero.
    std::memset(DibPixels(ours.get()), 0xA5, DibRowStride(ours.get()) * static_cast<std::size_t>(ours->biHeight));
    ComposeChannels(ours.get(), channels, g, false);
    ComposeByRule(rule.get(), channels, g);
    const int h = ours->biHeight;
    const std::size_t stride = DibRowStride(ours.get());
    int differing = 0;
    // The count goes up just for differing bytes, because && stops before the increment when they
    // are equal. The first five are reported in detail and the rest are counted for the final
    // check.
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < stride; ++i)
            if (DibStoredRow(ours.get(), y)[i] != DibStoredRow(rule.get(), y)[i] && ++differing <= 5)
                ADD_FAILURE() << what << ": row " << y << " byte " << i << ": " << int(DibStoredRow(ours.get(), y)[i])
                              << " against the rule's " << int(DibStoredRow(rule.get(), y)[i]);
    EXPECT_EQ(differing, 0) << what;
}
} // namespace

TEST(CompositeEngine, ComposesTheSameBytesAsTheRuleChannelByChannel)
{
    // Every background value s (columns) over every luminance K (rows: a white channel of
    // value K), for white, green and a mixed background tint: the weights' steps at 9/10 and
    // 24/25, and the entries where t s w / 255 is a half but for the last bit, where adding
    // the old value first rounds up (t 250, s 85; t 85, s 250; t 125, s 170, each at K 48).
    for (COLORREF tint : {COLORREF(0xFFFFFF), COLORREF(0x00FF00), RGB(250, 85, 125)}) {
        std::vector<CompositeChannel> sweep;
        // With 258 columns the background values run through 0 to 255 and then repeat 0 and 1. A
        // row is 774 bytes of pixels, so it also has 2 bytes of padding.
        sweep.push_back(Channel(Grey(258, 256, 0), RGB(255, 255, 255)));
        sweep.push_back(Channel(Grey(258, 256, 0), tint));
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 258; ++x) {
                DibStoredRow(sweep[0].image.get(), y)[x] = static_cast<BYTE>(y);
                DibStoredRow(sweep[1].image.get(), y)[x] = static_cast<BYTE>(x);
            }
        sweep[1].isBackground = 1;
        ExpectSameAsRule(sweep, CompositeGlobals{}, "sweep");
    }
    // Composite pixels whose luminance sum is a whole number exactly (blue 34 and red 176 give
    // 57.0, which the double-precision sum falls just short of: K 56) under every background value.
    std::vector<CompositeChannel> whole;
    whole.push_back(Channel(Grey(256, 2, 176), RGB(255, 0, 0)));
    whole.push_back(Channel(Grey(256, 2, 34), RGB(0, 0, 255)));
    whole.push_back(Channel(Grey(256, 2, 0), RGB(255, 255, 255)));
    // Row 0 of the background stays 0 and so shows the red and blue base alone; row 1 runs through
    // the 256 background values. The sum is 3.876 + 52.624 + 0.5.
    for (int x = 0; x < 256; ++x) DibStoredRow(whole[2].image.get(), 1)[x] = static_cast<BYTE>(x);
    whole[2].isBackground = 1;
    ExpectSameAsRule(whole, CompositeGlobals{}, "whole luminance");
    // Nine channels of noise (odd width, so the rows are padded), shifted every way, one
    // adjusted, one disabled, the background shifted and the whole adjusted.
    const COLORREF tints[9] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                               0xFF00FF, 0x4080FF, 0x80FF40, 0xFFFFFF};
    const int shifts[9][2] = {{0, 0}, {3, 0}, {-4, 1}, {0, -2}, {7, 5}, {-1, -6}, {0, 0}, {2, 2}, {-3, 4}};
    std::vector<CompositeChannel> channels;
    for (int i = 0; i < 9; ++i) {
        // Even channels stay at 40 or below and odd ones use the full range, so both dark and
        // saturated sums occur. A row of 101 pixels is 303 bytes and gets one byte of padding.
        channels.push_back(Channel(Random(101, 37, static_cast<unsigned>(i + 1), i % 2 ? 255 : 40), tints[i]));
        channels.back().offsetX = shifts[i][0];
        channels.back().offsetY = shifts[i][1];
    }
    channels[2].brightness = 70, channels[2].contrast = 60, channels[2].gamma = 30;
    channels[5].enabled = 0;
    channels[8].isBackground = 1;
    ExpectSameAsRule(channels, CompositeGlobals{}, "nine channels");
    ExpectSameAsRule(channels, CompositeGlobals{40, 55, 65, -2, 1}, "nine channels, global adjustment");
    // 258 white channels of 255: a 16-bit sum of them would wrap round to 254.
    channels[8].isBackground = 0;
    // The shifts run from -2 to 2, so columns 2 to 98 receive the full 258 channels while the
    // columns at the edges receive fewer.
    for (int i = 0; i < 258; ++i) {
        channels.push_back(Channel(Grey(101, 37, 255), RGB(255, 255, 255)));
        channels.back().offsetX = i % 5 - 2;
    }
    ExpectSameAsRule(channels, CompositeGlobals{}, "more channels than a 16-bit sum holds");
}

// The composite's row loops on each path the application's cap can force give the rule's
// bytes: nine tinted channels of noise, shifted every way, on an odd width.
TEST(CompositeEngine, EveryForcedPathComposesTheRulesBytes)
{
    const COLORREF tints[4] = {0x0000FF, 0x4080FF, 0xFF0000, 0xFFFFFF};
    const int shifts[4][2] = {{0, 0}, {3, -1}, {-5, 2}, {1, 4}};
    std::vector<CompositeChannel> channels;
    for (int i = 0; i < 4; ++i) {
        // 203 pixels are 609 bytes, no multiple of a vector's width, so the row loops also have to
        // deal with a remainder; 3 bytes of padding follow.
        channels.push_back(Channel(Random(203, 19, static_cast<unsigned>(i + 40), 255), tints[i]));
        channels.back().offsetX = shifts[i][0];
        channels.back().offsetY = shifts[i][1];
    }
    channels[3].isBackground = 1;
    for (win::SimdPath path :
         {win::SimdPath::Scalar, win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512}) {
        // The cap lasts for one pass of the loop and is lifted before the next path is set. The
        // path's name goes into the failure text.
        win::ScopedSimdCap cap(win::PellimoSimd(), path);
        ExpectSameAsRule(channels, CompositeGlobals{}, win::SimdPathName(path));
    }
}

TEST(CompositePresets, BlobRoundTripAndDamagedValues)
{
    std::vector<CompositePreset> presets(2);
    presets[0].name = u"Nuclei & actin";
    presets[0].globalBrightness = 60;
    // The seven values of a channel are its colour, brightness, contrast, gamma, x and y offset
    // and the background flag. The blob stores them in 28 bytes.
    presets[0].channels = {{0x0000FF, 55, 45, 50, 3, -2, 0}, {0x00FF00, 50, 50, 50, 0, 0, 1}};
    presets[1].name = u"B";
    presets[1].channels = {{0xFF0000, 1, 2, 3, 4, 5, 0}};
    std::vector<std::uint8_t> blob = SerializeCompositePresets(presets);
    const std::uint8_t guid[16] = {0x24, 0x88, 0x2E, 0x52, 0x42, 0x28, 0x63, 0x4A,
                                   0xB2, 0x19, 0x95, 0x16, 0x07, 0x88, 0x5D, 0xF9};
    EXPECT_EQ(std::memcmp(blob.data(), guid, 16), 0);
    EXPECT_NE(std::memcmp(blob.data() + 16, "0123456789abcdef", 16), 0) << "the digest replaces the filler";
    // The header is 36 bytes: 16 of identifier, 16 of digest and 4 of count. A preset takes 4
    // bytes for the name's length, 2 for each character, 24 fixed bytes and 28 for each channel:
    // 112 for the first and 58 for the second, 206 in all.
    EXPECT_EQ(blob.size(), 36u + (4 + 14 * 2 + 24 + 2 * 28) + (4 + 2 + 24 + 28));
    const auto parsed = ParseCompositePresets(blob.data(), blob.size());
    ASSERT_EQ(parsed.size(), 2u);
    // Serializing the parsed presets again compares names, globals and channels in one step.
    EXPECT_EQ(SerializeCompositePresets(parsed), blob);

    auto changed = blob;
    // Byte 40 lies behind the header, in the first preset's name. A single changed bit there
    // breaks the digest, and the whole blob is refused, not just that preset.
    changed[40] ^= 1;
    EXPECT_TRUE(ParseCompositePresets(changed.data(), changed.size()).empty());
    const auto none = SerializeCompositePresets({});
    EXPECT_EQ(none.size(), 36u);
    EXPECT_TRUE(ParseCompositePresets(none.data(), none.size()).empty());

    // A crafted count with a valid digest: capped by what the bytes can hold.
    auto crafted = none;
    // The count is at offset 32. The blob must be sealed again after the change, or the digest
    // check would refuse it before the count is looked at.
    std::memset(crafted.data() + 32, 0xFF, 4);
    SealPresetBlob(crafted, guid);
    EXPECT_TRUE(ParseCompositePresets(crafted.data(), crafted.size()).empty());
    auto huge = blob;
    std::memset(huge.data() + 32, 0xFF, 4);
    SealPresetBlob(huge, guid);
    const auto capped = ParseCompositePresets(huge.data(), huge.size());
    // 206 / 28 allows 7 presets at most. The two real ones are still read correctly, and the last
    // one comes out without a name.
    EXPECT_LE(capped.size(), huge.size() / 28);
    ASSERT_GE(capped.size(), 2u);
    EXPECT_EQ(capped[1].channels.size(), 1u);
    EXPECT_TRUE(capped.back().name.empty());

    // Cut after the first preset (re-sealed): the first stays whole, the second empty.
    auto cut = blob;
    // 158 bytes: the header, the 112 of the first preset and 10 of the second. Those 10 still hold
    // the second's name length and name, yet it comes back wholly empty: a preset cut short is not
    // filled in part. The count stays at 2.
    cut.resize(36 + 4 + 28 + 24 + 56 + 10);
    SealPresetBlob(cut, guid);
    const auto partial = ParseCompositePresets(cut.data(), cut.size());
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[0].name, u"Nuclei & actin");
    EXPECT_EQ(partial[0].channels.size(), 2u);
    EXPECT_TRUE(partial[1].name.empty());
    EXPECT_TRUE(partial[1].channels.empty());
}

namespace {
// The owner: records the notification types and keeps a copy of the composite of type 0.
struct Owner {
    Owner()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner");
        // The handler captures this, so the frame must not receive messages once the Owner is
        // gone; the destructor sees to that.
        ui::BindMessage<HoldResultWindow>(frame, [this](const HoldResultWindow& message) {
            types.push_back(message.operation);
            ResultWindowRecord* record = message.record;
            if (message.operation == 0 && record->image) {
                last.reset(DibDuplicate(static_cast<ConstPackedDib>(record->image)));
                // Answers the notification with a result window, which the composite keeps in its
                // record until OnNew clears it.
                record->window = frame;
            }
        });
    }
    // The composite goes first, while the frame can still take its closing notification. wxWidgets
    // deletes a destroyed top-level window during idle processing, so each Destroy is followed by
    // an idle pass. This also cleans up when a failed ASSERT leaves the test before Close.
    ~Owner()
    {
        CDialogColorComposite::DestroyInstance();
        wxTheApp->ProcessIdle();
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxFrame* frame;
    std::vector<int> types;
    OwnedDib last;
};

// The colour dialog answered with `colour` and OK, as the user picks it.
struct ChooserScope {
    // The answer holds for as long as the object lives, so one chooser serves several OnAdd calls.
    // A modal dialog of another kind is ended with wxID_NONE, not OK.
    explicit ChooserScope(COLORREF colour)
        : modal([colour](wxDialog& dialog) {
              auto* select = dynamic_cast<CDialogSelectColor*>(&dialog);
              if (!select) return static_cast<int>(wxID_NONE);
              select->m_crSelected = colour;
              return static_cast<int>(wxID_OK);
          })
    {
    }
    ui::test::ScopedModalAnswer modal;
};

// Destroy just queues the window; the idle pass deletes it and with it sends the last notification
// and clears Instance(). `d` must not be used afterwards.
void Close(CDialogColorComposite* d)
{
    d->Destroy();
    wxTheApp->ProcessIdle();
}
} // namespace

TEST(ColorComposite, OpenCopiesSourcesSkipsOtherSizesAndNotifiesTheOwner)
{
    ImageWindow a(Rgb(16, 8, 0, 100, 0));
    CScopeView* b = a.host.NewView();
    ASSERT_NE(b, nullptr);
    b->InitNewImage(Grey(16, 8, 50), nullptr, 1, 1, a.host.main, nullptr, 0, 0);
    OwnedDib small(Grey(8, 8, 9));
    Owner owner;
    ASSERT_TRUE(CDialogColorComposite::Open(owner.frame, {{L"/data/a.png", a.view->Document().Image(), 2.0},
                                                          {L"c:\\x\\small.bmp", small.get(), 1.0},
                                                          {L"/data/b.tif", b->Document().Image(), 3.0}}));
    CDialogColorComposite* d = CDialogColorComposite::Instance();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(CDialogColorComposite::Open(owner.frame, {{L"x", small.get(), 1}})) << "one window at a time";
    // The 8 x 8 image doesn't match the 16 x 8 of the first source and is left out without making
    // Open fail. The names are the last part of each path.
    ASSERT_EQ(d->m_channels.size(), 2u);
    EXPECT_EQ(d->m_channels[0].name, L"a.png");
    EXPECT_EQ(d->m_channels[1].name, L"b.tif");

    ChooserScope red(RGB(255, 0, 0));
    d->m_nSource = 0;
    d->OnAdd();
    ASSERT_EQ(owner.types, std::vector<int>{0});
    ASSERT_TRUE(owner.last);
    // 58.7 + 0.5 cut to 59. The red tint of 255 carries that grey level over unchanged.
    const int grey = static_cast<int>(0.587 * 100 + 0.5);
    EXPECT_EQ(Pixel(owner.last.get(), 3, 3)[2], grey);
    EXPECT_EQ(d->m_Result.resolution, 2.0);

    // The source view's image is rotated and then the view closes: the composite keeps its
    // own copies (AddressSanitizer sees any read of the freed image).
    a.view->ImageCommands().RunImageCommand(cmd::Rotate180);
    a.view->Document().SetModified(false);
    a.view->Frame()->Destroy();
    wxTheApp->ProcessIdle();
    // Index 0 counts the sources not yet added, so it now means b. Both channels are red and add
    // up to 59 + 50 = 109.
    d->m_nSource = 0;
    d->OnAdd();
    EXPECT_EQ(Pixel(owner.last.get(), 3, 3)[2], std::min(255, grey + 50));
    d->OnNew();
    EXPECT_EQ(owner.types, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(d->m_Result.window, nullptr) << "the next change opens a new result window";
    EXPECT_TRUE(d->ColorEntries().empty());
    Close(d);
    // The owner has seen the types 0 for a changed composite, 1 for OnNew and 2 for closing.
    EXPECT_EQ(owner.types.back(), 2);
    EXPECT_EQ(CDialogColorComposite::Instance(), nullptr);
    b->Document().SetModified(false);
}

TEST(ColorComposite, NinthChannelAndPresetMenuRules)
{
    ImageWindow w(Grey(8, 4, 10));
    Owner owner;
    std::vector<OwnedDib> images;
    std::vector<CompositeItem> items;
    for (int i = 0; i < 9; ++i) {
        images.emplace_back(Grey(8, 4, static_cast<BYTE>(i * 10)));
        items.push_back({L"s" + std::to_wstring(i), images.back().get(), 1});
    }
    // 32 stored presets: Save is greyed even with a channel.
    std::vector<CompositePreset> stored(32);
    stored[0].name = u"A&B";
    stored[0].channels.resize(9);
    // The presets must be in the profile before Open, which loads them.
    SaveCompositePresets(TheAppHost->Profile(), stored);
    ASSERT_TRUE(CDialogColorComposite::Open(owner.frame, items));
    CDialogColorComposite* d = CDialogColorComposite::Instance();
    ASSERT_EQ(d->m_Presets.size(), 32u);
    ChooserScope green(RGB(0, 255, 0));
    for (int i = 0; i < 8; ++i) {
        // An added source leaves the source list, so index 0 is a new image each time. After eight
        // rounds one of the nine sources is still left.
        d->m_nSource = 0;
        d->OnAdd();
    }
    EXPECT_EQ(d->ColorEntries().size(), 8u);
    EXPECT_FALSE(GetDlgItem(d, CDialogColorComposite::Add)->IsEnabled());
    d->m_nSource = 0;
    // Called directly, past the disabled button: OnAdd keeps the limit of eight itself, and a
    // source is still available, so it is the limit that refuses.
    d->OnAdd();
    EXPECT_EQ(d->ColorEntries().size(), 8u) << "no ninth colour channel";
    std::unique_ptr<wxMenu> menu(d->BuildPresetMenu());
    EXPECT_FALSE(menu->IsEnabled(cmd::CompositePresetSave));
    // GetLabelText strips mnemonic marks, so the name comes back whole just when the menu escaped
    // its ampersand; unescaped it would read AB.
    EXPECT_EQ(menu->GetLabelText(cmd::CompositePresetLoadFirst), "A&B");
    EXPECT_TRUE(menu->IsEnabled(cmd::CompositePresetLoadFirst)) << "nine channels, nine sources";
    // This preset has no channels, which doesn't match the nine sources.
    EXPECT_FALSE(menu->IsEnabled(cmd::CompositePresetLoadFirst + 1));
    Close(d);
}

TEST(ColorComposite, PresetSaveApplyBackgroundAndReopen)
{
    ImageWindow w(Grey(8, 4, 10));
    Owner owner;
    // Empties the stored presets, so that those saved by another test can't change the counts
    // below.
    TheAppHost->Profile().WriteProfileBinary(L"ColorComposite", L"save", nullptr, 0);
    std::vector<OwnedDib> images;
    std::vector<CompositeItem> items;
    for (int i = 0; i < 5; ++i) {
        images.emplace_back(Grey(8, 4, static_cast<BYTE>(20 + i)));
        items.push_back({L"s" + std::to_wstring(i), images.back().get(), 1});
    }
    ASSERT_TRUE(CDialogColorComposite::Open(owner.frame, items));
    CDialogColorComposite* d = CDialogColorComposite::Instance();
    {
        std::unique_ptr<wxMenu> menu(d->BuildPresetMenu());
        EXPECT_FALSE(menu->IsEnabled(cmd::CompositePresetSave)) << "no enabled channel";
    }
    ChooserScope blue(RGB(0, 0, 255));
    for (int i = 0; i < 3; ++i) {
        d->m_nSource = 0;
        d->OnAdd();
    }
    // Entry 0 of the list is None, so 3 stands for the colour entry with index 2.
    d->OnBackgroundChanged(3); // the third colour entry
    {
        // The name dialog: "three" typed and OK.
        ui::test::TypedNames typed;
        typed.names = {"three"};
        d->OnPresetCommand(cmd::CompositePresetSave);
        EXPECT_EQ(typed.runs, 1);
    }
    ASSERT_EQ(d->m_Presets.size(), 1u);
    // The preset holds the three channels in use, not the two sources that were never added.
    ASSERT_EQ(d->m_Presets[0].channels.size(), 3u);
    EXPECT_EQ(d->m_Presets[0].channels[2].isBackground, 1);
    {
        std::unique_ptr<wxMenu> menu(d->BuildPresetMenu());
        EXPECT_FALSE(menu->IsEnabled(cmd::CompositePresetLoadFirst)) << "saved with 3 of 5 sources";
    }
    const std::size_t typesBefore = owner.types.size();
    // Bypasses the greyed menu entry, so ApplyPreset has to check the number of sources itself.
    d->ApplyPreset(0);
    EXPECT_EQ(owner.types.size(), typesBefore) << "refused without a message or a change";
    Close(d);

    // Reopened with three sources: channels reset, presets reloaded, the preset applies.
    items.resize(3);
    ASSERT_TRUE(CDialogColorComposite::Open(owner.frame, items));
    // The old pointer went with the closed window; the reopened one is a new object.
    d = CDialogColorComposite::Instance();
    EXPECT_TRUE(d->ColorEntries().empty());
    ASSERT_EQ(d->m_Presets.size(), 1u);
    d->OnPresetCommand(cmd::CompositePresetLoadFirst);
    EXPECT_EQ(d->ColorEntries().size(), 3u);
    EXPECT_EQ(d->m_nBackground, 3);
    auto* background = dynamic_cast<wxChoice*>(GetDlgItem(d, CDialogColorComposite::BackgroundCombo));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetSelection(), 3) << "the fourth entry, counting None";
    EXPECT_EQ(d->m_channels[2].isBackground, 1);
    EXPECT_EQ(owner.types.back(), 0);
    Close(d);
}

TEST(ColorComposite, ArrowsSlidersBestFitAndRepeatInterval)
{
    ImageWindow w(Grey(8, 4, 10));
    Owner owner;
    OwnedDib a(Grey(20, 10, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) DibStoredRow(a.get(), y)[x] = static_cast<BYTE>(100 + (x + y) % 5);
    ASSERT_TRUE(CDialogColorComposite::Open(owner.frame, {{L"a", a.get(), 1}}));
    CDialogColorComposite* d = CDialogColorComposite::Instance();
    ChooserScope white(RGB(255, 255, 255));
    d->OnAdd();
    // The arrows, sliders and best fit below act on the selected entry, so one has to be selected
    // first.
    d->OnColorSelected(0);
    EXPECT_TRUE(GetDlgItem(d, CDialogColorComposite::Up)->IsEnabled());
    d->OnArrow(CDialogColorComposite::Up);
    d->OnArrow(CDialogColorComposite::Right);
    // Up raises offsetY, which moves the channel towards higher stored rows.
    EXPECT_EQ(d->m_channels[0].offsetY, 1);
    EXPECT_EQ(d->m_channels[0].offsetX, 1);
    EXPECT_EQ(GetDlgItemText(d, CDialogColorComposite::EditX), "X:  1");
    // The slider position runs against the value: position 0 gives 100 and, further down, position
    // 20 gives 80.
    d->OnSlider(CDialogColorComposite::SliderB, 0);
    EXPECT_EQ(d->m_channels[0].brightness, 100);
    d->OnBestFit(); // levels 100..104: too close, neutral
    EXPECT_EQ(d->m_channels[0].brightness, 50);
    EXPECT_EQ(d->m_channels[0].contrast, 50);
    d->OnZero();
    EXPECT_EQ(d->m_channels[0].offsetX, 0);
    // In mode 0 the sliders and the best fit change the globals of the whole composite, not the
    // channel.
    d->OnModeChanged(0);
    d->OnSlider(CDialogColorComposite::SliderC, 20);
    EXPECT_EQ(d->m_globals.contrast, 80);
    d->OnBestFit();
    // The composite of one white, neutral channel has the same narrow span of levels, so the
    // global fit is neutral too.
    EXPECT_EQ(d->m_globals.contrast, 50);
    EXPECT_FALSE(d->m_bFitting);
    EXPECT_EQ(CDialogColorComposite::ArrowRepeatMs(-1), 250);
    // Integer division: 29 ms, against 250 ms for the argument -1.
    EXPECT_EQ(CDialogColorComposite::ArrowRepeatMs(31), 10000 / 335);
    Close(d);
}
