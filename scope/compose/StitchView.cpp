/*
 * Grows a panorama from live camera frames and shows it while it grows. Captured frames go
 * straight to the processor, whose notifications only post messages or set the display state; the
 * message handlers then update the record, the canvas size and the scroll position. While this
 * runs, the view's image is a header without pixels, so painting renders the part in sight into a
 * cache and draws the live picture over it. The window must exist before OnInitialUpdate starts
 * the stream. Stopping ends the stream and the processor before the panorama is copied out, and
 * releases the processor only after the last callback has left.
 */
#include "compose/StitchView.h"

#include <wx/aui/tabmdi.h>
#include <wx/dc.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "livestitch/VqProcessor.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

win::HostRef<StitchViewHost> TheStitchViewHost("StitchViewHost");

namespace {

constexpr std::uint32_t kLiveStitchBit = 1024;

// Set by the latest window opened and kept after its stitching has stopped, so callers also have
// to ask whether it is running.
CStitchFrame* CurrentFrame = nullptr;
unsigned StitchCounter = 0;

int FollowMode() { return TheStitchViewHost->FollowMode(); }

// States outside 0 to 3 fall back to icon 0, so a track state of 4 shows icon 0.
void SetIcon(int state) { TheStitchViewHost->ShowTrackingIcon(state >= 0 && state <= 3 ? state : 0); }

} // namespace

wxBEGIN_EVENT_TABLE(CStitchView, CLiveComposeView) EVT_MESSAGE(StitchFrame, CStitchView::OnComposeFrame)
    EVT_MESSAGE(StitchFailed, CStitchView::OnStitchFailed) EVT_MESSAGE(ViewCurrent, CStitchView::OnFollow)
        wxEND_EVENT_TABLE()

            CStitchView::CStitchView(CScopeFrame* frame, CScopeFrame* source, int width, int height)
    : CLiveComposeView(frame, ViewModeStitch, source), W(width), H(height), m_followX(2 * width), m_followY(2 * height)
{
    // The canvas starts at four frames by four, with the first record placing the frame at (2W,
    // 2H) to leave room on each side. Frames of 640 x 480 start on a 2560 x 1920 canvas at (1280,
    // 960).
    m_processor = std::make_unique<CVqProcessor>(W, H, 4 * W, 4 * H, this, &CStitchView::ResultNotification,
                                                 &CStitchView::StateNotification);
    SetCameraState(true, kLiveStitchBit);
    m_record.frameX = 2 * W;
    m_record.frameY = 2 * H;
    // A negative score keeps DrawExtra from writing a percentage before the first result.
    m_record.percent = -1.0f;

    // Only a header is allocated, enough to give the view its size and scroll range. If that fails
    // the pointer stays null, and OnInitialUpdate reports it once messages can be posted.
    m_canvasHeader = static_cast<PackedDib>(std::calloc(1, sizeof(BITMAPINFOHEADER)));
    if (m_canvasHeader) {
        m_canvasHeader->biSize = sizeof(BITMAPINFOHEADER);
        m_canvasHeader->biPlanes = 1;
        m_canvasHeader->biBitCount = 24;
        m_canvasHeader->biWidth = 4 * W;
        m_canvasHeader->biHeight = 4 * H;
        m_canvasHeader->biSizeImage = static_cast<DWORD>(DibImageSize(m_canvasHeader));
    }
}

CStitchView::~CStitchView()
{
    // The window's destruction: the stream and the processor end before the view goes.
    StopLiveStitch(false);
    FreeCache();
}

bool CStitchView::HasImage() const { return !m_running && Document().Image() != nullptr && !CanvasOnly(); }

bool CStitchView::CanEditImage() const { return !m_running && !CanvasOnly() && CScopeView::CanEditImage(); }

// The buffered paint asks CanShowImage; the direct one would draw the image as it is.
bool CStitchView::NeedsBufferedPaint() const { return m_running || CanvasOnly() || CScopeView::NeedsBufferedPaint(); }

int CStitchView::CanvasWidth() const { return m_canvasHeader ? m_canvasHeader->biWidth : 4 * W; }

