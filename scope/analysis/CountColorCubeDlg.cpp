/*
 * Selects colours of a picture as boxes of the RGB cube and previews them in the view. The view
 * holds the dialog through ToolHandle and passes in pixel colours; PickColor turns one into a
 * CountParams and IpexCountPickColor applies it to the view's image. Because the preview is
 * painted into that image, Finish and CloseForView put the source pixels back before they let go
 * of the view. m_ownsEngine says whether the dialog has to free the engine.
 */
#include "analysis/CountColorCubeDlg.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>

#include "analysis/CountOptionsDlg.h"
#include "analysis/CountWindows.h"
#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/ScopeView.h"
#include "win/Profile.h"

namespace {
// Blue goes first here, the reverse of the red-first order PickColor uses for channel and spread:
// RGB(255, 128, 0) gives 0, 128, 255.
void CubeColorWords(std::int32_t words[3], COLORREF color)
{
    words[0] = GetBValue(color);
    words[1] = GetGValue(color);
    words[2] = GetRValue(color);
}

int CubeProfileInt(const wchar_t* key, int fallback)
{
    return static_cast<int>(CountProfile().GetProfileInt(L"CountColorCubeDlg", key, fallback));
}
} // namespace

CCountColorCubeDlg::CCountColorCubeDlg(CScopeView* view, PackedDib image)
    : wxDialog(view, wxID_ANY, "Color"), m_view(view), m_image(image)
{
    values = LoadCountOptions();
    // LoadCountOptions leaves the preview colour alone, so it is read separately, and before
    // Build, which colours the button from it.
    values.secondColor = static_cast<COLORREF>(CubeProfileInt(L"zcolor", static_cast<int>(RGB(0, 255, 0))));
    m_engine = IpexCountCreate(image, CountColorCube);
    m_ownsEngine = true;
    Build(false);
}

// The engine stays the caller's: m_ownsEngine keeps its default of false, so Cancel does not free
// it. Choices outside 0..2 are pulled into that range.
CCountColorCubeDlg::CCountColorCubeDlg(CScopeView* view, CountEngine* engine, PackedDib image,
                                       const CountDialogValues& given)
    : wxDialog(view, wxID_ANY, "Color"), values(given), m_view(view), m_image(image), m_engine(engine)
{
    values.outline = CountClamp3(values.outline);
    values.shape = CountClamp3(values.shape);
    values.settings.labelMethod = CountClamp3(values.settings.labelMethod);
    Build(true);
}

CCountColorCubeDlg::~CCountColorCubeDlg()
{
    // Finish clears the flag when it hands over or frees the engine, so nothing is freed twice. An
    // engine still owned after CloseForView is freed here.
    if (m_ownsEngine) IpexCountFree(m_engine);
}

