/*
 * Lists the image files of a folder and makes a large and a small thumbnail for each on a
 * background thread, keeping them in a disk cache named by the MD5 of the image path. InitBrowser
 * prepares the cache folder and starts the thread; each LoaderWake then runs RunLoaderPass, which
 * takes thumbnails from the cache or decodes the image, publishes them in the item and posts to
 * the view. The loader holds BrowseLock for a whole pass. The scan functions take no lock, so
 * their caller must keep the loader out. StopThumbnailLoader ends the thread before it empties the
 * list.
 */
#include "shell/BrowseData.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "graviel/Graviel.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"
#include "shell/ScopeApp.h"
#include "ui/Messages.h"
#include "view/ImageWindows.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"

namespace fs = std::filesystem;

std::vector<std::unique_ptr<BrowseItem>> BrowseList;
std::wstring BrowseFolder;
fs::path ThumbCacheFolder;
// Held by the loader for a whole pass, not per item, so anyone wanting it may wait for many images
// unless LoaderState is set to stop or the pass finishes.
std::mutex BrowseLock;
// 1 lets a pass run, 2 ends it after the current item, and 3 makes it start again from
// LoaderStartIndex. The loader itself only turns 3 back into 1.
std::atomic<int> LoaderState{1};
std::atomic<int> LoaderStartIndex{0};
// Set when a pass has covered the whole list; a pass ended by state 2 leaves it alone.
std::atomic<int> AllThumbnailsLoaded{0};
BrowseSettings BrowseOptions;
AutoResetEvent LoaderWake(false);
std::atomic<wxWindow*> BrowseViewWindow{nullptr};
namespace {
class SystemFileSystemProbe final : public FileSystemProbe {
public:
    bool Probe(const fs::path& path, BrowseFsFacts& facts) override { return ProbeFileSystem(path, facts); }
};
SystemFileSystemProbe SystemProbe;
} // namespace

// The module's own implementation, in place before any constructor runs; tests replace it
// with HostRef::Scoped.
constinit win::HostRef<FileSystemProbe> TheFileSystemProbe("FileSystemProbe", &SystemProbe);

