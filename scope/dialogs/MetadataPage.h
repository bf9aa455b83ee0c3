// The metadata page of the preferences sheet: which metadata items are recorded, the values
// the program cannot know, and (astronomy mode) the user's own FITS keywords. It edits the
// application's live list; Apply makes it persistent. With the value dialog and the dialog
// that adds a FITS keyword.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "dialogs/MetadataList.h"
#include "ui/ListCtrlCy.h"

namespace win {
class Profile;
}
class wxChoice;

// One value with its type ("real", "int", "latitude", "longitude", other: any text) and
// optional range.
class CEditDlg : public wxDialog {
public:
    enum : int { ValueEdit = 1039 };
    CEditDlg(wxWindow* parent, const std::wstring& value, const wchar_t* type, const wchar_t* minimum,
             const wchar_t* maximum);
    // OK's check: false shows its message, focuses the edit and keeps the dialog.
    bool Accept();
    const std::wstring& Value() const { return m_value; }

private:
    std::wstring m_value;
    const wchar_t* m_type;
    const wchar_t* m_minimum;
    const wchar_t* m_maximum;
};

// A new user FITS keyword: 1 to 8 letters or digits, held upper case; a keyword the list
// would refuse (built-in, structural, already added) is refused here, where it can be mended.
class CFitsAddDlg : public wxDialog {
public:
    enum : int { KeywordEdit = 1039, TypeList = 1143, ValueEdit = 1041 };
    CFitsAddDlg(wxWindow* parent, const MetadataList& list);
    bool Accept();
    const std::wstring& Keyword() const { return m_keyword; }
    const std::wstring& Value() const { return m_value; }
    const wchar_t* Type() const { return m_type; }

private:
    const MetadataList& m_list;
    std::wstring m_keyword;
    std::wstring m_value;
    const wchar_t* m_type = L"str";
};

class CMetadataPage : public wxPanel {
public:
    enum : int { List = 1136, Description = 1141 };
    // The item data of a row: above 254 a field (its index + 255), 1..254 a user keyword,
    // 0 the add row.
    CMetadataPage(wxWindow* parent, win::Profile& profile, MetadataList& list, bool astronomy);
    wxString Title() const;
    bool OnApply();
    bool IsModified() const { return m_modified; }

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    wxString CellText(int row, int column) const;
    int EnabledColumn() const { return m_astronomy ? 2 : 1; }
    // What the user does on a row.
    void Click(int row, int column);
    void DoubleClick(int row, int column);
    void DeleteKey();
    CListCtrlCy* ListCtrl() const { return m_list; }
    void Fill();

private:
    struct Row {
        int field = -1;      // index into the fields
        unsigned number = 0; // user keyword number
        bool add = false;
    };
    bool RowEnabled(const Row& row) const;

    win::Profile& m_profile;
    MetadataList& m_metadata;
    bool m_astronomy;
    CListCtrlCy* m_list;
    std::vector<Row> m_rows;
    bool m_modified = false;
};
