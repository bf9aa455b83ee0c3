/*
 * Runs the kernel filter page, its kernel editor and the small fill-value dialog. The page holds
 * two kernel lists, m_elements for morphology and m_kernels for convolution; CurrentList and
 * CurrentSelection are what the list box, Filter, the editor and deletion work through. A list box
 * index is used directly as an index into the current list, so both must keep the same order and
 * FillList must follow every change. The editor turns a kernel into a grid of number cells and
 * back, then inserts the result into the page's list and has the page save both files.
 */
#include "analysis/KernelPage.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "analysis/FilterPages.h"
#include "imageops/DibFilter.h"
#include "imageops/DibMorphology.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

using namespace filtersheet;
using namespace kernelpage;

namespace {
const wchar_t* const KerKey = L"Kernel_Page";
// The positions in these two lists are the values of m_mode and m_operation, which are also stored
// as settings, and Filter's function tables follow the same order. Reordering them changes the
// meaning of saved settings.
const std::vector<int> ModeIds = {Convolution, Morphological};
const std::vector<int> OperationIds = {Erode, Dilate, Open, Close};
constexpr int PassesLabel = 1296, PassesEdit = 1287, PassesSpin = 1278;
constexpr int StrengthLabel = 1529, StrengthEdit = 1528, StrengthSpin = 1179;

void IntMinMax(wxWindow* parent, int min, int max)
{
    const std::wstring format =
        CheckedFormatString("ids_intminmax", L"dd", L"Please enter an integer between %d and %d.");
    ui::MessageBox(parent, wxString::Format(wxString(format), min, max), wxString(), MB_OK | MB_ICONWARNING);
}

bool FirstOpenDone()
{
    // A missing value counts as not yet opened; only a stored 0 means the first open is done.
    DWORD value = 1;
    return ValuePresent(Share, L"FirstOpen", value) && value == 0;
}

// A damaged file: the kernels before the damage stay in the list.
void ReportDamaged(wxWindow* parent, const std::filesystem::path& path)
{
    ui::MessageBox(parent, wxString(lingrel_string("ids_kernelfiledamaged")) + "\n" + wxString(path.wstring()),
                   wxString(), MB_OK | MB_ICONWARNING);
}
} // namespace

// ---- Page --------------------------------------------------------------------------------

CKerPage::CKerPage(wxWindow* parent) : CFilterPage(parent, 3, "IDD_KERPAGE", "ids_filterkern", "ids_pdkernel") {}

void CKerPage::OnInitDialog()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* modes = new wxStaticBoxSizer(wxHORIZONTAL, this, "Kernel");
    modes->Add(new wxRadioButton(modes->GetStaticBox(), Convolution, "Convolution", wxDefaultPosition, wxDefaultSize,
                                 wxRB_GROUP),
               0, wxALL, 4);
    modes->Add(new wxRadioButton(modes->GetStaticBox(), Morphological, "Morphological"), 0, wxALL, 4);
    left->Add(modes, 0, wxEXPAND | wxALL, 4);
    m_list = new wxListBox(this, List, wxDefaultPosition, wxSize(200, 180));
    left->Add(m_list, 1, wxEXPAND | wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, Edit, "Edit..."), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, New, "New..."), 0, wxRIGHT, 4);
    buttons->Add(new wxButton(this, Delete, "Delete"));
    left->Add(buttons, 0, wxALL, 4);
    top->Add(left, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    auto* ops = new wxStaticBoxSizer(wxVERTICAL, this, "Operation");
    const char* opTexts[] = {"Erode", "Dilate", "Open", "Close"};
    // The first button starts a new radio group, so choosing an operation does not clear the mode
    // buttons.
    for (std::size_t i = 0; i < OperationIds.size(); ++i)
        ops->Add(new wxRadioButton(ops->GetStaticBox(), OperationIds[i], opTexts[i], wxDefaultPosition, wxDefaultSize,
                                   i == 0 ? wxRB_GROUP : 0),
                 0, wxALL, 2);
    right->Add(ops, 0, wxEXPAND | wxALL, 4);
    right->Add(EditWithSpin(this, "Passes", PassesLabel, PassesEdit, PassesSpin, 1, 10), 0, wxALL, 4);
    right->Add(EditWithSpin(this, "Strength", StrengthLabel, StrengthEdit, StrengthSpin, 1, 10), 0, wxALL, 4);
    top->Add(right);
    SetSizerAndFit(top);

    for (int id : ModeIds)
        GetDlgItem(this, id)->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent& e) {
            e.Skip();
            OnMode(id == Convolution ? 0 : 1);
        });
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
        e.Skip();
        OnSelChange();
    });
    m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) {
        e.Skip();
        OnEdit();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& e) { e.Skip(), OnEdit(); }, Edit);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& e) { e.Skip(), OnNew(); }, New);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& e) { e.Skip(), OnDelete(); }, Delete);

    // The settings come first: UpdateVisibility and FillList depend on the mode, and FillList also
    // on the stored selection.
    Load();
    UpdateVisibility();
    m_elements.Clear();
    m_kernels.Clear();
    LoadKernelLists();
    // This has to follow LoadKernelLists, which tests the same marker to choose the built-in
    // kernels. They are written out before the marker changes, so that the next opening reads them
    // from the files.
    if (!FirstOpenDone()) {
        SaveKernelFiles();
        WriteValue(Share, L"FirstOpen", 0);
    }
    UpdateData(false);
    FillList();
}

