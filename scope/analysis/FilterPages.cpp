/*
 * Builds the morphology, edge and enhancement pages of the filter sheet and runs their filters. A
 * changed control leads to UpdateData(true), which checks the edits and fills the members, then to
 * Store and InvalidatePreview. Filter takes its parameters from the stored values and not from the
 * members, so Store has to come before the preview is invalidated. Radio choices are kept as
 * positions in the id lists, which makes the order of those lists part of the stored data and of
 * the filter calls. Passes and Strength lie under one shared key, so these pages have them in
 * common.
 */
#include "analysis/FilterPages.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "imageops/DibFilter.h"
#include "imageops/DibMorphology.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"

using namespace filtersheet;

// Gives the position of the first checked button, or -1 when none is checked; the pages turn -1
// into 0 with std::max.
int CheckedIndex(wxWindow* page, const std::vector<int>& ids)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (IsDlgButtonChecked(page, ids[i]) == BST_CHECKED) return static_cast<int>(i);
    return -1;
}

// An index outside the list changes nothing. Only the one button is set; clearing the others is
// left to the radio group.
void CheckIndex(wxWindow* page, const std::vector<int>& ids, int index)
{
    if (index >= 0 && index < static_cast<int>(ids.size()))
        CheckDlgButton(page, ids[static_cast<std::size_t>(index)], BST_CHECKED);
}

namespace {
// Each page has its own key, so the FilterType values of the three pages do not overwrite each
// other.
const wchar_t* const MorKey = L"Morphological_Page";
const wchar_t* const EdgeKey = L"Edge_Page";
const wchar_t* const EnhanceKey = L"Enhance_Page";

// A group of radio buttons in a titled box, the first starting the group.
wxStaticBoxSizer* RadioGroup(wxWindow* page, const wxString& title, const std::vector<int>& ids,
                             const std::vector<const char*>& texts, int columns)
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, page, title);
    auto* grid = new wxGridSizer(columns, 2, 8);
    // ids and texts run in parallel, so texts needs at least as many entries as ids. The buttons
    // are children of the static box, yet are later looked up by id from the page.
    for (std::size_t i = 0; i < ids.size(); ++i)
        grid->Add(new wxRadioButton(box->GetStaticBox(), ids[i], texts[i], wxDefaultPosition, wxDefaultSize,
                                    i == 0 ? wxRB_GROUP : 0));
    box->Add(grid, 0, wxALL, 4);
    return box;
}

void ShowIds(wxWindow* page, const std::vector<int>& ids, bool show)
{
    for (int id : ids) ShowDlgItem(page, id, show);
}

// A row of a label, an edit and its spin.
struct EditRow {
    int label, edit, spin;
};
void ShowRow(wxWindow* page, const EditRow& row, bool show) { ShowIds(page, {row.label, row.edit, row.spin}, show); }
// Greys a row out without hiding it; ShowRow hides it. The two states are independent.
void EnableRow(wxWindow* page, const EditRow& row, bool enable)
{
    for (int id : {row.label, row.edit, row.spin}) EnableDlgItem(page, id, enable);
}

// Gives 0 when no sheet is open or it has no picture. Callers compare with 24, so a missing
// picture counts as not being a colour one.
int ImageBits()
{
    CFilterSheet* sheet = CFilterSheet::Open();
    return sheet && sheet->m_slot && *sheet->m_slot ? (*sheet->m_slot)->biBitCount : 0;
}

// Binds the handler to the edits that exist and passes over missing ids. Each binding holds its
// own copy of the handler, so a temporary lambda may be passed.
void OnKillFocusOf(wxWindow* page, std::initializer_list<int> ids, std::function<void()> handler)
{
    for (int id : ids)
        if (wxWindow* edit = GetDlgItem(page, id))
            edit->Bind(wxEVT_KILL_FOCUS, [handler](wxFocusEvent& e) {
                // The edit control needs the focus event for its own work, so it is passed on.
                e.Skip();
                handler();
            });
}
} // namespace

// ---- Morphology --------------------------------------------------------------------------

