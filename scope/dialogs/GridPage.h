// The grid page of the preferences sheet (line colour and style, the reticule colour in
// astronomy mode) and the grid preset manager (rename, remove, reorder, import, export).
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "view/GridFile.h"

namespace win {
class Profile;
}
class CColorButton;
class wxChoice;
class wxListCtrl;

class CGridPage : public wxPanel {
public:
    enum : int {
        GridColour = 1092,
        ReticuleColour = 1101,
        LineStyle = 1143,
        PresetButton = 1131,
        GridBox = 1141,
        ReticuleBox = 1177,
        ReticuleLabel = 1182
    };
    // The colours are COLORREF values; one equal to the automatic red shows as automatic.
    CGridPage(wxWindow* parent, win::Profile& profile, bool astronomy, std::uint32_t gridColour, int gridStyle,
              std::uint32_t reticuleColour);
    wxString Title() const;
    bool OnApply();
    bool IsModified() const { return m_modified; }
    CColorButton* GridButton() const { return m_grid; }
    CColorButton* ReticuleButton() const { return m_reticule; }

private:
    win::Profile& m_profile;
    bool m_astronomy;
    CColorButton* m_grid;
    CColorButton* m_reticule;
    wxChoice* m_style;
    bool m_modified = false;
};

class CGridManDlg : public wxDialog {
public:
    enum : int {
        List = 1136,
        RenameButton = 1340,
        RemoveButton = 1343,
        UpButton = 1346,
        DownButton = 1350,
        ImportButton = 1334,
        ExportButton = 1329
    };
    CGridManDlg(wxWindow* parent, const std::vector<GridPreset>& presets);
    const std::vector<GridPreset>& Presets() const { return m_presets; }

    // The buttons' work after their questions.
    void Rename(const wxString& typed);
    void Move(int step);
    void RemoveSelected();
    bool ImportFrom(const std::filesystem::path& path);
    bool ExportTo(const std::filesystem::path& path);
    void Select(int row);
    int Selected() const;

private:
    void Fill(int selected);
    void UpdateButtons();

    std::vector<GridPreset> m_presets;
    wxListCtrl* m_list;
};
