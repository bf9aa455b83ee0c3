// Opening a path in a view, the save road and the undo callbacks of CScopeView.
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasurePanes.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/LyrFile.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoHistory.h"
#include "view/UrlDownload.h"
#include "view/ViewFile.h"
#include "win/Heap.h"
#include "win/Profile.h"

namespace {
constexpr double Epsilon = 2.220446049250313e-16;

wxString Format1(const char* key, const std::wstring& a)
{
    wxString text(lingrel_string(key));
    text.Replace("%s", wxString(a), false);
    return text;
}

wxString Format2(const char* key, const std::wstring& a, const std::wstring& b)
{
    wxString text(lingrel_string(key));
    text.Replace("%s", wxString(a), false);
    text.Replace("%s", wxString(b), false);
    return text;
}

// The message of a file that could not be read: which file and what kind of file (the
// image-file layer's name of its type when the caller names none), then why.
std::wstring UnreadableFileText(const std::wstring& path, std::wstring kind, const std::wstring& reason)
{
    if (kind.empty())
        if (const GravielFmtInfo* format = Graviel_GetFmtInfo(Graviel_GetExtFmt(path.c_str())))
            kind = wxString(format->shortName).ToStdWstring();
    wxString text = kind.empty() ? Format1("ids_openfilefailed", path) : Format2("ids_openkindfailed", kind, path);
    if (!reason.empty()) text += "\n" + wxString(reason);
    return text.ToStdWstring();
}

void AddRecent(const std::wstring& path) { TheAppHost->AddRecentFile(path); }

int ProfileInt(const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(TheAppHost->Profile().GetProfileInt(section, key, fallback));
}

void PostClose(CScopeFrame* frame)
{
    if (frame) frame->CallAfter([frame] { frame->Close(true); });
}
} // namespace

// ---------------------------------------------------------------------------------------
// Opening

LRESULT CScopeView::OnViewOpen(const ViewOpen& open)
{
    if (open.path.empty()) return 0;
    return OpenPath(open.path) ? 1 : 0;
}

void CScopeView::AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header)
{
    if (header) {
        m_info = ImageInfo{};
        m_info.resolution = static_cast<double>(header->biXPelsPerMeter);
    } else if (m_lyrKind == 2) {
        m_info = ImageInfo{};
    }
    FitInitialZoom(image);
    ReplaceImage(image);
    FreeDisplayCache();
    if (m_mode == ViewModeImage) TheViewImageHost->RefreshThumbnail(this);
    UpdateLayout(1 | 2);
    if (HasProfileShape()) TheViewImageHost->RefreshProfileForView(this);
}

void CScopeView::ShowOpenFailure(const std::wstring& text)
{
    if (!text.empty()) ui::MessageBox(this, wxString(text), wxString(), MB_ICONWARNING);
    PostClose(m_frame);
}

bool CScopeView::OpenPath(const std::wstring& path)
{
    if (path.empty()) return false;
    ResetContent();
    m_hasFileName = 1;
    m_pathIsUrl = ::PathIsUrl(path) ? 1 : 0;
    m_path = path;
    UpdateTitle();
    if (AstronomyMode) {
        if (PathHasExtension(path, L"ser")) {
            const int rc = TheViewFileHost->SerOpen(path.c_str(), &m_ser);
            PackedDib frame = rc >= 0 ? TheViewFileHost->SerReadFrame(&m_ser, 0) : nullptr;
            if (rc < 0 || !frame) {
                // A header that opened but a frame that cannot be read is a damaged file too.
                const char* why = rc == -3 ? "ids_serunsupported" : rc == -1 ? "ids_serunopened" : "ids_serdamaged";
                ShowOpenFailure(UnreadableFileText(path, L"SER", lingrel_string(why)));
                return false;
            }
            FitInitialZoom(frame);
            ReplaceImage(frame);
            DropDisplayCache();
            UpdateLayout(1 | 2);
            m_flags |= ViewFlagFromFile;
            if (m_frame) m_frame->ShowFrameSlider(m_ser.frameCount);
            if (wxWindow* main = TheAppHost->MainWindow())
                ui::Post(main, FramePosition{static_cast<int>(m_ser.current), static_cast<int>(m_ser.frameCount)});
            OpenSuccessTail();
            return true;
        }
        if (PathHasExtension(path, L"fit") || PathHasExtension(path, L"fits")) {
            if (PackedDib image = TheViewFileHost->ReadFitsImage(path.c_str())) {
                FitInitialZoom(image);
                ReplaceImage(image);
                DropDisplayCache();
                UpdateLayout(1 | 2);
                m_flags |= ViewFlagFromFile;
                OpenSuccessTail();
                return true;
            }
        }
    } else if (PathHasExtension(path, L"lyr")) {
        std::wstring error;
        if (!ReadLyrFile(this, path, error)) {
            // A reader that fails without a reason (nothing to tell) stays silent.
            ShowOpenFailure(error.empty() ? error : UnreadableFileText(path, L"LYR", error));
            return false;
        }
        // The header's field is pixels per metre for every kind, as the image-file layer
        // writes it; the layers' own calibration wins.
        if (m_layers.calibration >= Epsilon)
            m_info.resolution = m_layers.calibration;
        else if (m_info.resolution <= 0 && m_image && m_image->biXPelsPerMeter > 0)
            m_info.resolution = static_cast<double>(m_image->biXPelsPerMeter);
        // The layers, the rulers and the unit pane take the resolution chosen here, not the
        // one the picture was laid out with before the layers were read.
        UpdateLayout(2);
        OpenSuccessTail();
        return true;
    }
    if (!OpenThroughGraviel(path)) return false;
    OpenSuccessTail();
    return true;
}