const std::vector<int> CMorPage::TypeIds = {1085, 1093, 1102, 1110, 1045, 1052, 1058, 1116, 1079, 1122};
// The position is the stored StructTypeOne, so reordering would change the meaning of saved
// settings. The captions in OnInitDialog follow the same order.
const std::vector<int> CMorPage::ElementIds = {1197, 1207, 1206, 1029, 1218, 1224, 1133};
const std::vector<int> CMorPage::SizeIds = {1140, 1150, 1162};

namespace {
// Order is label, edit, spin. The edge page uses the same ids for its passes and strength, which
// works because lookups start from the page.
const EditRow MorThreshold{1168, 1258, 1252}, MorPasses{1296, 1287, 1278}, MorStrength{1529, 1528, 1179};
}

CMorPage::CMorPage(wxWindow* parent) : CFilterPage(parent, 2, "IDD_MORPAGE", "ids_filtermorp", "ids_pdmorphologic") {}

// Builds the controls and sends radio clicks and edits losing focus to OnChoice. The spin ranges
// repeat the limits that UpdateData checks, so a change to one needs the other.
void CMorPage::OnInitDialog()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(RadioGroup(this, "Filter", TypeIds,
                         {"Erode", "Dilate", "Open", "Close", "Top hat", "Well", "Gradient", "Distance", "Thinning",
                          "Watershed"},
                         2),
              0, wxEXPAND | wxALL, 4);
    left->Add(RadioGroup(this, "Structure", ElementIds,
                         {"2 x 2 Square", "3 x 1 Row", "1 x 3 Colomn", "3 x 3 Cross", "5 x 5 Circle", "7 x 7 Circle",
                          "11 x 11 Circle"},
                         2),
              0, wxEXPAND | wxALL, 4);
    left->Add(RadioGroup(this, "Size", SizeIds, {"3 x 3", "5 x 5", "7 x 7"}, 3), 0, wxEXPAND | wxALL, 4);
    top->Add(left);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(EditWithSpin(this, "Threshold", MorThreshold.label, MorThreshold.edit, MorThreshold.spin, 1, 100), 0,
               wxALL, 4);
    right->Add(EditWithSpin(this, "Passes", MorPasses.label, MorPasses.edit, MorPasses.spin, 1, 10), 0, wxALL, 4);
    right->Add(EditWithSpin(this, "Strength", MorStrength.label, MorStrength.edit, MorStrength.spin, 1, 10), 0, wxALL,
               4);
    AddPreview(right);
    top->Add(right);
    SetSizerAndFit(top);
    for (const auto* ids : {&TypeIds, &ElementIds, &SizeIds})
        for (int id : *ids)
            GetDlgItem(this, id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
                e.Skip();
                OnChoice();
            });
    OnKillFocusOf(this, {MorPasses.edit, MorStrength.edit, MorThreshold.edit}, [this] { OnChoice(); });
}

// An edit out of range ends the update before anything is stored, so the preview goes on with the
// last accepted values. UpdateVisibility comes before Store because it may put m_type back to 0.
void CMorPage::OnChoice()
{
    if (!UpdateData(true)) return;
    UpdateVisibility();
    Store();
    InvalidatePreview();
}

// With save set, moves the controls into the members, otherwise the other way. Reading stops at
// the first rejected edit, and members read before it keep their new values: a bad threshold still
// leaves the new m_type in place.
bool CMorPage::UpdateData(bool save)
{
    if (save) {
        m_type = std::max(0, CheckedIndex(this, TypeIds));
        if (!ExchangeInt(true, MorThreshold.edit, m_threshold, 1, 100)) return false;
        m_element = std::max(0, CheckedIndex(this, ElementIds));
        if (!ExchangeInt(true, MorPasses.edit, m_passes, 1, 10)) return false;
        m_size = std::max(0, CheckedIndex(this, SizeIds));
        return ExchangeInt(true, MorStrength.edit, m_strength, 1, 10);
    }
    CheckIndex(this, TypeIds, m_type);
    ExchangeInt(false, MorThreshold.edit, m_threshold, 1, 100);
    CheckIndex(this, ElementIds, m_element);
    ExchangeInt(false, MorPasses.edit, m_passes, 1, 10);
    CheckIndex(this, SizeIds, m_size);
    ExchangeInt(false, MorStrength.edit, m_strength, 1, 10);
    return true;
}

