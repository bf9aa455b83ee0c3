/*
 * Shows one picture, still or live, on a scrolling canvas and keeps its zoom, scroll position,
 * selection and overlays in step. A paint either draws the picture straight onto the window or,
 * when something lies over it, composes both in a bitmap first. The geometry rests on
 * GetImageRect, which works in scrolled coordinates, so code that needs client coordinates
 * subtracts ScrollPosition. Document changes arrive in DocumentChanged, which drops the zoomed
 * copy and has UpdateLayout set the virtual size and move the origin held by layers and rulers.
 * Selection edges are kept in image pixels and are scaled when drawn.
 */
#include "view/ScopeView.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureSettings.h"
#include "measure/Shape.h"
#include "measure/ShapePainter.h"
#include "measure/Tool.h"
#include "quennet/Quennet.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ViewCommands.h"
#include "view/ViewDocumentServices.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/Heap.h"
#include "win/Profile.h"

int ProcessSaveAnswer = 0;
// A negative value turns the cross feedback off: PaintTo draws the cross and OnScrolled repaints
// for it from 0 upwards.
int CrossGap = -1;

// Must stay in ascending order: ZoomIn takes the first larger step from the front, ZoomOut the
// first smaller one from index 29 down. The ends, 1/20 and 16/1, are the limits SetZoom enforces.
const ZoomStep ZoomStepTable[30] = {{1, 20}, {1, 10}, {1, 8},  {1, 5},  {1, 4},  {3, 10}, {1, 3},  {4, 10},
                                    {1, 2},  {6, 10}, {2, 3},  {7, 10}, {3, 4},  {4, 5},  {9, 10}, {1, 1},
                                    {3, 2},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 1},  {8, 1},
                                    {10, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}};

namespace {
// Inverted rectangles count as empty too, which Intersect and the band drawing below rely on.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
// Rectangles that don't meet give inverted edges, which become all zeros. For example, columns 0
// to 10 and 20 to 30 give left 20 and right 10, so the result is 0, 0, 0, 0.
RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}
wxRect ToWx(const RECT& r) { return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

win::Profile& HostProfile() { return TheAppHost->Profile(); }
} // namespace

// Plain pointers, not owned: the constructor adds a view that isn't live and the destructor takes
// it out, so an entry stays valid as long as it is listed.
std::vector<CScopeView*>& OpenStillViews()
{
    static std::vector<CScopeView*> views;
    return views;
}

// One value shared by the views, 0 until something writes through the reference. The constructor
// starts a view's toolbox with it.
int& CViewTools::RememberedToolState()
{
    static int state = 0;
    return state;
}

void CScopeView::RepaintAll() { Refresh(true); }

void CScopeView::RepaintArea(const RECT& client)
{
    RefreshRect(wxRect(client.left, client.top, client.right - client.left, client.bottom - client.top), true);
}

RECT CScopeView::DrawnBox(const Shape& shape) { return MeasurePaintedBox(shape); }

void CScopeView::LayersChanged() { m_doc.LayersChanged(); }

// clang-format off
wxBEGIN_EVENT_TABLE(CScopeView, wxScrolledCanvas)
    EVT_PAINT(CScopeView::OnPaint)
    EVT_SIZE(CScopeView::OnSizeEvent)
    EVT_SCROLLWIN(CScopeView::OnScrollWinEvent)
    EVT_MESSAGE(ViewOpen, CScopeView::OnViewOpen)
    EVT_MESSAGE(NewFrame, CScopeView::OnNewFrame)
    EVT_MESSAGE(CameraEvent, CScopeView::OnCameraEvent)
    EVT_MESSAGE(CaptureState, CScopeView::OnCaptureState)
    EVT_MESSAGE(LiveLayout, CScopeView::OnLiveLayout)
    EVT_MESSAGE(ViewCurrent, CScopeView::OnViewCurrent)
    EVT_WMU(WMU_NEW_FRAME, CScopeView::FromCaptureLayerFrame)
    EVT_WMU(WMU_CAMERA_EVENT, CScopeView::FromCaptureLayerEvent)
    EVT_WMU(WMU_CAPTURE_STATE, CScopeView::FromCaptureLayerState)
    EVT_WMU(WMU_LIVE_LAYOUT, CScopeView::FromCaptureLayerLayout)
    EVT_MENU(wxID_ANY, CScopeView::OnCommand)
    EVT_UPDATE_UI(wxID_ANY, CScopeView::OnUpdateCommand)
wxEND_EVENT_TABLE()
    // clang-format on

    CScopeView::CScopeView(CScopeFrame* frame, int mode)
    : ui::MessageTarget(this), m_mode(mode), m_frame(frame), m_doc(mode, *this, ViewDocumentServices(), *this)
{
    // Paired with the Remove at the start of the destructor; DocumentChanged is called through
    // this registration.
    m_doc.Changes().Add(*this);
    m_toolbox.SetToolState(CViewTools::RememberedToolState());
    if (!IsLiveMode(mode)) {
        auto& views = OpenStillViews();
        if (std::find(views.begin(), views.end(), this) == views.end()) views.push_back(this);
    } else if (m_toolbox.ToolState() == 6) {
        // A live view doesn't start in tool state 6; a remembered 6 falls back to 0.
        m_toolbox.SetToolState(0);
    }
}

bool CScopeView::Create(wxWindow* parent, wxWindowID id)
{
    // With this style the system doesn't erase the background before a paint, so PaintTo has to
    // cover the client itself: EraseAround fills the surroundings and OnDraw the picture.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxScrolledCanvas::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                                  wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // Scroll units are pixels; we draw ourselves at the scroll offset.
    SetScrollRate(1, 1);
    EnableScrolling(true, true);
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_DEFAULT);
    DisableKeyboardScrolling();
    if (IsLiveMode(m_mode)) BindLiveCommands();
    BindInteraction();
    m_grids.LoadLines();
    // MoveOrigin and EnsureLabelLayout skip a layer set without a selection object, so one is made
    // here unless the set already has it. The redraw flag asks for a full label layout at the next
    // chance.
    if (!AstronomyMode && !m_doc.Layers().selection) {
        m_doc.Layers().selection = new CShapeSelection(&m_doc.Layers());
        m_doc.Layers().redraw = 1;
    }
    return true;
}

