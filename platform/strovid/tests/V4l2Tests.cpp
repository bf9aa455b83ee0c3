/*
 * Checks Strovid's V4L2 capture from enumeration to recording, mostly against a scripted camera
 * that stands in for the kernel device. The fixture swaps in its own device factory and node
 * lister; tests then open sessions through the public calls, push raw buffers, and compare
 * Strovid's answers with the state left in the scripted camera. That camera must outlive each
 * session using it, which fixes the teardown order. Two further tests use real device nodes and
 * skip when there are none to use, and the last one compares the pixel conversions with OpenCV.
 */
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "StrovidTestSupport.h"
#include "strovid/DeviceControls.h"
#include "strovid/Dialogs.h"
#include "strovid/V4l2.h"
#include "strovid/testing/DialogDouble.h"
#include "strovid/testing/ScriptedV4l2.h"
#include "ui/DlgItems.h"

using namespace strovid_test;

namespace {

class V4l2Test : public StrovidFixture {
protected:
    void SetUp() override
    {
        StrovidFixture::SetUp();
        // The first two nodes share a bus string, but video1 offers only metadata capture, so
        // enumeration has to leave it out. The third has no USB ids and gets a platform id
        // instead.
        cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
        cam.nodes["/dev/video1"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING};
        cam.nodes["/dev/video2"] = {"platform:vivid-000", "Vivid", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
        nodes = {
            {"/dev/video0", true, 0x046d, 0x0825}, {"/dev/video1", true, 0x046d, 0x0825}, {"/dev/video2", false, 0, 0}};
        // These add up to five pairs of format and size, the count strovid_get_capability is
        // expected to return.
        cam.formats = {{V4L2_PIX_FMT_YUYV, {{8, 4}, {16, 8}}},
                       {V4L2_PIX_FMT_MJPEG, {{16, 8}}},
                       {V4L2_PIX_FMT_RGB24, {{8, 4}}},
                       {V4L2_PIX_FMT_GREY, {{8, 4}}}};
        // The numbers are value, minimum, maximum, step and default. Brightness starts at 10 with
        // a default of 0, so a reader that confuses the two is noticed.
        cam.controls[V4L2_CID_BRIGHTNESS] = {10, -64, 64, 1, 0};
        cam.controls[V4L2_CID_GAIN] = {0, 0, 100, 1, 0};
        cam.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {4600, 2800, 6500, 10, 4600};
        cam.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {1, 0, 1, 1, 1};
        // Exposure counts in units of 100 us, so 1250 is 125 ms and the maximum of 20000 is 2 s.
        // Both exposure and white balance start in automatic mode.
        cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1250, 3, 20000, 1, 156};
        cam.controls[V4L2_CID_EXPOSURE_AUTO] = {V4L2_EXPOSURE_APERTURE_PRIORITY, 0, 3, 1, 3};
        cam.controls[V4L2_CID_HFLIP] = {0, 0, 1, 1, 0};
        // Each setter returns the hook it replaces, which TearDown puts back. The lister copies
        // the nodes at each call, so a test can change them while it runs.
        oldFactory = strovid::SetV4l2DeviceFactory([this] { return std::make_unique<ScriptedDevice>(cam); });
        oldLister = strovid::SetV4l2Lister([this] { return nodes; });
    }
    void TearDown() override
    {
        StrovidFixture::TearDown(); // stops the sessions before the camera goes
        strovid::SetV4l2DeviceFactory(oldFactory);
        strovid::SetV4l2Lister(oldLister);
    }
    // Opens Cam A and starts it. The two flags steer the format choice: with this camera 0, 0
    // gives MJPEG at 16 wide, 2, 2 gives YUYV at 8 wide, and 5, 0 gives RGB24. The session comes
    // back even when the start fails, so the caller can still query and stop it.
    HSTROVID Open(BYTE flagA = 0, BYTE flagB = 0, HRESULT* result = nullptr)
    {
        DeviceRequest r{const_cast<wchar_t*>(L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video9"),
                        const_cast<wchar_t*>(L"Cam A"), STROVID_KIND_DEVICE};
        HSTROVID s = strovid_device(frame->Hwnd(), view->Hwnd(), &r);
        const HRESULT hr = strovid_start(s, frame->Hwnd(), kCaptureRequest, flagA, flagB, 0);
        if (result) *result = hr;
        return s;
    }
    // Produces a frame and waits until the session has it.
    bool Frame(HSTROVID s, const std::vector<std::uint8_t>& data)
    {
        // The counts are read before the buffer goes out, because the stream's reader thread may
        // finish with it before the second wait begins. Dropped frames count too, so true means
        // the buffer was handled, not that a picture was delivered.
        const auto before = strovid::S(s)->Delivered() + strovid::S(s)->Dropped();
        if (!Until([&] { return cam.Produce(data); }, 5000)) return false;
        return Until([&] { return strovid::S(s)->Delivered() + strovid::S(s)->Dropped() > before; }, 5000);
    }
    static std::vector<std::uint8_t> Rgb24(int w, int h)
    {
        // Rows are packed without padding. In an 8 x 4 picture the last pixel, (7, 3), has R 140,
        // G 120 and B 7. Red would wrap from x = 13 and green from y = 7, so larger pictures
        // repeat values.
        std::vector<std::uint8_t> d(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = d.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                p[0] = static_cast<std::uint8_t>(x * 20); // R
                p[1] = static_cast<std::uint8_t>(y * 40); // G
                p[2] = 7;                                 // B
            }
        return d;
    }
    // The scripted devices work on this object, so what Strovid writes to a control can be read
    // back here.
    ScriptedCamera cam;
    std::vector<strovid::V4l2Node> nodes;
    strovid::V4l2DeviceFactory oldFactory;
    strovid::V4l2Lister oldLister;
};

TEST_F(V4l2Test, EnumerationAndThePatternFilter)
{
    // The pattern rows show that case is ignored and that a match may start inside an id. The bar
    // splits the whole pattern, so in the two-row case the vivid half stands without the usb#
    // prefix and can match a platform id.
    struct Case {
        const char* name;
        bool noNodes;
        const wchar_t* pattern;
        std::vector<std::wstring> ids;
    } cases[] = {
        {"no rows", true, nullptr, {}},
        {"all",
         false,
         nullptr,
         {L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video0", L"platform#platform:vivid-000#/dev/video2"}},
        {"one row", false, L"usb#(VID_046D).*\\global", {L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video0"}},
        {"two rows",
         false,
         L"usb#(vid_046d)|(vivid).*\\global",
         {L"usb#vid_046d&pid_0825#usb-0000:00:14.0-1#/dev/video0", L"platform#platform:vivid-000#/dev/video2"}},
        {"no match", false, L"usb#(vid_1234).*\\global", {}},
    };
    for (const Case& c : cases) {
        // Restored at the end of each turn, so the case without nodes does not empty the list for
        // the next ones.
        const auto saved = nodes;
        if (c.noNodes) nodes.clear();
        StrovidDeviceInfo* list = strovid_enum_device(c.pattern);
        std::vector<std::wstring> ids;
        for (StrovidDeviceInfo* p = list; p && p->id; ++p) {
            ids.push_back(p->id);
            EXPECT_EQ(p->kind, 3);
        }
        EXPECT_EQ(ids, c.ids) << c.name;
        if (list && list->id) {
            EXPECT_STREQ(list->name, c.ids[0].find(L"vivid") != std::wstring::npos ? L"Vivid" : L"Cam A");
        }
        strovid_free_dsvi(list);
        nodes = saved;
    }
    // Passes if a null list is accepted without a crash.
    strovid_free_dsvi(nullptr);
}

TEST_F(V4l2Test, FormatChoiceAndSizeChange)
{
    // Automatic: the largest size, MJPEG first among its formats. The id's node is stale
    // (video9): the bus_info finds the device.
    HRESULT hr;
    HSTROVID a = Open(0, 0, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(cam.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(cam.width, 16);
    StrovidCapability* caps = nullptr;
    // The list keeps the camera's order of formats and sizes, so entry 1 is the second YUYV size,
    // 16 x 8.
    EXPECT_EQ(strovid_get_capability(a, &caps), 5);
    EXPECT_EQ(caps[1].width, 16);
    EXPECT_EQ(caps[1].fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    strovid_free_capability(caps);
    // A corrupt MJPEG frame is dropped and counted; the next good one comes through.
    ASSERT_TRUE(Frame(a, std::vector<std::uint8_t>(100, 0x55)));
    EXPECT_EQ(strovid::S(a)->Dropped(), 1u);
    std::vector<std::uint8_t> jpeg;
    // The good picture has the negotiated size, 16 x 8.
    ASSERT_TRUE(strovid_test::CvFiles().encode(".jpg", Solid(16, 8, 0, 0, 200), jpeg, {}));
    ASSERT_TRUE(Frame(a, jpeg));
    EXPECT_EQ(strovid::S(a)->Delivered(), 1u);
    strovid_stop(a);
    // The layout message is posted, so it has to arrive before the list is cleared. A late one
    // would be counted for the next session.
    ASSERT_TRUE(Until([&] { return view->Count(kLiveLayout) == 1; }));
    view->messages.clear();

    // YUYV asked for, the smallest size.
    HSTROVID s = Open(2, 2, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(cam.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(cam.width, 8);
    // A short buffer is dropped; a grey YUYV frame converts to grey.
    ASSERT_TRUE(Frame(s, std::vector<std::uint8_t>(10, 128)));
    EXPECT_EQ(strovid::S(s)->Dropped(), 1u);
    // With every byte at 128 the chroma is neutral. Video-range luma expands to about 1.164 * (128
    // - 16) = 130, which is why the checks allow a difference of 2.
    ASSERT_TRUE(Frame(s, std::vector<std::uint8_t>(8 * 4 * 2, 128)));
    const POINT pt{3, 2};
    unsigned px[3];
    // The return value counts the numbers written, three for each point.
    ASSERT_EQ(strovid_get_pixel(s, &pt, 1, px, nullptr), 3);
    EXPECT_NEAR(px[0], 128, 2);
    EXPECT_NEAR(px[2], 128, 2);
    ASSERT_TRUE(Until([&] { return view->Count(kLiveLayout) == 1; }));

    // A new size restarts the stream at that size and announces it.
    EXPECT_EQ(strovid_set_esize(s, 16u | 8u << 16, 0), S_OK);
    EXPECT_EQ(cam.width, 16);
    EXPECT_EQ(cam.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    ASSERT_TRUE(Frame(s, std::vector<std::uint8_t>(16 * 8 * 2, 128)));
    ASSERT_TRUE(Until([&] { return view->Count(kLiveLayout) == 2; }));
    EXPECT_EQ(view->Of(kLiveLayout)[1].wParam, 16u);
    EXPECT_EQ(view->Of(kLiveLayout)[1].lParam, 8);
    EXPECT_TRUE(view->Has(kCameraEvent, STROVID_EVENT_NEW_SIZE));
    // No format of this camera has a size of 100 x 100, so the request is refused.
    EXPECT_EQ(strovid_set_esize(s, 100u | 100u << 16, 0), E_INVALIDARG);
    strovid_stop(s);
}

TEST_F(V4l2Test, TheTwoPropertyInterfaces)
{
    HSTROVID s = Open();
    auto* amp = static_cast<IAMVideoProcAmp*>(strovid_get_interface(s, &IID_IAMVideoProcAmp));
    auto* cc = static_cast<IAMCameraControl*>(strovid_get_interface(s, &IID_IAMCameraControl));
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(cc, nullptr);
    // Properties 0, 9 and 7 reach brightness, gain and white balance. Flag 2 means manual only and
    // 3 means automatic as well, which here only white balance has, through its separate on/off
    // control.
    struct Range {
        LONG property;
        LONG mn, mx, flags;
    } ranges[] = {{0, -64, 64, 2}, {9, 0, 100, 2}, {7, 2800, 6500, 3}};
    for (const Range& r : ranges) {
        LONG mn, mx, st, df, fl;
        ASSERT_EQ(amp->GetRange(r.property, &mn, &mx, &st, &df, &fl), S_OK) << r.property;
        EXPECT_EQ(mn, r.mn);
        EXPECT_EQ(mx, r.mx);
        EXPECT_EQ(fl, r.flags) << r.property;
    }
    LONG v, f;
    ASSERT_EQ(amp->Get(7, &v, &f), S_OK);
    EXPECT_EQ(f, STROVID_FLAGS_AUTO);
    // A manual write has two effects: it switches the automatic control off and stores the
    // temperature.
    EXPECT_EQ(amp->Set(7, 5000, STROVID_FLAGS_MANUAL), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_AUTO_WHITE_BALANCE].value, 0);
    EXPECT_EQ(cam.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE].value, 5000);
    EXPECT_EQ(amp->Set(0, -5, STROVID_FLAGS_MANUAL), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_BRIGHTNESS].value, -5);
    EXPECT_EQ(amp->GetRange(5, &v, &v, &v, &v, &f), E_NOTIMPL); // gamma: the device has none

    // Exposure in log2 seconds: 1250 x 100 us = 1/8 s = -3.
    ASSERT_EQ(cc->Get(4, &v, &f), S_OK);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(f, STROVID_FLAGS_AUTO);
    // 2 to the power -1 is half a second, or 5000 units of 100 us. Setting it by hand also has to
    // leave aperture priority.
    EXPECT_EQ(cc->Set(4, -1, STROVID_FLAGS_MANUAL), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE].value, 5000);
    EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_MANUAL);
    LONG mn, mx, st, df;
    ASSERT_EQ(cc->GetRange(4, &mn, &mx, &st, &df, &f), S_OK);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(mx, 1); // 2 s
    void* other = nullptr;
    // The refused query hands out no reference, so there is nothing to release for it.
    EXPECT_EQ(amp->QueryInterface(IID_IAMCameraControl, &other), E_NOINTERFACE);
    amp->Release();
    cc->Release();
    strovid_stop(s);
}

// The newer interfaces answer each property from its V4L2 control (range, read, write, the
// automatic flag) through the extended control calls, or through the single-control calls
// for a driver that has no extended ones.
TEST_F(V4l2Test, TheNewerInterfacesAnswerFromTheControls)
{
    using Range = HRESULT (IVideoProcAmp::*)(LONG*, LONG*, LONG*, LONG*, LONG*);
    using Put = HRESULT (IVideoProcAmp::*)(LONG, LONG);
    using Get = HRESULT (IVideoProcAmp::*)(LONG*, LONG*);
    // Ties each V4L2 control to its three interface methods. Every written value lies within its
    // range and differs from the starting one, so a put that does nothing is caught; the hue row
    // writes the minimum itself.
    struct Row {
        const char* name;
        std::uint32_t id;
        ScriptedCamera::Control control;
        Range range;
        Put put;
        Get get;
        LONG written;
    } rows[] = {
        {"brightness",
         V4L2_CID_BRIGHTNESS,
         {10, -64, 64, 1, 0},
         &IVideoProcAmp::getRange_Brightness,
         &IVideoProcAmp::put_Brightness,
         &IVideoProcAmp::get_Brightness,
         -7},
        {"contrast",
         V4L2_CID_CONTRAST,
         {32, 0, 95, 1, 32},
         &IVideoProcAmp::getRange_Contrast,
         &IVideoProcAmp::put_Contrast,
         &IVideoProcAmp::get_Contrast,
         50},
        {"saturation",
         V4L2_CID_SATURATION,
         {60, 0, 100, 1, 64},
         &IVideoProcAmp::getRange_Saturation,
         &IVideoProcAmp::put_Saturation,
         &IVideoProcAmp::get_Saturation,
         99},
        {"hue",
         V4L2_CID_HUE,
         {0, -40, 40, 1, 0},
         &IVideoProcAmp::getRange_Hue,
         &IVideoProcAmp::put_Hue,
         &IVideoProcAmp::get_Hue,
         -40},
        {"gamma",
         V4L2_CID_GAMMA,
         {100, 72, 500, 1, 100},
         &IVideoProcAmp::getRange_Gamma,
         &IVideoProcAmp::put_Gamma,
         &IVideoProcAmp::get_Gamma,
         220},
        {"sharpness",
         V4L2_CID_SHARPNESS,
         {2, 0, 7, 1, 2},
         &IVideoProcAmp::getRange_Sharpness,
         &IVideoProcAmp::put_Sharpness,
         &IVideoProcAmp::get_Sharpness,
         6},
        {"backlight",
         V4L2_CID_BACKLIGHT_COMPENSATION,
         {1, 0, 2, 1, 1},
         &IVideoProcAmp::getRange_BacklightCompensation,
         &IVideoProcAmp::put_BacklightCompensation,
         &IVideoProcAmp::get_BacklightCompensation,
         2},
        {"gain",
         V4L2_CID_GAIN,
         {0, 0, 100, 1, 0},
         &IVideoProcAmp::getRange_Gain,
         &IVideoProcAmp::put_Gain,
         &IVideoProcAmp::get_Gain,
         77},
        {"power line",
         V4L2_CID_POWER_LINE_FREQUENCY,
         {1, 0, 2, 1, 1},
         &IVideoProcAmp::getRange_PowerlineFrequency,
         &IVideoProcAmp::put_PowerlineFrequency,
         &IVideoProcAmp::get_PowerlineFrequency,
         2},
        {"white balance",
         V4L2_CID_WHITE_BALANCE_TEMPERATURE,
         {4600, 2800, 6500, 10, 4600},
         &IVideoProcAmp::getRange_WhiteBalance,
         &IVideoProcAmp::put_WhiteBalance,
         &IVideoProcAmp::get_WhiteBalance,
         5000},
    };
    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended calls" : "single-control calls");
        // The first pass leaves its written values in the camera, so both passes begin by putting
        // the controls back.
        for (const Row& r : rows) cam.controls[r.id] = r.control;
        cam.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {1, 0, 1, 1, 1};
        cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1250, 3, 20000, 1, 156};
        cam.controls[V4L2_CID_EXPOSURE_AUTO] = {V4L2_EXPOSURE_APERTURE_PRIORITY, 0, 3, 1, 3};
        cam.controls[V4L2_CID_EXPOSURE_AUTO_PRIORITY] = {0, 0, 1, 1, 0};
        cam.extended = extended;
        // Cleared before Open, so the calls made while the session starts are counted too.
        cam.extendedCalls = cam.plainCalls = 0;
        HSTROVID s = Open();
        auto* amp = static_cast<IVideoProcAmp*>(strovid_get_interface(s, &IID_IVideoProcAmp));
        auto* cc = static_cast<ICameraControl*>(strovid_get_interface(s, &IID_ICameraControl));
        ASSERT_NE(amp, nullptr);
        ASSERT_NE(cc, nullptr);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // White balance is the one row with an automatic partner, so its flags differ from
            // those of the others until the manual put below.
            const bool automatic = r.id == V4L2_CID_WHITE_BALANCE_TEMPERATURE;
            LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, v = 0, f = 0;
            ASSERT_EQ((amp->*r.range)(&mn, &mx, &st, &df, &caps), S_OK);
            EXPECT_EQ(mn, r.control.minimum);
            EXPECT_EQ(mx, r.control.maximum);
            EXPECT_EQ(st, r.control.step);
            EXPECT_EQ(df, r.control.def);
            EXPECT_EQ(caps, automatic ? STROVID_FLAGS_AUTO | STROVID_FLAGS_MANUAL : STROVID_FLAGS_MANUAL);
            ASSERT_EQ((amp->*r.get)(&v, &f), S_OK);
            EXPECT_EQ(v, r.control.value);
            EXPECT_EQ(f, automatic ? STROVID_FLAGS_AUTO : STROVID_FLAGS_MANUAL);
            ASSERT_EQ((amp->*r.put)(r.written, STROVID_FLAGS_MANUAL), S_OK);
            EXPECT_EQ(cam.controls[r.id].value, r.written);
            ASSERT_EQ((amp->*r.get)(&v, &f), S_OK);
            EXPECT_EQ(v, r.written);
            EXPECT_EQ(f, STROVID_FLAGS_MANUAL);
        }
        EXPECT_EQ(cam.controls[V4L2_CID_AUTO_WHITE_BALANCE].value, 0);
        // 0 is below the minimum of 2800, yet the call must succeed: with the automatic flag only
        // the switch matters.
        EXPECT_EQ(amp->put_WhiteBalance(0, STROVID_FLAGS_AUTO), S_OK);
        EXPECT_EQ(cam.controls[V4L2_CID_AUTO_WHITE_BALANCE].value, 1);

        // Exposure in log2 seconds: 1250 x 100 us = 1/8 s = -3, automatic; 2 s at most.
        LONG v = 0, f = 0, mn = 0, mx = 0, st = 0, df = 0;
        ASSERT_EQ(cc->get_Exposure(&v, &f), S_OK);
        EXPECT_EQ(v, -3);
        EXPECT_EQ(f, STROVID_FLAGS_AUTO);
        ASSERT_EQ(cc->getRange_Exposure(&mn, &mx, &st, &df, &f), S_OK);
        EXPECT_EQ(mx, 1);
        EXPECT_EQ(f, STROVID_FLAGS_AUTO | STROVID_FLAGS_MANUAL);
        EXPECT_EQ(cc->put_Exposure(-1, STROVID_FLAGS_MANUAL), S_OK);
        EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE].value, 5000);
        EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_MANUAL);
        // Automatic exposure has to come back as aperture priority, the mode the camera started
        // in. As with white balance, the value is given as 0 and only the flag counts.
        EXPECT_EQ(cc->put_Exposure(0, STROVID_FLAGS_AUTO), S_OK);
        EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_APERTURE_PRIORITY);
        EXPECT_EQ(cc->put_AutoExposurePriority(1), S_OK);
        EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_AUTO_PRIORITY].value, 1);
        ASSERT_EQ(cc->get_AutoExposurePriority(&v), S_OK);
        EXPECT_EQ(v, 1);

        // Each interface is handed out by its own kind only.
        void* other = nullptr;
        EXPECT_EQ(amp->QueryInterface(IID_ICameraControl, &other), E_NOINTERFACE);
        // The newer interface also answers for the older one of the same kind. The query adds a
        // reference, which the next line gives back.
        ASSERT_EQ(amp->QueryInterface(IID_IAMVideoProcAmp, &other), S_OK);
        static_cast<IAMVideoProcAmp*>(other)->Release();
        amp->Release();
        cc->Release();
        strovid_stop(s);
        // Checked after the stop, so the whole life of the session counts. A driver must see one
        // family of calls only, never a mixture.
        if (extended) {
            EXPECT_GT(cam.extendedCalls, 0);
            EXPECT_EQ(cam.plainCalls, 0);
        } else {
            EXPECT_EQ(cam.extendedCalls, 0);
            EXPECT_GT(cam.plainCalls, 0);
        }
    }
}

