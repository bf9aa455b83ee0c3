/*
 * Builds the main toolbar from one of two fixed tables and carries what the user picks in it to
 * the settings, the units and the active view. ResetToolbar does the whole construction: buttons
 * first, then the combos at their reserved places, then the removal of items listed as hidden in
 * the profile. CustomizeToolbar edits that list and runs ResetToolbar again. A combo's pointer is
 * null when its toolbar lacks it or the user hid it, so the fill and selection methods test it
 * first. Pop-up menus and the customize dialog run through TheMainFrameModalLoops, and the menu
 * pictures are set here as well.
 */
#include <wx/choicdlg.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <vector>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHelpers.h"
#include "shell/ToolbarCombo.h"
#include "ui/ScreenDpi.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/Profile.h"

namespace {

// The astronomy image types: display key and stored value.
const struct {
    // The key is looked up for display, while the value goes to the profile, so the stored setting
    // does not depend on the display language. The order of the rows is the order in the combo: a
    // selection index is used directly as an index here.
    const char* key;
    const wchar_t* value;
} ImageTypes[] = {{"ids_lightf", L"Light Frame"},
                  {"ids_biasf", L"Bias Frame"},
                  {"ids_darkf", L"Dark Frame"},
                  {"ids_flatf", L"Flat Frame"},
                  {"ids_tricolor", L"Tricolor Image"}};

// The most names MagnificationNames returns; a longer list is cut to this length.
constexpr int MagnificationSlots = 1024;

// What stands at a place of the toolbar: a button, a tool group's drop-down button, a combo
// (built by the reset below), or a separator between groups.
enum class Slot { Button, Tool, Group, Combo, Gap };
// For a Gap the command is 0 and is not read. For a Combo the command is also the id of the
// control, which is how ResetToolbar finds the place kept for it.
struct ToolbarEntry {
    Slot slot;
    int command;
};

// The microscope toolbar (128): files, browsing, selection and tracking with the zoom,
// calibration and scale bar with the unit and magnification combos, the measurement tools with
// their four groups, composition, capture, and the program's own commands. The combos stand
// before the long row of tools: where the window is too narrow for the whole bar, the toolkit
// moves the last items into its overflow menu, which shows buttons but cannot show a combo.
constexpr ToolbarEntry MicroscopeToolbar[] = {
    {Slot::Button, cmd::FileOpen},
    {Slot::Button, cmd::FileSave},
    {Slot::Button, cmd::QuickSave},
    {Slot::Button, cmd::WordReport},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Browse},
    {Slot::Button, cmd::ImageBrowser},
    {Slot::Gap, 0},
    {Slot::Tool, cmd::ToolObjectSelect},
    {Slot::Tool, cmd::ImageSelect},
    {Slot::Tool, cmd::Track},
    {Slot::Combo, cmd::ZoomBox},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Calibrate},
    {Slot::Button, cmd::ScaleBar},
    {Slot::Combo, cmd::UnitBox},
    {Slot::Combo, cmd::MagnificationBox},
    {Slot::Gap, 0},
    {Slot::Tool, cmd::ToolPoint},
    {Slot::Tool, cmd::ToolArbitraryLine},
    {Slot::Tool, cmd::ToolArbitraryLine3Points},
    {Slot::Tool, cmd::ToolParallel},
    {Slot::Tool, cmd::ToolTwoParallels},
    {Slot::Group, cmd::ToolGroupPerpendicular},
    {Slot::Group, cmd::ToolGroupAngle},
    {Slot::Group, cmd::ToolGroupCircle},
    {Slot::Group, cmd::ToolGroupTwoCircles},
    {Slot::Tool, cmd::ToolArc},
    {Slot::Tool, cmd::ToolAnnulus},
    {Slot::Tool, cmd::ToolRectangle},
    {Slot::Tool, cmd::ToolEllipse},
    {Slot::Tool, cmd::ToolPolygon},
    {Slot::Tool, cmd::ToolText},
    {Slot::Tool, cmd::ToolArrow},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Edf},
    {Slot::Button, cmd::Stitch},
    {Slot::Button, cmd::Hdr},
    {Slot::Button, cmd::GrayCalibration},
    {Slot::Gap, 0},
    {Slot::Button, cmd::StartAutoCapture},
    {Slot::Button, cmd::StartPause},
    {Slot::Button, cmd::BatchRecord},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Preferences},
    {Slot::Button, cmd::ExternalApplication},
};

// The astronomy toolbar (129): files, browsing, selection and tracking, capture, the live
// overlays, and the telescope's commands with the target and image-type combos.
constexpr ToolbarEntry AstronomyToolbar[] = {
    {Slot::Button, cmd::FileOpen},
    {Slot::Button, cmd::FileSave},
    {Slot::Button, cmd::QuickSave},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Browse},
    {Slot::Button, cmd::ImageBrowser},
    {Slot::Gap, 0},
    {Slot::Tool, cmd::ToolObjectSelect},
    {Slot::Tool, cmd::ImageSelect},
    {Slot::Tool, cmd::Track},
    {Slot::Combo, cmd::ZoomBox},
    {Slot::Gap, 0},
    {Slot::Button, cmd::StartAutoCapture},
    {Slot::Button, cmd::StartPause},
    {Slot::Button, cmd::BatchRecord},
    {Slot::Button, cmd::SerNextFrame},
    {Slot::Button, cmd::SerPreviousFrame},
    {Slot::Gap, 0},
    {Slot::Button, cmd::ReticleCrosshair},
    {Slot::Button, cmd::ReticleCircle},
    {Slot::Button, cmd::ReticleCircleHole},
    {Slot::Gap, 0},
    {Slot::Combo, cmd::TargetBox},
    {Slot::Group, cmd::GoTo},
    {Slot::Button, cmd::ReticleCenter},
    {Slot::Button, cmd::ViewHistogramPane},
    {Slot::Button, cmd::St4Test},
    {Slot::Combo, cmd::ImageTypeBox},
    {Slot::Gap, 0},
    {Slot::Button, cmd::Stitch},
    {Slot::Button, cmd::Preferences},
    {Slot::Button, cmd::ExternalApplication},
};

