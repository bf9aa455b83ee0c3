// The image canvas every child frame holds: a still image (from a file, pasted, captured or
// made by a command), a live picture, a playing video or a SER sequence. Its document
// (CImageDocument) holds the image, the measurement layers, the metadata, the save options and
// the file; the canvas owns the display copy, zoom, scrolling, painting, the mouse and keys,
// and holds the parts that keep their own state: the selection, the tools, the grids, the
// counting, the calibration line, the live picture's layout, marks and camera areas, the tool
// windows and full screen.
#pragma once

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/ImageDocument.h"
#include "graviel/Graviel.h"
#include "measure/Layer.h"
#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/CalibrationLine.h"
#include "view/CameraAreas.h"
#include "view/LiveGeometry.h"
#include "view/LiveLayout.h"
#include "view/LiveMarks.h"
#include "view/PdViewAccess.h"
#include "view/ViewCounting.h"
#include "view/ViewFullScreen.h"
#include "view/ViewGrids.h"
#include "view/ViewHosts.h"
#include "view/ViewImageCommands.h"
#include "view/ViewInteraction.h"
#include "view/ViewMessages.h"
#include "view/ViewSelection.h"
#include "view/ViewToolWindows.h"
#include "view/ViewTools.h"
#include "win/PackedDib.h"

class CScopeFrame;
struct CaptureInfo;
struct MeasureRowTable;
struct ViewPrintContext;
struct StrovidSession;
class wxDC;
class wxPen;
class wxBrush;

// A dialog the view owns but that another module builds: the view destroys it, and asks each
// kind what it answers.
class ViewOwnedDialog {
public:
    virtual ~ViewOwnedDialog() = default;
    virtual void Destroy() = 0;
};

// The calibration window: busy while its message box is up, when the view leaves it open.
class CalibrationWindow : public ViewOwnedDialog {
public:
    virtual bool IsBusy() const = 0;
};

// The ST4 test window: busy while a pulse's message box is up.
class St4Window : public ViewOwnedDialog {
public:
    virtual bool IsBusy() const = 0;
    // The view is going while the window is busy: the window lets go of the view and its
    // session and closes once the box returns.
    virtual void DetachFromView() = 0;
};

// The grey-calibration window: the rectangle dragged in the view, and the window its level
// messages go to.
class GreyCalibrationWindow : public ViewOwnedDialog {
public:
    virtual void StoreRect(const RECT& rect) = 0;
    virtual HWND MessageWindow() const = 0;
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

class CScopeView : public wxScrolledCanvas,
                   public ui::MessageTarget,
                   public ImageDocumentWindow,
                   public LayerSetDisplay,
                   public DocumentObserver {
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
    // What the document asks of its window: the title, and the save's questions, asked over
    // this window.
    void UpdateTitle();
    bool AskSavePath(ConstPackedDib image, std::wstring& path, ImageInfo& meta,
                     const std::wstring& keepingType) override;
    int AskSaveWithoutMeasurements(int blockSize) override;
    bool QuickSaveFolder(std::wstring& folder) override;
    bool AskQuickSaveTitle(std::wstring& title, const std::wstring& extension) override;
    void TellWriteFailed(const std::wstring& path, const std::wstring& reason) override;
    void TellNoQuickSaveFolder() override;
    // The measurement layers' window: repaints, the layers-changed mark and their dialogs' parent.
    wxWindow* DialogParent() override { return this; }
    void RepaintAll() override;
    void RepaintArea(const RECT& client) override;
    RECT DrawnBox(const Shape& shape) override;
    void LayersChanged() override;
    // The canvas follows its document: repaints a changed picture, lays it out again, and
    // updates the title, the rulers and the profile window.
    void DocumentChanged(CImageDocument& document, unsigned changes) override;
    // What the window's title adds after the name (a running job's note); none by default.
    virtual std::wstring TitleNote() const { return std::wstring(); }
    void FreeDisplayCache();
    void DropDisplayCache();

    // Painting
    void OnDraw(wxDC& dc) override;
    void PaintBuffered(wxDC& dc);
    PackedDib GetDisplayDib(int width, int height);
    void EnsureLabelLayout();
    // Paints the window as a paint event would, into `dc` (client coordinates); with an area,
    // only what reaches into it (the part of the window a paint event asks for).
    void PaintTo(wxDC& dc);
    void PaintTo(wxDC& dc, const RECT& area);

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
    bool GetCentreImagePoint(POINT& point) const;
    void CentreOnImagePoint(POINT point);
    void SyncRulers();
    POINT ScrollPosition() const;
    void ScrollToPosition(POINT position);

    // Live road (modes 1 and 2): the frame's capture session is the picture.
    StrovidSession* LiveSession() const;
    // The rectangular selection and the rubber band.
    CViewSelection& Selection() { return m_selection; }
    const CViewSelection& Selection() const { return m_selection; }
    // The live picture's zoom and layout.
    CLiveLayout& Live() { return m_live; }
    const CLiveLayout& Live() const { return m_live; }
    // The tool state and the tool commands.
    CViewTools& Tools() { return m_toolbox; }
    // The modeless tool windows of the view (grey calibration, ST4).
    CViewToolWindows& ToolWindows() { return m_tools; }
    // The camera's areas over the live picture and the switches that show them.
    CCameraAreas& CameraAreas() { return m_areas; }
    // The reticule, the network camera's focus zone and autofocus state over the live picture.
    CLiveMarks& LiveMarks() { return m_marks; }
    // Full screen (command cmd::FullScreen).
    CViewFullScreen& FullScreen() { return m_fullScreen; }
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

    // Opening
    // A LYR reader's image becomes the view's (header given: the kind 1 rule that the
    // resolution is the header's).
    void AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header);
    LRESULT OnViewOpen(const ViewOpen& open);
    bool OpenPath(const std::wstring& path);
    // SER frame stepping (cmd::SerNextFrame next, cmd::SerPreviousFrame previous); false when there is none.
    bool ShowSerFrame(int index);
    // Once a file: a frame shown had samples above the file's stated depth, held to it.
    void TellSamplesAboveDepth();