namespace {

// 260 UTF-16 units: at most 259 of path, the limit GetThumbCachePath applies, plus a terminating
// zero. The size is part of the cache file's layout.
constexpr std::size_t CachePathBytes = 520;
// The sides of the square boxes thumbnails are fitted into. They also bound the sizes accepted
// from a cache file, so shrinking one makes cached thumbnails above it unusable.
constexpr int LargeBox = 96, SmallBox = 32;

std::thread LoaderThread;
std::atomic<bool> LoaderRun{false};
// True once InitBrowser has started the thread; it tells StopThumbnailLoader whether there is a
// list to empty.
bool BrowserInitialised = false;

// Returns the text after the last dot, without the dot. A dot in a folder name does not count:
// "/a.b/c" has no extension, while "x.tar.gz" has "gz".
std::wstring ExtensionOf(const std::wstring& name)
{
    const std::size_t slash = name.find_last_of(L'/');
    const std::size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return name.substr(dot + 1);
}

// The path's UTF-16 code units; false when a character has no UTF-16 form.
bool ToUtf16(const std::wstring& text, std::u16string& out)
{
    out.clear();
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // Splits a character above 0xFFFF into a surrogate pair: 0x1F600 less 0x10000 is
            // 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

// Gives the modification time to the nanosecond; on failure the output is unchanged.
bool FileTime(const fs::path& path, std::timespec& time, bool followLink = true)
{
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    time = st.st_mtim;
    return true;
}

bool SameTime(const std::timespec& a, const std::timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Rows of a DIB are padded to four bytes, so 5 pixels are 15 bytes of colour in a row of 16.
std::size_t Stride24(int width) { return DibRowStride(width, 24); }

void PostToView(const ThumbnailsLoaded& loaded)
{
    // The pointer is loaded once, so the test and the post see the same window even if another
    // thread changes it between them. Without a view the message is dropped.
    if (wxWindow* view = BrowseViewWindow.load()) ui::Post(view, loaded);
}

// True for an 8-bit image whose palette entry i is the grey (i, i, i), so that its pixel values
// are themselves brightness levels.
bool IsGreyRamp(ConstPackedDib dib)
{
    if (dib->biBitCount != 8 || DibColorCount(dib) != 256) return false;
    const RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i)
        if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
    return true;
}

} // namespace

// False means the facts could not be found out. A file system without a block device, such as a
// network mount, has neither flag file and is reported as not removable.
bool ProbeFileSystem(const fs::path& path, BrowseFsFacts& facts)
{
    struct statfs fsInfo {};
    if (::statfs(path.c_str(), &fsInfo) != 0) return false;
    facts.type = static_cast<long>(fsInfo.f_type);
    facts.removable = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // A partition's "removable" flag sits on its disk, one folder up.
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // The device's own flag is tried first, and the first one readable decides, so a whole disk
    // never reaches the second path.
    for (const char* tail : {"/removable", "/../removable"}) {
        std::ifstream flag(base + tail);
        char c = 0;
        if (flag >> c) {
            facts.removable = c == '1';
            break;
        }
    }
    return true;
}

bool IsBrowsableExtension(const std::wstring& extension)
{
    if (extension.empty()) return false;
    // The application's file-type table, with the types the user switched off.
    return IsFormatEnabled(extension.c_str()) != 0;
}

// A shortcut here is a symbolic link. The target is written only on success, as the full path at
// the end of a chain of links.
bool ResolveShortcut(const fs::path& path, std::wstring& target)
{
    std::error_code error;
    // symlink_status looks at the link itself; a following status would report the target's type
    // and no path would pass.
    if (!fs::is_symlink(fs::symlink_status(path, error))) return false;
    const fs::path resolved = fs::canonical(path, error); // fails on a missing target and on loops
    if (error || !fs::is_regular_file(resolved, error)) return false;
    // The conversion to wide text can throw for a name that does not fit the encoding; such a
    // target counts as unresolved.
    try {
        target = resolved.wstring();
    } catch (...) {
        return false;
    }
    return true;
}

// Returns 0 for a file to leave out, 1 for one shown by its own path and -1 for a shortcut, the
// one case that sets target. A link named "a.png" is judged by its name and gives 1; only the
// extension "lnk" leads to the resolving step.
int ClassifyBrowseFile(const fs::path& path, std::wstring& target)
{
    std::wstring name;
    try {
        name = path.filename().wstring();
    } catch (...) {
        return 0;
    }
    const std::wstring extension = ExtensionOf(name);
    if (extension.empty()) return 0;
    if (LowerText(extension) != L"lnk") return IsBrowsableExtension(extension) ? 1 : 0;
    std::wstring resolved;
    // The extension that counts is the target's, so a shortcut to a type switched off by the user
    // is left out too.
    if (!ResolveShortcut(path, resolved) || !IsBrowsableExtension(ExtensionOf(resolved))) return 0;
    target = resolved;
    return -1;
}

// The result is the position in the image library's extension list, compared without regard to
// case. It is -1 for types not in that list and for names without an extension.
int GetBrowseTypeIndex(const BrowseItem& item)
{
    const std::wstring extension = LowerText(ExtensionOf(item.ImagePath()));
    if (extension.empty()) return -1;
    int index = 0;
    for (const GravielExtFmt* e = Graviel_ExtFmt(); e && e->ext; ++e, ++index)
        if (LowerText(std::wstring(e->ext, e->ext + std::strlen(e->ext))) == extension) return index;
    return -1;
}

// Waits for a running loader pass, which uses references to the items and must not see them freed.
void ClearBrowseList()
{
    std::lock_guard<std::mutex> hold(BrowseLock);
    BrowseList.clear();
}

namespace {

// Every browsable non-folder file of the folder, in enumeration order.
template <class Accept> void ForEachBrowsableFile(const std::wstring& folder, Accept accept)
{
    std::error_code error;
    // An error while opening or advancing ends the listing quietly; files accepted up to then
    // remain.
    for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const bool link = it->is_symlink(typeError);
        // Links skip the regular-file test here, because ClassifyBrowseFile resolves shortcuts
        // itself.
        if (!link && !it->is_regular_file(typeError)) continue;
        std::wstring target;
        const int kind = ClassifyBrowseFile(it->path(), target);
        if (kind == 0) continue;
        std::wstring path;
        try {
            path = it->path().wstring();
        } catch (...) {
            continue;
        }
        accept(path, target);
    }
}

} // namespace

// Replaces the whole list, thumbnails included, in the order the folder delivers. No lock is taken
// and every BrowseItem pointer held elsewhere becomes invalid.
void ScanBrowseFolder()
{
    BrowseList.clear();
    ForEachBrowsableFile(BrowseFolder, [](const std::wstring& path, const std::wstring& target) {
        auto item = std::make_unique<BrowseItem>();
        item->path = path;
        item->target = target;
        BrowseList.push_back(std::move(item));
    });
}

// Appends only, so existing items keep their index and thumbnails; files that have vanished are
// not removed. Returns whether anything was added.
bool ScanNewBrowseFiles(const std::wstring& folder)
{
    std::vector<std::wstring> known;
    known.reserve(BrowseList.size());
    for (const auto& item : BrowseList) known.push_back(item->path);
    // Sorting this copy of the paths allows a binary search per file and leaves the order of
    // BrowseList untouched.
    std::sort(known.begin(), known.end());
    bool appended = false;
    ForEachBrowsableFile(folder, [&](const std::wstring& path, const std::wstring& target) {
        if (std::binary_search(known.begin(), known.end(), path)) return;
        auto item = std::make_unique<BrowseItem>();
        item->path = path;
        item->target = target;
        BrowseList.push_back(std::move(item));
        appended = true;
    });
    return appended;
}

// Clearing the flag is what makes the next loader pass take the item up again; without it the cell
// would stay empty.
void DropThumbnails(BrowseItem& item)
{
    item.Publish(nullptr);
    item.flags.fetch_and(~BrowseLoaded);
}

