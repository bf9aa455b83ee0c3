// The drop-down list in the skins' colours: in black style the skin's face, a border in its
// text colour, the selected text and a white arrow (nothing but face and border when it is
// too narrow); in the other styles the platform's look.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/toolbar.h>

#include "ShellTestSupport.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ShellHelpers.h"
#include "shell/Skins.h"
#include "shell/ToolbarCombo.h"
#include "ui/Skin.h"
#include "ui/SkinComboBox.h"

namespace skincombotest {

struct StyleReset {
    ~StyleReset() { ui::SetSkinPalette(ui::SkinPalette{}); }
};

// What the control draws on a bitmap of its size, prefilled in a colour it never uses.
wxImage Drawn(CVisualManagerComboBox* combo)
{
    const wxSize size = combo->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
        dc.Clear();
        combo->Draw(dc);
    }
    return bitmap.ConvertToImage();
}

wxColour At(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool OnBorder(const wxImage& image, int x, int y)
{
    return x == 0 || y == 0 || x == image.GetWidth() - 1 || y == image.GetHeight() - 1;
}

// Counts over a rectangle of the image.
struct Counts {
    int total = 0, face = 0, border = 0, white = 0, ink = 0, other = 0;
};
Counts Count(const wxImage& image, const wxRect& rect, const wxColour& face, const wxColour& border,
             const wxColour& ink)
{
    Counts n;
    for (int y = rect.y; y < rect.GetBottom() + 1; ++y)
        for (int x = rect.x; x < rect.GetRight() + 1; ++x) {
            const wxColour c = At(image, x, y);
            ++n.total;
            if (c == face)
                ++n.face;
            else if (OnBorder(image, x, y) && c == border)
                ++n.border;
            else if (c == *wxWHITE)
                ++n.white;
            else if (c == ink)
                ++n.ink;
            else
                ++n.other;
        }
    return n;
}

class SkinComboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "combo", wxPoint(40, 40), wxSize(400, 200));
        panel = new wxPanel(frame);
        frame->Show();
    }
    void TearDown() override { frame->Destroy(); }
    CVisualManagerComboBox* Combo(int width, int height = 24)
    {
        auto* combo = new CVisualManagerComboBox(panel, wxID_ANY, wxPoint(10, 10), wxSize(width, height));
        for (const char* text : {"RGB24", "RAW", "RGB48"}) combo->Append(text);
        combo->SetSelection(0);
        return combo;
    }
    StyleReset reset;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(SkinComboTest, InBlackStyleANarrowComboShowsOnlyFaceAndBorder)
{
    ApplySkinStyle(4);
    ASSERT_TRUE(ui::SkinIsBlack());
    const wxColour face = GetSkinBackColor(), text = GetSkinTextColor();
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    struct Case {
        int width;
        bool enabled;
        bool content; // text and arrow
    } cases[] = {{8, true, false}, {16, true, false}, {19, true, false}, {19, false, false},
                 {20, true, true}, {20, false, true}, {60, true, true}};
    for (const Case& c : cases) {
        CVisualManagerComboBox* combo = Combo(c.width);
        combo->Enable(c.enabled);
        ASSERT_EQ(combo->GetClientSize().x, c.width);
        const wxImage image = Drawn(combo);
        const wxColour border = c.enabled ? text : grey;
        // The border: every pixel of the outer ring.
        const Counts ring = Count(image, wxRect(image.GetSize()), wxColour(1, 2, 3), border, wxColour(1, 2, 3));
        EXPECT_EQ(ring.border, 2 * (image.GetWidth() + image.GetHeight()) - 4) << c.width;
        const Counts inside = Count(image, wxRect(image.GetSize()).Deflate(1), face, border, text);
        if (!c.content) {
            EXPECT_EQ(inside.face, inside.total) << c.width << " shows only its face inside the border";
        } else {
            EXPECT_LT(inside.face, inside.total) << c.width;
            // The arrow: white when enabled, grey (no white) when disabled.
            EXPECT_EQ(inside.white > 0, c.enabled) << c.width;
        }
        combo->Destroy();
    }
}

TEST_F(SkinComboTest, InBlackStyleTheTextStandsLeftAndTheArrowInTheRightSquare)
{
    ApplySkinStyle(4);
    const wxColour face = GetSkinBackColor(), text = GetSkinTextColor();
    CVisualManagerComboBox* combo = Combo(120);
    const wxImage image = Drawn(combo);
    const wxRect rest = wxRect(image.GetSize()).Deflate(2);
    const wxRect square(rest.GetRight() + 1 - rest.height, rest.y, rest.height, rest.height);
    const wxRect room(rest.x, rest.y, rest.width - rest.height, rest.height);
    // Light text on the dark face left of the square; no white there (the text is the skin's
    // text colour, which is not pure white).
    ASSERT_NE(text, *wxWHITE);
    int light = 0;
    for (int y = room.y; y <= room.GetBottom(); ++y)
        for (int x = room.x; x <= room.GetRight(); ++x)
            if (At(image, x, y).GetLuminance() > 0.5) ++light;
    EXPECT_GT(light, 10) << "the selected entry's text";
    const Counts left = Count(image, room, face, text, text);
    EXPECT_EQ(left.white, 0);
    const Counts arrow = Count(image, square, face, text, text);
    EXPECT_GT(arrow.white, 6) << "the white arrow";
    EXPECT_EQ(arrow.white + arrow.face, arrow.total) << "the square holds only the arrow on the face";
    // Its white pixels are in the middle of the square.
    for (int y = square.y; y <= square.GetBottom(); ++y)
        for (int x = square.x; x <= square.GetRight(); ++x)
            if (At(image, x, y) == *wxWHITE) {
                EXPECT_LT(std::abs(x - (square.x + square.width / 2)), square.width / 3);
                EXPECT_LT(std::abs(y - (square.y + square.height / 2)), square.height / 3);
            }
    // No selection: the face with its arrow and no text.
    combo->SetSelection(wxNOT_FOUND);
    const wxImage empty = Drawn(combo);
    const Counts none = Count(empty, room, face, text, text);
    EXPECT_EQ(none.face, none.total);
    // Disabled: the text embossed (a highlight copy under grey), the arrow grey.
    combo->SetSelection(0);
    combo->Disable();
    const wxImage off = Drawn(combo);
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    int greys = 0, highlights = 0;
    for (int y = room.y; y <= room.GetBottom(); ++y)
        for (int x = room.x; x <= room.GetRight(); ++x) {
            if (At(off, x, y) == grey) ++greys;
            if (At(off, x, y) == highlight) ++highlights;
        }
    EXPECT_GT(greys, 5);
    EXPECT_GT(highlights, 0);
    combo->Destroy();
}