// The tools each drop-down button stands for.
struct ToolGroup {
    int button;
    // Unused places hold 0, which ToolGroupMenu skips.
    int tools[3];
};
// Every tool named here needs an entry in GroupItemTexts below. ToolGroupMenu reads that map with
// at(), which throws for a missing key when the menu bar does not hold the tool either.
constexpr ToolGroup ToolGroups[] = {
    {cmd::ToolGroupAngle, {cmd::ToolAngle3Points, cmd::ToolAngle4Points, 0}},
    {cmd::ToolGroupPerpendicular, {cmd::ToolVerticalFourPoints, cmd::ToolVerticalThreePoints, 0}},
    {cmd::ToolGroupCircle, {cmd::ToolCircleCenterRadius, cmd::ToolCircleTwoPoints, cmd::ToolCircleThreePoints}},
    {cmd::ToolGroupTwoCircles, {cmd::ToolTwoCirclesThreePoints, cmd::ToolTwoCirclesCenterRadius, 0}}};
// What a group's item is called when the menu bar does not hold it.
const std::map<int, const char*> GroupItemTexts = {
    {cmd::ToolAngle3Points, "Angle (&3 Points)"},       {cmd::ToolAngle4Points, "Angle (&4 Points)"},
    {cmd::ToolVerticalFourPoints, "&Four Points"},      {cmd::ToolVerticalThreePoints, "&Three Points"},
    {cmd::ToolCircleCenterRadius, "&Center+Radius"},    {cmd::ToolCircleTwoPoints, "&Two Points"},
    {cmd::ToolCircleThreePoints, "T&hree Points"},      {cmd::ToolTwoCirclesThreePoints, "T&hree Points"},
    {cmd::ToolTwoCirclesCenterRadius, "&Center+Radius"}};
} // namespace

void ApplyMenuImages(wxMenu* menu)
{
    if (!menu) return;
    // This is a copy of the list, because Remove and Insert below change the menu's own list while
    // the loop runs.
    const wxMenuItemList items = menu->GetMenuItems();
    // Counts every item, separators and submenus included, so that an item taken out goes back to
    // the place it came from.
    std::size_t position = 0;
    for (wxMenuItem* item : items) {
        if (item->IsSubMenu()) {
            // A submenu is walked in its own right; the item that opens it gets no picture.
            ApplyMenuImages(item->GetSubMenu());
        } else if (!item->IsSeparator() && !item->IsCheck() && !item->IsRadio()) {
            // A check mark and a picture do not share the toolkit's place for it. The toolkit
            // makes an item's picture only when the item is put into its menu.
            const wxBitmapBundle picture = CommandIcon(CommandOfShellId(item->GetId()));
            // An item whose command has no icon is left in place untouched.
            if (picture.IsOk()) {
                // Remove detaches the item without deleting it, so the same object can be given
                // its bitmap and inserted again.
                menu->Remove(item);
                item->SetBitmap(picture);
                menu->Insert(position, item);
            }
        }
        ++position;
    }
}

void ApplyMenuImages(wxMenuBar* bar)
{
    if (!bar) return;
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) ApplyMenuImages(bar->GetMenu(i));
}

// Lists the commands of a toolbar in table order, with combos and group buttons but without the
// gaps. Both lists are built at the first call and live as long as the program, so the returned
// reference stays valid. Items the user has hidden are still listed, since the tables and not the
// bar are read.
const std::vector<int>& CMainToolbar::ToolbarCommands(bool astronomy)
{
    static const auto list = [](const ToolbarEntry* begin, const ToolbarEntry* end) {
        std::vector<int> ids;
        for (const ToolbarEntry* e = begin; e != end; ++e)
            if (e->slot != Slot::Gap) ids.push_back(e->command);
        return ids;
    };
    static const std::vector<int> microscope = list(std::begin(MicroscopeToolbar), std::end(MicroscopeToolbar));
    static const std::vector<int> astronomyIds = list(std::begin(AstronomyToolbar), std::end(AstronomyToolbar));
    return astronomy ? astronomyIds : microscope;
}

