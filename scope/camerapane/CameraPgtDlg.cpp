/*
 * Keeps named parameter sets in the camera and lets the user save, load, overwrite and rearrange
 * them. The side-bar list starts with the factory entry at row 0 and goes on with the camera's own
 * sets, so row s means set s - 1 when the camera is called, and -1 means the factory entry. The
 * camera is asked afresh for its set interface at each action. The manager edits a copy of the
 * records and hands the whole list back on OK; import and export work on that same copy. Name
 * clashes are found by comparing UTF-16 units.
 */
#include "camerapane/CameraPgtDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/strconv.h>

#include <cstring>

#include "app/AppHost.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NameDlg.h"
#include "ui/SkinComboBox.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

namespace {
constexpr int NameLimit = 128;

class ToolkitPgtManagerDialogs final : public PgtManagerDialogs {
public:
    // The qualified call goes past CPgtManDlg::ShowModal, which itself calls Run; a plain
    // dialog.ShowModal() would recurse without end.
    int Run(CPgtManDlg& dialog) override { return dialog.wxDialog::ShowModal(); }
    std::wstring ChooseFile(CPgtManDlg& dialog, bool save) override
    {
        const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
        wxFileDialog chooser(&dialog, wxEmptyString, wxEmptyString, wxEmptyString, PgtFileFilter, style);
        if (chooser.ShowModal() != wxID_OK) return {};
        wxString path = chooser.GetPath();
        // A saved name gets the suffix only when the text after the last '/' has no dot: "set1"
        // becomes "set1.pgt", while "set1.dat" stays as typed.
        if (save && !path.Lower().EndsWith(".pgt") && path.AfterLast('/').Find('.') == wxNOT_FOUND) path += ".pgt";
        return path.ToStdWstring();
    }
};
} // namespace

win::HostRef<PgtManagerDialogs> ThePgtManagerDialogs("PgtManagerDialogs");

void InstallPgtManagerDialogs()
{
    // Static, so the pointer handed to Set stays valid after this function returns.
    static ToolkitPgtManagerDialogs dialogs;
    ThePgtManagerDialogs.Set(&dialogs);
}

// Converts to UTF-16LE bytes and copies them unchanged into 16-bit units, so "ab" gives 4 bytes
// and 2 units. The plain copy relies on a little-endian host.
std::u16string PgtUtf16(const wxString& text)
{
    const wxCharBuffer bytes = text.mb_str(wxMBConvUTF16LE());
    std::u16string out(bytes.length() / 2, u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

wxString PgtSetName(const ParameterSet& set)
{
    // Stops at the first zero unit or after 128, so a name that fills the field without a
    // terminator is not read past its end.
    std::size_t n = 0;
    while (n < 128 && set.name[n]) ++n;
    if (n == 0) return {};
    // The length is given in bytes, hence two for each unit.
    return wxString(reinterpret_cast<const char*>(set.name), wxMBConvUTF16LE(), n * 2);
}

void SetPgtSetName(ParameterSet& set, const wxString& name)
{
    std::u16string units = PgtUtf16(name);
    if (units.size() > 127) units.resize(127);
    // Clearing the whole field first leaves no tail of a longer old name, and with the cut at 127
    // units the last unit stays zero as terminator.
    std::memset(set.name, 0, sizeof set.name);
    std::memcpy(set.name, units.data(), units.size() * 2);
}

std::u16string PgtFactoryName() { return PgtUtf16(lingrel_string("ids_fset")); }

// Takes the negative results of the camera and of the .pgt file functions as well as PgtSameName,
// which the name checks here raise themselves.
void ReportPgtError(wxWindow* parent, int result)
{
    ui::MessageBoxKey(parent, PgtErrorKey(result), MB_OK | MB_ICONWARNING);
}

CCameraPgtDlg::CCameraPgtDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    // Matches the two button columns of BuildControls: Load and Overwrite on the left, Save and
    // Management on the right.
    static const Pair layout[] = {{IDC_PGT_LIST, LAYOUT_STRETCH},
                                  {IDC_PGT_SAVE, LAYOUT_RIGHT_HALF},
                                  {IDC_PGT_LOAD, LAYOUT_LEFT_HALF},
                                  {IDC_PGT_OVERWRITE, LAYOUT_LEFT_HALF},
                                  {IDC_PGT_MANAGEMENT, LAYOUT_RIGHT_HALF}};
    AddLayoutEntries(layout);
}

void CCameraPgtDlg::BuildControls()
{
    m_list = new CVisualManagerComboBox(this, IDC_PGT_LIST, TemplatePoint(8, 4), TemplateSize(184, 24));
    new wxButton(this, IDC_PGT_LOAD, "Load", TemplatePoint(8, 32), TemplateSize(88, 24));
    new wxButton(this, IDC_PGT_SAVE, "Save...", TemplatePoint(104, 32), TemplateSize(88, 24));
    new wxButton(this, IDC_PGT_OVERWRITE, "Overwrite", TemplatePoint(8, 58), TemplateSize(88, 24));
    new wxButton(this, IDC_PGT_MANAGEMENT, "Management...", TemplatePoint(104, 58), TemplateSize(88, 24));
    m_list->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelChange(); });
    const struct {
        int id;
        void (CCameraPgtDlg::*handler)();
    } buttons[] = {{IDC_PGT_SAVE, &CCameraPgtDlg::OnSave},
                   {IDC_PGT_LOAD, &CCameraPgtDlg::OnLoad},
                   {IDC_PGT_OVERWRITE, &CCameraPgtDlg::OnOverwrite},
                   {IDC_PGT_MANAGEMENT, &CCameraPgtDlg::OnManagement}};
    // The member pointer is copied into the lambda because the local table is gone once this
    // method returns.
    for (const auto& b : buttons)
        Bind(
            wxEVT_BUTTON, [this, h = b.handler](wxCommandEvent&) { (this->*h)(); }, b.id);
    // Comes last, as it fills m_list and switches the buttons by id, so they must exist by now.
    ResetControls(0);
}

