// Count options, colour-cube and channel-range counting on real views and the real engine.
#include <limits>

#include "CountTestSupport.h"
#include "analysis/CountColorCubeDlg.h"
#include "analysis/CountHistogramDlg.h"
#include "analysis/CountOptionsDlg.h"
#include "res/CommandIds.h"
#include "ui/NotifyingEdits.h"

using namespace counttest;

using CountOptions = CountWindowFixture;

TEST_F(CountOptions, CalibratedLimitsAreStoredInPixelsAndEmptyEditsOpenTheRange)
{
    UseUnit(1.0);
    // The second argument is the resolution, 2 pixels per unit. An area of 3 is stored as 3 x 2 x
    // 2 = 12 pixels and a perimeter of 3 as 3 x 2 = 6.
    CCountOptionsDlg dialog(host.main, 2.0);
    Toggle(&dialog, CCountOptionsDlg::Area, true);
    Toggle(&dialog, CCountOptionsDlg::Perimeter, true);
    SetDlgItemText(&dialog, CCountOptionsDlg::AreaMin, " 3 ");
    SetDlgItemText(&dialog, CCountOptionsDlg::PerimeterMin, "3");
    ASSERT_TRUE(dialog.Accept());
    EXPECT_DOUBLE_EQ(dialog.settings.areaMin, 12.0);
    EXPECT_DOUBLE_EQ(dialog.settings.perimeterMin, 6.0);
    // The number is read without its outer blanks, but the text is kept exactly as typed.
    EXPECT_EQ(dialog.settings.areaMinText, L" 3 ");
    // Both empty maxima: the largest single-precision value, never converted.
    EXPECT_EQ(dialog.settings.areaMax, 3.4028234663852886e38);
    EXPECT_EQ(dialog.settings.perimeterMax, 3.4028234663852886e38);
    SetDlgItemText(&dialog, CCountOptionsDlg::AreaMin, "");
    ASSERT_TRUE(dialog.Accept());
    EXPECT_EQ(dialog.settings.areaMin, 0.0);
    // The default of 9 cannot be a check box state, so reading 1 proves the value was really
    // written.
    EXPECT_EQ(host.profile.GetProfileInt(L"CountOptions", L"area", 9), 1u);
    EXPECT_TRUE(GetDlgItemText(&dialog, CCountOptionsDlg::Area).Contains(lingrel_string("ids_square")));
}

TEST_F(CountOptions, UncalibratedKeepsPixelsAndNamesUnitZero)
{
    UseUnit(1.0);
    // A resolution of 0 means uncalibrated. The labels then name unit 0 even though unit 1 is the
    // chosen one, and limits are stored without conversion.
    CCountOptionsDlg dialog(host.main, 0.0);
    std::wstring unit0;
    // The abbreviation is a zero-terminated char16_t string, so it is widened one unit at a time
    // to compare it with the label.
    for (const char16_t* c = UnitTable[0].abbreviation; *c; ++c) unit0.push_back(static_cast<wchar_t>(*c));
    if (!unit0.empty()) {
        EXPECT_TRUE(GetDlgItemText(&dialog, CCountOptionsDlg::Area).Contains(unit0));
        EXPECT_TRUE(GetDlgItemText(&dialog, CCountOptionsDlg::Perimeter).Contains(unit0));
    }
    EXPECT_FALSE(GetDlgItemText(&dialog, CCountOptionsDlg::Area).Contains(lingrel_string("ids_square")));
    Toggle(&dialog, CCountOptionsDlg::Area, true);
    SetDlgItemText(&dialog, CCountOptionsDlg::AreaMin, "50");
    SetDlgItemText(&dialog, CCountOptionsDlg::AreaMax, "7.5");
    ASSERT_TRUE(dialog.Accept());
    // Stored as typed (minimum above maximum), ordered only when packed.
    EXPECT_EQ(dialog.settings.areaMin, 50.0);
    EXPECT_EQ(dialog.settings.areaMax, 7.5);
    // Packing swaps a reversed pair, so the engine gets 7.5 to 50 while the dialog's settings
    // still show what the user entered.
    const CountParams p = PackCountParams(dialog.Values(), false);
    EXPECT_EQ(p.areaMin, 7.5);
    EXPECT_EQ(p.areaMax, 50.0);
}

