/*
 * Puts program-wide commands into the menus and binds them on the main frame. Each command gathers
 * its input from the open still views or the application's state, runs a dialog through a host,
 * and stores the result only when the dialog was accepted. The functions that enable the commands
 * share their tests with the functions that run them, so a menu entry and its command agree on
 * what is usable. Menu building and binding are separate steps, tied together only by the command
 * ids.
 */
#include "shell/AppCommands.h"

#include <wx/cmndata.h>
#include <wx/menu.h>
#include <wx/printdlg.h>

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "compose/ComposeEntries.h"
#include "dialogs/CalibrationFiles.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/DialogCommands.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/Printers.h"
#include "view/ComposeInput.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewExternal.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "view/ViewPrint.h"

win::HostRef<AppDialogHost> TheAppDialogHost("AppDialogHost");

namespace {

// The windows whose image the mosaic sheet can print: fewer than 30 bits per pixel.
std::vector<CScopeView*> MosaicViews()
{
    // Built anew on each call, because the enabling test and the command both need the windows as
    // they are at that moment. A 24-bit image is taken and a 32-bit one is not.
    std::vector<CScopeView*> views;
    for (CScopeView* view : OpenStillViews())
        if (view->HasImage() && view->Document().Image() && view->Document().Image()->biBitCount < 30)
            views.push_back(view);
    return views;
}

bool AnyViewNeedsSaving()
{
    const std::vector<CScopeView*>& views = OpenStillViews();
    return std::any_of(views.begin(), views.end(),
                       [](const CScopeView* v) { return DocumentNeedsSaving(v->Document()); });
}

} // namespace

int appcmd::PrintSetup() { return ShellCommandId(cmd::FilePrintSetup); }

// The name must match exactly, including case. If it is not found, the printer already set stays.
bool SelectPrinterByName(const std::wstring& name)
{
    const std::vector<std::wstring> printers = ui::PrinterNames();
    if (std::find(printers.begin(), printers.end(), name) == printers.end()) return false;
    AppPrintData().SetPrinterName(name);
    return true;
}

void RunPrintSetup(CMainFrame* frame)
{
    wxPrintData& data = AppPrintData();
    // The dialog works on the application's own print data, not on a copy. Only the name is also
    // written to the settings and the profile, and an empty name leaves the stored one alone.
    if (!TheAppDialogHost->PrintSetup(frame, data)) return;
    const std::wstring name = data.GetPrinterName().ToStdWstring();
    if (name.empty()) return;
    TheScopeApp->Settings().PrinterDevName = name;
    TheScopeApp->Profile().WriteProfileString(L"Printer", L"DevName", name.c_str());
}

void RunPreferences(CMainFrame* frame)
{
    // The active camera frame may be absent or of another type; the sheet then starts with capture
    // format 0.
    auto* camera = dynamic_cast<CScopeFrame*>(frame->ActiveCameraFrame());
    TheViewCameraHost->PreferencesSheet(frame, camera ? camera->CurrentCaptureFormat() : 0, 0);
}

// The dialog edits a copy, so cancelling leaves the live table and the index untouched.
void RunMagnification(CMainFrame* frame)
{
    auto copy = std::make_unique<MagnificationRecords>(AppMagnification());
    int index = TheScopeApp->MagnificationIndex();
    if (!TheAppDialogHost->MagDlg(frame, *copy, index)) return;
    // The table is replaced first, since the scales are made from it and the index is checked
    // against it; the edit may have removed the entry the old index meant.
    AppMagnification() = *copy;
    SyncMagnificationScales();
    AppMagnification().ClampCurrent(index);
    TheScopeApp->SetMagnificationIndex(index);
    SaveAndAnnounceMagnification(frame);
}

void SaveAndAnnounceMagnification(wxWindow* frame)
{
    // A file that cannot be written is not reported: the table stays for this run.
    std::filesystem::path path;
    // The announcement does not depend on the save: it also goes out when no file path could be
    // had.
    if (GetAppDataFilePath(path, L".magn")) TheAppDataFileHost->SaveMagnificationFile(path);
    ui::Post(frame, CalibrationChanged{1, 0});
}

