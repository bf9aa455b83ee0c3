/*
 * Turns a UI style number into a palette of colours and spreads it over the main window.
 * ApplySkinStyle builds the manager, adjusts an Office 2007 palette and publishes the result
 * through ui::SetSkinPalette; RestyleMainFrame then puts the colours on the dock art, tabs,
 * toolbars and nested dialogs. ApplySkinStyle has to come first, because RestyleMainFrame
 * dereferences the current manager without a test. The tab code reads the published palette
 * instead of the manager's, so a change to the manager's palette alone would not reach the tabs.
 */
#include "shell/Skins.h"

#include <wx/aui/aui.h>
#include <wx/aui/tabmdi.h>
#include <wx/settings.h>

#include <functional>

#include "measure/MeasurePanes.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/StatusBarEx.h"
#include "shell/ToolbarCombo.h"

namespace {
// Holds the one manager in use, which is null until ApplySkinStyle fills it. As a function-local
// static it is built on first use and does not depend on the order in which source files are
// initialised.
std::unique_ptr<CMFCVisualManagerEx>& Current()
{
    static std::unique_ptr<CMFCVisualManagerEx> manager;
    return manager;
}

wxColour System(wxSystemColour c) { return wxSystemSettings::GetColour(c); }
const wxColour Near(16, 16, 16);
} // namespace

// This runs before each derived constructor, so the system colours are the defaults and a subclass
// sets just what differs.
CMFCVisualManagerEx::CMFCVisualManagerEx()
{
    ui::SkinPalette& p = palette;
    p.dialogBack = p.face = p.tabAreaFace = p.menuFace = p.groupFace = System(wxSYS_COLOUR_BTNFACE);
    p.dialogText = p.text = p.tabText = p.menuText = p.captionText = System(wxSYS_COLOUR_BTNTEXT);
    p.separator = p.tabBorder = p.pens[0] = p.pens[1] = System(wxSYS_COLOUR_BTNSHADOW);
    p.highlight = p.progress = System(wxSYS_COLOUR_HIGHLIGHT);
    p.captionFace = System(wxSYS_COLOUR_ACTIVECAPTION);
    p.inactiveCaption = System(wxSYS_COLOUR_INACTIVECAPTION);
    p.tabFace = System(wxSYS_COLOUR_BTNFACE);
    p.tabActive = System(wxSYS_COLOUR_WINDOW);
    // The subclasses overwrite this number, so 10 remains for the plain manager alone.
    p.style = 10;
}

// Copies the face colour as it is at the moment of the call. A constructor that changes the face
// must do so first, since later changes are not followed.
void CMFCVisualManagerEx::FollowFace()
{
    palette.separator = palette.tabBorder = palette.pens[0] = palette.pens[1] = palette.inactiveCaption = palette.face;
}

CMFCVisualManagerOfficeXPEx::CMFCVisualManagerOfficeXPEx() { palette.style = 9; }
CMFCVisualManagerWindowsEx::CMFCVisualManagerWindowsEx() { palette.style = 0; }
CMFCVisualManagerWindows7Ex::CMFCVisualManagerWindows7Ex() { palette.style = 1; }
CMFCVisualManagerOffice2003Ex::CMFCVisualManagerOffice2003Ex()
{
    palette.style = 8;
    FollowFace();
}
// The VS2005 and VS2008 managers inherit from the Office 2003 one, whose constructor has already
// run FollowFace, so they share its borders and pens and change just the style number.
CMFCVisualManagerVS2005Ex::CMFCVisualManagerVS2005Ex() { palette.style = 7; }
CMFCVisualManagerVS2008Ex::CMFCVisualManagerVS2008Ex() { palette.style = 2; }

CMFCVisualManagerOffice2007Ex::CMFCVisualManagerOffice2007Ex(int officeStyle) : m_officeStyle(officeStyle)
{
    // The dialog faces of the four styles, as the rulers show them too.
    static const wxColour faces[4] = {wxColour(191, 219, 255), wxColour(83, 83, 83), wxColour(196, 202, 217),
                                      wxColour(208, 212, 221)};
    ui::SkinPalette& p = palette;
    // The inverse of the subtraction in CreateVisualManager: UI style 4 arrives as office style 1,
    // which is black, and is stored as 4 again.
    p.style = 3 + officeStyle;
    p.office2007 = true;
    p.black = officeStyle == 1;
    // The clamp keeps the index inside the four-entry table.
    p.dialogBack = faces[std::clamp(officeStyle, 0, 3)];
    p.dialogText = p.black ? wxColour(235, 235, 235) : wxColour(0, 0, 0);
    p.captionFace = p.dialogBack;
    p.tabActive = wxColour(255, 255, 255);
}

