/*
 * Keeps a linear list of past states for each registered view and drives the pane that shows them.
 * A view is registered first; each push then cuts off whatever lies beyond the current step, and
 * going back, forward or to a row moves `current` and hands the stored step to the callbacks in
 * the view's entry. UndoPush and UndoDropLast update the pane's list only when the view is
 * UndoCurrentView, so that global has to match what the list shows. Steps own raw heap blocks and
 * have no destructor, so a step passes through FreeStep before it is erased.
 */
#include "view/UndoHistory.h"

#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/DragSource.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "win/Heap.h"

std::unique_ptr<UndoHistory> TheUndoHistory;
wxListCtrl* UndoListCtrl = nullptr;
CScopeView* UndoCurrentView = nullptr;

namespace {
// The view's side of a restore: the document takes the image back, the canvas drops its
// display copy and lays the picture out again.
int ViewRestoreStep(CScopeView* view, const wchar_t*, ConstPackedDib image, std::size_t size, int kind, int x, int y,
                    int index)
{
    // A cut-line step is restored from its index alone. A kind other than 0 or 1 restores nothing
    // and gives 0.
    if (kind == 1) return view->Counting().RestoreCutLineStep(index);
    if (kind != 0) return 0;
    if (!view->Document().RestoreImage(image, size)) return 0;
    // The display cache is dropped only after the document has accepted the image. The crop origin
    // goes back before UpdateLayout, so the layout runs with the restored image and origin both in
    // place.
    view->FreeDisplayCache();
    view->Document().RestoreCropOrigin(POINT{x, y});
    view->UpdateLayout(1 | 2);
    view->Refresh();
    TheViewImageHost->RefreshProfileForView(view);
    return 1;
}
// Puts an image back without touching the crop origin, unlike ViewRestoreStep. UndoRestoreCurrent
// reaches it through the entry's RestoreImage.
int ViewRestoreImage(CScopeView* view, ConstPackedDib image, std::size_t size)
{
    if (!view->Document().RestoreImage(image, size)) return 0;
    view->FreeDisplayCache();
    view->UpdateLayout(1 | 2);
    TheViewImageHost->RefreshProfileForView(view);
    return 1;
}
void ViewOpenCopy(CScopeView*, ConstPackedDib image) { OpenImageCopy(image, 0); }
PackedDib ViewCaptureImage(CScopeView* view) { return view->Document().UndoCaptureImage(); }
// `lines` holds zero-based cut-line indexes, one below the step index, as OnRemoveSteps builds
// them.
void ViewRemoveCutLines(CScopeView* view, int kind, const int* lines, int count)
{
    if (kind == 1) view->Counting().RemoveCutLines(lines, count);
}

// The block of the step freed last, kept for the next push. Undoing and then editing again
// frees the undone step and needs a block of the same size at once; giving a large block
// back to the system and faulting in a fresh one costs far more than the copy itself.
struct SpareBlock {
    void* block = nullptr;
    std::size_t size = 0;
};
// At most one block waits here, and it belongs to no step until CopyStepImage hands it out.
SpareBlock Spare;
// Smaller blocks come from the heap's own free lists; keeping them gains nothing.
constexpr std::size_t SpareMinimum = std::size_t(1) << 20;

void ReleaseSpare()
{
    std::free(Spare.block);
    Spare = SpareBlock{};
}

// The size is asked of the heap and not taken from imageSize, because a reused block can be larger
// than the image in it. A block of 1 MiB or more becomes the new spare after the old spare is
// freed; a smaller one goes straight back to the heap. The pointer is cleared because the block
// may soon hold another step's image.
void FreeStep(UndoStep& step)
{
    const std::size_t size = _msize(step.image);
    if (size >= SpareMinimum) {
        ReleaseSpare();
        Spare = SpareBlock{step.image, size};
    } else {
        std::free(step.image);
    }
    step.image = nullptr;
}

// A copy of `size` bytes of the image in the spare block when it fits without wasting more
// than half of it, else in a new block; null without memory.
PackedDib CopyStepImage(ConstPackedDib image, std::size_t size)
{
    // With a 10 MiB spare, a 6 MiB image reuses it (10 >= 6 and 5 <= 6), while a 4 MiB image gets
    // a block of its own (5 > 4).
    void* block = nullptr;
    if (Spare.block && Spare.size >= size && Spare.size / 2 <= size) {
        block = Spare.block;
        // Ownership moves to the caller here; a spare that still named the block would lead to
        // handing it out or freeing it twice.
        Spare = SpareBlock{};
    } else {
        block = std::malloc(size);
        // The idle spare is given up to make room for a second try.
        if (!block && Spare.block) {
            ReleaseSpare();
            block = std::malloc(size);
        }
    }
    if (block) std::memcpy(block, image, size);
    return static_cast<PackedDib>(block);
}

// `row` counts from 0 and `number` from 1. Column 0 gets no text because it carries the check
// mark.
void ListInsertRow(int row, int number, const wchar_t* text)
{
    if (!UndoListCtrl) return;
    const long at = UndoListCtrl->InsertItem(row, wxString());
    UndoListCtrl->SetItem(at, 1, wxString::Format("%d", number));
    UndoListCtrl->SetItem(at, 2, wxString(text));
}
} // namespace

