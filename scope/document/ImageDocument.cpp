// The document of an image window: its picture, layers, metadata and file, without the window.
#include "document/ImageDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "measure/LayerEvents.h"
#include "measure/Shape.h"
#include "measure/Units.h"
#include "win/Heap.h"
#include "win/Utf8.h"

namespace {
// Resolutions and calibrations at or below this count as not set, so rounding residue near zero is
// never written as a real scale.
constexpr double Epsilon = 2.220446049250313e-16;
} // namespace

std::pair<std::uint8_t*, int> MakeResolutionLayerBlock(double resolution)
{
    // The negated comparison also turns away NaN, which a plain "<= Epsilon" would let through.
    if (!(resolution > Epsilon)) return {nullptr, 0};
    CLayerSet set;
    set.SetCalibration(resolution);
    BroadcastLayerEvent(LayerEventCalibration, &set);
    const int size = set.GetBlobSize();
    auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    // A block that could not be filled is freed here, so a non-null first member is a complete
    // block that the caller must free with std::free.
    if (block && !set.Serialize(block)) {
        std::free(block);
        block = nullptr;
    }
    return {block, size};
}

// Integer line stepping: `error` decides after each pixel whether x, y or both advance. From (0,0)
// to (3,1), dx is 3, dy is -1 and the error starts at 2; the pixels appended are (0,0), (1,0) and
// (2,1). A line whose ends are equal appends nothing.
void AppendLinePixels(std::vector<POINT>& out, POINT from, POINT to)
{
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    POINT p = from;
    while (p.x != to.x || p.y != to.y) {
        // The loop leaves the end point out, so joined segments meet without a double; this check
        // covers a start that equals the last pixel already in the list.
        if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
        const int e2 = 2 * error;
        if (e2 >= dy) error += dy, p.x += sx;
        if (e2 <= dx) error += dx, p.y += sy;
    }
}

CImageDocument::CImageDocument(int mode, ImageDocumentWindow& window, DocumentServices& services,
                               LayerSetDisplay& layerDisplay)
    : m_window(window), m_services(services), m_mode(mode), m_created(static_cast<std::int64_t>(std::time(nullptr))),
      m_layers(layerDisplay)
{
    // A document that did not read a LYR file saves LYR as bzip2 unless the profile says
    // otherwise.
    const int kind = m_services.SettingsInt(L"LyrCompress", 1);
    // A setting outside 0 to 2 is pulled to the nearer end: 7 becomes 2 and -1 becomes 0.
    m_lyrKind = std::clamp(kind, 0, 2);
}

CImageDocument::~CImageDocument()
{
    // The global pointer is dropped before the content goes, so that nothing finds a half-emptied
    // document as the active one.
    if (ActiveDocument() == this) SetActiveDocument(nullptr);
    ResetContent();
    m_changes.Changed(ChangeClosed);
}

bool CImageDocument::EmbedsMeasurements() const
{
    // The setting is off by default, and astronomy mode overrules it: there no save embeds the
    // layers.
    return !m_services.Astronomy() && m_services.SettingsInt(L"CaptureWithMeasurement", 0) != 0;
}

void CImageDocument::NameUntitled()
{
    // Only the name is set, zero-padded to four digits (7 gives "0007"). m_hasFileName is left
    // alone, and it is that flag, not an empty path, that sends Save to SaveAs for such a picture.
    m_untitledNumber = m_services.NextUntitledNumber();
    wchar_t number[16];
    std::swprintf(number, 16, L"%04u", static_cast<unsigned>(m_untitledNumber));
    m_path = number;
}

void CImageDocument::ResetContent()
{
    m_history.Clear();
    // The preview slot belongs to a dialog, so it is forgotten and not freed.
    m_preview = nullptr;
    m_changes.Changed(ChangePicture | ChangeName | ChangeMarks | ChangeHistory);
    m_path.clear();
    m_flags = 0;
    m_info = ImageInfo{};
    std::free(m_image);
    m_image = nullptr;
    // The handle has to be closed while m_ser still holds it; the assignment below overwrites the
    // only copy kept here.
    if (m_ser.handle) m_services.SerClose(m_ser);
    m_ser = SerFile{};
    m_cropOrigin = POINT{0, 0};
}

// Sends no notice of its own, unlike the saves, which announce ChangeName when they take a new
// path.
void CImageDocument::SetFile(const std::wstring& path, bool isUrl)
{
    m_hasFileName = 1;
    m_pathIsUrl = isUrl ? 1 : 0;
    m_path = path;
}

bool CImageDocument::IsHighBitDepth() const { return m_image && IsHighBitDepthDib(m_image); }

