/*
 * Presents the general options as a tree of check boxes, radio groups and edit items, and moves
 * their values to and from the application and the profile. The constructor reads the values, then
 * UpdateData(false) builds the tree once and loads the edit items. OnKillActive and OnApply commit
 * an open editor and call UpdateData(true), which checks, stores and announces changes; OnApply
 * then writes the settings that were only held in members. The page works on m_app, its own set of
 * application values, and returns it through StoreValues. Item handles tested for null belong to
 * options that are not offered in each mode.
 */
#include "dialogs/MiscPage.h"

#include <wx/imaglist.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/Tool.h"
#include "res/Icons.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/TypedMessages.h"
#include "view/ViewMessages.h"
#include "win/Profile.h"

// The page's way to the application: it supplies the values at construction, takes them back after
// saving and is told what has changed.
win::HostRef<MiscPageHost> TheMiscPageHost("MiscPageHost");

// An editor's record: its name, the record of its base class and a function that makes a new one.
// BuildTree hands its address to the tree, so it has static lifetime.
const TreeEditorClass CTreeOptionsEditExternal::ClassInfo = {
    "CTreeOptionsEditExternal", &CTreeOptionsEditEx::ClassInfo,
    []() -> wxWindow* { return new CTreeOptionsEditExternal; }};
const TreeEditorClass CTreeOptionsSpinCtrlRecentFiles::ClassInfo = {
    "CTreeOptionsSpinCtrlRecentFiles", &CTreeOptionsSpinCtrl::ClassInfo,
    []() -> wxWindow* { return new CTreeOptionsSpinCtrlRecentFiles; }};
const TreeEditorClass CTreeOptionsSpinCtrlPrintFontSize::ClassInfo = {
    "CTreeOptionsSpinCtrlPrintFontSize", &CTreeOptionsSpinCtrl::ClassInfo,
    []() -> wxWindow* { return new CTreeOptionsSpinCtrlPrintFontSize; }};

wxString CTreeOptionsEditExternal::GetFileBrowseCaption() const { return lingrel_string("ids_exe"); }

wxString CTreeOptionsEditExternal::GetFileFilter() const { return "All Files (*)|*"; }

namespace {

std::wstring T(const char* key) { return lingrel_string(key); }

// Joins two language strings as "first (second)".
std::wstring Pair(const char* a, const char* b) { return T(a) + L" (" + T(b) + L")"; }

// A menu text as a label: the '&' that marks a key letter removed, "&&" kept as one '&'. An
// '&' before a blank or at the end marks no letter: it is the word "and" of a plain text
// ("Capture & Resolution") and stays.
std::wstring WithoutMnemonic(const std::wstring& text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            // Tested first, so that the next character is read only when there is one.
            const bool last = i + 1 == text.size();
            if (!last && text[i + 1] == L'&') {
                out += L'&';
                // Steps over the second '&', which would otherwise be judged again as a mark of
                // its own: "A && B" becomes "A & B".
                ++i;
            } else if (last || std::iswspace(text[i + 1])) {
                out += L'&';
            }
            // A mark before a letter adds nothing and the letter follows in the next pass: "&File"
            // becomes "File".
            continue;
        }
        out += text[i];
    }
    return out;
}

// The group pictures by icon resource, appended after the value picture (0 blank, 1 the
// value items' pen).
constexpr int GroupPictures[] = {322, 395, 419, 454, 452, 109, 557, 407, 371, 345, 368, 439,
                                 192, 438, 424, 552, 553, 554, 167, 170, 556, 162, 279};

// The index in the image list is the position in GroupPictures plus 2, for the blank and the pen
// in front: 322 gives 2, 395 gives 3. An icon not in the array gives -1.
int PictureOfIcon(int icon)
{
    for (std::size_t i = 0; i < std::size(GroupPictures); ++i)
        if (GroupPictures[i] == icon) return static_cast<int>(i) + 2;
    return -1;
}

// Adds the pictures in the order PictureOfIcon counts on: blank, pen, then the groups as they
// stand in the array.
void MakePictures(wxImageList& list)
{
    const wxSize size(16, 16);
    wxImage blank(size);
    // This only creates the alpha channel; the fill below sets it to 0 throughout, which makes the
    // picture fully transparent.
    blank.SetAlpha();
    std::fill_n(blank.GetAlpha(), size.x * size.y, 0);
    list.Add(wxBitmap(blank));
    list.Add(NamedIcon("rename").GetBitmap(size));
    for (int icon : GroupPictures) list.Add(ResourceIcon(icon).GetBitmap(size));
}

