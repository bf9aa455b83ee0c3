// The live view of a fast camera, end to end: the real program starts (its own application
// object, main frame and toolkit main loop), opens an unpaced simulated camera of the reference
// model through the device command, and its camera window shows the stream for a few seconds.
// Every paint of the live view is recorded with the frame it drew. Printed per run:
// - delivered_fps: frames the capture layer received per second;
// - shown_fps: distinct frames painted per second (target: at least the delivered rate or the
//   display's 60 Hz, whichever is lower);
// - max_gap_ms: the longest wait between two paints of new frames (target: <= 100);
// - latency_ms: mean time from a frame's delivery to its first paint;
// - ui_busy: the share of the measured time the user-interface thread ran on a processor (on a
//   loaded host, a low share with a low shown rate means the thread waited for a processor);
// - newest_shown: 1 when, after the camera was paused, the last delivered frame was painted
//   (no frame left waiting once the loop is idle);
// - load1: the host's one-minute load average when the run ended.
// Needs an X display: run under xvfb-run. PACING_SECONDS sets the measured time (default 8).
#include <benchmark/benchmark.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "TemporaryConfigHome.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "strovid/Strovid.h"
#include "strovid/StrovidInternal.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/Clock.h"

namespace {
const TemporaryConfigHome g_config("live-pacing-bench");

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU seconds the calling thread has used.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

struct Paint {
    Clock::time_point at;
    std::uint64_t sequence;
    // Since the frame's delivery, on the capture layer's millisecond clock.
    std::uint64_t ageMs;
    int seen;
    std::uint64_t delivered;
};

struct Figures {
    bool ok = false;
    std::string error;
    double seconds = 0;
    double deliveredFps = 0;
    double shownFps = 0;
    double maxGapMs = 0;
    double latencyMs = 0;
    double uiBusy = 0;
    bool newestShown = false;
};

Figures g_figures;

// The program, with a watcher that opens the camera, records the view's paints and ends the
// run. The watcher's timer ticks every 100 ms: slow beside the stream, as the program's own
// status timers are.
class PacingApp final : public CScopeApp {
public:
    bool OnInit() override
    {
        if (!CScopeApp::OnInit()) return false;
        const char* seconds = std::getenv("PACING_SECONDS");
        m_seconds = seconds && std::atof(seconds) > 0 ? std::atof(seconds) : 8.0;
        m_watch.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Watch(); });
        m_watch.Start(100);
        m_started = Clock::now();
        return true;
    }