bool CScopeView::OpenThroughGraviel(const std::wstring& path)
{
    m_info = ImageInfo{};
    if (!AstronomyMode) m_info.wantLayers = 1;
    PackedDib image = nullptr;
    if (m_pathIsUrl) {
        UrlDownloadResult download = DownloadUrl(this, path);
        if (download.code != 0) {
            // A cancelled download says nothing.
            if (download.code != UrlDownloadCancelled)
                ui::MessageBox(this, wxString(download.errorText), wxString(), MB_ICONWARNING);
        } else {
            image = Graviel_OpenMemory(download.data.data(), download.data.size(), &m_info);
        }
    } else {
        image = Graviel_Open(path.c_str(), &m_info);
    }
    image = PackedDibFromGraviel(image);
    FitInitialZoom(image);
    ReplaceImage(image);
    if (m_image && m_info.layerData && m_info.wantLayers) {
        if (m_layers.Deserialize(m_info.layerData, m_info.layerSize) && m_layers.calibration > 0)
            m_info.resolution = m_layers.calibration;
    }
    Graviel_Free(m_info.layerData);
    m_info.layerData = nullptr;
    m_info.layerSize = 0;
    m_info.wantLayers = 0;
    DropDisplayCache();
    UpdateLayout(1 | 2);
    TheViewImageHost->RefreshProfileForView(this);
    if (!m_image) {
        if (m_info.errorText[0]) {
            ShowOpenFailure(UnreadableFileText(path, std::wstring(), m_info.errorText));
            return false;
        }
        m_flags |= ViewFlagFromFile;
        return false;
    }
    m_flags |= ViewFlagFromFile;
    return true;
}

void CScopeView::OpenSuccessTail()
{
    if (!m_image) return;
    AddRecent(m_path);
    UndoRegisterView(this);
    UndoClearList();
    UndoSetCurrentView(this);
    UndoShowView(this);
    m_layers.RefreshViews();
    if (ActiveLayerSet != &m_layers) {
        ActiveLayerSet = &m_layers;
        RebuildMeasurePanes();
    }
    UndoPush(this, lingrel_string("ids_open"), m_image, 0);
}

bool CScopeView::ShowSerFrame(int index)
{
    if (!m_ser.handle || index < 0 || index >= m_ser.frameCount) return false;
    PackedDib frame = TheViewFileHost->SerReadFrame(&m_ser, index);
    if (!frame) return false;
    m_ser.current = index;
    ReplaceImage(frame);
    DropDisplayCache();
    UpdateLayout(1 | 2);
    if (wxWindow* main = TheAppHost->MainWindow())
        ui::Post(main, FramePosition{static_cast<int>(index), static_cast<int>(m_ser.frameCount)});
    return true;
}

// ---------------------------------------------------------------------------------------
// Saving

int CScopeView::LayerBlockSize() const
{
    if (AstronomyMode) return 0;
    if (m_layers.GetLayerCount() == 0 && !(m_layers.calibration > Epsilon)) return 0;
    return m_layers.GetBlobSize();
}

bool CScopeView::OwnFileWritable() const
{
    if (m_info.format == GRAVIEL_DNG) return false;
    if (AstronomyMode && PathHasExtension(m_path, L"lyr")) return false;
    return true;
}

