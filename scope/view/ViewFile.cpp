/*
 * Decides where and in which format images are saved, and writes them. Automatic saves fill an
 * AutoSaveRequest, MakeAutoSavePath turns it into a free path with a format and options, and the
 * image is then written by SaveImageFile, the FITS writer or the document itself. Save As takes
 * another route: it builds a filter list and a starting type, runs the dialog and returns the
 * choice without writing the image. Both routes fall back on GetDefaultSaveExtension when a type
 * cannot hold the layer block. Two helpers that choose scale bar and ruler steps also live here.
 */
#include "view/ViewFile.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppText.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "ui/ScreenDpi.h"
#include "view/ImageWindows.h"
#include "view/LyrFile.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace {
// The last number MakeAutoSavePath took for itself; requests that bring their own nonzero number
// leave it alone. It starts at 0, so the first name is 0001.
int RunningNumber = 0;

std::wstring WithDot(const std::wstring& e) { return e.empty() || e[0] == L'.' ? e : L"." + e; }

std::wstring ExtensionOf(const std::wstring& path)
{
    const auto dot = path.rfind(L'.');
    const auto slash = path.rfind(L'/');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension. The result
    // carries no dot.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    return path.substr(dot + 1);
}

bool Exists(const std::wstring& path)
{
    std::error_code ec;
    // The error_code overload does not throw on a file system error: it answers false, so a path
    // that cannot be queried counts as free.
    return std::filesystem::exists(std::filesystem::path(path), ec);
}
} // namespace

int SaveImageFile(const std::wstring& path, PackedDib image, ImageInfo* options)
{
    if (!image) return 0;
    // biHeight is negative for a top-down bitmap, hence the absolute value, and the product is
    // taken in 64 bits so that large images do not overflow. The wait cursor needs more than
    // 5242880 pixels: 2560 x 2048 is exactly that and shows none.
    const std::int64_t pixels = std::abs(static_cast<std::int64_t>(image->biWidth) * image->biHeight);
    std::unique_ptr<wxBusyCursor> busy;
    if (pixels > 5242880 && wxTheApp) busy = std::make_unique<wxBusyCursor>();
    return Graviel_Save(path.c_str(), image, options);
}

void ResetAutoSaveNumber() { RunningNumber = 0; }

// Tells the coming number without taking it; only MakeAutoSavePath advances the counter.
int NextAutoSaveNumber() { return RunningNumber + 1; }

std::wstring FreeAutoSavePath(const std::wstring& stem, const std::wstring& extension, bool hyphenCounter)
{
    std::wstring path = stem + extension;
    // The plain name is tried first and the counter starts at 2, so a second "a.jpg" becomes
    // "a(2).jpg", or "a-2.jpg" with the hyphen style.
    for (int counter = 2; Exists(path); ++counter) {
        const std::wstring c = std::to_wstring(counter);
        path = stem + (hyphenCounter ? L"-" + c : L"(" + c + L")") + extension;
    }
    return path;
}

std::wstring FixAutoSaveExtension(const std::wstring& extension, int autoBmp)
{
    // Compares without a dot, in any letter case: "BMP" becomes "tif" when autoBmp is 0, while
    // ".bmp" is returned as it came.
    return autoBmp == 0 && LowerText(extension) == L"bmp" ? std::wstring(L"tif") : extension;
}

// Tries the stored type first (the last Save As type or the automatic one), then the type of
// AppSaveDestination, each only if it passes the test for a layer block of this size. The last
// resort is returned untested. The result begins with a dot, which RunSaveAsDialog relies on when
// it cuts off the first character.
std::wstring GetDefaultSaveExtension(int size, bool forSaveAs)
{
    AppHost& host = *TheAppHost;
    std::wstring ext =
        WithDot(forSaveAs ? shellsettings::NormalizeExtension(
                                host.Profile().GetProfileString(L"titleext", L"save", L""), std::wstring())
                          : host.TitleExtExt());
    // The length test rejects an empty extension and a lone dot; the "x" merely makes a file name
    // for the check.
    if (ext.size() > 1 && IsOpenableImageFile(L"x" + ext, size)) return ext;
    std::wstring last = WithDot(AppSaveDestination.fileType);
    if (last.size() > 1 && IsOpenableImageFile(L"x" + last, size)) return last;
    return AstronomyMode ? L".png" : L".jpg";
}

