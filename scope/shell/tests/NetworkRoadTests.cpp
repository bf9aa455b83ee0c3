// Network cameras on the live road: start-up binds the network-camera library by file name,
// the capture layer opens the same file, and the camera window reads the camera's record and
// takes its stills through it. Once with the built library and a camera served on 127.0.0.1,
// once with the library's scriptable double, which answers stills in every form.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "lingrel/Lingrel.h"
#include "quennet/Quennet.h"
#include "quennet/testing/ConfiguredCameras.h"
#include "quennet/testing/LoopbackServer.h"
#include "quennet/testing/QuennetFake.h"
#include "res/CommandIds.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveSeries.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/OpenCvFiles.h"

using namespace shelltest;

namespace {

std::string NetworkLibraryFile;
void* const NoModule = reinterpret_cast<void*>(0x1000);

// The live road with a network-camera library in place of start-up's doubles for it.
class NetworkRoad : public LiveRoad {
protected:
    virtual const char* LibraryFile() const = 0;
    void BeforeStart() override
    {
        NetworkLibraryFile = LibraryFile();
        LibraryLoaderCalls& c = Outer().loader.on;
        c.loadLibrary = [](const std::wstring& file) -> void* {
            return wxString(file).ToStdString() == NetworkLibraryFile
                       ? dlopen(NetworkLibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL)
                       : NoModule;
        };
        c.findSymbol = [](void* module, const char* name) {
            return module == NoModule ? nullptr : dlsym(module, name);
        };
        run->app->Installation().NetworkLibrary = wxString(NetworkLibraryFile).ToStdWstring();
        run->app->Installation().NetworkCameras = true;
    }
    void TearDown() override
    {
        LiveRoad::TearDown();
        ViewHosts = ViewHostScripts{};
        quennet_test::ClearCameras();
        AstronomyMode = false;
    }
    // Opens the listed network camera; `frames` makes the source deliver.
    CScopeFrame* OpenNetworkCamera(const std::function<void()>& frames = {})
    {
        const int command = CameraCommand(SessionKindNetwork);
        EXPECT_GE(command, cmd::DeviceFirst);
        if (command < cmd::DeviceFirst) return nullptr;
        main->OnDeviceCommand(command);
        EXPECT_TRUE(ui::test::PumpUntil([&] { return CameraFrame() && CameraFrame()->SessionHandle(); }, 10000));
        if (frames) frames();
        EXPECT_TRUE(ui::test::PumpUntil(
            [&] { return CameraFrame() && CameraFrame()->View()->LiveFramesSeen() >= 1 && LiveFrameWidth() > 0; },
            10000))
            << "frames " << (CameraFrame() ? CameraFrame()->View()->LiveFramesSeen() : -1) << " width "
            << LiveFrameWidth() << " video " << LiveGeometry.videoWidth << " zoom " << LiveGeometry.zoomNumerator << "/"
            << LiveGeometry.zoomDenominator;
        return CameraFrame();
    }
    // The capture command as the menu gives it; true when its still request ended.
    bool CaptureAndWait(CScopeFrame* frame)
    {
        wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
        capture.SetEventObject(frame);
        frame->ProcessWindowEvent(capture);
        return ui::test::PumpUntil([&] { return !frame->StillPending() && !(main->CameraState() & 4u); }, 10000);
    }
    // The newest still window opened since `before`, or null.
    static CScopeView* NewStill(std::size_t before)
    {
        const auto& views = OpenStillViews();
        return views.size() > before ? views.back() : nullptr;
    }
};

// The built library, its camera configured with a stream and a snapshot address on a server
// of the test's own.
class BuiltNetworkRoad : public NetworkRoad {
protected:
    const char* LibraryFile() const override { return QUENNET_LIBRARY_FILE; }
    void BeforeStart() override
    {
        server = std::make_unique<quennet_test::LoopbackServer>(
            [this](const std::string& path, const quennet_test::LoopbackServer::Connection& c) { Serve(path, c); }, 16,
            120);
        ASSERT_TRUE(quennet_test::WriteCamera("bench", "Bench camera", server->Url("/live").c_str(),
                                              server->Url("/snap.jpg").c_str()));
        NetworkRoad::BeforeStart();
    }
    void TearDown() override
    {
        NetworkRoad::TearDown();
        server.reset();
    }
    static std::string Picture(int width, int height)
    {
        std::vector<std::uint8_t> jpeg;
        if (const win::OpenCvFiles* files = win::OpenCvFilesModule())
            files->encode(".jpg", cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 140, 250)), jpeg, {});
        return std::string(jpeg.begin(), jpeg.end());
    }
    // A stream of frames; snapshots fail until the test lets them answer.
    void Serve(const std::string& path, const quennet_test::LoopbackServer::Connection& c)
    {
        if (path == "/live") {
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n");
            // About 30 frames a second while the client stays, as a camera sends them.
            static const std::string part = quennet_test::JpegPart(Picture(64, 32));
            for (int i = 0; i < 6000 && !c.ending->load(); ++i) {
                if (!c.Send(part)) return;
                pollfd p{c.fd, POLLIN, 0};
                char buffer[256];
                if (::poll(&p, 1, 30) > 0 && ::recv(c.fd, buffer, sizeof buffer, 0) <= 0) return;
            }
        } else if (path == "/snap.jpg") {
            ++snapshots;
            if (!snapshotWorks) {
                c.Send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
                return;
            }
            const std::string jpeg = Picture(200, 120);
            c.Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                   "\r\n\r\n" + jpeg);
        }
    }

    std::unique_ptr<quennet_test::LoopbackServer> server;
    std::atomic<int> snapshots{0};
    std::atomic<bool> snapshotWorks{false};
};