CScopeView::~CScopeView()
{
    // Leaves the listeners first, so a change reported while the content is reset below can't
    // reach a view that is half torn down.
    m_doc.Changes().Remove(*this);
    if (ViewOwnedDialog* calibration = m_calibration.Dialog()) {
        calibration->Destroy();
        m_calibration.SetDialog(nullptr);
    }
    m_counting.CloseCountDialogs(true);
    IpexCountFree(m_counting.CountState().engine);
    // Cleared because a non-null engine means a count is running: CanEditImage and SetResolution
    // refuse to work while it is set.
    m_counting.CountState().engine = nullptr;
    ResetContent();
    if (!IsLiveMode(m_mode)) {
        auto& views = OpenStillViews();
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
        TheViewImageHost->RefreshThumbnail(nullptr);
    }
    // A negative coordinate leaves the stored pair as it was, so closing a view without a placed
    // centre keeps the last saved one.
    if (m_mode == ViewModeLive && AstronomyMode && m_marks.ReticuleCentre().x >= 0 && m_marks.ReticuleCentre().y >= 0) {
        win::Profile& p = HostProfile();
        p.WriteProfileInt(L"Settings", L"ptxDrawCrossCircle", m_marks.ReticuleCentre().x);
        p.WriteProfileInt(L"Settings", L"ptyDrawCrossCircle", m_marks.ReticuleCentre().y);
    }
    // The layer set is part of this view's document and dies with it, so the global pointer must
    // not outlive it.
    if (ActiveLayerSet == &m_doc.Layers()) ActiveLayerSet = nullptr;
}

bool CScopeView::HasContent() const
{
    if (IsLiveMode(m_mode)) return LiveSession() != nullptr;
    // A running live composition holds no still image yet, but its canvas or its running
    // result is painted.
    if (m_mode == ViewModeStitch || m_mode == ViewModeEdf) return m_doc.Image() != nullptr;
    return HasImage();
}

// A count engine locks the picture until it is freed, and SER views are never editable.
bool CScopeView::CanEditImage() const
{
    return m_doc.Image() && m_mode != ViewModeSer && !m_counting.CountState().engine;
}

// Stricter than CanEditImage: a picture of high bit depth can be edited but not processed.
bool CScopeView::CanProcessImage() const
{
    return CanEditImage() && !(m_doc.Image() && IsHighBitDepthDib(m_doc.Image()));
}

// Reports no inset, with which EraseAround fills its bands whole and PaintBuffered copies the
// bitmap in one piece. A non-empty rectangle needs a code for its corner: 2 bottom right, 3 top
// left, 4 top right, anything else bottom left.
int CScopeView::GetInsetRect(RECT& rect) const
{
    rect = RECT{0, 0, 0, 0};
    return 0;
}

void CScopeView::ResetContent()
{
    m_doc.ResetContent();
    m_selection.Reset();
    // The zoomed copy belongs to the view, not to the document, so it has to be freed here as
    // well.
    std::free(m_displayCache);
    m_displayCache = nullptr;
    m_counting.FreeBackupImage();
}

// Hands the image to the document and starts a new history with it, unless kind is -1, which
// leaves the history alone. Kind UndoStepImage opens the history with a picture step, other kinds
// with a cut line step that carries the text.
void CScopeView::SetImage(PackedDib image, const wchar_t* text, int kind)
{
    // Lives to the end of the method, so it spans the replacement, the new history and the
    // modified flag.
    DocumentNotifier::Batch batch(m_doc.Changes());
    m_doc.ReplaceImage(image);
    if (m_doc.Image() && kind != -1) {
        if (kind == UndoStepImage)
            m_doc.StartHistory(std::make_unique<PictureStep>(lingrel_string("ids_open"), nullptr, m_doc.CropOrigin()));
        else
            m_doc.StartHistory(std::make_unique<CutLineStep>(text ? text : L"", 0, m_counting));
        SetActiveDocument(&m_doc);
    }
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    if (m_mode == ViewModeImage || m_mode == ViewModeStitch || m_mode == ViewModeEdf) m_doc.SetModified(true);
}

// A changed picture is laid out with both flags, which covers a calibration change in the same
// call; hence the else. After ChangeClosed nothing is touched.
void CScopeView::DocumentChanged(CImageDocument&, unsigned changes)
{
    if (changes & ChangeClosed) return;
    if (changes & ChangePicture) {
        FreeDisplayCache();
        // Lays the picture out again (its size may have changed) and repaints it.
        UpdateLayout(1 | 2);
        if (m_doc.Image() && !m_doc.Previewing()) TheViewImageHost->RefreshProfileForView(this);
    } else if (changes & ChangeCalibration) {
        UpdateLayout(2);
    }
    if (changes & (ChangeName | ChangeMarks)) UpdateTitle();
}

void CScopeView::InitNewImage(PackedDib image, std::uint8_t* layerBlob, int zoomDenominator, int zoomNumerator,
                              wxWindow*, const ImageInfo* captureInfo, int creator, double resolution)
{
    m_doc.NameUntitled();
    UpdateTitle();
    m_doc.SetCreator(creator);
    if (captureInfo) {
        // The capture record overwrites the whole info, but the document's own resolution is put
        // back; only a positive resolution argument replaces it. With 0 in the document, 2.5 in
        // the record and 4.0 as the argument the result is 4.0, and with 0 as the argument it
        // stays 0.
        const double keep = m_doc.Info().resolution;
        m_doc.Info() = *captureInfo;
        // The copied pointer still refers to the capture record's buffer; clearing it keeps two
        // records from holding the same one.
        m_doc.Info().layerData = nullptr;
        m_doc.Info().layerSize = 0;
        m_doc.Info().resolution = keep;
    }
    if (resolution > 0) m_doc.Info().resolution = resolution;
    // The zoom comes before the image: in a view without a picture ApplyZoom merely stores the
    // ratio, and the layout that SetImage causes then uses it. Both parts must be non-zero, else
    // the zoom is fitted to the image.
    if (zoomNumerator && zoomDenominator)
        SetZoom(zoomNumerator, zoomDenominator);
    else if (image)
        FitInitialZoom(image);
    SetImage(image, nullptr, 0);
    if (layerBlob) {
        if (!AstronomyMode) {
            // The size is read from the heap block itself, so the blob must come from malloc of
            // the same C runtime. Without an image the size passed is 0.
            const std::uint32_t size = image ? static_cast<std::uint32_t>(_msize(layerBlob)) : 0;
            m_doc.Layers().Deserialize(layerBlob, size);
        }
        // The view takes the blob over and frees it in astronomy mode too, where it isn't read.
        std::free(layerBlob);
    }
}

void CScopeView::UpdateTitle()
{
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    if (IsLiveMode(m_mode) || !m_frame) return;
    m_frame->SetTitle(wxString(m_doc.BuildTitle() + TitleNote()));
}

bool CScopeView::AskSavePath(ConstPackedDib image, std::wstring& path, ImageInfo& meta, const std::wstring& keepingType)
{
    return RunSaveAsDialog(this, image, path, meta, keepingType);
}

int CScopeView::AskSaveWithoutMeasurements(int blockSize) { return TheViewDialogHost->SftDialog(this, blockSize); }

