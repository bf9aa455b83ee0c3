/*
 * Holds two service dialogs and the camera pane's methods that open them. The first shows switches
 * kept in global variables, in the streaming library and behind optional callbacks; its OK writes
 * them back and reports which of two kinds of change took place. The second sends vendor requests
 * to the open camera, reading its numbers as hexadecimal and showing the outcome in place, so it
 * stays open between requests. Both are built with the same row and button helpers and use IDOK
 * for their main button.
 */
#include "camerapane/FactoryDlgs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

namespace {
// A labelled edit with an up-down control of the range beside it.
void AddSpinRow(wxWindow* parent, wxSizer* sizer, const char* label, int edit, int spin, int low, int high)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, label), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* text = new wxTextCtrl(parent, edit, wxString(), wxDefaultPosition, wxSize(60, -1));
    auto* buddy = new wxSpinButton(parent, spin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    buddy->SetRange(low, high);
    // The link runs one way: the arrows write the edit, but typed text does not move the spin.
    // ChangeValue sets the text without sending a text event.
    buddy->Bind(wxEVT_SPIN, [text](wxSpinEvent& e) { text->ChangeValue(wxString::Format("%d", e.GetPosition())); });
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(buddy, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 4);
}

// The control must already have been created with the same parent. Label and control share the
// width equally.
void AddLabelled(wxWindow* parent, wxSizer* sizer, const char* label, wxWindow* control)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, label), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(control, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 4);
}

// Called once all rows are in the sizer, because SetSizerAndFit sizes the dialog to its contents.
// The IDOK handler is left to each dialog, while wxDialog itself closes on wxID_CANCEL.
void FinishDialog(wxDialog* dialog, wxSizer* sizer, const wxString& okLabel)
{
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(dialog, IDOK, okLabel);
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"));
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    dialog->SetSizerAndFit(sizer);
}

// The value 0 to 15, or -1 for any other character. ParseHexText refuses on -1, whereas Send lets
// such a character count as 0.
int HexDigit(wxUniChar c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}
} // namespace

// ---- CSecretDlg -----------------------------------------------------------------------------------

CSecretDlg::CSecretDlg(wxWindow* parent, const FactoryFlagCalls& calls, bool astronomy)
    : wxDialog(parent, 347, "Secret"), m_calls(calls)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* factory = new wxStaticBoxSizer(wxHORIZONTAL, this, "Factory Mode");
    // wxRB_GROUP starts a group that the next radio button joins, which makes the two exclude each
    // other.
    factory->Add(new wxRadioButton(factory->GetStaticBox(), IDC_SECRET_FACTORY_OFF, "Disable", wxDefaultPosition,
                                   wxDefaultSize, wxRB_GROUP),
                 0, wxALL, 4);
    factory->Add(new wxRadioButton(factory->GetStaticBox(), IDC_SECRET_FACTORY_ON, "Enable"), 0, wxALL, 4);
    sizer->Add(factory, 0, wxEXPAND | wxALL, 6);
    auto* dbg = new wxChoice(this, IDC_SECRET_DBGVIEW);
    for (const char* item : {"None", "Error", "Verbose"}) dbg->Append(item);
    AddLabelled(this, sizer, "DbgView:", dbg);
    sizer->Add(new wxCheckBox(this, IDC_SECRET_RTP, "Rtp over Rtsp (TCP)"), 0, wxALL, 4);
    sizer->Add(new wxCheckBox(this, IDC_SECRET_HZ, "HZ on AutoExpo"), 0, wxALL, 4);
    sizer->Add(new wxCheckBox(this, IDC_SECRET_FFMPEG, "FFmpeg Preferred"), 0, wxALL, 4);
    AddSpinRow(this, sizer, "Limit frame rate:", IDC_SECRET_LIMIT, IDC_SECRET_LIMIT_SPIN, 0, 63);
    AddSpinRow(this, sizer, "Frame rate baseline (%):", IDC_SECRET_BASELINE, IDC_SECRET_BASELINE_SPIN, 10, 200);
    auto* demosaic = new wxChoice(this, IDC_SECRET_DEMOSAIC);
    for (const char* item : {"BILINEAR", "VNG", "PPG", "AHD"}) demosaic->Append(item);
    AddLabelled(this, sizer, "Demosaic:", demosaic);
    FinishDialog(this, sizer, "OK");

    CheckDlgButton(this, FactoryModeOff ? IDC_SECRET_FACTORY_OFF : IDC_SECRET_FACTORY_ON, BST_CHECKED);
    // Without the callback the flags read as 0 and the choice shows "None".
    const unsigned flags = m_calls.getPrivateFlag ? m_calls.getPrivateFlag() : 0;
    // The higher level wins: with both bits set, 0x300, the choice shows "Verbose".
    dbg->SetSelection(flags & 0x200 ? 2 : flags & 0x100 ? 1 : 0);
    CheckDlgButton(this, IDC_SECRET_RTP, RtpOverRtsp ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(this, IDC_SECRET_HZ, HzOnAutoExpo ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(this, IDC_SECRET_FFMPEG, FfmpegPreferred ? BST_CHECKED : BST_UNCHECKED);
    // The edits and the spins both start from these values; the spins need theirs set separately,
    // as they do not follow the edits.
    int limit = 0, baseline = 0;
    strovid_get_framerate(&limit, &baseline);
    SetDlgItemInt(this, IDC_SECRET_LIMIT, static_cast<UINT>(limit), FALSE);
    SetDlgItemInt(this, IDC_SECRET_BASELINE, static_cast<UINT>(baseline), FALSE);
    static_cast<wxSpinButton*>(FindWindow(IDC_SECRET_LIMIT_SPIN))->SetValue(limit);
    static_cast<wxSpinButton*>(FindWindow(IDC_SECRET_BASELINE_SPIN))->SetValue(baseline);
    // A stored method outside the four items falls back to the first, and Apply would then store
    // 0.
    demosaic->SetSelection(DemosaicMethod >= 0 && DemosaicMethod <= 3 ? DemosaicMethod : 0);
    // The frame rate fields are only disabled, not removed: Apply still reads them and passes the
    // loaded numbers back.
    if (!astronomy)
        for (int id : {IDC_SECRET_LIMIT_SPIN, IDC_SECRET_BASELINE_SPIN, IDC_SECRET_LIMIT, IDC_SECRET_BASELINE})
            EnableDlgItem(this, id, FALSE);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Recorded before the dialog ends, because ShowFactoryDialog asks for the changes
            // right after ShowModal returns.
            m_changes = Apply();
            EndModal(wxID_OK);
        },
        IDOK);
    lingrel_dialog(this, "IDD_SECRET");
}

