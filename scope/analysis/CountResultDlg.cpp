/*
 * Lists the counted objects with their measures, marks the selected ones in the view and exports
 * the list to a workbook. Results come in through ToolHandle and are kept in order of arrival in
 * rows; Sort orders a copy in working, and FillRows turns that into the texts the list paints and
 * the export writes. itemData runs parallel to texts and leads from a row back to its object
 * number. The dialog and the view know each other, so whichever side closes first must cut the
 * link, which clearing m_view does.
 */
#include "analysis/CountResultDlg.h"

#include <wx/button.h>
#include <wx/headerctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <unistd.h>

#include "lingrel/Lingrel.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureExport.h"
#include "measure/Units.h"
#include "office/Workbook.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/SkinHeader.h"
#include "view/ScopeView.h"
#include "win/Utf8.h"

namespace {
// Indexed by shape, then column. The order must match the cells FillRows writes and the columns
// CountRowLess compares. The null entry is never read, as ResultColumnCount gives 4 for that
// shape.
const char* const ResultColumnKeys[3][5] = {
    {"ids_index", "ids_sheet2", "ids_sheet4", "ids_perimeter", nullptr},
    {"ids_index", "ids_sheet2", "ids_radius", "ids_sheet4", "ids_perimeter"},
    {"ids_index", "ids_sheet2", "ids_labelaxis", "ids_sheet4", "ids_perimeter"},
};

int ResultColumnCount(int shape) { return shape == CountShapeNone ? 4 : 5; }

// Factor for lengths; areas take it twice. With factor 100 and resolution 1000 it is 0.1, so a
// length of 50 shows as 5 and an area of 500 as 5. Without calibration it is 1 and values show as
// stored.
double ResultUnitScale(double resolution)
{
    const double factor = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? UnitTable[CurrentUnit].factor : 0.0;
    return resolution != 0 && factor > 0 ? factor / resolution : 1.0;
}

// The format is chosen at run time, so it must take exactly as many numbers as are passed: one
// here, two in ResultPair.
wxString ResultOne(double v) { return wxString::Format(wxString(ValueFormat(0)), v); }
wxString ResultPair(double a, double b) { return wxString::Format(wxString(ValueFormat(1)), a, b); }
} // namespace

// A strict order, as std::stable_sort needs: equal rows give false both ways. What columns 2 and 3
// mean depends on the shape. Ellipses with half axes 5, 2 and 5, 3 are told apart by the second
// axis, while circles compare the first alone and would tie.
bool CountRowLess(const CountResultRow& a, const CountResultRow& b, int column, int shape)
{
    switch (column) {
    case 1:
        if (a.centerX < b.centerX) return true;
        return a.centerX == b.centerX && a.centerY < b.centerY;
    case 2:
        if (shape == CountShapeNone) return a.area < b.area;
        if (a.halfAxisX < b.halfAxisX) return true;
        return shape == CountShapeEllipse && a.halfAxisX == b.halfAxisX && a.halfAxisY < b.halfAxisY;
    case 3:
        return shape == CountShapeNone ? a.perimeter < b.perimeter : a.area < b.area;
    case 4:
        return a.perimeter < b.perimeter;
    default:
        return false;
    }
}

CMFCListCtrlSegmResult::CMFCListCtrlSegmResult(wxWindow* parent, int id) : CListCtrlCy(parent, id, true)
{
    if (wxHeaderCtrl* header = static_cast<wxHeaderCtrl*>(GetHeader()))
        header->Bind(wxEVT_HEADER_CLICK, [this](wxHeaderCtrlEvent& e) { HeaderClicked(e.GetColumn()); });
}

