// The file browser's context menu, key chords, Properties and the status texts it hands
// to the main frame.
#include <wx/menu.h>

#include "app/AppGlobals.h"
#include "lingrel/Lingrel.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/ScopeApp.h"
#include "view/FilePropertiesDialog.h"

wxMenu* BuildBrowseContextMenu(bool astronomy)
{
    using namespace browsecmd;
    auto* menu = new wxMenu;
    auto item = [menu](int id, const char* text) { menu->Append(ShellCommandId(id), text); };
    auto check = [menu](int id, const char* text) { menu->AppendCheckItem(ShellCommandId(id), text); };
    item(Open, "&Open");
    menu->AppendSeparator();
    item(Cut, "Cu&t\tCtrl+X");
    item(Copy, "&Copy\tCtrl+C");
    item(Paste, "&Paste\tCtrl+V");
    item(PasteShortcut, "Paste &Shortcut");
    item(Delete, "&Delete\tDelete");
    menu->AppendSeparator();
    check(SortName, "Sort by &Name");
    check(SortType, "Sort by &Type");
    check(SortSize, "Sort by &Size");
    check(SortWidth, "Sort by &Width");
    check(SortHeight, "Sort by &Height");
    menu->AppendSeparator();
    check(Ascending, "&Ascending");
    check(Descending, "&Descending");
    menu->AppendSeparator();
    check(LargeIcons, "&Large Icons");
    check(SmallIcons, "&Small Icons");
    item(Refresh, "&Refresh\tF5");
    menu->AppendSeparator();
    item(Stitch, "S&titch...\tShift+T");
    if (!astronomy) {
        item(Hdr, "&High Dynamic Range (HDR)...");
        item(Edf, "ED&F...\tShift+F");
        item(ColorComposite, "Color &Composite...");
    }
    menu->AppendSeparator();
    item(SelectAll, "Select &All\tCtrl+A");
    item(SelectNone, "Select &None\tCtrl+D");
    menu->AppendSeparator();
    item(Properties, "&Properties...");
    lingrel_menu(menu);
    return menu;
}

int BrowseShortcutCommand(int keyCode, bool ctrl, bool shift, bool alt)
{
    using namespace browsecmd;
    struct Chord {
        int key;
        bool ctrl, shift, alt;
        int command;
    };
    // With Shift held Delete deletes for good (the command reads the key's state).
    static const Chord chords[] = {
        {'X', true, false, false, Cut},           {'C', true, false, false, Copy},
        {'V', true, false, false, Paste},         {'A', true, false, false, SelectAll},
        {'D', true, false, false, SelectNone},    {'T', false, true, false, Stitch},
        {'F', false, true, false, Edf},           {'C', true, true, true, ClearCache},
        {WXK_F5, false, false, false, Refresh},   {WXK_DELETE, false, false, false, Delete},
        {WXK_DELETE, false, true, false, Delete},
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
        const auto thumbs = item->Thumbs();
        ShowFilePropertiesDialog(this, item->path, thumbs ? thumbs->imageWidth : 0, thumbs ? thumbs->imageHeight : 0,
                                 thumbs ? thumbs->imageBits : 0);
        return;
    }
}

void CBrowseView::PushStatusTexts()
{
    CMainFrame* main = TheScopeApp->MainFrame();
    if (!main || !TheBrowseFrame || main->GetActiveChild() != TheBrowseFrame) return;
    const wxString texts[3] = {NameText(), CountText(), ImageText()};
    const int panes[3] = {browsepane::Name, browsepane::Count, browsepane::Image};
    for (int i = 0; i < 3; ++i)
        if (texts[i] != m_statusShown[i] || main->Status().PaneText(panes[i]) != texts[i].ToStdWstring()) {
            m_statusShown[i] = texts[i];
            main->Status().SetPaneText(panes[i], texts[i].ToStdWstring());
        }
}

void CBrowseView::OnIdleEvent(wxIdleEvent& event)
{
    event.Skip();
    PushStatusTexts();
}

void CBrowseView::ShowContextMenu(wxPoint client)
{
    wxMenu* menu = BuildBrowseContextMenu(AstronomyMode);
    PopupMenu(menu, client);
    delete menu;
}
