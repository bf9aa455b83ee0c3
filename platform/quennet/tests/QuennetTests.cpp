#include <fcntl.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "QuennetTestSupport.h"
#include "TestPaths.h"
#include "quennet/testing/ConfiguredCameras.h"
#include "win/Registry.h"

using namespace quennet_test;

namespace {

std::set<std::string> DynamicSymbols(const std::string& library)
{
    std::set<std::string> names;
    const std::string cmd = std::string(NM_PROGRAM) + " -D --defined-only --format=posix '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        names.insert(s.substr(0, s.find(' ')));
    }
    pclose(pipe);
    return names;
}

const std::set<std::string> ExportNames = {
    "Quennet_Open",         "Quennet_PriFlag",      "Quennet_StartPushMode", "Quennet_Stop",
    "Quennet_get_Chrome",   "Quennet_get_Duration", "Quennet_get_HFlip",     "Quennet_get_Inst",
    "Quennet_get_Negative", "Quennet_get_Para",     "Quennet_get_Size",      "Quennet_get_CapSize",
    "Quennet_get_VFlip",    "Quennet_put_Chrome",   "Quennet_put_VFlip",     "Quennet_put_HFlip",
    "Quennet_put_Negative", "Quennet_put_Para",     "Quennet_get_Pos",       "Quennet_Capture",
    "Quennet_get_Codec",    "Quennet_Enum",         "Quennet_FreeEnum"};

} // namespace

TEST(Quennet, ExportsExactlyItsInterface)
{
    EXPECT_EQ(DynamicSymbols(QUENNET_LIBRARY_FILE), ExportNames);
    std::set<std::string> fake = ExportNames;
    fake.insert("QuennetFake_Controller");
    EXPECT_EQ(DynamicSymbols(QUENNET_FAKE_LIBRARY_FILE), fake);
}

TEST(Quennet, NetCameraInfoLayout)
{
    EXPECT_EQ(sizeof(NetCameraInfo), 1160u);
    EXPECT_EQ(offsetof(NetCameraInfo, serialNumber), 64u);
    EXPECT_EQ(offsetof(NetCameraInfo, model), 192u);
    EXPECT_EQ(offsetof(NetCameraInfo, zoneGrid), 640u);
    EXPECT_EQ(offsetof(NetCameraInfo, flags), 644u);
    EXPECT_EQ(offsetof(NetCameraInfo, params), 648u);
    // The words other records name by offset: entry 15's "not handled" and entry 25's maximum.
    EXPECT_EQ(offsetof(NetCameraInfo, params) + 15 * sizeof(NetParamEntry) + offsetof(NetParamEntry, notHandled), 888u);
    EXPECT_EQ(offsetof(NetCameraInfo, params) + 25 * sizeof(NetParamEntry) + offsetof(NetParamEntry, maximum), 1056u);
}

