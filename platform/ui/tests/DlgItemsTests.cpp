/*
 * Checks the Windows-style dialog item calls, such as GetDlgItem, SetDlgItemText and
 * CheckDlgButton, against real wx controls. The fixture builds one dialog before each test and
 * destroys it afterwards, and the tests reach its controls by id. Handlers bound on the dialog
 * record the text, check and radio events that arrive there, so a test can tell a silent change
 * from one that notifies. Id 4242 belongs to no control and serves as the missing item in each
 * test that needs one.
 */
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/DlgItems.h"

// A dialog as the program builds them, with controls at several depths.
class DlgItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = new wxDialog(nullptr, wxID_ANY, "controls");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, dialog, "Range");
        // The label's parent is the static box, not the dialog, so finding 1410 takes a search
        // below the first level, and hiding it can take the box along.
        box->Add(new wxStaticText(box->GetStaticBox(), 1410, "Range: 1 - 10"));
        top->Add(box);
        top->Add(new wxTextCtrl(dialog, 1039, "125"));
        top->Add(new wxTextCtrl(dialog, 1040, "notes", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE));
        const wxString items[] = {"one", "two"};
        top->Add(new wxComboBox(dialog, 1060, "one", wxDefaultPosition, wxDefaultSize, 2, items));
        auto* choice = new wxChoice(dialog, 1061, wxDefaultPosition, wxDefaultSize, 2, items);
        // Index 1 is "two", the text the choice is expected to answer.
        choice->SetSelection(1);
        top->Add(choice);
        top->Add(new wxSpinCtrl(dialog, 1070, "5", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 5));
        top->Add(new wxCheckBox(dialog, 1041, "Keep"));
        top->Add(new wxCheckBox(dialog, 1042, "Maybe", wxDefaultPosition, wxDefaultSize, wxCHK_3STATE));
        top->Add(new wxRadioButton(dialog, 1050, "Celsius", wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
        top->Add(new wxRadioButton(dialog, 1051, "Fahrenheit"));
        auto* panel = new wxPanel(dialog, wxID_ANY);
        new wxStaticText(panel, 1080, "deep");
        top->Add(panel);
        top->Add(new wxButton(dialog, wxID_OK, "OK"));
        dialog->SetSizerAndFit(top);
        // A dialog owned by this one has its own controls.
        owned = new wxDialog(dialog, wxID_ANY, "owned");
        // wx keeps an owned dialog among its parent's children, so a plain descent through them
        // would come upon 1090; the lookup has to stop at the inner dialog.
        new wxStaticText(owned, 1090, "not ours");

        // Command events climb from a control to its parents, so one handler on the dialog hears
        // all the controls. The handlers are bound last, after the controls have their first
        // texts.
        dialog->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { textEvents.push_back(e.GetId()); });
        dialog->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ++clickEvents; });
        dialog->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ++clickEvents; });
    }
    void TearDown() override
    {
        // Destroy() only queues a top-level window for deletion; the idle pass carries it out. The
        // handlers capture this fixture, so the dialog should not outlive it.
        dialog->Destroy();
        wxTheApp->ProcessIdle();
    }

    wxDialog* dialog = nullptr;
    wxDialog* owned = nullptr;
    // Ids of the controls whose text event reached the dialog, in order of arrival.
    std::vector<int> textEvents;
    // Counts check box and radio button events together.
    int clickEvents = 0;
};

TEST_F(DlgItemsTest, FindsControlsByIdAtAnyDepthButNotInOwnedDialogs)
{
    EXPECT_EQ(GetDlgItem(dialog, 1410)->GetLabel(), "Range: 1 - 10");
    EXPECT_EQ(GetDlgItem(dialog, 1080)->GetLabel(), "deep");
    // The Windows id has to lead to the button that wx made under its own wxID_OK.
    EXPECT_EQ(GetDlgItem(dialog, IDOK), dialog->FindWindow(wxID_OK));
    EXPECT_EQ(GetDlgItem(dialog, IDCANCEL), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 1090), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, 1410), nullptr);
}

