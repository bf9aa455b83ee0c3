// Lingrel: the program's texts by key, in the user's language.
//
// Every visible text is looked up by a key ("ids_memory", "IDD_ABOUTBOX", ...) in the string
// table of the current language (UTF-8 files `<language id>.lang`, format described in
// scope/res/lang/README.md). English is complete; a key missing in the current language
// falls back to English, and a key missing there too gives an empty text (and a trace line),
// so callers can test for "" and fall back to another key.
//
// Thread safety: every function may be called from any thread. lingrel_dialog,
// lingrel_dlgtext and lingrel_menu touch windows, so they belong on the user-interface thread
// like any other window call.
#pragma once

#include <string_view>

class wxWindow;
class wxMenu;
class wxMenuBar;

// One language that a string table offers. The texts live as long as the process.
struct LingrelLanguage {
    int inUse;            // 1 when the table could be read and holds texts; 0 otherwise
    const wchar_t* id;    // language id, the table's file name without ".lang" ("en", "de", "pt_BR")
    const wchar_t* name;  // the language's own name ("Deutsch")
    const wchar_t* name2; // second name, in English ("German"), or "" when it adds nothing
};

// Chooses the language and loads its table (and the English one beside it).
// `folder`: an absolute path is used as given; the program's relative Windows form
//   ("..\\lingrel") means "the installed tables": $PELLIMO_RES_DIR/lang when that variable is
//   set, else <program folder>/../share/pellimo/lang when it exists, else the source tree's
//   scope/res/lang recorded at build time.
// `languageName`: a language id, or "auto" (or empty) for the language of the environment's
//   locale (LC_ALL, LC_MESSAGES, LANG: "de_DE.UTF-8" tries "de_DE", then "de"); a language
//   without a table gives English.
// May be called again (a language change); texts handed out earlier stay valid. A lookup
// before the first call initialises with ("..\\lingrel", "auto").
void lingrel_init(std::wstring_view folder, std::wstring_view languageName);

// The text of `key` in the current language; English when the current table lacks it; ""
// when English lacks it too. Never null; the caller does not free it; it stays valid for the
// life of the process, even across lingrel_init.
const wchar_t* lingrel_string(std::string_view key);

// The record of the current language (never null, valid for the life of the process).
const LingrelLanguage* lingrel_current();

// Every language with a table in the folder, sorted by id, ended by an entry whose id is null.
const LingrelLanguage* lingrel_list();

// Translates a created dialog (or property page) in place: its caption from `dialogKey`
// ("IDD_ABOUTBOX"), and each control's label from "<dialogKey>.<control id>"
// ("IDD_ABOUTBOX.1020"; the OK and Cancel buttons, wxID_OK and wxID_CANCEL, use the ids 1
// and 2 as on Windows). Text-entry controls keep their contents. A text without a translation
// keeps the label the dialog was built with. When a label changed and the window has a
// sizer, the window is laid out again and grown where the new texts need more room.
// Returns the number of texts replaced.
int lingrel_dialog(wxWindow* window, std::string_view dialogKey);

// Replaces the label of every static text below `window` whose current label is exactly
// `englishText` by the text of `key`, when that text is not empty. Returns the number replaced.
int lingrel_dlgtext(wxWindow* window, std::wstring_view englishText, std::string_view key);

// Translates the items of a menu (and its submenus) in place. Menu texts are keyed by their
// English text: the item "&Open...\tCtrl+O" looks up "menu.&Open..." and keeps its
// accelerator. So the English table needs no menu entries, and one translation serves every
// menu that shows the same text. Returns the number of texts replaced.
int lingrel_menu(wxMenu* menu);
// The same for a menu bar: the menu titles and every menu below them.
int lingrel_menu(wxMenuBar* menuBar);