bool CScopeView::QuickSaveFolder(std::wstring& folder)
{
    return TheViewNamingHost->GetSaveFolder(this, folder, L"QuickSave");
}

bool CScopeView::AskQuickSaveTitle(std::wstring& title, const std::wstring& extension)
{
    return TheViewDialogHost->QuicksaveRenameDialog(this, title, extension);
}

void CScopeView::TellWriteFailed(const std::wstring& path, const std::wstring& reason)
{
    const std::wstring text =
        reason.empty() ? FillText("ids_savefilefail2", path) : FillText("ids_savefilefail1", path, reason);
    ui::MessageBox(this, text, wxString(), MB_ICONWARNING);
}

void CScopeView::TellNoQuickSaveFolder() { ui::MessageBoxKey(this, "ids_savefilefail3", MB_ICONWARNING); }

void CScopeView::SetResolution(double resolution)
{
    if (!m_doc.Image() || m_counting.CountState().engine) return;
    // An unchanged value stops here. The limit is the machine epsilon of double, taken as an
    // absolute difference, so from 1 upwards nothing but an equal value counts as unchanged.
    if (std::abs(m_doc.Info().resolution - resolution) < 2.220446049250313e-16) return;
    m_doc.SetResolution(resolution);
}

// ---------------------------------------------------------------------------------------
// Painting

void CScopeView::FreeDisplayCache()
{
    std::free(m_displayCache);
    m_displayCache = nullptr;
}

// Keeps the layout and scroll position; the next paint builds the zoomed copy again through
// GetDisplayDib.
void CScopeView::DropDisplayCache()
{
    FreeDisplayCache();
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    Refresh(true);
}

// Gives the pixels to draw for a picture shown at w by h: either the document's own picture or the
// view's single cached copy. The caller frees neither, and must not keep the result past the next
// call, which may free the cache. The size returned can differ from w by h, so the drawing has to
// stretch. Null means there is no picture.
PackedDib CScopeView::GetDisplayDib(int w, int h)
{
    // A dialog's preview is painted in place of the picture while it is shown.
    const PackedDib picture = m_doc.Shown();
    if (!picture) return nullptr;
    // Bytes of a 24-bit copy, with rows padded to 4 bytes: w = 101 gives 2455 / 8 = 306, cut to
    // 304, and 100 rows make 30400. The product is taken in 64 bits so that a large zoom can't
    // overflow before it is compared with the budget.
    const std::uint64_t c = static_cast<std::uint64_t>((w * 24 + 31) / 8 & ~3) * static_cast<std::uint64_t>(h);
    const int iw = picture->biWidth, ih = picture->biHeight;
    if (IsHighBitDepthDib(picture)) {
        // Above double size, or over the budget, no scaled copy is made. With a picture 1000 wide,
        // w = 2000 is still resized and w = 2001 is not.
        if (2 * iw < w || c > ImageMemoryBudget) {
            // Only reduced to 24 bits; the stretching happens while drawing.
            if (!m_displayCache || m_displayCache->biWidth != iw || m_displayCache->biHeight != ih) {
                FreeDisplayCache();
                m_displayCache = PackedDibTo24Bit(picture);
            }
        } else if (!m_displayCache || m_displayCache->biWidth != w || m_displayCache->biHeight != h) {
            FreeDisplayCache();
            PackedDib flat = PackedDibTo24Bit(picture);
            if (flat) {
                if (flat->biWidth == w && flat->biHeight == h) {
                    // The flat copy already has the wanted size, so it becomes the cache and must
                    // not be freed here, unlike in the other branch.
                    m_displayCache = flat;
                } else {
                    m_displayCache = DibAllocate(w, h, 24);
                    if (m_displayCache && IpexResize(flat, m_displayCache) < 0) FreeDisplayCache();
                    std::free(flat);
                }
            }
        }
        return m_displayCache ? m_displayCache : picture;
    }
    // At its own size the picture needs no copy, and depths other than 24 bits are left for the
    // drawing to stretch.
    if ((iw == w && ih == h) || picture->biBitCount != 24) {
        FreeDisplayCache();
        return picture;
    }
    if (2 * iw < w || c > ImageMemoryBudget) {
        if (m_displayCache) {
            FreeDisplayCache();
            if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
        }
        return picture;
    }
    // Size is the sole test, so whoever changes pixels without changing the size must free the
    // cache first, or the old pixels stay on screen. DocumentChanged does this for a changed
    // picture.
    if (m_displayCache && m_displayCache->biWidth == w && m_displayCache->biHeight == h) return m_displayCache;
    FreeDisplayCache();
    m_displayCache = DibAllocate(w, h, 24);
    if (m_displayCache && IpexResize(picture, m_displayCache) < 0) FreeDisplayCache();
    // When allocation or resizing fails the picture itself is returned and stretched while
    // drawing.
    return m_displayCache ? m_displayCache : picture;
}

namespace {
// Draws the picture that covers `imageRect` (client coordinates of the whole scaled image)
// but only where it meets `clip`, so a large zoom never builds more than the visible part.
void DrawDibClipped(ConstPackedDib dib, wxDC& dc, const RECT& imageRect, const RECT& clip)
{
    const RECT visible = Intersect(imageRect, clip);
    if (RectEmpty(visible) || !dib) return;
    const int rw = imageRect.right - imageRect.left, rh = imageRect.bottom - imageRect.top;
    const int sw = dib->biWidth, sh = dib->biHeight;
    // Source columns and rows that reach the visible part, and where they land.
    const auto srcLo = [](int offset, int src, int dst) {
        // The low edge rounds down and the high edge rounds up, so source pixels that are partly
        // visible are included. For 100 columns drawn 300 wide with offsets 100 to 200 visible,
        // this gives 33 and (20000 + 299) / 300 = 67.
        return static_cast<int>(static_cast<std::int64_t>(offset) * src / dst);
    };
    const auto srcHi = [](int offset, int src, int dst) {
        return static_cast<int>((static_cast<std::int64_t>(offset) * src + dst - 1) / dst);
    };
    RECT source{srcLo(visible.left - imageRect.left, sw, rw), srcLo(visible.top - imageRect.top, sh, rh),
                srcHi(visible.right - imageRect.left, sw, rw), srcHi(visible.bottom - imageRect.top, sh, rh)};
    // Leaves at least one source column and row, and stops at the picture's edge.
    source.right = std::min(std::max(source.right, source.left + 1), sw);
    source.bottom = std::min(std::max(source.bottom, source.top + 1), sh);
    // The target is worked out again from whole source pixels instead of using the visible part,
    // so the scale is the same wherever the clip falls. Columns 33 to 67 of the example land on 99
    // to 201, slightly past the visible 100 to 200.
    const RECT destination{imageRect.left + static_cast<int>(static_cast<std::int64_t>(source.left) * rw / sw),
                           imageRect.top + static_cast<int>(static_cast<std::int64_t>(source.top) * rh / sh),
                           imageRect.left + static_cast<int>(static_cast<std::int64_t>(source.right) * rw / sw),
                           imageRect.top + static_cast<int>(static_cast<std::int64_t>(source.bottom) * rh / sh)};
    DrawPackedDib(dib, dc, destination, source);
}
} // namespace

