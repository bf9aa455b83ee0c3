/*
 * Modal dialogs for adjusting a picture and for choosing colour depth, channel and clipping
 * limits. RunAdjustDialog picks the slider dialog for a command; CAdjustDlgBase keeps the slider
 * values and drives the work. A slider move resets the working copy, applies the current values
 * through the derived class's Apply and shows the result. OK resets and applies once more, after
 * which RunAdjustDialog commits; Cancel resets and shows the picture unadjusted. The other three
 * dialogs touch no picture: two store a choice in a member, and the clipping dialog reads and
 * writes settings.
 */
#include "analysis/AdjustDlgs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdlib>

#include "analysis/DialogLayout.h"
#include "analysis/NumEdit.h"
#include "analysis/PdHost.h"
#include "imageops/DibColorModel.h"
#include "imageops/DibTone.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "document/PictureEdit.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"

namespace {
// The scroll codes a slider sends; thumb-tracking is left out so that a drag previews once,
// on release.
const wxEventTypeTag<wxScrollEvent> PreviewScrollEvents[] = {
    wxEVT_SCROLL_TOP,    wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,       wxEVT_SCROLL_LINEDOWN,
    wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
} // namespace

CAdjustDlgBase::CAdjustDlgBase(wxWindow* parent, const wxString& caption, PictureEdit& edit)
    : wxDialog(parent, wxID_ANY, caption), m_edit(edit), m_slot(edit.Slot())
{
    // Scroll events travel up from a slider to its parent, so handlers on the dialog also serve
    // the sliders that derived constructors add later; the event's id tells which one moved.
    for (const auto& type : PreviewScrollEvents) Bind(type, [this](wxScrollEvent& e) { Preview(e.GetId()); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    // Closing the window takes the Cancel path, so a preview does not stay in the copy.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

// An id without a stored value gives 0. AddSlider relies on this for its start position; a dialog
// that wants another start stores it beforehand.
int CAdjustDlgBase::Value(int sliderId) const
{
    const auto it = m_values.find(sliderId);
    return it == m_values.end() ? 0 : it->second;
}

// Builds one row of label, slider and value text, and registers the slider in both maps; Preview
// ignores sliders that are not registered. With labelId -1 and an empty label the row gets no
// label control. A label that is to change later needs a real id, as in the colour dialog.
wxSlider* CAdjustDlgBase::AddSlider(wxSizer* sizer, int labelId, const wxString& label, int sliderId, int valueId,
                                    int min, int max, int tic)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (labelId >= 0 || !label.empty())
        row->Add(new wxStaticText(this, labelId >= 0 ? labelId : wxID_ANY, label, wxDefaultPosition, wxSize(28, -1)), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    const int start = Value(sliderId);
    auto* slider = new wxSlider(this, sliderId, start, min, max, wxDefaultPosition, wxSize(260, -1),
                                wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    slider->SetTickFreq(tic);
    row->Add(slider, 1, wxEXPAND);
    row->Add(new wxStaticText(this, valueId, wxString(), wxDefaultPosition, wxSize(48, -1)), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    sizer->Add(row, 0, wxEXPAND | wxALL, 4);
    m_values[sliderId] = start;
    m_valueTexts[sliderId] = valueId;
    return slider;
}

// Derived constructors call this last: the value texts can be filled only once their controls
// exist. OK stays disabled until a slider has moved.
void CAdjustDlgBase::Finish(wxSizer* body, const char* dialogKey)
{
    FinishDialogLayout(this, body, dialogKey);
    for (const auto& [slider, text] : m_valueTexts) ShowValue(slider, Value(slider));
    EnableDlgItem(this, IDOK, FALSE);
}

void CAdjustDlgBase::ShowValue(int sliderId, int value)
{
    const auto it = m_valueTexts.find(sliderId);
    if (it != m_valueTexts.end()) SetDlgItemText(this, it->second, wxString::Format("%d", value));
}

void CAdjustDlgBase::Restore() { m_edit.Reset(); }

void CAdjustDlgBase::RefreshView() { m_edit.Show(); }

void CAdjustDlgBase::Preview(int sliderId)
{
    auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(this, sliderId));
    if (!slider || m_values.find(sliderId) == m_values.end()) return;
    const int value = slider->GetValue();
    // Several of the bound events can report the same move, for example thumb release and then
    // changed. The first one stores the value, so the second stops here and the picture is not
    // computed twice.
    if (value == Value(sliderId)) return;
    // Stored before Apply runs, because Apply reads the values through Value() and not from the
    // controls.
    m_values[sliderId] = value;
    EnableDlgItem(this, IDOK, TRUE);
    ShowValue(sliderId, value);
    // Each preview starts from the reset copy. Without this, moving a slider from 10 to 20 would
    // apply 20 on top of the 10 already there.
    Restore();
    if (*m_slot && Apply()) RefreshView();
}

void CAdjustDlgBase::OnOk()
{
    // The caller commits the copy: that is the view's one notice of the edit.
    Restore();
    // The final operation may differ from the previewed one; CAdjustHmsDlg has its own.
    if (*m_slot) ApplyFinal();
    EndModal(wxID_OK);
}

void CAdjustDlgBase::OnCancel()
{
    Restore();
    RefreshView();
    // EndModal is valid only while the dialog runs modally, and a close event can also arrive
    // outside that.
    if (IsModal()) EndModal(wxID_CANCEL);
}

CAdjustBCDlg::CAdjustBCDlg(wxWindow* parent, PictureEdit& edit)
    : CAdjustDlgBase(parent, "Adjust Brightness/Contrast", edit)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(new wxStaticText(this, wxID_ANY, "Brightness"), 0, wxLEFT | wxTOP, 4);
    AddSlider(body, -1, wxString(), Brightness, BrightnessText, -150, 150, 10);
    body->Add(new wxStaticText(this, wxID_ANY, "Contrast"), 0, wxLEFT | wxTOP, 4);
    AddSlider(body, -1, wxString(), Contrast, ContrastText, -150, 150, 10);
    Finish(body, "IDD_ADJUSTBC");
}

// Contrast works on the pixels that brightness has already changed, so swapping the two calls can
// change the result.
bool CAdjustBCDlg::Apply()
{
    DibAdjustBrightness(*m_slot, Value(Brightness));
    DibAdjustContrast(*m_slot, Value(Contrast));
    return true;
}

namespace {
// Slider setup for one colour model. A range is the reach to either side of zero: 180 means -180
// to 180.
struct ColorModel {
    const char* labels[3];
    int range[3];
    int tic[3];
};
// The row index is also the model number passed to DibAdjustColor. The rows must keep the order of
// ColorButtons and of the names in the constructor, or a button would select another model's
// sliders.
const ColorModel ColorModels[4] = {{{"R", "G", "B"}, {100, 100, 100}, {10, 10, 10}},
                                   {{"C", "M", "Y"}, {100, 100, 100}, {10, 10, 10}},
                                   {{"H", "S", "I"}, {180, 275, 442}, {20, 20, 20}},
                                   {{"H", "L", "S"}, {180, 100, 100}, {20, 10, 10}}};
const int ColorSliders[3] = {CAdjustColorDlg::Slider1, CAdjustColorDlg::Slider2, CAdjustColorDlg::Slider3};
const int ColorLabels[3] = {CAdjustColorDlg::Label1, CAdjustColorDlg::Label2, CAdjustColorDlg::Label3};
const int ColorButtons[4] = {CAdjustColorDlg::Rgb, CAdjustColorDlg::Cmyk, CAdjustColorDlg::Hsi, CAdjustColorDlg::Hls};
} // namespace

CAdjustColorDlg::CAdjustColorDlg(wxWindow* parent, PictureEdit& edit) : CAdjustDlgBase(parent, "Adjust Color", edit)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    // The sliders are built for model 0, which matches the RGB button checked below.
    const ColorModel& rgb = ColorModels[0];
    const int texts[3] = {Text1, Text2, Text3};
    for (int i = 0; i < 3; ++i)
        AddSlider(body, ColorLabels[i], rgb.labels[i], ColorSliders[i], texts[i], -rgb.range[i], rgb.range[i],
                  rgb.tic[i]);
    auto* models = new wxBoxSizer(wxHORIZONTAL);
    const char* names[4] = {"RGB", "CMYK", "HSI", "HLS"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new wxRadioButton(this, ColorButtons[i], names[i], wxDefaultPosition, wxDefaultSize,
                                         i == 0 ? wxRB_GROUP : 0);
        models->Add(button, 0, wxALL, 4);
        Bind(
            wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { SwitchModel(i); }, ColorButtons[i]);
    }
    body->Add(models, 0, wxALIGN_CENTER_HORIZONTAL);
    CheckDlgButton(this, Rgb, BST_CHECKED);
    Finish(body, "IDD_COLOR");
}

// Gives the three sliders the labels, ranges and ticks of the chosen model and puts them back to
// zero, since a value set for one model has no meaning in the next.
void CAdjustColorDlg::SwitchModel(int model)
{
    if (model < 0 || model > 3) return;
    m_model = model;
    const ColorModel& m = ColorModels[model];
    for (int i = 0; i < 3; ++i) {
        SetDlgItemText(this, ColorLabels[i], m.labels[i]);
        // The stored value must go to zero together with the control. If 40 stayed stored, moving
        // the new model's slider to 40 would look unchanged to Preview and be ignored.
        SetValue(ColorSliders[i], 0);
        ShowValue(ColorSliders[i], 0);
        if (auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(this, ColorSliders[i]))) {
            slider->SetRange(-m.range[i], m.range[i]);
            slider->SetTickFreq(m.tic[i]);
            slider->SetValue(0);
        }
    }
    // With the sliders at zero there is nothing to accept until one moves again.
    EnableDlgItem(this, IDOK, FALSE);
}

bool CAdjustColorDlg::Apply()
{
    DibAdjustColor(*m_slot, m_model, Value(Slider1), Value(Slider2), Value(Slider3));
    return true;
}

CAdjustHmsDlg::CAdjustHmsDlg(wxWindow* parent, PictureEdit& edit)
    : CAdjustDlgBase(parent, "Hightlight/Midtone/Shadow", edit)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    AddSlider(body, -1, "HL", Highlight, HighlightText, -100, 100, 10);
    AddSlider(body, -1, "M", Midtone, MidtoneText, -100, 100, 10);
    AddSlider(body, -1, "S", Shadow, ShadowText, -100, 100, 10);
    Finish(body, "IDD_HMS");
}

bool CAdjustHmsDlg::Apply()
{
    DibAdjustHms(*m_slot, Value(Highlight), Value(Midtone), Value(Shadow));
    return true;
}

// Runs separate passes, each on the result of the one before, where the preview makes a single
// call with the three values.
bool CAdjustHmsDlg::ApplyFinal()
{
    const int h = Value(Highlight), m = Value(Midtone), s = Value(Shadow);
    // OK can be reached with zeros: moving a slider to 20 and back to 0 leaves the button enabled.
    // The reset copy then stays as it is.
    if (h == 0 && m == 0 && s == 0) return true;
    DibAdjustHighlights(*m_slot, h);
    // The midtone goes through the shadow rule, as it does in the preview's operation.
    DibAdjustShadows(*m_slot, m);
    DibAdjustShadows(*m_slot, s);
    return true;
}

// Turns a slider position in tenths into a gamma value: 12 becomes the text "1.2" and then 1.2.
// ToCDouble expects a point whatever the user's locale, which matches the text built here.
// Positions must not be negative, or the remainder would put a minus sign after the point.
double GammaOfIndex(int index)
{
    const wxString text = wxString::Format("%d.%d", index / 10, index % 10);
    double value = 0;
    text.ToCDouble(&value);
    return value;
}

CAdjustGammaDlg::CAdjustGammaDlg(wxWindow* parent, PictureEdit& edit) : CAdjustDlgBase(parent, "Gamma Adjustment", edit)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    // Must come before AddSlider, which takes its start from the stored value. Position 10 is
    // gamma 1.0; without this line the slider would start at 0.0.
    SetValue(Slider, 10);
    wxSlider* slider = AddSlider(body, -1, wxString(), Slider, ValueText, 0, 30, 1);
    slider->SetValue(10);
    Finish(body, "IDD_GAMMA");
}