// Makes a new menu that the caller owns: ResetToolbar passes it on to the toolbar,
// ShowDropdownMenu holds it in a unique_ptr. A button that is neither a tool group nor the folder
// button gives null, which both callers check.
wxMenu* CMainToolbar::ToolGroupMenu(int button)
{
    for (const ToolGroup& group : ToolGroups) {
        if (group.button != button) continue;
        auto* menu = new wxMenu;
        for (int tool : group.tools) {
            if (!tool) continue;
            // The menu bar's text where it holds the tool, so both say the same.
            wxMenuItem* item = m_frame.GetMenuBar() ? m_frame.GetMenuBar()->FindItem(tool) : nullptr;
            const wxString text = item ? item->GetItemLabel() : wxString::FromUTF8(GroupItemTexts.at(tool));
            // The menu bar's label can carry a shortcut after a tab, and it is cut off here:
            // "&Arc\tCtrl+R" becomes "&Arc". The ampersand stays, as it marks the access key in
            // this menu too.
            menu->AppendCheckItem(tool, text.BeforeFirst('\t'));
        }
        return menu;
    }
    if (button == cmd::GoTo) {
        // The folder button: the folders of what a camera writes, as the Camera menu names them.
        auto* menu = new wxMenu;
        // These are plain items, as opening a folder has no state to check. The English texts
        // below serve when the menu bar lacks the command.
        for (int command : {cmd::OpenImageFolder, cmd::OpenRecordFolder}) {
            wxMenuItem* item = m_frame.GetMenuBar() ? m_frame.GetMenuBar()->FindItem(command) : nullptr;
            menu->Append(command, item ? item->GetItemLabel().BeforeFirst('\t')
                                       : wxString(command == cmd::OpenImageFolder ? "Open &Image Folder"
                                                                                  : "Open Recor&d Folder"));
        }
        return menu;
    }
    return nullptr;
}

const std::map<int, const char*>& CMainToolbar::ToolbarTipKeys()
{
    // The map is built at the first call. Two commands may share a key, as the circle tool group
    // and the circle reticle do. A command without an entry gets its tip from the button text in
    // ToolbarTip.
    static const std::map<int, const char*> keys = {{cmd::ToolObjectSelect, "ids_toolbarselect"},
                                                    {cmd::ToolParallel, "ids_parallel"},
                                                    {cmd::ToolGroupCircle, "ids_circle"},
                                                    {cmd::ToolArc, "ids_arc"},
                                                    {cmd::ToolAnnulus, "ids_annulus"},
                                                    {cmd::ToolTwoParallels, "ids_line4"},
                                                    {cmd::Browse, "ids_browse"},
                                                    {cmd::ImageSelect, "ids_toolbarrectselect"},
                                                    {cmd::Track, "ids_toolbartrack"},
                                                    {cmd::ToolGroupPerpendicular, "ids_vertical"},
                                                    {cmd::ToolGroupTwoCircles, "ids_twocircles"},
                                                    {cmd::ToolGroupAngle, "ids_angle"},
                                                    {cmd::ToolPoint, "ids_point"},
                                                    {cmd::ToolRectangle, "ids_rect"},
                                                    {cmd::ToolEllipse, "ids_ellipse"},
                                                    {cmd::ToolPolygon, "ids_polygon"},
                                                    {cmd::ToolText, "ids_text"},
                                                    {cmd::Calibrate, "ids_calibrate"},
                                                    {cmd::QuickSave, "ids_quicksave"},
                                                    {cmd::ZoomBox, "ids_zoom"},
                                                    {cmd::MagnificationBox, "ids_beilv"},
                                                    {cmd::UnitBox, "ids_unit"},
                                                    {cmd::ToolArbitraryLine, "ids_line"},
                                                    {cmd::ToolArbitraryLine3Points, "ids_lined"},
                                                    {cmd::Edf, "ids_edf"},
                                                    {cmd::Hdr, "ids_toolbarhdr"},
                                                    {cmd::GrayCalibration, "ids_toolbargray"},
                                                    {cmd::Stitch, "ids_stitch"},
                                                    {cmd::ReticleCrosshair, "ids_toolbarcrosshair"},
                                                    {cmd::ReticleCircle, "ids_circle"},
                                                    {cmd::ReticleCircleHole, "ids_toolbarcirclehole"},
                                                    {cmd::FileOpen, "ids_open"},
                                                    {cmd::FileSave, "ids_save"},
                                                    {cmd::St4Test, "ids_toolbar_st4"},
                                                    {cmd::SerNextFrame, "ids_sernext"},
                                                    {cmd::SerPreviousFrame, "ids_serprev"},
                                                    {cmd::BatchRecord, "ids_batchrecord"},
                                                    {cmd::Preferences, "ids_preferences"},
                                                    {cmd::StartAutoCapture, "ids_autocapture"},
                                                    {cmd::StartPause, "ids_pause"},
                                                    {cmd::ViewHistogramPane, "ids_histogram"},
                                                    {cmd::TargetBox, "ids_target"},
                                                    {cmd::GoTo, "ids_toolbargoto"},
                                                    {cmd::ReticleCenter, "ids_toolbarcenter"},
                                                    {cmd::ScaleBar, "ids_scalebar"},
                                                    {cmd::ToolArrow, "ids_arrow"},
                                                    {cmd::ImageBrowser, "ids_thumbnail"},
                                                    {cmd::ImageTypeBox, "ids_imagetype"},
                                                    {cmd::ExternalApplication, "ids_external"},
                                                    {cmd::WordReport, "ids_wordreport"}};
    return keys;
}

// Finds the tip in two steps: the text of the command's key, then the button text stripped of menu
// marks. The second step also covers a key whose text comes back empty. If there is no button text
// either, the tip is empty.
wxString CMainToolbar::ToolbarTip(int command, const wxString& buttonText)
{
    const auto it = ToolbarTipKeys().find(command);
    if (it != ToolbarTipKeys().end()) {
        const wxString tip = ShellText(it->second);
        if (!tip.empty()) return tip;
    }
    if (buttonText.empty()) return wxString();
    // For example "&Open...\tCtrl+O" loses the shortcut first, then the ampersand and the dots,
    // and ends as "Open".
    wxString tip = buttonText.BeforeFirst('\t');
    tip.Replace("&", "");
    tip.Replace("...", "");
    return tip;
}

