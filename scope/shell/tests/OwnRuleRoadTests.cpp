// Controls that answer their own enabling rule, reached as a user reaches them: the toolbar's
// unit box, the astronomy toolbar's target and image type boxes and Go To, the measurement
// pane's exports and the folders pane's capture folder and Browse. Each is first refreshed
// the way the toolkit refreshes it when idle, and operated only when it is enabled.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dirctrl.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "camerapane/CameraGlobals.h"
#include "dialogs/RawFrames.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasurementPane.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/BrowseView.h"
#include "shell/DialogHosts.h"
#include "shell/FoldersPane.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "strovid/Dialogs.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/MessageBox.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"

namespace fs = std::filesystem;

namespace shelltest {
namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A drop-down list of the toolbar chosen as a user chooses an item: the box must be enabled,
// the item is selected and the box reports the choice.
void Choose(wxChoice* box, int item)
{
    ASSERT_TRUE(box->IsEnabled()) << "the box " << box->GetId() << " cannot be operated";
    box->SetSelection(item);
    wxCommandEvent chosen(wxEVT_CHOICE, box->GetId());
    chosen.SetEventObject(box);
    chosen.SetInt(item);
    box->ProcessWindowEvent(chosen);
}

// Answers the desktop's save dialog with a path, as a user typing the name in the dialog's
// folder and pressing Save: the dialog runs, and once its loop turns the name is given to the
// chooser and the dialog answered with its accept response.
class SaveDialogAnswer : public wxModalDialogHook {
public:
    explicit SaveDialogAnswer(fs::path path) : m_path(std::move(path)) { Register(); }
    int asked = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* files = dynamic_cast<wxFileDialog*>(dialog);
        if (!files) return wxID_CANCEL;
        // The file dialog's own ShowModal and its base's both call the hooks: one answer.
        if (files == m_answered) return wxID_NONE;
        m_answered = files;
        ++asked;
        files->CallAfter([files, path = m_path] {
            using FolderFn = int (*)(void*, const char*);
            using NameFn = void (*)(void*, const char*);
            using ResponseFn = void (*)(void*, int);
            static auto folder = reinterpret_cast<FolderFn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_current_folder"));
            static auto name = reinterpret_cast<NameFn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_current_name"));
            static auto respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
            if (!folder || !name || !respond) {
                files->EndModal(wxID_CANCEL);
                return;
            }
            folder(files->GetHandle(), path.parent_path().c_str());
            name(files->GetHandle(), path.filename().c_str());
            respond(files->GetHandle(), -3); // GTK_RESPONSE_ACCEPT
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    fs::path m_path;
    wxFileDialog* m_answered = nullptr;
};

TEST(OwnRuleRoad, TheUnitBoxIsOfferedAndItsChoiceBecomesTheLengthUnit)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    const int before = CurrentUnit;
    wxTheApp->ProcessIdle();
    wxToolBar* bar = main->GetToolBar();
    bar->UpdateWindowUI();
    auto* box = dynamic_cast<wxChoice*>(bar->FindControl(cmd::UnitBox));
    ASSERT_NE(box, nullptr);
    // The third item is the second unit after pixels (the box lists the units in use in order).
    ASSERT_GE(box->GetCount(), 3u);
    const int chosen = before == 2 ? 1 : 2;
    Choose(box, chosen);
    EXPECT_EQ(CurrentUnit, chosen);
    SetCurrentUnit(before);
}

TEST(OwnRuleRoad, TheMeasurementPaneExportsAPointToTheCsvFileNamedInItsDialog)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    wxImage picture(120, 90);
    picture.SetRGB(wxRect(0, 0, 120, 90), 60, 70, 80);
    const auto path = folder.path / "points.png";
    ASSERT_TRUE(picture.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
    auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(path.wstring()));
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    view->SetZoom(1, 1);
    wxTheApp->ProcessIdle();
    if (view->Document().Layers().GetLayerCount() == 0) view->Document().Layers().AddLayer(L"First");
    SendCommand(main, cmd::ToolPoint); // Measure > Point
    // A point 30 pixels from the left and 20 from the top: x and y told apart.
    DragOverImage(view, {30, 20}, {30, 20});
    ASSERT_EQ(view->Document().Layers().GetShapeCount(), 1) << "the point tool drew nothing";

    ASSERT_NE(MeasurementPaneWindow, nullptr);
    wxAuiToolBar* tools = MeasurementPaneWindow->ToolBar();
    wxTheApp->ProcessIdle();
    // The pane's toolbar as it stands after the toolkit's idle refresh.
    for (int id : {cmd::MeasurementHtmlReport, cmd::MeasurementExportExcel, cmd::MeasurementExportCsv,
                   cmd::MeasurementAppendCsv})
        EXPECT_TRUE(tools->GetToolEnabled(id)) << "tool " << id << " with a measurement shown";
    EXPECT_FALSE(tools->GetToolEnabled(cmd::MeasurementClearAppendFile)) << "no append file is remembered yet";