// The result points into the `entries` vector, so registering or unregistering a view can
// invalidate it. Look it up again instead of storing it.
UndoEntry* UndoHistory::Find(const CScopeView* view)
{
    for (UndoEntry& e : entries)
        if (e.view == view) return &e;
    return nullptr;
}

// Fills in step 0, which UndoPush stores without a picture. The entry takes over the block the
// callback returns and frees it later with the heap's free; the length comes from the block itself
// since the callback reports none. If the capture gives null, the step stays as it was.
void UndoEntry::CaptureInitialImage()
{
    if (steps.empty() || steps[0].image || !CaptureImage) return;
    PackedDib image = CaptureImage(view);
    if (!image) return;
    steps[0].image = image;
    steps[0].imageSize = static_cast<std::int32_t>(_msize(image));
}

// Does not move `current`; callers set that themselves. The text and image passed on still belong
// to the step, so a callback must not add or erase steps while it uses them.
int UndoEntry::Restore(int i)
{
    if (i < 0 || i >= static_cast<int>(steps.size()) || !RestoreStep) return 0;
    const UndoStep& s = steps[static_cast<std::size_t>(i)];
    return RestoreStep(view, s.text, s.image, static_cast<std::size_t>(s.imageSize), s.kind, s.xOffset, s.yOffset, i);
}

void CreateUndoHistory()
{
    if (!TheUndoHistory) TheUndoHistory = std::make_unique<UndoHistory>();
}

// Erasing the entries alone would leak the images, so each step is freed first. ReleaseSpare comes
// last because FreeStep may have just parked a block there.
void DestroyUndoHistory()
{
    if (!TheUndoHistory) return;
    for (UndoEntry& e : TheUndoHistory->entries)
        for (UndoStep& s : e.steps) FreeStep(s);
    TheUndoHistory.reset();
    ReleaseSpare();
}

// Null text gives an empty string. For 100 characters n becomes 79; if text[78] is the first half
// of a surrogate pair, n drops to 78 and the terminator goes to out[78].
void UndoCopyText(wchar_t (&out)[80], const wchar_t* text)
{
    std::size_t n = text ? std::wcslen(text) : 0;
    if (n > 79) {
        n = 79;
        // A surrogate pair is never cut in half (texts may come as UTF-16 units).
        const wchar_t last = text[n - 1];
        if (last >= 0xD800 && last <= 0xDBFF) --n;
    }
    if (n) std::wmemcpy(out, text, n);
    out[n] = 0;
}