namespace {
// The toolbar items the user took off (Customize Toolbar), by command, in the profile.
std::vector<int> HiddenToolbarItems(win::Profile& profile)
{
    std::vector<int> ids;
    const wxString list(profile.GetProfileString(L"Toolbar", L"Hidden", L""));
    for (const wxString& part : wxSplit(list, ',')) {
        long id = 0;
        // Parts that are not whole numbers are dropped: "12,abc,15" gives 12 and 15. An empty
        // entry gives an empty list, so nothing is hidden.
        if (part.ToLong(&id)) ids.push_back(static_cast<int>(id));
    }
    return ids;
}

// The toolkit's own way of running the frame's menus and the item dialog. TheMainFrameModalLoops
// starts out pointing at the one instance declared with the class.
class ToolkitModalLoops final : public MainFrameModalLoops {
public:
    // The menu's number is ignored here, because the toolkit needs just the menu object. The call
    // returns after the menu has closed, so callers may free the menu afterwards.
    void PopupMenu(CMainFrame* frame, wxMenu* menu, int, const wxPoint& at) override { frame->PopupMenu(menu, at); }
    bool ChooseToolbarItems(CMainFrame* frame, const wxArrayString& names, wxArrayInt& shown) override
    {
        wxMultiChoiceDialog dialog(frame, ShellText("ids_toolbaritems"), ShellText("ids_customize"), names);
        // `shown` holds positions in `names`, both going in and coming out. On cancel it is left
        // as it was and the caller gets false.
        dialog.SetSelections(shown);
        if (dialog.ShowModal() != wxID_OK) return false;
        shown = dialog.GetSelections();
        return true;
    }
} toolkitModalLoops;
} // namespace

// constinit requires a constant initializer, so the reference is already set before any dynamic
// initialization runs.
constinit win::HostRef<MainFrameModalLoops> TheMainFrameModalLoops("MainFrameModalLoops", &toolkitModalLoops);

// Offers the toolbar's items for choosing. It first rebuilds the bar with nothing hidden, since a
// hidden item is deleted from the bar and could not be listed. The bar itself then supplies the
// ids and names, and a second rebuild applies the result.
void CMainToolbar::CustomizeToolbar()
{
    wxToolBar* bar = m_frame.GetToolBar();
    if (!bar) return;
    // Every item the toolbar can hold, built with none hidden.
    const std::vector<int> hidden = HiddenToolbarItems(m_app.Profile());
    // The hidden list must be read before this line empties it. ResetToolbar reads the same entry,
    // so an empty one makes it build the full bar.
    m_app.Profile().WriteProfileString(L"Toolbar", L"Hidden", L"");
    ResetToolbar();
    std::vector<int> ids;
    wxArrayString names;
    wxArrayInt shown;
    for (std::size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        // Separators are skipped, so an index in the dialog is not a position on the bar. For a
        // tool, a separator and a second tool, the second has position 2 but index 1.
        if (!tool || tool->IsSeparator()) continue;
        if (std::find(hidden.begin(), hidden.end(), tool->GetId()) == hidden.end())
            shown.Add(static_cast<int>(ids.size()));
        // `ids` and `names` grow together and must stay parallel, since the dialog answers with
        // indexes. The ids are those of the bar, the same that ResetToolbar later passes to
        // FindById.
        ids.push_back(tool->GetId());
        names.Add(tool->GetLabel().empty() ? tool->GetShortHelp() : tool->GetLabel());
    }
    // On cancel the old list is written back, which undoes the emptying above.
    std::vector<int> keep = hidden;
    if (TheMainFrameModalLoops->ChooseToolbarItems(&m_frame, names, shown)) {
        keep.clear();
        // The dialog returns what is to be shown, so the list is turned round: each item whose
        // index is absent from `shown` becomes hidden.
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (shown.Index(static_cast<int>(i)) == wxNOT_FOUND) keep.push_back(ids[i]);
    }
    wxString list;
    // The first id goes in without a comma and the others with one, giving a form such as "12,15"
    // that HiddenToolbarItems can split.
    for (int id : keep) list += wxString::Format(list.empty() ? "%d" : ",%d", id);
    m_app.Profile().WriteProfileString(L"Toolbar", L"Hidden", list.wc_str());
    ResetToolbar();
}

