// The astronomy target page of the preferences sheet: a working copy of the target list,
// edited, ordered, imported and exported, installed only when the sheet is applied.
#pragma once

#include <wx/panel.h>

#include <string>

#include "dialogs/CalibrationFiles.h"

class wxListCtrl;

class CTargetPage : public wxPanel {
public:
    enum : int {
        List = 1136,
        AddButton = 1175,
        RemoveButton = 1343,
        UpButton = 1346,
        DownButton = 1350,
        ImportButton = 1334,
        ExportButton = 1329
    };
    CTargetPage(wxWindow* parent, const TargetList& targets);
    const TargetList& Targets() const { return m_targets; }
    bool IsModified() const { return m_modified; }
    bool OnApply();

    // The button's work after its question: a typed name, a file chosen to read or write.
    void AddName(const wxString& typed);
    bool ImportFrom(const std::string& path);
    bool ExportTo(const std::string& path) const;
    void Move(int step);
    void RemoveSelected();

private:
    void Fill(int selected);
    void UpdateButtons();
    int Selected() const;

    wxListCtrl* m_list;
    TargetList m_targets;
    bool m_modified = false;
};
