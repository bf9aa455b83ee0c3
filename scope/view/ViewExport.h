// The picture of a view with its measurement layers drawn in (a new 24-bit image at 1:1), and
// the commands that use it: Merge to Image opens it in a window of its own, Export to Excel
// hands it to the current layer's table. Made where it is used; it holds nothing.
#pragma once

#include "win/PackedDib.h"

class CImageDocument;
class CScopeView;
class wxWindow;

// The labels' font of an export.
struct ExportOptions {
    int fontPoints = 0;
    int weight = 0;
};

// The stored label font, asked with the export options dialog when "ShowDlg" is on; false on
// Cancel.
bool ChooseExportOptions(wxWindow* parent, ExportOptions& chosen);

class CViewExport {
public:
    explicit CViewExport(CScopeView& view);

    // The document's image rendered (null without one); its resolution when asked. Without
    // options the font is chosen (and maybe asked) when there are shapes.
    PackedDib RenderWithOverlays(double* resolutionOut, const ExportOptions* options);
    PackedDib RenderForExport(ConstPackedDib image, const ExportOptions* options);
    PackedDib RenderOverlaysToDib(ConstPackedDib image, const ExportOptions* options);
    void MergeToImage();
    void ExportToExcel();

private:
    CScopeView& m_view;
    CImageDocument& m_doc;
};
