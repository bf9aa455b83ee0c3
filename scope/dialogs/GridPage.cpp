/*
 * Provides the settings page for grid and reticule drawing and the dialog that manages grid
 * presets. The page loads its controls from the constructor's arguments; OnApply puts the choices
 * into the shared ViewDrawing, saves them in the profile and then tells the main window and its
 * descendants. Its preset button only sends a menu command to the main window. The dialog edits
 * its own copy of the presets, and the list control is a view of that copy: changes go to
 * m_presets first, and row numbers serve as indexes into it. Import and export move the whole list
 * through a grid file.
 */
#include "dialogs/GridPage.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/ColorButton.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/NameDlg.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"
#include "win/Profile.h"

namespace {

// Colours are stored with red in the lowest byte, so 255 is pure red. The same number marks the
// automatic entry, and pure red picked by hand therefore comes back as automatic.
constexpr std::uint32_t AutomaticRed = 255;

std::u16string ToU16(const wxString& s)
{
    std::u16string out;
    for (wchar_t c : s.ToStdWstring()) out += static_cast<char16_t>(c);
    return out;
}
wxString FromU16(const std::u16string& s)
{
    std::wstring w;
    for (char16_t c : s) w += static_cast<wchar_t>(c);
    return w;
}

// Unpacks red from the lowest byte, then green and blue, the reverse of ToRef: 0x0000FF00 is pure
// green.
wxColour FromRef(std::uint32_t ref) { return wxColour(ref & 255, (ref >> 8) & 255, (ref >> 16) & 255); }
std::uint32_t ToRef(const wxColour& c)
{
    return static_cast<std::uint32_t>(c.Red()) | (static_cast<std::uint32_t>(c.Green()) << 8) |
           (static_cast<std::uint32_t>(c.Blue()) << 16);
}

CColorButton* MakeColourButton(wxWindow* parent, int id, std::uint32_t stored)
{
    auto* button = new CColorButton(parent, id);
    button->EnableAutomaticButton(lingrel_string("ids_default"), FromRef(AutomaticRed));
    button->EnableOtherButton(lingrel_string("ids_colorbuttonother"));
    // The automatic entry is selected as such and not set as a plain red, so that StoredColour
    // later sees IsAutomatic.
    if (stored == AutomaticRed)
        button->SelectAutomatic();
    else
        button->SetColor(FromRef(stored));
    return button;
}

// A button's colour as stored: the automatic entry is its red.
std::uint32_t StoredColour(const CColorButton* button)
{
    return button->IsAutomatic() ? AutomaticRed : ToRef(button->GetColor());
}

// Walks the window tree depth first, each child before its own children. The starting window gets
// nothing, so OnApply sends to it separately.
void SendToDescendants(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        ui::Send(child, SettingsChanged{});
        SendToDescendants(child);
    }
}

} // namespace

// ---- CGridPage ----------------------------------------------------------------------------

CGridPage::CGridPage(wxWindow* parent, win::Profile& profile, bool astronomy, std::uint32_t gridColour, int gridStyle,
                     std::uint32_t reticuleColour)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_astronomy(astronomy)
{
    SetName(Title());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* gridBox = new wxStaticBoxSizer(new wxStaticBox(this, GridBox, "Grid"), wxVERTICAL);
    auto* gridRow = new wxFlexGridSizer(2, FromDIP(6), FromDIP(10));
    gridRow->Add(new wxStaticText(gridBox->GetStaticBox(), wxID_ANY, "Colour:"), 0, wxALIGN_CENTER_VERTICAL);
    m_grid = MakeColourButton(gridBox->GetStaticBox(), GridColour, gridColour);
    gridRow->Add(m_grid);
    gridRow->Add(new wxStaticText(gridBox->GetStaticBox(), wxID_ANY, "Line style:"), 0, wxALIGN_CENTER_VERTICAL);
    m_style = new wxChoice(gridBox->GetStaticBox(), LineStyle);
    // The order of the entries is the stored number: solid 0, dash 1, dot 2, dash-dot 3.
    // Reordering them would change the meaning of saved settings.
    for (const char* key : {"ids_linestylesolid", "ids_linestyledash", "ids_linestyledot", "ids_linestyledashdot"})
        m_style->Append(lingrel_string(key));
    // A stored style outside the list, say 7, selects the nearest valid entry, here 3.
    m_style->SetSelection(std::clamp(gridStyle, 0, 3));
    gridRow->Add(m_style);
    gridBox->Add(gridRow, 0, wxALL, FromDIP(8));
    sizer->Add(gridBox, 0, wxEXPAND | wxALL, FromDIP(10));

    auto* reticuleBox = new wxStaticBoxSizer(new wxStaticBox(this, ReticuleBox, "Reticule"), wxHORIZONTAL);
    reticuleBox->Add(new wxStaticText(reticuleBox->GetStaticBox(), ReticuleLabel, "Colour:"), 0,
                     wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(8));
    // Made in microscope mode too, so that m_reticule is valid for the bindings below; only its
    // box is hidden.
    m_reticule = MakeColourButton(reticuleBox->GetStaticBox(), ReticuleColour, reticuleColour);
    reticuleBox->Add(m_reticule, 0, wxALL, FromDIP(8));
    sizer->Add(reticuleBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));

    auto* presets = new wxButton(this, PresetButton, "Preset Management...");
    sizer->Add(presets, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_GRID");
    if (!m_astronomy) {
        // Microscope mode has no reticule.
        reticuleBox->GetStaticBox()->Hide();
        // Hiding the sizer item gives up the box's space as well; the Layout call below then
        // closes the gap.
        sizer->Hide(reticuleBox);
    }
    Layout();

    m_style->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { m_modified = true; });
    for (CColorButton* b : {m_grid, m_reticule})
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            m_modified = true;
            // Skipping the event lets other handlers for the click still run, the button's own
            // among them; this one only notes the change.
            e.Skip();
        });
    // The application's grid preset command.
    presets->Bind(wxEVT_BUTTON, [](wxCommandEvent&) {
        // The command goes to the main window as if chosen from its menu, and ProcessEvent handles
        // it before returning. Without a main window the click does nothing.
        wxWindow* main = reinterpret_cast<wxWindow*>(TheAppHost->MainWindow());
        if (!main) return;
        wxCommandEvent command(wxEVT_MENU, cmd::GridPresetManagement);
        command.SetEventObject(main);
        main->GetEventHandler()->ProcessEvent(command);
    });
}