// The number is both the name of the group's profile entry and the user value of its tree item.
// Changing one would detach the stored choice from its group. The modes are bits, so 3 matches
// either mode.
struct SidebarGroup {
    const char* key;
    int number;
    int modes; // 1 microscope, 2 astronomy, 3 both
};
// The order here is the order in the tree and has no bearing on the stored numbers, so groups can
// be moved freely.
constexpr SidebarGroup SidebarGroups[] = {
    {"ids_af", 27, 3},           {"ids_bitdepth", 2, 3},    {"ids_pxf", 24, 3},     {"ids_whitebalance", 3, 3},
    {"ids_blackbalance", 23, 1}, {"ids_coloradjust", 4, 3}, {"ids_power", 5, 3},    {"ids_framerate", 6, 3},
    {"ids_bpsmb", 20, 3},        {"ids_colorgray", 7, 3},   {"ids_flip", 8, 3},     {"ids_rotate", 9, 3},
    {"ids_sampling", 10, 3},     {"ids_roi", 11, 3},        {"ids_digbin", 12, 3},  {"ids_histogram", 13, 3},
    {"ids_dfc", 14, 3},          {"ids_ffc", 25, 3},        {"ids_bl", 15, 2},      {"ids_cvtgain", 22, 2},
    {"ids_livestack", 16, 2},    {"ids_cool", 17, 3},       {"ids_sharpen", 26, 3}, {"ids_misc", 18, 3},
    {"ids_cppgt", 19, 3},        {"ids_propfmt", 21, 3}};

// The position in this array is the UIStyle value itself, so reordering the names would change
// what a stored style means.
const wchar_t* const StyleNames[] = {
    L"Windows", L"Windows 7",          L"Visual Studio 2008", L"Luna Blue", L"Obsidian Black",  L"Aqua",
    L"Silver",  L"Visual Studio 2005", L"Office 2003",        L"Office XP", L"Visual Studio 97"};

// The entry name is the plain decimal number: group 27 is stored under "27".
std::wstring SidebarKey(std::intptr_t number) { return std::to_wstring(number); }

} // namespace

wxBEGIN_EVENT_TABLE(CMiscPage, wxPanel) EVT_MESSAGE(TreeOptionsNotify, CMiscPage::OnTreeNotify) wxEND_EVENT_TABLE()

    CMiscPage::CMiscPage(wxWindow* parent, win::Profile& profile, bool astronomy)
    : wxPanel(parent, wxID_ANY), ui::MessageTarget(this), m_profile(profile), m_astronomy(astronomy)
{
    // The values are read before the tree is built, because BuildTree takes the states of its
    // check boxes and radio buttons from them.
    SetName(Title());
    m_splashOffered = TheMiscPageHost->SplashOffered();
    if (!m_astronomy) m_lyrRemind = profile.GetProfileInt(L"Settings", L"RemindSaveNotSft", 1) != 0;
    if (m_splashOffered) m_splash = profile.GetProfileInt(L"Settings", L"SplashWnd", 1) != 0;
    m_screenSaver = profile.GetProfileInt(L"Settings", L"ScreenSaver", 1) != 0;
    m_language = profile.GetProfileString(L"Settings", L"LanguageName", L"auto");
    // A working set: UpdateData changes it and gives it back as a whole through StoreValues.
    m_app = TheMiscPageHost->ReadValues();
    // Held apart from m_app.RecentFileCount, so that OnApply can tell whether the user changed the
    // count.
    m_maxRecent = m_app.RecentFileCount;
    m_clear = profile.GetProfileInt(L"Settings", L"ClearRecentFiles", 0) != 0;
    m_restore = profile.GetProfileInt(L"Settings", L"SaveCurrentDirectory", 0) != 0;

    m_view = new CTreeOptionsView(this, TreeId, m_tree);
    wxImageList pictures(16, 16, true, 8);
    MakePictures(pictures);
    m_view->SetOwnerImages(pictures);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_view, 1, wxEXPAND | wxALL, 7);
    SetSizer(sizer);
    // The first call builds the tree, then loads the edit items, which BuildTree creates without a
    // text.
    UpdateData(false);
    m_view->SizeToItems(0);
}

// A destructor's body runs before the members and the base window go, so the editors are destroyed
// while the tree still exists.
CMiscPage::~CMiscPage() { m_tree.DestroyEditors(); }

wxString CMiscPage::Title() const { return lingrel_string("ids_misc"); }

// Any change message from the tree marks the page modified; OnApply clears the mark.
void CMiscPage::OnTreeNotify(const TreeOptionsNotify&) { m_modified = true; }