int CScopeView::WriteImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta, int creator, bool raw,
                               bool noEmbed)
{
    SetDefaultColorCount(image);
    const bool embed = !noEmbed && !AstronomyMode && ProfileInt(L"Settings", L"CaptureWithMeasurement", 0) != 0;
    if (PathHasExtension(path, L"lyr")) {
        if (WriteLyrFile(this, image, path, meta, embed)) return WriteImageAndLayers;
        ui::MessageBox(this, Format1("ids_savefilefail2", path), wxString(), MB_ICONWARNING);
        return WriteFailed;
    }
    if (PathHasExtension(path, L"fits") || (AstronomyMode && PathHasExtension(path, L"fit"))) {
        // The writers take the capture's exposure with the metadata: a file written without
        // metadata carries none.
        const double exposure = creator ? CaptureExposureSeconds(*meta) : 0.0;
        ViewFileHost& files = *TheViewFileHost;
        const int written = raw ? files.WriteFitsBayer(path.c_str(), image, meta, creator, exposure)
                                : files.WriteFitsImage(path.c_str(), image, meta, creator, exposure);
        if (written == 0) return WriteImageOnly;
        ui::MessageBox(this, Format1("ids_savefilefail2", path), wxString(), MB_ICONWARNING);
        return WriteFailed;
    }
    std::uint8_t* block = nullptr;
    int size = 0;
    if (embed) {
        size = LayerBlockSize();
        if (size > 0) {
            block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
            if (block && !m_layers.Serialize(block)) {
                std::free(block);
                block = nullptr;
            }
        }
    } else if (!AstronomyMode) {
        auto made = MakeResolutionLayerBlock(meta->resolution);
        block = made.first;
        size = made.second;
    }
    struct BlockFree {
        std::uint8_t* p;
        ~BlockFree() { std::free(p); }
    } freeBlock{block};
    if (block) {
        if (IsOpenableImageName(path, size)) {
            meta->layerData = block;
            meta->layerSize = static_cast<std::uint32_t>(size);
            const int ok = SaveImageFile(path, image, meta);
            meta->layerData = nullptr;
            meta->layerSize = 0;
            if (ok) return WriteImageAndLayers;
            ui::MessageBox(this, Format1("ids_savefilefail2", path), wxString(), MB_ICONWARNING);
            return WriteFailed;
        }
        if (ProfileInt(L"Settings", L"RemindSaveNotSft", 1) != 0) {
            const int answer = TheViewDialogHost->SftDialog(this, size);
            if (answer == 2) return WriteReselect;
            if (answer == 1) return WriteCancelled;
        }
    }
    meta->layerData = nullptr;
    meta->layerSize = 0;
    meta->errorText[0] = 0;
    if (SaveImageFile(path, image, meta)) return WriteImageOnly;
    if (meta->errorText[0])
        ui::MessageBox(this, Format2("ids_savefilefail1", path, meta->errorText), wxString(), MB_ICONWARNING);
    else
        ui::MessageBox(this, Format1("ids_savefilefail2", path), wxString(), MB_ICONWARNING);
    return WriteFailed;
}

void CScopeView::ClearSavedMarks(int result)
{
    if (result & 2) SetModified(false);
    if ((result & 1) && (m_flags & ViewFlagLayersChanged)) {
        m_flags &= ~ViewFlagLayersChanged;
        UpdateTitle();
    }
}

bool CScopeView::Save()
{
    if (!m_image) return true;
    // A file that may not be written back is saved under a new name instead of reporting a
    // save that wrote nothing.
    if (!OwnFileWritable() || m_path.empty() || !m_hasFileName) return SaveAs();
    const int size = LayerBlockSize();
    if (!AstronomyMode && size != 0 && !IsOpenableImageFile(m_path, size)) return SaveAs();
    ImageInfo copy = m_info;
    copy.lyrKind = m_lyrKind;
    copy.lyrJpegQuality = 100;
    copy.optionInts[0] = 1;
    copy.layerData = nullptr;
    copy.layerSize = 0;
    if (copy.format) iopt_get_default(&copy.options, copy.format);
    const int result = WriteImageFile(m_path, m_image, &copy, m_creator != 0, false, false);
    if (!(result & 3)) return false;
    ClearSavedMarks(result);
    return true;
}

bool CScopeView::RunSaveAs(PackedDib image, std::wstring& path, ImageInfo& meta)
{
    return RunSaveAsDialog(this, image, path, meta);
}

