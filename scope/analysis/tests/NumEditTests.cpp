/*
 * Drives a numeric edit and its spin button with synthetic wxWidgets events and checks the text,
 * the value and the messages that result. Each test gets a new dialog and edit, and its calls
 * build on the edit's range, step, number of decimals and last accepted value, so their order
 * matters. Typing sends a character event followed by a key release, because the edit remembers a
 * refused key until it is released. The last two tests attach the spin button to this edit, then
 * to no window or a plain text control, and show which calls still have an effect.
 */
#include <gtest/gtest.h>

#include <wx/dialog.h>

#include <memory>

#include "analysis/NumEdit.h"
#include "ui/testing/GuiTest.h"

struct NumEditFixture : ::testing::Test {
    NumEditFixture() : dialog(new wxDialog(nullptr, wxID_ANY, "numbers")), edit(new CNumEdit(dialog, 1000)) {}
    // Destroying the dialog also deletes the edit, which is its child.
    ~NumEditFixture() override { dialog->Destroy(); }

    // A character typed into the edit, as the control receives it.
    void Type(int key)
    {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = key;
        // Printable characters and Backspace carry their own code as the character; other keys
        // carry none.
        event.m_uniChar = key >= 0x20 && key < WXK_DELETE ? key : (key == WXK_BACK ? WXK_BACK : WXK_NONE);
        event.SetEventObject(edit);
        edit->ProcessWindowEvent(event);
    }
    // Ends the hold on a key. After a refused key, the same key is swallowed until this is sent.
    void Release(int key)
    {
        wxKeyEvent event(wxEVT_KEY_UP);
        event.m_keyCode = key;
        event.SetEventObject(edit);
        edit->ProcessWindowEvent(event);
    }
    void TypeAtEnd(const wxString& text)
    {
        edit->SetInsertionPointEnd();
        for (wxUniChar c : text) {
            Type(static_cast<int>(c.GetValue()));
            Release(static_cast<int>(c.GetValue()));
        }
    }
    // An empty text does not count as selected, although its selection also runs from 0 to the
    // last position.
    bool AllSelected()
    {
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        return from == 0 && to == edit->GetLastPosition() && to > 0;
    }

    // Declared before the edit, because members are initialised in this order and the edit needs
    // its parent.
    wxDialog* dialog;
    CNumEdit* edit;
};

TEST_F(NumEditFixture, CheckCodesOfTexts)
{
    edit->SetRange(-5.0f, 100.0f);
    // 0 is a number within the range, 1 a number outside it, 2 no number, and 3 a lone sign that
    // may still become one. 1e40 is too large for a float but still counts as a number out of
    // range.
    const struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"12", 0},   {"12 ", 0},  {" 12", 0}, {"-5", 0}, {"+7.5", 0}, {"1e1", 0}, {"101", 1},
        {"-5.5", 1}, {"1e40", 1}, {"12a", 2}, {"", 2},   {" ", 2},    {"abc", 2}, {"--1", 2},
        {"1 2", 2},  {"nan", 2},  {"+", 3},   {"-", 3},  {"- ", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(edit->CheckText(c.text), c.code) << c.text;
}

TEST_F(NumEditFixture, MessagesOnlyUnderShowErrorsAndOnlyForCodesOneAndTwo)
{
    edit->SetRange(0.0f, 10.0f);
    ui::test::ScopedMessageBoxAnswer answer(IDOK);
    edit->CheckText("20");
    edit->CheckText("x");
    EXPECT_EQ(answer.Count(), 0);
    edit->SetShowErrors(TRUE);
    edit->CheckText("20");
    EXPECT_EQ(answer.Last().text, "Given value is out of range.\n");
    EXPECT_EQ(answer.Last().flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    edit->CheckText("x");
    EXPECT_EQ(answer.Last().text, "Characters must be a number.\n");
    // A lone sign (3) and a good number (0) show no message, so the count stays at 2.
    edit->CheckText("-");
    edit->CheckText("5");
    EXPECT_EQ(answer.Count(), 2);
    // GetValue of a bad text reports it first, then answers the minimum.
    edit->ChangeValue("oops");
    // The text is no number, so the answer is the lower end of the range, 0.
    EXPECT_EQ(edit->GetValue(), 0.0f);
    EXPECT_EQ(answer.Count(), 3);
}

TEST_F(NumEditFixture, DecimalsWidenAndNeverShrink)
{
    EXPECT_EQ(edit->SetValue(3.0f), 1);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "3");
    EXPECT_EQ(edit->SetValue(0.005f), 1);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "0.005");
    // 0.005 raised the decimals to three, so 0.01 is now written with three as well.
    EXPECT_EQ(edit->SetValue(0.01f), 1);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "0.010");
    EXPECT_EQ(edit->SetValue(2.0f), 1);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "2.000");
    EXPECT_EQ(edit->GetDecimals(), 3);
}

