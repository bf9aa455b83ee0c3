// The dark-field and flat-field groups on a camera double: the stored count, Capture, the
// one-push progress from the camera's state value, and the file messages.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include "CorrectionFileDouble.h"
#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "camerapane/CameraCorrectionDlg.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "zarvix_flags.h"

// Holds the two state values, dark field under option 29 and flat field under option 27. Writes
// are only recorded: put_Option does not change dfc or ffc, so a test moves the state by assigning
// the fields itself.
struct CorrectionCamera : FakeCameraBase {
    int dfc = 0, ffc = 0;
    // The values are kept unsigned because a capture request has its top bit set: 0xFF000001 would
    // be negative as an int.
    std::vector<std::pair<unsigned, unsigned>> puts;
    int onePushes = 0;
    HRESULT importResult = S_OK;
    std::string imported;
    HRESULT get_Option(unsigned o, int* v) override
    {
        if (o != 27 && o != 29) return E_NOTIMPL;
        *v = o == 29 ? dfc : ffc;
        return S_OK;
    }
    HRESULT put_Option(unsigned o, int v) override { return puts.emplace_back(o, unsigned(v)), S_OK; }
    // Both one-push calls raise the same counter, so the count alone does not tell the two
    // corrections apart; the recorded option number does.
    HRESULT DfcOnePush() override { return ++onePushes, S_OK; }
    HRESULT FfcOnePush() override { return ++onePushes, S_OK; }
    HRESULT DfcImport(const char* path) override { return imported = path, importResult; }
    HRESULT FfcImport(const char* path) override { return imported = path, importResult; }
};

class CorrectionGroup : public GroupTest {
protected:
    // Hides the base fixture's function and returns a pane with the camera already attached. Tests
    // call it themselves rather than in SetUp, so they can first write the profile values that the
    // groups read when they are built.
    CCameraPane* MakePane()
    {
        CCameraPane* pane = GroupTest::MakePane(false);
        AttachNative(pane, &camera, 0, reinterpret_cast<StrovidSession*>(this));
        return pane;
    }

    CorrectionCamera camera;
};

// Counts are held to 1..99 in two places: when the stored number is shown and when Capture reads
// the edit. A stored -1 shows as 99 and not as 1, so it is treated as a huge number, not as one
// below the minimum.
TEST_F(CorrectionGroup, StoredCountIsClampedAndCaptureStoresWhatItTakes)
{
    const struct {
        std::int64_t stored;
        const char* shown;
    } counts[] = {{0, "1"}, {150, "99"}, {-1, "99"}, {7, "7"}};
    for (const auto& c : counts) {
        profile.WriteProfileInt(L"CameraDfc", L"Num", static_cast<int>(c.stored));
        CCameraPane* pane = MakePane();
        EXPECT_EQ(GetDlgItemText(pane->Groups().DfcGroup(), IDC_CORR_QUANTITY), c.shown) << c.stored;
        pane->Destroy();
    }
    CCameraPane* pane = MakePane();
    CCameraDfcDlg* dfc = pane->Groups().DfcGroup();
    SetDlgItemText(dfc, IDC_CORR_QUANTITY, "0");
    // Drops what was written while the pane was attached, so the list below holds the capture
    // request alone.
    camera.puts.clear();
    dfc->OnCapture();
    // The request packs 0xFF into the top byte and the frame count into the low bits. The typed 0
    // has become 1 here, in the profile and in the edit.
    EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, unsigned>>{{29, 0xFF000001u}}));
    EXPECT_EQ(camera.onePushes, 1);
    EXPECT_EQ(profile.GetProfileInt(L"CameraDfc", L"Num", 0), 1u);
    EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_QUANTITY), "1");
    // The flat field writes its own option and section.
    CCameraFfcDlg* ffc = pane->Groups().FfcGroup();
    SetDlgItemText(ffc, IDC_CORR_QUANTITY, "12");
    camera.puts.clear();
    ffc->OnCapture();
    // The same packing with 12 frames: 12 is 0x0C.
    EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, unsigned>>{{27, 0xFF00000Cu}}));
    EXPECT_EQ(profile.GetProfileInt(L"CameraFfc", L"Num", 0), 12u);
}

