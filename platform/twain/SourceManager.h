// Our source manager: DSM_Entry over the scanner-access library (SANE), loaded at run
// time. One source manager per process and one open source at a time. The source's dialog
// and the manager's selection list are wx windows; the source reports "transfer ready" and
// "close requested" by posting SourceMessage to the owner window, whose handler hands the
// message to the application's filter (MSG_PROCESSEVENT).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "twain/TwainTypes.h"
#include "win/HostRef.h"

class wxDialog;

// The source manager's entry point. Valid while the back end is loaded.
TW_UINT16 DSM_Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                    TW_MEMREF data);

namespace twain {

// Movable memory blocks in the shape the protocol hands them over (a native transfer's
// bitmap, a capability's container).
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
TW_HANDLE GlobalAlloc(UINT flags, std::size_t bytes);
std::size_t GlobalSize(TW_HANDLE block);
void* GlobalLock(TW_HANDLE block);
bool GlobalUnlock(TW_HANDLE block);
void GlobalFree(TW_HANDLE block);

// An identity record of protocol 1.8 (version 1.0, English, USA, control and image
// groups); texts longer than 32 characters are cut.
TW_IDENTITY MakeIdentity(TW_UINT32 number, const std::string& manufacturer, const std::string& family,
                         const std::string& product);

// Loads the back end library ("libsane.so.1" unless SetBackendLibrary named another) and
// binds its calls: the module, or null when it or one of its calls is missing.
void* LoadSourceManagerModule();
// Closes an open manager first.
void UnloadSourceManagerModule(void* module);
// Tests name a missing library here; empty restores the default.
void SetBackendLibrary(const std::string& fileName);

// The message the source posts to the owner window: wParam is MSG_XFERREADY or
// MSG_CLOSEDSREQ, lParam the enabling it belongs to.
constexpr UINT SourceMessage = WM_APP + 0x0124;

// Sets an option of the open source by its back-end name, from text ("Color", "300",
// "true"); the source dialog goes through it too. False when no source is open, the option
// is unknown or inactive, or the back end refuses the value.
bool SetSourceOption(const std::string& name, const std::string& value);
// An option's current value as text; empty when unknown.
std::string SourceOption(const std::string& name);

// The device name the selection stored ("" when none).
std::string StoredDefaultSource();
// A read's progress as its user sees it, from the read's start to its end.
class ReadProgressView {
public:
    virtual ~ReadProgressView() = default;
    // The percent read (-1 when the height is unknown); false when the user cancelled.
    virtual bool Show(int percent) = 0;
};

// What the source manager asks its user: the program's are wx windows (a list, a progress
// dialog with Cancel); tests answer in their place.
class ManagerDialogs {
public:
    virtual ~ManagerDialogs() = default;
    // The selection list: the device names, each as the list shows it, and the current
    // default's index; answers the chosen index or -1 (Cancel).
    virtual int SelectSource(const std::vector<std::string>& names, const std::vector<std::string>& shown,
                             int current) = 0;
    // A read begins; the view lives until it ends.
    virtual std::unique_ptr<ReadProgressView> ShowReadProgress(HWND owner) = 0;
};

class WindowManagerDialogs final : public ManagerDialogs {
public:
    int SelectSource(const std::vector<std::string>& names, const std::vector<std::string>& shown,
                     int current) override;
    std::unique_ptr<ReadProgressView> ShowReadProgress(HWND owner) override;
};

extern win::HostRef<ManagerDialogs> TheManagerDialogs;
// Puts the wx windows in place (start-up, once).
void InstallWindowManagerDialogs();

// The open source's dialog (null when none is shown).
wxDialog* SourceDialog();

// The source dialog's control ids.
enum SourceDialogId {
    IdSourceMode = 1201,
    IdSourceResolution = 1202,
    IdSourceInput = 1203,
    IdSourceDepth = 1204,
    IdSourceScan = 1210,
    IdSourceClose = 1211,
};

} // namespace twain
