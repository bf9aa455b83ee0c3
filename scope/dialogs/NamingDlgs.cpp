#include "dialogs/NamingDlgs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppText.h"
#include "dialogs/CaptureNaming.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

using shellsettings::TrimBlanks;

wxChoice* Choice(wxWindow* owner, int id) { return dynamic_cast<wxChoice*>(GetDlgItem(owner, id)); }

std::wstring Text(wxWindow* owner, int id) { return GetDlgItemText(owner, id).ToStdWstring(); }

// "%s(YYYY)" style texts over translated words.
wxString Keyed(const char* pattern, std::initializer_list<const char*> keys)
{
    wxString text(pattern);
    for (const char* key : keys) text.Replace("%s", wxString(lingrel_string(key)), false);
    return text;
}

std::vector<wxString> SubfolderTexts(bool capture)
{
    if (!capture)
        return {lingrel_string("ids_none"), Keyed("%s(YYYYMMDD)", {"ids_date"}),
                Keyed("%s(YYYY)/%s(MM)/%s(DD)", {"ids_year", "ids_month", "ids_day"})};
    return {lingrel_string("ids_none"),
            lingrel_string("ids_target"),
            Keyed("%s(YYYYMMDD)", {"ids_date"}),
            Keyed("%s(YYYY)/%s(MM)/%s(DD)", {"ids_year", "ids_month", "ids_day"}),
            Keyed("%s/%s(YYYYMMDD)", {"ids_target", "ids_date"}),
            Keyed("%s/%s(YYYY)/%s(MM)/%s", {"ids_target", "ids_year", "ids_month", "ids_day"}),
            Keyed("%s(YYYYMMDD)/%s", {"ids_date", "ids_target"}),
            Keyed("%s(YYYY)/%s(MM)/%s(DD)/%s", {"ids_year", "ids_month", "ids_day", "ids_target"})};
}

// A base folder made absolute against the current directory and normalised; empty when it
// cannot be.
std::wstring QualifiedFolder(const std::wstring& text)
{
    std::error_code ec;
    const auto path = std::filesystem::absolute(std::filesystem::path(text), ec);
    if (ec) return std::wstring();
    std::wstring out = path.lexically_normal().wstring();
    while (out.size() > 1 && out.back() == L'/') out.pop_back();
    return out;
}

void Refuse(wxWindow* owner, int focus, const char* key)
{
    if (wxWindow* control = GetDlgItem(owner, focus)) control->SetFocus();
    ui::MessageBoxKey(owner, key, MB_ICONINFORMATION);
}

// The extension of a Graviel type entry ("tif (TIFF)"), empty when the type is unknown.
std::wstring GravielTypeExtension(const std::wstring& typeText)
{
    if (FileTypeFormat(typeText) == 0) return std::wstring();
    std::wstring ext = typeText;
    CutAtFirstBlank(ext);
    return ext;
}

// OK and Cancel at the bottom right.
void AddOkCancel(wxWindow* dialog, wxSizer* sizer)
{
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(dialog, wxID_OK, "OK"));
    buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(10));
}

} // namespace

std::vector<std::wstring> CaptureTypeList(const win::Profile& profile, bool astronomy, int captureFormat)
{
    if (captureFormat == 1) return {astronomy ? L"fit (FITS)" : L"dng (DNG)"};
    std::vector<std::wstring> types;
    FillImageTypeList(types, astronomy, profile.GetProfileInt(L"Auto", L"BMP", 0) != 0);
    return types;
}

// ---- NamingGroup ------------------------------------------------------------------------

NamingGroup::NamingGroup(wxWindow* owner, bool captureSubfolder, int counterSpin)
    : m_owner(owner), m_capture(captureSubfolder), m_counterSpin(counterSpin)
{
}