// Appends to both lists, so the caller empties them first. On the first open the built-in kernels
// are used without looking at the files.
void CKerPage::LoadKernelLists()
{
    if (!FirstOpenDone()) {
        AppendBuiltinElements(m_elements);
        AppendBuiltinConvolution(m_kernels);
        return;
    }
    const std::filesystem::path morPath = KernelFilePath(L"morkernel.dat");
    const KernelFileRead mor = ReadKernelFile(morPath, m_elements);
    // Without the element file both lists start from the built-in kernels, and the convolution
    // file is not read. If only the convolution file is missing, just that list gets its built-in
    // kernels, further down.
    if (mor == KernelFileRead::Missing) {
        AppendBuiltinElements(m_elements);
        AppendBuiltinConvolution(m_kernels);
        return;
    }
    if (mor == KernelFileRead::Damaged) ReportDamaged(this, morPath);
    const std::filesystem::path conPath = KernelFilePath(L"conkernel.dat");
    const KernelFileRead con = ReadKernelFile(conPath, m_kernels);
    if (con == KernelFileRead::Missing) AppendBuiltinConvolution(m_kernels);
    if (con == KernelFileRead::Damaged) ReportDamaged(this, conPath);
    // The list box shows names in order; the lists keep that order so its index is theirs.
    m_elements.Sort();
    m_kernels.Sort();
}

void CKerPage::SaveKernelFiles()
{
    // The two writes are independent: an error in the first is shown and the second file is still
    // attempted.
    if (!WriteKernelFile(KernelFilePath(L"morkernel.dat"), m_elements)) ShowLastErrorMessage(errno, this);
    if (!WriteKernelFile(KernelFilePath(L"conkernel.dat"), m_kernels)) ShowLastErrorMessage(errno, this);
}

void CKerPage::FillList()
{
    m_list->Clear();
    for (const Kernel* k : CurrentList().Items()) m_list->Append(wxString(k->name ? k->name : L""));
    // A reference, so the corrections below change the page's stored selection too. A saved index
    // of 30 in a list of 25 becomes 0. An empty list has no valid index at all, and Filter and
    // OnEdit check the range themselves.
    int& selection = CurrentSelection();
    if (selection < 0) selection = 0;
    if (selection >= static_cast<int>(m_list->GetCount())) selection = m_list->GetCount() ? 0 : selection;
    if (m_list->GetCount()) m_list->SetSelection(selection);
}

bool CKerPage::UpdateData(bool save)
{
    if (save) {
        // A negative index, when no button is checked, falls back to the first choice.
        m_mode = std::max(0, CheckedIndex(this, ModeIds));
        m_operation = std::max(0, CheckedIndex(this, OperationIds));
        // The first number that is refused ends the exchange, and false tells the caller not to go
        // on.
        if (!ExchangeInt(true, PassesEdit, m_passes, 1, 10)) return false;
        return ExchangeInt(true, StrengthEdit, m_strength, 1, 10);
    }
    CheckIndex(this, ModeIds, m_mode);
    CheckIndex(this, OperationIds, m_operation);
    ExchangeInt(false, PassesEdit, m_passes, 1, 10);
    ExchangeInt(false, StrengthEdit, m_strength, 1, 10);
    return true;
}

