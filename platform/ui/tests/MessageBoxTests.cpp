/*
 * Checks the message boxes from three sides: the hook that answers in place of a user, the
 * translation of MB_ flags into a wx dialog and of its result back into an ID value, and the test
 * program's own guards. A ScopedMessageBoxAnswer supplies the answers while it is in scope and
 * keeps the last request for inspection. The translation test calls the ui::detail functions
 * directly and only examines the dialogs it makes, without running them.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"

TEST(MessageBoxes, TheTestHookAnswersAndSeesTheRequest)
{
    ui::test::ScopedMessageBoxAnswer answer(IDNO);
    EXPECT_EQ(ui::MessageBox(nullptr, "Save the image?", "", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(answer.Count(), 1);
    EXPECT_EQ(answer.Last().text, "Save the image?");
    EXPECT_EQ(answer.Last().caption, wxTheApp->GetAppDisplayName()) << "an empty caption is the program's name";
    EXPECT_FALSE(answer.Last().caption.empty());
    EXPECT_EQ(answer.Last().flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);

    {
        // The answer can also be a function of the request. Here the caption decides, so the same
        // flags give IDOK for "Stitch" and IDCANCEL for "Other".
        ui::test::ScopedMessageBoxAnswer inner(
            [](const ui::MessageBoxRequest& r) { return r.caption == "Stitch" ? IDOK : IDCANCEL; });
        EXPECT_EQ(ui::MessageBox(nullptr, "x", "Stitch", MB_OKCANCEL), IDOK);
        EXPECT_EQ(ui::MessageBox(nullptr, "x", "Other", MB_OKCANCEL), IDCANCEL);
    }
    // The outer answer is back.
    EXPECT_EQ(ui::MessageBox(nullptr, "again", "", MB_YESNO), IDNO);
    // Two, not four: the boxes asked inside the block went to the inner answer alone.
    EXPECT_EQ(answer.Count(), 2);
}

TEST(MessageBoxes, AKeyShowsItsTranslationOrTheKeyItself)
{
    lingrel_init(L"..\\lingrel", L"en");
    ui::test::ScopedMessageBoxAnswer answer(IDOK);
    EXPECT_EQ(ui::MessageBoxKey(nullptr, "ids_actionfailed", MB_ICONWARNING), IDOK);
    // Compared with the table's own entry, so a reworded translation does not break the test.
    EXPECT_EQ(answer.Last().text, wxString(lingrel_string("ids_actionfailed")));
    EXPECT_FALSE(answer.Last().text.empty());
    EXPECT_EQ(answer.Last().flags, MB_ICONWARNING);
    ui::MessageBoxKey(nullptr, "ids_test_missing_box");
    EXPECT_EQ(answer.Last().text, "ids_test_missing_box");
}

TEST(MessageBoxes, ABoxNoTestExpectedFailsTheTest)
{
    // The test main's own hook: a box that would wait for a human is a failure instead.
    EXPECT_NONFATAL_FAILURE(ui::MessageBox(nullptr, "surprise", "", MB_OK), "nobody expected");
}

TEST(MessageBoxes, FlagsBecomeTheDialogsButtonsIconAndDefault)
{
    struct Case {
        UINT flags;
        long style;
    };
    // MB_DEFBUTTON2 means the second button of the set: No for MB_YESNO, but Cancel for
    // MB_OKCANCEL.
    const Case cases[] = {
        {MB_OK, wxOK | wxICON_NONE},
        {MB_OK | MB_ICONERROR, wxOK | wxICON_ERROR},
        {MB_OKCANCEL | MB_ICONWARNING, wxOK | wxCANCEL | wxICON_WARNING},
        {MB_OKCANCEL | MB_DEFBUTTON2, wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_NONE},
        {MB_YESNO | MB_ICONQUESTION, wxYES_NO | wxICON_QUESTION},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION},
        {MB_YESNOCANCEL | MB_ICONINFORMATION, wxYES_NO | wxCANCEL | wxICON_INFORMATION},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_NONE},
        {MB_RETRYCANCEL | MB_ICONWARNING, wxOK | wxCANCEL | wxICON_WARNING},
    };
    // Only the bits the flags decide are compared; other style bits of the dialog are masked off.
    const long checked = wxOK | wxCANCEL | wxYES_NO | wxNO_DEFAULT | wxCANCEL_DEFAULT | wxICON_MASK;
    for (const Case& c : cases) {
        auto dialog = ui::detail::CreateMessageDialog({nullptr, "text", "caption", c.flags});
        EXPECT_EQ(dialog->GetMessageDialogStyle() & checked, c.style) << std::hex << c.flags;
        EXPECT_EQ(dialog->GetMessage(), "text");
        EXPECT_EQ(dialog->GetTitle(), "caption");
        // Retry has no wx button of its own, so it is an OK button with another label.
        if ((c.flags & MB_TYPEMASK) == MB_RETRYCANCEL) {
            EXPECT_NE(dialog->GetOKLabel().Find("Retry"), wxNOT_FOUND) << dialog->GetOKLabel();
        }
    }

    struct Answer {
        int wxResult;
        UINT flags;
        int expected;
    };
    // The flags are needed to read the result: wxID_CANCEL is IDNO for MB_YESNO, which has no
    // Cancel button, and IDCANCEL for the other sets listed.
    const Answer answers[] = {
        {wxID_OK, MB_OK, IDOK},         {wxID_CANCEL, MB_OKCANCEL, IDCANCEL}, {wxID_YES, MB_YESNO, IDYES},
        {wxID_NO, MB_YESNO, IDNO},      {wxID_CANCEL, MB_YESNO, IDNO},        {wxID_CANCEL, MB_YESNOCANCEL, IDCANCEL},
        {wxID_CANCEL, MB_OK, IDCANCEL}, {wxID_OK, MB_RETRYCANCEL, IDRETRY},   {wxID_CANCEL, MB_RETRYCANCEL, IDCANCEL}};
    for (const Answer& a : answers)
        EXPECT_EQ(ui::detail::AnswerFromDialogResult(a.wxResult, a.flags), a.expected) << a.wxResult << " " << a.flags;
}

TEST(GuiTestMain, AFailedWxAssertionFailsTheTestInsteadOfOpeningADialog)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate failure"), "deliberate failure");
}

TEST(GuiTestMain, PumpUntilGivesUpAfterItsTime)
{
    int calls = 0;
    // The count only rises from 1, so the condition is never met and the time limit has to end the
    // wait.
    EXPECT_FALSE(ui::test::PumpUntil([&] { return ++calls < 0; }, 20));
    EXPECT_GT(calls, 1);
    bool ran = false;
    // CallAfter only queues the call, so it runs only if PumpUntil really processes events.
    wxTheApp->CallAfter([&] { ran = true; });
    EXPECT_TRUE(ui::test::PumpUntil([&] { return ran; }));
}
