/*
 * Builds a dialog with two option pages, for the text overlay and the marker, from records fetched
 * when the pages are constructed. Combo boxes keep their entries in the order of the stored
 * numbers, so an index is the record's value, apart from the position, which counts from 1.
 * Controls are filled first and then drive enabling and visibility through change handlers. On OK
 * or Apply the sheet runs the text page's OnApply, then the marker page's; each reads its controls
 * back into its record, hands that to the capture layer and then posts MarkerChanged with its own
 * number.
 */
#include "shell/VideoOverlaySheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureSamples.h"
#include "ui/ColorButton.h"
#include "ui/Messages.h"
#include "ui/ScreenDpi.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"

namespace {

wxString Text(const char* key) { return wxString(lingrel_string(key)); }

// The order of the keys is part of the data format: OnApply stores the index of the chosen entry,
// so inserting or reordering keys changes what existing records mean.
wxChoice* KeyedChoice(wxWindow* parent, int id, std::initializer_list<const char*> keys)
{
    auto* choice = new wxChoice(parent, id);
    for (const char* key : keys) choice->Append(Text(key));
    return choice;
}

// An index outside the list is ignored and the choice stays as it was, so a record holding an
// unknown value does not trip wxWidgets' range check.
void Select(wxChoice* choice, int index)
{
    if (index >= 0 && index < static_cast<int>(choice->GetCount())) choice->SetSelection(index);
}

// A stored colour equal to the default is shown as the automatic entry, not as a picked colour;
// the record itself makes no difference between the two.
CColorButton* ColourButton(wxWindow* parent, int id, COLORREF automatic, COLORREF colour)
{
    auto* button = new CColorButton(parent, id);
    button->EnableAutomaticButton(Text("ids_default"), ColourFromRef(automatic));
    button->EnableOtherButton(Text("ids_colorbuttonother"));
    if (colour == automatic)
        button->SelectAutomatic();
    else
        button->SetColor(ColourFromRef(colour));
    return button;
}

COLORREF ButtonColour(const CColorButton* button) { return RefFromColour(button->GetColor()); }

void AddRow(wxFlexGridSizer* grid, wxWindow* parent, const wxString& label, wxWindow* control)
{
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(control, 0, wxEXPAND);
}

// Works on a copy of the text with blanks cut at both ends. The whole rest must be a number: " 40
// " gives 40, while "12a" and an empty field give 0.
long ReadNumber(const wxTextCtrl* edit)
{
    long value = 0;
    return edit->GetValue().Trim().Trim(false).ToLong(&value) ? value : 0;
}

// An edit with a spin button that writes its value into it.
wxSizer* SpinEdit(wxWindow* parent, wxTextCtrl*& edit, int id, int low, int high, int value, int chars)
{
    edit = new wxTextCtrl(parent, id, wxString::Format("%d", value), wxDefaultPosition, wxSize(ScaleByDpiX(50), -1));
    edit->SetMaxLength(static_cast<unsigned long>(chars));
    auto* spin = new wxSpinButton(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(low, high);
    // The spin button's start is held to the range, while the edit shows the value as stored.
    spin->SetValue(std::clamp(value, low, high));
    wxTextCtrl* target = edit;
    // SetValue, unlike ChangeValue, sends wxEVT_TEXT, so a click on the arrows marks the marker
    // page modified through the same handler as typing does.
    spin->Bind(wxEVT_SPIN,
               [target, spin](wxSpinEvent&) { target->SetValue(wxString::Format("%d", spin->GetValue())); });
    // The edit and its arrows share this row of their own. LayoutForType reaches it with
    // GetContainingSizer to show or hide both together, so nothing else should be added to it.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(spin, 0, wxEXPAND);
    return row;
}

// Which sizes each marker type uses, by the label of the field (null: unused).
constexpr const char* SizeLabels[6][4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"ids_markercrosswidth", "ids_markercrossheight", nullptr, nullptr},
    {"ids_markerrectwidth", "ids_markerrectheight", nullptr, nullptr},
    {"ids_markerradius", nullptr, nullptr, nullptr},
    {"ids_markercrosswidth", "ids_markercrossheight", "ids_markerrectwidth", "ids_markerrectheight"},
    {"ids_markercrosswidth", "ids_markercrossheight", "ids_markerradius", nullptr},
};

// Left out are 0, no marker, and 3, the plain circle.
bool TypeRotates(int type) { return type == 1 || type == 2 || type == 4 || type == 5; }

// A COLORREF holds red in its lowest byte and blue in its third, so 0x0000FF is red, and yellow is
// red plus green, 0x00FFFF.
constexpr COLORREF Red = 0x0000FF, Yellow = 0x00FFFF, Green = 0x00FF00, Blue = 0xFF0000;

} // namespace

