// The self-drawn drop-down list: the item interface of a choice, the user's keys and clicks
// (each pick of another entry tells the parent once), and its open list.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/vlbox.h>

#include "ui/DlgItems.h"
#include "ui/SkinComboBox.h"
#include "ui/testing/GuiTest.h"

namespace {

// Counts its living objects in an int of the test, which must outlive them all. A missed or
// doubled deletion shows as a wrong count.
struct CountedData : wxClientData {
    explicit CountedData(int* alive) : alive(alive) { ++*alive; }
    ~CountedData() override { --*alive; }
    int* alive;
};

// Gives each test a shown combo box with four entries, the second one selected, and records every
// wxEVT_CHOICE that reaches the parent. Key and Click feed events straight to the windows, so no
// real mouse or keyboard is involved.
class SkinComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "combo", wxPoint(40, 40), wxSize(300, 200));
        panel = new wxPanel(frame);
        combo = new CVisualManagerComboBox(panel, 1147, wxPoint(10, 10), wxSize(150, 26));
        for (const char* text : {"640 x 480", "1280 x 960", "2592 x 1944", "3264 x 2448"}) combo->Append(text);
        combo->SetSelection(1);
        // Bound on the panel and not on the combo box: a command event travels up to the parent,
        // and that is where a dialog would handle it.
        panel->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
            events.push_back(e.GetInt());
            eventTexts.push_back(e.GetString());
        });
        frame->Show();
        combo->SetFocus();
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroy() only schedules a top-level window for deletion; idle processing carries it out
        // while the fixture, which the handler above writes to, still exists.
        wxTheApp->ProcessIdle();
    }
    // Returns whether the control used the key. False means that the key is left for others, such
    // as the dialog's navigation.
    bool Key(int code, bool alt = false)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.m_altDown = alt;
        key.SetEventObject(combo);
        return combo->HandleKey(key);
    }
    // Sends a single mouse event of the given type, so a press, a move and a release each take a
    // call of their own. The position is relative to the given window.
    void Click(wxWindow* window, wxEventType type, const wxPoint& at)
    {
        wxMouseEvent mouse(type);
        mouse.SetPosition(at);
        mouse.SetEventObject(window);
        window->ProcessWindowEvent(mouse);
    }
    // The list of the open drop-down (a child of its popup window).
    wxVListBox* OpenList() const
    {
        for (wxWindow* child : combo->GetChildren())
            if (auto* popup = dynamic_cast<wxPopupTransientWindow*>(child))
                for (wxWindow* inner : popup->GetChildren())
                    if (auto* list = dynamic_cast<wxVListBox*>(inner)) return list;
        // Reached when the combo box has no popup child with a list in it; callers check for null
        // before they use the result.
        return nullptr;
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    CVisualManagerComboBox* combo = nullptr;
    std::vector<int> events;
    std::vector<wxString> eventTexts;
};

