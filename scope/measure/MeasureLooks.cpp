// What the measurement settings need of the desktop: the screen's resolution, the menu font,
// the label fonts and the cursors.
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "ui/ScreenDpi.h"

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/window.h>

namespace {
// Owned here and filled by LoadMeasureSettings; until then the entries are null.
wxCursor* measureCursors[MeasureCursorCount] = {};

// The desktop's menu font, which sizes the defaults of the labels and texts.
void readMenuFont()
{
    if (!wxTheApp) return;
    wxFont menu = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!menu.IsOk()) return;
    int px = menu.GetPixelSize().GetHeight();
    // Used when the font reports no pixel height: 9 points at 96 dpi give 9 * 96 / 72 = 12 pixels.
    if (px <= 0) px = MulDiv(menu.GetPointSize(), ScreenDpiY, 72);
    if (px > 0) MenuFontPixelHeight = px;
    if (!menu.GetFaceName().empty()) MenuFontFace = menu.GetFaceName().ToStdWstring();
}
} // namespace

// Both objects are owned here and replaced by CreateLabelFonts, so a pointer kept across that call
// dangles.
wxFont* LabelFont = nullptr;
LabelTextFormat* LabelFormat = nullptr;

const wxCursor* MeasureCursor(int id) { return id >= 0 && id < MeasureCursorCount ? measureCursors[id] : nullptr; }

// Handles four apart share a cursor, such as 1 and 5. Numbers outside 1..8 give null, and so does
// any handle before the cursors are loaded.
const wxCursor* FrameHandleCursor(int handle)
{
    switch (handle) {
    case 1:
    case 5:
        return MeasureCursor(CursorSizeNWSE);
    case 2:
    case 6:
        return MeasureCursor(CursorSizeNS);
    case 3:
    case 7:
        return MeasureCursor(CursorSizeNESW);
    case 4:
    case 8:
        return MeasureCursor(CursorSizeWE);
    default:
        return nullptr;
    }
}

wxCursor* MakeMeasureXpmCursor(int id); // MeasureCursors.cpp

bool LoadMeasureSettings()
{
    // The resolution comes first because the sizes below scale with it: at 192 dpi the handle half
    // size is 6 and the tolerance 6.4.
    InitScreenDpi();
    HandleHalfSize = MulDiv(3, ScreenDpiX, 96);
    HitTolerance = 3.2 * ScreenDpiX / 96.0;
    readMenuFont();
    if (!OpenMeasureSettings()) return false;
    CreateLabelFonts();
    if (!wxTheApp) return false;
    const wxStockCursor stock[7] = {wxCURSOR_SIZENWSE, wxCURSOR_SIZENS, wxCURSOR_SIZENESW, wxCURSOR_SIZEWE,
                                    wxCURSOR_SIZING,   wxCURSOR_ARROW,  wxCURSOR_CROSS};
    for (int i = 0; i < 7; ++i) {
        // Deleting the old cursor lets the function run again without a leak.
        delete measureCursors[i];
        measureCursors[i] = new wxCursor(stock[i]);
    }
    for (int i = CursorMove194; i < MeasureCursorCount; ++i) {
        delete measureCursors[i];
        measureCursors[i] = MakeMeasureXpmCursor(i);
    }
    // Entries after CursorMove194 are not checked and do not make loading fail.
    for (int i = 0; i <= CursorMove194; ++i)
        if (!measureCursors[i] || !measureCursors[i]->IsOk()) return false;
    wxSetCursor(*measureCursors[CursorArrow]);
    return true;
}

void CreateLabelFonts()
{
    // Old objects go first and the pointers become null, so without an application both stay null
    // instead of dangling.
    delete LabelFont;
    LabelFont = nullptr;
    delete LabelFormat;
    LabelFormat = nullptr;
    if (!wxTheApp) return;
    InitScreenDpi();
    wxFont ui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxString face = ui.IsOk() ? ui.GetFaceName() : wxString(MenuFontFace);
    int uiHeight = 0;
    if (ui.IsOk()) {
        uiHeight = ui.GetPixelSize().GetHeight();
        if (uiHeight <= 0) uiHeight = MulDiv(ui.GetPointSize(), ScreenDpiY, 72);
    }
    // The label size is in points: 12 at 96 dpi gives 16 pixels.
    int px = MulDiv(LabelFontSize, ScreenDpiY, 72);
    LabelFont = new wxFont(wxSize(0, px), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face);
    LabelFormat = CreateLabelTextFormat(face.ToStdWstring(), 400, static_cast<float>(-uiHeight)).release();
}
