// Counting in the view: scripted count dialogs over the real counting engine on synthetic
// discs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ViewTestSupport.h"
#include "ipex/Ipex.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "view/ViewCounting.h"

using namespace viewtest;

namespace {
// Dark discs of radius 9 on white, centres on a grid of 40 pixels.
PackedDib MakeDiscs(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < w; ++x) {
            // Centres fall at 20, 60, 100 and so on along both axes, so a 160 by 120 picture holds
            // 4 x 3 = 12 whole discs, the count that the tests below expect.
            const int dx = (x % 40) - 20, dy = (y % 40) - 20;
            // 81 is the radius 9 squared. The two levels lie far apart, and each is the inverse of
            // the other: 255 - 20 = 235.
            const BYTE v = dx * dx + dy * dy <= 81 ? 20 : 235;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    return dib;
}

// The count histogram as the analysis module would give it, scripted.
struct ScriptedCountDialog final : CountHistogramWindow {
    // Points to a flag of the test, because the dialog deletes itself in Destroy and cannot be
    // asked afterwards.
    bool* destroyed = nullptr;
    bool keepOpen = false;
    CountEngine* engine = nullptr;
    CountDialogValues values;
    // The two ends of the chosen range, one entry for each channel; a test fills them before it
    // applies the dialog.
    std::int32_t first[3] = {}, second[3] = {};
    bool rgb = true;
    void Destroy() override
    {
        if (destroyed) *destroyed = true;
        // The dialog owns its engine, so it must free it before it deletes itself; nothing of the
        // object may be touched after that.
        IpexCountFree(engine);
        delete this;
    }
    bool KeepOpen() const override { return keepOpen; }
    CountEngine* Engine() const override { return engine; }
    CountDialogValues Values() const override { return values; }
    bool RgbMode() const override { return rgb; }
    void SelectionPoints(std::int32_t a[3], std::int32_t b[3]) const override
    {
        for (int i = 0; i < 3; ++i) a[i] = first[i], b[i] = second[i];
    }
    void ShowPixelValue(std::uint32_t) override {}
};

} // namespace

// Gives each test a window with the twelve discs, a copy of its pixels and a scripted options
// dialog. The dialog accepts at once with the values in chosen, so a test sets those before it
// runs a count command, and it records how often it was called and whether it was opened for an
// existing result.
struct CountFixture : ::testing::Test {
    TestHost host;
    CScopeView* source = nullptr;
    // Stays null until SetUp gets to the copy, so that TearDown can free it even when SetUp stops
    // early.
    PackedDib original = nullptr;
    int optionsCalls = 0;
    bool lastExisting = false;
    CountDialogValues chosen;

    void SetUp() override
    {
        host.services.slots.CountOptionsDialog = [this](wxWindow*, double, bool existing, CountDialogValues& v) {
            ++optionsCalls;
            lastExisting = existing;
            // Replaces all the values the caller proposed; they are read at the time of the call,
            // so a test may change chosen between two commands.
            v = chosen;
            return true;
        };
        source = host.NewView();
        ASSERT_TRUE(source);
        source->InitNewImage(MakeDiscs(160, 120), nullptr, 1, 1, host.main, nullptr, 0, 0);
        // Tests compare the source with this copy to prove that counting leaves the source's
        // pixels alone.
        original = DibDuplicate(source->Document().Image());
    }
    void TearDown() override { std::free(original); }
    // Runs a command on the view and returns the window it opened, if any.
    CScopeView* RunAndFindNew(CScopeView* view, int id)
    {
        // The command opened a window only if the list of frames grew; the new one is then taken
        // from its end. Null therefore means that the command ran without opening a window.
        const std::size_t before = host.frames.size();
        EXPECT_TRUE(view->RunCommand(id));
        if (host.frames.size() == before) return nullptr;
        auto* frame = static_cast<CScopeFrame*>(host.frames.back().get());
        return frame ? frame->View() : nullptr;
    }
    bool Enabled(CScopeView* view, int id)
    {
        bool handled = false;
        const bool enabled = view->CommandEnabled(id, &handled);
        // An id without a handler is a failure here, not a disabled command.
        EXPECT_TRUE(handled);
        return enabled;
    }
};