bool MakeAutoSavePath(AutoSaveRequest& r)
{
    std::wstring folder = r.folder;
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    if (folder.empty()) return false;
    AppHost& host = *TheAppHost;
    if (AstronomyMode) {
        TheViewNamingHost->AppendCaptureSubfolder(folder, host.AutoastroSubdir());
    } else {
        TheViewNamingHost->AppendDateFolder(folder, host.AutoSubdir());
    }
    // A folder that cannot be made is not reported here: the write fails with its message.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    const int pattern = host.FilenameFormat();
    std::wstring base;
    if (pattern > 3) {
        // A request number of 0 means none was given, so the shared counter advances. Number 7
        // gives "0007".
        const int n = r.number ? r.number : ++RunningNumber;
        wchar_t text[16];
        std::swprintf(text, 16, L"%04u", static_cast<unsigned>(n));
        base = text;
    } else {
        static const wchar_t* const formats[] = {L"%y%m%d%H%M%S", L"%Y%m%d%H%M%S", L"%y-%m-%d-%H-%M-%S",
                                                 L"%Y-%m-%d-%H-%M-%S"};
        const std::time_t t = static_cast<std::time_t>(r.time);
        std::tm local{};
        localtime_r(&t, &local);
        wchar_t text[256];
        // Patterns 0 to 3 pick a time format and negative ones use the first; larger ones went to
        // the numbered branch, so the index stays inside the table.
        const std::size_t n = std::wcsftime(text, 256, formats[pattern < 0 ? 0 : pattern], &local);
        if (n == 0) return false;
        base = text;
    }
    std::wstring ext = WithDot(host.TitleExtExt());
    // A BMP type is kept when the "Auto"/"BMP" setting is on, even if it fails the layer block
    // test below.
    const bool bmpKept = LowerText(ext) == L".bmp" && host.Profile().GetProfileInt(L"Auto", L"BMP", 0) != 0;
    if (r.layerBlockSize > 0 && !bmpKept && !IsOpenableImageFile(L"x" + ext, r.layerBlockSize))
        ext = GetDefaultSaveExtension(r.layerBlockSize, false);
    const std::wstring title = host.TitleExtTitle();
    const std::wstring prefix = folder + L"/" + (title.empty() ? std::wstring() : title + L"-");
    // Raw wins over forceTiff, and both override the configured type, so the layer block check
    // above matters only for ordinary saves.
    const std::wstring extension = r.raw         ? std::wstring(AstronomyMode ? L".fit" : L".dng")
                                   : r.forceTiff ? L".tif"
                                                 : ext;
    const std::wstring path = FreeAutoSavePath(prefix + base, extension, r.raw && AstronomyMode);
    r.pathOut = path;
    const std::wstring finalExt = ExtensionOf(path);
    r.formatOut = FindFormatByExtension(finalExt.c_str());
    r.optionsOut = GravielOptions{};
    if (r.formatOut) iopt_get_default(&r.optionsOut, r.formatOut);
    return true;
}

bool SaveToAutoPath(PackedDib image, int width, int height, const ImageInfo* captureInfo, const std::wstring& folder,
                    int number)
{
    if (!image) return false;
    std::pair<std::uint8_t*, int> block{nullptr, 0};
    // The block is released with std::free at the end, after the writer has used the pointer
    // placed in meta. Its size also steers the choice of extension; in astronomy mode it stays 0
    // and that check is skipped.
    if (!AstronomyMode) block = MakeResolutionLayerBlock(GetCalibrationScale(width, height));
    AutoSaveRequest r;
    r.folder = folder;
    r.time = static_cast<std::int64_t>(std::time(nullptr));
    r.layerBlockSize = block.second;
    r.forceTiff = IsHighBitDepthDib(image) ? 1 : 0;
    r.number = number;
    bool ok = MakeAutoSavePath(r);
    if (ok) {
        ImageInfo meta = captureInfo ? *captureInfo : ImageInfo{};
        meta.format = r.formatOut;
        meta.options = r.optionsOut;
        if (AstronomyMode && (PathHasExtension(r.pathOut, L"fit") || PathHasExtension(r.pathOut, L"fits"))) {
            // The two writers report success in opposite ways: the FITS writer with 0,
            // SaveImageFile with nonzero.
            ok = TheViewFileHost->WriteFitsImage(r.pathOut.c_str(), image, &meta, 1, CaptureExposureSeconds(meta)) == 0;
        } else {
            meta.layerData = block.first;
            meta.layerSize = static_cast<std::uint32_t>(block.first ? block.second : 0);
            ok = SaveImageFile(r.pathOut, image, &meta) != 0;
        }
    }
    std::free(block.first);
    return ok;
}

bool DocumentNeedsSaving(const CImageDocument& document)
{
    if (!document.Image()) return false;
    if (document.Flags() & ViewFlagModified) return true;
    if (AstronomyMode || !(document.Flags() & ViewFlagLayersChanged)) return false;
    // For a document that came from a file, any layer change counts, even removing the last layer.
    // One without a file needs saving only while it still has layers.
    return !(document.Flags() & ViewFlagFromFile) || document.Layers().GetLayerCount() > 0;
}