// Rebuilds the whole bar from the table of the current mode and can be called at any time after
// the frame has a toolbar. The steps depend on each other: tools fix the places, combos are
// inserted into them, hidden items are deleted, and Realize lays out the result.
void CMainToolbar::ResetToolbar()
{
    wxToolBar* bar = m_frame.GetToolBar();
    if (!bar) return;
    bar->ClearTools();
    // ClearTools destroys the combos along with the tools, so the old pointers are reset before
    // anything can use them. Those the current mode does not build stay null.
    m_zoomCombo = nullptr;
    m_targetCombo = m_imageTypeCombo = m_unitCombo = m_calibrationCombo = nullptr;
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    auto width = [&](const wxString& t) { return dc.GetTextExtent(t).x; };
    bar->SetToolBitmapSize(wxSize(16, 16));
    const bool astronomy = m_app.Installation().AstronomyMode;
    // Buttons and groups first; each combo is put where its place is kept.
    std::vector<std::pair<int, int>> comboPlaces; // command, position
    const auto* begin = astronomy ? std::begin(AstronomyToolbar) : std::begin(MicroscopeToolbar);
    const auto* end = astronomy ? std::end(AstronomyToolbar) : std::end(MicroscopeToolbar);
    for (const ToolbarEntry* e = begin; e != end; ++e) {
        // The number of tools so far, without the combos that will later stand before this place.
        const int position = static_cast<int>(bar->GetToolsCount());
        switch (e->slot) {
        case Slot::Gap:
            // No separator is put at the very start of the bar.
            if (position > 0) bar->AddSeparator();
            break;
        case Slot::Combo:
            // On the microscope bar 11 tools and separators precede the zoom box, so its position
            // is 11. The unit and magnification boxes both get 14, as nothing but a combo lies
            // between them.
            comboPlaces.emplace_back(e->command, position);
            break;
        case Slot::Button:
        case Slot::Tool:
        case Slot::Group: {
            // A Tool is a check button that can stay pressed, a Group has a drop-down arrow, and a
            // Button simply fires its command.
            const wxItemKind kind = e->slot == Slot::Button ? wxITEM_NORMAL
                                    : e->slot == Slot::Tool ? wxITEM_CHECK
                                                            : wxITEM_DROPDOWN;
            const wxString tip = ToolbarTip(e->command, wxString());
            const int id = ShellCommandId(e->command);
            // The same text serves as the label and as the short help. CustomizeToolbar reads
            // either one back as the item's name.
            bar->AddTool(id, tip, CommandIcon(e->command), tip, kind);
            // The toolbar takes over the menu and frees it with the tool.
            if (e->slot == Slot::Group)
                if (wxMenu* menu = ToolGroupMenu(e->command)) bar->SetDropdownMenu(id, menu);
            break;
        }
        }
    }
    // The combos go to the places kept for them, made in the order they stand there.
    int combosPlaced = 0;
    auto place = [&](wxControl* combo, int id, const char* caption) {
        // A combo without a reserved place would go to the end of the bar.
        std::size_t at = bar->GetToolsCount();
        for (const auto& [command, position] : comboPlaces)
            if (command == id) at = static_cast<std::size_t>(position + combosPlaced);
        bar->InsertControl(at, combo, ShellText(caption));
        ++combosPlaced;
        // The tip is set after the insertion because the bar looks the tool up by its id.
        bar->SetToolShortHelp(id, ToolbarTip(id, ShellText(caption)));
    };
    // The rules measure the text; this toolkit's drop button comes beside it.
    auto addCombo = [&](int id, int w, const char* caption) {
        // The combo is created as a child of the bar. Without wxTE_PROCESS_ENTER the Enter key
        // would not arrive as the wxEVT_TEXT_ENTER event that the zoom box is bound to below.
        auto* combo = new CMFCToolBarComboBoxButtonTooltip(bar, id, wxSize(w + ShellDpi(32), -1), ShellText(caption),
                                                           wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
        place(combo, id, caption);
        return combo;
    };
    // The counterpart of addCombo for boxes that offer a fixed choice and take no typed text.
    auto addList = [&](int id, int w, const char* caption) {
        auto* list = new CMFCToolBarListBoxButtonTooltip(bar, id, wxSize(w + ShellDpi(32), -1), ShellText(caption));
        place(list, id, caption);
        return list;
    };
    // Zoom.
    int zoomWidth = ShellDpi(80);
    for (const char* k : {"ids_zoom0", "ids_zoom1", "ids_zoom2"})
        zoomWidth = std::max(zoomWidth, ShellDpi(8) + width(ShellText(k)));
    m_zoomCombo = addCombo(cmd::ZoomBox, zoomWidth, "ids_zoom");
    // Each entry must be a text ParseZoomText understands, as a picked item goes through the same
    // parser as typed text.
    for (const char* z : {"10%", "20%", "25%", "33%", "50%", "67%", "75%", "100%", "150%", "200%", "300%", "400%"})
        m_zoomCombo->Append(z);
    for (const char* k : {"ids_zoom0", "ids_zoom1", "ids_zoom2"}) m_zoomCombo->Append(ShellText(k));
    m_zoomCombo->SetStringSelection("100%");
    // Kept equal to the text in the box, so that SetZoomText does not touch the box again for
    // 100%.
    m_zoomText = "100%";
    // Enter applies what was typed, while a pick from the list applies the selected item; the flag
    // tells ApplyZoomText which of the two it is.
    m_zoomCombo->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { ApplyZoomText(true); });
    m_zoomCombo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { ApplyZoomText(false); });
    if (astronomy) {
        const wxString na = ShellText("ids_na");
        int w = std::max(ShellDpi(80), ShellDpi(24) + width(na));
        // The width is taken over all targets, with the N/A text and a fixed minimum as the floor.
        for (const std::wstring& t : m_app.Targets()) w = std::max(w, ShellDpi(24) + width(t));
        m_targetCombo = addList(cmd::TargetBox, w, "ids_target");
        FillTargetCombo();
        w = std::max(ShellDpi(80), ShellDpi(24) + width(na));
        for (const auto& t : ImageTypes) w = std::max(w, ShellDpi(24) + width(ShellText(t.key)));
        m_imageTypeCombo = addList(cmd::ImageTypeBox, w, "ids_imagetype");
        for (const auto& t : ImageTypes) m_imageTypeCombo->Append(ShellText(t.key));
        // Setting a selection from code raises no choice event, so this does not write the setting
        // back.
        SelectStoredImageType();
        m_imageTypeCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnImageTypeSelected(); });
    } else {
        int w = ShellDpi(90);
        // Starts at 1, so the base unit in slot 0 is not measured here, and stops at the first
        // unused slot.
        for (int i = 1; i < UnitSlotCount && UnitTable[i].used; ++i)
            w = std::max(w,
                         ShellDpi(12) +
                             width(Utf16Text(UnitTable[i].name) + " (" + Utf16Text(UnitTable[i].abbreviation) + ")") +
                             2 * ShellDpi(16));
        m_unitCombo = addList(cmd::UnitBox, w, "ids_unit");
        // The box is new and empty, so it needs the full fill and not just the selection.
        FillUnitCombo(true);
        m_unitCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUnitComboSelected(); });
        w = std::max(ShellDpi(80), ShellDpi(12) + width(ShellText("ids_na")) + 2 * ShellDpi(16));
        for (const std::wstring& name : MagnificationNames())
            w = std::max(w, ShellDpi(12) + width(name) + 2 * ShellDpi(16));
        m_calibrationCombo = addList(cmd::MagnificationBox, w, "ids_beilv");
        FillCalibrationCombo(true);
        m_calibrationCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnCalibrationComboSelected(); });
    }
    // Hidden items are removed last, after the combos are in, because taking them out earlier
    // would shift the reserved places.
    for (int id : HiddenToolbarItems(m_app.Profile())) {
        // The list may name an item that the bar of this mode does not have; it is passed over.
        if (!bar->FindById(id)) continue;
        // DeleteTool destroys the control, so a member that points to it is cleared first. From
        // then on the methods using that combo see null and return or skip it.
        if (m_zoomCombo && m_zoomCombo->GetId() == id) m_zoomCombo = nullptr;
        for (wxChoice** list : {&m_targetCombo, &m_imageTypeCombo, &m_unitCombo, &m_calibrationCombo})
            if (*list && (*list)->GetId() == id) *list = nullptr;
        bar->DeleteTool(id);
    }
    // The toolkit needs Realize after tools were added or deleted; before it the bar is not laid
    // out.
    bar->Realize();
}