void CMFCListCtrlSegmResult::InsertColumns()
{
    // Clears first, because a change of shape calls this again on a filled header.
    DeleteAllColumns();
    const int n = ResultColumnCount(shape);
    // Shares the width equally after leaving room for a scroll bar: a client width of 520 with a
    // bar of 14 gives 125 for four columns and 100 for five.
    const int width = std::max(20, (GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) - 6) / n);
    for (int c = 0; c < n; ++c)
        InsertColumn(c, wxString(lingrel_string(ResultColumnKeys[shape][c])), width, c == 0 ? AlignLeft : AlignRight);
}

void CMFCListCtrlSegmResult::FillRows()
{
    // Silences OnSelectionChanged while rows are removed and added, so that the rebuild does not
    // change the labels in the view.
    filling = true;
    Freeze();
    DeleteAllItems();
    texts.clear();
    itemData.clear();
    const double s = ResultUnitScale(resolution);
    const std::size_t n = working.size();
    double areaSum = 0, perimeterSum = 0, radiusSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // working is sorted ascending in either case; descending reads it from the back, which
        // also reverses rows that tie.
        const CountResultRow& r = working[ascending ? i : n - 1 - i];
        std::vector<wxString> line;
        line.push_back(wxString::Format("%d", r.number));
        line.push_back(ResultPair(r.centerX * s, r.centerY * s));
        if (shape == CountShapeCircle) line.push_back(ResultOne(r.halfAxisX * s));
        if (shape == CountShapeEllipse) line.push_back(ResultPair(r.halfAxisX * s, r.halfAxisY * s));
        line.push_back(ResultOne(r.area * s * s));
        line.push_back(ResultOne(r.perimeter * s));
        // Sums the scaled numbers, not the formatted texts, so rounding in the cells does not
        // reach the averages.
        areaSum += r.area * s * s;
        perimeterSum += r.perimeter * s;
        radiusSum += r.halfAxisX * s;
        texts.push_back(std::move(line));
        itemData.push_back(r.number);
    }
    // A single row would be its own average. The average row is added after the loop, so it stays
    // last in either sort direction, and its -1 keeps it out of selections and the export.
    if (n > 1) {
        const double count = static_cast<double>(n);
        // Starts with empty cells; the centre, and the axes of an ellipse, get no average and stay
        // blank.
        std::vector<wxString> average(static_cast<std::size_t>(ResultColumnCount(shape)));
        average[0] = lingrel_string("ids_avg");
        if (shape == CountShapeCircle) average[2] = ResultOne(radiusSum / count);
        average[shape == CountShapeNone ? 2 : 3] = ResultOne(areaSum / count);
        average[shape == CountShapeNone ? 3 : 4] = ResultOne(perimeterSum / count);
        texts.push_back(std::move(average));
        itemData.push_back(-1);
    }
    SetItemCount(static_cast<int>(texts.size()));
    if (auto* header = static_cast<wxHeaderCtrlSimple*>(GetHeader());
        header && sortColumn >= 0 && sortColumn < GetColumnCount())
        header->ShowSortIndicator(static_cast<unsigned>(sortColumn), ascending);
    Thaw();
    RefreshAll();
    filling = false;
}

// Starts from rows each time, so ties fall back to the order of arrival and not to the previous
// sort. Column 0 skips sorting and thus brings that order back.
void CMFCListCtrlSegmResult::Sort(int column, bool ascend, bool)
{
    sortColumn = column;
    ascending = ascend;
    working = rows;
    if (column >= 1 && column <= 4) {
        const int s = shape;
        std::stable_sort(working.begin(), working.end(), [column, s](const CountResultRow& a, const CountResultRow& b) {
            return CountRowLess(a, b, column, s);
        });
    }
    FillRows();
}

void CMFCListCtrlSegmResult::HeaderClicked(int column)
{
    if (column < 0 || column >= GetColumnCount()) return;
    // A second click on the same column turns the direction round; another column starts
    // ascending.
    Sort(column, column == sortColumn ? !ascending : true);
}