double CAdjustGammaDlg::Gamma() const { return GammaOfIndex(Value(Slider)); }

// Shows tenths in place of the raw position, so 7 reads "0.7". The id is not needed, as the dialog
// has one slider.
void CAdjustGammaDlg::ShowValue(int, int value)
{
    SetDlgItemText(this, ValueText, wxString::Format("%d.%d", value / 10, value % 10));
}

// A zero result from DibGamma becomes false, and Preview then leaves the view as it was.
bool CAdjustGammaDlg::Apply() { return DibGamma(*m_slot, Gamma()) != 0; }

namespace {
// A column of radio buttons; `checked` is the id to check; each click stores `value`.
void AddChoices(wxDialog* dialog, wxSizer* sizer, const int* ids, const char* const* labels, const int* values,
                int count, int checked, int* target)
{
    for (int i = 0; i < count; ++i) {
        sizer->Add(
            new wxRadioButton(dialog, ids[i], labels[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0), 0,
            wxALL, 4);
        // Copied into the handler, which runs long after this loop has ended. The target is kept
        // as a pointer and must live as long as the dialog; both callers pass one of the dialog's
        // own members.
        const int value = values[i];
        dialog->Bind(
            wxEVT_RADIOBUTTON, [target, value](wxCommandEvent&) { *target = value; }, ids[i]);
    }
    // Nothing is written to the target here, so it must already hold the value that belongs to the
    // checked button.
    CheckDlgButton(dialog, checked, BST_CHECKED);
}

} // namespace

CClrQuantDlg::CClrQuantDlg(wxWindow* parent, int bits) : wxDialog(parent, wxID_ANY, "Color Bits"), m_bits(bits)
{
    static const int ids[4] = {Bits1, Bits4, Bits8, Bits24};
    static const char* const labels[4] = {"1 bit", "4 bits", "8 bits", "24 bits"};
    static const int values[4] = {1, 4, 8, 24};
    // Depths without a button count as 24, so a 32-bit picture opens with "24 bits" checked. This
    // has to happen before the button is chosen, so that the member and the checked button agree.
    if (m_bits != 1 && m_bits != 4 && m_bits != 8) m_bits = 24;
    const int checked = m_bits == 1 ? Bits1 : m_bits == 4 ? Bits4 : m_bits == 8 ? Bits8 : Bits24;
    auto* body = new wxBoxSizer(wxVERTICAL);
    AddChoices(this, body, ids, labels, values, 4, checked, &m_bits);
    FinishDialogLayout(this, body, "IDD_CLRQUANT");
}

CColorDlg::CColorDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Select Color")
{
    static const int ids[3] = {Red, Green, Blue};
    static const char* const labels[3] = {"Red", "Green", "Blue"};
    // The number stored in m_channel on a click; Red is the button checked at the start.
    static const int values[3] = {1, 2, 3};
    auto* body = new wxBoxSizer(wxVERTICAL);
    AddChoices(this, body, ids, labels, values, 3, Red, &m_channel);
    FinishDialogLayout(this, body, "IDD_COLORSELECT");
}

namespace {
// Ties an edit field and its spin control to the name of their value in the "Adjust" settings.
struct ClipValue {
    int edit, spin;
    const wchar_t* name;
};
// Low and high alternate within each group, because the constructor finds an entry as 2 * g + k:
// group 1 with k 0 gives entry 2, low_contrast.
const ClipValue ClipValues[4] = {
    {CAutoClippingDlg::LevelLow, CAutoClippingDlg::LevelLowSpin, L"low_level"},
    {CAutoClippingDlg::LevelHigh, CAutoClippingDlg::LevelHighSpin, L"high_level"},
    {CAutoClippingDlg::ContrastLow, CAutoClippingDlg::ContrastLowSpin, L"low_contrast"},
    {CAutoClippingDlg::ContrastHigh, CAutoClippingDlg::ContrastHighSpin, L"high_contrast"}};
// Settings hold ten-thousandths as whole numbers, so this limit is stored as 999.
constexpr float ClipMax = 0.0999f;
} // namespace

CAutoClippingDlg::CAutoClippingDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Auto Range")
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    const char* groups[2] = {"Auto Level", "Auto Contrast"};
    for (int g = 0; g < 2; ++g) {
        auto* group = new wxStaticBoxSizer(wxVERTICAL, this, groups[g]);
        auto* grid = new wxFlexGridSizer(3, 4, 6);
        for (int k = 0; k < 2; ++k) {
            const ClipValue& v = ClipValues[2 * g + k];
            grid->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, k == 0 ? "Low clipping:" : "High clipping:"), 0,
                      wxALIGN_CENTER_VERTICAL);
            auto* edit = new CNumEdit(group->GetStaticBox(), v.edit, wxDefaultPosition, wxSize(90, -1));
            auto* spin = new CNumSpinCtrl(group->GetStaticBox(), v.spin);
            grid->Add(edit, 1, wxEXPAND);
            grid->Add(spin, 0, wxEXPAND);
        }
        group->Add(grid, 0, wxALL, 4);
        body->Add(group, 0, wxEXPAND | wxBOTTOM, 6);
    }
    FinishDialogLayout(this, body, "IDD_AUTOSETUP");
    for (const ClipValue& v : ClipValues) {
        auto* spin = dynamic_cast<CNumSpinCtrl*>(GetDlgItem(this, v.spin));
        wxWindow* edit = GetDlgItem(this, v.edit);
        // A missing setting counts as 50, which is shown as 0.0050.
        const float value = static_cast<float>(ReadPdSettingsDword(L"Adjust", v.name, 50)) / 10000.0f;
        spin->SetBuddy(edit);
        spin->SetRange(0.0f, ClipMax);
        spin->SetValue(value);
        spin->SetStep(0.0001f);
        Bind(
            wxEVT_TEXT, [this](wxCommandEvent&) { EnableDlgItem(this, IDOK, TRUE); }, v.edit);
    }
    // Done after the fields are filled, since setting a text can itself raise the text event that
    // enables OK.
    EnableDlgItem(this, IDOK, FALSE);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // When Accept refuses an entry the dialog stays open, with the user's other entries
            // intact.
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
}