// Creates the items in display order and sets the check boxes and radio buttons from the current
// values. The order of the buttons in a group matters, since UpdateData reads a choice back as an
// index. Handles needed later go into m_items.
void CMiscPage::BuildTree()
{
    CTreeOptionsCtrl& t = m_tree;
    Items& h = m_items;
    const bool micro = !m_astronomy;
    auto group = [&](const std::wstring& text, int icon, HTREEITEM parent = TVI_ROOT) {
        return t.InsertGroup(text, PictureOfIcon(icon), parent);
    };
    // The user value travels with the item; the sidebar boxes use it for their group number.
    auto check = [&](const std::wstring& text, HTREEITEM parent, bool on, std::intptr_t user = 0) {
        return t.InsertCheckBox(text, parent, on, TVI_LAST, user);
    };
    // Sets the button whose position equals the given index, counting from 0; an index outside the
    // list sets none.
    auto radios = [&](HTREEITEM parent, std::initializer_list<std::wstring> texts, int selected) {
        int i = 0;
        for (const auto& text : texts) t.InsertRadioButton(text, parent, i++ == selected);
    };
    // A line with the pen picture and an editor of the given class, with a spin control beside it
    // when a second class is given.
    auto value = [&](const std::wstring& text, HTREEITEM parent, const TreeEditorClass* cls,
                     const TreeEditorClass* spin = nullptr) {
        HTREEITEM item = t.InsertItem(text, 1, 1, parent);
        if (spin)
            t.AddEditBoxWithSpin(item, cls, spin);
        else
            t.AddEditBox(item, cls);
        return item;
    };

    if (m_splashOffered) h.splash = check(T("ids_miscsplash"), TVI_ROOT, m_splash);
    h.screenSaver = check(T("ids_miscscreensaver"), TVI_ROOT, m_screenSaver);
    if (micro) {
        h.whiteBalance = group(Pair("ids_whitebalance", "ids_miscte"), 438);
        // Button 1 stands for RGB gain, and UpdateData stores 1 for that same position.
        radios(h.whiteBalance, {T("ids_temptint"), T("ids_rgbgain")}, m_app.RGBGain ? 1 : 0);
    }
    h.autoExposure = group(T("ids_autoe"), 439);
    h.policy = group(T("ids_policy"), 192, h.autoExposure);
    radios(h.policy, {T("ids_ae0"), Pair("ids_ae1", "ids_default"), T("ids_ae2"), T("ids_ae3")}, m_app.AutoExpoPolicy);
    // The limits in this label are text only. The check is in UpdateData, with 10 and 5000 as
    // well, so both places must change together.
    h.aeTime = value(wxString::Format(L"%s (%s:[%u, %u], %s:%ums)", T("ids_aeexpmax"), T("ids_range"), 10u, 5000u,
                                      T("ids_default"), 350u)
                         .ToStdWstring(),
                     h.autoExposure, &CTreeOptionsNumEdit::ClassInfo);
    // As above, the 100 and 5000 are repeated in UpdateData. The doubled percent sign prints one.
    h.aeGain = value(wxString::Format(L"%s (%s:[%u, %u], %s:%u%%)", T("ids_aegainmax"), T("ids_range"), 100u, 5000u,
                                      T("ids_default"), 500u)
                         .ToStdWstring(),
                     h.autoExposure, &CTreeOptionsNumEdit::ClassInfo);
    // Kept for the expanding at the end; it stays null in astronomy mode.
    HTREEITEM lyr = nullptr;
    if (micro) {
        lyr = group(T("ids_misclyr"), 424);
        h.lyrRemind = check(T("ids_misclyrremind"), lyr, m_lyrRemind);
        h.bmp = check(T("ids_miscbmp"), lyr, m_profile.GetProfileInt(L"Auto", L"BMP", 0) != 0);
        h.csv = check(T("ids_csvutf8"), lyr, m_profile.GetProfileInt(L"Settings", L"CSVUTF8", 0) != 0);
    }
    h.tempUnit = group(T("ids_tempunit"), 109);
    // Celsius comes first, so a true Centigrade selects button 0, and UpdateData reads button 0
    // back as true.
    radios(h.tempUnit, {Pair("ids_celsius", "ids_ucelsius"), Pair("ids_fahrenheit", "ids_ufahrenheit")},
           m_app.Centigrade ? 0 : 1);
    h.sidePanes = group(T("ids_miscsidebar"), 419);
    if (micro) h.sideMeasure = check(T("ids_miscsidebarmeasurement"), h.sidePanes, m_app.AutoMeasurePane != 0);
    h.sideFolders = check(T("ids_miscsidebarfolders"), h.sidePanes, m_app.AutoFoldersPane != 0);
    h.sideBrowse = check(T("ids_miscsidebarbrowse"), h.sidePanes, m_app.DblclickFolders != 0);
    h.sideCamera = check(T("ids_miscsidebarcamerastartup"), h.sidePanes, m_app.StartupCameraPane != 0);
    h.stitch = group(Pair("ids_stitch", "ids_video"), 557);
    h.stitchCrop = check(T("ids_stitchautocrop"), h.stitch, m_profile.GetProfileInt(L"Stitch", L"AutoCrop", 1) != 0);
    h.stitchExpo =
        check(T("ids_stitchexpdis"), h.stitch, m_profile.GetProfileInt(L"Stitch", L"DisableAutoExpo", 1) != 0);
    h.stitchRes = check(T("ids_stitchres"), h.stitch, m_profile.GetProfileInt(L"Stitch", L"Res", 1) != 0);
    h.stitchScroll = group(T("ids_stitchscroll"), 371, h.stitch);
    // The first button stands for true here, the reverse of the white balance group; UpdateData
    // turns it back the same way.
    radios(h.stitchScroll, {T("ids_aggr"), T("ids_pasi")}, m_app.StitchScrollMode ? 0 : 1);
    if (micro) {
        h.edf = group(Pair("ids_edf", "ids_video"), 556);
        h.edfExpo = check(T("ids_edfexpdis"), h.edf, m_profile.GetProfileInt(L"EDF", L"DisableAutoExpo", 1) != 0);
        h.edfRes = check(T("ids_edfres"), h.edf, m_profile.GetProfileInt(L"EDF", L"Res", 1) != 0);
        h.edfMethod = group(T("ids_edfmethod") + L":", 162, h.edf);
        // The clamp keeps one button set whatever number is stored: a 5 would select the last,
        // index 2.
        radios(h.edfMethod, {T("ids_edfc"), T("ids_edfw"), T("ids_edfs")},
               std::clamp(static_cast<int>(m_profile.GetProfileInt(L"EDF", L"Method", 0)), 0, 2));
        h.edfSize = group(T("ids_edfsize"), 279, h.edf);
        // The index is stored, not the percentage: the default 3 is the 25% button.
        radios(h.edfSize, {L"40%", L"35%", L"30%", L"25%", L"20%", L"15%", L"10%"},
               std::clamp(static_cast<int>(m_profile.GetProfileInt(L"EDF", L"Size", 3)), 0, 6));
        h.exportGroup = group(T("ids_exportmea"), 170);
        h.exportDlg =
            check(T("ids_exportshowdlg"), h.exportGroup, m_profile.GetProfileInt(L"ExportOptions", L"ShowDlg", 1) != 0);
        h.external = group(T("ids_external"), 167);
        h.exe = value(T("ids_exe"), h.external, &CTreeOptionsEditExternal::ClassInfo);
        // The browse button and the item kind are added to the item data by hand, since AddEditBox
        // is given only the edit class.
        t.GetItemData(h.exe)->buddyClass = &CTreeOptionsBrowseButton::ClassInfo;
        t.GetItemData(h.exe)->kind = OptionItemKind::FileBrowse;
    }
    h.sidebar = group(T("ids_shcsidebar"), 407);
    // These two are shown checked and disabled. Their handles are not put into m_sidebar, so
    // nothing is saved for them.
    for (const char* fixed : {"ids_capres", "ids_expandgain"}) {
        HTREEITEM item = check(WithoutMnemonic(T(fixed)), h.sidebar, true);
        t.SetCheckEnabled(item, false);
    }
    m_sidebar.clear();
    for (const auto& g : SidebarGroups) {
        // Microscope mode tests bit 1 and astronomy bit 2: a group with modes 2 is left out for a
        // microscope, and one with 3 appears in both.
        if (!(g.modes & (m_astronomy ? 2 : 1))) continue;
        const bool on = m_profile.GetProfileInt(L"CameraSidebar", SidebarKey(g.number).c_str(), 1) != 0;
        // A group without a stored entry counts as shown. UpdateData uses the same default, or it
        // would see a change where there is none.
        m_sidebar.push_back(check(WithoutMnemonic(T(g.key)), h.sidebar, on, g.number));
    }
    if (micro) {
        h.print = group(T("ids_print"), 345);
        h.printHeader = value(T("ids_prnhd"), h.print, &CTreeOptionsEdit::ClassInfo);
        h.printFooter = value(T("ids_prnfo"), h.print, &CTreeOptionsEdit::ClassInfo);
        h.printItems = check(T("ids_prnmm"), h.print, m_app.PrnItem != 0);
        h.printTable = check(T("ids_prntb"), h.print, m_app.PrnTable != 0);
        h.printStyle = group(T("ids_prnus"), 368, h.print);
        radios(h.printStyle, {T("ids_prnalways"), T("ids_auto"), T("ids_prndont")}, m_app.PrnStyle);
        h.printFont = value(T("ids_fontsize"), h.print, &CTreeOptionsNumEdit::ClassInfo,
                            &CTreeOptionsSpinCtrlPrintFontSize::ClassInfo);
        h.cursor = group(T("ids_cursor"), 552);
        h.cross = group(T("ids_cursorcross"), 553, h.cursor);
        // MouseHv runs from -1 to 5 and the buttons from 0 to 6, hence the shift by one: -1
        // selects the first button and 5 the last.
        radios(h.cross,
               {T("ids_crossnone"), T("ids_crosssingle"), T("ids_cross1"), T("ids_cross3"), T("ids_cross5"),
                T("ids_cross7"), T("ids_cross9")},
               std::clamp(m_app.MouseHv, -1, 5) + 1);
        h.cursorType = group(T("ids_type"), 554, h.cursor);
        // Called with null for the type it returns; UpdateData passes a pointer to set one.
        radios(h.cursorType,
               {T("ids_cursorcross"), T("ids_cursorcrosshair"), T("ids_cursorpoint"), T("ids_cursornull")},
               SetMeasureCursor(nullptr));
    }
    h.style = group(T("ids_miscuistyle"), 454);
    for (int i = 0; i < static_cast<int>(std::size(StyleNames)); ++i)
        t.InsertRadioButton(StyleNames[i], h.style, i == m_app.UIStyle);

    h.language = group(Pair("ids_misclang", "ids_miscte"), 395);
    t.InsertRadioButton(T("ids_default"), h.language, false);
    m_languageIds.clear();
    // -1 means not found yet. The default is button 0, and each language's button is its position
    // in m_languageIds plus one.
    int languageIndex = m_language == L"auto" ? 0 : -1;
    // The array ends at an entry with a null id, and the list itself may be null.
    if (const LingrelLanguage* list = lingrel_list())
        for (const LingrelLanguage* l = list; l->id; ++l) {
            // A language not in use gets neither an id nor a button, which keeps the two in step.
            if (!l->inUse) continue;
            m_languageIds.emplace_back(l->id);
            const std::wstring name = l->name ? l->name : L"";
            const std::wstring second = l->name2 ? l->name2 : L"";
            t.InsertRadioButton(second.empty() ? name : name + L" (" + second + L")", h.language, false);
            // The id has just been added, so the size is already the button's index: the third
            // language has button 3.
            if (languageIndex < 0 && m_language == l->id) languageIndex = static_cast<int>(m_languageIds.size());
        }
    // The choice is made after all buttons exist. A stored language that is not in the list falls
    // back to the default button.
    t.SelectRadioIndex(h.language, std::max(languageIndex, 0));

    h.opencl = group(Pair("ids_miscopencl", "ids_miscte"), 452);
    m_openclSelectors.clear();
    std::vector<std::wstring> deviceNames;
    if (IpexOpenClDevice* devices = IpexOpenClDevices()) {
        // The array ends at an entry with neither name nor selector. An entry with just one of
        // them still counts as a device, with the other left empty.
        for (IpexOpenClDevice* d = devices; d->name || d->selector; ++d) {
            m_openclSelectors.emplace_back(d->selector ? d->selector : "");
            deviceNames.push_back(wxString(d->name ? d->name : "").ToStdWstring());
            // Both strings have been copied above, so they can be freed here; the array itself
            // follows after the loop, which still reads it.
            std::free(d->name);
            std::free(d->selector);
        }
        std::free(devices);
    }
    m_openclOffered = !m_openclSelectors.empty();
    if (m_openclOffered) {
        // Button 0 is "no" and device k has button k + 1. When OpenCL is available but the stored
        // device is not among those found, the first device is selected.
        int selected = 0;
        if (IpexOpenClAvailable()) {
            const std::wstring dev = m_profile.GetProfileString(L"Settings", L"OpenclDev", L"");
            selected = 1;
            for (std::size_t k = 0; k < m_openclSelectors.size(); ++k)
                if (wxString(m_openclSelectors[k]).ToStdWstring() == dev) selected = static_cast<int>(k) + 1;
        }
        t.InsertRadioButton(T("ids_no"), h.opencl, selected == 0);
        for (std::size_t k = 0; k < deviceNames.size(); ++k)
            t.InsertRadioButton(T("ids_yes") + L" (" + deviceNames[k] + L")", h.opencl,
                                static_cast<int>(k) + 1 == selected);
    } else {
        // Without a device the group still shows its two buttons, but disabled, and UpdateData
        // leaves the stored OpenCL settings as they are.
        t.InsertRadioButton(T("ids_no"), h.opencl, true);
        t.InsertRadioButton(T("ids_yes"), h.opencl, false);
        t.SetChildrenEnabled(h.opencl, false);
    }

    h.privacy = group(T("ids_miscprivacy"), 322);
    h.recent = value(T("ids_miscrecent"), h.privacy, &CTreeOptionsNumEdit::ClassInfo,
                     &CTreeOptionsSpinCtrlRecentFiles::ClassInfo);
    h.clear = check(T("ids_miscclear"), h.privacy, m_clear);
    h.restore = check(T("ids_miscrestore"), h.privacy, m_restore);

    // Expanded once their children are in place. Groups the current mode did not create are null
    // and are skipped.
    for (HTREEITEM g : {h.whiteBalance, lyr,      h.autoExposure, h.policy,     h.sidePanes,   h.tempUnit, h.stitch,
                        h.stitchScroll, h.edf,    h.edfMethod,    h.edfSize,    h.exportGroup, h.external, h.print,
                        h.printStyle,   h.cursor, h.cross,        h.cursorType, h.sidebar,     h.style,    h.language,
                        h.opencl,       h.privacy})
        if (g) t.Expand(g);
    if (m_view && m_view->GetFirstVisibleItem().IsOk()) m_view->ScrollTo(m_view->GetFirstVisibleItem());
    // Set at the end; UpdateData checks it so that the tree is built once.
    m_built = true;
}

