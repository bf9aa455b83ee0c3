// Small helpers beside the application object: the UI font and the Windows... dialog of the
// main frame.
#pragma once

#include <wx/string.h>

class wxMenu;
class wxFont;
class wxWindow;

// A copy of the user-interface font with the height (pixels) and the angle (tenths of a
// degree) replaced where not 0; the angle is returned in `angleOut` because a wxFont draws
// straight (the DC rotates text). Null when no font can be read; the caller owns it.
wxFont* CreateUiFont(int height, int escapement, int* angleOut);

// The Windows... dialog (171): the MDI children with Activate, Save, Close, Cascade, Tile
// horizontally and vertically and Minimise; texts translated outside English.
class wxDialog;
wxDialog* CreateWindowsDialog(wxWindow* frame);

// A translated text, a length scaled by the screen's horizontal DPI, and a UTF-16 text of
// the unit table as a wx string: what the main frame's bars measure and show.
wxString ShellText(const char* key);
int ShellDpi(int length);
wxString Utf16Text(const char16_t* text);