// Checks the four fields first and writes afterwards, so a refused entry leaves the stored
// settings as they were, including those of fields before it.
bool CAutoClippingDlg::Accept()
{
    double values[4];
    for (int i = 0; i < 4; ++i) {
        auto* edit = dynamic_cast<CNumEdit*>(GetDlgItem(this, ClipValues[i].edit));
        double value = -1;
        const wxString text = edit ? edit->wxTextCtrl::GetValue().Strip(wxString::both) : wxString();
        // A float cannot hold 0.0999 exactly, so the small allowance lets the limit itself be
        // typed whichever way it was rounded. Empty text fails the conversion and is refused like
        // a number out of range.
        if (!edit || !text.ToCDouble(&value) || value < 0 || value > ClipMax + 1e-7) {
            // The translation is the format only when it holds exactly two floating conversions.
            const std::wstring format =
                CheckedFormatString("ids_floatminmax", L"ff", L"Please enter a number between %.4f and %.4f.");
            ui::MessageBox(this, wxString::Format(wxString(format), 0.0, static_cast<double>(ClipMax)));
            if (edit) edit->SetFocus();
            return false;
        }
        values[i] = value;
    }
    // Rounded, not truncated: a value shown as 0.0007 must go back as 7, not as 6.
    for (int i = 0; i < 4; ++i)
        WritePdSettingsDword(L"Adjust", ClipValues[i].name, static_cast<DWORD>(std::lround(values[i] * 10000.0)));
    return true;
}