// Starts the view with no steps and `current` at -1; without a history it does nothing. Register a
// view once, since Find and UndoUnregisterView both stop at the first match.
void UndoRegisterView(CScopeView* view)
{
    if (!TheUndoHistory) return;
    UndoEntry e;
    e.view = view;
    e.RestoreStep = &ViewRestoreStep;
    e.RestoreImage = &ViewRestoreImage;
    e.OpenCopy = &ViewOpenCopy;
    e.CaptureImage = &ViewCaptureImage;
    e.RemoveCutLines = &ViewRemoveCutLines;
    TheUndoHistory->entries.push_back(std::move(e));
}

namespace {
// Set while the marks are being written: the list reports its own changes as ticks.
bool MarkingRows = false;
} // namespace

// Writes only the rows whose mark differs. The list reports each CheckItem as an event, and the
// pane's handlers test MarkingRows so that these do not come back as jumps. With `current` at -1
// no row stays checked.
void UndoMarkCurrent(const UndoEntry& entry)
{
    if (!UndoListCtrl || UndoCurrentView != entry.view || MarkingRows) return;
    MarkingRows = true;
    const int n = UndoListCtrl->GetItemCount();
    for (int i = 0; i < n; ++i)
        if (UndoListCtrl->IsItemChecked(i) != (i == entry.current)) UndoListCtrl->CheckItem(i, i == entry.current);
    MarkingRows = false;
}

// Returns 1 when the step was added and became current. With 5 steps and `current` at 2, steps 4
// and 3 are discarded and the new one lands at index 3. Discarding comes before copying, so a
// block freed there can be reused for the new image; it also means a push refused for lack of
// memory has already dropped those steps.
int UndoPush(CScopeView* view, const wchar_t* text, ConstPackedDib image, int kind)
{
    const std::size_t size = image ? _msize(const_cast<BITMAPINFOHEADER*>(image)) : 0;
    // An image step must come with a picture even when it is the first, although the first picture
    // is not copied below.
    if (kind == UndoStepImage && (!image || size == 0)) return 0;
    if (!TheUndoHistory) return 0;
    UndoEntry* e = TheUndoHistory->Find(view);
    if (!e) return 0;
    const bool shown = UndoListCtrl && UndoCurrentView == view;
    const int n = static_cast<int>(e->steps.size());
    // Walks from the end so that the indexes still to be visited stay valid in both the list and
    // the vector.
    for (int i = n - 1; i > e->current; --i) {
        if (shown && i < UndoListCtrl->GetItemCount()) UndoListCtrl->DeleteItem(i);
        FreeStep(e->steps[static_cast<std::size_t>(i)]);
        e->steps.erase(e->steps.begin() + i);
    }
    UndoStep step;
    step.kind = kind;
    UndoCopyText(step.text, text);
    // `n` is the count before the cut, so 0 means the very first step. That one is stored without
    // its picture, to be filled in by UndoEnsureInitialImage or CaptureInitialImage; a cut-line
    // step never gets one.
    if (n > 0 && kind == UndoStepImage) {
        step.image = CopyStepImage(image, size);
        // Without memory the push is refused; the step that was current stays current.
        if (!step.image) {
            if (e->current >= static_cast<int>(e->steps.size())) e->current = static_cast<int>(e->steps.size()) - 1;
            return 0;
        }
        step.imageSize = static_cast<std::int32_t>(size);
    }
    // The vector's copy of the step, pointer included, is the owner from here on; the local one
    // must not be freed.
    e->steps.push_back(step);
    e->current = static_cast<int>(e->steps.size()) - 1;
    if (shown) {
        ListInsertRow(e->current, e->current + 1, step.text);
        UndoMarkCurrent(*e);
    }
    return 1;
}

int UndoPushImage(CScopeView* view, const wchar_t* text, ConstPackedDib image)
{
    return UndoPush(view, text, image, UndoStepImage);
}