TEST_F(NumEditFixture, SetValueOutsideTheRangeChangesNothing)
{
    edit->SetRange(1.0f, 2.0f);
    EXPECT_EQ(edit->SetValue(1.5f), 1);
    EXPECT_EQ(edit->SetValue(2.5f), 0);
    EXPECT_EQ(edit->SetValue(0.5f), 0);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "1.5");
    EXPECT_FLOAT_EQ(edit->GetValue(), 1.5f);
}

TEST_F(NumEditFixture, StepValueClampsToTheRange)
{
    edit->SetRange(0.0f, 1.0f);
    edit->SetStep(0.25f);
    edit->SetValue(0.5f);
    edit->StepValue(1);
    EXPECT_FLOAT_EQ(edit->GetValue(), 0.75f);
    // 0.75 + 3 * 0.25 = 1.5 is cut to the maximum, 1.
    edit->StepValue(3);
    EXPECT_FLOAT_EQ(edit->GetValue(), 1.0f);
    // 1 - 10 * 0.25 = -1.5 is cut to the minimum, 0.
    edit->StepValue(-10);
    EXPECT_FLOAT_EQ(edit->GetValue(), 0.0f);
}

TEST_F(NumEditFixture, KeystrokeFilter)
{
    edit->SetRange(-100.0f, 100.0f);
    // A minus into an empty edit stays, and digits after it make a number.
    edit->ChangeValue("");
    TypeAtEnd("-");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "-");
    TypeAtEnd("12");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "-12");
    // A letter restores the previous value and selects the whole text.
    edit->SetValue(42.0f);
    TypeAtEnd("x");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "42");
    EXPECT_TRUE(AllSelected());
    // A digit that leaves the range is refused the same way.
    edit->SetValue(50.0f);
    // 50 would become 500, above the maximum of 100.
    TypeAtEnd("0");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "50");
    // A blank is dropped.
    edit->SetValue(7.0f);
    TypeAtEnd(" ");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "7");
    // Backspace down to an empty text brings the value back.
    edit->SetValue(7.0f);
    edit->SetInsertionPointEnd();
    Type(WXK_BACK);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "7");
    EXPECT_TRUE(AllSelected());
    // Without this release the refused Backspace would still count as held, and the next one, on
    // 71, would be swallowed.
    Release(WXK_BACK);
    edit->SetValue(71.0f);
    edit->SetInsertionPointEnd();
    // 71 without its last digit is 7, a number within the range, so this deletion stands.
    Type(WXK_BACK);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "7");
    // Typed decimals widen the format that later values use.
    edit->ChangeValue("1");
    TypeAtEnd(".25");
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "1.25");
    edit->SetValue(3.0f);
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "3.00");
}

TEST_F(NumEditFixture, ARefusedKeysAutoRepeatIsSwallowedUntilRelease)
{
    // Wide enough for 5, 51 and 512, so no digit below is refused for the range.
    edit->SetRange(0.0f, 1000.0f);
    edit->SetValue(5.0f);
    edit->SetInsertionPointEnd();
    Type('q');
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "5");
    // Held key: its repeats do not reach the text, even after the caret moved to the end.
    edit->SetInsertionPointEnd();
    Type('q');
    Type('q');
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "5");
    // Another key is typed normally, and after the release the first key is filtered again.
    Type('1');
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "51");
    Release('q');
    edit->SetInsertionPointEnd();
    Type('2');
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "512");
}