TEST_F(SkinComboBoxTest, ItemsSelectionAndClientDataBehaveAsAChoice)
{
    EXPECT_EQ(combo->GetCount(), 4u);
    EXPECT_EQ(combo->GetStringSelection(), "1280 x 960");
    EXPECT_EQ(GetDlgItemText(panel, 1147), "1280 x 960");
    // Entries inserted before the selection keep it on the same entry.
    combo->Insert("320 x 240", 0);
    // The new entry at 0 pushes "1280 x 960" from index 1 to 2, and the selection follows it.
    // Deleting that entry brings it back to 1.
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(combo->GetString(0), "320 x 240");
    combo->Delete(0);
    EXPECT_EQ(combo->GetSelection(), 1);
    // Deleting the selected entry leaves none selected; out-of-range selections are none too.
    combo->Delete(1);
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    // Three entries are left here, so 0 to 2 would be valid.
    combo->SetSelection(9);
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(GetDlgItemText(panel, 1147), "");
    EXPECT_TRUE(events.empty()) << "the program's own changes are not the user's picks";

    // Untyped data per entry, as the capture-format list keeps it.
    combo->Clear();
    // The number itself is stored in the pointer, so nothing is pointed to and nothing has to be
    // freed.
    combo->Append("RGB24", reinterpret_cast<void*>(std::intptr_t{0}));
    combo->Append("RAW", reinterpret_cast<void*>(std::intptr_t{1}));
    combo->Append("RGB48", reinterpret_cast<void*>(std::intptr_t{2}));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(combo->GetClientData(2)), 2);
    // Appending to an empty list selects nothing by itself.
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    // The search ignores case unless told otherwise, so "raw" finds "RAW".
    EXPECT_EQ(combo->FindString("raw"), 1);

    // Owned data objects die with their entries and with the control.
    int alive = 0;
    combo->Clear();
    combo->Append("a", new CountedData(&alive));
    combo->Append("b", new CountedData(&alive));
    combo->Append("c", new CountedData(&alive));
    EXPECT_EQ(alive, 3);
    combo->Delete(0);
    EXPECT_EQ(alive, 2);
    // With "a" gone, "b" has moved to index 0 and must have brought its own data object along.
    EXPECT_EQ(static_cast<CountedData*>(combo->GetClientObject(0))->alive, &alive);
    // A child window is deleted at once, unlike the frame, so the count can be checked on the next
    // line. The combo pointer is dead from here on; TearDown touches only the frame.
    combo->Destroy();
    EXPECT_EQ(alive, 0);
}

TEST_F(SkinComboBoxTest, KeysOnTheClosedControlStepTheSelectionAndTellTheParent)
{
    // A start of -1 means nothing selected: Up and Down then both go to the first entry, End and
    // Page Down to the last. The event is expected only where the selection really changes, so Up
    // at 0 and Down at 3 report nothing.
    struct Case {
        int start, key;
        int selection;
        bool event;
    } cases[] = {
        {1, WXK_DOWN, 2, true},     {1, WXK_RIGHT, 2, true},     {1, WXK_UP, 0, true},    {1, WXK_LEFT, 0, true},
        {0, WXK_UP, 0, false},      {3, WXK_DOWN, 3, false},     {2, WXK_HOME, 0, true},  {1, WXK_END, 3, true},
        {1, WXK_PAGEDOWN, 3, true}, {2, WXK_PAGEUP, 0, true},    {-1, WXK_DOWN, 0, true}, {-1, WXK_UP, 0, true},
        {-1, WXK_END, 3, true},     {-1, WXK_PAGEDOWN, 3, true},
    };
    for (const Case& c : cases) {
        combo->SetSelection(c.start);
        events.clear();
        eventTexts.clear();
        // The key counts as used even at the ends of the list, where it changes nothing; otherwise
        // it would go on to the dialog and could move the focus.
        EXPECT_TRUE(Key(c.key)) << c.start << " " << c.key;
        EXPECT_EQ(combo->GetSelection(), c.selection) << c.start << " " << c.key;
        // Stops here on a wrong count, because the next checks read the first element.
        ASSERT_EQ(events.size(), c.event ? 1u : 0u) << c.start << " " << c.key;
        if (c.event) {
            EXPECT_EQ(events[0], c.selection);
            EXPECT_EQ(eventTexts[0], combo->GetString(c.selection));
        }
        EXPECT_FALSE(combo->IsDroppedDown());
    }
    // Other keys go on (Tab to the dialog's navigation); a disabled control takes none.
    EXPECT_FALSE(Key(WXK_TAB));
    combo->SetSelection(1);
    EXPECT_FALSE(Key('A'));
    combo->Disable();
    EXPECT_FALSE(Key(WXK_DOWN));
    EXPECT_FALSE(Key(WXK_F4));
    // None of the refused keys may have moved the selection set above.
    EXPECT_EQ(combo->GetSelection(), 1);
    EXPECT_FALSE(combo->IsDroppedDown());
}