// Writes the whole dialog back, changed or not, and returns the change bits. Callbacks that are
// null are skipped, but the globals are still updated.
int CSecretDlg::Apply()
{
    // Both old values must be saved first, since the globals are overwritten below and the result
    // depends on the comparison.
    const bool wasOff = FactoryModeOff;
    const int oldMethod = DemosaicMethod;
    FactoryModeOff = IsDlgButtonChecked(this, IDC_SECRET_FACTORY_OFF) == BST_CHECKED;
    strovid_factorymode(FactoryModeOff ? 0 : 1);
    if (m_calls.priFlag) m_calls.priFlag(FactoryModeOff ? 0 : 0x20, 0x20);
    const int dbg = static_cast<wxChoice*>(FindWindow(IDC_SECRET_DBGVIEW))->GetSelection();
    // The rows follow the choice's items None, Error and Verbose. Error carries both level bits in
    // its second number, Verbose just its own; as the constructor tests 0x200 first, Verbose is
    // shown whether or not 0x100 is set as well.
    static const unsigned sdk[3][2] = {{0, 0x300}, {0x100, 0x300}, {0x200, 0x200}};
    static const std::uint32_t net[3][2] = {{0, 0x18}, {0x08, 0x18}, {0x10, 0x10}};
    // GetSelection gives a negative number when nothing is selected, which must not index the
    // tables.
    const int d = dbg >= 0 && dbg <= 2 ? dbg : 0;
    if (m_calls.putPrivateFlag) m_calls.putPrivateFlag(sdk[d][0], sdk[d][1]);
    if (m_calls.priFlag) m_calls.priFlag(net[d][0], net[d][1]);
    RtpOverRtsp = IsDlgButtonChecked(this, IDC_SECRET_RTP) == BST_CHECKED;
    if (m_calls.priFlag) m_calls.priFlag(RtpOverRtsp ? 1 : 0, 1);
    HzOnAutoExpo = IsDlgButtonChecked(this, IDC_SECRET_HZ) == BST_CHECKED;
    if (m_calls.putPrivateFlag) m_calls.putPrivateFlag(HzOnAutoExpo ? 4 : 0, 4);
    FfmpegPreferred = IsDlgButtonChecked(this, IDC_SECRET_FFMPEG) == BST_CHECKED;
    strovid_set_framerate(static_cast<int>(GetDlgItemInt(this, IDC_SECRET_LIMIT, nullptr, FALSE)),
                          static_cast<int>(GetDlgItemInt(this, IDC_SECRET_BASELINE, nullptr, FALSE)));
    const int method = static_cast<wxChoice*>(FindWindow(IDC_SECRET_DEMOSAIC))->GetSelection();
    DemosaicMethod = method >= 0 && method <= 3 ? method : 0;
    // Only the factory mode and the demosaic method are reported; changes to the other settings
    // take effect above without a bit here.
    int changed = 0;
    if (FactoryModeOff != wasOff) changed |= FactoryDeviceListingChanged;
    if (DemosaicMethod != oldMethod) changed |= FactoryDemosaicChanged;
    return changed;
}

