// Stills of the live picture: the answers to still requests, saving captured frames as
// image files or FITS, the network camera's still, and the view's live save commands.
#include <wx/filedlg.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/Launcher.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/LiveFrameSaving.h"
#include "view/LiveGeometry.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace livestills {
int ProfileValue(const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(TheAppHost->Profile().GetProfileInt(section, key, fallback));
}

std::wstring ExternalApplication() { return TheAppHost->Profile().GetProfileString(L"Settings", L"External", L""); }

// The path handed to the external application as its one argument.
void OpenInExternalApplication(const std::wstring& path)
{
    const std::wstring program = ExternalApplication();
    // Without a configured program or a saved path there is nothing to start, so the call does
    // nothing.
    if (!program.empty() && !path.empty()) ui::LaunchProgram(program, {path});
}

// A non-zero biCompression marks a raw frame here; a null image counts as not raw.
bool IsRaw(ConstPackedDib image) { return image && image->biCompression != 0; }

void SetStillPendingBit(bool on) { TheAppHost->SetCameraStateFlag(on, 4); }
} // namespace livestills

// Saves under a generated name when automatic, or else under one asked for in a dialog. The image
// remains the caller's to free, and outPath is written only after a successful save.
bool SaveCapturedImage(PackedDib image, const CaptureInfo& info, const std::wstring& folder, bool automatic, int number,
                       std::wstring* outPath, wxWindow* parent)
{
    if (!image) return false;
    ImageInfo meta{};
    std::wstring path;
    if (automatic) {
        AutoSaveRequest r;
        r.folder = folder;
        r.time = static_cast<std::int64_t>(std::time(nullptr));
        r.raw = livestills::IsRaw(image) ? 1 : 0;
        // An image of high bit depth asks the naming step for TIFF. The format and options chosen
        // there are carried into meta, so that the file written matches its name.
        r.forceTiff = IsHighBitDepthDib(image) ? 1 : 0;
        r.number = number;
        if (!MakeAutoSavePath(r)) return false;
        path = r.pathOut;
        meta.format = r.formatOut;
        meta.options = r.optionsOut;
    } else if (!RunSaveAsDialog(parent, image, path, meta, std::wstring())) {
        return false;
    }
    // The capture details go in after the path is settled, since both ways of finding the path
    // also fill meta.
    ImageInfoFromCaptureInfo(meta, info);
    if (SaveImageFile(path, image, &meta)) {
        if (outPath) *outPath = path;
        return true;
    }
    // Automatic saves fail silently with false, so an unattended run is not held up by a message
    // box.
    if (!automatic) ui::MessageBoxKey(parent, "ids_savefilefail3", MB_ICONWARNING);
    return false;
}

bool SaveCapturedFits(const CaptureInfo& info, PackedDib image, const std::wstring& folder, bool automatic, int number,
                      std::wstring* outPath, wxWindow* parent)
{
    if (!image) return false;
    std::wstring path;
    // The second option starts from the stored FitsStretch setting. Only the dialog is given the
    // array to change; automatic saves use these values.
    int options[2] = {0, livestills::ProfileValue(L"Settings", L"FitsStretch", 1)};
    if (automatic) {
        AutoSaveRequest r;
        r.folder = folder;
        r.time = static_cast<std::int64_t>(std::time(nullptr));
        r.raw = 1; // the raw name pattern is the FITS one in astronomy mode
        r.number = number;
        if (!MakeAutoSavePath(r)) return false;
        path = r.pathOut;
        if (!PathHasExtension(path, L"fit") && !PathHasExtension(path, L"fits")) {
            const auto dot = path.rfind(L'.');
            // An ending is cut off only if its dot lies in the file name: shot.tif becomes
            // shot.fit, while run.1/shot keeps its folder and becomes run.1/shot.fit.
            if (dot != std::wstring::npos && path.find(L'/', dot) == std::wstring::npos) path.resize(dot);
            path += L".fit";
        }
    } else {
        SaveDialogRequest request;
        request.image = image;
        const int bits = image->biBitCount;
        // Raw frames state their bit count as it is. For the others, a 48-bit picture has 16 bits
        // per channel, and 24 or 32 bits give 8.
        request.bitsPerChannel = livestills::IsRaw(image) ? bits : bits > 32 ? bits / 3 : 8;
        request.filter = std::wstring(L"FITS (*.fit;*.fits)|*.fit;*.fits|") + lingrel_string("ids_allfiles") + L"|*|";
        request.initialExtension = L"fit";
        if (!TheViewDialogHost->FitsSaveDialog(parent, request, path, options)) return false;
    }
    ImageInfo meta{};
    ImageInfoFromCaptureInfo(meta, info);
    const double exposure = CaptureExposureSeconds(meta);
    meta.optionInts[1] = options[0];
    meta.optionInts[2] = options[1];
    ViewFileHost& files = *TheViewFileHost;
    // Both writers report success with 0, unlike SaveImageFile, whose result is true on success.
    const int written = livestills::IsRaw(image) ? files.WriteFitsBayer(path.c_str(), image, &meta, 1, exposure)
                                                 : files.WriteFitsImage(path.c_str(), image, &meta, 1, exposure);
    if (written == 0) {
        if (outPath) *outPath = path;
        return true;
    }
    if (!automatic) ui::MessageBoxKey(parent, "ids_savefilefail3", MB_ICONWARNING);
    return false;
}