TEST_F(SkinComboBoxTest, TheOpenListIsSteeredByKeysAndPicksOnEnterOnly)
{
    EXPECT_TRUE(Key(WXK_F4));
    ASSERT_TRUE(combo->IsDroppedDown());
    ASSERT_NE(OpenList(), nullptr);
    EXPECT_EQ(OpenList()->GetItemCount(), 4u);
    EXPECT_EQ(combo->DropDownHighlight(), 1) << "the list opens on the selected entry";
    // Below the control.
    EXPECT_GE(OpenList()->GetScreenPosition().y, combo->GetScreenPosition().y + combo->GetSize().y - 1);
    Key(WXK_DOWN);
    Key(WXK_DOWN);
    // From 1 the three presses lead to 2, 3 and again 3: the highlight does not wrap round.
    Key(WXK_DOWN);
    EXPECT_EQ(combo->DropDownHighlight(), 3) << "the highlight stops at the last entry";
    EXPECT_EQ(combo->GetSelection(), 1) << "moving in the open list picks nothing yet";
    EXPECT_TRUE(events.empty());
    Key(WXK_RETURN);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetSelection(), 3);
    // The whole walk through the list gives a single event, sent by Enter.
    EXPECT_EQ(events, std::vector<int>{3});

    // Escape closes without a pick; Alt+Down opens, Alt+Up picks.
    EXPECT_TRUE(Key(WXK_DOWN, true));
    ASSERT_TRUE(combo->IsDroppedDown());
    Key(WXK_HOME);
    EXPECT_EQ(combo->DropDownHighlight(), 0);
    Key(WXK_ESCAPE);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetSelection(), 3);
    Key(WXK_DOWN, true);
    // The list opened on 3, so one step up marks 2, and Alt+Up below takes that entry.
    Key(WXK_UP);
    Key(WXK_UP, true);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(events, (std::vector<int>{3, 2}));
    // A closed list has no highlight, whatever is selected.
    EXPECT_EQ(combo->DropDownHighlight(), wxNOT_FOUND);
}

TEST_F(SkinComboBoxTest, AClickOpensTheListAndAClickInItPicks)
{
    // The press alone opens the list; no release is sent.
    Click(combo, wxEVT_LEFT_DOWN, wxPoint(20, 10));
    ASSERT_TRUE(combo->IsDroppedDown());
    wxVListBox* list = OpenList();
    ASSERT_NE(list, nullptr);
    // The rectangle is in the list's own coordinates, as Click expects. It would be empty if the
    // row were not visible, and the clicks below would then miss it.
    const wxRect third = list->GetItemRect(2);
    ASSERT_FALSE(third.IsEmpty());
    // The mouse over an entry marks it; the button let go there picks it and closes.
    Click(list, wxEVT_MOTION, third.GetPosition() + wxPoint(5, 2));
    EXPECT_EQ(combo->DropDownHighlight(), 2);
    Click(list, wxEVT_LEFT_UP, third.GetPosition() + wxPoint(5, 2));
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(events, std::vector<int>{2});
    // A second click on the control while open closes the list and picks nothing.
    Click(combo, wxEVT_LEFT_DOWN, wxPoint(20, 10));
    ASSERT_TRUE(combo->IsDroppedDown());
    Click(combo, wxEVT_LEFT_DOWN, wxPoint(20, 10));
    EXPECT_FALSE(combo->IsDroppedDown());
    // Still the one event from the pick above.
    EXPECT_EQ(events.size(), 1u);
    // Disabled or empty, a click opens nothing.
    combo->Disable();
    Click(combo, wxEVT_LEFT_DOWN, wxPoint(20, 10));
    EXPECT_FALSE(combo->IsDroppedDown());
    // Enabled again first, so that only the empty list can be the reason why the next click opens
    // nothing.
    combo->Enable();
    combo->Clear();
    Click(combo, wxEVT_LEFT_DOWN, wxPoint(20, 10));
    EXPECT_FALSE(combo->IsDroppedDown());
}

} // namespace
