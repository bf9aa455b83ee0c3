/*
 * Runs the lingrel functions that translate live wxWidgets dialogs and menus. The fixture writes
 * an English and a German table and selects German; each test then builds its widgets in English,
 * calls lingrel_dialog, lingrel_dlgtext or lingrel_menu, and checks both the labels and the
 * returned number of changes. Table keys join a dialog name with a control id, or "menu." with the
 * English label.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "LingrelTestTables.h"
#include "lingrel/Lingrel.h"

namespace {

// A dialog the way the program builds them: in code, with sizers and numeric control ids.
struct LingrelTestDialog {
    LingrelTestDialog()
    {
        dialog = new wxDialog(nullptr, wxID_ANY, "Exposure Time");
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* box = new wxStaticBoxSizer(wxVERTICAL, dialog, "Range");
        // The sizer's constructor takes no id for its box, so the id that the table refers to is
        // set afterwards.
        box->GetStaticBox()->SetId(1010);
        // Inside the static box, as wx wants: one level below the dialog.
        range = new wxStaticText(box->GetStaticBox(), 1410, "Range: 1 - 10");
        box->Add(range);
        top->Add(box);
        unit = new wxStaticText(dialog, wxID_ANY, "us");
        otherUnit = new wxStaticText(dialog, 1500, "ms");
        edit = new wxTextCtrl(dialog, 1039, "125");
        check = new wxCheckBox(dialog, 1041, "Keep");
        ok = new wxButton(dialog, wxID_OK, "OK");
        cancel = new wxButton(dialog, wxID_CANCEL, "Cancel");
        for (wxWindow* w : std::initializer_list<wxWindow*>{unit, otherUnit, edit, check, ok, cancel}) top->Add(w);
        dialog->SetSizerAndFit(top);
    }
    // The dialog is a top-level window, so it goes through Destroy instead of delete; its children
    // go with it.
    ~LingrelTestDialog() { dialog->Destroy(); }

    wxDialog* dialog;
    wxStaticText *range, *unit, *otherUnit;
    wxTextCtrl* edit;
    wxCheckBox* check;
    wxButton *ok, *cancel;
};

} // namespace

class LingrelWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        tables.Write("en.lang", "t.unit_us=us\n");
        // The entry for 1039 names a text field and the one for 1041 is empty, so neither may
        // change its control. The entry ending in .1 belongs to the OK button, although the button
        // is created with wxID_OK.
        tables.Write("de.lang", "@name=Deutsch\n"
                                "IDD_EXPOSURETIME=Belichtungszeit\n"
                                "IDD_EXPOSURETIME.1410=Bereich: eine sehr viel l\xC3\xA4ngere Beschriftung als vorher\n"
                                "IDD_EXPOSURETIME.1010=Bereich\n"
                                "IDD_EXPOSURETIME.1039=must not replace the typed value\n"
                                "IDD_EXPOSURETIME.1=&\xC3\x9C"
                                "bernehmen\n"
                                "IDD_EXPOSURETIME.1041=\n"
                                "t.unit_us=\xC2\xB5s\n"
                                "menu.&File=&Datei\n"
                                "menu.&Open...=\xC3\x96&ffnen...\n"
                                "menu.&Recent=&Zuletzt\n"
                                "menu.&Clear=&Leeren\tCtrl+L\n");
        lingrel_init(tables.WRoot(), L"de");
    }
    TempTableFolder tables;
};

TEST_F(LingrelWindows, DialogTranslatesCaptionAndControlsAndKeepsWhatHasNoText)
{
    LingrelTestDialog d;
    const wxSize before = d.dialog->GetSize();
    // The four changes are the caption, the static text 1410, the static box 1010 and the OK
    // button.
    EXPECT_EQ(lingrel_dialog(d.dialog, "IDD_EXPOSURETIME"), 4);
    EXPECT_EQ(d.dialog->GetTitle(), "Belichtungszeit");
    EXPECT_EQ(d.range->GetLabel(),
              wxString::FromUTF8("Bereich: eine sehr viel l\xC3\xA4ngere Beschriftung als vorher"));
    EXPECT_EQ(d.dialog->FindWindow(1010)->GetLabel(), "Bereich");
    EXPECT_EQ(d.ok->GetLabel(), wxString::FromUTF8("&\xC3\x9C"
                                                   "bernehmen"));
    // No entry, an empty entry, a text field and an automatic id: unchanged.
    EXPECT_EQ(d.cancel->GetLabel(), "Cancel");
    EXPECT_EQ(d.check->GetLabel(), "Keep");
    EXPECT_EQ(d.edit->GetValue(), "125");
    EXPECT_EQ(d.unit->GetLabel(), "us");
    // The long label got room.
    EXPECT_GE(d.dialog->GetSize().x, before.x);
    EXPECT_GE(d.range->GetSize().x, d.range->GetBestSize().x);

    // A dialog name without entries changes nothing, so the earlier translation stays.
    EXPECT_EQ(lingrel_dialog(d.dialog, "IDD_TEST_MISSING_DIALOG"), 0);
    EXPECT_EQ(d.dialog->GetTitle(), "Belichtungszeit");
}

TEST_F(LingrelWindows, EnglishLeavesTheDialogAsBuilt)
{
    lingrel_init(tables.WRoot(), L"en");
    LingrelTestDialog d;
    // The English table has no IDD_EXPOSURETIME entries, so the labels given in code remain.
    EXPECT_EQ(lingrel_dialog(d.dialog, "IDD_EXPOSURETIME"), 0);
    EXPECT_EQ(d.dialog->GetTitle(), "Exposure Time");
    EXPECT_EQ(d.ok->GetLabel(), "OK");
}

TEST_F(LingrelWindows, DlgTextReplacesOnlyStaticsWithThatExactText)
{
    LingrelTestDialog d;
    // The control is found by its whole current label and needs no id of its own: unit was created
    // with wxID_ANY.
    EXPECT_EQ(lingrel_dlgtext(d.dialog, L"us", "t.unit_us"), 1);
    EXPECT_EQ(d.unit->GetLabel(), wxString::FromUTF8("\xC2\xB5s"));
    EXPECT_EQ(d.otherUnit->GetLabel(), "ms");
    // No text for the key: nothing changes.
    EXPECT_EQ(lingrel_dlgtext(d.dialog, L"ms", "ids_test_missing_unit"), 0);
    EXPECT_EQ(d.otherUnit->GetLabel(), "ms");
}

TEST_F(LingrelWindows, MenuTranslatesByEnglishTextKeepingAccelerators)
{
    // The bar owns the menus appended to it and their submenus, so the raw pointers stay valid
    // while it lives.
    auto bar = std::make_unique<wxMenuBar>();
    auto* file = new wxMenu;
    file->Append(30101, "&Open...\tCtrl+O");
    file->AppendSeparator();
    auto* recent = new wxMenu;
    recent->Append(31001, "&Clear");
    recent->Append(31002, "&Untranslated");
    file->AppendSubMenu(recent, "&Recent");
    bar->Append(file, "&File");
    bar->Append(new wxMenu, "&Help");

    // File, Open, Recent and Clear have entries; Help and Untranslated do not and are not counted.
    EXPECT_EQ(lingrel_menu(bar.get()), 4);
    EXPECT_EQ(bar->GetMenuLabel(0), "&Datei");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    // The translation has no tab part, so the item keeps its own Ctrl+O. The entry for Clear
    // brings a shortcut, and that one is used.
    EXPECT_EQ(file->FindItem(30101)->GetItemLabel(), wxString::FromUTF8("\xC3\x96&ffnen...\tCtrl+O"));
    EXPECT_EQ(recent->FindItem(31001)->GetItemLabel(), "&Leeren\tCtrl+L");
    EXPECT_EQ(recent->FindItem(31002)->GetItemLabel(), "&Untranslated");
    // Position 2 is the submenu, because the separator takes position 1.
    EXPECT_EQ(file->FindItemByPosition(2)->GetItemLabel(), "&Zuletzt");
    // Translated texts are no longer English: a second pass changes nothing.
    EXPECT_EQ(lingrel_menu(bar.get()), 0);
}