// ---- text page ---------------------------------------------------------------------------

CMarkerTxtPage::CMarkerTxtPage(wxWindow* parent, wxWindow* notify)
    : COptionPage(parent, AstronomyMode ? 1356 : 148), record(marker_get_markertxt()), m_notify(notify),
      m_title(Text(AstronomyMode ? "ids_video" : "ids_markertxt"))
{
    // The named list keeps its array alive for both uses, the font size here and the scale size
    // further down. Its seven entries match the clamp to 0..6 in OnApply.
    const std::initializer_list<const char*> sizes = {"ids_smallest", "ids_smaller", "ids_small",  "ids_medium",
                                                      "ids_large",    "ids_larger",  "ids_largest"};
    m_position = KeyedChoice(this, IdTxtPosition, {"ids_lefttop", "ids_righttop", "ids_leftbottom", "ids_rightbottom"});
    m_fontSize = KeyedChoice(this, IdTxtFontSize, sizes);
    m_background =
        KeyedChoice(this, IdTxtBackground, {"ids_overlaybgtrans", "ids_overlaybgblack", "ids_overlaybgwhite"});
    m_fontWeight =
        KeyedChoice(this, IdTxtFontWeight, {"ids_fontweightnormal", "ids_fontweightbold", "ids_fontweightheavy"});
    // The date samples show the current local time in each form.
    m_dateType = new wxChoice(this, IdTxtDateType);
    // Entry 0 means no date; the three samples appended below become 1 to 3, the numbers stored in
    // dateTimeType.
    m_dateType->Append(Text("ids_overlaydatenone"));
    const wxDateTime now = wxDateTime::Now();
    // GetMonth counts from 0, hence the + 1: March is 2 there and prints as 03. The width of 2 is
    // a minimum, so the year still prints in full. The casts match the %hu that Format expects.
    const wxString numeric =
        wxString::Format("%02hu-%02hu-%02hu", static_cast<unsigned short>(now.GetYear()),
                         static_cast<unsigned short>(now.GetMonth() + 1), static_cast<unsigned short>(now.GetDay()));
    const std::pair<const char*, wxString> samples[] = {{"ids_overlaydateshort", now.Format("%x")},
                                                        {"ids_overlaydatelong", now.Format("%A, %d %B %Y")},
                                                        {"ids_overlaydate1", numeric}};
    for (const auto& [key, date] : samples)
        m_dateType->Append(wxString::Format("%s (%s: %s %02hu:%02hu:%02hu)", Text(key), Text("ids_sample"), date,
                                            static_cast<unsigned short>(now.GetHour()),
                                            static_cast<unsigned short>(now.GetMinute()),
                                            static_cast<unsigned short>(now.GetSecond())));
    m_dateColor = ColourButton(this, IdTxtDateColor, Green, record.dateTimeColor);
    m_showClarity = new wxCheckBox(this, IdTxtShowClarity, "Show clarity factor");
    m_clarityColor = ColourButton(this, IdTxtClarityColor, Blue, record.clarityColor);
    m_showMagnification = new wxCheckBox(this, IdTxtShowMagnification, "Show magnification");

    auto* grid = new wxFlexGridSizer(2, 6, 8);
    AddRow(grid, this, "Position", m_position);
    AddRow(grid, this, "Font size", m_fontSize);
    AddRow(grid, this, "Font weight", m_fontWeight);
    AddRow(grid, this, "Background", m_background);
    AddRow(grid, this, "Date and time", m_dateType);
    AddRow(grid, this, "Date colour", m_dateColor);
    if (!AstronomyMode) {
        // In astronomy mode the three scale controls are not made and stay null. They exist
        // together or not at all, which is why later code tests m_showScale alone before using
        // them.
        m_showScale = new wxCheckBox(this, IdTxtShowScale, "Show scale");
        m_scaleSize = KeyedChoice(this, IdTxtScaleSize, sizes);
        m_scaleColor = ColourButton(this, IdTxtScaleColor, Yellow, record.scaleColor);
        grid->Add(m_showScale);
        // The check box fills one cell of the two-column grid; the empty spacer takes the other,
        // so that the next label starts in the first column again.
        grid->AddSpacer(0);
        AddRow(grid, this, "Scale size", m_scaleSize);
        AddRow(grid, this, "Scale colour", m_scaleColor);
    }
    grid->Add(m_showMagnification);
    grid->AddSpacer(0);
    grid->Add(m_showClarity);
    grid->AddSpacer(0);
    AddRow(grid, this, "Clarity colour", m_clarityColor);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 0, wxALL, 8);
    SetSizer(outer);
    lingrel_dialog(this, "IDD_MARKERTXT");

    // The record counts positions from 1, the list from 0: a stored 3 selects entry 2, left
    // bottom. A stored 0 becomes -1, which Select ignores.
    Select(m_position, record.position - 1);
    Select(m_fontSize, record.fontSize);
    Select(m_fontWeight, record.fontWeight);
    Select(m_background, record.background);
    Select(m_dateType, record.dateTimeType);
    m_showMagnification->SetValue(record.showMagnification != 0);
    m_showClarity->SetValue(record.showClarity != 0);
    if (m_showScale) {
        Select(m_scaleSize, record.scaleSize);
        m_showScale->SetValue(record.showScale != 0);
    }
    UpdateEnabling();
    // One handler serves every choice, check box and button on the page, because command events
    // travel up from the child to its parent. Skip lets them travel on to the windows above.
    auto changed = [this](wxCommandEvent& e) {
        SetModified();
        UpdateEnabling();
        e.Skip();
    };
    Bind(wxEVT_CHOICE, changed);
    Bind(wxEVT_CHECKBOX, changed);
    Bind(wxEVT_BUTTON, changed);
}

