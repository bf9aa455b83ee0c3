// The camera and tools menus of the main frame: the camera commands reach the camera window
// whichever child is active, and the tools open the dialogs of other modules.
#include <wx/filedlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureOptions.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "shell/VideoOverlaySheet.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/GridFile.h"
#include "view/ImageWindows.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace {
// The commands that act on the camera window.
constexpr int CameraCommands[] = {cmd::CaptureImage,    cmd::StartAutoCapture,   cmd::StartRecord,
                                  cmd::BatchRecord,     cmd::StartBroadcast,     cmd::DeviceProperties,
                                  cmd::DeviceFormat,    cmd::RotateWatermarkTo,  cmd::RotateWatermarkToZero,
                                  cmd::MoveWatermarkTo, cmd::MoveWatermarkToZero};

// A dye list to edit exists in the user's data folder or beside the program, and the
// colour-composite dialog that reads it is closed.
bool DyeListEditable()
{
    // An open colour-composite dialog answers first, so no file is looked at while it is up.
    if (TheViewImageHost->ColorCompositeOpen()) return false;
    std::error_code ec;
    std::filesystem::path data;
    // The user's own file wins. The error_code overload keeps a missing file or an unreadable path
    // from throwing; both simply count as "no file" and the copy beside the program is tried next.
    if (GetAppDataFilePath(data, L".dye") && std::filesystem::is_regular_file(data, ec)) return true;
    return std::filesystem::is_regular_file(ModuleSiblingPath(".dye"), ec);
}

} // namespace

// Divides each accumulated sum by the frame count, so the result is the mean of the stacked
// frames, and writes it into a 24-bit picture. The caller gets null, not a partial picture, when a
// size, a plane or the allocation fails.
PackedDib StackedImage(int width, int height, int frames, const std::vector<std::uint64_t> sums[3])
{
    // Also protects the arithmetic below: a zero frame count would divide by zero, and a negative
    // size would turn into a huge one in the unsigned cast.
    if (width <= 0 || height <= 0 || frames <= 0) return nullptr;
    const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Each plane must hold at least width * height sums, which keeps the index i in the pixel loop
    // within all three vectors. Longer planes are accepted and their tail is ignored.
    for (int c = 0; c < 3; ++c)
        if (sums[c].size() < plane) return nullptr;
    PackedDib image = DibAllocate(width, height, 24);
    if (!image) return nullptr;
    image->biXPelsPerMeter = image->biYPelsPerMeter = 0;
    for (int y = 0; y < height; ++y) {
        // The sums run from the first row down while the rows are filled in reverse: with a height
        // of 480, sum row 0 goes to stored row 479 and sum row 479 to stored row 0.
        BYTE* row = DibStoredRow(image, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // Both factors are widened before the multiplication, so a large picture cannot
            // overflow int.
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            // The first byte from the third sum plane, the third from the first.
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] =
                    static_cast<BYTE>(std::min<std::uint64_t>(sums[2 - c][i] / static_cast<unsigned>(frames), 255));
        }
    }
    return image;
}

