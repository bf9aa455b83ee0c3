// The skin's self-drawn radio button, spin control, group box and header: their pixels in the
// black style and in the standard one, and what the mouse and keyboard do with them.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <functional>
#include <vector>

#include "ui/DlgItems.h"
#include "ui/Skin.h"
#include "ui/SkinGroupBox.h"
#include "ui/SkinHeader.h"
#include "ui/SkinRadio.h"
#include "ui/SkinSpin.h"

namespace {

// The test colours are chosen so that the counts in Paint can tell them apart: the black style's
// text has 240 in each channel and counts as light, and the blue one has 170 in blue alone.
const wxColour BlackFace(40, 40, 40);
const wxColour BlackText(240, 240, 240);
const wxColour BlueText(0, 0, 170);
// The panel's own colour, which the black style must cover and the standard style shows.
const wxColour PanelBack(180, 210, 150);

enum class Style { Standard, Blue, Black };

// Sets a skin palette for the length of a block. The destructor puts back the default palette and
// not the previous one, so use these one after another and do not nest them.
struct ScopedSkin {
    explicit ScopedSkin(Style style)
    {
        // For Style::Standard the palette stays as constructed, which is also what the destructor
        // sets.
        ui::SkinPalette p;
        if (style != Style::Standard) {
            p.office2007 = true;
            p.black = style == Style::Black;
            p.style = style == Style::Black ? 4 : 3;
            p.dialogBack = style == Style::Black ? BlackFace : wxColour(220, 230, 245);
            p.dialogText = style == Style::Black ? BlackText : BlueText;
            p.separator = wxColour(90, 90, 90);
        }
        ui::SetSkinPalette(p);
    }
    ~ScopedSkin() { ui::SetSkinPalette(ui::SkinPalette{}); }
};

// Counts of pixels by colour. The groups overlap and do not add up to the total: a BlackFace pixel
// sums to 120 and so counts as both face and dark.
struct Pixels {
    int total = 0, face = 0, panel = 0, light = 0, dark = 0, blue = 0;
};

// Draws into a bitmap in memory and counts the resulting colours, so the result does not depend on
// what covers the window on screen.
Pixels Paint(const wxSize& size, const std::function<void(wxDC&)>& draw)
{
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The inner block ends the device context before the bitmap is converted, because a bitmap
        // should not be read while it is selected into one.
        wxMemoryDC dc(bitmap);
        // Red marks what the control leaves unpainted. At 255, 0, 0 it is neither light nor blue,
        // and its sum of 255 just misses the dark limit of 250, so such pixels count only in the
        // total.
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        draw(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    Pixels p;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
            ++p.total;
            // Exact matches only: a blended pixel at the edge of a letter counts as neither face
            // nor panel.
            if (wxColour(r, g, b) == BlackFace) ++p.face;
            if (wxColour(r, g, b) == PanelBack) ++p.panel;
            if (r > 200 && g > 200 && b > 200) ++p.light;
            if (r + g + b < 250) ++p.dark;
            // Blue must lead both other channels by more than 80. BlueText does, while the pale
            // dialog background of 220, 230, 245 does not.
            if (b > r + 80 && b > g + 80) ++p.blue;
        }
    return p;
}

class SkinControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "skin", wxDefaultPosition, wxSize(400, 300));
        panel = new wxPanel(frame);
        panel->SetBackgroundColour(PanelBack);
        frame->Show();
    }
    void TearDown() override { frame->Destroy(); }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

// Lets one loop test unrelated control classes. The draw function casts to the class that make
// creates, so the two must be changed together.
struct Control {
    const char* name;
    std::function<wxWindow*(wxWindow*)> make;
    std::function<void(wxWindow*, wxDC&)> draw;
};

