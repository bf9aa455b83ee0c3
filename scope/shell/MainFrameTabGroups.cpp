// The tab groups of the main frame's document area. The toolkit's notebook keeps its groups
// as an unordered set of tab strips and offers no call that moves a window into a group that
// exists; the client window below keeps their order itself and moves a window the way the
// notebook's own tab drag does.
#include <wx/aui/auibook.h>
#include <wx/aui/tabmdi.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

#include "res/CommandIds.h"
#include "shell/MainFrame.h"

namespace {

class CTabGroupClient final : public wxAuiMDIClientWindow {
public:
    explicit CTabGroupClient(wxAuiMDIParentFrame* parent) : wxAuiMDIClientWindow(parent) {}

    // The groups that hold windows, in their order: the order kept so far, with groups the
    // notebook made on its own (a tab dragged off, a new group) after them from left to right
    // and top to bottom.
    std::vector<wxAuiTabCtrl*> Groups()
    {
        std::vector<wxAuiTabCtrl*> live;
        for (wxWindow* child : GetChildren())
            if (auto* strip = dynamic_cast<wxAuiTabCtrl*>(child); strip && strip->GetPageCount() > 0)
                live.push_back(strip);
        std::erase_if(m_order, [&](const wxWeakRef<wxAuiTabCtrl>& kept) {
            return !kept || std::find(live.begin(), live.end(), kept.get()) == live.end();
        });
        std::vector<wxAuiTabCtrl*> added;
        for (wxAuiTabCtrl* strip : live)
            if (std::none_of(m_order.begin(), m_order.end(), [&](const auto& kept) { return kept.get() == strip; }))
                added.push_back(strip);
        std::sort(added.begin(), added.end(), [](wxAuiTabCtrl* a, wxAuiTabCtrl* b) {
            const wxPoint pa = a->GetScreenPosition(), pb = b->GetScreenPosition();
            return pa.x != pb.x ? pa.x < pb.x : pa.y < pb.y;
        });
        for (wxAuiTabCtrl* strip : added) m_order.emplace_back(strip);
        std::vector<wxAuiTabCtrl*> groups;
        for (const auto& kept : m_order) groups.push_back(kept.get());
        return groups;
    }

    // The active window's group and its place among the groups; null without an active window.
    wxAuiTabCtrl* ActiveGroup(wxWindow** window, int* place)
    {
        const int page = GetSelection();
        if (page == wxNOT_FOUND) return nullptr;
        *window = GetPage(static_cast<std::size_t>(page));
        wxAuiTabCtrl* group = nullptr;
        int index = -1;
        if (!FindTab(*window, &group, &index) || !group) return nullptr;
        const std::vector<wxAuiTabCtrl*> groups = Groups();
        *place = static_cast<int>(std::find(groups.begin(), groups.end(), group) - groups.begin());
        return group;
    }

    // A group in that direction takes the window; without one, a window that is not alone in
    // its group starts a new group there.
    bool CanMove(bool next)
    {
        wxWindow* window = nullptr;
        int place = 0;
        wxAuiTabCtrl* group = ActiveGroup(&window, &place);
        if (!group) return false;
        const int count = static_cast<int>(m_order.size());
        const bool neighbour = next ? place + 1 < count : place > 0;
        return neighbour || group->GetPageCount() > 1;
    }

    void Move(bool next)
    {
        if (!CanMove(next)) return;
        wxWindow* window = nullptr;
        int place = 0;
        ActiveGroup(&window, &place);
        const std::vector<wxAuiTabCtrl*> groups = Groups();
        const int target = next ? place + 1 : place - 1;
        if (target >= 0 && target < static_cast<int>(groups.size())) {
            MoveInto(window, groups[static_cast<std::size_t>(target)]);
            return;
        }
        // The notebook places a split-off group at its right or left edge: the end or the
        // start of the order.
        Split(static_cast<std::size_t>(GetPageIndex(window)), next ? wxRIGHT : wxLEFT);
        wxAuiTabCtrl* made = nullptr;
        int index = -1;
        if (!FindTab(window, &made, &index) || !made) return;
        if (next)
            m_order.emplace_back(made);
        else
            m_order.insert(m_order.begin(), wxWeakRef<wxAuiTabCtrl>(made));
    }

private:
    // Takes the window out of its group (which goes when it is left empty) and puts it last
    // into `group`, as the active window of the area.
    void MoveInto(wxWindow* window, wxAuiTabCtrl* group)
    {
        wxAuiTabCtrl* from = nullptr;
        int index = -1;
        if (!FindTab(window, &from, &index) || !from || from == group) return;
        wxAuiNotebookPage info = from->GetPage(static_cast<std::size_t>(index));
        info.active = false;
        from->RemovePage(window);
        if (from->GetPageCount() > 0) {
            from->SetActivePage(static_cast<std::size_t>(0));
            from->DoShowHide();
            from->Refresh();
        }
        group->AddPage(window, info);
        if (from->GetPageCount() == 0) RemoveEmptyTabFrames();
        DoSizing();
        group->DoShowHide();
        group->Refresh();
        // The window may have been the selection already; the notebook then would not make it
        // the active tab of its new group.
        m_curPage = -1;
        SetSelection(static_cast<std::size_t>(GetPageIndex(window)));
    }

    std::vector<wxWeakRef<wxAuiTabCtrl>> m_order;
};

} // namespace

wxAuiMDIClientWindow* CMainFrame::OnCreateClient() { return new CTabGroupClient(this); }

void CMainFrame::BindTabGroupCommands()
{
    for (const int id : {cmd::MoveToNextTabGroup, cmd::MoveToPreviousTabGroup}) {
        const bool next = id == cmd::MoveToNextTabGroup;
        Bind(
            wxEVT_MENU,
            [this, next](wxCommandEvent&) {
                if (auto* client = dynamic_cast<CTabGroupClient*>(GetClientWindow())) client->Move(next);
            },
            id);
        Bind(
            wxEVT_UPDATE_UI,
            [this, next](wxUpdateUIEvent& e) {
                auto* client = dynamic_cast<CTabGroupClient*>(GetClientWindow());
                e.Enable(client && client->CanMove(next));
            },
            id);
    }
}