std::vector<std::wstring> CMainToolbar::MagnificationNames()
{
    // The table ends at its first empty name.
    std::vector<std::wstring> names = TheAppDataFileHost->MagnificationNames();
    // With the names "4x", "10x", "", "40x" the result is "4x" and "10x": the empty one and all
    // after it go. Without an empty name the search returns end() and nothing is erased.
    const auto end = std::find_if(names.begin(), names.end(), [](const std::wstring& n) { return n.empty(); });
    names.erase(end, names.end());
    if (names.size() > MagnificationSlots) names.resize(MagnificationSlots);
    return names;
}

// Fills the box with the targets in their list order and adds the N/A text as the last entry.
// OnTargetSelected depends on this order, since it uses the selection as an index into the same
// list.
void CMainToolbar::FillTargetCombo()
{
    wxChoice* box = m_targetCombo;
    if (!box) return;
    box->Clear();
    for (const std::wstring& name : m_app.Targets()) box->Append(wxString(name));
    box->Append(ShellText("ids_na"));
    const std::wstring& current = m_app.Settings().Target;
    // "NA" is the stored word for no target, so it is not searched among the names. A name that is
    // no longer in the list also ends as not found.
    const int found = current == L"NA" ? wxNOT_FOUND : box->FindString(wxString(current), true);
    // With two targets the box has three entries: the second target selects 1, and "NA" or an
    // unknown name selects 2, the N/A entry.
    box->SetSelection(found == wxNOT_FOUND ? static_cast<int>(box->GetCount()) - 1 : found);
    // The box is measured as the toolkit draws it: the text field of the widest name with the
    // box's own frame and drop button around it.
    int widest = 0;
    for (unsigned i = 0; i < box->GetCount(); ++i) widest = std::max(widest, box->GetTextExtent(box->GetString(i)).x);
    // The box can grow here but does not shrink, because its present width is the lower limit.
    const int width = std::max(box->GetSize().x, box->GetSizeFromTextSize(widest).x);
    if (width == box->GetSize().x) return;
    box->SetMinSize(wxSize(width, -1));
    box->SetSize(width, -1);
    // The bar must be laid out again, or the items behind the box would keep the places they had
    // for its old width.
    if (wxToolBar* bar = m_frame.GetToolBar()) bar->Realize();
}

void CMainToolbar::SelectStoredImageType()
{
    if (!m_imageTypeCombo) return;
    const std::wstring stored = m_app.Profile().GetProfileString(L"Settings", L"ImageType", L"Light Frame");
    // A stored value that matches no row selects the first one, which is also the default for a
    // missing entry.
    int index = 0;
    for (int i = 0; i < static_cast<int>(std::size(ImageTypes)); ++i)
        if (stored == ImageTypes[i].value) index = i;
    m_imageTypeCombo->SetSelection(index);
}