TEST_F(V4l2Test, FbsAndNxpNumbers)
{
    HSTROVID s = Open();
    long v = 0;
    // Mapped numbers reach their controls.
    EXPECT_EQ(strovid_put_fbs(s, 14, 33), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_GAIN].value, 33);
    EXPECT_EQ(strovid_put_fbs(s, 14 | 0x80000000u, 40), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_GAIN].value, 40);
    EXPECT_EQ(strovid_put_nxp(s, 2, 1), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_HFLIP].value, 1);
    // Number 17 is the exposure in milliseconds: 1250 * 100 us = 125 ms. By the same rule the
    // 20000 units of the maximum read as 2000 further down.
    ASSERT_EQ(strovid_get_nxp(s, 17, &v), S_OK);
    EXPECT_EQ(v, 125); // ms
    EXPECT_EQ(strovid_put_fbs(s, 7, 0), S_OK);
    EXPECT_EQ(cam.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_MANUAL);
    // Stored numbers answer the last put; dragging values are not stored; unknown ones fail.
    EXPECT_EQ(strovid_put_fbs(s, 68, 5), S_OK);
    EXPECT_EQ(strovid_put_fbs(s, 68 | 0x80000000u, 9), S_OK);
    ASSERT_EQ(strovid_get_fbs(s, 68, &v), S_OK);
    EXPECT_EQ(v, 5);
    // Nothing has been put under 73, nor under 20 yet, so both reads fail. Number 20 answers as
    // soon as a value has been stored.
    EXPECT_LT(strovid_get_fbs(s, 73, &v), 0);
    EXPECT_LT(strovid_get_nxp(s, 20, &v), 0);
    EXPECT_EQ(strovid_put_nxp(s, 20, 2), S_OK);
    ASSERT_EQ(strovid_get_nxp(s, 20, &v), S_OK);
    EXPECT_EQ(v, 2);
    long mn, mx, st, df;
    ASSERT_EQ(strovid_range_nxp(s, 17, &mn, &mx, &st, &df), S_OK);
    EXPECT_EQ(mx, 2000);
    strovid_stop(s);
}