// ---- CVenReqDlg -----------------------------------------------------------------------------------

bool ParseHexText(const wxString& raw, std::uint32_t& value, std::uint32_t max)
{
    // An empty text is accepted as 0, and a refused one also leaves value at 0. A max of 0 means
    // no limit but just 16 bits kept: "12345" gives 0x2345, while with a max of 0xFFFF the same
    // text is refused at its last digit.
    wxString text = raw;
    text.Trim(true).Trim(false);
    value = 0;
    if (text.empty()) return true;
    std::size_t i = 0;
    // The prefix is dropped only when something follows it, so "0x" alone fails at its x.
    if (text.length() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    if (i >= text.length()) return false;
    std::uint32_t v = 0;
    for (; i < text.length(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        // Unbounded: only the low 16 bits are kept, so the higher digits may fall away.
        v = max == 0 ? ((v << 4) | static_cast<unsigned>(digit)) & 0xFFFF : (v << 4) | static_cast<unsigned>(digit);
        // Tested after each digit rather than at the end, so v never grows far past max: with
        // 0xFFFF it stays within 20 bits, and a long text cannot wrap round to a small number.
        if (max != 0 && v > max) return false;
    }
    value = v;
    return true;
}

CVenReqDlg::CVenReqDlg(wxWindow* parent, IZarvix* camera) : wxDialog(parent, 1598, "VenReq"), m_camera(camera)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* direction = new wxChoice(this, IDC_VENREQ_DIRECTION);
    direction->Append("OUT");
    direction->Append("IN");
    direction->SetSelection(0);
    AddLabelled(this, sizer, "Direction:", direction);
    const struct {
        const char* label;
        int id;
    } fields[] = {{"Request:", IDC_VENREQ_REQUEST},
                  {"Index:", IDC_VENREQ_INDEX},
                  {"Value:", IDC_VENREQ_VALUE},
                  {"Length:", IDC_VENREQ_LENGTH},
                  {"Buffer:", IDC_VENREQ_BUFFER}};
    for (const auto& f : fields) AddLabelled(this, sizer, f.label, new wxTextCtrl(this, f.id, wxString()));
    sizer->Add(new wxCheckBox(this, IDC_VENREQ_OBSCURE, "Obscure"), 0, wxALL, 4);
    sizer->Add(new wxStaticText(this, IDC_VENREQ_RESULT, "RESULT:"), 0, wxALL | wxEXPAND, 4);
    FinishDialog(this, sizer, "Send");
    // The handler sends without ending the dialog, so further requests can follow; Cancel closes
    // it.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Send(); }, IDOK);
    lingrel_dialog(this, "IDD_VENREQ");
}

// Returns false in every case, so that a parser can refuse a field and report the failure in one
// statement.
bool CVenReqDlg::Refuse(int id)
{
    if (wxWindow* field = FindWindow(id)) field->SetFocus();
    ui::MessageBoxKey(this, "ids_inputv", MB_OK | MB_ICONINFORMATION);
    return false;
}

// On a refusal value keeps what it had. The parser has already cut the number to 16 bits, so the
// conversion loses nothing.
bool CVenReqDlg::ParseHexField(int id, std::uint16_t& value)
{
    std::uint32_t v = 0;
    if (!ParseHexText(GetDlgItemText(this, id), v, 0)) return Refuse(id);
    value = static_cast<std::uint16_t>(v);
    return true;
}

void CVenReqDlg::Send()
{
    if (!m_camera) return;
    const bool obscure = IsDlgButtonChecked(this, IDC_VENREQ_OBSCURE) == BST_CHECKED;
    // Anything but "IN", including no selection, counts as "OUT".
    const int direction = static_cast<wxChoice*>(FindWindow(IDC_VENREQ_DIRECTION))->GetSelection() == 1 ? 1 : 0;
    unsigned transferred = 0;
    std::uint16_t request = 0, index = 0, value = 0;
    // The || stops at the first refused field, so the user gets one message and the focus stays on
    // that field.
    if (!ParseHexField(IDC_VENREQ_REQUEST, request) || !ParseHexField(IDC_VENREQ_INDEX, index) ||
        !ParseHexField(IDC_VENREQ_VALUE, value))
        return;
    // A USB control transfer carries at most 0xFFFF bytes (its length field is 16 bits).
    std::uint32_t length = 0;
    if (!ParseHexText(GetDlgItemText(this, IDC_VENREQ_LENGTH), length, 0xFFFF)) {
        Refuse(IDC_VENREQ_LENGTH);
        return;
    }
    // Zero-filled, so an OUT buffer shorter than the length is padded with 0 bytes. A length of 0
    // makes the vector empty, and null is then passed as the buffer.
    std::vector<std::uint8_t> data(length, 0);
    HRESULT hr;
    if (direction == 1) {
        // The request number is cut to 8 bits here: an entry of 1A5 is sent as 0xA5.
        hr = m_camera->VenReq(obscure, static_cast<std::uint8_t>(request), 1, index, value,
                              data.empty() ? nullptr : data.data(), length, &transferred);
        if (hr >= 0) {
            // The reported count is held to the buffer's size, so the loop below cannot read past
            // data.
            const unsigned shown = std::min<unsigned>(transferred, length);
            // Written as hexadecimal, the way the field is read; the next request starts from this
            // length.
            SetDlgItemText(this, IDC_VENREQ_LENGTH, wxString::Format("%x", shown));
            wxString bytes;
            // Two digits per byte without separators, the form the OUT branch reads: the bytes
            // 0x0A and 0xFF appear as "0aff" and can be sent back unedited.
            for (unsigned i = 0; i < shown; ++i) bytes += wxString::Format("%02x", data[i]);
            SetDlgItemText(this, IDC_VENREQ_BUFFER, bytes);
            SetDlgItemText(this, IDC_VENREQ_RESULT, "HRESULT: OK");
            return;
        }
        // A failed read clears the field, so bytes from an earlier request do not pass for its
        // result.
        SetDlgItemText(this, IDC_VENREQ_BUFFER, wxString());
    } else {
        // Two characters per byte, high nibble first; other characters count as 0 and digits
        // beyond the length are not sent.
        wxString text = GetDlgItemText(this, IDC_VENREQ_BUFFER);
        text.Trim(true).Trim(false);
        // The position fixes each digit's place: "1a2" becomes 0x1A and 0x20. A prefix is not
        // skipped, so "0x12" yields 0x00 and 0x12.
        for (std::size_t i = 0; i < text.length() && i / 2 < data.size(); ++i) {
            const int digit = HexDigit(text[i]);
            if (digit > 0) data[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
        hr = m_camera->VenReq(obscure, static_cast<std::uint8_t>(request), 0, index, value,
                              data.empty() ? nullptr : data.data(), length, &transferred);
    }
    // Reached by OUT requests and failed reads. Success codes other than S_OK appear here as
    // numbers, whereas the IN branch shows OK for any of them.
    SetDlgItemText(this, IDC_VENREQ_RESULT,
                   hr == S_OK     ? wxString("HRESULT: OK")
                   : hr == E_FAIL ? wxString("HRESULT: FAIL")
                                  : wxString::Format("HRESULT: 0x%08x", static_cast<unsigned>(hr)));
}

// ---- the side bar opens them ----------------------------------------------------------------------

int CCameraPane::ShowFactoryDialog()
{
    // The answer 0 stands both for a cancelled dialog and for OK without a reported change.
    CSecretDlg dialog(m_mainFrame ? m_mainFrame : this, m_factoryFlags, m_astronomy);
    return dialog.ShowModal() == wxID_OK ? dialog.Changes() : 0;
}

void CCameraPane::ShowVendorRequestDialog()
{
    // The kind is tested before the cast below, which takes the session's camera pointer for an
    // IZarvix.
    if (m_state.SessionKind != SessionKindCamera || !m_state.Camera) return;
    CVenReqDlg dialog(m_mainFrame ? m_mainFrame : this, static_cast<IZarvix*>(m_state.Camera));
    dialog.ShowModal();
}
