/*
 * Holds four small modal dialogs for rotating, scaling, choosing channels and pseudo-colouring.
 * The first three collect values in their members for the caller to read after OK; rotate and
 * scale check their input in Accept and stay open when it fails. The pseudo-colour dialog instead
 * works on the image itself: it keeps a backup, recolours from it after every colour choice and
 * puts it back on Cancel. In the rotate and scale dialogs, m_initialised is set last in the
 * constructor, so that text events during set-up are not taken for edits.
 */
#include "analysis/SmallDlgs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "analysis/DialogLayout.h"
#include "imageops/DibColorDepth.h"
#include "lingrel/Lingrel.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

namespace {
// The position in the list is the method number the dialogs store: 0 is bilinear, 1 is bicubic. A
// selection other than 1 falls back to bilinear.
wxChoice* MethodChoice(wxWindow* parent, int id, int selection)
{
    auto* choice = new wxChoice(parent, id);
    choice->Append(wxString(lingrel_string("ids_bilinear")));
    choice->Append(wxString(lingrel_string("ids_bicubic")));
    choice->SetSelection(selection == 1 ? 1 : 0);
    return choice;
}
} // namespace

CRotateDlg::CRotateDlg(wxWindow* parent, int direction, float angle, int quality)
    : wxDialog(parent, wxID_ANY, "Image Rotate"), m_direction(direction), m_angle(angle), m_quality(quality)
{
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Angle");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, "Degree:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    row->Add(new wxTextCtrl(group->GetStaticBox(), Angle, wxString::Format("%g", static_cast<double>(angle))), 1);
    group->Add(row, 0, wxEXPAND | wxALL, 4);
    auto* directions = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts the group that the next radio button joins, so checking one clears the
    // other.
    directions->Add(new wxRadioButton(group->GetStaticBox(), Cw, "CW", wxDefaultPosition, wxDefaultSize, wxRB_GROUP), 0,
                    wxALL, 4);
    directions->Add(new wxRadioButton(group->GetStaticBox(), Ccw, "CCW"), 0, wxALL, 4);
    group->Add(directions);
    body->Add(group, 0, wxEXPAND);
    auto* qualityRow = new wxBoxSizer(wxHORIZONTAL);
    qualityRow->Add(new wxStaticText(this, wxID_ANY, "Quality"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    qualityRow->Add(MethodChoice(this, Quality, quality), 1);
    body->Add(qualityRow, 0, wxEXPAND | wxTOP, 8);
    FinishDialogLayout(this, body, "IDD_ROTATE");
    CheckDlgButton(this, Cw, BST_CHECKED);
    // OK stays disabled until a direction is clicked or the angle text is edited.
    EnableDlgItem(this, IDOK, FALSE);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_direction = 1, EnableDlgItem(this, IDOK, TRUE); }, Cw);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_direction = -1, EnableDlgItem(this, IDOK, TRUE); }, Ccw);
    Bind(
        wxEVT_TEXT,
        [this](wxCommandEvent&) {
            if (m_initialised) EnableDlgItem(this, IDOK, TRUE);
        },
        Angle);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent& e) { m_quality = e.GetInt(); }, Quality);
    // The event is not skipped, so the default closing of wxDialog does not run and a refused
    // angle keeps the dialog open.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
    m_initialised = true;
}

// Reads the angle with a decimal point whatever the locale: " 12.5 " is accepted after trimming,
// while "12,5" or an empty field brings up the message and returns the focus to the edit. On
// failure m_angle keeps its former value. The turning direction is held apart in m_direction, 1
// for CW and -1 for CCW.
bool CRotateDlg::Accept()
{
    double value = 0;
    const wxString text = GetDlgItemText(this, Angle).Strip(wxString::both);
    if (text.empty() || !text.ToCDouble(&value)) {
        ui::MessageBoxKey(this, "ids_entervalidnumber", MB_OK | MB_ICONWARNING);
        if (wxWindow* edit = GetDlgItem(this, Angle)) edit->SetFocus();
        return false;
    }
    m_angle = static_cast<float>(value);
    if (auto* choice = dynamic_cast<wxChoice*>(GetDlgItem(this, Quality))) m_quality = choice->GetSelection();
    return true;
}

