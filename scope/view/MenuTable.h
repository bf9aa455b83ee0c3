// The program's menus as data: each command with its text and its place, for both modes. The
// main frame's menu bar and the context menus of the view, the rulers and the status bar are
// all built from these rows, so a command sits in the same place with the same text everywhere.
#pragma once

#include "res/CommandIds.h"

#include <span>
#include <string_view>

class wxMenu;
class wxEvtHandler;

enum MenuModes : unsigned char { InMicroscope = 1, InAstronomy = 2, InBothModes = 3 };

// What a row is besides a plain command.
enum class MenuRowKind : unsigned char {
    Command,   // a command item
    Check,     // a command item that its update rule checks
    Separator, // a separator (id 0)
    Menu,      // the rows of the place named by `text` as a submenu titled with that place's last part
    Inline,    // the rows of the place named by `text`, inline
    Same,      // the command `id` as the menu bar has it (its text and kind), in a context menu
};

struct MenuRow {
    // Where the row goes: a top-level menu title, sub-menus after '>' ("&Measure>&Line").
    const char* place;
    int id;
    // The English menu text ("&Open...\tCtrl+O", translated by its text as every menu is), or a
    // key ("ids_...") whose translation is the text.
    const char* text;
    unsigned char modes;
    MenuRowKind kind;
};

// Every row of every menu, in menu order.
std::span<const MenuRow> ProgramMenuRows();

// The top-level menus of the menu bar, in order, for one mode.
std::span<const char* const> MenuBarTitles(bool astronomy);

// Appends the rows of one place to a menu: its own rows in order, each sub-place as a submenu
// where its first row stands. Returns the number of items appended.
int AppendMenuPlace(wxMenu* menu, std::string_view place, bool astronomy);

// A new menu holding one place (not translated; the caller translates the menu or bar it ends in).
wxMenu* BuildMenuPlace(std::string_view place, bool astronomy);

// The text a row shows for a place's last part ("&Measure>&Line" -> "&Line").
std::string_view MenuPlaceTitle(std::string_view place);

// Places of the menus that several owners share. Context menus are places of their own whose
// names start with '#'; they reuse the menu bar's rows.
inline constexpr const char* GridsMenuPlace = "&Grids";
inline constexpr const char* MeasureMenuPlace = "&Measure";
inline constexpr const char* RulerMenuPlace = "#Ruler";             // the rulers and the unit pane
inline constexpr const char* ViewMenuPlace = "#View";               // the image view
inline constexpr const char* StatusTitleMenuPlace = "#StatusTitle"; // the image title pane
inline constexpr const char* StatusZoomMenuPlace = "#StatusZoom";   // the zoom pane
inline constexpr const char* ImageTabMenuPlace = "#ImageTab";       // the tab of an image or camera window
inline constexpr const char* OtherTabMenuPlace = "#OtherTab";       // the tab of any other window

// The menu bar's row of a command in a mode (null when the bar has none).
const MenuRow* FindMenuBarRow(int id, bool astronomy);
// Appends the menu bar's item of a command (false when the bar has none in the mode).
bool AppendMenuBarRow(wxMenu* menu, int id, bool astronomy);

// The first command of the grid presets' popup: the popup holds one item per preset from this id
// on, or one disabled item reading "ids_none" when there is none.
// The first command of the length units' popup (the pixel unit), which FillUnitMenu fills
// (AppendMenuPlace does so for every menu it builds).

// Empties the menu and fills it with the length units (cmd::LengthUnitFirst + index, the
// current one checked), the customise command (cmd::LengthUnitCustomize) and the angle-unit command (cmd::AngleUnit).
void FillUnitMenu(wxMenu* menu);

// Asks the update rules of a menu's every item (submenus too) through `source` and applies each
// answer to that item itself: a context menu may hold a command twice (the order commands at its
// top and in its tools' submenu), and the toolkit's own pass finds only the first by its id.
void UpdateMenuItems(wxMenu* menu, wxEvtHandler* source);

// Fills every grid presets' popup found in a menu (and its submenus) with the current presets.
void FillGridPresetMenus(wxMenu* menu);
