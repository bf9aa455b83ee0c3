/*
 * Shows stitching options on wizard pages and moves their values between the profile, the controls
 * and a settings struct. The option pages read and clamp stored values when constructed, show them
 * once their dialog is set up, and copy the controls back to fields and profile when a page is
 * left or the wizard finishes. Two tables describe the controls and are walked by index, so their
 * rows, the field arrays and the literal value lists must keep one order. The sheet collects its
 * settings from the page fields, not from the controls.
 */
#include "compose/StitchWizard.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "win/Profile.h"

namespace {

constexpr int IDD_STITCHIMAGE = 466;
// The second option page has the lower number, so these ids do not follow the page order.
constexpr int IDD_STITCHOPTION2 = 467;
constexpr int IDD_STITCHOPTION1 = 468;
// Both option pages use this id; each binds it on itself, so the two buttons do not interfere.
constexpr int IDC_DEFAULTS = 1092;

wxString StitchTitle() { return wxString(lingrel_string("ids_stitch")); }

// One choice control and the profile value behind it. The stored value is the index into items, so
// reordering items changes the meaning of values already saved.
struct ComboSpec {
    int id;
    const char* label;
    const wchar_t* key;
    int defaultValue;
    // Last valid index, which must stay items.size() - 1; the lower bound is 0 for every row.
    int high;
    std::vector<const char*> items;
};

// Row order must match the field arrays in the constructor and Save of the first option page. The
// defaults here serve the profile read and are repeated as literals in Defaults(), so change both
// together.
const ComboSpec kCombos[5] = {
    {1143, "Panorama Straighten:", L"Direction", 0, 2, {"ids_stitchhorz", "ids_stitchvert", "ids_stitchnone"}},
    {1147,
     "Projection Type:",
     L"Wraptype",
     1,
     6,
     {"ids_stitchplane", "ids_stitchcylindrical", "ids_stitchspherical", "ids_stitchfisheye", "ids_stitchstereographic",
      "ids_stitchmercator", "ids_stitchtransversemercator"}},
    {1152,
     "Seam Finder:",
     L"SeamFinder",
     2,
     3,
     {"ids_stitchnone", "ids_stitchseamfindervoronoi", "ids_stitchseamfindergraphcutcolor",
      "ids_stitchseamfindergraphcutcolorgrad"}},
    {1156,
     "Exposure Compensation:",
     L"ExposureCompensation",
     2,
     2,
     {"ids_stitchnone", "ids_stitchecgain", "ids_stitchecbg"}},
    {1160, "Bundle Adjust:", L"BundleAdjust", 0, 1, {"ids_stitchbaray", "ids_stitchbareproj"}},
};

// One slider with the static text that shows its number. The upper end is not stored here: it is
// 100 for every row.
struct SliderSpec {
    int id;
    int text;
    const char* label;
    const wchar_t* key;
    int defaultValue;
    int low;
};

// Same order as the field arrays of the second option page; the default column is repeated in its
// Defaults().
const SliderSpec kSliders[4] = {
    {1421, 1141, "Match Confidence:", L"matchconf", 65, 1},
    {1423, 1177, "Panorama Confidence:", L"confthresh", 100, 1},
    {1425, 1182, "Match Strength:", L"matchstrength", 25, 0},
    {1426, 1145, "Blend Strength:", L"blendstrength", 5, 0},
};

wxButton* DefaultsButton(wxWindow* page) { return new wxButton(page, IDC_DEFAULTS, "Defaults"); }

} // namespace

// Brings a stored value into low..high, so a page never starts with an index its list lacks: a
// stored Wraptype of 9 becomes 6. low must not exceed high, as std::clamp requires.
std::int32_t ReadStitchValue(win::Profile& profile, const wchar_t* key, int defaultValue, int low, int high)
{
    const int value = static_cast<int>(profile.GetProfileInt(kStitchSection, key, defaultValue));
    return std::clamp(value, low, high);
}

// ---- Image page ----------------------------------------------------------------------

CStitchImagePage::CStitchImagePage(const std::vector<ComposeInputItem>& items)
    : CWizardPage(IDD_STITCHIMAGE, StitchTitle()), lists(items)
{
}

CStitchImagePage::~CStitchImagePage() { DestroyMembers(); }

void CStitchImagePage::OnInitDialog()
{
    SetSizer(lists.Create(this, [this] { ListsChanged(); }));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { lists.Add(false); }, IDC_COMPOSE_ADD);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { lists.Add(true); }, IDC_COMPOSE_ADDALL);
    lingrel_dialog(this, "IDD_STITCHIMAGE");
    lists.UpdateButtons();
}

bool CStitchImagePage::OnSetActive()
{
    // The buttons belong to the sheet and the other pages set their own, so they are worked out
    // again at each activation.
    ListsChanged();
    return true;
}

