/*
 * Combines up to eight same-sized grey images, each with its own colour, tone and offset, into one
 * colour picture while a modeless dialog is open. Open copies the sources into m_channels,
 * allocates m_composite and builds the controls; only one dialog exists at a time. Handlers change
 * the channel records or m_globals and then call Changed, which refreshes the controls, recomposes
 * the pixels and tells the owner window, in that order. List rows are not channel indices:
 * ColorEntries and SourceEntries translate between them. Two helper dialogs edit copies of the
 * source order and of the stored presets.
 */
#include "analysis/DialogColorComposite.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>

#include "analysis/SelectColorDlg.h"
#include "app/AppHost.h"
#include "imageops/DibTone.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/NameDlg.h"
#include "ui/RepeatButton.h"
#include "ui/ScreenDpi.h"
#include "win/Profile.h"

namespace {
// The one open dialog. Open sets it once nothing further can make it give up, and the destructor
// clears it.
CDialogColorComposite* s_instance = nullptr;
// Weak reference to the owner window: it turns null by itself when that window is destroyed, so
// the destructor can test it before sending.
wxWeakRef<wxWindow> s_owner;

// Returns false on cancel and leaves colour untouched, so callers can pass in the current colour
// and drop out without restoring anything.
bool ChooseColour(wxWindow* parent, const std::wstring& name, COLORREF& colour)
{
    CDialogSelectColor dialog(parent, name, colour);
    if (dialog.ShowModal() != wxID_OK) return false;
    colour = dialog.m_crSelected;
    return true;
}

// As with ChooseColour, name is written only on OK. An empty name is not rejected here, which is
// why BuildPresetMenu has to cope with unnamed presets.
bool AskName(wxWindow* parent, std::wstring& name, const wxString& initial = wxString())
{
    CNameDlg dialog(parent, initial, 64);
    if (dialog.ShowModal() != wxID_OK) return false;
    name = dialog.Name().ToStdWstring();
    return true;
}

win::Profile& AppProfile() { return TheAppHost->Profile(); }

// Cuts after the last slash of either kind: both "a/b\c.tif" and "c.tif" give "c.tif", and a path
// ending in a separator gives an empty name. Longer results are cut to 259 characters.
std::wstring FileNamePart(const std::wstring& path)
{
    const auto cut = path.find_last_of(L"/\\");
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    if (name.size() > 259) name.resize(259);
    return name;
}

// The source images dialog: reorders or shortens a copy of the records.
class CCompositeAvaDlg : public wxDialog {
public:
    enum : int { List = 1136, Up = 1346, Down = 1350, Remove = 1343 };
    CCompositeAvaDlg(wxWindow* parent, std::vector<std::wstring> names)
        : wxDialog(parent, wxID_ANY, "Source Images", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          names(std::move(names))
    {
        // The constructor parameter has the same name and has already been moved from, so the
        // member must be reached through this. The order starts as 0, 1, 2 and so on, meaning
        // nothing has changed yet.
        for (std::size_t i = 0; i < this->names.size(); ++i) order.push_back(i);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_list = new wxListCtrl(this, List, wxDefaultPosition, wxSize(260, 200),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
        m_list->AppendColumn(lingrel_string("ids_name"), wxLIST_FORMAT_LEFT, 250);
        row->Add(m_list, 1, wxEXPAND | wxRIGHT, 6);
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        for (auto [id, text] : {std::pair{Up, "Up"}, {Down, "Down"}, {Remove, "Remove"}}) {
            buttons->Add(new wxButton(this, id, text), 0, wxBOTTOM, 4);
            // The init capture copies the id: a structured binding cannot be captured by its plain
            // name in C++17.
            Bind(
                wxEVT_BUTTON, [this, id = id](wxCommandEvent&) { Act(id); }, id);
        }
        row->Add(buttons);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(row, 1, wxEXPAND | wxALL, 8);
        top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(top);
        lingrel_dialog(this, "IDD_COMPOSITE_AVA");
        m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { Enable(); });
        m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { Enable(); });
        // Comes last because Fill ends in Enable, which looks the three buttons up by id and needs
        // them to exist.
        Fill(-1);
    }
    // Edits only the index list, never the names. With order 0, 1, 2, Up on row 2 gives 0, 2, 1
    // and selects row 1, so repeated clicks keep moving the same record. The size check means that
    // the last remaining record cannot be removed.
    void Act(int id)
    {
        const long sel = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (sel < 0 || order.size() < 2) return;
        const auto i = static_cast<std::size_t>(sel);
        if (id == Up && i > 0) std::swap(order[i], order[i - 1]), Fill(sel - 1);
        if (id == Down && i + 1 < order.size()) std::swap(order[i], order[i + 1]), Fill(sel + 1);
        if (id == Remove) order.erase(order.begin() + sel), Fill(-1);
    }
    // Rebuilds the rows from order and selects the given row; -1 leaves nothing selected, which
    // also greys the buttons through Enable.
    void Fill(long select)
    {
        m_list->DeleteAllItems();
        for (std::size_t i = 0; i < order.size(); ++i)
            m_list->InsertItem(static_cast<long>(i), wxString(names[order[i]]));
        if (select >= 0) m_list->SetItemState(select, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Enable();
    }
    void Enable()
    {
        // With a single record left there is nothing to move and it must stay, so the buttons are
        // off even when it is selected.
        const bool one = m_list->GetSelectedItemCount() == 1 && order.size() > 1;
        for (int id : {Up, Down, Remove}) FindWindow(id)->Enable(one);
    }
    std::vector<std::wstring> names;
    std::vector<std::size_t> order; // record indices in list order

private:
    wxListCtrl* m_list;
};

// The preset manager over its own copy of the presets.
class CCompositeManagementDlg : public wxDialog {
public:
    enum : int { List = 1136, Rename = 1340, Remove = 1343 };
    explicit CCompositeManagementDlg(wxWindow* parent, std::vector<CompositePreset> presets)
        : wxDialog(parent, wxID_ANY, "Management", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          presets(std::move(presets))
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        m_list = new wxListCtrl(this, List, wxDefaultPosition, wxSize(300, 220),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
        m_list->AppendColumn(lingrel_string("ids_index"), wxLIST_FORMAT_LEFT, ScaleByDpiX(50));
        // The name column gives up whatever width scaling adds to the index column: if
        // ScaleByDpiX(50) returns 50 it gets 226, if it returns 75 it gets 201.
        m_list->AppendColumn(lingrel_string("ids_name"), wxLIST_FORMAT_LEFT, 300 - ScaleByDpiX(50) - 8 - 16);
        row->Add(m_list, 1, wxEXPAND | wxRIGHT, 6);
        auto* buttons = new wxBoxSizer(wxVERTICAL);
        buttons->Add(new wxButton(this, Rename, "Rename..."), 0, wxBOTTOM, 4);
        buttons->Add(new wxButton(this, Remove, "Remove"));
        row->Add(buttons);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(row, 1, wxEXPAND | wxALL, 8);
        top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(top);
        lingrel_dialog(this, "IDD_COMPOSITE_MAN");
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { RenameSelected(); }, Rename);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); }, Remove);
        m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { Enable(); });
        m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { Enable(); });
        Fill();
    }
    // Row index equals the index into presets, because Fill inserts them in order. Returns -1 when
    // nothing is selected.
    long Selected() const
    {
        return m_list->GetSelectedItemCount() == 1 ? m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)
                                                   : -1;
    }
    void Select(long row) { m_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED), Enable(); }
    void RenameSelected()
    {
        const long row = Selected();
        if (row < 0) return;
        CompositePreset& p = presets[static_cast<std::size_t>(row)];
        std::wstring name;
        if (!AskName(this, name, wxString(std::wstring(p.name.begin(), p.name.end())))) return;
        // Copied element by element in both directions, with no encoding conversion. Only this
        // dialog's copy changes; ManagePresets stores it after OK.
        p.name.assign(name.begin(), name.end());
        m_list->SetItem(row, 1, wxString(name));
    }
    void RemoveSelected()
    {
        const long row = Selected();
        if (row < 0) return;
        presets.erase(presets.begin() + row);
        Fill();
    }
    // Renumbers from 1, so removing row 2 of 4 leaves 1, 2, 3. The rebuilt list has no selection,
    // hence both buttons are disabled directly.
    void Fill()
    {
        m_list->DeleteAllItems();
        for (std::size_t i = 0; i < presets.size(); ++i) {
            m_list->InsertItem(static_cast<long>(i), wxString::Format("%u", unsigned(i + 1)));
            m_list->SetItem(static_cast<long>(i), 1,
                            wxString(std::wstring(presets[i].name.begin(), presets[i].name.end())));
        }
        FindWindow(Rename)->Disable();
        FindWindow(Remove)->Disable();
    }
    void Enable()
    {
        const bool one = Selected() >= 0;
        FindWindow(Rename)->Enable(one);
        FindWindow(Remove)->Enable(one);
    }
    std::vector<CompositePreset> presets;