// Gives null without a native camera or when the camera has no parameter-set interface; the
// callers test for that before use.
IZarvixPgt* CCameraPgtDlg::Pgt() const
{
    IZarvix* cam = NativeCamera();
    void* pgt = nullptr;
    if (!cam || cam->QueryInterface(IID_IZarvixPgt, &pgt) != S_OK || !pgt) return nullptr;
    // The camera object is the interface: it lives as long as the camera.
    static_cast<IZarvixPgt*>(pgt)->Release();
    return static_cast<IZarvixPgt*>(pgt);
}

// Gives -1 both before the list is built and when no row is chosen, so one test covers both.
int CCameraPgtDlg::Selection() const { return m_list ? m_list->GetSelection() : -1; }

// Greys everything but Save first; FillSetList then enables again what the session allows. The
// other way round would undo its work.
void CCameraPgtDlg::ResetControls(int selection)
{
    EnableDlgItem(this, IDC_PGT_SAVE, *m_camera && *m_sessionKind == SessionKindCamera);
    for (int id : {IDC_PGT_LOAD, IDC_PGT_MANAGEMENT, IDC_PGT_OVERWRITE, IDC_PGT_LIST}) EnableDlgItem(this, id, FALSE);
    FillSetList(selection);
}

void CCameraPgtDlg::FillSetList(int selection)
{
    if (!m_list) return;
    m_list->Clear();
    if (!*m_camera || *m_sessionKind != SessionKindCamera) return;
    m_list->Enable();
    m_list->Append(lingrel_string("ids_fset"));
    if (IZarvixPgt* pgt = Pgt()) {
        EnableDlgItem(this, IDC_PGT_MANAGEMENT, TRUE);
        const int n = pgt->get_PgtCount();
        for (int k = 0; k < n; ++k) {
            // A zeroed record for each call, and a row even if the call fails: set k must stay at
            // row k + 1, or Load and Overwrite would address the wrong set.
            ParameterSet set{};
            pgt->get_PgtItem(k, &set);
            set.name[127] = 0;
            m_list->Append(PgtSetName(set));
        }
        if (n <= 0) EnableDlgItem(this, IDC_PGT_OVERWRITE, FALSE);
    }
    const int count = static_cast<int>(m_list->GetCount());
    // A row that is out of range falls back to the factory entry: with two sets there are rows 0
    // to 2, so a request for 3 selects 0.
    m_list->SetSelection(selection >= 0 && selection < count ? selection : 0);
    // Selecting by code raises no choice event, so the buttons are brought in line by hand.
    OnSelChange();
}

