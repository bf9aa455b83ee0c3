// Windows that record the messages Strovid posts, a source the test drives by hand, and
// small picture and file makers.
#pragma once

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "strovid/Session.h"
#include "strovid/Strovid.h"
#include "strovid/VideoModule.h"
#include "ui/Messages.h"
#include "ui/testing/GuiTest.h"
#include "win/OpenCvFiles.h"

namespace strovid_test {

constexpr UINT kCameraEvent = 1128;
constexpr UINT kLiveLayout = 1131;
constexpr UINT kCaptureState = 1126;
constexpr UINT kCorrectionProgress = 1127;
constexpr UINT kNewFrame = 2124;
constexpr UINT kDevicesChanged = 1164;
constexpr UINT kCaptureRequest = 2125;
constexpr UINT kGreyLevel = 2135;

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MessageWindow : public wxFrame, public ui::MessageTarget {
public:
    MessageWindow() : wxFrame(nullptr, wxID_ANY, "strovid test"), ui::MessageTarget(this)
    {
        Bind(ui::wxEVT_WMU, &MessageWindow::OnMessage, this);
    }
    HWND Hwnd() { return ui::ToHwnd(this); }
    std::vector<Message> Of(UINT message) const
    {
        std::vector<Message> out;
        for (const auto& m : messages)
            if (m.message == message) out.push_back(m);
        return out;
    }
    int Count(UINT message) const { return static_cast<int>(Of(message).size()); }
    bool Has(UINT message, WPARAM w) const
    {
        for (const auto& m : messages)
            if (m.message == message && m.wParam == w) return true;
        return false;
    }
    std::vector<Message> messages;

private:
    void OnMessage(ui::MessageEvent& e) { messages.push_back({e.GetMessage(), e.GetWParam(), e.GetLParam()}); }
};

// Frame and view windows, and Strovid started with the application's message numbers.
class StrovidFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Pumps until the condition holds (bounded).
    static bool Until(const std::function<bool()>& done, int ms = 10000) { return ui::test::PumpUntil(done, ms); }
    std::filesystem::path Temp(const std::string& name) const { return dir / name; }
    // The capture layer started anew over the built camera library, simulating the cameras
    // `simulate` names (the library reads the list once a process).
    // One simulated list for every test of the process: the camera library reads it once.
    void InitWithCameraLibrary(const char* simulate = "1146,8516,1003");
    // Opens and starts the first camera of the camera library the list shows.
    // Starts the first camera of the library, or the first whose name holds `named`.
    void StartFirstCamera(HSTROVID& session, const wchar_t* named = nullptr);

    MessageWindow* frame = nullptr;
    MessageWindow* view = nullptr;
    MessageWindow* main = nullptr;
    std::filesystem::path dir;
};

// A source the test feeds: Emit runs the conversion pass and delivers on the calling thread.
class FakeSource : public strovid::Source {
public:
    HRESULT Start(strovid::SourceHost& host) override
    {
        this->host = &host;
        return startResult;
    }
    void Stop() override { stopped = true; }
    bool VideoSize(int& w, int& h) override
    {
        if (width <= 0) return false;
        w = width;
        h = height;
        return true;
    }
    std::wstring Describe() override { return L"fake"; }
    bool HasStill() override { return stills; }
    bool RequestStill() override
    {
        stillRequested = true;
        return stills;
    }
    // Emits a top-down BGR (CV_8UC3) or grey (CV_8UC1) picture.
    bool Emit(const cv::Mat& picture);
    // Emits a deep frame (48-bit, significant bits) with a raw copy.
    bool EmitDeep(const cv::Mat& bgr16, int bits, const std::vector<std::uint8_t>& raw, std::uint32_t fourcc,
                  int rawBits, bool rawTopDown);

    strovid::SourceHost* host = nullptr;
    HRESULT startResult = S_OK;
    bool stopped = false;
    bool stills = false;
    bool stillRequested = false;
    int width = 0;
    int height = 0;
};

// A session of the kind with a fake source, started. The fixture's windows receive.
HSTROVID StartFake(int kind, HWND frame, HWND view, FakeSource** out);

// A solid BGR picture.
cv::Mat Solid(int w, int h, int b, int g, int r);
// A picture whose pixel (x, y) is (x*3+y) & 255, (x+y*5) & 255, (x*7+y*2) & 255.
cv::Mat Pattern(int w, int h);
// A 20-frame MJPG AVI of 64x48 at 10 fps whose frame n is grey 10 * n + 5.
// The loaded image-codec module; throws (failing the test) when it cannot be loaded.
const win::OpenCvFiles& CvFiles();
// The loaded video module; throws (failing the test) when it cannot be loaded.
const strovid::VideoModuleTable& VideoFiles();
std::string WriteNumberedAvi(const std::filesystem::path& path, int frames = 20);
// The frame number coded by WriteNumberedAvi in a delivered 24-bit frame.
int CodedNumber(const void* bottomUpRows, int width, int height);

} // namespace strovid_test