// The library as the application sees it: loaded by file name, the entry point found by name.
TEST(Quennet, PriFlagReplacesOnlyTheMaskedBits)
{
    void* module = dlopen(QUENNET_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using PriFlagFn = std::uint32_t (*)(std::uint32_t, std::uint32_t);
    auto priFlag = reinterpret_cast<PriFlagFn>(dlsym(module, "Quennet_PriFlag"));
    ASSERT_NE(priFlag, nullptr);
    priFlag(0, 0xFFFFFFFFu);
    struct Case {
        std::uint32_t value, mask, expected;
    };
    const Case cases[] = {
        {0x10, 0x10, 0x10}, // verbose trace on
        {1, 1, 0x11},       // RTP over RTSP joins it
        {0x08, 0x18, 0x09}, // error trace replaces verbose
        {0, 1, 0x08},       // RTP off, trace kept
        {0x21, 0x20, 0x29}, // bits outside the mask are still set by value
        // The factory dialog's pairs, from a clear word.
        {0, 0xFFFFFFFFu, 0},
        {0x10, 0x10, 0x10},
        {0x08, 0x18, 0x08},
        {0, 0x18, 0},
        {0x20, 0x20, 0x20},
        {1, 1, 0x21},
    };
    for (const Case& c : cases) EXPECT_EQ(priFlag(c.value, c.mask), c.expected) << std::hex << c.value << "/" << c.mask;
    priFlag(0, 0xFFFFFFFFu);
    dlclose(module);
}

TEST(Quennet, UnknownHandlesAreAnsweredNotUsed)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    // A closed handle (a video file opened and stopped) and pointers that were never handles.
    const std::string path = testing::TempDir() + "quennet_handle.avi";
    {
        cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(32, 16));
        ASSERT_TRUE(w.isOpened());
        for (int i = 0; i < 3; ++i) w.write(cv::Mat(16, 32, CV_8UC3, cv::Scalar(i * 40, 0, 0)));
    }
    HQUENNET closed = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(q.Quennet_Stop(closed), QUENNET_S_OK);
    int local = 0;
    const HQUENNET handles[] = {closed, reinterpret_cast<HQUENNET>(&local), reinterpret_cast<HQUENNET>(0x1), nullptr};
    const NetCameraInfo zero{};
    for (HQUENNET h : handles) {
        std::int32_t v = 0, w = 0;
        std::uint32_t u = 0;
        EXPECT_LT(q.Quennet_Stop(h), 0);
        EXPECT_LT(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, nullptr), 0);
        EXPECT_LT(q.Quennet_get_Chrome(h, &v), 0);
        EXPECT_LT(q.Quennet_put_Negative(h, 1), 0);
        EXPECT_LT(q.Quennet_get_Duration(h, &v), 0);
        EXPECT_LT(q.Quennet_get_Pos(h, &v), 0);
        EXPECT_LT(q.Quennet_get_Para(h, 1, &v), 0);
        EXPECT_LT(q.Quennet_put_Para(h, 1, 5), 0);
        EXPECT_LT(q.Quennet_get_Size(h, &v, &w), 0);
        EXPECT_LT(q.Quennet_get_CapSize(h, &v, &w), 0);
        EXPECT_LT(q.Quennet_get_Codec(h, &u), 0);
        EXPECT_LT(q.Quennet_Capture(
                      h, nullptr,
                      [](void*, const void*, uint32_t, const QuennetBitmapInfoHeader*, int32_t) {
                          ADD_FAILURE() << "no callback on a bad handle";
                      },
                      0),
                  0);
        const NetCameraInfo info = q.Quennet_get_Inst(h);
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    }
}

TEST(Quennet, ParameterIdsOutsideTheTableAndUnhandledOnesAreRefused)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string path = testing::TempDir() + "quennet_ids.avi";
    {
        cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(32, 16));
        for (int i = 0; i < 2; ++i) w.write(cv::Mat(16, 32, CV_8UC3, cv::Scalar(0, 0, 0)));
    }
    HQUENNET h = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(h, nullptr);
    for (int id : {-1, 32, 1000, 1, 25}) {
        std::int32_t v = 77;
        EXPECT_LT(q.Quennet_get_Para(h, id, &v), 0) << id;
        EXPECT_EQ(v, 77) << "nothing written for id " << id;
        EXPECT_LT(q.Quennet_put_Para(h, id, 3), 0) << id;
    }
    EXPECT_LT(q.Quennet_get_Para(h, 1, nullptr), 0);
    EXPECT_LT(q.Quennet_get_Size(h, nullptr, nullptr), 0);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

// ---- video files -------------------------------------------------------------------------------

namespace {

// A 20-frame MJPG AVI whose frames code their number.
std::string WriteCodedVideo(const std::string& name, double fps, int frames = 20, int resizeAt = -1)
{
    const std::string path = testing::TempDir() + name;
    cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(64, 32));
    EXPECT_TRUE(w.isOpened()) << path;
    for (int i = 0; i < frames; ++i) w.write(CodedPicture(i));
    (void)resizeAt;
    return path;
}

} // namespace

TEST(QuennetVideoFile, FramesArriveInOrderThenOneEnd)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string path = WriteCodedVideo("quennet_coded.avi", 10);
    HQUENNET h = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(h, nullptr);
    std::int32_t duration = 0;
    ASSERT_EQ(q.Quennet_get_Duration(h, &duration), QUENNET_S_OK);
    EXPECT_EQ(duration, 2000); // 20 frames at 10 per second
    EXPECT_EQ(CodecText(q, h), "MJPG");
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitEnd());
    ExpectCodedFrames(c.Frames(), 20);
    std::int32_t pos = 0;
    EXPECT_EQ(q.Quennet_get_Pos(h, &pos), QUENNET_S_OK);
    EXPECT_EQ(pos, duration);
    EXPECT_EQ(c.Ends(), 1);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
    EXPECT_EQ(c.Ends(), 1);
}