void FillRectOutside(wxDC& dc, const wxBrush& brush, const RECT& r, const RECT& hole)
{
    dc.SetBrush(brush);
    // DrawRectangle would otherwise outline the pieces. The brush and this pen stay set in the DC
    // afterwards.
    dc.SetPen(*wxTRANSPARENT_PEN);
    const RECT meet = Intersect(r, hole);
    if (RectEmpty(meet)) {
        if (!RectEmpty(r)) dc.DrawRectangle(ToWx(r));
        return;
    }
    // The left and right pieces take the full height, the upper and lower ones just the width of
    // the hole, so they don't overlap. A hole of 40 to 60 both ways in a 100 by 100 area leaves 0
    // to 40, 60 to 100, and two pieces 20 wide between them.
    const RECT parts[4] = {{r.left, r.top, meet.left, r.bottom},
                           {meet.left, r.top, meet.right, meet.top},
                           {meet.left, meet.bottom, meet.right, r.bottom},
                           {meet.right, r.top, r.right, r.bottom}};
    for (const RECT& p : parts)
        if (!RectEmpty(p)) dc.DrawRectangle(ToWx(p));
}

void CScopeView::EraseAround(wxDC& dc, const RECT& client)
{
    if (RectEmpty(client)) return;
    // The application workspace grey around the picture.
    const wxBrush brush(wxColour(171, 171, 171));
    RECT inset;
    GetInsetRect(inset);
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    image = RECT{image.left - s.x, image.top - s.y, image.right - s.x, image.bottom - s.y};
    if (RectEmpty(image)) {
        FillRectOutside(dc, brush, client, inset);
        return;
    }
    // Where the picture reaches past the client, a band turns out inverted and is skipped. A
    // picture from 200 to 600 in a client 800 wide leaves 0 to 200 and 600 to 800; scrolled to
    // start at -50, it has no left band.
    const RECT bands[4] = {{client.left, client.top, image.left, client.bottom},
                           {image.left, client.top, image.right, image.top},
                           {image.right, client.top, client.right, client.bottom},
                           {image.left, image.bottom, image.right, client.bottom}};
    for (const RECT& band : bands)
        if (!RectEmpty(band)) FillRectOutside(dc, brush, band, inset);
}

void CScopeView::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRect update = GetUpdateRegion().GetBox();
    PaintTo(dc, RECT{update.x, update.y, update.x + update.width, update.y + update.height});
    // The picture can move without a size or scroll event (a scroll bar that comes or goes
    // after a zoom changes the client area): the rulers follow where it was drawn.
    CScopeRuler* across = m_frame ? m_frame->HorizontalRuler() : nullptr;
    CScopeRuler* down = m_frame ? m_frame->VerticalRuler() : nullptr;
    if (!across || !down) return;
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    const POINT drawn = across->Origin();
    // MoveOrigin marks the labels for a new layout, so without this test each paint would lay them
    // out again and repaint both rulers.
    if (drawn.x == image.left - s.x && drawn.y == image.top - s.y) return;
    MoveOrigin();
    across->Repaint();
    down->Repaint();
}

void CScopeView::PaintTo(wxDC& dc, const RECT& area)
{
    // Limits what PaintBuffered composes during this one call. An empty area means no limit, so it
    // is reset for callers that use PaintTo with a DC alone.
    m_paintArea = area;
    PaintTo(dc);
    m_paintArea = RECT{};
}

void CScopeView::PaintTo(wxDC& dc)
{
    const wxSize size = ClientSizeNow();
    const RECT client{0, 0, size.x, size.y};
    EraseAround(dc, client);
    OnDraw(dc);
    // Drawn last, straight on the target, so the cross lies over the picture and the overlays.
    if (m_crossDrawn && CrossGap >= 0) DrawCrossFeedback(dc, m_crossPoint, client);
}

void CScopeView::OnDraw(wxDC& dc)
{
    if (!HasContent()) return;
    if (NeedsBufferedPaint()) {
        PaintBuffered(dc);
        return;
    }
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    const RECT onClient{image.left - s.x, image.top - s.y, image.right - s.x, image.bottom - s.y};
    if (IsLiveMode(m_mode)) {
        DrawLive(dc, onClient);
        return;
    }
    const wxSize size = ClientSizeNow();
    PackedDib dib = GetDisplayDib(image.right - image.left, image.bottom - image.top);
    DrawDibClipped(dib, dc, onClient, RECT{0, 0, size.x, size.y});
}

void CScopeView::DrawLive(wxDC& dc, const RECT& rect)
{
    strovid_draw_gdi(LiveSession(), dc, &rect, LiveFrameWidth(), LiveFrameHeight());
}

// True as soon as something has to lie over the picture. A new kind of overlay drawn in
// PaintBuffered needs its own test here, or it stays invisible while no other overlay is shown,
// since OnDraw then takes the direct path.
bool CScopeView::NeedsBufferedPaint() const
{
    if (m_selection.Active() || m_selection.Banding() || m_calibration.Dialog() || m_tools.GreyCalibration())
        return true;
    if (m_mode == ViewModeLive && m_marks.ReticuleKind()) return true;
    if (m_grids.Drawn()) return true;
    if (InteractionNeedsBuffer()) return true;
    if (!AstronomyMode && m_doc.Layers().GetShapeCount() > 0) return true;
    if (IsLiveMode(m_mode) && strovid_draw_buffered(LiveSession())) return true;
    if (m_marks.AutofocusStatus()) return true;
    if (m_counting.CountState().manual) return true; // its marks
    return false;
}

// Gives 1 to 5 for a status to show and 0 for none, which covers views that aren't live, sources
// other than network cameras and cameras without the focus capability.
int CLiveMarks::AutofocusStatus() const
{
    if (!IsLiveMode(m_view.Mode()) || !m_view.Frame() || m_view.Frame()->SessionKind() != SessionKindNetwork) return 0;
    NetCameraInfo info;
    // The session keeps the record as plain bytes, so it is copied into a real structure before
    // its fields are read. The structure must not be larger than the 1160 bytes held there.
    std::memcpy(&info, m_view.Frame()->Session().networkRecord, sizeof info);
    if (!(info.flags & QUENNET_CAP_FOCUS)) return 0;
    const int status = TheCameraSideBar->GetNetworkStreamParam();
    return status >= 1 && status <= 5 ? status : 0;
}