std::unique_ptr<CMFCVisualManagerEx> CreateVisualManager(int style)
{
    switch (style) {
    case 1:
        return std::make_unique<CMFCVisualManagerWindows7Ex>();
    case 2: {
        auto m = std::make_unique<CMFCVisualManagerVS2008Ex>();
        m->palette.style = 2;
        return m;
    }
    case 3:
    case 4:
    case 5:
    case 6:
        return std::make_unique<CMFCVisualManagerOffice2007Ex>(style - 3);
    case 7: {
        auto m = std::make_unique<CMFCVisualManagerVS2005Ex>();
        m->palette.style = 7;
        return m;
    }
    case 8:
        return std::make_unique<CMFCVisualManagerOffice2003Ex>();
    case 9:
        return std::make_unique<CMFCVisualManagerOfficeXPEx>();
    case 10:
        return std::make_unique<CMFCVisualManagerEx>();
    // Style 0 and numbers outside 1..10 end here, so a stored value such as -1 or 11 still gives a
    // usable manager.
    default:
        return std::make_unique<CMFCVisualManagerWindowsEx>();
    }
}

// The order of the assignments matters, because several members are copied from others that change
// further down. The first half runs for the four office styles, the second for black alone.
void ApplyBlackStyleColors(CMFCVisualManagerOffice2007Ex& m)
{
    ui::SkinPalette& p = m.palette;
    // Seven members follow others of the manager, four take the dialog face.
    p.separator = p.tabBorder;
    p.inactiveCaption = p.captionFace;
    // Taken before the face changes below, so in the light styles the menu keeps the system button
    // face while the face itself becomes the dialog colour. With UI style 3 the face ends as 191,
    // 219, 255 and the menu face does not.
    p.menuFace = p.face;
    p.menuText = p.text;
    p.groupFace = p.face;
    p.tabText = p.text;
    p.captionText = p.dialogText;
    p.face = p.tabAreaFace = p.tabFace = p.groupFace = p.dialogBack;
    if (!p.black) return;
    // Black style: dark faces, separators and tabs, light text.
    p.highlight = wxColour(0, 0, 0);
    p.tabAreaFace = p.captionFace = p.inactiveCaption = Near;
    p.separator = p.tabBorder = wxColour(0, 0, 0);
    // Until here the text still has the system button-text colour. Both members take the light
    // dialog text, 235 in each channel, to stay readable on the dark faces of 83.
    p.text = p.menuText = p.dialogText;
    p.face = p.groupFace = p.tabFace = p.menuFace = p.dialogBack;
    p.tabActive = Near;
    p.pens[0] = p.pens[1] = p.dialogBack;
    p.tabText = p.captionText = p.dialogText;
    p.progress = wxColour(120, 120, 120);
}

const CMFCVisualManagerEx* CurrentVisualManager() { return Current().get(); }

// wxAuiNotebook gives its tab strips clones of the art provider. The clone must be of this class
// to keep the background override, and the copy takes the automatic colours and the button flag
// with it.
wxAuiTabArt* CSkinTabArt::Clone() { return new CSkinTabArt(*this); }

// The palette is read at each paint, so the background follows a skin change without being told.
// Styles other than black keep the wxWidgets drawing.
void CSkinTabArt::DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect)
{
    const ui::SkinPalette& p = ui::CurrentSkinPalette();
    if (!p.black) {
        wxAuiGenericTabArt::DrawBackground(dc, wnd, rect);
        return;
    }
    // Without the transparent pen the rectangle would get an outline in whatever pen was selected
    // before.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(p.tabAreaFace));
    dc.DrawRectangle(rect);
}

namespace {
void SetTabArt(wxAuiNotebook* book)
{
    if (!book) return;
    const ui::SkinPalette& p = ui::CurrentSkinPalette();
    auto* art = dynamic_cast<CSkinTabArt*>(book->GetArtProvider());
    if (!art) {
        art = new CSkinTabArt;
        // The notebook takes ownership of the art provider, so it is not deleted here.
        book->SetArtProvider(art);
        art = dynamic_cast<CSkinTabArt*>(book->GetArtProvider());
    }
    if (!art) return;
    art->SetColour(p.tabFace);
    art->SetActiveColour(p.tabActive);
    book->Refresh();
}

// Grey means that red, green and blue are equal, as in 0x30, 0x30, 0x30. An unset colour counts as
// not grey, so the default array gives false.
bool AllGrey(const std::array<wxColour, 4>& colours)
{
    for (const wxColour& c : colours)
        if (!c.IsOk() || c.Red() != c.Green() || c.Green() != c.Blue()) return false;
    return true;
}
} // namespace