TEST_F(CountFixture, WatershedOpensOneResultWindowThatOwnsTheEngine)
{
    ASSERT_TRUE(Enabled(source, cmd::CountWatershed));
    CScopeView* result = RunAndFindNew(source, cmd::CountWatershed);
    ASSERT_TRUE(result);
    // One call for one command, and not marked as existing, since the count starts from a plain
    // picture.
    EXPECT_EQ(optionsCalls, 1);
    EXPECT_FALSE(lastExisting);
    EXPECT_TRUE(result->Counting().CountState().engine);
    EXPECT_EQ(result->Counting().CountState().kind, CountWatershed);
    wchar_t title[16];
    // An untitled result has its number, padded to four digits, as its path; number 7 would give
    // "0007".
    std::swprintf(title, 16, L"%04u", static_cast<unsigned>(result->Document().UntitledNumber()));
    EXPECT_EQ(result->Document().Path(), title);
    EXPECT_EQ(result->Document().Path().size(), 4u);
    // The source keeps its picture and gets no engine; the result is the engine's picture.
    EXPECT_FALSE(source->Counting().CountState().engine);
    // The labels and outlines go into the result's picture only.
    EXPECT_TRUE(SamePixels(source->Document().Image(), original));
    ASSERT_TRUE(result->Document().Image());
    EXPECT_FALSE(SamePixels(result->Document().Image(), original));
    EXPECT_EQ(result->Document().Image()->biWidth, 160);
    // A result window starts no new count of another kind; its own kind reopens the options.
    EXPECT_FALSE(Enabled(result, cmd::CountOtsuDark));
    EXPECT_TRUE(Enabled(result, cmd::CountWatershed));
    EXPECT_TRUE(Enabled(result, cmd::CountSplitObjects));
    EXPECT_TRUE(Enabled(result, cmd::CountResult)) << "its result list";
}

TEST_F(CountFixture, OtsuResultDisablesWatershedAndItsOwnCommandReopensTheOptions)
{
    CScopeView* result = RunAndFindNew(source, cmd::CountOtsuDark);
    ASSERT_TRUE(result);
    EXPECT_FALSE(Enabled(result, cmd::CountWatershed));
    EXPECT_FALSE(Enabled(result, cmd::CountOtsuBright));
    EXPECT_FALSE(Enabled(result, cmd::CountRgbHistogram));
    ASSERT_TRUE(Enabled(result, cmd::CountOtsuDark));
    // Reopening with an area filter typed backwards: the engine gets it ordered, and the
    // result replaces the picture in the same window.
    chosen.settings.areaOn = 1;
    chosen.settings.areaMin = 500;
    chosen.settings.areaMax = 100;
    const std::size_t frames = host.frames.size();
    EXPECT_TRUE(result->RunCommand(cmd::CountOtsuDark));
    // No frame is added, so the second run went to the window that was already there.
    EXPECT_EQ(host.frames.size(), frames);
    EXPECT_EQ(optionsCalls, 2);
    // This time the dialog is told that it works on an existing result.
    EXPECT_TRUE(lastExisting);
    EXPECT_EQ(result->Counting().CountState().params.areaMin, 100);
    EXPECT_EQ(result->Counting().CountState().params.areaMax, 500);
    // Discs of radius 9 have an area near 254 pixels: all of them stay.
    CountResultRow* rows = nullptr;
    // The rows come back in a block that the caller has to free.
    const int n = IpexCountGetResults(result->Counting().CountState().engine, &rows);
    EXPECT_EQ(n, 12);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(rows[i].area, 254, 30);
    std::free(rows);
}

TEST(CountParamsPacking, RangesColoursAndFiltersThatAreOff)
{
    struct Case {
        int on;
        double a, b;
        double min, max;
    };
    // The largest finite float, used as the upper limit of a filter that is off, so that the range
    // 0 to this value lets every real object through.
    const double off = 3.4028234663852886e38;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A reversed pair is put in order and an equal pair is kept as it is. A filter that is off, or
    // one with a negative or NaN limit, falls back to the open range as a whole: -5 to 500 becomes
    // 0 to the maximum, not 0 to 500.
    const Case cases[] = {{1, 500, 100, 100, 500}, {1, 100, 500, 100, 500}, {0, 100, 500, 0, off},
                          {1, -5, 500, 0, off},    {1, nan, 500, 0, off},   {1, 7, 7, 7, 7}};
    for (const Case& c : cases) {
        CountDialogValues v;
        // Area and perimeter get the same input, so one table checks that both follow the same
        // rules.
        v.settings.areaOn = v.settings.perimeterOn = c.on;
        v.settings.areaMin = v.settings.perimeterMin = c.a;
        v.settings.areaMax = v.settings.perimeterMax = c.b;
        v.labelColor = RGB(1, 2, 3);
        v.secondColor = RGB(4, 5, 6);
        v.outline = 1, v.holes = 1, v.shape = 2;
        for (bool second : {false, true}) {
            const CountParams p = PackCountParams(v, second);
            EXPECT_EQ(p.areaMin, c.min);
            EXPECT_EQ(p.areaMax, c.max);
            EXPECT_EQ(p.perimeterMin, c.min);
            EXPECT_EQ(p.perimeterMax, c.max);
            EXPECT_EQ(p.outlineStyle, 1);
            EXPECT_EQ(p.withHoles, 1);
            EXPECT_EQ(p.approximation, 2);
            EXPECT_EQ(p.outlineColor[0], 3); // blue, green, red
            EXPECT_EQ(p.outlineColor[2], 1);
            // The second colour is packed only when asked for, again with blue first: RGB(4, 5, 6)
            // gives 6 at index 0 and 4 at index 2. Otherwise the selection colour stays 0.
            EXPECT_EQ(p.selectionColor[0], second ? 6 : 0);
            EXPECT_EQ(p.selectionColor[2], second ? 4 : 0);
            // The or of the three is 0 only if each of them is 0, so the range fields are left
            // empty by this packing.
            EXPECT_EQ(p.channel[0] | p.spread[0] | p.boxMode, 0);
        }
    }
}

