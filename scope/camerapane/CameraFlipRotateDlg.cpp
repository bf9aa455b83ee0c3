/*
 * Mirrors and rotates the camera picture from two small groups of controls. For mirroring, Read
 * and Write try the routes in the same order: native camera, network camera, then capture device.
 * The result of Write tells OnFlip whether to post FlipChanged to the main frame. Rotation exists
 * only for a native camera: the angle is read from the camera but set through the active frame,
 * and its buttons are restricted while the camera is busy.
 */
#include "camerapane/CameraFlipRotateDlg.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include "app/AppMessages.h"
#include "camerapane/CameraFormatGroups.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraSettingsGroups.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/Skin.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

namespace {
constexpr unsigned OptionRotate = 24;

// The mirror properties of the two capture-device families: horizontal, vertical.
struct FlipProperties {
    // Both families' calls share these signatures, so Read and Write pick one row and need no
    // further branch per family.
    HRESULT (*get)(HSTROVID, unsigned, long*);
    HRESULT (*put)(HSTROVID, unsigned, long);
    unsigned horizontal, vertical;
};
// The initialisers run get, put, horizontal, vertical. Property 3 is horizontal in this row but
// vertical in the next, so the numbers cannot be shared.
constexpr FlipProperties FbsFlip{&strovid_get_fbs, &strovid_put_fbs, 3, 4};
constexpr FlipProperties NxpFlip{&strovid_get_nxp, &strovid_put_nxp, 2, 3};

// Indexed by angle / 90, as the ids follow no order of their own: 270 / 90 = 3 gives
// IDC_ROTATE_270, which is 1029.
constexpr int AngleIds[4] = {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270};
} // namespace

// ---- flip ----------------------------------------------------------------------------------------------

void CCameraFlipDlg::BuildControls()
{
    new wxCheckBox(this, IDC_FLIP_H, "Horizontal", TemplatePoint(8, 4), TemplateSize(90, 18));
    new wxCheckBox(this, IDC_FLIP_V, "Vertical", TemplatePoint(104, 4), TemplateSize(90, 18));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFlip(false); }, IDC_FLIP_H);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFlip(true); }, IDC_FLIP_V);
}

bool CCameraFlipDlg::Read(bool vertical, int* on) const
{
    if (IZarvix* cam = NativeCamera()) return (vertical ? cam->get_VFlip(on) : cam->get_HFlip(on)) >= 0;
    if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane()) {
        const NetCameraCalls& net = Pane()->NetCalls();
        auto get = vertical ? net.getVFlip : net.getHFlip;
        std::int32_t v = 0;
        // A camera whose call table lacks the getter counts as unreadable, and *on keeps its
        // value.
        if (!get || get(static_cast<HQUENNET>(*m_camera), &v) < 0) return false;
        *on = v;
        return true;
    }
    if (*m_sessionKind != SessionKindDevice || !*m_session) return false;
    if (*m_attachFlags & (AttachFbs | AttachNxp)) {
        // The fbs row wins if both attach flags are set; Write chooses the same way, so both use
        // one property.
        const FlipProperties& p = (*m_attachFlags & AttachFbs) ? FbsFlip : NxpFlip;
        long v = 0;
        if (p.get(*m_session, vertical ? p.vertical : p.horizontal, &v) < 0) return false;
        *on = v != 0;
        return true;
    }
    *on = (strovid_get_flip(*m_session) & (vertical ? 2 : 1)) != 0;
    return true;
}

// The result names the route taken: true for a native or network camera and for the fbs and nxp
// families, false for other devices or when there is nothing to write to.
bool CCameraFlipDlg::Write(bool vertical, int on) const
{
    if (IZarvix* cam = NativeCamera()) {
        vertical ? cam->put_VFlip(on) : cam->put_HFlip(on);
        return true;
    }
    if (*m_sessionKind == SessionKindNetwork && *m_camera && Pane()) {
        const NetCameraCalls& net = Pane()->NetCalls();
        if (auto put = vertical ? net.putVFlip : net.putHFlip) put(static_cast<HQUENNET>(*m_camera), on);
        return true;
    }
    if (*m_sessionKind != SessionKindDevice || !*m_session) return false;
    if (*m_attachFlags & (AttachFbs | AttachNxp)) {
        const FlipProperties& p = (*m_attachFlags & AttachFbs) ? FbsFlip : NxpFlip;
        p.put(*m_session, vertical ? p.vertical : p.horizontal, on);
        return true;
    }
    // Strovid mirrors a UVC picture itself: the live geometry does not change.
    const int bit = vertical ? 2 : 1;
    // For the vertical flag bit is 2, so switching on passes (2, 2) and switching off passes (0,
    // 2).
    strovid_put_flip(*m_session, on ? bit : 0, bit);
    return false;
}