// The order matters: the header tests take the header as Controls()[3], so an entry added before
// it would hand them another control and make their casts wrong.
std::vector<Control> Controls()
{
    return {
        {"radio",
         [](wxWindow* p) {
             return new CVisualManagerRadioButton(p, 10, "Average", wxPoint(4, 4), wxSize(120, 22), true);
         },
         [](wxWindow* w, wxDC& dc) { static_cast<CVisualManagerRadioButton*>(w)->Draw(dc); }},
        {"spin", [](wxWindow* p) { return new CVisualManagerSpinButtonCtrl(p, 11, wxPoint(4, 4), wxSize(18, 30)); },
         [](wxWindow* w, wxDC& dc) { static_cast<CVisualManagerSpinButtonCtrl*>(w)->Draw(dc); }},
        {"group box",
         [](wxWindow* p) { return new CVisualManagerGroupBox(p, 12, "Mode", wxPoint(4, 4), wxSize(120, 60)); },
         [](wxWindow* w, wxDC& dc) { static_cast<CVisualManagerGroupBox*>(w)->Draw(dc); }},
        {"header",
         [](wxWindow* p) {
             auto* header = new CVisualManagerHeaderCtrl(p, 13);
             header->SetSize(4, 4, 200, 26);
             // Two columns of 80 in a header 200 wide: the first ends at pixel 79, and the last 40
             // pixels belong to no column.
             for (const char* title : {"Name", "Value"}) header->AppendColumn(wxHeaderColumnSimple(title, 80));
             return header;
         },
         [](wxWindow* w, wxDC& dc) { static_cast<CVisualManagerHeaderCtrl*>(w)->Draw(dc); }},
    };
}

TEST_F(SkinControls, BlackStylePaintsTheSkinsFaceAndTextAndTheStandardStyleThePlatforms)
{
    for (const Control& c : Controls()) {
        wxWindow* control = c.make(panel);
        const wxSize size = control->GetClientSize();
        ASSERT_GT(size.x * size.y, 0) << c.name;
        // The same control is painted under both palettes, so Draw has to follow the palette in
        // force at the time and not one remembered from construction.
        auto paint = [&] { return Paint(size, [&](wxDC& dc) { c.draw(control, dc); }); };
        {
            ScopedSkin skin(Style::Black);
            const Pixels p = paint();
            // Mostly the dark face, its light glyph, arrows, frame or text, none of the panel.
            EXPECT_GT(p.face * 2, p.total) << c.name;
            // Text and glyphs vary with font and platform, so this asks for a minimum and not an
            // exact count.
            EXPECT_GE(p.light, 8) << c.name;
            EXPECT_EQ(p.panel, 0) << c.name;
        }
        {
            ScopedSkin skin(Style::Standard);
            const Pixels p = paint();
            // No trace of the black face; dark text or arrows; the glyph-less controls that stand
            // on the panel show its colour around what they draw.
            EXPECT_EQ(p.face, 0) << c.name;
            EXPECT_GE(p.dark, 8) << c.name;
            // The name is a plain C string; making one side a std::string compares the text
            // instead of the addresses.
            if (c.name == std::string("radio") || c.name == std::string("group box")) {
                EXPECT_GT(p.panel * 2, p.total) << c.name;
            }
        }
        control->Destroy();
    }
}

TEST_F(SkinControls, HeaderTakesTheSkinsTextColourUnderEveryOffice2007Style)
{
    wxWindow* header = Controls()[3].make(panel);
    auto draw = [header](wxDC& dc) { static_cast<CVisualManagerHeaderCtrl*>(header)->Draw(dc); };
    {
        ScopedSkin skin(Style::Blue);
        EXPECT_GE(Paint(header->GetClientSize(), draw).blue, 8);
    }
    // Set only after the block above has closed. Were the blue skin still alive, its destructor
    // would later replace this palette.
    ScopedSkin skin(Style::Standard);
    EXPECT_EQ(Paint(header->GetClientSize(), draw).blue, 0);
}

