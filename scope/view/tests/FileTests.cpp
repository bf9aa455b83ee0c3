/*
 * Builds small pictures and layer sets on the views of a TestHost, writes them with WriteLyrFile
 * into a TempDir and opens them again in a second view, then compares pixels, layers, resolution
 * and the message boxes shown. The damage tests change or cut the written bytes between the two
 * steps. The last two tests call the helpers for file names, pasted bitmaps, automatic names,
 * ruler steps and scale bars directly. Some steps change process state, such as TMPDIR or the file
 * size limit, so setting and restoring must stay paired.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <bzlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ViewTestSupport.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/Point.h"
#include "ui/ScreenDpi.h"
#include "view/ImageWindows.h"
#include "view/LyrFile.h"
#include "view/ViewFile.h"

using namespace viewtest;

namespace {
// Peak signal-to-noise ratio in decibels over the colour bytes of both pictures, each converted to
// 24 bits first so that palette images compare by colour and not by index. The size is taken from
// the first picture alone, so the second must be at least as large. A mean squared error of 1
// gives 10 x log10(65025), about 48.1.
double Psnr(ConstPackedDib a, ConstPackedDib b)
{
    PackedDib x = ConvertPackedDibTo24Bit(a), y = ConvertPackedDibTo24Bit(b);
    double sum = 0;
    std::size_t n = 0;
    for (int r = 0; r < x->biHeight; ++r)
        for (int i = 0; i < x->biWidth * 3; ++i, ++n) {
            // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and does not
            // wrap to 254.
            const double d = DibStoredRow(x, r)[i] - DibStoredRow(y, r)[i];
            sum += d * d;
        }
    std::free(x);
    std::free(y);
    // Equal pictures have no error to divide by; 99 stands in for infinity and passes any
    // threshold used here.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// A smooth picture (JPEG keeps it well).
PackedDib MakeSmooth(int w, int h, int bits)
{
    PackedDib dib = MakeImage(w, h, bits);
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < w; ++x) {
            // The values must not wrap at 256, or a hard edge would appear that JPEG keeps badly.
            // At 64 x 48 the largest are 126 and 94 here, and 63 + 47 = 110 in the 8-bit branch.
            if (bits == 24)
                row[3 * x] = static_cast<BYTE>(x * 2), row[3 * x + 1] = static_cast<BYTE>(y * 2),
                        row[3 * x + 2] = static_cast<BYTE>(100);
            else
                row[x] = static_cast<BYTE>(x + y);
        }
    }
    // With a grey table index i shows as brightness i, so neighbouring indexes are also
    // neighbouring colours once Psnr converts the picture.
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return dib;
}

// Two layers, a point and a calibration on the view.
void AddLayers(CScopeView* view, double calibration)
{
    CLayerSet& set = view->Document().Layers();
    // One shape in the first layer and none in the second: a reader that restores everything
    // reports two layers and one shape.
    set.AddLayer(L"first")->AddShape(new Point(POINT{5, 6}));
    set.AddLayer(L"second");
    set.SetCalibration(calibration);
}

// Lowers the size to which this process may grow a file, for the lifetime of the object, so that a
// write in the middle of a save fails as on a full disk. The limit holds for every file the
// process writes, so the scope should contain only the call under test.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. Ignored, the signal leaves the write to
        // fail with an error the writer can handle. The destructor does not put the old handling
        // back.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        // Only the soft limit moves; the hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    rlimit old{};
};
} // namespace

// Writes each kind at both depths and opens it in a fresh view, so nothing of the first document
// can pass for data read from the file.
TEST(LyrFile, EveryKindRoundTripsImageLayersAndCalibration)
{
    TestHost host;
    TempDir dir;
    for (int kind : {0, 1, 2})
        for (int bits : {8, 24}) {
            CScopeView* view = host.NewView();
            PackedDib image = MakeSmooth(64, 48, bits);
            image->biXPelsPerMeter = image->biYPelsPerMeter = 3780;
            view->SetImage(image, nullptr, -1);
            // Kind 2 gets no calibration, which leaves the image header as the source of the
            // resolution checked at the end; the other kinds must bring back 5000.
            AddLayers(view, kind == 2 ? 0 : 5000.0);
            host.profile.WriteProfileInt(L"Settings", L"CaptureWithMeasurement", 1);
            ImageInfo meta{};
            meta.lyrKind = kind;
            meta.lyrJpegQuality = 100;
            const std::wstring path =
                dir.File((L"k" + std::to_wstring(kind) + L"b" + std::to_wstring(bits) + L".lyr").c_str());
            ASSERT_TRUE(WriteLyrFile(&view->Document(), image, path, &meta, true)) << kind << "/" << bits;

            CScopeView* back = host.NewView();
            // Stands in for the user before OpenPath runs, so a box raised while opening is
            // counted and does not wait for an answer.
            ui::test::ScopedMessageBoxAnswer boxes(IDOK);
            ASSERT_TRUE(back->OpenPath(path)) << kind << "/" << bits;
            EXPECT_EQ(boxes.Count(), 0);
            EXPECT_EQ(back->Document().LyrKind(), kind);
            ASSERT_NE(back->Document().Image(), nullptr);
            // Kind 2 stores a JPEG and cannot be compared byte for byte. 35 dB allows a mean
            // squared error of about 20.6, or some 4.5 steps per colour byte. The other kinds must
            // match exactly.
            if (kind == 2)
                EXPECT_GE(Psnr(image, back->Document().Image()), 35.0);
            else
                EXPECT_TRUE(SamePixels(image, back->Document().Image()));
            EXPECT_EQ(back->Document().Layers().GetLayerCount(), 2);
            EXPECT_EQ(back->Document().Layers().GetShapeCount(), 1);
            // The header's field is pixels per metre in every kind: 3780 stays 3780.
            EXPECT_NEAR(back->Document().Info().resolution, kind == 2 ? 3780 : 5000.0, kind == 2 ? 1.0 : 1e-9) << kind;
        }
}

// No layers and no calibration are added here, so the resolution read back can come only from what
// was written for the image.
TEST(LyrFile, HeaderResolutionIsPixelsPerMetreForEveryKind)
{
    TestHost host;
    TempDir dir;
    for (int kind : {0, 1, 2}) {
        CScopeView* view = host.NewView();
        PackedDib image = MakeSmooth(32, 32, 24);
        image->biXPelsPerMeter = image->biYPelsPerMeter = 3780;
        view->SetImage(image, nullptr, -1);
        ImageInfo meta{};
        meta.lyrKind = kind;
        meta.lyrJpegQuality = 90;
        const std::wstring path = dir.File((L"r" + std::to_wstring(kind) + L".lyr").c_str());
        ASSERT_TRUE(WriteLyrFile(&view->Document(), image, path, &meta, false));
        CScopeView* back = host.NewView();
        ASSERT_TRUE(back->OpenPath(path));
        EXPECT_NEAR(back->Document().Info().resolution, 3780, 1.0) << kind;
    }
}

// First the depths the writer must refuse, then one good file damaged in a single way per case.
// Each case must give its error text and leave the view without an image.
TEST(LyrFile, RefusedImagesAndDamagedFiles)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = host.NewView();
    for (int bits : {32, 16, 48}) {
        // 16 bits is no depth the engine makes: a header of its own with room for the rows.
        PackedDib image = bits == 16 ? static_cast<PackedDib>(std::calloc(1, 40 + 8 * 16)) : MakeImage(8, 8, bits);
        // Eight pixels of 16 bits make a row of 16 bytes, already a multiple of four, so eight
        // rows fill exactly the 128 bytes allocated behind the 40-byte header.
        if (bits == 16) *image = BITMAPINFOHEADER{40, 8, 8, 1, 16, 0, 8 * 16, 0, 0, 0, 0};
        ImageInfo meta{};
        meta.lyrKind = 1;
        EXPECT_FALSE(WriteLyrFile(&view->Document(), image, dir.File(L"no.lyr"), &meta, false)) << bits;
        // These images were never given to a view, so the test frees them itself.
        std::free(image);
    }
    PackedDib image = MakeImage(16, 8, 24);
    view->SetImage(image, nullptr, -1);
    ImageInfo meta{};
    // Kind 0 holds the headers unpacked at fixed offsets, which lets the cases below change single
    // fields.
    meta.lyrKind = 0;
    const std::wstring good = dir.File(L"good.lyr");
    ASSERT_TRUE(WriteLyrFile(&view->Document(), image, good, &meta, false));
    const std::vector<std::uint8_t> bytes = ReadBytes(good);

    // The BITMAPINFOHEADER starts at byte 14, so 14 + 4 is the width, 14 + 8 the height and 14 +
    // 14 the bit count, low byte first. The height 8 becomes 0xFF0000F0, which is negative, or
    // 0x7F000008. The width 0x20000000 times 24 bits is 0x300000000, whose low 32 bits are zero,
    // so a 32-bit product would look harmless.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const wchar_t* text;
    } cases[] = {
        {"stated size", [](auto& b) { b[2] ^= 1; }, L"Invalid file size"},
        {"negative height", [](auto& b) { b[14 + 8] = 0xF0, b[14 + 11] = 0xFF; }, L"Bad BITMAPINFOHEADER"},
        {"huge height", [](auto& b) { b[14 + 11] = 0x7F; }, L"Bad BITMAPINFOHEADER"},
        {"width times bits past 32 bits",
         [](auto& b) { b[14 + 4] = 0, b[14 + 5] = 0, b[14 + 6] = 0, b[14 + 7] = 0x20; }, L"Bad BITMAPINFOHEADER"},
        {"bit count", [](auto& b) { b[14 + 14] = 16; }, L"BitCount not supported"},
        {"rows past the end", [](auto& b) { b.resize(100); }, L"Invalid file size"},
        {"short header", [](auto& b) { b.resize(30); }, L"Failed to read file"},
        {"neither head", [](auto& b) { b[0] = 'X'; }, L"Failed to read file"},
    };
    for (const Case& c : cases) {
        // Each case starts from the undamaged bytes, so changes do not add up.
        std::vector<std::uint8_t> damaged = bytes;
        c.change(damaged);
        WriteBytes(dir.path / "bad.lyr", damaged);
        CScopeView* back = host.NewView();
        std::wstring error;
        EXPECT_FALSE(ReadLyrFile(back, dir.File(L"bad.lyr"), error)) << c.name;
        // A file with an unknown first byte may end in different readers, so three outcomes are
        // accepted. The short header shares the expected text but must match it exactly.
        if (std::wstring(c.text) == L"Failed to read file" && std::string(c.name) == "neither head")
            EXPECT_TRUE(error == L"Failed to read file" || error == L"Bad syntax" || error.empty()) << c.name;
        else
            EXPECT_EQ(error, c.text) << c.name;
        EXPECT_EQ(back->Document().Image(), nullptr);
    }
}

// Covers files that end right after the picture. A clean end must open silently, while a started
// but incomplete layer part must be reported without losing the image.
TEST(LyrFile, JpegKindEndingsAndBzipWithoutLayers)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = host.NewView();
    PackedDib image = MakeSmooth(32, 16, 24);
    view->SetImage(image, nullptr, -1);
    ImageInfo meta{};
    meta.lyrKind = 2;
    meta.lyrJpegQuality = 80;
    meta.resolution = 0; // no resolution block: the file ends after the JPEG
    const std::wstring bare = dir.File(L"bare.lyr");
    ASSERT_TRUE(WriteLyrFile(&view->Document(), image, bare, &meta, false));
    {
        // Each opening has its own scope, so one box counter is gone before the next is installed
        // and the counts start at zero.
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* back = host.NewView();
        EXPECT_TRUE(back->OpenPath(bare));
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_EQ(back->Document().Layers().GetLayerCount(), 0);
    }
    // Ending inside the layer head: the image opens, the data error is shown once.
    std::vector<std::uint8_t> bytes = ReadBytes(bare);
    // The same file opened silently above, so the one box expected below comes from these 20 bytes
    // alone.
    bytes.insert(bytes.end(), 20, 0x11);
    WriteBytes(dir.path / "cut.lyr", bytes);
    {
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* back = host.NewView();
        EXPECT_TRUE(back->OpenPath(dir.File(L"cut.lyr")));
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_errordata")));
    }
    // Kind 1 without layers (no layers, no calibration) opens silently.
    meta.lyrKind = 1;
    const std::wstring plain = dir.File(L"plain.lyr");
    ASSERT_TRUE(WriteLyrFile(&view->Document(), image, plain, &meta, false));
    {
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* back = host.NewView();
        EXPECT_TRUE(back->OpenPath(plain));
        EXPECT_EQ(boxes.Count(), 0);
    }
}

TEST(LyrFile, BzipKindCutInsideItsLayersOpensTheImageAndSaysTheMeasurementsAreLost)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = host.NewView();
    PackedDib image = MakeSmooth(32, 16, 24);
    view->SetImage(image, nullptr, -1);
    AddLayers(view, 5000.0);
    host.profile.WriteProfileInt(L"Settings", L"CaptureWithMeasurement", 1);
    ImageInfo meta{};
    meta.lyrKind = 1;
    const std::wstring whole = dir.File(L"whole.lyr");
    ASSERT_TRUE(WriteLyrFile(&view->Document(), image, whole, &meta, true));
    // The stream unpacked, cut, and packed again whole: the cut is in what it carries.
    const std::vector<std::uint8_t> packed = ReadBytes(whole);
    // The unpacked data must fit this buffer or the call answers with an error instead of BZ_OK.
    // plainSize passes the capacity in and brings the real length out.
    std::vector<char> plain(1 << 20);
    unsigned plainSize = unsigned(plain.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(plain.data(), &plainSize,
                                         reinterpret_cast<char*>(const_cast<std::uint8_t*>(packed.data())),
                                         unsigned(packed.size()), 0, 0),
              BZ_OK);
    // File header, info header and 16 rows of 32 x 3 = 96 bytes, which need no padding: 54 + 1536
    // = 1590.
    const unsigned imageEnd = 14 + 40 + 32 * 3 * 16;
    // Guards the cuts below: with more than 1590 + 4 + 36 = 1630 bytes, cutting off the last 10
    // still ends behind the four-byte length and so inside the block.
    ASSERT_GT(plainSize, imageEnd + 4 + 36);
    const struct {
        const char* name;
        unsigned keep;
        int boxes;
    } cases[] = {
        {"ends with the image", imageEnd, 0},
        {"ends inside the length", imageEnd + 2, 1},
        {"ends inside the block", plainSize - 10, 1},
        {"whole", plainSize, 0},
    };
    for (const auto& c : cases) {
        // bzip2 asks for room of one percent plus 600 bytes above the input, since data that does
        // not pack can grow. For 1590 bytes that is 1590 + 15 + 600 = 2205.
        std::vector<char> out(c.keep + c.keep / 100 + 600);
        unsigned outSize = unsigned(out.size());
        ASSERT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &outSize, plain.data(), c.keep, 9, 0, 0), BZ_OK);
        WriteBytes(dir.path / "cut.lyr", std::vector<std::uint8_t>(out.begin(), out.begin() + outSize));
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        CScopeView* back = host.NewView();
        EXPECT_TRUE(back->OpenPath(dir.File(L"cut.lyr"))) << c.name;
        EXPECT_TRUE(SamePixels(image, back->Document().Image())) << c.name;
        EXPECT_EQ(boxes.Count(), c.boxes) << c.name;
        if (c.boxes) EXPECT_EQ(boxes.Last().text, wxString(lingrel_string("ids_errordata"))) << c.name;
        // The point comes back only from the complete block; a cut block must not leave part of
        // its shapes in the document.
        EXPECT_EQ(back->Document().Layers().GetShapeCount(), c.keep == plainSize ? 1 : 0) << c.name;
    }
}

// Makes the save fail for each kind through the file size limit, then repeats one without the
// limit. After a failure the target must hold its old bytes and have no other file beside it.
TEST(LyrFile, WriteFailuresKeepTheOldFileAndNoTemporaryJpegIsLeft)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = host.NewView();
    PackedDib image = MakeImage(300, 300, 24);
    view->SetImage(image, nullptr, -1);
    const std::wstring path = dir.File(L"keep.lyr");
    WriteBytes(dir.path / "keep.lyr", {'o', 'l', 'd'});
    // The writer's temporaries go where TMPDIR says: a folder of this test's own, so that
    // tests of other processes writing layer files beside it do not change the count.
    TempDir scratch;
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied now because the later setenv may invalidate the pointer getenv returned.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", scratch.path.c_str(), 1);
    // Puts TMPDIR back on every way out of the test. It remembers whether the variable existed, as
    // an empty value is not the same as none. Declared after scratch, it is destroyed first, so
    // TMPDIR no longer names that folder when scratch goes.
    struct RestoreTmp {
        bool had;
        std::string value;
        ~RestoreTmp() { had ? (void)::setenv("TMPDIR", value.c_str(), 1) : (void)::unsetenv("TMPDIR"); }
    } restoreTmp{oldTmp != nullptr, savedTmp};
    auto temporaries = [&] {
        std::size_t n = 0;
        // rfind with position 0 can match only at the start of the name, so this is a prefix test.
        for (const auto& e : std::filesystem::directory_iterator(scratch.path))
            if (e.path().filename().string().rfind("pellimo-lyr-", 0) == 0) ++n;
        return n;
    };
    const std::size_t before = temporaries();
    for (int kind : {0, 1, 2}) {
        ImageInfo meta{};
        meta.lyrKind = kind;
        meta.lyrJpegQuality = 100;
        bool ok;
        {
            // The inner scope lifts the limit before the expectations run, because their output
            // may itself go to a file. Kind 0 needs 54 + 270000 bytes for this picture, far above
            // 4000.
            FileSizeLimit limit(kind == 2 ? 2000 : 4000);
            ok = WriteLyrFile(&view->Document(), image, path, &meta, false);
        }
        EXPECT_FALSE(ok) << kind;
        EXPECT_EQ(ReadBytes(dir.path / "keep.lyr"), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << kind;
        std::size_t files = 0;
        // The bool adds 0 or 1; the single file allowed is keep.lyr itself.
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
        EXPECT_EQ(files, 1u) << "a temporary file stayed beside the target, kind " << kind;
    }
    ImageInfo meta{};
    meta.lyrKind = 2;
    meta.lyrJpegQuality = 100;
    // The same picture and target succeed without the limit, which shows that the limit caused the
    // failures above.
    EXPECT_TRUE(WriteLyrFile(&view->Document(), image, path, &meta, false));
    EXPECT_EQ(temporaries(), before);
}

TEST(LyrFile, WhatAKilledSaveLeftBesideTheTargetIsRemovedByTheNextSave)
{
    TestHost host;
    TempDir dir;
    CScopeView* view = host.NewView();
    PackedDib image = MakeImage(16, 16, 24);
    view->SetImage(image, nullptr, -1);
    // The leftover's name is a dot, the target's name, ".lyrtmp-" and six characters, so it
    // belongs to keep.lyr and to no other target.
    const std::filesystem::path left = dir.path / ".keep.lyr.lyrtmp-Ab3xYz";
    WriteBytes(left, {'p', 'a', 'r', 't'});
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Dated an hour back, the file counts as abandoned. Nothing here says what happens to a
    // younger one, which could belong to a save still running.
    std::filesystem::last_write_time(left, hourAgo);
    ImageInfo meta{};
    meta.lyrKind = 1;
    ASSERT_TRUE(WriteLyrFile(&view->Document(), image, dir.File(L"keep.lyr"), &meta, false));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.lyr"});
}

TEST(FileHelpers, ExtensionsFormatsAndClipboardBlocks)
{
    // A trailing dot is not doubled, an extension that matches apart from its case is left as
    // typed, and a missing dot is added.
    struct Ext {
        std::wstring path, ext, result;
    } exts[] = {{L"a.", L".png", L"a.png"}, {L"a.PNG", L"png", L"a.PNG"}, {L"a", L"png", L"a.png"}};
    for (const Ext& e : exts) {
        std::wstring p = e.path;
        SetFileExtension(p, e.ext);
        EXPECT_EQ(p, e.result);
    }
    EXPECT_TRUE(IsOpenableImageName(L"x.jpg", 65000));
    EXPECT_FALSE(IsOpenableImageName(L"x.jpg", 65001));
    EXPECT_TRUE(IsOpenableImageFile(L"x.LYR", 1 << 20));
    EXPECT_TRUE(PathIsUrl(L"http://h/a"));
    // The scheme counts only at the start of the path, not somewhere inside it.
    EXPECT_FALSE(PathIsUrl(L"/tmp/http://x"));
    EXPECT_TRUE(IsVideoFileName(L"clip.H264"));

    // A pasted bitmap: negative height becomes upright, 32 bits a 24-bit copy; a block that
    // does not hold its rows is refused.
    std::vector<std::uint8_t> block(40 + 4 * 2 * 2);
    BITMAPINFOHEADER h{};
    // A negative height means that the rows are stored from the top down. Two pixels of 32 bits
    // make rows of 8 bytes, so the bottom row starts at 40 + 8.
    h.biSize = 40, h.biWidth = 2, h.biHeight = -2, h.biPlanes = 1, h.biBitCount = 32;
    std::memcpy(block.data(), &h, 40);
    block[40] = 10;     // top row, first pixel blue
    block[40 + 8] = 20; // bottom row, first pixel blue
    PackedDib dib = PackedDibFromClipboardDib(block.data(), block.size());
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biBitCount, 24);
    EXPECT_GT(dib->biHeight, 0);
    EXPECT_EQ(DibStoredRow(dib, dib->biHeight - 1)[0], 10); // the top row shows at the top
    EXPECT_EQ(DibStoredRow(dib, 0)[0], 20);
    std::free(dib);
    // One byte less than the 56 that header and rows need.
    EXPECT_EQ(PackedDibFromClipboardDib(block.data(), block.size() - 1), nullptr);
    // This height would need about 17 GB of rows, while the block holds 16 bytes of them.
    h.biHeight = 0x7FFFFFFF;
    std::memcpy(block.data(), &h, 40);
    EXPECT_EQ(PackedDibFromClipboardDib(block.data(), block.size()), nullptr);
}

// One request goes through all the steps, so number, folder and block size set in one step still
// hold in the next.
TEST(AutoNames, PatternsTitlesCollisionsAndRules)
{
    TestHost host;
    TempDir dir;
    // The numbering outlives a single request; without the reset the first name would depend on
    // the tests run before.
    ResetAutoSaveNumber();
    AutoSaveRequest r;
    r.folder = dir.path.wstring();
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"0001.png"));
    EXPECT_EQ(r.formatOut, GRAVIEL_PNG);
    // No file was created for 0001, so the number advances with the call and not with what the
    // folder holds.
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"0002.png"));
    WriteBytes(dir.path / "0001.png", {1});
    r.number = 1;
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"0001(2).png"));
    // A collision is judged on the full name: 0001.png exists, but 0001.tif is still free and
    // needs no "(2)".
    r.forceTiff = 1;
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"0001.tif"));
    WriteBytes(dir.path / "0001.tif", {1});
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"0001(2).tif"));
    r.forceTiff = 0;
    host.title = L"title";
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut, dir.File(L"title-0001.png"));
    // A default extension that cannot keep the block becomes the default save extension;
    // "bmp" with Auto/BMP 1 stays.
    host.title.clear();
    host.ext = L"bmp";
    r.layerBlockSize = 100;
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut.substr(r.pathOut.size() - 4), L".jpg");
    host.profile.WriteProfileInt(L"Auto", L"BMP", 1);
    ASSERT_TRUE(MakeAutoSavePath(r));
    EXPECT_EQ(r.pathOut.substr(r.pathOut.size() - 4), L".bmp");
    r.folder.clear();
    EXPECT_FALSE(MakeAutoSavePath(r));
    EXPECT_EQ(FixAutoSaveExtension(L"bmp", 0), L"tif");
    EXPECT_EQ(FixAutoSaveExtension(L"bmp", 1), L"bmp");
    // The Save As extension of the profile is read like the automatic one: trimmed, cut at a
    // blank, lower case; what no format takes falls through to the mode's default.
    struct Stored {
        const wchar_t* value;
        const wchar_t* result;
    };
    // "  TIF  old" is trimmed, cut to "TIF" and lowered to ".tif". The blank and the unknown value
    // both end at ".jpg".
    for (const Stored& c : {Stored{L"  TIF  old", L".tif"}, Stored{L"PNG", L".png"}, Stored{L"  ", L".jpg"},
                            Stored{L"nonsense", L".jpg"}}) {
        host.profile.WriteProfileString(L"titleext", L"save", c.value);
        // Cleared before each call so that the profile's value decides the result.
        AppSaveDestination.fileType.clear();
        EXPECT_EQ(GetDefaultSaveExtension(0, true), c.result) << wxString(c.value);
    }

    // Fixes the screen resolution, so the ruler steps below do not depend on the machine's
    // display.
    SetScreenDpi(96, 96);
    EXPECT_EQ(ChooseRulerStep(1, 1), 10);
    EXPECT_EQ(ChooseRulerStep(1, 4), 50);
    EXPECT_EQ(ChooseRulerStep(8, 1), 1);
    // Starts at a value that is not expected, so a call that leaves the exponent unset is noticed.
    int exponent = 9;
    // f = 180 x resolution / zoom x b / a.
    EXPECT_EQ(ComputeScaleBar(3.7 / 180, &exponent, 1, 1, 1, 1), 2);
    EXPECT_EQ(exponent, 0);
    EXPECT_EQ(ComputeScaleBar(0.037 / 180, &exponent, 1, 1, 1, 1), 2);
    EXPECT_EQ(exponent, -2);
}
