/*
 * Casts the main frame's active child to a camera window, handing out the frame even when that
 * yields null.
 */
#include "shell/LiveComposition.h"

#include <wx/aui/tabmdi.h>

#include "compose/EdfView.h"
#include "shell/ScopeApp.h"

CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** mainOut)
{
    wxAuiMDIParentFrame* main = TheAppHost->MainWindow();
    if (mainOut) *mainOut = main;
    return main ? dynamic_cast<CVideoFrame*>(main->GetActiveChild()) : nullptr;
}