TEST(QuennetVideoFile, UnopenableNamesGiveNull)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string text = testing::TempDir() + "quennet_notes.txt";
    std::ofstream(text) << "This is a text file, not a video.\nSecond line.\n";
    const std::string names[] = {"*" + testing::TempDir() + "quennet_missing.avi",
                                 "*" + text,
                                 "*",
                                 "",
                                 "file:///etc/passwd",
                                 "ftp://127.0.0.1/x",
                                 "quennet#nothing-configured"};
    for (const auto& n : names) EXPECT_EQ(q.Quennet_Open(n.c_str()), nullptr) << n;
    EXPECT_EQ(q.Quennet_Open(nullptr), nullptr);
}

TEST(QuennetVideoFile, PathWithNonAsciiCharactersOpens)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string dir = testing::TempDir() + "Aufnahmen \xC3\xBC\xE6\x98\x9F: 1";
    std::filesystem::create_directories(std::filesystem::u8path(dir));
    const std::string source = WriteCodedVideo("quennet_plain.avi", 10, 3);
    const std::string path = dir + "/Mond \xC3\xA9t\xC3\xA9.avi";
    std::filesystem::copy_file(source, std::filesystem::u8path(path),
                               std::filesystem::copy_options::overwrite_existing);
    HQUENNET h = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(h, nullptr);
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.Frames().size(), 3u);
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

TEST(QuennetVideoFile, SizeChangeGivesEachFrameItsOwnHeader)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    // An MJPEG elementary stream whose pictures change size half way.
    const std::string path = testing::TempDir() + "quennet_sizes.mjpeg";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 6; ++i) {
            cv::Mat m = CodedPicture(i);
            if (i >= 3) cv::resize(m, m, cv::Size(96, 48));
            out << Jpeg(m);
        }
    }
    HQUENNET h = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(h, nullptr);
    Collector c;
    ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
    ASSERT_TRUE(c.WaitEnd());
    const auto frames = c.Frames();
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int w = i < 3 ? 64 : 96, hh = i < 3 ? 32 : 48;
        EXPECT_EQ(frames[i].header.biWidth, w) << i;
        EXPECT_EQ(frames[i].header.biHeight, hh) << i;
        EXPECT_EQ(frames[i].header.biSizeImage, static_cast<std::uint32_t>(w * 3 * hh)) << i;
        EXPECT_EQ(frames[i].pixels.size(), frames[i].header.biSizeImage);
    }
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

TEST(QuennetVideoFile, StopDuringDeliveryEndsCallbacks)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string path = WriteCodedVideo("quennet_stop.avi", 25, 20);
    for (int round = 0; round < 5; ++round) {
        HQUENNET h = q.Quennet_Open(("*" + path).c_str());
        ASSERT_NE(h, nullptr);
        Collector c;
        ASSERT_EQ(q.Quennet_StartPushMode(h, &Collector::OnFrame, nullptr, &c), QUENNET_S_OK);
        c.WaitFrames(static_cast<std::size_t>(round));
        EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
        c.MarkStopped();
        EXPECT_EQ(c.Late(), 0);
        EXPECT_LE(c.Ends(), 1);
    }
}

TEST(QuennetVideoFile, StopOnTheCallbackThreadIsRefused)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    const std::string path = WriteCodedVideo("quennet_own.avi", 10, 3);
    HQUENNET h = q.Quennet_Open(("*" + path).c_str());
    ASSERT_NE(h, nullptr);
    struct Context {
        Library* q;
        HQUENNET h;
        std::atomic<HRESULT> answer{1};
        Collector c;
    } ctx{&q, h, {1}, {}};
    ASSERT_EQ(q.Quennet_StartPushMode(
                  h,
                  [](const void* p, const QuennetBitmapInfoHeader* hd, void* context) {
                      auto* x = static_cast<Context*>(context);
                      if (x->answer.load() == 1) x->answer = x->q->Quennet_Stop(x->h);
                      Collector::OnFrame(p, hd, &x->c);
                  },
                  nullptr, &ctx),
              QUENNET_S_OK);
    ASSERT_TRUE(ctx.c.WaitEnd());
    EXPECT_EQ(ctx.answer.load(), QUENNET_RPC_E_WRONG_THREAD);
    EXPECT_EQ(ctx.c.Frames().size(), 3u) << "the refused stop stopped nothing";
    EXPECT_EQ(q.Quennet_Stop(h), QUENNET_S_OK);
}