// Returns 0 for unchanged, 1 for gone and 2 for changed, in which case the thumbnails have been
// dropped but not yet reloaded.
int CheckBrowseItem(BrowseItem& item)
{
    // A zero time means the loader has not stamped the item yet, so there is nothing to compare
    // with.
    if (item.sourceTime.tv_sec == 0 && item.sourceTime.tv_nsec == 0) return 0;
    int result = 0;
    if (!item.target.empty()) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(item.path, error))) return 1;
        std::wstring target;
        if (!ResolveShortcut(item.path, target)) return 1;
        if (target != item.target) {
            item.target = target;
            DropThumbnails(item);
            // The old time belonged to the former target. Zeroing it suspends the comparison until
            // the loader stamps the new one.
            item.sourceTime = {};
            return 2;
        }
    }
    std::timespec now{};
    if (!FileTime(item.ImagePath(), now)) {
        std::error_code error;
        // The time could not be read, yet the entry itself may remain, as with a link whose target
        // is missing; that counts as unchanged, not as gone.
        return fs::exists(fs::symlink_status(item.ImagePath(), error)) ? 0 : 1;
    }
    // Any difference counts, not just a later time, so replacing the image by an older copy is
    // noticed. The cache file must go as well: it would still be newer than that older copy and
    // LoadCachedThumbnails would accept it.
    if (!SameTime(now, item.sourceTime)) {
        DropThumbnails(item);
        const fs::path cache = GetThumbCachePath(item.ImagePath());
        std::error_code error;
        if (!cache.empty()) fs::remove(cache, error);
        result = 2;
    }
    return result;
}

// Shrinks to fit the box with the proportions kept and never enlarges. The output is bottom-up
// 24-bit rows with DIB padding.
bool FitThumbnail(ConstPackedDib image, int boxWidth, int boxHeight, std::vector<std::uint8_t>& rows, int& width,
                  int& height)
{
    if (!DibHeaderValid(image)) return false;
    const int w = image->biWidth, h = image->biHeight;
    int rw = w, rh = h;
    if (w > boxWidth || h > boxHeight) {
        const double source = static_cast<double>(w) / h, box = static_cast<double>(boxWidth) / boxHeight;
        if (source > box) {
            rw = boxWidth;
            // Halving and doubling the free space makes the two margins equal. For 400 x 190 in a
            // box of 96, 96 * 190 / 400 is 45, the free 51 halves to 25, and the height becomes 96
            // - 50 = 46.
            rh = boxHeight - 2 * ((boxHeight - static_cast<int>(static_cast<std::int64_t>(boxWidth) * h / w)) / 2);
        } else if (source < box) {
            rw = boxWidth - 2 * ((boxWidth - static_cast<int>(static_cast<std::int64_t>(boxHeight) * w / h)) / 2);
            rh = boxHeight;
        } else {
            rw = boxWidth;
            rh = boxHeight;
        }
        // Very long images round down to nothing: 1000 x 4 in a box of 96 gives a height of 0,
        // which is raised to 1 here.
        rw = std::max(rw, 1);
        rh = std::max(rh, 1);
    }
    const std::size_t stride = Stride24(rw);
    rows.assign(stride * static_cast<std::size_t>(rh), 0);
    width = rw;
    height = rh;
    // With size and depth unchanged the strides agree as well, so the rows are copied in one
    // piece, padding included.
    if (image->biBitCount == 24 && rw == w && rh == h) {
        std::memcpy(rows.data(), DibPixels(image), rows.size());
    } else if (image->biBitCount == 24) {
        ResampleBgr24(rows.data(), rw, rh, DibPixels(image), *image);
    } else {
        // Other depths: through the colour table, nearest neighbour (the loader has no
        // device context to stretch with).
        std::vector<unsigned char> rgb(static_cast<std::size_t>(rw) * rh * 3);
        StretchDibToRgb(image, RECT{0, 0, w, h}, rw, rh, rgb.data());
        for (int y = 0; y < rh; ++y) {
            // The rgb rows are taken as top first and the result is bottom-up, so row y lands at
            // rh - 1 - y, and red and blue change places.
            std::uint8_t* out = rows.data() + stride * static_cast<std::size_t>(rh - 1 - y);
            const unsigned char* in = rgb.data() + static_cast<std::size_t>(y) * rw * 3;
            for (int x = 0; x < rw; ++x) {
                out[x * 3] = in[x * 3 + 2];
                out[x * 3 + 1] = in[x * 3 + 1];
                out[x * 3 + 2] = in[x * 3];
            }
        }
    }
    return true;
}

