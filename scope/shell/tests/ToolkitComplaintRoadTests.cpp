// Road tests of the program that fail on a critical or a warning of the toolkit: each is a
// control laid out at a size it cannot take or handled as what it is not, which the user sees
// as a blank or missing control while the program's stderr fills up.
#include <gtest/gtest.h>
#include <wx/slider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ShellTestSupport.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "view/ViewHosts.h"
#include "win/PackedDib.h"

using namespace shelltest;

// A SER sequence opened in the program shows its frame slider under the picture at the height
// the toolkit's slider needs (squeezed into a thinner strip it was a blank white bar), and
// showing the program with its camera side bar and the new window's tab bring no complaint
// either.
TEST(SerPlayer, TheFrameSliderIsLaidOutWholeUnderThePicture)
{
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    ViewHostScripts& ViewHosts = scripted.slots;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    TempFolder folder;
    std::ofstream(folder.path / "s.ser") << "SER";
    ViewHosts.SerOpen = [](const wchar_t*, SerFile* f) {
        f->handle = f;
        f->frameCount = 12;
        return 0;
    };
    ViewHosts.SerReadFrame = [](SerFile* f, int i) {
        f->current = i;
        return DibAllocate(64, 48, 24);
    };
    ViewHosts.SerClose = [](SerFile* f) { f->handle = nullptr; };
    CMainFrame* main = run.app->MainFrame();
    ASSERT_NE(main, nullptr);
    main->Show();
    auto* frame = dynamic_cast<CSerFrame*>(run.app->OpenFile((folder.path / "s.ser").wstring()));
    ASSERT_NE(frame, nullptr);
    wxSlider* slider = frame->FrameSlider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->IsShown());
    // The toolkit lays the window out when it is shown on the screen.
    ui::test::PumpUntil([&] { return slider->IsShownOnScreen() && slider->GetSize().y > 0; });
    ui::test::PumpUntil([] { return false; }, 200);
    EXPECT_GE(slider->GetSize().y, slider->GetBestSize().y);
    EXPECT_GT(slider->GetSize().x, 100);
    // It lies under the picture, at the bottom of the window.
    const wxRect view = frame->View()->GetRect();
    EXPECT_GE(slider->GetPosition().y, view.GetBottom() + 1);
    EXPECT_EQ(slider->GetRect().GetBottom(), frame->GetClientSize().y - 1);
}
