#include "shell/LiveComposition.h"

#include <wx/aui/tabmdi.h>

#include "compose/EdfView.h"
#include "shell/ScopeApp.h"

CVideoFrame* ActiveCameraWindow(wxAuiMDIParentFrame** mainOut)
{
    AppHost* host = TheAppHost();
    wxAuiMDIParentFrame* main = host ? host->MainWindow() : nullptr;
    if (mainOut) *mainOut = main;
    return main ? dynamic_cast<CVideoFrame*>(main->GetActiveChild()) : nullptr;
}
