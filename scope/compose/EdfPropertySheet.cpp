/*
 * Runs the EDF wizard and leaves its result in the fields of CEdfPropertySheet, which the pages
 * share through m_edf. The method page decides the path: methods 0 and 1 lead to the gain sliders
 * and then to the alignment page, while method 2 leads to the reference page and finishes there.
 * Constructors load most saved settings into the sheet, OnInitDialog builds the controls, and
 * OnKillActive or OnWizardFinish copies the controls back and saves them. For kind 1, AddImages
 * must run before the image page is initialised, because its list is filled just once, there.
 */
#include "compose/EdfPropertySheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

// The arrays down to kPydMethod1Defaults share one index, that of the slider row, so reordering
// one means reordering them all, along with the labels in OnInitDialog.
constexpr int kPydSliders[3] = {1421, 1423, 1425};
// Control ids are unique only within a page: 1141 is the description on the method page, a gain
// value here and the angle text on the alignment page. Look them up through the page, not the
// sheet.
constexpr int kPydTexts[3] = {1141, 1177, 1182};
// The stored names differ from the labels: row 0 is shown as "Detail Clarity:" but saved as
// Brightness0 or Brightness1. Renaming a key would lose the user's saved values.
constexpr const wchar_t* kPydKeys[3] = {L"Brightness", L"Foreground", L"Background"};
constexpr int kPydDefaults[3] = {107, 125, 93};
constexpr int kPydMethod1Defaults[3] = {110, 150, 90};
// Indexed by alignMode. The ids do not ascend: 1207 is mode 1 and 1206 is mode 2.
constexpr int kAlignRadios[3] = {1197, 1207, 1206};

// Does no range check, so callers clamp or test what the profile holds before using it as an index
// or a slider position.
int ReadInt(const win::Profile& profile, const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(profile.GetProfileInt(section, key, fallback));
}

// Gives null if the id is absent or not a slider. Callers dereference the result directly, so it
// may be used only after OnInitDialog has created the controls.
wxSlider* SliderOf(wxWindow* page, int id) { return dynamic_cast<wxSlider*>(GetDlgItem(page, id)); }

wxString Text(const char* key) { return wxString(lingrel_string(key)); }

// Takes tenths of a degree: 55 is shown as 5.5 followed by the translated degree sign.
wxString AngleText(int angle) { return wxString::Format("%.1f%s", angle / 10.0, Text("ids_anglesym1")); }

} // namespace

// Two linear scales meet at position 101, giving small angles finer control. Positions 1 to 101
// cover 0.1 to 1.0 degrees and 101 to 201 cover 1.0 to 10.0: 1 gives 100/100 = 1, 101 gives
// 1000/100 = 10, and 201 gives 1000/10 = 100.
int EdfAngleOfPosition(int position) { return position <= 101 ? (9 * position + 91) / 100 : (9 * position - 809) / 10; }

// Uses the same two scales, solved for the position: angle 1 gives 9/9 = 1, 10 gives 909/9 = 101,
// and 100 gives 1809/9 = 201. The division truncates.
int EdfPositionOfAngle(int angle) { return angle <= 10 ? (100 * angle - 91) / 9 : (10 * angle + 809) / 9; }

// ---- pages ----

CEdfPage::CEdfPage(CEdfPropertySheet& sheet, int templateId, const char* titleKey, const char* dialogKey)
    : CWizardPage(templateId, Text(titleKey)), m_edf(sheet), m_dialogKey(dialogKey)
{
}