// The limits passed here match the last index of each radio list, 9, 6 and 2, so a loaded choice
// has a button.
void CMorPage::Load()
{
    m_type = ReadValue(MorKey, L"FilterType", 0, 0, 9);
    m_element = ReadValue(MorKey, L"StructTypeOne", 0, 0, 6);
    m_size = ReadValue(MorKey, L"StructTypeTwo", 0, 0, 2);
    m_threshold = ReadValue(MorKey, L"Threshold", 50, 1, 100);
    m_passes = ReadValue(Share, L"Passes", 1, 1, 10);
    m_strength = ReadValue(Share, L"Strength", 1, 1, 10);
}

void CMorPage::Store()
{
    WriteValue(MorKey, L"FilterType", m_type);
    WriteValue(MorKey, L"StructTypeOne", m_element);
    WriteValue(MorKey, L"StructTypeTwo", m_size);
    WriteValue(MorKey, L"Threshold", m_threshold);
    // Written to the shared key, so a change made here also applies to the edge and enhancement
    // filters.
    WriteValue(Share, L"Passes", m_passes);
    WriteValue(Share, L"Strength", m_strength);
}

// Shows the parameters that the chosen type uses and blocks the types that are not offered for
// 24-bit pictures.
void CMorPage::UpdateVisibility()
{
    const bool color = ImageBits() == 24;
    // Positions 6 to 9 are Gradient, Distance, Thinning and Watershed.
    for (int i = 6; i <= 9; ++i) EnableDlgItem(this, TypeIds[static_cast<std::size_t>(i)], !color);
    // A stored type can be one that was just disabled: type 7 on a 24-bit picture becomes 0,
    // Erode, and the controls are rewritten to show it.
    if (color && m_type >= 6) {
        m_type = 0;
        UpdateData(false);
    }
    // Types 0 to 3 take a structure element, 4 to 6 a square size, and 7 to 9 neither, which
    // leaves them the threshold. Type 5, for example, shows size, passes and strength.
    const bool basic = m_type <= 3, sized = m_type >= 4 && m_type <= 6;
    ShowIds(this, ElementIds, basic);
    ShowIds(this, SizeIds, sized);
    ShowRow(this, MorPasses, basic || sized);
    ShowRow(this, MorThreshold, !basic && !sized);
    ShowRow(this, MorStrength, m_type == 4 || m_type == 5);
    // Hidden controls give up their space only when the sizer runs again.
    Layout();
}

// Uses the stored values, so it needs neither the controls nor the members to be filled.
int CMorPage::Filter(PackedDib image)
{
    const int type = ReadValue(MorKey, L"FilterType", 0, 0, 9);
    // "Watershed" has no operation: nothing changes and no step is recorded.
    if (type == 9) return 0;
    // The element, size and type go in as list positions, not pixel sizes: a size of 1 stands for
    // 5 x 5.
    return DibMorphological(image, image->biBitCount, ReadValue(Share, L"Passes", 1, 1, 10),
                            ReadValue(Share, L"Strength", 10, 1, 10), ReadValue(MorKey, L"StructTypeOne", 0, 0, 6),
                            ReadValue(MorKey, L"StructTypeTwo", 0, 0, 2), type,
                            ReadValue(MorKey, L"Threshold", 50, 1, 100));
}

// ---- Edges -----------------------------------------------------------------------------

const std::vector<int> CEdgePage::TypeIds = {1406, 1524, 1531, 1525, 1526, 1040, 1049};
// Captions 3 x 3, 5 x 5 and 7 x 7 in this order; the position is stored as StructType.
const std::vector<int> CEdgePage::SizeIds = {1527, 1056, 1062};

