/*
 * Builds the measurement, layer and property panes and later pushes colour and content changes
 * into them. After creation the panes are reached through MeasurementPaneWindow, LayerPaneWindow
 * and PropertyPaneWindow; each pointer is tested on its own, so the update functions can run when
 * some or none of the panes exist.
 */
#include "measure/MeasurePanes.h"

#include "measure/LayerPane.h"
#include "measure/MeasureSamples.h"
#include "measure/MeasureText.h"
#include "measure/MeasurementPane.h"
#include "measure/PropertyPane.h"
#include "res/Icons.h"
#include "ui/ScreenDpi.h"
#include "ui/SkinHeader.h"

#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>

// Without a frame, or a manager for it, the bottom pane is skipped, and without a partner both
// tabs are. The result is true either way, so it does not tell the caller which panes exist.
bool CreateMeasurementPanes(wxAuiNotebook* partner, wxWindow* frame, int width)
{
    if (wxAuiManager* manager = frame ? wxAuiManager::GetManager(frame) : nullptr) {
        auto* pane = new CMeasurementPane(frame);
        // AUI has no auto-hide: the pane is docked and shown on first start.
        manager->AddPane(pane, wxAuiPaneInfo()
                                   .Name("pane10")
                                   .Caption(wxString(MeasureString("ids_sheet")))
                                   .Bottom()
                                   .BestSize(width, ScaleByDpiX(300))
                                   .MinSize(ScaleByDpiX(120), ScaleByDpiX(250))
                                   .CloseButton(true)
                                   .Icon(ResourceIcon(541))
                                   .Show());
    }
    if (partner) {
        partner->AddPage(new CLayerPane(partner), wxString(MeasureString("ids_layer")), false, ResourceIcon(520));
        auto* property = new CPropertyPane(partner);
        // SetBoolChoices is static: the two words apply to every property grid of the program, not
        // just to this one.
        wxPropertyGrid::SetBoolChoices(wxString(MeasureString("ids_true")), wxString(MeasureString("ids_false")));
        partner->AddPage(property, wxString(MeasureString("ids_measurement")), false, ResourceIcon(535));
    }
    return true;
}

void SetMeasureListColors(COLORREF text, COLORREF background, COLORREF line)
{
    const wxColour fg = ColourFromRef(text);
    const wxColour bg = ColourFromRef(background);
    if (MeasurementPaneWindow) {
        MeasurementPaneWindow->List()->SetListColours(fg, bg);
        MeasurementPaneWindow->List()->GetHeader()->Refresh();
    }
    if (LayerPaneWindow) {
        LayerPaneWindow->List()->SetListColours(fg, bg);
        LayerPaneWindow->List()->GetHeader()->Refresh();
    }
    if (PropertyPaneWindow) {
        wxPropertyGrid* grid = PropertyPaneWindow->List();
        grid->SetCellBackgroundColour(bg);
        grid->SetCellTextColour(fg);
        grid->SetEmptySpaceColour(bg);
        if (line != static_cast<COLORREF>(-1)) {
            grid->SetCaptionBackgroundColour(ColourFromRef(line));
            grid->SetLineColour(ColourFromRef(line));
            grid->SetMarginColour(ColourFromRef(line));
        } else {
            // ResetColours also drops the cell colours set above, so background and text have to
            // be set again after it.
            grid->ResetColours();
            grid->SetCellBackgroundColour(bg);
            grid->SetCellTextColour(fg);
        }
        grid->Refresh();
    }
}

void RebuildMeasurePanes()
{
    if (LayerPaneWindow) LayerPaneWindow->List()->Rebuild();
    if (MeasurementPaneWindow) {
        // The rebuild comes first, because the selected row can only be scrolled to once the new
        // rows exist.
        MeasurementPaneWindow->List()->Rebuild();
        MeasurementPaneWindow->List()->EnsureSelectedVisible();
    }
    if (PropertyPaneWindow && PropertyPaneWindow->IsPaneShown()) PropertyPaneWindow->List()->SyncToSelection();
}
