// The shared library is what other programs load by name: it must load on its own,
// answer through its C interface, and export nothing but that interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "TestPaths.h"
#include "win/WinTypes.h"
#include "zarvix.h"

namespace {

std::vector<std::string> DynamicSymbols(const std::string& library)
{
    std::vector<std::string> names;
    std::string cmd = std::string(NM_PROGRAM) + " -D --defined-only --format=posix '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        auto space = s.find(' ');
        if (space != std::string::npos) names.push_back(s.substr(0, space));
    }
    EXPECT_EQ(pclose(pipe), 0) << cmd;
    return names;
}

} // namespace

TEST(ZarvixLibrary, ExportsOnlyTheCInterface)
{
    std::vector<std::string> names = DynamicSymbols(ZARVIX_SO_PATH);
    ASSERT_FALSE(names.empty()) << "no dynamic symbols read from " << ZARVIX_SO_PATH;
    const std::regex allowed("^(Zarvix_|Dll|Handle)[A-Za-z0-9_]*(@.*)?$");
    std::vector<std::string> stray;
    for (const auto& n : names)
        if (!std::regex_match(n, allowed)) stray.push_back(n);
    EXPECT_TRUE(stray.empty()) << "unexpected export, first: " << (stray.empty() ? "" : stray.front()) << " ("
                               << stray.size() << " in all)";
    EXPECT_NE(std::find(names.begin(), names.end(), "Zarvix_Version"), names.end());
}

TEST(ZarvixLibrary, LoadsByFileNameAndAnswersVersion)
{
    void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using VersionFn = const char* (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(lib, "Zarvix_Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "33.13814.2019.0120");
    EXPECT_EQ(version(), version()) << "the version text must be one constant";
    dlclose(lib);
}

namespace {

int ThreadCount()
{
    int n = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &n) == 1) break;
        std::fclose(f);
    }
    return n;
}

struct UnloadFrames {
    std::mutex lock;
    std::condition_variable cv;
    int frames = 0;
    static void OnEvent(std::uint32_t event, void* context)
    {
        auto* u = static_cast<UnloadFrames*>(context);
        if (event != ZARVIX_EVENT_FRAME_READY) return;
        std::lock_guard<std::mutex> g(u->lock);
        ++u->frames;
        u->cv.notify_all();
    }
};

// The exports the rounds call, from a fresh load of the library, and the first camera listed,
// opened.
struct LoadedZarvix {
    void* lib = nullptr;
    IZarvix* h = nullptr;
    HRESULT (*start)(IZarvix*, ZarvixEventCallback, void*) = nullptr;
    HRESULT (*pull)(IZarvix*, void*, int, int*, int*) = nullptr;
    HRESULT (*stop)(IZarvix*) = nullptr;
    void (*close)(IZarvix*) = nullptr;
    HRESULT (*option)(IZarvix*, unsigned, int) = nullptr;