TEST_F(BuiltNetworkRoad, AFailedSnapshotEndsTheStillRequestAndTheNextCaptureIsTaken)
{
    CScopeFrame* frame = OpenNetworkCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->SessionKind(), SessionKindNetwork);
    // The record read through start-up's binding: a snapshot address means still support.
    EXPECT_EQ(frame->Session().stillCapture, 1);
    const auto* info = reinterpret_cast<const NetCameraInfo*>(frame->Session().networkRecord);
    EXPECT_STREQ(info->model, "Bench camera");
    const std::size_t before = OpenStillViews().size();

    // The server refuses the snapshot: the library answers with its failure form, the
    // request ends and nothing opens.
    int asked = snapshots.load();
    ASSERT_TRUE(CaptureAndWait(frame));
    EXPECT_EQ(snapshots.load(), asked + 1);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(OpenStillViews().size(), before);

    // The next capture is taken and opens the still in a window of its own.
    snapshotWorks = true;
    asked = snapshots.load();
    ASSERT_TRUE(CaptureAndWait(frame));
    EXPECT_EQ(snapshots.load(), asked + 1);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return NewStill(before) != nullptr; }, 5000));
    ConstPackedDib still = NewStill(before)->Document().Image();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->biWidth, 200);
    EXPECT_EQ(still->biHeight, 120);
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(still + 1);
    EXPECT_NEAR(pixel[0], 30, 16);
    EXPECT_NEAR(pixel[1], 140, 16);
    EXPECT_NEAR(pixel[2], 250, 16);
    CloseStillsSince(before);
}