// Blends neighbouring pixels when either side is not reduced and averages areas when both are.
// Reduced images can reach the first way too: 1000 x 1 becomes 96 x 1, where the height stays the
// same. Row order is kept from source to destination.
void ResampleBgr24(std::uint8_t* destination, int dw, int dh, const std::uint8_t* sourceRows,
                   const BITMAPINFOHEADER& source)
{
    const int sw = source.biWidth, sh = source.biHeight;
    const std::size_t sstride = Stride24(sw), dstride = Stride24(dw);
    // Only the row padding needs zeros; every pixel is written below.
    for (int y = 0; y < dh; ++y)
        std::memset(destination + dstride * static_cast<std::size_t>(y) + static_cast<std::size_t>(dw) * 3, 0,
                    dstride - static_cast<std::size_t>(dw) * 3);
    if (dw >= sw || dh >= sh) {
        // Bilinear in 11-bit fixed point (weights within 1/4096 of exact, so the result stays
        // within a level of the exact blend). Each source row is blended across once, into
        // one of two cached lines, and the lines are blended down per destination row.
        constexpr int One = 2048;
        const std::size_t n = static_cast<std::size_t>(dw) * 3;
        std::vector<int> from0(static_cast<std::size_t>(dw)), from1(from0.size()), weight(from0.size());
        for (int x = 0; x < dw; ++x) {
            // The source position of column x. With 2 source and 4 destination columns, x = 1
            // falls at 0.5: left neighbour 0, weight 1024 of 2048 for the right one.
            const double p = static_cast<double>(x) * sw / dw;
            const int i = std::min(static_cast<int>(p), sw - 1);
            from0[static_cast<std::size_t>(x)] = i * 3;
            // At the right edge both neighbours are the last column, so nothing is read past the
            // row.
            from1[static_cast<std::size_t>(x)] = std::min(i + 1, sw - 1) * 3;
            weight[static_cast<std::size_t>(x)] = static_cast<int>(std::lround((p - i) * One));
        }
        std::vector<int> lines[2] = {std::vector<int>(n), std::vector<int>(n)};
        int lineRow[2] = {-1, -1};
        // The blended source row `row`, without overwriting the line that holds `keep`.
        auto line = [&](int row, int keep) -> const int* {
            for (int k = 0; k < 2; ++k)
                if (lineRow[k] == row) return lines[k].data();
            // The line to overwrite is the one not holding the other row of the current pair;
            // otherwise the pointer just returned for top would change beneath the caller.
            const int k = lineRow[0] == keep ? 1 : 0;
            const std::uint8_t* in = sourceRows + sstride * static_cast<std::size_t>(row);
            int* out = lines[k].data();
            for (std::size_t x = 0; x < from0.size(); ++x, out += 3) {
                const std::uint8_t *a = in + from0[x], *b = in + from1[x];
                const int w = weight[x];
                out[0] = a[0] * (One - w) + b[0] * w;
                out[1] = a[1] * (One - w) + b[1] * w;
                out[2] = a[2] * (One - w) + b[2] * w;
            }
            lineRow[k] = row;
            return lines[k].data();
        };
        for (int y = 0; y < dh; ++y) {
            const double p = static_cast<double>(y) * sh / dh;
            const int j = std::min(static_cast<int>(p), sh - 1), j1 = std::min(j + 1, sh - 1);
            const int wy = static_cast<int>(std::lround((p - j) * One));
            // When the position moves down one row, the former bottom line is found again as the
            // top, and just one new row is blended. On the last row both pointers are the same
            // line.
            const int* top = line(j, j1);
            const int* bottom = line(j1, j);
            // Two weights of 2048 scale the value by 2^22, hence the shift; adding 1 << 21, half
            // of that, rounds to nearest.
            std::uint8_t* out = destination + dstride * static_cast<std::size_t>(y);
            // At most 255 * 2048 * 2048, inside 31 bits.
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>((top[i] * (One - wy) + bottom[i] * wy + (1 << 21)) >> 22);
        }
        return;
    }
    // Area averaging: each source row and column split over the destination cells it overlaps.
    const double scaleX = static_cast<double>(sw) / dw, scaleY = static_cast<double>(sh) / dh;
    // Both sides shrink here, so a source cell is narrower than a destination cell and touches at
    // most two of them.
    struct Span {
        int first, second;
        double weightFirst; // of `first`; the rest goes to `second`
    };
    auto spans = [](int sourceCount, int destCount, double scale) {
        std::vector<Span> out(static_cast<std::size_t>(sourceCount));
        for (int s = 0; s < sourceCount; ++s) {
            // With 3 source and 2 destination cells the scale is 1.5. Source cell 1 covers 0.667
            // to 1.333, crosses the border at 1 and gives half of its weight to each side.
            const double start = s / scale, end = (s + 1) / scale;
            const int d = std::min(static_cast<int>(start), destCount - 1);
            const double boundary = d + 1;
            // The second condition gives everything to the last cell even if rounding puts the end
            // slightly past it, so no index runs beyond the destination.
            if (end <= boundary || d + 1 >= destCount)
                out[static_cast<std::size_t>(s)] = {d, d, 1.0};
            else
                out[static_cast<std::size_t>(s)] = {d, d + 1, (boundary - start) / (end - start)};
        }
        return out;
    };
    const std::vector<Span> cols = spans(sw, dw, scaleX), rowsSpan = spans(sh, dh, scaleY);
    // Most source columns lie wholly in one destination column: those are summed as whole
    // numbers run by run, and only the columns split by a border get weights.
    struct Run {
        int dest, first, last; // source columns [first, last)
    };
    std::vector<Run> runs;
    std::vector<int> split;
    for (int x = 0; x < sw; ++x) {
        const Span& c = cols[static_cast<std::size_t>(x)];
        // A run grows only while columns are adjacent and share a destination; a split column
        // between them starts a new one.
        if (c.first != c.second || c.weightFirst != 1.0) {
            split.push_back(x);
        } else if (!runs.empty() && runs.back().dest == c.first && runs.back().last == x) {
            ++runs.back().last;
        } else {
            runs.push_back({c.first, x, x + 1});
        }
    }
    std::vector<double> sums(static_cast<std::size_t>(dw) * dh * 3, 0.0);
    std::vector<double> line(static_cast<std::size_t>(dw) * 3);
    for (int y = 0; y < sh; ++y) {
        std::fill(line.begin(), line.end(), 0.0);
        const std::uint8_t* in = sourceRows + sstride * static_cast<std::size_t>(y);
        for (const Run& run : runs) {
            // 32 bits are enough for 255 times about 16.8 million columns in one run.
            std::uint32_t b = 0, g = 0, r = 0;
            for (const std::uint8_t *p = in + run.first * 3, *end = in + run.last * 3; p < end; p += 3) {
                b += p[0];
                g += p[1];
                r += p[2];
            }
            double* cell = line.data() + static_cast<std::size_t>(run.dest) * 3;
            cell[0] += b;
            cell[1] += g;
            cell[2] += r;
        }
        for (int x : split) {
            const Span& s = cols[static_cast<std::size_t>(x)];
            for (int c = 0; c < 3; ++c) {
                const double v = in[x * 3 + c];
                line[static_cast<std::size_t>(s.first) * 3 + c] += v * s.weightFirst;
                line[static_cast<std::size_t>(s.second) * 3 + c] += v * (1 - s.weightFirst);
            }
        }
        const Span& r = rowsSpan[static_cast<std::size_t>(y)];
        // For a row that is not split, both pointers are equal and the second weight is 0, so the
        // same loop serves both cases.
        double* a = sums.data() + static_cast<std::size_t>(r.first) * dw * 3;
        double* b = sums.data() + static_cast<std::size_t>(r.second) * dw * 3;
        for (std::size_t i = 0; i < line.size(); ++i) {
            a[i] += line[i] * r.weightFirst;
            b[i] += line[i] * (1 - r.weightFirst);
        }
    }
    // The weights arriving in one cell add up to this area, 1.5 * 1.5 = 2.25 when 3 x 3 becomes 2
    // x 2, so dividing by it gives the mean.
    const double area = scaleX * scaleY;
    for (int y = 0; y < dh; ++y) {
        std::uint8_t* out = destination + dstride * static_cast<std::size_t>(y);
        const double* in = sums.data() + static_cast<std::size_t>(y) * dw * 3;
        for (int i = 0; i < dw * 3; ++i) out[i] = static_cast<std::uint8_t>(std::min(in[i] / area + 0.5, 255.0));
    }
}