private:
    wxListCtrl* m_list;
};
} // namespace

CDialogColorComposite* CDialogColorComposite::Instance() { return s_instance; }

// Destroy on a top-level window normally defers the deletion to idle time. Until the destructor
// has run, s_instance stays set and Open still refuses.
void CDialogColorComposite::DestroyInstance()
{
    if (s_instance) s_instance->Destroy();
}

// The formula is 1000 / (speed + 2.5) milliseconds in whole numbers: speed 0 gives 10000 / 25 =
// 400, speed 31 gives 10000 / 335 = 29.
int CDialogColorComposite::ArrowRepeatMs(int keyboardSpeed)
{
    // No keyboard-speed query on this system: the fallback interval.
    if (keyboardSpeed < 0) return 250;
    return 10000 / (keyboardSpeed * 10 + 25);
}

// Creates no controls: Build fills its lists from m_channels, so Open has to load the channels
// first and call Build afterwards.
CDialogColorComposite::CDialogColorComposite(wxWindow* owner)
    : wxDialog(owner, wxID_ANY, "Color Composite", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_hOwner(owner)
{
}

// The image pointer in m_Result is cleared along with the composite it points to, before the final
// message goes out, so the owner is not handed a pointer to freed pixels. The message uses s_owner
// rather than m_hOwner because the raw pointer would not show that the owner is gone.
CDialogColorComposite::~CDialogColorComposite()
{
    if (s_instance == this) s_instance = nullptr;
    m_composite.reset();
    m_Result.image = nullptr;
    m_channels.clear();
    // The owner clears the composite marks of every image window.
    // Not to an owner that is itself going (shutdown).
    if (s_owner && !s_owner->IsBeingDeleted()) ui::Send(s_owner.get(), HoldResultWindow{&m_Result, 2});
}

// Returns false if a dialog already exists, if no source is usable or if the composite cannot be
// allocated. In the last two cases the half-made dialog is destroyed before it is registered in
// s_instance.
bool CDialogColorComposite::Open(wxWindow* owner, const std::vector<CompositeItem>& items)
{
    if (s_instance) return false;
    auto* d = new CDialogColorComposite(owner);
    LoadCompositePresets(AppProfile(), d->m_Presets);
    int width = 0, height = 0;
    for (const CompositeItem& item : items) {
        if (item.path.empty() || !item.image) continue;
        // The first source that was actually kept sets the size, and later ones that differ are
        // skipped. Sizes 640x480, 800x600, 640x480 keep the first and third. If the first fails to
        // convert, the next one sets the size instead.
        if (d->m_channels.empty()) width = item.image->biWidth, height = item.image->biHeight;
        if (item.image->biWidth != width || item.image->biHeight != height) continue;
        // Every source is copied: its window may close or change its image meanwhile.
        OwnedDib grey(MakeCompositeGrey(item.image));
        if (!grey) continue;
        CompositeChannel c;
        c.name = FileNamePart(item.path);
        c.image = std::move(grey);
        c.resolution = item.resolution;
        d->m_channels.push_back(std::move(c));
    }
    if (d->m_channels.empty()) {
        d->Destroy();
        return false;
    }
    d->m_composite.reset(AllocateComposite(d->m_channels.front().image.get()));
    if (!d->m_composite) {
        d->Destroy();
        return false;
    }
    // A borrowed pointer: m_composite keeps ownership and is not reallocated while the dialog
    // lives, so the pointer stays valid until the destructor clears it.
    d->m_Result.image = d->m_composite.get();
    s_instance = d;
    s_owner = owner;
    d->Build();
    d->CentreOnParent();
    d->Show();
    return true;
}

// Creates the controls, then binds the handlers, then fills the lists. UpdateControls finds many
// controls by id, so it can only run once all of them exist.
void CDialogColorComposite::Build()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* sourceRow = new wxBoxSizer(wxHORIZONTAL);
    sourceRow->Add(new wxStaticText(this, wxID_STATIC, "Source Images:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_source = new wxChoice(this, SourceCombo, wxDefaultPosition, wxSize(200, -1));
    sourceRow->Add(m_source, 1, wxRIGHT, 4);
    sourceRow->Add(new wxButton(this, Sources, "...", wxDefaultPosition, wxSize(44, -1)), 0, wxRIGHT, 4);
    sourceRow->Add(new wxButton(this, Add, "Add"));
    top->Add(sourceRow, 0, wxEXPAND | wxALL, 6);

    top->Add(new wxStaticText(this, wxID_STATIC, "Colors:"), 0, wxLEFT, 6);
    auto* colorRow = new wxBoxSizer(wxHORIZONTAL);
    auto* swatches = new wxBoxSizer(wxVERTICAL);
    // All eight swatches are created up front and hidden; UpdateControls shows one for each
    // channel in the composite. Swatch i belongs to row i of the colour list.
    for (int i = 0; i < 8; ++i) {
        m_swatches[i] = new CExtraColorButton(this, Swatch0 + i, wxDefaultPosition, wxSize(28, 20));
        swatches->Add(m_swatches[i], 0, wxBOTTOM, 1);
        m_swatches[i]->Hide();
        m_swatches[i]->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { OnSwatch(i); });
    }
    colorRow->Add(swatches, 0, wxRIGHT, 2);
    m_colors = new wxListBox(this, ColorList, wxDefaultPosition, wxSize(200, 170));
    colorRow->Add(m_colors, 1, wxEXPAND | wxRIGHT, 4);
    auto* colorButtons = new wxBoxSizer(wxVERTICAL);
    colorButtons->Add(new wxButton(this, Delete, "Delete"), 0, wxBOTTOM, 4);
    colorButtons->Add(new wxButton(this, SetColor, "Set Color..."));
    colorRow->Add(colorButtons);
    top->Add(colorRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    auto* backRow = new wxBoxSizer(wxHORIZONTAL);
    backRow->Add(new wxStaticText(this, wxID_STATIC, "Background:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_background = new wxChoice(this, BackgroundCombo, wxDefaultPosition, wxSize(200, -1));
    backRow->Add(m_background, 1);
    top->Add(backRow, 0, wxEXPAND | wxALL, 6);

    auto* adjust = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxRadioButton(this, ModeAll, "All", wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
    left->Add(new wxRadioButton(this, ModeSelected, "Selected"), 0, wxBOTTOM, 6);
    auto* arrows = new wxGridSizer(3, 3, 2, 2);
    // A negative speed selects the fixed fallback of 250 ms for all four arrows.
    const int repeat = ArrowRepeatMs(-1);
    auto arrow = [this, repeat](int id, const char* text) {
        auto* b = new CRepeatButton(this, id, text, wxDefaultPosition, wxSize(44, 34));
        b->SetRepeatInterval(repeat);
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { OnArrow(id); }, id);
        return b;
    };
    // The grid fills row by row, so the empty spacers hold the corner cells and leave the arrows
    // in a cross around the "0,0" button.
    arrows->AddSpacer(0);
    arrows->Add(arrow(Up, "\u2191"));
    arrows->AddSpacer(0);
    arrows->Add(arrow(Left, "\u2190"));
    arrows->Add(new wxButton(this, Zero, "0,0", wxDefaultPosition, wxSize(44, 34)));
    arrows->Add(arrow(Right, "\u2192"));
    arrows->AddSpacer(0);
    arrows->Add(arrow(Down, "\u2193"));
    arrows->AddSpacer(0);
    left->Add(arrows);
    auto* xy = new wxBoxSizer(wxHORIZONTAL);
    xy->Add(new wxTextCtrl(this, EditX, "X:", wxDefaultPosition, wxSize(56, -1), wxTE_READONLY), 0, wxRIGHT, 4);
    xy->Add(new wxTextCtrl(this, EditY, "Y:", wxDefaultPosition, wxSize(56, -1), wxTE_READONLY));
    left->Add(xy, 0, wxTOP, 4);
    adjust->Add(left, 0, wxRIGHT, 10);
    const int sliderIds[3] = {SliderB, SliderC, SliderG}, editIds[3] = {EditB, EditC, EditG};
    const char* sliderNames[3] = {"B", "C", "G"};
    for (int i = 0; i < 3; ++i) {
        auto* col = new wxBoxSizer(wxVERTICAL);
        col->Add(new wxStaticText(this, wxID_STATIC, sliderNames[i]), 0, wxALIGN_CENTER_HORIZONTAL);
        m_sliders[i] = new wxSlider(this, sliderIds[i], 50, 0, 100, wxDefaultPosition, wxSize(-1, 110), wxSL_VERTICAL);
        col->Add(m_sliders[i], 1, wxALIGN_CENTER_HORIZONTAL);
        col->Add(new wxTextCtrl(this, editIds[i], "", wxDefaultPosition, wxSize(40, -1), wxTE_READONLY));
        adjust->Add(col, 0, wxRIGHT, 6);
        // The id and slider pointer are captured by value, since the local id array is gone by the
        // time the slider moves.
        m_sliders[i]->Bind(wxEVT_SLIDER, [this, id = sliderIds[i], s = m_sliders[i]](wxCommandEvent&) {
            OnSlider(id, s->GetValue());
        });
    }
    auto* right = new wxBoxSizer(wxVERTICAL);
    for (auto [id, text] : {std::pair{BestFit, "Best Fit"}, {Reset, "Reset"}, {New, "New"}, {Preset, "Preset"}})
        right->Add(new wxButton(this, id, text), 0, wxBOTTOM, 4);
    adjust->Add(right);
    top->Add(adjust, 0, wxALL, 6);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COLOR_COMPOSITE");

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, Add);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, Delete);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetColor(); }, SetColor);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnZero(); }, Zero);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnBestFit(); }, BestFit);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReset(); }, Reset);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); }, New);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The popup call returns the chosen id instead of sending a menu event, so the menu
            // can be freed at the end of this handler and needs no bindings of its own. The
            // position is in dialog coordinates, just below the button; wxID_NONE means that the
            // menu was dismissed.
            std::unique_ptr<wxMenu> menu(BuildPresetMenu());
            wxWindow* button = FindWindow(Preset);
            const int id =
                GetPopupMenuSelectionFromUser(*menu, button->GetPosition() + wxPoint(0, button->GetSize().y));
            if (id != wxID_NONE) OnPresetCommand(id);
        },
        Preset);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            std::vector<std::wstring> names;
            for (const CompositeChannel& c : m_channels) names.push_back(c.name);
            CCompositeAvaDlg dialog(this, names);
            if (dialog.ShowModal() != wxID_OK) return;
            // Order 0, 1, 2 for three channels counts as unchanged. Leaving early matters because
            // ReplaceSources resets every channel and would throw away the current adjustments.
            bool changed = dialog.order.size() != m_channels.size();
            for (std::size_t i = 0; !changed && i < dialog.order.size(); ++i) changed = dialog.order[i] != i;
            if (!changed) return;
            // Records left out free their grey copies with the old vector.
            std::vector<CompositeChannel> list;
            // Each index occurs at most once in order, as the dialog only swaps and erases, so no
            // record is moved from twice.
            for (std::size_t i : dialog.order) list.push_back(std::move(m_channels[i]));
            ReplaceSources(std::move(list));
        },
        Sources);
    // OK, Cancel and the close box all do the same: changes take effect as they are made, so there
    // is nothing to apply or roll back. The dialog is shown modeless, so it is ended with Destroy
    // rather than EndModal.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    FindWindow(ModeAll)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnModeChanged(0); });
    FindWindow(ModeSelected)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnModeChanged(1); });
    m_colors->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnColorSelected(m_colors->GetSelection()); });
    m_background->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBackgroundChanged(m_background->GetSelection()); });
    m_source->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { m_nSource = m_source->GetSelection(); });
    FillLists();
    UpdateControls();
    FindWindow(Sources)->Enable(m_channels.size() > 1);
}