void CLiveMarks::DrawAutofocusStatus(wxDC& dc, const RECT& visible)
{
    // Ordered by status, with status 1 at index 0; AutofocusStatus lets nothing outside 1 to 5
    // through, which keeps the index in range.
    static const char* const keys[] = {"ids_affocused", "ids_affocusing", "ids_afdefocus", "ids_up", "ids_down"};
    const int status = AutofocusStatus();
    if (!status) return;
    const int margin = m_view.FromDIP(10);
    const wxRect box(visible.left, visible.top + margin, visible.right - visible.left - margin,
                     visible.bottom - visible.top - margin);
    if (box.width <= 0 || box.height <= 0) return;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(wxColour(255, 0, 0));
    dc.SetBackgroundMode(wxTRANSPARENT);
    // One line, the text as it is (no mnemonics), right-aligned and clipped to the box.
    wxString text(lingrel_string(keys[status - 1]));
    text.Replace("\n", " ");
    wxDCClipper clip(dc, box);
    // GetRight is the last column inside the box, so 1 is added to get its edge. In a box from 0,
    // 790 wide, a text of 100 starts at 690; a text wider than the box loses its beginning to the
    // clip.
    dc.DrawText(text, box.GetRight() + 1 - dc.GetTextExtent(text).x, box.y);
}

// Composes the visible part of the picture with its overlays in a bitmap and copies that to the
// window in one step. The drawing order is the stacking order: picture, measurements, count marks,
// grids, selection, interaction. These use different coordinate spaces, so the device origin is
// set again between them.
void CScopeView::PaintBuffered(wxDC& dc)
{
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    const RECT onClient{image.left - s.x, image.top - s.y, image.right - s.x, image.bottom - s.y};
    const wxSize size = ClientSizeNow();
    const RECT whole = Intersect(RECT{0, 0, size.x, size.y}, onClient);
    // A paint for part of the window (a shape's edit) composes only that part.
    const RECT visible = RectEmpty(m_paintArea) ? whole : Intersect(whole, m_paintArea);
    if (RectEmpty(visible)) return;
    const bool part = visible.left != whole.left || visible.top != whole.top || visible.right != whole.right ||
                      visible.bottom != whole.bottom;
    const int vw = visible.right - visible.left, vh = visible.bottom - visible.top;
    // The bitmap is kept between paints and made anew when the size changes, so it still holds the
    // last composition until it is cleared or drawn over.
    if (!m_composed.IsOk() || m_composed.GetWidth() != vw || m_composed.GetHeight() != vh)
        m_composed = wxBitmap(vw, vh, 24);
    wxMemoryDC memory(m_composed);
    memory.SetBackground(*wxBLACK_BRUSH);
    // Logical 0, 0 of the memory DC is the image's top-left corner at the current zoom.
    const RECT inBitmap{onClient.left - visible.left, onClient.top - visible.top, onClient.right - visible.left,
                        onClient.bottom - visible.top};
    // A live frame covers the whole bitmap (the visible part lies inside the picture): the
    // bitmap is cleared only where no frame is drawn, not at the camera's rate.
    const bool live = IsLiveMode(m_mode);
    if (!live || !strovid_draw_gdi(LiveSession(), memory, &inBitmap, LiveFrameWidth(), LiveFrameHeight()))
        memory.Clear();
    if (!live && CanShowImage()) {
        PackedDib dib = GetDisplayDib(image.right - image.left, image.bottom - image.top);
        DrawDibClipped(dib, memory, inBitmap, RECT{0, 0, vw, vh});
        DrawExtra(dc, visible);
    } else if (!live) {
        DrawExtra(memory, visible);
    }
    memory.SetDeviceOrigin(inBitmap.left, inBitmap.top);
    if (!AstronomyMode) {
        memory.SetBackgroundMode(wxTRANSPARENT);
        // The area is given in zoomed image pixels counted from the picture's corner. With the
        // bitmap 300 wide and the picture starting 120 to its left, inBitmap.left is -120 and the
        // columns run from 120 to 420.
        if (part)
            RenderLayerSetArea(m_doc.Layers(), &memory,
                               RECT{-inBitmap.left, -inBitmap.top, vw - inBitmap.left, vh - inBitmap.top});
        else
            RenderLayerSet(m_doc.Layers(), &memory, 0, 0, 0, 0);
    }
    DrawManualCountMarks(this, memory);
    // Overlays: the grids, then the selection (scroll space), then the live marks.
    memory.SetDeviceOrigin(0, 0);
    m_grids.Draw(memory, inBitmap);
    // The selection draws in scrolled coordinates. With a scroll of 50 and visible.left 10 the
    // origin is -60, so scrolled column 75, client column 25, lands in bitmap column 15.
    memory.SetDeviceOrigin(-visible.left - s.x, -visible.top - s.y);
    m_selection.Draw(memory);
    memory.SetDeviceOrigin(0, 0);
    PaintInteraction(memory, inBitmap);
    RECT inset;
    const int code = GetInsetRect(inset);
    const RECT overlap = Intersect(inset, visible);
    auto blit = [&](const RECT& r) {
        if (RectEmpty(r)) return;
        dc.Blit(r.left, r.top, r.right - r.left, r.bottom - r.top, &memory, r.left - visible.left, r.top - visible.top);
    };
    if (RectEmpty(overlap)) {
        blit(visible);
    } else {
        // Two strips leave out the inset: one across the full width above or below it, and one
        // beside it over the remaining height.
        switch (code) {
        case 2: // bottom right
            blit(RECT{visible.left, visible.top, visible.right, inset.top});
            blit(RECT{visible.left, inset.top, inset.left, visible.bottom});
            break;
        case 3: // top left
            blit(RECT{visible.left, inset.bottom, visible.right, visible.bottom});
            blit(RECT{inset.right, visible.top, visible.right, inset.bottom});
            break;
        case 4: // top right
            blit(RECT{visible.left, inset.bottom, visible.right, visible.bottom});
            blit(RECT{visible.left, visible.top, inset.left, inset.bottom});
            break;
        default: // bottom left
            blit(RECT{visible.left, visible.top, visible.right, inset.top});
            blit(RECT{inset.right, inset.top, visible.right, visible.bottom});
            break;
        }
    }
    memory.SelectObject(wxNullBitmap);
    // The current tool draws its band in every mode.
    if (m_doc.Layers().currentLayer && m_toolbox.ToolState() == 2)
        if (CTool* tool = GetToolForNumber(ToolNumber)) tool->DrawFeedback(&dc);
    m_marks.DrawAutofocusStatus(dc, visible);
}