// An empty result means the image is not cached, and callers test for it. That applies to relative
// or overlong paths, removable media, the network and FUSE file systems listed below, and a failed
// probe.
fs::path GetThumbCachePath(const std::wstring& imagePath)
{
    if (ThumbCacheFolder.empty() || imagePath.empty() || imagePath[0] != L'/') return {};
    std::u16string units;
    if (!ToUtf16(imagePath, units) || units.size() > 259) return {};
    BrowseFsFacts facts;
    if (!TheFileSystemProbe->Probe(fs::path(imagePath), facts) || facts.removable) return {};
    // The cast matters where long has 32 bits: values such as 0xFF534D42 are negative there and
    // would not match the unsigned constants.
    switch (static_cast<unsigned long>(facts.type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
        return {};
    default:
        break;
    }
    std::vector<std::uint8_t> bytes;
    // The low byte goes first whatever the machine's byte order, so a path has the same digest
    // everywhere. Changing this would orphan the existing cache files.
    for (char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    char hex[33];
    // Each call writes two digits and a terminator that the next one overwrites; the last
    // terminator takes the 33rd character.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // The first two digits name one of 256 bucket folders and the other 30 the file: a digest
    // beginning 3f a1 gives "3f/a1...". The purge functions walk the same folders.
    return ThumbCacheFolder / std::string(hex, 2) / std::string(hex + 2, 30);
}

std::FILE* CreateFileCreatingFolders(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Only a missing folder is worth a second try; with any other error the null result goes back
    // to the caller.
    if (file || errno != ENOENT) return file;
    std::error_code error;
    // create_directory reports an existing folder as false without an error, so the repair runs on
    // real failures alone. It restores the cache folder and then the bucket, two levels at most.
    if (!fs::create_directory(path.parent_path(), error) && error) {
        fs::create_directory(path.parent_path().parent_path(), error);
        fs::create_directory(path.parent_path(), error);
    }
    ::chmod(path.parent_path().c_str(), 0700);
    return std::fopen(path.c_str(), "wb");
}

namespace {

std::size_t ThumbBytes(const BITMAPINFOHEADER& header)
{
    return Stride24(header.biWidth) * static_cast<std::size_t>(header.biHeight);
}

// Must pass before ThumbBytes is used on a header read from disk: it limits the sides to the box,
// so a damaged file cannot ask for more than 288 * 96 = 27648 bytes.
bool CacheHeaderUsable(const BITMAPINFOHEADER& header, int box)
{
    return header.biSize == 40 && header.biBitCount == 24 && header.biWidth >= 1 && header.biHeight >= 1 &&
           header.biWidth <= box && header.biHeight <= box;
}

// Fields a thumbnail does not need carry facts about the original image: its size, depth and
// flags. The flags share biPlanes with the usual 1, so flag 2 is stored as 3 and
// LoadCachedThumbnails masks it back to 2.
BITMAPINFOHEADER CacheHeader(int width, int height, const BrowseThumbs& t)
{
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = static_cast<WORD>(t.imageFlags | 1);
    header.biBitCount = 24;
    header.biXPelsPerMeter = t.imageWidth;
    header.biYPelsPerMeter = t.imageHeight;
    header.biClrUsed = static_cast<DWORD>(t.imageBits);
    return header;
}

void RepaintCell(std::size_t index) { PostToView(ThumbnailsLoaded{true, index}); }

} // namespace

// False means the image has to be decoded. The file is read in the order StoreThumbnails writes
// it: path, large header and rows, small header and rows.
bool LoadCachedThumbnails(BrowseItem& item)
{
    std::error_code error;
    if (!item.target.empty() && !fs::exists(fs::symlink_status(item.path, error))) return false;
    const std::wstring& image = item.ImagePath();
    std::timespec sourceTime{};
    if (::access(fs::path(image).c_str(), R_OK) != 0 || !FileTime(image, sourceTime)) return false;
    // Stamped even if no cache file is found, so CheckBrowseItem has a time to compare with.
    item.sourceTime = sourceTime;
    const fs::path cache = GetThumbCachePath(image);
    if (cache.empty()) return false;
    std::timespec cacheTime{};
    if (!FileTime(cache, cacheTime)) return false;
    std::FILE* file = std::fopen(cache.c_str(), "rb");
    if (!file) return false;
    auto thumbs = std::make_shared<BrowseThumbs>();
    // The cache must be strictly newer; equal times could hide a change to the image made just
    // after the cache was written.
    bool good = cacheTime.tv_sec > sourceTime.tv_sec ||
                (cacheTime.tv_sec == sourceTime.tv_sec && cacheTime.tv_nsec > sourceTime.tv_nsec);
    char16_t stored[CachePathBytes / 2];
    std::u16string units;
    // The stored path must be this image's, which guards against two paths sharing a digest. The
    // size test comes before the comparison so that neither it nor the terminator test leaves the
    // buffer.
    good = good && std::fread(stored, 1, CachePathBytes, file) == CachePathBytes && ToUtf16(image, units) &&
           units.size() < CachePathBytes / 2 && std::memcmp(stored, units.data(), units.size() * 2) == 0 &&
           stored[units.size()] == 0;
    BITMAPINFOHEADER large{}, small{};
    good = good && std::fread(&large, 1, 40, file) == 40 && CacheHeaderUsable(large, LargeBox);
    if (good) {
        thumbs->large.resize(ThumbBytes(large));
        good = std::fread(thumbs->large.data(), 1, thumbs->large.size(), file) == thumbs->large.size();
    }
    good = good && std::fread(&small, 1, 40, file) == 40 && CacheHeaderUsable(small, SmallBox);
    if (good) {
        thumbs->small.resize(ThumbBytes(small));
        good = std::fread(thumbs->small.data(), 1, thumbs->small.size(), file) == thumbs->small.size();
        // Nothing may follow: the sizes must be exact.
        good = good && std::fgetc(file) == EOF;
    }
    std::fclose(file);
    if (!good) {
        // A stale or damaged file is removed, and decoding the image then writes a new one.
        fs::remove(cache, error);
        return false;
    }
    thumbs->largeWidth = large.biWidth;
    thumbs->largeHeight = large.biHeight;
    thumbs->smallWidth = small.biWidth;
    thumbs->smallHeight = small.biHeight;
    thumbs->imageWidth = large.biXPelsPerMeter;
    thumbs->imageHeight = large.biYPelsPerMeter;
    thumbs->imageBits = static_cast<int>(large.biClrUsed);
    thumbs->imageFlags = large.biPlanes != 1 ? static_cast<std::uint16_t>(large.biPlanes & ~1u) : 0;
    // The thumbnails are published before the flag is set, so whoever sees BrowseLoaded finds them
    // in place.
    item.Publish(std::move(thumbs));
    item.flags.fetch_or(BrowseLoaded);
    return true;
}

bool LoadThumbnailsFromFile(const std::wstring& path, BrowseThumbs& out)
{
    const std::wstring extension = LowerText(ExtensionOf(path));
    PackedDib image = nullptr;
    bool library = false;
    // The mode chooses the reader: FITS and SER have their own in astronomy mode and "lyr" outside
    // it. Everything else goes to the image library.
    if (AstronomyMode && (extension == L"fit" || extension == L"fits")) {
        image = TheViewFileHost->ReadFitsImage(path.c_str());
    } else if (AstronomyMode && extension == L"ser") {
        image = TheViewFileHost->SerLoadFirstFrame(path.c_str());
    } else if (!AstronomyMode && extension == L"lyr") {
        image = LoadPackedDibFromBmp(path.c_str());
    } else {
        image = Graviel_Open(path.c_str(), nullptr);
        library = true;
    }
    if (!image) return false;
    // Memory goes back to whoever allocated it: the library's images through Graviel_Free, the
    // others through free.
    auto release = [library](PackedDib dib) {
        if (library)
            Graviel_Free(dib);
        else
            std::free(dib);
    };
    out.imageWidth = image->biWidth;
    out.imageHeight = image->biHeight;
    out.imageBits = image->biBitCount;
    out.imageFlags = IsGreyRamp(image) ? 2 : 0;
    // Deep images are first reduced to 24 bits. If that fails, made becomes false instead of the
    // deep pixels being passed on.
    PackedDib reduced = IsHighBitDepthDib(image) ? PackedDibTo24Bit(image) : nullptr;
    ConstPackedDib source = reduced ? reduced : image;
    bool made = (!IsHighBitDepthDib(image) || reduced) &&
                FitThumbnail(source, LargeBox, LargeBox, out.large, out.largeWidth, out.largeHeight) &&
                FitThumbnail(source, SmallBox, SmallBox, out.small, out.smallWidth, out.smallHeight);
    std::free(reduced);
    release(image);
    // Removes a half result, for instance a large thumbnail without a small one, but keeps the
    // image's size and depth.
    if (!made) {
        out.large.clear();
        out.small.clear();
        out.largeWidth = out.largeHeight = out.smallWidth = out.smallHeight = 0;
    }
    return made;
}

// Publishes first and writes the cache afterwards, so a failed write costs a decode next time but
// not the display. An undecodable item is marked loaded, with no cache file and no repaint.
void StoreThumbnails(BrowseItem& item, std::shared_ptr<const BrowseThumbs> thumbs, std::size_t index)
{
    const bool both = thumbs && !thumbs->large.empty() && !thumbs->small.empty();
    item.Publish(thumbs);
    item.flags.fetch_or(BrowseLoaded);
    if (!both) return;
    const fs::path cache = GetThumbCachePath(item.ImagePath());
    if (!cache.empty()) {
        if (std::FILE* file = CreateFileCreatingFolders(cache)) {
            // Zeroed so that the rest of the 520 bytes after the path is defined and a terminator
            // follows it.
            char16_t stored[CachePathBytes / 2] = {};
            WideToU16(item.ImagePath(), stored, CachePathBytes / 2);
            const BITMAPINFOHEADER large = CacheHeader(thumbs->largeWidth, thumbs->largeHeight, *thumbs);
            const BITMAPINFOHEADER small = CacheHeader(thumbs->smallWidth, thumbs->smallHeight, *thumbs);
            bool written = std::fwrite(stored, 1, CachePathBytes, file) == CachePathBytes &&
                           std::fwrite(&large, 1, 40, file) == 40 &&
                           std::fwrite(thumbs->large.data(), 1, thumbs->large.size(), file) == thumbs->large.size() &&
                           std::fwrite(&small, 1, 40, file) == 40 &&
                           std::fwrite(thumbs->small.data(), 1, thumbs->small.size(), file) == thumbs->small.size();
            // fclose writes out buffered data and can fail where the fwrite calls succeeded, so
            // its result counts too. A partial file is removed.
            written = std::fclose(file) == 0 && written;
            std::error_code error;
            if (!written) fs::remove(cache, error);
        }
    }
    RepaintCell(index);
}

void PurgeThumbCacheBucket(int bucket)
{
    char name[3];
    std::snprintf(name, sizeof name, "%02x", bucket & 0xFF);
    std::error_code error;
    // The paths are collected first, because deleting entries during a directory listing can upset
    // what the listing returns.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(ThumbCacheFolder / name, error), end; !error && it != end; it.increment(error)) {
        std::FILE* file = std::fopen(it->path().c_str(), "rb");
        if (!file) continue;
        // The extra unit stays zero and ends the text even when a damaged file fills all 260.
        char16_t stored[CachePathBytes / 2 + 1] = {};
        const bool whole = std::fread(stored, 1, CachePathBytes, file) == CachePathBytes;
        std::fclose(file);
        std::error_code existsError;
        // Drops entries whose image no longer exists and files too short to hold a path.
        // Thumbnails of changed images are left to LoadCachedThumbnails.
        if (!whole || !fs::exists(fs::path(U16ToWide(stored, CachePathBytes / 2)), existsError))
            doomed.push_back(it->path());
    }
    for (const fs::path& path : doomed) fs::remove(path, error);
}

// Empties the buckets but keeps their folders.
void ClearThumbCache()
{
    for (int bucket = 0; bucket < 256; ++bucket) {
        char name[3];
        std::snprintf(name, sizeof name, "%02x", bucket);
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(ThumbCacheFolder / name, error), end; !error && it != end; it.increment(error))
            files.push_back(it->path());
        for (const fs::path& path : files) fs::remove(path, error);
    }
}

