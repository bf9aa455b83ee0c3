// Translating windows and menus in place.
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <string>

#include "lingrel/Lingrel.h"
#include "lingrel/StringTable.h"
#include "win/Utf8.h"

namespace {

// The key suffix of a control: its id, with wx's stock OK and Cancel ids given the numbers
// the dialog templates used for them.
int DialogKeyIdOf(const wxWindow* control)
{
    // The OK button of "IDD_ABOUTBOX" is therefore looked up as "IDD_ABOUTBOX.1". A control whose
    // own id is 1 or 2 would share that entry.
    switch (control->GetId()) {
    case wxID_OK:
        return 1;
    case wxID_CANCEL:
        return 2;
    default:
        return control->GetId();
    }
}

// Walks the whole tree. A panel without an entry, or a text entry that is left alone, is still
// descended into, because its children may have entries. `replaced` is added to, not reset.
void TranslateControlsBelow(wxWindow* parent, const std::string& dialogKey, int& replaced)
{
    for (wxWindow* child : parent->GetChildren()) {
        // Skips everything below that window as well.
        if (child->IsTopLevel()) continue; // a dialog owned by this one translates itself
        const int id = DialogKeyIdOf(child);
        // Automatic ids are negative: such windows have no entry.
        if (id > 0 && !dynamic_cast<wxTextEntry*>(child)) {
            // FindText and not lingrel_string, which would trace every control that has no entry.
            const wchar_t* text = lingrel::FindText(dialogKey + "." + std::to_string(id));
            if (text && *text) {
                child->SetLabel(text);
                ++replaced;
            }
        }
        TranslateControlsBelow(child, dialogKey, replaced);
    }
}

// Longer texts need room: grow the window to what its sizer now asks, never shrink it.
void RelayoutTranslatedWindow(wxWindow* window)
{
    wxSizer* sizer = window->GetSizer();
    if (!sizer) return;
    if (window->IsTopLevel()) {
        const wxSize needed = sizer->ComputeFittingWindowSize(window);
        const wxSize now = window->GetSize();
        // Taken per axis: a window of 400 by 300 that needs 450 by 250 becomes 450 by 300.
        const wxSize grown(std::max(now.x, needed.x), std::max(now.y, needed.y));
        if (grown != now) window->SetSize(grown);
    }
    // Needed even when the size stayed the same, as the controls must share the space anew. A
    // window that is not top-level gets just this, its size being its parent's business.
    window->Layout();
}

// The mnemonic's "&" stays part of the key.
std::string MenuKeyOf(const wxString& englishLabel) { return "menu." + std::string(englishLabel.utf8_str()); }

// "&Open...\tCtrl+O": the text before the tab is translated, the accelerator kept.
bool TranslateMenuLabel(const wxString& label, wxString& translated)
{
    // Without a tab this is the whole label. The lookup uses the label now shown, so the menu must
    // still carry its English texts.
    const wxString text = label.BeforeFirst('\t');
    const wchar_t* found = lingrel::FindText(MenuKeyOf(text));
    if (!found || !*found) return false;
    translated = found;
    // A translation that brings its own tab keeps its own accelerator; otherwise "\tCtrl+O" is
    // appended from the old label.
    if (label.Find('\t') != wxNOT_FOUND && translated.Find('\t') == wxNOT_FOUND)
        translated += "\t" + label.AfterFirst('\t');
    return true;
}

} // namespace

int lingrel_dialog(wxWindow* window, std::string_view dialogKey)
{
    if (!window || dialogKey.empty()) return 0;
    const std::string key(dialogKey);
    int replaced = 0;
    const wchar_t* caption = lingrel::FindText(key);
    if (caption && *caption) {
        window->SetLabel(caption);
        ++replaced;
    }
    TranslateControlsBelow(window, key, replaced);
    // An untranslated dialog keeps the size and layout it was built with.
    if (replaced > 0) RelayoutTranslatedWindow(window);
    return replaced;
}

int lingrel_dlgtext(wxWindow* window, std::wstring_view englishText, std::string_view key)
{
    if (!window) return 0;
    // Unlike the lookups for dialogs, this one traces a missing key, since the caller named it on
    // purpose.
    const wchar_t* text = lingrel_string(key);
    if (!*text) return 0;
    const wxString english(englishText.data(), englishText.size());
    int replaced = 0;
    // Depth-first over every window below, statics only.
    std::vector<wxWindow*> pending(window->GetChildren().begin(), window->GetChildren().end());
    while (!pending.empty()) {
        wxWindow* w = pending.back();
        pending.pop_back();
        if (w->IsTopLevel()) continue;
        if (auto* label = dynamic_cast<wxStaticText*>(w); label && label->GetLabel() == english) {
            label->SetLabel(text);
            ++replaced;
        }
        pending.insert(pending.end(), w->GetChildren().begin(), w->GetChildren().end());
    }
    if (replaced > 0) RelayoutTranslatedWindow(window);
    return replaced;
}

int lingrel_menu(wxMenu* menu)
{
    if (!menu) return 0;
    int replaced = 0;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        wxString translated;
        if (TranslateMenuLabel(item->GetItemLabel(), translated)) {
            item->SetItemLabel(translated);
            ++replaced;
        }
        // An item that opens a submenu has a label of its own, translated above; the submenu's
        // items are added to the count here.
        if (wxMenu* sub = item->GetSubMenu()) replaced += lingrel_menu(sub);
    }
    return replaced;
}

int lingrel_menu(wxMenuBar* menuBar)
{
    if (!menuBar) return 0;
    int replaced = 0;
    for (size_t i = 0; i < menuBar->GetMenuCount(); ++i) {
        wxString translated;
        if (TranslateMenuLabel(menuBar->GetMenuLabel(i), translated)) {
            menuBar->SetMenuLabel(i, translated);
            ++replaced;
        }
        // Titles are held by the bar and not by the menus, so they are translated here and the
        // items by the other overload.
        replaced += lingrel_menu(menuBar->GetMenu(i));
    }
    return replaced;
}
