// The docking folders pane: a folder tree whose selection is the folder the file browser
// shows, with back/forward history, the capture folder and the Browse button.
#pragma once

#include <wx/panel.h>

#include <string>
#include <vector>

class wxGenericDirCtrl;
class wxToolBar;
class wxTreeEvent;

class CFoldersPane : public wxPanel {
public:
    CFoldersPane(wxWindow* parent, int id);

    // The selected folder with a trailing "/"; false when nothing is selected.
    bool GetSelectedFolder(std::wstring& folder) const;
    // Selects a folder in the tree (as the user would).
    bool SelectFolder(const std::wstring& folder);
    bool CanGoBack() const { return m_back.size() > 1; }
    bool CanGoForward() const { return !m_forward.empty(); }
    void Back();
    void Forward();
    void GoToCaptureFolder();
    // The capture folder's tooltip text.
    wxString CaptureFolderTip() const;
    wxGenericDirCtrl* Tree() const { return m_tree; }
    wxToolBar* ToolBar() const { return m_toolBar; }

private:
    void OnSelectionChanged(wxTreeEvent& event);
    void OnActivated(wxTreeEvent& event);
    void OnTool(wxCommandEvent& event);
    void OnToolUpdate(wxUpdateUIEvent& event);

    wxGenericDirCtrl* m_tree = nullptr;
    wxToolBar* m_toolBar = nullptr;
    std::vector<std::wstring> m_back, m_forward;
};
