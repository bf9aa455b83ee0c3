/*
 * Turns the time since an exposure's start tick into a clock text and a percentage for the status
 * pane. Starting an exposure stores length, factor and tick in the active camera frame's progress
 * object, and each later redraw computes the elapsed time afresh from them. Exposures too short in
 * total are not drawn.
 */
#include "view/ExposureProgress.h"

#include <wx/string.h>

#include <algorithm>

#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "view/ScopeFrame.h"
#include "win/WinTypes.h"
#include "zarvix_interfaces.h"

namespace {
// Exposures shorter than this (tenths) show no progress.
constexpr unsigned MinimumShownExposure = 30;

// The exposure, not the time shown, picks the layout, so elapsed and total match in form: 754
// tenths of a 1200-tenth exposure give "01:15.4".
wxString TimeOf(unsigned tenths, unsigned exposure)
{
    const unsigned s = tenths / 10, d = tenths % 10;
    if (exposure < 600) return wxString::Format("%02u.%u", s, d);
    if (exposure < 36000) return wxString::Format("%02u:%02u.%u", s / 60, s % 60, d);
    return wxString::Format("%02u:%02u:%02u.%u", s / 3600, s / 60 % 60, s % 60, d);
}
} // namespace

std::wstring ExposureProgressText(unsigned exposure, unsigned factor, unsigned elapsed, const std::wstring& mul,
                                  unsigned* percent)
{
    factor = std::max(factor, 1u);
    elapsed = std::min(elapsed, exposure);
    const wxString t = TimeOf(elapsed, exposure), e = TimeOf(exposure, exposure);
    const unsigned long long whole = static_cast<unsigned long long>(exposure) * factor;
    // Elapsed covers one exposure but is measured against all of them: 25 of 50 tenths with factor
    // 4 is 2500 / 200, so 12 percent.
    if (percent) *percent = whole ? static_cast<unsigned>(elapsed * 100ull / whole) : 0;
    if (factor == 1) return (t + " / " + e).ToStdWstring();
    return wxString::Format("%s / (%s %s %u)", t, e, wxString(mul), factor).ToStdWstring();
}

void StartExposureProgress(unsigned microseconds)
{
    auto* frame = dynamic_cast<CScopeFrame*>(TheAppHost->ActiveCameraFrame());
    if (!frame) return;
    unsigned factor = 0, start = 0;
    // Whole tenths, rounded down: 3250000 microseconds become 32.
    const unsigned exposure = microseconds / 100000;
    if (frame->SessionKind() == SessionKindCamera) {
        auto* camera = static_cast<IZarvix*>(frame->CameraObject());
        const HRESULT field = camera ? camera->get_Field() : 0;
        factor = field > 0 ? static_cast<unsigned>(field) : 1;
        start = GetTickCount();
    }
    CExposureProgress& progress = frame->Exposure();
    // Any other session kind stores length 0, which falls below the minimum and takes the clearing
    // branch.
    progress.Set(frame->SessionKind() == SessionKindCamera ? exposure : 0, factor, start);
    // The total decides: 10 tenths taken 3 times reach 30 and are shown. Below that, the pane is
    // emptied so no earlier exposure's text stays.
    if (static_cast<unsigned long long>(progress.Tenths()) * progress.Factor() >= MinimumShownExposure)
        progress.Show();
    else if (TheAppHost->StatusMode() == 2) {
        TheAppHost->SetPaneProgress(cmd::ExposurePane, -1);
        TheAppHost->SetPaneText(cmd::ExposurePane, std::wstring());
    }
}

void CExposureProgress::Show() const
{
    const unsigned e = m_tenths, factor = m_factor;
    if (static_cast<unsigned long long>(e) * factor < MinimumShownExposure) return;
    // Unsigned subtraction stays right when the tick count wraps past zero. 100 ms make a tenth,
    // and the cap holds a late redraw at the full exposure.
    const unsigned elapsed = std::min<unsigned>((GetTickCount() - m_start) / 100, e);
    unsigned percent = 0;
    const std::wstring time =
        ExposureProgressText(e, factor, elapsed, wxString(lingrel_string("ids_mul")).ToStdWstring(), &percent);
    AppHost& host = *TheAppHost;
    if (host.StatusMode() != 2) return;
    const wxString text = wxString::Format("%s: %s", wxString(lingrel_string("ids_exposure")), wxString(time));
    host.SetPaneProgress(cmd::ExposurePane, static_cast<int>(percent));
    host.SetPaneText(cmd::ExposurePane, text.ToStdWstring());
}