// Overwrite needs one of the camera's own sets. Loading such a set is allowed in any state, but
// the factory entry only with TriggerState at 0 and none of the bits 0x1, 0x4, 0x8 and 0x10 set.
void CCameraPgtDlg::OnSelChange()
{
    const int s = Selection();
    EnableDlgItem(this, IDC_PGT_OVERWRITE, s > 0);
    bool load = s > 0;
    if (s == 0) load = TriggerState == 0 && (*m_cameraState & 0x1D) == 0;
    EnableDlgItem(this, IDC_PGT_LOAD, load);
}

// Looks again at Load only while the factory row is selected, since the button does not depend on
// the camera state for the other rows. If recording sets bit 0x1, the change passes the first mask
// and Load goes grey.
void CCameraPgtDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (*m_sessionKind != SessionKindCamera || (bits & 0xE9F) == 0) return;
    const bool idle = TriggerState == 0 && (*m_cameraState & 0xE1D) == 0;
    if (Selection() == 0) EnableDlgItem(this, IDC_PGT_LOAD, idle);
}

void CCameraPgtDlg::OnSave()
{
    IZarvixPgt* pgt = Pgt();
    if (!pgt) return;
    wxString name;
    if (!RunNameDialog(this, name, NameLimit)) return;
    const std::u16string wanted = PgtUtf16(name);
    // The factory text counts as taken too, because it stands in the same list and two equal rows
    // could not be told apart.
    bool clash = wanted == PgtFactoryName();
    const int n = pgt->get_PgtCount();
    for (int k = 0; k < n && !clash; ++k) {
        ParameterSet set{};
        pgt->get_PgtItem(k, &set);
        set.name[127] = 0;
        clash = PgtNameEquals(set.name, wanted.c_str());
    }
    if (clash) {
        ReportPgtError(this, PgtSameName);
        return;
    }
    const int r = pgt->PgtSave(name.utf8_str());
    if (r < 0) {
        ReportPgtError(this, r);
        return;
    }
    // Refills the list to show the new set and keeps the row number that was selected before.
    ResetControls(Selection());
}

void CCameraPgtDlg::OnLoad()
{
    IZarvixPgt* pgt = Pgt();
    const int s = Selection();
    if (!pgt || s < 0) return;
    // Row 0 passes -1 for the factory entry and row 3 passes 2 for the third set.
    const int r = pgt->PgtLoad(s - 1);
    if (r < 0) {
        ReportPgtError(this, r);
        return;
    }
    // The camera's settings have changed underneath the pane, so the shown groups are told, with
    // true only for the factory entry.
    if (Pane())
        for (CCameraBaseDlg* group : Pane()->ShownGroups()) group->ApplyDefaults(s == 0);
    // What follows puts the live view back to its defaults, which a named set does not ask for.
    if (s != 0) return;
    auto* frame = dynamic_cast<CScopeFrame*>(TheAppHost->ActiveCameraFrame());
    if (!frame || !frame->CameraObject() || frame->SessionKind() != SessionKindCamera) return;
    CScopeView* view = frame->View();
    if (view) view->Live().ResetCameraOverlays();
    LiveGeometry.rotation = 0;
    LiveGeometry.binning = 1;
    LiveGeometry.roiActive = 0;
    LiveGeometry.roiX = LiveGeometry.roiY = LiveGeometry.roiWidth = LiveGeometry.roiHeight = 0;
    // Done after the geometry is back to no rotation, binning 1 and no ROI, so the overlays are
    // read and the view is laid out against the new values.
    if (view) {
        view->CameraAreas().ReadCameraOverlays();
        view->Live().RelayoutLive();
    }
    frame->UpdateLiveScale();
}

void CCameraPgtDlg::OnOverwrite()
{
    IZarvixPgt* pgt = Pgt();
    const int s = Selection();
    // Excludes the factory row as well as an empty selection, so the index s - 1 is at least 0.
    if (!pgt || s <= 0) return;
    const int r = pgt->PgtOverwrite(s - 1);
    if (r < 0) ReportPgtError(this, r);
}