namespace {
const EditRow EdgePasses{1296, 1287, 1278}, EdgeStrength{1529, 1528, 1179};
}

CEdgePage::CEdgePage(wxWindow* parent) : CFilterPage(parent, 1, "IDD_EDGE", "ids_filteredge", "ids_pdedge") {}

// Type buttons go to OnTypeClick because they change which rows are visible; sizes and edits need
// only OnValueChange.
void CEdgePage::OnInitDialog()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(RadioGroup(this, "Filter", TypeIds,
                         {"Sobel", "Roberts", "Sculpt", "Laplace", "Variance", "Horizontal", "Vertical"}, 2),
              0, wxEXPAND | wxALL, 4);
    left->Add(RadioGroup(this, "Size", SizeIds, {"3 x 3", "5 x 5", "7 x 7"}, 3), 0, wxEXPAND | wxALL, 4);
    left->Add(EditWithSpin(this, "Passes", EdgePasses.label, EdgePasses.edit, EdgePasses.spin, 1, 10), 0, wxALL, 4);
    left->Add(EditWithSpin(this, "Strength", EdgeStrength.label, EdgeStrength.edit, EdgeStrength.spin, 1, 10), 0, wxALL,
              4);
    top->Add(left);
    AddPreview(top);
    SetSizerAndFit(top);
    for (int id : TypeIds)
        GetDlgItem(this, id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
            e.Skip();
            OnTypeClick();
        });
    for (int id : SizeIds)
        GetDlgItem(this, id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
            e.Skip();
            OnValueChange();
        });
    OnKillFocusOf(this, {EdgePasses.edit, EdgeStrength.edit}, [this] { OnValueChange(); });
}

// The new type has to be in m_type before UpdateVisibility looks at it, so UpdateData comes first.
// A rejected edit keeps the old rows and the old preview.
void CEdgePage::OnTypeClick()
{
    if (!UpdateData(true)) return;
    UpdateVisibility();
    Store();
    InvalidatePreview();
}

void CEdgePage::OnValueChange()
{
    if (!UpdateData(true)) return;
    Store();
    InvalidatePreview();
}

// The edits are read before the radio buttons, so a rejected number leaves m_type and m_size as
// they were.
bool CEdgePage::UpdateData(bool save)
{
    if (save) {
        if (!ExchangeInt(true, EdgePasses.edit, m_passes, 1, 10)) return false;
        if (!ExchangeInt(true, EdgeStrength.edit, m_strength, 1, 10)) return false;
        m_type = std::max(0, CheckedIndex(this, TypeIds));
        m_size = std::max(0, CheckedIndex(this, SizeIds));
        return true;
    }
    ExchangeInt(false, EdgePasses.edit, m_passes, 1, 10);
    ExchangeInt(false, EdgeStrength.edit, m_strength, 1, 10);
    CheckIndex(this, TypeIds, m_type);
    CheckIndex(this, SizeIds, m_size);
    return true;
}

void CEdgePage::Load()
{
    m_type = ReadValue(EdgeKey, L"FilterType", 0, 0, 6);
    // Comes from the shared key and may have been set last on another page.
    m_passes = ReadValue(Share, L"Passes", 1, 1, 10);
    m_strength = ReadValue(Share, L"Strength", 1, 1, 10);
    m_size = ReadValue(EdgeKey, L"StructType", 0, 0, 2);
}

void CEdgePage::Store()
{
    WriteValue(EdgeKey, L"FilterType", m_type);
    WriteValue(Share, L"Passes", m_passes);
    WriteValue(Share, L"Strength", m_strength);
    WriteValue(EdgeKey, L"StructType", m_size);
}

void CEdgePage::UpdateVisibility()
{
    // Sobel and Roberts, 0 and 1, show no parameters. Sculpt, 2, has passes and strength but no
    // size, Variance, 4, has a size only, and 3, 5 and 6 show both groups.
    const bool sizes = m_type == 3 || m_type == 4 || m_type >= 5;
    const bool rows = m_type == 2 || m_type == 3 || m_type >= 5;
    ShowIds(this, SizeIds, sizes);
    ShowRow(this, EdgePasses, rows);
    ShowRow(this, EdgeStrength, rows);
    Layout();
}

