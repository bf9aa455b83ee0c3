/*
 * Opens image windows for files, copies, captures, counting results and pasted pictures, and
 * builds the file filters and filled texts around them. Plain, copied and captured images all go
 * through OpenImageWithInfo, which makes the child frame and hands the image to its view, while
 * counting results set up their view by another call. The wrappers differ mainly in who frees the
 * image when no window can be made. Clipboard data is first turned into an upright packed DIB,
 * then opened like any other image. Calibration comes from the magnification table through the
 * host's current index.
 */
#include "view/ImageWindows.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/ImageHelpers.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Heap.h"

double MagnificationTable[MagnificationTableSize] = {};

namespace {

// Null covers both a frame that could not be made and one that is not a CScopeFrame, as
// dynamic_cast passes a null pointer through.
CScopeView* NewImageView()
{
    auto* frame = dynamic_cast<CScopeFrame*>(TheAppHost->CreateChildFrame(ChildFrameKind::Image));
    return frame ? frame->View() : nullptr;
}

} // namespace

CScopeView* OpenImageWithInfo(PackedDib image, std::uint8_t* layerBlob, const ImageInfo* captureInfo, int flag,
                              double resolution, int zoomDenominator, int zoomNumerator)
{
    // Runs before the window is made, so the image's header may be changed even when the call
    // fails.
    SetDefaultColorCount(image);
    CScopeView* view = NewImageView();
    // Nothing is freed here: layerBlob stays with the caller just as the image does, and
    // OpenCapturedImage frees both.
    if (!view) return nullptr;
    view->InitNewImage(image, layerBlob, zoomDenominator, zoomNumerator, TheAppHost->MainWindow(), captureInfo, flag,
                       resolution);
    return view;
}

int OpenImageWindow(PackedDib image, double resolution, const ImageInfo* captureInfo, int flag)
{
    // The same road as OpenImageWithInfo, with the zoom chosen for the image.
    if (!OpenImageWithInfo(image, nullptr, captureInfo, flag, resolution, 0, 0)) {
        // The image must come from the malloc family, since failure releases it with std::free.
        std::free(image);
        return 0;
    }
    return 1;
}

CScopeView* OpenImageCopy(ConstPackedDib block, std::size_t size)
{
    if (!block) return nullptr;
    // Asking the heap for the size works only for a block that starts a heap allocation; for a
    // pointer into a larger buffer the caller must pass the size.
    if (size == 0) size = _msize(const_cast<BITMAPINFOHEADER*>(block));
    PackedDib copy = CopyHeapBlock(block, size);
    if (!copy) return nullptr;
    CScopeView* view = OpenImageWithInfo(copy, nullptr, nullptr, 0, 0, 0, 0);
    // Only the private copy is released; the caller's block is left alone on success and failure
    // alike.
    if (!view) std::free(copy);
    return view;
}

CScopeView* OpenCapturedImage(PackedDib image, std::uint8_t* layerBlob, const ImageInfo* captureInfo, int width,
                              int height, int zoomDenominator, int zoomNumerator)
{
    // The resolution is 0 when no magnification is current, and the window opens all the same.
    CScopeView* view = OpenImageWithInfo(image, layerBlob, captureInfo, 1, GetCalibrationScale(width, height),
                                         zoomDenominator, zoomNumerator);
    if (!view) {
        std::free(image);
        std::free(layerBlob);
        return nullptr;
    }
    // A calibration made on this picture later is stored in the table's terms.
    view->Document().SetCapturePixelRatio(width, height);
    return view;
}

CScopeView* OpenResultImage(PackedDib image, CountEngine* engine, int zoomDenominator, int zoomNumerator, int kind,
                            const CountParams& params, const CountSettings* settings, const CaptureInfo* captureInfo,
                            double resolution)
{
    // The window is made first, so that on failure image and engine are still untouched and can be
    // released here.
    CScopeView* view = NewImageView();
    if (!view) {
        std::free(image);
        IpexCountFree(engine);
        return nullptr;
    }
    view->Counting().InitCountResultImage(image, engine, zoomDenominator, zoomNumerator, kind, params, settings,
                                          captureInfo, resolution);
    return view;
}

