/*
 * Checks how the name dialog trims and shortens what is typed and ties its OK button to the
 * result, and then how a run is answered without a modal loop. TypedNames gives each run the next
 * name in its list and cancels when none is left. With no runner set, ShowModal ends the process.
 */
#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include "ui/NameDlg.h"
#include "ui/testing/DialogDoubles.h"

TEST(NameDlg, OkFollowsTheTrimmedTextAndTheNameIsCutToTheLimit)
{
    // The limit counts one more than the characters kept: with 4, "abcdef" becomes "abc".
    const struct Case {
        const char* typed;
        int limit;
        bool ok;
        const char* name;
    } cases[] = {
        {"  Moon  ", 128, true, "Moon"}, {"   ", 128, false, ""}, {"", 128, false, ""},
        {"abcdef", 4, true, "abc"},      {"abc", 4, true, "abc"},
    };
    for (const auto& c : cases) {
        CNameDlg dialog(nullptr, "start", c.limit);
        auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(IDC_NAME_EDIT));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetValue(), "start");
        edit->SetValue(c.typed);
        EXPECT_EQ(dialog.FindWindow(wxID_OK)->IsEnabled(), c.ok) << c.typed;
        EXPECT_EQ(dialog.Accept(), c.ok) << c.typed;
        EXPECT_EQ(dialog.Name(), c.name) << c.typed;
    }
}

TEST(NameDlg, TheRunnerAnswersInPlaceOfTheModalLoop)
{
    ui::test::TypedNames typed;
    typed.names = {" Jupiter "};
    wxString name = "old";
    EXPECT_TRUE(RunNameDialog(nullptr, name));
    EXPECT_EQ(name, "Jupiter");
    name = "old";
    EXPECT_FALSE(RunNameDialog(nullptr, name)); // Cancel
    // Cancel must leave the caller's string untouched.
    EXPECT_EQ(name, "old");
    EXPECT_EQ(typed.runs, 2);
}

TEST(NameDlgUnset, RunningTheDialogStopsTheProgramInsteadOfAnsweringCancel)
{
    // A runner left behind by another test would answer the call, and the death check would fail.
    ASSERT_FALSE(TheNameDlgRunner.IsSet());
    // Made here: a child that makes windows on this process's X connection leaves it unusable.
    CNameDlg dialog(nullptr, "old", 128);
    EXPECT_DEATH(dialog.ShowModal(), "NameDlgRunner was used before start-up set it");
}