// Lays the labels out when something marked them stale, and returns at once otherwise. MoveOrigin
// sets redraw, so a scroll or resize leads to a full layout; labelsStale alone leads to the
// cheaper one.
void CScopeView::EnsureLabelLayout()
{
    CLayerSet& set = m_doc.Layers();
    if (AstronomyMode || !set.selection || !set.currentLayer || !(set.redraw || set.labelsStale)) return;
    wxClientDC dc(this);
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    // Puts 0, 0 at the picture's corner, the same origin PaintBuffered gives the layers, so the
    // positions agree.
    dc.SetDeviceOrigin(image.left - s.x, image.top - s.y);
    // Edits of single shapes leave the other labels where they were laid out.
    if (set.redraw)
        LayoutLabels(*set.currentLayer, &dc);
    else
        LayoutStaleLabels(*set.currentLayer, &dc);
    set.redraw = 0;
    set.labelsStale = 0;
}

// ---------------------------------------------------------------------------------------
// Zoom and scrolling

wxSize CScopeView::ClientSizeNow() const { return GetClientSize(); }

// GetViewStart counts scroll units; they equal pixels because Create sets the scroll rate to 1.
POINT CScopeView::ScrollPosition() const
{
    const wxPoint p = GetViewStart();
    return POINT{p.x, p.y};
}

void CScopeView::ScrollToPosition(POINT position) { Scroll(position.x, position.y); }

// The scaled picture in scrolled coordinates, centred along an axis where it is smaller than the
// client. In a client 1000 wide, a picture scaled to 400 spans 300 to 700 and one scaled to 1500
// spans 0 to 1500. A still view without a picture gets zeros.
void CScopeView::GetImageRect(RECT& rect) const
{
    rect = RECT{0, 0, 0, 0};
    const bool live = IsLiveMode(m_mode);
    if (!live && !m_doc.Image()) return;
    const int w = live ? LiveScaledWidth() : MulDiv(m_doc.Image()->biWidth, m_zoomNum, m_zoomDen);
    const int h = live ? LiveScaledHeight() : MulDiv(m_doc.Image()->biHeight, m_zoomNum, m_zoomDen);
    const wxSize c = ClientSizeNow();
    rect.left = w < c.x ? (c.x - w) / 2 : 0;
    rect.top = h < c.y ? (c.y - h) / 2 : 0;
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
}

// Has to run after anything that moves the picture on the client: scrolling, resizing or a new
// zoom. Layers and rulers keep their own copy of the origin and don't notice by themselves.
void CScopeView::MoveOrigin()
{
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    const POINT origin{image.left - s.x, image.top - s.y};
    if (!AstronomyMode && m_doc.Layers().selection) {
        m_doc.Layers().selection->originX = origin.x;
        m_doc.Layers().selection->originY = origin.y;
        m_doc.Layers().redraw = 1;
    }
    if (m_frame) m_frame->SetRulerOrigin(origin);
}

// Moves the rulers alone, without marking the labels for a new layout as MoveOrigin does.
void CScopeView::SyncRulers()
{
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    if (m_frame) m_frame->SetRulerOrigin(POINT{image.left - s.x, image.top - s.y});
}

// Limits the ratio to 1/20 up to 16/1. For example, 3/100 gives 60 < 100 and becomes 1/20, and
// 1700/100 gives 1600 < 1700 and becomes 16/1. A numerator of 0, which a fit can produce, also
// ends at 1/20.
void CScopeView::SetZoom(int n, int d)
{
    if (20 * n < d) n = 1, d = 20;
    if (16 * d < n) n = 16, d = 1;
    if (IsLiveMode(m_mode)) {
        // SetLiveZoom takes the denominator first, the reverse of this method.
        m_live.SetLiveZoom(d, n, false);
        return;
    }
    ApplyZoom(n, d, false);
}

void CScopeView::ApplyZoom(int n, int d, bool)
{
    if (m_doc.Image()) {
        const wxSize c = ClientSizeNow();
        RECT image;
        GetImageRect(image);
        const POINT s = ScrollPosition();
        const int oldW = image.right - image.left, oldH = image.bottom - image.top;
        // The image pixel in the middle of the client, taken before the zoom changes so it can be
        // put back there; on an axis that fits, the picture's middle. With a client 800 wide
        // scrolled to 600 at 1/1 it is pixel 1000, and at 2/1 the new scroll position is 2000 -
        // 400 = 1600.
        const POINT centre{c.x < oldW ? MulDiv(c.x / 2 + s.x, m_zoomDen, m_zoomNum) : m_doc.Image()->biWidth / 2,
                           c.y < oldH ? MulDiv(c.y / 2 + s.y, m_zoomDen, m_zoomNum) : m_doc.Image()->biHeight / 2};
        const int oldNum = m_zoomNum, oldDen = m_zoomDen;
        m_zoomNum = n;
        m_zoomDen = d;
        // Different ratios can give the same size, such as 1/2 and 50/100. The layout and scroll
        // position are then left alone, but layers and rulers still get the new ratio.
        const bool same = MulDiv(m_doc.Image()->biWidth, n, d) == MulDiv(m_doc.Image()->biWidth, oldNum, oldDen) &&
                          MulDiv(m_doc.Image()->biHeight, n, d) == MulDiv(m_doc.Image()->biHeight, oldNum, oldDen);
        if (!same) {
            // Comes before the scrolling, because the new virtual size sets how far the canvas can
            // scroll.
            UpdateLayout(1 | 2);
            const int newW = MulDiv(m_doc.Image()->biWidth, n, d), newH = MulDiv(m_doc.Image()->biHeight, n, d);
            const POINT target{c.x >= newW ? 0 : std::max(0, MulDiv(centre.x, n, d) - c.x / 2),
                               c.y >= newH ? 0 : std::max(0, MulDiv(centre.y, n, d) - c.y / 2)};
            const POINT now = ScrollPosition();
            if (target.x != now.x || target.y != now.y) {
                ScrollToPosition(target);
                // UpdateLayout already moved the origin, but for the old scroll position.
                MoveOrigin();
            }
        }
    } else {
        m_zoomNum = n;
        m_zoomDen = d;
    }
    OnContentChanged();
    if (!AstronomyMode) m_doc.Layers().SetZoom(n, d);
    if (m_frame) ui::Send(m_frame, RulerScale{n, d});
}

// Goes to the next larger step, also from a ratio that isn't in the table: cross products compare
// the fractions exactly. From 37/100, step 1/3 fails with 100 > 111 and 4/10 passes with 400 >
// 370. False at 16/1 or above.
bool CScopeView::ZoomIn()
{
    for (const ZoomStep& step : ZoomStepTable)
        if (static_cast<std::int64_t>(step.numerator) * m_zoomDen >
            static_cast<std::int64_t>(m_zoomNum) * step.denominator) {
            if (IsLiveMode(m_mode))
                m_live.SetLiveZoom(step.denominator, step.numerator, false);
            else
                ApplyZoom(step.numerator, step.denominator, false);
            return true;
        }
    return false;
}

