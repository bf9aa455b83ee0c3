/*
 * Checks the thumbnail browser from pixel scaling up to the user's commands: fitted and resampled
 * thumbnails, the cache files that hold them, the loader pass, folder changes, sorting, selection,
 * deletion, clipboard and drops. The browser keeps its state in globals (the list, its folder, the
 * cache folder, the loader's state and its finished flag), so a test has to set these up and put
 * them back. Lower-level tests do this through a small world object and run the loader pass on
 * their own thread, scanning the folder first. The later ones start the application, change folder
 * through the pane and the view, and pump events until the loader thread reports its end. Scans
 * and passes run directly by a test take the list's mutex, which must be free again before a pass
 * is asked for.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ShellTestSupport.h"
#include "app/AppGlobals.h"
#include "graviel/Graviel.h"
#include "measure/Md5.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/MainStatus.h"
#include "win/PackedDib.h"

namespace fs = std::filesystem;

namespace {

using shelltest::TempFolder;

// A browser world of its own: list, folder and cache in temporary folders, the local
// file-system answer unless a test injects another.
struct BrowseWorld {
    // The members are built before this body runs, so both temporary folders and the probe's
    // registration already exist here, although the folders are declared last.
    BrowseWorld()
    {
        ThumbCacheFolder = cache.path / "Brennomar" / "cache";
        fs::create_directories(ThumbCacheFolder);
        // The trailing slash is part of the folder's form: the pane's tests expect the same ending
        // from a selected folder.
        BrowseFolder = images.path.wstring() + L"/";
        // The default answer is the one combination of type and removable flag that the cache-path
        // test expects to be cached, so tests that need cache files get them without further
        // set-up.
        probe.answer = [](const fs::path&, BrowseFsFacts& facts) {
            facts = BrowseFsFacts{0xEF53, false};
            return true;
        };
        // State 1 lets a pass run through to its end, as the restart test shows; 2 stops it early
        // and 3 asks for a restart. The finished flag starts at zero so that a later 1 can only
        // come from a pass of this test.
        LoaderState = 1;
        LoaderStartIndex = 0;
        AllThumbnailsLoaded = 0;
        // Every type the image-file layer reads is switched on, whatever a start-up earlier in
        // the process left in the application's table.
        std::copy(std::begin(FileFormatTable), std::end(FileFormatTable), savedFormats.begin());
        int n = 0;
        // The bound n + 1 leaves one slot for the empty row written after the loop. With 10 slots
        // the loop would fill at most rows 0 to 8 and leave n at 9, the last valid index. The
        // extension is widened byte by byte, which suits plain ASCII names.
        for (const GravielExtFmt* e = Graviel_ExtFmt(); e && e->ext && n + 1 < FileFormatTableSize; ++e)
            FileFormatTable[n++] = FileFormatRow{std::wstring(e->ext, e->ext + std::strlen(e->ext)), L"", L"", 1};
        FileFormatTable[n] = FileFormatRow{};
    }
    // Puts the format table back and empties the globals before the members go, so the list holds
    // no entries for files in folders that are about to end.
    ~BrowseWorld()
    {
        std::copy(savedFormats.begin(), savedFormats.end(), std::begin(FileFormatTable));
        BrowseList.clear();
        BrowseFolder.clear();
        ThumbCacheFolder.clear();
    }
    // The file system's answer of the test's own.
    struct FsAnswer final : FileSystemProbe {
        // Must be set before the first probe, as calling an empty std::function throws; the
        // constructor fills it, and a test may replace it at any point.
        std::function<bool(const fs::path&, BrowseFsFacts&)> answer;
        bool Probe(const fs::path& path, BrowseFsFacts& facts) override { return answer(path, facts); }
    } probe;
    // Declared after the probe and therefore destroyed before it, so the registration does not
    // outlive the object it points to.
    const win::HostRef<FileSystemProbe>::Scoped probing{TheFileSystemProbe, &probe};
    // The table as it stood before this world changed it, kept for the destructor.
    std::array<FileFormatRow, FileFormatTableSize> savedFormats;
    // Runs one loader pass on the calling thread, so its results can be checked as soon as it
    // returns. The caller must not hold BrowseLock: a std::mutex cannot be locked twice by one
    // thread.
    void Pass()
    {
        std::lock_guard<std::mutex> hold(BrowseLock);
        RunLoaderPass();
    }
    TempFolder images, cache;
};

// Builds a bitmap whose bytes depend on both column and row, so a shifted row or a swapped channel
// shows up in a comparison. At byte 40 of row 2 the value is 280 + 26 = 306, cut to 50. Row
// padding is filled as well. The caller owns the result and releases it with std::free.
PackedDib Gradient(int w, int h, int bits)
{
    PackedDib dib = DibAllocate(w, h, bits);
    const std::size_t stride = DibRowStride(w, bits);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < stride; ++i)
            DibPixels(dib)[stride * static_cast<std::size_t>(y) + i] = static_cast<BYTE>((i * 7 + y * 13) & 0xFF);
    return dib;
}

// Writes a 24-bit gradient of the given size. The assertion needs a void function, and when it
// fails it leaves this helper only: the calling test goes on.
void SaveImage(const fs::path& path, int w, int h)
{
    PackedDib dib = Gradient(w, h, 24);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(path.wstring().c_str(), dib, &info));
    std::free(dib);
}

// Reads a whole file without any text conversion. A file that cannot be opened gives an empty
// vector, so tests that care check its existence or size separately.
std::vector<char> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Checks that an image is scaled by one factor for both sides, is not enlarged, and keeps at least
// one pixel each way. For 640 x 480 in 96 the factor is 96 / 640 = 0.15, which gives 96 x 72. For
// 1 x 1000 it is 0.096, so the width would vanish and is held at 1.
TEST(Browse, FitThumbnailSizesAndDepths)
{
    struct Case {
        int w, h, bits, box, rw, rh;
    } cases[] = {
        {640, 480, 24, 96, 96, 72}, {640, 480, 24, 32, 32, 24}, {50, 40, 24, 96, 50, 40},
        {200, 50, 24, 96, 96, 24},  {1, 1000, 24, 96, 1, 96},   {1000, 1, 24, 32, 32, 1},
    };
    for (const Case& c : cases) {
        PackedDib dib = Gradient(c.w, c.h, c.bits);
        std::vector<std::uint8_t> rows;
        int w = 0, h = 0;
        ASSERT_TRUE(FitThumbnail(dib, c.box, c.box, rows, w, h));
        EXPECT_EQ(w, c.rw) << c.w << "x" << c.h << " in " << c.box;
        EXPECT_EQ(h, c.rh) << c.w << "x" << c.h << " in " << c.box;
        // The result is packed 24-bit rows with their padding: 96 pixels take 288 bytes, so 72
        // rows make 20736.
        EXPECT_EQ(rows.size(), DibRowStride(w, 24) * static_cast<std::size_t>(h));
        // An image that already fits must come back byte for byte. At 50 pixels a row has 150
        // colour bytes in a stride of 152, so the comparison covers the source's padding too.
        if (c.rw == c.w && c.rh == c.h) {
            EXPECT_EQ(0, std::memcmp(rows.data(), DibPixels(dib), rows.size()));
        }
        std::free(dib);
    }
    // Palette images take their table's colours; a deep image its reduction's.
    PackedDib palette = DibAllocate(4, 2, 8);
    // An RGBQUAD lists blue, green, red, the order of a 24-bit pixel, so the expected bytes are
    // 10, 20, 30 as written. Each pixel is then set to index 3.
    DibColorTable(palette)[3] = RGBQUAD{10, 20, 30, 0};
    std::memset(DibPixels(palette), 3, DibRowStride(4, 8) * 2);
    PackedDib mono = DibAllocate(9, 1, 1);
    DibColorTable(mono)[0] = RGBQUAD{1, 2, 3, 0};
    DibColorTable(mono)[1] = RGBQUAD{200, 100, 50, 0};
    // In a 1-bit row the highest bit is the leftmost pixel. The first pixel therefore takes table
    // entry 1 and the second entry 0, which is why the fourth byte expected below is 1, the blue
    // of entry 0.
    DibPixels(mono)[0] = 0x80; // first pixel 1, the rest 0
    std::vector<std::uint8_t> rows;
    int w = 0, h = 0;
    ASSERT_TRUE(FitThumbnail(palette, 96, 96, rows, w, h));
    EXPECT_EQ((std::vector<std::uint8_t>{rows[0], rows[1], rows[2]}), (std::vector<std::uint8_t>{10, 20, 30}));
    ASSERT_TRUE(FitThumbnail(mono, 96, 96, rows, w, h));
    EXPECT_EQ((std::vector<std::uint8_t>{rows[0], rows[1], rows[2], rows[3]}),
              (std::vector<std::uint8_t>{200, 100, 50, 1}));
    std::free(palette);
    std::free(mono);
}

// Compares the resampler with a slow floating-point model written out here, pixel by pixel and
// channel by channel. A difference of one level is accepted, since the two may round differently.
TEST(Browse, ResampleMatchesDoubleReference)
{
    // Independent reference: area rule by exact overlap, bilinear by the stated formula.
    auto reference = [](const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh, int x, int y, int c) {
        const std::size_t ss = DibRowStride(sw, 24);
        auto at = [&](int px, int py) {
            return static_cast<double>(src[ss * static_cast<std::size_t>(py) + px * 3 + c]);
        };
        // One side that is not reduced is enough to choose bilinear: 7 x 5 to 13 x 3 takes this
        // road although its height shrinks. The area rule needs both sides to shrink.
        if (dw >= sw || dh >= sh) {
            // Positions map from the pixel's corner, without a half-pixel shift. From 64 to 96
            // columns, x = 5 gives 5 * 64 / 96 = 3.33, so column 3 weighs about 0.67 and column 4
            // about 0.33.
            const double fx = static_cast<double>(x) * sw / dw, fy = static_cast<double>(y) * sh / dh;
            const int ix = std::min(static_cast<int>(fx), sw - 1), iy = std::min(static_cast<int>(fy), sh - 1);
            // The right and lower neighbours stop at the edge. From 64 to 96, x = 95 gives 63.33,
            // and both neighbours are column 63, so the last pixel repeats instead of reading past
            // the row.
            const int jx = std::min(ix + 1, sw - 1), jy = std::min(iy + 1, sh - 1);
            const double ax = fx - ix, ay = fy - iy;
            const double v =
                (at(ix, iy) * (1 - ax) + at(jx, iy) * ax) * (1 - ay) + (at(ix, jy) * (1 - ax) + at(jx, jy) * ax) * ay;
            return std::min(std::floor(v + 0.5), 255.0);
        }
        // How many source pixels one target pixel covers along each side, as a fraction: 640 / 96
        // = 6.67.
        const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
        double sum = 0;
        // The range takes in source pixels that are covered only in part. For 640 to 96 and x = 1
        // the span is 6.67 to 13.33, so columns 6 to 13 are visited; the upper limit is also held
        // at the image's size.
        const int y0 = static_cast<int>(y * sy), y1 = std::min(sh, static_cast<int>(std::ceil((y + 1) * sy)));
        const int x0 = static_cast<int>(x * sx), x1 = std::min(sw, static_cast<int>(std::ceil((x + 1) * sx)));
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                // The covered share of this pixel along each side. In the span 6.67 to 13.33,
                // column 6 counts 0.33, columns 7 to 12 count 1 each and column 13 counts 0.33,
                // which adds up to 6.67. The max with zero drops a pixel that rounding brought in
                // from outside.
                const double ox = std::max(0.0, std::min((x + 1) * sx, px + 1.0) - std::max(x * sx, 1.0 * px));
                const double oy = std::max(0.0, std::min((y + 1) * sy, py + 1.0) - std::max(y * sy, 1.0 * py));
                sum += at(px, py) * ox * oy;
            }
        // Dividing by the covered area turns the weighted sum into a mean; adding a half before
        // floor rounds to the nearest level.
        return std::min(std::floor(sum / (sx * sy) + 0.5), 255.0);
    };
    struct Case {
        // The pairs cover enlarging, one side up and the other down, an even reduction, an uneven
        // one, and a factor below two (5 to 3), where pixels are shared between neighbours.
        int sw, sh, dw, dh;
    } cases[] = {{64, 48, 96, 72}, {7, 5, 13, 3}, {640, 480, 96, 72}, {101, 37, 10, 7}, {5, 5, 3, 3}};
    for (const Case& c : cases) {
        PackedDib dib = Gradient(c.sw, c.sh, 24);
        std::vector<std::uint8_t> src(DibPixels(dib), DibPixels(dib) + DibRowStride(c.sw, 24) * c.sh);
        const std::size_t ds = DibRowStride(c.dw, 24);
        // Filled with 0xEE beforehand so that padding bytes left unwritten are noticed: the check
        // below wants zeros there. At 13 pixels a row has 39 colour bytes and one of padding, at
        // 10 pixels it has two, at 96 none.
        std::vector<std::uint8_t> out(ds * static_cast<std::size_t>(c.dh), 0xEE);
        ResampleBgr24(out.data(), c.dw, c.dh, DibPixels(dib), *dib);
        int worst = 0;
        for (int y = 0; y < c.dh; ++y) {
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    worst =
                        std::max(worst, std::abs(out[ds * y + x * 3 + ch] -
                                                 static_cast<int>(reference(src, c.sw, c.sh, c.dw, c.dh, x, y, ch))));
            for (std::size_t pad = static_cast<std::size_t>(c.dw) * 3; pad < ds; ++pad) EXPECT_EQ(out[ds * y + pad], 0);
        }
        EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        std::free(dib);
    }
}

// Fixes the cache file byte by byte, then shows that a damaged one is refused, deleted and written
// again with the same content.
TEST(Browse, CacheFileLayoutNameAndRebuild)
{
    BrowseWorld world;
    const fs::path image = world.images.path / "a.png";
    SaveImage(image, 640, 480);
    {
        // The inner block releases the lock before the pass, which takes the same mutex itself.
        std::lock_guard<std::mutex> hold(BrowseLock);
        ScanBrowseFolder();
    }
    ASSERT_EQ(BrowseList.size(), 1u);
    world.Pass();
    EXPECT_EQ(AllThumbnailsLoaded.load(), 1);
    // The name: MD5 of the UTF-16LE path, first byte the bucket.
    std::vector<std::uint8_t> bytes;
    // Writes the low byte and then zero for each character, which equals UTF-16LE as long as the
    // characters of the temporary path lie below 256: 'a' becomes 61 00.
    for (wchar_t c : image.wstring()) bytes.push_back(static_cast<std::uint8_t>(c)), bytes.push_back(0);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    char hex[33];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one starts at 30 and ends exactly at the 33rd byte.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // The first two digits name the bucket folder and the remaining 30 the file inside it.
    const fs::path cache = ThumbCacheFolder / std::string(hex, 2) / std::string(hex + 2);
    ASSERT_EQ(GetThumbCachePath(image.wstring()), cache);
    ASSERT_TRUE(fs::exists(cache));
    const std::vector<char> file = FileBytes(cache);
    const std::size_t large = DibRowStride(96, 24) * 72, small = DibRowStride(32, 24) * 24;
    // The file is a 520-byte path field, then a 40-byte header and pixels for the large thumbnail
    // and the same for the small one. Here that is 520 + 40 + 20736 + 40 + 2304 = 23640 bytes.
    ASSERT_EQ(file.size(), 520 + 40 + large + 40 + small);
    for (std::size_t i = 0; i < image.wstring().size(); ++i) {
        EXPECT_EQ(file[2 * i], static_cast<char>(image.wstring()[i]));
        EXPECT_EQ(file[2 * i + 1], 0);
    }
    // The rest of the path field must be zero, not leftover memory; otherwise two caches of the
    // same image could differ.
    for (std::size_t i = image.wstring().size() * 2; i < 520; ++i) ASSERT_EQ(file[i], 0);
    BITMAPINFOHEADER h1{}, h2{};
    std::memcpy(&h1, file.data() + 520, 40);
    // The second header follows the first thumbnail's pixels, so its place depends on their size:
    // 560 + 20736 = 21296.
    std::memcpy(&h2, file.data() + 560 + large, 40);
    for (const auto& [h, w, hh] : {std::tuple{h1, 96, 72}, std::tuple{h2, 32, 24}}) {
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, w);
        EXPECT_EQ(h.biHeight, hh);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 24);
        // These header fields do not carry their usual meaning: the values expected here are the
        // source image's width, height and bit depth, not a resolution or a palette size. Both
        // headers repeat them.
        EXPECT_EQ(h.biXPelsPerMeter, 640);
        EXPECT_EQ(h.biYPelsPerMeter, 480);
        EXPECT_EQ(h.biClrUsed, 24u);
    }
    auto thumbs = BrowseList[0]->Thumbs();
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(0, std::memcmp(file.data() + 560, thumbs->large.data(), large));

    // A second entry for the same file reads the cache, pixel for pixel.
    {
        BrowseItem again;
        again.path = image.wstring();
        ASSERT_TRUE(LoadCachedThumbnails(again));
        EXPECT_EQ(again.Thumbs()->large, thumbs->large);
        // The thumbnail is 96 wide, so 640 can only have come from the source size kept in the
        // cache header.
        EXPECT_EQ(again.Thumbs()->imageWidth, 640);
    }
    // Damaged caches: another path, short, a huge claimed size: deleted, then rebuilt.
    auto damage = [&](int kind) {
        std::vector<char> bad = file;
        if (kind == 0) bad[0] = 'X';
        if (kind == 1) bad.resize(600);
        if (kind == 2) {
            BITMAPINFOHEADER huge = h1;
            huge.biWidth = huge.biHeight = 100000;
            std::memcpy(bad.data() + 520, &huge, 40);
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(cache, std::ios::binary | std::ios::trunc).write(bad.data(), static_cast<long>(bad.size()));
    };
    for (int kind = 0; kind < 3; ++kind) {
        damage(kind);
        BrowseItem probe;
        probe.path = image.wstring();
        EXPECT_FALSE(LoadCachedThumbnails(probe)) << kind;
        EXPECT_FALSE(fs::exists(cache)) << kind;
        // The listed entry still holds thumbnails from the earlier pass. They are dropped first so
        // that the pass has to produce them again, and with them the cache file.
        DropThumbnails(*BrowseList[0]);
        world.Pass();
        EXPECT_EQ(FileBytes(cache), file) << kind;
    }
}

// An empty cache path means that the image gets no cache. The image used here is not created: the
// path's text and the file system's answer decide the result.
TEST(Browse, NoCacheForNetworkRemovableOrLongPaths)
{
    BrowseWorld world;
    const std::wstring path = (world.images.path / "a.png").wstring();
    struct Case {
        long type;
        bool removable;
        bool cached;
    } cases[] = {{0xEF53, false, true},
                 {0x6969, false, false},
                 {0xFF534D42, false, false},
                 {0x65735546, false, false},
                 {0xEF53, true, false}};
    for (const Case& c : cases) {
        // The case is captured by value, so the stored answer does not depend on the loop variable
        // after the iteration ends.
        world.probe.answer = [c](const fs::path&, BrowseFsFacts& facts) {
            facts = BrowseFsFacts{c.type, c.removable};
            return true;
        };
        EXPECT_EQ(!GetThumbCachePath(path).empty(), c.cached) << std::hex << c.type << " " << c.removable;
    }
    // The last case left a removable drive as the answer, which would make each path below come
    // back empty for the wrong reason. With the plain local answer restored, length and form alone
    // decide.
    world.probe.answer = [](const fs::path&, BrowseFsFacts& facts) {
        facts = BrowseFsFacts{0xEF53, false};
        return true;
    };
    // With the slash this is 260 characters, one too many; the next line's 259 are accepted. The
    // cache's path field has 520 bytes, or 260 characters, so the longest accepted path still
    // leaves room for a closing zero.
    EXPECT_TRUE(GetThumbCachePath(L"/" + std::wstring(259, L'a')).empty());
    EXPECT_FALSE(GetThumbCachePath(L"/" + std::wstring(258, L'a')).empty());
    EXPECT_TRUE(GetThumbCachePath(L"relative/a.png").empty());
}

// Drives the pass through its three states with a folder that also holds a broken image and a file
// of a type the browser does not list.
TEST(Browse, LoaderPassStopRestartAndUndecodableFiles)
{
    BrowseWorld world;
    for (int i = 0; i < 4; ++i) SaveImage(world.images.path / ("i" + std::to_string(i) + ".png"), 20 + i, 10);
    std::ofstream(world.images.path / "junk.png") << "not an image";
    std::ofstream(world.images.path / "notes.txt") << "not browsable";
    {
        std::lock_guard<std::mutex> hold(BrowseLock);
        ScanBrowseFolder();
    }
    // Four images and the broken one. The text file is left out by its extension, while the broken
    // image is listed because the scan does not decode it.
    ASSERT_EQ(BrowseList.size(), 5u);
    // State 2 stops after the first entry loaded, which is the start index.
    LoaderStartIndex = 3;
    LoaderState = 2;
    world.Pass();
    int loaded = 0;
    for (const auto& item : BrowseList) loaded += (item->flags.load() & BrowseLoaded) ? 1 : 0;
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(BrowseList[3]->flags.load() & BrowseLoaded);
    // A stopped pass must not claim to be complete, or code waiting for the thumbnails would go on
    // with one entry out of five.
    EXPECT_EQ(AllThumbnailsLoaded.load(), 0);
    // A restart request is consumed and the pass completes from the new index.
    LoaderState = 3;
    LoaderStartIndex = 1;
    world.Pass();
    // The request is turned back into the running state. If it stayed at 3, the next pass would
    // take it for a fresh restart.
    EXPECT_EQ(LoaderState.load(), 1);
    EXPECT_EQ(AllThumbnailsLoaded.load(), 1);
    for (const auto& item : BrowseList) {
        // The loaded flag means that the entry has been dealt with, not that it has a picture: the
        // broken image carries it too, with no large thumbnail.
        EXPECT_TRUE(item->flags.load() & BrowseLoaded);
        const bool junk = item->path.ends_with(L"junk.png");
        auto t = item->Thumbs();
        // The thumbnails may be missing altogether or present with no pixels; both count as no
        // picture.
        EXPECT_EQ(t && !t->large.empty(), !junk) << fs::path(item->path).filename();
    }
}

// Changes the folder behind the browser's back and checks each entry by hand. The check answers 2
// when an entry has to be loaded again and 1 when its file or its link's target is gone.
TEST(Browse, PeriodicChecksFollowTheFolder)
{
    BrowseWorld world;
    const fs::path a = world.images.path / "a.png", b = world.images.path / "b.png";
    SaveImage(a, 30, 20);
    SaveImage(b, 30, 20);
    fs::create_symlink(b, world.images.path / "b.png.lnk");
    fs::create_symlink(world.images.path / "gone.png", world.images.path / "dangling.png.lnk");
    {
        std::lock_guard<std::mutex> hold(BrowseLock);
        ScanBrowseFolder();
    }
    ASSERT_EQ(BrowseList.size(), 3u); // the dangling link is dropped
    world.Pass();
    // Looks an entry up by its full path, or gives null. It takes no lock, so it can also be used
    // at the end of this test where the lock is held. The pointer belongs to the list and stays
    // good as long as the entry does.
    auto find = [](const fs::path& p) -> BrowseItem* {
        for (const auto& item : BrowseList)
            if (item->path == p.wstring()) return item.get();
        return nullptr;
    };
    BrowseItem* link = find(world.images.path / "b.png.lnk");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, b.wstring());
    // Touching an image drops its thumbnails and its cache file.
    const fs::path cacheA = GetThumbCachePath(a.wstring());
    ASSERT_TRUE(fs::exists(cacheA));
    // The first element is the access time, the second the modification time, set to a fixed
    // moment long past. The file thus looks older than before, and the check must still see a
    // change: a test for newer files alone would miss it.
    struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    EXPECT_EQ(CheckBrowseItem(*find(a)), 2);
    EXPECT_FALSE(find(a)->flags.load() & BrowseLoaded);
    EXPECT_FALSE(fs::exists(cacheA));
    world.Pass();
    EXPECT_TRUE(fs::exists(cacheA));
    // A link whose target moved is re-resolved; one left dangling goes; so does a deleted file.
    const fs::path c = world.images.path / "c.png";
    // Renaming keeps the image's own modification time, so the link has to be read again to notice
    // that it now names another path.
    fs::rename(b, c);
    fs::remove(world.images.path / "b.png.lnk");
    fs::create_symlink(c, world.images.path / "b.png.lnk");
    EXPECT_EQ(CheckBrowseItem(*link), 2);
    EXPECT_EQ(link->target, c.wstring());
    world.Pass();
    fs::remove(c);
    EXPECT_EQ(CheckBrowseItem(*link), 1);
    fs::remove(a);
    // The pass runs over the entry of the deleted file and leaves it in the list, as the lookup on
    // the next line depends on it. Reporting the loss is the check's task.
    world.Pass();
    EXPECT_EQ(CheckBrowseItem(*find(a)), 1);
    // New files are appended once.
    SaveImage(world.images.path / "d.png", 5, 5);
    // Held to the end of the test, so no pass may be run after this point.
    std::lock_guard<std::mutex> hold(BrowseLock);
    // The scan tells whether it added something. The second call finds the same files and must
    // report nothing new, or entries would pile up with each check.
    EXPECT_TRUE(ScanNewBrowseFiles(BrowseFolder));
    EXPECT_FALSE(ScanNewBrowseFiles(BrowseFolder));
    EXPECT_TRUE(find(world.images.path / "d.png"));
}

// Purging one bucket removes the caches whose image no longer exists; clearing empties the buckets
// whatever they hold.
TEST(Browse, PurgeAndClearTheCache)
{
    BrowseWorld world;
    const fs::path image = world.images.path / "a.png";
    SaveImage(image, 30, 20);
    {
        std::lock_guard<std::mutex> hold(BrowseLock);
        ScanBrowseFolder();
    }
    world.Pass();
    const fs::path cache = GetThumbCachePath(image.wstring());
    // The bucket's number is its folder name read as hexadecimal: "7f" gives 127, and the range is
    // 0 to 255.
    const int bucket = std::stoi(cache.parent_path().filename().string(), nullptr, 16);
    PurgeThumbCacheBucket(bucket);
    EXPECT_TRUE(fs::exists(cache)); // its image is there
    fs::remove(image);
    PurgeThumbCacheBucket(bucket);
    EXPECT_FALSE(fs::exists(cache));
    // The first, a middle and the last bucket, so a loop that ends one short at either end is
    // caught.
    for (const char* name : {"00", "7f", "ff"}) {
        fs::create_directories(ThumbCacheFolder / name);
        std::ofstream(ThumbCacheFolder / name / "x") << "x";
    }
    ClearThumbCache();
    // The files go but the folders stay: is_empty throws for a folder that does not exist.
    for (const char* name : {"00", "7f", "ff"}) EXPECT_TRUE(fs::is_empty(ThumbCacheFolder / name));
}

#include <wx/app.h>
#include <wx/dirctrl.h>

#include "ShellTestSupport.h"
#include "shell/FoldersPane.h"

namespace {

// Runs queued events until the loader has ended its pass (the loader posts its end).
bool WaitForLoader()
{
    // Generous: the loader runs at idle priority, and on a machine whose every core is busy
    // (the race checker's run beside the others) a minute was seen to pass before its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // The flag must have been cleared by the change that started the loader; if it is still set
    // from an earlier pass, the loop is skipped. Events are pumped here because the test occupies
    // the main thread, and the short sleep leaves processor time to the loader.
    while (!AllThumbnailsLoaded.load() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The flag may be set after the last round of events, so one more round handles an end message
    // that has arrived meanwhile.
    wxTheApp->ProcessPendingEvents();
    return AllThumbnailsLoaded.load() != 0;
}

} // namespace

// Goes the user's way: pick a folder in the pane, open the browser, sort, select, and open an
// image from it.
TEST(Browse, FoldersPaneDrivesTheBrowserThroughStartUp)
{
    using namespace shelltest;
    TempFolder cacheHome, first, second;
    // Set before the start, because the cache folder checked below is worked out during start-up.
    setenv("XDG_CACHE_HOME", cacheHome.path.c_str(), 1);
    // Written out of name order, with sizes that order them differently: by name a, b, c, but by
    // file size a, c, b. As uncompressed bitmaps their pixels take 600, 3680 and 921600 bytes.
    for (const auto& [name, w, h] :
         {std::tuple{"b.bmp", 640, 480}, std::tuple{"a.bmp", 20, 10}, std::tuple{"c.bmp", 30, 40}})
        SaveImage(second.path / name, w, h);
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    CMainFrame* main = road.main;
    CFoldersPane* pane = road.pane;
    EXPECT_EQ(ThumbCacheFolder, cacheHome.path / "Brennomar" / "cache");
    struct stat st {};
    ASSERT_EQ(::stat(ThumbCacheFolder.c_str(), &st), 0);
    // The mask leaves the permission bits only. The cache shows what images a user has, so its
    // folder is open to its owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // History: Back after one selection is disabled; two selections go back and forward.
    ASSERT_TRUE(pane->SelectFolder(first.path.wstring()));
    EXPECT_FALSE(pane->CanGoBack());
    ASSERT_TRUE(pane->SelectFolder(second.path.wstring()));
    EXPECT_TRUE(pane->CanGoBack());
    pane->Back();
    std::wstring folder;
    ASSERT_TRUE(pane->GetSelectedFolder(folder));
    // The pane returns the folder with a closing slash although it was selected without one.
    EXPECT_EQ(folder, first.path.wstring() + L"/");
    EXPECT_TRUE(pane->CanGoForward());
    pane->Forward();
    ASSERT_TRUE(pane->GetSelectedFolder(folder));
    EXPECT_EQ(folder, second.path.wstring() + L"/");
    EXPECT_FALSE(pane->CanGoForward());

    // The browser shows the folder; thumbnails load on the loader thread.
    ASSERT_TRUE(ShowBrowseFrame());
    CBrowseView* view = TheBrowseView;
    ASSERT_TRUE(view);
    view->SetClientSize(50, 400);
    view->ChangeFolder();
    EXPECT_EQ(BrowseFolder, second.path.wstring() + L"/");
    ASSERT_TRUE(WaitForLoader());
    ASSERT_EQ(BrowseList.size(), 3u);
    EXPECT_EQ(view->Columns(), 1); // narrower than a cell
    EXPECT_EQ(BrowseList[0]->largeRect.right - BrowseList[0]->largeRect.left, ThumbnailSizes[0]);
    EXPECT_EQ(BrowseList[0]->largeRect.bottom - BrowseList[0]->largeRect.top, ThumbnailSizes[1]);
    EXPECT_EQ(view->TimerInterval(), 2000);
    // Name order first; size order once everything is loaded.
    EXPECT_TRUE(BrowseList[0]->path.ends_with(L"a.bmp"));
    view->Command(cmd::BrowserSortSize);
    EXPECT_TRUE(BrowseList[0]->path.ends_with(L"a.bmp"));
    // This is the line that proves the size order: by name, b.bmp would stand second.
    EXPECT_TRUE(BrowseList[1]->path.ends_with(L"c.bmp"));
    // The reordering restarted the loader: sorting waits for the end of its pass.
    ASSERT_TRUE(WaitForLoader());
    view->Command(cmd::BrowserDescending);
    EXPECT_TRUE(BrowseList[0]->path.ends_with(L"b.bmp"));
    ASSERT_TRUE(WaitForLoader());

    // Selection and status texts.
    const RECT cell = BrowseList[0]->largeRect;
    const wxPoint inside((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    view->LeftDown(inside, false);
    // A single selection is written with a slash, while none or several are written with a comma,
    // as the texts further down show.
    EXPECT_EQ(view->CountText(), "1/3");
    EXPECT_EQ(view->NameText(), "b.bmp");
    EXPECT_EQ(view->ImageText(), "24 bpp  640 x 480");
    view->LeftDown(inside, true); // Ctrl toggles it off
    EXPECT_EQ(view->CountText(), "0, 3");
    view->Command(cmd::SelectAll);
    EXPECT_EQ(view->CountText(), "3, 3");
    EXPECT_EQ(view->ImageText(), ""); // mixed sizes
    view->Command(cmd::SelectNone);
    // A right click on an unselected entry selects it, so the open command below has something to
    // act on.
    view->RightUp(inside, false);
    EXPECT_EQ(CountSelectedBrowseItems(), 1);

    // Double-click's open goes through the main frame's opener.
    view->OpenSelected();
    wxTheApp->ProcessPendingEvents();
    // One page is the browser and the other the opened image.
    EXPECT_EQ(main->GetNotebook()->GetPageCount(), 2u);

    // The loader's thread works on files in the temporary folders, so it is stopped before they go
    // out of scope.
    StopThumbnailLoader();
    unsetenv("XDG_CACHE_HOME");
}

// The folder tree starts on the folder the profile keeps, and on nothing else: a fresh profile,
// or one that keeps no folder, leaves the browser nothing to show until the user picks one.
TEST(Browse, TheFolderTreeStartsOnTheStoredFolderOnly)
{
    using namespace shelltest;
    TempFolder stored;
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    // Without a main frame the pane stays null and the next assertion ends the test instead of
    // following a null pointer.
    auto* started = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr;
    ASSERT_TRUE(started);
    std::wstring folder;
    EXPECT_FALSE(started->GetSelectedFolder(folder)) << "a fresh profile started on " << wxString(folder);
    const std::wstring dir = stored.path.wstring();
    // The folder and the switch are both needed: the switch with an empty folder selects nothing,
    // and neither does a folder with the switch off.
    const struct {
        std::wstring dir;
        int save;
        bool selected;
    } cases[] = {{L"", 1, false}, {dir, 1, true}, {dir, 0, false}};
    for (const auto& c : cases) {
        run.app->Profile().WriteProfileString(L"titleext", L"dir", c.dir.c_str());
        run.app->Profile().WriteProfileInt(L"Settings", L"SaveCurrentDirectory", c.save);
        // Created after the profile is written, because a new pane picks its starting folder from
        // the profile.
        auto* pane = new CFoldersPane(main, wxID_ANY);
        folder.clear();
        EXPECT_EQ(pane->GetSelectedFolder(folder), c.selected) << wxString(c.dir) << " " << c.save;
        if (c.selected) {
            EXPECT_EQ(folder, dir + L"/");
        }
        pane->Destroy();
    }
    wxTheApp->ProcessIdle();
}

#include "ui/MessageBox.h"

TEST(Browse, DeleteTrashesOrRemovesAfterOneQuestion)
{
    BrowseWorld world;
    shelltest::TempFolder data;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    // GLib reads the data folder once per process; a run of every test in one process may
    // have fixed it before this test, and the trash would then lie elsewhere.
    if (fs::path(g_get_user_data_dir()) != data.path) {
        // Put back before the skip, which leaves the test at once and would otherwise pass the
        // changed variable on to later tests.
        unsetenv("XDG_DATA_HOME");
        GTEST_SKIP() << "GLib's data folder was fixed earlier in this process";
    }
    for (const char* name : {"a.png", "b.png", "c.png"}) SaveImage(world.images.path / name, 8, 8);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "browse");
    auto* view = new CBrowseView(frame);
    {
        std::unique_lock<std::mutex> hold(BrowseLock);
        ScanBrowseFolder();
        // A folder is read in no fixed order. Sorting by path makes entries 0, 1 and 2 stand for
        // a, b and c in the steps below.
        std::sort(BrowseList.begin(), BrowseList.end(), [](const auto& x, const auto& y) { return x->path < y->path; });
    }
    int questions = 0, answer = IDNO;
    // The handler replaces the message box, counts its calls and reads the answer at the moment of
    // the question, so each step can change it. It refers to locals of this test and is therefore
    // removed before the test ends.
    ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& request) {
        ++questions;
        EXPECT_TRUE(request.flags & MB_YESNO);
        return answer;
    });
    // Adds the selection bit and leaves the entry's other flags as they are.
    BrowseList[0]->flags.fetch_or(BrowseSelected);
    BrowseList[1]->flags.fetch_or(BrowseSelected);
    // Declining keeps files and entries.
    view->DeleteSelected(false);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(BrowseList.size(), 3u);
    // Yes: both go to the trash with one question, and their entries go.
    answer = IDYES;
    view->DeleteSelected(false);
    EXPECT_EQ(questions, 2);
    // Only c.png is left and it has moved to index 0, which the next step relies on.
    ASSERT_EQ(BrowseList.size(), 1u);
    EXPECT_FALSE(fs::exists(world.images.path / "a.png"));
    EXPECT_TRUE(fs::exists(data.path / "Trash" / "files" / "a.png"));
    EXPECT_TRUE(fs::exists(data.path / "Trash" / "files" / "b.png"));
    // Shift: removed for good.
    BrowseList[0]->flags.fetch_or(BrowseSelected);
    view->DeleteSelected(true);
    EXPECT_EQ(questions, 3);
    EXPECT_TRUE(BrowseList.empty());
    EXPECT_FALSE(fs::exists(world.images.path / "c.png"));
    // Missing from the folder and from the trash as well, so the file was removed and not just
    // moved.
    EXPECT_FALSE(fs::exists(data.path / "Trash" / "files" / "c.png"));
    ui::SetMessageBoxHandler({});
    LoaderState = 2;
    frame->Destroy();
    // A top-level window's Destroy only queues the deletion; idle processing carries it out while
    // the test's world still exists.
    wxTheApp->ProcessIdle();
    unsetenv("XDG_DATA_HOME");
}

#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/stattext.h>

TEST(Browse, TitleMenuKeysPropertiesAndStatusPanes)
{
    using namespace shelltest;
    TempFolder cacheHome, folder;
    setenv("XDG_CACHE_HOME", cacheHome.path.c_str(), 1);
    SaveImage(folder.path / "a.bmp", 640, 480);
    SaveImage(folder.path / "b.bmp", 20, 10);
    OuterDoubles doubles;
    // Chosen before the run starts, so the application comes up with the program's own steps,
    // among them the stitcher that the menu rules count on.
    UseProgramBrowserSteps();
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    auto* pane = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr;
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->SelectFolder(folder.path.wstring()));
    ASSERT_TRUE(ShowBrowseFrame());
    CBrowseView* view = TheBrowseView;
    ASSERT_TRUE(view);
    view->ChangeFolder();
    ASSERT_TRUE(WaitForLoader());
    ASSERT_EQ(BrowseList.size(), 2u);

    // The tab shows the translated title.
    wxAuiNotebook* book = main->GetNotebook();
    const int page = book->GetPageIndex(TheBrowseFrame);
    ASSERT_NE(page, wxNOT_FOUND);
    EXPECT_EQ(book->GetPageText(static_cast<size_t>(page)), "Browse");

    // The context menu of each mode: astronomy has no HDR, EDF or Color Composite.
    for (bool astronomy : {false, true}) {
        // The builder hands the menu over to the caller, and the unique_ptr frees it after each
        // round.
        std::unique_ptr<wxMenu> menu(BuildBrowseContextMenu(astronomy));
        for (int id : {cmd::BrowserOpen,
                       cmd::EditCut,
                       cmd::EditCopy,
                       cmd::EditPaste,
                       cmd::EditPasteShortcut,
                       cmd::EditDelete,
                       cmd::BrowserSortName,
                       cmd::BrowserSortType,
                       cmd::BrowserSortSize,
                       cmd::BrowserSortWidth,
                       cmd::BrowserSortHeight,
                       cmd::BrowserAscending,
                       cmd::BrowserDescending,
                       cmd::BrowserLargeIcons,
                       cmd::BrowserSmallIcons,
                       cmd::BrowserRefresh,
                       cmd::Stitch,
                       cmd::SelectAll,
                       cmd::SelectNone,
                       cmd::BrowserProperties})
            EXPECT_TRUE(menu->FindItem(ShellCommandId(id))) << id;
        // Comparing with the negated mode checks both directions: the three items must be there in
        // the normal mode and absent in the other.
        for (int id : {cmd::Hdr, cmd::Edf, cmd::ColorComposite})
            EXPECT_EQ(menu->FindItem(ShellCommandId(id)) != nullptr, !astronomy);
    }
    // Its items follow the view's rules.
    std::unique_ptr<wxMenu> menu(BuildBrowseContextMenu(false));
    // A menu item's state is refreshed by the update events that UpdateUI sends to the view.
    // Without that call IsEnabled would report the state from before the last change.
    auto enabled = [&](int id) {
        menu->UpdateUI(view);
        return menu->IsEnabled(ShellCommandId(id));
    };
    const RECT cell = BrowseList[0]->largeRect;
    view->LeftDown(wxPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2), false);
    // Completes the click; the selection is counted only after press and release.
    view->LeftUp(wxPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2), false);
    ASSERT_EQ(CountSelectedBrowseItems(), 1);
    struct Rule {
        int id;
        bool enabled;
    };
    // cmd::Stitch: the program's stitcher over a folder of two files.
    for (const Rule& r :
         {Rule{cmd::BrowserOpen, true}, Rule{cmd::EditDelete, true}, Rule{cmd::BrowserProperties, true},
          Rule{cmd::SelectNone, true}, Rule{cmd::EditCut, true}, Rule{cmd::EditPaste, false}, Rule{cmd::Stitch, true}})
        EXPECT_EQ(enabled(r.id), r.enabled) << r.id;
    EXPECT_TRUE(menu->IsChecked(ShellCommandId(cmd::BrowserSortName)));
    EXPECT_FALSE(menu->IsChecked(ShellCommandId(cmd::BrowserSortSize)));

    // The status panes follow the selection while the browser is active.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(main->Status().PaneText(browsepane::Name), L"a.bmp");
    EXPECT_EQ(main->Status().PaneText(browsepane::Count), L"1/2");
    EXPECT_EQ(main->Status().PaneText(browsepane::Image), L"24 bpp  640 x 480");

    // cmd::BrowserProperties shows the one file-properties dialog for the selected file.
    wxString title;
    std::vector<wxString> labels;
    // Queued before the command, because the command shows a modal dialog and does not return
    // until it closes. The dialog's own event loop runs this function, which notes the title and
    // the labels and then ends the dialog; queued later, it would not get a turn.
    wxTheApp->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
                title = dialog->GetTitle();
                for (wxWindow* child : dialog->GetChildren())
                    if (auto* text = dynamic_cast<wxStaticText*>(child)) labels.push_back(text->GetLabel());
                dialog->EndModal(wxID_OK);
            }
    });
    view->Command(cmd::BrowserProperties);
    EXPECT_EQ(title, "File Properties");
    // Searches for the wanted texts among the labels, so further labels and their order do not
    // matter.
    for (const wxString& want : {wxString(BrowseList[0]->path), wxString("640"), wxString("480"), wxString("24")})
        EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want;

    // Key chords run the view's commands.
    auto press = [&](int key, bool ctrl, bool shift, bool alt) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown(ctrl);
        event.SetShiftDown(shift);
        event.SetAltDown(alt);
        view->GetEventHandler()->ProcessEvent(event);
    };
    press('A', true, false, false);
    EXPECT_EQ(CountSelectedBrowseItems(), 2);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(main->Status().PaneText(browsepane::Count), L"2, 2");
    EXPECT_EQ(main->Status().PaneText(browsepane::Image), L""); // mixed sizes
    press('D', true, false, false);
    EXPECT_EQ(CountSelectedBrowseItems(), 0);
    // Counts files at any depth; bucket folders are passed over, as is_regular_file adds 0 for
    // them.
    auto cacheFiles = [] {
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(ThumbCacheFolder)) n += entry.is_regular_file();
        return n;
    };
    // One file for each image, since both thumbnail sizes share it.
    EXPECT_EQ(cacheFiles(), 2);
    press('C', true, true, true);
    EXPECT_EQ(cacheFiles(), 0);
    EXPECT_EQ(BrowseShortcutCommand('C', true, false, false), cmd::EditCopy);
    EXPECT_EQ(BrowseShortcutCommand('T', false, true, false), cmd::Stitch);
    EXPECT_EQ(BrowseShortcutCommand(WXK_F5, false, false, false), cmd::BrowserRefresh);
    EXPECT_EQ(BrowseShortcutCommand(WXK_DELETE, false, true, false), cmd::EditDelete);
    // Zero means that the chord belongs to no command.
    EXPECT_EQ(BrowseShortcutCommand('Q', true, false, false), 0);

    StopThumbnailLoader();
    unsetenv("XDG_CACHE_HOME");
}

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "shell/ShellFiles.h"

TEST(Browse, CopyCutPasteLinksAndDrops)
{
    using namespace shelltest;
    TempFolder cacheHome, source, target, third;
    setenv("XDG_CACHE_HOME", cacheHome.path.c_str(), 1);
    SaveImage(source.path / "a.bmp", 30, 20);
    SaveImage(source.path / "b.bmp", 20, 10);
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.pane->SelectFolder(source.path.wstring()));
    ASSERT_TRUE(ShowBrowseFrame());
    CBrowseView* view = TheBrowseView;
    ASSERT_TRUE(view);
    view->ChangeFolder();
    ASSERT_TRUE(WaitForLoader());
    ASSERT_EQ(BrowseList.size(), 2u);
    // The clipboard outlives a single test, so it is emptied first; the two checks below need it
    // without files and the view without a selection.
    shellfiles::EmptyClipboard();
    EXPECT_FALSE(view->CommandEnabled(cmd::EditPaste));
    EXPECT_FALSE(view->CommandEnabled(cmd::EditCopy));
    // Selects the entry whose path has this ending and clears the others. The store replaces the
    // whole flag word, so other bits such as BrowseLoaded go as well.
    const auto select = [](const wchar_t* name) {
        for (const auto& item : BrowseList) item->flags.store(item->path.ends_with(name) ? BrowseSelected : 0);
    };
    // Moves the browser to another folder and waits until it is shown. The pane's queued message
    // is handled before the view is changed by hand, so that it does not arrive in the middle of a
    // later step.
    const auto show = [&](const fs::path& folder) {
        ASSERT_TRUE(road.pane->SelectFolder(folder.wstring()));
        wxTheApp->ProcessPendingEvents(); // the pane's own folder-change message
        view->ChangeFolder();
        ASSERT_TRUE(WaitForLoader());
        ASSERT_EQ(fs::path(BrowseFolder), fs::path(folder.wstring() + L"/"));
    };

    // cmd::EditCopy puts the files and the copy marker on the clipboard; cmd::EditPaste copies them here.
    select(L"a.bmp");
    view->Command(cmd::EditCopy);
    std::vector<std::wstring> listed;
    std::uint32_t effect = 0;
    ASSERT_TRUE(shellfiles::ReadClipboardFiles(listed, effect));
    EXPECT_EQ(listed, std::vector<std::wstring>{(source.path / "a.bmp").wstring()});
    EXPECT_EQ(effect, shellfiles::ClipboardCopy);
    // Pasting into its own folder puts no file onto itself and asks nothing.
    int asked = 0, answer = wxID_NO;
    // Stands in for the question about replacing a file, so no dialog opens. The answer is read at
    // each call and can be changed between steps.
    struct Question final : shellfiles::ReplaceQuestion {
        std::function<int()> answer;
        int Ask(wxWindow*, const wxString&) override { return answer(); }
    } question;
    question.answer = [&] {
        ++asked;
        return answer;
    };
    // Declared after the question object, so the registration ends before the object does.
    const win::HostRef<shellfiles::ReplaceQuestion>::Scoped asking(shellfiles::TheReplaceQuestion, &question);
    view->Command(cmd::EditPaste);
    EXPECT_EQ(asked, 0);
    show(target.path);
    EXPECT_TRUE(view->CommandEnabled(cmd::EditPaste));
    EXPECT_TRUE(view->CommandEnabled(cmd::EditPasteShortcut));
    view->Command(cmd::EditPaste);
    EXPECT_EQ(FileBytes(target.path / "a.bmp"), FileBytes(source.path / "a.bmp"));
    // Again: the existing file is kept after No.
    {
        std::ofstream(target.path / "a.bmp", std::ios::trunc) << "mine";
    }
    view->Command(cmd::EditPaste);
    EXPECT_EQ(asked, 1);
    // Four bytes is the length of "mine", so the existing file was left alone.
    EXPECT_EQ(FileBytes(target.path / "a.bmp").size(), 4u);

    // cmd::EditPaste Shortcut makes a link named after the file; on an existing one No skips and
    // Cancel stops before the next file.
    view->Command(cmd::EditPasteShortcut);
    const fs::path link = target.path / "a.bmp.lnk";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), source.path / "a.bmp");
    std::vector<UINT> questions;
    int boxAnswer = IDNO;
    const auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& request) {
        // The low four bits of the flags name the set of buttons; the mask drops icon and other
        // bits, so the comparison is about the buttons alone.
        questions.push_back(request.flags & 0xF);
        return boxAnswer;
    });
    fs::remove(link);
    fs::create_symlink(source.path / "b.bmp", link); // a link of that name to another file
    view->Command(cmd::EditPasteShortcut);
    EXPECT_EQ(questions, std::vector<UINT>{MB_YESNOCANCEL});
    EXPECT_EQ(fs::read_symlink(link), source.path / "b.bmp");
    fs::create_symlink(source.path / "b.bmp", target.path / "b.bmp.lnk");
    const std::vector<std::wstring> both{(source.path / "a.bmp").wstring(), (source.path / "b.bmp").wstring()};
    ASSERT_TRUE(shellfiles::PutFilesOnClipboard(both, shellfiles::ClipboardCopy));
    boxAnswer = IDCANCEL;
    view->Command(cmd::EditPasteShortcut);
    // One question from the step before and one now. Had the second file been tried, there would
    // be three.
    EXPECT_EQ(questions.size(), 2u); // stopped at the first
    boxAnswer = IDYES;
    view->Command(cmd::EditPasteShortcut);
    // Yes goes on to the next file, so both names are asked about: 2 + 2 = 4. The second link
    // already points to the right file and is still asked about.
    EXPECT_EQ(questions.size(), 4u);
    EXPECT_EQ(fs::read_symlink(link), source.path / "a.bmp"); // replaced on Yes
    ui::SetMessageBoxHandler(previous);

    // cmd::EditCut then cmd::EditPaste moves, and the clipboard is emptied; a cut list makes no shortcuts.
    show(source.path);
    select(L"b.bmp");
    view->Command(cmd::EditCut);
    show(target.path);
    // After a cut the sources are about to move, so links to them would be left dangling; the
    // command is therefore off.
    EXPECT_FALSE(view->CommandEnabled(cmd::EditPasteShortcut));
    answer = wxID_YES;
    fs::remove(target.path / "b.bmp.lnk");
    view->Command(cmd::EditPaste);
    EXPECT_FALSE(fs::exists(source.path / "b.bmp"));
    EXPECT_TRUE(fs::exists(target.path / "b.bmp"));
    EXPECT_FALSE(shellfiles::ClipboardHasFiles());
    EXPECT_FALSE(view->CommandEnabled(cmd::EditPaste));

    // Yes to all asks once for every existing target.
    asked = 0;
    answer = wxID_YESTOALL;
    // The move took b.bmp out of the source folder, so it is made anew, with another size so that
    // the copy differs from the file it replaces.
    SaveImage(source.path / "b.bmp", 7, 7);
    ASSERT_TRUE(shellfiles::TransferFiles(view, both, target.path.wstring(), false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FileBytes(target.path / "a.bmp"), FileBytes(source.path / "a.bmp"));
    EXPECT_EQ(FileBytes(target.path / "b.bmp"), FileBytes(source.path / "b.bmp"));

    // Drops: the effect rules, then links or copies into the shown folder.
    struct Drop {
        bool folder, files, here, ctrl, shift, alt;
        std::uint32_t effect;
    };
    // Without a shown folder or without files the result is 0. Otherwise no key gives 2, Ctrl
    // gives 1, and Alt or Ctrl with Shift gives 4. Over the files' own folder the plain drop gives
    // 0, while the two ways to 4 still work.
    for (const Drop& d :
         {Drop{false, true, false, false, false, false, 0}, Drop{true, false, false, false, false, false, 0},
          Drop{true, true, true, false, false, false, 0}, Drop{true, true, true, false, false, true, 4},
          Drop{true, true, true, true, true, false, 4}, Drop{true, true, false, true, true, false, 4},
          Drop{true, true, false, true, false, false, 1}, Drop{true, true, false, false, false, true, 4},
          Drop{true, true, false, false, false, false, 2}})
        EXPECT_EQ(shellfiles::BrowseDropEffect(d.folder, d.files, d.here, d.ctrl, d.shift, d.alt), d.effect)
            << d.folder << d.files << d.here << d.ctrl << d.shift << d.alt;
    show(third.path);
    view->DropFiles(both, shellfiles::EffectLink);
    EXPECT_EQ(fs::read_symlink(third.path / "b.bmp.lnk"), source.path / "b.bmp");
    view->DropFiles({(source.path / "a.bmp").wstring()}, shellfiles::EffectCopy);
    EXPECT_TRUE(fs::is_regular_file(third.path / "a.bmp"));
    // The periodic check lists what arrived.
    view->PeriodicCheck();
    // Two links and one copy.
    EXPECT_EQ(BrowseList.size(), 3u);

    // Names from other programs: only existing local files are taken.
    wxArrayString foreign;
    // One that does not exist, one without a full path and one web address; the real file added
    // next is the only name that may remain.
    for (const char* name : {"/no/such/file.bmp", "relative.bmp", "http://host/x.bmp"}) foreign.Add(name);
    foreign.Add((source.path / "a.bmp").string());
    EXPECT_EQ(shellfiles::ExistingLocalFiles(foreign), std::vector<std::wstring>{(source.path / "a.bmp").wstring()});
    shellfiles::EmptyClipboard();
}

TEST(Browse, FoldersTabBesideAnImageWindow)
{
    using namespace shelltest;
    TempFolder folder;
    SaveImage(folder.path / "a.bmp", 30, 20);
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(TheAppHost->OpenFile((folder.path / "a.bmp").wstring()));
    wxTheApp->ProcessPendingEvents();
    // Choosing the folders tab of the docked group changes that group only.
    auto* group = dynamic_cast<wxAuiNotebook*>(road.pane->GetParent());
    ASSERT_TRUE(group);
    const int page = group->GetPageIndex(road.pane);
    ASSERT_NE(page, wxNOT_FOUND);
    // Switches to a neighbouring tab first, so that choosing the folders tab is a real change of
    // page. The group must hold at least two tabs for this.
    group->SetSelection(static_cast<std::size_t>(page == 0 ? 1 : 0));
    group->SetSelection(static_cast<std::size_t>(page));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(group->GetSelection(), page);
    // The image's page alone: choosing a tab in the docked group must not add a page to the main
    // notebook or close one.
    EXPECT_EQ(road.main->GetNotebook()->GetPageCount(), 1u);
}