int CEdgePage::Filter(PackedDib image)
{
    const int type = ReadValue(EdgeKey, L"FilterType", 0, 0, 6);
    // "Variance" has no operation.
    if (type == 4) return 0;
    // Size and type are passed as list positions: Laplace at 7 x 7 goes in as size 2 and type 3.
    return DibEdgeEnhance(image, ReadValue(EdgeKey, L"StructType", 0, 0, 2), ReadValue(Share, L"Passes", 1, 1, 10),
                          ReadValue(Share, L"Strength", 10, 1, 10), type);
}

// ---- Enhancement -------------------------------------------------------------------------

const std::vector<int> CEnhancePage::TypeIds = {1497, 1500, 1517, 1519, 1042, 1400, 1402, 1404, 1521};

namespace {
// Strength, window and rank have ids of their own, while the passes row shares its label and spin
// ids with the other pages.
const EditRow EnhPasses{1296, 1417, 1278}, EnhStrength{1530, 1419, 1420}, EnhWindow{1303, 1422, 1290},
    EnhRank{1310, 1424, 1315};
constexpr int OptionGroup = 1523;
} // namespace

CEnhancePage::CEnhancePage(wxWindow* parent)
    : CFilterPage(parent, 0, "IDD_ENHANCE", "ids_filterenhance", "ids_pdenhancement")
{
}

// The option box is created empty here and filled by RebuildOptions, since its buttons depend on
// the filter type. Fit comes last so that the page size takes them into account.
void CEnhancePage::OnInitDialog()
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(RadioGroup(this, "Filter", TypeIds,
                         {"Low Pass", "High Pass", "Gauss", "High Gauss", "Equalization", "Sharpness", "Flatten",
                          "Median", "Rank"},
                         2),
              0, wxEXPAND | wxALL, 4);
    auto* option = new wxStaticBoxSizer(wxVERTICAL, this, "Option");
    // Kept as the parent for the buttons that RebuildOptions creates later.
    m_group = option->GetStaticBox();
    m_group->SetId(OptionGroup);
    m_optionSizer = new wxBoxSizer(wxVERTICAL);
    option->Add(m_optionSizer, 0, wxALL, 4);
    left->Add(option, 0, wxEXPAND | wxALL, 4);
    top->Add(left);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(EditWithSpin(this, "Passes", EnhPasses.label, EnhPasses.edit, EnhPasses.spin, 1, 10), 0, wxALL, 4);
    right->Add(EditWithSpin(this, "Strength", EnhStrength.label, EnhStrength.edit, EnhStrength.spin, 1, 10), 0, wxALL,
               4);
    right->Add(EditWithSpin(this, "Windows", EnhWindow.label, EnhWindow.edit, EnhWindow.spin, 1, 256), 0, wxALL, 4);
    right->Add(EditWithSpin(this, "Rank", EnhRank.label, EnhRank.edit, EnhRank.spin, 1, 100), 0, wxALL, 4);
    AddPreview(right);
    top->Add(right);
    SetSizer(top);
    for (int id : TypeIds)
        GetDlgItem(this, id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
            e.Skip();
            OnTypeClick();
        });
    OnKillFocusOf(this, {EnhPasses.edit, EnhStrength.edit, EnhWindow.edit, EnhRank.edit}, [this] { OnValueChange(); });
    RebuildOptions();
    Fit();
}

// UpdateVisibility also rebuilds the option buttons. That destroys controls, but not the type
// button whose event is being handled.
void CEnhancePage::OnTypeClick()
{
    if (!UpdateData(true)) return;
    UpdateVisibility();
    Store();
    InvalidatePreview();
}

// Leaves the option buttons alone, because an edit does not affect which of them are needed.
void CEnhancePage::OnValueChange()
{
    if (!UpdateData(true)) return;
    Store();
    InvalidatePreview();
}

