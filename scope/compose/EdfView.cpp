#include "compose/EdfView.h"

#include <wx/aui/tabmdi.h>
#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "compose/EdfPro.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/ViewHosts.h"

namespace {

constexpr std::uint32_t kLiveEdfBit = 2048;
// The inset's cursors: 143 while it is dragged, 145 over it.
constexpr int kDragCursor = 143;
constexpr int kInsetCursor = 145;

CEdfFrame* CurrentEdfFrame = nullptr;
unsigned EdfCounter = 0;

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The start picture: the camera's current frame as 24 bits, or a black one of the live size.
PackedDib StartImage(CScopeFrame* source, int width, int height)
{
    PackedDib grab = source ? source->GrabFrame(false, 0, nullptr, false) : nullptr;
    if (grab && grab->biBitCount != 24) {
        PackedDib wide = PackedDibTo24Bit(grab);
        std::free(grab);
        grab = wide;
    }
    return grab ? grab : DibAllocate(width, height, 24);
}

} // namespace

int EdfInsetPercent(int size)
{
    static const int percent[] = {40, 35, 30, 25, 20, 15, 10};
    return size >= 0 && size <= 6 ? percent[size] : 25;
}

int EdfInsetCorner(int pos)
{
    // Compared unsigned: negative values count as large.
    const unsigned u = static_cast<unsigned>(pos);
    return u == 0 ? 1 : u > 4 ? 4 : static_cast<int>(u);
}

wxBEGIN_EVENT_TABLE(CEdfView, CLiveComposeView) EVT_MESSAGE(EdfFrameComposed, CEdfView::OnComposeFrame)
    EVT_MESSAGE(ProcessError, CEdfView::OnProcessError) EVT_MESSAGE(EdfDisplayChanged, CEdfView::OnDisplayChanged)
        wxEND_EVENT_TABLE()

            CEdfView::CEdfView(CScopeFrame* frame, CScopeFrame* source, int width, int height)
    : CLiveComposeView(frame, ViewModeEdf, source), W(width), H(height)
{
    m_insetPercent = EdfInsetPercent(ProfileInt(L"EDF", L"Size", 3));
    const int method = std::clamp(ProfileInt(L"EDF", L"Method", 0), 0, 2);
    m_processor = std::make_unique<CEdfPro>(method, this, &CEdfView::ResultNotification, &CEdfView::ErrorNotification);
    m_insetPos = EdfInsetCorner(ProfileInt(L"EDF", L"Pos", 1));
    SetCameraState(true, kLiveEdfBit);
    m_startImage = StartImage(m_source, W, H);
    m_processor->Start();
}

CEdfView::~CEdfView()
{
    // The window's destruction: the stream and the processor end before the view goes.
    StopLiveEdf(false);
    std::free(m_startImage);
}

void CEdfView::BindLiveHandlers()
{
    CLiveComposeView::BindLiveHandlers();
    // Bound after the base view's mouse and keys, so the inset sees them first.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (!InsetButtonDown(POINT{e.GetX(), e.GetY()})) e.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (!InsetMouseMove(POINT{e.GetX(), e.GetY()})) e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (!InsetButtonUp()) e.Skip();
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (!InsetKeyDown()) e.Skip();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& e) {
        if (m_dragging)
            InsetKeyDown(); // as a cancel
        else
            e.Skip();
    });
}

bool CEdfView::CanEditImage() const { return !m_running && CScopeView::CanEditImage(); }

bool CEdfView::HasImage() const { return !m_running && Document().Image() != nullptr; }

bool CEdfView::NeedsBufferedPaint() const { return m_running || CScopeView::NeedsBufferedPaint(); }

RECT CEdfView::InsetRectOf(int corner) const
{
    const wxSize client = GetClientSize();
    const int cw = client.x, ch = client.y;
    const int w = cw * m_insetPercent / 100;
    const int h = MulDiv(H, w, W);
    switch (corner) {
    case 2:
        return RECT{cw - w, ch - h, cw, ch};
    case 3:
        return RECT{0, 0, w, h};
    case 4:
        return RECT{cw - w, 0, cw, h};
    default:
        return RECT{0, ch - h, w, ch};
    }
}