TEST_F(CountFixture, LabelMethodsAndUnits)
{
    // Method 2 with nothing chosen: the result carries no labels.
    chosen.settings.labelMethod = 2;
    chosen.outline = 2; // no outlines either, so that labels alone change pixels
    CScopeView* result = RunAndFindNew(source, cmd::CountOtsuDark);
    ASSERT_TRUE(result);
    CountEngine* engine = result->Counting().CountState().engine;
    // Running the engine again with the same parameters gives the picture without labels, the base
    // for all the comparisons below; the test owns it and frees it at the end.
    PackedDib plain = IpexCountRun(engine, result->Counting().CountState().params);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(SamePixels(result->Document().Image(), plain));

    // Method 0: every object's number, inverted, centred on the object's centre.
    result->Counting().CountState().values.settings.labelMethod = 0;
    // With the method changed in the window's state, a redraw is enough; the count is not run
    // again. No list of objects is passed, since method 0 labels them all.
    result->Counting().ShowCountLabels(nullptr, 0);
    CountResultRow* rows = nullptr;
    const int n = IpexCountGetResults(engine, &rows);
    ASSERT_EQ(n, 12);
    for (int i = 0; i < n; ++i) {
        const int cx = static_cast<int>(std::lround(rows[i].centerX)),
                  cy = static_cast<int>(std::lround(rows[i].centerY));
        int inverted = 0, other = 0;
        // The square reaches 12 pixels to each side of the centre. Centres lie 40 apart, so the
        // squares of two objects do not overlap, and with the first centre near 20 they stay
        // inside the picture.
        for (int y = cy - 12; y <= cy + 12; ++y)
            for (int x = cx - 12; x <= cx + 12; ++x) {
                const BYTE before = DibStoredRow(plain, y)[3 * x],
                           after = DibStoredRow(result->Document().Image(), y)[3 * x];
                // A label inverts what lies under it, so a disc pixel of 20 turns into 235. A
                // change to another value would mean that something else was drawn, and is counted
                // apart.
                if (before != after) (after == 255 - before ? inverted : other)++;
            }
        EXPECT_GT(inverted, 0) << "object " << rows[i].number;
        EXPECT_EQ(other, 0);
    }
    // Only the chosen objects of method 2 get their numbers.
    result->Counting().CountState().values.settings.labelMethod = 2;
    const int chosenObjects[] = {rows[0].number};
    // Drawing again must also remove the labels of the call before, otherwise the rows counted
    // below would still include those of all three lines of discs.
    result->Counting().ShowCountLabels(chosenObjects, 1);
    int changedRows = 0;
    // Counts the picture rows that differ anywhere along their length; a single number touches
    // more than 3 rows but fewer than 25.
    for (int y = 0; y < 120; ++y)
        changedRows +=
            std::memcmp(DibStoredRow(plain, y), DibStoredRow(result->Document().Image(), y), DibRowStride(plain)) != 0;
    EXPECT_GT(changedRows, 3);
    EXPECT_LT(changedRows, 25);

    // Area labels: pixels without a calibrated unit; the unit's squares with one.
    const int unit = CurrentUnit;
    int pixelUnit = -1, metreUnit = -1;
    // Finds one unit without a factor, which stands for pixels, and one with a real factor; the
    // last of each kind in the table is taken.
    for (int u = 0; u < UsedUnitCount(); ++u) (UnitTable[u].factor <= 0 ? pixelUnit : metreUnit) = u;
    ASSERT_GE(pixelUnit, 0);
    ASSERT_GE(metreUnit, 0);
    CountResultRow row{};
    row.area = 250;
    row.perimeter = 60;
    row.number = 7;
    const int decimals = Decimals;
    Decimals = 1;
    CurrentUnit = pixelUnit;
    EXPECT_EQ(FormatCountLabel(row, 1, 2000), L"250.0");
    EXPECT_EQ(FormatCountLabel(row, 0, 2000), L"7");
    EXPECT_EQ(CountUnitText(2000), L"");
    CurrentUnit = metreUnit;
    // The length of one pixel in the unit. Perimeters scale with it and areas with its square: if
    // it were 0.5, the perimeter 60 would read 30.0 and the area 250 would read 62.5.
    const double s = UnitTable[metreUnit].factor / 2000;
    wchar_t expected[64];
    std::swprintf(expected, 64, L"%.1f", 60 * s);
    EXPECT_EQ(FormatCountLabel(row, 2, 2000), expected);
    std::swprintf(expected, 64, L"%.1f", 250 * s * s);
    EXPECT_EQ(FormatCountLabel(row, 1, 2000), expected);
    // The calibrated unit is still current here, but a resolution of 0 cannot be divided by, so
    // the label falls back to plain pixels.
    EXPECT_EQ(FormatCountLabel(row, 1, 0), L"250.0"); // no resolution: pixels
    Decimals = 0;
    EXPECT_EQ(FormatCountLabel(row, 1, 0), L"250");
    Decimals = decimals;
    CurrentUnit = unit;
    std::free(rows);
    std::free(plain);
}