// Sends the same picture under different settings and reads back the corner pixel. Flip 1 mirrors
// left to right and brings R 140 from x = 7; flip 2 turns the picture upside down and brings G 120
// from y = 3. Negative gives 255 - 7 = 248 for blue.
TEST_F(V4l2Test, FlipGreyAndNegativePixels)
{
    HSTROVID s = Open(5, 0);
    ASSERT_EQ(cam.fourcc, static_cast<std::uint32_t>(V4L2_PIX_FMT_RGB24));
    const auto data = Rgb24(8, 4);
    const POINT at[] = {{0, 0}, {7, 3}};
    unsigned px[6];
    struct Case {
        int flip;
        bool grey, negative;
        unsigned b0, g0, r0; // expected at (0, 0)
    } cases[] = {
        {0, false, false, 7, 0, 0},     {1, false, false, 7, 0, 140},    {2, false, false, 7, 120, 0},
        {3, false, false, 7, 120, 140}, {0, false, true, 248, 255, 255}, {1, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The settings act while a frame is converted, so they are made before the frame is sent.
        strovid_put_flip(s, c.flip, 3);
        strovid_put_chrome(s, c.grey ? 1 : 0);
        strovid_put_negative(s, c.negative ? 1 : 0);
        ASSERT_TRUE(Frame(s, data));
        ASSERT_EQ(strovid_get_pixel(s, at, 2, px, nullptr), 6);
        if (c.grey) {
            EXPECT_EQ(px[0], px[1]);
            EXPECT_EQ(px[1], px[2]);
            // The weights 29, 150 and 77 add up to 256. The flipped corner gives (203 + 0 + 10780)
            // / 256, about 42.9, and rounding either way is accepted.
            EXPECT_NEAR(px[0], (7 * 29 + 0 * 150 + 140 * 77) / 256.0, 1.0);
        } else {
            EXPECT_EQ(px[0], c.b0) << c.flip << c.negative;
            EXPECT_EQ(px[1], c.g0) << c.flip << c.negative;
            EXPECT_EQ(px[2], c.r0) << c.flip << c.negative;
        }
    }
    // These are the settings of the last case, still in force.
    EXPECT_EQ(strovid_get_flip(s), 1);
    EXPECT_EQ(strovid_get_chrome(s), 1);
    strovid_stop(s);
}

TEST_F(V4l2Test, BusyStartFailsAndAVanishedDeviceEndsTheSession)
{
    // The buffer request fails as if the device were in use. The start must report an error other
    // than not found and leave the session idle.
    cam.reqbufsError = EBUSY;
    HRESULT hr;
    HSTROVID busy = Open(0, 0, &hr);
    EXPECT_LT(hr, 0);
    EXPECT_NE(hr, STROVID_E_NOT_FOUND);
    EXPECT_EQ(strovid_get_state(busy), STROVID_STATE_IDLE);
    strovid_stop(busy);
    cam.reqbufsError = 0;

    HSTROVID s = Open(5, 0, &hr);
    ASSERT_EQ(hr, S_OK);
    const auto ser = Temp("gone.ser");
    ASSERT_EQ(strovid_start_capture_astro(s, ser.wstring().c_str(), 0, 0), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(s, Rgb24(8, 4)));
    // All three frames have to be counted before the camera goes, or the file size checked below
    // would depend on timing.
    ASSERT_TRUE(Until([&] { return strovid_dwframecount(s) == 3; }));
    cam.Unplug();
    ASSERT_TRUE(Until([&] { return view->Has(kCameraEvent, STROVID_EVENT_DEVICE_GONE); }));
    // The view leaves the event to Strovid.
    EXPECT_EQ(strovid_notify(s), STROVID_EVENT_DEVICE_GONE);
    EXPECT_EQ(strovid_get_state(s), STROVID_STATE_ENDED);
    EXPECT_EQ(strovid_fcapturing(s), 0);
    ASSERT_TRUE(
        Until([&] { return main->Count(kDevicesChanged) == 1 && frame->Has(kCaptureState, STROVID_CAPTURE_ENDED); }));
    // A SER file is a 178-byte header, the frames, and an 8-byte time stamp for each frame: 178 +
    // 3 * 96 + 3 * 8 = 490. The full size shows that the recording was finished properly although
    // the device had vanished. Opening at the end makes tellg give the size.
    std::ifstream f(ser, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<std::size_t>(f.tellg()), 178u + 3 * 8 * 4 * 3 + 3 * 8);
    strovid_stop(s);

    // The camera is back, so the open error alone decides the result. ENOENT maps to not found,
    // unlike the busy case above.
    cam.gone = false;
    cam.openError = ENOENT;
    Open(0, 0, &hr);
    EXPECT_EQ(hr, STROVID_E_NOT_FOUND);
}

TEST_F(V4l2Test, FormatsAndControlsDialogs)
{
    HSTROVID s = Open(2, 2);
    ASSERT_EQ(strovid_fdialog(s), 1);
    strovid::test::AnsweredDialogs dialogs;
    // The answer is set before strovid_dialog runs. It acts as the user inside the dialog, and its
    // return value is the button that closes it.
    dialogs.Answer([](wxDialog& dlg) {
        auto* list = static_cast<wxChoice*>(GetDlgItem(&dlg, STROVID_IDC_FORMATS));
        EXPECT_EQ(list->GetStringSelection(), "YUYV 8 x 4");
        EXPECT_TRUE(list->SetStringSelection("YUYV 16 x 8"));
        return static_cast<int>(wxID_OK);
    });
    // OK answers 1 and applies the chosen size to the running stream; Cancel, further down,
    // answers 0.
    EXPECT_EQ(strovid_dialog(s, 1), 1);
    EXPECT_EQ(cam.width, 16);
    // Controls apply while the slider moves; Cancel puts the old value back.
    dialogs.Answer([this](wxDialog& dlg) {
        auto* slider = static_cast<wxSlider*>(GetDlgItem(&dlg, STROVID_IDC_CONTROL0));
        EXPECT_NE(slider, nullptr);
        // A failed EXPECT does not end the function, so this closes the dialog before a null
        // slider is used.
        if (!slider) return static_cast<int>(wxID_CANCEL);
        EXPECT_EQ(slider->GetMin(), -64);
        // SetValue sends no event in wxWidgets, so the slider event that a user's drag would cause
        // is built and sent by hand.
        slider->SetValue(30);
        wxCommandEvent ev(wxEVT_SLIDER, slider->GetId());
        ev.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(ev);
        EXPECT_EQ(cam.controls[V4L2_CID_BRIGHTNESS].value, 30);
        return static_cast<int>(wxID_CANCEL);
    });
    EXPECT_EQ(strovid_dialog(s, 0), 0);
    // 10 is the value from SetUp, so Cancel has undone the 30 that was already in the camera.
    EXPECT_EQ(cam.controls[V4L2_CID_BRIGHTNESS].value, 10);
    // The checks above sit inside the answers and would be skipped silently if a dialog never ran.
    EXPECT_EQ(dialogs.runs, 2);
    strovid_stop(s);
}

int ThreadCount()
{
    // Linux keeps one entry in this directory for each thread of the process, so the number of
    // entries is the number of threads.
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

TEST_F(V4l2Test, StopLeavesNoThreadRunning)
{
    // A first round lets OpenCV start its worker pool, which lives with the process.
    HSTROVID warm = Open(5, 0);
    ASSERT_TRUE(Frame(warm, Rgb24(8, 4)));
    strovid_stop(warm);
    const int before = ThreadCount();
    HSTROVID s = Open(5, 0);
    EXPECT_EQ(ThreadCount(), before + 1); // the stream's reader
    ASSERT_TRUE(Frame(s, Rgb24(8, 4)));
    ASSERT_EQ(strovid_start_capture_astro(s, Temp("t.ser").wstring().c_str(), 0, 0), 0);
    EXPECT_EQ(ThreadCount(), before + 2); // and the recording's writer
    strovid_stop(s);
    // Read without waiting: strovid_stop has to end both the reader and the writer before it
    // returns.
    EXPECT_EQ(ThreadCount(), before);
}

TEST(V4l2RealDevice, StartsWhenOneExists)
{
    // Without the fixture the real lister is in use, so the result depends on the machine.
    if (!std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "no /dev/video0 here";
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    bool any = false;
    for (StrovidDeviceInfo* p = list; p && p->id; ++p) any = any || p->kind == 3;
    strovid_free_dsvi(list);
    EXPECT_TRUE(any);
}

// The kernel's test driver, where this machine has it loaded: the newer video processing
// interface reads and writes the driver's own controls.
TEST(V4l2RealDevice, TheVividDriverAnswersTheNewerInterface)
{
    std::string node;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = e.path().filename().string();
        // Only names that begin with "video" are tried, and nodes that cannot be opened are passed
        // over.
        if (name.rfind("video", 0) != 0) continue;
        const int fd = ::open(e.path().c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) continue;
        v4l2_capability cap{};
        // The driver creates several kinds of nodes. device_caps describes the opened node alone,
        // so this picks one that really captures video.
        const bool vivid = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                           std::string(reinterpret_cast<const char*>(cap.driver)) == "vivid" &&
                           (cap.device_caps & V4L2_CAP_VIDEO_CAPTURE);
        ::close(fd);
        if (vivid) {
            node = e.path().string();
            break;
        }
    }
    if (node.empty()) GTEST_SKIP() << "the vivid test driver is not loaded here (modprobe vivid)";
    // One window serves as frame, view and main window. It lives on the heap because wxWidgets
    // deletes it after Destroy.
    MessageWindow* window = new MessageWindow();
    strovid_init(nullptr, L"TestMaker", L"TestProduct", L"1.0", L"", L"Zarvix", L"", kCameraEvent, kLiveLayout,
                 kCaptureState, kCorrectionProgress, kNewFrame, 0, 0, window->Hwnd(), kDevicesChanged, 0, 0, 0);
    std::wstring id;
    StrovidDeviceInfo* list = strovid_enum_device(nullptr);
    for (StrovidDeviceInfo* p = list; p && p->id; ++p) {
        const std::wstring candidate = p->id;
        // The id ends with the node's path. The path's leading slash takes part in the comparison,
        // so /dev/video2 does not match an id ending in /dev/video12.
        if (p->kind == 3 && candidate.size() >= node.size() &&
            candidate.compare(candidate.size() - node.size(), node.size(), std::wstring(node.begin(), node.end())) == 0)
            id = candidate;
    }
    strovid_free_dsvi(list);
    ASSERT_FALSE(id.empty()) << node << " is not listed";
    DeviceRequest r{id.data(), id.data(), STROVID_KIND_DEVICE};
    HSTROVID s = strovid_device(window->Hwnd(), window->Hwnd(), &r);
    ASSERT_EQ(strovid_start(s, window->Hwnd(), kCaptureRequest, 0, 0, 0), S_OK);
    auto* amp = static_cast<IVideoProcAmp*>(strovid_get_interface(s, &IID_IVideoProcAmp));
    ASSERT_NE(amp, nullptr);
    LONG mn = 0, mx = 0, st = 0, df = 0, caps = 0, v = 0, f = 0;
    ASSERT_EQ(amp->getRange_Brightness(&mn, &mx, &st, &df, &caps), S_OK);
    // A second descriptor reads the control directly from the driver, so Strovid's answers are
    // checked against the kernel and not against themselves.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    v4l2_queryctrl q{};
    q.id = V4L2_CID_BRIGHTNESS;
    ASSERT_EQ(::ioctl(fd, VIDIOC_QUERYCTRL, &q), 0);
    EXPECT_EQ(mn, q.minimum);
    EXPECT_EQ(mx, q.maximum);
    // A third of the way up the range stays within the limits whatever they are: 0 to 255 gives
    // 85.
    const LONG target = mn + (mx - mn) / 3;
    ASSERT_EQ(amp->put_Brightness(target, STROVID_FLAGS_MANUAL), S_OK);
    v4l2_control c{V4L2_CID_BRIGHTNESS, 0};
    ASSERT_EQ(::ioctl(fd, VIDIOC_G_CTRL, &c), 0);
    EXPECT_EQ(c.value, target);
    ASSERT_EQ(amp->get_Brightness(&v, &f), S_OK);
    EXPECT_EQ(v, target);
    // The driver keeps its controls after the process ends, so the default is put back for the
    // next user.
    c.value = df;
    ::ioctl(fd, VIDIOC_S_CTRL, &c);
    ::close(fd);
    amp->Release();
    strovid_stop(s);
    strovid_fini();
    window->Destroy();
    wxTheApp->ProcessIdle();
}
} // namespace

namespace {

// Converts random pictures both ways, with OpenCV as the reference. The single frame of the pool
// is used for both and simply overwritten, and the default Processing must leave the picture
// unaltered for the results to agree.
TEST(V4l2Conversion, YuyvAndRgbInOnePassMatchOpenCv)
{
    const int w = 64, h = 16;
    cv::Mat yuyv(h, w, CV_8UC2);
    // The upper bound is exclusive, so all byte values from 0 to 255 can occur.
    cv::randu(yuyv, 0, 256);
    cv::Mat expected;
    cv::cvtColor(yuyv, expected, cv::COLOR_YUV2BGR_YUYV);
    strovid::FramePool pool(1);
    strovid::FrameRef f = pool.Acquire(w, h, 24);
    strovid::StorePictureYuyv(yuyv.data, w, h, yuyv.step, *f, strovid::Processing{});
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) worst = std::max(worst, std::abs(f->TopRow(y)[x] - expected.ptr(y)[x]));
    // YUYV conversion rounds, so a difference of one level in a channel is accepted.
    EXPECT_LE(worst, 1);

    cv::Mat rgb(h, w, CV_8UC3);
    cv::randu(rgb, 0, 256);
    cv::cvtColor(rgb, expected, cv::COLOR_RGB2BGR);
    strovid::StorePictureRgb(rgb.data, w, h, rgb.step, *f, strovid::Processing{});
    // RGB to BGR only reorders bytes, so here each row has to match exactly. Going through TopRow
    // keeps the comparison independent of how the frame stores its rows.
    for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(f->TopRow(y), expected.ptr(y), w * 3), 0);
}

} // namespace
