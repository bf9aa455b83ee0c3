// File Open driven as a user drives it: keys sent to the X server open the menu command's
// dialog, the path is typed into it, and the picture opens in an image window of the main
// frame, whose zoom keys then reach it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ShellTestSupport.h"
#include "graviel/Graviel.h"
#include "shell/RecentFileList.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace {
// Tells which modal dialog is up (the native file dialog is no top-level window of wx's list).
class ModalDialogWatch : public wxModalDialogHook {
public:
    ModalDialogWatch() { Register(); }
    wxDialog* shown = nullptr;

protected:
    int Enter(wxDialog* dialog) override
    {
        shown = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { shown = nullptr; }
};
} // namespace

TEST(FileOpen, TypedPathInTheOpenDialogOpensTheImage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Keys typed through the X server into GTK's own file chooser arrive too late to be read
    // at sanitizer speed; the plain build drives the dialog.
    GTEST_SKIP() << "drives GTK's file chooser by keystrokes; not at sanitizer speed";
#endif
    // After other tests of the same process the chooser no longer takes the typed path (seen
    // in whole-executable runs, cause not yet found): the test runs when picked alone, as
    // CTest runs every test.
    if (::testing::GTEST_FLAG(filter).find("FileOpen.") == std::string::npos)
        GTEST_SKIP() << "needs a process of its own (run it with --gtest_filter=FileOpen.*)";
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    const std::filesystem::path file = folder.path / "typed.png";
    PackedDib dib = DibAllocate(40, 30, 24);
    for (int y = 0; y < 30; ++y) std::memset(DibStoredRow(dib, y), 17 + y, 40 * 3);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), dib, &info));

    // The tab groups are restyled after the new child frame.
    static int restyled = 0;
    restyled = 0;
    Steps().skin.on.RestyleTabGroups = [](wxAuiMDIParentFrame*) { ++restyled; };
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    wxUIActionSimulator sim;
    sim.MouseMove(main->GetScreenPosition() + wxPoint(200, 200));
    main->Raise();
    main->SetFocus();
    ui::test::PumpUntil([&] { return main->IsActive() || wxWindow::FindFocus() != nullptr; }, 2000);

    // While the dialog runs its own loop, a timer types the path into it.
    // A dialog still up after the time allowed is cancelled, so a failure cannot hang the run.
    ModalDialogWatch modal;
    bool typed = false;
    int ticks = 0;
    wxTimer typist;
    typist.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* dialog = dynamic_cast<wxFileDialog*>(modal.shown);
        if (!dialog) return;
        if (++ticks > 100) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        if (typed) return;
        typed = true;
        dialog->Raise(); // the keys go to the window that has the focus
        sim.MouseMove(dialog->GetScreenPosition() + wxPoint(40, 40));
        sim.Char('l', wxMOD_CONTROL); // the location field
        sim.Text(file.string().c_str());
        sim.Char(WXK_RETURN);
    });
    typist.Start(100);
    sim.Char('o', wxMOD_CONTROL);
    auto newest = [&] {
        const CRecentFileListEx* recent = run.app->RecentFiles();
        return recent && recent->GetSize() > 0 ? (*recent)[0] : std::wstring();
    };
    ui::test::PumpUntil([&] { return newest() == file.wstring(); }, 15000);
    typist.Stop();
    EXPECT_TRUE(typed) << "the open dialog did not come up";
    EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Last().text : wxString());
    ASSERT_EQ(newest(), file.wstring()) << "the typed file was not opened";
    CScopeView* opened = nullptr;
    if (wxAuiNotebook* book = main->GetNotebook())
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            if (auto* frame = dynamic_cast<CScopeFrame*>(book->GetPage(i))) opened = frame->View();
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened->Document().Image(), nullptr);
    EXPECT_EQ(opened->Document().Image()->biWidth, 40);
    EXPECT_EQ(opened->Document().Image()->biHeight, 30);
    EXPECT_EQ(opened->Document().Path(), file.wstring());
    EXPECT_EQ(restyled, 1);
    Steps().skin.on.RestyleTabGroups = nullptr;

    // The zoom keys of the main frame reach the opened view: Ctrl+2 through the frame's
    // table, keypad / through the Actual Size item.
    sim.MouseMove(opened->GetScreenRect().GetPosition() + wxPoint(10, 10));
    opened->SetFocus();
    ui::test::PumpUntil([&] { return opened->HasFocus(); }, 2000);
    opened->SetZoom(3, 2);
    sim.Char('2', wxMOD_CONTROL);
    ui::test::PumpUntil([&] { return opened->ZoomDenominator() != 2; }, 3000);
    EXPECT_EQ(opened->ZoomNumerator(), 50);
    EXPECT_EQ(opened->ZoomDenominator(), 100);
    sim.Char(WXK_NUMPAD_DIVIDE);
    ui::test::PumpUntil([&] { return opened->ZoomNumerator() != 50; }, 3000);
    EXPECT_EQ(opened->ZoomNumerator(), 100);
    EXPECT_EQ(opened->ZoomDenominator(), 100);
    std::free(dib);
}
