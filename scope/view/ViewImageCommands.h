// The Image menu's commands (turns, flips, levels, grey, crop, resolution and the dialogs of
// the image engine) and the Process menu's filter rows, run on the document of a view: which
// are enabled for its image, and the change with its undo step. Made where it is used; it
// holds nothing.
#pragma once

class CImageDocument;
class CScopeView;

class CViewImageCommands {
public:
    explicit CViewImageCommands(CScopeView& view);

    void RunImageCommand(int id);
    bool ImageCommandEnabled(int id) const;
    // The image cut to the selection; the layers and the crop origin follow.
    void CropToSelection();
    // The filter rows (and the rendering copied with its measurements): false when the id is
    // not one of them.
    bool FilterCommandState(int id, bool& enabled) const;
    bool RunFilterCommand(int id);

private:
    CScopeView& m_view;
    CImageDocument& m_doc;
};