void CMainToolbar::OnImageTypeSelected()
{
    const int i = m_imageTypeCombo ? m_imageTypeCombo->GetSelection() : wxNOT_FOUND;
    // No selection is stored as "NA". SelectStoredImageType finds no row for that and shows the
    // first type.
    const wchar_t* value = i >= 0 && i < static_cast<int>(std::size(ImageTypes)) ? ImageTypes[i].value : L"NA";
    m_app.Profile().WriteProfileString(L"Settings", L"ImageType", value);
}

// With `refill` the entries are built anew; without it just the selection follows CurrentUnit. An
// entry's position equals its slot in UnitTable, and OnUnitComboSelected relies on that.
void CMainToolbar::FillUnitCombo(bool refill)
{
    if (!m_unitCombo) return;
    if (refill) {
        m_unitCombo->Clear();
        m_unitCombo->Append(Utf16Text(UnitTable[0].name));
        // Stopping at the first unused slot instead of skipping it keeps positions and slots
        // equal.
        for (int i = 1; i < UnitSlotCount && UnitTable[i].used; ++i) {
            const wxString name = Utf16Text(UnitTable[i].name), abbreviation = Utf16Text(UnitTable[i].abbreviation);
            // A unit whose name is its own abbreviation is written once, without the brackets.
            m_unitCombo->Append(name == abbreviation ? name : name + " (" + abbreviation + ")");
        }
    }
    // A unit outside the entries leaves the selection as it stands.
    if (CurrentUnit >= 0 && CurrentUnit < static_cast<int>(m_unitCombo->GetCount()))
        m_unitCombo->SetSelection(CurrentUnit);
}

void CMainToolbar::FillCalibrationCombo(bool refill)
{
    if (!m_calibrationCombo) return;
    const std::vector<std::wstring> names = MagnificationNames();
    if (refill) {
        m_calibrationCombo->Clear();
        for (const std::wstring& n : names) m_calibrationCombo->Append(n);
        m_calibrationCombo->Append(ShellText("ids_na"));
    }
    // The N/A entry comes after the names, so any index without a name selects the last entry.
    // With three names the box has four entries, and index -1 selects entry 3.
    const int index = m_app.MagnificationIndex();
    m_calibrationCombo->SetSelection(index >= 0 && index < static_cast<int>(names.size())
                                         ? index
                                         : static_cast<int>(m_calibrationCombo->GetCount()) - 1);
}

void CMainToolbar::OnUnitComboSelected()
{
    const int i = m_unitCombo ? m_unitCombo->GetSelection() : wxNOT_FOUND;
    // Nothing selected gives a negative index, and the current unit then stays.
    if (i >= 0) SetCurrentUnit(i);
    // The choice took the keyboard focus; this gives it to the active child window so that keys
    // reach the picture again.
    if (wxWindow* child = m_frame.GetActiveChild()) child->SetFocus();
}

void CMainToolbar::OnCalibrationComboSelected()
{
    const int i = m_calibrationCombo ? m_calibrationCombo->GetSelection() : wxNOT_FOUND;
    // The entry behind the last name is N/A and becomes -1. With three names, entry 2 sets index 2
    // and entry 3 sets -1.
    if (i >= 0) m_app.SetMagnificationIndex(i < static_cast<int>(MagnificationNames().size()) ? i : -1);
    // The new index is set before the camera frame is told, so the frame finds it in place when it
    // handles the message.
    if (m_frame.ActiveCameraFrame()) ui::Post(m_frame.ActiveCameraFrame(), CalibrationChanged{0, 1});
    if (wxWindow* child = m_frame.GetActiveChild()) child->SetFocus();
}

