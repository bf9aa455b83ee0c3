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
#include "shell/Twain.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"
#include "win/HostRef.h"

class ScopeAppState;
class CCameraPane;
class CHistogramPane;
class CStatusBarEx;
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

namespace ui {
class GlobalHotKeys;
}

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
// To the main frame: open a camera window over the device.
struct OpenCameraRequest {
    mutable std::unique_ptr<DeviceRequest, FreeDeviceRequestBlock> request;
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

class CMainFrame : public wxAuiMDIParentFrame, public ui::MessageTarget, public CTwain {
public:
    explicit CMainFrame(ScopeAppState& app);
    ~CMainFrame() override;

    // The window and everything on it, in creation order. False when a bar cannot be made.
    bool Create();
    // Restores the saved size and position; false when none is stored.
    bool RestorePlacement();
    void SavePlacement();
    void StartDeviceWatch();
    // False when an open view keeps the application open.
    bool CanCloseAllViews();

    // The child-frame factory: the frame and its view, or null. Posts ChildCreated to
    // the new frame and its kind's active message to itself.
    wxWindow* CreateChildFrame(ChildFrameKind kind);
    // The zoom box: numerator x 100 / denominator as "%u%%".
    void SetZoomText(int numerator, int denominator);
    const wxString& ZoomText() const { return m_zoomText; }
    const wxString& FramePositionText() const { return m_framePosition; }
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
    int HotKeyCapture() const { return m_hotKeyCapture; }
    int HotKeyVideo() const { return m_hotKeyVideo; }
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

    // Device arrival (added) or removal, as the udev watcher reports it (UI thread).
    void OnDeviceEvent(bool added);
    int DeviceTimerCounter(int id) const { return m_deviceCounters[static_cast<std::size_t>(id - 1164)]; }
    bool DeviceTimerRunning(int id) const;
    // The timer's work, also called by tests in place of waiting.
    void FireDeviceTimer(int id);
    // The hot-key receiver: `id` is the capture or the video key's id.
    void OnHotKey(int id);
    int HotKeyHits() const { return m_hotKeyHits; }

    // Status-bar pane texts by pane id.
    void SetPaneText(int id, const std::wstring& text);
    std::wstring PaneText(int id) const;
    // The camera-state word; every camera group hears a change.
    void SetCameraStateFlag(bool on, std::uint32_t bits);
    std::uint32_t CameraState() const { return m_cameraState; }
    CCameraPane* CameraPane() const { return m_cameraPane; }
    CHistogramPane* HistogramPane() const { return m_histogramPane; }
    // Device command 31201 + n: the device list's entry n.
    void OnDeviceCommand(int id);
    // Open Video (31393): the chosen file as OpenVideoRequest, or a SER file through the opener.
    void OnOpenVideoCommand();
    // Open Broadcast: the address asked in the capture layer's dialog opens in a camera window.
    void OnOpenBroadcastCommand();
    void OnOpenCamera(const OpenCameraRequest& message);
    void OnOpenVideo(const OpenVideoRequest& message);
    void OnCameraOpenFailed(const CameraOpenFailure& failure);
    // A network camera's still: handed to the camera frame, then freed.
    void OnNetStillImage(const NetStillImage& still);
    int LastHotKey() const { return m_lastHotKey; }

    // ---- status bar and hub receivers (MainFrameHub.cpp) ----
    int StatusMode() const { return m_statusMode; }
    CStatusBarEx* StatusBarEx() const { return m_statusBar; }
    void SetPaneProgress(int id, int percent);
    // The live stitching quality icon of pane 151 (tracking state 0-3; others as 0), shown
    // only in the stitching layout.
    void SetStatusIcon(int index);
    // A status-mode message (0 idle ... 6 EDF) with its wParam.
    void ApplyStatusMode(int mode, WPARAM wParam);
    void RebuildStatusPanes();
    LRESULT OnStatusBarMenu(const StatusBarMenu& message);
    // The temperature unit setting changed.
    void OnTemperatureUnitChanged();
    void OnProcessError(const ProcessError& error);
    LRESULT OnPaneViewOption(const PaneViewOption& message);
    LRESULT OnPaneCommand(const PaneCommand& message);
    LRESULT OnRebuildCameraPane(const RebuildCameraPane&);
    void OnMarkerChanged(const MarkerChanged& changed);
    LRESULT OnCloseFramesMessage(const HoldResultWindow& message);
    LRESULT OnFlipChanged(const FlipChanged& message);
    LRESULT OnResolutionChanged(const ResolutionChanged& message);
    void OnEdfResult(const EdfResult& result);
    // 31174: the toolbar's items as a check list; the unchecked ones are hidden from then on.
    void CustomizeToolbar();

    // ---- commands (MainFrameCommands.cpp) ----
    // Shows a hidden pane (activated) or hides a shown one.
    void TogglePane(int id);
    void OnBrowseCommand();
    // Close All: every child frame but `except`, with one "Save Files" question over several
    // modified windows.
    void CloseFrames(wxWindow* except);