private:
    enum class Step { Open, Warm, Measure, Paused, Done };

    CScopeFrame* Camera() const
    {
        return MainFrame() ? dynamic_cast<CScopeFrame*>(MainFrame()->ActiveCameraFrame()) : nullptr;
    }

    void Fail(const std::string& why)
    {
        g_figures.error = why;
        End();
    }

    void End()
    {
        m_step = Step::Done;
        m_watch.Stop();
        if (MainFrame()) MainFrame()->Close(true);
    }

    void Watch()
    {
        const Clock::time_point now = Clock::now();
        switch (m_step) {
        case Step::Open: {
            if (!MainFrame() || !MainFrame()->IsShown()) break;
            const CaptureDeviceEntry* list = DeviceList();
            int command = -1;
            for (int i = 0; list && list[i].deviceId; ++i)
                if (list[i].kind == SessionKindCamera) {
                    command = 31201 + i;
                    break;
                }
            if (command < 0) return Fail("no simulated camera is listed");
            MainFrame()->OnDeviceCommand(command);
            m_step = Step::Warm;
            m_opened = now;
            break;
        }
        case Step::Warm: {
            CScopeFrame* frame = Camera();
            if (frame && frame->SessionHandle() && frame->View()->LiveFramesSeen() > 10) {
                m_session = strovid::S(frame->SessionHandle());
                m_view = frame->View();
                m_view->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
                    if (m_step == Step::Measure || m_step == Step::Paused) {
                        const strovid::FrameRef latest = m_session->Latest();
                        if (latest)
                            m_paints.push_back({Clock::now(), latest->sequence,
                                                win::CurrentClock().NowMs() - latest->timeMs, m_view->LiveFramesSeen(),
                                                m_session->Delivered()});
                    }
                    e.Skip();
                });
                m_step = Step::Measure;
                m_measureFrom = now;
                m_cpuFrom = ThreadCpuSeconds();
                m_deliveredFrom = m_session->Delivered();
                m_sequenceFrom = m_session->Latest() ? m_session->Latest()->sequence : 0;
            } else if (MsBetween(m_opened, now) > 20000) {
                return Fail("the camera window showed no frames in 20 s");
            }
            break;
        }
        case Step::Measure:
            if (MsBetween(m_measureFrom, now) >= m_seconds * 1000) {
                m_measureTo = now;
                m_cpuTo = ThreadCpuSeconds();
                m_deliveredTo = m_session->Delivered();
                strovid_set_state(m_view->LiveSession(), STROVID_STATE_PAUSED);
                m_step = Step::Paused;
                m_pausedAt = now;
            }
            break;
        case Step::Paused:
            // Half a second with no new frame: whatever the view still owed must be painted.
            if (MsBetween(m_pausedAt, now) >= 500) {
                Summarise();
                End();
            }
            break;
        case Step::Done:
            break;
        }
    }

    void Summarise()
    {
        Figures& f = g_figures;
        f.seconds = MsBetween(m_measureFrom, m_measureTo) / 1000;
        f.deliveredFps = static_cast<double>(m_deliveredTo - m_deliveredFrom) / f.seconds;
        f.uiBusy = (m_cpuTo - m_cpuFrom) / f.seconds;
        // A frame counts once, at its first paint; paints of the same frame again add nothing.
        std::vector<Paint> shown;
        std::uint64_t last = m_sequenceFrom;
        for (const Paint& p : m_paints)
            if (p.sequence > last) {
                shown.push_back(p);
                last = p.sequence;
            }
        std::size_t inWindow = 0;
        Clock::time_point previous = m_measureFrom;
        for (const Paint& p : shown) {
            if (p.at > m_measureTo) break;
            ++inWindow;
            f.maxGapMs = std::max(f.maxGapMs, MsBetween(previous, p.at));
            previous = p.at;
        }
        f.maxGapMs = std::max(f.maxGapMs, MsBetween(previous, m_measureTo));
        if (std::getenv("PACING_TRACE"))
            for (std::size_t i = 1; i < m_paints.size(); ++i) {
                const double gap = MsBetween(m_paints[i - 1].at, m_paints[i].at);
                if (gap > 50)
                    std::fprintf(stderr, "gap %.1f ms at %.1f: seen +%d delivered +%llu seq %llu->%llu\n", gap,
                                 MsBetween(m_measureFrom, m_paints[i].at), m_paints[i].seen - m_paints[i - 1].seen,
                                 static_cast<unsigned long long>(m_paints[i].delivered - m_paints[i - 1].delivered),
                                 static_cast<unsigned long long>(m_paints[i - 1].sequence),
                                 static_cast<unsigned long long>(m_paints[i].sequence));
            }
        f.shownFps = static_cast<double>(inWindow) / f.seconds;
        double age = 0;
        for (const Paint& p : shown) age += static_cast<double>(p.ageMs);
        f.latencyMs = shown.empty() ? 0 : age / static_cast<double>(shown.size());
        const strovid::FrameRef newest = m_session->Latest();
        f.newestShown = newest && m_session->DrawnSequence() == newest->sequence;
        f.ok = true;
    }

    wxTimer m_watch;
    Step m_step = Step::Open;
    double m_seconds = 8;
    Clock::time_point m_started, m_opened, m_measureFrom, m_measureTo, m_pausedAt;
    strovid::Session* m_session = nullptr;
    CScopeView* m_view = nullptr;
    double m_cpuFrom = 0, m_cpuTo = 0;
    std::uint64_t m_deliveredFrom = 0, m_deliveredTo = 0, m_sequenceFrom = 0;
    std::vector<Paint> m_paints;
};

void BM_LiveViewPacing(benchmark::State& state)
{
    // The program's installation names the built camera and network-camera libraries; the
    // simulated camera of the reference model streams as fast as frames can be made.
    const std::string install = g_config.root + "/pacing.install";
    {
        std::ofstream out(install);
        out << "CameraLibrary=" << ZARVIX_SO_PATH << "\nNetworkLibrary=" << QUENNET_SO_PATH << "\n";
    }
    setenv("PELLIMO_INSTALL", install.c_str(), 1);
    setenv("ZARVIX_SIMULATE", "1146", 1);
    setenv("ZARVIX_SIMULATE_UNPACED", "1", 1);
    for (auto _ : state) {
        wxApp::SetInstance(new PacingApp);
        int argc = 1;
        char name[] = "bench_live_pacing";
        char* argv[] = {name, nullptr};
        const Clock::time_point start = Clock::now();
        wxEntry(argc, argv);
        state.SetIterationTime(MsBetween(start, Clock::now()) / 1000);
    }
    const Figures& f = g_figures;
    if (!f.ok) {
        state.SkipWithError(f.error.empty() ? "the run did not finish (no display?)" : f.error.c_str());
        return;
    }
    state.counters["delivered_fps"] = f.deliveredFps;
    state.counters["shown_fps"] = f.shownFps;
    state.counters["max_gap_ms"] = f.maxGapMs;
    state.counters["latency_ms"] = f.latencyMs;
    state.counters["ui_busy"] = f.uiBusy;
    state.counters["newest_shown"] = f.newestShown ? 1 : 0;
    state.counters["load1"] = LoadAverage();
    const double target = std::min(f.deliveredFps, 60.0);
    state.SetLabel(f.shownFps >= target * 0.98 && f.maxGapMs <= 100 && f.newestShown ? "meets target" : "below target");
}

} // namespace

BENCHMARK(BM_LiveViewPacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
