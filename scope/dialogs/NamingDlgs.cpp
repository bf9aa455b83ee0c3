/*
 * Builds the dialogs and settings pages that decide where captured images and recordings are saved
 * and how they are named, plus a few capture option pages. The image and record naming windows
 * share NamingGroup: it creates the naming controls on its owner window, composes a sample path
 * from them, and checks them on OK or Apply into a NamingValues. The owner fills the controls from
 * passed values, the profile or TheCapturePageHost, and its change callback refreshes the sample.
 * Results are collected in local copies and reach the profile and the members after the checks
 * have passed, so a refused entry leaves the stored settings alone. Build has to run before
 * anything that reads the naming controls, because those readers look them up by id on the owner.
 */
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
#include "dialogs/DialogParts.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/ViewFile.h"
#include "win/Profile.h"

namespace {

using shellsettings::TrimBlanks;

// Gives null when the control is missing or is no wxChoice. Most callers use the result at once,
// so they may run only after NamingGroup::Build has created the lists.
wxChoice* Choice(wxWindow* owner, int id) { return dynamic_cast<wxChoice*>(GetDlgItem(owner, id)); }

std::wstring Text(wxWindow* owner, int id) { return GetDlgItemText(owner, id).ToStdWstring(); }

// "%s(YYYY)" style texts over translated words.
wxString Keyed(const char* pattern, std::initializer_list<const char*> keys)
{
    // Each Replace with false as its last argument changes just the first "%s" still left, so the
    // keys fill the pattern from left to right. With words Year, Month and Day,
    // "%s(YYYY)/%s(MM)/%s(DD)" becomes "Year(YYYY)/Month(MM)/Day(DD)". A pattern needs as many
    // "%s" as there are keys.
    wxString text(pattern);
    for (const char* key : keys) text.Replace("%s", wxString(lingrel_string(key)), false);
    return text;
}

// The position of a text in this list is the subfolder mode that is stored under Subdir and passed
// to AppendDateFolder or AppendCaptureSubfolder. Reordering the entries or inserting one before
// the end would change the meaning of values already stored.
std::vector<wxString> SubfolderTexts(bool capture)
{
    // The plain list has three modes (0 to 2), the capture list eight (0 to 7). The same number
    // means different things in the two: mode 1 is the date folder here and the target folder in
    // the capture list.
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
    // The error_code overload reports a failure through ec instead of throwing, so a bad path ends
    // as an empty result that Check can refuse.
    std::error_code ec;
    const auto path = std::filesystem::absolute(std::filesystem::path(text), ec);
    if (ec) return std::wstring();
    // Normalising works on the text alone: it needs no existing folder and follows no links.
    // "/data/x/../y/" becomes "/data/y/", and the loop then cuts the end to "/data/y". The size
    // test keeps the root "/" from being cut to nothing.
    std::wstring out = path.lexically_normal().wstring();
    while (out.size() > 1 && out.back() == L'/') out.pop_back();
    return out;
}

// Puts the focus on the control at fault and then shows the message for the key. It does not stop
// anything itself; the callers return false after it.
void Refuse(wxWindow* owner, int focus, const char* key)
{
    if (wxWindow* control = GetDlgItem(owner, focus)) control->SetFocus();
    ui::MessageBoxKey(owner, key, MB_ICONINFORMATION);
}

// The extension of a Graviel type entry ("tif (TIFF)"), empty when the type is unknown.
std::wstring GravielTypeExtension(const std::wstring& typeText)
{
    // The lookup takes the whole entry, so it comes before the cut at the blank: "tif (TIFF)" is
    // looked up as it stands and only then becomes "tif". An empty result makes
    // NamingGroup::UpdateSample leave the sample as it is.
    if (FileTypeFormat(typeText) == 0) return std::wstring();
    std::wstring ext = typeText;
    CutAtFirstBlank(ext);
    return ext;
}

} // namespace

// OK and Cancel at the bottom right.
void AddOkCancel(wxWindow* dialog, wxSizer* sizer)
{
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(dialog, wxID_OK, "OK"));
    buttons->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
    // Realize puts the added buttons into the platform's usual order and spacing. It has to follow
    // the last AddButton, or the buttons are not laid out.
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, dialog->FromDIP(10));
}

// An edit for a number with its spin beside it; the spin writes its position into the edit.
wxSizer* NumberWithSpin(wxWindow* owner, int edit, int spinId, int low, int high, unsigned value)
{
    // The low and high bounds limit the spin, not what is typed into the edit. Whoever reads the
    // number back has to check its range again, as ReadUnsigned and SeriesInBounds do.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(
        new wxTextCtrl(owner, edit, wxString::Format("%u", value), wxDefaultPosition, owner->FromDIP(wxSize(90, -1))));
    auto* spin = new wxSpinButton(owner, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    spin->SetRange(low, high);
    // The clamp is done in long long because value is unsigned while the bounds are int; a value
    // above the int range would turn negative if it were converted first. With bounds 1 to 3600 a
    // value of 5000 puts the spin at 3600, while the edit shows the 5000 it was given.
    spin->SetValue(static_cast<int>(std::clamp<long long>(value, low, high)));
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    spin->Bind(wxEVT_SPIN, [owner, edit](wxSpinEvent& event) {
        SetDlgItemInt(owner, edit, static_cast<UINT>(event.GetPosition()), FALSE);
    });
    return row;
}

void EndOnAccept(wxDialog* dialog, std::function<bool()> accept)
{
    // The handler does not skip the event, so wxDialog's own OK handling does not run after it and
    // the dialog stays open whenever accept returns false. Accept is captured by value and so
    // lives as long as the binding.
    dialog->Bind(
        wxEVT_BUTTON,
        [dialog, accept](wxCommandEvent&) {
            if (accept()) dialog->EndModal(wxID_OK);
        },
        wxID_OK);
}