void CCountColorCubeDlg::Build(bool existing)
{
    m_tool.dialog = this;
    ReadTolerances();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* average = new wxChoice(this, Average);
    for (const char* item : {"1*1", "3*3", "5*5"}) average->Append(item);
    row->Add(average, 0, wxRIGHT, 6);
    row->Add(new wxToggleButton(this, AddBox, "Add"), 0, wxRIGHT, 2);
    row->Add(new wxToggleButton(this, RemoveBox, "Remove"), 0);
    top->Add(row, 0, wxALL, 8);
    auto* tolerances = new wxFlexGridSizer(3, 4, 4);
    const char* names[3] = {"R:", "G:", "B:"};
    const int edits[3] = {ToleranceRed, ToleranceGreen, ToleranceBlue};
    const int spins[3] = {SpinRed, SpinGreen, SpinBlue};
    for (int i = 0; i < 3; ++i) {
        tolerances->Add(new wxStaticText(this, wxID_ANY, names[i]), 0, wxALIGN_CENTER_VERTICAL);
        auto* edit = new wxTextCtrl(this, edits[i], "", wxDefaultPosition, wxSize(50, -1));
        edit->SetMaxLength(3);
        tolerances->Add(edit);
        auto* spin = new wxSpinButton(this, spins[i], wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        spin->SetRange(0, 255);
        spin->SetValue(std::clamp(tolerance[i], 0, 255));
        tolerances->Add(spin);
    }
    top->Add(tolerances, 0, wxLEFT | wxRIGHT, 8);
    top->Add(new wxStaticText(this, Readout, "RGB:", wxDefaultPosition, wxSize(160, -1)), 0, wxALL, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_preview = new CColorButton(this, PreviewColor, wxColour(0, 255, 0), 8);
    buttons->Add(m_preview, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, Options, "Options..."), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
    top->Add(buttons, 0, wxALL, 8);
    SetSizerAndFit(top);
    lingrel_dialog(this, "IDD_COUNT_COLORCUBE");
    m_preview->SetColor(CountColour(values.secondColor));

    sampling = CountClamp3(CubeProfileInt(L"average", 1));
    average->SetSelection(sampling);
    for (int i = 0; i < 3; ++i) SetDlgItemInt(this, edits[i], static_cast<UINT>(tolerance[i]), FALSE);
    EnableDlgItem(this, IDOK, FALSE);
    // Repaints the selection of a reopened engine at once. The colour is read back from m_preview,
    // which must already hold values.secondColor.
    if (existing) PreviewColorChosen();
    SetMode(true);

    // Clicking the button that is already down would release it; SetMode sets both, so exactly one
    // stays down.
    Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& e) { SetMode(e.GetId() == AddBox); });
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        sampling = CountClamp3(e.GetSelection());
        // Saved at the moment of choice, so Cancel does not undo it; the tolerances wait for
        // Confirm.
        CountProfile().WriteProfileInt(L"CountColorCubeDlg", L"average", sampling);
    });
    for (int i = 0; i < 3; ++i) {
        Bind(
            wxEVT_TEXT, [this, i, id = edits[i]](wxCommandEvent&) { ToleranceEdited(i, id); }, edits[i]);
        Bind(
            wxEVT_SPIN,
            [this, id = edits[i]](wxSpinEvent& e) {
                SetDlgItemInt(this, id, static_cast<UINT>(e.GetPosition()), FALSE);
            },
            spins[i]);
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case PreviewColor:
            if (e.GetClientData()) PreviewColorChosen();
            e.Skip();
            return;
        case Options:
            RunOptions();
            return;
        case wxID_OK:
            Confirm();
            return;
        case wxID_CANCEL:
            CancelDialog();
            return;
        default:
            e.Skip();
        }
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelDialog(); });
    m_live = true;
}

void CCountColorCubeDlg::ReadTolerances()
{
    const wchar_t* keys[3] = {L"tr", L"tg", L"tb"};
    for (int i = 0; i < 3; ++i) tolerance[i] = std::clamp(CubeProfileInt(keys[i], 10), 0, 255);
}

// Text that cannot be read as a number leaves the last good tolerance in force. A new value counts
// from the next PickColor on, as nothing is repainted here.
void CCountColorCubeDlg::ToleranceEdited(int index, int id)
{
    if (!m_live) return;
    BOOL ok = FALSE;
    const UINT value = GetDlgItemInt(this, id, &ok, FALSE);
    if (!ok || value > 0x7FFFFFFFu) {
        if (wxWindow* edit = GetDlgItem(this, id)) edit->SetFocus();
        ui::MessageBoxKey(this, "ids_inputv", MB_OK | MB_ICONERROR);
        return;
    }
    tolerance[index] = static_cast<int>(value);
}

