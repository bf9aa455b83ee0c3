/*
 * Shows the step history of the active document as a checkable list and turns tool clicks, ticks
 * and drags into calls on that document. The pane keeps no history of its own: it observes the
 * document, and ShowHistory brings the rows in line whenever a history change is reported. Undo,
 * redo and removal therefore change the document and leave the rows to the notice that follows.
 * `m_document` is null while no document is active, and `m_marking` tells the pane's own list
 * changes from the user's.
 */
#include "view/UndoPane.h"

#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "app/DragSource.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "document/ImageDocument.h"
#include "view/ImageWindows.h"

// ---------------------------------------------------------------------------------------
// The pane

CUrImplPane::CUrImplPane(wxWindow* parent, wxWindowID id) : wxPanel(parent, id)
{
    m_tools = new wxToolBar(this, 2, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    m_tools->AddTool(cmd::UndoBack, wxString(), NamedIcon("undo"), wxString(lingrel_string("ids_backward")));
    m_tools->AddTool(cmd::UndoForward, wxString(), NamedIcon("redo"), wxString(lingrel_string("ids_forward")));
    m_tools->AddSeparator();
    m_tools->AddTool(cmd::UndoCopyStep, wxString(), NamedIcon("copy"), wxString(lingrel_string("ids_urtoolbarcopy")));
    m_tools->AddTool(cmd::UndoRemoveSteps, wxString(), NamedIcon("delete"), wxString(lingrel_string("ids_remove")));
    m_tools->Realize();
    m_list = new wxListCtrl(this, 1, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
    m_list->EnableCheckBoxes(true);
    m_list->InsertColumn(0, wxString(lingrel_string("ids_current")), wxLIST_FORMAT_CENTRE, 40);
    m_list->InsertColumn(1, wxString(lingrel_string("ids_index")), wxLIST_FORMAT_CENTRE, 50);
    m_list->InsertColumn(2, wxString(lingrel_string("ids_urimploperation")), wxLIST_FORMAT_LEFT, 160);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tools, 0, wxEXPAND);
    sizer->Add(m_list, 1, wxEXPAND | wxALL, 1);
    SetSizer(sizer);
    m_tools->Bind(wxEVT_TOOL, &CUrImplPane::OnTool, this);
    m_tools->Bind(wxEVT_UPDATE_UI, &CUrImplPane::OnUpdateTool, this);
    m_list->Bind(wxEVT_LEFT_DOWN, &CUrImplPane::OnListClick, this);
    m_list->Bind(wxEVT_RIGHT_DOWN, &CUrImplPane::OnListClick, this);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CUrImplPane::OnListActivated, this);
    m_list->Bind(wxEVT_LIST_BEGIN_DRAG, &CUrImplPane::OnListBeginDrag, this);
    // The user's own ticks do not move the history: the marks follow the current step.
    m_list->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) {
        // A tick made by the user makes its row the current step; ticks written by the pane itself
        // are ignored.
        if (!m_marking) JumpToStep(static_cast<int>(e.GetIndex()));
    });
    // Clearing a tick selects nothing, so the mark goes back to the current step.
    m_list->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent&) {
        if (!m_marking) MarkCurrent();
    });
    // Comes after the list is built, since ActiveDocumentChanged fills it at once. The direct call
    // below shows the document that is active already.
    FollowActiveDocument(*this);
    ActiveDocumentChanged(ActiveDocument());
}

// Leaves both sources of notices, or they would call into a destroyed pane.
CUrImplPane::~CUrImplPane()
{
    UnfollowActiveDocument(*this);
    if (m_document) m_document->Changes().Remove(*this);
}

// Leaves the old document before joining the new one, so the pane observes one document at a time,
// and is not added twice if the same one is passed again. Null empties the list.
void CUrImplPane::ActiveDocumentChanged(CImageDocument* document)
{
    if (m_document) m_document->Changes().Remove(*this);
    m_document = document;
    if (m_document) m_document->Changes().Add(*this);
    ShowHistory();
}

