// The undo/redo pane: the history of the active document as a list, one row per step, with
// back, forward, copy and remove; a step's picture can be dragged out as a bitmap. The pane
// follows the active document and reads its history again whenever the document says the
// history changed; it keeps no history of its own.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <vector>

#include "document/DocumentChanges.h"

class wxListCtrl;
class wxListEvent;
class wxToolBar;

class CUrImplPane : public wxPanel, public DocumentObserver, public ActiveDocumentFollower {
public:
    CUrImplPane(wxWindow* parent, wxWindowID id = 23);
    ~CUrImplPane() override;

    wxListCtrl* List() const { return m_list; }
    wxToolBar* Tools() const { return m_tools; }
    // The document whose history the rows show; null when none.
    CImageDocument* Document() const { return m_document; }
    void OnUndo();
    void OnRedo();
    void OnRemoveSteps();
    void OnCopyStep();
    void JumpToStep(int row);
    bool CommandEnabled(int id) const;
    // Builds the drag's data object for a row (null when the step has no image) and runs the
    // drag when `run` is set.
    bool BeginDrag(int row, bool run, std::vector<std::uint8_t>* bytesOut = nullptr);

    void DocumentChanged(CImageDocument& document, unsigned changes) override;
    void ActiveDocumentChanged(CImageDocument* document) override;

private:
    // The rows made to match the history: one a step, its number and name, the current
    // step's row checked and no other.
    void ShowHistory();
    void MarkCurrent();
    void OnTool(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void OnListClick(wxMouseEvent& event);
    void OnListActivated(wxListEvent& event);
    void OnListBeginDrag(wxListEvent& event);

    wxListCtrl* m_list = nullptr;
    wxToolBar* m_tools = nullptr;
    CImageDocument* m_document = nullptr;
    // Set while the rows are written: the list reports its own changes as ticks.
    bool m_marking = false;
};