TEST_F(CountFixture, OpenDialogsBlockNewCountsAndSamplingNeedsTheImage)
{
    bool destroyed = false;
    ScriptedCountDialog* dialog = nullptr;
    host.services.slots.CountHistogramDialog = [&](CScopeView*, bool rgb, PackedDib image,
                                                   const CountHistogramInit* init) {
        // A histogram opened from the menu has no earlier values to start with.
        EXPECT_FALSE(init);
        dialog = new ScriptedCountDialog;
        dialog->destroyed = &destroyed;
        dialog->rgb = rgb;
        // The engine is built on the picture that the view hands over and belongs to the dialog
        // from here on.
        dialog->engine = IpexCountCreate(image, rgb ? CountRgbRanges : CountHsvRanges);
        return dialog;
    };
    ASSERT_TRUE(Enabled(source, cmd::CountRgbHistogram));
    // The histogram only opens at this point; a result window appears when it is applied.
    EXPECT_FALSE(RunAndFindNew(source, cmd::CountRgbHistogram));
    ASSERT_TRUE(dialog);
    // One open histogram blocks every kind of count on this window, its own kind included.
    for (int id : {cmd::CountWatershed, cmd::CountOtsuDark, cmd::CountOtsuBright, cmd::CountRgbHistogram,
                   cmd::CountHsvHistogram})
        EXPECT_FALSE(Enabled(source, id)) << id;

    // Sampling: on the picture the engine's colour; outside it 0xFF000000.
    source->SetZoom(1, 1);
    source->ScrollToPosition(POINT{0, 0});
    RECT image;
    source->GetImageRect(image);
    // Two pixels in from the corner is background, 235 or 0xEB in each channel; the point 20
    // pixels in lies in the first disc, 20 or 0x14.
    const std::uint32_t white = source->Counting().SampleCountColor(POINT{image.left + 2, image.top + 2});
    EXPECT_EQ(white, 0xEBEBEBu);
    const std::uint32_t dark = source->Counting().SampleCountColor(POINT{image.left + 20, image.top + 20});
    EXPECT_EQ(dark, 0x141414u);
    EXPECT_EQ(source->Counting().SampleCountColor(POINT{image.left - 5, image.top + 5}), 0xFF000000u);
    // The picture is 120 pixels high, so 500 below its top is outside as well.
    EXPECT_EQ(source->Counting().SampleCountColor(POINT{image.left + 5, image.top + 500}), 0xFF000000u);
    // The histogram takes the clicks.
    EXPECT_TRUE(CountLButtonDown(source, 0, POINT{image.left + 2, image.top + 2}));

    // Applied: the dark range (0..60 in every channel) opens a result of kind 3.
    for (int i = 0; i < 3; ++i) dialog->first[i] = 60, dialog->second[i] = 0;
    const std::size_t frames = host.frames.size();
    source->Counting().EndCountHistogramDlg(true);
    ASSERT_EQ(host.frames.size(), frames + 1);
    auto* frame = static_cast<CScopeFrame*>(host.frames.back().get());
    CScopeView* result = frame->View();
    EXPECT_EQ(result->Counting().CountState().kind, CountRgbRanges);
    EXPECT_EQ(result->Counting().CountState().params.channel[1], 0);
    EXPECT_EQ(result->Counting().CountState().params.spread[1], 60);
    CountResultRow* rows = nullptr;
    EXPECT_EQ(IpexCountGetResults(result->Counting().CountState().engine, &rows), 12);
    std::free(rows);
    // The source forgot the dialog (the dialog goes by itself) and may count again.
    EXPECT_FALSE(source->Counting().CountState().histogram);
    EXPECT_TRUE(Enabled(source, cmd::CountWatershed));
    // Plays the part of the dialog closing itself, which also frees its engine. The source must
    // have dropped its pointer before this, as checked above.
    dialog->Destroy();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(SamePixels(source->Document().Image(), original));
}

