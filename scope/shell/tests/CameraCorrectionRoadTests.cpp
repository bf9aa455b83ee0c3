// The dark-field group on the simulated camera: a one-push through the built camera library,
// its progress told by the camera's events, and the file round trip.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>

#include <filesystem>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "camera/CameraCorrectionDlg.h"
#include "camera/CameraPane.h"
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
    CCameraDfcDlg* dfc = main->CameraPane()->DfcGroup();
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
    CCameraCorrectionDlg::SetFileChooser([&](bool, const std::wstring&) { return path.wstring(); });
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
    CCameraCorrectionDlg::SetFileChooser({});
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_GE(cam->get_Option(29, &state), 0);
    EXPECT_EQ(state & 0xFF, 1);
    std::filesystem::remove(path);
}
