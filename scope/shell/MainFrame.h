// The main window: an MDI parent frame whose docking panes are laid out by AUI.
#pragma once

#include <wx/aui/aui.h>
#include <wx/aui/tabmdi.h>
#include <wx/timer.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "res/CommandIds.h"
#include "ui/CommandHandlerIndex.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"
#include "win/HostRef.h"

class ScopeAppState;
class CCameraPane;
class CameraSideBar;
class CHistogramPane;
class CStatusBarEx;
class CMainToolbar;
class CMainStatus;
class CMainDeviceWatch;
class CMainHotKeys;
class CMainTwain;
struct BITMAPINFOHEADER;
class wxMenu;
class wxMenuBar;
class wxDropTarget;
class wxComboBox;

class wxAuiNotebook;
struct InstallationSettings;
struct ProcessError;
struct HoldResultWindow;
struct EdfResult;
struct FrameOpen;
struct OpenImageDib;

// The tabbed group of docking panes (camera, folders, undo/redo and, in microscope mode,
// layer and property): one AUI pane holding a notebook.
class CTabbedPaneEx : public wxAuiNotebook {
public:
    explicit CTabbedPaneEx(wxWindow* parent);
};

// The menu items whose command has a toolbar picture show it (check and radio items keep
// their mark).
void ApplyMenuImages(wxMenuBar* bar);
void ApplyMenuImages(wxMenu* menu);

class CMainFrame;
struct DeviceRequest;
struct NetStillImage;
struct CameraOpenFailure;
struct RefreshDeviceList;
struct ShowPane;
struct FramePosition;
struct StatusBarMenu;
struct PaneViewOption;
struct PaneCommand;
struct RebuildCameraPane;
struct FlipChanged;
struct ResolutionChanged;

// Frees a device request with its texts.
struct FreeDeviceRequestBlock {
    void operator()(DeviceRequest* request) const;
};
using DeviceRequestPtr = std::unique_ptr<DeviceRequest, FreeDeviceRequestBlock>;
// To the main frame: open a camera window over the device.
struct OpenCameraRequest {
    mutable DeviceRequestPtr request;
};
// To the main frame from the device watcher's thread: a device arrived (added) or went.
struct DeviceWatchEvent {
    bool added = false;
};
// To the main frame: open a video file (url false) or a stream address in a camera window.
struct OpenVideoRequest {
    std::wstring path;
    bool url = false;
};

// The two loops of the main frame that the toolkit runs until a person ends them: a context
// menu of the frame (menuId its menu's number) at a client point, and Customize Toolbar's
// check list (names, checked positions in and out; false on Cancel). The program runs the
// toolkit's own; tests answer them with a double.
class MainFrameModalLoops {
public:
    virtual ~MainFrameModalLoops() = default;
    virtual void PopupMenu(CMainFrame* frame, wxMenu* menu, int menuId, const wxPoint& at) = 0;
    virtual bool ChooseToolbarItems(CMainFrame* frame, const wxArrayString& names, wxArrayInt& shown) = 0;
};
extern win::HostRef<MainFrameModalLoops> TheMainFrameModalLoops;

class CMainFrame : public wxAuiMDIParentFrame, public ui::MessageTarget {
public:
    explicit CMainFrame(ScopeAppState& app);
    ~CMainFrame() override;

    // The window and everything on it, in creation order. False when a bar cannot be made.
    bool Create();
    // Restores the saved size and position; false when none is stored.
    bool RestorePlacement();
    void SavePlacement();
    // False when an open view keeps the application open.
    bool CanCloseAllViews();

    // The child-frame factory: the frame and its view, or null. Posts ChildCreated to
    // the new frame and its kind's active message to itself.
    wxWindow* CreateChildFrame(ChildFrameKind kind);
    // Rebuilds the recent-file entries of the File menu.
    void UpdateRecentFileMenu();
    // File Open: the open dialog (or `paths` when given) and every chosen path through the
    // application's opener.
    void OnFileOpen(const std::vector<std::wstring>* paths = nullptr);