// The double, started in astronomy mode so that the capture record also names the target
// and the image type.
class FakeNetworkRoad : public NetworkRoad {
protected:
    const char* LibraryFile() const override { return QUENNET_FAKE_LIBRARY_FILE; }
    bool Astronomy() const override { return true; }
    void BeforeStart() override
    {
        void* module = dlopen(QUENNET_FAKE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr);
        fake = reinterpret_cast<quennet_fake::Controller* (*)()>(dlsym(module, "QuennetFake_Controller"))();
        fake->Reset();
        NetCameraInfo info{};
        // A model text that fills its whole field, and the bytes after it not zero.
        std::memset(info.model, 'M', sizeof info.model);
        info.reserved1[0] = 'X';
        std::strcpy(info.serialNumber, "SN-0042");
        info.flags = QUENNET_CAP_STILL | QUENNET_CAP_FOCUS;
        for (auto& p : info.params) p.notHandled = 1;
        info.params[QUENNET_PARA_EXPOTIME] = {0, 100, 1000000, 25000};
        info.params[QUENNET_PARA_AGAIN] = {0, 100, 1000, 150};
        info.params[QUENNET_PARA_FOCUS_ZONE] = {0, 0, 63, 5};
        fake->SetInfo(info);
        fake->SetFrameSize(64, 32);
        NetworkRoad::BeforeStart();
    }
    CScopeFrame* Open()
    {
        return OpenNetworkCamera([this] { fake->PushFrames(6, false); });
    }

    quennet_fake::Controller* fake = nullptr;
};

TEST_F(FakeNetworkRoad, TheCaptureRecordComesFromTheCamerasRecordAndParameters)
{
    CScopeFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    // An autofocus camera's focus zone is read once and kept by the view.
    EXPECT_EQ(frame->View()->LiveMarks().NetworkZone(), 5);
    const auto log = fake->Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "get 27"), log.end());

    run->app->Settings().Target = L"M 31";
    main->Toolbar().ImageTypeCombo()->SetSelection(2);
    ViewHosts.IsMetadataEnabled = [](const char*) { return true; };
    CaptureInfo all{};
    PackedDib image = frame->GrabFrame(false, 0, &all, false);
    ASSERT_NE(image, nullptr);
    std::free(image);
    // The model ends at the record's field and is cut to the capture record's.
    EXPECT_EQ(std::string(all.model), std::string(sizeof all.model - 1, 'M'));
    EXPECT_STREQ(all.sn, "SN-0042");
    EXPECT_EQ(all.exposureNumerator, 25000);
    EXPECT_EQ(all.exposureDenominator, 1000000);
    EXPECT_EQ(all.gain, 150);
    EXPECT_STREQ(all.object, "M 31");
    EXPECT_EQ(wxString::FromUTF8(all.imagetype), main->Toolbar().ImageTypeCombo()->GetString(2));

    // Keys switched off stay empty; a parameter the camera cannot read leaves its field.
    ViewHosts.IsMetadataEnabled = [](const char* key) { return std::strcmp(key, "model") != 0; };
    fake->FailGet(QUENNET_PARA_AGAIN, true);
    CaptureInfo some{};
    image = frame->GrabFrame(false, 0, &some, false);
    ASSERT_NE(image, nullptr);
    std::free(image);
    EXPECT_EQ(some.model[0], 0);
    EXPECT_STREQ(some.sn, "SN-0042");
    EXPECT_EQ(some.exposureNumerator, 25000);
    EXPECT_EQ(some.gain, 0);
}

