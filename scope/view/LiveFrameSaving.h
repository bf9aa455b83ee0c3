// Saving a live view's frame: grabbed and saved through the save dialog, or quick-saved into
// the quick-save folder, and an image already grabbed saved through the dialog. Made where it
// is used; it holds nothing.
#pragma once

#include <string>

#include "win/PackedDib.h"

class CImageDocument;
class CScopeView;
struct CaptureInfo;

class CLiveFrameSaving {
public:
    explicit CLiveFrameSaving(CScopeView& view);

    // The write's result (WriteImageOnly, WriteImageAndLayers, WriteCancelled, 0).
    int SaveImageAs(double resolution, PackedDib image, bool raw, bool still, const CaptureInfo* info);
    void SaveLiveFrameAs(bool still);
    bool QuickSaveLiveFrame(std::wstring* outPath, bool still);

private:
    CScopeView& m_view;
    CImageDocument& m_doc;
};