int CStitchView::CanvasHeight() const { return m_canvasHeader ? m_canvasHeader->biHeight : 4 * H; }

// Without a header or a source the failure is posted and nothing starts. Otherwise the header
// becomes the image first, then the processor starts, and only then the feed, so the first
// captured frame finds a processor at work.
void CStitchView::OnInitialUpdate()
{
    SetNumberedTitle("ids_stitch", StitchCounter, "ids_livestitchstop");
    // The zoom is worked out for an area of two frames by two, not for the whole starting canvas.
    const auto [num, den] = ComputeInitialZoom(this, 2 * W, 2 * H, true, true);
    SetZoom(num, den);
    if (!m_canvasHeader || !m_source) {
        ui::Post(this, StitchFailed{2});
        return;
    }
    SetImage(m_canvasHeader, nullptr, -1);
    // A view takes a resolution only once it holds a picture; the result keeps it.
    TakeCalibrationResolution(L"Stitch");
    m_processor->Start();
    StartFeed(&CStitchView::CaptureCallback);
    ui::Post(this, ViewCurrent{});
}

void CStitchView::CaptureCallback(void* context, const void* pixels, int width, int height)
{
    auto* view = static_cast<CStitchView*>(context);
    // The entry counts this call in before Open is asked and has to live until PushFrame returns:
    // StopLiveStitch waits for these entries before it destroys the processor.
    const CaptureEntry entry(*view);
    if (entry.Open()) view->m_processor->PushFrame(pixels, width, height);
}

// Called on the processor's thread, so it touches no window state: it packs the numbers into a
// record and posts it. The canvas pointer is not kept; painting fetches the pixels from the blend
// later. A score of 0.5 is stored as 50 percent.
void CStitchView::ResultNotification(void* user, const std::uint8_t*, std::size_t, int canvasWidth, int canvasHeight,
                                     int, int, int pixelType, int x, int y, int state, float score, bool changed,
                                     bool grown)
{
    auto* view = static_cast<CStitchView*>(user);
    if (!view->m_running) return;
    const StitchFrameRecord record{canvasWidth, canvasHeight, pixelType, x, y, state, score * 100.0f, changed, grown};
    try {
        ui::Post(view, StitchFrame{record});
    } catch (const std::bad_alloc&) {
        ui::Post(view, StitchFailed{2}); // nothing fits in memory any more: it ends here
    }
}

void CStitchView::StateNotification(void* user, int code)
{
    auto* view = static_cast<CStitchView*>(user);
    if (!view->m_running) return;
    // Codes 1, 2 and 4 end the stitching by way of OnStitchFailed. Any other code is kept as the
    // display state, which is atomic because painting reads it; 3 makes DrawExtra write the
    // expansion note.
    if (code == 1 || code == 2 || code == 4) {
        ui::Post(view, StitchFailed{code});
        return;
    }
    view->m_displayState = code;
    view->RequestRepaint();
}

void CStitchView::OnComposeFrame(const StitchFrame& frame)
{
    // Records posted before a stop can still arrive after it, when the canvas header is already
    // gone.
    if (!m_running) return;
    m_record = frame.record;
    ++m_composed;
    // A grown canvas changes the header's size, so the view is given the header again and the
    // cache is dropped. A canvas that only changed keeps its size and just needs a new rendering.
    if (m_record.canvasGrown) {
        m_canvasHeader->biWidth = m_record.canvasWidth;
        m_canvasHeader->biHeight = m_record.canvasHeight;
        m_canvasHeader->biSizeImage = static_cast<DWORD>(DibImageSize(m_canvasHeader));
        SetImage(m_canvasHeader, nullptr, -1);
        FreeCache();
        m_cacheDirty = true;
    } else if (m_record.canvasChanged) {
        Document().SetModified(true);
        m_cacheDirty = true;
    }
    // When centring, moves of up to 16 canvas pixels from the last followed position are ignored
    // so that the view does not tremble: from 1000, a frame at 1016 stays put and one at 1017
    // scrolls. In the other mode each move is checked, and FollowLiveFrame scrolls only if the
    // frame has left the window.
    const int t = FollowMode() == 1 ? 16 : 0;
    if (m_record.canvasGrown || std::abs(m_record.frameX - m_followX) > t || std::abs(m_record.frameY - m_followY) > t)
        FollowLiveFrame();
    UpdateStatusBar();
    Refresh(false);
}

