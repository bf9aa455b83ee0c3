/*
 * Drives the motor focus of a network camera from mode buttons, a vertical track bar and two step
 * buttons. The base's CreateGroup runs BuildControls, and InitGroup must come after it because it
 * uses the controls made there; the refresh it triggers fills them from m_netInfo and NetGet. User
 * actions go out through NetPut, and reported positions come back through OnNetworkParamChanged.
 * The track bar runs opposite to the camera's position, so each crossing between the two subtracts
 * from Maximum().
 */
#include "camerapane/CameraAfDlg.h"

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/AppHost.h"
#include "quennet/Quennet.h"
#include "ui/DlgItems.h"
#include "ui/GlobalHotKeys.h"
#include "ui/RepeatButton.h"
#include "ui/ScreenDpi.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

// The radio and command buttons are not in the table, so Relayout leaves them in place when the
// pane changes width.
CCameraAfDlg::CCameraAfDlg(const CameraPanePointers& p) : CCameraBaseDlg(p)
{
    static const Pair layout[] = {{IDC_AF_TOP_LABEL, 2}, {IDC_AF_BOTTOM_LABEL, 2}, {IDC_AF_POSITION, 2},
                                  {IDC_AF_UP, 2},        {IDC_AF_DOWN, 2},         {IDC_AF_MOUNT, 2}};
    AddLayoutEntries(layout);
}

void CCameraAfDlg::BuildControls()
{
    new CVisualManagerRadioButton(this, IDC_AF_AUTO, "Auto", TemplatePoint(8, 8), TemplateSize(100, 18), true);
    new CVisualManagerRadioButton(this, IDC_AF_MANUAL, "Manual", TemplatePoint(8, 30), TemplateSize(100, 18));
    new wxButton(this, IDC_AF_ONEPUSH, "One Push", TemplatePoint(8, 56), TemplateSize(110, 24));
    new wxButton(this, IDC_AF_CONJUGATE, "Conjugate Calibration", TemplatePoint(8, 86), TemplateSize(130, 24));
    new wxStaticText(this, IDC_AF_MOUNT, "C-Mount 0mm", TemplatePoint(8, 144), TemplateSize(120, 18));
    new wxStaticText(this, IDC_AF_TOP_LABEL, "mm", TemplatePoint(140, 2), TemplateSize(56, 16), wxALIGN_RIGHT);
    m_up = new CRepeatButton(this, IDC_AF_UP, "+", TemplatePoint(164, 18), TemplateSize(26, 22));
    // The range 0 to 1 only holds the place until RefreshFromDevice sets the camera's own.
    m_position =
        new wxSlider(this, IDC_AF_POSITION, 0, 0, 1, TemplatePoint(164, 42), TemplateSize(26, 80), wxSL_VERTICAL);
    m_down = new CRepeatButton(this, IDC_AF_DOWN, "-", TemplatePoint(164, 124), TemplateSize(26, 22));
    new wxStaticText(this, IDC_AF_BOTTOM_LABEL, "mm", TemplatePoint(140, 148), TemplateSize(56, 16), wxALIGN_RIGHT);
    // Each handler captures id by value because it runs after the loop variable is gone.
    for (int id : {IDC_AF_AUTO, IDC_AF_MANUAL})
        Bind(
            wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnMode(id); }, id);
    for (int id : {IDC_AF_ONEPUSH, IDC_AF_CONJUGATE})
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { OnMode(id); }, id);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnStep(true); }, IDC_AF_UP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnStep(false); }, IDC_AF_DOWN);
    // Bound to the thumb's release alone, so a drag sends one final position and none of those
    // passed on the way.
    m_position->Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxScrollEvent& e) {
        e.Skip();
        OnPositionReleased();
    });
}

void CCameraAfDlg::InitGroup(const char* key)
{
    // The base records the layout rectangles here; the two buttons widened below are not layout
    // entries, so no recorded rectangle goes stale.
    CCameraBaseDlg::InitGroup(key);
    // The two command buttons show their whole caption, up to the step buttons' column.
    for (int id : {IDC_AF_ONEPUSH, IDC_AF_CONJUGATE})
        WidenToText(FindWindow(id), m_up->GetPosition().x - ScaleByDpiX(4));
    // Holding a step button repeats as fast as a held key does.
    const int interval = ui::KeyRepeatInterval();
    m_up->SetRepeatInterval(interval);
    m_down->SetRepeatInterval(interval);
}

bool CCameraAfDlg::Served() const
{
    return *m_sessionKind == SessionKindNetwork && (m_netInfo->flags & QUENNET_CAP_FOCUS) != 0;
}

// A vertical slider has its smallest value at the top, while "+" should raise the position. With a
// range of 0 to 100, position 30 puts the thumb at 70, and a thumb at 70 is written as 30.
int CCameraAfDlg::Maximum() const { return m_netInfo->params[QUENNET_PARA_FOCUS_POS].maximum; }

