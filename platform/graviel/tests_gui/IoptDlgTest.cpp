/*
 * Drives the options dialog from inside its own modal loop, then checks the record it returns and
 * the default it stores. RunDialog queues a callback and calls iopt_Dlg, which blocks; the
 * callback finds the open dialog, sets controls and presses buttons, and the record comes back
 * once the dialog ends. Stored defaults outlive a single call, so the tests that store one use
 * TIFF and PNG, and the JPEG test can still expect 90. A failed ASSERT inside a callback leaves
 * that callback, not the test.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include <cstring>
#include <functional>

#include "graviel/IoptDlg.h"
#include "ui/DlgItems.h"

namespace {

// iopt_Dlg returns a record and not its window, so the dialog is found among wx's top-level
// windows by being modal. Null means that none is open.
wxDialog* ModalDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) return d;
    return nullptr;
}

void Press(wxDialog* dlg, int id)
{
    auto* button = dynamic_cast<wxButton*>(GetDlgItem(dlg, id));
    ASSERT_NE(button, nullptr) << id;
    // ProcessEvent runs the handlers before it returns, so a test can read the controls right
    // after Press.
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

// Runs iopt_Dlg and lets `act` work on the dialog while it is shown.
GravielOptions RunDialog(int format, int mode, const GravielOptions& current, std::function<void(wxDialog*)> act)
{
    bool ran = false;
    // Must be queued before iopt_Dlg is called: that call blocks until the dialog ends, and its
    // event loop is what runs this callback.
    wxTheApp->CallAfter([&] {
        wxDialog* dlg = ModalDialog();
        // Set before the ASSERT, so a callback that ran but found no dialog is told apart from one
        // that never ran.
        ran = true;
        ASSERT_NE(dlg, nullptr);
        act(dlg);
        // After a pressed OK the dialog is no longer modal and this is skipped. It also ends the
        // dialog when an ASSERT in `act` returned early, which would otherwise leave the test
        // hanging.
        if (dlg->IsModal()) // a test that pressed nothing: cancel
            dlg->EndModal(wxID_CANCEL);
    });
    GravielOptions result = iopt_Dlg(format, nullptr, mode, current);
    EXPECT_TRUE(ran);
    return result;
}

// Compares raw bytes, so fields that a test does not name count too.
bool Same(const GravielOptions& a, const GravielOptions& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(IoptDlg, JpegOkGivesQualityAndProgressive)
{
    GravielOptions current = iopt_builtin_default(GRAVIEL_JPEG);
    GravielOptions r = RunDialog(GRAVIEL_JPEG, IOPT_MODE_SAVE, current, [](wxDialog* dlg) {
        auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(dlg, IDC_IOPT_QUALITY));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetValue(), 90);
        EXPECT_EQ(slider->GetMin(), 0);
        EXPECT_EQ(slider->GetMax(), 100);
        EXPECT_NE(GetDlgItem(dlg, IDC_IOPT_QUALITY_EDIT), nullptr);
        EXPECT_EQ(GetDlgItem(dlg, IDC_IOPT_LOSSLESS), nullptr);
        EXPECT_TRUE(GetDlgItem(dlg, IDC_IOPT_SAVE_DEFAULT)->IsShown());
        // Set from code after the checks above, so 42 can reach the result only by OK reading the
        // controls.
        slider->SetValue(42);
        CheckDlgButton(dlg, IDC_IOPT_PROGRESSIVE, BST_CHECKED);
        Press(dlg, wxID_OK);
    });
    EXPECT_EQ(r.value, 42);
    EXPECT_EQ(r.opt[1], 1);
    EXPECT_EQ(r.opt[0], 0);
    // Mode 0 without the check box leaves the default alone.
    GravielOptions stored{};
    iopt_get_default(&stored, GRAVIEL_JPEG);
    EXPECT_EQ(stored.value, 90);
}

TEST(IoptDlg, CancelReturnsTheCurrentRecord)
{
    // Value and flag both differ from zero, so a cleared record would not pass as the current one.
    GravielOptions current{};
    current.value = 33;
    current.opt[1] = 1;
    GravielOptions r = RunDialog(GRAVIEL_JPEG, IOPT_MODE_SAVE, current, [](wxDialog* dlg) {
        dynamic_cast<wxSlider*>(GetDlgItem(dlg, IDC_IOPT_QUALITY))->SetValue(77);
        dlg->EndModal(wxID_CANCEL);
    });
    EXPECT_TRUE(Same(r, current));
}

TEST(IoptDlg, DefaultsModeStoresTheResultAndDefaultsButtonRestoresBuiltIns)
{
    // Two runs: the first stores Deflate with append, the second starts from that record, so the
    // Defaults button has both a choice and a check box to put back.
    GravielOptions current{};
    current.value = GRAVIEL_TIFF_NONE;
    GravielOptions r = RunDialog(GRAVIEL_TIFF, IOPT_MODE_DEFAULTS, current, [](wxDialog* dlg) {
        EXPECT_FALSE(GetDlgItem(dlg, IDC_IOPT_SAVE_DEFAULT)->IsShown());
        auto* choice = dynamic_cast<wxChoice*>(GetDlgItem(dlg, IDC_IOPT_TIFF_COMPRESSION));
        ASSERT_NE(choice, nullptr);
        // The list positions are expected to equal the GRAVIEL_TIFF_ values, which is why a
        // selection is compared with the constant directly.
        EXPECT_EQ(choice->GetSelection(), GRAVIEL_TIFF_NONE);
        choice->SetSelection(GRAVIEL_TIFF_DEFLATE);
        CheckDlgButton(dlg, IDC_IOPT_APPEND, BST_CHECKED);
        Press(dlg, wxID_OK);
    });
    EXPECT_EQ(r.value, GRAVIEL_TIFF_DEFLATE);
    EXPECT_EQ(r.opt[0], 1); // append: the save dialog asks no overwrite question
    GravielOptions stored{};
    iopt_get_default(&stored, GRAVIEL_TIFF);
    EXPECT_TRUE(Same(stored, r));

    GravielOptions back = RunDialog(GRAVIEL_TIFF, IOPT_MODE_DEFAULTS, r, [](wxDialog* dlg) {
        // The Defaults button changes the controls but leaves the dialog open; the record is
        // returned and stored by the OK that follows.
        Press(dlg, IDC_IOPT_DEFAULTS);
        EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(dlg, IDC_IOPT_TIFF_COMPRESSION))->GetSelection(),
                  GRAVIEL_TIFF_LZW);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_IOPT_APPEND), BST_UNCHECKED);
        Press(dlg, wxID_OK);
    });
    EXPECT_TRUE(Same(back, iopt_builtin_default(GRAVIEL_TIFF)));
    iopt_get_default(&stored, GRAVIEL_TIFF);
    EXPECT_TRUE(Same(stored, back));
}

TEST(IoptDlg, SaveModeCheckBoxStoresTheDefault)
{
    GravielOptions r = RunDialog(GRAVIEL_PNG, IOPT_MODE_SAVE, iopt_builtin_default(GRAVIEL_PNG), [](wxDialog* dlg) {
        auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(dlg, IDC_IOPT_COMPRESSION));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetMax(), 9);
        slider->SetValue(9);
        CheckDlgButton(dlg, IDC_IOPT_SAVE_DEFAULT, BST_CHECKED);
        Press(dlg, wxID_OK);
    });
    EXPECT_EQ(r.value, 9);
    GravielOptions stored{};
    iopt_get_default(&stored, GRAVIEL_PNG);
    EXPECT_EQ(stored.value, 9);
}

TEST(IoptDlg, WebpAndJpeg2000LosslessDisablesQuality)
{
    // The casts give the list one element type, the int that RunDialog takes.
    for (int format : {int(GRAVIEL_WEBP), int(GRAVIEL_JP2)}) {
        GravielOptions current{};
        current.value = 50;
        GravielOptions r = RunDialog(format, IOPT_MODE_SAVE, current, [](wxDialog* dlg) {
            auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(dlg, IDC_IOPT_QUALITY));
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->GetMin(), 1);
            EXPECT_EQ(slider->GetValue(), 50);
            EXPECT_TRUE(slider->IsEnabled());
            auto* lossless = GetDlgItem(dlg, IDC_IOPT_LOSSLESS);
            ASSERT_NE(lossless, nullptr);
            CheckDlgButton(dlg, IDC_IOPT_LOSSLESS, BST_CHECKED);
            // The box is ticked first and the event sent by hand afterwards, so the handler sees
            // the same state in the control and in the event.
            wxCommandEvent ev(wxEVT_CHECKBOX, IDC_IOPT_LOSSLESS);
            ev.SetEventObject(lossless);
            ev.SetInt(1);
            lossless->GetEventHandler()->ProcessEvent(ev);
            EXPECT_FALSE(slider->IsEnabled());
            Press(dlg, wxID_OK);
        });
        EXPECT_EQ(r.opt[1], 1) << format;
        // Disabling the slider must not lose its number: the 50 comes back although lossless is
        // on.
        EXPECT_EQ(r.value, 50) << format;
    }
}

TEST(IoptDlg, FormatsWithoutADialogReturnTheCurrentRecord)
{
    GravielOptions current{};
    current.value = 5;
    for (int format : {0, int(GRAVIEL_BMP), int(GRAVIEL_PNM), int(GRAVIEL_FITS), int(GRAVIEL_DNG)}) {
        // Called directly, not through RunDialog, whose callback insists on finding a dialog.
        GravielOptions r = iopt_Dlg(format, nullptr, IOPT_MODE_SAVE, current);
        EXPECT_TRUE(Same(r, current)) << format;
        EXPECT_EQ(ModalDialog(), nullptr);
    }
}
