/*
 * Checks the histogram group of the camera pane and its graph: the rules for the low and high
 * level limits, the switching of delivery when the group collapses, the handover of histograms
 * from another thread, and the drawing. The first tests attach a camera double to a whole pane, so
 * a typed value passes through the group and is read back from the camera's arrays. The graph
 * tests leave the pane out and give the graph a host of plain arrays instead. In both, the limits
 * have four slots, 0 to 2 for the colours and 3 for grey.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/rawbmp.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "FakeCameraBase.h"
#include "camerapane/CameraHistogramDlg.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

namespace histtest {

// Records the delivery mode: `mode` keeps the last argument given to GetHistogramEx, and -1 means
// that it was never called. The reference count stays at 1 because the object is a member of
// LevelCamera and must not delete itself.
struct Internal : IZarvixInternal {
    int mode = -1;
    HRESULT QueryInterface(const GUID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT get_FrameTimeout() override { return E_NOTIMPL; }
    HRESULT QueryTransport(int, int, int) override { return E_NOTIMPL; }
    HRESULT QueryTransportEx(int, int, int) override { return E_NOTIMPL; }
    HRESULT GetHistogramEx(ZarvixHistogramCallback, void*, int m) override
    {
        mode = m;
        return S_OK;
    }
    HRESULT put_ModeTime(int, unsigned) override { return E_NOTIMPL; }
    HRESULT get_ModeTime(int, unsigned*) override { return E_NOTIMPL; }
};

// A camera with a level range and a histogram switch.
struct LevelCamera : FakeCameraBase {
    std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    // Reported by get_Chrome; a test that changes it calls RefreshFromDevice so that the group
    // takes notice.
    int grey = 0;
    Internal internal;
    // The pointer handed out is the address of a member, so it is valid only as long as this
    // camera. Other interfaces are refused with a null pointer.
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        *out = ZarvixSameIid(iid, IID_IZarvixInternal) ? &internal : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    HRESULT get_LevelRange(std::uint16_t l[4], std::uint16_t h[4]) override
    {
        // The size is taken from the member array, because an array parameter such as `l` is
        // really a pointer and its sizeof would be that of a pointer.
        std::memcpy(l, low, sizeof(low));
        std::memcpy(h, high, sizeof(high));
        return S_OK;
    }
    HRESULT put_LevelRange(std::uint16_t l[4], std::uint16_t h[4]) override
    {
        std::memcpy(low, l, sizeof(low));
        std::memcpy(high, h, sizeof(high));
        return S_OK;
    }
    HRESULT get_Chrome(int* g) override
    {
        *g = grey;
        return S_OK;
    }
    HRESULT put_ChromeCallback(ZarvixChromeCallback, void*) override { return S_OK; }
};

// A host whose limits are plain arrays.
struct Limits : IHistogramGraph {
    std::uint16_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    int GetLimits(std::uint16_t l[4], std::uint16_t h[4]) override
    {
        std::memcpy(l, low, sizeof(low));
        std::memcpy(h, high, sizeof(high));
        return 1;
    }
    int SetLimits(std::uint16_t l[4], std::uint16_t h[4]) override
    {
        std::memcpy(low, l, sizeof(low));
        std::memcpy(high, h, sizeof(high));
        return 1;
    }
};

} // namespace histtest

using namespace histtest;

// Attaches the camera double to a real pane and picks the histogram group out of it as window 127.
// Type and Channel play the user: they set the control and then call the group's handler
// themselves.
class Histogram : public testing::Test {
protected:
    void SetUp() override
    {
        SetScreenDpi(96, 96);
        // Old settings are deleted before the profile is pointed at the key, so that no value
        // stored by an earlier test reaches this one.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new wxFrame(nullptr, wxID_ANY, "t", wxDefaultPosition, wxSize(360, 900));
        pane = new CCameraPane(profile, false, nullptr, false);
        pane->Create(frame, 21, frame);
        pane->SetSize(300, 3000);
        ModelRecord record{};
        record.name = "Test";
        // The fixture's own address serves as a non-null session handle. There is no session
        // behind it, so it must not be used as one.
        pane->Attach(reinterpret_cast<StrovidSession*>(this), &camera, SessionKindCamera, 0, &record);
        group = dynamic_cast<CCameraHistogramDlg*>(pane->FindWindow(127));
        // A missing window and one of another type both give null here. The failure ends SetUp,
        // and the test body is then not run.
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy only queues the frame; the idle pass deletes it while the camera and the
        // profile, which are members of this fixture, still exist.
        wxTheApp->ProcessIdle();
    }
    void Type(int id, const char* text, bool left)
    {
        SetDlgItemText(group, id, text);
        group->OnLevelEntered(left);
    }
    void Channel(int item)
    {
        // SetSelection sends no event in wxWidgets, so the handler has to be called by hand.
        static_cast<wxControlWithItems*>(group->FindWindow(IDC_HIST_CHANNEL))->SetSelection(item);
        group->OnChannelChanged();
    }
    win::Profile profile;
    wxFrame* frame = nullptr;
    CCameraPane* pane = nullptr;
    CCameraHistogramDlg* group = nullptr;
    LevelCamera camera;
};

TEST_F(Histogram, LevelRangeRules)
{
    using A = std::array<std::uint16_t, 3>;
    auto lows = [&] { return A{camera.low[0], camera.low[1], camera.low[2]}; };
    auto highs = [&] { return A{camera.high[0], camera.high[1], camera.high[2]}; };
    // A colour picture offers the three channels and, as item 3, all colours together.
    EXPECT_EQ(static_cast<wxControlWithItems*>(group->FindWindow(IDC_HIST_CHANNEL))->GetCount(), 4u);
    // Choosing all colours aligns them.
    camera.low[0] = 10, camera.low[1] = 20, camera.low[2] = 30;
    camera.high[0] = 200, camera.high[1] = 210, camera.high[2] = 220;
    // The common range is the widest one: the lowest low, 10, and the highest high, 220.
    Channel(3);
    EXPECT_EQ(lows(), (A{10, 10, 10}));
    EXPECT_EQ(highs(), (A{220, 220, 220}));
    EXPECT_EQ(GetDlgItemText(group, IDC_HIST_LEFT), "10");
    EXPECT_EQ(GetDlgItemText(group, IDC_HIST_RIGHT), "220");
    // Right 5 on all colours: every low 5 and every high 10.
    camera.low[0] = 10, camera.low[1] = 20, camera.low[2] = 30;
    // The entered 5 lies below the lowest low, 10, so the two change places and the range becomes
    // 5 to 10.
    Type(IDC_HIST_RIGHT, "5", false);
    EXPECT_EQ(lows(), (A{5, 5, 5}));
    EXPECT_EQ(highs(), (A{10, 10, 10}));
    // One channel: 300 counts as 255; Left above the high exchanges.
    Channel(1);
    // The channel still has 5 to 10 from the step before. 300 is cut to 255, which is above the
    // high 10, so 10 becomes the low and 255 the high.
    Type(IDC_HIST_LEFT, "300", true);
    EXPECT_EQ(camera.low[1], 10);
    EXPECT_EQ(camera.high[1], 255);
    camera.low[1] = 0, camera.high[1] = 100;
    Type(IDC_HIST_LEFT, "150", true);
    EXPECT_EQ(camera.low[1], 100);
    EXPECT_EQ(camera.high[1], 150);
    // Text that is not a number must leave the limit alone; taken as 0 it would have moved the low
    // from 100.
    Type(IDC_HIST_LEFT, "abc", true);
    EXPECT_EQ(camera.low[1], 100);
    // A grey picture offers only grey and edits channel 3.
    camera.grey = 1;
    group->RefreshFromDevice();
    EXPECT_EQ(static_cast<wxControlWithItems*>(group->FindWindow(IDC_HIST_CHANNEL))->GetCount(), 1u);
    Type(IDC_HIST_LEFT, "42", true);
    EXPECT_EQ(camera.low[3], 42);
    EXPECT_EQ(camera.low[1], 100);
}

TEST_F(Histogram, CollapseStopsAndExpandRestartsDelivery)
{
    const int index = pane->State().HistogramIndex;
    ASSERT_GT(index, 1);
    // A value of 0 rather than -1 shows that attaching the pane has already made a call of its
    // own.
    EXPECT_EQ(camera.internal.mode, 0); // collapsed after the rebuild
    pane->CollapseGroup(index, false);
    pane->OnGroupStateChanged();
    EXPECT_EQ(camera.internal.mode, 3);
    pane->CollapseGroup(index, true);
    pane->OnGroupStateChanged();
    EXPECT_EQ(camera.internal.mode, 0);
}

// A second thread calls the callback 400 times while this one processes events and reads the
// graph. Each histogram is filled with its own number, so a mixture of two would show as unequal
// values.
TEST_F(Histogram, HistogramsFromAThreadArriveWhole)
{
    constexpr int count = 400;
    std::atomic<bool> done{false};
    std::thread camera([&] {
        std::vector<float> t(256);
        for (int tag = 1; tag <= count; ++tag) {
            std::fill(t.begin(), t.end(), static_cast<float>(tag));
            // `t` is refilled with the next number as soon as this returns, so the callback has to
            // take its copy before it does.
            CCameraHistogramDlg::HistogramCallback(t.data(), t.data(), t.data(), t.data(), group);
        }
        done = true;
    });
    int seen = 0, torn = 0;
    // The second condition keeps the loop going if the thread ends before the first histogram has
    // been shown.
    while (!done || seen == 0) {
        wxTheApp->ProcessPendingEvents();
        const float* t = &group->Graph()->tables[0][0];
        // The numbers start at 1, so 0 means that nothing has arrived yet. `seen` counts passes of
        // the loop, and one histogram may be counted several times.
        if (t[0] != 0) {
            ++seen;
            // Four tables of 256 values lie one after another, 1024 in all, and are compared as
            // one block.
            for (int i = 1; i < 1024; ++i)
                if (t[i] != t[0]) {
                    ++torn;
                    break;
                }
        }
        // The condition is never true, so this pumps events for its whole time limit and the
        // result is of no use.
        if (done) ui::test::PumpUntil([&] { return false; }, 20);
    }
    // Events are processed once more after the join, because the last histogram may still be
    // waiting when the loop ends.
    camera.join();
    wxTheApp->ProcessPendingEvents();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(torn, 0);
    // The last histogram is the one shown at the end.
    EXPECT_EQ(group->Graph()->tables[3][255], static_cast<float>(count));
}

namespace {
// The graph on its own with a host of plain limits.
struct GraphFixture {
    // The members are initialised in this order, and the order matters: the panel needs the frame,
    // and the graph needs the panel and the address of the limits.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "g", wxDefaultPosition, wxSize(400, 300));
    wxPanel* panel = new wxPanel(frame);
    Limits limits;
    CHistogramGraph* graph = new CHistogramGraph(panel, 1060, wxPoint(0, 0), wxSize(255, 140), &limits);
    GraphFixture()
    {
        SetScreenDpi(96, 96);
        graph->active = true;
        graph->SetSize(255, 140);
        frame->Show();
    }
    ~GraphFixture() { frame->Destroy(); }
    int X(int v) const { return v; } // the graph is 255 wide: x(v) = v
    // On equal limits the low marker is the one hit.
    void Drop(int from, int to)
    {
        // The press must land on a limit line. If it takes none, the assertion leaves only this
        // method, without the release, and the calling test goes on.
        graph->ButtonDown(wxPoint(X(from), 10));
        ASSERT_TRUE(graph->draggingLow || graph->draggingHigh) << from;
        graph->ButtonUp(wxPoint(X(to), 10));
    }
};
} // namespace

// Equal limits are pushed apart by one step on each side where there is room: 100 and 100 become
// 99 and 101, while at 0 only the high can move and at 255 only the low.
TEST(HistogramGraph, DroppedLinesKeepLowBelowHigh)
{
    GraphFixture g;
    g.graph->channel = 1;
    struct Case {
        bool low;
        std::uint16_t lo, hi;
        int to;
        std::uint16_t wantLo, wantHi;
    } cases[] = {
        {true, 0, 0, 0, 0, 1},            // equal at 0: spread upward
        {false, 255, 255, 255, 254, 255}, // equal at 255
        {true, 10, 100, 100, 99, 101},    // dropped on the high value
        {true, 10, 100, 150, 100, 150},   // dragged past: exchanged
    };
    for (const Case& c : cases) {
        g.limits.low[1] = c.lo;
        g.limits.high[1] = c.hi;
        // The drag starts on the current value of the chosen limit, since that is where its line
        // stands.
        g.Drop(c.low ? c.lo : c.hi, c.to);
        EXPECT_EQ(g.limits.low[1], c.wantLo) << c.lo << "/" << c.hi << " to " << c.to;
        EXPECT_EQ(g.limits.high[1], c.wantHi) << c.lo << "/" << c.hi << " to " << c.to;
    }
    // All colours: the low marker is the lowest low, and a drop sets all three.
    g.graph->channel = 4;
    g.limits.low[0] = 30, g.limits.low[1] = 20, g.limits.low[2] = 40;
    // The lows are 30, 20 and 40, so the line is taken at 20. The highs are 150 or more, so the
    // drop at 60 exchanges nothing.
    g.Drop(20, 60);
    EXPECT_EQ((std::array<std::uint16_t, 3>{g.limits.low[0], g.limits.low[1], g.limits.low[2]}),
              (std::array<std::uint16_t, 3>{60, 60, 60}));
    // A grey picture lets only the grey channel be dragged.
    g.graph->grey = true;
    // 60 is where the low line was just dropped, so the press would take it if the picture were
    // not grey.
    g.graph->ButtonDown(wxPoint(60, 10));
    EXPECT_FALSE(g.graph->draggingLow);
}

TEST(HistogramGraph, Drawing)
{
    GraphFixture g;
    const wxColour back = GetSkinBackColor();
    auto pixel = [](const wxBitmap& b, int x, int y) {
        const wxImage img = b.ConvertToImage();
        return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    };
    auto column = [&](const wxBitmap& b, int x) {
        int differ = 0;
        // Counts the 95 rows from 5 to 99, so a full-height line gives a large number and an
        // untouched column gives 0.
        for (int y = 5; y < 100; ++y) differ += pixel(b, x, y) != back;
        return differ;
    };
    // One non-zero bin in log scale: no curve and no lines.
    g.graph->channel = 1;
    g.graph->linear = false;
    // Limits and tables run in opposite directions: limit slot 1 belongs to table 2, slot 0 to
    // table 3 and slot 2 to table 1.
    g.graph->tables[2][100] = 50;
    g.limits.low[1] = 30;
    wxBitmap b = g.graph->Render(wxSize(255, 140));
    EXPECT_EQ(column(b, 30), 0);
    EXPECT_EQ(column(b, 100), 0);
    // Linear: the curve and the magenta limit line.
    g.graph->linear = true;
    b = g.graph->Render(wxSize(255, 140));
    EXPECT_EQ(pixel(b, 30, 50), wxColour(255, 0, 255));
    // Coinciding inverted lines of two colours cancel: the column keeps the background.
    g.graph->channel = 4;
    // Only bin 200 is filled, which keeps the peaks of the curves away from the columns 60 and 90
    // that are checked below.
    for (int i = 0; i < 256; ++i)
        g.graph->tables[3][i] = g.graph->tables[2][i] = g.graph->tables[1][i] = (i == 200 ? 10.0f : 0.0f);
    g.limits.low[0] = g.limits.low[1] = 60;
    g.limits.low[2] = 90;
    b = g.graph->Render(wxSize(255, 140));
    EXPECT_EQ(column(b, 60), 0);
    EXPECT_GT(column(b, 90), 50); // red's own line stands
    // A colour without a histogram has no lines.
    std::fill(std::begin(g.graph->tables[1]), std::end(g.graph->tables[1]), 0.0f);
    // Table 1 belongs to limit slot 2, so emptying it removes the line at 90.
    b = g.graph->Render(wxSize(255, 140));
    EXPECT_EQ(column(b, 90), 0);
    // Narrow controls: below 16 px only background and frame, below 101 px no axis.
    const wxBitmap narrow = g.graph->Render(wxSize(15, 140));
    // The outermost columns, 0 and 14, belong to the frame and are left out.
    for (int x = 1; x < 14; ++x) EXPECT_EQ(pixel(narrow, x, 60), back) << x;
    const wxBitmap small = g.graph->Render(wxSize(100, 140));
    const int bandY = 140 - g.graph->textBand + 2;
    int axis = 0;
    for (int x = 2; x < 98; ++x)
        for (int y = bandY; y < 138; ++y) axis += pixel(small, x, y) != back;
    EXPECT_EQ(axis, 0);
    // The same kind of scan must find pixels at full width; otherwise the zero above could come
    // from looking in the wrong place.
    const wxBitmap wide = g.graph->Render(wxSize(255, 140));
    axis = 0;
    for (int x = 2; x < 253; ++x)
        for (int y = 140 - g.graph->textBand + 1; y < 138; ++y) axis += pixel(wide, x, y) != back;
    EXPECT_GT(axis, 0);
}
