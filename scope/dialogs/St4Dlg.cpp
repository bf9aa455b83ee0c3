/*
 * Shows a small modeless window that sends timed pulses to a camera's guide port. A direction
 * button runs Pulse, which checks the typed length, disables the direction buttons and starts the
 * pulse; a timer polls the port and enables them again once it is idle. The view reaches the
 * window through the handle, so closing from either side ends in End, whose work is done once.
 * While the message box is up, m_busy makes a detach wait for it.
 */
#include "dialogs/St4Dlg.h"

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "dialogs/DialogParts.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {

// The index in this table is the direction number handed to ST4PlusGuide, so the order up, down,
// right, left must stay.
constexpr int Directions[4] = {CSt4Dlg::Up, CSt4Dlg::Down, CSt4Dlg::Right, CSt4Dlg::Left};

// The button pictures, 32 x 32 with alpha: a blue arrow pointing up (turned for the other
// directions) and a red stop mark.
wxBitmap ArrowIcon(int direction)
{
    wxImage image(32, 32);
    image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    std::fill(alpha, alpha + 32 * 32, 0);
    // An arrow head over a shaft, drawn with soft edges by distance to the shape.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double cx = x + 0.5 - 16, cy = y + 0.5;
            // Pixel centres are measured, so cx runs from -15.5 to 15.5. The head widens by 0.9
            // per row on each side: at cy 16.5 it reaches 12.15, then the shaft narrows to 4.5.
            const bool head = cy >= 3 && cy <= 17 && std::abs(cx) <= (cy - 3) * 0.9;
            const bool shaft = cy > 17 && cy <= 29 && std::abs(cx) <= 4.5;
            if (!head && !shaft) continue;
            image.SetRGB(x, y, 30, 90, static_cast<unsigned char>(200 + std::min(55.0, cy)));
            alpha[y * 32 + x] = 255;
        }
    if (direction == 1) image = image.Rotate180();
    if (direction == 2) image = image.Rotate90(true);
    if (direction == 3) image = image.Rotate90(false);
    return wxBitmap(image);
}

wxBitmap StopIcon()
{
    wxImage image(32, 32);
    image.InitAlpha();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            // A square of half width 13 with its corners cut by the limit on the sum: at dx 12.5
            // dy may go up to 6.5, which gives an octagon.
            const bool inside = std::abs(dx) + std::abs(dy) <= 19 && std::abs(dx) <= 13 && std::abs(dy) <= 13;
            const bool bar = std::abs(dy) <= 2.5 && std::abs(dx) <= 8;
            image.SetRGB(x, y, bar ? 255 : 210, bar ? 255 : 30, bar ? 255 : 30);
            image.SetAlpha(x, y, inside ? 255 : 0);
        }
    return wxBitmap(image);
}

} // namespace

CSt4Dlg::CSt4Dlg(CScopeView* view, win::Profile& profile, StrovidSession* session, int durationMs)
    : wxDialog(view, wxID_ANY, "ST4", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT),
      m_view(view), m_profile(profile), m_session(session),
      m_duration(std::clamp(durationMs, MinDuration, MaxDuration)), m_timer(this, 1)
{
    m_handle.dialog = this;
    auto* grid = new wxGridSizer(3, 3, FromDIP(4), FromDIP(4));
    auto button = [&](int id, const wxBitmap& bitmap) { return new wxBitmapButton(this, id, bitmap); };
    grid->AddSpacer(0);
    grid->Add(button(Up, ArrowIcon(0)), 0, wxALIGN_CENTER);
    grid->Add(button(Stop, StopIcon()), 0, wxALIGN_CENTER);
    grid->Add(button(Left, ArrowIcon(3)), 0, wxALIGN_CENTER);
    grid->Add(NumberWithSpin(this, Duration, Spin, MinDuration, MaxDuration, static_cast<unsigned>(m_duration)), 0,
              wxALIGN_CENTER);
    grid->Add(button(Right, ArrowIcon(2)), 0, wxALIGN_CENTER);
    grid->AddSpacer(0);
    grid->Add(button(Down, ArrowIcon(1)), 0, wxALIGN_CENTER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, FromDIP(8));
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_ST4");

    for (int d = 0; d < 4; ++d)
        Bind(
            wxEVT_BUTTON, [this, d](wxCommandEvent&) { Pulse(d); }, Directions[d]);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { StopPulse(); }, Stop);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            End();
        else
            event.Skip();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });

    // A pulse may already be running when the window opens; the timer then gives the buttons back.
    if (IZarvixST4* st4 = St4(); st4 && st4->ST4PlusGuideState() == S_OK) EnableDirections(false);
    m_timer.Start(100);
    Show();
}