// m_ratio is height over width of the starting size and stays fixed while the dialog is open: 800
// x 600 gives 0.75. A width of 0 or less gives 1.0 rather than a division by zero.
CScaleDlg::CScaleDlg(wxWindow* parent, int width, int height, bool constrain, int method)
    : wxDialog(parent, wxID_ANY, "Image Size"), m_width(width), m_height(height), m_startWidth(width),
      m_startHeight(height), m_constrain(constrain), m_method(method),
      m_ratio(width > 0 ? static_cast<double>(height) / width : 1.0)
{
    auto* body = new wxFlexGridSizer(2, 6, 8);
    auto edit = [&](int id, const char* label, int value) {
        body->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* e = new wxTextCtrl(this, id, wxString::Format("%u", static_cast<unsigned>(value)));
        // Five digits still allow up to 99999, so Accept has to check the upper limit as well.
        e->SetMaxLength(5);
        body->Add(e, 1, wxEXPAND);
    };
    edit(Width, "Width", width);
    edit(Height, "Height", height);
    // An empty cell in the label column, which puts the check box under the edits.
    body->AddSpacer(0);
    body->Add(new wxCheckBox(this, Constrain, "Constrain Proportions"));
    body->Add(new wxStaticText(this, wxID_ANY, "Scale method"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(MethodChoice(this, Method, method), 1, wxEXPAND);
    body->AddSpacer(0);
    body->Add(new wxButton(this, Reset, "Reset"));
    FinishDialogLayout(this, body, "IDD_SCALE");
    CheckDlgButton(this, Constrain, constrain ? BST_CHECKED : BST_UNCHECKED);
    EnableDlgItem(this, IDOK, FALSE);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { Edited(true); }, Width);
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { Edited(false); }, Height);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent&) {
            if (!m_initialised) return;
            // The flag is flipped, not read from the box; the two agree because the constructor
            // checks the box from the same flag.
            m_constrain = !m_constrain;
            if (!m_constrain) return;
            // Switching the constraint on keeps the width and recomputes the height: 400 x 600
            // with a ratio of 0.75 becomes 400 x 300.
            m_height = static_cast<int>(m_width * m_ratio);
            m_updating = true;
            SetDlgItemInt(this, Height, static_cast<UINT>(m_height), FALSE);
            m_updating = false;
            EnableDlgItem(this, IDOK, TRUE);
        },
        Constrain);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // Restores the starting size but leaves the constraint and the method alone. OK is
            // disabled again, since the size is back where it began.
            m_width = m_startWidth, m_height = m_startHeight;
            m_updating = true;
            SetDlgItemInt(this, Width, static_cast<UINT>(m_width), FALSE);
            SetDlgItemInt(this, Height, static_cast<UINT>(m_height), FALSE);
            m_updating = false;
            EnableDlgItem(this, IDOK, FALSE);
        },
        Reset);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent& e) { m_method = e.GetInt(); }, Method);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (Accept()) EndModal(wxID_OK);
        },
        wxID_OK);
    m_initialised = true;
}

// Takes over the edited side and, when constrained, computes the other. With a ratio of 0.75,
// typing the width 401 gives the height 300, the fraction being cut off. m_updating stops that
// write from coming back as an edit of the height, which would turn the 401 into 400.
void CScaleDlg::Edited(bool width)
{
    if (!m_initialised || m_updating) return;
    BOOL ok = FALSE;
    const UINT value = GetDlgItemInt(this, width ? Width : Height, &ok, FALSE);
    // Text that does not parse, such as an emptied field, changes neither the size nor the OK
    // button.
    if (!ok) return;
    (width ? m_width : m_height) = static_cast<int>(value);
    // A starting height of 0 makes the ratio 0, and the division for the width below must not run
    // with it.
    if (m_constrain && m_ratio > 0) {
        m_updating = true;
        if (width) {
            m_height = static_cast<int>(m_width * m_ratio);
            SetDlgItemInt(this, Height, static_cast<UINT>(m_height), FALSE);
        } else {
            m_width = static_cast<int>(m_height / m_ratio);
            SetDlgItemInt(this, Width, static_cast<UINT>(m_width), FALSE);
        }
        m_updating = false;
    }
    EnableDlgItem(this, IDOK, TRUE);
}

// Checks the fields afresh and accepts 1 to 65534 for both. Height comes first, so it gets the
// focus when both are wrong; a good height is already stored even if the width then fails.
bool CScaleDlg::Accept()
{
    for (int id : {Height, Width}) {
        BOOL ok = FALSE;
        const UINT value = GetDlgItemInt(this, id, &ok, FALSE);
        if (!ok || value == 0 || value >= 65535) {
            if (wxWindow* edit = GetDlgItem(this, id)) edit->SetFocus();
            ui::MessageBoxKey(this, "ids_pdinvalidheight", MB_OK | MB_ICONWARNING);
            return false;
        }
        (id == Height ? m_height : m_width) = static_cast<int>(value);
    }
    return true;
}

CChannelDlg::CChannelDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Select Color")
{
    // Static, so the OK handler can use the array after the constructor has returned, and without
    // capturing it.
    static const int ids[4] = {Red, Green, Blue, Brightness};
    static const char* const labels[4] = {"Red", "Green", "Blue", "Brightness"};
    auto* body = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < 4; ++i) body->Add(new wxCheckBox(this, ids[i], labels[i]), 0, wxALL, 4);
    FinishDialogLayout(this, body, "IDD_CHANNEL");
    for (int id : ids) CheckDlgButton(this, id, BST_CHECKED);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The flags follow the order of ids: red, green, blue, brightness. They are written on
            // OK alone, so Cancel leaves them untouched.
            for (int i = 0; i < 4; ++i) flags[i] = IsDlgButtonChecked(this, ids[i]) == BST_CHECKED;
            EndModal(wxID_OK);
        },
        wxID_OK);
}

