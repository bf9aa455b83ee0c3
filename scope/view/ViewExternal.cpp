/*
 * Carries out two commands on a view: handing its picture to an outside program, and building a
 * Word report from it. Each has a state function that tells whether the id is its own and whether
 * it can run now, and a run function that asks the state function first. A true result means only
 * that the id was recognised, so a disabled command counts as handled and does nothing.
 */
#include "view/ViewExternal.h"

#include "res/CommandIds.h"
#include "ui/Launcher.h"
#include "view/LiveFrameSaving.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewExport.h"
#include "view/ViewHosts.h"
#include "view/ViewPrint.h"

bool ExternalCommandState(const CScopeView* view, int id, bool& enabled)
{
    if (id != cmd::ExternalApplication) return false;
    enabled = false;
    // With no program named the command is still claimed but stays disabled, and the view is not
    // looked at.
    if (livestills::ExternalApplication().empty()) return true;
    switch (view->Mode()) {
    case ViewModeImage:
    case ViewModeStitch:
    case ViewModeEdf:
        enabled = true;
        break;
    case ViewModeLive:
    case ViewModePlayback:
        // A live view can be saved when its frame can capture (the view's own save test
        // answers for still images only).
        enabled = view->Frame() && view->Frame()->CanCapture();
        break;
    default:
        break;
    }
    return true;
}

bool RunExternalCommand(CScopeView* view, int id)
{
    bool enabled = false;
    if (!ExternalCommandState(view, id, enabled)) return false;
    if (!enabled) return true;
    std::wstring path;
    if (IsLiveMode(view->Mode())) {
        CScopeFrame* frame = view->Frame();
        // A camera whose stills come at another resolution: the still is saved and handed
        // over when it arrives.
        if (frame && frame->TakesStillForCapture()) {
            frame->CaptureStill(3);
            return true;
        }
        if (!CLiveFrameSaving(*view).QuickSaveLiveFrame(&path, false)) path.clear();
    } else {
        view->Document().QuickSave();
        // Only a document that has a file name after the save passes its path on; otherwise the
        // program starts with no argument.
        if (view->Document().HasFileName()) path = view->Document().Path();
    }
    const std::wstring program = livestills::ExternalApplication();
    std::vector<std::wstring> arguments;
    if (!path.empty()) arguments.push_back(path);
    ui::LaunchProgram(program, arguments);
    return true;
}

bool WordReportCommandState(const CScopeView* view, int id, bool& enabled)
{
    if (id != cmd::WordReport) return false;
    const int mode = view->Mode();
    enabled = view->HasImage() && (mode == ViewModeImage || mode == ViewModeStitch || mode == ViewModeEdf);
    return true;
}

bool RunWordReportCommand(CScopeView* view, int id)
{
    bool enabled = false;
    if (!WordReportCommandState(view, id, enabled)) return false;
    if (!enabled) return true;
    PackedDib picture = CViewExport(*view).RenderWithOverlays(nullptr, nullptr);
    std::vector<MeasureRowTable> tables;
    view->Document().CollectMeasurementRows(tables);
    std::vector<PackedDib> pictures;
    // A null picture is left out, and the report is still made from the measurement tables.
    if (picture) pictures.push_back(picture);
    TheViewImageHost->WordReport(std::move(pictures), tables);
    return true;
}