TEST_F(CountOptions, ProfileValuesAreClampedAndStyleNoneDisablesTheOutlineColour)
{
    // The profile values must be in place before the dialog is built, because its constructor
    // reads them. The style 7 is brought down to 2, the highest, and the label method -3 up to 0,
    // the lowest.
    host.profile.WriteProfileInt(L"CountOptions", L"os", 7);
    host.profile.WriteProfileInt(L"CountOptions", L"label", -3);
    CCountOptionsDlg dialog(host.main, 0.0);
    EXPECT_EQ(dialog.outlineStyle, 2);
    EXPECT_EQ(dialog.settings.labelMethod, 0);
    EXPECT_FALSE(GetDlgItem(&dialog, CCountOptionsDlg::OutlineColor)->IsEnabled());
    EXPECT_FALSE(GetDlgItem(&dialog, CCountOptionsDlg::LabelColor)->IsEnabled()); // method Xor
    EXPECT_TRUE(GetDlgItem(&dialog, wxID_OK)->IsEnabled());
    // Style 2 draws no outline and so needs no colour; choosing style 0 enables the colour button
    // at once, without accepting the dialog.
    SelectChoice(&dialog, CCountOptionsDlg::Style, 0);
    EXPECT_TRUE(GetDlgItem(&dialog, CCountOptionsDlg::OutlineColor)->IsEnabled());
    SelectChoice(&dialog, CCountOptionsDlg::Method, 1);
    EXPECT_TRUE(GetDlgItem(&dialog, CCountOptionsDlg::LabelColor)->IsEnabled());
    EXPECT_TRUE(GetDlgItem(&dialog, CCountOptionsDlg::Type)->IsEnabled());
    ASSERT_TRUE(dialog.Accept());
    EXPECT_EQ(host.profile.GetProfileInt(L"CountOptions", L"os", 9), 0u);
    EXPECT_EQ(host.profile.GetProfileInt(L"CountOptions", L"label", 9), 1u);
    // The colour was never changed here, so this is the default, 255, which as a COLORREF is pure
    // red.
    EXPECT_EQ(host.profile.GetProfileInt(L"CountOptions", L"ocolor", 9), 255u);
}

TEST_F(CountOptions, GivenValuesWaitForAChangeAndBadNumbersKeepTheDialog)
{
    CountSettings s = NewCountSettings();
    s.areaOn = 1;
    s.areaMinText = L"4";
    // Values given by the caller are limited in the same way as those from the profile: style 5
    // becomes 2 and shape -1 becomes 0.
    CCountOptionsDlg dialog(host.main, 0.0, RGB(0, 0, 255), 5, 1, -1, s);
    EXPECT_EQ(dialog.outlineStyle, 2);
    EXPECT_EQ(dialog.shape, 0);
    EXPECT_EQ(GetDlgItemText(&dialog, CCountOptionsDlg::AreaMin), "4");
    // With given values OK would change nothing, so it stays disabled until the first edit. A
    // dialog filled from the profile has OK enabled from the start.
    EXPECT_FALSE(GetDlgItem(&dialog, wxID_OK)->IsEnabled());
    SetDlgItemText(&dialog, CCountOptionsDlg::PerimeterMin, "1");
    EXPECT_TRUE(GetDlgItem(&dialog, wxID_OK)->IsEnabled());
    SetDlgItemText(&dialog, CCountOptionsDlg::AreaMax, "12abc");
    EXPECT_FALSE(dialog.Accept());
    EXPECT_TRUE(Box("ids_inputv"));
    // The default comes back, so the failed Accept wrote no setting at all, not even those that
    // were valid.
    EXPECT_EQ(host.profile.GetProfileInt(L"CountOptions", L"os", 99), 99u); // nothing written
    // The C library's strtod would accept "nan", "inf" and "0x10", and would read "1,5" as 1 in
    // the C locale. The dialog must refuse all four.
    for (const char* bad : {"nan", "inf", "0x10", "1,5"}) {
        SetDlgItemText(&dialog, CCountOptionsDlg::AreaMax, bad);
        EXPECT_FALSE(dialog.Accept()) << bad;
    }
}