    // Saving: a changed picture asks to be saved before it closes (by the process-wide answer
    // when one was given); false on Cancel.
    bool QuerySaveModified();

    // Resolution and profile
    void SetResolution(double resolution);

    // Commands: true when the view knows the command (it ran when enabled).
    bool RunCommand(int id);
    bool CommandEnabled(int id, bool* handled) const;
    // The frame became active: the undo pane, the measurement target and the zoom box follow.
    void OnActivated();
    // The main frame's zoom box shows this view's zoom (the live zoom in live views), when
    // the view's window is the active one.
    void ShowZoomText();

    // The Image menu's commands and the Process menu's filter rows on the document.
    CViewImageCommands& ImageCommands() { return m_imageCommands; }

    // Accessors
    int Mode() const { return m_mode; }
    CScopeFrame* Frame() const { return m_frame; }
    // The frame is going: its view, a child that goes after it, may no longer reach it.
    void ForgetFrame() { m_frame = nullptr; }
    CImageDocument& Document() { return m_doc; }
    const CImageDocument& Document() const { return m_doc; }
    PackedDib DisplayCache() const { return m_displayCache; }
    int ZoomNumerator() const { return m_zoomNum; }
    int ZoomDenominator() const { return m_zoomDen; }
    // The calibration line and its window.
    CCalibrationLine& Calibration() { return m_calibration; }

    // Mouse and keys. Points are client points; flags are the MK_ bits the tools take.
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    // The position and value of the pixel under the pointer in the status bar.
    void ShowPointerReadout(POINT point);
    void EndMouseAction(bool commit, int x, int y);
    void OnRButtonDown(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    // True when the key was used.
    bool OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key);
    void OnCancelTool(const CancelTool&);
    void OnViewRedraw(const ViewRedraw&);
    ViewInteractionState& Interaction() { return m_ia; }
    // The grids over the picture.
    CViewGrids& Grids() { return m_grids; }
    // Counting (Process menu). A view gets an engine only as a counting result window.
    CViewCounting& Counting() { return m_counting; }
    const CViewCounting& Counting() const { return m_counting; }

private:
    // Drags its areas by the pointer's steps in image pixels.
    friend class CCameraAreas;
    // Moves the line by the held end's drag within the picture's size.
    friend class CCalibrationLine;
    // Puts the layers' origin back where the picture is after the view's return.
    friend class CViewFullScreen;
    // Sets the zoom and lays the picture out again.
    friend class CLiveLayout;
    // Ends the cross feedback as the tools change.
    friend class CViewTools;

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
    PackedDib m_displayCache = nullptr;
    int m_zoomNum = 1, m_zoomDen = 1;
    // The client area the paint under way is for; empty for all of it.
    RECT m_paintArea{};
    // The buffered paint composes into this bitmap, kept while the composed size stays: a
    // live view paints at the camera's rate, and a new bitmap each time costs its allocation
    // and clearing.
    wxBitmap m_composed;
    bool m_crossDrawn = false;
    POINT m_crossPoint{};
    CCalibrationLine m_calibration{*this};
    CViewToolWindows m_tools{*this};
    CViewFullScreen m_fullScreen{*this};
    CViewCounting m_counting{*this};
    int m_cacheSourceWidth = 0, m_cacheSourceHeight = 0;
    int m_liveFrames = 0;
    CCameraAreas m_areas{*this};
    CLiveMarks m_marks{*this};
    CLiveLayout m_live{*this};
    CViewTools m_toolbox{*this};
    CViewSelection m_selection{*this};
    CViewImageCommands m_imageCommands{*this};
    void BindLiveCommands();
    void DrawLive(wxDC& dc, const RECT& rect);
    ViewInteractionState m_ia;
    void BindInteraction();
    bool InteractionNeedsBuffer() const;
    void PaintInteraction(wxDC& dc, const RECT& picture);
    bool ImageDragDelta(POINT scrollPoint, double& dx, double& dy);

    wxDECLARE_EVENT_TABLE();
};

// Still views held by the application, oldest first.
std::vector<CScopeView*>& OpenStillViews();

// The image or a part of it on the clipboard as a bitmap.
bool PdCopyToClipboard(ConstPackedDib image, wxWindow* owner, int left, int top, int width, int height);

// Fills R outside the hole H (up to four strips).
void FillRectOutside(wxDC& dc, const wxBrush& brush, const RECT& r, const RECT& hole);

// The text of a status bar pane for a view (149 path, 152 zoom, 154 size, 156 selection, 158
// depth and resolution); empty without an image.
std::wstring StatusPaneText(const CScopeView& view, int pane);