// UpdateData does not read the option buttons, so they are read here. The same ids mean the
// equalization method for type 4 and the filter size for the other types, so m_type decides which
// member receives the position.
void CEnhancePage::OnOptionClick()
{
    if (m_type == 4) {
        m_method = std::max(0, CheckedIndex(this, {FirstOption, FirstOption + 1, FirstOption + 2, FirstOption + 3}));
        m_local = IsDlgButtonChecked(this, FirstOption + 4) == BST_CHECKED ? 1 : 0;
        // The window edit can be used only while the box is checked.
        EnableRow(this, EnhWindow, m_local != 0);
    } else {
        m_size = std::max(0, CheckedIndex(this, {FirstOption, FirstOption + 1, FirstOption + 2}));
    }
    // The option is already in its member here; when an edit is rejected it is not stored until a
    // later successful update.
    if (!UpdateData(true)) return;
    Store();
    InvalidatePreview();
}

// Replaces the option buttons with those for m_type and checks them from m_method, m_local or
// m_size, so these members must be current. It must not be called from an option button's own
// handler, because it destroys that button.
void CEnhancePage::RebuildOptions()
{
    for (wxWindow* w : m_options) w->Destroy();
    m_options.clear();
    // Removes what is left in the sizer without deleting windows, as the loop above has already
    // destroyed them.
    m_optionSizer->Clear(false);
    auto radio = [this](int n, const wxString& text) {
        // The first button starts a new radio group, so the options do not clear the filter type
        // choice.
        auto* r = new wxRadioButton(m_group, FirstOption + n, text, wxDefaultPosition, wxDefaultSize,
                                    n == 0 ? wxRB_GROUP : 0);
        r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
            e.Skip();
            OnOptionClick();
        });
        m_options.push_back(r);
        m_optionSizer->Add(r, 0, wxALL, 2);
        return r;
    };
    // Equalization gets four methods and a check box; the other types get three sizes.
    if (m_type == 4) {
        const char* keys[] = {"ids_linear", "ids_exp", "ids_log", "ids_pdbestfit"};
        for (int i = 0; i < 4; ++i) radio(i, wxString(lingrel_string(keys[i])));
        auto* box = new wxCheckBox(m_group, FirstOption + 4, wxString(lingrel_string("ids_pdequalize")));
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
            e.Skip();
            OnOptionClick();
        });
        m_options.push_back(box);
        m_optionSizer->Add(box, 0, wxALL, 2);
        CheckIndex(this, {FirstOption, FirstOption + 1, FirstOption + 2, FirstOption + 3}, m_method);
        box->SetValue(m_local == 1);
        EnableRow(this, EnhWindow, m_local == 1);
    } else {
        const char* normal[] = {"3 x 3", "5 x 5", "7 x 7"};
        const char* high[] = {"5 x 5", "7 x 7", "9 x 9"};
        // High Gauss, type 3, has captions one step larger. Position 0 reads 5 x 5 there and 3 x 3
        // elsewhere, but m_size holds 0 in both cases.
        for (int i = 0; i < 3; ++i) radio(i, m_type == 3 ? high[i] : normal[i]);
        CheckIndex(this, {FirstOption, FirstOption + 1, FirstOption + 2}, m_size);
        // Undoes the greying that equalization may have left on the row.
        EnableRow(this, EnhWindow, true);
    }
    Layout();
}

// Equalization shows the window row alone. Median, 7, shows passes, Rank, 8, adds the rank, and
// types 0 to 3 and 5 show passes and strength.
void CEnhancePage::UpdateVisibility()
{
    if (m_type == 4) {
        ShowRow(this, EnhStrength, false);
        ShowRow(this, EnhPasses, false);
        ShowRow(this, EnhWindow, true);
        ShowRow(this, EnhRank, false);
    } else {
        ShowRow(this, EnhWindow, false);
        ShowRow(this, EnhPasses, true);
        if (m_type == 7 || m_type == 8) {
            ShowRow(this, EnhStrength, false);
            ShowRow(this, EnhRank, m_type == 8);
        } else if (m_type == 6) {
            ShowRow(this, EnhRank, false); // the strength row keeps what it had
        } else {
            ShowRow(this, EnhStrength, true);
            ShowRow(this, EnhRank, false);
        }
    }
    // Comes with the row changes so that the option box matches the same type.
    RebuildOptions();
}

