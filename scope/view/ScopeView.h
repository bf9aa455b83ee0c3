// The image canvas every child frame holds: a still image (from a file, pasted, captured or
// made by a command), a live picture, a playing video or a SER sequence. Its document
// (CImageDocument) holds the image, the measurement layers, the metadata, the save options and
// the file; the canvas owns the display copy, zoom, selection, the tools and the undo
// callbacks of its history.
#pragma once

#include <wx/scrolwin.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graviel/Graviel.h"
#include "measure/Layer.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/CalibrationLine.h"
#include "view/CameraAreas.h"
#include "view/ImageDocument.h"
#include "view/LiveGeometry.h"
#include "view/PdViewAccess.h"
#include "view/ViewCounting.h"
#include "view/ViewFullScreen.h"
#include "view/ViewGrids.h"
#include "view/ViewHosts.h"
#include "view/ViewInteraction.h"
#include "view/ViewMessages.h"
#include "view/ViewToolWindows.h"
#include "win/PackedDib.h"

class CScopeFrame;
struct CaptureInfo;
struct MeasureRowTable;
struct ViewPrintContext;
struct StrovidSession;
class wxDC;
class wxPen;
class wxBrush;

// A dialog the view owns but that another module builds: the view only destroys it and asks
// whether it is busy or must stay open.
class ViewOwnedDialog {
public:
    virtual ~ViewOwnedDialog() = default;
    virtual void Destroy() = 0;
    virtual bool IsBusy() const { return false; }
    virtual bool KeepOpen() const { return false; }
    // The view is going while the window is busy (its message box is up): the window lets go
    // of the view and its session and closes once the box returns.
    virtual void DetachFromView() { Destroy(); }
    // The grey-calibration window: the rectangle dragged in the view, and the window its
    // level messages go to.
    virtual void StoreRect(const RECT&) {}
    virtual HWND MessageWindow() const { return nullptr; }
};

// The process-wide save answer of the close-all prompt, also the views' close policy:
// 0 ask, 1 Yes, 2 No, 3 Cancel, 4 Yes to All, 5 No to All, 6 Batch Save.
extern int ProcessSaveAnswer;
// The cross-hair feedback: -1 off, 0 one line per axis, n > 0 two lines at +-n pixels.
extern int CrossGap;

// The 30 zoom steps, stored unreduced.
struct ZoomStep {
    int numerator, denominator;
};
extern const ZoomStep ZoomStepTable[30];

class CScopeView : public wxScrolledCanvas, public ui::MessageTarget, public ImageDocumentWindow {
public:
    CScopeView(CScopeFrame* frame, int mode);
    ~CScopeView() override;
    // Creates the window (child id 0xE903 of the frame).
    bool Create(wxWindow* parent, wxWindowID id = 0xE903 - 0xA000);

    // Content
    bool HasContent() const;
    virtual bool HasImage() const { return m_doc.Image() != nullptr; }
    virtual bool CanEditImage() const;
    virtual bool CanShowImage() const { return true; }
    virtual void OnContentChanged() {}
    virtual void OnScrolled();
    virtual int GetInsetRect(RECT& rect) const;
    virtual void DrawUnderlay(wxDC&, const RECT&) {}
    virtual void DrawExtra(wxDC&, const RECT&) {}
    virtual bool NeedsBufferedPaint() const;
    bool CanProcessImage() const;

    void SetImage(PackedDib image, const wchar_t* text, int kind);
    void InitNewImage(PackedDib image, std::uint8_t* layerBlob, int zoomDenominator, int zoomNumerator,
                      wxWindow* mainFrame, const ImageInfo* captureInfo, int creator, double resolution);
    void ResetContent();
    void UpdateTitle() override;
    wxWindow* DialogParent() override { return this; }
    // What the window's title adds after the name (a running job's note); none by default.
    virtual std::wstring TitleNote() const { return std::wstring(); }
    void FreeDisplayCache();
    void DropDisplayCache();

    // Painting
    void OnDraw(wxDC& dc) override;
    void PaintBuffered(wxDC& dc);
    // A network camera's autofocus state (1..5) while it has autofocus and is focusing or
    // reports a result; 0 otherwise. Drawn as a red status text at the top right.
    int AutofocusStatus() const;
    void DrawAutofocusStatus(wxDC& dc, const RECT& visible);
    PackedDib GetDisplayDib(int width, int height);
    void DrawSelection(wxDC& dc);
    void EnsureLabelLayout();
    // Paints the window as a paint event would, into `dc` (client coordinates).
    void PaintTo(wxDC& dc);