    // ---- toolbar (MainFrameToolbar.cpp) ----
    // Rebuilds the combos (first creation and toolbar reset).
    void ResetToolbar();
    // Every command the main toolbar of a mode holds (buttons, groups and combos), in order; a
    // framework number stands as it is (its tool id is ShellCommandId of it).
    static const std::vector<int>& ToolbarCommands(bool astronomy);
    // A new menu of the tools a drop-down button stands for; null for other commands.
    wxMenu* ToolGroupMenu(int button);
    static const std::map<int, const char*>& ToolbarTipKeys();
    // The tooltip of a button: its key's text, else the button text without '&', tab tail
    // and "...".
    static wxString ToolbarTip(int command, const wxString& buttonText);
    // A zoom text as a percent or a fit mode (-1..-3); false when it does not parse.
    static bool ParseZoomText(const wxString& text, int& value);
    void ApplyZoomText(bool fromEdit);
    void FillUnitCombo(bool refill);
    void FillCalibrationCombo(bool refill);
    void OnUnitComboSelected();
    void OnCalibrationComboSelected();
    void OnImageTypeSelected();
    void ShowToolbarContextMenu(wxWindow* window, const wxPoint& point);
    // The menu of a window's tab (157 for an image or camera window, 158 for the others); the
    // tab's window becomes the active one first. The point is in the frame's client area.
    void ShowTabContextMenu(int page, const wxPoint& point);
    wxComboBox* ZoomCombo() const { return m_zoomCombo; }
    wxComboBox* TargetCombo() const { return m_targetCombo; }
    wxComboBox* ImageTypeCombo() const { return m_imageTypeCombo; }
    wxComboBox* UnitCombo() const { return m_unitCombo; }
    wxComboBox* CalibrationCombo() const { return m_calibrationCombo; }

    // ---- camera and tools menus (MainFrameCameraCommands.cpp) ----
    void OnTargetSelected();
    // Image Stacking over a chosen (or given) video.
    void OnImageStacking(const std::wstring* video = nullptr);

    // ---- drops (MainFrameDrop.cpp); each true when the drop was taken ----
    wxDropTarget* MakeDropTarget();
    bool DropFiles(const std::vector<std::wstring>& names);
    // A bitmap block (CF_DIB layout) opens as a copy when it is a sound one.
    bool DropDib(const std::uint8_t* block, std::size_t size);
    // A drag of the camera window's view: its first word must be that window's token.
    bool DropViewDrag(const std::uint8_t* data, std::size_t size);

    // ---- image import, microscope mode (MainFrameTwain.cpp) ----
    static constexpr int TwainSelectCommand = 30869;
    static constexpr int TwainAcquireCommand = 30870;
    // The File menu's two commands, the source's messages and the session's start.
    void StartTwainSession();
    void EndTwainSession();

protected:
    bool NegotiateCapabilities() override;
    void OnImageReceived(TW_HANDLE image) override;
    void ReportTwainError(int code) override;

private:
    void BindHub();
    void UnbindHub();
    void BindCommands();
    // Move to Next / Previous Tab Group over the document area's own client window.
    void BindTabGroupCommands();
    wxAuiMDIClientWindow* OnCreateClient() override;
    void BindCameraCommands();
    // Open Image Folder 30501 and Open Record Folder 30502; false when there is no folder.
    bool OpenCaptureFolder(int command);
    void OnStatusPaneDoubleClick(wxCommandEvent& event);
    void OnHubIdle(wxIdleEvent& event);
    void CancelToolsOnDeactivation(wxActivateEvent& event);
    void PostCommand(int id);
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
    void OnUdevEvent(const DeviceWatchEvent& event);
    void OnFrameOpen(const FrameOpen& message);
    void OnFramePosition(const FramePosition& position);
    void OnViewCommand(wxCommandEvent& event);
    void OnViewUpdate(wxUpdateUIEvent& event);

    ScopeAppState& m_app;
    wxAuiManager m_dockManager;
    wxAuiNotebook* m_tabbedPane = nullptr;
    wxWindow* m_activeCameraFrame = nullptr;
    std::array<int, 5> m_deviceCounters{};
    std::array<std::unique_ptr<wxTimer>, 5> m_deviceTimers;
    int m_watchToken = 0;
    std::unique_ptr<ui::GlobalHotKeys> m_hotKeys;
    int m_hotKeyCapture = 0;
    int m_hotKeyVideo = 0;
    int m_hotKeyHits = 0;
    int m_lastHotKey = 0;
    bool m_destroyed = false;
    bool m_fullScreen = false;
    bool m_creatingChild = false;
    wxString m_zoomText;
    wxString m_framePosition;
    CCameraPane* m_cameraPane = nullptr;
    CHistogramPane* m_histogramPane = nullptr; // astronomy mode only
    std::map<int, std::wstring> m_paneTexts;
    std::uint32_t m_cameraState = 0;
    CStatusBarEx* m_statusBar = nullptr;
    int m_statusMode = 0;
    // The stitching layout's icons by tracking state (entry 0 none) and the one shown.
    wxBitmap m_stitchIcons[4];
    int m_stitchIconCurrent = 0;
    wxComboBox *m_zoomCombo = nullptr, *m_targetCombo = nullptr, *m_imageTypeCombo = nullptr, *m_unitCombo = nullptr,
               *m_calibrationCombo = nullptr;
    std::vector<std::wstring> MagnificationNames() const;
    // Status pane 31262 for a calibration index (-1: none).
    wxString CalibrationPaneText(int index) const;
    void SelectStoredImageType();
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