void CKerPage::Load()
{
    m_mode = ReadValue(KerKey, L"FilterType", 0, 0, 1);
    m_operation = ReadValue(KerKey, L"KerFilterType", 0, 0, 3);
    // -1 is let through as "nothing selected"; FillList turns it into 0. The upper end is open
    // because the list sizes are not known yet.
    m_kernelSel = ReadValue(KerKey, L"ConvoluteStruct", 0, -1, 0x7FFFFFFF);
    m_elementSel = ReadValue(KerKey, L"MorphologicalStruct", 0, -1, 0x7FFFFFFF);
    // Passes and strength are kept under Share, where FirstOpen is too, while the mode, operation
    // and selections belong to this page's own key. Store must write to the same places.
    m_passes = ReadValue(Share, L"Passes", 1, 1, 10);
    m_strength = ReadValue(Share, L"Strength", 1, 1, 10);
}

void CKerPage::Store()
{
    WriteValue(KerKey, L"FilterType", m_mode);
    WriteValue(KerKey, L"KerFilterType", m_operation);
    WriteValue(KerKey, L"ConvoluteStruct", m_kernelSel);
    WriteValue(KerKey, L"MorphologicalStruct", m_elementSel);
    WriteValue(Share, L"Passes", m_passes);
    WriteValue(Share, L"Strength", m_strength);
}

void CKerPage::UpdateVisibility()
{
    // Operations matter only to morphology and strength only to convolution, as in Filter. Passes
    // serve both modes and stay visible.
    for (int id : OperationIds) ShowDlgItem(this, id, m_mode == 1);
    for (int id : {StrengthLabel, StrengthEdit, StrengthSpin}) ShowDlgItem(this, id, m_mode == 0);
    Layout();
}

int CKerPage::Filter(PackedDib image)
{
    const int selection = CurrentSelection();
    KernelList& list = CurrentList();
    // Returns 0 without touching the image when no kernel is selected or the index is past the end
    // of the list.
    if (selection < 0 || selection >= static_cast<int>(list.Size())) return 0;
    const Kernel* k = list.At(static_cast<std::size_t>(selection));
    if (m_mode == 0) return DibConvolve(image, k, m_passes, m_strength);
    using Op = int (*)(PackedDib, const Kernel*, int);
    // Both tables are indexed by m_operation, in the order erode, dilate, open, close. Morphology
    // handles 8-bit and 24-bit images through separate functions; other depths return 0.
    static const Op grey[] = {&DibErodeGray, &DibDilateGray, &DibMorphOpenGray, &DibMorphCloseGray};
    static const Op colour[] = {&DibErodeColor, &DibDilateColor, &DibMorphOpenColor, &DibMorphCloseColor};
    const int op = std::clamp(m_operation, 0, 3);
    if (image->biBitCount == 8) return grey[op](image, k, m_passes);
    if (image->biBitCount == 24) return colour[op](image, k, m_passes);
    return 0;
}

void CKerPage::OnMode(int mode)
{
    if (!UpdateData(true)) return;
    m_mode = mode;
    // The mode is saved at once. It must be set before the next two calls, which choose the
    // visible controls and the list from it.
    WriteValue(KerKey, L"FilterType", m_mode);
    UpdateVisibility();
    FillList();
}

// With nothing selected the list box returns wxNOT_FOUND, which is -1; Filter and OnEdit check for
// negative values.
void CKerPage::OnSelChange() { CurrentSelection() = m_list->GetSelection(); }

void CKerPage::OnEdit()
{
    if (m_list->GetCount() == 0) return;
    const int selection = CurrentSelection();
    if (selection < 0 || selection >= static_cast<int>(CurrentList().Size())) {
        ui::MessageBoxKey(this, "ids_pdmuststructure", MB_OK);
        return;
    }
    // The editor gets a pointer into the list, not a copy. It stays valid only until that kernel
    // is removed, which the editor's OnOK may do itself.
    RunEditor(CurrentList().At(static_cast<std::size_t>(selection)));
}

void CKerPage::OnNew() { RunEditor(nullptr); }

void CKerPage::RunEditor(const Kernel* kernel)
{
    // Modal, so the page cannot delete the kernel while the editor still points to it.
    CKerStructDlg editor(this, this, kernel);
    editor.ShowModal();
}

