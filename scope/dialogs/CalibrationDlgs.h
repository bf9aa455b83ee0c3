// The magnification list, its entry editor and the calibration dialog over a line drawn in
// an image or live view; the small helpers the view shares with them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/CalibrationFiles.h"
#include "view/ScopeView.h"
#include "win/HostRef.h"

class wxChoice;
class wxComboBox;
class wxMenu;
class wxStaticBitmap;
class MagList;

// A new C-heap copy of a heap block; size 0 takes the block's size as the heap reports it.
// Null when the size is then 0 or the allocation fails.
void* DuplicateHeapBlock(const void* block, std::size_t size);
// Image, SER, live stitching and EDF views are still pictures; live and playback are not.
bool IsStillViewMode(int viewMode);

// The magnification name of combo 1147: the selected item, else the typed text, trimmed;
// "10" and "10x" become "10X", anything else stays.
std::wstring NormalizeMagnificationName(const std::wstring& text);
std::wstring ReadMagnificationName(wxComboBox* combo);

// The length units 1.. up to the first one not in use, as "name (abbreviation)"; the count.
int FillLengthUnits(wxChoice* choice);
// The abbreviation a unit shows.
std::wstring UnitDisplayAbbreviation(int unit);

// What the calibration dialog needs of the application's table; the shell implements it.
class CalibrationHost {
public:
    virtual ~CalibrationHost() = default;
    // The application's table; null: calibrations cannot be stored.
    virtual MagnificationRecords* Table() = 0;
    // Entry `index` was just added: it becomes current, the file is saved and the windows
    // are told.
    virtual void Added(int index) = 0;
};
extern win::HostRef<CalibrationHost> TheCalibrationHost;

enum CalibrationControl : int {
    IDC_MAG_LIST = 1136,
    IDC_MAG_EDIT = 1093,
    IDC_MAG_CLEARALL = 1092,
    IDC_MAG_DELETE = 1101,
    IDC_MAG_UP = 1097,
    IDC_MAG_DOWN = 1111,
    IDC_MAG_EXPORT = 1115,
    IDC_MAG_IMPORT = 1123,
    IDC_CAL_NAME = 1147,
    IDC_CAL_UNIT = 1143,
    IDC_CAL_RESOLUTION = 1057,
    IDC_CAL_LENGTH = 1041,
    IDC_CAL_PIXELS = 1050,
    IDC_CAL_PICTURE = 1141,
    IDC_CAL_ENDPOINT = 1092,
    IDC_CAL_APPLY = 1093,
};

// The magnification list over a working copy; the current index travels with its entry.
class CMagDlg : public wxDialog {
public:
    CMagDlg(wxWindow* parent, const MagnificationRecords& table, int current);
    ~CMagDlg() override;

    const MagnificationRecords& Table() const { return *m_table; }
    // The working current index (-1: none).
    int Current() const { return m_current; }
    int Selected() const;
    void Select(int row);

    void EditSelected();
    void DeleteSelected();
    void MoveSelected(int step);
    void ClearAll();
    void ImportFrom(const std::string& path);
    bool ExportTo(const std::string& path) const;

private:
    friend class MagList;
    void Fill();
    void UpdateButtons();
    void UpdateListButtons();

    std::unique_ptr<MagnificationRecords> m_table;
    int m_current;
    MagList* m_list = nullptr;
};

// One entry of the working table.
class CMagEditDlg : public wxDialog {
public:
    CMagEditDlg(wxWindow* parent, MagnificationRecords& table, int index);
    // OK's checks; true with the entry written.
    bool Accept();

private:
    MagnificationRecords& m_table;
    int m_index;
};

// The end-point button: a menu of the two line styles.
class CMFCMenuButtonCalibrate : public wxButton {
public:
    CMFCMenuButtonCalibrate(wxWindow* parent, int id, const wxString& label);
    // The menu as it shows, the present style checked.
    std::unique_ptr<wxMenu> BuildMenu() const;
    // The owning dialog's reaction to a chosen style, set by that dialog.
    std::function<void(int command)> chosen;

private:
    void OnShowMenu(wxCommandEvent& event);
};

// The modeless calibration dialog of one view.
class CCalibrateDlg : public wxDialog {
public:
    CCalibrateDlg(CScopeView* view);
    ~CCalibrateDlg() override;

    CalibrationWindow* ViewHandle() { return &m_handle; }
    static CCalibrateDlg* FromHandle(CalibrationWindow* handle);

    void SetLine(const double line[4]);
    std::wstring FormatLineLabel() const;
    // Pixels per metre, or -1 (fields and buttons updated).
    double Recompute(std::wstring* unitText, bool moveFocus);
    void Apply();
    void ChooseEndPoint(int command);
    // OK: false while the dialog stays open.
    bool Accept();
    void Cancel();
    double Length() const { return m_length; }
    bool Busy() const { return m_busy; }

private:
    struct Handle final : CalibrationWindow {
        CCalibrateDlg* dialog = nullptr;
        void Destroy() override { dialog->End(); }
        bool IsBusy() const override { return dialog->m_busy; }
    };
    void End();
    void Changed();
    int MessageBoxBusy(const wxString& text, UINT flags);

    CScopeView* m_view;
    Handle m_handle;
    double m_length = 0;
    double m_line[4] = {0, 0, 0, 0};
    double m_resolution = -1;
    std::wstring m_name;
    bool m_busy = false;
    bool m_going = false;
    wxChoice* m_unit = nullptr;
    wxComboBox* m_nameBox = nullptr;
    CMFCMenuButtonCalibrate* m_endPoint = nullptr;
};