wxString CGridPage::Title() const { return lingrel_string("ids_grids"); }

bool CGridPage::OnApply()
{
    // ViewDrawing and the profile are both updated before SettingsChanged goes out, so a window
    // that reads them in its handler finds the new values.
    ViewDrawing.gridColour = StoredColour(m_grid);
    // With nothing selected the choice returns -1, which is saved as 0, solid.
    ViewDrawing.gridStyle = std::max(m_style->GetSelection(), 0);
    m_profile.WriteProfileInt(L"Ruler", L"clrGrid", static_cast<int>(ViewDrawing.gridColour));
    m_profile.WriteProfileInt(L"Ruler", L"GridStyle", ViewDrawing.gridStyle);
    // In microscope mode the reticule colour is left as it was, both in ViewDrawing and in the
    // profile, because its button is hidden.
    if (m_astronomy) {
        ViewDrawing.reticuleColour = StoredColour(m_reticule);
        m_profile.WriteProfileInt(L"Ruler", L"clrReticule", static_cast<int>(ViewDrawing.reticuleColour));
    }
    if (wxWindow* main = reinterpret_cast<wxWindow*>(TheAppHost->MainWindow())) {
        ui::Send(main, SettingsChanged{});
        SendToDescendants(main);
    }
    // The page counts as unchanged again only after everything has been stored and sent.
    m_modified = false;
    return true;
}

// ---- CGridManDlg --------------------------------------------------------------------------

CGridManDlg::CGridManDlg(wxWindow* parent, const std::vector<GridPreset>& presets)
    : wxDialog(parent, wxID_ANY, "Management", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_presets(presets)
{
    // The list has no single-selection style, so several rows can be marked at once; Selected and
    // UpdateButtons allow for that.
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_list = new wxListCtrl(this, List, wxDefaultPosition, FromDIP(wxSize(320, 240)),
                            wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
    m_list->InsertColumn(0, lingrel_string("ids_index"), wxLIST_FORMAT_LEFT, FromDIP(50));
    // The name column takes what the 320 units leave after the 50 of the index column and a margin
    // of 8, which is 262, less the scroll bar.
    m_list->InsertColumn(1, lingrel_string("ids_name"), wxLIST_FORMAT_LEFT,
                         FromDIP(320 - 50 - 8) - wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y));
    sizer->Add(m_list, 1, wxEXPAND | wxALL, FromDIP(10));
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const struct {
        int id;
        const char* label;
    } labels[] = {{RenameButton, "&Rename..."}, {RemoveButton, "Re&move"},    {UpButton, "&Up"},
                  {DownButton, "&Down"},        {ImportButton, "&Import..."}, {ExportButton, "&Export..."}};
    for (const auto& b : labels) buttons->Add(new wxButton(this, b.id, b.label), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND);
    sizer->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_PGTMAN");
    // Fill ends in UpdateButtons, which looks the buttons up by id and uses them without a null
    // test, so they must exist by now.
    Fill(-1);

    // Both events are needed: marking a second row must disable the buttons, and unmarking it must
    // enable them again.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            const int row = Selected();
            if (row < 0) return;
            // The name dialog edits this copy; the preset changes only if the dialog is confirmed
            // and Rename accepts the name.
            wxString name = FromU16(m_presets[row].name);
            if (RunNameDialog(this, name, 256)) Rename(name);
        },
        RenameButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); }, RemoveButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(-1); }, UpButton);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Move(1); }, DownButton);
    auto ask = [this](bool save) -> std::filesystem::path {
        wxFileDialog dialog(this, wxEmptyString, wxEmptyString, wxEmptyString,
                            "Grid Files (*.grid)|*.grid|All Files (*.*)|*.*",
                            save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        // An empty path stands for a cancelled dialog, and both handlers below then do nothing.
        if (dialog.ShowModal() != wxID_OK) return {};
        std::filesystem::path path = dialog.GetPath().ToStdString();
        if (save && !path.has_extension()) path += ".grid";
        return path;
    };
    // `ask` is captured by value because the local is gone once the constructor returns, long
    // before a button is pressed.
    Bind(
        wxEVT_BUTTON,
        [this, ask](wxCommandEvent&) {
            const auto path = ask(false);
            if (!path.empty()) ImportFrom(path);
        },
        ImportButton);
    Bind(
        wxEVT_BUTTON,
        [this, ask](wxCommandEvent&) {
            const auto path = ask(true);
            if (!path.empty()) ExportTo(path);
        },
        ExportButton);
}