namespace {

// The edit's text as an unsigned number in low..high; otherwise its message, the focus on
// the edit, and false.
bool ReadUnsigned(wxWindow* owner, int id, unsigned low, unsigned high, unsigned& value)
{
    // Both bounds are allowed values. The result is written only on success, so after a refusal
    // the caller's variable still holds what it had before.
    BOOL number = FALSE;
    const UINT typed = GetDlgItemInt(owner, id, &number, FALSE);
    if (!number) {
        Refuse(owner, id, "ids_integerinvalid");
        return false;
    }
    if (typed < low || typed > high) {
        Refuse(owner, id, "ids_outofrange");
        return false;
    }
    value = typed;
    return true;
}

bool Checked(wxWindow* owner, int id) { return IsDlgButtonChecked(owner, id) == BST_CHECKED; }

wxCheckBox* AddCheckBox(wxWindow* owner, wxSizer* sizer, int id, const char* label, bool value)
{
    auto* box = new wxCheckBox(owner, id, label);
    box->SetValue(value);
    sizer->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, owner->FromDIP(10));
    return box;
}

// The series controls: every frame or one per time slot, and the total images. `changed`
// runs after every change of them; `totalClicked` after the total box is clicked.
wxSizer* BuildSeriesControls(wxWindow* owner, const CaptureSeriesValues& v, std::function<void()> changed,
                             std::function<void()> totalClicked = nullptr)
{
    using C = CaptureSeriesValues;
    auto* grid = new wxFlexGridSizer(2, owner->FromDIP(6), owner->FromDIP(8));
    // wxRB_GROUP starts a new radio group here and the time slot button, created next, joins it.
    // Another radio button created between the two would become part of the same choice.
    auto* every = new wxRadioButton(owner, C::EveryFrameRadio, "Capture every frame", wxDefaultPosition, wxDefaultSize,
                                    wxRB_GROUP);
    auto* slot = new wxRadioButton(owner, C::TimeSlotRadio, "Time slot(second)");
    grid->Add(every, 0, wxALIGN_CENTER_VERTICAL);
    grid->AddSpacer(0);
    grid->Add(slot, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(NumberWithSpin(owner, C::SlotEdit, C::SlotSpin, 1, 3600, v.interval));
    auto* total = new wxCheckBox(owner, C::TotalBox, "Total Images");
    total->SetValue(v.limited);
    grid->Add(total, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(NumberWithSpin(owner, C::TotalEdit, C::TotalSpin, 1, 99999, v.total));
    // The lengths fit the largest allowed numbers, 3600 and 99999. They do not replace the range
    // check: four digits still allow 9999 and both edits still allow 0.
    static_cast<wxTextCtrl*>(GetDlgItem(owner, C::SlotEdit))->SetMaxLength(4);
    static_cast<wxTextCtrl*>(GetDlgItem(owner, C::TotalEdit))->SetMaxLength(5);
    (v.everyFrame ? every : slot)->SetValue(true);
    // The lambda reads the state from the controls at each call instead of keeping flags, so it
    // serves the radio buttons, the total box and the first set-up alike. It is copied into the
    // handlers and outlives this function, which is why it captures by value. Disabled edits keep
    // their text.
    const auto update = [owner, changed] {
        const bool slotOn = IsDlgButtonChecked(owner, C::EveryFrameRadio) != BST_CHECKED;
        const bool totalOn = IsDlgButtonChecked(owner, C::TotalBox) == BST_CHECKED;
        EnableDlgItem(owner, C::SlotEdit, slotOn);
        EnableDlgItem(owner, C::SlotSpin, slotOn);
        EnableDlgItem(owner, C::TotalEdit, totalOn);
        EnableDlgItem(owner, C::TotalSpin, totalOn);
        if (changed) changed();
    };
    for (int id : {C::EveryFrameRadio, C::TimeSlotRadio})
        owner->Bind(
            wxEVT_RADIOBUTTON, [update](wxCommandEvent&) { update(); }, id);
    // The click callback runs before the controls are switched, so a message it shows appears
    // while the number edits still have their former enabled state.
    owner->Bind(
        wxEVT_CHECKBOX,
        [update, totalClicked](wxCommandEvent&) {
            if (totalClicked) totalClicked();
            update();
        },
        C::TotalBox);
    for (int id : {C::SlotEdit, C::TotalEdit})
        owner->Bind(
            wxEVT_TEXT,
            [changed](wxCommandEvent&) {
                if (changed) changed();
            },
            id);
    // Brings the enabled states in line with the initial values. This also calls `changed` once
    // before the function returns, so an owner's callback has to cope with a window that is still
    // being built.
    update();
    return grid;
}

// The time-lapse dialog's data exchange of the series numbers: each in its bounds, else
// "ids_intminmax" with them (warning icon) and the focus on the edit.
bool SeriesInBounds(wxWindow* owner, CaptureSeriesValues& out)
{
    // The table ties each edit to its bounds and to the field that receives it, and the loop stops
    // at the first refusal. Both edits are checked, even when their switches are off.
    const struct {
        int id;
        unsigned low, high;
        unsigned* value;
    } edits[] = {{CaptureSeriesValues::SlotEdit, 1, 3600, &out.interval},
                 {CaptureSeriesValues::TotalEdit, 1, 99999, &out.total}};
    // A number is stored as soon as it passes. If the interval is 10 and the total is 0, the call
    // fails but out.interval is already 10; the callers therefore hand in a copy of their series
    // and not the member itself.
    for (const auto& e : edits) {
        BOOL number = FALSE;
        const UINT typed = GetDlgItemInt(owner, e.id, &number, FALSE);
        if (!number) {
            Refuse(owner, e.id, "ids_integerinvalid");
            return false;
        }
        if (typed < e.low || typed > e.high) {
            if (wxWindow* control = GetDlgItem(owner, e.id)) control->SetFocus();
            ui::MessageBox(owner, wxString::Format(wxString(lingrel_string("ids_intminmax")), e.low, e.high),
                           wxString(), MB_ICONWARNING);
            return false;
        }
        *e.value = typed;
    }
    return true;
}

// The counter of Batch Save and Time-lapse: taken only for the counter format, its start
// stored under Auto/SeqStart when it is on.
void TakeAutoCounter(wxWindow* owner, win::Profile& profile, NamingValues& out)
{
    // 4 is the position of the counter format in the name format list built by NamingGroup::Build.
    // For the other formats the function returns before any write, so the stored SeqStart and
    // SeqEnable survive until the counter format is used again.
    if (out.nameFormat != 4) {
        out.counterOn = false;
        return;
    }
    out.counterOn = IsDlgButtonChecked(owner, NamingGroup::CounterBox) == BST_CHECKED;
    // With the box off only SeqEnable is written. The stored start number stays and is offered
    // again the next time.
    if (out.counterOn) {
        out.counterStart = GetDlgItemInt(owner, NamingGroup::CounterEdit, nullptr, FALSE);
        profile.WriteProfileInt(L"Auto", L"SeqStart", static_cast<int>(out.counterStart));
    }
    profile.WriteProfileInt(L"Auto", L"SeqEnable", out.counterOn ? 1 : 0);
}

} // namespace

// Capture format 1 is the raw one and leaves a single choice, FITS for astronomy and DNG
// otherwise. For the other formats the list is filled by FillImageTypeList, with the profile's
// Auto/BMP switch passed along.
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

// Creates the controls as children of the owner and returns their sizer, which the owner places in
// its layout. The handlers capture this group, so it must live as long as the owner can send
// events; the owners here hold it as a member.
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
    WidenEditToText(base, base->GetValue());
    baseRow->Add(base, 1, wxEXPAND);
    auto* browse = new wxButton(w, BrowseButton, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    baseRow->Add(browse, 0, wxLEFT, w->FromDIP(4));
    grid->Add(new wxStaticText(w, wxID_ANY, "Base:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(baseRow, 1, wxEXPAND);
    auto* sub = new wxChoice(w, SubfolderList);
    for (const auto& text : SubfolderTexts(m_capture)) sub->Append(text);
    // A mode can come from the longer list, since windows with either list store it under
    // Auto/Subdir. Stored mode 7 selects the last entry, 2, in the three-entry list, and a
    // negative mode selects 0.
    sub->SetSelection(std::clamp(values.subfolderMode, 0, static_cast<int>(sub->GetCount()) - 1));
    row("Sub:", sub);
    auto* formats = new wxChoice(w, NameFormatList);
    // The order of these entries is the format number that is stored and passed to NameNumberPart.
    // The translated counter format is appended fifth and is the 4 that the owners test for when
    // they enable the counter controls.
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
        // The default is compared with the beginning of the entry because Check keeps only the
        // part before the blank: a saved "tif" finds "tif (TIFF)". Without a match the first entry
        // stays selected.
        if (!defaultType.empty() && types[i].rfind(defaultType, 0) == 0) selected = static_cast<int>(i);
    }
    if (!types.empty()) typeList->SetSelection(selected);
    row("File type:", typeList);
    // A counter spin id of 0 means the owner has no counter. The row is then left out, and Counter
    // and UpdateSample test the same field before they ask for the box.
    if (m_counterSpin) {
        auto* counterRow = new wxBoxSizer(wxHORIZONTAL);
        auto* box = new wxCheckBox(w, CounterBox, "The sequence begins with:");
        box->SetValue(values.counterOn);
        counterRow->Add(box, 0, wxALIGN_CENTER_VERTICAL);
        counterRow->Add(NumberWithSpin(w, CounterEdit, m_counterSpin, 0, 2147483647, values.counterStart), 0, wxLEFT,
                        w->FromDIP(6));
        // The empty cell fills the label column, so the counter row lands in the second column
        // under the other controls.
        grid->AddSpacer(0);
        grid->Add(counterRow);
    }
    row("Sample:", new wxTextCtrl(w, SampleEdit, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY));

    // m_changed is looked up when an event arrives, not when the handler is bound. An owner can
    // therefore call OnChange after Build, and changes before that point pass without a callback.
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

// Gives the whole entry as shown, description included, because FileTypeFormat is asked with that
// form. It is empty when nothing is selected, as with an empty type list.
std::wstring NamingGroup::TypeText() const
{
    wxChoice* list = Choice(m_owner, TypeList);
    return list && list->GetSelection() != wxNOT_FOUND ? list->GetStringSelection().ToStdWstring() : std::wstring();
}

// Falls back to 1 when the group has no counter, the box is off or the edit holds no number. A
// typed 0 is a number and is returned as 0.
unsigned NamingGroup::Counter() const
{
    if (!m_counterSpin || IsDlgButtonChecked(m_owner, CounterBox) != BST_CHECKED) return 1;
    BOOL number = FALSE;
    const UINT value = GetDlgItemInt(m_owner, CounterEdit, &number, FALSE);
    return number ? value : 1;
}

// Composes the path the next file would get from the present state of the controls and shows it in
// the sample field. It returns false only when the prefix is refused; with no extension, no
// selected format or an empty number part it returns true and leaves the former sample standing.
bool NamingGroup::UpdateSample(const std::wstring& extension, const std::wstring& target, SampleOf of)
{
    const bool recording = of == SampleOf::Recording;
    if (extension.empty()) return true;
    const int format = Choice(m_owner, NameFormatList)->GetSelection();
    if (format == wxNOT_FOUND) return true;
    const std::wstring prefix = TrimBlanks(Text(m_owner, PrefixEdit));
    if (!IsValidFileName(prefix)) {
        Refuse(m_owner, PrefixEdit, "ids_filenr");
        return false;
    }
    // A series shot without its own counter takes its number from NextAutoSaveNumber. The other
    // samples use Counter, which gives 1 when the box is off. A group built without the counter
    // row is never counted, so its series samples go the first way.
    const bool counted = m_counterSpin && IsDlgButtonChecked(m_owner, CounterBox) == BST_CHECKED;
    const unsigned counter =
        of == SampleOf::SeriesShot && !counted ? static_cast<unsigned>(NextAutoSaveNumber()) : Counter();
    const std::wstring number = NameNumberPart(format, counter);
    if (number.empty()) return true;
    // A list without a selection reports -1, which becomes mode 0, the "none" entry.
    const int mode = std::max(Choice(m_owner, SubfolderList)->GetSelection(), 0);
    // The group's own kind decides which function reads the mode, matching the list that
    // SubfolderTexts gave it. The target matters only in the capture case.
    std::wstring folder;
    if (m_capture)
        AppendCaptureSubfolder(TrimBlanks(Text(m_owner, BaseEdit)), mode, target, folder);
    else
        AppendDateFolder(TrimBlanks(Text(m_owner, BaseEdit)), mode, folder);
    std::wstring path;
    // A numbered recording takes its name from NextNumberedRecordName, which is given the folder,
    // so the folder has to be composed first. The number it hands back in `next` is not needed for
    // the sample.
    if (recording && format == 4) {
        unsigned next = 0;
        path = JoinPath(folder, NextNumberedRecordName(folder, prefix, extension, next));
    } else if (recording) {
        // Recordings join prefix and number directly, while images put a hyphen between them. With
        // the prefix "cap" and the number part 250131120000 a recording is "cap250131120000.avi"
        // and an image "cap-250131120000.tif".
        path = JoinPath(folder, prefix + number + L"." + extension);
    } else {
        const std::wstring stem = JoinPath(folder, prefix.empty() ? number : prefix + L"-" + number);
        // An astronomy shot of either FITS type is written by the FITS writer under the raw
        // name pattern: ".fit", its counter after a hyphen.
        const bool fits = m_capture && of == SampleOf::SeriesShot && (extension == L"fit" || extension == L"fits");
        // Only series shots go through FreeAutoSavePath; the other images show the plain name. The
        // function is given the extension with its dot, while the extension argument of this
        // method comes without one.
        if (of == SampleOf::SeriesShot)
            path = FreeAutoSavePath(stem, fits ? std::wstring(L".fit") : L"." + extension, fits);
        else
            path = stem + L"." + extension;
    }
    SetDlgItemText(m_owner, SampleEdit, wxString(path));
    // The flag makes this a one-time step. Later samples leave the field's width alone, so the
    // window does not change its layout while the user types.
    if (!m_sampleSized) {
        // The first sample sizes the field for a name in the longest of the name formats.
        m_sampleSized = true;
        auto* sample = static_cast<wxTextCtrl*>(m_owner->FindWindow(SampleEdit));
        wxString longest = path;
        for (int f = 0; f <= 4; ++f) {
            const wxString name = JoinPath(folder, prefix + NameNumberPart(f, Counter()) + L"." + extension);
            // The names are compared by their width in pixels, because in a proportional font the
            // name with more characters need not be the wider one.
            if (sample->GetTextExtent(name).x > sample->GetTextExtent(longest).x) longest = name;
        }
        WidenEditToText(sample, longest);
    }
    return true;
}

// Checks in a fixed order: the base folder, the owner's own checks, then the prefix. The first
// failure shows its message and ends the check. `out` is written only after all of them, so it is
// either filled or untouched; the counter fields are left to the owner in both cases.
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
    // The owner's checks show their own messages and set the focus themselves, so a false from
    // them is passed on without another one. Passing nullptr means there are none.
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
    // The format is looked up while typeText is still the whole entry, and the description is cut
    // off afterwards. "tif (TIFF)" thus gives its format id and leaves "tif" as the stored type.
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
    // The counter shown comes from the profile, not from the passed values, because
    // TakeAutoCounter stores it there on OK. Without stored values it starts at 1 and is switched
    // on.
    start.counterStart = profile.GetProfileInt(L"Auto", L"SeqStart", 1);
    start.counterOn = profile.GetProfileInt(L"Auto", L"SeqEnable", 1) != 0;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(start, types, values.typeText), 0, wxEXPAND | wxALL, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_BATCHSAVE");
    // The callback is set once the controls exist, and the first sample is then made by a direct
    // call, since building the controls raised none.
    m_group.OnChange([this] { UpdateSample(); });
    Bind(wxEVT_BUTTON, &CBatchSaveDlg::OnOK, this, wxID_OK);
    UpdateSample();
}

// Runs at every naming change: it greys the counter controls for the date formats and then
// rebuilds the sample.
void CBatchSaveDlg::UpdateSample()
{
    // The counter controls count only for the counter format.
    const bool counter = Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4;
    for (int id : {static_cast<int>(NamingGroup::CounterBox), static_cast<int>(NamingGroup::CounterEdit),
                   static_cast<int>(CounterSpin)})
        EnableDlgItem(this, id, counter);
    m_group.UpdateSample(GravielTypeExtension(m_group.TypeText()), m_target);
}

// Works on a copy of m_values, so fields that Check does not set keep their former content and a
// refusal changes nothing. The event is not skipped; the dialog closes only through EndModal at
// the end.
void CBatchSaveDlg::OnOK(wxCommandEvent&)
{
    NamingValues out = m_values;
    if (!m_group.Check(nullptr, out)) return;
    // Has to follow Check, because it decides by out.nameFormat, which Check has just read from
    // the list.
    TakeAutoCounter(this, m_profile, out);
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
    // Wrap breaks the label as it stands at that moment, so it comes after lingrel_dialog has
    // handled the texts and before Fit measures the page.
    tip->Wrap(FromDIP(420));
    Fit();
    // The first sample is made before the callback is set. Otherwise merely opening the page would
    // mark it as modified.
    UpdateSample();
    m_group.OnChange([this] {
        m_modified = true;
        UpdateSample();
    });
    rename->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_modified = true; });
}

