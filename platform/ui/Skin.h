// The skin's colours and the controls that draw in them. Until skins exist the colours are
// the system's button face and button text.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/radiobut.h>

wxColour GetSkinBackColor();
wxColour GetSkinTextColor();

// A child dialog (built in code, two-step: construct, then Create) painted in the skin's
// background and text colours.
class CVisualManagerDialog : public wxPanel {
public:
    CVisualManagerDialog() = default;
    bool Create(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
};

namespace ui {

// A button that looks like a right-aligned label until the mouse is over it, when it draws as
// a push button; disabled, it always draws as the label.
class HoverLabelButton : public wxControl {
public:
    HoverLabelButton(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    bool Hovering() const { return m_hover; }
    // Whether it paints as the push button (else as the label).
    bool DrawsAsButton() const { return m_hover && IsEnabled(); }
    // What a mouse entering or leaving does (the events call these).
    void SetHover(bool hover);
    bool AcceptsFocus() const override { return IsEnabled(); }
    // Where the label stands while it is not a push button (wxALIGN_RIGHT or wxALIGN_LEFT).
    void SetLabelAlignment(int alignment) { m_alignment = alignment; }
    // The label is what it paints: a new one is painted at once.
    void SetLabel(const wxString& label) override;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    bool m_hover = false;
    bool m_pressed = false;
    int m_alignment = wxALIGN_RIGHT;
};

} // namespace ui

// ---- Skins: the colours of the visual manager in use ---------------------------------------

class wxCheckBox;

namespace ui {

// What the application's visual manager hands the skinned windows when the style changes.
struct SkinPalette {
    int style = 0;
    bool office2007 = false; // the Office 2007 manager: its dialog colours are the skin's
    bool black = false;      // that manager in its black style
    wxColour dialogBack, dialogText;
    wxColour face, text, separator, highlight;
    wxColour captionFace, captionText, inactiveCaption;
    wxColour tabFace, tabActive, tabText, tabBorder, tabAreaFace;
    wxColour pens[2];
    wxColour menuFace, menuText, groupFace, progress;
};
// Installs the palette (the application's ShellHooks.ApplySkin does) and refreshes nothing.
void SetSkinPalette(const SkinPalette& palette);
const SkinPalette& CurrentSkinPalette();
bool SkinIsBlack();

} // namespace ui

// The skin's text colour in black style; an invalid colour (no colour) otherwise.
wxColour GetSkinGroupColor();

// A check box that paints itself: in black style its glyph and caption in the skin's colours,
// otherwise the platform's glyph and the system colours.
class CVisualManagerCheckBoxButton : public wxControl {
public:
    CVisualManagerCheckBoxButton(wxWindow* parent, int id, const wxString& label,
                                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    bool GetValue() const { return m_checked; }
    void SetValue(bool checked);
    // The platform's check glyph, measured once.
    static wxSize GlyphSize(wxWindow* window);
    // What its paint handler draws.
    void Draw(wxDC& dc);

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    bool m_checked = false;
};

// A child of a skinned dialog when it is built or the skin changes (`refresh`): our self-drawn
// controls repaint, stock buttons take the skin's colours, sliders are toggled off and on so
// they repaint, and other stock controls take the colours only.
void SkinChildControl(wxWindow* dialog, wxWindow* child, bool refresh);

// A check box or radio button as wide as its glyph, its caption (at most 128 characters) and a
// small gap; height and position kept.
void FitWindowToText(wxWindow* button);

// The toolkit's own check boxes and radio buttons among `parent`'s children (at any depth) that
// are narrower or lower than it lays their box and label out in are widened to that (left edge
// kept) and made that tall (middle kept). A template's size, enough for another toolkit's,
// leaves them a label of negative width, or a box lower than itself, and a complaint at every
// layout.
void WidenTogglesToTheirLayout(wxWindow* parent);