void CUrImplPane::DocumentChanged(CImageDocument& document, unsigned changes)
{
    if (&document != m_document) return;
    // Closing is tested first, so a notice with both flags does not read the history of a closing
    // document. `m_document` is null before ShowHistory runs, which then removes all rows.
    if (changes & ChangeClosed) {
        document.Changes().Remove(*this);
        m_document = nullptr;
        ShowHistory();
    } else if (changes & ChangeHistory) {
        ShowHistory();
    }
}

// Fits the number of rows first, then corrects names and numbers. Going from 5 steps to 3 deletes
// rows 4 and 3, whichever steps were removed, and the loop below rewrites the texts of the rest.
void CUrImplPane::ShowHistory()
{
    const int steps = m_document ? m_document->History().Count() : 0;
    // Keeps the handlers from taking check events raised during the update for the user's ticks.
    m_marking = true;
    // Rows that stay keep their selection: only what differs is written.
    while (m_list->GetItemCount() > steps) m_list->DeleteItem(m_list->GetItemCount() - 1);
    while (m_list->GetItemCount() < steps) {
        const long row = m_list->InsertItem(m_list->GetItemCount(), wxString());
        m_list->SetItem(row, 1, wxString::Format("%d", static_cast<int>(row) + 1));
    }
    for (int i = 0; i < steps; ++i) {
        const wxString name(m_document->History().Step(i).Name());
        if (m_list->GetItemText(i, 2) != name) m_list->SetItem(i, 2, name);
        const wxString number = wxString::Format("%d", i + 1);
        if (m_list->GetItemText(i, 1) != number) m_list->SetItem(i, 1, number);
    }
    // Has to be cleared before MarkCurrent, which returns at once while the flag is set.
    m_marking = false;
    MarkCurrent();
}

// Changes only the rows whose mark is wrong. Without a document `current` is -1, which matches no
// row, so every tick is cleared.
void CUrImplPane::MarkCurrent()
{
    if (m_marking) return;
    m_marking = true;
    const int current = m_document ? m_document->History().Current() : -1;
    const int n = m_list->GetItemCount();
    for (int i = 0; i < n; ++i)
        if (m_list->IsItemChecked(i) != (i == current)) m_list->CheckItem(i, i == current);
    m_marking = false;
}

// Without a document or a current step every command is off. The check on Current() also guards
// the Step() calls below against an index of -1.
bool CUrImplPane::CommandEnabled(int id) const
{
    if (!m_document) return false;
    const DocumentHistory& h = m_document->History();
    if (h.Current() < 0) return false;
    switch (id) {
    case cmd::UndoBack:
        return h.CanUndo();
    case cmd::UndoForward:
        return h.CanRedo();
    case cmd::UndoCopyStep:
        return h.Step(h.Current()).Kind() == UndoStepImage;
    case cmd::UndoRemoveSteps: {
        // While the current step is an image, any selected row enables removal; otherwise row 0
        // does not count.
        if (h.Count() < 2) return false;
        const bool image = h.Step(h.Current()).Kind() == UndoStepImage;
        for (long i = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            if (image || i > 0) return true;
        return false;
    }
    default:
        return false;
    }
}

void CUrImplPane::OnTool(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case cmd::UndoBack:
        OnUndo();
        break;
    case cmd::UndoForward:
        OnRedo();
        break;
    case cmd::UndoCopyStep:
        OnCopyStep();
        break;
    case cmd::UndoRemoveSteps:
        OnRemoveSteps();
        break;
    default:
        event.Skip();
    }
}

void CUrImplPane::OnUpdateTool(wxUpdateUIEvent& event)
{
    // The bar asks for itself too (its own id): answering that would disable the whole bar.
    switch (event.GetId()) {
    case cmd::UndoBack:
    case cmd::UndoForward:
    case cmd::UndoCopyStep:
    case cmd::UndoRemoveSteps:
        event.Enable(CommandEnabled(event.GetId()));
        break;
    default:
        event.Skip();
    }
}

