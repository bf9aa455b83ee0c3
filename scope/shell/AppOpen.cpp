// The application's side of the image windows: the opener, the host the views reach the
// main frame through, and the hooks start-up calls.
#include <wx/aui/tabmdi.h>
#include <wx/choice.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerEvents.h"
#include "measure/MeasurePanes.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "ui/MessageBox.h"
#include "view/GridFile.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoHistory.h"
#include "view/ViewCounting.h"
#include "view/ViewPrint.h"

namespace {
// Paths compare as the file system does: case-sensitively, after resolving "." and ".."
// and the links that exist.
std::filesystem::path Comparable(const std::wstring& path)
{
    std::error_code ec;
    // The weak form also resolves paths whose last parts do not exist. On an error the path is
    // compared as it was given.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? std::filesystem::path(path) : p;
}
} // namespace

wxAuiMDIParentFrame* ScopeAppState::MainWindow() { return m_mainFrame; }

// Gives null while there is no main frame; OpenFile depends on this and then returns null itself.
wxWindow* ScopeAppState::CreateChildFrame(ChildFrameKind kind)
{
    return m_mainFrame ? m_mainFrame->CreateChildFrame(kind) : nullptr;
}

void ScopeAppState::SetZoomText(int numerator, int denominator)
{
    if (m_mainFrame) m_mainFrame->Toolbar().SetZoomText(numerator, denominator);
}

// The first row whose text occurs in the path wins, so a longer, more specific text must stand
// before a shorter one it contains. Empty texts are skipped because they would match every path.
// Without a match the five output bytes are left unwritten.
bool ScopeAppState::DeviceStartFlags(const std::wstring& path, std::uint8_t out[5]) const
{
    for (const DeviceNameFlags& row : m_install.DeviceNames)
        if (!row.namePart.empty() && path.find(row.namePart) != std::wstring::npos) {
            out[0] = row.startFlagA;
            out[1] = row.startFlagB;
            out[2] = row.thirdStartArgument;
            out[3] = row.fbs;
            out[4] = row.nxpLevel;
            return true;
        }
    return false;
}

void ScopeAppState::SetPaneText(int id, const std::wstring& text)
{
    if (m_mainFrame) m_mainFrame->Status().SetPaneText(id, text);
}

void ScopeAppState::SetCameraStateFlag(bool on, std::uint32_t bits)
{
    if (m_mainFrame) m_mainFrame->SetCameraStateFlag(on, bits);
}

wxWindow* ScopeAppState::ActiveCameraFrame() const { return m_mainFrame ? m_mainFrame->ActiveCameraFrame() : nullptr; }

// Empty when there is no main frame, no type box on the toolbar, or nothing selected in it.
std::wstring ScopeAppState::CaptureImageType() const
{
    wxChoice* box = m_mainFrame ? m_mainFrame->Toolbar().ImageTypeCombo() : nullptr;
    const int i = box ? box->GetSelection() : wxNOT_FOUND;
    return i == wxNOT_FOUND ? std::wstring() : box->GetString(static_cast<unsigned>(i)).ToStdWstring();
}

int ScopeAppState::StatusMode() const { return m_mainFrame ? m_mainFrame->Status().StatusMode() : 0; }

void ScopeAppState::SetPaneProgress(int id, int percent)
{
    if (m_mainFrame) m_mainFrame->Status().SetPaneProgress(id, percent);
}

bool ScopeAppState::FullScreenMode() const { return m_mainFrame && m_mainFrame->FullScreenMode(); }

void ScopeAppState::SetFullScreenMode(bool on)
{
    if (m_mainFrame) m_mainFrame->SetFullScreenMode(on);
}

// The list changes before the menu is refreshed, as the menu shows the list. Without a list the
// call does nothing.
void ScopeAppState::AddRecentFile(const std::wstring& path)
{
    if (!m_recentFiles) return;
    m_recentFiles->Add(path);
    if (m_mainFrame) m_mainFrame->UpdateRecentFileMenu();
}

