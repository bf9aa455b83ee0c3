// The adjustment dialogs through the real view and history: preview, Cancel and OK with
// their undo steps, the colour model switch, and the auto-range settings.
#include <wx/slider.h>

#include <cstdlib>

#include "AnalysisTestSupport.h"
#include "analysis/AdjustDlgs.h"
#include "analysis/NumEdit.h"
#include "imageops/DibColorModel.h"
#include "imageops/DibTone.h"
#include "res/CommandIds.h"
#include "win/Registry.h"

using namespace analysistest;
using namespace viewtest;

namespace {
// One dialog under test: the command that opens it, the slider to move, the raw slider position,
// and the text expected for the undo step.
struct AdjustCase {
    int command;
    int slider;
    int value;
    const wchar_t* text;
    std::function<void(PackedDib)> engine; // the operation the dialog should have run
};
} // namespace

// Runs each dialog three times on the same window: cancelled untouched, cancelled after previews,
// and confirmed. The expected pixels come from calling the image operations directly on a copy.
TEST(AdjustDialogs, PreviewCancelAndOkFollowTheProtocol)
{
    // Slider positions are not always the operation's value: gamma position 22 stands for 2.2,
    // while the undo text expects just "2". The engines include the calls with 0 and their order,
    // since the comparison is exact.
    const AdjustCase cases[] = {
        {cmd::BrightnessContrast, CAdjustBCDlg::Contrast, 40, L"Brightness/Contrast",
         [](PackedDib d) { DibAdjustBrightness(d, 0), DibAdjustContrast(d, 40); }},
        {cmd::Color, CAdjustColorDlg::Slider2, -30, L"Color Adjustment",
         [](PackedDib d) { DibAdjustColor(d, 0, 0, -30, 0); }},
        {cmd::Hms, CAdjustHmsDlg::Shadow, 25, L"Highlight/Midtone/Shadow",
         [](PackedDib d) { DibAdjustHighlights(d, 0), DibAdjustShadows(d, 0), DibAdjustShadows(d, 25); }},
        {cmd::Gamma, CAdjustGammaDlg::Slider, 22, L"Gamma: 2", [](PackedDib d) { DibGamma(d, 2.2); }},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.command);
        ImageWindow window(MakeImage(24, 16, 24));
        CScopeView* view = window.view;
        // A private copy, because the document's own image is what the dialogs may change.
        PackedDib original = DibDuplicate(view->Document().Image());
        const auto stepsBefore = window.Steps();

        // Cancel without a change: pixels and history as they were, OK never enabled.
        Drive<CAdjustDlgBase>([&] { view->RunCommand(c.command); },
                              [&](CAdjustDlgBase& d) { EXPECT_FALSE(GetDlgItem(&d, IDOK)->IsEnabled()); });
        EXPECT_TRUE(SamePixels(view->Document().Image(), original));
        EXPECT_EQ(window.Steps(), stepsBefore);

        // Two moves preview from the original each time; thumb-tracking does not preview.
        PackedDib expected = DibDuplicate(original);
        c.engine(expected);
        Drive<CAdjustDlgBase>([&] { view->RunCommand(c.command); },
                              [&](CAdjustDlgBase& d) {
                                  // The half-way stop exposes accumulation: contrast 20 followed
                                  // by 40 must look like 40 applied to the original, not like both
                                  // in turn.
                                  Slide(&d, c.slider, c.value / 2);
                                  Slide(&d, c.slider, c.value);
                                  EXPECT_TRUE(GetDlgItem(&d, IDOK)->IsEnabled());
                                  EXPECT_TRUE(SamePixels(view->Document().Shown(), expected)) << "previews accumulate";
                                  // Position 0 would give a different picture from the one
                                  // expected, so an unwanted preview would show up in the
                                  // comparison.
                                  Slide(&d, c.slider, 0, wxEVT_SCROLL_THUMBTRACK);
                                  EXPECT_TRUE(SamePixels(view->Document().Shown(), expected))
                                      << "thumb-tracking previewed";
                                  Press(&d, wxID_CANCEL);
                              });
        EXPECT_TRUE(SamePixels(view->Document().Image(), original)) << "Cancel after a preview";
        // Counted after the cancelled runs, so that the step added by OK is measured alone.
        const std::size_t steps = window.Steps().size();

        // OK: one step with the command's text, the pixels of the engine on the original.
        Drive<CAdjustDlgBase>([&] { view->RunCommand(c.command); },
                              [&](CAdjustDlgBase& d) {
                                  Slide(&d, c.slider, c.value);
                                  Press(&d, wxID_OK);
                              });
        EXPECT_TRUE(SamePixels(view->Document().Image(), expected));
        // Asserted, not just expected, because the next line reads the last step and needs one to
        // exist.
        ASSERT_EQ(window.Steps().size(), steps + 1);
        EXPECT_EQ(window.Steps().back(), c.text);
        std::free(original);
        std::free(expected);
    }
}