// Ownership passes to the document, and the old block goes through std::free, so `image` must come
// from the same heap. Passing the block already held frees nothing but still announces the
// picture, which suits pixels edited in place. Null leaves the document without a picture.
void CImageDocument::ReplaceImage(PackedDib image)
{
    if (image != m_image) {
        std::free(m_image);
        m_image = image;
    }
    m_changes.Changed(ChangePicture);
}

// For a URL the order is: decode the escapes, cut the query, then take the last part.
// "a/My%20Cell.jpg?x=1" becomes "a/My Cell.jpg?x=1", then "a/My Cell.jpg", then "My Cell.jpg".
std::wstring CImageDocument::BuildTitle() const
{
    std::wstring name;
    if (m_pathIsUrl) {
        // Percent escapes of the path become their characters; the rest stays as given.
        std::string bytes;
        const std::string utf8 = win::ToUtf8(m_path);
        // Works on UTF-8 bytes because one character may be spread over several escapes; validity
        // can be judged only once all of them are joined. Decoding stops at 2048 bytes.
        for (std::size_t i = 0; i < utf8.size() && bytes.size() < 2048; ++i) {
            if (utf8[i] == '%' && i + 2 < utf8.size() && std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
                bytes.push_back(static_cast<char>(std::stoi(utf8.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                bytes.push_back(utf8[i]);
            }
        }
        // Escapes that do not make UTF-8 leave the path as it is.
        std::wstring text = win::IsValidUtf8(bytes) ? win::FromUtf8(bytes) : std::wstring();
        if (text.empty()) text = m_path;
        // The query goes before the search for the slash, since a slash inside the query would
        // otherwise be taken as the start of the name.
        const auto q = text.rfind(L'?');
        if (q != std::wstring::npos) text.resize(q);
        const auto slash = text.rfind(L'/');
        name = slash == std::wstring::npos ? text : text.substr(slash + 1);
    } else {
        const auto slash = m_path.rfind(L'/');
        name = slash == std::wstring::npos ? m_path : m_path.substr(slash + 1);
    }
    if ((m_flags & ViewFlagModified) || HasLayerChanges()) name += L"*";
    return name;
}

// For a picture read from a file the mark counts only while at least one layer exists; for any
// other picture the mark alone is enough. Astronomy mode reports no layer changes whatever the
// flag says.
bool CImageDocument::HasLayerChanges() const
{
    if (m_services.Astronomy() || !(m_flags & ViewFlagLayersChanged)) return false;
    return !(m_flags & ViewFlagFromFile) || m_layers.GetLayerCount() > 0;
}

void CImageDocument::SetModified(bool modified)
{
    const bool was = m_flags & ViewFlagModified;
    if (modified)
        m_flags |= ViewFlagModified;
    else
        m_flags &= ~ViewFlagModified;
    // Observers hear only of a real flip, so repeated edits of a modified picture do not announce
    // the marks again.
    if (was != modified) m_changes.Changed(ChangeMarks);
}

// Exactly one shape must be selected and a current layer must exist. GetProfileSamples relies on
// this check before it reads the selection's first shape, and on the kinds accepted here being a
// line or a list of points.
bool CImageDocument::HasProfileShape() const
{
    const CLayerSet& set = m_layers;
    if (!set.currentLayer || !set.selection || set.selection->GetCount() != 1) return false;
    const Shape* shape = set.selection->shapes.front();
    ShapeInfo info{};
    const_cast<Shape*>(shape)->GetInfo(&info);
    return info.kind == 2 || info.kind == 6 || info.kind == 16 || info.kind == 17 || info.kind == 19;
}

double CImageDocument::TableResolution(double resolution) const
{
    const auto [p, q] = m_captureRatio;
    // The product is formed first and in floating point, so the integer pair loses nothing: 1000
    // with (3, 2) gives 1500. A pair with a zero or negative part leaves the value unchanged.
    return p > 0 && q > 0 ? resolution * p / q : resolution;
}

// Turns the shape into a pixel path first, then reads one colour for each path pixel inside the
// picture. The path is in picture order from start to end, so the samples are too, but there may
// be fewer samples than path pixels.
int CImageDocument::GetProfileSamples(std::vector<ProfileSample>& out) const
{
    out.clear();
    if (!HasProfileShape() || !m_image) return 0;
    ShapeInfo info{};
    m_layers.selection->shapes.front()->GetInfo(&info);
    std::vector<POINT> path;
    if (info.kind == 2) {
        std::int32_t ints[4];
        // This kind keeps its two end points as four integers in the geometry; the other accepted
        // kinds keep a pointer and a count.
        std::memcpy(ints, &info.geometry, sizeof ints);
        AppendLinePixels(path, POINT{ints[0], ints[1]}, POINT{ints[2], ints[3]});
    } else {
        const POINT* pts = info.geometry.poly.points;
        const int n = info.geometry.poly.count;
        for (int i = 0; i + 1 < n; ++i) AppendLinePixels(path, pts[i], pts[i + 1]);
        // This kind is a closed outline, so the stretch from the last point back to the first is
        // added.
        if (info.kind == 6 && n > 1) AppendLinePixels(path, pts[n - 1], pts[0]);
    }
    if (path.size() < 2) return 0;
    const PackedDib dib = m_image;
    const bool deep = IsHighBitDepthDib(dib);
    for (const POINT& p : path) {
        // A shape may reach past the picture's edge; those pixels are left out, not filled with
        // zeros.
        if (p.x < 0 || p.y < 0 || p.x >= dib->biWidth || p.y >= dib->biHeight) continue;
        // Rows are stored bottom-up while the shape counts from the top: in a picture 100 high, y
        // 0 is stored row 99.
        const BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - p.y);
        ProfileSample s{};
        if (deep) {
            // Deep pixels are three 16-bit values in blue, green, red order, hence the step of 3
            // and the reversed indices.
            const auto* v = reinterpret_cast<const std::uint16_t*>(row) + 3 * p.x;
            s = ProfileSample{v[2], v[1], v[0]};
        } else if (dib->biBitCount == 24 || dib->biBitCount == 32) {
            const BYTE* v = row + (dib->biBitCount / 8) * p.x;
            s = ProfileSample{v[2], v[1], v[0]};
        } else {
            // Palette images: the entry of the pixel, read from the block's own table.
            const int bits = dib->biBitCount;
            // Packed pixels start at the high end of each byte. With 4 bits, x 5 is the low half
            // of byte 2; with 1 bit, x 10 is byte 1 shifted right by 5.
            const int index = bits == 8   ? row[p.x]
                              : bits == 4 ? (row[p.x / 2] >> (p.x % 2 ? 0 : 4)) & 0x0F
                                          : (row[p.x / 8] >> (7 - p.x % 8)) & 1;
            // A pixel may name an entry beyond the colours the block holds; reading it would run
            // past the table.
            if (index >= DibColorCount(dib)) continue;
            const RGBQUAD q = DibColorTable(dib)[index];
            s = ProfileSample{q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        out.push_back(s);
    }
    if (out.empty()) return 0;
    return deep ? static_cast<int>(DibChannelMax(dib->biBitCount)) : 255;
}

// A calibration alone gives a size above zero, so even a picture without layers asks its file
// format to carry a block. The saves use this size to decide whether the file will do.
int CImageDocument::LayerBlockSize() const
{
    if (m_services.Astronomy()) return 0;
    if (m_layers.GetLayerCount() == 0 && !(m_layers.calibration > Epsilon)) return 0;
    return m_layers.GetBlobSize();
}

bool CImageDocument::OwnFileWritable() const
{
    if (m_info.format == GRAVIEL_DNG) return false;
    if (m_services.Astronomy() && PathHasExtension(m_path, L"lyr")) return false;
    return true;
}

bool CImageDocument::StoresShapes(const std::wstring& path, int lyrKind, bool embed) const
{
    // With nothing drawn nothing can be lost, so any format passes and a successful write may
    // clear the layers mark as well.
    if (m_layers.GetShapeCount() == 0) return true;
    // The JPEG kind of LYR carries the full block only when measurements are embedded.
    if (PathHasExtension(path, L"lyr")) return embed || lyrKind != 2;
    if (PathHasExtension(path, L"fits") || (m_services.Astronomy() && PathHasExtension(path, L"fit"))) return false;
    return embed && IsOpenableImageName(path, LayerBlockSize());
}

// Three routes: LYR and FITS through their own writers, everything else through SaveImageFile with
// a layer block hung on the metadata where the format takes one. Bits 1 and 2 of the result say
// what was stored; failed, reselect and cancelled have neither, so callers test `result & 3`.
// `meta` is changed on the way, which is why callers pass a copy of m_info.
int CImageDocument::WriteImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta, int creator, bool raw,
                                   bool noEmbed)
{
    SetDefaultColorCount(image);
    const bool embed = !noEmbed && EmbedsMeasurements();
    const bool remind = m_services.SettingsInt(L"RemindSaveNotSft", 1) != 0;
    // A file that takes only the calibration has not stored the shapes: the layers stay marked
    // as changed, so that closing the window still asks for them. Saving to close, the user
    // hears of it first, as of a format that cannot carry the layers at all.
    const bool storesShapes = StoresShapes(path, meta->lyrKind, embed);
    const int shapesResult = storesShapes ? WriteImageAndLayers : WriteImageOnly;
    bool reminded = false;
    if (m_savingToClose && !storesShapes && remind) {
        const int answer = m_window.AskSaveWithoutMeasurements(LayerBlockSize());
        // Answer 2 asks for another file name and 1 gives up; any other answer goes on without the
        // shapes.
        if (answer == 2) return WriteReselect;
        if (answer == 1) return WriteCancelled;
        // Keeps the later question, asked when the format takes no block, from coming a second
        // time in the same save.
        reminded = true;
    }
    if (PathHasExtension(path, L"lyr")) {
        if (m_services.WriteLyrFile(*this, image, path, meta, embed)) return shapesResult;
        m_window.TellWriteFailed(path, std::wstring());
        return WriteFailed;
    }
    if (PathHasExtension(path, L"fits") || (m_services.Astronomy() && PathHasExtension(path, L"fit"))) {
        // The writers take the capture's exposure with the metadata: a file written without
        // metadata carries none.
        const double exposure = creator ? CaptureExposureSeconds(*meta) : 0.0;
        // Zero means success here, the reverse of the other two writers. The result names the
        // image only, as this format takes no shapes.
        if (m_services.WriteFits(path, image, meta, creator, exposure, raw) == 0) return WriteImageOnly;
        m_window.TellWriteFailed(path, std::wstring());
        return WriteFailed;
    }
    std::uint8_t* block = nullptr;
    int size = 0;
    if (embed) {
        // With embedding on, the block is the full layer set; the branch below makes one that
        // holds only the scale from the metadata. In astronomy mode neither is made and the
        // picture is written alone.
        size = LayerBlockSize();
        if (size > 0) {
            block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
            if (block && !m_layers.Serialize(block)) {
                std::free(block);
                block = nullptr;
            }
        }
    } else if (!m_services.Astronomy()) {
        auto made = MakeResolutionLayerBlock(meta->resolution);
        block = made.first;
        size = made.second;
    }
    // The block is freed on every return below, including the cancelled and failed ones.
    struct BlockFree {
        std::uint8_t* p;
        ~BlockFree() { std::free(p); }
    } freeBlock{block};
    if (block) {
        if (IsOpenableImageName(path, size)) {
            meta->layerData = block;
            meta->layerSize = static_cast<std::uint32_t>(size);
            const int ok = m_services.SaveImageFile(path, image, meta);
            // The block dies with this function, so the metadata must not keep pointing at it.
            meta->layerData = nullptr;
            meta->layerSize = 0;
            // Returns the result worked out above and not simply "layers stored": a block with
            // only the calibration was written too, yet drawn shapes are still unsaved.
            if (ok) return shapesResult;
            m_window.TellWriteFailed(path, std::wstring());
            return WriteFailed;
        }
        if (remind && !reminded) {
            const int answer = m_window.AskSaveWithoutMeasurements(size);
            if (answer == 2) return WriteReselect;
            if (answer == 1) return WriteCancelled;
        }
    }
    meta->layerData = nullptr;
    meta->layerSize = 0;
    // The metadata is often a copy of m_info, which may still hold a message from reading;
    // clearing it keeps that text out of the report of a failed write.
    meta->errorText[0] = 0;
    if (m_services.SaveImageFile(path, image, meta)) return WriteImageOnly;
    m_window.TellWriteFailed(path, std::wstring(meta->errorText));
    return WriteFailed;
}

// Result 3 clears both marks; 2 clears the picture's and leaves the layers marked, so closing
// still asks about the shapes.
void CImageDocument::ClearSavedMarks(int result)
{
    if (result & 2) SetModified(false);
    if ((result & 1) && (m_flags & ViewFlagLayersChanged)) {
        m_flags &= ~ViewFlagLayersChanged;
        m_changes.Changed(ChangeMarks);
    }
}

bool CImageDocument::Save()
{
    DocumentNotifier::Batch batch(m_changes);
    // Without a picture there is nothing to lose, so the answer is success and a close that waits
    // on it can go ahead.
    if (!m_image) return true;
    // A file that may not be written back is saved under a new name instead of reporting a
    // save that wrote nothing.
    if (!OwnFileWritable() || m_path.empty() || !m_hasFileName) return SaveAs();
    const int size = LayerBlockSize();
    // A format that cannot take the layer block, even one that holds only a calibration, leads to
    // SaveAs and not to a silent loss.
    if (!m_services.Astronomy() && size != 0 && !IsOpenableImageFile(m_path, size)) return SaveAs();
    ImageInfo copy = m_info;
    copy.lyrKind = m_lyrKind;
    copy.lyrJpegQuality = 100;
    copy.optionInts[0] = 1;
    copy.layerData = nullptr;
    copy.layerSize = 0;
    if (copy.format) iopt_get_default(&copy.options, copy.format);
    const int result = WriteImageFile(m_path, m_image, &copy, m_creator != 0, false, false);
    // A wish for another name ends here as a plain false; only SaveAsKeeping asks again.
    if (!(result & 3)) return false;
    ClearSavedMarks(result);
    return true;
}

bool CImageDocument::RunSaveAs(PackedDib image, std::wstring& path, ImageInfo& meta, const std::wstring& keepingType)
{
    return m_window.AskSavePath(image, path, meta, keepingType);
}

bool CImageDocument::SaveAs() { return SaveAsKeeping(std::wstring()); }

// Chooses the file before writing: the own file if it keeps the shapes, else a new one. A named
// TIFF with shapes but embedding switched off fails StoresShapes and so leads to the dialog with
// LYR preferred.
bool CImageDocument::SaveBeforeClose()
{
    DocumentNotifier::Batch batch(m_changes);
    // Without unsaved shapes there is nothing this path has to protect, so the ordinary save
    // decides.
    if (!m_image || !HasLayerChanges() || m_layers.GetShapeCount() == 0) return Save();
    struct Closing {
        bool& flag;
        ~Closing() { flag = false; }
    } closing{m_savingToClose = true};
    const bool embed = EmbedsMeasurements();
    const bool ownFileKeeps = m_hasFileName && OwnFileWritable() && !m_path.empty() &&
                              IsOpenableImageFile(m_path, LayerBlockSize()) && StoresShapes(m_path, m_lyrKind, embed);
    // Where the window's own file would keep only the calibration (or it has none), the shapes
    // are offered a file that keeps them: a LYR, where the picture can go into one.
    const bool saved = ownFileKeeps ? Save() : SaveAsKeeping(IsHighBitDepth() ? std::wstring() : std::wstring(L"lyr"));
    // A file was written without the shapes: closing now would lose them.
    return saved && !HasLayerChanges();
}

// Asks for a name and writes, again and again while the user wants another file. The document
// takes on the new path only after the write succeeded, so a cancelled or failed save leaves its
// name and marks alone.
bool CImageDocument::SaveAsKeeping(const std::wstring& keepingType)
{
    DocumentNotifier::Batch batch(m_changes);
    if (!m_image) return true;
    std::wstring path;
    int result = 0;
    ImageInfo meta{};
    for (;;) {
        // Each round starts from fresh metadata, so options picked for a refused file do not carry
        // over.
        meta = ImageInfo{};
        // Here the size only informs the dialog; it is set back to zero before writing, where
        // WriteImageFile puts in its own block.
        meta.layerSize = static_cast<std::uint32_t>(LayerBlockSize());
        meta.lyrKind = m_lyrKind;
        meta.lyrJpegQuality = 100;
        path = m_path;
        // An empty path goes to the dialog where the own file is no fit target: there is none, it
        // cannot be written back, or it is a FITS file in astronomy mode.
        if (!m_hasFileName || !OwnFileWritable() ||
            (m_services.Astronomy() && (PathHasExtension(path, L"fit") || PathHasExtension(path, L"fits"))))
            path.clear();
        if (!RunSaveAs(m_image, path, meta, keepingType)) return false;
        const ImageInfo chosen = meta;
        // Only the format and its options come from the dialog. The rest is the document's own
        // record, so resolution and capture data reach the new file.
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
    // The kind is remembered only when a LYR was written; saving a TIFF leaves the earlier
    // preference.
    if (PathHasExtension(path, L"lyr")) m_lyrKind = meta.lyrKind;
    // The window now stands for the file just written, as its tab says: a later Save must
    // not go back to the file it was opened from.
    m_path = path;
    m_hasFileName = 1;
    m_pathIsUrl = 0;
    // OwnFileWritable judges by this format: a picture opened from a DNG and saved as TIFF can be
    // saved in place from now on.
    m_info.format = meta.format;
    m_changes.Changed(ChangeName | ChangeMarks);
    m_services.AddRecentFile(path);
    return true;
}

// Saves without a dialog, the format following from the extension and its options from the
// defaults.
bool CImageDocument::SaveToPath(const std::wstring& path)
{
    DocumentNotifier::Batch batch(m_changes);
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
    // The document moves to the new path only if it had no file of its own that could be written;
    // otherwise it stays with its file.
    if (!m_hasFileName || !OwnFileWritable()) {
        m_path = path;
        m_hasFileName = 1;
        m_info.format = meta.format;
        m_changes.Changed(ChangeName | ChangeMarks);
    }
    m_services.AddRecentFile(path);
    return true;
}

// QuickSave's gate. It refuses sequence and live modes, and also a named file that cannot carry
// the drawn shapes. Astronomy mode looks at the picture's mark alone, as layers are not saved
// there.
bool CImageDocument::CanSave() const
{
    if (m_mode == ViewModeSer || IsLiveMode(m_mode)) return false;
    if (m_hasFileName) {
        if (m_services.Astronomy()) return m_image && (m_flags & ViewFlagModified);
        if (OwnFileWritable() && !IsOpenableImageFile(m_path, LayerBlockSize()) && m_layers.GetShapeCount() > 0)
            return false;
    }
    return m_image && ((m_flags & ViewFlagModified) || HasLayerChanges());
}

bool CImageDocument::CanSaveCommand() const
{
    if (m_mode == ViewModeSer || IsLiveMode(m_mode) || !m_image) return false;
    // A view whose own file may not be written saves through Save As.
    if (!OwnFileWritable()) return (m_flags & ViewFlagModified) || HasLayerChanges();
    if (m_services.Astronomy()) {
        // In astronomy mode an opened FITS file is not written back by the Save command;
        // SaveAsKeeping likewise does not offer its path.
        if (PathHasExtension(m_path, L"fit") || PathHasExtension(m_path, L"fits")) return false;
        return m_flags & ViewFlagModified;
    }
    if (m_flags & ViewFlagModified) return true;
    return IsOpenableImageFile(m_path, LayerBlockSize()) && HasLayerChanges();
}

// Writes the own file when it can hold the layers, and otherwise makes a new file with an
// automatic name.
bool CImageDocument::QuickSave()
{
    DocumentNotifier::Batch batch(m_changes);
    if (!CanSave()) return false;
    const int size = LayerBlockSize();
    if (m_hasFileName && OwnFileWritable() && !m_services.Astronomy() &&
        (size == 0 || IsOpenableImageFile(m_path, size)))
        return Save();
    // The picture's own capture record goes with it, as with Save As: a quick-saved capture
    // keeps its exposure, gain, times and object.
    ImageInfo capture{};
    ImageInfoCopy(capture, m_info);
    return QuickSaveImage(m_image, &capture, m_creator != 0, nullptr, false, m_created, m_info.resolution);
}

// Also takes pictures that are not the document's, such as a frame grabbed from a running view;
// `grabbed` then keeps this document's layers out of the file. False also stands for a missing
// folder or a cancelled title.
bool CImageDocument::QuickSaveImage(PackedDib image, const ImageInfo* captureInfo, int creator, std::wstring* outPath,
                                    bool grabbed, std::int64_t time, double resolution)
{
    DocumentNotifier::Batch batch(m_changes);
    if (!image) return false;
    SetDefaultColorCount(image);
    ImageInfo meta = captureInfo ? *captureInfo : ImageInfo{};
    // The caller's resolution wins over the one in the capture record, and WriteImageFile builds
    // the calibration block from it.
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
    if (!m_window.QuickSaveFolder(folder)) {
        m_window.TellNoQuickSaveFolder();
        return false;
    }
    AutoSaveRequest request;
    request.folder = folder;
    request.time = time;
    request.layerBlockSize = size;
    // Deep pictures ask for TIFF whatever the usual automatic format is.
    request.forceTiff = IsHighBitDepthDib(image) ? 1 : 0;
    request.number = m_untitledNumber;
    if (!m_services.MakeAutoSavePath(request)) return false;
    std::wstring name = request.pathOut;
    meta.format = request.formatOut;
    meta.options = request.optionsOut;
    if (m_services.QuickSaveRenames()) {
        const auto slash = name.rfind(L'/');
        const auto dot = name.rfind(L'.');
        // "shots/0007.tif" splits into "shots/", "0007" and "tif". With no slash, npos + 1 wraps
        // to 0, so the folder part is empty and the title starts at the first character.
        const std::wstring dir = name.substr(0, slash + 1);
        const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
        std::wstring title = name.substr(slash + 1, dot == std::wstring::npos ? std::wstring::npos : dot - slash - 1);
        if (!m_window.AskQuickSaveTitle(title, ext)) return false;
        name = dir + title;
        // The extension is put back after the user's title, so the name still matches the format
        // and options chosen above.
        SetFileExtension(name, ext);
    }
    const int result = WriteImageFile(name, image, &meta, creator, false, grabbed);
    if (!(result & 3)) return false;
    // Only still pictures become the saved file. A live, playback or SER view goes on showing its
    // source, so its name and marks stay.
    if (m_mode == ViewModeImage || m_mode == ViewModeStitch || m_mode == ViewModeEdf) {
        ClearSavedMarks(result);
        if (!m_hasFileName || !OwnFileWritable()) {
            m_hasFileName = 1;
            m_path = name;
            m_info.format = meta.format;
            m_changes.Changed(ChangeName | ChangeMarks);
        }
    }
    m_services.AddRecentFile(name);
    if (outPath) *outPath = name;
    return true;
}

// The size comes from the heap, so header, colour table and pixels are copied together; this needs
// m_image to be the start of a malloc block.
PackedDib CImageDocument::CapturePicture() const { return m_image ? CopyHeapBlock(m_image, _msize(m_image)) : nullptr; }

// Appends exactly one table, even when there are no rows, so tables from several views can be
// gathered in one list.
void CImageDocument::CollectMeasurementRows(std::vector<MeasureRowTable>& tables)
{
    MeasureRowTable table;
    for (int li = 0; li < m_layers.GetLayerCount(); ++li) {
        CLayer* layer = m_layers.GetLayer(li);
        for (int i = 0; layer && i < layer->GetShapeCount(); ++i) {
            ShapeRowText row{};
            layer->FormatShapeRow(i, row);
            table.rows.push_back(row);
        }
    }
    // A calibrated layer set is not enough: the current unit must be a valid slot with a positive
    // factor, or the rows count as uncalibrated.
    const bool unit = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount && UnitTable[CurrentUnit].factor > 0;
    table.calibrated = m_layers.IsCalibrated() && unit;
    tables.push_back(std::move(table));
}

// `r` is the row of the current layer's title. With layers of 3 and 2 shapes, row 1 is the first
// title (0, -1), row 4 is (0, 2), row 5 the second title (1, -1) and row 7 is (1, 1). Rows past
// the end give the first title. It must count as PrintTableRows does, or a printed row would name
// the wrong shape.
void CImageDocument::RowToLayerShape(int row, int& layer, int& shape) const
{
    int r = 1;
    for (int li = 0; li < m_layers.GetLayerCount(); ++li) {
        const CLayer* l = m_layers.GetLayer(li);
        const int shapes = l ? l->GetShapeCount() : 0;
        if (row < r + 1 + shapes) {
            layer = li;
            shape = row - r - 1;
            return;
        }
        r += 1 + shapes;
    }
    layer = 0;
    shape = -1;
}

int CImageDocument::PrintTableRows() const
{
    const int shapes = m_layers.GetShapeCount();
    // Shapes of 3 and 2 in two layers make 5 + 2 + 1 = 8 rows, numbered 0 to 7 with the header as
    // row 0.
    return shapes > 0 ? shapes + m_layers.GetLayerCount() + 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Reading

PackedDib CImageDocument::ReadImage(const std::wstring& path)
{
    // The metadata is emptied before the reader fills it, so nothing of the previous picture stays
    // behind. AdoptReadImage has to follow, as it releases the layer data the reader may leave in
    // m_info.
    m_info = ImageInfo{};
    if (!m_services.Astronomy()) m_info.wantLayers = 1;
    return PackedDibFromGraviel(Graviel_Open(path.c_str(), &m_info));
}

PackedDib CImageDocument::ReadImage(const std::vector<std::uint8_t>& bytes)
{
    m_info = ImageInfo{};
    if (!m_services.Astronomy()) m_info.wantLayers = 1;
    return PackedDibFromGraviel(Graviel_OpenMemory(bytes.data(), bytes.size(), &m_info));
}

void CImageDocument::AdoptReadImage(PackedDib image)
{
    ReplaceImage(image);
    if (m_image && m_info.layerData && m_info.wantLayers) {
        // A calibration stored with the layers overrules the resolution the file itself gave,
        // which keeps rulers and shapes on one scale.
        if (m_layers.Deserialize(m_info.layerData, m_info.layerSize) && m_layers.calibration > 0)
            m_info.resolution = m_layers.calibration;
    }
    // Freed only after the layers were read from it, and with the reader's own function. The
    // cleared fields keep later copies of m_info from carrying a dead pointer into a save.
    Graviel_Free(m_info.layerData);
    m_info.layerData = nullptr;
    m_info.layerSize = 0;
    m_info.wantLayers = 0;
}

bool CImageDocument::Open(const std::wstring& path)
{
    DocumentNotifier::Batch batch(m_changes);
    // Has to come first: it clears the path and all flags, which are set again below. A failed
    // read therefore leaves no old picture, only the new name and the error text.
    ResetContent();
    m_hasFileName = 1;
    m_pathIsUrl = 0;
    m_path = path;
    AdoptReadImage(ReadImage(path));
    if (!m_image && m_info.errorText[0]) return false;
    m_flags |= ViewFlagFromFile;
    return m_image != nullptr;
}

// ---------------------------------------------------------------------------------------
// Undo

bool CImageDocument::RestorePicture(ConstPackedDib picture, std::size_t size, POINT cropOrigin)
{
    // The copy comes before any change, so running out of memory leaves the picture, origin and
    // marks as they were. The stored block stays with its owner and can be restored again.
    PackedDib copy = CopyHeapBlock(picture, size);
    if (!copy) return false;
    DocumentNotifier::Batch batch(m_changes);
    ReplaceImage(copy);
    RestoreCropOrigin(cropOrigin);
    return true;
}

void CImageDocument::RestoreCropOrigin(POINT cropOrigin)
{
    const POINT old = m_cropOrigin;
    m_cropOrigin = cropOrigin;
    SetModified(true);
    if ((old.x != cropOrigin.x || old.y != cropOrigin.y) && !m_services.Astronomy()) {
        // The offset is new origin minus old. A crop from (0,0) to (40,10) passes 40 and 10, and
        // undoing it passes -40 and -10, so the shapes return exactly.
        m_layers.OffsetAll(cropOrigin.x - old.x, cropOrigin.y - old.y);
        m_changes.Changed(ChangeLayers);
        MarkLayersChanged();
    }
}

void CImageDocument::MarkLayersChanged()
{
    const bool was = m_flags & ViewFlagLayersChanged;
    m_flags |= ViewFlagLayersChanged;
    if (!was) m_changes.Changed(ChangeMarks);
}

// The shapes are announced on each call, while the marks' notice goes out only the first time,
// when the mark was still clear.
void CImageDocument::LayersChanged()
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeLayers);
    MarkLayersChanged();
}

// The value is kept twice: in the metadata, which saves without embedding use, and in the layer
// set, which the full block carries. Both must change together. Astronomy mode leaves the layer
// set alone.
void CImageDocument::SetResolution(double resolution)
{
    DocumentNotifier::Batch batch(m_changes);
    m_info.resolution = resolution;
    if (!m_services.Astronomy()) m_layers.SetCalibration(resolution);
    m_changes.Changed(ChangeCalibration);
    SetModified(true);
}

void CImageDocument::StartHistory(std::unique_ptr<EditCommand> first)
{
    m_history.Start(std::move(first));
    m_changes.Changed(ChangeHistory);
}

bool CImageDocument::CommitPicture(const wchar_t* name, PackedDib picture, POINT cropOrigin, EditMark mark)
{
    if (!picture) return false;
    DocumentNotifier::Batch batch(m_changes);
    // The first step keeps the picture as it was before its first edit.
    m_history.EnsureInitialPicture(m_image);
    if (!m_history.PushPicture(name, picture, cropOrigin)) {
        // The picture was handed over with the call, so it is freed even though the edit failed;
        // the caller must not touch it either way. The history is announced because the first step
        // may have been filled in just before.
        std::free(picture);
        m_changes.Changed(ChangeHistory);
        return false;
    }
    m_changes.Changed(ChangeHistory);
    ReplaceImage(picture);
    const POINT old = m_cropOrigin;
    m_cropOrigin = cropOrigin;
    if (old.x != cropOrigin.x || old.y != cropOrigin.y) {
        // The shapes stay on the part of the picture they were drawn on.
        if (!m_services.Astronomy()) {
            m_layers.OffsetAll(cropOrigin.x - old.x, cropOrigin.y - old.y);
            m_changes.Changed(ChangeLayers);
        }
        MarkLayersChanged();
    }
    if (mark == EditMark::Always) {
        SetModified(true);
    } else if (m_mode == ViewModeImage || m_mode == ViewModeStitch || m_mode == ViewModeEdf) {
        SetModified(true);
    }
    return true;
}

void CImageDocument::RecordStep(std::unique_ptr<EditCommand> step)
{
    m_history.Push(std::move(step));
    m_changes.Changed(ChangeHistory);
}

// The history does the work through this object as its PictureTarget, so a picture step comes back
// in by RestorePicture. The history notice goes out even when the call returns false.
bool CImageDocument::Undo()
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeHistory);
    return m_history.Undo(*this);
}

bool CImageDocument::Redo()
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeHistory);
    return m_history.Redo(*this);
}

bool CImageDocument::JumpToStep(int step)
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeHistory);
    return m_history.JumpTo(step, *this);
}

// Passes this document along as Undo does, since the history may have to put another picture back.
void CImageDocument::DropLastStep()
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeHistory);
    m_history.DropLast(*this);
}

void CImageDocument::RemoveSteps(const std::vector<int>& steps)
{
    DocumentNotifier::Batch batch(m_changes);
    m_changes.Changed(ChangeHistory);
    m_history.Remove(steps, *this);
}

void CImageDocument::CaptureFirstStep() { m_history.CaptureInitialPicture(*this); }

// Keeps the address of the dialog's slot, not the picture, so the slot must stay alive until this
// is called with null. m_image is untouched, and saves go on writing it and not the preview.
void CImageDocument::ShowPreview(const PackedDib* preview)
{
    m_preview = preview;
    m_changes.Changed(ChangePicture);
}
