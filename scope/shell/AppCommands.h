// The application's commands over the whole program or several image windows: printer
// set-up, preferences, the magnification calibrations, the window layout reset, batch save
// and the mosaic sheet. Stitch, HDR and EDF are the batch jobs' (BrowseJobs.h).
#pragma once

#include <string>
#include <vector>

#include "win/HostRef.h"
#include "win/PackedDib.h"

class wxMenuBar;
class wxPrintData;
class wxWindow;
class CMainFrame;
class CScopeView;
struct MagnificationRecords;

// The dialogs these commands run (ShellAppDialogHost.cpp); tests answer them with their own.
class AppDialogHost {
public:
    virtual ~AppDialogHost() = default;
    // The magnification calibration dialog over a copy of the table and the current index;
    // true on OK, with the edited table and the index of the same entry (-1: none) back.
    virtual bool MagDlg(wxWindow* parent, MagnificationRecords& table, int& current) = 0;
    // The mosaic print sheet over (title, image slot) pairs of the windows.
    virtual void MosaicPrintSheet(wxWindow* parent,
                                  const std::vector<std::pair<std::wstring, ConstPackedDib>>& images) = 0;
    // The platform's print dialog over the application's printer; true on OK.
    virtual bool PrintSetup(wxWindow* parent, wxPrintData& data) = 0;
};
extern win::HostRef<AppDialogHost> TheAppDialogHost;

// The printer set-up command (a framework number through ShellCommandId).
namespace appcmd {
int PrintSetup();
} // namespace appcmd

// The application's magnification table (NamingRules.cpp) and the views' scales made
// again from it.
MagnificationRecords& AppMagnification();
void SyncMagnificationScales();
// The table changed: its file is saved and the windows are told (CalibrationChanged).
void SaveAndAnnounceMagnification(wxWindow* frame);

// Makes the named printer the application's printer; false when the print system has none
// of that name (the shell step SelectPrinterByName).
bool SelectPrinterByName(const std::wstring& name);

// Adds the commands to the File, Tools and Options menus of a new menu bar.
void AppendAppCommandMenus(wxMenuBar* bar, bool astronomy);
// Binds the commands and their enabling on the main frame and installs the printer hook.
void InstallAppCommands(CMainFrame* frame);

// The commands themselves.
void RunPrintSetup(CMainFrame* frame);
void RunPreferences(CMainFrame* frame);
void RunMagnification(CMainFrame* frame);
void RunResetWindowLayout(CMainFrame* frame);
bool RunBatchSave();
void RunMosaic(CMainFrame* frame);
// Colour Composite of the active image window: the module order keeps the colour-composite
// host out of the view's reach, so the main frame runs it for the window.
bool ColorCompositeEnabled(const CScopeView* view);
void RunColorComposite(CMainFrame* frame, CScopeView* view);