TEST_F(DlgItemsTest, ReadsAndWritesTextsRaisingOnlyTheNotificationsWindowsRaises)
{
    struct Case {
        int id;
        const char* before;
        const char* written;
        // Whether the write is to raise wxEVT_TEXT at the dialog.
        bool notifies;
    };
    const Case cases[] = {
        {1039, "125", "250", true},            // single-line edit: EN_CHANGE
        {1040, "notes", "more\nnotes", false}, // multi-line edit
        {1060, "one", "three", false},         // combo box text
        {1070, "5", "42", false},              // spin control
        {1410, "Range: 1 - 10", "Range: 2 - 20", false},
        {1041, "Keep", "&Keep it", false},
    };
    for (const Case& c : cases) {
        textEvents.clear();
        EXPECT_EQ(GetDlgItemText(dialog, c.id), c.before) << c.id;
        EXPECT_TRUE(SetDlgItemText(dialog, c.id, c.written)) << c.id;
        // The text must come back as written, including the line break of the multi-line edit and
        // the ampersand in "&Keep it", so a label is read with its mnemonic mark.
        EXPECT_EQ(GetDlgItemText(dialog, c.id), c.written) << c.id;
        // Either exactly one event with the case's own id or none; a write that notified twice
        // would fail as well.
        EXPECT_EQ(textEvents, c.notifies ? std::vector<int>{c.id} : std::vector<int>{}) << c.id;
    }
    EXPECT_EQ(GetDlgItemText(dialog, 1061), "two"); // a choice answers its selection
    EXPECT_EQ(GetDlgItemText(dialog, 4242), "");
    EXPECT_FALSE(SetDlgItemText(dialog, 4242, "x"));
}

TEST_F(DlgItemsTest, ReadsNumbersStrictlyAndWritesThemSignedOrNot)
{
    struct Case {
        const char* text;
        // Chooses the accepted range: -2147483648 to 2147483647 when signed, 0 to 4294967295 when
        // not.
        BOOL isSigned;
        BOOL ok;
        // Unsigned even for a signed read: -7 comes back as the same 32 bits, 4294967289. A failed
        // read gives 0.
        UINT value;
    };
    // The limits are tried from both sides: 4294967295 fits an unsigned read and 4294967296 does
    // not. Blanks around the number are accepted, but a blank inside it, trailing letters or a
    // lone sign fail the whole text instead of giving the leading digits.
    const Case cases[] = {
        {" 42 ", TRUE, TRUE, 42},
        {"-7", TRUE, TRUE, static_cast<UINT>(-7)},
        {"+5", TRUE, TRUE, 5},
        {"-7", FALSE, FALSE, 0},
        {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0},
        {"2147483647", TRUE, TRUE, 2147483647u},
        {"2147483648", TRUE, FALSE, 0},
        {"-2147483648", TRUE, TRUE, 0x80000000u},
        {"12abc", TRUE, FALSE, 0},
        {"1 2", TRUE, FALSE, 0},
        {"", TRUE, FALSE, 0},
        {"-", TRUE, FALSE, 0},
        {"99999999999999999999999", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemText(dialog, 1039, c.text);
        // Starts as the opposite of the expected answer, so the check passes only if GetDlgItemInt
        // really writes the flag.
        BOOL translated = !c.ok;
        EXPECT_EQ(GetDlgItemInt(dialog, 1039, &translated, c.isSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.ok) << c.text;
    }
    // Starts TRUE because a missing control must clear it; the flag is what tells this 0 from a
    // control that holds "0".
    BOOL translated = TRUE;
    EXPECT_EQ(GetDlgItemInt(dialog, 4242, &translated), 0u);
    EXPECT_FALSE(translated);

    // The last argument decides how the 32 bits are printed: the UINT here is 4294967291 and
    // becomes "-5" only because it is TRUE.
    EXPECT_TRUE(SetDlgItemInt(dialog, 1039, static_cast<UINT>(-5), TRUE));
    EXPECT_EQ(GetDlgItemText(dialog, 1039), "-5");
    EXPECT_TRUE(SetDlgItemInt(dialog, 1039, 4294967295u, FALSE));
    EXPECT_EQ(GetDlgItemText(dialog, 1039), "4294967295");
    EXPECT_TRUE(SetDlgItemInt(dialog, 1070, 77, FALSE));
    // Asks the spin control itself, to show that the number became its value and not just its
    // text; 77 lies within its range of 0 to 100.
    EXPECT_EQ(static_cast<wxSpinCtrl*>(GetDlgItem(dialog, 1070))->GetValue(), 77);
}

TEST_F(DlgItemsTest, ChecksButtonsSilently)
{
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1041), BST_UNCHECKED);
    EXPECT_TRUE(CheckDlgButton(dialog, 1041, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1041), BST_CHECKED);
    EXPECT_FALSE(CheckDlgButton(dialog, 1041, BST_INDETERMINATE)) << "a two-state box has no third state";
    // The refused state must leave the earlier check in place.
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1041), BST_CHECKED);
    EXPECT_TRUE(CheckDlgButton(dialog, 1041, BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1041), BST_UNCHECKED);

    EXPECT_TRUE(CheckDlgButton(dialog, 1042, BST_INDETERMINATE));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1042), BST_INDETERMINATE);

    EXPECT_TRUE(CheckDlgButton(dialog, 1051, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1051), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1050), BST_UNCHECKED) << "the group's other radio stays checked";
    // A set radio button is not cleared on its own, which would leave its group without a choice.
    // Clearing 1050 succeeds because checking 1051 has already cleared it.
    EXPECT_FALSE(CheckDlgButton(dialog, 1051, BST_UNCHECKED));
    EXPECT_TRUE(CheckDlgButton(dialog, 1050, BST_UNCHECKED)) << "already clear";

    // Nothing resets the counter, so this covers all the check and radio changes above.
    EXPECT_EQ(clickEvents, 0) << "setting a check raised a click";
    EXPECT_FALSE(CheckDlgButton(dialog, 1039, BST_CHECKED)) << "an edit is no button";
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4242), BST_UNCHECKED);
}