bool SaveModifiedViews(const std::vector<CScopeView*>& views, BatchSaveFor purpose)
{
    bool anyUnnamed = false, anyNeeds = false;
    for (CScopeView* v : views)
        if (DocumentNeedsSaving(v->Document())) {
            anyNeeds = true;
            // A named document whose own file cannot be written is treated like an unnamed one and
            // goes to the batch folder.
            if (!v->Document().HasFileName() || !v->Document().OwnFileWritable()) anyUnnamed = true;
        }
    if (!anyNeeds) return true;
    std::wstring folder;
    bool numbering = false;
    int start = 1;
    if (anyUnnamed) {
        // Without the batch dialog the unnamed views are left as its Cancel leaves them.
        if (!TheViewDialogHost->BatchSaveDialog(TheAppHost->MainWindow(), folder, numbering, start)) return false;
    }
    for (CScopeView* v : views) {
        CImageDocument& doc = v->Document();
        if (!DocumentNeedsSaving(doc)) continue;
        const bool closing = purpose == BatchSaveFor::Closing;
        if (doc.HasFileName() && doc.OwnFileWritable()) {
            // Closing, a file that keeps only the calibration is not enough: the shapes are
            // offered a file that keeps them, as Yes to the close question offers it.
            if (closing)
                doc.SaveBeforeClose();
            else
                doc.Save();
            continue;
        }
        AutoSaveRequest r;
        r.folder = folder;
        r.time = doc.CreationTime();
        r.layerBlockSize = doc.LayerBlockSize();
        r.forceTiff = doc.IsHighBitDepth() ? 1 : 0;
        // With numbering on, each view that gets here takes the next number, even if its path then
        // fails. Otherwise the untitled number is used, and 0 there lets MakeAutoSavePath count.
        r.number = numbering ? start++ : doc.UntitledNumber();
        if (!MakeAutoSavePath(r)) continue;
        // The picture goes to the batch folder; where its file took only the calibration, the
        // shapes are then offered a file beside it before the window may close.
        if (doc.SaveToPath(r.pathOut) && closing && doc.HasLayerChanges()) doc.SaveBeforeClose();
    }
    // Failed or declined saves are not tracked in the loop above; asking every view again catches
    // them, and one still unsaved makes the result false.
    for (CScopeView* v : views)
        if (DocumentNeedsSaving(v->Document())) return false;
    return true;
}

// Finds a round bar length (1, 2 or 5 times a power of ten) no longer than about 180 pixels at 96
// dpi. With resolution 0.5, zoom 1 and a equal to b, 90 becomes 9 with exponent 1, and the result
// 5 stands for 50.
int ComputeScaleBar(double resolution, int* exponentOut, int a, int b, double zoom, double factor)
{
    const double t = MulDiv(180, ScreenDpiY, 96);
    double f = t * resolution / zoom * b / a;
    int exponent = 0;
    if (f >= 1) {
        while (f >= 10) f /= 10, ++exponent;
    } else if (f > 0) {
        while (f < 1) f *= 10, --exponent;
    }
    if (exponentOut) *exponentOut = exponent;
    int v = 1;
    if (factor > 1) {
        // The factor scales the result but not the exponent: 9 with factor 1000 gives v = 1000 and
        // returns 5000.
        f *= factor;
        while (f > 10) f /= 10, v *= 10;
    }
    return f < 2 ? v : f < 5 ? 2 * v : 5 * v;
}

int ChooseRulerStep(int numerator, int denominator)
{
    // The zoom in percent, corrected for screen density. A zoom of 2/1 gives 200 and step 5 at 96
    // dpi, but 100 and step 10 at 192 dpi.
    const int z = MulDiv(100, 96, ScreenDpiY) * numerator / denominator;
    if (z <= 1) return 500;
    if (z <= 5) return 100;
    if (z <= 25) return 50;
    if (z <= 40) return 20;
    if (z <= 100) return 10;
    if (z <= 200) return 5;
    if (z <= 400) return 2;
    return 1;
}