TEST_F(CountFixture, OnlyTrueColourCountsAndDeepPicturesCountByHand)
{
    // Replaces the fixture's dialog. This test only asks the guards and runs no command, so
    // neither function needs to give a usable answer.
    host.services.slots.CountOptionsDialog = [](wxWindow*, double, bool, CountDialogValues&) { return true; };
    host.services.slots.CountManualDialog = [](CScopeView*, std::vector<ManualCountClass>*) -> ManualCountWindow* {
        return nullptr;
    };
    EXPECT_TRUE(Enabled(source, cmd::CountWatershed));
    EXPECT_TRUE(Enabled(source, cmd::CountManual));
    // A deep picture: only the manual count; a grey one: nothing.
    CScopeView* deep = host.NewView();
    deep->InitNewImage(MakeImage(40, 30, 48), nullptr, 1, 1, host.main, nullptr, 0, 0);
    EXPECT_FALSE(Enabled(deep, cmd::CountWatershed));
    EXPECT_TRUE(Enabled(deep, cmd::CountManual));
    CScopeView* grey = host.NewView();
    // Eight bits per pixel: too little for the automatic counts, and the manual count is refused
    // too.
    grey->InitNewImage(MakeImage(40, 30, 8), nullptr, 1, 1, host.main, nullptr, 0, 0);
    EXPECT_FALSE(Enabled(grey, cmd::CountWatershed));
    EXPECT_FALSE(Enabled(grey, cmd::CountManual));
    EXPECT_FALSE(Enabled(grey, cmd::CountSplitObjects));
}

TEST_F(CountFixture, ResultListOpensWithTheRowsAndSplittingRefillsIt)
{
    // Writes to variables of the test through pointers, because the list deletes itself when it is
    // closed and its own fields would be gone.
    struct ResultList final : CountResultWindow {
        bool* destroyed = nullptr;
        int* filled = nullptr;
        int* rows = nullptr;
        void Destroy() override
        {
            *destroyed = true;
            delete this;
        }
        void SetResults(PackedDib, const CountResultRow*, int n, const std::wstring&) override
        {
            // Counts the fillings and keeps the latest number of rows, so that a refill with the
            // same number can still be told from none.
            ++*filled;
            *rows = n;
        }
    };
    int filled = 0, rows = 0;
    bool destroyed = false;
    host.services.slots.CountResultDialog = [&](CScopeView*, int, PackedDib, double) -> CountResultWindow* {
        auto* list = new ResultList;
        list->filled = &filled;
        list->rows = &rows;
        list->destroyed = &destroyed;
        // The list is handed over empty; the window fills it after it has been created, which
        // gives the first call of SetResults.
        return list;
    };
    CScopeView* result = RunAndFindNew(source, cmd::CountOtsuDark);
    ASSERT_TRUE(result);
    ASSERT_TRUE(Enabled(result, cmd::CountResult));
    result->RunCommand(cmd::CountResult);
    ASSERT_TRUE(result->Counting().CountState().result);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(rows, 12);
    // While the list is open no new count starts on the result window; Split refills it.
    EXPECT_FALSE(result->Counting().CanStartCount());
    result->RunCommand(cmd::CountSplitObjects);
    EXPECT_TRUE(result->Counting().CountState().split);
    EXPECT_EQ(filled, 2);
    // The discs have a radius of 9 and centres 40 apart, so none touch and splitting finds nothing
    // to divide.
    EXPECT_EQ(rows, 12);
    // The command again closes the list.
    result->RunCommand(cmd::CountResult);
    EXPECT_TRUE(destroyed);
    // The window must also forget the pointer, since the list has deleted itself.
    EXPECT_FALSE(result->Counting().CountState().result);
}