// Resolves a link, looks for a window that already shows the file, checks that the file exists,
// and only then makes a new window. Addresses skip the file system steps. The result is the window
// found or made, or null.
wxWindow* ScopeAppState::OpenFile(const std::wstring& given)
{
    if (given.empty()) return nullptr;
    std::wstring path = given;
    const bool url = PathIsUrl(given);
    if (!url) {
        // A link opens what it points at; a broken one opens the path itself.
        std::error_code ec;
        const std::filesystem::path p(given);
        if (std::filesystem::is_symlink(p, ec)) {
            const std::filesystem::path target = std::filesystem::canonical(p, ec);
            // Replaced only when the target was resolved, so a broken link keeps its own path and
            // is reported under it further down.
            if (!ec) path = target.wstring();
        }
    }
    // Both sides go through the same resolution, so "a/../b.tif" and "b.tif" in the same folder
    // meet in one window. Addresses are compared as given.
    const std::filesystem::path wanted = url ? std::filesystem::path(path) : Comparable(path);
    for (CScopeView* view : OpenStillViews()) {
        if (!view->Document().HasFileName() || view->Document().Path().empty()) continue;
        const std::filesystem::path shown = view->Document().PathIsUrl()
                                                ? std::filesystem::path(view->Document().Path())
                                                : Comparable(view->Document().Path());
        if (shown == wanted) {
            if (CScopeFrame* frame = view->Frame()) {
                frame->Activate();
                return frame;
            }
        }
    }
    std::error_code ec;
    // An error during the check counts as not found, so a path that cannot be examined gets the
    // same message.
    if (!url && !std::filesystem::exists(std::filesystem::path(path), ec)) {
        ui::MessageBox(m_mainFrame, wxString(lingrel_string("ids_filenofound")) + "\n" + wxString(path), wxString(),
                       MB_ICONINFORMATION);
        return nullptr;
    }
    // Only a local path with the extension gets the Ser frame; an address ending in the same
    // letters opens as an image.
    wxWindow* made =
        CreateChildFrame(!url && PathHasExtension(path, L"ser") ? ChildFrameKind::Ser : ChildFrameKind::Image);
    auto* frame = dynamic_cast<CScopeFrame*>(made);
    if (!frame) return nullptr;
    // The result of the send is not looked at, so the caller gets the frame whether or not the
    // image could be loaded.
    ui::Send(frame->View(), ViewOpen{path});
    return frame;
}

// Hands the path to the main frame as a message instead of calling OpenFile here; without a main
// frame the request is dropped.
void BrowserOpenPath(const std::wstring& path)
{
    CMainFrame* main = TheScopeApp->MainFrame();
    if (!main) return;
    ui::Post(main, FrameOpen{path});
}

// Accepts the extension with or without its leading dot and in either case: ".TIF" is looked up as
// "tif". The table ends at the first row with an empty extension, so rows after it are not seen.
// Unknown or null extensions give 0.
int IsFormatEnabled(const wchar_t* extension)
{
    if (!extension) return 0;
    const std::wstring wanted = LowerText(extension[0] == L'.' ? extension + 1 : extension);
    for (const FileFormatRow& row : FileFormatTable) {
        if (row.extension.empty()) break;
        if (LowerText(row.extension) == wanted) return row.enabled;
    }
    return 0;
}

// Detaches undo and measuring from the image window that was active. The layer set is cleared
// before the panes are rebuilt, so that they no longer show it, and the rebuild is left out when
// there was none.
void BrowserViewActivated()
{
    UndoClearList();
    UndoSetCurrentView(nullptr);
    if (ActiveLayerSet) {
        ActiveLayerSet = nullptr;
        RebuildMeasurePanes();
    }
}

bool OpenFileHook(const std::wstring& path) { return TheScopeApp->OpenFile(path); }

// False when there is no main frame to take the request.
bool OpenVideoFileHook(const std::wstring& path)
{
    CMainFrame* main = TheScopeApp->MainFrame();
    return main && ui::Post(main, OpenVideoRequest{path, false});
}

bool ViewsKeepOpenHook()
{
    // A copy: a view that saves may retitle but never leaves the list here.
    const std::vector<CScopeView*> views = OpenStillViews();
    for (CScopeView* view : views)
        if (!view->QuerySaveModified()) return true;
    return false;
}

// Windows that are not image views are passed over, so the caller may hand in any window or null.
void ViewToolEventHook(wxWindow* window, int kind)
{
    if (auto* view = dynamic_cast<CScopeView*>(window)) view->Tools().OnToolEvent(kind);
}