void CQuickSavePage::UpdateSample() { m_group.UpdateSample(GravielTypeExtension(m_group.TypeText()), std::wstring()); }

// Returns false when the naming is refused, which leaves the profile and m_values as they were.
// The folder, the subfolder mode and the rename switch are written to the profile here; the
// prefix, the name format and the type are only kept in m_values.
bool CQuickSavePage::OnApply()
{
    NamingValues out = m_values;
    if (!m_group.Check(nullptr, out)) return false;
    m_showRename = IsDlgButtonChecked(this, RenameBox) == BST_CHECKED;
    if (!out.folder.empty()) m_profile.WriteProfileString(L"QuickSave", L"Path", out.folder.c_str());
    // The subfolder mode goes to the Auto section, not to QuickSave. The batch save and time-lapse
    // dialogs write the same value, so a change here shows up there as well.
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
        // The button is checked without touching m_saveToDisk, which keeps the mode the dialog was
        // opened with. Code that asks whether naming applies therefore tests the capture format as
        // well.
        disk->SetValue(true);
        window->Enable(false);
        disk->Enable(false);
    } else {
        (m_saveToDisk ? disk : window)->SetValue(true);
    }
    // Both radio buttons end here, and the argument tells which one was clicked. UpdateControls
    // reads m_saveToDisk, so the member is set first.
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

