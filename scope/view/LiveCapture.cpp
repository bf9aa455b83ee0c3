// Grabbing the live picture into still images with their capture record.
#include <sys/mman.h>
#include <wx/datetime.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "graviel/Graviel.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "view/CameraSideBar.h"
#include "view/FrameBlock.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {
bool Enabled(const char* key) { return TheViewNamingHost->IsMetadataEnabled(key); }

std::string Utf8(const std::wstring& text) { return wxString(text).utf8_string(); }

// Takes the field's size from the array type, so it works on the record's arrays and not on a
// pointer to one.
template <std::size_t N> void Put(char (&field)[N], const std::string& text) { CopyUtf8Field(field, N, text); }

// "Settings"/"CaptureDPI" is dots per inch; the header fields are pixels per metre.
std::int32_t CaptureDpiAsPixelsPerMetre()
{
    const auto dpi = static_cast<std::int32_t>(TheAppHost->Profile().GetProfileInt(L"Settings", L"CaptureDPI", 0));
    if (dpi <= 0) return 0;
    // 300 dots per inch give 300 / 0.0254 = 11811 pixels per metre. A missing or negative setting
    // gives 0, which leaves the density unset.
    return static_cast<std::int32_t>(std::lround(dpi / 0.0254));
}

// A non-null result carries a reference of its own, which the caller must Release; a null camera
// or an unsupported interface gives null.
template <class T> T* Query(IZarvix* camera, const GUID& iid)
{
    void* out = nullptr;
    if (!camera || camera->QueryInterface(iid, &out) < 0) return nullptr;
    return static_cast<T*>(out);
}
} // namespace

// A zeroed block for a grabbed frame, freed with std::free. A large one is asked for in
// 2 MiB pages where the system gives them: a fresh 60 MB block's first touch is 15,000
// faults of 4 KiB pages otherwise, which cost far more than the copy into it (on a virtual
// machine about 0.4 s a frame against 20 ms).
void* CallocFrameBlock(std::size_t bytes)
{
    constexpr std::size_t kPage = std::size_t(2) << 20;
    // Below 8 MiB the rounding to whole 2 MiB pages would waste too much of the block, and calloc
    // serves well enough.
    if (bytes < 4 * kPage) return std::calloc(1, bytes);
    // Keeps the rounding below from wrapping to a tiny size.
    if (bytes > SIZE_MAX - kPage) return nullptr;
    // aligned_alloc is given a multiple of its alignment: 9 MiB becomes 10 MiB.
    const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    void* block = std::aligned_alloc(kPage, rounded);
    if (!block) return std::calloc(1, bytes);
    ::madvise(block, rounded, MADV_HUGEPAGE);
    // aligned_alloc does not clear memory. The clearing comes after madvise, because it is the
    // first touch and decides which pages are used. Only the bytes asked for are zeroed, not the
    // rounded tail.
    std::memset(block, 0, bytes);
    return block;
}

// Gives the sensor-to-video ratio as a fraction, in the order GetCalibrationScale expects. It is a
// ratio and not a size in pixels: a video at half the sensor's width gives 2 / 1, and a binning
// divisor of 2 makes that 4 / 1.
std::pair<int, int> CScopeFrame::GetVideoSize() const
{
    int n = 0, d = 0;
    if (auto* camera = static_cast<IZarvix*>(CameraObject())) {
        unsigned index = 0;
        // A failed call may have written one of the two, so both are reset and the fallback is
        // taken.
        if (camera->get_eSize(&index) >= 0 && camera->get_ResolutionRatio(index, &n, &d) < 0) n = d = 0;
    }
    // Without a usable answer from the camera the widths give the same ratio, for example 4000 /
    // 2000.
    if (n <= 0 || d <= 0) {
        n = LiveGeometry.sensorWidth;
        d = LiveGeometry.videoWidth;
    }
    return {n * SaneBinningDivisor(LiveGeometry.binning), d};
}

int CScopeFrame::CurrentCaptureFormat() const
{
    const int type = TheCameraSideBar->DeviceType();
    // Only device types 0 and 8 have a capture format to choose; the rest deliver RGB24.
    return type == 0 || type == 8 ? TheCameraSideBar->CaptureFormat() : STROVID_FORMAT_RGB24;
}

int CScopeFrame::GrabFormat() const
{
    // While a stack is on show its picture is what gets grabbed, and that is taken as RGB24
    // whatever format the side bar holds.
    if (m_session.session && strovid_showing_stack(m_session.session)) return STROVID_FORMAT_RGB24;
    return CurrentCaptureFormat();
}