// Stores a copy, so the caller keeps its own image.
void UndoEnsureInitialImage(CScopeView* view, ConstPackedDib image)
{
    if (!TheUndoHistory || !image) return;
    const std::size_t size = _msize(const_cast<BITMAPINFOHEADER*>(image));
    if (size == 0) return;
    for (UndoEntry& e : TheUndoHistory->entries) {
        // Only a history that still consists of its first step qualifies, and a picture already
        // stored is never replaced. Once a second step exists, the image passed in need not be the
        // starting state any more.
        if (e.view != view || e.steps.size() != 1 || e.steps[0].image) continue;
        e.steps[0].image = CopyStepImage(image, size);
        if (e.steps[0].image) e.steps[0].imageSize = static_cast<std::int32_t>(size);
    }
}

void UndoClearList()
{
    if (UndoListCtrl) UndoListCtrl->DeleteAllItems();
}

void UndoSetCurrentView(CScopeView* view) { UndoCurrentView = view; }

// Adds rows without emptying the list and without changing UndoCurrentView. When switching views,
// call UndoClearList and UndoSetCurrentView first, or old rows remain and UndoMarkCurrent ignores
// the entry.
void UndoShowView(CScopeView* view)
{
    if (!TheUndoHistory || !UndoListCtrl) return;
    UndoEntry* e = TheUndoHistory->Find(view);
    if (!e) return;
    for (std::size_t i = 0; i < e->steps.size(); ++i)
        ListInsertRow(static_cast<int>(i), static_cast<int>(i) + 1, e->steps[i].text);
    UndoMarkCurrent(*e);
}

void UndoUnregisterView(CScopeView* view)
{
    if (!TheUndoHistory) return;
    auto& entries = TheUndoHistory->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->view == view) {
            for (UndoStep& s : it->steps) FreeStep(s);
            // Erasing invalidates the iterator, so the loop has to end here.
            entries.erase(it);
            break;
        }
    if (UndoCurrentView == view) {
        UndoCurrentView = nullptr;
        UndoClearList();
    }
    if (entries.empty()) UndoClearList();
}

// Puts the stored image of the current step back into the view and leaves the history as it is.
int UndoRestoreCurrent(CScopeView* view)
{
    if (!TheUndoHistory) return 0;
    UndoEntry* e = TheUndoHistory->Find(view);
    if (!e || e->current < 0 || !e->RestoreImage) return 0;
    const UndoStep& s = e->steps[static_cast<std::size_t>(e->current)];
    return e->RestoreImage(view, s.image, static_cast<std::size_t>(s.imageSize)) ? 1 : 0;
}

// The first step is never dropped. With 4 steps and `current` at 3, step 3 goes and step 2 is
// restored; with `current` at 1, step 3 goes and the view's picture is left alone.
void UndoDropLast(CScopeView* view)
{
    if (!TheUndoHistory) return;
    UndoEntry* e = TheUndoHistory->Find(view);
    if (!e || e->steps.size() < 2) return;
    // Both values are taken before anything changes: `newest` is also the list row to delete, and
    // `changed` decides whether the view needs a restore.
    const int newest = static_cast<int>(e->steps.size()) - 1;
    const bool changed = e->current == newest;
    if (changed) --e->current;
    FreeStep(e->steps.back());
    e->steps.pop_back();
    if (changed) e->Restore(e->current);
    if (UndoListCtrl && UndoCurrentView == view && newest < UndoListCtrl->GetItemCount()) {
        UndoListCtrl->DeleteItem(newest);
        UndoMarkCurrent(*e);
    }
}

// ---------------------------------------------------------------------------------------
// The pane