// Returns a pair of numbers whose ratio relates the still to the full width; LiveResolution hands
// it to GetCalibrationScale.
std::pair<int, int> CScopeFrame::GetStillSize() const
{
    int n = 0, d = 0;
    if (auto* camera = static_cast<IZarvix*>(CameraObject())) {
        void* out = nullptr;
        if (camera->QueryInterface(IID_IZarvixStillImage, &out) >= 0 && out) {
            auto* still = static_cast<IZarvixStillImage*>(out);
            unsigned index = 0;
            // If either call fails, both numbers are set to 0, so a half-filled ratio cannot get
            // past the test below.
            if (still->get_eStillSize(&index) < 0 || camera->get_ResolutionRatio(index, &n, &d) < 0) n = d = 0;
            still->Release();
        }
    }
    if (n <= 0 || d <= 0) {
        // The fallback sets the largest still width against the present one: 4000 and 2000 stand
        // for a still at half the width.
        n = LiveGeometry.stillCapWidth;
        d = LiveGeometry.stillWidth;
    }
    return {n, d};
}

// A new capture may start only in live mode, with a previewing source of kind camera or device,
// and while no still, automatic series, batch or recording is under way.
bool CScopeFrame::IsLiveCaptureReady() const
{
    StrovidSession* s = m_session.session;
    return m_mode == ViewModeLive && !m_stillPending && !m_liveSeries.AutoCaptureRunning() &&
           !m_liveSeries.State().batchRunning && strovid_fpreviewing(s) && strovid_fsource(s) &&
           !strovid_fcapturing(s) && (m_session.kind == SessionKindCamera || m_session.kind == SessionKindDevice);
}

LRESULT CScopeFrame::FromCaptureLayerRequest(WPARAM, LPARAM code)
{
    OnCaptureRequest(CaptureRequest{static_cast<int>(code)});
    return 0;
}

void CScopeFrame::OnCaptureRequest(const CaptureRequest& request)
{
    // The code tells what is to become of the still: 0 captures with overlays, 1 asks for a name,
    // 2 saves quickly, and 3 saves quickly and opens the file in the external application.
    switch (request.code) {
    case 0:
        CaptureWithOverlays(true);
        break;
    case 1:
        CLiveFrameSaving(*m_view).SaveLiveFrameAs(true);
        break;
    case 2:
        CLiveFrameSaving(*m_view).QuickSaveLiveFrame(nullptr, true);
        break;
    case 3: {
        std::wstring path;
        if (CLiveFrameSaving(*m_view).QuickSaveLiveFrame(&path, true)) livestills::OpenInExternalApplication(path);
        break;
    }
    default:
        break;
    }
    // Done for each code, unknown ones included, and also after a failed save. IsLiveCaptureReady
    // would otherwise go on refusing new captures.
    m_stillPending = false;
    livestills::SetStillPendingBit(false);
}

// ---- network stills ----------------------------------------------------------------------

void FreeNetStillRecord(NetStillRecord* record)
{
    // Frees the two buffers before the record that holds them. Either buffer may be null, since
    // NetStillCallback leaves out what it did not get or could not copy.
    if (!record) return;
    std::free(record->data);
    std::free(record->header);
    std::free(record);
}

void NetStillCallback(void* context, const void* data, std::uint32_t size, const QuennetBitmapInfoHeader* header,
                      std::int32_t code)
{
    // Only copies and posts: the user-interface thread makes the image. A still without a
    // stated size cannot be copied safely and arrives empty, so its request still ends.
    NetStillImage still{std::unique_ptr<NetStillRecord, FreeNetStillBlock>(
                            static_cast<NetStillRecord*>(std::calloc(1, sizeof(NetStillRecord)))),
                        static_cast<int>(code)};
    NetStillRecord* record = still.record.get();
    if (!record) return;
    if (data && size) {
        record->data = std::malloc(size);
        if (record->data) {
            std::memcpy(record->data, data, size);
            // The size is set only together with a finished copy, so a non-zero size means that
            // data holds that many bytes.
            record->size = size;
        }
    }
    if (header) {
        record->header = static_cast<BITMAPINFOHEADER*>(std::malloc(sizeof(BITMAPINFOHEADER)));
        if (record->header) std::memcpy(record->header, header, sizeof(BITMAPINFOHEADER));
    }
    // The record moves into the message, which owns it from here on; the library's own buffers are
    // not referred to after the callback returns.
    ui::Post(static_cast<wxWindow*>(context), std::move(still));
}