void CStitchImagePage::ListsChanged()
{
    // One selected image leaves no wizard button enabled, two enable Next. The guard covers calls
    // that come before the page window exists.
    if (IsCreated()) SetWizardButtons(lists.selected.size() >= 2 ? PSWIZB_NEXT : 0);
}

void CStitchImagePage::DestroyMembers() { lists.DestroyMembers(); }

// ---- Option pages --------------------------------------------------------------------

CStitchOptionPage::CStitchOptionPage(int templateId, win::Profile& profile)
    : CWizardPage(templateId, StitchTitle()), m_profile(profile)
{
}

// Returning true lets the page change go ahead; nothing here can hold the user back.
bool CStitchOptionPage::OnKillActive()
{
    Save();
    return true;
}

bool CStitchOptionPage::OnWizardFinish()
{
    Save();
    return true;
}

// ---- Option 1 ------------------------------------------------------------------------

CStitchOption1Page::CStitchOption1Page(win::Profile& profile, bool first)
    : CStitchOptionPage(IDD_STITCHOPTION1, profile), firstPage(first)
{
    // The stored values replace the initialisers of the header before any control exists, so the
    // fields are usable even if the page is never shown.
    std::int32_t* fields[5] = {&direction, &projection, &seamFinder, &exposureCompensation, &bundleAdjust};
    for (int i = 0; i < 5; ++i)
        *fields[i] = ReadStitchValue(profile, kCombos[i].key, kCombos[i].defaultValue, 0, kCombos[i].high);
    // Neither read from the profile nor shown; it reaches Settings() as 0.
    featureKind = 0;
}

void CStitchOption1Page::OnInitDialog()
{
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    grid->AddGrowableCol(1);
    for (const ComboSpec& spec : kCombos) {
        grid->Add(new wxStaticText(this, wxID_ANY, spec.label), 0, wxALIGN_CENTER_VERTICAL);
        auto* choice = new wxChoice(this, spec.id);
        // Append order gives each entry its index, which is the value Save stores.
        for (const char* key : spec.items) choice->Append(wxString(lingrel_string(key)));
        grid->Add(choice, 1, wxEXPAND);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND | wxALL, FromDIP(8));
    sizer->Add(DefaultsButton(this), 0, wxALIGN_RIGHT | wxALL, FromDIP(8));
    SetSizer(sizer);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Defaults(); }, IDC_DEFAULTS);
    lingrel_dialog(this, "IDD_STITCHOPTION1");
    // Has to follow the Append calls, since a selection can only be set on entries that exist.
    ShowValues({direction, projection, seamFinder, exposureCompensation, bundleAdjust});
}

// Changes the controls only; the fields keep their old values until Save reads the selections
// back.
void CStitchOption1Page::ShowValues(const std::int32_t (&values)[5])
{
    for (int i = 0; i < 5; ++i)
        if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(kCombos[i].id))) choice->SetSelection(values[i]);
}

// The profile is not touched here: the defaults are stored when the page is next left or finished.
void CStitchOption1Page::Defaults()
{
    if (IsCreated()) ShowValues({0, 1, 2, 2, 0});
}

bool CStitchOption1Page::OnSetActive()
{
    // Finish is offered here already, so the second option page may never be opened; its fields
    // then still hold what its constructor read.
    SetWizardButtons(firstPage ? PSWIZB_NEXT | PSWIZB_FINISH : PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH);
    return true;
}

void CStitchOption1Page::Save()
{
    std::int32_t* fields[5] = {&direction, &projection, &seamFinder, &exposureCompensation, &bundleAdjust};
    for (int i = 0; i < 5; ++i) {
        // A choice without a selection reports -1; the field then keeps its value, and that value
        // is what gets written below.
        if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(kCombos[i].id)); choice && choice->GetSelection() >= 0)
            *fields[i] = std::clamp(choice->GetSelection(), 0, kCombos[i].high);
        m_profile.WriteProfileInt(kStitchSection, kCombos[i].key, *fields[i]);
    }
}

// ---- Option 2 ------------------------------------------------------------------------

CStitchOption2Page::CStitchOption2Page(win::Profile& profile, CStitchOption1Page& first)
    : CStitchOptionPage(IDD_STITCHOPTION2, profile), option1(first)
{
    std::int32_t* fields[4] = {&matchConfidence, &confidenceThreshold, &matchStrength, &blendStrength};
    // Too small a value is raised to the slider's own low end: a stored matchconf of 0 becomes 1,
    // while a matchstrength of 0 stays.
    for (int i = 0; i < 4; ++i)
        *fields[i] = ReadStitchValue(profile, kSliders[i].key, kSliders[i].defaultValue, kSliders[i].low, 100);
}

