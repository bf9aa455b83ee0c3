/*
 * Shows a folder tree under a small toolbar and keeps a history of the folders selected. Every
 * route to a folder, be it a click, Back, Forward, the capture folder or the stored start folder,
 * goes through the tree's selection. The selection handler alone records the folder and tells the
 * browse view to change, so the other methods only move the selection and adjust the history
 * around it. The application object must exist before the pane is built, as the constructor reads
 * its profile.
 */
#include "shell/FoldersPane.h"

#include <wx/dirctrl.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include "app/AppGlobals.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "shell/BrowseView.h"
#include "shell/ScopeApp.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace {

wxString Text(const char* key) { return wxString(lingrel_string(key)); }

} // namespace

CFoldersPane::CFoldersPane(wxWindow* parent, int id) : wxPanel(parent, id)
{
    m_toolBar = new wxToolBar(this, 2, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    m_toolBar->AddTool(cmd::FoldersBack, wxString(), NamedIcon("back"), Text("ids_back"));
    m_toolBar->AddTool(cmd::FoldersForward, wxString(), NamedIcon("forward"), Text("ids_forward"));
    m_toolBar->AddSeparator();
    m_toolBar->AddTool(cmd::FoldersCaptureFolder, wxString(), NamedIcon("home-folder"), CaptureFolderTip());
    m_toolBar->AddSeparator();
    m_toolBar->AddTool(cmd::FoldersBrowse, wxString(), NamedIcon("folder-open"), Text("ids_browse"));
    m_toolBar->Realize();
    m_tree = new wxGenericDirCtrl(this, 1, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  static_cast<long>(wxDIRCTRL_DIR_ONLY) | wxBORDER_NONE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_toolBar, 0, wxEXPAND);
    sizer->Add(m_tree, 1, wxEXPAND | wxALL, 1);
    SetSizer(sizer);
    // The handlers are bound before the stored folder is selected below, so that folder becomes
    // the first history entry.
    m_tree->GetTreeCtrl()->Bind(wxEVT_TREE_SEL_CHANGED, &CFoldersPane::OnSelectionChanged, this);
    m_tree->GetTreeCtrl()->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CFoldersPane::OnActivated, this);
    m_toolBar->Bind(wxEVT_TOOL, &CFoldersPane::OnTool, this);
    // The toolbar's commands are the pane's alone: each tool's rule is answered here and
    // nothing climbs to the main frame.
    for (int id : {cmd::FoldersBack, cmd::FoldersForward, cmd::FoldersCaptureFolder, cmd::FoldersBrowse})
        m_toolBar->Bind(wxEVT_UPDATE_UI, &CFoldersPane::OnToolUpdate, this, id);
    // The toolkit's tree selects its root when it is made; only a stored folder is selected.
    m_tree->GetTreeCtrl()->Unselect();
    const win::Profile& profile = TheScopeApp->Profile();
    const std::wstring dir = profile.GetProfileString(L"titleext", L"dir", L"");
    if (profile.GetProfileInt(L"Settings", L"SaveCurrentDirectory", 1) != 0 && !dir.empty()) SelectFolder(dir);
}

bool CFoldersPane::GetSelectedFolder(std::wstring& folder) const
{
    wxTreeCtrl* tree = m_tree->GetTreeCtrl();
    if (!tree->GetSelection().IsOk()) return false;
    wxString path = m_tree->GetPath(tree->GetSelection());
    // A folder listed in the tree may have been deleted since, so it is checked on disk.
    if (path.empty() || !wxDirExists(path)) return false;
    // "/home/a" becomes "/home/a/", while the root "/" stays as it is.
    if (!path.EndsWith("/")) path += "/";
    folder = path.ToStdWstring();
    return true;
}