// Maps colour list rows to channel indices. With inComposite flags 0, 1, 1 the result is 1, 2, so
// row 0 is channel 1. The result is out of date as soon as a flag changes or the channels are
// replaced.
std::vector<std::size_t> CDialogColorComposite::ColorEntries() const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].inComposite) out.push_back(i);
    return out;
}

// The complement of ColorEntries, for the source list: flags 0, 1, 1 give just 0. A channel is
// therefore in exactly one of the two lists.
std::vector<std::size_t> CDialogColorComposite::SourceEntries() const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        if (!m_channels[i].inComposite) out.push_back(i);
    return out;
}

// Must run after any change to inComposite or to the channel list, otherwise rows no longer match
// what the entry functions return. It also drops the selections, so UpdateControls has to follow.
// The background list starts with "none", which puts its rows one ahead of the colour list.
void CDialogColorComposite::FillLists()
{
    m_source->Clear();
    m_colors->Clear();
    m_background->Clear();
    m_background->Append(lingrel_string("ids_none"));
    for (std::size_t i : SourceEntries()) m_source->Append(wxString(m_channels[i].name));
    for (std::size_t i : ColorEntries()) {
        m_colors->Append(wxString(m_channels[i].name));
        m_background->Append(wxString(m_channels[i].name));
    }
}

