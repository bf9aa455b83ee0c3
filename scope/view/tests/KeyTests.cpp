// The zoom keys reach the focused view through the frame's accelerator table (keys sent to
// the X server, as a user types them).
#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/uiaction.h>

#include "ViewTestSupport.h"
#include "view/ViewCommands.h"

using namespace viewtest;

TEST(ViewKeys, CtrlDigitsAndKeypadKeysZoomTheFocusedView)
{
    TestHost host;
    const std::vector<wxAcceleratorEntry> keys = ViewZoomAccelerators();
    host.main->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));
    CScopeView* view = host.NewView();
    view->SetImage(MakeImage(4000, 3000, 24), nullptr, -1);
    view->SetZoom(1, 1);
    wxUIActionSimulator sim;
    sim.MouseMove(view->GetScreenRect().GetPosition() + wxPoint(20, 20));
    view->SetFocus();
    ui::test::PumpUntil([&] { return view->HasFocus(); }, 2000);
    ASSERT_TRUE(view->HasFocus());
    struct Case {
        int key;
        int numerator, denominator;
    };
    const Case cases[] = {{'2', 50, 100},  {'3', 33, 100},         {'4', 25, 100},         {'5', 20, 100},
                          {'1', 100, 100}, {WXK_NUMPAD2, 50, 100}, {WXK_NUMPAD5, 20, 100}, {WXK_NUMPAD1, 100, 100}};
    // Keypad digits are digits only with Num Lock on; the display is shared, so it goes off again.
    struct NumLock {
        wxUIActionSimulator& sim;
        explicit NumLock(wxUIActionSimulator& s) : sim(s) { sim.Char(WXK_NUMLOCK); }
        ~NumLock() { sim.Char(WXK_NUMLOCK); }
    } numLock(sim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        view->SetZoom(3, 2);
        sim.Char(c.key, wxMOD_CONTROL);
        ui::test::PumpUntil([&] { return view->ZoomDenominator() != 2; }, 2000);
        EXPECT_EQ(view->ZoomNumerator(), c.numerator);
        EXPECT_EQ(view->ZoomDenominator(), c.denominator);
    }
    // Ctrl+0 of both rows and keypad * fit the whole image; keypad / is 100%.
    const std::pair<int, int> fits[] = {{'0', wxMOD_CONTROL}, {WXK_NUMPAD0, wxMOD_CONTROL}, {WXK_NUMPAD_MULTIPLY, 0}};
    for (auto [key, modifiers] : fits) {
        SCOPED_TRACE(key);
        view->SetZoom(3, 2);
        sim.Char(key, modifiers);
        ui::test::PumpUntil([&] { return view->ZoomDenominator() != 2; }, 2000);
        EXPECT_LE(view->ZoomNumerator() * 4000 / view->ZoomDenominator(), view->GetClientSize().x);
    }
    sim.Char(WXK_NUMPAD_DIVIDE);
    ui::test::PumpUntil([&] { return view->ZoomNumerator() == 100; }, 2000);
    EXPECT_EQ(view->ZoomNumerator(), 100);
    EXPECT_EQ(view->ZoomDenominator(), 100);
}