int CEdfView::GetInsetRect(RECT& rect) const
{
    if (!m_running) return CScopeView::GetInsetRect(rect);
    rect = InsetRectOf(m_insetPos);
    return m_insetPos;
}

void CEdfView::OnInitialUpdate()
{
    SetNumberedTitle("ids_edf", EdfCounter, "ids_liveedfstop");
    const auto [num, den] = ComputeInitialZoom(this, W, H, true, true);
    SetZoom(num, den);
    if (!m_startImage) {
        ui::Post(this, ProcessError{2, {}});
        return;
    }
    SetImage(m_startImage, nullptr, -1);
    m_startImage = nullptr;
    // A view takes a resolution only once it holds a picture; the fused result keeps it.
    TakeCalibrationResolution(L"EDF");
    StartFeed(&CEdfView::CaptureCallback);
}

void CEdfView::CaptureCallback(void* context, const void* pixels, int width, int height)
{
    auto* view = static_cast<CEdfView*>(context);
    const CaptureEntry entry(*view);
    if (!entry.Open()) return;
    // Frames of another size than the first one taken are refused by the processor, so
    // after a change of the stream's size nothing more is fused; the inset still follows.
    if (view->m_processor->Running()) view->m_processor->PushFrame(pixels, width, height);
    view->RequestRepaint();
}

void CEdfView::ResultNotification(void* user, int, const std::uint8_t*, std::size_t, int, int, int)
{
    auto* view = static_cast<CEdfView*>(user);
    if (view->m_running) ui::Post(view, EdfFrameComposed{});
}

void CEdfView::ErrorNotification(void* user, int code)
{
    auto* view = static_cast<CEdfView*>(user);
    if (view->m_running) ui::Post(view, ProcessError{code, {}});
}

bool CEdfView::CopyResult()
{
    auto lock = m_processor->LockResult();
    const cv::Mat& result = m_processor->Result();
    if (result.empty() || result.type() != CV_8UC3) return false;
    PackedDib image = Document().Image();
    if (!image || image->biBitCount != 24 || image->biWidth != result.cols || image->biHeight != result.rows) {
        // The start picture may have another size than the stream (a grab of a still, a
        // changed ROI): before the first copy it gives way to a black one of the result's
        // size; after it nothing is copied between different sizes.
        if (m_copied) return false;
        PackedDib black = DibAllocate(result.cols, result.rows, 24);
        if (!black) return false;
        SetImage(black, nullptr, -1);
        image = black;
    }
    const std::size_t bytes = static_cast<std::size_t>(result.cols) * 3;
    for (int row = 0; row < result.rows; ++row) std::memcpy(DibStoredRow(image, row), result.ptr(row), bytes);
    m_copied = true;
    return true;
}

void CEdfView::OnComposeFrame(const EdfFrameComposed&)
{
    if (!m_running || !m_processor) return;
    if (CopyResult()) {
        ++m_composed;
        FreeDisplayCache();
        Refresh(false);
    }
}

void CEdfView::OnProcessError(const ProcessError& error) { StopOnFailure(error.code == 2); }

void CEdfView::OnDisplayChanged(const EdfDisplayChanged&)
{
    m_insetPercent = EdfInsetPercent(ProfileInt(L"EDF", L"Size", 3));
    Refresh(false);
}