TEST_F(SkinControls, HeaderFollowsTheListsScrolling)
{
    ScopedSkin skin(Style::Black);
    auto* header = static_cast<CVisualManagerHeaderCtrl*>(Controls()[3].make(panel));
    // Tells whether a light line crosses row 4 at the given x. The dark face has a red value of
    // 40, far below the limit of 200. The bitmap has the size that Controls() gives the header.
    auto separatorAt = [header](int x) {
        wxBitmap bitmap(200, 26, 24);
        {
            wxMemoryDC dc(bitmap);
            header->Draw(dc);
        }
        const wxImage image = bitmap.ConvertToImage();
        return image.GetRed(x, 4) > 200;
    };
    // The first column's right edge is at 79; scrolled 30 to the left, at 49.
    EXPECT_TRUE(separatorAt(79));
    EXPECT_FALSE(separatorAt(49));
    // Each check draws into a new bitmap, so moving pixels on the screen would not be enough: the
    // header has to keep the offset and apply it in Draw.
    header->ScrollWindow(-30, 0);
    EXPECT_TRUE(separatorAt(49));
    EXPECT_FALSE(separatorAt(79));
}

TEST_F(SkinControls, SpinPressedHalfIsLighterInBlackStyle)
{
    ScopedSkin skin(Style::Black);
    auto* spin = new CVisualManagerSpinButtonCtrl(panel, 11, wxPoint(4, 4), wxSize(18, 30));
    // The control is 30 high but the bitmap only 15, so everything below the upper half is cut off
    // and does not count.
    auto faceInTopHalf = [spin] { return Paint(wxSize(18, 15), [spin](wxDC& dc) { spin->Draw(dc); }).face; };
    const int resting = faceInTopHalf();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    // A y of 3 lies in the upper half, the one that counts up, hence +1 below.
    down.SetPosition(wxPoint(9, 3));
    spin->ProcessWindowEvent(down);
    EXPECT_EQ(spin->Pressed(), +1);
    // Pressing replaces the face colour in most of that half, so less than a quarter of the
    // earlier count may remain.
    EXPECT_LT(faceInTopHalf(), resting / 4);
    wxMouseEvent up(wxEVT_LEFT_UP);
    spin->ProcessWindowEvent(up);
    EXPECT_EQ(spin->Pressed(), 0);
    // Exactly the earlier count: nothing of the pressed look may stay behind after the release.
    EXPECT_EQ(faceInTopHalf(), resting);
}

// ---- Behaviour ----------------------------------------------------------------------------

struct RadioEvents {
    std::vector<int> ids;
    // The handler keeps a pointer to this object, so the object must stay in place for as long as
    // the parent can receive radio events.
    void Watch(wxWindow* parent)
    {
        parent->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { ids.push_back(e.GetId()); });
    }
};

// Hands the key straight to the window's handlers, so the window does not need the focus.
void Key(wxWindow* window, int code)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(window);
    window->ProcessWindowEvent(e);
}

// A full click: press and release at the same point, relative to the window.
void Click(wxWindow* window, const wxPoint& at)
{
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition(at);
    window->ProcessWindowEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(at);
    window->ProcessWindowEvent(up);
}

