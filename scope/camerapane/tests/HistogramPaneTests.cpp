#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "FakeCameraBase.h"
#include "app/AppMessages.h"
#include "camerapane/HistogramPane.h"
#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/testing/GuiTest.h"
#include "win/Profile.h"
#include "win/Registry.h"

namespace histpanetest {

// Remembers the live-histogram callback the pane installs.
struct LiveCamera : FakeCameraBase {
    ZarvixLiveHistogramCallback callback = nullptr;
    void* context = nullptr;
    int calls = 0;
    HRESULT put_LiveHistogramCallback(ZarvixLiveHistogramCallback cb, void* ctx) override
    {
        callback = cb;
        context = ctx;
        ++calls;
        return S_OK;
    }
};

struct Colours {
    int text = 0, red = 0, green = 0, blue = 0, other = 0;
};

// Counts the curve colours inside the graph area (frame excluded).
Colours CountColours(const wxBitmap& bitmap, int graphHeight)
{
    Colours c;
    wxBitmap copy = bitmap;
    wxNativePixelData data(copy);
    const wxColour text = GetSkinTextColor(), back = GetSkinBackColor();
    wxNativePixelData::Iterator p(data);
    for (int y = 1; y < graphHeight - 1; ++y)
        for (int x = 1; x < bitmap.GetWidth() - 1; ++x) {
            p.MoveTo(data, x, y);
            const wxColour v(p.Red(), p.Green(), p.Blue());
            if (v == back) continue;
            if (v == text)
                ++c.text;
            else if (v == wxColour(255, 0, 0))
                ++c.red;
            else if (v == wxColour(0, 255, 0))
                ++c.green;
            else if (v == wxColour(0, 0, 255))
                ++c.blue;
            else
                ++c.other;
        }
    return c;
}

} // namespace histpanetest

using namespace histpanetest;

class HistogramPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetScreenDpi(96, 96);
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new wxFrame(nullptr, wxID_ANY, "t", wxDefaultPosition, wxSize(500, 300));
        pane = new CHistogramPane(frame, 30, profile);
        frame->Show();
        pane->Show();
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    // A histogram as the camera's thread would deliver it, taken through the message.
    void Deliver(const std::vector<std::uint32_t>& counts, std::uint32_t code)
    {
        LiveHistogramCallback(counts.data(), code, pane->GetSafeHwnd());
        wxTheApp->ProcessPendingEvents();
    }
    win::Profile profile;
    wxFrame* frame = nullptr;
    CHistogramPane* pane = nullptr;
    LiveCamera camera;
};

TEST_F(HistogramPaneTest, AxisTicksFollowTheBinCount)
{
    using V = std::vector<unsigned>;
    EXPECT_EQ(CHistogramCtrl::AxisTicks(256), (V{50, 100, 150, 200}));
    EXPECT_EQ(CHistogramCtrl::AxisTicks(1024), (V{200, 400, 600, 800}));
    EXPECT_EQ(CHistogramCtrl::AxisTicks(4096), (V{500, 1000, 1500, 2000, 2500, 3000, 3500}));
    EXPECT_EQ(CHistogramCtrl::AxisTicks(16384), (V{2500, 5000, 7500, 10000, 12500, 15000}));
    EXPECT_EQ(CHistogramCtrl::AxisTicks(65536), (V{10000, 20000, 30000, 40000, 50000}));
    EXPECT_TRUE(CHistogramCtrl::AxisTicks(512).empty());

    // A 12-bit grey histogram: the ticks stand under x = W * v / 4096.
    pane->AttachCamera(&camera, 1);
    std::vector<std::uint32_t> counts(4096, 5);
    Deliver(counts, 12 | LiveHistogramGrey);
    CHistogramCtrl* ctrl = pane->Control();
    ASSERT_EQ(ctrl->channels[0].size(), 4096u);
    const int W = 400, height = 200;
    const wxBitmap picture = ctrl->Render(wxSize(W, height));
    ASSERT_TRUE(picture.IsOk());
    wxBitmap copy = picture;
    wxNativePixelData data(copy);
    wxNativePixelData::Iterator p(data);
    const int tickRow = height - ctrl->textBand + 1;
    const wxColour text = GetSkinTextColor();
    for (unsigned v : CHistogramCtrl::AxisTicks(4096)) {
        p.MoveTo(data, static_cast<int>(W * v / 4096), tickRow);
        EXPECT_EQ(wxColour(p.Red(), p.Green(), p.Blue()), text) << v;
    }
}