// Null when no row is selected or m_nColor is past the end. The pointer goes into m_channels and
// must not be kept across ReplaceSources.
CompositeChannel* CDialogColorComposite::SelectedChannel()
{
    const auto entries = ColorEntries();
    if (m_nColor < 0 || m_nColor >= static_cast<int>(entries.size())) return nullptr;
    return &m_channels[entries[static_cast<std::size_t>(m_nColor)]];
}

// Writes the whole state from the members to the controls. The setters used here send no change
// events, so the handlers are not triggered again from inside.
void CDialogColorComposite::UpdateControls()
{
    const auto colours = ColorEntries();
    const int sources = static_cast<int>(m_source->GetCount());
    // An empty list needs its own branch: std::clamp with an upper bound of -1 below the lower
    // bound 0 is undefined.
    m_nSource = sources ? std::clamp(m_nSource, 0, sources - 1) : -1;
    m_source->SetSelection(m_nSource);
    m_colors->SetSelection(m_nColor >= 0 && m_nColor < static_cast<int>(m_colors->GetCount()) ? m_nColor : wxNOT_FOUND);
    m_background->SetSelection(std::min<int>(m_nBackground, static_cast<int>(m_background->GetCount()) - 1));
    m_source->Enable(sources > 0);
    m_colors->Enable(!colours.empty());
    m_background->Enable(m_background->GetCount() > 1);
    // Seven entries still allow one more, which makes eight, the number of swatches. OnAdd applies
    // the same limit.
    FindWindow(Add)->Enable(sources > 0 && colours.size() <= 7);
    CompositeChannel* selected = SelectedChannel();
    FindWindow(Delete)->Enable(selected != nullptr);
    FindWindow(SetColor)->Enable(selected != nullptr);
    for (std::size_t i = 0; i < 8; ++i) {
        CExtraColorButton* b = m_swatches[i];
        if (i < colours.size()) {
            const CompositeChannel& c = m_channels[colours[i]];
            b->m_crColor = c.color;
            // The checked state is the reverse of enabled: a checked swatch marks a channel that
            // is switched off but still listed.
            b->m_bChecked = c.enabled ? 0 : 1;
            b->Show();
            b->Refresh();
        } else {
            b->Hide();
        }
    }
    // Mode 0 adjusts the globals and needs only a non-empty composite; mode 1 adjusts one channel
    // and also needs a selected row.
    const bool adjustable = !colours.empty() && !(m_nMode == 1 && !selected);
    for (int id : {Zero, Up, Down, Left, Right, SliderB, SliderC, SliderG, BestFit, Reset})
        FindWindow(id)->Enable(adjustable);
    FindWindow(New)->Enable(!colours.empty());
    static_cast<wxRadioButton*>(FindWindow(m_nMode == 0 ? ModeAll : ModeSelected))->SetValue(true);
    auto text = [this](int id, const wxString& t) { static_cast<wxTextCtrl*>(FindWindow(id))->ChangeValue(t); };
    // The middle value 50 stands in for the sliders when mode 1 has no selected channel; the text
    // boxes are then left blank instead of showing it.
    int values[3] = {50, 50, 50};
    if (m_nMode == 1 && selected) {
        text(EditX, wxString::Format("X:%3d", selected->offsetX));
        text(EditY, wxString::Format("Y:%3d", selected->offsetY));
        values[0] = selected->brightness, values[1] = selected->contrast, values[2] = selected->gamma;
    } else if (m_nMode == 0) {
        text(EditX, wxString::Format("X:%3d", m_globals.offsetX));
        text(EditY, wxString::Format("Y:%3d", m_globals.offsetY));
        values[0] = m_globals.brightness, values[1] = m_globals.contrast, values[2] = m_globals.gamma;
    } else {
        text(EditX, "X:");
        text(EditY, "Y:");
    }
    const bool shown = m_nMode == 0 || selected;
    const int edits[3] = {EditB, EditC, EditG};
    for (int i = 0; i < 3; ++i) {
        text(edits[i], shown ? wxString::Format("%d", values[i]) : wxString());
        // A vertical slider has its minimum at the top, so the position is mirrored to make up
        // mean more: value 70 sits at position 30. OnSlider turns it back.
        m_sliders[i]->SetValue(100 - values[i]);
    }
    // Hidden swatches take no room in the sizer, so showing or hiding them requires a new layout.
    Layout();
}