// The caller must hold BrowseLock: the count and the item references are used for the whole pass.
// Items already loaded are skipped, so a pass over a complete list costs little.
void RunLoaderPass()
{
    for (;;) {
        const std::size_t count = BrowseList.size();
        const auto start = static_cast<std::size_t>(std::max(0, LoaderStartIndex.load()));
        bool restarted = false;
        // The first round runs from the start index to the end, the second over the whole list.
        // With 10 items and a start of 6 it loads 6 to 9, then 0 to 5, as the flags skip the rest.
        for (int round = 0; round < 2 && !restarted; ++round) {
            for (std::size_t i = round == 0 ? start : 0; i < count; ++i) {
                BrowseItem& item = *BrowseList[i];
                if (!(item.flags.load() & BrowseLoaded)) {
                    if (LoadCachedThumbnails(item)) {
                        RepaintCell(i);
                    } else {
                        auto thumbs = std::make_shared<BrowseThumbs>();
                        std::timespec time{};
                        // The time is taken before decoding, so a change made to the file
                        // meanwhile still shows up in CheckBrowseItem.
                        if (FileTime(item.ImagePath(), time)) item.sourceTime = time;
                        // An undecodable file still counts as loaded and shows its name only.
                        if (!LoadThumbnailsFromFile(item.ImagePath(), *thumbs)) *thumbs = BrowseThumbs{};
                        StoreThumbnails(item, std::move(thumbs), i);
                    }
                }
                // Tested after each item, so stopping or restarting waits for one image at most.
                if (LoaderState.load() == 2) return;
                int restart = 3;
                // The exchange succeeds only while the state is still 3, so a stop request stored
                // in between is not overwritten by 1.
                if (LoaderState.compare_exchange_strong(restart, 1)) {
                    restarted = true;
                    break;
                }
            }
        }
        if (restarted) continue;
        // Stored before posting, so the view finds it set when the message arrives.
        AllThumbnailsLoaded.store(1);
        PostToView(ThumbnailsLoaded{});
        return;
    }
}