namespace {
// An uncompressed still is taken only when its header (the other library's word) describes a
// plain picture that the data holds: 40-byte header, positive sizes of at most 2^28 pixels,
// 8, 24 or 48 bits, rows within the bytes that arrived (all in 64 bits). 8-bit rows get a
// grey colour table, which every user of the block expects before the rows.
PackedDib PlainNetworkStill(const BITMAPINFOHEADER& h, const void* data, std::uint64_t size)
{
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight <= 0) return nullptr;
    const auto width = static_cast<std::uint64_t>(h.biWidth), height = static_cast<std::uint64_t>(h.biHeight);
    // Both factors are positive 32-bit values, so their product cannot overflow 64 bits, and the
    // limit also bounds the sums that follow.
    if (width * height > (std::uint64_t{1} << 28)) return nullptr;
    if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 48) return nullptr;
    // Rows are padded to four bytes. At 24 bits a width of 5 takes 120 bits, which rounds up to 4
    // words or 16 bytes; at 8 bits a width of 10 takes 12 bytes.
    const std::uint64_t rows = (h.biBitCount * width + 31) / 32 * 4 * height;
    if (rows > size) return nullptr;
    const std::size_t table = h.biBitCount == 8 ? 256 * sizeof(RGBQUAD) : 0;
    // One block holds the header, the optional colour table and then the rows, so a single free
    // releases the whole picture.
    auto* image = static_cast<PackedDib>(std::malloc(sizeof(BITMAPINFOHEADER) + table + rows));
    if (!image) return nullptr;
    *image = h;
    image->biPlanes = 1;
    // Size and colour count are set from what was worked out here, not from the header that
    // arrived, so they agree with the block.
    image->biSizeImage = static_cast<DWORD>(rows);
    image->biClrUsed = table ? 256 : 0;
    image->biClrImportant = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(image + 1);
    // Entry 128 fills bytes 512 to 515 with 128, 128, 128 and 0. Without a table the loop does not
    // run and the rows follow the header directly.
    for (std::size_t i = 0; i < table / sizeof(RGBQUAD); ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        bytes[4 * i] = bytes[4 * i + 1] = bytes[4 * i + 2] = grey;
        bytes[4 * i + 3] = 0;
    }
    std::memcpy(bytes + table, data, rows);
    return image;
}
} // namespace

void CScopeFrame::OnNetStillImage(const NetStillRecord& still, int code)
{
    PackedDib image = nullptr;
    if (still.data && still.header) {
        // The four letters are packed with J in the lowest byte, as a bitmap header stores a
        // compression code, giving 0x4745504A.
        constexpr DWORD jpeg = 'J' | 'P' << 8 | 'E' << 16 | static_cast<DWORD>('G') << 24;
        if (still.header->biCompression == 0) {
            image = PlainNetworkStill(*still.header, still.data, still.size);
        } else if (still.header->biCompression == jpeg) {
            ImageInfo open{};
            open.format = 2;
            PackedDib opened = Graviel_OpenMemory(still.data, still.size, &open);
            if (opened) image = PackedDibFromGraviel(opened);
        }
    }
    if (image) {
        // A video width that is not known counts as 1, so the scale is not worked out from a zero.
        const int videoWidth = LiveGeometry.videoWidth > 0 ? LiveGeometry.videoWidth : 1;
        auto [n, d] = GetVideoSize();
        // The video ratio is carried over to the still by the two widths. With a ratio of 1 to 1,
        // a video 1000 wide and a still 2000 wide, the scale is taken from 1000 and 2000.
        const double resolution = GetCalibrationScale(n * videoWidth, d * image->biWidth);
        CaptureInfo info{};
        // The codes have the same meaning as in OnCaptureRequest, but here the picture has already
        // arrived and is not grabbed.
        switch (code) {
        case 0: {
            ImageInfo meta{};
            OpenImageWindow(image, resolution, &meta, 1);
            // The window has taken the block over, so the pointer is cleared and the free below
            // does nothing. In the other cases the block is still owned here.
            image = nullptr;
            break;
        }
        case 1:
            CLiveFrameSaving(*m_view).SaveImageAs(resolution, image, false, true, &info);
            break;
        case 2:
        case 3: {
            std::wstring path;
            ImageInfo meta{};
            // The path is asked for only with code 3, which needs it to open the saved file.
            if (m_view->Document().QuickSaveImage(image, &meta, 1, code == 3 ? &path : nullptr, true,
                                                  static_cast<std::int64_t>(std::time(nullptr)), resolution) &&
                code == 3)
                livestills::OpenInExternalApplication(path);
            break;
        }
        default:
            break;
        }
        std::free(image);
    }
    // Runs even when no picture could be made, so a damaged or empty still also ends its request.
    livestills::SetStillPendingBit(false);
    m_stillPending = false;
}

