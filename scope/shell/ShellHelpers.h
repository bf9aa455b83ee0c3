// Small helpers beside the application object: the unit menu, the UI font, and the
// Windows... dialog of the main frame.
#pragma once

class wxMenu;
class wxFont;
class wxWindow;

// Empties the menu and fills it with the length units (command 31162 + index, the current
// one checked), the customise command (31175) and the angle-unit command (30233).
void FillUnitMenu(wxMenu* menu);

// A copy of the user-interface font with the height (pixels) and the angle (tenths of a
// degree) replaced where not 0; the angle is returned in `angleOut` because a wxFont draws
// straight (the DC rotates text). Null when no font can be read; the caller owns it.
wxFont* CreateUiFont(int height, int escapement, int* angleOut);

// The Windows... dialog (171): the MDI children with Activate, Save, Close, Cascade, Tile
// horizontally and vertically and Minimise; texts translated outside English.
class wxDialog;
wxDialog* CreateWindowsDialog(wxWindow* frame);