TEST_F(HistogramPaneTest, CurvesByChannelCountAndScale)
{
    pane->AttachCamera(&camera, 1);
    CHistogramCtrl* ctrl = pane->Control();
    const wxSize size(400, 200);
    const int graphHeight = size.y - ctrl->textBand;
    std::vector<std::uint32_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<std::uint32_t>(i * 10 + 2);

    struct Case {
        const char* name;
        bool linear;
        std::uint32_t code;
        std::vector<std::uint32_t> counts;
        bool text, red, green, blue;
    };
    std::vector<std::uint32_t> zeroOnes(256, 1), colour;
    zeroOnes[3] = 0;
    // Red only 0 and 1 (nothing to draw in log), green and blue with data.
    colour.insert(colour.end(), zeroOnes.begin(), zeroOnes.end());
    colour.insert(colour.end(), ramp.begin(), ramp.end());
    colour.insert(colour.end(), ramp.rbegin(), ramp.rend());
    // Three curves that cross only at a few points.
    std::vector<std::uint32_t> three = ramp;
    three.insert(three.end(), ramp.rbegin(), ramp.rend());
    for (int i = 0; i < 256; ++i) three.push_back(static_cast<std::uint32_t>(i < 128 ? 2000 + i : 100));
    const Case cases[] = {
        {"grey linear", true, 8 | LiveHistogramGrey, ramp, true, false, false, false},
        {"grey log", false, 8 | LiveHistogramGrey, ramp, true, false, false, false},
        {"grey log of 0 and 1", false, 8 | LiveHistogramGrey, zeroOnes, false, false, false, false},
        {"colour linear", true, 8, three, false, true, true, true},
        {"colour log, red only 0 and 1", false, 8, colour, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctrl->linear = c.linear;
        ASSERT_TRUE(ctrl->SetData(c.counts.data(), c.code));
        const Colours seen = CountColours(ctrl->Render(size), graphHeight);
        EXPECT_EQ(seen.text > 0, c.text);
        EXPECT_EQ(seen.red > 0, c.red);
        EXPECT_EQ(seen.green > 0, c.green);
        EXPECT_EQ(seen.blue > 0, c.blue);
    }
    // Too short for the label band: nothing is drawn.
    EXPECT_FALSE(ctrl->Render(wxSize(400, ctrl->textBand)).IsOk());
    EXPECT_TRUE(ctrl->Render(wxSize(400, ctrl->textBand + 1)).IsOk());
    // Null empties.
    ctrl->SetData(nullptr, 0);
    EXPECT_TRUE(ctrl->channels[0].empty());
}

TEST_F(HistogramPaneTest, DepthsOutsideEightToSixteenAreDropped)
{
    pane->AttachCamera(&camera, 1);
    std::vector<std::uint32_t> counts(3 * 65536, 7);
    Deliver(counts, 8 | LiveHistogramGrey);
    ASSERT_EQ(pane->Control()->channels[0].size(), 256u);
    // 2^31 bins (an 8 GB block), 2^7 and 2^17: nothing is copied or shown; the last stays.
    for (std::uint32_t depth : {31u, 7u, 17u, 0u}) {
        EXPECT_EQ(LiveHistogramBytes(depth), 0u) << depth;
        Deliver(counts, depth);
        EXPECT_EQ(pane->Control()->channels[0].size(), 256u) << depth;
        EXPECT_FALSE(pane->Control()->SetData(counts.data(), depth));
    }
    // 16 bits of three channels is the largest block.
    EXPECT_EQ(LiveHistogramBytes(16), 3u * 65536 * 4);
    Deliver(counts, 16);
    EXPECT_EQ(pane->Control()->channels[2].size(), 65536u);
    EXPECT_EQ(pane->Control()->channels[2][65535], 7u);
}

TEST_F(HistogramPaneTest, CallbackFollowsShownPausedAndKind)
{
    pane->AttachCamera(&camera, 1);
    EXPECT_EQ(camera.callback, &LiveHistogramCallback);
    EXPECT_EQ(camera.context, pane->GetSafeHwnd());
    // Pause stops the callback, resume restarts it.
    pane->SetPaused(true);
    EXPECT_EQ(camera.callback, nullptr);
    EXPECT_TRUE(pane->ToolBar()->GetToolState(cmd::HistogramPanePause));
    pane->SetPaused(false);
    EXPECT_EQ(camera.callback, &LiveHistogramCallback);
    // Paused, hidden, resumed: still off until shown.
    pane->SetPaused(true);
    pane->Hide();
    EXPECT_FALSE(pane->Shown());
    pane->SetPaused(false);
    EXPECT_EQ(camera.callback, nullptr);
    pane->Show();
    EXPECT_EQ(camera.callback, &LiveHistogramCallback);
    // The toolbar's command does the same.
    wxCommandEvent pause(wxEVT_TOOL, cmd::HistogramPanePause);
    pane->GetEventHandler()->ProcessEvent(pause);
    EXPECT_TRUE(pane->Paused());
    EXPECT_EQ(camera.callback, nullptr);

    // Another kind or no camera clears the control and leaves the camera alone.
    pane->SetPaused(false);
    std::vector<std::uint32_t> counts(256, 3);
    Deliver(counts, 8 | LiveHistogramGrey);
    ASSERT_FALSE(pane->Control()->channels[0].empty());
    const int calls = camera.calls;
    pane->AttachCamera(&camera, 2);
    EXPECT_TRUE(pane->Control()->channels[0].empty());
    EXPECT_EQ(camera.calls, calls);
    // A block that arrives after the detach is freed unseen (LeakSanitizer sees the free).
    pane->AttachCamera(nullptr, 0);
    Deliver(counts, 8 | LiveHistogramGrey);
    EXPECT_TRUE(pane->Control()->channels[0].empty());
}

TEST_F(HistogramPaneTest, ScaleIsKeptInTheProfile)
{
    EXPECT_FALSE(pane->Control()->linear); // logarithmic by default
    // As the toolkit reports a click on the tool.
    pane->ToolBar()->OnLeftClick(cmd::HistogramPaneLinear, true);
    EXPECT_TRUE(pane->Control()->linear);
    EXPECT_EQ(profile.GetProfileInt(L"Histogram", L"Linear", 0), 1u);
    EXPECT_TRUE(pane->ToolBar()->GetToolState(cmd::HistogramPaneLinear));
    EXPECT_FALSE(pane->ToolBar()->GetToolState(cmd::HistogramPaneLog));
    CHistogramPane second(frame, 31, profile);
    EXPECT_TRUE(second.Control()->linear);
    wxCommandEvent log(wxEVT_TOOL, cmd::HistogramPaneLog);
    pane->GetEventHandler()->ProcessEvent(log);
    EXPECT_EQ(profile.GetProfileInt(L"Histogram", L"Linear", 1), 0u);
    EXPECT_TRUE(pane->ToolBar()->GetToolState(cmd::HistogramPaneLog));
}

// Histograms of changing depth and channel count, one after another: each shows as it came
// (a grey one after colour ones leaves no colour channel behind).
// A dark-field capture's progress posted to a camera window that closed before it came carries a
// count, not a histogram block: once the pane's callback has set how a histogram still on its way
// is given back, that message must not be handed to it (with one number for both, the count was
// freed as a block and the process ended).
TEST_F(HistogramPaneTest, AnUndeliveredCorrectionProgressIsNotTakenForAHistogram)
{
    pane->AttachCamera(&camera, 1);
    Deliver(std::vector<std::uint32_t>(256, 1), 8 | LiveHistogramGrey);
    struct CameraWindow : wxFrame, ui::MessageTarget {
        CameraWindow() : wxFrame(nullptr, wxID_ANY, "camera"), ui::MessageTarget(this) {}
    };
    auto* frame = new CameraWindow;
    EXPECT_TRUE(::PostMessage(frame, WMU_CORRECTION_PROGRESS, 3, 10));
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle(); // deletes the window: the message is undelivered
    wxTheApp->ProcessPendingEvents();
    // The pane still takes histograms.
    Deliver(std::vector<std::uint32_t>(256, 2), 8 | LiveHistogramGrey);
    ASSERT_EQ(pane->Control()->channels[0].size(), 256u);
    EXPECT_EQ(pane->Control()->channels[0][0], 2u);
}

TEST_F(HistogramPaneTest, EachDeliveredHistogramShowsAsItCame)
{
    pane->AttachCamera(&camera, 1);
    const std::uint32_t codes[] = {16, 8 | LiveHistogramGrey, 12, 12, 16 | LiveHistogramGrey, 8};
    for (std::uint32_t k = 0; k < std::size(codes); ++k) {
        const std::uint32_t code = codes[k];
        SCOPED_TRACE(testing::Message() << "histogram " << k << ", code " << code);
        const std::size_t n = LiveHistogramBins(code), used = code & LiveHistogramGrey ? 1 : 3;
        std::vector<std::uint32_t> counts(used * n);
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint32_t>(i * 31 + k);
        Deliver(counts, code);
        const auto& c = pane->Control()->channels;
        for (std::size_t i = 0; i < 3; ++i) {
            if (i >= used) {
                EXPECT_TRUE(c[i].empty()) << i;
                continue;
            }
            ASSERT_EQ(c[i].size(), n) << i;
            EXPECT_TRUE(std::equal(c[i].begin(), c[i].end(), counts.begin() + i * n)) << i;
        }
    }
}

TEST_F(HistogramPaneTest, HistogramsFromACameraThreadArriveWhole)
{
    pane->AttachCamera(&camera, 1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::vector<std::uint32_t> counts(3 * 4096);
        for (std::uint32_t tag = 1; tag <= 200; ++tag) {
            std::fill(counts.begin(), counts.end(), tag);
            camera.callback(counts.data(), 12, camera.context);
        }
        done = true;
    });
    ASSERT_TRUE(ui::test::PumpUntil([&] {
        const auto& c = pane->Control()->channels;
        return done && !c[2].empty() && c[2][0] == 200u;
    }));
    worker.join();
    const auto& c = pane->Control()->channels;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(c[i].size(), 4096u);
        EXPECT_EQ(c[i].front(), c[i].back());
    }
}