bool CScopeFrame::CanCapture() const
{
    // A pending still, a running auto capture or a batch each own the grabber, so a manual capture
    // waits. The session test must come before the call that uses the session.
    if (m_stillPending || m_liveSeries.AutoCaptureRunning() || m_liveSeries.State().batchRunning || !m_session.session)
        return false;
    return strovid_can_grabber(m_session.session, GrabFormat()) != 0;
}

// Returns a malloc-family block that the caller frees, or null. info is filled only after the grab
// has succeeded, and only in fields the user has enabled, so the caller must pass a cleared
// record. crop applies to the RGB formats alone; raw frames come whole.
PackedDib CScopeFrame::GrabFrame(bool still, int format, CaptureInfo* info, bool crop)
{
    const LiveGeometryRecord& g = LiveGeometry;
    const int width = still ? g.stillWidth : LiveFrameWidth();
    const int height = still ? g.stillHeight : LiveFrameHeight();
    if (width <= 0 || height <= 0) return nullptr;
    RECT r{0, 0, width, height};
    if (crop && (format == STROVID_FORMAT_RGB24 || format == STROVID_FORMAT_RGB48)) {
        RECT s;
        m_view->Selection().Rect(s);
        const int lw = LiveFrameWidth(), lh = LiveFrameHeight();
        // The selection is in live-frame pixels and is used only when it is not empty and lies
        // inside the frame, with right and bottom below the frame's size. Otherwise the whole
        // picture is taken.
        if (s.left >= 0 && s.left < s.right && s.right < lw && s.top >= 0 && s.top < s.bottom && s.bottom < lh) {
            r = s;
            // A still may be larger than the live picture, so the rectangle is scaled: left 100 of
            // a live width of 1000 becomes 400 in a still 4000 wide.
            if (still && lw > 0 && lh > 0)
                r = RECT{MulDiv(s.left, width, lw), MulDiv(s.top, height, lh), MulDiv(s.right, width, lw),
                         MulDiv(s.bottom, height, lh)};
        }
        r.left = std::clamp<LONG>(r.left, 0, width);
        r.right = std::clamp<LONG>(r.right, 0, width);
        r.top = std::clamp<LONG>(r.top, 0, height);
        r.bottom = std::clamp<LONG>(r.bottom, 0, height);
    }
    // Scaling can shrink a narrow selection to nothing, which ends here before any memory is
    // taken.
    if (r.right <= r.left || r.bottom <= r.top) return nullptr;
    const int bits = format == STROVID_FORMAT_RGB48 ? 48 : 24;
    // Rows are padded to 4 bytes: 1922 pixels of 24 bits take 5766 bytes and a stride of 5768.
    const std::size_t row = (static_cast<std::size_t>(bits) * width + 31) / 32 * 4;
    const std::size_t size = sizeof(BITMAPINFOHEADER) + row * static_cast<std::size_t>(height);
    auto* full = static_cast<BITMAPINFOHEADER*>(CallocFrameBlock(size));
    if (!full) return nullptr;
    // The last four arguments are margins and not a rectangle: in a picture 1000 wide, a right
    // edge of 800 is passed as 200. The block still has the full frame's size, and the cut is made
    // at the end.
    if (!strovid_grabber(m_session.session, full, size, format, still ? 1 : 0, r.left, r.top, width - r.right,
                         height - r.bottom)) {
        std::free(full);
        return nullptr;
    }
    full->biXPelsPerMeter = full->biYPelsPerMeter = CaptureDpiAsPixelsPerMetre();
    if (info) {
        if (Enabled("datetimeorg") || Enabled("datetimedig")) {
            // The time is read once, so both date fields agree to the second.
            const std::string now = wxDateTime::Now().Format("%Y-%m-%dT%H:%M:%S").utf8_string();
            if (Enabled("datetimeorg")) Put(info->datetimeorg, now);
            if (Enabled("datetimedig")) Put(info->datetimedig, now);
        }
        // In the pairs the arrays have decayed to pointers and lost their size, hence the explicit
        // 256 below. A field added to this list must hold at least that many bytes.
        for (auto [key, field] : {std::pair{"copyright", info->copyright}, std::pair{"observer", info->observer},
                                  std::pair{"comment", info->comment}, std::pair{"description", info->description}})
            if (Enabled(key)) {
                const std::wstring value = TheViewNamingHost->FindMetadataField(key);
                if (!value.empty()) CopyUtf8Field(field, 256, Utf8(value));
            }
        if (AstronomyMode) {
            const std::wstring object = TheAppHost->CaptureObjectName(), type = TheAppHost->CaptureImageType();
            if (Enabled("object") && !object.empty()) Put(info->object, Utf8(object));
            if (Enabled("imagetype") && !type.empty()) Put(info->imagetype, Utf8(type));
        }
        // A position needs both halves, so nothing is written unless both fields are enabled and
        // filled.
        if (Enabled("latitude") && Enabled("longitude")) {
            const std::wstring la = TheViewNamingHost->FindMetadataField("latitude");
            const std::wstring lo = TheViewNamingHost->FindMetadataField("longitude");
            double v = 0;
            if (!la.empty() && !lo.empty()) {
                // Stored in millionths, cut toward zero: 45.5 becomes 45500000. A text that does
                // not parse leaves its field unchanged.
                if (TheViewNamingHost->ParseMetadataNumber(la, true, v))
                    info->latitude = static_cast<std::int32_t>(v * 1000000);
                if (TheViewNamingHost->ParseMetadataNumber(lo, false, v))
                    info->longitude = static_cast<std::int32_t>(v * 1000000);
            }
        }
        if (m_session.kind == SessionKindDevice) {
            if (Enabled("model") && m_session.name) Put(info->model, Utf8(m_session.name));
            if (Enabled("exptime")) {
                long v = 0;
                // The exposure is recorded as a fraction of a second. This source and the next
                // give thousandths, so 20 becomes 20/1000. The first source that applies is used,
                // and the camera control is asked only when neither of the others does.
                if (m_session.fbs && strovid_get_fbs(m_session.session, 12, &v) >= 0) {
                    info->exposureNumerator = static_cast<std::int32_t>(v);
                    info->exposureDenominator = 1000;
                } else if (m_session.nxpLevel) {
                    if (strovid_get_nxp(m_session.session, 17, &v) >= 0) {
                        info->exposureNumerator = static_cast<std::int32_t>(v);
                        info->exposureDenominator = 1000;
                    }
                } else if (auto* control = static_cast<IAMCameraControl*>(
                               strovid_get_interface(m_session.session, &IID_IAMCameraControl))) {
                    // A base-2 logarithm of seconds.
                    LONG log2 = 0, flags = 0;
                    // The limits keep the shifts below inside a 32-bit int. A value of 2 gives 4/1
                    // seconds, -3 gives 1/8.
                    if (control->Get(4, &log2, &flags) >= 0 && log2 > -31 && log2 < 31) {
                        info->exposureNumerator = log2 >= 0 ? 1 << log2 : 1;
                        info->exposureDenominator = log2 >= 0 ? 1 : 1 << -log2;
                    }
                    control->Release();
                }
            }
        } else if (m_session.kind == SessionKindNetwork) {
            // The record's 8-bit texts end at their field, terminated or not.
            auto text = [&](std::size_t offset, std::size_t size) {
                // strnlen stops at the field's size, so a text that fills its field without a
                // terminator does not run on into the next one.
                const auto* p = reinterpret_cast<const char*>(m_session.networkRecord + offset);
                return std::string(p, strnlen(p, size));
            };
            if (Enabled("model")) Put(info->model, text(offsetof(NetCameraInfo, model), sizeof(NetCameraInfo::model)));
            if (Enabled("sn"))
                Put(info->sn, text(offsetof(NetCameraInfo, serialNumber), sizeof(NetCameraInfo::serialNumber)));
            int value = 0;
            if (Enabled("exptime") &&
                TheViewCameraHost->NetCameraParameter(m_session.camera, QUENNET_PARA_EXPOTIME, value) >= 0) {
                info->exposureNumerator = value;
                info->exposureDenominator = 1000000;
            }
            if (Enabled("gain") &&
                TheViewCameraHost->NetCameraParameter(m_session.camera, QUENNET_PARA_AGAIN, value) >= 0)
                info->gain = value;
        } else if (auto* camera = static_cast<IZarvix*>(CameraObject())) {
            const auto* record = reinterpret_cast<const ModelRecord*>(m_session.modelRecord);
            if (Enabled("model") && record->name) Put(info->model, record->name);
            if (Enabled("sn"))
                if (auto* serial = Query<IZarvixSerialNumber>(camera, IID_IZarvixSerialNumber)) {
                    // One byte more than the 32 that are read, and zeroed, so the text ends even
                    // if the call writes no terminator.
                    char text[33] = {};
                    if (serial->get_SerialNumber(text) >= 0) Put(info->sn, std::string(text, strnlen(text, 32)));
                    serial->Release();
                }
            unsigned us = 0;
            if (Enabled("exptime") && camera->get_RealExpoTime(&us) >= 0) {
                info->exposureNumerator = static_cast<std::int32_t>(us);
                info->exposureDenominator = 1000000;
            }
            std::uint16_t gain = 0;
            if (Enabled("gain") && camera->get_ExpoAGain(&gain) >= 0) info->gain = gain;
            if (AstronomyMode) {
                char text[32];
                std::int16_t t = 0;
                int target = 0;
                // The model's flag is tested before the camera is asked, so a model without it
                // leaves the field empty. The reading is in tenths: 253 is written as "25.3".
                if (Enabled("ccdtemp") && (record->flags & 0x400) && camera->get_Temperature(&t) >= 0) {
                    std::snprintf(text, sizeof text, "%.1f", t / 10.0);
                    Put(info->ccdtemp, text);
                }
                if (Enabled("settemp") && (record->flags & 0x20000) && camera->get_Option(15, &target) >= 0) {
                    std::snprintf(text, sizeof text, "%.1f", target / 10.0);
                    Put(info->settemp, text);
                }
            }
            const bool binning = Enabled("xbinning") || Enabled("ybinning");
            const bool pixels = Enabled("xpixsz") || Enabled("ypixsz");
            if (binning || pixels) {
                unsigned index = 0;
                // Starts as a failure, so a camera without the still interface skips the pixel
                // size and binning below.
                HRESULT hr = -1;
                if (still) {
                    if (auto* s = Query<IZarvixStillImage>(camera, IID_IZarvixStillImage)) {
                        hr = s->get_eStillSize(&index);
                        s->Release();
                    }
                } else {
                    hr = camera->get_eSize(&index);
                }
                if (hr >= 0) {
                    if (pixels) camera->get_PixelSize(index, &info->pixelSizeX, &info->pixelSizeY);
                    if (binning) {
                        int n = 0, d = 0;
                        // Size index 0 counts as unbinned when the camera gives no ratio. For
                        // other sizes 0 stands unless the ratio is a whole number: 2/1 gives 2,
                        // 3/2 leaves 0. The result is multiplied by the binning divisor, so 2 with
                        // a divisor of 2 records 4.
                        int b = index == 0 ? 1 : 0;
                        if (camera->get_ResolutionRatio(index, &n, &d) >= 0 && n > 0 && d > 0 && n % d == 0) b = n / d;
                        info->binning = b * SaneBinningDivisor(g.binning);
                    }
                }
            }
        }
    }
    // Nothing to cut, so the grabbed block itself is handed over without a copy. Raw frames leave
    // here, since their rectangle is the whole frame.
    if (r.left == 0 && r.top == 0 && r.right == width && r.bottom == height) return reinterpret_cast<PackedDib>(full);
    const int cw = r.right - r.left, ch = r.bottom - r.top;
    const std::size_t crow = (static_cast<std::size_t>(bits) * cw + 31) / 32 * 4;
    auto* cut = static_cast<BITMAPINFOHEADER*>(std::malloc(sizeof(BITMAPINFOHEADER) + crow * ch));
    // The full frame is still owned here and must go before a failed cut returns.
    if (!cut) {
        std::free(full);
        return nullptr;
    }
    *cut = *full;
    // The rest of the header, density included, is kept from the full frame; only width, height
    // and image size differ.
    cut->biWidth = cw;
    cut->biHeight = ch;
    cut->biSizeImage = static_cast<DWORD>(crow * ch);
    const auto* src = reinterpret_cast<const std::uint8_t*>(full + 1);
    auto* dst = reinterpret_cast<std::uint8_t*>(cut + 1);
    // Bottom-up rows: the rectangle's last row is the first stored row of the cut.
    const std::size_t cutBytes = static_cast<std::size_t>(cw) * bits / 8;
    // With a height of 100 and a bottom edge of 80, the copy starts at stored row 20 and goes up
    // from there.
    for (int y = 0; y < ch; ++y) {
        std::memcpy(dst + crow * y, src + row * (height - r.bottom + y) + static_cast<std::size_t>(r.left) * bits / 8,
                    cutBytes);
        std::memset(dst + crow * y + cutBytes, 0, crow - cutBytes); // the row's pad bytes
    }
    // Freed only now, because src points into it during the copy.
    std::free(full);
    return reinterpret_cast<PackedDib>(cut);
}