// The extensions list runs parallel to the filter entries, so an index into one is valid in the
// other; RunSaveAsDialog uses this to preselect a type. With a null image no library format is
// listed.
std::wstring BuildSaveFilter(ConstPackedDib image, int layerBlockSize, std::vector<std::wstring>* extensions)
{
    std::wstring filter, all;
    auto add = [&](const std::wstring& name, const std::wstring& patterns) {
        AppendFileFilter(filter, all, name, patterns);
        if (extensions) {
            // The first pattern's extension names the entry.
            const auto dot = patterns.find(L'.');
            const auto end = patterns.find(L';');
            extensions->push_back(
                dot == std::wstring::npos
                    ? std::wstring()
                    : patterns.substr(dot + 1, end == std::wstring::npos ? std::wstring::npos : end - dot - 1));
        }
    };
    for (int format = 0; format <= GRAVIEL_FORMAT_MAX; ++format) {
        // FITS is skipped here in astronomy mode because it gets its own entry below.
        if (AstronomyMode && format == GRAVIEL_FITS) continue;
        ImageInfo probe{};
        probe.format = format;
        probe.layerSize = static_cast<std::uint32_t>(layerBlockSize);
        const GravielFmtInfo* info = Graviel_GetFmtInfo(format);
        if (!info || !image || !Graviel_CanSave(image, &probe)) continue;
        const std::wstring patterns = FormatPatterns(format);
        if (patterns.empty()) continue;
        add(wxString::FromUTF8(info->longName).ToStdWstring() + L" (" + patterns + L")", patterns);
    }
    if (AstronomyMode) {
        add(L"FITS (*.fit;*.fits)", L"*.fit;*.fits");
    } else if (!(image && IsHighBitDepthDib(image))) {
        add(L"LYR (*.lyr)", L"*.lyr");
    }
    filter += std::wstring(lingrel_string("ids_allsupported")) + L"|" + all + L"|";
    filter += std::wstring(lingrel_string("ids_allfiles")) + L"|*|";
    if (extensions) {
        // The two closing entries have no single type; the empty strings keep both lists the same
        // length.
        extensions->push_back(std::wstring());
        extensions->push_back(std::wstring());
    }
    return filter;
}

// On entry path supplies the proposed name and meta the layer block size. Both change only when
// the dialog is accepted; Cancel returns false and leaves them as they were.
bool RunSaveAsDialog(wxWindow* parent, ConstPackedDib image, std::wstring& path, ImageInfo& meta,
                     const std::wstring& keepingType)
{
    const auto slash = path.rfind(L'/');
    std::wstring proposed = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    const int block = static_cast<int>(meta.layerSize);
    bool suitable = true;
    auto retype = [&proposed](const std::wstring& extension) {
        const auto dot = proposed.rfind(L'.');
        if (dot != std::wstring::npos) proposed.resize(dot);
        proposed += extension;
    };
    if (!keepingType.empty()) {
        if (!proposed.empty()) retype(L"." + keepingType);
    } else if (!proposed.empty()) {
        if (block > 0) {
            suitable = IsOpenableImageFile(path, block);
            if (!suitable) retype(GetDefaultSaveExtension(block, true));
        } else if (PathHasExtension(proposed, L"dng")) {
            // Drops the four characters of ".dng", so the raw type is not proposed again for an
            // image without a layer block.
            proposed.resize(proposed.size() - 4);
        }
    }
    SaveDialogRequest request;
    request.image = image;
    const int bits = image ? image->biBitCount : 8;
    // An uncompressed image above 32 bits is taken as three channels, so 48 bits give 16 per
    // channel; 24 and 32 bits give 8. Other compression values report the whole bit count.
    request.bitsPerChannel = image && image->biCompression != 0 ? bits : bits > 32 ? bits / 3 : 8;
    request.proposedName = proposed;
    std::vector<std::wstring> extensions;
    request.filter = BuildSaveFilter(image, block, &extensions);
    std::wstring initial;
    // A new name starts on the type of the last Save As (else the mode's default), never on
    // whatever type happens to head the list.
    if (!keepingType.empty()) {
        initial = LowerText(keepingType);
    } else if (proposed.empty() || (block > 0 && !suitable)) {
        initial = GetDefaultSaveExtension(block, true).substr(1);
    } else {
        initial = LowerText(ExtensionOf(proposed));
    }
    request.initialExtension = initial;
    for (std::size_t i = 0; i < extensions.size(); ++i)
        if (!initial.empty() && LowerText(extensions[i]) == initial) {
            request.initialFilter = static_cast<int>(i);
            break;
        }
    std::wstring chosen;
    ImageInfo options = meta;
    if (!TheViewDialogHost->SaveDialog(parent, request, chosen, options)) return false;
    // Only the format choices are copied back, so whatever the dialog did to other fields of its
    // copy, such as the layer data, does not reach the caller.
    meta.format = options.format;
    meta.options = options.options;
    meta.lyrKind = options.lyrKind;
    meta.lyrJpegQuality = options.lyrJpegQuality;
    std::copy(std::begin(options.optionInts), std::end(options.optionInts), std::begin(meta.optionInts));
    path = chosen;
    const std::wstring ext = shellsettings::NormalizeExtension(ExtensionOf(chosen), std::wstring());
    // GetDefaultSaveExtension reads this entry for the next Save As. An lyr choice is not stored,
    // so the previous type stays the default.
    if (ext != L"lyr") TheAppHost->Profile().WriteProfileString(L"titleext", L"save", ext.c_str());
    return true;
}