void CCameraPgtDlg::OnManagement()
{
    IZarvixPgt* pgt = Pgt();
    if (!pgt) return;
    char name[33] = {};
    pgt->get_PgtName(name);
    const std::u16string ownerUnits = PgtUtf16(wxString::FromUTF8(name));
    char16_t owner[32] = {};
    // Copies at most 31 units, so the last of the 32 stays zero; a name of 32 units loses its
    // final one.
    std::memcpy(owner, ownerUnits.data(), std::min<std::size_t>(ownerUnits.size(), 31) * 2);
    std::vector<ParameterSet> sets;
    const int n = pgt->get_PgtCount();
    for (int k = 0; k < n; ++k) {
        ParameterSet set{};
        pgt->get_PgtItem(k, &set);
        set.name[127] = 0;
        sets.push_back(set);
    }
    CPgtManDlg dialog(this, pgt, owner, std::move(sets));
    // After OK the sets may have been removed or reordered, so the old row number means nothing
    // and the list starts again at the factory entry.
    if (dialog.ShowModal() == wxID_OK) FillSetList(0);
}

CPgtManDlg::CPgtManDlg(wxWindow* parent, IZarvixPgt* pgt, const char16_t owner[32], std::vector<ParameterSet> sets)
    : wxDialog(parent, 1254, "Management", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_pgt(pgt), m_sets(std::move(sets))
{
    std::memcpy(m_owner, owner, sizeof m_owner);
    m_list = new wxListCtrl(this, IDC_PGTMAN_LIST, wxDefaultPosition, FromDIP(wxSize(280, 220)),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    auto* commands = new wxBoxSizer(wxVERTICAL);
    const struct {
        int id;
        const char* text;
        void (CPgtManDlg::*handler)();
    } buttons[] = {{IDC_PGTMAN_RENAME, "Rename...", &CPgtManDlg::OnRename},
                   {IDC_PGTMAN_REMOVE, "Remove", &CPgtManDlg::OnRemove},
                   {IDC_PGTMAN_UP, "Up", &CPgtManDlg::OnUp},
                   {IDC_PGTMAN_DOWN, "Down", &CPgtManDlg::OnDown},
                   {IDC_PGTMAN_IMPORT, "Import...", &CPgtManDlg::OnImport},
                   {IDC_PGTMAN_EXPORT, "Export...", &CPgtManDlg::OnExport}};
    for (const auto& b : buttons) {
        commands->Add(new wxButton(this, b.id, b.text), 0, wxBOTTOM | wxEXPAND, FromDIP(4));
        Bind(
            wxEVT_BUTTON, [this, h = b.handler](wxCommandEvent&) { (this->*h)(); }, b.id);
    }
    commands->AddStretchSpacer();
    commands->Add(new wxButton(this, wxID_OK, "OK"), 0, wxBOTTOM | wxEXPAND, FromDIP(4));
    commands->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxEXPAND);
    // This handler does not skip the event, so the dialog's own OK handling does not run and OnOK
    // has to end the dialog itself. Cancel is left to the toolkit.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    // The list follows every edge; the commands keep to the right.
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_list, 1, wxALL | wxEXPAND, FromDIP(8));
    sizer->Add(commands, 0, wxTOP | wxBOTTOM | wxRIGHT | wxEXPAND, FromDIP(8));
    SetSizerAndFit(sizer);
    // The fitted size becomes the minimum: the dialog can grow but not shrink below its controls.
    SetMinSize(GetSize());
    lingrel_dialog(this, "IDD_PGTMAN");
    const int indexWidth = FromDIP(50);
    m_list->InsertColumn(0, lingrel_string("ids_index"), wxLIST_FORMAT_LEFT, indexWidth);
    // The name column takes what the index column, a scroll bar and 8 pixels leave: 280 - 50 - 17
    // - 8 gives 205. It is kept at least as wide as the index column.
    const int nameWidth = m_list->GetClientSize().x - indexWidth - wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y) - 8;
    m_list->InsertColumn(1, lingrel_string("ids_name"), wxLIST_FORMAT_LEFT, std::max(nameWidth, indexWidth));
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnItemChanged(); });
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnItemChanged(); });
    FillList(-1);
}

int CPgtManDlg::ShowModal() { return ThePgtManagerDialogs->Run(*this); }