    // Zoom and scrolling
    void SetZoom(int numerator, int denominator);
    bool ZoomIn();
    bool ZoomOut();
    void FitZoom(int how);
    void ZoomPercent(int percent);
    void FitInitialZoom(ConstPackedDib image);
    void UpdateLayout(int flags);
    void GetImageRect(RECT& rect) const;
    bool ClientToImage(POINT& point) const;
    void ImageToClient(POINT& point, POINT origin, POINT scroll) const;
    bool PtInImage(POINT client) const;
    bool PtNearImage(POINT client) const;
    void GetSelectionRect(RECT& rect) const;
    void GetSelectionClientRect(RECT& rect) const;
    void ClampSelection();
    bool GetCentreImagePoint(POINT& point) const;
    void CentreOnImagePoint(POINT point);
    void SyncRulers();
    POINT ScrollPosition() const;
    void ScrollToPosition(POINT position);
    // Sets the selection (image pixels) and its active flag.
    void SetSelection(float left, float top, float right, float bottom);
    // The selection's edges; false (edges left as they are) when there is none.
    bool GetSelection(float edges[4]) const;

    // Live road (modes 1 and 2): the frame's capture session is the picture.
    StrovidSession* LiveSession() const;
    void SetLiveZoom(int denominator, int numerator, bool centred);
    void FitLiveZoom();
    void RelayoutLive();
    void ResetCameraOverlays();
    // The modeless tool windows of the view (grey calibration, ST4).
    CViewToolWindows& ToolWindows() { return m_tools; }
    // The camera's areas over the live picture and the switches that show them.
    CCameraAreas& CameraAreas() { return m_areas; }
    const CCameraAreas& CameraAreas() const { return m_areas; }
    // Full screen (command 30234).
    CViewFullScreen& FullScreen() { return m_fullScreen; }
    const CViewFullScreen& FullScreen() const { return m_fullScreen; }
    void OnNewFrame(const NewFrame&);
    LRESULT OnCameraEvent(const CameraEvent& event);
    void OnCaptureState(const CaptureState& state);
    LRESULT OnLiveLayout(const LiveLayout& layout);
    void OnViewCurrent(const ViewCurrent&);
    // The capture layer posts (or sends) the numbers it was given; they become kinds here.
    LRESULT FromCaptureLayerFrame(WPARAM, LPARAM);
    LRESULT FromCaptureLayerEvent(WPARAM code, LPARAM value);
    LRESULT FromCaptureLayerState(WPARAM state, LPARAM);
    LRESULT FromCaptureLayerLayout(WPARAM width, LPARAM height);
    // Live frames announced to this view so far.
    int LiveFramesSeen() const { return m_liveFrames; }
    // A network camera's focus zone (parameter 27), read when an autofocus camera's session
    // opens; -1 for none.
    int NetworkZone() const { return m_networkZone; }
    void SetNetworkZone(int zone) { m_networkZone = zone; }
    std::pair<int, int> RememberedLiveZoom() const { return {m_liveZoomDen, m_liveZoomNum}; }
    const float* GreyCalibrationRect() const { return m_greyRect; }