// The naming controls are usable when files will be written: for raw frames or in "Save to disk"
// mode. The counter controls also need the counter format, so format 4 in "Show in window" mode
// still leaves them greyed. The sample is rebuilt in either case.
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

// A raw frame's extension follows from the kind of capture alone. Otherwise the selected type
// decides; when that type is unknown, astronomy falls back to "fit", while the ordinary case
// passes an empty extension and the sample stays as it was.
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
    // The format is read from the list and not from `out`, because in "Show in window" mode Check
    // did not run and out.nameFormat is still the value the dialog was opened with.
    if (Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4) {
        out.counterOn = IsDlgButtonChecked(this, NamingGroup::CounterBox) == BST_CHECKED;
        if (out.counterOn) {
            out.counterStart = GetDlgItemInt(this, NamingGroup::CounterEdit, nullptr, FALSE);
            m_profile.WriteProfileInt(L"SequenceOptions", L"nseqstart", static_cast<int>(out.counterStart));
        }
    }
    // With any other name format out.counterOn was not read from the box, so the switch passed in
    // with the values is written back unchanged.
    m_profile.WriteProfileInt(L"SequenceOptions", L"bseqstart", out.counterOn ? 1 : 0);
    // For raw frames this is the mode from before the dialog, not the forced "Save to disk". The
    // user's choice comes back when another capture format is used.
    m_profile.WriteProfileInt(L"SequenceOptions", L"seqmode", m_saveToDisk ? 1 : 0);
    if (naming) {
        // Astronomy keeps its own folder and subfolder mode. Its modes run to 7 and have another
        // meaning than the three of the plain list, so the sections must not be mixed.
        const wchar_t* section = m_astronomy ? L"Autoastro" : L"Auto";
        m_profile.WriteProfileInt(section, L"Subdir", out.subfolderMode);
        if (!out.folder.empty()) m_profile.WriteProfileString(section, L"Path", out.folder.c_str());
    }
    m_values = out;
    // Tells the caller whether the naming fields of m_values come from this run of the dialog or
    // are still the ones it was opened with.
    m_namingApplied = naming;
    EndModal(wxID_OK);
}