    // 0, or the step that failed: 1 no library, 2 an export missing, 3 no camera, 4 no open.
    int Load()
    {
        lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return 1;
        auto enumV2 = reinterpret_cast<unsigned (*)(CameraEnumRecord*)>(dlsym(lib, "Zarvix_EnumV2"));
        auto open = reinterpret_cast<IZarvix* (*)(const char*)>(dlsym(lib, "Zarvix_Open"));
        start = reinterpret_cast<decltype(start)>(dlsym(lib, "Zarvix_StartPullModeWithCallback"));
        pull = reinterpret_cast<decltype(pull)>(dlsym(lib, "Zarvix_PullImage"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(lib, "Zarvix_Stop"));
        close = reinterpret_cast<decltype(close)>(dlsym(lib, "Zarvix_Close"));
        option = reinterpret_cast<decltype(option)>(dlsym(lib, "Zarvix_put_Option"));
        if (!enumV2 || !open || !start || !pull || !stop || !close || !option) return 2;
        CameraEnumRecord rec[16] = {};
        if (enumV2(rec) < 1) return 3;
        h = open(rec[0].id);
        return h ? 0 : 4;
    }
};

// Pulls twenty frames, waiting on frame events between tries: 0, 1 for a frame of another size
// than `width` x `height` (when given), 2 when 200 waits passed first.
int PullTwenty(const LoadedZarvix& z, IZarvix* h, UnloadFrames& frames, std::vector<std::uint8_t>& image, int width,
               int height)
{
    int pulled = 0;
    for (int waits = 0; pulled < 20 && waits < 200;) {
        int w = 0, hgt = 0;
        if (z.pull(h, image.data(), 0, &w, &hgt) == S_OK) {
            if (width && (w != width || hgt != height)) return 1;
            ++pulled;
            continue;
        }
        std::unique_lock<std::mutex> g(frames.lock);
        const int seen = frames.frames;
        frames.cv.wait_for(g, std::chrono::milliseconds(100), [&] { return frames.frames > seen; });
        ++waits;
    }
    return pulled < 20 ? 2 : 0;
}

// One round in a fresh load of the library: enumerate, open, stream 20 frames, stop,
// close, unload. Answers 0, or the step that failed.
int LoadStreamUnload()
{
    LoadedZarvix z;
    if (const int step = z.Load()) return step;
    IZarvix* h = z.h;
    // Raw frames: the rounds exercise the threads, not the colour work.
    if (z.option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) != S_OK) return 9;
    UnloadFrames frames;
    if (z.start(h, &UnloadFrames::OnEvent, &frames) != S_OK) return 5;
    std::vector<std::uint8_t> image(std::size_t{3080} * 2048 * 3);
    if (PullTwenty(z, h, frames, image, 0, 0) != 0) return 6;
    if (z.stop(h) != S_OK) return 7;
    z.close(h);
    if (dlclose(z.lib) != 0) return 8;
    return 0;
}

} // namespace

// Unloading after enumerating and streaming leaves no thread of the library running, so
// nothing executes code that is gone; three rounds in one process.
TEST(ZarvixLibrary, UnloadsCleanlyAfterStreamingThreeTimes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ZARVIX_SIMULATE", "1146", 1);
            const int before = ThreadCount();
            for (int round = 0; round < 3; ++round) {
                if (const int step = LoadStreamUnload()) std::_Exit(10 * (round + 1) + step);
                if (ThreadCount() != before) std::_Exit(100 + round);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Raw frames of the simulated mono 12-bit camera at its 8-bit output: `depth` (0 or 1) is
// set while the stream runs, then frames are pulled. Answers 0, or the step that failed.
int RawDepthChangeWhileStreaming(int firstDepth, int secondDepth)
{
    LoadedZarvix z;
    if (const int step = z.Load()) return step;
    IZarvix* h = z.h;
    if (z.option(h, ZARVIX_OPTION_RAW_OUTPUT, 1) != S_OK || z.option(h, ZARVIX_OPTION_RGB, 3) != S_OK) return 5;
    if (z.option(h, ZARVIX_OPTION_BITDEPTH, firstDepth) < 0) return 6;
    UnloadFrames frames;
    if (z.start(h, &UnloadFrames::OnEvent, &frames) != S_OK) return 7;
    constexpr int kW = 1600, kH = 1100;
    std::vector<std::uint8_t> image(std::size_t{kW} * kH * 2);
    // Twenty frames of the right size before the change and twenty after it.
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1 && z.option(h, ZARVIX_OPTION_BITDEPTH, secondDepth) != S_OK) return 8;
        const int pulled = PullTwenty(z, h, frames, image, kW, kH);
        if (pulled == 1) return 9;
        if (pulled == 2) return 10 + phase;
    }
    if (z.stop(h) != S_OK) return 12;
    z.close(h);
    dlclose(z.lib);
    return 0;
}

} // namespace

// The deeper frames must fit the buffers the stream queues, though the stream began with
// smaller ones; and back.
TEST(ZarvixLibrary, RawDepthChangedWhileStreamingGoesOnAtTheNewDepth)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [first, second] : {std::pair{0, 1}, std::pair{1, 0}}) {
        SCOPED_TRACE(first);
        EXPECT_EXIT(
            {
                setenv("ZARVIX_SIMULATE", "124d", 1);
                std::_Exit(RawDepthChangeWhileStreaming(first, second));
            },
            ::testing::ExitedWithCode(0), "");
    }
}
