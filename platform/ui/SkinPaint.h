// What the skin's self-drawn buttons share: the font they draw with and their glyph and
// caption in the skin's colours (black style) or the platform's (otherwise).
#pragma once

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/window.h>

namespace ui {

// The control's font, else its parent's, else the UI font.
wxFont SkinControlFont(const wxWindow* window);

// A caption on one line, vertically centred, cut with an ellipsis to the rectangle: enabled in
// `colour`; disabled a highlight copy one pixel down and right, then the text in grey.
void DrawSkinCaption(wxDC& dc, const wxString& text, const wxRect& rect, bool enabled, const wxColour& colour);

// A check box or radio button: the background, the glyph at the left (checked or not) and the
// caption beside it; a focus frame around the caption when `focused`.
enum class SkinGlyph { Check, Radio };
void DrawSkinButton(wxWindow* button, wxDC& dc, SkinGlyph glyph, bool checked, bool focused);

// Whether the window is one of the skin's self-drawn radio buttons, spin controls, group boxes
// or headers (which repaint on a skin change and take no colours of their own).
bool IsSkinDrawnControl(const wxWindow* window);

// A check box's or radio button's size: glyph, gap and caption (at most 128 characters).
wxSize SkinButtonBestSize(const wxWindow* button);

// A small filled triangle pointing up, down, left or right (wxUP, wxDOWN, wxLEFT, wxRIGHT),
// centred in `rect`.
void DrawSkinArrow(wxDC& dc, const wxRect& rect, int direction, const wxColour& colour);

} // namespace ui