// A descriptionId of 0 means the page has no description, and descriptionKey is then not read. The
// text is wrapped narrower in the wide layout because it shares the width with the controls.
void CEdfPage::Arrange(wxSizer* controls, int descriptionId, const char* descriptionKey)
{
    const int gap = FromDIP(8);
    auto* sizer = new wxBoxSizer(m_edf.Wide() ? wxHORIZONTAL : wxVERTICAL);
    if (descriptionId) {
        auto* description = new wxStaticText(this, descriptionId, Text(descriptionKey));
        description->Wrap(FromDIP(m_edf.Wide() ? 220 : 340));
        if (m_edf.Wide()) {
            sizer->Add(controls, 1, wxALL | wxEXPAND, gap);
            sizer->Add(description, 0, wxALL, gap);
        } else {
            sizer->Add(description, 0, wxALL, gap);
            sizer->Add(controls, 1, wxALL | wxEXPAND, gap);
        }
    } else {
        sizer->Add(controls, 1, wxALL | wxEXPAND, gap);
    }
    SetSizer(sizer);
}

// Pages call this after creating their controls, so that the dialog's texts are applied to
// controls that exist.
void CEdfPage::Translate() { lingrel_dialog(this, m_dialogKey); }

CEDFSelectPage::CEDFSelectPage(CEdfPropertySheet& sheet)
    : CEdfPage(sheet, CEdfPropertySheet::kSelectTemplate, "ids_edfself", "IDD_EDF_SELECT")
{
}

void CEDFSelectPage::OnInitDialog()
{
    auto* grid = new wxFlexGridSizer(2, 3, FromDIP(4), FromDIP(8));
    const wxSize listSize(FromDIP(200), FromDIP(180));
    m_open = new wxListBox(this, 1244, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED);
    m_chosen = new wxListBox(this, 1239, wxDefaultPosition, listSize, 0, nullptr, wxLB_EXTENDED);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    for (auto [id, label] :
         {std::pair{1249, "Add>>"}, std::pair{1253, "Add all"}, std::pair{1256, "Delete"}, std::pair{1259, "Clear"}})
        buttons->Add(new wxButton(this, id, label), 0, wxBOTTOM | wxEXPAND, FromDIP(4));
    grid->Add(new wxStaticText(this, wxID_STATIC, "Open:"));
    // The grid fills row by row, so this empty cell keeps "Selected:" above the third column
    // instead of above the buttons.
    grid->AddSpacer(0);
    grid->Add(new wxStaticText(this, wxID_STATIC, "Selected:"));
    grid->Add(m_open, 1, wxEXPAND);
    grid->Add(buttons, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_chosen, 1, wxEXPAND);
    Arrange(grid, 0, nullptr);
    Translate();
    // Row i of this list must stay open[i], since Add() uses the row number as an index. The list
    // box is therefore created without sorting.
    for (const Entry& e : open) m_open->Append(e.name);
    chosen.clear();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Add(false); }, 1249);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Add(true); }, 1253);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, 1256);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); }, 1259);
    m_open->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    m_chosen->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    UpdateButtons();
}

void CEDFSelectPage::UpdateButtons()
{
    wxArrayInt rows;
    EnableDlgItem(this, 1249, m_open->GetSelections(rows) > 0);
    EnableDlgItem(this, 1253, m_open->GetCount() > 0);
    EnableDlgItem(this, 1256, m_chosen->GetSelections(rows) > 0);
    EnableDlgItem(this, 1259, m_chosen->GetCount() > 0);
    // Changes the wizard buttons only while this page is the active one, as the sheet's other
    // pages set their own. Next needs at least two chosen images.
    if (Sheet() && Sheet()->GetActivePage() == this) SetWizardButtons(chosen.size() >= 2 ? PSWIZB_NEXT : 0);
}