// Reads a zoom text into a percentage or, for the three named zooms, into -1, -2 or -3. Blanks are
// allowed before the number, and before and after one percent sign. On false `value` is not
// changed.
bool CMainToolbar::ParseZoomText(const wxString& text, int& value)
{
    std::wstring t = text.ToStdWstring();
    std::size_t i = 0;
    while (i < t.size() && (t[i] == L' ' || t[i] == L'\t')) ++i;
    t = t.substr(i);
    if (t.empty()) return false;
    // The names are compared with their displayed texts before any number is tried. The text of
    // ids_zoom0 gives -1 and that of ids_zoom2 gives -3.
    for (int k = 0; k < 3; ++k)
        if (t == ShellText(("ids_zoom" + std::to_string(k)).c_str()).ToStdWstring()) {
            value = -1 - k;
            return true;
        }
    wchar_t* end = nullptr;
    const long parsed = std::wcstol(t.c_str(), &end, 10);
    // No digit was read, so the text is not a number.
    if (end == t.c_str()) return false;
    // `end` points into the buffer of `t`, so `t` must not be changed from here on.
    auto blanks = [&] {
        while (*end == L' ' || *end == L'\t') ++end;
    };
    blanks();
    if (*end == L'%') {
        ++end;
        blanks();
    }
    // Whatever remains makes the text invalid: "150 %" gives 150, while "150x" and "50%%" are
    // refused.
    if (*end) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Takes the zoom from the box to the active view. A text that does not parse, or an active window
// that is not a CScopeFrame with a view, changes no zoom.
void CMainToolbar::ApplyZoomText(bool fromEdit)
{
    if (!m_zoomCombo) return;
    const int selected = m_zoomCombo->GetSelection();
    const wxString text =
        fromEdit || selected == wxNOT_FOUND ? m_zoomCombo->GetValue() : m_zoomCombo->GetString(selected);
    // Remembered before the zoom is applied: if SetZoomText is then called with the same
    // percentage, it leaves the box alone.
    m_zoomText = text;
    int value = 0;
    if (ParseZoomText(text, value))
        if (auto* frame = dynamic_cast<CScopeFrame*>(m_frame.GetActiveChild()))
            if (frame->View()) frame->View()->ZoomPercent(value);
    // After a pick the focus returns to the active child; after Enter it is not moved.
    if (!fromEdit)
        if (wxWindow* child = m_frame.GetActiveChild()) child->SetFocus();
}

// Builds the pane and toolbar menu for the current mode and then fits its end to the window
// clicked: the toolbar adds its reset entry, the frame keeps the menu as it is, and other windows
// lose the customize entry. `point` is in screen coordinates.
void CMainToolbar::ShowToolbarContextMenu(wxWindow* window, const wxPoint& point)
{
    const bool astronomy = m_app.Installation().AstronomyMode;
    wxMenu menu;
    int menuId = astronomy ? 370 : 416;
    if (astronomy) {
        menu.AppendCheckItem(cmd::ViewCameraPane, ShellText("ids_camera"));
        menu.AppendCheckItem(cmd::ViewFoldersPane, ShellText("ids_folders"));
        menu.AppendCheckItem(cmd::ViewUndoPane, ShellText("ids_undoredo"));
        menu.AppendSeparator();
        menu.AppendCheckItem(cmd::ToolbarHistogramPane, ShellText("ids_histogram"));
    } else {
        menu.AppendCheckItem(cmd::ViewMeasurementSheet, ShellText("ids_measurementsheet"));
        menu.AppendSeparator();
        menu.AppendCheckItem(cmd::ViewCameraPane, ShellText("ids_camera"));
        menu.AppendCheckItem(cmd::ViewFoldersPane, ShellText("ids_folders"));
        menu.AppendCheckItem(cmd::ViewUndoPane, ShellText("ids_undoredo"));
        menu.AppendCheckItem(cmd::ViewLayerPane, ShellText("ids_layer"));
        menu.AppendCheckItem(cmd::ViewMeasurementPane, ShellText("ids_measurement"));
    }
    menu.AppendSeparator();
    menu.Append(cmd::CustomizeToolbar, ShellText("ids_toolbarcustomize"));
    if (window == m_frame.GetToolBar()) {
        menu.AppendSeparator();
        menu.Append(cmd::ResetToolbar, ShellText("ids_toolbarreset"));
    } else if (window != &m_frame && menu.GetMenuItemCount() > 2) {
        // Elsewhere the toolbar's own entries go.
        menu.Destroy(menu.FindItemByPosition(menu.GetMenuItemCount() - 1));
        // The count is taken anew, so the first call removes the customize entry and this one the
        // separator that stood above it.
        menu.Destroy(menu.FindItemByPosition(menu.GetMenuItemCount() - 1));
    }
    TheMainFrameModalLoops->PopupMenu(&m_frame, &menu, menuId, m_frame.ScreenToClient(point));
}

void CMainToolbar::ShowDropdownMenu(int button)
{
    // Must hold every button for which ToolGroupMenu makes a menu, because at() below throws for a
    // missing one. Other buttons return at the null check before that.
    static const std::map<int, int> menus = {{cmd::GoTo, 506},
                                             {cmd::ToolGroupCircle, 196},
                                             {cmd::ToolGroupTwoCircles, 383},
                                             {cmd::ToolGroupPerpendicular, 197},
                                             {cmd::ToolGroupAngle, 475}};
    std::unique_ptr<wxMenu> menu(ToolGroupMenu(button));
    if (!menu) return;
    // The button was just clicked: its menu drops where the pointer is.
    TheMainFrameModalLoops->PopupMenu(&m_frame, menu.get(), menus.at(button),
                                      m_frame.ScreenToClient(wxGetMousePosition()));
}

void CMainToolbar::OnTargetSelected()
{
    const int i = m_targetCombo ? m_targetCombo->GetSelection() : wxNOT_FOUND;
    const auto& targets = m_app.Targets();
    // Only a name of the list is a target; N/A and anything else is "NA".
    const std::wstring name =
        i >= 0 && i < static_cast<int>(targets.size()) ? targets[static_cast<std::size_t>(i)] : L"NA";
    // The setting in memory and the profile entry are written together, so FillTargetCombo selects
    // the same target at the next rebuild.
    m_app.Settings().Target = name;
    m_app.Profile().WriteProfileString(L"Settings", L"Target", name.c_str());
}

// Shows the view's zoom, given as a fraction, as a whole percentage: 1 over 2 becomes "50%". A
// zero denominator is ignored. This is the opposite direction to ApplyZoomText, and m_zoomText
// links the two.
void CMainToolbar::SetZoomText(int numerator, int denominator)
{
    if (denominator == 0) return;
    const wxString text = wxString::Format("%u%%", static_cast<unsigned>(MulDiv(numerator, 100, denominator)));
    // An unchanged percentage returns here, so repeated calls do not overwrite what is being typed
    // in the box.
    if (text == m_zoomText) return;
    // The text is kept even when the user has hidden the zoom box.
    m_zoomText = text;
    if (m_zoomCombo) {
        // A percentage in the list is selected there; another one, such as "37%", is put into the
        // edit field as text.
        const int item = m_zoomCombo->FindString(text);
        if (item != wxNOT_FOUND)
            m_zoomCombo->SetSelection(item);
        else
            m_zoomCombo->SetValue(text);
    }
}