// ---------------------------------------------------------------------------------------

using ColorCube = CountWindowFixture;

namespace {
// Red goes into the lowest byte, then green, then blue: Packed(5, 20, 250) is 0xFA1405.
std::uint32_t Packed(int r, int g, int b) { return static_cast<std::uint32_t>(r | g << 8 | b << 16); }
} // namespace

TEST_F(ColorCube, PickAddsABoxAroundTheColourWithTheTolerances)
{
    // Bands: inside the box at its corners, and just outside it on each side.
    const std::vector<std::array<BYTE, 3>> bands = {{5, 20, 250},  {15, 30, 240}, {0, 10, 255},
                                                    {16, 20, 250}, {5, 31, 250},  {5, 20, 239}};
    CScopeView* view = OpenImage(MakeBands(60, 4, bands));
    ASSERT_TRUE(view->RunCommand(cmd::CountColorCube));
    auto* dialog = FindWindow<CCountColorCubeDlg>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(view->Counting().CountState().cube, dialog->Tool());
    EXPECT_TRUE(dialog->Tool()->PickingMode());
    EXPECT_EQ(dialog->Tool()->SampleRadius(), 1);
    EXPECT_FALSE(GetDlgItem(dialog, wxID_OK)->IsEnabled());

    // Typed tolerances: a wide one is taken as it stands, a word is refused.
    SetDlgItemText(dialog, CCountColorCubeDlg::ToleranceRed, "300");
    EXPECT_EQ(dialog->tolerance[0], 300);
    SetDlgItemText(dialog, CCountColorCubeDlg::ToleranceRed, "x");
    EXPECT_TRUE(Box("ids_inputv"));
    // A refused entry leaves the last valid tolerance in force, here the 300 typed before it.
    EXPECT_EQ(dialog->tolerance[0], 300);
    // The tolerance has to be back at 10 before the pick, because the expected bands are worked
    // out for that box.
    SetDlgItemText(dialog, CCountColorCubeDlg::ToleranceRed, "10");

    dialog->Tool()->PickColor(Packed(5, 20, 250));
    EXPECT_TRUE(GetDlgItem(dialog, wxID_OK)->IsEnabled());
    // The preview colour is read from the picture instead of being assumed, so the loop below
    // holds for any default colour.
    const std::array<BYTE, 3> preview = PixelAt(view->Document().Image(), 0);
    EXPECT_NE(preview, bands[0]);
    for (int b = 0; b < 6; ++b) {
        // The picture is 60 pixels wide with 6 bands, so each is 10 wide and offset 5 samples well
        // inside it.
        const auto pixel = PixelAt(view->Document().Image(), b * 10 + 5);
        if (b < 3)
            EXPECT_EQ(pixel, preview) << b;
        else
            EXPECT_EQ(pixel, bands[static_cast<std::size_t>(b)]) << b;
    }
    // A preview colour with zero components paints none.
    ChooseColour(dialog, CCountColorCubeDlg::PreviewColor, wxColour(255, 0, 0));
    // Each zero component of the chosen colour is raised to 1, so pure red is painted as (255, 1,
    // 1).
    EXPECT_EQ(PixelAt(view->Document().Image(), 0), (std::array<BYTE, 3>{255, 1, 1}));

    dialog->ShowPixelColor(Packed(1, 2, 3));
    EXPECT_EQ(GetDlgItemText(dialog, CCountColorCubeDlg::Readout), "RGB: 1, 2, 3");

    // Cancel: the source comes back and the view holds no count.
    Click(dialog, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(view->Counting().CountState().cube);
    EXPECT_FALSE(view->Counting().CountState().engine);
    EXPECT_EQ(PixelAt(view->Document().Image(), 0), bands[0]);
}

TEST_F(ColorCube, RemoveModeFirstShowsTheSourceAndOkOpensTheCount)
{
    CScopeView* view = OpenImage(MakeDiscs(160, 120));
    // The duplicate is a separate block that the test owns and releases with free at the end. It
    // is taken before the command, since the dialog paints its preview into the view's own
    // picture.
    PackedDib original = DibDuplicate(view->Document().Image());
    ASSERT_TRUE(view->RunCommand(cmd::CountColorCube));
    auto* dialog = FindWindow<CCountColorCubeDlg>();
    ASSERT_TRUE(dialog);
    PressToggle(dialog, CCountColorCubeDlg::RemoveBox, true);
    EXPECT_FALSE(dialog->addMode);
    // With no box added yet, removing a colour leaves an empty selection, so the picture must
    // equal the source.
    dialog->Tool()->PickColor(Packed(20, 20, 20));
    EXPECT_TRUE(viewtest::SamePixels(view->Document().Image(), original));
    // The two toggles exclude each other: pressing one releases the other.
    PressToggle(dialog, CCountColorCubeDlg::AddBox, true);
    EXPECT_EQ(IsDlgButtonChecked(dialog, CCountColorCubeDlg::RemoveBox), static_cast<UINT>(BST_UNCHECKED));
    dialog->Tool()->PickColor(Packed(20, 20, 20));
    EXPECT_FALSE(viewtest::SamePixels(view->Document().Image(), original));

    const std::size_t before = host.frames.size();
    Click(dialog, wxID_OK);
    wxTheApp->ProcessIdle();
    ASSERT_EQ(host.frames.size(), before + 1);
    CScopeView* result = static_cast<CScopeFrame*>(host.frames.back().get())->View();
    ASSERT_TRUE(result->Counting().CountState().engine);
    EXPECT_EQ(result->Counting().CountState().kind, ::CountColorCube);
    // The engine allocates the row array and the caller frees it, so every call here is paired
    // with free. The return value is the number of objects.
    CountResultRow* rows = nullptr;
    EXPECT_EQ(IpexCountGetResults(result->Counting().CountState().engine, &rows), 12); // 4 x 3 discs
    std::free(rows);
    // The preview lived only in the source view while the dialog was open. After OK the source is
    // unchanged and the count is held by the new view.
    EXPECT_TRUE(viewtest::SamePixels(view->Document().Image(), original));
    EXPECT_EQ(host.profile.GetProfileInt(L"CountColorCubeDlg", L"tr", 0), 10u);

    // On the existing count: picks since opening are dropped by Cancel, the result comes back.
    PackedDib counted = DibDuplicate(result->Document().Image());
    ASSERT_TRUE(result->RunCommand(cmd::CountColorCube));
    auto* again = FindWindow<CCountColorCubeDlg>();
    ASSERT_TRUE(again);
    again->Tool()->PickColor(Packed(235, 235, 235));
    Click(again, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(viewtest::SamePixels(result->Document().Image(), counted));
    rows = nullptr;
    EXPECT_EQ(IpexCountGetResults(result->Counting().CountState().engine, &rows), 12);
    std::free(rows);
    std::free(counted);
    std::free(original);
}

TEST_F(ColorCube, StaysOpenWhileItsOptionsRunWhenTheViewClosesItsWindows)
{
    CScopeView* view = OpenImage(MakeDiscs(80, 80));
    ASSERT_TRUE(view->RunCommand(cmd::CountColorCube));
    auto* dialog = FindWindow<CCountColorCubeDlg>();
    ASSERT_TRUE(dialog);
    bool ran = false;
    // Runs inside the modal loop of the options dialog. Capturing locals by reference is fine
    // because RunOptions does not return before EndModal.
    wxTheApp->CallAfter([&] {
        ran = true;
        // The colour-cube dialog is still executing RunOptions at this point. Destroying it now
        // would let that call return into a deleted object, so it has to survive the request to
        // close.
        view->ToolWindows().Close();
        EXPECT_EQ(view->Counting().CountState().cube, dialog->Tool());
        if (auto* options = FindWindow<CCountOptionsDlg>()) options->EndModal(wxID_CANCEL);
    });
    dialog->RunOptions();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(dialog->optionsOpen);
    // Once optionsOpen is false again, the same request does close the dialog.
    view->ToolWindows().Close();
    EXPECT_FALSE(view->Counting().CountState().cube);
}

// ---------------------------------------------------------------------------------------

using ChannelRanges = CountWindowFixture;

TEST_F(ChannelRanges, PeaksStartTheRangesAndTypedLimitsSwap)
{
    // Most pixels have blue 40; green and red peak elsewhere.
    CScopeView* view = OpenImage(MakeBands(120, 4, {{200, 90, 40}, {200, 90, 40}, {10, 10, 10}, {60, 60, 41}}));
    PackedDib original = DibDuplicate(view->Document().Image());
    ASSERT_TRUE(view->RunCommand(cmd::CountRgbHistogram));
    auto* dialog = FindWindow<CCountHistogramDlg>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->low[0], 0);
    EXPECT_EQ(dialog->high[0], 40); // blue
    EXPECT_EQ(dialog->high[1], 90); // green
    EXPECT_EQ(dialog->high[2], 200);
    EXPECT_EQ(dialog->channel, 0);
    EXPECT_EQ(GetDlgItemText(dialog, CCountHistogramDlg::HighEdit), "40");
    // The limits count blue, green, red from 0, while the graph's tables hold red at 1 and blue at
    // 3. Anyone using both must reverse the order.
    EXPECT_EQ(dialog->graph->tables[3][40], 60.0f * 4);
    EXPECT_EQ(dialog->graph->tables[1][200], 60.0f * 4);

    std::uint16_t lo[4] = {10, 0, 0, 0}, hi[4] = {100, 255, 255, 255};
    dialog->SetLimits(lo, hi);
    // Return in the low edit reaches the dialog as its message.
    SetDlgItemText(dialog, CCountHistogramDlg::LowEdit, "200");
    auto* lowEdit = dynamic_cast<CMFCEditWithReturn*>(GetDlgItem(dialog, CCountHistogramDlg::LowEdit));
    ASSERT_TRUE(lowEdit);
    // Calls the edit's own Return handler, so the notification from the edit to the dialog is
    // tested as well. The other limits are entered by calling TypedLimit directly.
    lowEdit->OnReturn();
    // The typed low limit 200 lies above the high limit 100, so the two change places and the
    // range becomes 100 to 200. In the same way a high limit of 5 typed against 10 gives 5 to 10.
    EXPECT_EQ(dialog->low[0], 100);
    EXPECT_EQ(dialog->high[0], 200);
    dialog->SetLimits(lo, hi);
    SetDlgItemText(dialog, CCountHistogramDlg::HighEdit, "5");
    dialog->TypedLimit(false);
    EXPECT_EQ(dialog->low[0], 5);
    EXPECT_EQ(dialog->high[0], 10);
    SetDlgItemText(dialog, CCountHistogramDlg::HighEdit, "999");
    // The argument false means the high edit. A number beyond the channel's range is cut to 255,
    // while a word is ignored and leaves the limit as it was.
    dialog->TypedLimit(false);
    EXPECT_EQ(dialog->high[0], 255);
    SetDlgItemText(dialog, CCountHistogramDlg::HighEdit, "abc");
    dialog->TypedLimit(false);
    EXPECT_EQ(dialog->high[0], 255);

    // A channel switch shows its limits and changes none.
    SelectChoice(dialog, CCountHistogramDlg::Channel, 1);
    EXPECT_EQ(GetDlgItemText(dialog, CCountHistogramDlg::LowEdit), "0");
    EXPECT_EQ(GetDlgItemText(dialog, CCountHistogramDlg::HighEdit), "255");
    EXPECT_EQ(dialog->low[0], 5);
    EXPECT_EQ(host.profile.GetProfileInt(L"CountHistogramDlg", L"RgbChannel", 9), 1u);

    // The view reads the ranges in its parameter order (channels 2, 1, 0).
    std::int32_t a[3], b[3];
    dialog->Tool()->SelectionPoints(a, b);
    // Index 2 of the parameters is channel 0 of the dialog, blue, whose range is 5 to 255 after
    // the entries above.
    EXPECT_EQ(a[2], 5);
    EXPECT_EQ(b[2], 255);

    // Cancel on a new count: the picture as it was.
    Click(dialog, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(view->Counting().CountState().histogram);
    EXPECT_TRUE(viewtest::SamePixels(view->Document().Image(), original));
    std::free(original);
}

TEST_F(ChannelRanges, ReadoutsAndAnExistingCountComesBackOnCancel)
{
    CScopeView* view = OpenImage(MakeDiscs(160, 120));
    ASSERT_TRUE(view->RunCommand(cmd::CountHsvHistogram));
    auto* dialog = FindWindow<CCountHistogramDlg>();
    ASSERT_TRUE(dialog);
    // Here the hue is in the highest of the three bytes and the value in the lowest, so 30 | 20 <<
    // 8 | 10 << 16 is shown as 10, 20, 30.
    dialog->ShowPixelValue(30 | 20 << 8 | 10 << 16);
    EXPECT_EQ(GetDlgItemText(dialog, CCountHistogramDlg::Readout), "HSV: 10, 20, 30");
    // A number with a bit above the 24 colour bits is no pixel value, so the readout keeps its
    // label and shows no figures.
    dialog->ShowPixelValue(0x1000000u);
    EXPECT_EQ(GetDlgItemText(dialog, CCountHistogramDlg::Readout), "HSV: ");
    // Value 0..100 selects the dark discs.
    std::uint16_t lo[4] = {0, 0, 0, 0}, hi[4] = {255, 255, 100, 255};
    dialog->SetLimits(lo, hi);
    const std::size_t before = host.frames.size();
    Click(dialog, wxID_OK);
    wxTheApp->ProcessIdle();
    ASSERT_EQ(host.frames.size(), before + 1);
    CScopeView* result = static_cast<CScopeFrame*>(host.frames.back().get())->View();
    ASSERT_TRUE(result->Counting().CountState().engine);
    EXPECT_EQ(result->Counting().CountState().kind, CountHsvRanges);
    // The parameters run in reverse channel order, so the upper limit 100 of channel 2 arrives at
    // index 0.
    EXPECT_EQ(result->Counting().CountState().params.spread[0], 100);
    PackedDib counted = DibDuplicate(result->Document().Image());

    ASSERT_TRUE(result->RunCommand(cmd::CountHsvHistogram));
    auto* again = FindWindow<CCountHistogramDlg>();
    ASSERT_TRUE(again);
    // Opened on an existing count, the dialog starts from that count's limits and not from the
    // peaks. OK stays disabled until they change.
    EXPECT_EQ(again->high[2], 100);
    EXPECT_FALSE(GetDlgItem(again, wxID_OK)->IsEnabled());
    std::uint16_t lo2[4] = {0, 0, 0, 0}, hi2[4] = {255, 255, 255, 255};
    // The full range would select every pixel, so the preview differs clearly from the count.
    // Cancel must then bring the counted picture back exactly.
    again->SetLimits(lo2, hi2);
    EXPECT_TRUE(GetDlgItem(again, wxID_OK)->IsEnabled());
    Click(again, wxID_CANCEL);
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(viewtest::SamePixels(result->Document().Image(), counted));
    std::free(counted);
}