bool GetCurrentMagnification(double& value)
{
    // Cleared first, so a caller that ignores the result reads 0 and not an old value.
    value = 0;
    const int index = TheAppHost->MagnificationIndex();
    // The index is tested before the table is read; a record of 0 or less counts as unused.
    if (index < 0 || index >= MagnificationTableSize || MagnificationTable[index] <= 0) return false;
    value = MagnificationTable[index];
    return true;
}

double GetCalibrationScale(int p, int q)
{
    double value = 0;
    if (!GetCurrentMagnification(value)) return 0.0;
    // The pair scales the table's value to an image of another pixel size. With a record of
    // 8,000,000 and the pair (4, 1) the result is 2,000,000 pixels per metre. A zero in either
    // place leaves the value unscaled, which also keeps the division from meeting zero.
    if (p != 0 && q != 0) value = value * q / p;
    return value;
}

void AppendFileFilter(std::wstring& filter, std::wstring& allPatterns, const std::wstring& name,
                      const std::wstring& pattern)
{
    // Each entry ends in a bar, so entries can be appended one after another; allPatterns gets its
    // semicolon only between patterns.
    filter += name + L"|" + pattern + L"|";
    if (!allPatterns.empty()) allPatterns += L";";
    allPatterns += pattern;
}

std::wstring FormatPatterns(int format)
{
    std::wstring patterns;
    // The table ends at an entry whose ext is null. One format may have several entries, and they
    // are joined in table order.
    for (const GravielExtFmt* e = Graviel_ExtFmt(); e && e->ext; ++e) {
        if (e->format != format) continue;
        if (!patterns.empty()) patterns += L";";
        patterns += L"*." + wxString::FromUTF8(e->ext).ToStdWstring();
    }
    return patterns;
}

std::wstring BuildOpenFilter(int* allSupportedIndex)
{
    std::wstring filter, all;
    int entries = 0;
    for (int format = 0; format <= GRAVIEL_FORMAT_MAX; ++format) {
        // In astronomy mode FITS gets its own entry after the loop, so it is left out here to
        // avoid listing it twice.
        if (AstronomyMode && format == GRAVIEL_FITS) continue;
        const GravielFmtInfo* info = Graviel_GetFmtInfo(format);
        if (!info) continue;
        const std::wstring patterns = FormatPatterns(format);
        // A format without extensions would give an entry that matches nothing, so it is neither
        // listed nor counted.
        if (patterns.empty()) continue;
        AppendFileFilter(filter, all, wxString::FromUTF8(info->shortName).ToStdWstring() + L" (" + patterns + L")",
                         patterns);
        ++entries;
    }
    if (AstronomyMode) {
        AppendFileFilter(filter, all, L"SER (*.ser)", L"*.ser");
        AppendFileFilter(filter, all, L"FITS (*.fit;*.fits)", L"*.fit;*.fits");
        entries += 2;
    } else {
        AppendFileFilter(filter, all, L"LYR (*.lyr)", L"*.lyr");
        ++entries;
    }
    // Filter indexes start at 0, so the number of entries so far is the index of the one appended
    // next. Five formats and LYR fill 0 to 5, and all-supported becomes 6. An entry added above
    // without raising the count would make this index wrong.
    if (allSupportedIndex) *allSupportedIndex = entries;
    filter += std::wstring(lingrel_string("ids_allsupported")) + L"|" + all + L"|";
    filter += std::wstring(lingrel_string("ids_allfiles")) + L"|*|";
    return filter;
}

bool IsVideoFileName(const std::wstring& path)
{
    static const wchar_t* const kinds[] = {L"wmv", L"asf", L"avi", L"mp4", L"m4v",  L"3gp", L"3g2",  L"3gp2", L"3gpp",
                                           L"mov", L"mkv", L"flv", L"rm",  L"rmvb", L"264", L"h264", L"265",  L"h265"};
    for (const wchar_t* kind : kinds)
        if (PathHasExtension(path, kind)) return true;
    return false;
}