// Covers two cases where the slider state and the shown picture part ways: highlights returned to
// 0 after a preview, and a colour model changed while a preview is on screen.
TEST(AdjustDialogs, HmsAtZeroAndTheColourModelSwitch)
{
    ImageWindow window(MakeImage(20, 12, 24));
    CScopeView* view = window.view;
    PackedDib original = DibDuplicate(view->Document().Image());
    // HMS moved away and back to 0: OK changes nothing.
    Drive<CAdjustHmsDlg>([&] { view->RunCommand(cmd::Hms); },
                         [&](CAdjustHmsDlg& d) {
                             EXPECT_FALSE(GetDlgItem(&d, IDOK)->IsEnabled());
                             Slide(&d, CAdjustHmsDlg::Highlight, 30);
                             // The preview at 30 must be undone by the move to 0, or OK would
                             // store the changed pixels.
                             Slide(&d, CAdjustHmsDlg::Highlight, 0);
                             Press(&d, wxID_OK);
                         });
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));

    // A model switch keeps the previewed picture and disables OK; the next change restores.
    PackedDib previewed = DibDuplicate(original);
    // The second argument is the colour model: 0 is the one the dialog starts in here, and 3 is
    // what Model() reports once Hls is picked.
    DibAdjustColor(previewed, 0, 50, 0, 0);
    PackedDib hls = DibDuplicate(original);
    DibAdjustColor(hls, 3, 0, 0, 40);
    Drive<CAdjustColorDlg>([&] { view->RunCommand(cmd::Color); },
                           [&](CAdjustColorDlg& d) {
                               Slide(&d, CAdjustColorDlg::Slider1, 50);
                               ui::test::PickRadio(&d, CAdjustColorDlg::Hls);
                               EXPECT_EQ(d.Model(), 3);
                               EXPECT_FALSE(GetDlgItem(&d, IDOK)->IsEnabled());
                               EXPECT_EQ(GetDlgItemText(&d, CAdjustColorDlg::Label2), "L");
                               EXPECT_EQ(GetDlgItemText(&d, CAdjustColorDlg::Text1), "0");
                               auto* s1 = dynamic_cast<wxSlider*>(GetDlgItem(&d, CAdjustColorDlg::Slider1));
                               // The first slider gets a new range with the model, and its
                               // position returns to 0 together with its text.
                               EXPECT_EQ(s1->GetMax(), 180);
                               EXPECT_EQ(s1->GetValue(), 0);
                               EXPECT_TRUE(SamePixels(view->Document().Shown(), previewed));
                               Slide(&d, CAdjustColorDlg::Slider3, 40);
                               // The expected picture was made from the original, so the 50 set
                               // under the first model must be gone and not be mixed in.
                               EXPECT_TRUE(SamePixels(view->Document().Shown(), hls));
                           });
    // The script ends without pressing OK, so the document must still hold the original.
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));
    // Slider positions are tenths: 30 gives 3.0. Position 0 gives 0.0 and is not raised to a
    // smallest gamma.
    EXPECT_EQ(GammaOfIndex(0), 0.0);
    EXPECT_EQ(GammaOfIndex(30), 3.0);
    std::free(original);
    std::free(previewed);
    std::free(hls);
}

