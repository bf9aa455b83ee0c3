/*
 * Drives the colour dialog, the colour pop-up and the colour button with hand-made wx events and
 * checks the colours, labels and notifications that come out. The helpers send an event straight
 * to a window, so its handlers have run when the helper returns. What wx defers, such as showing,
 * closing and deleting a window, is waited for with PumpUntil or ProcessIdle. A modal dialog
 * blocks the test, so its clicks are queued with CallAfter and run inside its loop. The text tests
 * swap the string tables for the length of one test and must do so before they build the dialog.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/ColorDialog.h"
#include "ui/testing/FakePortal.h"
#include "ui/testing/GuiTest.h"

namespace {

// String tables of a test language in a folder of their own; the installed ones come back
// afterwards.
class ScopedTables {
public:
    // The process id in the folder name keeps two test processes from writing over each other's
    // tables. An empty text leaves a table with its name line alone, so every lookup in it finds
    // nothing.
    ScopedTables(const std::string& english, const std::string& other)
        : m_folder(std::filesystem::temp_directory_path() / ("ui-colour-lang-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before Use has it read.
        std::ofstream(m_folder / "en.lang") << "@name=English\n" << english;
        std::ofstream(m_folder / "xx.lang") << "@name=Test\n" << other;
    }
    // The constructor only writes the files; the texts take effect here.
    void Use(const wchar_t* language) { lingrel_init(m_folder.wstring(), language); }
    ~ScopedTables()
    {
        // Leaves the folder before deleting it, so that later tests do not run on this test's
        // texts.
        lingrel_init(L"..\\lingrel", L"en");
        std::filesystem::remove_all(m_folder);
    }

private:
    std::filesystem::path m_folder;
};

// The labels the dialogs translate by their English text, sorted.
std::vector<wxString> Labels(wxWindow* window)
{
    std::vector<wxString> labels;
    for (wxWindow* child : window->GetChildren()) {
        // wx lists owned dialogs and frames among a window's children too; their labels are not
        // part of this window.
        if (child->IsTopLevel()) continue;
        // Only static texts with this shared id count, so other texts in the dialog do not disturb
        // the comparison.
        if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetId() == IDC_COLOR_STATIC)
            labels.push_back(label->GetLabel());
        for (const wxString& below : Labels(child)) labels.push_back(below);
    }
    // Sorting makes the result independent of the order the controls were created in. Duplicates
    // stay, so a test can count a label that stands on both pages.
    std::sort(labels.begin(), labels.end());
    return labels;
}

// Brings an expected list into the order Labels returns, so that a test can write it in reading
// order.
std::vector<wxString> Sorted(std::vector<wxString> labels)
{
    std::sort(labels.begin(), labels.end());
    return labels;
}

// Looks on the custom page alone. The page has its edits even while the other tab is in front, so
// tests read and change them without selecting it first.
wxSpinCtrl* Edit(CMFCColorDialogEx& dialog, int id)
{
    return dynamic_cast<wxSpinCtrl*>(dialog.CustomPage()->FindWindow(id));
}

// A user's change of a spin edit: the value, then the notification wx sends.
void Type(wxSpinCtrl* edit, int value)
{
    // SetValue changes the number without sending wxEVT_SPINCTRL, so without the event below the
    // page would not hear of the change.
    edit->SetValue(value);
    wxSpinEvent e(wxEVT_SPINCTRL, edit->GetId());
    e.SetEventObject(edit);
    e.SetPosition(value);
    edit->ProcessWindowEvent(e);
}

// The point is in the window's client coordinates and may lie outside the window, as in the tests
// that drag past the field's border or click beside a pop-up.
void Mouse(wxWindow* window, wxEventType type, wxPoint at)
{
    wxMouseEvent e(type);
    e.SetEventObject(window);
    e.SetPosition(at);
    // A motion is sent with the left button held, so a window that tells dragging from hovering
    // sees a drag.
    e.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
    window->ProcessWindowEvent(e);
}

void Click(wxWindow* window, wxPoint at)
{
    Mouse(window, wxEVT_LEFT_DOWN, at);
    Mouse(window, wxEVT_LEFT_UP, at);
}

// The event carries no client data, which is how the colour button test tells these presses from
// the button's report of a new colour.
void PressButton(wxWindow* button)
{
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->ProcessWindowEvent(e);
}

// Drops alpha, so that colours compare on their three channels alone.
COLORREF Ref(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

// Both calls go into one list, so a single comparison checks the values, their order and that
// nothing else was reported.
struct RecordingSink : IColorBar {
    void OnColorBarChosen(COLORREF colour) override { heard.push_back("chosen " + std::to_string(colour)); }
    void OnColorBarClosed() override { heard.push_back("closed"); }
    std::vector<std::string> heard;
};

// A shown frame for pop-ups to belong to.
struct OwnerFrame {
    OwnerFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(40, 40), wxSize(300, 200));
        frame->Show();
        // Show may return before the X server has mapped the frame, and the pop-ups are placed by
        // its screen position.
        ui::test::PumpUntil([this] { return frame->IsShownOnScreen(); });
    }
    ~OwnerFrame()
    {
        // Destroy only marks a top-level window for deletion; the idle pass deletes it, so the
        // frame does not linger into the next test.
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxFrame* frame;
};

} // namespace

TEST(ColorDialog, HlsOfKnownColoursAndRoundTrips)
{
    // All three parts run from 0 to 255. Green is a third of a turn, 255 / 3 = 85, and blue two
    // thirds, 170. Pure red has luminance (255 + 0) / 2 = 127.5, rounded to 128. Greys have no
    // hue, which is given as 0.
    const struct {
        wxColour colour;
        int hue, luminance, saturation;
    } cases[] = {
        {wxColour(255, 0, 0), 0, 128, 255},   {wxColour(0, 255, 0), 85, 128, 255},
        {wxColour(0, 0, 255), 170, 128, 255}, {wxColour(128, 128, 128), 0, 128, 0},
        {wxColour(255, 255, 255), 0, 255, 0}, {wxColour(0, 0, 0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        const ColorHls255 hls = ColorToHls255(c.colour);
        EXPECT_EQ(hls.hue, c.hue) << c.colour.GetAsString().ToStdString();
        EXPECT_EQ(hls.luminance, c.luminance) << c.colour.GetAsString().ToStdString();
        EXPECT_EQ(hls.saturation, c.saturation) << c.colour.GetAsString().ToStdString();
    }
    // A hue step of 1/255 turn moves a saturated channel by up to three levels, rounding adds one.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 85) {
                // The steps divide 255 evenly, so both ends of each channel are covered: 16 * 6 *
                // 4 = 384 colours.
                const ColorHls255 hls = ColorToHls255(wxColour(r, g, b));
                const wxColour back = ColorFromHls255(hls.hue, hls.luminance, hls.saturation);
                EXPECT_NEAR(back.Red(), r, 4) << r << " " << g << " " << b;
                EXPECT_NEAR(back.Green(), g, 4) << r << " " << g << " " << b;
                EXPECT_NEAR(back.Blue(), b, 4) << r << " " << g << " " << b;
            }
}

TEST(ColorDialog, InEnglishTheDialogKeepsItsTextsWhileTheCustomLabelsAreTranslated)
{
    // Each text differs from the built-in English one, so a label that was looked up cannot be
    // mistaken for one that was not.
    ScopedTables tables("ids_color=Colour table\nids_ok=Fine\nids_colornew=Newer\nids_colorstandard=Palette\n"
                        "ids_colorhue=Hue from the table:\nids_colorcolorscolon=Table colours:\n",
                        "");
    tables.Use(L"en");
    // Never shown: the texts are already set when the constructor returns.
    CMFCColorDialogEx dialog(nullptr, wxColour(1, 2, 3));
    EXPECT_EQ(dialog.GetTitle(), "Colors");
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "OK");
    EXPECT_EQ(dialog.Notebook()->GetPageText(0), "Standard");
    // Two of the seven labels have an entry in the table; the other five show their built-in text.
    const std::vector<wxString> custom = Labels(dialog.CustomPage());
    EXPECT_EQ(
        custom,
        Sorted({"Table colours:", "Hue from the table:", "&Saturation:", "&Luminence:", "&Red:", "&Green:", "&Blue:"}));
    const std::vector<wxString> all = Labels(&dialog);
    EXPECT_NE(std::find(all.begin(), all.end(), "Colors:"), all.end()) << "the standard page's label stays in English";
    EXPECT_NE(std::find(all.begin(), all.end(), "New"), all.end());
}

TEST(ColorDialog, InAnotherLanguageEveryTextIsTranslatedButAnEmptyOneKeepsTheEnglishLabel)
{
    // Two kinds of gap are tested: New and Saturation have an empty entry, while Cancel, Hue,
    // Luminence, Green and Blue have none. Both must end in the English label.
    ScopedTables tables("", "ids_color=Farben\nids_ok=Gut\nids_colornew=\nids_current=Aktuell\n"
                            "ids_colorstandard=Grundfarben\nids_colorcustom=Eigene\nids_colorselect=Pipette\n"
                            "ids_colorcolorscolon=Farben:\nids_colorsaturation=\nids_colorred=&Rot:\n");
    tables.Use(L"xx");
    CMFCColorDialogEx dialog(nullptr, wxColour(1, 2, 3));
    EXPECT_EQ(dialog.GetTitle(), "Farben");
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "Gut");
    EXPECT_EQ(dialog.FindWindow(wxID_CANCEL)->GetLabel(), "Cancel") << "no text at all";
    EXPECT_EQ(dialog.FindWindow(CMFCColorDialogEx::PickButton)->GetLabel(), "Pipette");
    EXPECT_EQ(dialog.Notebook()->GetPageText(0), "Grundfarben");
    EXPECT_EQ(dialog.Notebook()->GetPageText(1), "Eigene");
    EXPECT_EQ(Labels(dialog.CustomPage()),
              Sorted({"Farben:", "H&ue:", "&Saturation:", "&Luminence:", "&Rot:", "&Green:", "&Blue:"}));
    const std::vector<wxString> all = Labels(&dialog);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Farben:"), 2) << "the standard page's label and the custom page's";
    EXPECT_NE(std::find(all.begin(), all.end(), "New"), all.end()) << "an empty translation";
    EXPECT_NE(std::find(all.begin(), all.end(), "Aktuell"), all.end());
    // Together with the line above this shows that the label was replaced, not joined by a second
    // one.
    EXPECT_EQ(std::find(all.begin(), all.end(), "Current"), all.end());
}

TEST(ColorDialog, CustomEditsFieldAndBarMakeTheNewColour)
{
    // On the heap because it is shown without a modal loop and deleted through Destroy.
    auto* dialog = new CMFCColorDialogEx(nullptr, wxColour(10, 20, 30));
    dialog->Show();
    ui::test::PumpUntil([&] { return dialog->IsShownOnScreen(); });
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::RedEdit)->GetValue(), 10);
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::BlueEdit)->GetValue(), 30);

    // Each edit makes a colour of its own: (255, 20, 30), then (255, 0, 30), then (255, 0, 0).
    // Only the last is checked, and the HLS edits must have followed it.
    Type(Edit(*dialog, CMFCCustomColorsPropertyPageEx::RedEdit), 255);
    Type(Edit(*dialog, CMFCCustomColorsPropertyPageEx::GreenEdit), 0);
    Type(Edit(*dialog, CMFCCustomColorsPropertyPageEx::BlueEdit), 0);
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(255, 0, 0));
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::HueEdit)->GetValue(), 0);
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::SaturationEdit)->GetValue(), 255);
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::LuminanceEdit)->GetValue(), 128);

    // At full saturation and a luminance below the middle the strongest channel is twice the
    // luminance and the weakest 0, so 64 turns red 255 into 128.
    Type(Edit(*dialog, CMFCCustomColorsPropertyPageEx::LuminanceEdit), 64);
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(128, 0, 0));
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::RedEdit)->GetValue(), 128) << "RGB follows HLS";

    CMFCCustomColorsPropertyPageEx* page = dialog->CustomPage();
    // The clicks below need the field and the bar laid out at their real size, so the page is
    // brought to the front first.
    dialog->Notebook()->SetSelection(1);
    ui::test::PumpUntil([&] { return page->IsShownOnScreen(); });
    wxWindow* field = page->FindWindow(CMFCCustomColorsPropertyPageEx::Field);
    Click(field, page->FieldPoint(85, 255));
    // A pixel of the field need not fall exactly on one hue value, so one step either way is
    // allowed.
    EXPECT_NEAR(page->GetHls().hue, 85, 1);
    EXPECT_EQ(page->GetHls().saturation, 255);
    // The field sets hue and saturation and leaves the luminance of 64 typed above, so pure green
    // comes out near (0, 128, 0). A hue one step off adds about 3 levels of red, which the limits
    // leave room for.
    EXPECT_LE(dialog->GetColor().Red(), 8) << "green at luminance 64";
    EXPECT_GT(dialog->GetColor().Green(), 120);

    // Outside the field the point is held at its border.
    Click(field, wxPoint(-40, 10000));
    // Left of the field gives the lowest hue and below it the lowest saturation: saturation grows
    // upwards.
    EXPECT_EQ(page->GetHls().hue, 0);
    EXPECT_EQ(page->GetHls().saturation, 0);
    wxWindow* bar = page->FindWindow(CMFCCustomColorsPropertyPageEx::LuminanceBar);
    // Full luminance is white whatever hue and saturation are, so the grey left by the last click
    // does not matter.
    Click(bar, wxPoint(2, page->LuminanceY(255)));
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(255, 255, 255));

    // The lower swatch is the colour the dialog opened with.
    wxWindow* swatches = dialog->FindWindow(CMFCColorDialogEx::Swatches);
    // Two pixels above the bottom edge lies in the lower swatch. The click must also carry the
    // colour back into the edits, which the green value of 20 shows.
    Click(swatches, wxPoint(2, swatches->GetClientSize().y - 2));
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(10, 20, 30));
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::GreenEdit)->GetValue(), 20);
    dialog->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(ColorDialog, AStandardSwatchIsTheColourOkReturns)
{
    CMFCColorDialogEx dialog(nullptr, wxColour(10, 20, 30));
    wxColour clicked;
    // Queued before ShowModal, which does not return until the dialog ends; the modal loop then
    // runs these clicks.
    wxTheApp->CallAfter([&] {
        auto* bar = dynamic_cast<CMFCColorBarEx*>(dialog.FindWindow(CMFCColorDialogEx::StandardBar));
        ASSERT_NE(bar, nullptr);
        const wxRect swatch = bar->SwatchRect(20);
        // SwatchRect is in screen coordinates, so it is converted for the event; three pixels in
        // from the corner lands inside the swatch.
        Click(bar, bar->ScreenToClient(swatch.GetPosition()) + wxPoint(3, 3));
        clicked = bar->Colours()[20];
        EXPECT_EQ(bar->Selected(), 20);
        PressButton(dialog.FindWindow(wxID_OK));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(clicked.IsOk());
    EXPECT_EQ(Ref(dialog.GetColor()), Ref(clicked));
    // The current colour stays the one the dialog opened with; only the new colour follows the
    // click.
    EXPECT_EQ(Ref(dialog.GetCurrentColor()), RGB(10, 20, 30));
}

// In a Wayland session the desktop portal picks: the button asks it once, and its colour
// becomes the new one; a pick the user cancels leaves the colour as it was.
TEST(ColorDialog, OnWaylandThePortalPicksTheColour)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("color-portal-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block ends the portal before the folder it was given is removed.
        ui::test::FakePortal portal(dir);
        if (!portal.Started()) GTEST_SKIP() << "no dbus-daemon here to run a private session bus";
        ASSERT_TRUE(portal.Serving());
        // The portal gives channels as fractions of 1: 0.2 * 255 = 51, 0.4 * 255 = 102 and 1.0 is
        // 255.
        portal.color[0] = 0.2;
        portal.color[1] = 0.4;
        portal.color[2] = 1.0;
        CMFCColorDialogEx dialog(nullptr, wxColour(1, 2, 3));
        ASSERT_TRUE(dialog.FindWindow(CMFCColorDialogEx::PickButton)->IsShown());
        // The press returns only when the portal's answer has been dealt with, so the checks
        // follow without pumping events.
        PressButton(dialog.FindWindow(CMFCColorDialogEx::PickButton));
        EXPECT_EQ(portal.calls, 1);
        EXPECT_EQ(portal.method, "PickColor");
        EXPECT_FALSE(portal.token.empty());
        EXPECT_FALSE(dialog.IsPicking());
        EXPECT_EQ(Ref(dialog.GetColor()), RGB(51, 102, 255));
        portal.response = 1;
        // Red changes as well, so a dialog that took the colour in spite of the cancelled response
        // would show (0, 102, 255) and fail the last check.
        portal.color[0] = 0;
        PressButton(dialog.FindWindow(CMFCColorDialogEx::PickButton));
        EXPECT_EQ(portal.calls, 2);
        EXPECT_EQ(Ref(dialog.GetColor()), RGB(51, 102, 255));
    }
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(ColorDialog, PickingReadsTheScreenAndEscapePutsTheColourBack)
{
    if (!CMFCColorDialogEx::CanReadScreen()) GTEST_SKIP() << "no screen to read";
    // Placed well away from the dialog, which is moved to (20, 20) below, so that the dialog does
    // not cover the pixel to be read.
    auto* target = new wxFrame(nullptr, wxID_ANY, "target", wxPoint(700, 500), wxSize(120, 120));
    target->SetBackgroundColour(wxColour(10, 200, 30));
    target->Show();
    const wxPoint spot = target->ClientToScreen(wxPoint(60, 60));
    wxColour seen;
    // A shown frame may not be painted yet. Waiting for the pixel itself makes sure that the picks
    // below read the frame's colour and not what was there before.
    EXPECT_TRUE(ui::test::PumpUntil([&] {
        return CMFCColorDialogEx::ReadScreenPixel(spot, seen) && Ref(seen) == RGB(10, 200, 30);
    })) << "the frame never showed";

    auto* dialog = new CMFCColorDialogEx(nullptr, wxColour(1, 2, 3));
    dialog->Move(20, 20);
    dialog->Show();
    ui::test::PumpUntil([&] { return dialog->IsShownOnScreen(); });
    ASSERT_TRUE(dialog->FindWindow(CMFCColorDialogEx::PickButton)->IsShown());
    PressButton(dialog->FindWindow(CMFCColorDialogEx::PickButton));
    // Unlike the portal's pick, this one goes on after the press returns, until a click or Escape
    // ends it.
    EXPECT_TRUE(dialog->IsPicking());
    // The dialog gets the motion although the point lies over the other frame; it has to work out
    // the screen position from its own client coordinates.
    Mouse(dialog, wxEVT_MOTION, dialog->ScreenToClient(spot));
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(10, 200, 30)) << "the pointer reads the screen as it moves";
    // wxDialog itself closes on Escape through this same event, so the picking has to take the key
    // first.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(dialog);
    dialog->ProcessWindowEvent(escape);
    EXPECT_FALSE(dialog->IsPicking());
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(1, 2, 3));
    EXPECT_TRUE(dialog->IsShown()) << "Escape ended the picking, not the dialog";

    // Escape has put back (1, 2, 3), and no motion is sent this time, so the click has to read the
    // pixel itself.
    dialog->StartPicking();
    Mouse(dialog, wxEVT_LEFT_DOWN, dialog->ScreenToClient(spot));
    EXPECT_FALSE(dialog->IsPicking());
    EXPECT_EQ(Ref(dialog->GetColor()), RGB(10, 200, 30)) << "a click keeps the colour";
    EXPECT_EQ(Edit(*dialog, CMFCCustomColorsPropertyPageEx::GreenEdit)->GetValue(), 200);
    dialog->Destroy();
    target->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(ColorBar, WithASinkAChoiceIsReportedThenTheClosing)
{
    OwnerFrame owner;
    // The automatic choice is reported as -1, which has all bits set and so cannot equal a colour
    // made by RGB, where the top byte is 0.
    const struct {
        bool automatic;
        std::string chosen;
    } cases[] = {{false, "chosen " + std::to_string(Ref(CColorButton::Palette()[5]))},
                 {true, "chosen " + std::to_string(static_cast<COLORREF>(-1))}};
    for (const auto& c : cases) {
        // The pop-up keeps a pointer to the sink, so each round waits for the pop-up to go before
        // its sink does.
        RecordingSink sink;
        ColorPopupChoices choices;
        choices.automaticLabel = "Automatic";
        choices.sink = &sink;
        // The pop-up deletes itself; the weak reference turns null then, which is what the wait
        // below looks for.
        wxWeakRef<CMFCColorPopupMenuEx> popup(new CMFCColorPopupMenuEx(owner.frame, choices));
        popup->PopupBelow(wxRect(owner.frame->ClientToScreen(wxPoint(10, 10)), wxSize(20, 20)));
        if (c.automatic) {
            PressButton(popup->AutomaticButton());
        } else {
            CMFCColorBarEx* bar = popup->GetMenuBar();
            // In the pop-up the release alone makes the choice, no press before it is needed.
            Mouse(bar, wxEVT_LEFT_UP, bar->ScreenToClient(bar->SwatchRect(5).GetPosition()) + wxPoint(3, 3));
        }
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !popup; })) << "the pop-up went";
        EXPECT_EQ(sink.heard, (std::vector<std::string>{c.chosen, "closed"}));
    }
}

TEST(ColorBar, WithASinkEscapeOrAClickOutsideClosesWithoutAChoice)
{
    OwnerFrame owner;
    enum Way { LeftOutside, RightOutside, Escape, RealClickOutside };
    for (Way way : {LeftOutside, RightOutside, Escape, RealClickOutside}) {
        RecordingSink sink;
        ColorPopupChoices choices;
        choices.sink = &sink;
        wxWeakRef<CMFCColorPopupMenuEx> popup(new CMFCColorPopupMenuEx(owner.frame, choices));
        popup->PopupBelow(wxRect(owner.frame->ClientToScreen(wxPoint(10, 10)), wxSize(20, 20)));
        ui::test::PumpUntil([&] { return popup->IsShownOnScreen(); });
        CMFCColorBarEx* bar = popup->GetMenuBar();
        // In the bar's client coordinates: above and to the left of it.
        const wxPoint outside(-30, -30);
        if (way == LeftOutside || way == RightOutside) {
            Mouse(bar, way == LeftOutside ? wxEVT_LEFT_DOWN : wxEVT_RIGHT_DOWN, outside);
        } else if (way == Escape) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(bar);
            bar->ProcessWindowEvent(key);
        } else {
            // A real click elsewhere on the screen, through the X server.
            wxUIActionSimulator sim;
            sim.MouseMove(owner.frame->ClientToScreen(wxPoint(250, 150)));
            // The condition is never true, so this pumps events for the whole time limit and lets
            // the pointer's move arrive before the click.
            ui::test::PumpUntil([] { return false; }, 100);
            sim.MouseClick();
        }
        EXPECT_TRUE(ui::test::PumpUntil([&] { return !popup; })) << way;
        // One closing and no choice, whichever way the pop-up was closed.
        EXPECT_EQ(sink.heard, (std::vector<std::string>{"closed"})) << way;
    }
}

TEST(ColorButton, OtherOpensOurColourDialogAndItsColourReachesTheParent)
{
    OwnerFrame owner;
    auto* button = new CColorButton(owner.frame, 1071, wxColour(0, 0, 255), 5);
    EXPECT_EQ(button->AutomaticLabel(), wxString(lingrel_string("ids_default")));
    EXPECT_EQ(button->OtherLabel(), wxString(lingrel_string("ids_colorbuttonother")));
    button->SetColor(wxColour(9, 8, 7));
    std::vector<wxColour> reported;
    // Button events from other presses can reach the frame as well; only the report of a new
    // colour carries client data, so only that is counted.
    owner.frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        if (e.GetClientData()) reported.push_back(button->GetColor());
    });

    wxWeakRef<CMFCColorPopupMenuEx> popup(button->OpenPopup());
    ASSERT_TRUE(popup);
    // Opened by the button the pop-up has no sink; the choice comes back through the button's own
    // colour and its event to the parent.
    EXPECT_EQ(popup->GetMenuBar()->Sink(), nullptr);
    bool ran = false;
    PressButton(popup->OtherButton());
    // Queued behind the dialog's own start: runs inside its modal loop.
    wxTheApp->CallAfter([&] {
        // The dialog is made inside the button's code, so the test has to find it among the open
        // top-level windows.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CMFCColorDialogEx*>(w); d && d->IsModal()) {
                ran = true;
                // The dialog starts from the colour set last, not from the blue the button was
                // built with.
                EXPECT_EQ(Ref(d->GetCurrentColor()), RGB(9, 8, 7));
                d->SetNewColor(wxColour(200, 100, 50));
                PressButton(d->FindWindow(wxID_OK));
            }
    });
    // The checks below rely on the dialog having finished by the time the pop-up is gone.
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !popup; }));
    EXPECT_TRUE(ran) << "our colour dialog did not run";
    EXPECT_EQ(Ref(button->GetColor()), RGB(200, 100, 50));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(Ref(reported[0]), RGB(200, 100, 50));

    // A second press while the pop-up is open closes it.
    popup = button->OpenPopup();
    ASSERT_TRUE(popup);
    // A null result means that the call closed the open pop-up and opened no other.
    EXPECT_EQ(button->OpenPopup(), nullptr);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !popup; }));
}