TEST_F(DlgItemsTest, EnablesAndShowsReportingThePreviousState)
{
    wxWindow* edit = GetDlgItem(dialog, 1039);
    // The result tells whether the window was disabled before the call, not whether the call
    // worked. EnableDlgItem differs: it gives TRUE for 1080, which was enabled, and FALSE for an
    // id that no control has.
    EXPECT_FALSE(EnableWindow(edit, FALSE)) << "was enabled";
    EXPECT_FALSE(edit->IsThisEnabled());
    EXPECT_TRUE(EnableWindow(edit, TRUE)) << "was disabled";
    EXPECT_TRUE(edit->IsThisEnabled());
    EXPECT_TRUE(EnableDlgItem(dialog, 1080, FALSE));
    EXPECT_FALSE(GetDlgItem(dialog, 1080)->IsThisEnabled());
    EXPECT_FALSE(EnableDlgItem(dialog, 4242, FALSE));

    // The edit stands above the OK button in the same sizer, so a layout run after hiding it would
    // move the button up.
    const wxPoint okAt = GetDlgItem(dialog, IDOK)->GetPosition();
    EXPECT_TRUE(ShowDlgItem(dialog, 1039, FALSE)) << "was visible";
    EXPECT_FALSE(edit->IsShown());
    EXPECT_FALSE(ShowDlgItem(dialog, 1039, TRUE)) << "was hidden";
    EXPECT_TRUE(edit->IsShown());
    EXPECT_EQ(GetDlgItem(dialog, IDOK)->GetPosition(), okAt) << "hiding moved the other controls";

    // The box of the range label goes with its only control and comes back with it.
    wxWindow* label = GetDlgItem(dialog, 1410);
    wxWindow* box = label->GetParent();
    ASSERT_TRUE(box->IsShown());
    EXPECT_TRUE(ShowDlgItem(dialog, 1410, FALSE));
    EXPECT_FALSE(box->IsShown());
    EXPECT_FALSE(ShowDlgItem(dialog, 1410, TRUE));
    EXPECT_TRUE(box->IsShown());
}

// A box holding several controls stays while one of them shows; an empty box laid out by its
// sizer is drawn by GTK no lower than its frame and title, so it is not laid out at all.
TEST_F(DlgItemsTest, ABoxHidesWithTheLastOfItsControlsAndIsLaidOutWithoutIt)
{
    auto* options = new wxStaticBoxSizer(wxVERTICAL, dialog, "Operation");
    options->Add(
        new wxRadioButton(options->GetStaticBox(), 1197, "Erode", wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
    options->Add(new wxRadioButton(options->GetStaticBox(), 1207, "Dilate"));
    // Placed first, so that the Range box lies below it and can move to the top, y 0, once this
    // box leaves the layout.
    dialog->GetSizer()->Insert(0, options, 0, wxEXPAND);
    dialog->Layout();
    wxWindow* box = options->GetStaticBox();

    ShowDlgItem(dialog, 1197, FALSE);
    EXPECT_TRUE(box->IsShown()) << "one control still shows";
    ShowDlgItem(dialog, 1207, FALSE);
    EXPECT_FALSE(box->IsShown());
    // Hiding a control does not lay the dialog out again, so the test asks for it before it looks
    // at positions.
    dialog->Layout();
    EXPECT_EQ(GetDlgItem(dialog, 1410)->GetParent()->GetPosition().y, 0) << "the empty box kept its place";
    ShowDlgItem(dialog, 1207, TRUE);
    EXPECT_TRUE(box->IsShown());
    dialog->Layout();
    // With one of its two controls back, the box takes part in the layout again and must get at
    // least the height it asks for.
    EXPECT_GE(box->GetSize().y, box->GetBestSize().y);
}