// ---- configured cameras ------------------------------------------------------------------------

namespace {

// Everything written to stderr while `body` runs.
template <class F> std::string CaptureStderr(F body)
{
    const std::string file = testing::TempDir() + "quennet_trace.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(QuennetConfiguration, CamerasAreListedAndUnusableOnesMarked)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    ClearCameras();
    WriteCamera("lab", "Lab camera", "rtsp://127.0.0.1:9/live");
    WriteCamera("roof", "Roof", "http://viewer:s3cret@127.0.0.1:9/video.mjpg", "http://127.0.0.1:9/snap.jpg");
    WriteCamera("evil", "Local file", "file:///etc/passwd");
    WriteCamera("noname", nullptr, "rtsp://127.0.0.1:9/x");
    WriteCamera("nourl", "No address", nullptr);
    {
        HKEY k = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brennomar\\quennet\\Cameras\\typed", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &k, nullptr);
        const DWORD number = 5;
        RegSetValueEx(k, "Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegSetValueEx(k, "Url", 0, REG_SZ, reinterpret_cast<const BYTE*>("rtsp://127.0.0.1:9/y"), 21);
        RegCloseKey(k);
    }
    q.Quennet_PriFlag(QUENNET_FLAG_TRACE_VERBOSE, QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE);
    std::vector<std::pair<std::string, std::string>> listed;
    const std::string trace = CaptureStderr([&] {
        QuennetCameraEntry* list = q.Quennet_Enum();
        ASSERT_NE(list, nullptr);
        for (QuennetCameraEntry* p = list; p->id; ++p) listed.emplace_back(p->id, p->name);
        q.Quennet_FreeEnum(list);
        EXPECT_EQ(q.Quennet_Open("quennet#evil"), nullptr);
    });
    q.Quennet_PriFlag(0, QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"quennet#evil", "Local file (!)"}, {"quennet#lab", "Lab camera"}, {"quennet#roof", "Roof"}};
    EXPECT_EQ(listed, expected);
    EXPECT_NE(trace.find("\"noname\" skipped: Name is missing"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"nourl\" skipped: Url is missing"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"typed\" skipped: Name is not text"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("viewer"), std::string::npos) << trace;
    ClearCameras();
}

TEST(QuennetConfiguration, PasswordsNeverShowInNamesOrTraces)
{
    Library q;
    ASSERT_TRUE(q.Complete());
    ClearCameras();
    // The port has no server: the open fails and is traced.
    WriteCamera("pw", "Door http://door:hunter2@127.0.0.1/ (door)", "rtsp://door:hunter2@127.0.0.1:1/live");
    q.Quennet_PriFlag(QUENNET_FLAG_TRACE_VERBOSE, QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE);
    std::string names;
    const std::string trace = CaptureStderr([&] {
        QuennetCameraEntry* list = q.Quennet_Enum();
        ASSERT_NE(list, nullptr);
        for (QuennetCameraEntry* p = list; p->id; ++p) names += p->name;
        q.Quennet_FreeEnum(list);
        EXPECT_EQ(q.Quennet_Open("quennet#pw"), nullptr);
        EXPECT_EQ(q.Quennet_Open("rtsp://door:hunter2@127.0.0.1:1/other"), nullptr);
    });
    q.Quennet_PriFlag(0, QUENNET_FLAG_TRACE_ERRORS | QUENNET_FLAG_TRACE_VERBOSE);
    EXPECT_EQ(names.find("hunter2"), std::string::npos) << names;
    EXPECT_NE(trace.find("not opened"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hunter2"), std::string::npos) << trace;
    ClearCameras();
}