// Shows its effect on the image in the slot while it is open. The size must cover the whole packed
// bitmap, header and colour table included, because that many bytes are copied for the backup.
CPseudoColorDlg::CPseudoColorDlg(wxWindow* parent, PackedDibSlot slot, std::size_t size, void (*refresh)(CScopeView*),
                                 CScopeView* view)
    : wxDialog(parent, wxID_ANY, "Pseudo Color"), m_slot(slot), m_size(size), m_refresh(refresh), m_view(view)
{
    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Color Table");
    wxWindow* box = group->GetStaticBox();
    // Automatic stands for the colours the table starts with.
    auto* start = new CColorButton(box, StartColor, wxColour(255, 0, 0), 8);
    start->SetMinSize(wxSize(50, 20));
    m_gradient = new CPddllGradient(box, Strip, wxDefaultPosition, wxSize(256, 20));
    auto* end = new CColorButton(box, EndColor, wxColour(255, 128, 64), 8);
    end->SetMinSize(wxSize(50, 20));
    group->Add(start, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    group->Add(m_gradient, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
    group->Add(end, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    auto* body = new wxBoxSizer(wxVERTICAL);
    body->Add(group, 1, wxEXPAND);
    FinishDialogLayout(this, body, "IDD_PSEUDOCOLOR");
    // These two colours must match the buttons' below, as ApplyTable builds the first table from
    // the gradient.
    m_gradient->leftColor = RGB(255, 0, 0);
    m_gradient->rightColor = RGB(255, 128, 64);
    start->SetColor(wxColour(255, 0, 0));
    end->SetColor(wxColour(255, 128, 64));
    m_gradient->Refresh(false);
    auto chosen = [this](wxCommandEvent& e, bool first) {
        // Only the button's report of a chosen colour; its own click opens the pop-up.
        if (!e.GetClientData()) {
            // Passes the click on, so that the button's own handling still takes place.
            e.Skip();
            return;
        }
        auto* button = dynamic_cast<CColorButton*>(e.GetEventObject());
        if (!button) return;
        const wxColour c = button->GetColor();
        ColorChosen(first, RGB(c.Red(), c.Green(), c.Blue()));
    };
    start->Bind(wxEVT_BUTTON, [chosen](wxCommandEvent& e) { chosen(e, true); });
    end->Bind(wxEVT_BUTTON, [chosen](wxCommandEvent& e) { chosen(e, false); });
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The image already carries the preview, so Cancel has to put the backup back and
            // redraw the view before closing.
            RestoreBackup();
            if (m_refresh) m_refresh(m_view);
            EndModal(wxID_CANCEL);
        },
        wxID_CANCEL);
    // The backup must be taken before ApplyTable first recolours the image, or Cancel would
    // restore the recoloured one.
    if (m_slot && *m_slot && m_size > 0) {
        m_backup = static_cast<PackedDib>(std::malloc(m_size));
        if (m_backup) std::memcpy(m_backup, *m_slot, m_size);
    }
    ApplyTable();
}

CPseudoColorDlg::~CPseudoColorDlg() { std::free(m_backup); }

// Hands DibReplace a fresh copy and keeps m_backup, which is needed again for the next colour
// choice or for Cancel. If the copy cannot be allocated, the image stays as it is.
void CPseudoColorDlg::RestoreBackup()
{
    if (!m_backup || !m_slot) return;
    auto* copy = static_cast<PackedDib>(std::malloc(m_size));
    if (!copy) return;
    std::memcpy(copy, m_backup, m_size);
    DibReplace(m_slot, copy);
}

void CPseudoColorDlg::ApplyTable()
{
    // Without a backup the image is not recoloured at all, since the change could not be undone.
    if (!m_backup || !m_slot || !*m_slot) return;
    // The colour count is taken from the backup, so it describes the image as it was before any
    // recolouring; above 8 bits per pixel it is 0.
    const int n = m_backup->biBitCount <= 8 ? DibColorCount(m_backup) : 0;
    if (RGBQUAD* table = m_gradient->BuildColorTable(n)) {
        DibSetPseudoColor(*m_slot, table);
        // The table belongs to this method once built and is released here; when none is built,
        // the view is still refreshed.
        std::free(table);
    }
    if (m_refresh) m_refresh(m_view);
}

// Restores the original image before applying the new table, so that successive choices do not
// build on an already recoloured image.
void CPseudoColorDlg::ColorChosen(bool start, COLORREF colour)
{
    (start ? m_gradient->leftColor : m_gradient->rightColor) = colour;
    m_gradient->Refresh(false);
    RestoreBackup();
    ApplyTable();
}
