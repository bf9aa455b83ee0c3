#include "view/ComposeInput.h"

#include "imageops/DibTone.h"

#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

bool IsGrayPalette(ConstPackedDib image) { return DibIsGray8(image); }

bool IsTrueColorOrGray(const CScopeView* view)
{
    ConstPackedDib image = view ? view->Document().Image() : nullptr;
    return image && (image->biBitCount == 24 || IsGrayPalette(image));
}

bool IsDeepTrueColorOrGray(const CScopeView* view)
{
    ConstPackedDib image = view ? view->Document().Image() : nullptr;
    return image && (DibIsDeep(image->biBitCount) || image->biBitCount == 24 || IsGrayPalette(image));
}

bool CScopeView::GetComposeInput(std::wstring& title, PackedDib*& slot, double& resolution, int& bits)
{
    if (!HasImage() || !m_doc.m_image) return false;
    const int depth = m_doc.m_image->biBitCount;
    if (bits == 0) {
        if (!DibIsDeep(depth) && depth != 24 && depth != 8) return false;
        bits = depth;
    } else if (depth != bits) {
        return false;
    }
    title = m_frame ? m_frame->GetTitle().ToStdWstring() : m_doc.m_path;
    slot = &m_doc.m_image;
    resolution = m_doc.m_info.resolution;
    return true;
}