void CStitchView::OnStitchFailed(const StitchFailed& failure) { StopOnFailure(failure.code == 2 || failure.code == 4); }

void CStitchView::OnFollow(const ViewCurrent&) { FollowLiveFrame(); }

void CStitchView::FollowLiveFrame()
{
    if (!m_accepting || !m_capturing || !m_running) return;
    const int num = ZoomNumerator(), den = ZoomDenominator();
    const POINT s = ScrollPosition();
    const wxSize client = GetClientSize();
    const int fw = MulDiv(W, num, den), fh = MulDiv(H, num, den);
    const bool centred = FollowMode() == 1;
    // Gives the new scroll position on one axis, in zoomed pixels. A canvas that fits the window
    // needs none, and a window smaller than the frame keeps its position. Otherwise the frame is
    // centred if the mode asks for it or part of it is out of sight: with a window of 800, a frame
    // of 640 and a position of 1280, the result is 1280 - (800 - 640) / 2 = 1200.
    auto axis = [&](int clientSize, int frameSize, int canvasSize, int framePos, int scroll) {
        if (clientSize >= MulDiv(canvasSize, num, den)) return 0;
        if (clientSize < frameSize) return static_cast<int>(scroll);
        const int f = MulDiv(framePos, num, den);
        if (centred || f < scroll || clientSize + scroll < f + frameSize) return f - (clientSize - frameSize) / 2;
        return static_cast<int>(scroll);
    };
    const int x = std::max(0, axis(client.x, fw, CanvasWidth(), m_record.frameX, s.x));
    // The record counts rows from the bottom while scrolling counts from the top. A canvas 1920
    // high with a 480 high frame at 960 gives 1920 - 960 - 480 - 1 = 479. DrawExtra uses the same
    // formula, and the two must stay alike.
    const int y = std::max(0, axis(client.y, fh, CanvasHeight(), CanvasHeight() - m_record.frameY - H - 1, s.y));
    if (x != s.x || y != s.y) {
        // The follow point moves only with an actual scroll, so small drifts add up against it
        // until they pass the threshold in OnComposeFrame.
        m_followX = m_record.frameX;
        m_followY = m_record.frameY;
        ScrollToPosition(POINT{x, y});
        OnScrolled();
    }
}

RECT CStitchView::VisibleCanvasRect() const
{
    const int num = ZoomNumerator(), den = ZoomDenominator();
    const POINT s = ScrollPosition();
    const wxSize client = GetClientSize();
    // Scroll positions are in zoomed pixels and are scaled back to canvas pixels. At zoom 1/2 with
    // a window of 800 and a canvas of 2560, scroll 300 shows 600 to 2200. Scroll 500 would reach
    // 2600, so the range is moved back to 960 to 2560.
    auto axis = [&](int clientSize, int canvasSize, int scroll, LONG& lo, LONG& hi) {
        if (clientSize < MulDiv(canvasSize, num, den)) {
            lo = MulDiv(scroll, den, num);
            hi = lo + MulDiv(clientSize, den, num);
            if (hi > canvasSize) {
                lo = std::max(0, canvasSize - MulDiv(clientSize, den, num));
                hi = canvasSize;
            }
        } else {
            lo = 0;
            hi = canvasSize;
        }
    };
    RECT r{};
    axis(client.x, CanvasWidth(), s.x, r.left, r.right);
    axis(client.y, CanvasHeight(), s.y, r.top, r.bottom);
    return r;
}

void CStitchView::OnContentChanged()
{
    m_cacheDirty = true;
    Refresh(false);
}