namespace {

void ThumbLoaderThread()
{
    // The idle class lets thumbnails use processor time that other work leaves over.
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    while (LoaderRun.load()) {
        LoaderWake.Wait();
        // StopThumbnailLoader clears LoaderRun and then wakes the thread, so this wake may mean
        // the end and not a new pass.
        if (!LoaderRun.load()) break;
        std::lock_guard<std::mutex> hold(BrowseLock);
        RunLoaderPass();
    }
}

// A value out of range gives the fallback, not the nearest limit: a sort key of 9 becomes 0. A
// huge unsigned value turns negative and is caught as well.
int ClampSetting(UINT value, int low, int high, int fallback)
{
    const int v = static_cast<int>(value);
    return v < low || v > high ? fallback : v;
}

} // namespace

// False means no cache folder or no thread; the settings have been read by then in either case.
bool InitBrowser()
{
    win::Profile& profile = TheScopeApp->Profile();
    BrowseOptions.sortBy = ClampSetting(profile.GetProfileInt(L"browse", L"sortby", 0), 0, 4, 0);
    BrowseOptions.sortMode = ClampSetting(profile.GetProfileInt(L"browse", L"sortmode", 0), 0, 1, 0);
    BrowseOptions.largeMode = ClampSetting(profile.GetProfileInt(L"browse", L"bLargemode", 1), 0, 1, 1);
    BrowseFolder.clear();
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    // A relative XDG_CACHE_HOME is ignored in favour of the home folder, as the XDG rules ask.
    if (cacheHome && *cacheHome == '/')
        base = cacheHome;
    else if (home && *home)
        base = fs::path(home) / ".cache";
    else
        return false;
    ThumbCacheFolder = base / "Brennomar" / "cache";
    std::error_code error;
    fs::create_directories(ThumbCacheFolder, error);
    if (error || !fs::is_directory(ThumbCacheFolder, error)) return false;
    ::chmod(ThumbCacheFolder.c_str(), 0700);
    // A second call while the thread exists only refreshes the settings and folders, since
    // assigning to a running std::thread would end the program.
    if (LoaderThread.joinable()) return true;
    // Set before the thread starts, which would otherwise read false and leave at once.
    LoaderRun.store(true);
    try {
        LoaderThread = std::thread(ThumbLoaderThread);
    } catch (...) {
        LoaderRun.store(false);
        return false;
    }
    BrowserInitialised = true;
    return true;
}

// The order matters: state 2 ends a running pass, LoaderRun ends the loop, and the wake comes last
// so that a waiting thread sees both. Joining happens before BrowseLock is taken, since the loader
// may need that lock to finish.
void StopThumbnailLoader()
{
    LoaderState.store(2);
    LoaderRun.store(false);
    LoaderWake.Set();
    if (LoaderThread.joinable()) LoaderThread.join();
    if (BrowserInitialised) {
        std::lock_guard<std::mutex> hold(BrowseLock);
        BrowseList.clear();
    }
    BrowserInitialised = false;
}

// Uses the same section and key names as InitBrowser; a name changed on one side alone would lose
// the setting.
void WriteBrowserSettings()
{
    win::Profile& profile = TheScopeApp->Profile();
    profile.WriteProfileInt(L"browse", L"sortby", BrowseOptions.sortBy);
    profile.WriteProfileInt(L"browse", L"sortmode", BrowseOptions.sortMode);
    profile.WriteProfileInt(L"browse", L"bLargemode", BrowseOptions.largeMode);
}