void CCameraFlipDlg::ReadDevice()
{
    for (bool vertical : {true, false}) {
        int on = 0;
        // Each axis stands alone: a failed read leaves its check box as it was.
        if (Read(vertical, &on)) CheckDlgButton(this, vertical ? IDC_FLIP_V : IDC_FLIP_H, on ? BST_CHECKED : 0);
    }
}

void CCameraFlipDlg::RefreshFromDevice()
{
    EnableIds(this, {IDC_FLIP_H, IDC_FLIP_V}, *m_camera || *m_sessionKind == SessionKindDevice);
    ReadDevice();
}

void CCameraFlipDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    if (*m_sessionKind == SessionKindDevice && (bits & 2)) ReadDevice();
}

void CCameraFlipDlg::OnFlip(bool vertical)
{
    // The check box has already toggled when the event arrives, so its state is the new value.
    const int on = IsDlgButtonChecked(this, vertical ? IDC_FLIP_V : IDC_FLIP_H) ? 1 : 0;
    if (Write(vertical, on) && Pane() && Pane()->MainFrame())
        ui::Post(Pane()->MainFrame(), FlipChanged{vertical ? 2 : 1});
}

void CCameraFlipDlg::ApplyDefaults(bool)
{
    // The boxes are read again first; the 0 posted next names neither axis, where OnFlip sends 1
    // or 2.
    RefreshFromDevice();
    if (Pane() && Pane()->MainFrame()) ui::Post(Pane()->MainFrame(), FlipChanged{0});
}

// ---- rotate ----------------------------------------------------------------------------------------

void CCameraRotateDlg::BuildControls()
{
    // The three-digit angles need the wider places.
    const int x[4] = {6, 46, 92, 144}, width[4] = {40, 46, 52, 52};
    for (int i = 0; i < 4; ++i)
        new CVisualManagerRadioButton(this, AngleIds[i], wxString::Format("%d", 90 * i), TemplatePoint(x[i], 4),
                                      TemplateSize(width[i], 18), i == 0);
    for (int i = 0; i < 4; ++i)
        Bind(
            wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { OnAngle(90 * i); }, AngleIds[i]);
}

void CCameraRotateDlg::InitGroup(const char* key)
{
    // The buttons must exist by now: BuildControls made them with bare numbers, and this adds the
    // translated degree sign.
    const wxString degree(lingrel_string("ids_anglesym1"));
    for (int i = 0; i < 4; ++i) SetDlgItemText(this, AngleIds[i], wxString::Format("%d%s", 90 * i, degree));
    CCameraBaseDlg::InitGroup(key);
}

int CCameraRotateDlg::Angle() const
{
    int angle = 0;
    if (IZarvix* cam = NativeCamera()) cam->get_Option(OptionRotate, &angle);
    return angle;
}

void CCameraRotateDlg::RefreshFromDevice()
{
    EnableIds(this, {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270}, NativeCamera() != nullptr);
    const int angle = Angle();
    // An angle of 180 gives index 2. One such as 45 or 360 gives 0, which matches no id in the
    // row, so no button is selected.
    CheckRadioIds(this, {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270},
                  angle % 90 == 0 && angle >= 0 && angle < 360 ? AngleIds[angle / 90] : 0);
}

void CCameraRotateDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    // This mask holds every bit of the 0xE15 test below, plus 0x82.
    if (!NativeCamera() || !(bits & 0xE97)) return;
    if (::TriggerState != 0) {
        EnableIds(this, {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270}, false);
        return;
    }
    if (!(*m_cameraState & 0xE15)) {
        EnableIds(this, {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270}, true);
        return;
    }
    // While a job runs only the angles that keep the frame size may be chosen.
    const int angle = Angle();
    // At 90 degrees only 90 and 270 stay enabled. An angle outside the four counts as upright.
    const bool upright = angle != 90 && angle != 270;
    EnableIds(this, {IDC_ROTATE_0, IDC_ROTATE_180}, upright);
    EnableIds(this, {IDC_ROTATE_90, IDC_ROTATE_270}, !upright);
}

void CCameraRotateDlg::OnAngle(int degrees)
{
    if (!NativeCamera()) return;
    if (CScopeFrame* frame = ActiveScopeFrame()) frame->SetRotation(degrees, false);
}

void CCameraRotateDlg::ApplyDefaults(bool)
{
    RefreshFromDevice();
    if (!NativeCamera()) return;
    // The frame is given the angle read back from the camera, with true as second argument where a
    // click passes false.
    if (CScopeFrame* frame = ActiveScopeFrame()) frame->SetRotation(Angle(), true);
}