void CKerPage::OnDelete()
{
    if (m_list->GetCount() == 0) {
        ui::MessageBoxKey(this, "ids_pdnostructure", MB_OK);
        return;
    }
    const int selection = m_list->GetSelection();
    if (selection == wxNOT_FOUND) {
        ui::MessageBoxKey(this, "ids_pdselectstructure", MB_OK);
        return;
    }
    if (ui::MessageBoxKey(this, "ids_pddeletesure", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Remove frees the kernel. The box must be refilled afterwards, because the indices behind the
    // removed entry have shifted.
    CurrentList().Remove(static_cast<std::size_t>(selection));
    CurrentSelection() = 0;
    FillList();
    SetModified(true);
    SaveKernelFiles();
}

// ---- Editor --------------------------------------------------------------------------------

CKerStructDlg::CKerStructDlg(wxWindow* parent, CKerPage* page, const Kernel* kernel)
    : wxDialog(parent, wxID_ANY, "Edit Kernel"), m_page(page), m_kernel(kernel)
{
    // Has to come before BuildGrid, which takes its dimensions from these members. Without a
    // kernel they keep their defaults.
    if (kernel) {
        m_width = kernel->width, m_height = kernel->height, m_anchorX = kernel->anchorX;
        m_anchorY = kernel->anchorY, m_boost = kernel->bias;
    }
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* name = new wxBoxSizer(wxHORIZONTAL);
    name->Add(new wxStaticText(this, wxID_ANY, "Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* nameEdit = new wxTextCtrl(this, Name, kernel && kernel->name ? wxString(kernel->name) : wxString());
    nameEdit->SetMaxLength(48);
    name->Add(nameEdit, 1);
    top->Add(name, 0, wxEXPAND | wxALL, 8);
    auto* size = new wxBoxSizer(wxHORIZONTAL);
    size->Add(EditWithSpin(this, "Size", wxID_ANY, Width, WidthSpin, 1, 9));
    size->Add(new wxStaticText(this, wxID_ANY, "X"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    size->Add(EditWithSpin(this, "", wxID_ANY, Height, HeightSpin, 1, 9));
    size->Add(new wxButton(this, Fill, "Fill"), 0, wxLEFT, 12);
    top->Add(size, 0, wxALL, 8);
    m_gridPanel = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(300, 220));
    top->Add(m_gridPanel, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* offsets = new wxBoxSizer(wxHORIZONTAL);
    offsets->Add(EditWithSpin(this, "X Offset", wxID_ANY, XOffset, XOffsetSpin, 0, 2));
    offsets->Add(EditWithSpin(this, "Y Offset", wxID_ANY, YOffset, YOffsetSpin, 0, 2), 0, wxLEFT, 12);
    top->Add(offsets, 0, wxALL, 8);
    auto* boost = EditWithSpin(this, "Boost", BoostLabel, Boost, BoostSpin, -255, 255);
    top->Add(boost, 0, wxALL, 8);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_KERSTRUCT");

    SetDlgItemInt(this, Width, static_cast<UINT>(m_width));
    SetDlgItemInt(this, Height, static_cast<UINT>(m_height));
    SetDlgItemInt(this, XOffset, static_cast<UINT>(m_anchorX));
    SetDlgItemInt(this, YOffset, static_cast<UINT>(m_anchorY));
    SetDlgItemInt(this, Boost, static_cast<UINT>(m_boost));
    // The boost is carried unchanged; its row stays hidden.
    for (int id : {BoostLabel, Boost, BoostSpin}) ShowDlgItem(this, id, FALSE);
    // The cells must exist before the weights go in, since Cell returns null until then.
    BuildGrid(0);
    if (kernel)
        for (int i = 0; i < kernel->count; ++i) {
            // Offsets count from the anchor, with positive y going up while rows go down. With the
            // anchor at (1, 1), the offset (1, 1) belongs to column 2, row 0. OnOK applies the
            // reverse. A point of weight 0 is shown as 1, because a cell holding 0 is not stored
            // and the point would be lost on saving.
            const int column = m_anchorX + kernel->offsets[2 * i], row = m_anchorY - kernel->offsets[2 * i + 1];
            if (wxTextCtrl* cell = Cell(column, row))
                cell->ChangeValue(wxString::Format("%d", kernel->weights[i] == 0 ? 1 : kernel->weights[i]));
        }
    // From here on only the user's changes count; OnOK uses the flag to tell whether the kernel
    // was edited.
    m_modified = false;

    for (int id : {WidthSpin, HeightSpin})
        GetDlgItem(this, id)->Bind(wxEVT_SPIN, [this, id](wxSpinEvent& e) {
            e.Skip();
            // Deferred until the spin event has been handled, because OnSizeSpin reads the edit
            // field and not the event's position.
            CallAfter([this, id] { OnSizeSpin(id == WidthSpin); });
        });
    for (int id : {XOffsetSpin, YOffsetSpin})
        GetDlgItem(this, id)->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
            e.Skip();
            CallAfter([this] { OnOffsetSpin(); });
        });
    for (int id : {Width, Height})
        GetDlgItem(this, id)->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            OnSizeKillFocus();
        });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnFillButton(); }, Fill);
    // The event is not skipped, so the default handling cannot close the dialog when OnOK refuses
    // the input.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (OnOK()) EndModal(wxID_OK);
        },
        wxID_OK);
    m_gridPanel->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(m_gridPanel);
        // The frame marks the anchor. It is drawn on the panel just outside the cell, 3 pixels to
        // the sides and 2 above and below, since the cell is a child window that covers its own
        // area.
        if (wxTextCtrl* cell = Cell(m_anchorX, m_anchorY)) {
            const wxRect r = cell->GetRect();
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(r.x - 3, r.y - 2, r.width + 6, r.height + 4);
        }
    });
}