// Rebuilds the rows from m_sets, so row i is record i and the shown numbers run from 1 again after
// a move or removal. A selection of -1 leaves no row chosen.
void CPgtManDlg::FillList(int selection)
{
    m_list->DeleteAllItems();
    for (std::size_t i = 0; i < m_sets.size(); ++i) {
        const long row = m_list->InsertItem(static_cast<long>(i), wxString::Format("%u", unsigned(i + 1)));
        m_list->SetItem(row, 1, PgtSetName(m_sets[i]));
    }
    if (selection >= 0 && selection < m_list->GetItemCount())
        m_list->SetItemState(selection, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // Called directly because with no row to select there may be no event to update the buttons.
    OnItemChanged();
}

int CPgtManDlg::SingleSelection() const
{
    if (m_list->GetSelectedItemCount() != 1) return -1;
    return static_cast<int>(m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

void CPgtManDlg::OnItemChanged()
{
    const bool one = m_list->GetSelectedItemCount() == 1;
    EnableDlgItem(this, IDC_PGTMAN_RENAME, one);
    EnableDlgItem(this, IDC_PGTMAN_REMOVE, one);
    // Up and Down do not look at which row is selected; at the ends of the list OnUp and OnDown
    // simply return.
    EnableDlgItem(this, IDC_PGTMAN_UP, one && m_sets.size() > 1);
    EnableDlgItem(this, IDC_PGTMAN_DOWN, one && m_sets.size() > 1);
}

void CPgtManDlg::OnRename()
{
    const int i = SingleSelection();
    if (i < 0 || i >= static_cast<int>(m_sets.size())) return;
    wxString name = PgtSetName(m_sets[i]);
    if (!RunNameDialog(this, name, NameLimit)) return;
    // Works on a copy, so a clash leaves the record as it was. The check runs on the name after
    // its cut to 127 units, which catches long texts that differ only beyond that.
    ParameterSet renamed = m_sets[i];
    SetPgtSetName(renamed, name);
    bool clash = PgtNameEquals(renamed.name, PgtFactoryName().c_str());
    // Row i is left out, so a set may keep its own name.
    for (std::size_t k = 0; k < m_sets.size() && !clash; ++k)
        clash = static_cast<int>(k) != i && PgtNameEquals(renamed.name, m_sets[k].name);
    if (clash) {
        ReportPgtError(this, PgtSameName);
        return;
    }
    m_sets[i] = renamed;
    m_list->SetItem(i, 1, PgtSetName(renamed));
}

void CPgtManDlg::OnRemove()
{
    const int i = SingleSelection();
    if (i < 0 || i >= static_cast<int>(m_sets.size())) return;
    m_sets.erase(m_sets.begin() + i);
    FillList(-1);
}

void CPgtManDlg::OnUp()
{
    const int i = SingleSelection();
    if (i <= 0 || i >= static_cast<int>(m_sets.size())) return;
    std::swap(m_sets[i], m_sets[i - 1]);
    // The selection follows the moved set, so repeated clicks carry it on: C in A, B, C goes from
    // row 2 to row 1.
    FillList(i - 1);
}

void CPgtManDlg::OnDown()
{
    const int i = SingleSelection();
    if (i < 0 || i + 1 >= static_cast<int>(m_sets.size())) return;
    std::swap(m_sets[i], m_sets[i + 1]);
    FillList(i + 1);
}

std::wstring CPgtManDlg::ChooseFile(bool save) { return ThePgtManagerDialogs->ChooseFile(*this, save); }

void CPgtManDlg::OnImport()
{
    const std::wstring path = ChooseFile(false);
    if (path.empty()) return;
    // The reader is given m_sets itself, so what it changes reaches the camera only through OnOK.
    const int r = ReadPgtFile(path, m_owner, PgtFactoryName(), m_sets);
    if (r < 0) {
        ReportPgtError(this, r);
        return;
    }
    FillList(-1);
}

void CPgtManDlg::OnExport()
{
    const std::wstring path = ChooseFile(true);
    if (path.empty()) return;
    // Writes the working copy, including edits not yet confirmed with OK.
    const int r = WritePgtFile(path, m_owner, m_sets);
    if (r < 0) ReportPgtError(this, r);
}

void CPgtManDlg::OnOK()
{
    // Hands over the complete list in one call; with all sets removed it passes null and a count
    // of 0.
    if (m_pgt) m_pgt->PgtPutAll(m_sets.empty() ? nullptr : m_sets.data(), static_cast<unsigned>(m_sets.size()));
    // EndModal is valid only inside a modal loop; a manager driven without one just records the
    // result.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
}