// Only asks for a still; the picture arrives later, which is why no path returns an image or true.
// code is passed along with the request.
bool CScopeFrame::CaptureStill(int code)
{
    if (!IsLiveMode(m_mode) || m_stillPending || m_liveSeries.AutoCaptureRunning() || m_liveSeries.State().batchRunning)
        return false;
    AppHost& host = *TheAppHost;
    if (m_session.kind == SessionKindNetwork && m_session.stillCapture) {
        host.SetCameraStateFlag(true, 4);
        // Raised before the request goes out, so CanCapture and a second CaptureStill refuse in
        // the meantime. If the request is refused, flag and state bit are both taken back,
        // otherwise capturing would stay blocked.
        m_stillPending = true;
        if (TheViewCameraHost->NetStillCapture(m_session.camera, host.MainWindow(), &NetStillCallback, code) < 0) {
            host.SetCameraStateFlag(false, 4);
            m_stillPending = false;
        }
        return false;
    }
    if (TheCameraSideBar->DeviceType() != 0 || !TheCameraSideBar->NeedsStillResolution()) return false;
    host.SetCameraStateFlag(true, 4);
    m_stillPending = true;
    if (!strovid_grabber_stillimage(m_session.session, code)) {
        host.SetCameraStateFlag(false, 4);
        m_stillPending = false;
    }
    return false;
}

