/*
 * Runs the Save As dialog around wxWidgets' generic file control, with option dialogs for LYR and
 * FITS and a reminder about formats that cannot hold measurements. The selected type drives the
 * main dialog: OnTypeChange derives the format code, the Option button's state, fresh options and
 * the name's extension from it. Option then fills in the settings for that format, and OK turns
 * the typed name into a full path, asks before replacing a file and ends the dialog. The option
 * dialogs start from the profile's values and write them back when asked to or in defaults mode.
 */
#include "dialogs/SaveDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filectrl.h>
#include <wx/generic/filectrlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppText.h"
#include "dialogs/SaveDlgRules.h"
#include "graviel/IoptDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

namespace {

// Reads a Settings entry and forces it into low to high, both included, so a stored 7 for
// LyrCompress becomes 2. Some of these values serve as list indexes, which must exist. low must
// not exceed high, as std::clamp requires.
int ClampedProfileInt(const win::Profile& profile, const wchar_t* entry, int fallback, int low, int high)
{
    return std::clamp(static_cast<int>(profile.GetProfileInt(L"Settings", entry, fallback)), low, high);
}

// The generic file control's own children: the type list and the name edit.
template <class T> T* ChildOf(wxWindow* parent)
{
    // Looks at direct children and returns the first of type T, or null. The callers rely on the
    // generic control having its name edit and type list there, and each tests for null.
    for (wxWindow* child : parent->GetChildren())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

wxButton* AddButton(wxWindow* parent, wxSizer* sizer, int id, const wxString& label)
{
    auto* button = new wxButton(parent, id, label);
    sizer->Add(button, 0, wxEXPAND | wxBOTTOM, parent->FromDIP(6));
    return button;
}

// OK, Cancel and "Defaults" in a column, as the option dialogs have them.
wxSizer* OptionButtons(wxWindow* parent, int defaultsId)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddButton(parent, column, wxID_OK, "OK")->SetDefault();
    AddButton(parent, column, wxID_CANCEL, "Cancel");
    AddButton(parent, column, defaultsId, "Defaults");
    return column;
}

} // namespace

// ---- CSaveDlg ---------------------------------------------------------------------------