// Both limits are allowed. A value outside them brings up a message with the limits and is not
// altered.
bool CMiscPage::IntRange(int value, int low, int high)
{
    if (value >= low && value <= high) return true;
    ui::MessageBox(this, wxString::Format(wxString(lingrel_string("ids_intminmax")), low, high), wxEmptyString,
                   MB_ICONWARNING);
    return false;
}

// Loads the items when saving is false and stores them when it is true. The steps run in order,
// and a number out of range ends the call with false; the steps before it have been carried out by
// then. Loading stops after the edit items, because BuildTree has already set the other states.
bool CMiscPage::UpdateData(bool saving)
{
    if (!m_built) BuildTree();
    const TreeExchange dx{this, saving};
    CTreeOptionsCtrl& t = m_tree;
    Items& h = m_items;
    // Starts from false, the result if the tree gives no state; radioIndex below starts from 0 in
    // the same way.
    auto checked = [&](HTREEITEM item) {
        bool on = false;
        t.GetCheck(item, on);
        return on;
    };
    auto radioIndex = [&](HTREEITEM parent) {
        int index = 0;
        HTREEITEM item = nullptr;
        t.GetRadioIndex(parent, index, item);
        return index;
    };

    // 1. LYR and CSV
    if (h.lyrRemind) {
        // This item exists only in microscope mode, together with the BMP and CSV boxes, so one
        // test covers all three.
        DDX_TreeCheck(dx, h.lyrRemind, m_lyrRemind);
        if (saving) {
            m_profile.WriteProfileInt(L"Auto", L"BMP", checked(h.bmp) ? 1 : 0);
            // Called once the new BMP entry is in the profile.
            TheMiscPageHost->FixAutoSaveExtension();
            m_profile.WriteProfileInt(L"Settings", L"CSVUTF8", checked(h.csv) ? 1 : 0);
        }
    }
    // 2. splash and screen saver
    if (h.splash) DDX_TreeCheck(dx, h.splash, m_splash);
    DDX_TreeCheck(dx, h.screenSaver, m_screenSaver);
    // 3. style and language
    int style = m_app.UIStyle;
    // The style stays in a local until the end, where it is compared with m_app.UIStyle to see
    // whether it must be applied.
    DDX_TreeRadio(dx, h.style, style);
    const int languageIndex = saving ? radioIndex(h.language) : 0;
    // 4. recent files: checked only when saving, so a stored count the page does not offer
    // cannot keep the other values from loading.
    DDX_TreeEditInt(dx, h.recent, m_maxRecent);
    if (saving && !IntRange(m_maxRecent, 0, 8)) return false;
    // 5. privacy and side panes
    DDX_TreeCheck(dx, h.clear, m_clear);
    DDX_TreeCheck(dx, h.restore, m_restore);
    // Passes an int setting through a bool for the check box; it comes back as 0 or 1, so a stored
    // 5 becomes 1. These flags reach the profile in OnApply.
    auto flag = [&](HTREEITEM item, int& value) {
        bool on = value != 0;
        DDX_TreeCheck(dx, item, on);
        value = on ? 1 : 0;
    };
    flag(h.sideBrowse, m_app.DblclickFolders);
    if (h.sideMeasure) flag(h.sideMeasure, m_app.AutoMeasurePane);
    flag(h.sideFolders, m_app.AutoFoldersPane);
    flag(h.sideCamera, m_app.StartupCameraPane);
    // 6. external program
    if (h.exe) DDX_TreeEditText(dx, h.exe, m_app.External);
    // 7. print header and footer
    auto printText = [&](HTREEITEM item, std::wstring& text, const wchar_t* entry) {
        // Astronomy mode has no print items.
        if (!item) return;
        // The exchange works on a copy, so that the old text is still there to compare and only a
        // changed one is written.
        std::wstring copy = text;
        DDX_TreeEditText(dx, item, copy);
        if (saving && copy != text) {
            text = copy;
            m_profile.WriteProfileString(L"PrintPage", entry, text.c_str());
        }
    };
    printText(h.printHeader, m_app.PrintHeader, L"Header");
    printText(h.printFooter, m_app.PrintFooter, L"Footer");
    // 8. print style and flags
    if (h.printStyle && saving) {
        // Needed for saving only: BuildTree has set this group and the two boxes below.
        const int printStyle = radioIndex(h.printStyle);
        if (printStyle != m_app.PrnStyle) {
            m_app.PrnStyle = printStyle;
            m_profile.WriteProfileInt(L"PrintPage", L"PrnStyle", printStyle);
        }
        for (auto [item, value, entry] : {std::tuple{h.printItems, &m_app.PrnItem, L"PrnItem"},
                                          std::tuple{h.printTable, &m_app.PrnTable, L"PrnTable"}}) {
            const bool on = checked(item);
            // Compared as yes or no, so a stored value other than 0 or 1 is not rewritten while
            // the box keeps its meaning.
            if (on != (*value != 0)) {
                *value = on ? 1 : 0;
                m_profile.WriteProfileInt(L"PrintPage", entry, *value);
            }
        }
    }
    // A ranged value: taken and written only when it changed and lies in its range.
    enum class Ranged { Failed, Same, Changed };
    auto ranged = [&](HTREEITEM item, int& current, int low, int high, const wchar_t* section, const wchar_t* entry) {
        int value = current;
        DDX_TreeEditInt(dx, item, value);
        // An unchanged value is not checked, so a stored one outside the range does not stop the
        // user from saving other options: 9000 for the time passes while it is left alone, but
        // 9001 is refused.
        if (!saving || value == current) return Ranged::Same;
        if (!IntRange(value, low, high)) return Ranged::Failed;
        current = value;
        m_profile.WriteProfileInt(section, entry, value);
        return Ranged::Changed;
    };
    // 9. print font size
    if (h.printFont && ranged(h.printFont, m_app.PrintFontSize, 6, 72, L"PrintPage", L"FontSize") == Ranged::Failed)
        return false;
    // 10. auto-exposure limits
    const Ranged time = ranged(h.aeTime, m_app.AeMaxExpTime, 10, 5000, L"Settings", L"AeMaxExpTime");
    if (time == Ranged::Failed) return false;
    // A separate int, because the lambda needs a reference to one.
    int gain = m_app.AeMaxGain; // held in 16 bits
    const Ranged gainResult = ranged(h.aeGain, gain, 100, 5000, L"Settings", L"AeMaxGain");
    if (gainResult == Ranged::Failed) return false;
    // A changed gain is at most 5000 and an unchanged one came from this field, so the narrowing
    // loses nothing.
    m_app.AeMaxGain = static_cast<std::uint16_t>(gain);
    const bool limitsChanged = time == Ranged::Changed || gainResult == Ranged::Changed;
    if (!saving) return true;

    // 11. the rest is saved only.
    bool rebuild = false;
    // Each box is compared with its stored state before that is overwritten; a single difference
    // is enough to ask for a rebuild.
    for (HTREEITEM item : m_sidebar) {
        const std::wstring key = SidebarKey(t.GetItemData(item)->userValue);
        const bool stored = m_profile.GetProfileInt(L"CameraSidebar", key.c_str(), 1) != 0;
        const bool on = checked(item);
        m_profile.WriteProfileInt(L"CameraSidebar", key.c_str(), on ? 1 : 0);
        rebuild = rebuild || stored != on;
    }
    wxWindow* main = reinterpret_cast<wxWindow*>(TheAppHost->MainWindow());
    // One message after the loop serves all changed groups, and none is posted when nothing
    // changed or there is no main window.
    if (rebuild && main) ui::Post(main, RebuildCameraPane{});

    m_profile.WriteProfileInt(L"Stitch", L"AutoCrop", checked(h.stitchCrop) ? 1 : 0);
    m_profile.WriteProfileInt(L"Stitch", L"DisableAutoExpo", checked(h.stitchExpo) ? 1 : 0);
    m_profile.WriteProfileInt(L"Stitch", L"Res", checked(h.stitchRes) ? 1 : 0);
    // Button 0 means true, matching the order in BuildTree.
    m_app.StitchScrollMode = radioIndex(h.stitchScroll) == 0;
    m_profile.WriteProfileInt(L"Stitch", L"ScrollMode", m_app.StitchScrollMode ? 1 : 0);
    // The group stands for the microscope items; the export box inside this block is created
    // together with it.
    if (h.edf) {
        m_profile.WriteProfileInt(L"EDF", L"DisableAutoExpo", checked(h.edfExpo) ? 1 : 0);
        m_profile.WriteProfileInt(L"EDF", L"Res", checked(h.edfRes) ? 1 : 0);
        m_profile.WriteProfileInt(L"EDF", L"Method", radioIndex(h.edfMethod));
        m_profile.WriteProfileInt(L"EDF", L"Size", radioIndex(h.edfSize));
        m_profile.WriteProfileInt(L"ExportOptions", L"ShowDlg", checked(h.exportDlg) ? 1 : 0);
    }
    if (h.cross) {
        // Takes back the shift made in BuildTree: button 0 becomes -1 and button 6 becomes 5.
        m_app.MouseHv = std::min(radioIndex(h.cross) - 1, 5);
        m_profile.WriteProfileInt(L"imgMouse", L"hv", m_app.MouseHv);
        if (main) {
            // Walks the windows below the main one with a stack instead of recursion: each child
            // gets the message and is then put on the stack for its own children. The main window
            // itself gets none. The new value is in the profile before the first message goes out.
            std::vector<wxWindow*> stack{main};
            while (!stack.empty()) {
                wxWindow* w = stack.back();
                stack.pop_back();
                for (wxWindow* child : w->GetChildren()) {
                    ui::Send(child, SettingsChanged{});
                    stack.push_back(child);
                }
            }
        }
    }
    if (h.cursorType) {
        const std::int32_t mode = radioIndex(h.cursorType);
        SetMeasureCursor(&mode);
    }
    if (m_openclOffered) {
        // Button 3 is the third device, selector 2. Choosing "no" leaves OpenclDev alone, so the
        // last device stays stored.
        const int k = radioIndex(h.opencl);
        m_profile.WriteProfileInt(L"Settings", L"Opencl", k > 0 ? 1 : 0);
        if (k > 0 && k <= static_cast<int>(m_openclSelectors.size()))
            m_profile.WriteProfileString(L"Settings", L"OpenclDev",
                                         wxString(m_openclSelectors[k - 1]).ToStdWstring().c_str());
    }
    const bool celsius = radioIndex(h.tempUnit) == 0;
    // Compared before m_app is overwritten; the same holds for the policy and the style below. The
    // results decide which calls are made at the end.
    const bool unitChanged = celsius != m_app.Centigrade;
    if (unitChanged) {
        m_app.Centigrade = celsius;
        m_profile.WriteProfileInt(L"Settings", L"Centigrade", celsius ? 1 : 0);
    }
    if (h.whiteBalance) m_profile.WriteProfileInt(L"Settings", L"RGBGain", radioIndex(h.whiteBalance) == 1 ? 1 : 0);
    const int policy = std::clamp(radioIndex(h.policy), 0, 3);
    const bool policyChanged = policy != m_app.AutoExpoPolicy;
    m_app.AutoExpoPolicy = policy;
    m_profile.WriteProfileInt(L"Settings", L"AutoExpoPolicy", policy);
    const bool styleChanged = style != m_app.UIStyle;
    m_app.UIStyle = style;
    // Button 0, or an index beyond the list, means "auto"; otherwise button n is id n - 1. OnApply
    // writes the result to the profile.
    m_language = languageIndex <= 0 || languageIndex > static_cast<int>(m_languageIds.size())
                     ? std::wstring(L"auto")
                     : m_languageIds[languageIndex - 1];

    // The application takes the values before anyone is told about them.
    TheMiscPageHost->StoreValues(m_app);
    if (unitChanged) TheMiscPageHost->TemperatureUnitChanged();
    if (styleChanged) TheMiscPageHost->ApplyUiStyle(style);
    // The two flags tell the host which part is new, the limits or the policy; without a change in
    // either, no call is made.
    if (limitsChanged || policyChanged)
        TheMiscPageHost->CameraAutoExposure(limitsChanged, m_app.AeMaxExpTime, m_app.AeMaxGain, policyChanged, policy);
    return true;
}

