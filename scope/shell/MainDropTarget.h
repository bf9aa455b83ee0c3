// What may be dropped on the main window, its status bar and the image browser: files, a
// bitmap, and a drag of the camera window's view (which captures). All go to the main frame.
#pragma once

#include <wx/dnd.h>

class CMainFrame;
class wxFileDataObject;
class wxCustomDataObject;
class wxDataObjectComposite;

class CMainDropTarget : public wxDropTarget {
public:
    explicit CMainDropTarget(CMainFrame* frame);
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    CMainFrame* m_frame;
    wxDataObjectComposite* m_all;
    wxFileDataObject* m_files;
    wxCustomDataObject* m_dib;
    wxCustomDataObject* m_drag;
};
