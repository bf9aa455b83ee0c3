// The application's visual managers: one palette object per manager class, chosen by the UI
// style, the black style's extra colours, and where the colours go on the main frame.
#pragma once

#include <wx/aui/auibook.h>

#include <array>
#include <memory>

#include "ui/Skin.h"

class wxAuiMDIParentFrame;
class CMainFrame;

// The plain manager and the application's subclasses; each fills its palette when made.
class CMFCVisualManagerEx {
public:
    CMFCVisualManagerEx();
    virtual ~CMFCVisualManagerEx() = default;
    ui::SkinPalette palette;

protected:
    // Styles whose separators, borders and pens follow the face colour.
    void FollowFace();
};
class CMFCVisualManagerOfficeXPEx : public CMFCVisualManagerEx {
public:
    CMFCVisualManagerOfficeXPEx();
};
class CMFCVisualManagerWindowsEx : public CMFCVisualManagerEx {
public:
    CMFCVisualManagerWindowsEx();
};
class CMFCVisualManagerWindows7Ex : public CMFCVisualManagerWindowsEx {
public:
    CMFCVisualManagerWindows7Ex();
};
class CMFCVisualManagerOffice2003Ex : public CMFCVisualManagerOfficeXPEx {
public:
    CMFCVisualManagerOffice2003Ex();
};
class CMFCVisualManagerVS2005Ex : public CMFCVisualManagerOffice2003Ex {
public:
    CMFCVisualManagerVS2005Ex();
};
class CMFCVisualManagerVS2008Ex : public CMFCVisualManagerVS2005Ex {
public:
    CMFCVisualManagerVS2008Ex();
};
// Office 2007 in its four styles: 0 blue, 1 black, 2 aqua, 3 silver.
class CMFCVisualManagerOffice2007Ex : public CMFCVisualManagerEx {
public:
    explicit CMFCVisualManagerOffice2007Ex(int officeStyle);
    int OfficeStyle() const { return m_officeStyle; }
    bool Black() const { return m_officeStyle == 1; }

private:
    int m_officeStyle;
};

// The manager of a UI style (0..10, others as 0).
std::unique_ptr<CMFCVisualManagerEx> CreateVisualManager(int style);
// The black style's colours over the Office 2007 manager's own (run after every switch to it).
void ApplyBlackStyleColors(CMFCVisualManagerOffice2007Ex& manager);
// The manager in use (null before the first style was applied).
const CMFCVisualManagerEx* CurrentVisualManager();

// The tab art of the skin: the palette's tab colours, the automatic tab colours and the
// button images (white ones on the black style's dark tabs).
class CSkinTabArt : public wxAuiGenericTabArt {
public:
    wxAuiTabArt* Clone() override;
    std::array<wxColour, 4> autoColours{};
    bool whiteButtons = false;
    void DrawBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
};

// The shell step ApplySkin: makes the style's manager current, then RestyleMainFrame
// recolours the main window once there is one.
void ApplySkinStyle(int style);
void RestyleMainFrame(CMainFrame& frame);
// The shell step RestyleTabGroups: the black style's greys and white buttons on every tab
// group of the MDI area; the defaults back in any other style.
void RestyleTabGroups(wxAuiMDIParentFrame* frame);