wxSizer* NamingGroup::Build(const NamingValues& values, const std::vector<std::wstring>& types,
                            const std::wstring& defaultType)
{
    wxWindow* w = m_owner;
    auto* grid = new wxFlexGridSizer(2, w->FromDIP(6), w->FromDIP(8));
    grid->AddGrowableCol(1);
    const auto row = [&](const char* label, wxWindow* control) {
        grid->Add(new wxStaticText(w, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    };
    auto* baseRow = new wxBoxSizer(wxHORIZONTAL);
    auto* base = new wxTextCtrl(w, BaseEdit, wxString(values.folder), wxDefaultPosition, w->FromDIP(wxSize(320, -1)));
    baseRow->Add(base, 1, wxEXPAND);
    auto* browse = new wxButton(w, BrowseButton, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    baseRow->Add(browse, 0, wxLEFT, w->FromDIP(4));
    grid->Add(new wxStaticText(w, wxID_ANY, "Base:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(baseRow, 1, wxEXPAND);
    auto* sub = new wxChoice(w, SubfolderList);
    for (const auto& text : SubfolderTexts(m_capture)) sub->Append(text);
    sub->SetSelection(std::clamp(values.subfolderMode, 0, static_cast<int>(sub->GetCount()) - 1));
    row("Sub:", sub);
    auto* formats = new wxChoice(w, NameFormatList);
    for (const char* pattern : {"yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS", "yyyy-mm-dd-HH-MM-SS"})
        formats->Append(pattern);
    formats->Append(lingrel_string("ids_nameformatnnnn"));
    formats->SetSelection(std::clamp(values.nameFormat, 0, 4));
    row("Name Format:", formats);
    row("File Prefix:", new wxTextCtrl(w, PrefixEdit, wxString(values.prefix)));
    auto* typeList = new wxChoice(w, TypeList);
    int selected = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        typeList->Append(wxString(types[i]));
        if (!defaultType.empty() && types[i].rfind(defaultType, 0) == 0) selected = static_cast<int>(i);
    }
    if (!types.empty()) typeList->SetSelection(selected);
    row("File type:", typeList);
    if (m_counterSpin) {
        auto* counterRow = new wxBoxSizer(wxHORIZONTAL);
        auto* box = new wxCheckBox(w, CounterBox, "The sequence begins with:");
        box->SetValue(values.counterOn);
        counterRow->Add(box, 0, wxALIGN_CENTER_VERTICAL);
        counterRow->Add(new wxTextCtrl(w, CounterEdit, wxString::Format("%u", values.counterStart), wxDefaultPosition,
                                       w->FromDIP(wxSize(90, -1))),
                        0, wxLEFT, w->FromDIP(6));
        auto* spin = new wxSpinButton(w, m_counterSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        spin->SetRange(0, 2147483647);
        spin->SetValue(static_cast<int>(std::min(values.counterStart, 2147483647u)));
        counterRow->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
        grid->AddSpacer(0);
        grid->Add(counterRow);
        spin->Bind(wxEVT_SPIN, [this, spin](wxSpinEvent&) {
            SetDlgItemInt(m_owner, CounterEdit, static_cast<UINT>(spin->GetValue()), FALSE);
        });
    }
    row("Sample:", new wxTextCtrl(w, SampleEdit, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY));

    const auto changed = [this](wxCommandEvent&) {
        if (m_changed) m_changed();
    };
    for (int id : {BaseEdit, PrefixEdit, CounterEdit}) w->Bind(wxEVT_TEXT, changed, id);
    for (int id : {SubfolderList, NameFormatList, TypeList}) w->Bind(wxEVT_CHOICE, changed, id);
    w->Bind(wxEVT_CHECKBOX, changed, CounterBox);
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxDirDialog dialog(m_owner, wxString(), GetDlgItemText(m_owner, BaseEdit), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() == wxID_OK) SetDlgItemText(m_owner, BaseEdit, dialog.GetPath());
    });
    return grid;
}

std::wstring NamingGroup::TypeText() const
{
    wxChoice* list = Choice(m_owner, TypeList);
    return list && list->GetSelection() != wxNOT_FOUND ? list->GetStringSelection().ToStdWstring() : std::wstring();
}

unsigned NamingGroup::Counter() const
{
    if (!m_counterSpin || IsDlgButtonChecked(m_owner, CounterBox) != BST_CHECKED) return 1;
    BOOL number = FALSE;
    const UINT value = GetDlgItemInt(m_owner, CounterEdit, &number, FALSE);
    return number ? value : 1;
}

bool NamingGroup::UpdateSample(const std::wstring& extension, const std::wstring& target)
{
    if (extension.empty()) return true;
    const int format = Choice(m_owner, NameFormatList)->GetSelection();
    if (format == wxNOT_FOUND) return true;
    const std::wstring prefix = TrimBlanks(Text(m_owner, PrefixEdit));
    if (!IsValidFileName(prefix)) {
        Refuse(m_owner, PrefixEdit, "ids_filenr");
        return false;
    }
    const std::wstring number = NameNumberPart(format, Counter());
    if (number.empty()) return true;
    const int mode = std::max(Choice(m_owner, SubfolderList)->GetSelection(), 0);
    std::wstring folder;
    if (m_capture)
        AppendCaptureSubfolder(TrimBlanks(Text(m_owner, BaseEdit)), mode, target, folder);
    else
        AppendDateFolder(TrimBlanks(Text(m_owner, BaseEdit)), mode, folder);
    SetDlgItemText(m_owner, SampleEdit, wxString(JoinPath(folder, prefix + number + L"." + extension)));
    return true;
}

bool NamingGroup::Check(const std::function<bool()>& ownerChecks, NamingValues& out)
{
    const std::wstring base = TrimBlanks(Text(m_owner, BaseEdit));
    if (base.empty()) {
        Refuse(m_owner, BaseEdit, "ids_emptydir");
        return false;
    }
    const std::wstring qualified = QualifiedFolder(base);
    if (qualified.empty()) {
        Refuse(m_owner, BaseEdit, "ids_invaliddir");
        return false;
    }
    if (ownerChecks && !ownerChecks()) return false;
    const std::wstring prefix = TrimBlanks(Text(m_owner, PrefixEdit));
    if (!IsValidFileName(prefix)) {
        Refuse(m_owner, PrefixEdit, "ids_filenr");
        return false;
    }
    out.folder = qualified;
    out.subfolderMode = std::max(Choice(m_owner, SubfolderList)->GetSelection(), 0);
    out.nameFormat = std::max(Choice(m_owner, NameFormatList)->GetSelection(), 0);
    out.prefix = prefix;
    out.typeText = TypeText();
    out.formatId = FileTypeFormat(out.typeText);
    CutAtFirstBlank(out.typeText);
    return true;
}

// ---- CBatchSaveDlg ----------------------------------------------------------------------

CBatchSaveDlg::CBatchSaveDlg(wxWindow* parent, win::Profile& profile, bool astronomy, const NamingValues& values,
                             const std::wstring& target)
    : wxDialog(parent, wxID_ANY, "Batch Save"), m_profile(profile), m_group(this, astronomy, CounterSpin),
      m_values(values), m_target(target)
{
    const std::vector<std::wstring> types = CaptureTypeList(profile, astronomy, 0);
    NamingValues start = values;
    start.counterStart = profile.GetProfileInt(L"Auto", L"SeqStart", 1);
    start.counterOn = profile.GetProfileInt(L"Auto", L"SeqEnable", 1) != 0;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(start, types, values.typeText), 0, wxEXPAND | wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_BATCHSAVE");
    m_group.OnChange([this] { UpdateSample(); });
    Bind(wxEVT_BUTTON, &CBatchSaveDlg::OnOK, this, wxID_OK);
    UpdateSample();
}

void CBatchSaveDlg::UpdateSample()
{
    // The counter controls count only for the counter format.
    const bool counter = Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4;
    for (int id : {static_cast<int>(NamingGroup::CounterBox), static_cast<int>(NamingGroup::CounterEdit),
                   static_cast<int>(CounterSpin)})
        EnableDlgItem(this, id, counter);
    m_group.UpdateSample(GravielTypeExtension(m_group.TypeText()), m_target);
}

void CBatchSaveDlg::OnOK(wxCommandEvent&)
{
    NamingValues out = m_values;
    if (!m_group.Check(nullptr, out)) return;
    if (out.nameFormat == 4) {
        out.counterOn = IsDlgButtonChecked(this, NamingGroup::CounterBox) == BST_CHECKED;
        if (out.counterOn) {
            out.counterStart = GetDlgItemInt(this, NamingGroup::CounterEdit, nullptr, FALSE);
            m_profile.WriteProfileInt(L"Auto", L"SeqStart", static_cast<int>(out.counterStart));
        }
        m_profile.WriteProfileInt(L"Auto", L"SeqEnable", out.counterOn ? 1 : 0);
    } else {
        out.counterOn = false;
    }
    m_profile.WriteProfileInt(L"Auto", L"Subdir", out.subfolderMode);
    m_profile.WriteProfileString(L"Auto", L"Path", out.folder.c_str());
    m_values = out;
    EndModal(wxID_OK);
}

// ---- CQuickSavePage ---------------------------------------------------------------------

CQuickSavePage::CQuickSavePage(wxWindow* parent, win::Profile& profile, const NamingValues& values, bool showRenameDlg)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_group(this, false, 0), m_values(values),
      m_showRename(showRenameDlg)
{
    SetName(lingrel_string("ids_quicksave"));
    const std::vector<std::wstring> types = CaptureTypeList(profile, false, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(values, types, values.typeText), 0, wxEXPAND | wxALL, FromDIP(10));
    auto* rename = new wxCheckBox(this, RenameBox, "Show the rename dialog");
    rename->SetValue(showRenameDlg);
    sizer->Add(rename, 0, wxLEFT | wxRIGHT, FromDIP(10));
    auto* tip = new wxStaticText(
        this, TipText,
        "1. The above settings will be applied to \"Quick Save\" menu and the corresponding button in the toolbar. "
        "When calling \"Quick Save\", images will be saved quickly according to the above settings in the specified "
        "directory.\n2. If RGB48 format is selected, the image will always be saved as a tif file because only tif "
        "file could support RGB48 format.");
    sizer->Add(tip, 0, wxEXPAND | wxALL, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_BATCHSAVE");
    tip->Wrap(FromDIP(420));
    Fit();
    UpdateSample();
    m_group.OnChange([this] {
        m_modified = true;
        UpdateSample();
    });
    rename->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_modified = true; });
}

void CQuickSavePage::UpdateSample() { m_group.UpdateSample(GravielTypeExtension(m_group.TypeText()), std::wstring()); }

bool CQuickSavePage::OnApply()
{
    NamingValues out = m_values;
    if (!m_group.Check(nullptr, out)) return false;
    m_showRename = IsDlgButtonChecked(this, RenameBox) == BST_CHECKED;
    if (!out.folder.empty()) m_profile.WriteProfileString(L"QuickSave", L"Path", out.folder.c_str());
    m_profile.WriteProfileInt(L"Auto", L"Subdir", out.subfolderMode);
    m_profile.WriteProfileInt(L"QuickSave", L"ShowRenameDlg", m_showRename ? 1 : 0);
    m_values = out;
    m_modified = false;
    return true;
}

// ---- CSequenceOptionsDlg ----------------------------------------------------------------

CSequenceOptionsDlg::CSequenceOptionsDlg(wxWindow* parent, win::Profile& profile, bool astronomy, int captureFormat,
                                         const NamingValues& values, bool saveToDisk, const std::wstring& target)
    : wxDialog(parent, wxID_ANY, "Sequence Options"), m_profile(profile), m_astronomy(astronomy),
      m_captureFormat(captureFormat), m_group(this, astronomy, CounterSpin), m_values(values), m_saveToDisk(saveToDisk),
      m_target(target)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* modes = new wxBoxSizer(wxHORIZONTAL);
    auto* window =
        new wxRadioButton(this, ShowInWindow, "Show in window", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* disk = new wxRadioButton(this, SaveToDisk, "Save to disk");
    modes->Add(window, 0, wxRIGHT, FromDIP(16));
    modes->Add(disk);
    sizer->Add(modes, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(m_group.Build(values, CaptureTypeList(profile, astronomy, captureFormat), values.typeText), 0,
               wxEXPAND | wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_AUTO");
    // Raw frames are always saved: there is no window for them to go to.
    if (m_captureFormat == 1) {
        disk->SetValue(true);
        window->Enable(false);
        disk->Enable(false);
    } else {
        (m_saveToDisk ? disk : window)->SetValue(true);
    }
    const auto mode = [this](bool toDisk) {
        if (m_captureFormat == 1) return;
        m_saveToDisk = toDisk;
        UpdateControls();
    };
    window->Bind(wxEVT_RADIOBUTTON, [mode](wxCommandEvent&) { mode(false); });
    disk->Bind(wxEVT_RADIOBUTTON, [mode](wxCommandEvent&) { mode(true); });
    m_group.OnChange([this] {
        // The naming controls answer only once the dialog is built.
        if (!m_opened) return;
        UpdateControls();
    });
    Bind(wxEVT_BUTTON, &CSequenceOptionsDlg::OnOK, this, wxID_OK);
    m_opened = true;
    UpdateControls();
}

void CSequenceOptionsDlg::UpdateControls()
{
    const bool naming = m_captureFormat == 1 || m_saveToDisk;
    for (int id : {NamingGroup::NameFormatList, NamingGroup::BaseEdit, NamingGroup::BrowseButton, NamingGroup::TypeList,
                   NamingGroup::PrefixEdit, NamingGroup::SubfolderList})
        EnableDlgItem(this, id, naming);
    const bool counter = naming && Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4;
    for (int id : {static_cast<int>(NamingGroup::CounterBox), static_cast<int>(NamingGroup::CounterEdit),
                   static_cast<int>(CounterSpin)})
        EnableDlgItem(this, id, counter);
    UpdateSample();
}

void CSequenceOptionsDlg::UpdateSample()
{
    std::wstring extension;
    if (m_captureFormat == 1) {
        extension = m_astronomy ? L"fit" : L"dng";
    } else {
        extension = GravielTypeExtension(m_group.TypeText());
        if (extension.empty() && m_astronomy) extension = L"fit";
    }
    m_group.UpdateSample(extension, m_target);
}

void CSequenceOptionsDlg::OnOK(wxCommandEvent&)
{
    const bool naming = m_captureFormat == 1 || m_saveToDisk;
    NamingValues out = m_values;
    // In "Show in window" mode the naming controls are disabled and keep what was stored:
    // only the mode and the counter are taken.
    if (naming && !m_group.Check(nullptr, out)) return;
    if (Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4) {
        out.counterOn = IsDlgButtonChecked(this, NamingGroup::CounterBox) == BST_CHECKED;
        if (out.counterOn) {
            out.counterStart = GetDlgItemInt(this, NamingGroup::CounterEdit, nullptr, FALSE);
            m_profile.WriteProfileInt(L"SequenceOptions", L"nseqstart", static_cast<int>(out.counterStart));
        }
    }
    m_profile.WriteProfileInt(L"SequenceOptions", L"bseqstart", out.counterOn ? 1 : 0);
    m_profile.WriteProfileInt(L"SequenceOptions", L"seqmode", m_saveToDisk ? 1 : 0);
    if (naming) {
        const wchar_t* section = m_astronomy ? L"Autoastro" : L"Auto";
        m_profile.WriteProfileInt(section, L"Subdir", out.subfolderMode);
        if (!out.folder.empty()) m_profile.WriteProfileString(section, L"Path", out.folder.c_str());
    }
    m_values = out;
    m_namingApplied = naming;
    EndModal(wxID_OK);
}