// The first chosen image sets the size for all later ones. A row of another size ends the whole
// run, but rows added before it stay: with sizes 800x600, 800x600, 640x480, 800x600 and nothing
// chosen yet, "Add all" keeps the first two and never reaches the fourth.
void CEDFSelectPage::Add(bool all)
{
    std::vector<int> rows;
    if (all) {
        for (unsigned i = 0; i < m_open->GetCount(); ++i) rows.push_back(static_cast<int>(i));
    } else {
        wxArrayInt selected;
        m_open->GetSelections(selected);
        rows.assign(selected.begin(), selected.end());
        // Ascending order makes the chosen images follow the order of the open list, whatever
        // order the selection is reported in.
        std::sort(rows.begin(), rows.end());
    }
    for (int row : rows) {
        const Entry& e = open[static_cast<std::size_t>(row)];
        if (!chosen.empty()) {
            ConstPackedDib reference = chosen.front().image;
            ConstPackedDib image = e.image;
            if (!image || !reference || image->biWidth != reference->biWidth ||
                image->biHeight != reference->biHeight) {
                m_open->DeselectAll();
                UpdateButtons();
                // The translation is a format: one with other conversions is not used.
                const std::wstring format =
                    CheckedFormatString("ids_imagesizenotsame", L"s", L"The images do not have the same size:\n%s");
                ui::MessageBox(this, wxString::Format(wxString(format), wxString(e.name)), wxString(),
                               all ? MB_OK : MB_OK | MB_ICONINFORMATION);
                return;
            }
            // Duplicates are recognised by the image pointer, not the name, so two windows with
            // the same title can both be chosen. A duplicate is skipped silently and the run goes
            // on.
            const bool already =
                std::any_of(chosen.begin(), chosen.end(), [&](const Entry& c) { return c.image == e.image; });
            if (already) continue;
        }
        // The vector and the list box grow together, because Delete() uses one row number for
        // both.
        chosen.push_back(e);
        m_chosen->Append(e.name);
    }
    m_open->DeselectAll();
    UpdateButtons();
}

void CEDFSelectPage::Delete()
{
    wxArrayInt selected;
    m_chosen->GetSelections(selected);
    std::vector<int> rows(selected.begin(), selected.end());
    // Deletes from the highest row down so that the remaining row numbers stay valid. With rows 1
    // and 3 selected, removing 1 first would move the old row 3 to 2.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        m_chosen->Delete(static_cast<unsigned>(row));
        chosen.erase(chosen.begin() + row);
    }
    UpdateButtons();
}

void CEDFSelectPage::Clear()
{
    chosen.clear();
    m_chosen->Clear();
    UpdateButtons();
}

bool CEDFSelectPage::OnSetActive()
{
    UpdateButtons();
    return true;
}

bool CEDFSelectPage::OnKillActive()
{
    // Returns false with fewer than two images and leaves frames as it was.
    if (chosen.size() < 2) return false;
    // Rebuilt on each successful exit, so going back and forth does not add the same images twice.
    m_edf.frames.clear();
    for (const Entry& e : chosen) m_edf.frames.push_back(e.image);
    return true;
}

CEdfMethodPage::CEdfMethodPage(CEdfPropertySheet& sheet)
    : CEdfPage(sheet, sheet.MethodTemplate(), "ids_edfmethod", "IDD_EDF_METHOD")
{
    // Clamped because the value is later used as the row of the choice control and to pick the
    // next page.
    m_edf.method = std::clamp(ReadInt(m_edf.profile, L"Edf", L"Method", 0), 0, 2);
}

void CEdfMethodPage::OnInitDialog()
{
    auto* controls = new wxBoxSizer(wxVERTICAL);
    wxArrayString methods;
    // The order fixes the method numbers: the row of each entry is the value saved and compared
    // elsewhere, with ids_edff as method 2.
    for (const char* key : {"ids_edfc", "ids_edfw", "ids_edff"}) methods.Add(Text(key));
    auto* combo = new wxChoice(this, 1143, wxDefaultPosition, wxDefaultSize, methods);
    combo->SetSelection(m_edf.method);
    controls->Add(combo, 0, wxEXPAND);
    Arrange(controls, 1141, "ids_edfmdesc");
    Translate();
}

bool CEdfMethodPage::OnSetActive()
{
    // Back is offered only for kind 1, the one kind with an image page before this one.
    SetWizardButtons(m_edf.kind == 1 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_NEXT);
    return true;
}