// CaptureStill tests the same two conditions before it asks for a still; a change to one must be
// made in the other.
bool CScopeFrame::TakesStillForCapture() const
{
    return (m_session.kind == SessionKindNetwork && m_session.stillCapture) ||
           (TheCameraSideBar->DeviceType() == 0 && TheCameraSideBar->NeedsStillResolution());
}

void CScopeFrame::Capture()
{
    if (TakesStillForCapture()) {
        CaptureStill(0);
        return;
    }
    CaptureWithOverlays(false);
}

// Returns the new view, or null. Null also stands for a raw frame that went to a file, so it does
// not by itself mean failure.
CScopeView* CScopeFrame::CaptureWithOverlays(bool still)
{
    CaptureInfo info{};
    const int format = GrabFormat();
    PackedDib image = GrabFrame(still, format, &info, true);
    if (!image) return nullptr;
    if (format == STROVID_FORMAT_RAW) {
        // Raw frames are not opened: they go to a file, FITS in astronomy mode.
        if (AstronomyMode)
            SaveCapturedFits(info, image, std::wstring(), false, 0, nullptr, this);
        else
            SaveCapturedImage(image, info, std::wstring(), false, 0, nullptr, this);
        // The save calls do not take the image over, so it is freed here, unlike the images handed
        // to OpenCapturedImage below.
        std::free(image);
        return nullptr;
    }
    ImageInfo meta{};
    ImageInfoFromCaptureInfo(meta, info);
    auto [n, d] = GetVideoSize();
    const int stillW = LiveGeometry.stillWidth, liveW = LiveGeometry.videoWidth;
    // Turns the live ratio into the still's by the two widths. A live ratio of 4/1 at 1000 pixels
    // and a still of 4000 give 4000/4000, so the still is calibrated as a full-sensor picture.
    // Zero widths count as 1.
    if (still) n *= liveW > 0 ? liveW : 1, d *= stillW > 0 ? stillW : 1;
    // The grid becomes part of the pixels, so it must be drawn before the image is handed over. It
    // uses the same scale that OpenCapturedImage works out from n and d.
    if (TheAppHost->Profile().GetProfileInt(L"Settings", L"CaptureWithGrid", 0) && m_view->Grids().Mode() >= 1 &&
        m_view->Grids().Mode() <= 3)
        m_view->Grids().BurnIntoImage(image, GetCalibrationScale(n, d));
    if (still) {
        // Zoom 0, 0 leaves the choice to the new window, while a live capture opens at the live
        // view's zoom.
        return OpenCapturedImage(image, nullptr, &meta, n, d, 0, 0);
    }
    return OpenCapturedImage(image, nullptr, &meta, n, d, LiveGeometry.zoomDenominator, LiveGeometry.zoomNumerator);
}

void CScopeFrame::OnCaptureStateFrame(const CaptureState& state)
{
    // The capture layer tells the frame; the view keeps the camera-state bits.
    m_view->OnCaptureState(state);
}

// Message form of OnCaptureStateFrame: the state travels in WPARAM, and LPARAM is not used.
LRESULT CScopeFrame::FromCaptureLayerState(WPARAM state, LPARAM)
{
    OnCaptureStateFrame(CaptureState{static_cast<int>(state)});
    return 0;
}