void CCountColorCubeDlg::SetMode(bool add)
{
    addMode = add;
    CheckDlgButton(this, AddBox, add ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(this, RemoveBox, add ? BST_UNCHECKED : BST_CHECKED);
    picking = true;
}

// boxMode is 1 to add a box, -1 to remove one and 2 to repaint in a new colour. Channel and spread
// stay zero unless the caller fills them, as PickColor does.
CountParams CCountColorCubeDlg::PreviewWords(int mode) const
{
    CountParams p{};
    p.boxMode = mode;
    CubeColorWords(p.selectionColor, values.secondColor);
    return p;
}

void CCountColorCubeDlg::PreviewColorChosen()
{
    values.secondColor = CountColorref(m_preview->GetColor());
    if (!m_view) return;
    IpexCountPickColor(m_engine, m_view->Document().Image(), PreviewWords(2));
    CountRefreshViewDisplay(m_view);
}

void CCountColorCubeDlg::ShowPixelColor(std::uint32_t colour)
{
    // A value that needs more than 24 bits stands for no colour and blanks the numbers. Otherwise
    // red is the low byte: 0x0A141E shows 30, 20, 10.
    if (colour >= 0x1000000u) {
        SetDlgItemText(this, Readout, "RGB: ");
        return;
    }
    SetDlgItemText(this, Readout,
                   wxString::Format("RGB: %u, %u, %u", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

void CCountColorCubeDlg::PickColor(std::uint32_t colour)
{
    if (!m_view) return;
    CountParams p = PreviewWords(addMode ? 1 : -1);
    // Red first, in step with tolerance[0] to tolerance[2]: at tolerances of 10, colour 0x0A141E
    // gives channel 30, 20, 10 and spread 10, 10, 10.
    p.channel[0] = static_cast<std::int32_t>(colour & 0xFF);
    p.channel[1] = static_cast<std::int32_t>((colour >> 8) & 0xFF);
    p.channel[2] = static_cast<std::int32_t>((colour >> 16) & 0xFF);
    for (int i = 0; i < 3; ++i) p.spread[i] = tolerance[i];
    IpexCountPickColor(m_engine, m_view->Document().Image(), p);
    CountRefreshViewDisplay(m_view);
    EnableDlgItem(this, IDOK, TRUE);
}

void CCountColorCubeDlg::RunOptions()
{
    // ToolHandle::KeepOpen reports optionsOpen to the view. A true result enables OK even when no
    // box was picked.
    if (RunCountToolOptions(this, m_view, values, optionsOpen)) EnableDlgItem(this, IDOK, TRUE);
}

void CCountColorCubeDlg::Confirm()
{
    win::Profile& p = CountProfile();
    p.WriteProfileInt(L"CountColorCubeDlg", L"tr", tolerance[0]);
    p.WriteProfileInt(L"CountColorCubeDlg", L"tg", tolerance[1]);
    p.WriteProfileInt(L"CountColorCubeDlg", L"tb", tolerance[2]);
    p.WriteProfileInt(L"CountColorCubeDlg", L"zcolor", static_cast<int>(CountColorref(m_preview->GetColor())));
    confirmed = true;
    Finish();
}

void CCountColorCubeDlg::CancelDialog() { Finish(); }

void CCountColorCubeDlg::Finish()
{
    // A second close does nothing, so the engine is handed over or freed only once.
    if (m_finished) return;
    m_finished = true;
    picking = false;
    CScopeView* view = m_view;
    if (view) {
        IpexCountPickColor(m_engine, view->Document().Image(), CountParams{}); // the source pixels back
        if (confirmed && m_engine) {
            m_ownsEngine = false; // the view takes it
            view->Counting().EndCountColorCubeDlg(m_engine);
        } else {
            // OK without an engine ends here too. A borrowed engine is not freed, and clearing the
            // pointer keeps ToolHandle::Engine from returning a freed one.
            if (m_ownsEngine) IpexCountFree(m_engine);
            m_ownsEngine = false;
            m_engine = nullptr;
            view->Counting().EndCountColorCubeDlg(nullptr);
        }
        // Dialog deletion is normally delayed, so calls can still arrive; with m_view null,
        // PickColor returns at once.
        m_view = nullptr;
    }
    wxDialog::Destroy();
}

// Reached through ToolHandle::Destroy. It skips EndCountColorCubeDlg, and m_finished makes a later
// Finish return at once.
void CCountColorCubeDlg::CloseForView()
{
    // The view closes its counting windows (and may be going itself): give its picture
    // back and never call it again.
    if (m_view && !m_finished) IpexCountPickColor(m_engine, m_view->Document().Image(), CountParams{});
    m_view = nullptr;
    m_finished = true;
    picking = false;
    wxDialog::Destroy();
}
