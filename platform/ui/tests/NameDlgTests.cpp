#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include "ui/NameDlg.h"

TEST(NameDlg, OkFollowsTheTrimmedTextAndTheNameIsCutToTheLimit)
{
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

TEST(NameDlg, RunnerAnswersInPlaceOfTheModalLoop)
{
    auto old = CNameDlg::SetRunner([](CNameDlg& d) {
        dynamic_cast<wxTextCtrl*>(d.FindWindow(IDC_NAME_EDIT))->SetValue(" Jupiter ");
        return d.Accept() ? wxID_OK : wxID_CANCEL;
    });
    wxString name = "old";
    EXPECT_TRUE(RunNameDialog(nullptr, name));
    EXPECT_EQ(name, "Jupiter");
    CNameDlg::SetRunner([](CNameDlg&) { return wxID_CANCEL; });
    name = "old";
    EXPECT_FALSE(RunNameDialog(nullptr, name));
    EXPECT_EQ(name, "old");
    CNameDlg::SetRunner(old);
}