// Rebuilds the rows from m_presets, numbered from 1. Deleting the rows loses the selection, so the
// caller names the row to select; -1 or a row out of range selects none.
void CGridManDlg::Fill(int selected)
{
    m_list->DeleteAllItems();
    for (std::size_t i = 0; i < m_presets.size(); ++i) {
        const long row = m_list->InsertItem(static_cast<long>(i), wxString::Format("%u", static_cast<unsigned>(i + 1)));
        m_list->SetItem(row, 1, FromU16(m_presets[i].name));
    }
    if (selected >= 0 && selected < m_list->GetItemCount()) Select(selected);
    // Select updates the buttons too, but it is skipped when no row is chosen, and they must be
    // disabled then.
    UpdateButtons();
}

void CGridManDlg::Select(int row)
{
    // Every marked row is cleared first, each search going on from the row just found. Otherwise
    // an older mark could remain, and Selected would answer -1.
    for (long i = -1; (i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        m_list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    UpdateButtons();
}

int CGridManDlg::Selected() const
{
    // No row and several rows both give -1, so the methods that act on one preset have a single
    // case to refuse.
    if (m_list->GetSelectedItemCount() != 1) return -1;
    return static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CGridManDlg::UpdateButtons()
{
    const bool one = m_list->GetSelectedItemCount() == 1;
    FindWindow(RenameButton)->Enable(one);
    FindWindow(RemoveButton)->Enable(one);
    // Up stays enabled on the first row and Down on the last; Move ignores a step past either end.
    FindWindow(UpButton)->Enable(one && m_presets.size() >= 2);
    FindWindow(DownButton)->Enable(one && m_presets.size() >= 2);
}

void CGridManDlg::Rename(const wxString& typed)
{
    const int row = Selected();
    if (row < 0) return;
    const std::u16string name = ToU16(typed);
    // The text under ids_fset is reserved and refused like a name in use.
    bool taken = typed == wxString(lingrel_string("ids_fset"));
    for (std::size_t i = 0; i < m_presets.size() && !taken; ++i)
        taken = static_cast<int>(i) != row && m_presets[i].name == name;
    if (taken) {
        ui::MessageBoxKey(this, "ids_errsamename", MB_ICONWARNING);
        return;
    }
    m_presets[row].name = name;
    // Only this cell is rewritten; a full Fill would drop the selection.
    m_list->SetItem(row, 1, typed);
}

void CGridManDlg::Move(int step)
{
    const int row = Selected();
    const int to = row + step;
    // The test of `row` is needed beside that of `to`: with no selection, row -1 and step 1 give
    // 0, which looks like a valid target.
    if (row < 0 || to < 0 || to >= static_cast<int>(m_presets.size())) return;
    std::swap(m_presets[row], m_presets[to]);
    // Selecting the preset at its new place lets repeated clicks carry it further.
    Fill(to);
}

void CGridManDlg::RemoveSelected()
{
    const int row = Selected();
    if (row < 0) return;
    m_presets.erase(m_presets.begin() + row);
    // Nothing is selected afterwards, so a second click on Remove does not take the next preset as
    // well.
    Fill(-1);
}

bool CGridManDlg::ImportFrom(const std::filesystem::path& path)
{
    // The reader empties what it is given on failure: it reads into a scratch list.
    std::vector<GridPreset> scratch;
    const int result = ReadGridFile(path, scratch);
    if (result != 0) {
        // A result of -3 is reported as a wrong file format, other failures as a file that could
        // not be opened. The dialog's list stays as it was in both cases.
        ui::MessageBoxKey(this, result == -3 ? "ids_errfileformat" : "ids_erropenfile", MB_ICONWARNING);
        return false;
    }
    // The imported presets replace the whole list; they are not added to it.
    m_presets = std::move(scratch);
    Fill(-1);
    return true;
}

bool CGridManDlg::ExportTo(const std::filesystem::path& path)
{
    // Writes the list as edited so far in the dialog, including changes not yet confirmed with OK.
    const int result = WriteGridFile(path, m_presets);
    if (result == -2) ui::MessageBoxKey(this, "ids_erropenfile", MB_ICONWARNING);
    if (result == -1) ui::MessageBoxKey(this, "ids_errgeneric", MB_ICONWARNING);
    return result == 0;
}