// Draws into the existing buffer from the channels and globals, and keeps the returned resolution
// with the result for the owner.
void CDialogColorComposite::Compose()
{
    m_Result.resolution = ComposeChannels(m_composite.get(), m_channels, m_globals, m_bFitting);
}

// Sends the result record to the owner. Type 0 follows a recomposition, type 1 comes from OnNew,
// and the destructor sends type 2 itself.
void CDialogColorComposite::Notify(int type)
{
    if (m_hOwner) ui::Send(m_hOwner, HoldResultWindow{&m_Result, type});
}

// The common end of most handlers. Composing comes before notifying, so that the owner finds the
// new pixels when the message arrives.
void CDialogColorComposite::Changed()
{
    UpdateControls();
    Compose();
    Notify(0);
}

void CDialogColorComposite::OnAdd()
{
    const auto sources = SourceEntries();
    if (m_nSource < 0 || m_nSource >= static_cast<int>(sources.size()) || ColorEntries().size() > 7) return;
    CompositeChannel& c = m_channels[sources[static_cast<std::size_t>(m_nSource)]];
    COLORREF colour = c.color;
    if (!ChooseColour(this, c.name, colour)) return;
    // The colour and the flag are set after Reset so that it cannot overwrite them. Nothing is
    // touched before the colour dialog returns OK, so cancelling leaves the channel in the source
    // list.
    c.Reset();
    c.color = colour;
    c.inComposite = 1;
    FillLists();
    // The source list has just become shorter: index 2 of three sources becomes 1, and taking the
    // last source gives -1.
    m_nSource = std::min<int>(m_nSource, static_cast<int>(m_source->GetCount()) - 1);
    m_nColor = std::min<int>(m_nColor, static_cast<int>(m_colors->GetCount()) - 1);
    Changed();
}