// After a successful jump the rows are left to DocumentChanged. After a refused one the click may
// still have toggled a box, so the marks are put right here.
void CUrImplPane::JumpToStep(int row)
{
    if (!m_document || row < 0) return;
    // The marks show the row at once; a row past the history leaves the step as it is.
    if (!m_document->JumpToStep(row)) MarkCurrent();
}

// Touches no row: the new mark arrives through DocumentChanged when the document reports
// ChangeHistory.
void CUrImplPane::OnUndo()
{
    if (m_document) m_document->Undo();
}

void CUrImplPane::OnRedo()
{
    if (m_document) m_document->Redo();
}

void CUrImplPane::OnRemoveSteps()
{
    if (!m_document) return;
    // The rows are collected before any selection is cleared, because GetNextItem finds them by
    // that selection.
    std::vector<int> rows;
    for (long i = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = m_list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(static_cast<int>(i));
    // The rows that go lose their selection with them; those that stay lose it too, since
    // their numbers change.
    for (int row : rows) m_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    // Called after the selection is cleared because ShowHistory deletes surplus rows from the end.
    // With 5 rows and step 1 removed, row 4 disappears and row 1 now shows the former step 2,
    // which would otherwise look selected.
    m_document->RemoveSteps(rows);
}

void CUrImplPane::OnCopyStep()
{
    if (!m_document || m_document->History().Current() < 0) return;
    // The first step may not hold its picture yet, so it is captured before the lookup. A current
    // step for which PictureAt gives null opens nothing.
    m_document->CaptureFirstStep();
    if (const PictureStep* step = m_document->History().PictureAt(m_document->History().Current()))
        OpenImageCopy(step->Picture(), 0);
}

// Returns false when the row is outside the history or has no picture; otherwise true, whether or
// not a drag was run.
bool CUrImplPane::BeginDrag(int row, bool run, std::vector<std::uint8_t>* bytesOut)
{
    if (!m_document || row < 0 || row >= m_document->History().Count()) return false;
    // Only an image row triggers the capture, which has to happen before PictureAt is asked.
    if (m_document->History().Step(row).Kind() == UndoStepImage) m_document->CaptureFirstStep();
    const PictureStep* step = m_document->History().PictureAt(row);
    if (!step || step->PictureSize() == 0) return false;
    // An image/bmp drop is a BMP file: the file header, then the packed DIB as it is.
    const std::vector<std::uint8_t> file = BmpFileBytes(step->Picture());
    // Filled before the test of `run`, so a caller can get the file bytes without starting a drag.
    if (bytesOut) *bytesOut = file;
    if (!run) return true;
    auto* data = new CIDataObject;
    data->SetData(FormatEntry{wxDataFormat("image/bmp")}, file.data(), file.size());
    CIDropSource source(m_list);
    source.SetData(*data);
    source.DoDragDrop(wxDrag_CopyOnly);
    // Deleted only now because the drag reads from it until DoDragDrop returns.
    delete data;
    return true;
}

void CUrImplPane::OnListClick(wxMouseEvent& event)
{
    // The list still handles the click itself, so selection works as usual. A jump needs a hit on
    // the check box; other parts of the row only select.
    event.Skip();
    int flags = 0;
    const long row = m_list->HitTest(event.GetPosition(), flags);
    if (row >= 0 && (flags & wxLIST_HITTEST_ONITEMSTATEICON)) JumpToStep(static_cast<int>(row));
}

void CUrImplPane::OnListActivated(wxListEvent& event) { JumpToStep(static_cast<int>(event.GetIndex())); }

void CUrImplPane::OnListBeginDrag(wxListEvent& event) { BeginDrag(static_cast<int>(event.GetIndex()), true); }