    {
        const fs::path csv = folder.path / "points.csv";
        SaveDialogAnswer answer(csv);
        ASSERT_TRUE(tools->GetToolEnabled(cmd::MeasurementExportCsv));
        wxCommandEvent click(wxEVT_TOOL, cmd::MeasurementExportCsv);
        click.SetEventObject(tools);
        tools->ProcessWindowEvent(click);
        EXPECT_EQ(answer.asked, 1);
        ASSERT_TRUE(fs::exists(csv));
        const std::string text = ReadAll(csv);
        // One row after the header: the point, by its centre (x first), in pixels.
        const auto headerEnd = text.find("\r\n");
        ASSERT_NE(headerEnd, std::string::npos) << text;
        const std::string row = text.substr(headerEnd + 2);
        EXPECT_EQ(row.rfind("1,", 0), 0u) << row;
        EXPECT_NE(row.find("\"(30.00, 20.00)\""), std::string::npos) << row;
        EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1) << row;
    }

    // Append: its dialog names the file once, then Forget is offered.
    {
        const fs::path appended = folder.path / "appended.csv";
        SaveDialogAnswer appendAnswer(appended);
        wxCommandEvent append(wxEVT_TOOL, cmd::MeasurementAppendCsv);
        append.SetEventObject(tools);
        tools->ProcessWindowEvent(append);
        ASSERT_TRUE(fs::exists(appended));
        EXPECT_NE(ReadAll(appended).find("\"(30.00, 20.00)\""), std::string::npos);
    }
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(tools->GetToolEnabled(cmd::MeasurementClearAppendFile)) << "an append file is remembered";
    wxCommandEvent forget(wxEVT_TOOL, cmd::MeasurementClearAppendFile);
    forget.SetEventObject(tools);
    tools->ProcessWindowEvent(forget);
    EXPECT_TRUE(MeasurementPaneWindow->AppendFilePath.empty());
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(tools->GetToolEnabled(cmd::MeasurementClearAppendFile));
}

TEST(OwnRuleRoad, TheFoldersPaneGoesToTheCaptureFolderAndOpensTheBrowser)
{
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    CMainFrame* main = road.main;
    main->Show();
    TempFolder folder;
    road.run->app->Profile().WriteProfileString(L"Auto", L"Path", folder.path.wstring().c_str());
    // The pane stands behind the camera pane's tab: the user brings it to the front.
    auto* tabs = dynamic_cast<wxAuiNotebook*>(road.pane->GetParent());
    ASSERT_NE(tabs, nullptr);
    tabs->SetSelection(static_cast<std::size_t>(tabs->GetPageIndex(road.pane)));
    wxTheApp->ProcessIdle();
    wxToolBar* bar = road.pane->ToolBar();
    bar->UpdateWindowUI();
    ASSERT_TRUE(bar->GetToolEnabled(cmd::FoldersCaptureFolder));
    ASSERT_TRUE(bar->GetToolEnabled(cmd::FoldersBrowse));

    wxCommandEvent home(wxEVT_TOOL, cmd::FoldersCaptureFolder);
    home.SetEventObject(bar);
    bar->ProcessWindowEvent(home);
    std::wstring selected;
    ASSERT_TRUE(road.pane->GetSelectedFolder(selected));
    EXPECT_EQ(fs::path(selected), fs::path(folder.path.wstring() + L"/"));

    wxCommandEvent browse(wxEVT_TOOL, cmd::FoldersBrowse);
    browse.SetEventObject(bar);
    bar->ProcessWindowEvent(browse);
    wxTheApp->ProcessPendingEvents();
    bool browser = false;
    if (wxAuiNotebook* book = main->GetNotebook())
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            browser = browser || dynamic_cast<CBrowseFrame*>(book->GetPage(i)) != nullptr;
    EXPECT_TRUE(browser) << "Browse opened no browser window";
}

// The capture folder is made when it is first asked for (no capture went there yet); the tree
// listed its parent before it was there. The button still selects the capture folder itself.
TEST(OwnRuleRoad, TheFoldersPaneSelectsACaptureFolderMadeAfterItsParentWasListed)
{
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    road.main->Show();
    TempFolder folder;
    ASSERT_TRUE(road.pane->SelectFolder(folder.path.wstring()));
    const fs::path capture = folder.path / "captures";
    road.run->app->Profile().WriteProfileString(L"Auto", L"Path", capture.wstring().c_str());
    wxToolBar* bar = road.pane->ToolBar();
    wxCommandEvent home(wxEVT_TOOL, cmd::FoldersCaptureFolder);
    home.SetEventObject(bar);
    bar->ProcessWindowEvent(home);
    ASSERT_TRUE(fs::is_directory(capture)) << "the capture folder was not made";
    std::wstring selected;
    ASSERT_TRUE(road.pane->GetSelectedFolder(selected));
    EXPECT_EQ(fs::path(selected), fs::path(capture.wstring() + L"/"));
}