// Puts the channel back into the source list rather than freeing it; its grey copy stays in
// m_channels and can be added again. The tone returns to 50 and the colour to white.
void CDialogColorComposite::OnDelete()
{
    CompositeChannel* c = SelectedChannel();
    if (!c) return;
    c->brightness = c->contrast = c->gamma = 50;
    c->color = 0xFFFFFF;
    c->isBackground = 0;
    c->inComposite = 0;
    c->enabled = 1;
    FillLists();
    m_nColor = std::min<int>(m_nColor, static_cast<int>(m_colors->GetCount()) - 1);
    m_nBackground = std::min<int>(m_nBackground, static_cast<int>(m_background->GetCount()) - 1);
    Changed();
}

void CDialogColorComposite::OnSetColor()
{
    CompositeChannel* c = SelectedChannel();
    if (!c) return;
    COLORREF colour = c->color;
    if (!ChooseColour(this, c->name, colour)) return;
    c->color = colour;
    Changed();
}

// Row 0 means no background and row r stands for colour entry r - 1. All flags are cleared first,
// so at most one channel is marked; a selection of -1 is treated as row 0.
void CDialogColorComposite::OnBackgroundChanged(int selection)
{
    m_nBackground = std::max(0, selection);
    const auto entries = ColorEntries();
    for (std::size_t k = 0; k < m_channels.size(); ++k) m_channels[k].isBackground = 0;
    if (m_nBackground > 0 && m_nBackground <= static_cast<int>(entries.size()))
        m_channels[entries[static_cast<std::size_t>(m_nBackground - 1)]].isBackground = 1;
    Changed();
}

// Switches a channel off or on without removing it from the composite lists, so its colour and
// adjustments are kept.
void CDialogColorComposite::OnSwatch(int index)
{
    const auto entries = ColorEntries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    CompositeChannel& c = m_channels[entries[static_cast<std::size_t>(index)]];
    c.enabled = c.enabled ? 0 : 1;
    Changed();
}