// RefreshCorrection takes the camera's event number, 10 for the dark field and 9 for the flat
// field, and the group then reads its own state value. Setting a field on the double therefore
// shows nothing until the matching event is passed on.
TEST_F(CorrectionGroup, OnePushProgressAndTheEnableFollowTheCameraState)
{
    CCameraPane* pane = MakePane();
    CCameraDfcDlg* dfc = pane->Groups().DfcGroup();
    auto* enable = static_cast<wxCheckBox*>(dfc->FindWindow(IDC_DFC_ENABLE));
    EXPECT_FALSE(enable->IsEnabled());
    EXPECT_FALSE(dfc->FindWindow(IDC_CORR_EXPORT)->IsEnabled());
    // Correction on, then a one-push of 20 frames: "1 / 20" ... and the end keeps the tick.
    camera.dfc = 1;
    pane->RefreshCorrection(10);
    EXPECT_TRUE(enable->GetValue());
    for (unsigned done : {1u, 2u, 19u}) {
        // The low byte is the state, the next byte the frames done and the one above it the total.
        // For 2 of 20 frames that is 0x140201, shown as "2 / 20".
        camera.dfc = static_cast<int>(1 | done << 8 | 20u << 16);
        pane->RefreshCorrection(10);
        EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_PROGRESS), wxString::Format("%u / 20", done));
    }
    // With both count bytes back at 0 the one-push is over: the progress text goes blank and
    // Export becomes available.
    camera.dfc = 1;
    pane->RefreshCorrection(10);
    EXPECT_EQ(GetDlgItemText(dfc, IDC_CORR_PROGRESS), "");
    EXPECT_TRUE(enable->IsEnabled());
    EXPECT_TRUE(enable->GetValue());
    EXPECT_TRUE(dfc->FindWindow(IDC_CORR_EXPORT)->IsEnabled());
    // Data present, correction off; an unknown state byte leaves the controls.
    camera.dfc = 2;
    pane->RefreshCorrection(10);
    EXPECT_FALSE(enable->GetValue());
    EXPECT_TRUE(enable->IsEnabled());
    camera.dfc = 7;
    pane->RefreshCorrection(10);
    EXPECT_TRUE(enable->IsEnabled());
    // The flat field hears event 9 only.
    camera.ffc = 1 | 3 << 8 | 5 << 16;
    pane->RefreshCorrection(10);
    EXPECT_EQ(GetDlgItemText(pane->Groups().FfcGroup(), IDC_CORR_PROGRESS), "");
    pane->RefreshCorrection(9);
    EXPECT_EQ(GetDlgItemText(pane->Groups().FfcGroup(), IDC_CORR_PROGRESS), "3 / 5");
    // Enable writes the option.
    camera.puts.clear();
    // Setting a wxCheckBox from code raises no event, so the handler is called directly. It writes
    // a bare 1, without the 0xFF byte of a capture request.
    enable->SetValue(true);
    dfc->OnEnable();
    EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, unsigned>>{{29, 1}}));
}

TEST_F(CorrectionGroup, ImportMessagesByTheCamerasAnswer)
{
    CCameraPane* pane = MakePane();
    // Answers the file dialogs until the test ends; without it OnImport would have no chooser to
    // ask.
    ChosenCorrectionFile chosen(L"/tmp/other.dfc");
    const struct {
        HRESULT result;
        const char* key;
    } cases[] = {{E_INVALIDARG, "ids_dfcimportmis"}, {E_FAIL, "ids_dfcimportfail"}, {S_OK, nullptr}};
    for (const auto& c : cases) {
        camera.importResult = c.result;
        boxes.clear();
        // The path goes from the chooser to the camera's import, and the camera's answer picks the
        // message: one for E_INVALIDARG, another for E_FAIL and none on success.
        pane->Groups().DfcGroup()->OnImport();
        EXPECT_EQ(camera.imported, "/tmp/other.dfc");
        EXPECT_EQ(boxes, c.key ? std::vector<wxString>{lingrel_string(c.key)} : std::vector<wxString>{});
    }
    EXPECT_EQ(chosen.filters.back(), L"DFC Files (*.dfc)|*.dfc|All Files (*.*)|*.*");
    pane->Groups().FfcGroup()->OnImport();
    EXPECT_EQ(chosen.filters.back(), L"FFC Files (*.ffc)|*.ffc|All Files (*.*)|*.*");
    // Three dark-field imports and one flat-field import make four requests, and each must ask to
    // open a file, not to save one.
    EXPECT_EQ(chosen.saves, std::vector<bool>(4, false));
}

TEST_F(CorrectionGroup, WithoutAFileChooserImportStopsTheProgramInsteadOfCancelling)
{
    CCameraPane* pane = MakePane();
    // The death check means something only while no chooser is installed, so a double left over
    // from elsewhere ends the test here.
    ASSERT_FALSE(TheCorrectionFileChooser.IsSet());
    // The statement runs in a child process, so the program's stop does not end the test run. The
    // text is matched against what the child writes to the error stream.
    EXPECT_DEATH(pane->Groups().DfcGroup()->OnImport(), "CorrectionFileChooser was used before start-up set it");
}

// Checks both groups at two widths, since the label gets only the room between its neighbours. At
// 200 just the order and the lack of overlap are required, and the text may be cut.
TEST_F(CorrectionGroup, QuantityLabelShowsItsTextBetweenCaptureAndTheCount)
{
    CCameraPane* pane = MakePane();
    for (CCameraCorrectionDlg* g : {static_cast<CCameraCorrectionDlg*>(pane->Groups().DfcGroup()),
                                    static_cast<CCameraCorrectionDlg*>(pane->Groups().FfcGroup())}) {
        for (int width : {200, 300}) {
            g->SetSize(width, g->GetSize().y);
            // Positions are read only after the new size has been laid out.
            g->Relayout();
            const wxRect label = g->FindWindow(IDC_CORR_QUANTITY_LABEL)->GetRect();
            const wxRect capture =
                g->FindWindow(g == pane->Groups().DfcGroup() ? IDC_DFC_CAPTURE : IDC_FFC_CAPTURE)->GetRect();
            const wxRect count = g->FindWindow(IDC_CORR_QUANTITY)->GetRect();
            // GetRight is the last column inside a rectangle, so a strict comparison is enough to
            // rule out overlap.
            EXPECT_GT(label.x, capture.GetRight()) << width;
            EXPECT_LT(label.GetRight(), count.x) << width;
            // From a width of 300 the whole text has room.
            EXPECT_TRUE(width < 300 || label.width >= g->FindWindow(IDC_CORR_QUANTITY_LABEL)->GetBestSize().x)
                << label.width;
        }
    }
}