bool PathIsUrl(const std::wstring& path)
{
    std::size_t i = 0;
    while (i < path.size() && ((path[i] >= L'a' && path[i] <= L'z') || (path[i] >= L'A' && path[i] <= L'Z'))) ++i;
    return i > 0 && path.compare(i, 3, L"://") == 0;
}

PackedDib PackedDibFromClipboardDib(const std::uint8_t* block, std::size_t size)
{
    if (!block || size < 40) return nullptr;
    BITMAPINFOHEADER h;
    // Copied out because block need not be aligned: PasteAsNewFile passes an address 14 bytes into
    // its data.
    std::memcpy(&h, block, 40);
    if (h.biSize < 40 || h.biSize > size || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
    const bool topDown = h.biHeight < 0;
    // Widened before the sign is turned, since the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    // At most 2^28 pixels pass. This also keeps height within an int for the cast below, and the
    // row sizes far from overflowing 64 bits.
    if (static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(height) > (std::uint64_t(1) << 28))
        return nullptr;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    // Only uncompressed rows and bit-field masks of 16/32-bit images are taken.
    std::uint64_t masks = 0;
    // With a 40-byte header the three 4-byte masks stand behind it and push colour table and rows
    // back by 12 bytes. A longer header is taken to hold them itself, so nothing is added.
    if (h.biCompression == 3 && (bits == 16 || bits == 32))
        masks = h.biSize == 40 ? 12 : 0;
    else if (h.biCompression != 0)
        return nullptr;
    // Zero used colours means a full table for indexed images, 16 entries at 4 bits. Above 8 bits
    // a table is optional, and its size matters only for finding the rows.
    const std::uint64_t colors = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : h.biClrUsed;
    if (bits <= 8 && colors > (1u << bits)) return nullptr;
    const std::uint64_t table = colors * 4;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes, one of them padding.
    const std::uint64_t stride =
        (static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(h.biWidth) + 31) / 32 * 4;
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(height);
    const std::uint64_t need = h.biSize + masks + table + rows;
    // The one bounds check for all the copies below. A 2 by 2 image of 24 bits needs 40 + 2 * 8 =
    // 56 bytes; a longer block is accepted and its tail ignored.
    if (need > size) return nullptr;
    const std::uint8_t* src = block + h.biSize + masks;
    const std::uint8_t* pixels = src + table;
    const int w = h.biWidth, ht = static_cast<int>(height);
    PackedDib out = nullptr;
    if (bits == 24 || bits == 32 || bits == 16) {
        out = DibAllocate(w, ht, 24);
        if (!out) return nullptr;
        for (int y = 0; y < ht; ++y) {
            // Stored row r of the result is bottom-up; a top-down source is turned upright.
            const std::uint8_t* in = pixels + stride * static_cast<std::uint64_t>(topDown ? ht - 1 - y : y);
            BYTE* o = DibStoredRow(out, y);
            for (int x = 0; x < w; ++x) {
                if (bits == 24) {
                    std::memcpy(o + 3 * x, in + 3 * x, 3);
                } else if (bits == 32) {
                    // The first three bytes of a 32-bit pixel are already in the order of the
                    // 24-bit result; the fourth is dropped.
                    std::memcpy(o + 3 * x, in + 4 * x, 3);
                } else {
                    const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);
                    o[3 * x] = static_cast<BYTE>((v & 0x1F) * 255 / 31);
                    o[3 * x + 1] = static_cast<BYTE>(((v >> 5) & 0x1F) * 255 / 31);
                    o[3 * x + 2] = static_cast<BYTE>(((v >> 10) & 0x1F) * 255 / 31);
                }
            }
        }
    } else {
        // Indexed images keep their depth and table, so whole rows can be copied with their
        // padding, as both sides pad to 4 bytes.
        out = DibAllocate(w, ht, bits, static_cast<unsigned>(colors));
        if (!out) return nullptr;
        std::memcpy(DibColorTable(out), src, static_cast<std::size_t>(table));
        for (int y = 0; y < ht; ++y)
            std::memcpy(DibStoredRow(out, y), pixels + stride * static_cast<std::uint64_t>(topDown ? ht - 1 - y : y),
                        static_cast<std::size_t>(stride));
    }
    out->biXPelsPerMeter = h.biXPelsPerMeter;
    out->biYPelsPerMeter = h.biYPelsPerMeter;
    return out;
}

