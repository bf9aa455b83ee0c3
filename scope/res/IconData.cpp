/*
 * Leads from a resource number or command id to SVG text in two steps: Find looks the number up in
 * one of two binding tables to get a picture name, and IconSvg looks that name up in IconSources.
 * The name is the only link between the steps, so a misspelt one still compiles and shows only as
 * a null from IconSvg. The lookups are linear scans that change and allocate nothing; what they
 * return are the pointers held in the tables.
 */
#include "res/IconData.h"
#include "res/CommandIds.h"

#include <cstring>

// Icon resources by number. Several numbers share a picture where the program uses one
// thing under several numbers (the same camera feature in the side bar and in the
// preferences tree); the disabled states of buttons come from the toolkit's greying.
const IconBinding ResourceIcons[] = {
    {101, "pellimo"},
    {102, "rotate"},
    {103, "binning"},
    {108, "roi"},
    {109, "thermometer"},
    {113, "black-level"},
    {114, "conversion-gain"},
    {120, "black-balance"},
    {121, "flat-field"},
    {146, "erase"},
    {161, "erase-pressed"},
    {162, "list"},
    {167, "external"},
    {170, "table-export"},
    {176, "quality-good"},
    {177, "quality-poor"},
    {178, "quality-fair"},
    {192, "policy"},
    {198, "thermometer"},
    {199, "cooling"},
    {211, "flip"},
    {215, "ruler-marker-h"},
    {216, "ruler-marker-v"},
    {222, "unit"},
    {245, "bad-pixel"},
    {279, "resize"},
    {281, "sharpen"},
    {322, "shield"},
    {345, "printer"},
    {348, "zoom"},
    {354, "live-stack"},
    {368, "page-layout"},
    {371, "scroll"},
    {395, "language"},
    {403, "colour-grey"},
    {407, "camera"},
    {408, "thumbnails"},
    {419, "side-panes"},
    {424, "layer"},
    {432, "sampling"},
    {435, "colour-adjust"},
    {436, "histogram"},
    {438, "white-balance"},
    {439, "exposure"},
    {450, "power-frequency"},
    {451, "frame-rate"},
    {452, "processor"},
    {453, "camera"},
    {454, "palette"},
    {455, "record"},
    {456, "stop"},
    {457, "snap"},
    {458, "record"},
    {459, "stop"},
    {460, "snap"},
    {472, "pgt"},
    {478, "misc"},
    {492, "add"},
    {493, "remove"},
    {494, "bit-depth"},
    {497, "dark-field"},
    {498, "properties"},
    {520, "layer"},
    {535, "properties"},
    {541, "sheet"},
    {542, "properties"},
    {543, "format"},
    {544, "properties-disabled"},
    {545, "format-disabled"},
    {551, "autofocus"},
    {552, "pointer"},
    {553, "crosshair"},
    {554, "pointer-types"},
    {556, "edf"},
    {557, "stitch"},
};
// Taken from the array itself, so a new row needs no second edit. A const at namespace scope is
// private to its file unless declared extern first; the header's declarations, included above, are
// what let other files link to this count and its table.
const int ResourceIconCount = static_cast<int>(sizeof ResourceIcons / sizeof ResourceIcons[0]);

// Commands with a picture: every button of the main toolbar, and the menu items that share
// their command.
const IconBinding CommandIcons[] = {
    {cmd::UnitBox, "unit"},
    {cmd::Stitch, "stitch"},
    {cmd::QuickSave, "quick-save"},
    {cmd::Hdr, "hdr"},
    {cmd::Browse, "browse"},
    {cmd::ImageSelect, "select-rect"},
    {cmd::Track, "track"},
    {cmd::StartAutoCapture, "time-lapse"},
    {cmd::ToolGroupAngle, "angle"},
    {cmd::ToolPoint, "point"},
    {cmd::ToolRectangle, "rect"},
    {cmd::ToolEllipse, "ellipse"},
    {cmd::ToolPolygon, "polygon"},
    {cmd::ToolText, "text"},
    {cmd::ToolObjectSelect, "select"},
    {cmd::ToolParallel, "parallel"},
    {cmd::ToolGroupCircle, "circle"},
    {cmd::ToolArc, "arc"},
    {cmd::ToolAnnulus, "annulus"},
    {cmd::ToolTwoParallels, "line-four-points"},
    {cmd::ToolGroupPerpendicular, "perpendicular"},
    {cmd::ToolGroupTwoCircles, "two-circles"},
    {cmd::ZoomBox, "zoom"},
    {cmd::Calibrate, "calibrate"},
    {cmd::ToolArbitraryLine, "line"},
    {cmd::ImageTypeBox, "image-type"},
    {cmd::MagnificationBox, "magnification"},
    {cmd::Edf, "edf"},
    {cmd::Preferences, "preferences"},
    {cmd::StartPause, "pause"},
    {cmd::GrayCalibration, "grey"},
    {cmd::St4Test, "st4"},
    {cmd::ScaleBar, "scale-bar"},
    {cmd::ReticleCrosshair, "crosshair"},
    {cmd::SerNextFrame, "next"},
    {cmd::ReticleCircle, "circle-centre"},
    {cmd::SerPreviousFrame, "previous"},
    {cmd::ReticleCircleHole, "circle-hole"},
    {cmd::BatchRecord, "record-batch"},
    {cmd::ViewHistogramPane, "histogram"},
    {cmd::TargetBox, "target"},
    {cmd::GoTo, "goto"},
    {cmd::ReticleCenter, "centre"},
    {cmd::ToolArrow, "arrow"},
    {cmd::ToolArbitraryLine3Points, "line-dimension"},
    {cmd::ImageBrowser, "thumbnails"},
    {cmd::ExternalApplication, "external"},
    {cmd::WordReport, "report"},
    {cmd::FileOpen, "open"},
    {cmd::FileSave, "save"},
};
// The rows and this count are compile-time constants, so they are ready before any start-up code
// that asks for an icon.
const int CommandIconCount = static_cast<int>(sizeof CommandIcons / sizeof CommandIcons[0]);

namespace {
// Serves both tables. The count must belong to the table passed with it, as nothing else bounds
// the scan.
const char* Find(const IconBinding* table, int count, int id)
{
    // The first match wins, so a second row with the same id would never be reached. Names may
    // repeat: 407 and 453 both give "camera".
    for (int i = 0; i < count; ++i)
        if (table[i].id == id) return table[i].name;
    // An unbound id is an ordinary outcome, and callers can pass the null straight on to IconSvg.
    return nullptr;
}
} // namespace

const char* IconSvg(const char* name)
{
    // Lets the result of IconOfResource or IconOfCommand come in unchecked; strcmp must not be
    // given a null.
    if (!name) return nullptr;
    // Names are compared by content and case, because equal literals in different tables need not
    // share an address.
    for (int i = 0; i < IconSourceCount; ++i)
        if (std::strcmp(IconSources[i].name, name) == 0) return IconSources[i].svg;
    return nullptr;
}

const char* IconOfResource(int resource) { return Find(ResourceIcons, ResourceIconCount, resource); }
// Command ids and resource numbers are looked up apart, yet can meet in one picture: cmd::Edf and
// resource 556 both give "edf".
const char* IconOfCommand(int command) { return Find(CommandIcons, CommandIconCount, command); }