namespace {
// Null when there is no history, no current view, or the current view is not registered. The
// pane's commands all start from this.
UndoEntry* PaneEntry()
{
    if (!TheUndoHistory || !UndoCurrentView) return nullptr;
    return TheUndoHistory->Find(UndoCurrentView);
}
} // namespace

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
    // Publishes the list to the free functions above, which do nothing to the display until it is
    // set.
    UndoListCtrl = m_list;
    m_tools->Bind(wxEVT_TOOL, &CUrImplPane::OnTool, this);
    m_tools->Bind(wxEVT_UPDATE_UI, &CUrImplPane::OnUpdateTool, this);
    m_list->Bind(wxEVT_LEFT_DOWN, &CUrImplPane::OnListClick, this);
    m_list->Bind(wxEVT_RIGHT_DOWN, &CUrImplPane::OnListClick, this);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CUrImplPane::OnListActivated, this);
    m_list->Bind(wxEVT_LIST_BEGIN_DRAG, &CUrImplPane::OnListBeginDrag, this);
    // The user's own ticks do not move the history: the marks follow the current step.
    m_list->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) {
        // A tick that did not come from UndoMarkCurrent makes its row the current step.
        if (!MarkingRows) JumpToStep(static_cast<int>(e.GetIndex()));
    });
    m_list->Bind(wxEVT_LIST_ITEM_UNCHECKED, [](wxListEvent&) {
        // Clearing a tick selects nothing, so the mark is simply put back on the current step.
        if (UndoEntry* entry = PaneEntry(); entry && !MarkingRows) UndoMarkCurrent(*entry);
    });
}

CUrImplPane::~CUrImplPane()
{
    // Cleared only if it still names this pane's list, so a list published by another pane stays
    // in place.
    if (UndoListCtrl == m_list) UndoListCtrl = nullptr;
}

