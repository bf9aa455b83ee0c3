/*
 * Gives the Strovid tests a running capture layer, a hand-driven picture source, and small
 * pictures and files with known contents. The fixture starts Strovid with one of its recording
 * windows as a message target, and ends it before destroying the windows. StartFake puts a source
 * into a session, after which Emit and EmitDeep push each picture through the host on the caller's
 * thread. WriteNumberedAvi and CodedNumber share one grey code, so a delivered frame can tell
 * which frame it is.
 */
#include <cwchar>

#include "StrovidTestSupport.h"

#include "TestPaths.h"

#include "strovid/CameraLibrary.h"

#include <wx/app.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <memory>
#include <stdexcept>

#include <cstring>
#include <random>

namespace strovid_test {

void StrovidFixture::SetUp()
{
    frame = new MessageWindow();
    view = new MessageWindow();
    main = new MessageWindow();
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("strovid-test-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, main->Hwnd(), kDevicesChanged, 0, 0, 0);
}

void StrovidFixture::InitWithCameraLibrary(const char* simulate)
{
    // Set before strovid_init gets the library path, so the list is in place whenever the library
    // comes to read it.
    setenv("ZARVIX_SIMULATE", simulate, 1);
    const std::string f(ZARVIX_LIBRARY_FILE);
    // SetUp has already started the layer with no library path, so that run ends before the second
    // one begins.
    strovid_fini();
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", std::wstring(f.begin(), f.end()).c_str(), L"Zarvix",
                 L"", kCameraEvent, kLiveLayout, kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, main->Hwnd(),
                 kDevicesChanged, 0, 0, 0);
    ASSERT_TRUE(strovid::CameraLibrary::Instance().Loaded());
}

void StrovidFixture::StartFirstCamera(HSTROVID& session, const wchar_t* named)
{
    std::wstring id;
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    // An entry with a null id ends the list. The id is copied because the list is freed before the
    // request uses it.
    for (StrovidDeviceInfo* p = list; p && p->id; ++p)
        if (p->kind == 1 && id.empty() && (!named || (p->name && std::wcsstr(p->name, named)))) id = p->id;
    strovid_free_dsvi(list);
    ASSERT_FALSE(id.empty());
    DeviceRequest r{id.data(), id.data(), STROVID_KIND_CAMERA};
    session = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
    ASSERT_EQ(strovid_start(session, frame->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
}

void StrovidFixture::TearDown()
{
    strovid_fini();
    // Whatever was queued for the UI thread runs (and finds nothing) before the windows go.
    ui::test::PumpUntil([] { return false; }, 20);
    frame->Destroy();
    view->Destroy();
    main->Destroy();
    // wxWidgets deletes destroyed top-level windows at idle time, so this pass frees them before
    // the next test.
    wxTheApp->ProcessIdle();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

bool FakeSource::Emit(const cv::Mat& picture)
{
    // There is no host until the session has called Start.
    if (!host) return false;
    width = picture.cols;
    height = picture.rows;
    strovid::FrameRef f = host->AcquireFrame(picture.cols, picture.rows, 24);
    if (!f) return false;
    strovid::Processing p = host->BeginProcessing();
    strovid::StorePicture(picture.data, picture.cols, picture.rows, picture.step, picture.channels(), *f, p);
    host->EndProcessing();
    host->Deliver(std::move(f));
    return true;
}

bool FakeSource::EmitDeep(const cv::Mat& bgr16, int bits, const std::vector<std::uint8_t>& raw, std::uint32_t fourcc,
                          int rawBits, bool rawTopDown)
{
    if (!host) return false;
    width = bgr16.cols;
    height = bgr16.rows;
    strovid::FrameRef f = host->AcquireFrame(bgr16.cols, bgr16.rows, 48);
    if (!f) return false;
    f->significantBits = bits;
    // Six bytes a pixel are three 16-bit channels, so the picture must be CV_16UC3. The rows are
    // copied directly, without the processing settings that Emit applies.
    for (int y = 0; y < bgr16.rows; ++y)
        std::memcpy(f->TopRow(y), bgr16.ptr(y), static_cast<std::size_t>(bgr16.cols) * 6);
    f->raw = raw;
    f->rawFourcc = fourcc;
    f->rawBits = rawBits;
    f->rawTopDown = rawTopDown;
    host->Deliver(std::move(f));
    return true;
}

HSTROVID StartFake(int kind, HWND frameWnd, HWND viewWnd, FakeSource** out)
{
    HSTROVID h = nullptr;
    if (kind == STROVID_KIND_FILE) {
        h = strovid_file(frameWnd, viewWnd, L"/nonexistent/fake.avi");
    } else {
        DeviceRequest r{const_cast<wchar_t*>(L"fake-device"), const_cast<wchar_t*>(L"Fake"), kind};
        h = strovid_device(frameWnd, viewWnd, &r);
    }
    // The session takes ownership, so the raw pointer is saved before the move and is good only
    // while the session keeps the source.
    auto src = std::make_unique<FakeSource>();
    *out = src.get();
    strovid::S(h)->SetSource(std::move(src));
    if (strovid_start(h, frameWnd, kCaptureRequest, 0, 0, 0) != S_OK) return nullptr;
    return h;
}

cv::Mat Solid(int w, int h, int b, int g, int r) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(b, g, r)); }

cv::Mat Pattern(int w, int h)
{
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>((x * 3 + y) & 255), static_cast<uchar>((x + y * 5) & 255),
                          static_cast<uchar>((x * 7 + y * 2) & 255));
    return m;
}

const win::OpenCvFiles& CvFiles()
{
    std::string why;
    const win::OpenCvFiles* files = win::OpenCvFilesModule(&why);
    if (!files) throw std::runtime_error(why);
    return *files;
}

const strovid::VideoModuleTable& VideoFiles()
{
    std::string why;
    const strovid::VideoModuleTable* video = strovid::VideoModuleCalls(&why);
    if (!video) throw std::runtime_error(why);
    return *video;
}

std::string WriteNumberedAvi(const std::filesystem::path& path, int frames)
{
    std::unique_ptr<cv::VideoWriter> w(VideoFiles().openWriter(
        path.string(), cv::CAP_FFMPEG, win::VideoFourCC('M', 'J', 'P', 'G'), 10.0, 64, 48, {}, true));
    if (!w) throw std::runtime_error("cannot write " + path.string());
    // Ten grey levels between frames leave room for JPEG loss. Frame 25 reaches 255, so later
    // frames would saturate and look alike.
    for (int n = 0; n < frames; ++n) w->write(Solid(64, 48, 10 * n + 5, 10 * n + 5, 10 * n + 5));
    w->release();
    return path.string();
}

int CodedNumber(const void* rows, int width, int height)
{
    const auto* p = static_cast<const std::uint8_t*>(rows);
    // Rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
    const std::size_t stride = ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
    long sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sum += p[stride * y + x * 3 + 1];
    const double mean = static_cast<double>(sum) / (width * height);
    // Adding 0.5 rounds to the nearest frame: a mean of 34.2 gives 2.92, then 3.42, and so frame
    // 3.
    return static_cast<int>((mean - 5.0) / 10.0 + 0.5);
}

} // namespace strovid_test