// The pointers pick the target once: the globals in mode 0, the selected channel in mode 1. Up
// raises Y and Right raises X, so from 0,0 two Ups and one Left give X -1, Y 2. Holding a button
// repeats this, recomposing on every step.
void CDialogColorComposite::OnArrow(int id)
{
    int *x = &m_globals.offsetX, *y = &m_globals.offsetY;
    if (m_nMode == 1) {
        CompositeChannel* c = SelectedChannel();
        if (!c) return;
        x = &c->offsetX, y = &c->offsetY;
    }
    if (id == Up) ++*y;
    if (id == Down) --*y;
    if (id == Right) ++*x;
    if (id == Left) --*x;
    Changed();
}

void CDialogColorComposite::OnZero()
{
    if (m_nMode == 1) {
        CompositeChannel* c = SelectedChannel();
        if (!c) return;
        c->offsetX = c->offsetY = 0;
    } else {
        m_globals.offsetX = m_globals.offsetY = 0;
    }
    Changed();
}

// Undoes the mirroring of UpdateControls: position 30 stores the value 70. The target array
// follows the order brightness, contrast, gamma, and an id that is neither SliderB nor SliderC
// goes to gamma.
void CDialogColorComposite::OnSlider(int id, int position)
{
    const int value = std::clamp(100 - position, 0, 100);
    int* target[3] = {&m_globals.brightness, &m_globals.contrast, &m_globals.gamma};
    if (m_nMode == 1) {
        CompositeChannel* c = SelectedChannel();
        if (!c) return;
        target[0] = &c->brightness, target[1] = &c->contrast, target[2] = &c->gamma;
    }
    *target[id == SliderB ? 0 : id == SliderC ? 1 : 2] = value;
    Changed();
}

// Resets only the three tone values of the current target to the middle; offsets are left to
// OnZero, and colours stay.
void CDialogColorComposite::OnReset()
{
    if (m_nMode == 1) {
        CompositeChannel* c = SelectedChannel();
        if (!c) return;
        c->brightness = c->contrast = c->gamma = 50;
    } else {
        m_globals.brightness = m_globals.contrast = m_globals.gamma = 50;
    }
    Changed();
}

// In mode 1 the selected channel's own grey copy is measured; in mode 0 the composite is, after a
// fresh Compose with m_bFitting set. Brightness and contrast come from the histogram, and gamma
// goes back to 50.
void CDialogColorComposite::OnBestFit()
{
    int bins[256];
    ConstPackedDib measured = nullptr;
    CompositeChannel* c = nullptr;
    if (m_nMode == 1) {
        c = SelectedChannel();
        if (!c) return;
        measured = c->image.get();
    } else {
        m_bFitting = true;
        Compose();
        measured = m_composite.get();
    }
    if (DibLumaHistogram(measured, bins)) {
        int b = 50, k = 50;
        BestFitFromHistogram(bins, measured->biWidth, measured->biHeight, b, k);
        if (c)
            c->brightness = b, c->contrast = k, c->gamma = 50;
        else
            m_globals.brightness = b, m_globals.contrast = k, m_globals.gamma = 50;
    }
    // Cleared before Changed and also when no histogram was obtained: in mode 0 the buffer still
    // holds the picture composed for measuring, and Changed must draw the normal one over it.
    m_bFitting = false;
    Changed();
}

// Starts an empty composite from the same sources. It does not go through Changed, because that
// would compose and send type 0; here the pixels are zeroed directly and the owner gets type 1.
void CDialogColorComposite::OnNew()
{
    for (CompositeChannel& c : m_channels) c.Reset();
    m_nSource = 0, m_nColor = -1, m_nBackground = 0, m_nMode = 1;
    m_globals = CompositeGlobals{};
    m_bFitting = false;
    FillLists();
    UpdateControls();
    std::memset(DibPixels(m_composite.get()), 0,
                DibRowStride(m_composite.get()) * static_cast<std::size_t>(m_composite->biHeight));
    Notify(1);
    // The owner let go of the result window: the next change opens a new one.
    m_Result.window = nullptr;
}

void CDialogColorComposite::OnModeChanged(int mode)
{
    m_nMode = mode;
    UpdateControls();
}

void CDialogColorComposite::OnColorSelected(int index)
{
    m_nColor = index;
    UpdateControls();
}