// Text still in an open editor is not yet in the tree, so it is committed before the values are
// read. The result tells whether they were accepted.
bool CMiscPage::OnKillActive()
{
    m_tree.CommitAndCloseEditor();
    return UpdateData(true);
}

// Saves as OnKillActive does, then writes the settings UpdateData leaves in members and in m_app.
bool CMiscPage::OnApply()
{
    m_tree.CommitAndCloseEditor();
    // A refused value ends here: the entries below are not written and the page stays modified.
    if (!UpdateData(true)) return false;
    win::Profile& p = m_profile;
    p.WriteProfileInt(L"Settings", L"DblclickFolders", m_app.DblclickFolders);
    // Astronomy mode does not show this option, so its stored value is left as it was.
    if (!m_astronomy) p.WriteProfileInt(L"Settings", L"AutoMeasurePane", m_app.AutoMeasurePane);
    p.WriteProfileInt(L"Settings", L"AutoFoldersPane", m_app.AutoFoldersPane);
    p.WriteProfileInt(L"Settings", L"StartupCameraPane", m_app.StartupCameraPane);
    p.WriteProfileString(L"Settings", L"LanguageName", m_language.c_str());
    if (!m_astronomy) p.WriteProfileInt(L"Settings", L"RemindSaveNotSft", m_lyrRemind ? 1 : 0);
    if (m_splashOffered) p.WriteProfileInt(L"Settings", L"SplashWnd", m_splash ? 1 : 0);
    p.WriteProfileInt(L"Settings", L"ScreenSaver", m_screenSaver ? 1 : 0);
    p.WriteProfileInt(L"Settings", L"MaxRecentFiles", m_maxRecent);
    // UpdateData has already stored m_app, but with the old count. It is therefore stored again
    // after the count is updated and the recent list resized.
    if (m_maxRecent != m_app.RecentFileCount) {
        m_app.RecentFileCount = m_maxRecent;
        TheMiscPageHost->ResizeRecentFiles(m_maxRecent);
        TheMiscPageHost->StoreValues(m_app);
    }
    p.WriteProfileInt(L"Settings", L"ClearRecentFiles", m_clear ? 1 : 0);
    p.WriteProfileInt(L"Settings", L"SaveCurrentDirectory", m_restore ? 1 : 0);
    // Reads back the entry written just above: with the option off, the directory kept from
    // earlier is emptied too.
    if (p.GetProfileInt(L"Settings", L"SaveCurrentDirectory", 1) == 0) p.WriteProfileString(L"titleext", L"dir", L"");
    p.WriteProfileString(L"Settings", L"External", m_app.External.c_str());
    TheMiscPageHost->EdfDisplayChanged();
    // Reached only after a successful save, so a refusal above leaves the page marked.
    m_modified = false;
    return true;
}