// Nothing is rearranged here. The command only leaves a mark in the profile and shows the user a
// message.
void RunResetWindowLayout(CMainFrame* frame)
{
    TheScopeApp->Profile().WriteProfileInt(L"Ui", L"ResetLayout", 0x12345678);
    ui::MessageBoxKey(frame, "ids_resetlayout", MB_ICONINFORMATION);
}

bool RunBatchSave() { return SaveModifiedViews(OpenStillViews(), BatchSaveFor::Keeping); }

void RunMosaic(CMainFrame* frame)
{
    std::vector<std::pair<std::wstring, ConstPackedDib>> images;
    for (CScopeView* view : MosaicViews()) {
        // The file's path, or the window's title for an image without a file.
        std::wstring title = view->Document().HasFileName() ? view->Document().Path() : std::wstring();
        if (title.empty() && view->Frame()) title = view->Frame()->GetTitle().ToStdWstring();
        images.emplace_back(title, view->Document().Image());
    }
    // An empty title with a null image ends the list, so the sheet receives one entry even when no
    // window qualifies.
    images.emplace_back(std::wstring(), nullptr);
    TheAppDialogHost->MosaicPrintSheet(frame, images);
}

namespace {
// Takes 24-bit colour or a grey palette; a null image fails the test.
bool CompositeImage(ConstPackedDib image) { return image && (image->biBitCount == 24 || IsGrayPalette(image)); }

// Gives null when the active child is not an image frame, has no view, or has a view in another
// mode; callers rely on this to pass the command on.
CScopeView* ActiveStillView(CMainFrame* frame)
{
    auto* child = dynamic_cast<CScopeFrame*>(frame->GetActiveChild());
    CScopeView* view = child ? child->View() : nullptr;
    return view && view->Mode() == ViewModeImage ? view : nullptr;
}
} // namespace

bool ColorCompositeEnabled(const CScopeView* view)
{
    if (TheColorCompositeHost->ColorCompositeIsOpen()) return false;
    // A view that already carries the compose mark is held as an input and cannot start another
    // composite.
    return view && view->HasImage() && !view->Document().ComposeMark() && CompositeImage(view->Document().Image());
}

// Collects each open still view whose image has the type and exact size of the given view's image,
// that view included. With a 1920 x 1080 image, a 1280 x 960 window is passed over. The marks stay
// set if the dialog opens and are taken back if it does not.
void RunColorComposite(CMainFrame* frame, CScopeView* view)
{
    if (!ColorCompositeEnabled(view)) return;
    ConstPackedDib first = view->Document().Image();
    std::vector<CScopeView*> marked;
    std::vector<ColorCompositeInput> inputs;
    for (CScopeView* other : OpenStillViews()) {
        ConstPackedDib image = other->HasImage() ? other->Document().Image() : nullptr;
        if (!CompositeImage(image) || image->biWidth != first->biWidth || image->biHeight != first->biHeight) continue;
        std::wstring title;
        ConstPackedDib taken = nullptr;
        double resolution = 0;
        int bits = image->biBitCount;
        // Supplies the title and the resolution. The image for the input is read from the document
        // again after this call, and the values in taken and bits are not used further.
        GetComposeInput(*other, title, taken, resolution, bits);
        other->Document().SetComposeMark(true);
        marked.push_back(other);
        inputs.push_back({title, other->Document().Image(), resolution});
    }
    if (TheColorCompositeHost->ColorCompositeOpen(frame, inputs)) return;
    // The dialog did not open: no window stays held as its input.
    for (CScopeView* other : marked) other->Document().SetComposeMark(false);
}