wxTextCtrl* CKerStructDlg::Cell(int column, int row) const
{
    // The column is checked separately because a column past the right edge would otherwise land
    // in the next row.
    if (column < 0 || column >= m_width || row < 0 || row >= m_height) return nullptr;
    const auto i = static_cast<std::size_t>(row * m_width + column);
    return i < m_cells.size() ? m_cells[i] : nullptr;
}

void CKerStructDlg::BuildGrid(int fillValue)
{
    // Cells are replaced, not resized, so their contents are lost; callers that need values must
    // put them in afterwards.
    for (wxTextCtrl* cell : m_cells) cell->Destroy();
    m_cells.clear();
    const wxSize client = m_gridPanel->GetClientSize();
    // In a panel of 300 by 220 a cell is 28 by 20 with gaps of 4. Nine columns take 9 * 28 + 8 * 4
    // = 284 pixels and start at (300 - 284) / 2 = 8. The minimum margins of 3 and 2 below leave
    // room for the anchor's frame.
    const int cellW = std::max(24, client.x * 3 / 32), gapX = std::max(4, client.x * 3 / 192);
    const int cellH = std::max(20, client.y * 2 / 23), gapY = std::max(4, client.y * 2 / 92);
    const int gridW = m_width * cellW + (m_width - 1) * gapX, gridH = m_height * cellH + (m_height - 1) * gapY;
    const int left = std::max(3, (client.x - gridW) / 2), top = std::max(2, (client.y - gridH) / 2);
    for (int row = 0; row < m_height; ++row)
        for (int column = 0; column < m_width; ++column) {
            // Cells are numbered row by row, and Cell and OnOK rely on this order.
            const int k = row * m_width + column;
            m_cells.push_back(new wxTextCtrl(m_gridPanel, FirstCell + k, wxString::Format("%d", fillValue),
                                             wxPoint(left + column * (cellW + gapX), top + row * (cellH + gapY)),
                                             wxSize(cellW, cellH)));
        }
    auto* xSpin = dynamic_cast<wxSpinButton*>(GetDlgItem(this, XOffsetSpin));
    auto* ySpin = dynamic_cast<wxSpinButton*>(GetDlgItem(this, YOffsetSpin));
    // The anchor has to lie inside the kernel, so the offset ranges follow its size.
    if (xSpin) xSpin->SetRange(0, m_width - 1);
    if (ySpin) ySpin->SetRange(0, m_height - 1);
    m_gridPanel->Refresh();
}

void CKerStructDlg::MoveFrame(int x, int y)
{
    m_anchorX = x;
    m_anchorY = y;
    m_gridPanel->Refresh();
}

bool CKerStructDlg::ReadInt(int id, int& value, int min, int max)
{
    BOOL ok = FALSE;
    // Read as signed, since the boost may be negative. On failure the message is shown here and
    // `value` stays as it was, so callers only need to return.
    const int v = static_cast<int>(GetDlgItemInt(this, id, &ok, TRUE));
    if (!ok || v < min || v > max) {
        IntMinMax(this, min, max);
        return false;
    }
    value = v;
    return true;
}