// Derives the enabled state from the current control values, so it can run at any time in any
// order. Disabling does not clear a control: OnApply still stores the colours and sizes of greyed
// fields.
void CMarkerTxtPage::UpdateEnabling()
{
    if (m_showScale) {
        const bool scale = m_showScale->GetValue();
        m_showMagnification->Enable(scale);
        m_scaleColor->Enable(scale);
        m_scaleSize->Enable(scale);
    }
    // False both for entry 0, no date, and for -1, nothing selected.
    m_dateColor->Enable(m_dateType->GetSelection() > 0);
    m_clarityColor->Enable(m_showClarity->GetValue());
}

bool CMarkerTxtPage::OnApply()
{
    const int position = m_position->GetSelection();
    // Back to counting from 1: entry 2 is stored as 3, and no selection as 1, left top.
    record.position = position == wxNOT_FOUND ? 1 : std::clamp(position + 1, 1, 4);
    // With nothing selected GetSelection gives -1, which the clamp turns into entry 0; the same
    // holds for the next three fields.
    record.fontSize = std::clamp(m_fontSize->GetSelection(), 0, 6);
    record.background = std::clamp(m_background->GetSelection(), 0, 2);
    record.fontWeight = std::clamp(m_fontWeight->GetSelection(), 0, 2);
    record.dateTimeType = std::clamp(m_dateType->GetSelection(), 0, 3);
    record.dateTimeColor = ButtonColour(m_dateColor);
    record.clarityColor = ButtonColour(m_clarityColor);
    if (m_showScale) {
        record.scaleColor = ButtonColour(m_scaleColor);
        record.showScale = m_showScale->GetValue() ? 1 : 0;
        record.scaleSize = m_scaleSize->GetSelection();
    } else {
        // Without the scale group the scale is switched off, while its stored colour and size stay
        // as they were read.
        record.showScale = 0;
    }
    record.showClarity = m_showClarity->GetValue() ? 1 : 0;
    record.showMagnification = m_showMagnification->GetValue() ? 1 : 0;
    marker_set_markertxt(&record);
    // Posted after the record has been handed over, so that whoever reacts finds the new values.
    // Without a window to notify, the settings are still stored.
    if (m_notify) ui::Post(m_notify, MarkerChanged{2});
    SetModified(false);
    return true;
}

