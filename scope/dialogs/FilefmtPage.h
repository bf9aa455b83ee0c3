// The file-type page of the preferences sheet: every image file type the application knows,
// with its switch for the image browser and its save options.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/ListCtrlCy.h"

namespace win {
class Profile;
}

// One used row of the application's file-type table.
struct FileTypeRow {
    std::wstring extension;
    std::wstring format;
    std::wstring second;
    int browse = 1;
};

class CFilefmtPage;

// The list: texts on demand, the browse switch drawn as a check box in column 3, a click on
// that box toggles the row's switch.
class CFmtListCtrl : public CListCtrlCy {
public:
    CFmtListCtrl(CFilefmtPage* page, wxWindow* parent);
    wxString OnGetItemText(int row, int column) const override;
    // The check box's rectangle in a row (area coordinates).
    wxRect CheckBoxRect(int row) const;
    std::vector<int> switches; // the working copy, in table order

protected:
    bool DrawCell(wxDC& dc, int row, int column, const wxRect& cell, bool selected) override;
    void OnRowClick(int row, int column, const wxPoint& areaPoint) override;
    void OnSelectionChanged() override;

private:
    CFilefmtPage* m_page;
    wxSize m_checkSize;
};

class CFilefmtPage : public wxPanel {
public:
    enum : int { List = 1080, OptionsButton = 1087 };
    CFilefmtPage(wxWindow* parent, win::Profile& profile, bool astronomy, const std::vector<FileTypeRow>& table);
    wxString Title() const;
    // The switches go to the application (the preferences sheet's host).
    bool OnApply();
    bool IsModified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    CFmtListCtrl* ListCtrl() const { return m_list; }
    const std::vector<FileTypeRow>& Table() const { return m_table; }
    // Whether the selected type has save options (one row selected, with options).
    bool OptionsOffered() const;
    void UpdateOptions();
    void OpenOptions();

private:
    bool HasOptions(const std::wstring& extension) const;

    win::Profile& m_profile;
    bool m_astronomy;
    std::vector<FileTypeRow> m_table;
    CFmtListCtrl* m_list;
    bool m_modified = false;
};