int CEdfMethodPage::OnWizardNext()
{
    // Reads the control itself, so the branch below does not depend on OnKillActive having run.
    // The clamp turns "no selection" (-1) into method 0.
    m_edf.method = std::clamp(dynamic_cast<wxChoice*>(GetDlgItem(this, 1143))->GetSelection(), 0, 2);
    return m_edf.method == 2 ? m_edf.FmTemplate() : m_edf.PydTemplate();
}

// Without an image page there is no template to return to, and -1 is returned instead.
int CEdfMethodPage::OnWizardBack() { return m_edf.kind == 1 ? CEdfPropertySheet::kSelectTemplate : -1; }

bool CEdfMethodPage::OnKillActive()
{
    m_edf.method = std::clamp(dynamic_cast<wxChoice*>(GetDlgItem(this, 1143))->GetSelection(), 0, 2);
    m_edf.profile.WriteProfileInt(L"Edf", L"Method", m_edf.method);
    return true;
}

CEdfPydPage::CEdfPydPage(CEdfPropertySheet& sheet) : CEdfPage(sheet, sheet.PydTemplate(), "ids_options", "IDD_EDF_PYD")
{
}

void CEdfPydPage::OnInitDialog()
{
    auto* grid = new wxFlexGridSizer(3, FromDIP(4), FromDIP(8));
    grid->AddGrowableCol(1);
    const char* labels[3] = {"Detail Clarity:", "Total Brightness:", "Background Brightness:"};
    for (int i = 0; i < 3; ++i) {
        grid->Add(new wxStaticText(this, wxID_STATIC, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
        auto* slider = new wxSlider(this, kPydSliders[i], 100, 10, 240, wxDefaultPosition, wxSize(FromDIP(160), -1));
        grid->Add(slider, 1, wxEXPAND);
        // The fixed width and wxST_NO_AUTORESIZE keep the row from shifting as the number changes
        // between two and three digits.
        grid->Add(new wxStaticText(this, kPydTexts[i], "240", wxDefaultPosition, wxSize(FromDIP(32), -1),
                                   wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
                  0, wxALIGN_CENTER_VERTICAL);
        // Updates only the number beside the slider; the sheet and the profile change in
        // OnKillActive.
        slider->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent& e) { SetDlgItemInt(this, kPydTexts[i], e.GetInt()); });
    }
    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(grid, 0, wxEXPAND);
    controls->Add(new wxButton(this, 1092, "Defaults"), 0, wxTOP | wxALIGN_RIGHT, FromDIP(8));
    Arrange(controls, 1145, "ids_edfpdesc");
    Translate();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Defaults(); }, 1092);
}

void CEdfPydPage::Show(int slider, int value)
{
    SliderOf(this, kPydSliders[slider])->SetValue(value);
    SetDlgItemInt(this, kPydTexts[slider], static_cast<UINT>(value));
}

bool CEdfPydPage::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // Loads the gains when the method differs from the one last shown. m_shownMethod starts at -1,
    // so the first visit always loads; returning with the same method leaves the sliders alone.
    if (m_edf.method != m_shownMethod) {
        m_shownMethod = m_edf.method;
        // Each method keeps its own set of gains, such as Foreground0 and Foreground1. Method 2
        // does not lead to this page, so two suffixes are enough.
        const wchar_t* suffix = m_edf.method == 0 ? L"0" : L"1";
        for (int i = 0; i < 3; ++i) {
            const std::wstring key = std::wstring(kPydKeys[i]) + suffix;
            Show(i, std::clamp(ReadInt(m_edf.profile, L"EdfPyd", key.c_str(), kPydDefaults[i]), 10, 240));
        }
    }
    return true;
}

void CEdfPydPage::Defaults()
{
    // Moves the sliders only. Method 0 gets 107, 125, 93 and method 1 gets 110, 150, 90, and they
    // are saved when the page is left.
    for (int i = 0; i < 3; ++i) Show(i, m_edf.method == 0 ? kPydDefaults[i] : kPydMethod1Defaults[i]);
}