void CKerStructDlg::OnSizeSpin(bool widthSpin)
{
    m_modified = true;
    int w = m_width, h = m_height, x = m_anchorX, y = m_anchorY;
    BOOL ok = FALSE;
    w = static_cast<int>(GetDlgItemInt(this, Width, &ok));
    // An unreadable or out-of-range size keeps the current one, without a message.
    if (!ok || w < 1 || w > 9) w = m_width;
    h = static_cast<int>(GetDlgItemInt(this, Height, &ok));
    if (!ok || h < 1 || h > 9) h = m_height;
    (void)widthSpin;
    m_width = w;
    m_height = h;
    BuildGrid(0);
    // The anchor goes to the middle if its old column still exists, otherwise to 0. Width 5 with
    // the anchor at 1 gives (5 - 1) / 2 = 2; width 2 with the anchor at 2 gives 0. The row is
    // treated the same way.
    x = w > x ? (w - 1) / 2 : 0;
    y = h > y ? (h - 1) / 2 : 0;
    SetDlgItemInt(this, XOffset, static_cast<UINT>(x));
    SetDlgItemInt(this, YOffset, static_cast<UINT>(y));
    // Writing the offset fields does not move the anchor; this call sets the members and redraws
    // the frame.
    MoveFrame(x, y);
}

void CKerStructDlg::OnOffsetSpin()
{
    m_modified = true;
    BOOL ok = FALSE;
    int x = static_cast<int>(GetDlgItemInt(this, XOffset, &ok));
    if (!ok) x = m_anchorX;
    int y = static_cast<int>(GetDlgItemInt(this, YOffset, &ok));
    if (!ok) y = m_anchorY;
    MoveFrame(std::clamp(x, 0, m_width - 1), std::clamp(y, 0, m_height - 1));
}

void CKerStructDlg::OnSizeKillFocus()
{
    BOOL okW = FALSE, okH = FALSE;
    const int w = static_cast<int>(GetDlgItemInt(this, Width, &okW));
    const int h = static_cast<int>(GetDlgItemInt(this, Height, &okH));
    // The grid keeps its old size after the message, and OnOK compares the fields with it again.
    if (!okW || !okH || w < 1 || h < 1 || w >= 10 || h >= 10) {
        ui::MessageBoxKey(this, "ids_pdexceed", MB_OK);
        return;
    }
    // Without this, merely moving the focus out of a size field would rebuild the grid and wipe
    // the entered values.
    if (w == m_width && h == m_height) return;
    m_width = w;
    m_height = h;
    BuildGrid(0);
    SetDlgItemInt(this, XOffset, static_cast<UINT>((w - 1) / 2));
    SetDlgItemInt(this, YOffset, static_cast<UINT>((h - 1) / 2));
    MoveFrame((w - 1) / 2, (h - 1) / 2);
}

void CKerStructDlg::OnFill(int value)
{
    BuildGrid(value);
    // The new cells count as unmodified themselves, so the change has to be recorded here.
    m_modified = true;
}

void CKerStructDlg::OnFillButton()
{
    CFillDialog fill(this);
    if (fill.ShowModal() == wxID_OK) OnFill(fill.m_value);
}