// One Push follows the track bar, so it is off in automatic mode; with steps false the step
// buttons keep their state.
void CCameraAfDlg::EnableManual(bool on, bool steps)
{
    EnableDlgItem(this, IDC_AF_POSITION, on);
    EnableDlgItem(this, IDC_AF_ONEPUSH, on);
    if (steps) {
        EnableDlgItem(this, IDC_AF_UP, on);
        EnableDlgItem(this, IDC_AF_DOWN, on);
    }
}

void CCameraAfDlg::RefreshFromDevice()
{
    if (!Served()) {
        EnableManual(false, true);
        for (int id : {IDC_AF_CONJUGATE, IDC_AF_AUTO, IDC_AF_MANUAL}) EnableDlgItem(this, id, FALSE);
        return;
    }
    const NetParamEntry& range = m_netInfo->params[QUENNET_PARA_FOCUS_RANGE];
    SetDlgItemText(this, IDC_AF_BOTTOM_LABEL, wxString::Format("%.1fmm", range.minimum / 1000.0));
    SetDlgItemText(this, IDC_AF_TOP_LABEL, wxString::Format("%.1fmm", range.maximum / 1000.0));
    const NetParamEntry& position = m_netInfo->params[QUENNET_PARA_FOCUS_POS];
    // A range the camera gives upside down counts as one point.
    m_position->SetRange(position.minimum, std::max(position.minimum, position.maximum));
    // The default stands when NetGet cannot ask the camera. Only mode 1 shows as Auto; 0, 2 and 3
    // show as Manual.
    int mode = m_netInfo->params[QUENNET_PARA_FOCUS_MODE].defaultValue;
    NetGet(QUENNET_PARA_FOCUS_MODE, &mode);
    EnableManual(mode != 1, true);
    CheckDlgButton(this, mode == 1 ? IDC_AF_AUTO : IDC_AF_MANUAL, BST_CHECKED);
    for (int id : {IDC_AF_CONJUGATE, IDC_AF_AUTO, IDC_AF_MANUAL}) EnableDlgItem(this, id, TRUE);
    int value = 0;
    NetGet(QUENNET_PARA_FOCUS_POS, &value);
    // Set after the range, since the slider keeps its value within the range it has at that
    // moment.
    m_position->SetValue(Maximum() - value);
}

void CCameraAfDlg::OnNetworkParamChanged(int id, int value)
{
    // SetValue raises no scroll event, so a reported position is not written back to the camera.
    if (id == QUENNET_PARA_FOCUS_POS && Served()) m_position->SetValue(Maximum() - value);
}

void CCameraAfDlg::MarkFocusZone()
{
    if (auto* frame = dynamic_cast<CScopeFrame*>(TheAppHost->ActiveCameraFrame()))
        if (CScopeView* view = frame->View()) view->LiveMarks().MarkNetworkZone();
}

void CCameraAfDlg::OnMode(int id)
{
    if (*m_sessionKind != SessionKindNetwork || !NetParamAvailable(QUENNET_PARA_FOCUS_MODE)) return;
    switch (id) {
    case IDC_AF_ONEPUSH:
        NetPut(QUENNET_PARA_FOCUS_MODE, 2);
        MarkFocusZone();
        break;
    case IDC_AF_CONJUGATE:
        NetPut(QUENNET_PARA_FOCUS_MODE, 3);
        // Calibration has no radio button of its own and shows as Manual, as a refresh in mode 3
        // does.
        CheckDlgButton(this, IDC_AF_MANUAL, BST_CHECKED);
        EnableManual(true, true);
        break;
    case IDC_AF_AUTO:
        NetPut(QUENNET_PARA_FOCUS_MODE, 1);
        EnableManual(false, true);
        MarkFocusZone();
        break;
    case IDC_AF_MANUAL:
        NetPut(QUENNET_PARA_FOCUS_MODE, 0);
        EnableManual(true, false); // the step buttons follow at the next refresh
        break;
    }
}

void CCameraAfDlg::OnPositionReleased()
{
    // A range given upside down, say 5 to 3, counts as unavailable here, so nothing is written.
    if (*m_sessionKind != SessionKindNetwork || !NetParamAvailable(QUENNET_PARA_FOCUS_POS)) return;
    NetPut(QUENNET_PARA_FOCUS_POS, Maximum() - m_position->GetValue());
}

void CCameraAfDlg::OnStep(bool up)
{
    const int thumb = m_position->GetValue();
    // At the end of the track nothing is sent. Otherwise "+" moves the thumb towards the top: with
    // a maximum of 100, thumb 70 becomes 69 and 31 is written.
    if (up ? thumb <= m_position->GetMin() : thumb >= m_position->GetMax()) return;
    m_position->SetValue(up ? thumb - 1 : thumb + 1);
    NetPut(QUENNET_PARA_FOCUS_POS, Maximum() - m_position->GetValue());
}