bool CEdfPydPage::OnKillActive()
{
    const wchar_t* suffix = m_edf.method == 0 ? L"0" : L"1";
    // The field order follows the slider rows. p0 also serves the reference page, where it holds
    // the state of the check box.
    std::int32_t* fields[3] = {&m_edf.params.p0, &m_edf.params.p1, &m_edf.params.p2};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = std::clamp(SliderOf(this, kPydSliders[i])->GetValue(), 10, 240);
        const std::wstring key = std::wstring(kPydKeys[i]) + suffix;
        m_edf.profile.WriteProfileInt(L"EdfPyd", key.c_str(), *fields[i]);
    }
    return true;
}

int CEdfPydPage::OnWizardNext() { return m_edf.AlignTemplate(); }

int CEdfPydPage::OnWizardBack() { return m_edf.MethodTemplate(); }

CEdfAlignPage::CEdfAlignPage(CEdfPropertySheet& sheet)
    : CEdfPage(sheet, sheet.AlignTemplate(), "ids_edfaa", "IDD_EDF_ALIGN")
{
    m_edf.alignMode = std::clamp(ReadInt(m_edf.profile, L"EdfAlign", L"AutoAlign", 0), 0, 2);
    const int position = ReadInt(m_edf.profile, L"EdfAlign", L"MaxAngleP", 101);
    // The profile holds a slider position, not an angle. Position 151 gives (1359 - 809) / 10 =
    // 55, or 5.5 degrees; a position outside 1 to 201 falls back to 10, or 1.0 degree.
    int angle = position >= 1 && position <= 201 ? EdfAngleOfPosition(position) : 10;
    if (angle < 1 || angle > 100) angle = 10;
    m_edf.params.p5 = angle;
}

void CEdfAlignPage::OnInitDialog()
{
    auto* controls = new wxBoxSizer(wxVERTICAL);
    const char* labels[3] = {"None", "Shift + Scale", "Shift + Scale + Rotate"};
    for (int i = 0; i < 3; ++i) {
        // Only the first button carries wxRB_GROUP, which puts all three into one exclusive group.
        auto* radio = new wxRadioButton(this, kAlignRadios[i], labels[i], wxDefaultPosition, wxDefaultSize,
                                        i == 0 ? wxRB_GROUP : 0);
        controls->Add(radio, 0, wxBOTTOM, FromDIP(4));
        radio->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
            m_edf.alignMode = i;
            Enable();
        });
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, 1177, "Maximum Angle:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    auto* slider = new wxSlider(this, 1421, 101, 1, 201, wxDefaultPosition, wxSize(FromDIP(150), -1));
    row->Add(slider, 1, wxEXPAND);
    row->Add(new wxStaticText(this, 1141, "10.0" + Text("ids_anglesym1"), wxDefaultPosition, wxSize(FromDIP(44), -1),
                              wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
             0, wxALIGN_CENTER_VERTICAL);
    controls->Add(row, 0, wxEXPAND | wxTOP, FromDIP(6));
    Arrange(controls, 1145, "ids_edfadesc");
    Translate();
    // The text is set separately because moving a wxSlider with SetValue() sends no slider event.
    ShowAngle(m_edf.params.p5);
    slider->SetValue(EdfPositionOfAngle(m_edf.params.p5));
    CheckDlgButton(this, kAlignRadios[m_edf.alignMode], BST_CHECKED);
    Enable();
    slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) {
        if (m_edf.alignMode == 2) ShowAngle(EdfAngleOfPosition(e.GetInt()));
    });
}

void CEdfAlignPage::ShowAngle(int angle) { SetDlgItemText(this, 1141, AngleText(angle)); }

void CEdfAlignPage::Enable()
{
    // The slider, its value and its caption matter only in mode 2, the one with rotation.
    for (int id : {1421, 1141, 1177}) EnableDlgItem(this, id, m_edf.alignMode == 2);
}

bool CEdfAlignPage::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return true;
}

int CEdfAlignPage::OnWizardBack() { return m_edf.PydTemplate(); }