wxString CMFCListCtrlSegmResult::OnGetItemText(int row, int column) const
{
    // Texts are emptied and refilled in FillRows, so a request for a row that is not there gets an
    // empty string.
    if (row < 0 || row >= static_cast<int>(texts.size())) return {};
    const auto& line = texts[static_cast<std::size_t>(row)];
    return column >= 0 && column < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(column)] : wxString();
}

// Gives object numbers instead of row positions, so the result means the same under any sort
// order.
std::vector<int> CMFCListCtrlSegmResult::SelectedObjects() const
{
    std::vector<int> out;
    for (int row : GetSelectedItems())
        if (row >= 0 && row < static_cast<int>(itemData.size()) && itemData[static_cast<std::size_t>(row)] >= 0)
            out.push_back(itemData[static_cast<std::size_t>(row)]);
    return out;
}

void CMFCListCtrlSegmResult::OnSelectionChanged()
{
    // The callback is set late in the dialog's constructor, so it may still be empty here.
    if (filling || !selectionChanged) return;
    selectionChanged(SelectedObjects());
}

// ---------------------------------------------------------------------------------------

CCountResultDlg::CCountResultDlg(CScopeView* view, int shape, PackedDib image, double resolution)
    : wxDialog(view, wxID_ANY, "Result", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_view(view)
{
    // Gives the handle its way back to the dialog; ToolHandle::SetResults uses it without a check.
    m_tool.dialog = this;
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_list = new CMFCListCtrlSegmResult(this, List);
    m_list->SetMinSize(wxSize(520, 300));
    m_list->shape = CountClamp3(shape);
    m_list->resolution = resolution;
    m_list->image = image;
    top->Add(m_list, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, Export, "Export"), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_RESULT");
    Layout();
    // Comes after Layout, since the column widths are taken from the list's final size, and after
    // shape is set, which picks the columns.
    m_list->InsertColumns();
    m_list->FillRows();
    EnableDlgItem(this, Export, FALSE);
    // An empty selection is passed on as null and 0. The array lives only for the length of the
    // call.
    m_list->selectionChanged = [this](const std::vector<int>& objects) {
        if (m_view)
            m_view->Counting().ShowCountLabels(objects.empty() ? nullptr : objects.data(),
                                               static_cast<int>(objects.size()));
    };
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == Export)
            ExportToExcel();
        else if (e.GetId() == wxID_CANCEL || e.GetId() == wxID_OK)
            CloseSelf();
        else
            e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseSelf(); });
}

CCountResultDlg::~CCountResultDlg() = default;

// Copies the rows, so the caller's array is needed only during the call. Null or a count of 0 or
// less empties the list and disables Export.
void CCountResultDlg::SetResults(PackedDib image, const CountResultRow* rows, int count, int shape)
{
    m_list->rows.clear();
    if (rows && count > 0) m_list->rows.assign(rows, rows + count);
    m_list->image = image;
    shape = CountClamp3(shape);
    // Columns are rebuilt only when the shape differs, so widths the user has dragged survive a
    // plain update.
    if (shape != m_list->shape || m_list->GetColumnCount() == 0) {
        m_list->shape = shape;
        m_list->InsertColumns();
        // Going from five columns to four while sorted by column 4 would leave a column that no
        // longer exists.
        if (m_list->sortColumn >= m_list->GetColumnCount()) m_list->sortColumn = 0;
    }
    m_list->Sort(m_list->sortColumn, m_list->ascending);
    EnableDlgItem(this, Export, !m_list->rows.empty());
}

void CCountResultDlg::ToolHandle::SetResults(PackedDib image, const CountResultRow* rows, int count,
                                             const std::wstring&)
{
    // The view may have changed the shape of its count since the list opened.
    const int shape =
        dialog->m_view ? dialog->m_view->Counting().CountState().params.approximation : dialog->m_list->shape;
    // Must be set before SetResults, which formats the cells with it. Once the view is gone, the
    // last resolution and shape stay in use.
    if (dialog->m_view) dialog->m_list->resolution = dialog->m_view->Document().Info().resolution;
    dialog->SetResults(image, rows, count, shape);
}

