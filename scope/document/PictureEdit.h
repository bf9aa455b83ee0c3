// A dialog's edit of a document's picture: the dialog changes a copy, the document shows the
// copy while the dialog previews, and the edit reaches the document as one command when the
// dialog commits it. Ending the edit without a commit leaves the document as it was.
#pragma once

#include "win/PackedDib.h"

class CImageDocument;
enum class EditMark;

class PictureEdit {
public:
    explicit PictureEdit(CImageDocument& document);
    ~PictureEdit();
    PictureEdit(const PictureEdit&) = delete;
    PictureEdit& operator=(const PictureEdit&) = delete;

    CImageDocument& Document() const { return m_document; }
    // The copy the dialog changes (null without memory); the dialog may replace the block.
    PackedDib* Slot() { return &m_copy; }
    PackedDib Copy() const { return m_copy; }
    // The copy is shown in place of the picture from now on, and painted again.
    void Show();
    // The copy made again from the document's picture (a preview dropped); Show paints it.
    void Reset();
    // The document takes the copy as the edit `name`; the copy stays for a further edit.
    bool Commit(const wchar_t* name, EditMark mark);
    bool Commit(const wchar_t* name);

private:
    CImageDocument& m_document;
    PackedDib m_copy = nullptr;
    bool m_shown = false;
};