// The mirror of ZoomIn: from 37/100, step 4/10 fails with 400 < 370 and 1/3 passes with 100 < 111.
// False once the zoom is 1/20 or less.
bool CScopeView::ZoomOut()
{
    for (int i = 29; i >= 0; --i) {
        const ZoomStep& step = ZoomStepTable[i];
        if (static_cast<std::int64_t>(step.numerator) * m_zoomDen <
            static_cast<std::int64_t>(m_zoomNum) * step.denominator) {
            if (IsLiveMode(m_mode))
                m_live.SetLiveZoom(step.denominator, step.numerator, false);
            else
                ApplyZoom(step.numerator, step.denominator, false);
            return true;
        }
    }
    return false;
}

// Fits the width for -1, the height for -2 and the whole picture for any other value. Percentages
// are cut, not rounded, so the result doesn't exceed the room.
void CScopeView::FitZoom(int how)
{
    const bool live = IsLiveMode(m_mode);
    if (!live && !m_doc.Image()) return;
    const int w = live ? LiveFrameWidth() : m_doc.Image()->biWidth,
              h = live ? LiveFrameHeight() : m_doc.Image()->biHeight;
    if (w <= 0 || h <= 0) return;
    // The whole window: a scroll bar shown now will go when the image fits.
    wxSize avail = ClientSizeNow();
    const int barH = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y);
    const int barV = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X);
    if (HasScrollbar(wxHORIZONTAL)) avail.y += barH;
    if (HasScrollbar(wxVERTICAL)) avail.x += barV;
    if (how == -1) {
        int p = static_cast<int>(100.0 * avail.x / w);
        // If the height doesn't fit at this percentage, a vertical scroll bar will take some of
        // the width. With 1000 by 600 available, a picture of 2000 by 1500 gets 50 percent, is 750
        // high, and with a bar of 17 ends at 49.
        if (MulDiv(h, p, 100) > avail.y) p = static_cast<int>(100.0 * (avail.x - barV) / w);
        SetZoom(p, 100);
    } else if (how == -2) {
        int p = static_cast<int>(100.0 * avail.y / h);
        if (MulDiv(w, p, 100) > avail.x) p = static_cast<int>(100.0 * (avail.y - barV) / h);
        SetZoom(p, 100);
    } else {
        // The smaller ratio lets both sides fit: 1000 by 750 for a picture of 2000 by 1000 gives
        // 0.5 and 0.75, so 50 percent.
        const float fit = std::min(static_cast<float>(avail.x) / w, static_cast<float>(avail.y) / h);
        SetZoom(static_cast<int>(100.0f * fit), 100);
    }
}

void CScopeView::ZoomPercent(int percent)
{
    if (!HasContent()) return;
    if (percent < 0) {
        FitZoom(percent);
        return;
    }
    if (IsLiveMode(m_mode)) {
        // Ignored until the size of the live frame is known.
        if (LiveFrameWidth() > 0 && LiveFrameHeight() > 0) m_live.SetLiveZoom(100, percent, false);
        return;
    }
    SetZoom(percent, 100);
}

void CScopeView::FitInitialZoom(ConstPackedDib image)
{
    if (!image) return;
    const auto [n, d] = ComputeInitialZoom(this, image->biWidth, image->biHeight, true, false);
    SetZoom(n, d);
}

// Flag 1 stands for a changed size or zoom, flag 2 for a changed calibration. Flag 2 alone passes
// the resolution on and repaints; flag 1 also sets the virtual size, moves the origins and shows
// the zoom.
void CScopeView::UpdateLayout(int flags)
{
    if ((flags & 1) && (m_selection.Active())) m_selection.Clamp();
    if (m_calibration.Dialog() && !m_doc.Image()) m_calibration.CloseDialog();
    if (m_doc.Image() && !AstronomyMode) {
        if (flags & 1) m_doc.Layers().SetImageRect(RECT{0, 0, m_doc.Image()->biWidth, m_doc.Image()->biHeight});
        if (flags & 2) m_doc.Layers().SetCalibration(m_doc.Info().resolution);
    }
    if (m_doc.Image() && (flags & 2) && m_frame) m_frame->SetRulerPosition(m_doc.Info().resolution);
    if (!(flags & 1)) {
        m_crossDrawn = false;
        Refresh();
        return;
    }
    const int w = m_doc.Image() ? MulDiv(m_doc.Image()->biWidth, m_zoomNum, m_zoomDen) : 0;
    const int h = m_doc.Image() ? MulDiv(m_doc.Image()->biHeight, m_zoomNum, m_zoomDen) : 0;
    SetVirtualSize(w, h);
    // After SetVirtualSize, which can change the scroll bars and with them the client size and the
    // scroll position.
    MoveOrigin();
    // The repaint wipes the cross off the window, so it no longer counts as drawn.
    m_crossDrawn = false;
    Refresh();
    ShowZoomText();
}

// Converts the client point in place, even when it returns false for a point outside the picture.
// MulDiv rounds to the nearest pixel: at 2/1 with a scroll of 100, client column 51 gives 151 / 2,
// rounded to 76.
bool CScopeView::ClientToImage(POINT& p) const
{
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    p.x = MulDiv(p.x + s.x - image.left, m_zoomDen, m_zoomNum);
    p.y = MulDiv(p.y + s.y - image.top, m_zoomDen, m_zoomNum);
    if (IsLiveMode(m_mode)) return p.x >= 0 && p.x < LiveFrameWidth() && p.y >= 0 && p.y < LiveFrameHeight();
    if (!m_doc.Image()) return false;
    return p.x >= 0 && p.x < m_doc.Image()->biWidth && p.y >= 0 && p.y < m_doc.Image()->biHeight;
}

// The origin is the picture's corner in scrolled coordinates, as GetImageRect gives it. Rounding
// means a round trip can be off: pixel 76 at 2/1 with a scroll of 100 comes back as column 52, not
// 51.
void CScopeView::ImageToClient(POINT& p, POINT origin, POINT scroll) const
{
    p.x = MulDiv(p.x, m_zoomNum, m_zoomDen) + origin.x - scroll.x;
    p.y = MulDiv(p.y, m_zoomNum, m_zoomDen) + origin.y - scroll.y;
}

bool CScopeView::PtInImage(POINT c) const
{
    RECT image;
    GetImageRect(image);
    const POINT s = ScrollPosition();
    const int x = c.x + s.x, y = c.y + s.y;
    return x >= image.left && x < image.right && y >= image.top && y < image.bottom;
}

// Adds no scroll position, so the point must already be in scrolled coordinates, unlike the client
// point PtInImage takes. The margin lets handles on the picture's edge be hit from outside.
bool CScopeView::PtNearImage(POINT c) const
{
    RECT image;
    GetImageRect(image);
    const int e = HandleHalfSize;
    return c.x >= image.left - e && c.x < image.right + e && c.y >= image.top - e && c.y < image.bottom + e;
}