// Checks the four edits whether their rows are visible or not, so a number out of range in a
// hidden row also stops the update. m_size, m_method and m_local are not handled here but in
// OnOptionClick and RebuildOptions.
bool CEnhancePage::UpdateData(bool save)
{
    if (save) {
        if (!ExchangeInt(true, EnhPasses.edit, m_passes, 1, 10)) return false;
        if (!ExchangeInt(true, EnhStrength.edit, m_strength, 1, 10)) return false;
        m_type = std::max(0, CheckedIndex(this, TypeIds));
        if (!ExchangeInt(true, EnhWindow.edit, m_window, 1, 256)) return false;
        return ExchangeInt(true, EnhRank.edit, m_rank, 1, 100);
    }
    ExchangeInt(false, EnhPasses.edit, m_passes, 1, 10);
    ExchangeInt(false, EnhStrength.edit, m_strength, 1, 10);
    CheckIndex(this, TypeIds, m_type);
    ExchangeInt(false, EnhWindow.edit, m_window, 1, 256);
    ExchangeInt(false, EnhRank.edit, m_rank, 1, 100);
    return true;
}

// Fills the members only; the controls follow through UpdateData(false) and RebuildOptions.
void CEnhancePage::Load()
{
    m_type = ReadValue(EnhanceKey, L"FilterType", 0, 0, 8);
    m_size = ReadValue(EnhanceKey, L"StructType", 0, 0, 2);
    m_strength = ReadValue(Share, L"Strength", 1, 1, 10);
    m_passes = ReadValue(Share, L"Passes", 1, 1, 10);
    m_window = ReadValue(EnhanceKey, L"WindowSize", 128, 1, 256);
    m_method = ReadValue(EnhanceKey, L"LocalEqualizeSelection", 0, 0, 3);
    m_local = ReadValue(EnhanceKey, L"LocalEqualizeOrNot", 0, 0, 1);
    m_rank = ReadValue(EnhanceKey, L"MedianRank", 50, 1, 100);
}

// Writes the values of hidden rows too, so switching the type and back brings back the earlier
// window, rank and method.
void CEnhancePage::Store()
{
    WriteValue(EnhanceKey, L"FilterType", m_type);
    WriteValue(EnhanceKey, L"StructType", m_size);
    WriteValue(Share, L"Strength", m_strength);
    WriteValue(Share, L"Passes", m_passes);
    WriteValue(EnhanceKey, L"WindowSize", m_window);
    WriteValue(EnhanceKey, L"LocalEqualizeSelection", m_method);
    WriteValue(EnhanceKey, L"LocalEqualizeOrNot", m_local);
    WriteValue(EnhanceKey, L"MedianRank", m_rank);
}

int CEnhancePage::Filter(PackedDib image)
{
    const int type = ReadValue(EnhanceKey, L"FilterType", 0, 0, 8);
    // "Flatten" has no operation.
    if (type == 6) return 0;
    // The full set of parameters is passed whatever the type is. The size goes in as a position,
    // so for High Gauss 0 is the choice captioned 5 x 5.
    return DibEnhanceFilter(image, ReadValue(EnhanceKey, L"StructType", 0, 0, 2), ReadValue(Share, L"Passes", 1, 1, 10),
                            ReadValue(Share, L"Strength", 10, 1, 10), ReadValue(EnhanceKey, L"WindowSize", 56, 1, 256),
                            ReadValue(EnhanceKey, L"MedianRank", 50, 1, 100), type,
                            ReadValue(EnhanceKey, L"LocalEqualizeOrNot", 0, 0, 1),
                            ReadValue(EnhanceKey, L"LocalEqualizeSelection", 0, 0, 3));
}