bool CScopeView::SaveAs()
{
    if (!m_image) return true;
    std::wstring path;
    int result = 0;
    ImageInfo meta{};
    for (;;) {
        meta = ImageInfo{};
        meta.layerSize = static_cast<std::uint32_t>(LayerBlockSize());
        meta.lyrKind = m_lyrKind;
        meta.lyrJpegQuality = 100;
        path = m_path;
        if (!m_hasFileName || !OwnFileWritable() ||
            (AstronomyMode && (PathHasExtension(path, L"fit") || PathHasExtension(path, L"fits"))))
            path.clear();
        if (!RunSaveAs(m_image, path, meta)) return false;
        const ImageInfo chosen = meta;
        meta = m_info;
        meta.format = chosen.format;
        meta.options = chosen.options;
        meta.lyrKind = chosen.lyrKind;
        meta.lyrJpegQuality = chosen.lyrJpegQuality;
        std::copy(std::begin(chosen.optionInts), std::end(chosen.optionInts), std::begin(meta.optionInts));
        meta.layerData = nullptr;
        meta.layerSize = 0;
        result = WriteImageFile(path, m_image, &meta, m_creator != 0, false, false);
        if (result == WriteCancelled) return false;
        if (result != WriteReselect) break;
    }
    if (!(result & 3)) return false;
    ClearSavedMarks(result);
    if (PathHasExtension(path, L"lyr")) m_lyrKind = meta.lyrKind;
    // The window now stands for the file just written, as its tab says: a later Save must
    // not go back to the file it was opened from.
    m_path = path;
    m_hasFileName = 1;
    m_pathIsUrl = 0;
    m_info.format = meta.format;
    UpdateTitle();
    AddRecent(path);
    return true;
}

bool CScopeView::SaveToPath(const std::wstring& path)
{
    if (!m_image) return false;
    ImageInfo meta = m_info;
    meta.format =
        FindFormatByExtension(path.c_str() + (path.rfind(L'.') == std::wstring::npos ? path.size() : path.rfind(L'.')));
    meta.options = GravielOptions{};
    if (meta.format) iopt_get_default(&meta.options, meta.format);
    meta.lyrKind = m_lyrKind;
    meta.layerData = nullptr;
    meta.layerSize = 0;
    const int result = WriteImageFile(path, m_image, &meta, m_creator != 0, false, false);
    if (!(result & 3)) return false;
    ClearSavedMarks(result);
    if (!m_hasFileName || !OwnFileWritable()) {
        m_path = path;
        m_hasFileName = 1;
        m_info.format = meta.format;
        UpdateTitle();
    }
    AddRecent(path);
    return true;
}

bool CScopeView::CanSave() const
{
    if (m_mode == ViewModeSer || IsLiveMode(m_mode)) return false;
    if (m_hasFileName) {
        if (AstronomyMode) return m_image && (m_flags & ViewFlagModified);
        if (OwnFileWritable() && !IsOpenableImageFile(m_path, LayerBlockSize()) && m_layers.GetShapeCount() > 0)
            return false;
    }
    return m_image && ((m_flags & ViewFlagModified) || HasLayerChanges());
}

bool CScopeView::CanSaveCommand() const
{
    if (m_mode == ViewModeSer || IsLiveMode(m_mode) || !m_image) return false;
    // A view whose own file may not be written saves through Save As.
    if (!OwnFileWritable()) return (m_flags & ViewFlagModified) || HasLayerChanges();
    if (AstronomyMode) {
        if (PathHasExtension(m_path, L"fit") || PathHasExtension(m_path, L"fits")) return false;
        return m_flags & ViewFlagModified;
    }
    if (m_flags & ViewFlagModified) return true;
    return IsOpenableImageFile(m_path, LayerBlockSize()) && HasLayerChanges();
}

bool CScopeView::CanSaveAsCommand() const
{
    if (m_mode == ViewModeSer || IsLiveMode(m_mode)) return false;
    return HasImage();
}

bool CScopeView::QuickSave()
{
    if (!CanSave()) return false;
    const int size = LayerBlockSize();
    if (m_hasFileName && OwnFileWritable() && !AstronomyMode && (size == 0 || IsOpenableImageFile(m_path, size)))
        return Save();
    // The picture's own capture record goes with it, as with Save As: a quick-saved capture
    // keeps its exposure, gain, times and object.
    ImageInfo capture{};
    ImageInfoCopy(capture, m_info);
    return QuickSaveImage(m_image, &capture, m_creator != 0, nullptr, false, m_created, m_info.resolution);
}