void CStitchView::OnScrolled()
{
    CScopeView::OnScrolled();
    const RECT v = VisibleCanvasRect();
    auto inside = [this](LONG x, LONG y) {
        return x >= m_cacheRect.left && x < m_cacheRect.right && y >= m_cacheRect.top && y < m_cacheRect.bottom;
    };
    // The cache reaches beyond the part in sight, so short scrolls can reuse it. Its right and
    // bottom borders are exclusive: a corner lying on them already makes it stale.
    if (!inside(v.left, v.top) || !inside(v.right, v.bottom)) m_cacheDirty = true;
}

void CStitchView::FreeCache()
{
    std::free(m_cache);
    m_cache = nullptr;
}

void CStitchView::PrepareDisplayCache()
{
    if (!m_processor) return;
    const int num = ZoomNumerator(), den = ZoomDenominator();
    if (m_cacheDirty) {
        const RECT v = VisibleCanvasRect();
        // Half a frame is added on each side and clipped to the canvas; this is the margin
        // OnScrolled draws on. The area stays fixed until the cache is stale again.
        m_cacheRect =
            RECT{std::max<LONG>(0, v.left - W / 2), std::max<LONG>(0, v.top - H / 2),
                 std::min<LONG>(CanvasWidth(), v.right + W / 2), std::min<LONG>(CanvasHeight(), v.bottom + H / 2)};
    }
    // The scaled edges are subtracted instead of scaling the width, so the bitmap ends exactly
    // where the scaled right edge falls. At zoom 1/3, the edges 100 and 200 land on 33 and 67, a
    // width of 34, where scaling the width of 100 would give 33.
    const int sw = MulDiv(m_cacheRect.right, num, den) - MulDiv(m_cacheRect.left, num, den);
    const int sh = MulDiv(m_cacheRect.bottom, num, den) - MulDiv(m_cacheRect.top, num, den);
    if (sw <= 0 || sh <= 0) return;
    // A new zoom or area changes the size and forces a new bitmap, which has no picture yet and is
    // therefore marked stale.
    if (m_cache && (m_cache->biWidth != sw || m_cache->biHeight != sh)) FreeCache();
    if (!m_cache) {
        m_cache = DibAllocate(sw, sh, 24);
        m_cacheDirty = true;
        if (!m_cache) {
            ui::Post(this, StitchFailed{2});
            return;
        }
    }
    if (m_cacheDirty) {
        m_cacheDirty = false;
        // Canvas rows run bottom-up: the area's bottom edge counted from the canvas's bottom row.
        if (!m_processor->Blend().RenderCanvas(
                DibPixels(m_cache), sw, sh, m_cacheRect.left, CanvasHeight() - m_cacheRect.bottom,
                m_cacheRect.right - m_cacheRect.left, m_cacheRect.bottom - m_cacheRect.top))
            m_cacheDirty = true; // growing: rendered at the next paint
    }
}