// The caller owns the returned menu. It is built anew for each popup, so the enabled states match
// the current channels and presets.
wxMenu* CDialogColorComposite::BuildPresetMenu()
{
    auto* menu = new wxMenu;
    menu->Append(cmd::CompositePresetSave, "&Save...");
    menu->Append(cmd::CompositePresetManagement, "&Management...");
    menu->AppendSeparator();
    lingrel_menu(menu);
    bool anyEnabled = false;
    for (const CompositeChannel& c : m_channels) anyEnabled |= c.inComposite && c.enabled;
    // Saving needs a free place and at least one enabled channel in the composite, the same
    // conditions that SavePreset checks again.
    menu->Enable(cmd::CompositePresetSave, m_Presets.size() < MaxCompositePresets && anyEnabled);
    for (std::size_t i = 0; i < std::min(m_Presets.size(), MaxCompositePresets); ++i) {
        wxString name(std::wstring(m_Presets[i].name.begin(), m_Presets[i].name.end()));
        // A single ampersand would mark a shortcut letter in a menu, so "R&D" has to be passed as
        // "R&&D" to appear as typed.
        name.Replace("&", "&&");
        // A menu item needs a text; an unnamed preset keeps its place.
        if (name.empty()) name = " ";
        // The id carries the preset's index, which OnPresetCommand recovers by subtraction; names
        // therefore need not be unique. Capping the loop keeps the ids inside the range accepted
        // there.
        menu->Append(cmd::CompositePresetLoadFirst + static_cast<int>(i), name);
        menu->Enable(cmd::CompositePresetLoadFirst + static_cast<int>(i),
                     m_Presets[i].channels.size() == m_channels.size());
    }
    return menu;
}

void CDialogColorComposite::OnPresetCommand(int id)
{
    if (id == cmd::CompositePresetSave)
        SavePreset();
    else if (id == cmd::CompositePresetManagement)
        ManagePresets();
    else if (id >= cmd::CompositePresetLoadFirst &&
             id < cmd::CompositePresetLoadFirst + static_cast<int>(MaxCompositePresets))
        ApplyPreset(static_cast<std::size_t>(id - cmd::CompositePresetLoadFirst));
}

// Stores only enabled channels of the composite, in channel order and without their image names.
// With four sources of which three are enabled, the preset has three channels and can later be
// loaded only while exactly three sources are open.
void CDialogColorComposite::SavePreset()
{
    if (m_Presets.size() >= MaxCompositePresets) return;
    CompositePreset p;
    for (const CompositeChannel& c : m_channels)
        if (c.inComposite && c.enabled)
            p.channels.push_back(CompositePresetChannel{static_cast<std::uint32_t>(c.color), c.brightness, c.contrast,
                                                        c.gamma, c.offsetX, c.offsetY, c.isBackground});
    // Checked before asking for a name, so the user is not prompted for a preset that would be
    // empty.
    if (p.channels.empty()) return;
    std::wstring name;
    if (!AskName(this, name)) return;
    p.name.assign(name.begin(), name.end());
    p.globalBrightness = m_globals.brightness, p.globalContrast = m_globals.contrast, p.globalGamma = m_globals.gamma,
    p.globalOffsetX = m_globals.offsetX, p.globalOffsetY = m_globals.offsetY;
    m_Presets.push_back(std::move(p));
    SaveCompositePresets(AppProfile(), m_Presets);
}

// Assigns settings purely by position: preset channel k goes to source k, whatever its name. The
// counts must match exactly, otherwise nothing changes.
void CDialogColorComposite::ApplyPreset(std::size_t index)
{
    if (index >= m_Presets.size() || m_Presets[index].channels.size() != m_channels.size()) return;
    const CompositePreset& p = m_Presets[index];
    m_globals = CompositeGlobals{p.globalBrightness, p.globalContrast, p.globalGamma, p.globalOffsetX, p.globalOffsetY};
    m_nBackground = 0;
    for (std::size_t k = 0; k < m_channels.size(); ++k) {
        const CompositePresetChannel& s = p.channels[k];
        CompositeChannel& c = m_channels[k];
        c.color = s.color;
        c.brightness = s.brightness, c.contrast = s.contrast, c.gamma = s.gamma;
        c.offsetX = s.offsetX, c.offsetY = s.offsetY;
        c.isBackground = s.isBackground ? 1 : 0;
        c.enabled = 1;
        c.inComposite = 1;
        // Every channel joins the composite here, so colour row k is channel k, and its row in the
        // background list is k + 1 because of the leading "none".
        if (c.isBackground) m_nBackground = static_cast<int>(k) + 1;
    }
    m_nSource = 0, m_nColor = -1;
    FillLists();
    Changed();
}

// Works on a fresh copy from the profile, so Cancel discards all renames and removals. After OK
// the list is saved and read back, which makes m_Presets equal to what was stored.
void CDialogColorComposite::ManagePresets()
{
    std::vector<CompositePreset> stored;
    win::Profile& profile = AppProfile();
    LoadCompositePresets(profile, stored);
    CCompositeManagementDlg dialog(this, stored);
    if (dialog.ShowModal() != wxID_OK) return;
    SaveCompositePresets(profile, dialog.presets);
    m_Presets.clear();
    LoadCompositePresets(profile, m_Presets);
}

// Takes over the reordered or shortened list; records that were dropped are freed by the
// assignment. m_composite can stay, since all sources were admitted with the same size.
void CDialogColorComposite::ReplaceSources(std::vector<CompositeChannel> list)
{
    m_channels = std::move(list);
    for (CompositeChannel& c : m_channels) c.Reset();
    m_nSource = 0, m_nColor = -1, m_nBackground = 0;
    FillLists();
    UpdateControls();
    Compose();
    // With no result window open, the owner is not told, so reordering the sources does not by
    // itself bring one up.
    if (m_Result.window) Notify(0);
}
