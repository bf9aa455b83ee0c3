/*
 * Exercises a tree of check boxes, radio buttons and value items, first as a bare model and then
 * through the window that shows it. The model tests change items as a program or a user would and
 * read states and texts back. The view tests share one frame: they fill its model, send mouse or
 * key events or select items, and let pending events run before looking. Selecting a value item
 * opens its editors and leaving it closes them, so many tests select one item, edit, then select
 * another to see the value written back. Change reports collect in one list in the frame, in order
 * of arrival.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/imaglist.h>

#include <vector>

#include "dialogs/TreeOptions.h"
#include "dialogs/TreeOptionsEditors.h"
#include "ui/testing/GuiTest.h"

namespace {

// A wrong item kind is recorded as a failure, but the test carries on, so the value returned in
// that case means nothing.
bool Checked(const CTreeOptionsCtrl& tree, HTREEITEM item)
{
    bool checked = false;
    EXPECT_TRUE(tree.GetCheck(item, checked));
    return checked;
}

// An item without data counts as not partial, which spares callers a null check.
bool Partial(HTREEITEM item) { return item->data && item->data->partial; }

// The model alone: no window at all.
TEST(TreeOptionsModel, CheckPropagationOneLevelEachWay)
{
    CTreeOptionsCtrl tree;
    HTREEITEM parent = tree.InsertCheckBox(L"parent", TVI_ROOT, false);
    HTREEITEM a = tree.InsertCheckBox(L"a", parent, false);
    HTREEITEM b = tree.InsertCheckBox(L"b", parent, false);
    HTREEITEM grandchild = tree.InsertCheckBox(L"g", a, false);

    // The flag here is the new state. It goes down one level only: a and b become checked, while g
    // under a stays as it was.
    tree.SetCheckInverted(parent, true); // as a user's check
    EXPECT_TRUE(Checked(tree, a));
    EXPECT_TRUE(Checked(tree, b));
    EXPECT_FALSE(Checked(tree, grandchild)) << "grandchildren are not touched";

    // Here the flag is the state before the click, the reverse of SetCheckInverted: true means the
    // box was checked and is now cleared. With a off and b still on, the parent stays checked but
    // turns partial.
    tree.SetCheckRecursive(a, true); // the user unchecks one child of a full parent
    EXPECT_TRUE(Checked(tree, parent));
    EXPECT_TRUE(Partial(parent));

    // No checked child remains, so the parent must lose both the check and the partial mark.
    tree.SetCheckRecursive(b, true); // and the last checked one
    EXPECT_FALSE(Checked(tree, parent));
    EXPECT_FALSE(Partial(parent));

    // SetCheckInverted(item, true) and a user's toggle of an unchecked box agree.
    CTreeOptionsCtrl other;
    // This tree starts where the first one now stands: an unchecked parent with two unchecked
    // children.
    HTREEITEM p2 = other.InsertCheckBox(L"parent", TVI_ROOT, false);
    HTREEITEM c2 = other.InsertCheckBox(L"c", p2, false);
    other.InsertCheckBox(L"d", p2, false);
    tree.SetCheckInverted(b, true);
    EXPECT_TRUE(other.ToggleByUser(c2));
    EXPECT_TRUE(Checked(tree, b));
    EXPECT_TRUE(Checked(other, c2));
    // The parents are compared with each other and not with a fixed state, because the point is
    // that both ways of checking one child of two agree.
    EXPECT_EQ(Checked(tree, parent), Checked(other, p2));
    EXPECT_EQ(Partial(parent), Partial(p2));
}

TEST(TreeOptionsModel, RadioGroupsAndWrongKinds)
{
    CTreeOptionsCtrl tree;
    HTREEITEM group = tree.InsertGroup(L"group", 2);
    HTREEITEM r0 = tree.InsertRadioButton(L"zero", group, false);
    HTREEITEM r1 = tree.InsertRadioButton(L"one", group, false);
    HTREEITEM r2 = tree.InsertRadioButton(L"two", group, false);

    // Both variables start with values the call would not produce by itself, so the checks below
    // show that a failing GetRadioIndex leaves its outputs alone.
    int index = 77;
    HTREEITEM item = r2;
    EXPECT_FALSE(tree.GetRadioIndex(group, index, item)) << "nothing selected";
    EXPECT_EQ(index, 77);
    EXPECT_EQ(item, r2);

    tree.SelectRadio(r1);
    ASSERT_TRUE(tree.GetRadioIndex(group, index, item));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(item, r1);
    // Indexes count from zero within the group, so 2 is r2. Selecting it must also clear r1, as a
    // group holds one selection.
    tree.SelectRadioIndex(group, 2);
    // Starts as true so that the false expected below can only come from the call.
    bool selected = true;
    tree.IsRadioSelected(r1, selected);
    EXPECT_FALSE(selected);
    ASSERT_TRUE(tree.GetRadioIndex(group, index, item));
    EXPECT_EQ(index, 2);

    // A click on the selected one keeps it selected.
    EXPECT_TRUE(tree.ToggleByUser(r2));
    tree.IsRadioSelected(r2, selected);
    EXPECT_TRUE(selected);

    // Disabled items ignore the user.
    tree.SetRadioEnabled(r0, false);
    // ToggleByUser reports whether the user's action was accepted: true above for the button that
    // was already selected, false here for a disabled one.
    EXPECT_FALSE(tree.ToggleByUser(r0));
    tree.IsRadioSelected(r0, selected);
    EXPECT_FALSE(selected);
    // Disabling goes through the parent. r1 was never disabled by itself, so its state shows that
    // the call reached the children.
    tree.SetChildrenEnabled(group, false);
    bool enabled = true;
    tree.GetRadioEnabled(r1, enabled);
    EXPECT_FALSE(enabled);

    // Operations on the wrong kind fail and change nothing.
    bool checked = true;
    EXPECT_FALSE(tree.GetCheck(r1, checked));
    EXPECT_FALSE(tree.SetCheck(r1, true));
    EXPECT_FALSE(tree.SelectRadio(group));
    // A plain item is neither a check box nor a radio button, so both the enabling call and the
    // user's toggle have to refuse it.
    HTREEITEM plain = tree.InsertItem(L"plain", -1, -1, TVI_ROOT);
    EXPECT_FALSE(tree.SetCheckEnabled(plain, false));
    EXPECT_FALSE(tree.ToggleByUser(plain));
}

TEST(TreeOptionsModel, ValueTexts)
{
    CTreeOptionsCtrl tree;
    HTREEITEM item = tree.InsertItem(L"Size", 1, 1, TVI_ROOT);
    tree.AddEditBox(item, &CTreeOptionsEdit::ClassInfo);
    EXPECT_EQ(tree.GetEditText(item), L"");
    // The value lives in the item's text after the label and a colon with a space. Setting it
    // again replaces the old value: 12 becomes 13 and the label Size stays.
    tree.SetEditText(item, L"12");
    EXPECT_EQ(tree.GetItemText(item), L"Size: 12");
    tree.SetEditText(item, L"13");
    EXPECT_EQ(tree.GetItemText(item), L"Size: 13");

    // The text is split at the first separator, so a value may contain one itself: label Time,
    // value local: 10. Splitting at the last would give 10.
    HTREEITEM odd = tree.InsertItem(L"Time: local: 10", 1, 1, TVI_ROOT);
    EXPECT_EQ(tree.GetEditText(odd), L"local: 10");
    tree.StripValueText(odd);
    EXPECT_EQ(tree.GetItemText(odd), L"Time");

    HTREEITEM colour = tree.InsertItem(L"Colour", 1, 1, TVI_ROOT);
    tree.AddEditor(colour, &CTreeOptionsBrowseButton::ClassInfo);
    // The kind is set directly in the item's data, since the same browse button class serves file
    // items as well as colour items.
    tree.GetItemData(colour)->kind = OptionItemKind::Colour;
    // The colour is written as hexadecimal with red first: 255 is FF, 128 is 80 and 0 is 00.
    tree.SetColour(colour, wxColour(255, 128, 0));
    EXPECT_EQ(tree.GetItemText(colour), L"Colour: &FF8000");

    HTREEITEM ip = tree.InsertItem(L"Address", 1, 1, TVI_ROOT);
    tree.AddEditor(ip, &CTreeOptionsIPAddressCtrl::ClassInfo);
    // The highest byte is the first field: C0 is 192, A8 is 168, 01 is 1 and 0A is 10.
    tree.SetIPAddress(ip, 0xC0A8010Au);
    EXPECT_EQ(tree.GetEditText(ip), L"192.168.1.10");

    // The exchange reads numbers as the C library does.
    const struct {
        const wchar_t* text;
        int value;
    } numbers[] = {{L"42", 42}, {L"  -7x", -7}, {L"abc", 0}, {L"+9", 9}, {L"", 0}};
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit, so "  -7x" gives -7. Text without a leading number gives 0 and no error.
    for (const auto& n : numbers) EXPECT_EQ(TreeTextToInt(n.text), n.value) << n.text;
}

TEST(TreeOptionsModel, CopyBranchAndClear)
{
    CTreeOptionsCtrl tree;
    HTREEITEM group = tree.InsertGroup(L"g", 3);
    // The user value 27 and the checked state are set so that the copy has something besides its
    // text to carry over.
    HTREEITEM c = tree.InsertCheckBox(L"c", group, true, TVI_LAST, 27);
    tree.InsertRadioButton(L"r", c, true);
    HTREEITEM copy = tree.CopyBranch(group, TVI_ROOT);
    ASSERT_NE(copy, group);
    HTREEITEM c2 = tree.GetChildItem(copy);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(tree.GetItemData(c2)->userValue, 27);
    EXPECT_TRUE(Checked(tree, c2));
    // The copy needs data of its own. If both items shared one record, a change to the copy would
    // also change the source.
    EXPECT_NE(tree.GetItemData(c2), tree.GetItemData(c));
    // The radio button sits two levels below the group, so this shows that the copy goes deeper
    // than the direct children.
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(c2)), L"r");
    tree.ClearAll();
    EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST(TreeOptionsModel, EditorClassesKnowTheirBases)
{
    // Each class record points to one base. NumEdit has to reach both Edit and EditEx, so
    // IsDerivedFrom must follow the chain for more than one step. It looks towards the bases only,
    // hence the false the other way round.
    EXPECT_TRUE(CTreeOptionsNumEdit::ClassInfo.IsDerivedFrom(&CTreeOptionsEdit::ClassInfo));
    EXPECT_TRUE(CTreeOptionsNumEdit::ClassInfo.IsDerivedFrom(&CTreeOptionsEditEx::ClassInfo));
    EXPECT_FALSE(CTreeOptionsEdit::ClassInfo.IsDerivedFrom(&CTreeOptionsNumEdit::ClassInfo));
    EXPECT_FALSE(CTreeOptionsSpinCtrl::ClassInfo.IsDerivedFrom(&CTreeOptionsBrowseButton::ClassInfo));
    // The factory returns a plain wxWindow pointer. The cast proves that the class record builds
    // its own type, and the smart pointer deletes the object, which has been given no parent here.
    std::unique_ptr<wxWindow> made(CTreeOptionsNumEdit::ClassInfo.create());
    EXPECT_NE(dynamic_cast<CTreeOptionsNumEdit*>(made.get()), nullptr);
}

// ---------------------------------------------------------------------------------------
// The view under the display

struct Window : wxFrame {
    Window() : wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(500, 400))
    {
        // The view is a child of the frame, and wxWidgets deletes children with their parent, so
        // nothing here deletes it. The model is a member and therefore already exists when the
        // view receives it.
        view = new CTreeOptionsView(this, 1187, model);
        view->SetSize(GetClientSize());
        // Every report is stored as a pair of code and item. Sender and id are checked at this
        // point, so each view test verifies them without further code.
        ui::BindMessage<TreeOptionsNotify>(this, [this](const TreeOptionsNotify& n) {
            notes.push_back({n.code, n.item});
            EXPECT_EQ(n.tree, view);
            EXPECT_EQ(n.id, 1187u);
        });
        Show();
        // Waits for the frame to appear before a test asks for row positions or moves the focus.
        ui::test::PumpUntil([this] { return IsShownOnScreen(); });
    }
    ~Window() override
    {
        // Pumps inside the destructor body because the members, among them the model and the list
        // of reports, still exist until the body ends.
        ui::test::PumpUntil([] { return true; }, 50);
    }

    // A point on the item's picture, found by hit-testing along its row.
    wxPoint PicturePoint(HTREEITEM item)
    {
        wxRect row;
        // With false the rectangle covers more than the label, which is enough to find the row's
        // height. The item must be visible, so its parents have to be expanded first.
        view->GetBoundingRect(view->IdOf(item), row, false);
        const int y = row.y + row.height / 2;
        // Tries one pixel after another from the left until the hit test reports the icon. The
        // point returned lies two pixels further in, to stay clear of the icon's edge.
        for (int x = 0; x < view->GetClientSize().x; ++x) {
            int flags = 0;
            if (view->HitTest(wxPoint(x, y), flags).IsOk() && (flags & wxTREE_HITTEST_ONITEMICON)) return {x + 2, y};
        }
        ADD_FAILURE() << "no picture";
        return {};
    }
    wxPoint LabelPoint(HTREEITEM item)
    {
        wxRect label;
        // With true the rectangle covers the label alone, so its centre cannot fall on the
        // picture.
        view->GetBoundingRect(view->IdOf(item), label, true);
        return {label.x + label.width / 2, label.y + label.height / 2};
    }
    void Click(const wxPoint& at)
    {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(at);
        // The handler is called directly instead of queueing an event, so a test can check the
        // model as soon as Click returns.
        view->OnLeftDown(down);
    }
    void Space(HTREEITEM item)
    {
        // The key event names no item, so the focused item has to be set first to tell the view
        // which one is meant.
        view->SetFocusedItem(view->IdOf(item));
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = WXK_SPACE;
        view->OnChar(key);
    }
    void Select(HTREEITEM item)
    {
        view->SelectItem(view->IdOf(item));
        // Lets events that follow from the selection run before the test looks at the editors.
        ui::test::PumpUntil([] { return true; }, 20);
    }

    CTreeOptionsCtrl model;
    CTreeOptionsView* view;
    std::vector<std::pair<UINT, HTREEITEM>> notes;
};

TEST(TreeOptionsView, ClicksSpaceAndPictures)
{
    Window w;
    HTREEITEM group = w.model.InsertGroup(L"group", -1);
    HTREEITEM box = w.model.InsertCheckBox(L"box", group, false);
    HTREEITEM off = w.model.InsertCheckBox(L"disabled", group, false);
    w.model.SetCheckEnabled(off, false);
    HTREEITEM radios = w.model.InsertGroup(L"radios", -1);
    HTREEITEM r0 = w.model.InsertRadioButton(L"r0", radios, true);
    HTREEITEM colour = w.model.InsertItem(L"colour", 1, 1, TVI_ROOT);
    w.model.AddEditor(colour, &CTreeOptionsBrowseButton::ClassInfo);
    w.model.GetItemData(colour)->kind = OptionItemKind::Colour;
    w.model.SetColour(colour, wxColour(255, 128, 0));
    // Children of a collapsed group have no row on screen, and PicturePoint would find no picture
    // for them.
    w.model.Expand(group);
    w.model.Expand(radios);
    ui::test::PumpUntil([] { return true; }, 50);

    // The pictures follow the states.
    EXPECT_EQ(w.view->GetItemImage(w.view->IdOf(box)), w.view->StatePictureIndex(0));
    EXPECT_EQ(w.view->GetItemImage(w.view->IdOf(off)), w.view->StatePictureIndex(2));
    EXPECT_EQ(w.view->GetItemImage(w.view->IdOf(r0)), w.view->StatePictureIndex(6));
    const int colourPicture = w.view->GetItemImage(w.view->IdOf(colour));
    ASSERT_GE(colourPicture, 0);
    const wxImage swatch = w.view->GetImageList()->GetBitmap(colourPicture).ConvertToImage();
    // Reads one pixel inside the swatch rather than at its border, where a frame could have
    // another colour.
    EXPECT_EQ(wxColour(swatch.GetRed(8, 8), swatch.GetGreen(8, 8), swatch.GetBlue(8, 8)), wxColour(255, 128, 0));
    EXPECT_NE(w.view->GetItemTextColour(w.view->IdOf(off)), w.view->GetItemTextColour(w.view->IdOf(box)));

    // The label does not toggle; the picture and Space do.
    w.Click(w.LabelPoint(box));
    EXPECT_FALSE(Checked(w.model, box));
    EXPECT_TRUE(w.notes.empty());
    w.Click(w.PicturePoint(box));
    EXPECT_TRUE(Checked(w.model, box));
    EXPECT_EQ(w.view->GetItemImage(w.view->IdOf(box)), w.view->StatePictureIndex(1));
    w.Space(box);
    EXPECT_FALSE(Checked(w.model, box));
    // Two reports for three actions: the picture click and Space each gave one, the label click
    // none.
    ASSERT_EQ(w.notes.size(), 2u);
    EXPECT_EQ(w.notes[0], std::make_pair(0u, box));

    // Off anywhere: the label counts too.
    w.view->toggleOnPictureOnly = false;
    w.Click(w.LabelPoint(box));
    EXPECT_TRUE(Checked(w.model, box));
    w.view->toggleOnPictureOnly = true;

    // Disabled: neither click nor Space.
    w.notes.clear();
    w.Click(w.PicturePoint(off));
    w.Space(off);
    EXPECT_FALSE(Checked(w.model, off));
    EXPECT_TRUE(w.notes.empty());

    // A click on the selected radio button still notifies.
    w.Click(w.PicturePoint(r0));
    ASSERT_EQ(w.notes.size(), 1u);
    EXPECT_EQ(w.notes[0], std::make_pair(0u, r0));
}

TEST(TreeOptionsView, NumberEditWithSpinCommitsOnSelectionChange)
{
    Window w;
    HTREEITEM number = w.model.InsertItem(L"Count", 1, 1, TVI_ROOT);
    w.model.AddEditBoxWithSpin(number, &CTreeOptionsNumEdit::ClassInfo, &CTreeOptionsSpinCtrl::ClassInfo);
    w.model.SetEditText(number, L"42");
    HTREEITEM other = w.model.InsertCheckBox(L"other", TVI_ROOT, false);

    w.Select(number);
    ASSERT_NE(w.view->edit, nullptr);
    ASSERT_NE(w.view->spin, nullptr);
    // While the editor is open the value is shown there and taken out of the item's text, so the
    // row does not show it twice.
    EXPECT_EQ(w.model.GetItemText(number), L"Count");
    EXPECT_EQ(w.view->edit->GetValue(), "42");
    EXPECT_TRUE(w.notes.empty()) << "no change report while the edit is made";
    const wxRect edit = w.view->edit->GetRect(), spin = w.view->spin->GetRect();
    // GetRight is the last column inside the rectangle, so one more is the first free column: the
    // two controls touch without a gap or an overlap.
    EXPECT_EQ(spin.x, edit.GetRight() + 1) << "the spin sits at the edit's right end";
    EXPECT_EQ(spin.y, edit.y);

    w.view->edit->SetValue("43");
    w.view->edit->SetValue("437");
    // Each SetValue gives one report, so the two calls make two, both naming the edited item.
    ASSERT_EQ(w.notes.size(), 2u);
    EXPECT_EQ(w.notes[1], std::make_pair(0x300u, number));

    // Leaving the item closes the editor and puts the value back behind the label. The pointer in
    // the view must become null, as the control is gone.
    w.Select(other);
    EXPECT_EQ(w.view->edit, nullptr);
    EXPECT_EQ(w.model.GetItemText(number), L"Count: 437");
}

// Owner subclasses, as a page names them.
struct MultiLine : CTreeOptionsEdit {
    // The style is what makes this a multi-line edit. The view then offers it through multiLine,
    // whose edit member is the text control.
    long GetEditStyle() const override { return wxTE_MULTILINE; }
    const TreeEditorClass* GetEditorClass() const override;
};
// A record holds a name, the base record and a factory. The base link is what lets the view treat
// the subclass as an edit. The lambda needs the complete type, so GetEditorClass is declared in
// the struct and defined after the record.
const TreeEditorClass multiLineClass = {"MultiLine", &CTreeOptionsEdit::ClassInfo,
                                        []() -> wxWindow* { return new MultiLine; }};
const TreeEditorClass* MultiLine::GetEditorClass() const { return &multiLineClass; }

// The colour dialog's answer.
struct Chooser : CTreeOptionsBrowseButton {
    bool ChooseColour(wxColour& colour) override
    {
        // Ignores the colour passed in and answers as if the user had picked another one.
        // Returning true means a choice was made.
        colour = wxColour(0, 128, 255);
        return true;
    }
    const TreeEditorClass* GetEditorClass() const override;
};
const TreeEditorClass chooserClass = {"Chooser", &CTreeOptionsBrowseButton::ClassInfo,
                                      []() -> wxWindow* { return new Chooser; }};
const TreeEditorClass* Chooser::GetEditorClass() const { return &chooserClass; }

// An editable combo.
struct EditableCombo : CTreeOptionsCombo {
    // Without the read-only style the combo accepts text that is not among its choices, which the
    // test below depends on.
    long GetComboStyle() const override { return 0; }
    const TreeEditorClass* GetEditorClass() const override;
};
const TreeEditorClass editableComboClass = {"EditableCombo", &CTreeOptionsCombo::ClassInfo,
                                            []() -> wxWindow* { return new EditableCombo; }};
const TreeEditorClass* EditableCombo::GetEditorClass() const { return &editableComboClass; }

TEST(TreeOptionsView, ComboValueGoesBackOnClosing)
{
    Window w;
    HTREEITEM item = w.model.InsertItem(L"Mode", 1, 1, TVI_ROOT);
    w.model.AddEditor(item, &editableComboClass);
    w.model.SetEditText(item, L"fast");
    HTREEITEM other = w.model.InsertCheckBox(L"other", TVI_ROOT, false);
    w.Select(item);
    ASSERT_NE(w.view->combo, nullptr);
    EXPECT_EQ(w.view->combo->GetValue(), "fast");
    EXPECT_EQ(w.view->combo->GetId(), 100);
    // No choices were added, so the value exists only as typed text and must still reach the item
    // on closing.
    w.view->combo->SetValue("slow");
    w.Select(other);
    EXPECT_EQ(w.view->combo, nullptr);
    EXPECT_EQ(w.model.GetItemText(item), L"Mode: slow");
}

TEST(TreeOptionsView, MultiLineValueShowsItsFirstLine)
{
    Window w;
    HTREEITEM note = w.model.InsertItem(L"Note", 1, 1, TVI_ROOT);
    w.model.AddEditBox(note, &multiLineClass);
    HTREEITEM other = w.model.InsertCheckBox(L"other", TVI_ROOT, false);

    w.Select(note);
    ASSERT_NE(w.view->multiLine, nullptr);
    ASSERT_NE(w.view->multiLine->edit, nullptr);
    w.view->multiLine->edit->SetValue("first\nsecond");
    w.Select(other);
    // A row has room for one line, so the item shows the first one followed by dots.
    EXPECT_EQ(w.model.GetItemText(note), L"Note: first...");
    w.Select(note);
    ASSERT_NE(w.view->multiLine, nullptr);
    // The full text must be kept apart from the row's text. An editor filled from the row would
    // show "first..." and lose the second line.
    EXPECT_EQ(w.view->multiLine->edit->GetValue(), "first\nsecond");
}

TEST(TreeOptionsView, FileItemTabsToItsButtonAndClosesWhenTheFocusLeaves)
{
    Window w;
    HTREEITEM file = w.model.InsertItem(L"Program", 1, 1, TVI_ROOT);
    w.model.AddEditBox(file, &CTreeOptionsEditEx::ClassInfo);
    // AddEditBox takes only the edit's class, so the button beside it is named in the item's data.
    w.model.GetItemData(file)->buddyClass = &CTreeOptionsBrowseButton::ClassInfo;
    w.model.GetItemData(file)->kind = OptionItemKind::FileBrowse;
    w.model.SetEditText(file, L"/usr/bin/true");
    auto* elsewhere = new wxButton(&w, wxID_ANY, "elsewhere", wxPoint(0, 350));

    w.Select(file);
    ASSERT_NE(w.view->edit, nullptr);
    ASSERT_NE(w.view->browse, nullptr);
    EXPECT_EQ(w.view->browse->GetLabel(), "...");
    // GetRight is inclusive, so the button's last column is the client width less one: it sits
    // flush with the right edge.
    EXPECT_EQ(w.view->browse->GetRect().GetRight(), w.view->GetClientSize().x - 1);
    w.view->edit->SetFocus();
    // The tab must leave from the editor: on a busy display the focus arrives late, and a tab
    // sent before it lands moves nothing the test means to check.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return wxWindow::FindFocus() == w.view->edit; }));

    wxKeyEvent tab(wxEVT_CHAR_HOOK);
    tab.m_keyCode = WXK_TAB;
    tab.SetEventObject(w.view->edit);
    w.view->edit->GetEventHandler()->ProcessEvent(tab);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return w.view->browse && wxWindow::FindFocus() == w.view->browse; }));
    // The condition never holds, so this uses up the whole time. That gives a late reaction to the
    // edit's loss of focus the chance to close the editor, which must not happen when the focus
    // went to its own button.
    ui::test::PumpUntil([] { return false; }, 50);
    ASSERT_NE(w.view->edit, nullptr) << "the editor stays open on its button";

    w.view->edit->SetValue("/bin/sh");
    elsewhere->SetFocus();
    // The editor does not have to close at the moment the focus moves, hence the wait. Closing
    // this way commits the value as a change of selection does.
    EXPECT_TRUE(ui::test::PumpUntil([&] { return w.view->edit == nullptr; }, 1000));
    EXPECT_EQ(w.model.GetItemText(file), L"Program: /bin/sh");
}

TEST(TreeOptionsView, ColourChoiceUpdatesTheTextAndReopensTheEditor)
{
    Window w;
    HTREEITEM colour = w.model.InsertItem(L"Colour", 1, 1, TVI_ROOT);
    w.model.AddEditor(colour, &chooserClass);
    w.model.GetItemData(colour)->kind = OptionItemKind::Colour;
    w.model.SetColour(colour, wxColour(255, 0, 0));

    w.Select(colour);
    ASSERT_NE(w.view->browse, nullptr);
    w.view->browse->SetName("first"); // a new button may reuse the old one's address
    EXPECT_EQ(w.view->browse->colour, wxColour(255, 0, 0));
    w.view->Browse();
    EXPECT_EQ(w.model.GetItemText(colour), L"Colour: &0080FF") << "at once, before the reopening";
    // The name is the mark of the old button, so the wait ends only when another one has taken its
    // place.
    EXPECT_TRUE(ui::test::PumpUntil([&] { return w.view->browse && w.view->browse->GetName() != "first"; }, 1000));
    EXPECT_EQ(w.view->EditedItem(), colour);
    EXPECT_EQ(w.view->browse->colour, wxColour(0, 128, 255));
}

TEST(TreeOptionsView, AddressWithAnEmptyFieldIsNotCommitted)
{
    Window w;
    HTREEITEM ip = w.model.InsertItem(L"Server", 1, 1, TVI_ROOT);
    w.model.AddEditor(ip, &CTreeOptionsIPAddressCtrl::ClassInfo);
    w.model.SetIPAddress(ip, 0x0A000001u);
    HTREEITEM other = w.model.InsertCheckBox(L"other", TVI_ROOT, false);

    w.Select(ip);
    ASSERT_NE(w.view->ipAddress, nullptr);
    // Field 3 is the last of the four. ChangeValue sets the text without sending a change event,
    // so only the closing can decide about the value.
    w.view->ipAddress->Field(3)->ChangeValue("");
    w.Select(other);
    EXPECT_EQ(w.model.GetItemText(ip), L"Server: 10.0.0.1");
    EXPECT_EQ(w.model.GetItemData(ip)->address, 0x0A000001u);

    w.Select(ip);
    ASSERT_NE(w.view->ipAddress, nullptr);
    w.view->ipAddress->Field(3)->ChangeValue("9");
    w.Select(other);
    // The refused edit has left nothing behind: the first three fields still read 10.0.0 and only
    // the last one changes.
    EXPECT_EQ(w.model.GetItemText(ip), L"Server: 10.0.0.9");
}

TEST(TreeOptionsView, ExchangeFindsTheTreeByItsId)
{
    Window w;
    HTREEITEM group = w.model.InsertGroup(L"g", -1);
    HTREEITEM box = w.model.InsertCheckBox(L"box", group, false);
    HTREEITEM radios = w.model.InsertGroup(L"r", -1);
    w.model.InsertRadioButton(L"a", radios, true);
    w.model.InsertRadioButton(L"b", radios, false);
    HTREEITEM number = w.model.InsertItem(L"n", 1, 1, TVI_ROOT);
    w.model.AddEditBox(number, &CTreeOptionsNumEdit::ClassInfo);

    bool check = true;
    int index = 1, value = 12;
    std::wstring text;
    // The exchange receives just the frame and has to find the tree in it. The flag gives the
    // direction: false copies the variables into the tree, true copies the tree into the
    // variables.
    const TreeExchange load{&w, false}, save{&w, true};
    DDX_TreeCheck(load, box, check);
    DDX_TreeRadio(load, radios, index);
    DDX_TreeEditInt(load, number, value);
    EXPECT_EQ(w.model.GetItemText(number), L"n: 12");
    // The variables are reset to other values, so the save must really read true, 1 and 12 from
    // the tree.
    check = false;
    index = 0;
    value = 0;
    DDX_TreeCheck(save, box, check);
    DDX_TreeRadio(save, radios, index);
    DDX_TreeEditInt(save, number, value);
    DDX_TreeEditText(save, number, text);
    EXPECT_TRUE(check);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(text, L"12");
}

} // namespace
