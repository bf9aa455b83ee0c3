/*
 * Classifies a view's picture by bit depth and palette, and hands out picture, title and
 * resolution once the depth is accepted.
 */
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

bool GetComposeInput(CScopeView& view, std::wstring& title, ConstPackedDib& image, double& resolution, int& bits)
{
    CImageDocument& doc = view.Document();
    if (!view.HasImage() || !doc.Image()) return false;
    const int depth = doc.Image()->biBitCount;
    // With bits at 0 a 24-bit image sets it to 24, so a later call with the same variable refuses
    // an 8-bit one. Depth 8 passes with any palette. A refusal leaves title, image and resolution
    // untouched.
    if (bits == 0) {
        if (!DibIsDeep(depth) && depth != 24 && depth != 8) return false;
        bits = depth;
    } else if (depth != bits) {
        return false;
    }
    title = view.Frame() ? view.Frame()->GetTitle().ToStdWstring() : doc.Path();
    image = doc.Image();
    resolution = doc.Info().resolution;
    return true;
}