// ---- the view's live saving -----------------------------------------------------------------

CLiveFrameSaving::CLiveFrameSaving(CScopeView& view) : m_view(view), m_doc(view.Document()) {}

// Asks for a path and writes the image, returning the writer's result, or 0 without an image or
// when the dialog is cancelled. The image is not freed here.
int CLiveFrameSaving::SaveImageAs(double resolution, PackedDib image, bool raw, bool still, const CaptureInfo* info)
{
    if (!image) return 0;
    std::wstring path;
    ImageInfo meta{};
    int result = 0;
    // Goes round again only when the writer answers WriteReselect; path and meta start afresh each
    // time, so nothing from the rejected choice is carried over.
    for (;;) {
        path.clear();
        meta = ImageInfo{};
        if (info) ImageInfoFromCaptureInfo(meta, *info);
        meta.resolution = resolution;
        meta.layerSize = static_cast<std::uint32_t>(still ? 0 : m_doc.LayerBlockSize());
        if (!m_view.AskSavePath(image, path, meta, std::wstring())) return 0;
        // Capture details and resolution are put in again after the dialog, so the file gets them
        // whatever the dialog left in meta.
        if (info) ImageInfoFromCaptureInfo(meta, *info);
        meta.resolution = resolution;
        // The layer size was there for the dialog only; the write starts from 0.
        meta.layerSize = 0;
        result = m_doc.WriteImageFile(path, image, &meta, 1, raw, still);
        if (result == WriteCancelled) return result;
        if (result != WriteReselect) break;
    }
    // With neither of the two lowest bits set in the result, the saved marks and the list of
    // recent files stay as they are.
    if (!(result & 3)) return result;
    // Only in these modes is the document itself what was saved. A frame saved from the live view
    // leaves the document's marks alone.
    if (m_view.Mode() == ViewModeImage || m_view.Mode() == ViewModeStitch || m_view.Mode() == ViewModeEdf)
        m_doc.ClearSavedMarks(result);
    TheAppHost->AddRecentFile(path);
    return result;
}

namespace livestills {
double LiveResolution(const CScopeFrame* frame, bool still)
{
    const auto [n, d] = still ? frame->GetStillSize() : frame->GetVideoSize();
    return GetCalibrationScale(n, d);
}
} // namespace livestills

void CLiveFrameSaving::SaveLiveFrameAs(bool still)
{
    if (!m_view.Frame()) return;
    CaptureInfo info{};
    const int format = m_view.Frame()->GrabFormat();
    // The frame is grabbed before the dialog opens, so the file shows the picture at the moment of
    // the command, however long the choice of a name takes.
    PackedDib frame = m_view.Frame()->GrabFrame(still, format, &info, true);
    if (!frame) return;
    SaveImageAs(livestills::LiveResolution(m_view.Frame(), still), frame, format == STROVID_FORMAT_RAW, still, &info);
    std::free(frame);
}

// Saves the present frame without a dialog. Raw frames go through the capture savers, as FITS in
// astronomy mode; others use the document's quick save. The frame is freed whatever the outcome.
bool CLiveFrameSaving::QuickSaveLiveFrame(std::wstring* outPath, bool still)
{
    if (!m_view.Frame()) return false;
    CaptureInfo info{};
    const int format = m_view.Frame()->GrabFormat();
    PackedDib frame = m_view.Frame()->GrabFrame(still, format, &info, true);
    if (!frame) return false;
    bool ok = false;
    if (format == STROVID_FORMAT_RAW) {
        std::wstring folder;
        bool haveFolder = false;
        haveFolder = TheViewNamingHost->GetSaveFolder(&m_view, folder, L"QuickSave");
        // Without a folder the raw frame is not saved and the result stays false.
        if (haveFolder)
            ok = AstronomyMode ? SaveCapturedFits(info, frame, folder, true, 0, outPath, &m_view)
                               : SaveCapturedImage(frame, info, folder, true, 0, outPath, &m_view);
    } else {
        ImageInfo meta{};
        ImageInfoFromCaptureInfo(meta, info);
        ok = m_doc.QuickSaveImage(frame, &meta, 1, outPath, still, static_cast<std::int64_t>(std::time(nullptr)),
                                  livestills::LiveResolution(m_view.Frame(), still));
    }
    std::free(frame);
    return ok;
}
