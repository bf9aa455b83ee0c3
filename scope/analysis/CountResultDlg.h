// The table of a count's objects: number, centre, radius or half axes, area and perimeter in
// the current length unit, an average row, sorting by column, selection labelling and a
// workbook export with the labelled picture.
#pragma once

#include <wx/dialog.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/CountCommon.h"
#include "ui/ListCtrlCy.h"

class CScopeView;

// True when a sorts before b by column 1..4 of the column set of `shape`.
bool CountRowLess(const CountResultRow& a, const CountResultRow& b, int column, int shape);

class CMFCListCtrlSegmResult : public CListCtrlCy {
public:
    CMFCListCtrlSegmResult(wxWindow* parent, int id);

    // Inserts the column set of `shape`, all of one width.
    void InsertColumns();
    void FillRows();
    void Sort(int column, bool ascending, bool add = false);
    // The column a header click asks for: the sorted one reverses, another sorts ascending.
    void HeaderClicked(int column);

    wxString OnGetItemText(int row, int column) const override;
    // The object numbers of the selected rows (the average row left out), in list order.
    std::vector<int> SelectedObjects() const;

    std::vector<CountResultRow> rows, working;
    int sortColumn = 0;
    bool ascending = true;
    int shape = CountShapeNone;
    double resolution = 0;
    PackedDib image = nullptr;
    bool filling = false;
    std::vector<std::vector<wxString>> texts; // display order, the average row last
    std::vector<int> itemData;                // object number, -1 for the average row
    // Told the selected objects when the selection changes (not while filling); the owning
    // result dialog's reaction, set by that dialog.
    std::function<void(const std::vector<int>&)> selectionChanged;

protected:
    void OnSelectionChanged() override;
};

class CCountResultDlg : public wxDialog {
public:
    enum : int { List = 1136, Export = 1092 };

    CCountResultDlg(CScopeView* view, int shape, PackedDib image, double resolution);
    ~CCountResultDlg() override;

    CountResultWindow* Tool() { return &m_tool; }
    CMFCListCtrlSegmResult* ListCtrl() const { return m_list; }

    // New rows (copied; count 0 or less: none) and picture; a new shape changes the columns.
    void SetResults(PackedDib image, const CountResultRow* rows, int count, int shape);
    // Writes the table and picture into a workbook at `path`; false with the writer's text.
    bool WriteWorkbook(const std::filesystem::path& path, std::string& error) const;
    // The Export button: a workbook in the report folder, opened by the desktop; when nothing
    // opens it, a warning names the file's full path.
    void ExportToExcel();

private:
    struct ToolHandle final : CountResultWindow {
        CCountResultDlg* dialog = nullptr;
        void Destroy() override { dialog->CloseForView(); }
        void SetResults(PackedDib image, const CountResultRow* rows, int count, const std::wstring&) override;
    };
    void CloseForView();
    void CloseSelf();

    CScopeView* m_view;
    CMFCListCtrlSegmResult* m_list = nullptr;
    ToolHandle m_tool;
};