bool CScopeView::QuickSaveImage(PackedDib image, const ImageInfo* captureInfo, int creator, std::wstring* outPath,
                                bool grabbed, std::int64_t time, double resolution)
{
    if (!image) return false;
    SetDefaultColorCount(image);
    ImageInfo meta = captureInfo ? *captureInfo : ImageInfo{};
    meta.resolution = resolution;
    meta.optionInts[0] = 1;
    meta.lyrKind = m_lyrKind;
    int size = 0;
    if (grabbed) {
        if (resolution > Epsilon) size = MakeResolutionLayerBlock(resolution).second;
    } else {
        size = LayerBlockSize();
    }
    std::wstring folder;
    bool haveFolder = false;
    haveFolder = TheViewNamingHost->GetSaveFolder(this, folder, L"QuickSave");
    if (!haveFolder) {
        ui::MessageBoxKey(this, "ids_savefilefail3", MB_ICONWARNING);
        return false;
    }
    AutoSaveRequest request;
    request.folder = folder;
    request.time = time;
    request.layerBlockSize = size;
    request.forceTiff = IsHighBitDepthDib(image) ? 1 : 0;
    request.number = m_untitledNumber;
    if (!MakeAutoSavePath(request)) return false;
    std::wstring name = request.pathOut;
    meta.format = request.formatOut;
    meta.options = request.optionsOut;
    if (TheAppHost->QuickSaveShowRenameDlg()) {
        const auto slash = name.rfind(L'/');
        const auto dot = name.rfind(L'.');
        const std::wstring dir = name.substr(0, slash + 1);
        const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
        std::wstring title = name.substr(slash + 1, dot == std::wstring::npos ? std::wstring::npos : dot - slash - 1);
        if (!TheViewDialogHost->QuicksaveRenameDialog(this, title, ext)) return false;
        name = dir + title;
        SetFileExtension(name, ext);
    }
    const int result = WriteImageFile(name, image, &meta, creator, false, grabbed);
    if (!(result & 3)) return false;
    if (m_mode == ViewModeImage || m_mode == ViewModeStitch || m_mode == ViewModeEdf) {
        ClearSavedMarks(result);
        if (!m_hasFileName || !OwnFileWritable()) {
            m_hasFileName = 1;
            m_path = name;
            m_info.format = meta.format;
            UpdateTitle();
        }
    }
    AddRecent(name);
    if (outPath) *outPath = name;
    return true;
}

bool CScopeView::QuerySaveModified()
{
    if (IsLiveMode(m_mode)) return true;
    const bool image = m_flags & ViewFlagModified;
    const bool layers = HasLayerChanges();
    if (!image && !layers) return true;
    if (ProcessSaveAnswer == 1 || ProcessSaveAnswer == 4) return Save();
    if (ProcessSaveAnswer != 0) return true;
    if (m_frame) m_frame->Activate();
    const char* key = image && layers ? "ids_saveboth" : image ? "ids_saveimage" : "ids_savelayer";
    const int answer = ui::MessageBoxKey(this, key, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) return Save();
    return true;
}

// ---------------------------------------------------------------------------------------
// Undo callbacks

PackedDib CScopeView::UndoCaptureImage() { return m_image ? CopyHeapBlock(m_image, _msize(m_image)) : nullptr; }

int CScopeView::UndoRestoreImage(ConstPackedDib image, std::size_t size)
{
    PackedDib copy = CopyHeapBlock(image, size);
    if (!copy) return 0;
    ReplaceImage(copy);
    FreeDisplayCache();
    UpdateLayout(1 | 2);
    TheViewImageHost->RefreshProfileForView(this);
    return 1;
}

int CScopeView::UndoRestoreStep(const wchar_t*, ConstPackedDib image, std::size_t size, int kind, int x, int y,
                                int index)
{
    if (kind == 1) return RestoreCutLineStep(index);
    if (kind != 0) return 0;
    PackedDib copy = CopyHeapBlock(image, size);
    if (!copy) return 0;
    ReplaceImage(copy);
    FreeDisplayCache();
    const POINT old = m_cropOrigin;
    m_cropOrigin = POINT{x, y};
    SetModified(true);
    if ((old.x != x || old.y != y) && !AstronomyMode) {
        m_layers.OffsetAll(x - old.x, y - old.y);
        const bool was = m_flags & ViewFlagLayersChanged;
        m_flags |= ViewFlagLayersChanged;
        if (!was) UpdateTitle();
    }
    UpdateLayout(1 | 2);
    Refresh();
    TheViewImageHost->RefreshProfileForView(this);
    return 1;
}

void CScopeView::UndoRemoveCutLines(int kind, const int* lines, int count)
{
    if (kind == 1) RemoveCutLines(lines, count);
}

void CScopeView::UndoOpenCopy(ConstPackedDib image) { OpenImageCopy(image, 0); }