    wxAuiManager& DockManager() { return m_dockManager; }
    // A docking pane by id (21 camera, 22 folders, 23 undo/redo, 10 measurement, 11 layer,
    // 12 property, 30 histogram), or null.
    wxWindow* FindPane(int id) const;
    bool IsPaneShown(int id) const;
    // Brings the tab of a pane of the tabbed group to the front.
    void SelectTab(int id);
    wxAuiNotebook* TabbedPane() const { return m_tabbedPane; }
    wxWindow* ActiveCameraFrame() const { return m_activeCameraFrame; }
    // Set and cleared by the camera frame's session; Esc leaves full screen through it.
    void SetActiveCameraFrame(wxWindow* frame) { m_activeCameraFrame = frame; }
    bool FullScreenMode() const { return m_fullScreen; }
    void SetFullScreenMode(bool on) { m_fullScreen = on; }

    // The title rule of the installation.
    static wxString BuildTitle(const InstallationSettings& install, const wxString& product, const wxString& maker);
    // help/<language>.pdf, else help/en.pdf, in the folder beside the program's folder.
    static bool FindHelpPdf(bool open, wxString* found = nullptr);
    // The same rule for a given program path and language id.
    static bool FindHelpPdfFor(const wxString& programPath, const wxString& language, wxString* found);

    // The camera-state word; every camera group hears a change.
    void SetCameraStateFlag(bool on, std::uint32_t bits);
    std::uint32_t CameraState() const { return m_cameraState; }
    CCameraPane* CameraPane() const { return m_cameraPane; }
    CHistogramPane* HistogramPane() const { return m_histogramPane; }
    // Device command cmd::DeviceFirst + n: the device list's entry n.
    void OnDeviceCommand(int id);
    // Open Video (cmd::OpenVideo): the chosen file as OpenVideoRequest, or a SER file through the opener.
    void OnOpenVideoCommand();
    // Open Broadcast: the address asked in the capture layer's dialog opens in a camera window.
    void OnOpenBroadcastCommand();
    void OnOpenCamera(const OpenCameraRequest& message);
    // A device asked for while the camera frame is open (null: none of the list).
    void ShowDeviceInCameraFrame(DeviceRequestPtr request);
    void OnOpenVideo(const OpenVideoRequest& message);
    void OnCameraOpenFailed(const CameraOpenFailure& failure);
    // A network camera's still: handed to the camera frame, then freed.
    void OnNetStillImage(const NetStillImage& still);

    // What the frame holds: the status bar's layouts and texts, the toolbar with its combos,
    // the device watch, the hot keys and (microscope mode) the image-import session.
    CMainStatus& Status() { return *m_status; }
    CMainToolbar& Toolbar() { return *m_toolbar; }
    CMainDeviceWatch& DeviceWatch() { return *m_deviceWatch; }
    CMainHotKeys& HotKeys() { return *m_hotKeys; }
    CMainTwain& Twain() { return *m_twain; }

    // ---- hub receivers (MainFrameHub.cpp) ----
    void OnProcessError(const ProcessError& error);
    LRESULT OnPaneViewOption(const PaneViewOption& message);
    LRESULT OnPaneCommand(const PaneCommand& message);
    LRESULT OnRebuildCameraPane(const RebuildCameraPane&);
    void OnMarkerChanged(const MarkerChanged& changed);
    LRESULT OnCloseFramesMessage(const HoldResultWindow& message);
    LRESULT OnFlipChanged(const FlipChanged& message);
    LRESULT OnResolutionChanged(const ResolutionChanged& message);
    void OnEdfResult(const EdfResult& result);

    // ---- commands (MainFrameCommands.cpp) ----
    // Shows a hidden pane (activated) or hides a shown one.
    void TogglePane(int id);
    void OnBrowseCommand();
    // Close All: every child frame but `except`, with one "Save Files" question over several
    // modified windows.
    void CloseFrames(wxWindow* except);
    // The menu of a window's tab (157 for an image or camera window, 158 for the others); the
    // tab's window becomes the active one first. The point is in the frame's client area.
    void ShowTabContextMenu(int page, const wxPoint& point);