// ---- marker page -------------------------------------------------------------------------

CMarkerGeoPage::CMarkerGeoPage(wxWindow* parent, wxWindow* notify)
    : COptionPage(parent, 223), record(marker_get_markergeo()), m_notify(notify)
{
    m_type = KeyedChoice(
        this, IdGeoType,
        {"ids_marker", "ids_markercross", "ids_markerrectangle", "ids_markercircle", "ids_markercr", "ids_markercc"});
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    AddRow(grid, this, "Marker", m_type);
    // Index i stands for the same size in this array, in m_sizes, in the control ids and in the
    // columns of SizeLabels.
    const std::uint32_t sizes[4] = {record.size1, record.size2, record.size3, record.size4};
    for (int i = 0; i < 4; ++i) {
        m_sizeLabels[i] = new wxStaticText(this, IdGeoSizeLabel1 + i, "");
        grid->Add(m_sizeLabels[i], 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(SpinEdit(this, m_sizes[i], IdGeoSize1 + i, 1, 100, static_cast<int>(sizes[i]), 3));
    }
    grid->Add(new wxStaticText(this, wxID_ANY, Text("ids_markerx")), 0, wxALIGN_CENTER_VERTICAL);
    // Three characters: the range runs down to -50.
    grid->Add(SpinEdit(this, m_x, IdGeoX, -50, 50, record.x, 3));
    grid->Add(new wxStaticText(this, wxID_ANY, Text("ids_markery")), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(SpinEdit(this, m_y, IdGeoY, -50, 50, record.y, 3));
    m_rotationLabel = new wxStaticText(this, IdGeoRotationLabel, "Rotation");
    grid->Add(m_rotationLabel, 0, wxALIGN_CENTER_VERTICAL);
    // The record keeps the angle in thousandths, the field in whole units: 45000 shows as 45.
    // Division drops any fraction, so 45500 also shows as 45.
    grid->Add(SpinEdit(this, m_rotation, IdGeoRotation, 0, 360, record.rotation / 1000, 3));
    m_colour = ColourButton(this, IdGeoColor, Red, record.color);
    AddRow(grid, this, "Colour", m_colour);
    m_graduated = new wxCheckBox(this, IdGeoGraduated, "Graduated scale");
    m_graduated->SetValue((record.flags & 1) != 0);
    grid->Add(m_graduated);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 0, wxALL, 8);
    SetSizer(outer);
    lingrel_dialog(this, "IDD_MARKERGEO");
    Select(m_type, record.type);
    // The type indexes SizeLabels, so it is clamped to the table's six rows; a stored 9 would
    // otherwise read past its end.
    LayoutForType(std::clamp(record.type, 0, 5));
    m_type->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        SetModified();
        LayoutForType(std::clamp(m_type->GetSelection(), 0, 5));
    });
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetModified(); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetModified(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        SetModified();
        e.Skip();
    });
}