void CStitchView::DrawExtra(wxDC& dc, const RECT& paint)
{
    if (!m_running || !m_source) return;
    const int num = ZoomNumerator(), den = ZoomDenominator();
    // The DC's origin is the painted rectangle's top-left corner; canvas positions are
    // scroll positions.
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    // These offsets turn a zoomed canvas position into a device one. With the image and the
    // painted rectangle both starting at 0 and a scroll of 1200, a frame at 1280 is drawn at 80.
    const int ox = image.left - s.x - paint.left, oy = image.top - s.y - paint.top;

    PrepareDisplayCache();
    if (m_cache) {
        const RECT target{MulDiv(m_cacheRect.left, num, den) + ox, MulDiv(m_cacheRect.top, num, den) + oy,
                          MulDiv(m_cacheRect.left, num, den) + ox + m_cache->biWidth,
                          MulDiv(m_cacheRect.top, num, den) + oy + m_cache->biHeight};
        DrawPackedDib(m_cache, dc, target, RECT{0, 0, m_cache->biWidth, m_cache->biHeight});
    }

    const int fw = MulDiv(W, num, den), fh = MulDiv(H, num, den);
    RECT live;
    live.left = MulDiv(m_record.frameX, num, den) + ox;
    live.top = MulDiv(CanvasHeight() - m_record.frameY - H - 1, num, den) + oy;
    live.right = live.left + fw;
    live.bottom = live.top + fh;
    // The live picture goes over the cached canvas, so the order of the two draws matters.
    strovid_draw_gdi(m_source->SessionHandle(), dc, &live, W, H);

    wxColour colour;
    // The outline's colour also serves the percentage. A state outside 1 to 4 ends the drawing
    // here, without outline or texts.
    switch (m_record.trackState) {
    case 1:
        colour = wxColour(0, 255, 0);
        break;
    case 2:
    case 4:
        colour = wxColour(255, 255, 0);
        break;
    case 3:
        colour = wxColour(255, 0, 0);
        break;
    default:
        return;
    }
    // Two pixels at 96 dpi, so three at 144, and never less than one. The rectangle is enlarged by
    // this width to sit around the live picture.
    const int penWidth = std::max(1, MulDiv(2, ScreenDpiX, 96));
    dc.SetPen(wxPen(colour, penWidth));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(live.left - penWidth / 2, live.top - penWidth / 2, fw + penWidth, fh + penWidth);

    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetBackgroundMode(wxTRANSPARENT);
    const int lineHeight = dc.GetCharHeight();
    if (m_record.percent > 0) {
        wchar_t text[160];
        std::swprintf(text, 160, L"%ls: %.1f%%", lingrel_string("ids_srp"), m_record.percent);
        dc.SetTextForeground(colour);
        dc.DrawText(wxString(text), live.left, live.top - lineHeight);
    }
    if (m_displayState == 3) {
        dc.SetTextForeground(wxColour(255, 0, 0));
        // Placed two lines up to leave the line just above the frame to the percentage.
        dc.DrawText(wxString(lingrel_string("ids_stitchexpand")), live.left, live.top - 2 * lineHeight);
    }
}

void CStitchView::UpdateStatusBar()
{
    // The icon is set even when stitching has stopped; the panes are filled only while it runs.
    SetIcon(m_record.trackState);
    if (!m_running) return;
    wchar_t text[160];
    std::swprintf(text, 160, L"%d %ls %d", CanvasWidth(), lingrel_string("ids_mul"), CanvasHeight());
    TheAppHost->SetPaneText(154, text);
    std::swprintf(text, 160, L"%ls: %d%%", lingrel_string("ids_zoom"), MulDiv(ZoomNumerator(), 100, ZoomDenominator()));
    TheAppHost->SetPaneText(152, text);
}

