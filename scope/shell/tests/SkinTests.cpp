// The skins: the palette of each style, the helpers and self-drawn controls in its colours,
// and the black style's tab greys on the main window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/slider.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "ShellTestSupport.h"
#include "shell/Skins.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"

namespace skintest {
using namespace shelltest;

struct StyleReset {
    ~StyleReset() { ui::SetSkinPalette(ui::SkinPalette{}); }
};

TEST(Skins, EachStyleHasItsBackTextAndGroupColours)
{
    StyleReset reset;
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    struct Case {
        int style;
        bool office, black;
    } cases[] = {{0, false, false}, {1, false, false}, {2, false, false}, {3, true, false},
                 {4, true, true},   {5, true, false},  {6, true, false},  {7, false, false},
                 {8, false, false}, {9, false, false}, {10, false, false}};
    wxColour blue, black;
    for (const Case& c : cases) {
        ApplySkinStyle(c.style);
        ASSERT_TRUE(CurrentVisualManager()) << c.style;
        EXPECT_EQ(dynamic_cast<const CMFCVisualManagerOffice2007Ex*>(CurrentVisualManager()) != nullptr, c.office)
            << c.style;
        EXPECT_EQ(ui::SkinIsBlack(), c.black) << c.style;
        if (!c.office) {
            EXPECT_EQ(GetSkinBackColor(), face) << c.style;
        }
        EXPECT_EQ(GetSkinGroupColor().IsOk(), c.black) << c.style;
        if (c.black) {
            EXPECT_EQ(GetSkinGroupColor(), GetSkinTextColor());
        }
        if (c.style == 3) blue = GetSkinBackColor();
        if (c.style == 4) black = GetSkinBackColor();
    }
    EXPECT_NE(blue, black);
    // Black: a dark face and light text.
    ApplySkinStyle(4);
    EXPECT_LT(GetSkinBackColor().GetLuminance(), 0.5);
    EXPECT_GT(GetSkinTextColor().GetLuminance(), 0.5);
}

// The control drawn on a bitmap of its size; the count of pixels of a colour and of light ones.
struct Drawn {
    int back = 0, light = 0, total = 0;
};
Drawn DrawCheckBox(CVisualManagerCheckBoxButton* box, const wxColour& back)
{
    const wxSize size = box->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        box->Draw(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    Drawn d;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            ++d.total;
            const wxColour c(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
            if (c == back) ++d.back;
            if (c.Red() > 200 && c.Green() > 200 && c.Blue() > 200) ++d.light;
        }
    return d;
}

TEST(Skins, TheCheckBoxDrawsInTheSkinOnlyInBlackStyle)
{
    StyleReset reset;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "skin");
    auto* box = new CVisualManagerCheckBoxButton(frame, 1200, "Auto Exposure", wxPoint(0, 0));
    box->SetValue(true);
    FitWindowToText(box);
    const wxSize glyph = CVisualManagerCheckBoxButton::GlyphSize(box);
    wxClientDC dc(box);
    dc.SetFont(box->GetFont());
    EXPECT_EQ(box->GetSize().x, glyph.x + dc.GetTextExtent("Auto Exposure").x + ScaleByDpiX(4));

    ApplySkinStyle(4);
    const Drawn black = DrawCheckBox(box, GetSkinBackColor());
    // Mostly the dark face; the glyph and the caption in the light text colour.
    EXPECT_GT(black.back, black.total / 2);
    EXPECT_GT(black.light, 10);
    // Style 0: the standard painting, nothing of the black face left.
    const wxColour blackFace = GetSkinBackColor();
    ApplySkinStyle(0);
    const Drawn standard = DrawCheckBox(box, blackFace);
    EXPECT_EQ(standard.back, 0);
    EXPECT_GT(DrawCheckBox(box, frame->GetBackgroundColour()).back, standard.total / 2);
    frame->Destroy();
}

class CountingSlider : public wxSlider {
public:
    using wxSlider::wxSlider;
    bool Enable(bool enable) override
    {
        calls.push_back(enable);
        return wxSlider::Enable(enable);
    }
    std::vector<bool> calls;
};

TEST(Skins, ARefreshTogglesSlidersAndColoursStockButtons)
{
    StyleReset reset;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "skin");
    auto* slider = new CountingSlider(frame, 1, 5, 0, 10);
    auto* button = new wxButton(frame, 2, "Default");
    SkinChildControl(frame, slider, false);
    EXPECT_TRUE(slider->calls.empty()); // built, not refreshed
    SkinChildControl(frame, slider, true);
    EXPECT_EQ(slider->calls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(slider->IsEnabled());
    ApplySkinStyle(4);
    SkinChildControl(frame, button, true);
    EXPECT_EQ(button->GetBackgroundColour(), GetSkinBackColor());
    EXPECT_EQ(button->GetForegroundColour(), GetSkinTextColor());
    frame->Destroy();
}

// A shown control as the screen has it (read back from the root window through the toolkit's
// own calls): of the pixels of its caption's middle band, the one nearest to `ink`, and its
// distance from it (0: the ink itself is there; -1: the screen could not be read).
int NearestTo(wxWindow* control, const wxColour& ink)
{
    using RootFn = void* (*)();
    using GrabFn = void* (*)(void*, int, int, int, int);
    using IntFn = int (*)(const void*);
    using PixelsFn = unsigned char* (*)(const void*);
    using UnrefFn = void (*)(void*);
    static auto root = reinterpret_cast<RootFn>(dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    static auto grab = reinterpret_cast<GrabFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    static auto channels = reinterpret_cast<IntFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_n_channels"));
    static auto stride = reinterpret_cast<IntFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_rowstride"));
    static auto pixels = reinterpret_cast<PixelsFn>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_pixels"));
    static auto unref = reinterpret_cast<UnrefFn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!root || !grab || !channels || !stride || !pixels || !unref) return -1;
    const wxRect r = control->GetScreenRect();
    void* shot = grab(root(), r.x, r.y, r.width, r.height);
    if (!shot) return -1;
    const unsigned char* data = pixels(shot);
    const int n = channels(shot), row = stride(shot);
    int nearest = 3 * 255;
    for (int y = r.height / 4; y < r.height * 3 / 4; ++y)
        for (int x = r.width / 4; x < r.width * 3 / 4; ++x) {
            const unsigned char* p = data + y * row + x * n;
            nearest = std::min(nearest, std::abs(p[0] - ink.Red()) + std::abs(p[1] - ink.Green()) +
                                            std::abs(p[2] - ink.Blue()));
        }
    unref(shot);
    return nearest;
}

// A stock push button of a skinned panel (the camera side bar's Single, Loop, Options...) drawn
// disabled shows no pixel of the text colour an enabled one is drawn in, in every style whose
// skin colours the buttons (the styles changed as a user changes them, the panel refreshed);
// also after the button is enabled and disabled again.
TEST(Skins, ADisabledStockButtonDoesNotDrawInTheEnabledTextColour)
{
    StyleReset reset;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "skin", wxPoint(20, 20), wxSize(300, 120));
    auto* enabled = new wxButton(frame, 2, "Single", wxPoint(10, 10), wxSize(120, 30));
    auto* disabled = new wxButton(frame, 3, "Single", wxPoint(150, 10), wxSize(120, 30));
    disabled->Enable(false);
    frame->Show();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return NearestTo(enabled, *wxBLACK) >= 0; }, 3000))
        << "the screen cannot be read";
    for (int style : {3, 4, 5, 6}) {
        SCOPED_TRACE(style);
        ApplySkinStyle(style);
        frame->SetBackgroundColour(GetSkinBackColor());
        SkinChildControl(frame, enabled, true);
        SkinChildControl(frame, disabled, true);
        frame->Refresh();
        const wxColour ink = GetSkinTextColor();
        // The toolkit draws when it gets to it: until the enabled caption is on the screen.
        ASSERT_TRUE(ui::test::PumpUntil([&] { const int d = NearestTo(enabled, ink); return d >= 0 && d < 30; }, 3000))
            << "the enabled caption is not drawn in the text colour " << ink.GetAsString(wxC2S_HTML_SYNTAX) << ": "
            << NearestTo(enabled, ink) << " away";
        ui::test::PumpUntil([&] { return NearestTo(disabled, ink) >= 60; }, 3000);
        EXPECT_GE(NearestTo(disabled, ink), 60) << "the disabled caption is drawn like the enabled one";
        disabled->Enable(true);
        ASSERT_TRUE(ui::test::PumpUntil([&] { const int d = NearestTo(disabled, ink); return d >= 0 && d < 30; }, 3000));
        disabled->Enable(false);
        ui::test::PumpUntil([&] { return NearestTo(disabled, ink) >= 60; }, 3000);
        EXPECT_GE(NearestTo(disabled, ink), 60) << "disabled again";
    }
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(Skins, TheTabRestyleGivesTheFourGreysOnlyInBlackStyle)
{
    StyleReset reset;
    OuterDoubles doubles;
    UseProgramSteps(&SkinCalls::ApplySkin, &SkinCalls::RestyleTabGroups);
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main && main->GetNotebook());
    auto art = [&] { return dynamic_cast<CSkinTabArt*>(main->GetNotebook()->GetArtProvider()); };
    run.app->ApplyUiStyle(4);
    ASSERT_TRUE(art());
    const std::array<wxColour, 4> greys = {wxColour(0x30, 0x30, 0x30), wxColour(0x50, 0x50, 0x50),
                                           wxColour(0x40, 0x40, 0x40), wxColour(0x60, 0x60, 0x60)};
    EXPECT_EQ(art()->autoColours, greys);
    EXPECT_TRUE(art()->whiteButtons);
    // The dock art takes the skin's face.
    EXPECT_EQ(main->DockManager().GetArtProvider()->GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR),
              CurrentVisualManager()->palette.face);
    // A skinned dialog on the frame takes the new face; its slider is toggled to repaint.
    auto* dialog = new CVisualManagerDialog;
    ASSERT_TRUE(dialog->Create(main, wxID_ANY, wxPoint(0, 0), wxSize(100, 40)));
    auto* slider = new CountingSlider(dialog, 1, 5, 0, 10);
    run.app->ApplyUiStyle(3);
    EXPECT_EQ(dialog->GetBackgroundColour(), GetSkinBackColor());
    EXPECT_EQ(slider->calls, (std::vector<bool>{false, true}));
    EXPECT_FALSE(art()->autoColours[0].IsOk());
    EXPECT_FALSE(art()->whiteButtons);
    run.app->ApplyUiStyle(0);
    EXPECT_FALSE(art()->autoColours[0].IsOk());
}

} // namespace skintest