TEST_F(SkinComboTest, LeavingTheBlackStyleGivesThePlatformLookBack)
{
    ApplySkinStyle(4);
    const wxColour blackFace = GetSkinBackColor();
    CVisualManagerComboBox* combo = Combo(120);
    int dark = 0;
    const wxImage black = Drawn(combo);
    for (int y = 0; y < black.GetHeight(); ++y)
        for (int x = 0; x < black.GetWidth(); ++x)
            if (At(black, x, y) == blackFace) ++dark;
    EXPECT_GT(dark, black.GetWidth() * black.GetHeight() / 2);
    // Every other style: no pixel of the black face; the text in the system's colour.
    for (int style : {0, 3, 9}) {
        ApplySkinStyle(style);
        ASSERT_FALSE(ui::SkinIsBlack());
        const wxImage image = Drawn(combo);
        int face = 0, magenta = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) {
                if (At(image, x, y) == blackFace) ++face;
                if (At(image, x, y) == wxColour(255, 0, 255)) ++magenta;
            }
        EXPECT_EQ(face, 0) << style;
        EXPECT_EQ(magenta, 0) << style << " paints all of itself";
        // The selected text is drawn in the system's text colour: compared with no selection,
        // more pixels near that colour left of the arrow.
        const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        auto inked = [&](const wxImage& drawn) {
            int n = 0;
            for (int y = 2; y < drawn.GetHeight() - 2; ++y)
                for (int x = 2; x < drawn.GetWidth() - drawn.GetHeight(); ++x)
                    if (std::abs(At(drawn, x, y).GetLuminance() - ink.GetLuminance()) < 0.15) ++n;
            return n;
        };
        combo->SetSelection(wxNOT_FOUND);
        const int blank = inked(Drawn(combo));
        combo->SetSelection(0);
        EXPECT_GT(inked(image), blank + 10) << style;
    }
    combo->Destroy();
}

// The toolbar's combos: the frame's tip for their command, and the skin's face and text, also
// when the toolbar is built again after the style changed (Customize Toolbar does).
TEST(SkinToolbarCombo, TakesTheFramesTipAndTheSkinAlsoWhenTheToolbarIsBuiltAgain)
{
    StyleReset reset;
    shelltest::OuterDoubles doubles;
    shelltest::UseProgramSteps(&shelltest::SkinCalls::ApplySkin, &shelltest::SkinCalls::RestyleTabGroups);
    shelltest::RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main);
    auto combos = [&] {
        std::vector<wxControl*> list;
        auto* zoom = dynamic_cast<CMFCToolBarComboBoxButtonTooltip*>(main->Toolbar().ZoomCombo());
        EXPECT_NE(zoom, nullptr);
        if (zoom) list.push_back(zoom);
        for (wxChoice* box : {main->Toolbar().UnitCombo(), main->Toolbar().CalibrationCombo()}) {
            auto* combo = dynamic_cast<CMFCToolBarListBoxButtonTooltip*>(box);
            EXPECT_NE(combo, nullptr);
            if (combo) list.push_back(combo);
        }
        return list;
    };
    const auto skinned = [&](const char* when) {
        for (wxControl* combo : combos()) {
            EXPECT_EQ(combo->GetBackgroundColour(), GetSkinBackColor()) << when << " " << combo->GetId();
            EXPECT_EQ(combo->GetForegroundColour(), GetSkinTextColor()) << when << " " << combo->GetId();
        }
    };
    ASSERT_EQ(combos().size(), 3u);
    const struct {
        int id;
        const char* key;
    } tips[] = {{cmd::ZoomBox, "ids_zoom"}, {cmd::UnitBox, "ids_unit"}, {cmd::MagnificationBox, "ids_beilv"}};
    for (const auto& t : tips) {
        wxWindow* combo = main->GetToolBar()->FindWindow(t.id);
        ASSERT_NE(combo, nullptr) << t.id;
        EXPECT_FALSE(combo->GetToolTipText().empty()) << t.id;
        EXPECT_EQ(combo->GetToolTipText(), ShellText(t.key)) << t.id;
    }
    run.app->ApplyUiStyle(4);
    ASSERT_TRUE(ui::SkinIsBlack());
    skinned("black");
    const wxColour black = GetSkinBackColor();
    main->Toolbar().ResetToolbar();
    skinned("built again in black");
    EXPECT_EQ(main->Toolbar().ZoomCombo()->GetBackgroundColour(), black);
    run.app->ApplyUiStyle(0);
    skinned("style 0");
    EXPECT_NE(main->Toolbar().ZoomCombo()->GetBackgroundColour(), black);
}

} // namespace skincombotest