CSaveDlg::CSaveDlg(wxWindow* parent, win::Profile& profile, int bits, const std::wstring& proposedName,
                   const std::wstring& filter, const std::wstring& directory)
    : wxDialog(parent, wxID_ANY, "Save As", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_profile(profile), m_proposedName(proposedName), m_bits(bits)
{
    std::wstring wildcard = filter;
    if (!wildcard.empty() && wildcard.back() == L'|') wildcard.pop_back();
    // A filter is pairs of label and pattern split by bars. "PNG|*.png|TIFF|*.tif|" loses its last
    // bar above, which leaves 3, and (3 + 1) / 2 gives 2 types; an empty filter gives (0 + 1) / 2
    // = 0.
    const int count = static_cast<int>((std::count(wildcard.begin(), wildcard.end(), L'|') + 1) / 2);
    m_patterns = savedlg::ParseFilterPatterns(wildcard, count);
    if (AstronomyMode) {
        const int stretch = static_cast<int>(m_profile.GetProfileInt(L"Settings", L"FitsStretch", 1));
        m_fitsStretch = stretch < 0 ? 0 : stretch > 1 ? 1 : stretch;
    } else {
        m_lyrCompress = ClampedProfileInt(m_profile, L"LyrCompress", 1, 0, 2);
        m_lyrRatio = ClampedProfileInt(m_profile, L"LyrCompressRatio", 100, 0, 100);
    }

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_files = new wxGenericFileCtrl(this, wxID_ANY, wxString(directory), wxString(proposedName), wxString(wildcard),
                                    wxFC_SAVE | wxFC_NOSHOWHIDDEN, wxDefaultPosition, FromDIP(wxSize(560, 340)));
    sizer->Add(m_files, 1, wxEXPAND | wxALL, FromDIP(10));
    // The Option button sits one step below Cancel, at the OK button's width.
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddButton(this, column, wxID_OK, "Save")->SetDefault();
    AddButton(this, column, wxID_CANCEL, "Cancel");
    AddButton(this, column, OptionButton, "Option");
    sizer->Add(column, 0, wxTOP | wxRIGHT, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_SAVEDLG");
    SetTypedName(proposedName);

    Bind(wxEVT_FILECTRL_FILTERCHANGED, &CSaveDlg::OnFilterChanged, this);
    // A double click on a file takes the same path as the Save button, including the question
    // before replacing.
    Bind(wxEVT_FILECTRL_FILEACTIVATED, [this](wxFileCtrlEvent&) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        OnOK(ok);
    });
    Bind(wxEVT_BUTTON, &CSaveDlg::OnOption, this, OptionButton);
    Bind(wxEVT_BUTTON, &CSaveDlg::OnOK, this, wxID_OK);
    // Brings the format, options and extension in line with the type selected at the start, for
    // which the handlers above got no event.
    OnTypeChange();
}

std::wstring CSaveDlg::TypedName() const
{
    auto* edit = ChildOf<wxTextCtrl>(m_files);
    return edit ? edit->GetValue().ToStdWstring() : std::wstring();
}

void CSaveDlg::SetTypedName(const std::wstring& name)
{
    // ChangeValue sends no text event, so a name set by the program is not taken for typing.
    if (auto* edit = ChildOf<wxTextCtrl>(m_files)) edit->ChangeValue(wxString(name));
}

int CSaveDlg::FilterIndex() const { return m_files->GetFilterIndex(); }

// Weighs the proposed name, the caller's default extension and the one stored under titleext/save,
// and selects the type they lead to. The constructor does not do this, so it is a separate call on
// the finished dialog.
void CSaveDlg::SelectInitialFilter(const std::wstring& defaultExtension)
{
    const std::wstring stored = m_profile.GetProfileString(L"titleext", L"save", L"");
    SelectFilter(savedlg::SelectInitialFilter(m_patterns, m_proposedName, defaultExtension,
                                              shellsettings::NormalizeExtension(stored, std::wstring())));
}

void CSaveDlg::SelectFilter(int index)
{
    // Through the type list as a click would go, so that the file list follows too.
    auto* types = ChildOf<wxChoice>(m_files);
    // An index outside the list, -1 included, leaves the type as it is.
    if (!types || index < 0 || index >= static_cast<int>(types->GetCount())) return;
    types->SetSelection(index);
    // SetSelection alone sends no event, so the one a click would cause is built by hand; it
    // carries the index and the list as its source, like the real one.
    wxCommandEvent event(wxEVT_CHOICE, types->GetId());
    event.SetEventObject(types);
    event.SetInt(index);
    types->GetEventHandler()->ProcessEvent(event);
}

int CSaveDlg::CurrentFormatCode() const { return savedlg::CurrentFormatCode(m_patterns, FilterIndex(), AstronomyMode); }

std::wstring CSaveDlg::NameForCurrentType() const
{
    const int index = FilterIndex();
    const std::wstring patterns =
        index >= 0 && index < static_cast<int>(m_patterns.size()) ? m_patterns[static_cast<std::size_t>(index)] : L"";
    return savedlg::NameForCurrentType(TypedName(), patterns);
}

void CSaveDlg::OnFilterChanged(wxFileCtrlEvent& event)
{
    OnTypeChange();
    event.Skip();
}

// Runs at the end of the constructor and on each filter change. m_format comes first, since the
// Option button, the default options and later OnOption go by it. Of the settings, only the
// general option record is reset here: those for LYR and FITS live in their own members and
// survive a change of type.
void CSaveDlg::OnTypeChange()
{
    m_format = CurrentFormatCode();
    EnableDlgItem(this, OptionButton,
                  m_format == savedlg::FormatLyr || m_format == savedlg::FormatFits || iopt_bDlg(m_format));
    // Choosing another type discards the options chosen for the one before.
    m_options = GravielOptions{};
    if (m_format != savedlg::FormatLyr && m_format != savedlg::FormatFits) iopt_get_default(&m_options, m_format);
    SetTypedName(NameForCurrentType());
    const int index = FilterIndex();
    m_defaultExtension = index >= 0 && index < static_cast<int>(m_patterns.size())
                             ? savedlg::FirstExtension(m_patterns[static_cast<std::size_t>(index)])
                             : std::wstring();
}

// Cancel in the LYR or FITS dialog returns before anything is assigned, so earlier choices stay.
// For other formats the current record goes in and is replaced by the one that comes back.
void CSaveDlg::OnOption(wxCommandEvent&)
{
    if (m_format == savedlg::FormatLyr) {
        CLyrDlg dialog(false, this, m_profile);
        if (dialog.ShowModal() != wxID_OK) return;
        m_lyrCompress = dialog.Compression();
        m_lyrRatio = dialog.Ratio();
    } else if (m_format == savedlg::FormatFits) {
        CFitsDlg dialog(false, m_bits, this, m_profile);
        if (dialog.ShowModal() != wxID_OK) return;
        m_fitsCompress = dialog.Compression();
        m_fitsStretch = dialog.Stretch();
    } else {
        m_options = iopt_Dlg(m_format, this, IOPT_MODE_SAVE, m_options);
    }
}

// Every early return leaves the dialog open and m_path untouched. A typed "sub" that is a folder
// inside the shown "/data" skips NameOnSave, becomes "/data/sub" and is opened in the list.
// Another name goes through NameOnSave, is joined to the shown folder if it is relative, and may
// lead to the question about replacing.
void CSaveDlg::OnOK(wxCommandEvent&)
{
    std::wstring name = shellsettings::TrimBlanks(TypedName());
    if (name.empty()) return;
    namespace fs = std::filesystem;
    // The name gets the chosen type's extension, as the type list promises: a folder typed as
    // the name stays a folder.
    {
        fs::path typed(name);
        std::error_code ec;
        if (!fs::is_directory(
                typed.is_relative() ? fs::path(m_files->GetShownDirectory().ToStdWstring()) / typed : typed, ec))
            name = savedlg::NameOnSave(name, m_patterns, FilterIndex());
    }
    fs::path path(name);
    if (path.is_relative()) path = fs::path(m_files->GetShownDirectory().ToStdWstring()) / path;
    // Resolves "." and ".." by text alone, so "/data/../a.png" becomes "/a.png"; the path need not
    // exist for this.
    path = path.lexically_normal();
    std::error_code ec;
    // A folder typed as the name is opened, as the file list does on a double click.
    if (fs::is_directory(path, ec)) {
        m_files->SetDirectory(wxString(path.wstring()));
        SetTypedName(std::wstring());
        return;
    }
    const std::wstring full = path.wstring();
    // A save that adds to the file (the option record's fifth byte) replaces nothing.
    if (m_options.opt[0] == 0 && fs::exists(path, ec)) {
        wxString text(lingrel_string("ids_savedlgreplace"));
        text.Replace("%s", wxString(full), false);
        if (ui::MessageBox(this, text, wxString(), MB_YESNO | MB_ICONWARNING) != IDYES) return;
    }
    m_path = full;
    EndModal(wxID_OK);
}

// ---- CLyrDlg ----------------------------------------------------------------------------

CLyrDlg::CLyrDlg(bool defaultsMode, wxWindow* parent, win::Profile& profile)
    : wxDialog(parent, wxID_ANY, "LYR"), m_profile(profile), m_defaultsMode(defaultsMode),
      m_compression(ClampedProfileInt(profile, L"LyrCompress", 1, 0, 2)),
      m_ratio(ClampedProfileInt(profile, L"LyrCompressRatio", 75, 0, 100))
{
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* combo = new wxChoice(this, CompressionCombo);
    // The order is the stored value: 0 none, 1 lossless, 2 JPEG. EnableRatio and OnOK test for 2,
    // and the clamp in the initializer list keeps the index within these three.
    for (const char* key : {"ids_lyrnone", "ids_lyrlossless", "ids_lyrjpg"}) combo->Append(lingrel_string(key));
    combo->SetSelection(m_compression);
    left->Add(combo, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
    auto* ratioRow = new wxBoxSizer(wxHORIZONTAL);
    ratioRow->Add(new wxStaticText(this, wxID_ANY, "Best\ncompression"), 0, wxALIGN_CENTER_VERTICAL);
    auto* slider = new wxSlider(this, RatioSlider, m_ratio, 0, 100, wxDefaultPosition, FromDIP(wxSize(160, -1)),
                                wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    slider->SetTickFreq(10);
    ratioRow->Add(slider, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, FromDIP(6));
    ratioRow->Add(new wxStaticText(this, wxID_ANY, "Best\nquality"), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit =
        new wxTextCtrl(this, RatioEdit, wxString::Format("%d", m_ratio), wxDefaultPosition, FromDIP(wxSize(44, -1)));
    edit->SetMaxLength(3);
    ratioRow->Add(edit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));
    auto* spin = new wxSpinButton(this, RatioSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(0, 100);
    spin->SetValue(m_ratio);
    ratioRow->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    left->Add(ratioRow, 0, wxEXPAND | wxBOTTOM, FromDIP(8));
    left->Add(new wxCheckBox(this, SaveDefaultsBox, "Save these settings as defaults"));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(left, 1, wxALL, FromDIP(10));
    sizer->Add(OptionButtons(this, DefaultsButton), 0, wxTOP | wxRIGHT, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_IOPT");
    if (m_defaultsMode) ShowDlgItem(this, SaveDefaultsBox, FALSE);
    EnableRatio();

    combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { EnableRatio(); });
    // Slider, edit and spin button show one ratio. showRatio writes the edit and the spin button
    // but not the slider, so the Defaults handler sets the slider as well.
    const auto showRatio = [this](int value) {
        SetDlgItemInt(this, RatioEdit, static_cast<UINT>(value), FALSE);
        static_cast<wxSpinButton*>(GetDlgItem(this, RatioSpin))->SetValue(value);
    };
    slider->Bind(wxEVT_SLIDER, [slider, showRatio](wxCommandEvent&) { showRatio(slider->GetValue()); });
    spin->Bind(wxEVT_SPIN, [this, spin](wxSpinEvent&) {
        SetDlgItemInt(this, RatioEdit, static_cast<UINT>(spin->GetValue()), FALSE);
        static_cast<wxSlider*>(GetDlgItem(this, RatioSlider))->SetValue(spin->GetValue());
    });
    // Moves the slider and leaves the text alone, so it does not disturb typing. A text that is no
    // number leaves the slider where it was.
    edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        BOOL number = FALSE;
        const UINT value = GetDlgItemInt(this, RatioEdit, &number, FALSE);
        if (number) static_cast<wxSlider*>(GetDlgItem(this, RatioSlider))->SetValue(static_cast<int>(value));
    });
    Bind(
        wxEVT_BUTTON,
        [this, combo, showRatio](wxCommandEvent&) {
            // SetSelection sends no choice event, hence the call of EnableRatio at the end, which
            // greys the ratio controls because 1 is lossless.
            combo->SetSelection(1);
            static_cast<wxSlider*>(GetDlgItem(this, RatioSlider))->SetValue(75);
            showRatio(75);
            EnableRatio();
        },
        DefaultsButton);
    Bind(wxEVT_BUTTON, &CLyrDlg::OnOK, this, wxID_OK);
}

// The ratio applies to JPEG, the third entry; the disabled controls keep their values.
void CLyrDlg::EnableRatio()
{
    const bool jpeg = static_cast<wxChoice*>(GetDlgItem(this, CompressionCombo))->GetSelection() == 2;
    for (int id : {RatioSlider, RatioEdit, RatioSpin}) EnableDlgItem(this, id, jpeg);
}

// The ratio is read and stored for JPEG alone; with another compression m_ratio and its stored
// default stay as they were. A typed "250" gives min(250, 100) = 100, which is also what gets
// stored. Defaults mode stores without looking at the box, which it hides.
void CLyrDlg::OnOK(wxCommandEvent&)
{
    const bool store = m_defaultsMode || IsDlgButtonChecked(this, SaveDefaultsBox) == BST_CHECKED;
    m_compression = static_cast<wxChoice*>(GetDlgItem(this, CompressionCombo))->GetSelection();
    if (store) m_profile.WriteProfileInt(L"Settings", L"LyrCompress", m_compression);
    if (m_compression == 2) {
        // A text that is no number saves this image at 0 and keeps the stored default.
        BOOL number = FALSE;
        const UINT value = GetDlgItemInt(this, RatioEdit, &number, FALSE);
        m_ratio = number ? static_cast<int>(std::min(value, 100u)) : 0;
        if (number && store) m_profile.WriteProfileInt(L"Settings", L"LyrCompressRatio", m_ratio);
    }
    EndModal(wxID_OK);
}

// ---- CFitsDlg ---------------------------------------------------------------------------

CFitsDlg::CFitsDlg(bool defaultsMode, int bits, wxWindow* parent, win::Profile& profile)
    : wxDialog(parent, wxID_ANY, "FITS"), m_profile(profile), m_defaultsMode(defaultsMode), m_bits(bits),
      m_stretch(ClampedProfileInt(profile, L"FitsStretch", 1, 0, 1))
{
    auto* left = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    left->Add(new wxStaticText(this, wxID_ANY, "Compression:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* compression = new wxChoice(this, CompressionCombo);
    for (const char* name : {"None", "GZIP", "RICE", "HCOMPRESS"}) compression->Append(name);
    compression->SetSelection(m_compression);
    compression->Disable();
    left->Add(compression, 0, wxEXPAND);
    left->Add(new wxStaticText(this, wxID_ANY, "Stretch:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* stretch = new wxChoice(this, StretchCombo);
    for (const char* key : {"ids_no", "ids_yes"}) stretch->Append(lingrel_string(key));
    // Only samples of 9 to 15 bits have room to stretch to 16.
    stretch->SetSelection(Stretchable() ? m_stretch : 0);
    stretch->Enable(Stretchable());
    left->Add(stretch, 0, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(left, 0, wxBOTTOM, FromDIP(8));
    auto* box = new wxCheckBox(this, SaveDefaultsBox, "Save these settings as defaults");
    column->Add(box);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(column, 1, wxALL, FromDIP(10));
    sizer->Add(OptionButtons(this, DefaultsButton), 0, wxTOP | wxRIGHT, FromDIP(10));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_IOPT");
    // OnOK stores in this mode whatever the box says; the locked check mark shows that.
    if (m_defaultsMode) {
        box->SetValue(true);
        box->Disable();
    }
    Bind(
        wxEVT_BUTTON,
        [this, compression, stretch](wxCommandEvent&) {
            compression->SetSelection(0);
            if (Stretchable()) stretch->SetSelection(0);
        },
        DefaultsButton);
    Bind(wxEVT_BUTTON, &CFitsDlg::OnOK, this, wxID_OK);
}

// Stores the stretch only when it could be chosen. For an 8-bit image with a stored 1 the list is
// locked at 0, so m_stretch becomes 0 for this save while the stored 1 stays for later images.
void CFitsDlg::OnOK(wxCommandEvent&)
{
    m_stretch = static_cast<wxChoice*>(GetDlgItem(this, StretchCombo))->GetSelection();
    if ((m_defaultsMode || IsDlgButtonChecked(this, SaveDefaultsBox) == BST_CHECKED) && Stretchable())
        m_profile.WriteProfileInt(L"Settings", L"FitsStretch", m_stretch);
    EndModal(wxID_OK);
}

// ---- CSftDlg ----------------------------------------------------------------------------

CSftDlg::CSftDlg(wxWindow* parent, win::Profile& profile, unsigned blockSize)
    : wxDialog(parent, wxID_ANY, "Image Format with Measurement"), m_profile(profile)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, TextLabel,
                                  "The format you selected don't support calibration and measurement. If you want save "
                                  "calibration and measurement with image, please select these formats:");
    sizer->Add(text, 0, wxALL, FromDIP(10));
    sizer->Add(new wxCheckBox(this, DontRemindBox, "Don't remind later."), 0, wxLEFT | wxRIGHT, FromDIP(10));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "Continue"), 0, wxRIGHT, FromDIP(6));
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, FromDIP(6));
    buttons->Add(new wxButton(this, ReselectButton, "Reselect"));
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(10));
    // The size is fitted at the end, because the text still grows by the format list and by
    // wrapping.
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_SFT");
    // The list goes after the translated text, so every language lists the same formats.
    const bool embedded = profile.GetProfileInt(L"Settings", L"CaptureWithMeasurement", 0) != 0;
    text->SetLabel(text->GetLabel() + wxString(savedlg::MeasurementFormatLines(blockSize, embedded)));
    text->Wrap(FromDIP(420));
    Fit();

    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent&) {
            // Written at the click, so the choice holds even when the dialog is then cancelled.
            // m_remind flips with each click instead of being read from the box, so it has to
            // start in line with the unchecked box.
            m_remind = !m_remind;
            m_profile.WriteProfileInt(L"Settings", L"RemindSaveNotSft", m_remind ? 1 : 0);
        },
        DontRemindBox);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(ResultContinue); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(ResultCancel); }, wxID_CANCEL);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(ResultReselect); }, ReselectButton);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(ResultCancel); });
}

// Reselect and Cancel both end the dialog with wxID_CANCEL; m_result alone tells them apart, so it
// is set before the modal loop ends.
void CSftDlg::Finish(int result)
{
    m_result = result;
    EndModal(result == ResultContinue ? wxID_OK : wxID_CANCEL);
}