void CStitchOption2Page::OnInitDialog()
{
    auto* grid = new wxFlexGridSizer(3, FromDIP(6), FromDIP(8));
    grid->AddGrowableCol(1);
    for (const SliderSpec& spec : kSliders) {
        grid->Add(new wxStaticText(this, wxID_ANY, spec.label), 0, wxALIGN_CENTER_VERTICAL);
        // The slider starts at its low end; ShowValues moves it to the real value at the end of
        // this method.
        auto* slider =
            new wxSlider(this, spec.id, spec.low, spec.low, 100, wxDefaultPosition, FromDIP(wxSize(200, -1)));
        grid->Add(slider, 1, wxEXPAND);
        grid->Add(new wxStaticText(this, spec.text, "000", wxDefaultPosition, FromDIP(wxSize(30, -1))), 0,
                  wxALIGN_CENTER_VERTICAL);
        // The text id is captured by value because the handler runs long after the loop is over.
        slider->Bind(wxEVT_SLIDER, [this, slider, text = spec.text](wxCommandEvent&) {
            SetDlgItemInt(this, text, static_cast<UINT>(slider->GetValue()), TRUE);
        });
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND | wxALL, FromDIP(8));
    sizer->Add(DefaultsButton(this), 0, wxALIGN_RIGHT | wxALL, FromDIP(8));
    SetSizer(sizer);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Defaults(); }, IDC_DEFAULTS);
    lingrel_dialog(this, "IDD_STITCHOPTION2");
    ShowValues({matchConfidence, confidenceThreshold, matchStrength, blendStrength});
}

void CStitchOption2Page::ShowValues(const std::int32_t (&values)[4])
{
    for (int i = 0; i < 4; ++i) {
        if (auto* slider = dynamic_cast<wxSlider*>(FindWindow(kSliders[i].id))) slider->SetValue(values[i]);
        // SetValue sends no slider event, so the handler that updates the number does not run and
        // the text is set here.
        SetDlgItemInt(this, kSliders[i].text, static_cast<UINT>(values[i]), TRUE);
    }
}

void CStitchOption2Page::Defaults()
{
    if (IsCreated()) ShowValues({65, 100, 25, 5});
}

bool CStitchOption2Page::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    return true;
}

void CStitchOption2Page::Save()
{
    std::int32_t* fields[4] = {&matchConfidence, &confidenceThreshold, &matchStrength, &blendStrength};
    for (int i = 0; i < 4; ++i) {
        if (auto* slider = dynamic_cast<wxSlider*>(FindWindow(kSliders[i].id)))
            *fields[i] = std::clamp(slider->GetValue(), kSliders[i].low, 100);
        m_profile.WriteProfileInt(kStitchSection, kSliders[i].key, *fields[i]);
    }
}

// ---- Sheet ---------------------------------------------------------------------------

CStitchPropertySheet::CStitchPropertySheet(wxWindow* parent, win::Profile& profile)
    : CWizardSheet(parent, StitchTitle()), imagePage(new CStitchImagePage()),
      option1(new CStitchOption1Page(profile, true)), option2(new CStitchOption2Page(profile, *option1)),
      m_unusedImagePage(imagePage)
{
    // The image page is left out of the sheet here, so m_unusedImagePage owns and frees it.
    // option2 is built from *option1, which works because option1 is declared first.
    AddPage(option1);
    AddPage(option2);
}

CStitchPropertySheet::CStitchPropertySheet(wxWindow* parent, win::Profile& profile,
                                           const std::vector<ComposeInputItem>& items)
    : CWizardSheet(parent, StitchTitle()), imagePage(new CStitchImagePage(items)),
      option1(new CStitchOption1Page(profile, false)), option2(new CStitchOption2Page(profile, *option1))
{
    // Pages appear in the order they are added; m_unusedImagePage stays empty, as the image page
    // is part of the sheet.
    AddPage(imagePage);
    AddPage(option1);
    AddPage(option2);
}

CStitchPropertySheet::~CStitchPropertySheet() = default;

// Reads the fields as of the last Save, so call it after Finish; a control changed on a page still
// open is not seen.
StitchSettings CStitchPropertySheet::Settings() const
{
    StitchSettings s;
    s.Direction = option1->direction;
    s.Wraptype = option1->projection;
    s.reserved = option1->featureKind;
    s.SeamFinder = option1->seamFinder;
    s.ExposureCompensation = option1->exposureCompensation;
    s.BundleAdjust = option1->bundleAdjust;
    s.matchconf = option2->matchConfidence;
    s.confthresh = option2->confidenceThreshold;
    s.matchstrength = option2->matchStrength;
    s.blendstrength = option2->blendStrength;
    return s;
}
