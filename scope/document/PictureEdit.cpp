#include "document/PictureEdit.h"

#include <cstdlib>
#include <cstring>

#include "document/ImageDocument.h"
#include "win/Heap.h"

namespace {
PackedDib CopyOf(ConstPackedDib picture)
{
    if (!picture) return nullptr;
    const std::size_t size = _msize(const_cast<BITMAPINFOHEADER*>(picture));
    void* block = size ? std::malloc(size) : nullptr;
    if (block) std::memcpy(block, picture, size);
    return static_cast<PackedDib>(block);
}
} // namespace

PictureEdit::PictureEdit(CImageDocument& document) : m_document(document), m_copy(CopyOf(document.Image())) {}

PictureEdit::~PictureEdit()
{
    if (m_shown) m_document.ShowPreview(nullptr);
    std::free(m_copy);
}

void PictureEdit::Show()
{
    m_shown = true;
    m_document.ShowPreview(&m_copy);
}

void PictureEdit::Reset()
{
    PackedDib fresh = CopyOf(m_document.Image());
    if (!fresh) return;
    // The block keeps its address when the size allows: a dialog may hold the block itself.
    if (m_copy && _msize(m_copy) == _msize(fresh)) {
        std::memcpy(m_copy, fresh, _msize(fresh));
        std::free(fresh);
    } else {
        std::free(m_copy);
        m_copy = fresh;
    }
}

bool PictureEdit::Commit(const wchar_t* name, EditMark mark)
{
    PackedDib picture = CopyOf(m_copy);
    if (!picture) return false;
    // One notice: the preview ends (the picture now has its pixels) and the edit is recorded.
    // A dialog that previews further shows the copy again.
    DocumentNotifier::Batch batch(m_document.Changes());
    if (m_shown) {
        m_shown = false;
        m_document.ShowPreview(nullptr);
    }
    return m_document.CommitPicture(name, picture, m_document.CropOrigin(), mark);
}

bool PictureEdit::Commit(const wchar_t* name) { return Commit(name, EditMark::Always); }