// Process, Tools and Options are looked up by their English labels, so this has to run while the
// bar still carries them; File must be the first menu. A menu or anchor entry that is missing
// means its additions are left out.
void AppendAppCommandMenus(wxMenuBar* bar, bool astronomy)
{
    AppendDialogCommandMenus(bar);
    if (wxMenu* file = bar->GetMenu(0)) {
        std::size_t position = 0;
        if (file->FindChildItem(ShellCommandId(cmd::FilePrintPreview), &position))
            file->Insert(position + 1, appcmd::PrintSetup(), "Print Set&up...");
        // The position is looked up again because the insertion above may have shifted it. With
        // Quick Save at 4, Batch Save goes to 5 and External Application to 6.
        if (file->FindChildItem(cmd::QuickSave, &position)) {
            file->Insert(position + 1, cmd::BatchSave, "&Batch Save...");
            file->Insert(position + 2, cmd::ExternalApplication, "Externa&l Application\tF7");
        }
    }
    const int processAt = bar->FindMenu("&Process");
    if (wxMenu* process = processAt == wxNOT_FOUND ? nullptr : bar->GetMenu(static_cast<std::size_t>(processAt))) {
        process->AppendSeparator();
        process->Append(cmd::ColorComposite, "Color &Composite...");
    }
    const int toolsAt = bar->FindMenu("&Tools");
    if (wxMenu* tools = toolsAt == wxNOT_FOUND ? nullptr : bar->GetMenu(static_cast<std::size_t>(toolsAt))) {
        if (tools->GetMenuItemCount()) tools->AppendSeparator();
        if (!astronomy) {
            tools->Append(cmd::Magnification, "Magni&fication...\tCtrl+M");
            tools->Append(cmd::Mosaic, "M&osaic...");
        }
        // Stitch and EDF show checked while their live job runs over a camera window.
        tools->AppendCheckItem(cmd::Stitch, "S&titch...\tShift+T");
        tools->Append(cmd::Hdr, "&High Dynamic Range (HDR)...");
        tools->AppendCheckItem(cmd::Edf, "ED&F...\tShift+F");
    }
    const int optionsAt = bar->FindMenu("&Options");
    if (wxMenu* options = optionsAt == wxNOT_FOUND ? nullptr : bar->GetMenu(static_cast<std::size_t>(optionsAt))) {
        if (options->GetMenuItemCount()) options->AppendSeparator();
        options->Append(cmd::Preferences, "&Preferences...\tShift+P");
        options->Append(cmd::ResetWindowLayout, "&Reset Window Layout");
    }
}

void InstallAppCommands(CMainFrame* frame)
{
    InstallDialogCommands(frame);
    // The frame and its bars take the colours of the style start-up chose.
    TheSkinHost->ApplySkin(TheScopeApp->Settings().UIStyle);
    // Ties a command to its action and its enabling test. The handlers outlive this function, so
    // they hold the frame and the function pointers by value. Only lambdas without captures
    // convert to such pointers.
    auto bind = [frame](int id, void (*run)(CMainFrame*), bool (*enabled)()) {
        frame->Bind(
            wxEVT_MENU, [frame, run](wxCommandEvent&) { run(frame); }, id);
        frame->Bind(
            wxEVT_UPDATE_UI, [enabled](wxUpdateUIEvent& e) { e.Enable(enabled()); }, id);
    };
    bind(appcmd::PrintSetup(), &RunPrintSetup, [] { return true; });
    bind(cmd::Preferences, &RunPreferences, [] { return true; });
    bind(cmd::Magnification, &RunMagnification, [] { return true; });
    bind(cmd::ResetWindowLayout, &RunResetWindowLayout, [] { return true; });
    bind(
        cmd::BatchSave, [](CMainFrame*) { RunBatchSave(); }, &AnyViewNeedsSaving);
    // Asked only when the active window did not answer (a browser window runs its own).
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent& e) {
            if (CScopeView* view = ActiveStillView(frame))
                RunColorComposite(frame, view);
            else
                e.Skip();
        },
        cmd::ColorComposite);
    frame->Bind(
        wxEVT_UPDATE_UI, [frame](wxUpdateUIEvent& e) { e.Enable(ColorCompositeEnabled(ActiveStillView(frame))); },
        cmd::ColorComposite);
    // The mode is tested here too, so the command stays disabled in astronomy mode, where the menu
    // does not offer it.
    bind(cmd::Mosaic, &RunMosaic, [] { return !AstronomyMode && !MosaicViews().empty(); });
}
