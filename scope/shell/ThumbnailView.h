// The image browser: one thumbnail for every open image window, in one MDI child frame (at
// most one exists), to act on several windows at once.
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "res/CommandIds.h"
#include "ui/Messages.h"
#include "ui/TabChildFrame.h"
#include "win/PackedDib.h"

class CScopeView;
class CThumbnailView;

class wxMenu;
// The image browser's context menu (405 in microscope mode; 513 in astronomy mode, which has
// only Batch Save, Close, Close Others, Delete and the file commands), translated.
wxMenu* BuildThumbnailContextMenu(bool astronomy);

struct TThumbnail {
    explicit TThumbnail(CScopeView* v) : view(v) {}
    ~TThumbnail();
    TThumbnail(const TThumbnail&) = delete;
    TThumbnail& operator=(const TThumbnail&) = delete;
    CScopeView* view;
    std::uint32_t flags = 0; // bit 0 selected
    // A 24-bit reduction of a deep image at the drawn size, rebuilt after each change.
    PackedDib cached = nullptr;
    std::uint32_t order = 0;
    bool Selected() const { return flags & 1; }
};

class CThumbnailFrame : public ui::TabChildFrame, public ui::MessageTarget {
public:
    CThumbnailFrame();
    ~CThumbnailFrame() override;
    bool Create(wxAuiMDIParentFrame* parent);
    CThumbnailView* View() const { return m_view; }

private:
    CThumbnailView* m_view = nullptr;
};

class CThumbnailView : public wxScrolledCanvas {
public:
    explicit CThumbnailView(wxWindow* parent);
    ~CThumbnailView() override;

    // A view's image changed (or, with null, a view went): its reduction is dropped and its
    // cell repainted, or it is appended when new; entries of closed views go.
    void RefreshViewItem(CScopeView* view);
    void UpdateScrollSizes();
    wxRect GetItemRect(std::size_t index) const;
    int HitTest(wxPoint client) const;
    const std::vector<std::shared_ptr<TThumbnail>>& Items() const { return m_items; }
    // Mouse rules in client coordinates.
    void LeftDown(wxPoint client, bool ctrl);
    // The rubber band's move and end.
    void DragTo(wxPoint client, bool ctrl);
    void LeftUp(wxPoint client, bool ctrl);
    void RightUp(wxPoint client);
    // The files of the selected windows that have one (clipboard and drag data).
    std::vector<std::wstring> BuildDropFiles() const;
    bool DragFromHere() const { return m_dragFromHere; }
    wxString CountText() const;
    void Command(int id);
    bool CommandEnabled(int id) const;
    // The windows whose images the composition commands take: the selected ones, or all when
    // none is selected, in list order, each one that gives a compose input of the first
    // one's depth.
    std::vector<CScopeView*> Inputs() const;
    // Draws a cell's image (building a deep image's reduction first).
    void PaintItem(wxDC& dc, TThumbnail& item, const wxRect& cell);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void Select(TThumbnail& item);
    int SelectedCount() const;
    CScopeView* OnlySelected() const;
    wxRect BandRect(bool clamped) const;
    void StartDrag();
    void ColorComposite();

    std::vector<std::shared_ptr<TThumbnail>> m_items;
    std::uint32_t m_selectionCounter = 0;
    int m_box, m_margin, m_label, m_columns = 1;
    // Rubber band in document coordinates.
    bool m_banding = false;
    wxPoint m_anchor, m_corner;
    bool m_dragPending = false, m_dragFromHere = false;
    wxPoint m_dragStart;
};

extern CThumbnailView* TheThumbnailView;
extern CThumbnailFrame* TheThumbnailFrame;
// Activates the image browser or makes it; false when it cannot be made.
bool ShowThumbnailFrame(wxAuiMDIParentFrame* main);
// Binds cmd::ImageBrowser on the main frame.
void InstallThumbnailBrowser(wxWindow* mainFrame);
