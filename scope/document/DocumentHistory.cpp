#include "document/DocumentHistory.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "win/Heap.h"

namespace {
// The block of the picture step freed last, kept for the next copy. Undoing and then editing
// again frees the undone step and needs a block of the same size at once; giving a large
// block back to the system and faulting in a fresh one costs far more than the copy itself.
// The user-interface thread alone records and drops steps.
struct SpareBlock {
    void* block = nullptr;
    std::size_t size = 0;
};
SpareBlock Spare;
// Smaller blocks come from the heap's own free lists; keeping them gains nothing.
constexpr std::size_t SpareMinimum = std::size_t(1) << 20;

void ReleaseSpare()
{
    std::free(Spare.block);
    Spare = SpareBlock{};
}

void FreePicture(PackedDib picture)
{
    if (!picture) return;
    const std::size_t size = _msize(picture);
    if (size >= SpareMinimum) {
        ReleaseSpare();
        Spare = SpareBlock{picture, size};
    } else {
        std::free(picture);
    }
}

// A copy of `size` bytes of the picture in the spare block when it fits without wasting more
// than half of it, else in a new block; null without memory.
PackedDib CopyPicture(ConstPackedDib picture, std::size_t size)
{
    void* block = nullptr;
    if (Spare.block && Spare.size >= size && Spare.size / 2 <= size) {
        block = Spare.block;
        Spare = SpareBlock{};
    } else {
        block = std::malloc(size);
        if (!block && Spare.block) {
            ReleaseSpare();
            block = std::malloc(size);
        }
    }
    if (block) std::memcpy(block, picture, size);
    return static_cast<PackedDib>(block);
}

// The bytes of a picture: its header, colour table and rows. A heap block may be larger than
// what it holds, and blocks of one picture may differ in size; the whole block counts only
// when the header does not describe a picture that fits in it.
std::size_t HeapSize(ConstPackedDib picture)
{
    const std::size_t block = picture ? _msize(const_cast<BITMAPINFOHEADER*>(picture)) : 0;
    if (!block || !DibHeaderValid(picture)) return block;
    const std::size_t bytes = DibImageSize(picture);
    return bytes <= block ? bytes : block;
}
} // namespace

EditCommand::EditCommand(const wchar_t* name)
{
    std::size_t n = name ? std::wcslen(name) : 0;
    if (n > 79) {
        n = 79;
        // A surrogate pair is never cut in half (texts may come as UTF-16 units).
        const wchar_t last = name[n - 1];
        if (last >= 0xD800 && last <= 0xDBFF) --n;
    }
    if (n) std::wmemcpy(m_name, name, n);
    m_name[n] = 0;
}

PictureStep::PictureStep(const wchar_t* name, PackedDib picture, POINT cropOrigin)
    : EditCommand(name), m_picture(picture), m_size(HeapSize(picture)), m_origin(cropOrigin)
{
}

PictureStep::~PictureStep() { FreePicture(m_picture); }

bool PictureStep::Apply(PictureTarget& document)
{
    // A first step never captured: the document still holds that picture.
    if (!m_picture) return false;
    return document.RestorePicture(m_picture, m_size, m_origin);
}

void PictureStep::TakePicture(PackedDib picture)
{
    FreePicture(m_picture);
    m_picture = picture;
    m_size = HeapSize(picture);
}

CutLineStep::CutLineStep(const wchar_t* name, int count, CutLineCounting& counting)
    : EditCommand(name), m_count(count), m_counting(counting)
{
}

bool CutLineStep::Apply(PictureTarget&) { return m_counting.RestoreCutLineStep(m_count) != 0; }

const PictureStep* DocumentHistory::PictureAt(int i) const
{
    if (i < 0 || i >= Count()) return nullptr;
    const auto* step = dynamic_cast<const PictureStep*>(m_steps[static_cast<std::size_t>(i)].get());
    return step && step->Picture() ? step : nullptr;
}

void DocumentHistory::Clear()
{
    m_steps.clear();
    m_current = -1;
}

void DocumentHistory::Start(std::unique_ptr<EditCommand> first)
{
    Clear();
    Push(std::move(first));
}

void DocumentHistory::Push(std::unique_ptr<EditCommand> step)
{
    m_steps.resize(static_cast<std::size_t>(m_current + 1));
    m_steps.push_back(std::move(step));
    m_current = Count() - 1;
}

bool DocumentHistory::PushPicture(const wchar_t* name, ConstPackedDib picture, POINT cropOrigin)
{
    const std::size_t size = HeapSize(picture);
    if (!size) return false;
    // The redo steps go first: their blocks are the ones the copy may reuse.
    m_steps.resize(static_cast<std::size_t>(m_current + 1));
    PackedDib copy = CopyPicture(picture, size);
    if (!copy) return false;
    Push(std::make_unique<PictureStep>(name, copy, cropOrigin));
    return true;
}

void DocumentHistory::EnsureInitialPicture(ConstPackedDib picture)
{
    if (Count() != 1) return;
    auto* first = dynamic_cast<PictureStep*>(m_steps.front().get());
    const std::size_t size = HeapSize(picture);
    if (!first || first->Picture() || !size) return;
    if (PackedDib copy = CopyPicture(picture, size)) first->TakePicture(copy);
}

void DocumentHistory::CaptureInitialPicture(const PictureTarget& document)
{
    if (m_steps.empty()) return;
    auto* first = dynamic_cast<PictureStep*>(m_steps.front().get());
    if (!first || first->Picture()) return;
    if (PackedDib picture = document.CapturePicture()) first->TakePicture(picture);
}

bool DocumentHistory::Undo(PictureTarget& document)
{
    if (!CanUndo()) return false;
    --m_current;
    return Step(m_current).Apply(document);
}

bool DocumentHistory::Redo(PictureTarget& document)
{
    if (!CanRedo()) return false;
    ++m_current;
    if (Step(m_current).Apply(document)) return true;
    --m_current;
    return false;
}

bool DocumentHistory::JumpTo(int step, PictureTarget& document)
{
    if (step < 0 || step >= Count() || step == m_current) return false;
    m_current = step;
    return Step(step).Apply(document);
}

void DocumentHistory::DropLast(PictureTarget& document)
{
    if (Count() < 2) return;
    const bool shown = m_current == Count() - 1;
    m_steps.pop_back();
    if (!shown) return;
    m_current = Count() - 1;
    Step(m_current).Apply(document);
}

void DocumentHistory::Remove(const std::vector<int>& steps, PictureTarget& document)
{
    if (m_steps.empty()) return;
    std::vector<bool> chosen(m_steps.size(), false);
    for (int s : steps)
        if (s >= 1 && s < Count()) chosen[static_cast<std::size_t>(s)] = true;
    auto* counting = dynamic_cast<CutLineStep*>(m_steps.front().get());
    bool currentRemoved = false;
    std::vector<int> cutLines; // highest first, as removed
    for (int i = Count() - 1; i >= 1; --i) {
        if (!chosen[static_cast<std::size_t>(i)]) continue;
        if (i == m_current) currentRemoved = true;
        m_steps.erase(m_steps.begin() + i);
        cutLines.push_back(i - 1);
        if (i <= m_current && m_current > 0) --m_current;
    }
    if (cutLines.empty()) return;
    if (counting)
        counting->Counting().RemoveCutLines(cutLines.data(), static_cast<int>(cutLines.size()));
    else if (currentRemoved)
        Step(m_current).Apply(document);
}
