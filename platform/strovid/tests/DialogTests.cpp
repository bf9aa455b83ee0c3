/*
 * Opens the module's dialogs with scripted answers in place of a user. A test first hands dialogs
 * a function that reads or fills the controls and returns the button pressed, then makes the call
 * that shows the dialog, and checks what came of it in the session, the settings or the caller's
 * buffer. The fixture starts a session on a fake source beforehand, for the dialogs that work on
 * one.
 */
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "StrovidTestSupport.h"
#include "lingrel/Lingrel.h"
#include "strovid/Dialogs.h"
#include "strovid/Globals.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"

using namespace strovid_test;

namespace {

class DialogTest : public StrovidFixture {
protected:
    void SetUp() override
    {
        StrovidFixture::SetUp();
        session = StartFake(STROVID_KIND_DEVICE, frame->Hwnd(), view->Hwnd(), &source);
        ASSERT_NE(session, nullptr);
    }
    HSTROVID session = nullptr;
    strovid::test::AnsweredDialogs dialogs;
    // Filled in by StartFake; a test pushes frames into the session through it.
    FakeSource* source = nullptr;
};

TEST_F(DialogTest, WatermarkOffsetAndAngleBoxes)
{
    // A 4 x 4 picture at 24 bits: 12 bytes a row need no padding, so 48 bytes follow the 40-byte
    // header.
    std::vector<std::uint8_t> dib(40 + 12 * 4, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    *h = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 48, 0, 0, 0, 0};
    ASSERT_EQ(strovid_set_water(session, 20, h), S_OK);
    strovid_water_move(session, 3, 4);
    dialogs.Answer([](wxDialog& dlg) {
        // The box opens with the offset set by the move above.
        EXPECT_EQ(GetDlgItemInt(&dlg, STROVID_IDC_X), 3u);
        SetDlgItemInt(&dlg, STROVID_IDC_X, 20);
        // SetDlgItemInt takes an unsigned value, so the cast carries the bit pattern of -5; the
        // dialog has to read it back as signed.
        SetDlgItemInt(&dlg, STROVID_IDC_Y, static_cast<UINT>(-5));
        return static_cast<int>(wxID_OK);
    });
    strovid_water_movedlg(session, view->Hwnd());
    // A move by 0, 0 changes nothing and returns the offset. The 20 shows that the box replaces
    // the old 3 and does not add to it.
    const POINT p = strovid_water_move(session, 0, 0);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, -5);
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemInt(&dlg, STROVID_IDC_ANGLE, 45);
        return static_cast<int>(wxID_OK);
    });
    strovid_water_rotatedlg(session, view->Hwnd());
    // The box takes whole degrees, the session counts in thousandths: 45 becomes 45000. Turning by
    // 0 just reads the angle.
    EXPECT_EQ(strovid_water_rotate(session, 0), 45000);
    // Cancel must drop the 90 typed in, so the angle stays at 45000.
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemInt(&dlg, STROVID_IDC_ANGLE, 90);
        return static_cast<int>(wxID_CANCEL);
    });
    strovid_water_rotatedlg(session, view->Hwnd());
    EXPECT_EQ(strovid_water_rotate(session, 0), 45000);
}

TEST_F(DialogTest, BroadcastAddressBox)
{
    wchar_t buffer[2048];
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_ADDRESS, "  http://127.0.0.1:8090/abc  ");
        return static_cast<int>(wxID_OK);
    });
    ASSERT_EQ(strovid_openbroadcat(main->Hwnd(), buffer, 2048), 1);
    // The blanks typed around the address are trimmed off.
    EXPECT_EQ(std::wstring(buffer), L"http://127.0.0.1:8090/abc");
    // The last address is offered next time; too small a buffer takes nothing.
    dialogs.Answer([](wxDialog& dlg) {
        EXPECT_EQ(GetDlgItemText(&dlg, STROVID_IDC_ADDRESS), "http://127.0.0.1:8090/abc");
        return static_cast<int>(wxID_OK);
    });
    // The address has 25 characters and cannot fit in 8. The call then returns 0, as it does for
    // Cancel, and the old text shows that nothing was cut short into the buffer.
    wchar_t small[8] = L"old";
    EXPECT_EQ(strovid_openbroadcat(main->Hwnd(), small, 8), 0);
    EXPECT_EQ(std::wstring(small), L"old");
    dialogs.Answer([](wxDialog&) { return static_cast<int>(wxID_CANCEL); });
    EXPECT_EQ(strovid_openbroadcat(main->Hwnd(), buffer, 2048), 0);
}

TEST_F(DialogTest, DiagnoseReportsTheSession)
{
    for (int i = 0; i < 3; ++i) source->Emit(Solid(16, 8, 1, 2, 3));
    wxString report;
    dialogs.Answer([&](wxDialog& dlg) {
        report = GetDlgItemText(&dlg, STROVID_IDC_REPORT);
        return static_cast<int>(wxID_OK);
    });
    strovid_diagnose(session, view->Hwnd());
    EXPECT_NE(report.Find("fake"), wxNOT_FOUND);
    EXPECT_NE(report.Find("16 x 8"), wxNOT_FOUND);
    // The label comes from the string table, so rewording it does not break the test; the 3 is the
    // number of frames emitted above.
    EXPECT_NE(report.Find(wxString(lingrel_string("ids_strovid_delivered")) + " 3"), wxNOT_FOUND);
    strovid_diagnose(nullptr, view->Hwnd());
    EXPECT_NE(report.Find("OpenCV"), wxNOT_FOUND);
}

TEST_F(DialogTest, RecordingOptionBoxesKeepTheirSettings)
{
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_NAME, "clip");
        return static_cast<int>(wxID_OK);
    });
    strovid_record_file_options(main->Hwnd());
    EXPECT_EQ(strovid::ReadSettingText(L"RecordName", L""), L"clip");
    // The fixture's own folder exists, so the dialog accepts it.
    const std::wstring folder = dir.wstring();
    dialogs.Answer([folder](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_FOLDER, wxString(folder));
        return static_cast<int>(wxID_OK);
    });
    strovid_record_dir_options(main->Hwnd());
    EXPECT_EQ(strovid::ReadSettingText(L"RecordFolder", L""), folder);
    // A folder that does not exist is refused with a warning and the old one stays.
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    dialogs.Answer([](wxDialog& dlg) {
        SetDlgItemText(&dlg, STROVID_IDC_FOLDER, "/no/such/folder");
        return static_cast<int>(wxID_OK);
    });
    strovid_record_dir_options(main->Hwnd());
    // Exactly one warning, although the dialog was answered with OK.
    EXPECT_EQ(box.Count(), 1);
    EXPECT_EQ(strovid::ReadSettingText(L"RecordFolder", L""), folder);
}

} // namespace