void CStitchView::StopLiveStitch(bool keep)
{
    // The exchange lets just one call do the work below; a later one, such as the destructor's
    // after a user's stop, returns once the source is detached. Clearing the flag also makes the
    // notifications and queued frame messages return early.
    const bool was = m_running.exchange(false);
    DetachSource();
    if (!was) return;
    // Has to come before the canvas and mask are read for the result.
    m_processor->Stop();

    PackedDib result = nullptr;
    if (keep) {
        CVqBlend& blend = m_processor->Blend();
        const cv::Rect r = blend.ResultRect(ProfileInt(L"Stitch", L"AutoCrop", 1) != 0);
        if (r.width > 0 && r.height > 0) result = DibAllocate(r.width, r.height, 24);
        if (result) {
            // The canvas shows a checkerboard where no frame went; the picture keeps black there.
            const cv::Mat& canvas = blend.Canvas();
            const cv::Mat& mask = blend.Mask();
            // A mask of another size cannot be matched to the canvas, so the canvas pixels are
            // then kept as they are.
            const bool masked = mask.rows == canvas.rows && mask.cols == canvas.cols;
            for (int row = 0; row < r.height; ++row) {
                std::uint8_t* out = DibStoredRow(result, row);
                // Canvas and bitmap both store their rows bottom-up, so rows are copied without
                // flipping. At three bytes a pixel, a crop starting at x = 10 skips 30 bytes.
                std::memcpy(out, canvas.ptr<std::uint8_t>(r.y + row) + 3 * r.x, static_cast<std::size_t>(r.width) * 3);
                if (!masked) continue;
                const std::uint8_t* covered = mask.ptr<std::uint8_t>(r.y + row) + r.x;
                for (int x = 0; x < r.width; ++x)
                    if (!covered[x]) std::memset(out + 3 * x, 0, 3);
            }
        }
    }
    // The stream has ended; a callback that was inside has left (counted first, so none is
    // missed), and only then does the processor go.
    WaitForCallbacks();
    m_processor.reset();

    FreeCache();
    m_record.trackState = 0;
    m_record.percent = -1.0f;
    SetIcon(0);
    Refresh();
    SetCameraState(false, kLiveStitchBit);
    // The title drops its note on how to stop (not while the window goes).
    if (keep) UpdateTitle();

    if (result) {
        // Pixels per metre of the capture resolution set in the preferences (0 stays 0).
        const long long dpi =
            std::clamp<long long>(static_cast<int>(ProfileInt(L"Settings", L"CaptureDPI", 0)), 0, 2147483647LL);
        // An inch is 0.0254 m, so 300 dpi becomes 11811 pixels per metre.
        const LONG ppm = static_cast<LONG>(std::llround(static_cast<double>(dpi) / 0.0254));
        result->biXPelsPerMeter = ppm;
        result->biYPelsPerMeter = ppm;
        m_canvasHeader = nullptr; // freed by SetImage
        SetImage(result, nullptr, 0);
        TheViewImageHost->RefreshThumbnail(this);
    } else {
        // Nothing kept: the canvas header holds no pixels and is no image.
        if (Document().Image() == m_canvasHeader)
            Document().ReplaceImage(nullptr);
        else
            std::free(m_canvasHeader);
        m_canvasHeader = nullptr;
        Refresh();
    }

    AnnounceStillFrameIfActive();
}

// ---- the frame ---------------------------------------------------------------------------------

CStitchFrame::CStitchFrame(CScopeFrame* source, int width, int height)
    : CLiveComposeFrame(ViewModeStitch, StatusModeStitch)
{
    // Any view left by the base constructor is replaced, because StitchView() casts m_view without
    // checking its type.
    delete m_view;
    m_view = new CStitchView(this, source, width, height);
}

CStitchFrame::~CStitchFrame()
{
    // A newer window may have taken the place already, and its entry must survive this one's end.
    if (CurrentFrame == this) CurrentFrame = nullptr;
}

CStitchFrame* CStitchFrame::Current() { return CurrentFrame; }

void CStitchFrame::OnStitchActivate(wxActivateEvent& event)
{
    event.Skip();
    // The panes are shared with other windows, so they are refilled when this one becomes active.
    if (event.GetActive() && StitchView()->Running()) StitchView()->UpdateStatusBar();
}

CStitchFrame* OpenLiveStitchFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source)
{
    return OpenLiveStitchFrame(parent, source, LiveFrameWidth(), LiveFrameHeight());
}

// The window is created before OnInitialUpdate, which needs its client area and posts messages to
// it. Sizes of zero or less are refused, since the canvas and the cache margins are derived from
// them.
CStitchFrame* OpenLiveStitchFrame(wxAuiMDIParentFrame* parent, CScopeFrame* source, int width, int height)
{
    if (!parent || !source || width <= 0 || height <= 0) return nullptr;
    auto* frame = new CStitchFrame(source, width, height);
    if (!CLiveComposeFrame::CreateLive(frame, parent)) return nullptr;
    frame->Bind(wxEVT_ACTIVATE, &CStitchFrame::OnStitchActivate, frame);
    CurrentFrame = frame;
    frame->StitchView()->OnInitialUpdate();
    return frame;
}

bool LiveStitchRunning() { return CurrentFrame && CurrentFrame->StitchView()->Running(); }

void StopCurrentLiveStitch()
{
    // Stops with the panorama kept as the window's image; without a stitching window it does
    // nothing.
    if (CurrentFrame) CurrentFrame->StitchView()->StopLiveStitch(true);
}