bool CUrImplPane::CommandEnabled(int id) const
{
    UndoEntry* e = PaneEntry();
    if (!e || e->current < 0) return false;
    const int n = static_cast<int>(e->steps.size());
    switch (id) {
    case cmd::UndoBack:
        return e->current > 0;
    case cmd::UndoForward:
        return e->current < n - 1;
    case cmd::UndoCopyStep:
        return e->steps[static_cast<std::size_t>(e->current)].kind == UndoStepImage;
    case cmd::UndoRemoveSteps: {
        // OnRemoveSteps always keeps row 0, so a history of one step has nothing to remove.
        if (n < 2) return false;
        const bool image = e->steps[static_cast<std::size_t>(e->current)].kind == UndoStepImage;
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

// A row past the end leaves `current` unchanged. The marks are rewritten even when the row is
// already current, because a click may have toggled its box.
void CUrImplPane::JumpToStep(int row)
{
    UndoEntry* e = PaneEntry();
    if (!e || row < 0) return;
    const int old = e->current;
    e->current = row < static_cast<int>(e->steps.size()) ? row : e->current;
    UndoMarkCurrent(*e);
    // Several events can arrive for one click; this keeps the second from restoring the same step
    // again.
    if (row == old) return;
    if (row < static_cast<int>(e->steps.size())) e->Restore(row);
}

void CUrImplPane::OnUndo()
{
    UndoEntry* e = PaneEntry();
    if (!e || e->current <= 0) return;
    --e->current;
    e->Restore(e->current);
    UndoMarkCurrent(*e);
}

void CUrImplPane::OnRedo()
{
    UndoEntry* e = PaneEntry();
    if (!e || e->current >= static_cast<int>(e->steps.size()) - 1) return;
    ++e->current;
    if (!e->Restore(e->current)) return;
    UndoMarkCurrent(*e);
}

// Goes from the last row down to 1, so deleting a row does not shift those still to be looked at.
void CUrImplPane::OnRemoveSteps()
{
    UndoEntry* e = PaneEntry();
    if (!e || e->steps.empty()) return;
    // The kind of the first step decides how the whole history is treated: cut lines are removed
    // by index, images by restoring a step.
    const bool cutLines = e->steps[0].kind == UndoStepCutLine;
    bool restore = false;
    std::vector<int> removed;
    for (int i = m_list->GetItemCount() - 1; i >= 1; --i) {
        if (!(m_list->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) continue;
        if (i >= static_cast<int>(e->steps.size())) continue;
        m_list->DeleteItem(i);
        if (i == e->current) restore = true;
        FreeStep(e->steps[static_cast<std::size_t>(i)]);
        e->steps.erase(e->steps.begin() + i);
        removed.push_back(i - 1);
        // Keeps `current` on the same step, or on the one before it if that step was removed. With
        // `current` at 3 and rows 2 and 3 selected, it goes to 2, then 1, and step 1 is restored.
        // With only row 2 selected it becomes 2, which is still the same step, and no restore is
        // needed.
        if (i <= e->current && e->current > 0) --e->current;
    }
    if (cutLines) {
        // The indexes arrive in descending order, and the kind is that of the step current after
        // the removal.
        if (!removed.empty() && e->RemoveCutLines)
            e->RemoveCutLines(e->view, e->steps[static_cast<std::size_t>(e->current)].kind, removed.data(),
                              static_cast<int>(removed.size()));
    } else if (restore) {
        e->Restore(e->current);
    }
    // The rows that moved up still show their old numbers.
    for (int i = 0; i < m_list->GetItemCount(); ++i) m_list->SetItem(i, 1, wxString::Format("%d", i + 1));
    UndoMarkCurrent(*e);
}

void CUrImplPane::OnCopyStep()
{
    UndoEntry* e = PaneEntry();
    if (!e || e->current < 0) return;
    // Must come before the image test below, since the current step may be the first one with its
    // picture not yet captured.
    e->CaptureInitialImage();
    const UndoStep& s = e->steps[static_cast<std::size_t>(e->current)];
    if (s.kind != UndoStepImage || !s.image || !e->OpenCopy) return;
    e->OpenCopy(e->view, s.image);
}

bool CUrImplPane::BeginDrag(int row, bool run, std::vector<std::uint8_t>* bytesOut)
{
    UndoEntry* e = PaneEntry();
    if (!e || row < 0 || row >= static_cast<int>(e->steps.size())) return false;
    // Gives the first step its picture before the test for one; a cut-line row is refused there
    // instead.
    if (e->steps[static_cast<std::size_t>(row)].kind == UndoStepImage) e->CaptureInitialImage();
    const UndoStep& s = e->steps[static_cast<std::size_t>(row)];
    if (!s.image || s.imageSize <= 0) return false;
    // An image/bmp drop is a BMP file: the file header, then the packed DIB as it is.
    const std::vector<std::uint8_t> file = BmpFileBytes(s.image);
    // The bytes are handed out even when no drag is to run, so a caller can get the file content
    // alone.
    if (bytesOut) *bytesOut = file;
    if (!run) return true;
    auto* data = new CIDataObject;
    data->SetData(FormatEntry{wxDataFormat("image/bmp")}, file.data(), file.size());
    CIDropSource source(m_list);
    source.SetData(*data);
    source.DoDragDrop(wxDrag_CopyOnly);
    // The data object has to live until DoDragDrop has returned.
    delete data;
    return true;
}

void CUrImplPane::OnListClick(wxMouseEvent& event)
{
    // Lets the list do its own selecting and ticking as well. Only a hit on the check box jumps; a
    // click elsewhere on the row just selects.
    event.Skip();
    int flags = 0;
    const long row = m_list->HitTest(event.GetPosition(), flags);
    if (row >= 0 && (flags & wxLIST_HITTEST_ONITEMSTATEICON)) JumpToStep(static_cast<int>(row));
}

void CUrImplPane::OnListActivated(wxListEvent& event) { JumpToStep(static_cast<int>(event.GetIndex())); }

void CUrImplPane::OnListBeginDrag(wxListEvent& event) { BeginDrag(static_cast<int>(event.GetIndex()), true); }