// Open Broadcast asks for the stream's address and opens it in a camera window; with a camera
// window open it is not offered (there is one camera window at a time).
class OpenBroadcastRoad : public LiveRoad {};

TEST_F(OpenBroadcastRoad, TheAddressAskedOpensInACameraWindowOfTheBroadcastKind)
{
    const std::wstring address = L"http://127.0.0.1:9/stream";
    auto dialogs = std::make_unique<strovid::test::AnsweredDialogs>([&](wxDialog& dialog) {
        auto* field = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(STROVID_IDC_ADDRESS));
        if (!field) return static_cast<int>(wxID_CANCEL);
        field->SetValue(address);
        return static_cast<int>(wxID_OK);
    });
    // Nothing answers at that address: the window tells the user and closes again. What it
    // opened is read when it tells.
    int kind = 0, told = 0;
    std::wstring path;
    const ui::MessageBoxHandler boxes = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest&) {
        ++told;
        if (CScopeFrame* frame = CameraFrame(); frame && frame->Session().path) {
            kind = frame->SessionKind();
            path = frame->Session().path;
        }
        return IDOK;
    });
    ASSERT_EQ(main->ActiveCameraFrame(), nullptr);
    ASSERT_TRUE(Enabled(main, cmd::OpenBroadcast));
    SendCommand(main, cmd::OpenBroadcast);
    EXPECT_EQ(dialogs->runs, 1);
    ASSERT_NE(CameraFrame(), nullptr) << "no camera window for the address";
    ui::test::PumpUntil([&] { return told > 0 && main->ActiveCameraFrame() == nullptr; }, 10000);
    ui::SetMessageBoxHandler(boxes);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(kind, SessionKindBroadcast);
    EXPECT_EQ(path, address);
    dialogs.reset();

    // With the camera's window open, the command is greyed.
    ASSERT_NE(OpenCamera(), nullptr);
    EXPECT_FALSE(Enabled(main, cmd::OpenBroadcast));
}

// Astronomy mode with the simulated camera live, and the program's naming and FITS services.
class AstronomyToolbarRoad : public LiveRoad {
protected:
    bool Astronomy() const override { return true; }
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        run->app->Profile().WriteProfileString(L"Autoastro", L"Path", folder.path.wstring().c_str());
        services.emplace();
        frame = OpenCamera();
    }
    void TearDown() override
    {
        services.reset();
        LiveRoad::TearDown();
    }
    TempFolder folder;
    CScopeFrame* frame = nullptr;
    std::optional<CaptureRoadServices> services;
};

TEST_F(AstronomyToolbarRoad, TheChosenTargetAndImageTypeGoIntoTheCapturedFitsHeader)
{
    ASSERT_NE(frame, nullptr);
    wxToolBar* bar = main->GetToolBar();
    wxTheApp->ProcessIdle();
    bar->UpdateWindowUI();
    EXPECT_TRUE(bar->GetToolEnabled(cmd::GoTo)) << "Go To";
    wxChoice* target = main->Toolbar().TargetCombo();
    wxChoice* type = main->Toolbar().ImageTypeCombo();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(type, nullptr);
    const int mars = target->FindString("Mars", true);
    ASSERT_GT(mars, 0) << "the start-up list names Mars after another target";
    Choose(target, mars);
    EXPECT_EQ(run->app->Settings().Target, L"Mars");
    // The third image type: a dark frame.
    ASSERT_EQ(type->GetString(2), wxString(lingrel_string("ids_darkf")));
    Choose(type, 2);
    EXPECT_EQ(run->app->Profile().GetProfileString(L"Settings", L"ImageType", L""), L"Dark Frame");

    ChooseCaptureFormat(STROVID_FORMAT_RAW);
    const fs::path path = folder.path / "target.fit";
    ViewHosts.FitsSaveDialog = [&](wxWindow*, const SaveDialogRequest&, std::wstring& out, int options[2]) {
        out = path.wstring();
        options[0] = 0;
        options[1] = 0;
        return true;
    };
    SendCommand(frame, cmd::CaptureImage); // Capture Image
    ASSERT_TRUE(fs::exists(path));
    const std::string header = ReadAll(path).substr(0, 2880 * 4);
    EXPECT_NE(header.find("OBJECT  = 'Mars    '"), std::string::npos) << header.substr(0, 2880);
    EXPECT_NE(header.find("IMAGETYP= '" + wxString(lingrel_string("ids_darkf")).utf8_string()), std::string::npos)
        << header;
}

} // namespace
} // namespace shelltest
