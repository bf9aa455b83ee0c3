// The dark-field group on the simulated camera: a one-push through the built camera library,
// its progress told by the camera's events, and the file round trip. On a UVC device the
// capture layer takes the dark field and tells its progress to the camera window.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "LiveRoadFixture.h"
#include "ScriptedDeviceRoad.h"
#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "camerapane/CameraCorrectionDlg.h"
#include "camerapane/CameraPane.h"
#include "camerapane/tests/CorrectionFileDouble.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

TEST_F(LiveRoad, DarkFieldOnePushReportsProgressAndExportsAndImports)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    CCameraDfcDlg* dfc = main->CameraPane()->Groups().DfcGroup();
    ASSERT_TRUE(dfc && dfc->Initialised());
    auto* enable = static_cast<wxCheckBox*>(dfc->FindWindow(IDC_DFC_ENABLE));
    EXPECT_FALSE(enable->IsEnabled());

    SetDlgItemText(dfc, IDC_CORR_QUANTITY, "4");
    dfc->OnCapture();
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"CameraDfc", L"Num", 0), 4u);
    // The one-push runs in the camera library on the live stream. The library raises no
    // dark-field event while or after it accumulates, so the group reads the state as the
    // view's event handler would.
    int state = 0;
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return cam->get_Option(29, &state) >= 0 && (state & 0xFF) == 2 && (state >> 16 & 0xFF) == 0; }, 10000))
        << std::hex << state;
    main->CameraPane()->RefreshCorrection(10);
    EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_PROGRESS), "");
    EXPECT_TRUE(enable->IsEnabled());
    EXPECT_FALSE(enable->GetValue());
    EXPECT_TRUE(dfc->FindWindow(IDC_CORR_EXPORT)->IsEnabled());
    enable->SetValue(true);
    dfc->OnEnable();
    ASSERT_GE(cam->get_Option(29, &state), 0);
    EXPECT_EQ(state & 0xFF, 1);

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("dfcroad" + std::to_string(getpid()) + ".dfc");
    ChosenCorrectionFile chosen(path.wstring());
    auto oldBox = ui::SetMessageBoxHandler([](const ui::MessageBoxRequest& r) {
        ADD_FAILURE() << r.text;
        return IDOK;
    });
    dfc->OnExport();
    EXPECT_TRUE(std::filesystem::exists(path));
    dfc->OnImport();
    // A file of another size is refused with the mismatch message and the data stay.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    std::vector<wxString> boxes;
    ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    dfc->OnImport();
    ui::SetMessageBoxHandler(oldBox);
    EXPECT_EQ(chosen.saves, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_GE(cam->get_Option(29, &state), 0);
    EXPECT_EQ(state & 0xFF, 1);
    std::filesystem::remove(path);
}

TEST_F(LiveRoad, DarkFieldOfAUvcDeviceIsTakenByTheCaptureLayerWithItsProgress)
{
    strovid_test::ScriptedCamera cam;
    cam.nodes["/dev/video0"] = {"usb-0000:00:14.0-1", "Cam A", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING};
    cam.formats = {{V4L2_PIX_FMT_RGB24, {{16, 8}}}};
    strovid_test::ScopedScriptedV4l2 scripted(cam, {{"/dev/video0", true, 0x046d, 0x0825}});
    ASSERT_TRUE(OpenScriptedDevice(main, cam, [this] { return CameraFrame(); }));
    CScopeFrame* frame = CameraFrame();
    HSTROVID session = frame->SessionHandle();
    CCameraPane* pane = main->CameraPane();
    const std::vector<CCameraBaseDlg*> shown = pane->ShownGroups();
    CCameraDfcDlg* dfc = pane->Groups().DfcGroup();
    ASSERT_NE(std::find(shown.begin(), shown.end(), dfc), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), pane->Groups().FfcGroup()), shown.end()) << "no flat field on UVC";
    auto* enable = static_cast<wxCheckBox*>(dfc->FindWindow(IDC_DFC_ENABLE));
    EXPECT_FALSE(enable->IsEnabled());
    EXPECT_FALSE(dfc->FindWindow(IDC_CORR_EXPORT)->IsEnabled());
    EXPECT_TRUE(dfc->FindWindow(IDC_DFC_CAPTURE)->IsEnabled());
    // Frames still on their way from the start are taken before the capture begins.
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] {
            std::lock_guard<std::mutex> g(cam.lock);
            return cam.filled.empty();
        },
        5000));
    wxTheApp->ProcessPendingEvents();

    std::vector<std::pair<unsigned, unsigned>> progress;
    frame->Bind(
        ui::wxEVT_WMU,
        [&progress](ui::MessageEvent& e) {
            progress.emplace_back(static_cast<unsigned>(e.GetWParam()), static_cast<unsigned>(e.GetLParam()));
            e.Skip();
        },
        WMU_CORRECTION_PROGRESS);
    SetDlgItemText(dfc, IDC_CORR_QUANTITY, "3");
    dfc->OnCapture();
    EXPECT_EQ(run->app->Profile().GetProfileInt(L"CameraDfc", L"Num", 0), 3u);
    // Three frames of 0x30, 0x40 and 0x50: "k / 3" after each, then the end enables the
    // switch and Export.
    const std::uint8_t levels[] = {0x30, 0x40, 0x50};
    for (unsigned k = 1; k <= 3; ++k) {
        const std::vector<std::uint8_t> picture(16 * 8 * 3, levels[k - 1]);
        ASSERT_TRUE(ui::test::PumpUntil([&] { return cam.Produce(picture); }, 5000)) << k;
        const std::size_t want = k < 3 ? k : 4;
        ASSERT_TRUE(ui::test::PumpUntil([&] { return progress.size() >= want; }, 10000)) << k;
        if (k < 3) {
            EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_PROGRESS), wxString::Format("%u / 3", k));
        }
    }
    EXPECT_EQ(progress, (std::vector<std::pair<unsigned, unsigned>>{{1, 3}, {2, 3}, {3, 3}, {3, 0}}));
    EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_PROGRESS), "");
    EXPECT_TRUE(enable->IsEnabled());
    EXPECT_TRUE(dfc->FindWindow(IDC_CORR_EXPORT)->IsEnabled());
    EXPECT_EQ(strovid_has_dfc(session), 1);
    enable->SetValue(true);
    dfc->OnEnable();
    EXPECT_EQ(strovid_is_dfc(session), 1);

    // Export is a 24-bit bitmap of the mean of the three frames.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("dfcuvc" + std::to_string(getpid()) + ".bmp");
    ChosenCorrectionFile chosen(path.wstring());
    std::vector<wxString> boxes;
    auto oldBox = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    dfc->OnExport();
    EXPECT_EQ(chosen.filters, std::vector<std::wstring>{L"Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*"});
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size(), 54u + 16 * 8 * 3);
    EXPECT_EQ(std::count(bytes.begin() + 54, bytes.end(), 0x40), 16 * 8 * 3);
    dfc->OnImport();
    EXPECT_TRUE(boxes.empty());
    // A bitmap of another size is refused with the mismatch message; the dark field stays on.
    bytes[18] = 8; // width 8
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    dfc->OnImport();
    ui::SetMessageBoxHandler(oldBox);
    EXPECT_EQ(chosen.saves, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(boxes, std::vector<wxString>{wxString(lingrel_string("ids_dfcimportmis"))});
    EXPECT_EQ(strovid_has_dfc(session), 1);
    EXPECT_EQ(strovid_is_dfc(session), 1);
    EXPECT_TRUE(enable->IsEnabled());
    std::filesystem::remove(path);
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
