/*
 * Drives a wizard sheet through its pages and checks the calls each page gets, the buttons, the
 * answer of DoModal and the deletion of the pages. Pages append their calls to a log owned by the
 * test, and their public fields decide what they answer. Most tests press the sheet's buttons
 * directly; those of DoModal need a WizardRunner in TheWizardRunner first, either a real modal
 * loop or a script.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "ui/DlgItems.h"
#include "ui/WizardSheet.h"
#include "ui/testing/DialogDoubles.h"

namespace {

// A page that writes every call of the protocol into a shared log and answers as told.
class LogPage : public CWizardPage {
public:
    // Keeps a reference to the log and the pointer to the counter, so both must outlive the page.
    LogPage(int id, std::vector<std::string>& log, int* alive)
        : CWizardPage(id, "Page " + std::to_string(id)), m_log(log), m_alive(alive)
    {
        ++*m_alive;
    }
    ~LogPage() override { --*m_alive; }

    void OnInitDialog() override
    {
        Note("init");
        // Gives each page a control of its own to look for: page 10 makes 1010, which GetDlgItem
        // finds only once the page is created.
        new wxStaticText(this, 1000 + TemplateId(), "text");
    }
    bool OnSetActive() override
    {
        Note("set");
        // Read at each activation, so a test must set buttons before the page becomes active.
        SetWizardButtons(buttons);
        return true;
    }
    bool OnKillActive() override
    {
        Note("kill");
        return mayLeave;
    }
    int OnWizardNext() override
    {
        Note("next");
        return next;
    }
    int OnWizardBack() override
    {
        Note("back");
        return back;
    }
    bool OnWizardFinish() override
    {
        Note("finish");
        return mayFinish;
    }

    DWORD buttons = PSWIZB_BACK | PSWIZB_NEXT;
    bool mayLeave = true;
    bool mayFinish = true;
    // 0 goes to the following page, -1 stays, and another value names the target by template id,
    // not by index. An id no page has, such as 99, stays too.
    int next = 0;
    int back = 0;

private:
    void Note(const char* what) { m_log.push_back(std::to_string(TemplateId()) + what); }
    std::vector<std::string>& m_log;
    int* m_alive;
};

// The sheet owns the pages; the pointers in pages are borrowed and end with it.
struct Wizard {
    std::vector<std::string> log;
    int alive = 0;
    CWizardSheet* sheet = new CWizardSheet(nullptr, "Wizard");
    std::vector<LogPage*> pages;
    Wizard()
    {
        // Ids 10, 20 and 30 stand at indexes 0, 1 and 2, so a mix-up of id and index shows.
        for (int id : {10, 20, 30}) {
            pages.push_back(new LogPage(id, log, &alive));
            sheet->AddPage(pages.back());
        }
    }
    // Deleted now, not at a later idle: its pages write into this fixture when they go.
    ~Wizard() { delete sheet; }
    // Empties the log as it returns it, so each expectation sees only the calls since the previous
    // Take().
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

} // namespace

TEST(WizardSheet, PagesAreMadeWhenFirstShownAndAskedInTheProtocolsOrder)
{
    Wizard w;
    EXPECT_FALSE(w.pages[1]->IsCreated());
    ASSERT_TRUE(w.sheet->SetActivePage(0));
    EXPECT_EQ(w.Take(), (Log{"10init", "10set"}));
    EXPECT_NE(GetDlgItem(w.sheet, 1010), nullptr);
    EXPECT_EQ(GetDlgItem(w.sheet, 1020), nullptr);

    EXPECT_TRUE(w.sheet->PressNext());
    // The old page is asked where to go, then whether it may be left, and only then is the new
    // page made and activated.
    EXPECT_EQ(w.Take(), (Log{"10next", "10kill", "20init", "20set"}));
    EXPECT_EQ(w.sheet->GetActiveIndex(), 1);
    EXPECT_FALSE(w.pages[0]->IsShown());
    EXPECT_TRUE(w.sheet->PressBack());
    // A page shown again is not made again.
    EXPECT_EQ(w.Take(), (Log{"20back", "20kill", "10set"}));
    EXPECT_EQ(w.sheet->GetActiveIndex(), 0);
}

TEST(WizardSheet, NextAndBackFollowThePagesAnswer)
{
    const struct Case {
        int next;      // the first page's answer
        bool mayLeave; // its OnKillActive
        // Id 30 gives index 2. A page that refuses to be left wins even over a named target, hence
        // {30, false, 0}.
        int expected;  // the page index afterwards
    } cases[] = {{0, true, 1}, {30, true, 2}, {-1, true, 0}, {0, false, 0}, {30, false, 0}, {99, true, 0}};
    for (const Case& c : cases) {
        Wizard w;
        w.pages[0]->next = c.next;
        w.pages[0]->mayLeave = c.mayLeave;
        w.sheet->SetActivePage(0);
        // The start is index 0, so any other expected index means that PressNext moved and must
        // return true.
        EXPECT_EQ(w.sheet->PressNext(), c.expected != 0) << c.next << c.mayLeave;
        EXPECT_EQ(w.sheet->GetActiveIndex(), c.expected) << c.next << c.mayLeave;
        EXPECT_TRUE(w.pages[static_cast<std::size_t>(c.expected)]->IsShown());
    }
    // Back to a named page from the last one.
    Wizard w;
    w.pages[0]->next = 30;
    w.pages[2]->back = 10;
    w.sheet->SetActivePage(0);
    w.sheet->PressNext();
    EXPECT_TRUE(w.sheet->PressBack());
    EXPECT_EQ(w.sheet->GetActiveIndex(), 0);
    // Page 20 was jumped over in both directions, so it was never made.
    EXPECT_FALSE(w.pages[1]->IsCreated());
}

TEST(WizardSheet, ButtonsFollowTheFlagsAndADisabledButtonDoesNothing)
{
    Wizard w;
    w.pages[0]->buttons = PSWIZB_NEXT;
    w.sheet->SetActivePage(0);
    EXPECT_FALSE(GetDlgItem(w.sheet, ID_WIZBACK)->IsEnabled());
    EXPECT_TRUE(GetDlgItem(w.sheet, ID_WIZNEXT)->IsEnabled());
    EXPECT_FALSE(GetDlgItem(w.sheet, ID_WIZFINISH)->IsEnabled());
    // Drops the calls of the activation, so the empty log below shows that a disabled button does
    // not even ask the page.
    w.Take();
    EXPECT_FALSE(w.sheet->PressBack());
    EXPECT_FALSE(w.sheet->PressFinish());
    EXPECT_TRUE(w.Take().empty());

    w.pages[1]->buttons = PSWIZB_BACK | PSWIZB_FINISH;
    w.sheet->PressNext();
    EXPECT_TRUE(GetDlgItem(w.sheet, ID_WIZBACK)->IsEnabled());
    EXPECT_FALSE(GetDlgItem(w.sheet, ID_WIZNEXT)->IsEnabled());
    EXPECT_TRUE(GetDlgItem(w.sheet, ID_WIZFINISH)->IsEnabled());
    // Changes the flags while the page stays active; the button has to follow without a new
    // activation.
    w.sheet->SetWizardButtons(PSWIZB_DISABLEDFINISH);
    EXPECT_FALSE(GetDlgItem(w.sheet, ID_WIZFINISH)->IsEnabled());
    EXPECT_FALSE(w.sheet->PressFinish());
}

TEST(WizardSheet, FinishEndsOnlyWhenThePageAgrees)
{
    Wizard w;
    w.pages[0]->buttons = PSWIZB_FINISH;
    w.pages[0]->mayFinish = false;
    w.sheet->SetActivePage(0);
    EXPECT_FALSE(w.sheet->PressFinish());
    EXPECT_EQ(w.sheet->Result(), 0);
    // A refusal leaves the sheet running, so the same page can agree on a second press.
    w.pages[0]->mayFinish = true;
    EXPECT_TRUE(w.sheet->PressFinish());
    EXPECT_EQ(w.sheet->Result(), ID_WIZFINISH);
}

TEST(WizardSheet, TheModalLoopAnswersFinishOrCancel)
{
    ModalWizardRunner modal;
    // Declared after modal, so it goes first and the runner is never left pointing at a dead
    // object. WizardSheetUnset also needs no runner to remain set.
    const win::HostRef<WizardRunner>::Scoped toolkitLoop(TheWizardRunner, &modal);
    for (int button : {ID_WIZFINISH, int(wxID_CANCEL)}) {
        Wizard w;
        w.pages[2]->buttons = PSWIZB_BACK | PSWIZB_FINISH;
        // Queued before DoModal because that call blocks; the clicks then run inside its loop,
        // while w is still alive.
        w.sheet->CallAfter([&w, button] {
            // Clicks, as the user makes them, on the wizard's own buttons.
            auto click = [&w](int id) {
                auto* b = dynamic_cast<wxButton*>(GetDlgItem(w.sheet, id));
                wxCommandEvent event(wxEVT_BUTTON, id);
                event.SetEventObject(b);
                b->GetEventHandler()->ProcessEvent(event);
            };
            // Two steps lead from index 0 to 2, the only page whose flags enable Finish.
            click(ID_WIZNEXT);
            click(ID_WIZNEXT);
            click(button);
        });
        EXPECT_EQ(w.sheet->DoModal(), button == ID_WIZFINISH ? ID_WIZFINISH : IDCANCEL);
        EXPECT_EQ(w.sheet->GetActiveIndex(), 2);
    }
}

TEST(WizardSheet, TheRunnersAnswerComesBackOrElseTheButtonsResult)
{
    ui::test::ScriptedWizard runner;
    const struct Case {
        int answer;   // what the runner returns
        bool finish;  // whether it pressed Finish first
        // An answer other than 0 wins over the buttons, as in {IDCANCEL, true, IDCANCEL}. With 0
        // the sheet's own result counts, and IDCANCEL stands in when nothing was pressed.
        int expected; // DoModal's answer
    } cases[] = {
        {0, true, ID_WIZFINISH},
        {0, false, IDCANCEL},
        {IDCANCEL, true, IDCANCEL},
        {ID_WIZFINISH, false, ID_WIZFINISH},
    };
    for (const auto& c : cases) {
        Wizard w;
        w.pages[0]->buttons = PSWIZB_FINISH;
        runner.script = [&c](CWizardSheet& sheet) {
            EXPECT_EQ(sheet.GetActiveIndex(), 0); // the first page is up before the run
            if (c.finish) {
                EXPECT_TRUE(sheet.PressFinish());
            }
            return c.answer;
        };
        EXPECT_EQ(w.sheet->DoModal(), c.expected) << c.answer << " " << c.finish;
    }
    // One run for each case, so every DoModal went through the runner exactly once.
    EXPECT_EQ(runner.runs, 4);
}

TEST(WizardSheetUnset, RunningAWizardStopsTheProgramInsteadOfAnsweringCancel)
{
    ASSERT_FALSE(TheWizardRunner.IsSet());
    Wizard w;
    // The first page is made here: a child that makes windows on this process's X connection
    // leaves it unusable.
    ASSERT_TRUE(w.sheet->SetActivePage(0));
    // The death test runs DoModal in a child process, so w in this process is still deleted
    // normally.
    EXPECT_DEATH(w.sheet->DoModal(), "WizardRunner was used before start-up set it");
}

TEST(WizardSheet, TheSheetDeletesEveryPageShownOrNot)
{
    std::vector<std::string> log;
    int alive = 0;
    {
        // On the stack in an inner block, so its destructor has run before alive is checked again;
        // log and alive lie outside because the pages use them until then.
        CWizardSheet sheet(nullptr, "Wizard");
        for (int id : {1, 2, 3}) sheet.AddPage(new LogPage(id, log, &alive));
        // Only the first page is shown; the other two are never made as windows and must be
        // deleted all the same.
        sheet.SetActivePage(0);
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
}