CSt4Dlg::~CSt4Dlg() { m_timer.Stop(); }

IZarvixST4* CSt4Dlg::St4() const
{
    if (!m_session) return nullptr;
    auto* camera = static_cast<IZarvix*>(strovid_get_interface(m_session, nullptr));
    void* st4 = nullptr;
    if (!camera || camera->QueryInterface(IID_IZarvixST4, &st4) != S_OK || !st4) return nullptr;
    // The interface is part of the camera object, which outlives this window's calls.
    static_cast<IZarvixST4*>(st4)->Release();
    return static_cast<IZarvixST4*>(st4);
}

void CSt4Dlg::EnableDirections(bool enable)
{
    for (int id : Directions) EnableDlgItem(this, id, enable);
}

void CSt4Dlg::OnTimer()
{
    if (IZarvixST4* st4 = St4(); st4 && st4->ST4PlusGuideState() != S_OK) EnableDirections(true);
}

void CSt4Dlg::Pulse(int direction)
{
    if (!m_session || direction < 0 || direction > 3) return;
    BOOL number = FALSE;
    const UINT typed = GetDlgItemInt(this, Duration, &number, FALSE);
    // A length outside 100 to 60000 is refused here, while the constructor clamps the one it is
    // given, so 50 becomes 100 there.
    if (!number || typed < static_cast<UINT>(MinDuration) || typed > static_cast<UINT>(MaxDuration)) {
        if (wxWindow* edit = GetDlgItem(this, Duration)) edit->SetFocus();
        // The view leaves the window alone while the box is up.
        m_busy = true;
        ui::MessageBox(this, wxString::Format(wxString(lingrel_string("ids_intminmax")), MinDuration, MaxDuration),
                       wxString(), MB_ICONWARNING);
        m_busy = false;
        // Detach may have come while the box ran its own event loop; it then left the ending to
        // this line.
        if (m_detached) End();
        return;
    }
    IZarvixST4* st4 = St4();
    if (!st4 || st4->ST4PlusGuideState() == S_OK) return;
    EnableDirections(false);
    // Taken over only once the pulse is about to go out, so End saves the last length used and not
    // an edit left untried.
    m_duration = static_cast<int>(typed);
    st4->ST4PlusGuide(static_cast<unsigned>(direction), typed);
}

void CSt4Dlg::StopPulse()
{
    if (IZarvixST4* st4 = St4()) st4->ST4PlusGuide(4, 0);
}

// Runs when the view goes first. With the session cleared, the StopPulse in End sends nothing to
// the camera.
void CSt4Dlg::Detach()
{
    // The view's window goes with its children: this one must not go with it.
    Reparent(nullptr);
    m_view = nullptr;
    m_session = nullptr;
    m_detached = true;
    if (!m_busy) End();
}

void CSt4Dlg::End()
{
    // The close box, Escape and the view can each ask for the end; a second call must not destroy
    // the window again.
    if (m_going) return;
    m_going = true;
    m_timer.Stop();
    if (m_view) m_view->ToolWindows().Forget(&m_handle);
    m_view = nullptr;
    m_busy = false;
    StopPulse();
    m_profile.WriteProfileInt(L"Settings", L"St4DlgDuration", m_duration);
    // A top-level window is deleted later, when the event loop is idle, so the handler that called
    // End can still return into this object.
    wxDialog::Destroy();
}