bool CScopeView::GetCentreImagePoint(POINT& p) const
{
    RECT image;
    GetImageRect(image);
    const wxSize c = ClientSizeNow();
    const POINT s = ScrollPosition();
    const int x = c.x / 2 + s.x, y = c.y / 2 + s.y;
    if (!m_doc.Image() || x < image.left || x >= image.right || y < image.top || y >= image.bottom) return false;
    // Divides by the size actually shown instead of using the zoom ratio, and cuts, so the result
    // stays below the picture's width and height.
    p.x = static_cast<int>(static_cast<std::int64_t>(x - image.left) * m_doc.Image()->biWidth /
                           (image.right - image.left));
    p.y = static_cast<int>(static_cast<std::int64_t>(y - image.top) * m_doc.Image()->biHeight /
                           (image.bottom - image.top));
    return true;
}

void CScopeView::CentreOnImagePoint(POINT p)
{
    RECT image;
    GetImageRect(image);
    const wxSize c = ClientSizeNow();
    const int tx = c.x < image.right - image.left ? MulDiv(p.x, m_zoomNum, m_zoomDen) - c.x / 2 : 0;
    const int ty = c.y < image.bottom - image.top ? MulDiv(p.y, m_zoomNum, m_zoomDen) - c.y / 2 : 0;
    if (tx || ty) {
        // Points near the left or top edge would give negative positions, which stop at 0. The
        // follow-up work is called directly instead of waiting for a scroll event.
        ScrollToPosition(POINT{std::max(0, tx), std::max(0, ty)});
        OnScrolled();
    }
}

void CScopeView::OnScrolled()
{
    MoveOrigin();
    // Scrolling carries the old cross along with the pixels, so the window is repainted without
    // it.
    if (CrossGap >= 0) {
        m_crossDrawn = false;
        Refresh();
    }
}

void CScopeView::OnScrollWinEvent(wxScrollWinEvent& event)
{
    event.Skip();
    // The base scrolls first; the layers and rulers follow once it has.
    CallAfter([this] { OnScrolled(); });
}

void CScopeView::OnSizeEvent(wxSizeEvent& event)
{
    event.Skip();
    // A smaller picture is centred, so a new client size moves its corner even without scrolling.
    MoveOrigin();
    Refresh();
}

// ---------------------------------------------------------------------------------------
// The selection

void CViewSelection::Set(float left, float top, float right, float bottom)
{
    m_edges[0] = left, m_edges[1] = top, m_edges[2] = right, m_edges[3] = bottom;
    m_active = true;
    Clamp();
    m_view.Refresh();
}

bool CViewSelection::Get(float edges[4]) const
{
    if (!m_active) return false;
    std::copy(m_edges, m_edges + 4, edges);
    return true;
}

void CViewSelection::Rect(RECT& r) const
{
    if (!m_active) {
        r = RECT{0, 0, 0, 0};
        return;
    }
    // Rounds to the nearest pixel, so 10.4 gives 10 and 10.5 gives 11. Adding a half works because
    // Clamp keeps the edges from going negative.
    r = RECT{static_cast<LONG>(m_edges[0] + 0.5f), static_cast<LONG>(m_edges[1] + 0.5f),
             static_cast<LONG>(m_edges[2] + 0.5f), static_cast<LONG>(m_edges[3] + 0.5f)};
}

// Gives scrolled coordinates, without subtracting the scroll position; PaintBuffered allows for
// that in its device origin. An edge at 10.4 with zoom 2/1 and the picture starting at 300 gives
// 10, then 20, then 320.
void CViewSelection::ClientRect(RECT& r) const
{
    RECT image;
    m_view.GetImageRect(image);
    auto edge = [&](float v, LONG base) {
        return MulDiv(static_cast<int>(v + 0.5f), m_view.ZoomNumerator(), m_view.ZoomDenominator()) + base;
    };
    r = RECT{edge(m_edges[0], image.left), edge(m_edges[1], image.top), edge(m_edges[2], image.left),
             edge(m_edges[3], image.top)};
}

// Keeps the edges within the picture and drops a selection with no area left. After a change to a
// picture 500 wide, a selection from 600 to 900 has both edges at 500 and is gone. The right and
// bottom edges may equal the size, as they are exclusive.
void CViewSelection::Clamp()
{
    CImageDocument& doc = m_view.Document();
    const bool live = IsLiveMode(m_view.Mode());
    if (!live && !doc.Image()) {
        m_active = false;
        return;
    }
    const float w = static_cast<float>(live ? LiveFrameWidth() : doc.Image()->biWidth);
    const float h = static_cast<float>(live ? LiveFrameHeight() : doc.Image()->biHeight);
    m_edges[0] = std::clamp(m_edges[0], 0.0f, w);
    m_edges[2] = std::clamp(m_edges[2], 0.0f, w);
    m_edges[1] = std::clamp(m_edges[1], 0.0f, h);
    m_edges[3] = std::clamp(m_edges[3], 0.0f, h);
    if (m_edges[0] >= m_edges[2] || m_edges[1] >= m_edges[3]) m_active = false;
}

// Sorts the two corners, so the band can be drawn in any direction.
RECT CViewSelection::Band() const
{
    return RECT{std::min(m_bandStart.x, m_bandEnd.x), std::min(m_bandStart.y, m_bandEnd.y),
                std::max(m_bandStart.x, m_bandEnd.x), std::max(m_bandStart.y, m_bandEnd.y)};
}

void CViewSelection::Draw(wxDC& dc) const
{
    RECT r{0, 0, 0, 0};
    if (m_active) {
        ClientRect(r);
    } else if (m_banding) {
        r = Band();
        RECT image;
        m_view.GetImageRect(image);
        // The band isn't clamped while it is drawn out, so it is cut to the picture here.
        r = Intersect(r, image);
    }
    if (RectEmpty(r)) return;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(ToWx(r));
    // The handles invert what lies under them (the measurement core's convention).
    const int e = HandleHalfSize;
    const wxRasterOperationMode old = dc.GetLogicalFunction();
    dc.SetLogicalFunction(wxINVERT);
    dc.SetPen(*wxWHITE_PEN);
    const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    const POINT handles[8] = {{r.left, r.top},     {mx, r.top},    {r.right, r.top},   {r.right, my},
                              {r.right, r.bottom}, {mx, r.bottom}, {r.left, r.bottom}, {r.left, my}};
    for (const POINT& p : handles) dc.DrawRectangle(p.x - e, p.y - e, 2 * e + 1, 2 * e + 1);
    // The caller goes on drawing with this DC, so the inverting mode must not stay set.
    dc.SetLogicalFunction(old);
}
