// The undo history: for every image view that holds an image, the states its image went
// through, each with the name of the operation that made it. One application-wide model;
// the undo/redo pane shows the entry of the active view. The history never touches images
// itself: each entry carries callbacks of its view that put a step back.
#pragma once

#include <wx/panel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "win/PackedDib.h"

class CScopeView;
class wxListCtrl;
class wxListEvent;
class wxToolBar;

// 0 image snapshot, 1 cut-line step (a counting result's history).
enum UndoStepKind : int { UndoStepImage = 0, UndoStepCutLine = 1 };

struct UndoStep {
    std::int32_t kind = 0;
    std::int32_t imageSize = 0;
    PackedDib image = nullptr; // owned (malloc); null for cut-line steps and an uncaptured first step
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    wchar_t text[80] = {};
};

struct UndoEntry {
    CScopeView* view = nullptr; // the key, compared by identity
    std::int32_t current = -1;
    std::vector<UndoStep> steps;
    int (*RestoreStep)(CScopeView* view, const wchar_t* text, ConstPackedDib image, std::size_t size, int kind, int x,
                       int y, int index) = nullptr;
    int (*RestoreImage)(CScopeView* view, ConstPackedDib image, std::size_t size) = nullptr;
    void (*OpenCopy)(CScopeView* view, ConstPackedDib image) = nullptr;
    PackedDib (*CaptureImage)(CScopeView* view) = nullptr;
    void (*RemoveCutLines)(CScopeView* view, int kind, const int* lines, int count) = nullptr;

    // Captures the first step's image from the view when it has none.
    void CaptureInitialImage();
    // Calls RestoreStep for step i; its result.
    int Restore(int i);
};

struct UndoHistory {
    std::vector<UndoEntry> entries;
    UndoEntry* Find(const CScopeView* view);
};

// The history (null until start-up creates it) and the pane's list and current view.
extern std::unique_ptr<UndoHistory> TheUndoHistory;
extern wxListCtrl* UndoListCtrl;
extern CScopeView* UndoCurrentView;
void CreateUndoHistory();
void DestroyUndoHistory();

void UndoRegisterView(CScopeView* view);
int UndoPush(CScopeView* view, const wchar_t* text, ConstPackedDib image, int kind);
int UndoPushImage(CScopeView* view, const wchar_t* text, ConstPackedDib image);
void UndoEnsureInitialImage(CScopeView* view, ConstPackedDib image);
void UndoShowView(CScopeView* view);
void UndoUnregisterView(CScopeView* view);
int UndoRestoreCurrent(CScopeView* view);
void UndoDropLast(CScopeView* view);
// Empties the pane's list; makes the view the pane's view.
void UndoClearList();
void UndoSetCurrentView(CScopeView* view);
// Marks the current row of the list (checked) and no other.
void UndoMarkCurrent(const UndoEntry& entry);
// The step text: cut to 79 characters at a character boundary.
void UndoCopyText(wchar_t (&out)[80], const wchar_t* text);

// The undo/redo pane (pane 23): the history of the current view with back, forward, copy
// and remove; a step's picture can be dragged out as a bitmap.
class CUrImplPane : public wxPanel {
public:
    CUrImplPane(wxWindow* parent, wxWindowID id = 23);
    ~CUrImplPane() override;

    wxListCtrl* List() const { return m_list; }
    wxToolBar* Tools() const { return m_tools; }
    void OnUndo();
    void OnRedo();
    void OnRemoveSteps();
    void OnCopyStep();
    void JumpToStep(int row);
    bool CommandEnabled(int id) const;
    // Builds the drag's data object for a row (null when the step has no image) and runs the
    // drag when `run` is set.
    bool BeginDrag(int row, bool run, std::vector<std::uint8_t>* bytesOut = nullptr);

private:
    void OnTool(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void OnListClick(wxMouseEvent& event);
    void OnListActivated(wxListEvent& event);
    void OnListBeginDrag(wxListEvent& event);

    wxListCtrl* m_list = nullptr;
    wxToolBar* m_tools = nullptr;
};
