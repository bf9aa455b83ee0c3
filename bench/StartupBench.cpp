// The program's start as a user meets it: from the command line to a painted main window,
// held against a minimal maximised wx program (bench_startup_window), and from the command
// line naming a 20 MP picture to that picture painted, held against a plain viewer that reads
// it with cv::imread, scales it and paints it (bench_startup_viewer). Both are launched as new
// processes under the same X server and environment, alternated A B B A; a run ends when the
// screen has been still for a while after a window covering most of it has shown, and its
// time is that of the last drawing before the stillness (the X server's damage reports, so
// nothing in either program is instrumented). Needs an X display with a window manager
// (a maximised window needs one), e.g. Xvfb and openbox; the program's settings, data files
// and instance socket live in temporary folders. Each row prints the load average seen by its
// runs (load_min, load_max): the ratio is read together with it.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SideBySide.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 4;           // A B B A per round: 8 runs of each side
constexpr int kStillMs = 700;        // the stillness that ends a run (not counted)
constexpr int kGiveUpMs = 60000;     // a run that never settles is reported as failed
constexpr double kLargeWindow = 0.5; // share of the screen the main window covers

struct Run {
    bool ok = false;
    double paintedMs = 0; // the last drawing before the stillness
    double firstMs = 0;   // the first drawing once the large window showed
};

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

fs::path MakeTempDir(const char* prefix)
{
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// A folder for the runs' settings and instance sockets, removed at exit.
struct RunFolders {
    fs::path root = MakeTempDir("startup-bench");
    ~RunFolders()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
RunFolders g_folders;

class Screen {
public:
    Screen()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &error)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        m_root = DefaultRootWindow(m_display);
        m_area = static_cast<double>(DisplayWidth(m_display, DefaultScreen(m_display))) *
                 DisplayHeight(m_display, DefaultScreen(m_display));
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        m_damage = XDamageCreate(m_display, m_root, XDamageReportNonEmpty);
        XSync(m_display, False);
    }
    ~Screen()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }

    // Starts `argv` with `env` added and watches the screen until it is still.
    Run Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    {
        Drain();
        Run run;
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            for (const auto& [key, value] : env) {
                if (value.empty())
                    unsetenv(key.c_str());
                else
                    setenv(key.c_str(), value.c_str(), 1);
            }
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid < 0) return run;
        bool large = false, drawn = false;
        Clock::time_point last = start;
        const auto ms = [&](Clock::time_point t) {
            return std::chrono::duration<double, std::milli>(t - start).count();
        };
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                const Clock::time_point now = Clock::now();
                if (event.type == MapNotify) {
                    XWindowAttributes a{};
                    if (XGetWindowAttributes(m_display, event.xmap.window, &a) &&
                        static_cast<double>(a.width) * a.height >= kLargeWindow * m_area)
                        large = true;
                } else if (event.type == ConfigureNotify) {
                    if (static_cast<double>(event.xconfigure.width) * event.xconfigure.height >=
                            kLargeWindow * m_area &&
                        event.xconfigure.window != m_root) {
                        XWindowAttributes a{};
                        if (XGetWindowAttributes(m_display, event.xconfigure.window, &a) && a.map_state == IsViewable)
                            large = true;
                    }
                } else if (event.type == m_damageEvent + XDamageNotify) {
                    XDamageSubtract(m_display, m_damage, None, None);
                    if (large) {
                        if (!drawn) run.firstMs = ms(now);
                        drawn = true;
                        last = now;
                    }
                }
            }
            const Clock::time_point now = Clock::now();
            if (drawn && now - last >= std::chrono::milliseconds(kStillMs)) {
                run.ok = true;
                run.paintedMs = ms(last);
                break;
            }
            if (now - start >= std::chrono::milliseconds(kGiveUpMs)) break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                Stop(-1);
                return run;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        Stop(pid);
        return run;
    }

private:
    void Drain()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_damageEvent + XDamageNotify) XDamageSubtract(m_display, m_damage, None, None);
        }
    }

    // Ends the run's process group: asked first (the program writes its settings as a user's
    // close does), then forced.
    void Stop(pid_t pid)
    {
        if (pid <= 0) return;
        kill(-pid, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (i == 999) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            usleep(10000);
        }
        // The window's unmapping is drawing too; let it pass before the next run.
        usleep(200000);
        Drain();
    }

    Display* m_display = nullptr;
    Window m_root = 0;
    Damage m_damage = 0;
    int m_damageEvent = 0;
    double m_area = 1;
};

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

// The settings folder is kept across the runs of a row (a user's second and later starts);
// each side has its own.
std::map<std::string, std::string> RunEnvironment(const std::string& side, const std::string& simulate)
{
    const fs::path config = g_folders.root / (side + "-config");
    const fs::path runtime = g_folders.root / (side + "-runtime");
    const fs::path data = g_folders.root / (side + "-data");
    fs::create_directories(config);
    fs::create_directories(data);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    return {{"XDG_CONFIG_HOME", config.string()},
            {"XDG_DATA_HOME", data.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"ZARVIX_SIMULATE", simulate}};
}

