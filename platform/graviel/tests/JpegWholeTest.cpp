// A complete JPEG is read once and whole, with no word from the decoder; a cut or
// segment-stuffed one is refused before the decoder sees it.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "ClaimingFiles.h"
#include "GravielTestUtil.h"
#include "lingrel/Lingrel.h"
#include "win/OpenCvFiles.h"
#include "win/Utf8.h"

using namespace gvtest;

namespace {

// What `run` wrote to the process's standard error (the decoders' warnings go there).
std::string StderrOf(const std::function<void()>& run)
{
    std::fflush(stderr);
    char path[] = "/tmp/graviel-stderr-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const int saved = dup(2);
    dup2(fd, 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(r));
    close(fd);
    unlink(path);
    return text;
}

// A JPEG from the codec module's own writer with restart markers, optimised tables and
// a chroma quality of its own: another writer's file than the layer's.
std::vector<std::uint8_t> OtherWritersJpeg()
{
    const win::OpenCvFiles* codecs = win::OpenCvFilesModule();
    EXPECT_NE(codecs, nullptr);
    cv::Mat picture(48, 80, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 3, y * 5, 128);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(codecs->encode(
        ".jpg", picture, out,
        {cv::IMWRITE_JPEG_RST_INTERVAL, 2, cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_CHROMA_QUALITY, 40}));
    return out;
}

// The same file with fill bytes before its first marker after the start and 1 KB of zeros
// behind its end: both are allowed around a complete image.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> jpeg)
{
    jpeg.insert(jpeg.begin() + 2, {0xFF, 0xFF, 0xFF});
    jpeg.resize(jpeg.size() + 1024, 0);
    return jpeg;
}

} // namespace

TEST(GravielJpeg, CompleteFilesDecodeWithoutAWordAndCutOnesAreRefused)
{
    TempDir dir;
    ImageInfo progressive{};
    progressive.format = GRAVIEL_JPEG;
    progressive.options.value = 85;
    progressive.options.opt[1] = 1;
    auto rgb = MakeRgb24(64, 48, true);
    ASSERT_NE(Graviel_Save(dir.File("p.jpg").c_str(), rgb.get(), &progressive), 0);
    const SampleFile complete[] = {
        {"the layer's baseline colour", Saved(dir, "b.jpg", GRAVIEL_JPEG, true)},
        {"the layer's grey", Saved(dir, "g.jpg", GRAVIEL_JPEG)},
        {"the layer's progressive", ReadFile(dir.Narrow("p.jpg"))},
        {"another writer's, with restarts", OtherWritersJpeg()},
        {"fill bytes and zeros behind the end", Padded(Saved(dir, "z.jpg", GRAVIEL_JPEG, true))},
    };
    for (const SampleFile& f : complete) {
        for (const bool reduced : {false, true}) {
            ImageInfo info{};
            info.reduced = reduced;
            PackedDib image = nullptr;
            const std::string said =
                StderrOf([&] { image = Graviel_OpenMemory(f.bytes.data(), f.bytes.size(), &info); });
            EXPECT_NE(image, nullptr) << f.name << ": " << win::ToUtf8(info.errorText);
            EXPECT_EQ(said, "") << f.name << (reduced ? ", reduced" : "");
            std::free(image);
        }
        // Cut anywhere in its scans, or with only its end marker lost, the file is no picture.
        for (const std::size_t keep : {f.bytes.size() / 2, f.bytes.size() * 9 / 10}) {
            const std::vector<std::uint8_t> cut(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(keep));
            if (std::string(f.name).find("zeros") != std::string::npos) continue; // its zeros are no image
            ImageInfo info{};
            PackedDib image = nullptr;
            const std::string said = StderrOf([&] { image = Graviel_OpenMemory(cut.data(), cut.size(), &info); });
            EXPECT_EQ(image, nullptr) << f.name << " cut to " << keep << " of " << f.bytes.size() << " bytes";
            std::free(image);
            EXPECT_EQ(win::ToUtf8(info.errorText), win::ToUtf8(lingrel_string("ids_graviel_damaged"))) << f.name;
            EXPECT_EQ(said, "") << f.name << ": refused before the decoder saw it";
        }
    }
}

TEST(GravielJpeg, EmptyMetadataSegmentsOpenUpToALimitAndAreRefusedPastIt)
{
    TempDir dir;
    const auto few = JpegOfEmptyApp1(dir, 4000);
    ImageInfo info{};
    DibPtr image = Own(Graviel_OpenMemory(few.data(), few.size(), &info));
    ASSERT_TRUE(image) << win::ToUtf8(info.errorText);
    EXPECT_EQ(image->biWidth, 64);

    const auto many = JpegOfEmptyApp1(dir, 150000);
    ImageInfo refused{};
    EXPECT_EQ(Graviel_OpenMemory(many.data(), many.size(), &refused), nullptr);
    EXPECT_EQ(win::ToUtf8(refused.errorText), win::ToUtf8(lingrel_string("ids_graviel_toomanysegments")));
}