    // Opening
    // A LYR reader's image becomes the view's (header given: the kind 1 rule that the
    // resolution is the header's).
    void AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header);
    LRESULT OnViewOpen(const ViewOpen& open);
    bool OpenPath(const std::wstring& path);
    // SER frame stepping (31446 next, 31448 previous); false when there is none.
    bool ShowSerFrame(int index);

    // Saving (the live branches: a grabbed frame through the dialog, or quick-saved): a grabbed frame through the
    // dialog, or quick-saved.
    int SaveImageAs(double resolution, PackedDib image, bool raw, bool still, const CaptureInfo* info);
    void SaveLiveFrameAs(bool still);
    bool QuickSaveLiveFrame(std::wstring* outPath, bool still);
    bool QuerySaveModified();
    bool CanSaveAsCommand() const;

    // Resolution and profile
    void SetResolution(double resolution);

    // Undo callbacks
    int UndoRestoreImage(ConstPackedDib image, std::size_t size);
    int UndoRestoreStep(const wchar_t* text, ConstPackedDib image, std::size_t size, int kind, int x, int y, int index);
    void UndoRemoveCutLines(int kind, const int* lines, int count);
    void UndoOpenCopy(ConstPackedDib image);

    // Rendering with the measurement layers drawn in (new 24-bit images; null without one).
    struct ExportOptions {
        int fontPoints = 0;
        int weight = 0;
    };
    PackedDib RenderWithOverlays(double* resolutionOut, const ExportOptions* options);
    // The stored label font, asked with the export options dialog when "ShowDlg" is on;
    // false on Cancel.
    static bool ChooseExportOptions(wxWindow* parent, ExportOptions& chosen);
    PackedDib RenderForExport(ConstPackedDib image, const ExportOptions* options);
    PackedDib RenderOverlaysToDib(ConstPackedDib image, const ExportOptions* options);
    void OnMergeToImage();
    void OnExportToExcel();

    // Commands: true when the view knows the command (it ran when enabled).
    bool RunCommand(int id);
    bool CommandEnabled(int id, bool* handled) const;
    // The frame became active: the undo pane, the measurement target and the zoom box follow.
    void OnActivated();
    // The main frame's zoom box shows this view's zoom (the live zoom in live views), when
    // the view's window is the active one.
    void ShowZoomText();

    // Image commands
    void RunImageCommand(int id);
    bool ImageCommandEnabled(int id) const;
    void CropToSelection();

    // Accessors
    int Mode() const { return m_mode; }
    CScopeFrame* Frame() const { return m_frame; }
    CImageDocument& Document() { return m_doc; }
    const CImageDocument& Document() const { return m_doc; }
    PackedDib DisplayCache() const { return m_displayCache; }
    int ZoomNumerator() const { return m_zoomNum; }
    int ZoomDenominator() const { return m_zoomDen; }
    int ReticuleKind() const { return m_reticuleKind; }
    POINT ReticuleCentre() const { return m_reticuleCentre; }
    void SetReticule(int kind, POINT centre)
    {
        m_reticuleKind = kind;
        m_reticuleCentre = centre;
    }
    int ToolState() const { return m_toolState; }
    // The calibration line and its window.
    CCalibrationLine& Calibration() { return m_calibration; }
    const CCalibrationLine& Calibration() const { return m_calibration; }
    // Still views held by the application, oldest first.
    static std::vector<CScopeView*>& OpenStillViews();
    // The remembered tool state of the application.
    static int& RememberedToolState();
    // The multi-image commands' input: title, image slot and resolution. `bits` 0 takes the
    // image's depth (deep, 24 or 8); otherwise the image must have exactly that depth.
    bool GetComposeInput(std::wstring& title, PackedDib*& slot, double& resolution, int& bits);

    // Mouse and keys. Points are client points; flags are the MK_ bits the tools take.
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    // The position and value of the pixel under the pointer in the status bar.
    void ShowPointerReadout(POINT point);
    void EndMouseAction(bool commit, int x, int y);
    void OnRButtonDown(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    // The context menu: the current tool's commands, the tools, the clipboard, the selected
    // shape's order, the selection and the grids, at a client point.
    void ShowContextMenu(wxPoint at);
    // A right button press that is for the context menu: not one that ends a shape being drawn.
    bool RightClickOpensMenu() const;
    // A right click on a shape of the selection keeps the selection for the menu's commands.
    bool RightClickOnSelection(POINT client);
    // In the drawing state: the current tool's command with the others of its group.
    void AppendCurrentToolRows(wxMenu* menu) const;
    // True when the key was used.
    bool OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key);
    void OnCancelTool(const CancelTool&);
    void OnViewRedraw(const ViewRedraw&);
    void OnTrack();
    void OnImageSelect();
    void OnPipette();
    void OnSelectAll();
    void OnSelectNone();
    void SelectTool(int toolNumber);
    bool HasCurrentLayer() const;
    // A layer event of the view's set (8 current layer changed, 6 layer removed).
    void OnToolEvent(int code);
    // The interaction commands: false when the id is not one of them.
    bool RunInteractionCommand(int id);
    bool InteractionCommandState(int id, bool& enabled, int& checked) const;
    ViewInteractionState& Interaction() { return m_ia; }
    const ViewInteractionState& Interaction() const { return m_ia; }
    // Rectangles (image pixels as left, top, right, bottom) and the calibration line.
    int HitTestRectHandles(POINT point, const RECT& rect, const RECT& image, int kind) const;
    int MoveAreaRect(float dx, float dy, float rect[4], bool displayed) const;
    int ResizeAreaRect(float dx, float dy, int handle, float rect[4], bool displayed = false) const;
    int ResizeAreaRectFlipping(float dx, float dy, int& handle, float rect[4], bool displayed) const;
    bool GetOverlayRect(int kind, float out[4]) const;
    bool GetOverlayScreenRect(int kind, RECT& out) const;
    void DragCameraArea(int x, int y, bool commit);
    void DragGreyRect(int x, int y);
    bool SetGreyRectCursor();
    bool SetCameraAreaCursor(int kind);
    void MarkNetworkZone();
    // Painters of the buffered paint (picture rectangle in the DC's coordinates).
    void DrawCameraOverlays(wxDC& dc, const RECT& picture);
    void DrawCrosshairs(wxDC& dc, const RECT& picture);
    void DrawCircleReticule(wxDC& dc, const RECT& picture);
    void DrawHoleReticule(wxDC& dc, const RECT& picture);
    void DrawNetworkZone(wxDC& dc, const RECT& picture);
    std::wstring StatusPaneText(int pane) const;
    // The grids over the picture.
    CViewGrids& Grids() { return m_grids; }
    const CViewGrids& Grids() const { return m_grids; }
    // Counting (Process menu). A view gets an engine only as a counting result window.
    CViewCounting& Counting() { return m_counting; }
    const CViewCounting& Counting() const { return m_counting; }
    // The filter rows of the Process menu.
    bool FilterCommandState(int id, bool& enabled) const;
    bool RunFilterCommand(int id);
    bool ZoomInCommand();
    bool ZoomOutCommand();