// A 20 MP picture with smooth gradients, edges and fine noise, as a photograph of a
// specimen compresses; written once per format.
fs::path TestPicture(const std::string& extension)
{
    static cv::Mat picture = [] {
        cv::Mat p(3648, 5472, CV_8UC3);
        cv::RNG rng(7);
        for (int y = 0; y < p.rows; ++y) {
            auto* row = p.ptr<cv::Vec3b>(y);
            for (int x = 0; x < p.cols; ++x)
                row[x] = cv::Vec3b(static_cast<uchar>((x / 23 + y / 31) & 0xFF), static_cast<uchar>((y * 255) / p.rows),
                                   static_cast<uchar>((x * 255) / p.cols));
        }
        cv::Mat noise(p.size(), p.type());
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        p += noise;
        for (int i = 0; i < 60; ++i)
            cv::circle(p, cv::Point(rng.uniform(0, p.cols), rng.uniform(0, p.rows)), rng.uniform(40, 400),
                       cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), 5);
        return p;
    }();
    const fs::path file = g_folders.root / ("picture20mp." + extension);
    if (!fs::exists(file)) {
        std::vector<int> params;
        if (extension == "jpg") params = {cv::IMWRITE_JPEG_QUALITY, 92};
        if (extension == "tif") params = {cv::IMWRITE_TIFF_COMPRESSION, 1};
        if (!cv::imwrite(file.string(), picture, params)) std::abort();
    }
    return file;
}

// Ours and the anchor, alternated, each with its own settings folder.
void Compare(benchmark::State& state, const std::string& anchorName, const std::vector<std::string>& ours,
             const std::vector<std::string>& anchor, const std::string& simulate)
{
    Screen& screen = TheScreen();
    if (!screen.Ok()) {
        state.SkipWithError("no X display with the damage extension (run under Xvfb and a window manager)");
        return;
    }
    const auto ourEnv = RunEnvironment("ours", simulate);
    const auto anchorEnv = RunEnvironment("anchor", simulate);
    std::vector<double> a, b, aFirst;
    double loadMin = 1e9, loadMax = 0;
    const auto one = [&](bool isOurs) {
        const double load = LoadAverage();
        loadMin = std::min(loadMin, load);
        loadMax = std::max(loadMax, load);
        const Run run = screen.Launch(isOurs ? ours : anchor, isOurs ? ourEnv : anchorEnv);
        if (!run.ok) return false;
        (isOurs ? a : b).push_back(run.paintedMs);
        if (isOurs) aFirst.push_back(run.firstMs);
        return true;
    };
    // One untimed start each: the settings folders are made and the files are in the page cache.
    if (!one(true) || !one(false)) {
        state.SkipWithError("a start never painted a large window that then stood still");
        return;
    }
    a.clear();
    b.clear();
    aFirst.clear();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bool oursFirst = round % 2 == 0;
            if (!one(oursFirst) || !one(!oursFirst)) {
                state.SkipWithError("a start never painted a large window that then stood still");
                return;
            }
        }
        state.SetIterationTime(sidebyside::Median(a) / 1000.0);
    }
    const double oursMs = sidebyside::Median(a), anchorMs = sidebyside::Median(b);
    state.counters["ours_ms"] = oursMs;
    state.counters[anchorName + "_ms"] = anchorMs;
    state.counters["vs_" + anchorName] = anchorMs > 0 ? oursMs / anchorMs : 0;
    state.counters["ours_worst_ms"] = sidebyside::Worst(a);
    state.counters[anchorName + "_worst_ms"] = sidebyside::Worst(b);
    state.counters["ours_first_draw_ms"] = sidebyside::Median(aFirst);
    state.counters["load_min"] = loadMin;
    state.counters["load_max"] = loadMax;
}

// The program timed: the one built beside this benchmark, or another build of it named by
// STARTUP_BENCH_PROGRAM (a build before a change, timed in the same sitting).
std::string Ours()
{
    const char* other = std::getenv("STARTUP_BENCH_PROGRAM");
    return other && *other ? other : PELLIMO_PROGRAM;
}

// Start-up to the painted main window against the minimal maximised program; the argument
// chooses the camera list: 0 no simulated camera, 1 ZARVIX_SIMULATE=all (what scripts/run sets).
void BM_StartupToPaintedWindow(benchmark::State& state)
{
    const bool all = state.range(0) == 1;
    state.SetLabel(all ? "ZARVIX_SIMULATE=all" : "no camera");
    Compare(state, "window", {Ours()}, {STARTUP_WINDOW_PROGRAM}, all ? "all" : "");
}
BENCHMARK(BM_StartupToPaintedWindow)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The command line naming a 20 MP picture to that picture painted, against the plain viewer.
void OpenToPaint(benchmark::State& state, const std::string& extension)
{
    const std::string file = TestPicture(extension).string();
    state.SetLabel(extension + " 5472x3648");
    Compare(state, "viewer", {Ours(), file}, {STARTUP_VIEWER_PROGRAM, file}, "");
}
void BM_FirstJpegToPaint(benchmark::State& state) { OpenToPaint(state, "jpg"); }
void BM_FirstPngToPaint(benchmark::State& state) { OpenToPaint(state, "png"); }
void BM_FirstTiff8ToPaint(benchmark::State& state) { OpenToPaint(state, "tif"); }
BENCHMARK(BM_FirstJpegToPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPngToPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTiff8ToPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