TEST_F(SkinControls, RadioButtonsKeepOneCheckedPerGroupAndAnswerMouseAndKeys)
{
    RadioEvents events;
    events.Watch(panel);
    // A button made with first set opens a new group, and the ones made after it join that group.
    // The calls below give the groups 1, 2, 3 and 4, 5.
    auto radio = [this](int id, bool first) {
        return new CVisualManagerRadioButton(panel, id, wxString::Format("r%d", id), wxDefaultPosition, wxDefaultSize,
                                             first);
    };
    CVisualManagerRadioButton* a = radio(1, true);
    CVisualManagerRadioButton* b = radio(2, false);
    CVisualManagerRadioButton* c = radio(3, false);
    CVisualManagerRadioButton* d = radio(4, true);
    CVisualManagerRadioButton* e = radio(5, false);
    // The first button of each group is checked from the start, without any event.
    EXPECT_TRUE(a->GetValue() && d->GetValue());
    EXPECT_FALSE(b->GetValue() || c->GetValue() || e->GetValue());
    // Asked of the last member, the group still lists every button from its first one on.
    EXPECT_EQ(c->Group(), (std::vector<CVisualManagerRadioButton*>{a, b, c}));

    // A click checks it, clears the others of its group only, and is reported once.
    Click(c, wxPoint(3, 3));
    EXPECT_TRUE(c->GetValue());
    EXPECT_FALSE(a->GetValue() || b->GetValue());
    EXPECT_TRUE(d->GetValue());
    EXPECT_EQ(events.ids, std::vector<int>{3});
    // A click on the button that is already checked changes nothing and reports nothing.
    Click(c, wxPoint(3, 3));
    EXPECT_EQ(events.ids.size(), 1u);
    // A release outside is no click; a disabled button takes none.
    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
    // The press keeps its default position of 0, 0 inside the button; only the release is moved
    // outside.
    up.SetPosition(wxPoint(-5, -5));
    b->ProcessWindowEvent(down);
    b->ProcessWindowEvent(up);
    EXPECT_FALSE(b->GetValue());
    // It stays disabled for the rest of the test, and the arrow keys below rely on that.
    b->Disable();
    Click(b, wxPoint(3, 3));
    EXPECT_FALSE(b->GetValue());

    // Down from the last wraps to the first; up from the first skips the disabled one.
    Key(c, WXK_DOWN);
    EXPECT_TRUE(a->GetValue());
    Key(a, WXK_UP);
    EXPECT_TRUE(c->GetValue());
    Key(c, WXK_UP);
    EXPECT_TRUE(a->GetValue());
    Key(e, WXK_SPACE);
    EXPECT_TRUE(e->GetValue() && !d->GetValue() && a->GetValue());
    // In order: the click on 3, Down to 1, Up to 3, Up past the disabled 2 to 1, and Space on 5.
    EXPECT_EQ(events.ids, (std::vector<int>{3, 1, 3, 1, 5}));

    // The dialog-item calls see it as a radio button; setting sends nothing.
    EXPECT_EQ(IsDlgButtonChecked(panel, 4), UINT(BST_UNCHECKED));
    EXPECT_TRUE(CheckDlgButton(panel, 4, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(panel, 4), UINT(BST_CHECKED));
    // Checking 4 from the program still clears 5, the other button of its group, though no event
    // is sent.
    EXPECT_FALSE(e->GetValue());
    EXPECT_EQ(events.ids.size(), 5u);
}

TEST_F(SkinControls, SpinStepsWithinItsRangeAndReportsEachStep)
{
    // One step by mouse or by key. A key of 0 means a click at height clickY; where a key is
    // given, clickY is unused and set to -1.
    struct Case {
        long style;
        int start, clickY, key;
        int expected;
        std::vector<wxEventType> events;
    };
    // Range 0..3, 30 pixels high: the top half counts up.
    const Case cases[] = {
        {wxSP_VERTICAL, 2, 5, 0, 3, {wxEVT_SPIN_UP, wxEVT_SPIN}},
        {wxSP_VERTICAL, 2, 25, 0, 1, {wxEVT_SPIN_DOWN, wxEVT_SPIN}},
        {wxSP_VERTICAL, 3, 5, 0, 3, {}},
        {wxSP_VERTICAL | wxSP_WRAP, 3, 5, 0, 0, {wxEVT_SPIN_UP, wxEVT_SPIN}},
        {wxSP_VERTICAL | wxSP_WRAP, 0, 25, 0, 3, {wxEVT_SPIN_DOWN, wxEVT_SPIN}},
        {wxSP_VERTICAL | wxSP_ARROW_KEYS, 1, -1, WXK_UP, 2, {wxEVT_SPIN_UP, wxEVT_SPIN}},
        {wxSP_VERTICAL | wxSP_ARROW_KEYS, 1, -1, WXK_DOWN, 0, {wxEVT_SPIN_DOWN, wxEVT_SPIN}},
        {wxSP_VERTICAL, 1, -1, WXK_UP, 1, {}},
    };
    for (const Case& c : cases) {
        auto* spin = new CVisualManagerSpinButtonCtrl(panel, 20, wxPoint(0, 0), wxSize(16, 30), c.style);
        // The range comes first because the value set next is held within it.
        spin->SetRange(0, 3);
        spin->SetValue(c.start);
        std::vector<wxEventType> seen;
        int reported = -1;
        // Notes each event in order of arrival and keeps the position carried by the last one,
        // which for a completed step is wxEVT_SPIN.
        auto record = [&seen, &reported](wxSpinEvent& e) {
            seen.push_back(e.GetEventType());
            reported = e.GetPosition();
        };
        spin->Bind(wxEVT_SPIN_UP, record);
        spin->Bind(wxEVT_SPIN_DOWN, record);
        spin->Bind(wxEVT_SPIN, record);
        if (c.key)
            Key(spin, c.key);
        else
            Click(spin, wxPoint(8, c.clickY));
        EXPECT_EQ(spin->GetValue(), c.expected) << c.start << " " << c.clickY << " " << c.key;
        // The order is part of the check: first the direction event, then wxEVT_SPIN. A step
        // stopped at the end of the range sends neither, and without wxSP_ARROW_KEYS a key does
        // nothing.
        EXPECT_EQ(seen, c.events) << c.start << " " << c.clickY << " " << c.key;
        if (!c.events.empty()) {
            // The event must already carry the new value; with wrapping, a step up from 3 reports
            // 0.
            EXPECT_EQ(reported, c.expected);
        }
        spin->Destroy();
    }
}

TEST_F(SkinControls, SpinVetoKeepsTheValueAndTheRangeClampsIt)
{
    auto* spin = new CVisualManagerSpinButtonCtrl(panel, 21, wxPoint(0, 0), wxSize(16, 30));
    spin->SetRange(1, 99);
    // Setting the range alone already moves the value into it, and so does the narrower range
    // below, which takes 99 down to 50.
    EXPECT_EQ(spin->GetValue(), 1);
    spin->SetValue(500);
    EXPECT_EQ(spin->GetValue(), 99);
    spin->SetRange(1, 50);
    EXPECT_EQ(spin->GetValue(), 50);
    int spins = 0;
    // Only steps down are refused. The veto has to stop both the change of value and the
    // wxEVT_SPIN that would follow.
    spin->Bind(wxEVT_SPIN_DOWN, [](wxSpinEvent& e) { e.Veto(); });
    spin->Bind(wxEVT_SPIN, [&spins](wxSpinEvent&) { ++spins; });
    spin->Step(-1);
    EXPECT_EQ(spin->GetValue(), 50);
    EXPECT_EQ(spins, 0);
    // Nobody vetoes this step; the value stays because 50 is the top of the range and the control
    // does not wrap.
    spin->Step(+1);
    EXPECT_EQ(spin->GetValue(), 50);
    spin->Disable();
    Click(spin, wxPoint(8, 25));
    EXPECT_EQ(spin->GetValue(), 50);
}

// A size or time shown on a hover button changes while the pointer is elsewhere (the region
// group's width and height as the selection is dragged): the new text is painted at once.
TEST_F(SkinControls, AHoverButtonPaintsANewLabelAtOnce)
{
    auto* button = new ui::HoverLabelButton(panel, 20, wxPoint(4, 4), wxSize(90, 22));
    int paints = 0;
    button->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        // Skip lets the button's own paint handler run as well, so counting does not replace the
        // drawing.
        ++paints;
        e.Skip();
    });
    // Gets the first paints out of the way before the count is taken; otherwise one of them could
    // pass for the repaint of the new label.
    frame->Update();
    wxYield();
    const int before = paints;
    SetDlgItemText(panel, 20, "640");
    // Update paints only what has been marked as out of date, so the count rises only if setting
    // the text asked for a repaint.
    button->Update();
    EXPECT_EQ(button->GetLabel(), "640");
    EXPECT_GT(paints, before);
    // The same text again changes nothing to paint.
    const int after = paints;
    // With an unchanged label nothing may be marked for repainting, so the Update below must leave
    // the count alone.
    SetDlgItemText(panel, 20, "640");
    button->Update();
    EXPECT_EQ(paints, after);
    // The counter is this test's: no later paint may reach it.
    button->Destroy();
}

} // namespace