void CEdfView::DrawExtra(wxDC& dc, const RECT&)
{
    if (!m_running || !m_source) return;
    const RECT inset = InsetRectOf(m_insetPos);
    // A window too small for an inset (as while it is laid out) draws none.
    if (inset.right <= inset.left || inset.bottom <= inset.top) return;
    const wxPoint origin = dc.GetDeviceOrigin();
    dc.SetDeviceOrigin(0, 0);
    strovid_draw_gdi(m_source->SessionHandle(), dc, &inset, W, H);
    if (m_dragging && m_dragTarget != 0) {
        const RECT r = InsetRectOf(m_dragTarget);
        dc.SetPen(wxPen(wxColour(255, 0, 0), 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    dc.SetDeviceOrigin(origin.x, origin.y);
}

void CEdfView::ShowInsetCursor(int id)
{
    m_insetCursor = id;
    SetCursor(wxCursor(id == kDragCursor ? wxCURSOR_SIZING : wxCURSOR_HAND));
}

bool CEdfView::InsetButtonDown(POINT point)
{
    if (!m_running || !Inside(InsetRectOf(m_insetPos), point)) return false;
    if (!HasCapture()) CaptureMouse();
    ShowInsetCursor(kDragCursor);
    m_dragging = true;
    m_dragTarget = m_insetPos;
    Refresh(false);
    return true;
}

bool CEdfView::InsetMouseMove(POINT point)
{
    if (!m_dragging) {
        if (m_running && Inside(InsetRectOf(m_insetPos), point)) {
            ShowInsetCursor(kInsetCursor);
            return true;
        }
        if (m_insetCursor) {
            m_insetCursor = 0;
            SetCursor(wxNullCursor);
        }
        return false;
    }
    int target = m_insetPos;
    for (int corner = 1; corner <= 4; ++corner)
        if (Inside(InsetRectOf(corner), point)) {
            target = corner;
            break;
        }
    if (target != m_dragTarget) {
        m_dragTarget = target;
        Refresh(false);
    }
    return true;
}

void CEdfView::EndDrag()
{
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
    ShowInsetCursor(kInsetCursor);
}

bool CEdfView::InsetButtonUp()
{
    if (!m_dragging) return false;
    EndDrag();
    m_insetPos = m_dragTarget ? m_dragTarget : m_insetPos;
    m_dragTarget = 0;
    Refresh(false);
    return true;
}

bool CEdfView::InsetKeyDown()
{
    if (!m_dragging) return false;
    // Any key cancels: the inset stays where it was.
    EndDrag();
    m_dragTarget = 0;
    Refresh(false);
    return true;
}

void CEdfView::StopLiveEdf(bool keep)
{
    const bool was = m_running.exchange(false);
    DetachSource();
    if (!was) return;
    if (m_dragging) {
        EndDrag();
        m_dragTarget = 0;
    }
    m_processor->Stop();
    // The stream has ended and returned once no callback ran; one counted before its test
    // has left too before anything it touches may go.
    WaitForCallbacks();
    // A result the processor finished just before the stop has not been copied yet.
    if (keep) CopyResult();
    FreeDisplayCache();
    Refresh();
    SetCameraState(false, kLiveEdfBit);
    // The title drops its note on how to stop (not while the window goes).
    if (keep) UpdateTitle();
    if (keep) TheViewImageHost->RefreshThumbnail(this);
    AnnounceStillFrameIfActive();
    WriteProfileInt(L"EDF", L"Pos", m_insetPos);
}

// ---- the frame ---------------------------------------------------------------------------------

CEdfFrame::CEdfFrame(CScopeFrame* source, int width, int height) : CLiveComposeFrame(ViewModeEdf, StatusModeEdf)
{
    delete m_view;
    m_view = new CEdfView(this, source, width, height);
}

CEdfFrame::~CEdfFrame()
{
    if (CurrentEdfFrame == this) CurrentEdfFrame = nullptr;
}

CEdfFrame* CEdfFrame::Current() { return CurrentEdfFrame; }

CEdfFrame* OpenLiveEdfFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source)
{
    return OpenLiveEdfFrame(parent, source, LiveFrameWidth(), LiveFrameHeight());
}

CEdfFrame* OpenLiveEdfFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height)
{
    if (!parent || !source || width <= 0 || height <= 0) return nullptr;
    auto* frame = new CEdfFrame(source, width, height);
    if (!CLiveComposeFrame::CreateLive(frame, parent)) return nullptr;
    CurrentEdfFrame = frame;
    frame->EdfView()->OnInitialUpdate();
    return frame;
}

bool LiveEdfRunning() { return CurrentEdfFrame && CurrentEdfFrame->EdfView()->Running(); }

void StopCurrentLiveEdf()
{
    if (CurrentEdfFrame) CurrentEdfFrame->EdfView()->StopLiveEdf(true);
}
