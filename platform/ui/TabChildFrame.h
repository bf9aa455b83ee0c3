// The base of the main frame's tabbed child windows (image, live, browse, thumbnails).
#pragma once

#include <wx/aui/tabmdi.h>

namespace ui {

class TabChildFrame : public wxAuiMDIChildFrame {
#if defined(__WXGTK__)
public:
    // A tab's child frame is a panel inside the parent frame, not a window of its own; the
    // top-level window's handling of its realization asks GTK for the resize grip of a
    // window it takes the panel for (a failed cast and a critical for every new tab). The
    // panel's own handling is all it needs.
    void GTKHandleRealized() override { wxWindow::GTKHandleRealized(); }
#endif
};

} // namespace ui