// ---- record and capture pages -----------------------------------------------------------

win::HostRef<CapturePageHost> TheCapturePageHost("CapturePageHost");

CRecordPage::CRecordPage(wxWindow* parent, win::Profile& profile)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_group(this, true, 0)
{
    SetName(lingrel_string("ids_record"));
    NamingValues v;
    // Fills m_record, the folder and the target together. It has to come before the controls are
    // built, since all their initial values are taken from these.
    TheCapturePageHost->ReadRecord(m_record, v.folder, m_target);
    v.prefix = m_record.prefix;
    v.nameFormat = m_record.nameFormat;
    v.subfolderMode = m_record.subfolderMode;
    // The order is the stored file type: 0 is SER and 1 is AVI. UpdateSample and OnApply test for
    // selection 1, so a new type belongs at the end and needs a case in both.
    const std::vector<std::wstring> types{L"SER", L"AVI"};
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(v, types, types[m_record.fileType == 1 ? 1 : 0]), 0, wxEXPAND | wxALL, FromDIP(10));
    AddCheckBox(this, sizer, RenameBox, "Show the rename dialog", m_record.showRenameDlg);
    auto* limits = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    limits->Add(new wxCheckBox(this, TimeSwitch, "Time Limit (Second(s)):"), 0, wxALIGN_CENTER_VERTICAL);
    limits->Add(NumberWithSpin(this, TimeEdit, TimeSpin, 1, 36000, static_cast<unsigned>(m_record.timeLimit)));
    limits->Add(new wxCheckBox(this, FrameSwitch, "Frame Limit:"), 0, wxALIGN_CENTER_VERTICAL);
    limits->Add(NumberWithSpin(this, FrameEdit, FrameSpin, 1, 1000000, static_cast<unsigned>(m_record.frameLimit)));
    sizer->Add(limits, 0, wxALL, FromDIP(10));
    CheckDlgButton(this, TimeSwitch, m_record.limitTime ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(this, FrameSwitch, m_record.limitFrame ? BST_CHECKED : BST_UNCHECKED);
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_RECORD");
    Fit();
    UpdateLimits();
    UpdateSample();
    m_group.OnChange([this] { UpdateSample(); });
    for (int id : {TimeSwitch, FrameSwitch})
        Bind(
            wxEVT_CHECKBOX,
            [this](wxCommandEvent&) {
                UpdateLimits();
                m_modified = true;
            },
            id);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_modified = true; }, RenameBox);
    for (int id : {TimeEdit, FrameEdit})
        Bind(
            wxEVT_TEXT, [this](wxCommandEvent&) { m_modified = true; }, id);
}

// Each limit's edit and spin follow their own box. A greyed edit keeps its text, so switching the
// limit on again brings the number back.
void CRecordPage::UpdateLimits()
{
    const bool time = Checked(this, TimeSwitch), frame = Checked(this, FrameSwitch);
    EnableDlgItem(this, TimeEdit, time);
    EnableDlgItem(this, TimeSpin, time);
    EnableDlgItem(this, FrameEdit, frame);
    EnableDlgItem(this, FrameSpin, frame);
}