TEST_F(NumEditFixture, SpinStepsItsNumericBuddy)
{
    auto* spin = new CNumSpinCtrl(dialog, 1001);
    spin->SetBuddy(edit);
    EXPECT_EQ(spin->GetBuddy(), edit);
    // Attaching the spin button gave the empty edit a value.
    EXPECT_EQ(edit->wxTextCtrl::GetValue(), "0");
    spin->SetRange(0.0f, 2.0f);
    spin->SetStep(0.5f);
    // The button's own positions stay 0 to 1000 whatever range is set; the float range is kept
    // apart from them.
    EXPECT_EQ(spin->GetMin(), 0);
    EXPECT_EQ(spin->GetMax(), 1000);
    float min = -1, max = -1;
    spin->GetRange(min, max);
    EXPECT_EQ(min, 0.0f);
    EXPECT_EQ(max, 2.0f);
    EXPECT_EQ(spin->GetStep(), 0.5f);
    spin->SetValue(1.5f);
    EXPECT_EQ(spin->wxSpinButton::GetValue(), 50);
    EXPECT_FLOAT_EQ(spin->GetValue(), 1.5f);
    auto click = [&](wxEventType type) {
        wxSpinEvent event(type, spin->GetId());
        // The event carries the position one step on from the current one, which gives the
        // direction.
        event.SetPosition(spin->wxSpinButton::GetValue() + (type == wxEVT_SPIN_UP ? 1 : -1));
        event.SetEventObject(spin);
        spin->ProcessWindowEvent(event);
    };
    click(wxEVT_SPIN_UP);
    EXPECT_FLOAT_EQ(edit->GetValue(), 2.0f);
    // At the top of the range the value stays at the maximum.
    click(wxEVT_SPIN_UP);
    EXPECT_FLOAT_EQ(edit->GetValue(), 2.0f);
    click(wxEVT_SPIN_DOWN);
    EXPECT_FLOAT_EQ(edit->GetValue(), 1.5f);
    // Near either end of 0..1000 the hidden position is put back to 50, so neither arrow
    // reaches a stop.
    spin->wxSpinButton::SetValue(1000);
    click(wxEVT_SPIN_UP);
    EXPECT_EQ(spin->wxSpinButton::GetValue(), 50);
    spin->wxSpinButton::SetValue(0);
    click(wxEVT_SPIN_DOWN);
    EXPECT_EQ(spin->wxSpinButton::GetValue(), 50);
}

TEST_F(NumEditFixture, SpinWithoutNumericBuddyOnlySetsItsOwnRange)
{
    auto* plain = new wxTextCtrl(dialog, 1002, "text");
    // Neither no buddy nor a plain text control can hold a range, step or value, so the setters
    // are ignored and the getters answer 0.
    for (wxWindow* buddy : {static_cast<wxWindow*>(nullptr), static_cast<wxWindow*>(plain)}) {
        auto* spin = new CNumSpinCtrl(dialog, wxID_ANY);
        spin->SetBuddy(buddy);
        spin->SetRange(5.0f, 9.0f);
        EXPECT_EQ(spin->GetMin(), 0);
        EXPECT_EQ(spin->GetMax(), 1000);
        spin->SetStep(3.0f);
        EXPECT_EQ(spin->GetStep(), 0.0f);
        float min = -1, max = -1;
        spin->GetRange(min, max);
        EXPECT_EQ(min, 0.0f);
        EXPECT_EQ(max, 0.0f);
        // A position other than 50 shows that SetValue does not recentre the button here.
        spin->wxSpinButton::SetValue(7);
        spin->SetValue(6.0f);
        EXPECT_EQ(spin->wxSpinButton::GetValue(), 7);
        EXPECT_EQ(spin->GetValue(), 0.0f);
        wxSpinEvent event(wxEVT_SPIN_UP, spin->GetId());
        event.SetPosition(8);
        spin->ProcessWindowEvent(event);
        // The click must not write a number into a text control that is not a numeric edit.
        EXPECT_EQ(plain->GetValue(), "text");
    }
}