// Returns true only if the user pressed OK and the commit succeeded. An unknown command, a missing
// copy or a cancelled dialog gives false and commits nothing.
bool RunAdjustDialog(CScopeView* view, int command, PictureEdit& edit)
{
    if (!edit.Copy()) return false;
    // The adjustments take images of up to 32 bits.
    if (edit.Copy()->biBitCount > 32) return false;
    std::wstring text;
    int result = wxID_CANCEL;
    switch (command) {
    case cmd::BrightnessContrast: {
        CAdjustBCDlg dialog(view, edit);
        result = dialog.ShowModal();
        text = lingrel_string("ids_pdbcadj");
        break;
    }
    case cmd::Color: {
        CAdjustColorDlg dialog(view, edit);
        result = dialog.ShowModal();
        text = lingrel_string("ids_pdcoloradj");
        break;
    }
    case cmd::Hms: {
        CAdjustHmsDlg dialog(view, edit);
        result = dialog.ShowModal();
        text = lingrel_string("ids_pdhmsadj");
        break;
    }
    case cmd::Gamma: {
        CAdjustGammaDlg dialog(view, edit);
        result = dialog.ShowModal();
        // Built inside the case because the gamma is read from the dialog, which is gone after the
        // block.
        text = wxString::Format("%s: %1.f", wxString(lingrel_string("ids_pdgammaadj")), dialog.Gamma()).ToStdWstring();
        break;
    }
    default:
        return false;
    }
    // No clean-up is needed here: OnCancel has already reset the copy and refreshed the view.
    if (result != wxID_OK) return false;
    return edit.Commit(text.c_str());
}
