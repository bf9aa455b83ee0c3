#include "view/MenuTable.h"

#include <wx/menu.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppGlobals.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "view/GridFile.h"

namespace {
constexpr auto M = InMicroscope, A = InAstronomy, B = InBothModes;
constexpr auto Cmd = MenuRowKind::Command, Chk = MenuRowKind::Check, Sep = MenuRowKind::Separator,
               Sub = MenuRowKind::Menu, In = MenuRowKind::Inline, Same = MenuRowKind::Same;

constexpr int Fw(int command) { return ShellCommandId(command); }

// clang-format off
const MenuRow Rows[] = {
    // File (Open URL, Batch Save, External Application, Print Setup and the scanner commands are
    // inserted by their owners when the bar is built).
    {"&File", Fw(57601), "&Open Image...\tCtrl+O", B, Cmd},
    {"&File", 31393, "Open &Video...", B, Cmd},
    {"&File", 30202, "Open &Broadcast...", B, Cmd},
    {"&File", Fw(57602), "&Close", B, Cmd},
    {"&File", Fw(57603), "&Save\tCtrl+S", B, Cmd},
    {"&File", Fw(57604), "Save &As...", B, Cmd},
    {"&File", 30248, "&Quick Save...\tCtrl+Q", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(57607), "&Print...\tCtrl+P", B, Cmd},
    {"&File", Fw(57609), "Print Pr&eview...\tCtrl+Shift+P", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(0xE110), "Recent File", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(57665), "E&xit", B, Cmd},

    {"&Edit", Fw(57635), "Cu&t\tCtrl+X", B, Cmd},
    {"&Edit", Fw(57634), "&Copy\tCtrl+C", B, Cmd},
    {"&Edit", Fw(57637), "&Paste\tCtrl+V", B, Cmd},
    {"&Edit", Fw(57632), "&Delete\tDelete", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", 30773, "Paste as &New File", B, Cmd},
    {"&Edit", 31526, "&Deep Copy\tCtrl+Z", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", 30778, "Select &All\tCtrl+A", B, Cmd},
    {"&Edit", 30777, "Select &None\tCtrl+D", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", 30775, "Trac&k", B, Chk},
    {"&Edit", 30774, "&Image Select", B, Chk},
    {"&Edit", 31564, "&Pipette", B, Chk},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", 31098, "Copy Full &Path", B, Cmd},
    {"&Edit", 31099, "&Browse Containing Folder", B, Cmd},
    {"&Edit", 31100, "&Open Containing Folder", B, Cmd},
    {"&Edit", 31190, "&File Properties...", B, Cmd},

    {"&View", 30780, "&Actual Size\tKP_Divide", B, Cmd},
    {"&View", 30779, "B&est Fit\tKP_Multiply", B, Cmd},
    {"&View", 31185, "Fit to W&idth", B, Cmd},
    {"&View", 31186, "Fit to &Height", B, Cmd},
    {"&View", 31187, "Fit to &Window", B, Cmd},
    {"&View", 0, nullptr, B, Sep},
    {"&View", 31384, "10%", B, Cmd},
    {"&View", 31385, "20%", B, Cmd},
    {"&View", 31176, "25%", B, Cmd},
    {"&View", 31177, "50%", B, Cmd},
    {"&View", 31178, "75%", B, Cmd},
    {"&View", 31179, "100%", B, Cmd},
    {"&View", 31180, "150%", B, Cmd},
    {"&View", 31181, "200%", B, Cmd},
    {"&View", 31182, "300%", B, Cmd},
    {"&View", 31183, "400%", B, Cmd},
    {"&View", 0, nullptr, B, Sep},
    {"&View", 30234, "&Full Screen", B, Chk},
    {"&View", 31446, "&Next Frame", A, Cmd},
    {"&View", 31448, "Pre&vious Frame", A, Cmd},
    {"&View", 0, GridsMenuPlace, A, Sub},
    {"&View", 0, nullptr, B, Sep},
    {"&View", 30860, "&Measurement Sheet", M, Chk},
    {"&View", 30235, "&Camera", B, Chk},
    {"&View", 30987, "&Folders", B, Chk},
    {"&View", 30988, "&Undo/Redo", B, Chk},
    {"&View", 30859, "&Layer", M, Chk},
    {"&View", 30989, "&Measurement", M, Chk},
    {"&View", 31453, "&Histogram", A, Chk},
    {"&View", 0, nullptr, B, Sep},
    {"&View", 30771, "&Browse\tCtrl+B", B, Cmd},
    {"&View", 31476, "I&mage Browser\tCtrl+T", B, Cmd},

    {"&Image", 30890, "C&olor...", B, Cmd},
    {"&Image", 30891, "&HMS...", B, Cmd},
    {"&Image", 30889, "Brightness/Contr&ast...", B, Cmd},
    {"&Image", 30892, "&Gamma...", B, Cmd},
    {"&Image", 30910, "&Pseudo Color...", B, Cmd},
    {"&Image", 30886, "Auto Contras&t", B, Cmd},
    {"&Image", 30885, "Auto &Level", B, Cmd},
    {"&Image", 30883, "&Gray Scale", B, Cmd},
    {"&Image", 30895, "&Invert", B, Cmd},
    {"&Image", 30900, "Flip &Horizontal", B, Cmd},
    {"&Image", 30901, "Flip &Vertical", B, Cmd},
    {"&Image", 30894, "&Extract Color...", B, Cmd},
    {"&Image", 30893, "&Filter Color...", B, Cmd},
    {"&Image", 30896, "&90(CW)", B, Cmd},
    {"&Image", 30897, "&180(CW)", B, Cmd},
    {"&Image", 30898, "&270(CW)", B, Cmd},
    {"&Image", 30899, "&Arbitary...", B, Cmd},
    {"&Image", 30903, "&Image Size...", B, Cmd},
    {"&Image", 30902, "&Crop\tShift+C", B, Cmd},
    {"&Image", 30866, "&Resolution...", B, Cmd},
    {"&Image", 31517, "&DPI...", B, Cmd},
    {"&Image", 0, nullptr, B, Sep},
    {"&Image", 30904, "&Auto Correction...", B, Cmd},

    {"&Process", 30884, "C&urve...", B, Cmd},
    {"&Process", 30906, "&Range...\tShift+R", B, Cmd},
    {"&Process", 30908, "&Binary...\tShift+B", B, Cmd},
    {"&Process", 30882, "Color &Quantize...", B, Cmd},
    {"&Process", 30905, "F&ilter...\tShift+I", B, Cmd},
    {"&Process", 30915, "Surface Pl&ot...", B, Cmd},
    {"&Process", 30954, "&Histogram...\tShift+H", B, Cmd},
    {"&Process", 30916, "Profi&le...", B, Chk},
    {"&Process", 0, nullptr, B, Sep},
    {"&Process>&Count", 30256, "&Watershed...", B, Cmd},
    {"&Process>&Count", 30257, "OTSU &Dark...", B, Cmd},
    {"&Process>&Count", 30258, "OTSU &Bright...", B, Cmd},
    {"&Process>&Count", 30255, "&RGB Histogram...", B, Cmd},
    {"&Process>&Count", 30254, "&HSV Histogram...", B, Cmd},
    {"&Process>&Count", 30262, "&Color Cube...", B, Cmd},
    {"&Process>&Count", 30259, "Count Resul&t...", B, Cmd},
    {"&Process>&Count", 30237, "&Manual...", B, Cmd},
    {"&Process>&Count", 30260, "&Split Objects", B, Chk},
    // The filter rows follow from the view's own list (ViewFilterMenu).

    // The drawing tools in the order of their tool numbers, each group where its first tool stands.
    {"&Measure", 30864, "Object &Select", M, Chk},
    {"&Measure", 30852, "&Point", M, Chk},
    {"&Measure>A&ngle", 30851, "Angle (&3 Points)", M, Chk},
    {"&Measure>A&ngle", 30850, "Angle (&4 Points)", M, Chk},
    {"&Measure>&Line", 31017, "&Arbitrary Line", M, Chk},
    {"&Measure>&Line", 31020, "&Vertical Line", M, Chk},
    {"&Measure>&Line", 31019, "&Horizontal Line", M, Chk},
    {"&Measure>&Line", 30887, "&Multipoint Connection", M, Chk},
    {"&Measure", 30854, "Rec&tangle", M, Chk},
    {"&Measure", 30856, "Ell&ipse", M, Chk},
    {"&Measure", 30857, "Poly&gon", M, Chk},
    {"&Measure", 30858, "Te&xt", M, Chk},
    {"&Measure", 30925, "Pa&rallel", M, Chk},
    {"&Measure>&Vertical", 30924, "&Four Points", M, Chk},
    {"&Measure>&Vertical", 30934, "&Three Points", M, Chk},
    {"&Measure", 30932, "&Arc", M, Chk},
    {"&Measure>&Circle", 30928, "&Center+Radius", M, Chk},
    {"&Measure>&Circle", 30930, "&Two Points", M, Chk},
    {"&Measure>&Circle", 30931, "T&hree Points", M, Chk},
    {"&Measure", 30933, "Ann&ulus", M, Chk},
    {"&Measure>T&wo Circles", 31433, "T&hree Points", M, Chk},
    {"&Measure>T&wo Circles", 31434, "&Center+Radius", M, Chk},
    {"&Measure", 30936, "Tw&o Parallels", M, Chk},
    {"&Measure>Curv&e", 31442, "&Random Connection", M, Chk},
    {"&Measure>Curv&e", 31443, "&Multipoint Connection", M, Chk},
    {"&Measure", 31474, "A&rrow", M, Chk},
    {"&Measure>Line (&3 Points)", 31475, "&Arbitrary Line", M, Chk},
    {"&Measure>Line (&3 Points)", 31515, "&Vertical Line", M, Chk},
    {"&Measure>Line (&3 Points)", 31514, "&Horizontal Line", M, Chk},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", 30950, "&Top", M, Cmd},
    {"&Measure", 30951, "&Bottom", M, Cmd},
    {"&Measure", 30952, "Move &up", M, Cmd},
    {"&Measure", 30953, "Move &down", M, Cmd},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", 31439, "Scale &Bar...", M, Cmd},
    {"&Measure", 31002, "&Calibrate...", M, Cmd},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", 30862, "&Measurement...\tShift+M", M, Cmd},
    {"&Measure>Length &Unit", LengthUnitFirstCommand, "ids_pixel", M, Chk},
    {"&Measure", 30233, "ids_angleunitmenu", M, Cmd},

    {"&Layer", 30505, "&New...\tCtrl+N", M, Cmd},
    {"&Layer", 31105, "&Remove...", M, Cmd},
    {"&Layer", 31106, "Curren&t...", M, Cmd},
    {"&Layer", 31104, "&Show/Hide...", M, Cmd},
    {"&Layer", 30503, "R&ename...", M, Cmd},
    {"&Layer", 0, nullptr, M, Sep},
    {"&Layer", 31108, "&Merge to Image...\tF2", M, Cmd},
    {"&Layer", 31109, "Export to Microsoft E&xcel...\tF3", M, Cmd},
    {"&Layer", 31469, "Export &All to Microsoft Excel...\tF4", M, Cmd},
    {"&Layer", 31516, "Microsoft &Word Report...\tF10", M, Cmd},

    {"&Grids", 31000, "&No Grids", B, Chk},
    {"&Grids", 30999, "&Auto Grids", B, Chk},
    {"&Grids", 31001, "&Manual Grids", B, Chk},
    {"&Grids", 31525, "&Divide...", B, Chk},
    {"&Grids", 31522, "Add &Preset...", B, Cmd},
    {"&Grids>Pr&esets", GridPresetFirstCommand, "ids_none", B, Cmd},
    {"&Grids", 31523, "Preset &Management...", B, Cmd},
    {"&Grids", 0, nullptr, B, Sep},
    {"&Grids", 30979, "&Remove All Grids", B, Cmd},

    // Texts that follow the camera window's state are set by the commands' update rules.
    {"&Camera", 30835, "&Capture Image\tF8", B, Cmd},
    {"&Camera", 30844, "ids_videostarttimelapse", M, Chk},
    {"&Camera", 30844, "ids_startacapture", A, Chk},
    {"&Camera", 30823, "ids_videostartrecord\tF9", B, Cmd},
    // F10 is Word Report's in microscope mode, which has that command; astronomy mode has not.
    {"&Camera", 31452, "&Batch Record", M, Chk},
    {"&Camera", 31452, "&Batch Record\tF10", A, Chk},
    {"&Camera", 31246, "ids_pause", B, Chk},
    {"&Camera", 30201, "ids_startbroadcast", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", 30801, "Device &Properties...", B, Cmd},
    {"&Camera", 30802, "Device &Format...", B, Cmd},
    {"&Camera", 30978, "&Settings...", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", 30236, "Video &Overlay...", B, Cmd},
    {"&Camera", 30985, "Video &Watermark...", B, Cmd},
    {"&Camera>Watermar&k Position", 31051, "&Move Watermark To...", B, Cmd},
    {"&Camera>Watermar&k Position", 31049, "&Rotate Watermark To...", B, Cmd},
    {"&Camera>Watermar&k Position", 31052, "Move Watermark to &Zero", B, Cmd},
    {"&Camera>Watermar&k Position", 31050, "Rotate Watermark to Z&ero", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera>Re&ticle", 31441, "ids_toolbarcrosshair", M, Chk},
    {"&Camera>Re&ticle", 31447, "ids_circle", M, Chk},
    {"&Camera>Re&ticle", 31450, "ids_toolbarcirclehole", M, Chk},
    {"&Camera>Re&ticle", 31458, "ids_toolbarcenter", M, Cmd},
    {"&Camera", 31399, "&Gray Calibration...", B, Chk},
    {"&Camera", 31402, "ST&4 Test...", B, Chk},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", 30501, "Open &Image Folder\tCtrl+I", B, Cmd},
    {"&Camera", 30502, "Open Recor&d Folder\tCtrl+R", B, Cmd},

    {"T&arget", 31441, "ids_toolbarcrosshair", A, Chk},
    {"T&arget", 31447, "ids_circle", A, Chk},
    {"T&arget", 31450, "ids_toolbarcirclehole", A, Chk},
    {"T&arget", 31458, "ids_toolbarcenter", A, Cmd},

    {"&Tools", 30253, "Image &Stacking...", B, Cmd},
    {"&Tools", 31408, "Edit &Dye List...", B, Cmd},

    {"&Options", 31174, "&Customize Toolbar...", B, Cmd},

    {"&Window", 171, "&Windows...", B, Cmd},
    {"&Window", 0, nullptr, B, Sep},
    {"&Window", 31435, "New &Horizontal Tab Group", B, Cmd},
    {"&Window", 31436, "New &Vertical Tab Group", B, Cmd},
    {"&Window", 31437, "Move to &Next Tab Group", B, Cmd},
    {"&Window", 31438, "Move to P&revious Tab Group", B, Cmd},
    {"&Window", 0, nullptr, B, Sep},
    {"&Window", 31477, "&Activate Video Window\tF6", B, Cmd},
    {"&Window", 30208, "Close &All", B, Cmd},

    {"&Help", Fw(57667), "&Help Contents\tF1", B, Cmd},
    {"&Help", 31055, "&Diagnose...", B, Cmd},
    {"&Help", Fw(57664), "&About...", B, Cmd},

    // Context menus.
    {RulerMenuPlace, 0, "&Measure>Length &Unit", M, Sub},
    {RulerMenuPlace, 30233, nullptr, M, Same},
    {RulerMenuPlace, 0, GridsMenuPlace, M, Sub},
    {RulerMenuPlace, 0, GridsMenuPlace, A, In},

    // The current tool's own commands come first (the view adds them), then the rest.
    {ViewMenuPlace, 30775, nullptr, B, Same},
    {ViewMenuPlace, 30774, nullptr, B, Same},
    {ViewMenuPlace, 31564, nullptr, B, Same},
    {ViewMenuPlace, 0, MeasureMenuPlace, M, Sub},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, Fw(57635), nullptr, B, Same},
    {ViewMenuPlace, Fw(57634), nullptr, B, Same},
    {ViewMenuPlace, Fw(57637), nullptr, B, Same},
    {ViewMenuPlace, Fw(57632), nullptr, B, Same},
    {ViewMenuPlace, 0, nullptr, M, Sep},
    {ViewMenuPlace, 30950, nullptr, M, Same},
    {ViewMenuPlace, 30951, nullptr, M, Same},
    {ViewMenuPlace, 30952, nullptr, M, Same},
    {ViewMenuPlace, 30953, nullptr, M, Same},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, 30778, nullptr, B, Same},
    {ViewMenuPlace, 30777, nullptr, B, Same},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, 0, GridsMenuPlace, B, Sub},

    {StatusTitleMenuPlace, 31190, nullptr, B, Same},
    {StatusTitleMenuPlace, 31098, nullptr, B, Same},
    {StatusTitleMenuPlace, 31099, nullptr, B, Same},
    {StatusTitleMenuPlace, 31100, nullptr, B, Same},

    {StatusZoomMenuPlace, 31384, nullptr, B, Same},
    {StatusZoomMenuPlace, 31385, nullptr, B, Same},
    {StatusZoomMenuPlace, 31176, nullptr, B, Same},
    {StatusZoomMenuPlace, 31177, nullptr, B, Same},
    {StatusZoomMenuPlace, 31178, nullptr, B, Same},
    {StatusZoomMenuPlace, 31179, nullptr, B, Same},
    {StatusZoomMenuPlace, 31180, nullptr, B, Same},
    {StatusZoomMenuPlace, 31181, nullptr, B, Same},
    {StatusZoomMenuPlace, 31182, nullptr, B, Same},
    {StatusZoomMenuPlace, 31183, nullptr, B, Same},
    {StatusZoomMenuPlace, 0, nullptr, B, Sep},
    {StatusZoomMenuPlace, 31185, nullptr, B, Same},
    {StatusZoomMenuPlace, 31186, nullptr, B, Same},
    {StatusZoomMenuPlace, 31187, nullptr, B, Same},

    // The tab groups' commands stand last, after a separator (without tab groups both go).
    {ImageTabMenuPlace, Fw(57603), nullptr, B, Same},
    {ImageTabMenuPlace, Fw(57602), nullptr, B, Same},
    {ImageTabMenuPlace, 30208, nullptr, B, Same},
    {ImageTabMenuPlace, 0, nullptr, B, Sep},
    {ImageTabMenuPlace, 31098, nullptr, B, Same},
    {ImageTabMenuPlace, 31099, nullptr, B, Same},
    {ImageTabMenuPlace, 31100, nullptr, B, Same},
    {ImageTabMenuPlace, 31190, nullptr, B, Same},
    {ImageTabMenuPlace, 0, nullptr, B, Sep},
    {ImageTabMenuPlace, 31435, nullptr, B, Same},
    {ImageTabMenuPlace, 31436, nullptr, B, Same},
    {ImageTabMenuPlace, 31437, nullptr, B, Same},
    {ImageTabMenuPlace, 31438, nullptr, B, Same},

    {OtherTabMenuPlace, 30208, nullptr, B, Same},
    {OtherTabMenuPlace, 0, nullptr, B, Sep},
    {OtherTabMenuPlace, 31435, nullptr, B, Same},
    {OtherTabMenuPlace, 31436, nullptr, B, Same},
    {OtherTabMenuPlace, 31437, nullptr, B, Same},
    {OtherTabMenuPlace, 31438, nullptr, B, Same},
};
// clang-format on

const char* const MicroscopeBar[] = {"&File",  "&Edit",   "&View",  "&Image",   "&Process", "&Measure", "&Layer",
                                     "&Grids", "&Camera", "&Tools", "&Options", "&Window",  "&Help"};
const char* const AstronomyBar[] = {"&File",   "&Edit",  "&View",    "&Image",  "&Process", "&Camera",
                                    "T&arget", "&Tools", "&Options", "&Window", "&Help"};

bool InMode(const MenuRow& row, bool astronomy) { return (row.modes & (astronomy ? InAstronomy : InMicroscope)) != 0; }

wxString RowText(const char* text)
{
    const std::string_view t(text);
    if (!t.starts_with("ids_")) return wxString::FromUTF8(text);
    // A key's text, and the item's key after a tab when the row gives one.
    const std::size_t tab = t.find('\t');
    if (tab == std::string_view::npos) return wxString(lingrel_string(text));
    return wxString(lingrel_string(std::string(t.substr(0, tab)).c_str())) + wxString::FromUTF8(text + tab);
}

// The direct child of `place` that `rowPlace` lies in ("" when the row is not below it).
std::string_view ChildOf(std::string_view place, std::string_view rowPlace)
{
    if (rowPlace.size() <= place.size() + 1 || !rowPlace.starts_with(place) || rowPlace[place.size()] != '>') return {};
    std::string_view rest = rowPlace.substr(place.size() + 1);
    return rest.substr(0, rest.find('>'));
}

// Whether a place holds any row of the mode.
bool PlaceHasRows(std::string_view place, bool astronomy)
{
    for (const MenuRow& row : Rows)
        if (InMode(row, astronomy) && (place == row.place || !ChildOf(place, row.place).empty())) return true;
    return false;
}

void EmptyMenu(wxMenu* menu)
{
    while (menu->GetMenuItemCount()) menu->Destroy(menu->FindItemByPosition(0));
}

// A name as an item's text: its '&' shown, not taken as the mnemonic.
wxString ItemText(std::u16string_view name)
{
    wxString text;
    for (char16_t c : name) {
        if (c == u'&') text += '&';
        text += wxUniChar(static_cast<unsigned>(c));
    }
    return text;
}

void FillPresetPopup(wxMenu* popup)
{
    EmptyMenu(popup);
    const int count =
        std::min<int>(static_cast<int>(GridPresets.size()), GridPresetLastCommand - GridPresetFirstCommand + 1);
    for (int i = 0; i < count; ++i)
        popup->Append(GridPresetFirstCommand + i, ItemText(GridPresets[static_cast<std::size_t>(i)].name));
    if (count == 0) {
        popup->Append(GridPresetFirstCommand, wxString(lingrel_string("ids_none")));
        popup->Enable(GridPresetFirstCommand, false);
    }
}
} // namespace

std::span<const MenuRow> ProgramMenuRows() { return Rows; }

const MenuRow* FindMenuBarRow(int id, bool astronomy)
{
    for (const MenuRow& row : Rows)
        if (row.id == id && row.place[0] != '#' && InMode(row, astronomy) &&
            (row.kind == MenuRowKind::Command || row.kind == MenuRowKind::Check))
            return &row;
    return nullptr;
}

std::span<const char* const> MenuBarTitles(bool astronomy)
{
    if (astronomy) return AstronomyBar;
    return MicroscopeBar;
}

bool AppendMenuBarRow(wxMenu* menu, int id, bool astronomy)
{
    const MenuRow* row = FindMenuBarRow(id, astronomy);
    if (!row) return false;
    if (row->kind == MenuRowKind::Check)
        menu->AppendCheckItem(id, RowText(row->text));
    else
        menu->Append(id, RowText(row->text));
    return true;
}

std::string_view MenuPlaceTitle(std::string_view place)
{
    const std::size_t cut = place.rfind('>');
    return cut == std::string_view::npos ? place : place.substr(cut + 1);
}

int AppendMenuPlace(wxMenu* menu, std::string_view place, bool astronomy)
{
    int appended = 0;
    std::vector<std::string_view> children;
    for (const MenuRow& row : Rows) {
        if (!InMode(row, astronomy)) continue;
        if (place == row.place) {
            switch (row.kind) {
            case MenuRowKind::Separator:
                // None at the top, none twice.
                if (menu->GetMenuItemCount() && !menu->FindItemByPosition(menu->GetMenuItemCount() - 1)->IsSeparator())
                    menu->AppendSeparator();
                break;
            case MenuRowKind::Menu:
                if (PlaceHasRows(row.text, astronomy)) {
                    menu->AppendSubMenu(BuildMenuPlace(row.text, astronomy),
                                        wxString::FromUTF8(std::string(MenuPlaceTitle(row.text))));
                    ++appended;
                }
                break;
            case MenuRowKind::Inline:
                appended += AppendMenuPlace(menu, row.text, astronomy);
                break;
            case MenuRowKind::Same:
                if (AppendMenuBarRow(menu, row.id, astronomy)) ++appended;
                break;
            case MenuRowKind::Check:
                menu->AppendCheckItem(row.id, RowText(row.text));
                ++appended;
                break;
            case MenuRowKind::Command:
                menu->Append(row.id, RowText(row.text));
                ++appended;
                break;
            }
            continue;
        }
        const std::string_view child = ChildOf(place, row.place);
        if (child.empty() || std::find(children.begin(), children.end(), child) != children.end()) continue;
        children.push_back(child);
        const std::string sub = std::string(place) + ">" + std::string(child);
        menu->AppendSubMenu(BuildMenuPlace(sub, astronomy), wxString::FromUTF8(std::string(child)));
        ++appended;
    }
    // A trailing separator goes.
    if (const std::size_t n = menu->GetMenuItemCount(); n && menu->FindItemByPosition(n - 1)->IsSeparator())
        menu->Destroy(menu->FindItemByPosition(n - 1));
    FillGridPresetMenus(menu);
    // The length units are the unit table's, wherever a menu holds their popup.
    wxMenu* units = nullptr;
    if (menu->FindItem(LengthUnitFirstCommand, &units) && units) FillUnitMenu(units);
    return appended;
}

wxMenu* BuildMenuPlace(std::string_view place, bool astronomy)
{
    auto* menu = new wxMenu;
    AppendMenuPlace(menu, place, astronomy);
    return menu;
}

void FillGridPresetMenus(wxMenu* menu)
{
    if (!menu) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        wxMenu* sub = item->GetSubMenu();
        if (!sub) continue;
        const bool presets =
            sub->GetMenuItemCount() > 0 && sub->FindItemByPosition(0)->GetId() == GridPresetFirstCommand;
        if (presets)
            FillPresetPopup(sub);
        else
            FillGridPresetMenus(sub);
    }
}

void FillUnitMenu(wxMenu* menu)
{
    if (!menu) return;
    EmptyMenu(menu);
    menu->AppendCheckItem(LengthUnitFirstCommand, ItemText(UnitTable[0].name));
    menu->Check(LengthUnitFirstCommand, CurrentUnit == 0);
    menu->AppendSeparator();
    for (int i = 1; i < UnitSlotCount && UnitTable[i].used; ++i) {
        const UnitEntry& unit = UnitTable[i];
        menu->AppendCheckItem(LengthUnitFirstCommand + i,
                              ItemText(unit.name) + " (" + ItemText(unit.abbreviation) + ")");
        menu->Check(LengthUnitFirstCommand + i, CurrentUnit == i);
    }
    menu->AppendSeparator();
    menu->Append(31175, wxString(lingrel_string("ids_toolbarcustomize")));
    menu->AppendSeparator();
    menu->Append(30233, wxString(lingrel_string("ids_angleunitmenu")));
}

void UpdateMenuItems(wxMenu* menu, wxEvtHandler* source)
{
    if (!menu || !source) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        if (wxMenu* sub = item->GetSubMenu()) {
            UpdateMenuItems(sub, source);
            continue;
        }
        wxUpdateUIEvent event(item->GetId());
        event.SetEventObject(menu);
        if (!source->ProcessEvent(event)) continue;
        if (event.GetSetText()) item->SetItemLabel(event.GetText());
        if (event.GetSetChecked() && item->IsCheckable()) item->Check(event.GetChecked());
        if (event.GetSetEnabled()) item->Enable(event.GetEnabled());
    }
}