void RestyleTabGroups(wxAuiMDIParentFrame* frame)
{
    wxAuiNotebook* book = frame ? frame->GetNotebook() : nullptr;
    if (!book) return;
    SetTabArt(book);
    auto* art = dynamic_cast<CSkinTabArt*>(book->GetArtProvider());
    if (!art) return;
    if (ui::SkinIsBlack()) {
        art->whiteButtons = true;
        // The grey test recognises the black style's own set. The first black call finds unset
        // colours and stores the greys, a repeated call leaves them alone, and the next light
        // style finds them grey and clears them. Coloured entries survive a light restyle.
        if (!AllGrey(art->autoColours))
            art->autoColours = {wxColour(0x30, 0x30, 0x30), wxColour(0x50, 0x50, 0x50), wxColour(0x40, 0x40, 0x40),
                                wxColour(0x60, 0x60, 0x60)};
    } else {
        art->whiteButtons = false;
        if (AllGrey(art->autoColours)) art->autoColours = {};
    }
    book->Refresh();
}

void ApplySkinStyle(int style)
{
    // The assignment destroys the previous manager, so a pointer obtained from
    // CurrentVisualManager must not be kept across this call.
    Current() = CreateVisualManager(style);
    // The adjustments must come before SetSkinPalette, or the published palette would lack them.
    // The cast succeeds for UI styles 3 to 6.
    if (auto* office = dynamic_cast<CMFCVisualManagerOffice2007Ex*>(Current().get())) ApplyBlackStyleColors(*office);
    ui::SetSkinPalette(Current()->palette);
}

void RestyleMainFrame(CMainFrame& main)
{
    CMainFrame* frame = &main;
    const ui::SkinPalette& p = Current()->palette;
    wxAuiDockArt* art = frame->DockManager().GetArtProvider();
    art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, p.face);
    art->SetColour(wxAUI_DOCKART_SASH_COLOUR, p.face);
    art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, p.separator);
    art->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, p.separator);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, p.captionFace);
    // Both ends of the caption gradient get the same colour, which makes the caption flat.
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, p.captionFace);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, p.inactiveCaption);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, p.inactiveCaption);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, p.captionText);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, p.captionText);
    SetTabArt(frame->TabbedPane());
    RestyleTabGroups(frame);
    // COLORREF keeps red in the lowest byte, so 191, 219, 255 becomes 0x00FFDBBF.
    auto colorRef = [](const wxColour& c) { return static_cast<COLORREF>(RGB(c.Red(), c.Green(), c.Blue())); };
    // The property pane's group rows and the list headers: the skin's colours; the group
    // colour only in black style.
    SetMeasureListColors(colorRef(GetSkinTextColor()), colorRef(GetSkinBackColor()),
                         p.black ? 0 : static_cast<COLORREF>(-1));
    for (wxWindow* child : frame->GetChildren())
        if (auto* bar = dynamic_cast<wxToolBar*>(child)) {
            bar->SetBackgroundColour(p.face);
            bar->SetForegroundColour(p.text);
            for (wxWindow* control : bar->GetChildren()) {
                // The two toolbar controls with their own ApplySkin are tested first; the general
                // routine is for the remaining controls.
                if (auto* combo = dynamic_cast<CMFCToolBarComboBoxButtonTooltip*>(control))
                    combo->ApplySkin();
                else if (auto* list = dynamic_cast<CMFCToolBarListBoxButtonTooltip*>(control))
                    list->ApplySkin();
                else
                    SkinChildControl(bar, control, true);
            }
            bar->Refresh();
        }
    // Skinned dialogs (the camera groups) take the new colours and their children repaint.
    std::function<void(wxWindow*)> reskin = [&reskin](wxWindow* window) {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* dialog = dynamic_cast<CVisualManagerDialog*>(child)) {
                dialog->SetBackgroundColour(GetSkinBackColor());
                dialog->SetForegroundColour(GetSkinTextColor());
                for (wxWindow* control : dialog->GetChildren()) SkinChildControl(dialog, control, true);
                dialog->Refresh();
            }
            // The search goes on below each child, dialog or not, so a skinned dialog inside a
            // plain panel or another dialog is found too.
            reskin(child);
        }
    };
    reskin(frame);
    frame->DockManager().Update();
    frame->Refresh();
}