void CRecordPage::UpdateSample()
{
    m_group.UpdateSample(Choice(this, NamingGroup::TypeList)->GetSelection() == 1 ? L"avi" : L"ser", m_target,
                         NamingGroup::SampleOf::Recording);
    // Every rebuild counts as a change of the page, the first one included.
    m_modified = true;
}

// Reads the switches first, since they decide which numbers are checked at all. After a refusal
// neither the profile nor m_record nor the host has been changed.
bool CRecordPage::OnApply()
{
    const bool timeOn = Checked(this, TimeSwitch), frameOn = Checked(this, FrameSwitch);
    unsigned timeLimit = 0, frameLimit = 0;
    NamingValues out;
    // Passed to Check as the owner's checks, so a wrong limit is reported after the folder and
    // before the prefix. A limit that is off is not read, and leftover text in its greyed edit
    // cannot block the page.
    const auto limits = [&] {
        return (!timeOn || ReadUnsigned(this, TimeEdit, 1, 36000, timeLimit)) &&
               (!frameOn || ReadUnsigned(this, FrameEdit, 1, 1000000, frameLimit));
    };
    if (!m_group.Check(limits, out)) return false;
    // Starting from the present record keeps the stored number of a limit that is off: with the
    // time limit off r.timeLimit stays as it was, not the 0 that timeLimit was set to above.
    RecordNamingValues r = m_record;
    r.prefix = out.prefix;
    r.nameFormat = out.nameFormat;
    r.fileType = Choice(this, NamingGroup::TypeList)->GetSelection() == 1 ? 1 : 0;
    r.showRenameDlg = Checked(this, RenameBox);
    r.limitTime = timeOn;
    r.limitFrame = frameOn;
    if (timeOn) r.timeLimit = static_cast<int>(timeLimit);
    if (frameOn) r.frameLimit = static_cast<int>(frameLimit);
    r.subfolderMode = out.subfolderMode;
    if (!out.folder.empty()) m_profile.WriteProfileString(L"Record", L"Path", out.folder.c_str());
    m_profile.WriteProfileString(L"Record", L"Title", r.prefix.c_str());
    m_profile.WriteProfileInt(L"Record", L"ShowRenameDlg", r.showRenameDlg ? 1 : 0);
    m_profile.WriteProfileInt(L"Record", L"Format", r.nameFormat);
    m_profile.WriteProfileInt(L"Record", L"Ext", r.fileType);
    // LimitFrame and LimitTime are the numbers, bLimitFrame and bLimitTime their switches. The
    // switches are written each time, the numbers only while their limit is on, so the profile too
    // keeps the last number used.
    if (frameOn) m_profile.WriteProfileInt(L"Record", L"LimitFrame", r.frameLimit);
    if (timeOn) m_profile.WriteProfileInt(L"Record", L"LimitTime", r.timeLimit);
    m_profile.WriteProfileInt(L"Record", L"bLimitFrame", frameOn ? 1 : 0);
    m_profile.WriteProfileInt(L"Record", L"bLimitTime", timeOn ? 1 : 0);
    m_profile.WriteProfileInt(L"Record", L"Subdir", r.subfolderMode);
    m_record = r;
    // The host is told last, when the profile and m_record already hold the new values. The folder
    // goes as a separate argument because RecordNamingValues is not given it here.
    TheCapturePageHost->RecordApplied(r, out.folder);
    m_modified = false;
    return true;
}

void CBatchRecordDlg::ReadValues(const win::Profile& profile, unsigned& number, unsigned& interval)
{
    // The value is turned into int before the clamp, so a stored -1, which reads as 4294967295,
    // becomes -1 again and gives 2. The interval stays unsigned and needs only an upper bound: the
    // same -1 gives 36000 there, and 0 is allowed. OnApply writes the key "Inteval" in the same
    // spelling, and the two must agree.
    number = static_cast<unsigned>(
        std::clamp(static_cast<int>(profile.GetProfileInt(L"BatchRecord", L"Number", 10)), 2, 10000));
    interval = std::min(profile.GetProfileInt(L"BatchRecord", L"Inteval", 10), 36000u);
}

CBatchRecordDlg::CBatchRecordDlg(wxWindow* parent, win::Profile& profile, unsigned number, unsigned interval)
    : wxPanel(parent, wxID_ANY), m_profile(profile)
{
    SetName(lingrel_string("ids_batchrecord"));
    auto* grid = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
    grid->Add(new wxStaticText(this, wxID_ANY, "Number of videos:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(NumberWithSpin(this, NumberEdit, NumberSpin, 2, 10000, number));
    grid->Add(new wxStaticText(this, wxID_ANY, "Time inteval (Second(s)):"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(NumberWithSpin(this, IntervalEdit, IntervalSpin, 0, 36000, interval));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_BATCHRECORD");
    Fit();
    // Bound after the edits have been filled, so their initial texts do not mark the page as
    // modified.
    for (int id : {NumberEdit, IntervalEdit})
        Bind(
            wxEVT_TEXT, [this](wxCommandEvent&) { m_modified = true; }, id);
}

// Both numbers are read before either is written. With 5 videos and an interval of 40000 the page
// refuses and the stored number of videos stays as it was.
bool CBatchRecordDlg::OnApply()
{
    unsigned number = 0, interval = 0;
    if (!ReadUnsigned(this, NumberEdit, 2, 10000, number) || !ReadUnsigned(this, IntervalEdit, 0, 36000, interval))
        return false;
    m_profile.WriteProfileInt(L"BatchRecord", L"Number", static_cast<int>(number));
    m_profile.WriteProfileInt(L"BatchRecord", L"Inteval", static_cast<int>(interval));
    m_modified = false;
    return true;
}

CQuickRecordPage::CQuickRecordPage(wxWindow* parent, win::Profile& profile)
    : wxPanel(parent, wxID_ANY), m_profile(profile)
{
    SetName(lingrel_string("ids_quickrecord"));
    bool quick = false, rename = false;
    // The two flags start as false and are filled by the host, which is also told of the new state
    // in OnApply.
    TheCapturePageHost->ReadQuickRecord(quick, rename);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    AddCheckBox(this, sizer, EnableBox, "Enable", quick);
    AddCheckBox(this, sizer, RenameBox, "Show the rename dialog", rename);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, FileOptions, "File Name Options..."), 0, wxRIGHT, FromDIP(8));
    buttons->Add(new wxButton(this, DirOptions, "Directory Options..."));
    sizer->Add(buttons, 0, wxALL, FromDIP(10));
    auto* tip = new wxStaticText(
        this, TipText,
        "When Quick Record is enabled, the record wizard will not be shown. When start quick recording:\n1. The file "
        "name and directory will be auto generated according to \"File Name Options\" and \"Directory Options\";\n2. "
        "The bitrate is equal to the default bitrate (calculated based on video width, height, and frame rate) "
        "multiplied by the bitrate scaling percentage used for the last recording;\n3. The others (such as the codec, "
        "time-lapse, etc) will be the same with the last used.");
    sizer->Add(tip, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_RECORD");
    tip->Wrap(FromDIP(420));
    Fit();
    // The rename box matters only for quick recording, so it follows the enable box, here for the
    // initial state and in the handler below for each click.
    EnableDlgItem(this, RenameBox, quick);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent&) {
            EnableDlgItem(this, RenameBox, Checked(this, EnableBox));
            m_modified = true;
        },
        EnableBox);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_modified = true; }, RenameBox);
    // These two buttons open their option dialogs at once. They do not set the page's modified
    // mark, and OnApply stores nothing of what is chosen there.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { strovid_record_file_options(this); }, FileOptions);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { strovid_record_dir_options(this); }, DirOptions);
}