// Expects a type from 0 to 5. A size field the type does not use is hidden and emptied, and
// emptiness later marks it as needing a fresh value. Going from cross (1) to circle (3) clears
// field 1 but keeps the number in field 0, now labelled as radius; going back refills field 1 from
// record.size2.
void CMarkerGeoPage::LayoutForType(int type)
{
    const std::uint32_t sizes[4] = {record.size1, record.size2, record.size3, record.size4};
    for (int i = 0; i < 4; ++i) {
        const char* label = SizeLabels[type][i];
        m_sizeLabels[i]->Show(label != nullptr);
        m_sizes[i]->Show(label != nullptr);
        m_sizes[i]->Enable(label != nullptr);
        m_sizes[i]->GetContainingSizer()->Show(label != nullptr);
        if (label) {
            m_sizeLabels[i]->SetLabel(Text(label));
            // Only an empty field is filled, so a number typed but not yet applied survives a
            // change of type as long as the new type uses that field. ChangeValue sends no text
            // event, so this alone does not mark the page modified.
            if (m_sizes[i]->IsEmpty()) m_sizes[i]->ChangeValue(wxString::Format("%u", sizes[i]));
        } else {
            m_sizes[i]->ChangeValue(wxString());
        }
    }
    const bool rotates = TypeRotates(type);
    m_rotationLabel->Show(rotates);
    m_rotation->GetContainingSizer()->Show(rotates);
    m_x->Enable(type != 0);
    m_y->Enable(type != 0);
    m_colour->Enable(type != 0);
    // Hiding controls does not move the others; the sizers have to be run again to close or reopen
    // the rows.
    Layout();
}

bool CMarkerGeoPage::OnApply()
{
    const int type = std::clamp(m_type->GetSelection(), 0, 5);
    record.type = type;
    // With no marker chosen, the stored sizes and offsets are left alone, so they are there again
    // when a marker is switched back on.
    if (type > 0) {
        std::uint32_t* sizes[4] = {&record.size1, &record.size2, &record.size3, &record.size4};
        for (int i = 0; i < 4; ++i)
            if (SizeLabels[type][i]) *sizes[i] = static_cast<std::uint32_t>(ReadNumber(m_sizes[i]));
        record.x = static_cast<std::int32_t>(ReadNumber(m_x));
        record.y = static_cast<std::int32_t>(ReadNumber(m_y));
    }
    record.color = ButtonColour(m_colour);
    record.rotation = static_cast<std::int32_t>(ReadNumber(m_rotation) * 1000);
    record.flags = m_graduated->GetValue() ? 1 : 0;
    marker_set_markergeo(&record);
    if (m_notify) ui::Post(m_notify, MarkerChanged{1});
    SetModified(false);
    return true;
}

// ---- sheet -------------------------------------------------------------------------------

CVideoOverlaySheet::CVideoOverlaySheet(wxWindow* parent)
{
    // Has to come before Create, which makes the book control in the style set here; GetBookCtrl
    // has nothing to return until then.
    SetSheetStyle(wxPROPSHEET_LISTBOOK);
    Create(parent, wxID_ANY, Text("ids_videooverlay"), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    wxBookCtrlBase* book = GetBookCtrl();
    // The pages are children of the book, but notify the sheet's parent.
    m_geometry = new CMarkerGeoPage(book, parent);
    m_text = new CMarkerTxtPage(book, parent);
    // The list is as wide as the longer title in the main frame's font, within 64..256.
    int widest = 0;
    {
        wxClientDC dc(parent ? parent : this);
        dc.SetFont(parent ? parent->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        for (const wxString& title : {m_text->Title(), Text("ids_markergeo")})
            widest = std::max(widest, dc.GetTextExtent(title).x);
    }
    book->AddPage(m_text, m_text->Title());
    book->AddPage(m_geometry, Text("ids_markergeo"));
    if (auto* listbook = dynamic_cast<wxListbook*>(book))
        listbook->GetListView()->SetMinSize(wxSize(MulDiv(8, ScreenDpiY, 96) + std::clamp(widest, 64, 256) + 20, -1));
    // Sizes the dialog to its contents, so it follows the adding of pages and the list's minimum
    // width.
    LayoutDialog();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyAll(); }, wxID_APPLY);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The handler does not skip the event, so the dialog's own OK handling does not run
            // and the sheet stays open if a page refuses.
            if (ApplyAll()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// The text page goes first; if it returned false, the marker page would not be applied at all.
bool CVideoOverlaySheet::ApplyAll() { return m_text->OnApply() && m_geometry->OnApply(); }