    // ---- camera and tools menus (MainFrameCameraCommands.cpp) ----
    // Image Stacking over a chosen (or given) video.
    void OnImageStacking(const std::wstring* video = nullptr);

    // ---- drops (MainFrameDrop.cpp); each true when the drop was taken ----
    wxDropTarget* MakeDropTarget();
    bool DropFiles(const std::vector<std::wstring>& names);
    // A bitmap block (CF_DIB layout) opens as a copy when it is a sound one.
    bool DropDib(const std::uint8_t* block, std::size_t size);
    // A drag of the camera window's view: its first word must be that window's token.
    bool DropViewDrag(const std::uint8_t* data, std::size_t size);

    // A menu command as if chosen, handled after the current event.
    void PostCommand(int id);

private:
    void BindHub();
    void UnbindHub();
    void BindCommands();
    // Move to Next / Previous Tab Group over the document area's own client window.
    void BindTabGroupCommands();
    wxAuiMDIClientWindow* OnCreateClient() override;
    void BindCameraCommands();
    // Open Image Folder cmd::OpenImageFolder and Open Record Folder cmd::OpenRecordFolder; false when there is no
    // folder.
    bool OpenCaptureFolder(int command);
    void CancelToolsOnDeactivation(wxActivateEvent& event);

    void BuildMenuBar();
    void BuildPanes();
    void RebuildCameraList();
    void OnClose(wxCloseEvent& event);
    void OnDestroyFrame();
    void CloseChildFrames();
    LRESULT OnDevicesChanged(WPARAM, LPARAM);
    void OnRefreshDeviceList(const RefreshDeviceList& message);
    void OnShowPane(const ShowPane& message);
    void OnLayerEvent(const LayerUnitEvent& event);
    void OnFrameOpen(const FrameOpen& message);
    void OnViewUpdate(wxUpdateUIEvent& event);
    // Its commands' handlers go to the table, which finds them by id.
    bool OnDynamicBind(wxDynamicEventTableEntry& entry) override { return m_handlers.Take(entry); }

    // Before every other member: those bind handlers on the frame as they are made.
    ui::CommandHandlerIndex m_handlers{*this};
    ScopeAppState& m_app;
    wxAuiManager m_dockManager;
    wxAuiNotebook* m_tabbedPane = nullptr;
    wxWindow* m_activeCameraFrame = nullptr;
    bool m_destroyed = false;
    bool m_fullScreen = false;
    bool m_creatingChild = false;
    std::unique_ptr<CMainStatus> m_status;
    std::unique_ptr<CMainToolbar> m_toolbar;
    std::unique_ptr<CMainDeviceWatch> m_deviceWatch;
    std::unique_ptr<CMainHotKeys> m_hotKeys;
    std::unique_ptr<CMainTwain> m_twain;
    CCameraPane* m_cameraPane = nullptr;
    // The pane stands as the camera side bar from the panes' building to the frame's end.
    std::unique_ptr<win::HostRef<CameraSideBar>::Scoped> m_sideBar;
    CHistogramPane* m_histogramPane = nullptr; // astronomy mode only
    std::uint32_t m_cameraState = 0;
    // Tabs taken out of the tabbed group by their toggle: the window and its caption.
    std::map<int, std::pair<wxWindow*, wxString>> m_parkedPages;

    wxDECLARE_EVENT_TABLE();
};

// Image Stacking's picture: each channel's sum over the stacked frames, capped at 255, the
// first byte from the third sum plane and the third from the first; null for bad sizes.
BITMAPINFOHEADER* StackedImage(int width, int height, int frames, const std::vector<std::uint64_t> sums[3]);

// The steps OpenTwain and CloseTwain: the session of the main frame in microscope mode.
void OpenTwainSession(wxWindow* frame);
void CloseTwainSession();
