/*
 * Checks how the record and quick-save rename dialogs judge a typed name. Each case types its text
 * while the dialog runs and presses OK only if the button is enabled, then compares the result,
 * the kept name and the messages shown. A refused name must leave the initial "0001" in place. A
 * last run covers the check box that turns the dialog off for later.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>

#include <functional>

#include "DialogTestSupport.h"
#include "dialogs/RenameDlg.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"

namespace {

using dialogtest::RunDialog;

void PressOk(wxWindow* dialog) { dialogtest::Click(dialog, IDOK); }

TEST(RenameDialogs, TypedNamesAreCheckedBeforeTheyAreKept)
{
    std::vector<wxString> boxes;
    auto previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    // Outer spaces are trimmed, so "  test " is kept as "test", while inner spaces and accented
    // letters stay. Text of spaces alone disables OK.
    const struct {
        const wchar_t* typed;
        bool accepted;
        const wchar_t* name;
        bool okEnabled;
    } cases[] = {{L"  test ", true, L"test", true}, {L"a:b", false, L"0001", true},
                 {L"../x", false, L"0001", true},   {L"..", false, L"0001", true},
                 {L"   ", false, L"0001", false},   {L"M 42 é", true, L"M 42 é", true}};
    for (bool record : {true, false}) {
        for (const auto& c : cases) {
            boxes.clear();
            std::unique_ptr<CRenameDlg> dialog;
            if (record)
                dialog = std::make_unique<CRecordRenameDlg>(nullptr, L"0001");
            else
                dialog = std::make_unique<CQuicksaveRenameDlg>(nullptr, L"0001", L"tif");
            bool enabled = false;
            const int result = RunDialog(*dialog, [&] {
                SetDlgItemText(dialog.get(), 1412, c.typed);
                enabled = GetDlgItem(dialog.get(), IDOK)->IsEnabled();
                if (enabled) PressOk(dialog.get());
            });
            EXPECT_EQ(enabled, c.okEnabled) << c.typed;
            EXPECT_EQ(result == wxID_OK, c.accepted) << c.typed;
            EXPECT_EQ(dialog->Name(), c.name);
            // A message is due only when OK could be pressed and the name was refused: one for
            // "a:b", none for blank text.
            EXPECT_EQ(boxes.size(), c.accepted || !c.okEnabled ? 0u : 1u) << c.typed;
            if (!boxes.empty()) {
                EXPECT_NE(boxes[0].Find("< > :"), wxNOT_FOUND);
            }
        }
    }
    // "Don't show the rename dialog later".
    CRecordRenameDlg dialog(nullptr, L"0001");
    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            CheckDlgButton(&dialog, 1059, BST_CHECKED);
                            PressOk(&dialog);
                        }),
              wxID_OK);
    EXPECT_TRUE(dialog.DontShowAgain());
    // The handler refers to the local list of texts, so it must be replaced before that list goes
    // away.
    ui::SetMessageBoxHandler(previous);
}

} // namespace