bool CEdfAlignPage::OnWizardFinish()
{
    m_edf.alignMode = IsDlgButtonChecked(this, 1207) ? 1 : IsDlgButtonChecked(this, 1206) ? 2 : 0;
    m_edf.profile.WriteProfileInt(L"EdfAlign", L"AutoAlign", m_edf.alignMode);
    // In the other modes p5 and the saved position keep their earlier values, so the angle is
    // still there when rotation is chosen again.
    if (m_edf.alignMode == 2) {
        int position = SliderOf(this, 1421)->GetValue();
        if (position < 1 || position > 201) position = 101;
        int angle = EdfAngleOfPosition(position);
        if (angle < 1 || angle > 100) angle = 10;
        m_edf.params.p5 = angle;
        m_edf.profile.WriteProfileInt(L"EdfAlign", L"MaxAngleP", position);
    }
    return true;
}

CEdfFmPage::CEdfFmPage(CEdfPropertySheet& sheet) : CEdfPage(sheet, sheet.FmTemplate(), "ids_edffm", "IDD_EDF_FM")
{
    m_edf.params.p0 = ReadInt(m_edf.profile, L"Edf", L"AutoRef", 1);
}

void CEdfFmPage::OnInitDialog()
{
    auto* controls = new wxBoxSizer(wxVERTICAL);
    controls->Add(new wxCheckBox(this, 1059, "Determine the reference image automatically"));
    Arrange(controls, 0, nullptr);
    Translate();
    CheckDlgButton(this, 1059, m_edf.params.p0 != 0 ? BST_CHECKED : BST_UNCHECKED);
}

bool CEdfFmPage::OnSetActive()
{
    // Finish instead of Next, as the method 2 path has no alignment page.
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return true;
}

int CEdfFmPage::OnWizardBack() { return m_edf.MethodTemplate(); }

bool CEdfFmPage::OnWizardFinish()
{
    // Written at the end so that p0 holds 0 or 1 here, whatever the gain page may have put there
    // before.
    m_edf.params.p0 = IsDlgButtonChecked(this, 1059) ? 1 : 0;
    m_edf.profile.WriteProfileInt(L"Edf", L"AutoRef", m_edf.params.p0);
    return true;
}

// ---- the sheet ----

CEdfPropertySheet::CEdfPropertySheet(wxWindow* parent, int kind_, win::Profile& profile_)
    : CWizardSheet(parent, Text("ids_edf")), kind(kind_), profile(profile_)
{
    // The page constructors call the sheet's template functions and write its method, alignMode
    // and params. They can do so only because kind, profile and those fields are initialised
    // before this body runs.
    if (kind == 1) selectPage = new CEDFSelectPage(*this);
    methodPage = new CEdfMethodPage(*this);
    pydPage = new CEdfPydPage(*this);
    fmPage = new CEdfFmPage(*this);
    alignPage = new CEdfAlignPage(*this);
    // The image page has no OnWizardNext of its own, so it is added directly before the method
    // page. The later pages name their neighbours by template id.
    if (selectPage) AddPage(selectPage);
    AddPage(methodPage);
    AddPage(pydPage);
    AddPage(alignPage);
    AddPage(fmPage);
}

void CEdfPropertySheet::AddImages(const std::vector<EdfImageOffer>& items)
{
    if (!selectPage) return;
    for (const EdfImageOffer& item : items) {
        // An entry without an image ends the list, while one without a title is merely skipped.
        if (!item.image) break;
        if (item.title.empty()) continue;
        // Keeps what follows the last backslash: "D:\slides\a.tif" becomes "a.tif", and a title
        // without a backslash is kept whole.
        const std::size_t slash = item.title.find_last_of(L'\\');
        std::wstring name = slash == std::wstring::npos ? item.title : item.title.substr(slash + 1);
        if (name.size() > 259) name.resize(259);
        // Stores the image pointer without copying pixels, so the images must outlive the wizard's
        // use of them.
        selectPage->open.push_back({name, item.image, item.resolution});
    }
}
