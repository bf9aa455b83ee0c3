// The main toolbar as a user meets it: its Line button chooses the line tool of the image
// window, a drag draws a line, and the button shows the tool as chosen.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include "ShellTestSupport.h"
#include "measure/Layer.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

namespace shelltest {
namespace {

TEST(ToolbarRoad, TheLineButtonDrawsALineOnTheImage)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    wxImage picture(320, 240);
    picture.SetRGB(wxRect(0, 0, 320, 240), 90, 120, 150);
    const auto path = folder.path / "line.png";
    ASSERT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
    auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    wxTheApp->ProcessIdle();

    // The click on the button, as the toolbar reports it.
    wxToolBar* bar = main->GetToolBar();
    ASSERT_NE(bar->FindById(31017), nullptr);
    bar->UpdateWindowUI();
    ASSERT_TRUE(bar->GetToolEnabled(31017)) << "the line tool is offered on an open image";
    wxCommandEvent click(wxEVT_TOOL, 31017);
    click.SetEventObject(bar);
    bar->ProcessWindowEvent(click);
    bar->UpdateWindowUI();
    EXPECT_TRUE(bar->GetToolState(31017)) << "the chosen tool's button shows it";

    DragOverImage(view, {20, 30}, {180, 150});
    int shapes = 0;
    for (int i = 0; i < view->Layers().GetLayerCount(); ++i) shapes += view->Layers().GetLayer(i)->GetShapeCount();
    EXPECT_EQ(shapes, 1) << "the drag drew one line";
}

} // namespace
} // namespace shelltest