bool CFoldersPane::SelectFolder(const std::wstring& folder)
{
    if (!wxDirExists(folder)) return false;
    if (!m_tree->ExpandPath(folder) || !m_tree->GetTreeCtrl()->GetSelection().IsOk()) return false;
    // The tree lists a folder's subfolders once: one made since (the capture folder, made when
    // first asked for) is not among them, and the nearest listed parent was selected instead.
    // That parent is listed again and the folder looked for once more.
    const wxString reached = m_tree->GetPath();
    // Both paths are compared as directories, so a trailing slash on one of them makes no
    // difference.
    if (wxFileName::DirName(reached).SameAs(wxFileName::DirName(folder))) return true;
    m_tree->CollapsePath(reached);
    return m_tree->ExpandPath(folder) && m_tree->GetTreeCtrl()->GetSelection().IsOk();
}

void CFoldersPane::OnSelectionChanged(wxTreeEvent& event)
{
    // Skipping lets the directory control's own handler see the event too.
    event.Skip();
    std::wstring folder;
    if (!GetSelectedFolder(folder)) return;
    // The last entry of m_back is the current folder, which is why CanGoBack asks for more than
    // one.
    m_back.push_back(folder);
    if (TheBrowseView) ui::Post(TheBrowseView, ChangeCurrentFolder{});
}

void CFoldersPane::OnActivated(wxTreeEvent& event)
{
    std::wstring folder;
    // Returning without Skip keeps the tree from also expanding or collapsing the item that was
    // double-clicked.
    if (TheScopeApp->Settings().DblclickFolders && GetSelectedFolder(folder)) {
        ShowBrowseFrame();
        return;
    }
    event.Skip();
}

void CFoldersPane::Back()
{
    if (!CanGoBack()) return;
    // With m_back holding A, B, C, the current C moves to m_forward and B is taken off as the
    // target. Selecting B makes OnSelectionChanged push it again, leaving A, B behind and C ahead.
    m_forward.push_back(m_back.back());
    m_back.pop_back();
    const std::wstring previous = m_back.back();
    m_back.pop_back(); // the selection change pushes it again
    // When the folder can no longer be selected, no push follows, so the entry is put back by
    // hand.
    if (!SelectFolder(previous)) m_back.push_back(previous);
}

void CFoldersPane::Forward()
{
    if (!CanGoForward()) return;
    const std::wstring next = m_forward.back();
    m_forward.pop_back();
    // The selection handler adds the folder to m_back; a folder that no longer exists is simply
    // dropped from the forward list.
    SelectFolder(next);
}

namespace {

bool CaptureFolder(std::wstring& folder)
{
    // An empty path counts as failure even when the host reports success, so callers get a usable
    // name or false.
    return TheViewNamingHost->GetSaveFolder(nullptr, folder, AstronomyMode ? L"Autoastro" : L"Auto") && !folder.empty();
}

} // namespace

wxString CFoldersPane::CaptureFolderTip() const
{
    std::wstring folder;
    if (!CaptureFolder(folder)) return Text("ids_browseautosave");
    return Text("ids_browse") + " " + wxString(folder);
}

void CFoldersPane::GoToCaptureFolder()
{
    std::wstring folder;
    if (CaptureFolder(folder)) SelectFolder(folder);
}

void CFoldersPane::OnTool(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case cmd::FoldersBack:
        Back();
        break;
    case cmd::FoldersForward:
        Forward();
        break;
    case cmd::FoldersCaptureFolder:
        GoToCaptureFolder();
        break;
    case cmd::FoldersBrowse:
        ShowBrowseFrame();
        break;
    default:
        event.Skip();
    }
}

void CFoldersPane::OnToolUpdate(wxUpdateUIEvent& event)
{
    switch (event.GetId()) {
    case cmd::FoldersBack:
        event.Enable(CanGoBack());
        break;
    case cmd::FoldersForward:
        event.Enable(CanGoForward());
        break;
    default:
        // The capture folder and Browse always have something to do.
        event.Enable(true);
        break;
    }
}