// Returns true when the dialog may close. The name, sizes and cells are checked first, then the
// name is looked up and the offsets and boost are read; the list changes only after all of that
// has been accepted.
bool CKerStructDlg::OnOK()
{
    const wxString name = GetDlgItemText(this, Name);
    if (name.empty()) {
        ui::MessageBoxKey(this, "ids_pdmustname", MB_OK);
        return false;
    }
    int w = 0, h = 0;
    if (!ReadInt(Width, w, 1, 9) || !ReadInt(Height, h, 1, 9)) return false;
    if (w * h == 0) {
        ui::MessageBoxKey(this, "ids_pdkernelsize", MB_OK);
        return false;
    }
    if (w != m_width || h != m_height) {
        // Sizes typed but not taken over by the grid yet.
        ui::MessageBoxKey(this, "ids_pdexceed", MB_OK);
        return false;
    }
    // An edit can show up in three places: the dialog's flag, the name field or a single cell.
    bool modified = m_modified || dynamic_cast<wxTextCtrl*>(GetDlgItem(this, Name))->IsModified();
    std::vector<int> values(m_cells.size(), 0);
    bool anyValue = false;
    for (std::size_t k = 0; k < m_cells.size(); ++k) {
        if (m_cells[k]->IsModified()) modified = true;
        long v = 0;
        wxString text = m_cells[k]->GetValue();
        text.Trim(true).Trim(false);
        // An empty cell counts as 0. Parsing into a long allows the comparison with the 32-bit
        // limits before the value is narrowed.
        if (!text.empty() && (!text.ToLong(&v) || v < INT32_MIN || v > INT32_MAX)) {
            IntMinMax(this, INT32_MIN, INT32_MAX);
            return false;
        }
        values[k] = static_cast<int>(v);
        anyValue = anyValue || v != 0;
    }
    // Zero cells are not stored, so a grid of zeros would make a kernel without points.
    if (!anyValue) {
        ui::MessageBoxKey(this, "ids_pdinputvalue", MB_OK);
        return false;
    }
    KernelList& list = m_page->CurrentList();
    // The lookup ignores case, so "blur" would replace "Blur" after the question below.
    const int found = list.Find(name.ToStdWstring());
    if (found >= 0) {
        // An unchanged kernel under its own name needs no overwrite question; the files are just
        // saved again.
        if (!modified) {
            m_page->SaveKernelFiles();
            return true;
        }
        if (ui::MessageBoxKey(this, "ids_pdoverwrite", MB_YESNO | MB_ICONINFORMATION) != IDYES) return false;
    }
    // The offsets against this kernel's frame, not a fixed 0..8.
    int ax = 0, ay = 0;
    if (!ReadInt(XOffset, ax, 0, m_width - 1) || !ReadInt(YOffset, ay, 0, m_height - 1)) return false;
    if (!ReadInt(Boost, m_boost, -255, 255)) return false;
    m_anchorX = ax;
    m_anchorY = ay;
    // Only a kernel with the same name is replaced. Editing under a new name leaves the original
    // in the list and adds the result beside it.
    if (found >= 0) {
        // The edited kernel is the found one when it kept its name: it goes now.
        if (m_kernel == list.At(static_cast<std::size_t>(found))) m_kernel = nullptr;
        list.Remove(static_cast<std::size_t>(found));
    }
    std::vector<std::int32_t> offsets, weights;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] == 0) continue;
        // Reverses the numbering of BuildGrid: in a 3 by 3 grid, cell 2 is row 0, column 2, and
        // with the anchor at (1, 1) it becomes the offset (1, 1).
        const int row = static_cast<int>(k) / m_width, column = static_cast<int>(k) % m_width;
        offsets.push_back(column - m_anchorX);
        offsets.push_back(m_anchorY - row);
        weights.push_back(values[k]);
    }
    // Kept in a variable because the record below only points to the characters; a temporary would
    // be gone before the clone is made.
    const std::wstring text = name.ToStdWstring();
    Kernel record{m_width, m_height,       m_anchorX,    m_anchorY,     static_cast<std::int32_t>(weights.size()),
                  m_boost, offsets.data(), text.c_str(), weights.data()};
    Kernel* kernel = KernelClone(&record);
    if (!kernel) {
        ShowOutOfMemoryMessage(this);
        return false;
    }
    const std::size_t at = list.InsertSorted(kernel);
    // The selection must be set before FillList, which applies it to the refilled box.
    m_page->CurrentSelection() = static_cast<int>(at);
    m_page->FillList();
    m_page->SaveKernelFiles();
    return true;
}

// ---- Fill --------------------------------------------------------------------------------

CFillDialog::CFillDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Fill Value")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(EditWithSpin(this, "Value", wxID_ANY, FillValue, FillSpin, 0, 100), 0, wxALL, 10);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_FILLDIALOG");
    SetDlgItemInt(this, FillValue, static_cast<UINT>(m_value));
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
}

bool CFillDialog::Accept()
{
    BOOL ok = FALSE;
    const int v = static_cast<int>(GetDlgItemInt(this, FillValue, &ok, TRUE));
    // The range is checked here as well, because a value typed into the field does not pass
    // through the spin button's limits. m_value changes only on success, and OnFillButton reads it
    // after the dialog closes with OK.
    if (!ok || v < 0 || v > 100) {
        IntMinMax(this, 0, 100);
        return false;
    }
    m_value = v;
    return true;
}
