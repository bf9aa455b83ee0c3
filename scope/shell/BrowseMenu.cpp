// The file browser's context menu, key chords, Properties and the status texts it hands
// to the main frame.
#include <wx/menu.h>

#include "app/AppGlobals.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/ScopeApp.h"
#include "view/FilePropertiesDialog.h"

// The caller owns the returned menu and deletes it once the popup has closed, as ShowContextMenu
// does. Checks and greying are not set here: the items carry ids from ShellCommandId, and
// CBrowseView::OnMenuUpdate sets their state from those ids.
wxMenu* BuildBrowseContextMenu(bool astronomy)
{
    auto* menu = new wxMenu;
    auto item = [menu](int id, const char* text) { menu->Append(ShellCommandId(id), text); };
    auto check = [menu](int id, const char* text) { menu->AppendCheckItem(ShellCommandId(id), text); };
    item(cmd::BrowserOpen, "&cmd::BrowserOpen");
    menu->AppendSeparator();
    item(cmd::EditCut, "Cu&t\tCtrl+X");
    item(cmd::EditCopy, "&cmd::EditCopy\tCtrl+C");
    item(cmd::EditPaste, "&cmd::EditPaste\tCtrl+V");
    item(cmd::EditPasteShortcut, "Paste &Shortcut");
    item(cmd::EditDelete, "&cmd::EditDelete\tDelete");
    menu->AppendSeparator();
    check(cmd::BrowserSortName, "Sort by &Name");
    check(cmd::BrowserSortType, "Sort by &Type");
    check(cmd::BrowserSortSize, "Sort by &Size");
    check(cmd::BrowserSortWidth, "Sort by &Width");
    check(cmd::BrowserSortHeight, "Sort by &Height");
    menu->AppendSeparator();
    check(cmd::BrowserAscending, "&cmd::BrowserAscending");
    check(cmd::BrowserDescending, "&cmd::BrowserDescending");
    menu->AppendSeparator();
    check(cmd::BrowserLargeIcons, "&Large Icons");
    check(cmd::BrowserSmallIcons, "&Small Icons");
    item(cmd::BrowserRefresh, "&cmd::BrowserRefresh\tF5");
    menu->AppendSeparator();
    item(cmd::Stitch, "S&titch...\tShift+T");
    // Astronomy mode keeps Stitch, added above, and leaves out these three.
    if (!astronomy) {
        item(cmd::Hdr, "&High Dynamic Range (HDR)...");
        item(cmd::Edf, "ED&F...\tShift+F");
        item(cmd::ColorComposite, "Color &Composite...");
    }
    menu->AppendSeparator();
    item(cmd::SelectAll, "Select &All\tCtrl+A");
    item(cmd::SelectNone, "Select &None\tCtrl+D");
    menu->AppendSeparator();
    item(cmd::BrowserProperties, "&cmd::BrowserProperties...");
    lingrel_menu(menu);
    return menu;
}

// Looks a key press up in a fixed table and returns its command, or 0, on which OnKey goes on to
// the scrolling keys. All three modifiers must match exactly: Ctrl+C gives EditCopy and
// Ctrl+Shift+Alt+C gives BrowserClearCache, but Ctrl+Shift+C gives 0.
int BrowseShortcutCommand(int keyCode, bool ctrl, bool shift, bool alt)
{
    struct Chord {
        int key;
        bool ctrl, shift, alt;
        int command;
    };
    // With Shift held cmd::EditDelete deletes for good (the command reads the key's state).
    static const Chord chords[] = {
        {'X', true, false, false, cmd::EditCut},
        {'C', true, false, false, cmd::EditCopy},
        {'V', true, false, false, cmd::EditPaste},
        {'A', true, false, false, cmd::SelectAll},
        {'D', true, false, false, cmd::SelectNone},
        {'T', false, true, false, cmd::Stitch},
        {'F', false, true, false, cmd::Edf},
        {'C', true, true, true, cmd::BrowserClearCache},
        {WXK_F5, false, false, false, cmd::BrowserRefresh},
        {WXK_DELETE, false, false, false, cmd::EditDelete},
        {WXK_DELETE, false, true, false, cmd::EditDelete},
    };
    for (const Chord& c : chords)
        if (c.key == keyCode && c.ctrl == ctrl && c.shift == shift && c.alt == alt) return c.command;
    return 0;
}

void CBrowseView::ShowProperties()
{
    if (CountSelectedBrowseItems() != 1) return;
    for (const auto& item : BrowseList) {
        if (!(item->flags.load() & BrowseSelected)) continue;
        // One shared pointer is taken and used for all three values, so they come from the same
        // thumbnail record. An item without one shows 0 x 0 and 0 bits.
        const auto thumbs = item->Thumbs();
        ShowFilePropertiesDialog(this, item->path, thumbs ? thumbs->imageWidth : 0, thumbs ? thumbs->imageHeight : 0,
                                 thumbs ? thumbs->imageBits : 0);
        return;
    }
}

// Runs on idle, so it must cost little when nothing has changed. It writes nothing unless the
// browser is the main frame's active child, which keeps it from overwriting another window's
// panes.
void CBrowseView::PushStatusTexts()
{
    CMainFrame* main = TheScopeApp->MainFrame();
    if (!main || !TheBrowseFrame || main->GetActiveChild() != TheBrowseFrame) return;
    const wxString texts[3] = {NameText(), CountText(), ImageText()};
    const int panes[3] = {browsepane::Name, browsepane::Count, browsepane::Image};
    // A pane is written when its text is new, or when the pane no longer holds what was last put
    // there because something else wrote to it.
    for (int i = 0; i < 3; ++i)
        if (texts[i] != m_statusShown[i] || main->Status().PaneText(panes[i]) != texts[i].ToStdWstring()) {
            m_statusShown[i] = texts[i];
            main->Status().SetPaneText(panes[i], texts[i].ToStdWstring());
        }
}

void CBrowseView::OnIdleEvent(wxIdleEvent& event)
{
    // Skipped so that the framework's own idle work still runs.
    event.Skip();
    PushStatusTexts();
}

// Takes window coordinates, as PopupMenu does, not the scrolled ones used for hit tests. PopupMenu
// returns after the menu has closed, so the menu can be deleted straight after it.
void CBrowseView::ShowContextMenu(wxPoint client)
{
    wxMenu* menu = BuildBrowseContextMenu(AstronomyMode);
    PopupMenu(menu, client);
    delete menu;
}