private:
    // Reads the ROI into the selection and its areas from it.
    friend class CCameraAreas;
    // Moves the line by the held end's drag within the picture's size.
    friend class CCalibrationLine;
    // Puts the layers' origin back where the picture is after the view's return.
    friend class CViewFullScreen;

    void OnPaint(wxPaintEvent& event);
    void OnSizeEvent(wxSizeEvent& event);
    void OnScrollWinEvent(wxScrollWinEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void EraseAround(wxDC& dc, const RECT& client);
    void ApplyZoom(int n, int d, bool clampFirst);
    void MoveOrigin();
    wxSize ClientSizeNow() const;
    bool OpenThroughGraviel(const std::wstring& path);
    void OpenSuccessTail();
    void ShowOpenFailure(const std::wstring& text);

    int m_mode;
    CScopeFrame* m_frame;
    CImageDocument m_doc;
    CViewGrids m_grids{*this};
    int m_toolState = 0;
    PackedDib m_displayCache = nullptr;
    int m_zoomNum = 1, m_zoomDen = 1;
    float m_selection[4] = {0, 0, 0, 0};
    POINT m_rubberStart{}, m_rubberEnd{};
    bool m_crossDrawn = false;
    POINT m_crossPoint{};
    CCalibrationLine m_calibration{*this};
    CViewToolWindows m_tools{*this};
    CViewFullScreen m_fullScreen{*this};
    CViewCounting m_counting{*this};
    int m_reticuleKind = 0;
    POINT m_reticuleCentre{-1, -1};
    int m_cacheSourceWidth = 0, m_cacheSourceHeight = 0;
    int m_liveZoomDen = 0, m_liveZoomNum = 0; // remembered live zoom; 0/0 = fitted
    float m_greyRect[4] = {0, 0, 0, 0};
    int m_liveFrames = 0;
    int m_networkZone = -1;
    CCameraAreas m_areas{*this};
    void BindLiveCommands();
    void DrawLive(wxDC& dc, const RECT& rect);
    ViewInteractionState m_ia;
    void BindInteraction();
    bool InteractionNeedsBuffer() const;
    void PaintInteraction(wxDC& dc, const RECT& picture);
    bool LiveAreaSize(bool displayed, float& w, float& h) const;
    bool ImageDragDelta(POINT scrollPoint, double& dx, double& dy);
    void ResizeFollowingCursor(float dx, float dy, int& handle, float rect[4], bool displayed);
    bool StepZoomCommand(bool in);

    wxDECLARE_EVENT_TABLE();
};

// The image or a part of it on the clipboard as a bitmap.
bool PdCopyToClipboard(ConstPackedDib image, wxWindow* owner, int left, int top, int width, int height);

// Fills R outside the hole H (up to four strips).
void FillRectOutside(wxDC& dc, const wxBrush& brush, const RECT& r, const RECT& hole);

// The layer set's change callback of every view.
void ViewLayerChangeCallback(wxWindow* view);