// Writes what the list shows, in its current sort order and with its formatted texts. On false,
// error says why.
bool CCountResultDlg::WriteWorkbook(const std::filesystem::path& path, std::string& error) const
{
    office::Workbook book(path.string());
    office::Worksheet* sheet = book.AddSheet();
    if (!sheet) {
        book.Close(error);
        if (error.empty()) error = "The workbook could not be created.";
        return false;
    }
    const int columns = m_list->GetColumnCount();
    std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 0);
    const auto note = [&](int c, const wxString& text) {
        widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], text.length());
    };
    for (int c = 0; c < columns; ++c) {
        const wxString title = m_list->GetColumnTitle(c);
        sheet->WriteString(0, c, title.utf8_string());
        note(c, title);
    }
    // Row 0 holds the titles. Kept apart from i, because skipping the average row must not leave a
    // gap.
    int row = 1;
    for (std::size_t i = 0; i < m_list->texts.size(); ++i) {
        if (m_list->itemData[i] < 0) continue; // no average row in the workbook
        sheet->WriteNumber(row, 0, m_list->itemData[i]);
        note(0, wxString::Format("%d", m_list->itemData[i]));
        for (int c = 1; c < columns; ++c) {
            const wxString& text = m_list->texts[i][static_cast<std::size_t>(c)];
            WriteValueTextCell(sheet, row, c, text.ToStdWstring());
            note(c, text);
        }
        ++row;
    }
    // Widths count characters, plus 2 for margin: a longest text of 8 gives 10.
    for (int c = 0; c < columns; ++c)
        if (widths[static_cast<std::size_t>(c)])
            sheet->SetColumnWidth(c, static_cast<double>(widths[static_cast<std::size_t>(c)]) + 2.0);
    // row is now the first free row, and one more leaves a blank line: with 3 objects the picture
    // starts 5 row heights down. If encoding gives nothing, the workbook is written without a
    // picture.
    if (m_list->image) {
        const std::vector<std::uint8_t> png = EncodeDibAsPng(m_list->image);
        // Two thirds of a point per picture pixel; the writer's unit is 3/4 point per pixel.
        if (!png.empty()) sheet->InsertPng((row + 1) * office::RowHeightPoints, png, (2.0 / 3.0) / 0.75);
    }
    // Closing can succeed although an earlier write failed, so the first error recorded is checked
    // as well.
    if (!book.Close(error)) return false;
    if (!book.FirstError().empty()) {
        error = book.FirstError();
        return false;
    }
    return true;
}

void CCountResultDlg::ExportToExcel()
{
    if (m_list->rows.empty()) return;
    wxBusyCursor wait;
    std::filesystem::path path;
    const int fd = CreateReportFile(".xlsx", path);
    if (fd < 0) {
        // errno must be read at once, before another call can overwrite it.
        ShowLastErrorMessage(errno);
        return;
    }
    ::close(fd); // the writer replaces the empty file made exclusively in the private folder
    std::string error;
    if (!WriteWorkbook(path, error)) {
        ui::MessageBox(this, wxString::FromUTF8(error), wxString(), MB_OK | MB_ICONERROR);
        return;
    }
    OpenExportedDocument(path, "ids_noexcel", this);
}

// m_view is cleared before the view is told, so anything the view sets off in return finds no link
// and cannot come back here twice. Destroy defers the deletion, which matters because this runs
// inside the dialog's own event handlers.
void CCountResultDlg::CloseSelf()
{
    if (CScopeView* view = m_view) {
        m_view = nullptr;
        view->Counting().ForgetCountDialog(&m_tool);
    }
    wxDialog::Destroy();
}

// For closing from the view's side: the view is not called back, as it is already letting go of
// the dialog.
void CCountResultDlg::CloseForView()
{
    m_view = nullptr;
    wxDialog::Destroy();
}