TEST_F(FakeNetworkRoad, EveryStillAnswerEndsTheRequestAndOnlyAPlainOrJpegPictureOpens)
{
    CScopeFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Session().stillCapture, 1);
    const std::size_t before = OpenStillViews().size();
    // Through the capture command and the double's answers.
    struct Case {
        quennet_fake::StillForm form;
        bool opens;
    } cases[] = {{quennet_fake::StillForm::Failed, false},
                 {quennet_fake::StillForm::Malformed, false},
                 {quennet_fake::StillForm::Dib, true},
                 {quennet_fake::StillForm::Jpeg, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        fake->SetStill(c.form, 16, 8);
        ASSERT_TRUE(CaptureAndWait(frame));
        wxTheApp->ProcessPendingEvents();
        CScopeView* still = NewStill(before);
        ASSERT_EQ(still != nullptr, c.opens);
        if (!still) continue;
        ConstPackedDib image = still->Document().Image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->biWidth, 16);
        EXPECT_EQ(image->biHeight, 8);
        const auto* bits = reinterpret_cast<const std::uint8_t*>(image + 1);
        if (c.form == quennet_fake::StillForm::Dib) {
            // The double's rows as they came: byte n holds n x 7.
            for (std::size_t n = 0; n < 48 * 8; ++n) ASSERT_EQ(bits[n], static_cast<std::uint8_t>(n * 7)) << n;
        } else {
            EXPECT_NEAR(bits[0], 10, 16);
            EXPECT_NEAR(bits[1], 120, 16);
            EXPECT_NEAR(bits[2], 240, 16);
        }
        CloseStillsSince(before);
    }

    // Answers the double does not give, straight into the callback: a stated size of 0, a
    // header of another size, one too large for any picture, and 8-bit rows, which get a
    // grey colour table.
    std::vector<std::uint8_t> data(4 * 8, 0x41);
    struct Direct {
        const char* name;
        std::uint32_t size, headerSize;
        int width, height, bits;
        bool opens;
    } direct[] = {{"size 0", 0, 40, 4, 8, 8, false},
                  {"short header", 32, 20, 4, 8, 8, false},
                  {"huge", 32, 40, 1 << 15, 1 << 15, 8, false},
                  {"rows past the data", 32, 40, 1, 8, 48, false},
                  {"grey", 32, 40, 4, 8, 8, true}};
    for (const Direct& d : direct) {
        SCOPED_TRACE(d.name);
        QuennetBitmapInfoHeader header{};
        header.biSize = d.headerSize;
        header.biWidth = d.width;
        header.biHeight = d.height;
        header.biPlanes = 1;
        header.biBitCount = static_cast<std::uint16_t>(d.bits);
        main->SetCameraStateFlag(true, 4);
        NetStillCallback(main, data.data(), d.size, &header, 0);
        ASSERT_TRUE(ui::test::PumpUntil([&] { return !(main->CameraState() & 4u); }, 5000));
        wxTheApp->ProcessPendingEvents();
        CScopeView* still = NewStill(before);
        ASSERT_EQ(still != nullptr, d.opens);
        if (!still) continue;
        ConstPackedDib image = still->Document().Image();
        ASSERT_EQ(image->biBitCount, 8);
        ASSERT_EQ(image->biClrUsed, 256u);
        const auto* table = reinterpret_cast<const RGBQUAD*>(image + 1);
        EXPECT_EQ(table[0x41].rgbRed, 0x41);
        EXPECT_EQ(table[0x41].rgbBlue, 0x41);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(table + 256)[0], 0x41);
        CloseStillsSince(before);
    }
}

TEST_F(FakeNetworkRoad, AFocusingCameraShowsItsStateOverThePicture)
{
    CScopeFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    RecordingSideBar bar;
    ScopedSideBar installed(TheCameraSideBar, &bar);
    const wxSize size = view->GetClientSize();
    auto redPixels = [&] {
        wxBitmap bitmap(size.x, size.y, 24);
        wxMemoryDC dc(bitmap);
        view->PaintTo(dc);
        dc.SelectObject(wxNullBitmap);
        const wxImage image = bitmap.ConvertToImage();
        int red = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                red += image.GetRed(x, y) >= 128 && image.GetGreen(x, y) < 64 && image.GetBlue(x, y) < 64;
        return red;
    };
    // Status 0 and 6 are no focus state: no text and no buffered paint for it.
    for (int status : {0, 6}) {
        bar.focusStatus = status;
        EXPECT_EQ(view->LiveMarks().AutofocusStatus(), 0) << status;
        EXPECT_EQ(redPixels(), 0) << status;
    }
    for (int status = 1; status <= 5; ++status) {
        bar.focusStatus = status;
        EXPECT_EQ(view->LiveMarks().AutofocusStatus(), status);
        EXPECT_TRUE(view->NeedsBufferedPaint());
        EXPECT_GT(redPixels(), 0) << status;
    }
}

} // namespace