bool CQuickRecordPage::OnApply()
{
    // The rename box keeps its state while it is greyed, and that state is stored.
    const bool rename = Checked(this, RenameBox), quick = Checked(this, EnableBox);
    // The record page writes the same ShowRenameDlg value. Where both pages are applied, the later
    // one decides what is stored.
    m_profile.WriteProfileInt(L"Record", L"ShowRenameDlg", rename ? 1 : 0);
    m_profile.WriteProfileInt(L"Record", L"QuickRecord", quick ? 1 : 0);
    TheCapturePageHost->QuickRecordApplied(quick, rename);
    m_modified = false;
    return true;
}

CVideoMsicPage::CVideoMsicPage(wxWindow* parent, win::Profile& profile) : wxPanel(parent, wxID_ANY), m_profile(profile)
{
    SetName(lingrel_string("ids_capture"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The marker switch is read with marker_get_captureafter and set with marker_set_captureafter,
    // while the grid and measurement switches live in the profile's Settings section. All three
    // are stored together in OnApply.
    AddCheckBox(this, sizer, MarkerBox, "Capture with Marker and Watermark", marker_get_captureafter() != 0);
    AddCheckBox(this, sizer, GridBox, "Capture with grids", profile.GetProfileInt(L"Settings", L"CaptureWithGrid", 0));
    AddCheckBox(this, sizer, MeasurementBox, "Capture with Measurement",
                profile.GetProfileInt(L"Settings", L"CaptureWithMeasurement", 0));
    auto* dpi = new wxBoxSizer(wxHORIZONTAL);
    dpi->Add(new wxStaticText(this, wxID_ANY, "Set the DPI of the captured image to:"), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    dpi->Add(
        NumberWithSpin(this, DpiEdit, DpiSpin, 0, 2147483647, profile.GetProfileInt(L"Settings", L"CaptureDPI", 0)));
    sizer->Add(dpi, 0, wxALL, FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_VIDEOMISC");
    Fit();
}

// The DPI is the only entry that can be refused, so it is read before anything is stored. Only
// text that is not a number is refused; 0 is accepted and is also the default.
bool CVideoMsicPage::OnApply()
{
    BOOL number = FALSE;
    const UINT dpi = GetDlgItemInt(this, DpiEdit, &number, FALSE);
    if (!number) {
        Refuse(this, DpiEdit, "ids_integerinvalid");
        return false;
    }
    m_profile.WriteProfileInt(L"Settings", L"CaptureDPI", static_cast<int>(dpi));
    marker_set_captureafter(Checked(this, MarkerBox) ? 1 : 0);
    m_profile.WriteProfileInt(L"Settings", L"CaptureWithMeasurement", Checked(this, MeasurementBox) ? 1 : 0);
    m_profile.WriteProfileInt(L"Settings", L"CaptureWithGrid", Checked(this, GridBox) ? 1 : 0);
    return true;
}

// ---- time-lapse dialog and astronomy Capture page ---------------------------------------

CAutoDlg::CAutoDlg(wxWindow* parent, win::Profile& profile, bool raw, const NamingValues& values)
    : wxDialog(parent, wxID_ANY, "Time-lapse (Auto Capture)"), m_profile(profile), m_group(this, false, CounterSpin),
      m_values(values)
{
    m_series.everyFrame = profile.GetProfileInt(L"Auto", L"CaptureAll", 0) != 0;
    m_series.limited = profile.GetProfileInt(L"Auto", L"Limit", 1) != 0;
    // The clamps bring stored numbers into the range that SeriesInBounds accepts, so the dialog
    // never opens with a number it would refuse: a stored slot of 0 becomes 1 and one of 5000
    // becomes 3600.
    m_series.interval = std::clamp(static_cast<int>(profile.GetProfileInt(L"Auto", L"Slot", 6)), 1, 3600);
    m_series.total = std::clamp(static_cast<int>(profile.GetProfileInt(L"Auto", L"Times", 100)), 1, 99999);
    NamingValues start = values;
    start.counterStart = profile.GetProfileInt(L"Auto", L"SeqStart", 1);
    start.counterOn = profile.GetProfileInt(L"Auto", L"SeqEnable", 1) != 0;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(start, CaptureTypeList(profile, false, raw ? 1 : 0), values.typeText), 0, wxEXPAND | wxALL,
               FromDIP(10));
    // Clicking the total box runs the dialog's data exchange, which checks both numbers.
    sizer->Add(BuildSeriesControls(this, m_series, nullptr,
                                   [this] {
                                       // The numbers go into a scratch copy that is dropped, and
                                       // the result is not looked at. The click serves only to
                                       // show the message for a wrong number; the box keeps its
                                       // new state and m_series stays unchanged.
                                       CaptureSeriesValues checked = m_series;
                                       SeriesInBounds(this, checked);
                                   }),
               0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    AddOkCancel(this, sizer);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_AUTO");
    m_group.OnChange([this] { UpdateSample(); });
    Bind(wxEVT_BUTTON, &CAutoDlg::OnOK, this, wxID_OK);
    UpdateSample();
}

// The counter box and number are used only with the counter format, so they are greyed otherwise.
// The sample is made as a series shot, which numbers itself from NextAutoSaveNumber when the box
// is off.
void CAutoDlg::UpdateSample()
{
    const bool counter = Choice(this, NamingGroup::NameFormatList)->GetSelection() == 4;
    for (int id : {static_cast<int>(NamingGroup::CounterBox), static_cast<int>(NamingGroup::CounterEdit),
                   static_cast<int>(CounterSpin)})
        EnableDlgItem(this, id, counter);
    m_group.UpdateSample(GravielTypeExtension(m_group.TypeText()), std::wstring(), NamingGroup::SampleOf::SeriesShot);
}

void CAutoDlg::OnOK(wxCommandEvent&)
{
    NamingValues out = m_values;
    CaptureSeriesValues series = m_series;
    // The naming is checked first, and the series numbers only if it passes, so the user sees one
    // message at a time. Both numbers must be in range even when every frame is captured or the
    // total is off.
    if (!m_group.Check(nullptr, out) || !SeriesInBounds(this, series)) return;
    series.everyFrame = IsDlgButtonChecked(this, CaptureSeriesValues::EveryFrameRadio) == BST_CHECKED;
    series.limited = IsDlgButtonChecked(this, CaptureSeriesValues::TotalBox) == BST_CHECKED;
    TakeAutoCounter(this, m_profile, out);
    m_profile.WriteProfileInt(L"Auto", L"Subdir", out.subfolderMode);
    m_profile.WriteProfileInt(L"Auto", L"CaptureAll", series.everyFrame ? 1 : 0);
    m_profile.WriteProfileInt(L"Auto", L"Limit", series.limited ? 1 : 0);
    m_profile.WriteProfileInt(L"Auto", L"Slot", static_cast<int>(series.interval));
    m_profile.WriteProfileInt(L"Auto", L"Times", static_cast<int>(series.total));
    if (!out.folder.empty()) m_profile.WriteProfileString(L"Auto", L"Path", out.folder.c_str());
    // The members take the results last, together, so after a refusal they still hold the values
    // the dialog was opened with.
    m_values = out;
    m_series = series;
    EndModal(wxID_OK);
}

CAutoastroPage::CAutoastroPage(wxWindow* parent, win::Profile& profile, int captureFormat)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_captureFormat(captureFormat), m_group(this, true, 0)
{
    SetName(lingrel_string("ids_autocapture"));
    // Fills the naming values, the series and the target from the host before any control exists,
    // because both builders below take their initial state from them.
    TheCapturePageHost->ReadAstroCapture(m_values, m_series, m_target);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_group.Build(m_values, CaptureTypeList(profile, true, captureFormat), m_values.typeText), 0,
               wxEXPAND | wxALL, FromDIP(10));
    // The callback marks the page as modified and is already called once while the series controls
    // are being built.
    sizer->Add(BuildSeriesControls(this, m_series, [this] { m_modified = true; }), 0, wxLEFT | wxRIGHT | wxBOTTOM,
               FromDIP(10));
    SetSizer(sizer);
    lingrel_dialog(this, "IDD_AUTO");
    Fit();
    UpdateSample();
    m_group.OnChange([this] { UpdateSample(); });
}

// With capture format 2 the sample is always "fit", whatever type is selected. Otherwise the
// selected type decides, and "fit" remains when that type is unknown.
void CAutoastroPage::UpdateSample()
{
    std::wstring extension = L"fit";
    if (m_captureFormat != 2) {
        const std::wstring type = GravielTypeExtension(m_group.TypeText());
        if (!type.empty()) extension = type;
    }
    m_group.UpdateSample(extension, m_target, NamingGroup::SampleOf::SeriesShot);
    // Every rebuild counts as a change of the page, the first one included.
    m_modified = true;
}

bool CAutoastroPage::OnApply()
{
    using C = CaptureSeriesValues;
    CaptureSeriesValues series = m_series;
    // The two switches are read before the numbers, because the check below uses them to decide
    // which edits have to be valid.
    series.everyFrame = IsDlgButtonChecked(this, C::EveryFrameRadio) == BST_CHECKED;
    series.limited = IsDlgButtonChecked(this, C::TotalBox) == BST_CHECKED;
    unsigned interval = series.interval, total = series.total;
    // A number is checked only when its switch needs it: with every frame captured the slot edit
    // may hold anything, and without a limit so may the total. Both variables start with the
    // present values, so one that is not read keeps its old number.
    const auto numbers = [&] {
        return (series.everyFrame || ReadUnsigned(this, C::SlotEdit, 1, 3600, interval)) &&
               (!series.limited || ReadUnsigned(this, C::TotalEdit, 1, 99999, total));
    };
    NamingValues out = m_values;
    if (!m_group.Check(numbers, out)) return false;
    // A number whose switch is off keeps its stored value.
    if (!series.everyFrame) series.interval = interval;
    if (series.limited) series.total = total;
    if (!out.folder.empty()) m_profile.WriteProfileString(L"Autoastro", L"Path", out.folder.c_str());
    // Only the folder and the subfolder mode are written to the profile here. The remaining naming
    // values and the series are handed to the host in AstroCaptureApplied.
    m_profile.WriteProfileInt(L"Autoastro", L"Subdir", out.subfolderMode);
    m_values = out;
    m_series = series;
    TheCapturePageHost->AstroCaptureApplied(out, series);
    m_modified = false;
    return true;
}