// The dialog shows fractions and the registry holds them times 10000: 250 appears as 0.025, and
// 0.0123 is stored as 123.
TEST(AdjustDialogs, AutoRangeReadsAndWritesTenThousandthsOnOkOnly)
{
    TestHost host;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"SOFTWARE\\Brennomar\\AnalysisTests\\pddll", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The settings functions work on this global key, so it has to be set before the first write
    // and before the dialog reads its values.
    PdSettingsKey = key;
    ASSERT_TRUE(WritePdSettingsDword(L"Adjust", L"high_level", 250));
    // Not edited below; it checks that a small value, 0.0007, survives being shown as text and
    // converted back.
    ASSERT_TRUE(WritePdSettingsDword(L"Adjust", L"low_contrast", 7));
    {
        CAutoClippingDlg dialog(host.main);
        EXPECT_EQ(GetDlgItemText(&dialog, CAutoClippingDlg::LevelHigh), "0.025");
        EXPECT_FALSE(GetDlgItem(&dialog, IDOK)->IsEnabled());
        // Above 0.0999 is refused and nothing is written.
        auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(&dialog, CAutoClippingDlg::LevelLow));
        edit->ChangeValue("0.1");
        // Must exist before Accept is called, as the refusal puts up a message box; the count
        // shows that there was exactly one.
        ui::test::ScopedMessageBoxAnswer answer(IDOK);
        EXPECT_FALSE(dialog.Accept());
        EXPECT_EQ(answer.Count(), 1);
        // The fallback 99 comes back only if the value is absent, so this needs a key that does
        // not yet hold low_level.
        EXPECT_EQ(ReadPdSettingsDword(L"Adjust", L"low_level", 99), 99u) << "written before OK";
        edit->ChangeValue("0.0123");
        EXPECT_TRUE(dialog.Accept());
    }
    EXPECT_EQ(ReadPdSettingsDword(L"Adjust", L"low_level", 0), 123u);
    EXPECT_EQ(ReadPdSettingsDword(L"Adjust", L"high_level", 0), 250u);
    EXPECT_EQ(ReadPdSettingsDword(L"Adjust", L"low_contrast", 0), 7u);
    // Was not written beforehand: the dialog filled in its default of 0.005, and OK stored that as
    // 50.
    EXPECT_EQ(ReadPdSettingsDword(L"Adjust", L"high_contrast", 0), 50u) << "a missing value shows 0.005";
    // Cleared before the key is closed, so that no later test reads through a closed handle; the
    // next one starts by expecting no key.
    PdSettingsKey = nullptr;
    RegCloseKey(key);
}

// Follows a setting through its fallbacks: no key, a number out of range, and a value of the wrong
// size. The expected results are chosen to differ from the default wherever clamping is meant.
TEST(PdSettings, OnlyFourByteDwordsCountAndValuesAreClamped)
{
    TestHost host;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"SOFTWARE\\Brennomar\\AnalysisTests\\pddll2", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadPdSetting(PdRotateQuality), 0) << "no key: the default";
    EXPECT_EQ(ReadPdSetting(PdScaleMethod), 1);
    WritePdSetting(PdRotateQuality, 1); // skipped silently without the key
    PdSettingsKey = key;
    EXPECT_EQ(ReadPdSetting(PdRotateQuality), 0) << "the write without a key reached the store";
    ASSERT_TRUE(WritePdSettingsDword(L"Rotate", L"Quality", 5));
    // Stored as a large unsigned number. The result 0 shows that it is read back as negative and
    // clamped to the lower end; an unsigned reading would end at 1, which is also the default.
    ASSERT_TRUE(WritePdSettingsDword(L"ImageScale", L"Method", static_cast<DWORD>(-3)));
    EXPECT_EQ(ReadPdSetting(PdRotateQuality), 1);
    EXPECT_EQ(ReadPdSetting(PdScaleMethod), 0);
    // The subkey is opened directly because the helper used above writes only DWORD values.
    HKEY rotate = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key, L"Rotate", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &rotate, nullptr), ERROR_SUCCESS);
    // Read as a little-endian number these bytes would be 1, so the 0 expected below can only be
    // the default.
    const BYTE two[2] = {1, 0};
    ASSERT_EQ(RegSetValueEx(rotate, L"Quality", 0, REG_BINARY, two, 2), ERROR_SUCCESS);
    RegCloseKey(rotate);
    EXPECT_EQ(ReadPdSetting(PdRotateQuality), 0) << "a 2-byte binary counts as missing";
    // Checked through the raw reader, which does not clamp, so the 1 must be what was stored.
    WritePdSetting(PdScaleMethod, 7);
    EXPECT_EQ(ReadPdSettingsDword(L"ImageScale", L"Method", 99), 1u) << "clamped when written";
    PdSettingsKey = nullptr;
    RegCloseKey(key);

    // The clipboard copy is the whole heap block.
    void* block = std::malloc(100);
    std::memset(block, 0x5A, 100);
    std::size_t size = 0;
    void* copy = CopyToGlobalMemory(block, &size);
    ASSERT_NE(copy, nullptr);
    // The heap may round a block up, so the reported size can exceed the 100 bytes asked for; only
    // those 100 are compared.
    EXPECT_GE(size, 100u);
    EXPECT_EQ(std::memcmp(copy, block, 100), 0);
    // A null block gives null and sets the size to 0, overwriting the value left by the call
    // before.
    EXPECT_EQ(CopyToGlobalMemory(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    std::free(copy);
    std::free(block);
}