// The handlers capture the frame and read m_activeCameraFrame when an event arrives, not when they
// are bound, so they stay valid while camera windows come and go.
void CMainFrame::BindCameraCommands()
{
    // Without a camera window they are grey; with one, it decides and acts.
    for (int id : CameraCommands) {
        Bind(
            wxEVT_UPDATE_UI,
            [this](wxUpdateUIEvent& e) {
                if (!m_activeCameraFrame) {
                    e.Enable(false);
                    return;
                }
                // An event that names the camera frame as its object is not sent back to it, which
                // would hand it the same event twice. ProcessWindowEventLocally keeps the event
                // from climbing to the parent, where it would reach this handler again. If the
                // camera frame does not handle it, the command ends up grey.
                if (e.GetEventObject() != m_activeCameraFrame && m_activeCameraFrame->ProcessWindowEventLocally(e))
                    return;
                e.Enable(false);
            },
            id);
        Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& e) {
                if (m_activeCameraFrame && e.GetEventObject() != m_activeCameraFrame)
                    m_activeCameraFrame->ProcessWindowEventLocally(e);
            },
            id);
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // The cast gives null both for no camera window and for a window of another type, so
            // one test covers the two.
            auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
            if (!frame || !frame->SessionHandle()) return;
            // 50 applies when the profile has no entry.
            const int transparency = static_cast<int>(m_app.Profile().GetProfileInt(L"Water", L"Transparnet", 50));
            TheViewCameraHost->WatermarkDialog(this, frame->SessionHandle(), transparency);
        },
        cmd::VideoWatermark);
    // The dialog needs the camera window's session; without one the command has nothing to do.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
            e.Enable(frame && frame->SessionHandle());
        },
        cmd::VideoWatermark);
    // Target box.
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { m_toolbar->OnTargetSelected(); }, cmd::TargetBox);
    // Length units, angle unit and unit customising.
    Bind(
        wxEVT_MENU, [](wxCommandEvent& e) { SetCurrentUnit(e.GetId() - cmd::LengthUnitFirst); }, cmd::LengthUnitFirst,
        cmd::LengthUnitLast);
    // The menu handler above takes the whole id range and subtracts its start, so LengthUnitFirst
    // + 2 selects unit 2. Enabling is bound id by id, for UnitSlotCount ids.
    for (int id = cmd::LengthUnitFirst; id < cmd::LengthUnitFirst + UnitSlotCount; ++id)
        Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, id);
    // The sheet opens at the angle-unit page, respectively the length-unit page.
    for (int id : {cmd::AngleUnit, cmd::LengthUnitCustomize}) {
        Bind(
            wxEVT_MENU, [](wxCommandEvent& e) { ShowMeasureOptions(e.GetId() == cmd::AngleUnit ? 2 : 1); }, id);
        Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, id);
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // Works without a camera window too; the capture format passed is then 0.
            auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
            TheViewCameraHost->PreferencesSheet(this, frame ? frame->CurrentCaptureFormat() : 0,
                                                m_app.Installation().AstronomyMode ? 5 : 4);
        },
        cmd::CameraSettings);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::CameraSettings);
    for (int id : {cmd::OpenImageFolder, cmd::OpenRecordFolder}) {
        Bind(
            wxEVT_MENU, [this](wxCommandEvent& e) { OpenCaptureFolder(e.GetId()); }, id);
        Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, id);
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // Asked again here because the dialog or the files may have changed since the menu
            // item was last updated.
            if (DyeListEditable()) TheViewImageHost->DyeListDialog(this);
        },
        cmd::EditDyeList);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(DyeListEditable()); }, cmd::EditDyeList);
    // Preset Management: the edited list replaces the presets and goes to the ".grid" file.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // The dialog edits a copy, so cancelling leaves the presets in force untouched.
            std::vector<GridPreset> edited = GridPresets;
            if (!TheViewCameraHost->GridPresetDialog(this, edited)) return;
            // The new presets take effect before the file is written; when the write fails they
            // still hold in memory and the error is shown.
            GridPresets = std::move(edited);
            std::filesystem::path path;
            if (!GetAppDataFilePath(path, L".grid") || WriteGridFile(path, GridPresets) != 0)
                ShowLastErrorMessage(errno, this);
        },
        cmd::GridPresetManagement);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::GridPresetManagement);
    // The folder button: the folder of what the camera frame is writing now; while it writes
    // nothing, the button's menu of both folders.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // Recording is tested before auto capture, so the record folder opens when both are
            // running.
            auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
            if (frame && strovid_fcapturing(frame->SessionHandle()))
                OpenCaptureFolder(cmd::OpenRecordFolder);
            else if (frame && frame->Series().AutoCaptureRunning())
                OpenCaptureFolder(cmd::OpenImageFolder);
            else
                m_toolbar->ShowDropdownMenu(cmd::GoTo);
        },
        cmd::GoTo);
    // The tool groups' buttons drop their menus of tools.
    for (int id : {cmd::ToolGroupCircle, cmd::ToolGroupTwoCircles, cmd::ToolGroupPerpendicular, cmd::ToolGroupAngle})
        Bind(
            wxEVT_MENU, [this](wxCommandEvent& e) { m_toolbar->ShowDropdownMenu(e.GetId()); }, id);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            CVideoOverlaySheet sheet(this);
            sheet.ShowModal();
        },
        cmd::VideoOverlay);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::VideoOverlay);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnImageStacking(); }, cmd::ImageStacking);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::ImageStacking);
}

// Opens the folder, creating it first if needed. True means that a folder name was found and
// passed on, not that the folder was created or displayed.
bool CMainFrame::OpenCaptureFolder(int command)
{
    std::wstring folder;
    if (command == cmd::OpenRecordFolder) {
        if (!TheViewNamingHost->PrepareRecordFolder(folder)) return false;
    } else {
        if (!TheViewNamingHost->GetSaveFolder(this, folder, L"Autoastro")) return false;
        // The subfolder is added to the save folder just obtained, so it must follow
        // GetSaveFolder.
        TheViewNamingHost->AppendCaptureSubfolder(folder, m_app.AutoastroSubdir());
    }
    if (folder.empty()) return false;
    std::error_code ec;
    // Creates missing parent folders as well and does nothing for an existing folder. A failure
    // lands in ec instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    TheOpeningHost->OpenFolder(folder);
    return true;
}

// A given path skips the file dialog; everything after that is the same for both.
void CMainFrame::OnImageStacking(const std::wstring* given)
{
    std::wstring path;
    if (given) {
        path = *given;
    } else {
        const wxString filter = wxString::Format(
            "%s|*.wmv;*.asf;*.avi;*.mp4;*.m4v;*.3gp;*.3g2;*.3gp2;*.3gpp;*.mov;*.mkv;*.flv;*.rm;*.rmvb;*.264;*.h264;"
            "*.265;*.h265|%s|*.*",
            wxString(lingrel_string("ids_videofiles")), wxString(lingrel_string("ids_allfiles")));
        wxFileDialog dialog(this, wxString(), wxString(), wxString(), filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return;
        path = dialog.GetPath().ToStdWstring();
    }
    // Filled in by the stacking dialog; a false answer from it ends the command without a picture.
    int width = 0, height = 0, frames = 0;
    std::vector<std::uint64_t> sums[3];
    if (!TheViewCameraHost->StackingDialog(this, path, width, height, frames, sums)) return;
    // A null picture, as for zero stacked frames, opens no window.
    if (PackedDib image = StackedImage(width, height, frames, sums)) OpenImageWindow(image, 0, nullptr, 0);
}