// Asks for the same two forms that PasteAsNewFile reads. A form added there must be added here
// too, or the command would not be offered for it.
bool ClipboardHoldsImage()
{
    // An update rule may ask while another reader holds the clipboard open; it stays theirs.
    const bool mine = !wxTheClipboard->IsOpened();
    if (mine && !wxTheClipboard->Open()) return false;
    const bool has = wxTheClipboard->IsSupported(wxDataFormat("image/bmp")) || wxTheClipboard->IsSupported(wxDF_BITMAP);
    if (mine) wxTheClipboard->Close();
    return has;
}

bool PasteAsNewFile()
{
    if (!wxTheClipboard->Open()) return false;
    wxCustomDataObject data(wxDataFormat("image/bmp"));
    PackedDib image = nullptr;
    if (wxTheClipboard->IsSupported(data.GetFormat()) && wxTheClipboard->GetData(data) && data.GetSize() > 14) {
        // image/bmp is a BMP file: the packed DIB follows its 14-byte header.
        const auto* bytes = static_cast<const std::uint8_t*>(data.GetData());
        image = PackedDibFromClipboardDib(bytes + 14, data.GetSize() - 14);
    }
    // Reached when no BMP was offered and also when the offered one was refused, so a picture in
    // an unsupported BMP form still gets a second chance.
    if (!image) {
        // Other programs offer their pictures in their own formats (PNG mostly): wx reads them.
        wxBitmapDataObject bitmap;
        if (wxTheClipboard->IsSupported(wxDF_BITMAP) && wxTheClipboard->GetData(bitmap) && bitmap.GetBitmap().IsOk()) {
            const wxImage picture = bitmap.GetBitmap().ConvertToImage();
            image = DibAllocate(picture.GetWidth(), picture.GetHeight(), 24);
            if (image) {
                const unsigned char* rgb = picture.GetData();
                for (int y = 0; y < picture.GetHeight(); ++y) {
                    // wxImage stores RGB from the top row down, the DIB blue first from the bottom
                    // row up. In a picture 3 rows high, row 0 goes to stored row 2, and bytes 0
                    // and 2 of each pixel change places.
                    BYTE* row = DibStoredRow(image, picture.GetHeight() - 1 - y);
                    for (int x = 0; x < picture.GetWidth(); ++x, rgb += 3)
                        row[3 * x] = rgb[2], row[3 * x + 1] = rgb[1], row[3 * x + 2] = rgb[0];
                }
            }
        }
    }
    // The image is a copy of its own by now, so the clipboard is given back before a window is
    // opened.
    wxTheClipboard->Close();
    if (!image) return false;
    // OpenImageWindow frees the image on failure, so freeing it here would do so twice.
    return OpenImageWindow(image, 0, nullptr, 0) != 0;
}

std::wstring FillText(const char* key, const std::wstring& a)
{
    wxString text(lingrel_string(key));
    // The false limits Replace to the first "%s"; the default would fill each one with the same
    // text.
    text.Replace("%s", wxString(a), false);
    return text.ToStdWstring();
}

std::wstring FillText(const char* key, const std::wstring& a, const std::wstring& b)
{
    wxString text(lingrel_string(key));
    text.Replace("%s", wxString(a), false);
    text.Replace("%s", wxString(b), false);
    return text.ToStdWstring();
}
