// A document's own undo history: one line of named edits, oldest first, and the step the
// document shows now. An edit is recorded as the state it left behind (a picture with the
// crop origin it had, or the number of cut lines of a counting result), so taking the
// document back or forward to a step is that step's Apply. The history knows nothing of
// windows; whoever shows it observes the document it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/PackedDib.h"
#include "win/WinTypes.h"

// 0 picture step, 1 cut-line step (a counting result's history).
enum UndoStepKind : int { UndoStepImage = 0, UndoStepCutLine = 1 };

// What a picture step puts back into its document.
class PictureTarget {
public:
    virtual ~PictureTarget() = default;
    // The picture becomes a copy of `picture` and the crop origin `cropOrigin` (the layers
    // follow a changed origin); false, with nothing changed, when no copy could be made.
    virtual bool RestorePicture(ConstPackedDib picture, std::size_t size, POINT cropOrigin) = 0;
    // A new copy of the picture as it is, null without one.
    virtual PackedDib CapturePicture() const = 0;
};

// What a cut-line step asks of the counting result it belongs to.
class CutLineCounting {
public:
    virtual ~CutLineCounting() = default;
    // The result rendered with the first `count` cut lines; non-zero when done.
    virtual int RestoreCutLineStep(int count) = 0;
    // The given cut lines (numbers from 0) taken out of the result.
    virtual void RemoveCutLines(const int* lines, int count) = 0;
};

// One named edit of the history.
class EditCommand {
public:
    explicit EditCommand(const wchar_t* name);
    virtual ~EditCommand() = default;
    EditCommand(const EditCommand&) = delete;
    EditCommand& operator=(const EditCommand&) = delete;

    // The text the pane shows: at most 79 characters, never half a surrogate pair.
    const wchar_t* Name() const { return m_name; }
    virtual UndoStepKind Kind() const = 0;
    // Brings the document to the state this edit left; false leaves it as it was.
    virtual bool Apply(PictureTarget& document) = 0;

private:
    wchar_t m_name[80] = {};
};

// A picture as an edit left it, with the crop origin it had then.
class PictureStep final : public EditCommand {
public:
    // `picture` is owned from here; null for a first step not captured yet.
    PictureStep(const wchar_t* name, PackedDib picture, POINT cropOrigin);
    ~PictureStep() override;

    UndoStepKind Kind() const override { return UndoStepImage; }
    bool Apply(PictureTarget& document) override;
    ConstPackedDib Picture() const { return m_picture; }
    std::size_t PictureSize() const { return m_size; }
    POINT CropOrigin() const { return m_origin; }
    // Gives a first step the picture it lacked (owned from here).
    void TakePicture(PackedDib picture);

private:
    PackedDib m_picture;
    std::size_t m_size;
    POINT m_origin;
};

// A counting result with its first `count` cut lines.
class CutLineStep final : public EditCommand {
public:
    CutLineStep(const wchar_t* name, int count, CutLineCounting& counting);

    UndoStepKind Kind() const override { return UndoStepCutLine; }
    bool Apply(PictureTarget& document) override;
    CutLineCounting& Counting() const { return m_counting; }

private:
    int m_count;
    CutLineCounting& m_counting;
};

class DocumentHistory {
public:
    DocumentHistory() = default;
    DocumentHistory(const DocumentHistory&) = delete;
    DocumentHistory& operator=(const DocumentHistory&) = delete;

    int Count() const { return static_cast<int>(m_steps.size()); }
    // The step the document shows now; -1 before the first step.
    int Current() const { return m_current; }
    EditCommand& Step(int i) const { return *m_steps.at(static_cast<std::size_t>(i)); }
    // The picture of step i, or null (a cut-line step, or a first step not captured yet).
    const PictureStep* PictureAt(int i) const;
    bool CanUndo() const { return m_current > 0; }
    bool CanRedo() const { return m_current >= 0 && m_current < Count() - 1; }

    // Forgets every step.
    void Clear();
    // The first step: nothing to put back yet.
    void Start(std::unique_ptr<EditCommand> first);
    // Records a new step after the current one; the steps that could have been redone go.
    void Push(std::unique_ptr<EditCommand> step);
    // A picture step of `picture` (copied); false, with no step added, without memory for
    // the copy. The steps that could have been redone are dropped all the same.
    bool PushPicture(const wchar_t* name, ConstPackedDib picture, POINT cropOrigin);
    // The first step's picture, when it still has none and the history holds only it: the
    // picture as it is before the first edit changes it.
    void EnsureInitialPicture(ConstPackedDib picture);
    // The first step's picture taken from the document when it has none (copy and drag).
    void CaptureInitialPicture(const PictureTarget& document);

    // Moving through the history: the position moves, then the step is applied. Undo and
    // JumpTo keep the new position whatever the step reports; Redo goes back when its step
    // could not be applied. The result is the step's Apply (false when nothing moved).
    bool Undo(PictureTarget& document);
    bool Redo(PictureTarget& document);
    bool JumpTo(int step, PictureTarget& document);
    // The newest step goes (never the first); the document follows when it showed it.
    void DropLast(PictureTarget& document);
    // The given steps go (never the first); the document follows when its current step went.
    // A counting result takes the removed cut lines out instead.
    void Remove(const std::vector<int>& steps, PictureTarget& document);

private:
    std::vector<std::unique_ptr<EditCommand>> m_steps;
    int m_current = -1;
};
