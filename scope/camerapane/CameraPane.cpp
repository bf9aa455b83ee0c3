/*
 * Builds the camera side bar for one device-type number, keeps its groups in step with the
 * attached camera and tells the main frame which overlays to show. Group 0 is the device list,
 * group 1 the capture group, and feature groups follow from index 2. Create builds the variant
 * stored in the profile; Attach works out the new camera's variant, rebuilds if it differs, then
 * lets the shown groups read the device. Folding changes pass through OnGroupStateChanged, which
 * compares the pane with the flags in m_state and posts the differences. Group windows may not
 * exist until first needed, so many methods call m_groups.Make before touching controls.
 */
#include "camerapane/CameraPane.h"

#include <wx/menu.h>
#include <wx/radiobut.h>

#include <cstring>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "app/CaptureDeviceEntry.h"
#include "camerapane/CameraExposureNtvDlg.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/DeviceInterface.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "strovid/DeviceControls.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/PaneMenu.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "zarvix_flags.h"
#include "zarvix_interfaces.h"

namespace {
// Holds both the last variant and the fold state of each feature group; which features are shown
// at all is kept in a separate section, CameraSidebar.
constexpr const wchar_t* Section = L"CameraPane";

// An entry's position in the table below is its feature number, which the builders pass to Add and
// which also forms the profile keys. Inserting or reordering entries would give stored fold states
// and visibility settings to the wrong features; new ones belong at the end.
struct Feature {
    const char* caption;
    int icon;
};
// Caption and icon of each side-bar feature number.
constexpr Feature Features[] = {
    {"ids_capres", 453},      {"ids_expandgain", 439}, {"ids_bitdepth", 494},  {"ids_whitebalance", 438},
    {"ids_coloradjust", 435}, {"ids_power", 450},      {"ids_framerate", 451}, {"ids_colorgray", 403},
    {"ids_flip", 211},        {"ids_rotate", 102},     {"ids_sampling", 432},  {"ids_roi", 108},
    {"ids_digbin", 103},      {"ids_histogram", 436},  {"ids_dfc", 497},       {"ids_bl", 113},
    {"ids_livestack", 354},   {"ids_cool", 199},       {"ids_misc", 478},      {"ids_cppgt", 472},
    {"ids_bpsmb", 245},       {"ids_propfmt", 498},    {"ids_cvtgain", 114},   {"ids_blackbalance", 120},
    {"ids_pxf", 494},         {"ids_ffc", 121},        {"ids_sharpen", 281},   {"ids_af", 551},
};

wxString Text(const char* key) { return wxString(lingrel_string(key)); }
} // namespace

win::HostRef<CameraPaneHost> TheCameraPaneHost("CameraPaneHost");

// Reads the stored variant so that Create can lay out the pane of the last camera before any
// camera is attached. Astronomy mode turns the RGB gain choice on whatever the caller passes.
CCameraPane::CCameraPane(win::Profile& profile, bool astronomy, const wchar_t* installationType, bool rgbGain)
    : m_profile(profile), m_astronomy(astronomy), m_rgbGain(astronomy || rgbGain), m_groups(m_state, profile)
{
    // The stored variant, with the installation's as its default.
    int type = static_cast<int>(m_profile.GetProfileInt(Section, L"DeviceType", DeviceTypeOfName(installationType)));
    // Astronomy mode accepts type 8 and nothing else; otherwise 0 to 10 are valid. A stored 5
    // stays 5 in microscope mode but becomes 8 in astronomy mode, and a stored 12 becomes 8 in
    // both.
    if (m_astronomy ? type != 8 : (type < 0 || type > 10)) type = 8;
    m_state.DeviceType = m_state.PrevDeviceType = type;
    // Read as unsigned, so one upper bound is enough: 7 becomes 2, and a negative entry wraps to a
    // large number and becomes 2 as well.
    const UINT format = m_profile.GetProfileInt(Section, L"FormatType", 1);
    m_state.FormatType = m_state.PrevFormatType = static_cast<std::uint8_t>(format > 2 ? 2 : format);
    // Reduces any stored non-zero number to 1. A missing key keeps the default that the state
    // structure already holds.
    auto flag = [&](const wchar_t* key, int current) {
        return m_profile.GetProfileInt(Section, key, current) != 0 ? 1 : 0;
    };
    m_state.ColorMode = m_state.PrevColorMode = flag(L"ColorMode", m_state.ColorMode);
    m_state.IsCool = m_state.PrevIsCool = flag(L"IsCool", m_state.IsCool);
    m_state.SupportCG = m_state.PrevSupportCG = flag(L"SupportCG", m_state.SupportCG);
    m_state.SupportBps = m_state.PrevSupportBps = flag(L"SupportBps", m_state.SupportBps);
    m_state.SupportAF = m_state.PrevSupportAF = flag(L"SupportAF", m_state.SupportAF);
    SetMargins(2, 2, 4);
    m_groups.SetPane(this);
}

CCameraPane::~CCameraPane() = default;

// The order matters: the device list must be group 0 and the capture group 1, because the loops
// over feature groups start at 2. The mode is set before anything is built, since Add asks
// m_groups whether a group belongs to it, and stored folds are applied once the groups exist.
bool CCameraPane::Create(wxWindow* parent, int id, wxWindow* mainFrame)
{
    if (!ui::TasksPane::Create(parent, id)) return false;
    // The groups' pictures: the camera list's and every feature's.
    SetIconPicture(407, ResourceIcon(407));
    for (const Feature& f : Features) SetIconPicture(f.icon, ResourceIcon(f.icon));
    m_mainFrame = mainFrame;
    SetCommandTarget(mainFrame);
    SetName(Text("ids_camera"));
    AddGroup(Text("ids_cameralist"), 407);
    BuildDeviceList(nullptr);
    m_groups.SetMode(*this, m_astronomy, m_rgbGain);
    // Has to come before RunBuilder: Add then finds windows that already have a parent and gives
    // them their measured height.
    if (m_everyGroupWithThePane) m_groups.MakeAll();
    RunBuilder(AddCapRes());
    RestoreGroupStates();
    RecalcLayout();
    return true;
}

void CCameraPane::ShowActiveRoiSize()
{
    if (m_groups.Make(m_groups.RoiGroup()) && m_groups.RoiGroup()->Initialised()) m_groups.RoiGroup()->ShowActiveRoiSize();
}

// An index that names no feature group counts as folded. The -1 of a group that was not added thus
// reads as collapsed, and its overlay stays off without a separate test.
bool CCameraPane::Collapsed(int index) const
{
    return index <= 0 || index >= GetGroupCount() || IsGroupCollapsed(index);
}

CCameraBaseDlg* CCameraPane::CaptureGroup() const
{
    return m_state.DeviceType == 8 ? static_cast<CCameraBaseDlg*>(m_groups.TriggerGroup()) : m_groups.PreviewGroup();
}

// The user data 0 is this group's feature number. For type 8 the trigger group also carries the
// exposure controls, so ExposureIndex points at this group and its folding governs the
// auto-exposure overlay.
int CCameraPane::AddCapRes()
{
    const int capres = AddGroup(Text("ids_capres"), 453);
    // The capture group stands open at the top and answers for the capture format: made now.
    CCameraBaseDlg* group = CaptureGroup();
    m_groups.Make(group);
    AddWindow(capres, group, m_groups.HeightOf(group), false, 0);
    if (m_state.DeviceType == 8) m_state.ExposureIndex = capres;
    return capres;
}

// Adds one feature group at the end of the pane, so the order of calls in a builder is the order
// on screen. Nothing happens when the feature is hidden or the group is not of the current mode;
// `index` is then left untouched, which is why RebuildGroups resets the indices first. The feature
// number indexes the table unchecked and must be 1 to 27.
void CCameraPane::Add(int feature, CCameraBaseDlg* group, int* index)
{
    // Feature 1, exposure and gain, is exempt from the visibility setting and cannot be hidden by
    // it.
    if (feature != 1 && !IsSidebarFeatureShown(static_cast<unsigned>(feature))) return;
    if (!group || !m_groups.ForMode(group)) return;
    const Feature& f = Features[feature];
    // Added collapsed: the stored or rebuilt state opens it (and a group's window is made when
    // its group first opens; the pane asks m_groups then).
    const int g = AddGroup(Text(f.caption), f.icon, !m_everyGroupWithThePane);
    // A window that exists can be measured now. One that does not is handed over together with
    // m_groups, so that the pane can have it made later.
    if (group->GetParent())
        AddWindow(g, group, m_groups.HeightOf(group), false, feature);
    else
        AddWindow(g, group, m_groups, feature);
    if (index) *index = g;
}

// Picks the builder for the device type; paired types share one and differ inside it, as 2 and 6
// do in the white balance group. Freeze and Thaw keep the pane from repainting after each added
// group, so a new case must end in break, not return, or the pane stays frozen.
void CCameraPane::RunBuilder(int capres)
{
    Freeze();
    switch (m_state.DeviceType) {
    case 0:
        BuildGroupsNative(capres, false);
        break;
    case 1:
    case 9:
        BuildGroupsUvc(capres);
        break;
    case 2:
    case 6:
        BuildGroupsNetwork(capres);
        break;
    case 3:
    case 7:
        BuildGroupsNetworkCheck(capres);
        break;
    case 4:
        BuildGroupsNetworkUvc(capres);
        break;
    case 5:
        BuildGroupsFbs(capres);
        break;
    case 8:
        BuildGroupsNative(capres, true);
        break;
    case 10:
        BuildGroupsNxp(capres);
        break;
    default:
        break;
    }
    Thaw();
}

// Serves types 0 and 8. The groups whose index is recorded are those whose place is needed later,
// for instance to follow their folding.
void CCameraPane::BuildGroupsNative(int, bool trigger)
{
    CameraPaneState& s = m_state;
    // With `trigger` set, exposure already sits in the capture group, so a second exposure group
    // is left out.
    if (!trigger) Add(1, m_groups.ExposureNtv(), &s.ExposureIndex);
    if (s.SupportAF) Add(27, m_groups.AfGroup(), &s.FocusIndex);
    // FormatType 1 gives the bit depth group, 2 the pixel format group and 0 neither. It is a
    // lambda because astronomy mode places the group before white balance and microscope mode
    // after colour adjustment.
    auto formatGroup = [&] {
        if (s.FormatType == 1)
            Add(2, m_groups.BitDepthGroup());
        else if (s.FormatType == 2)
            Add(24, m_groups.PixelFormatGroup());
    };
    if (m_astronomy) formatGroup();
    // Both white balance groups share feature 3 and WbIndex. The RGB gain group wins if it belongs
    // to the mode, otherwise temperature and tint is used; a monochrome camera gets neither.
    if (s.ColorMode)
        Add(3,
            m_groups.ForMode(m_groups.WbRgbgainGroup()) ? static_cast<CCameraBaseDlg*>(m_groups.WbRgbgainGroup())
                                                   : m_groups.WbTemptintGroup(),
            &s.WbIndex);
    // One of the two black balance groups is added, so one of the two indices is set. Code that
    // reads them has to choose by ColorMode in the same way.
    if (s.ColorMode)
        Add(23, m_groups.AbbRgbGroup(), &s.AbbRgbIndex);
    else
        Add(23, m_groups.AbbMonoGroup(), &s.AbbMonoIndex);
    Add(4, m_groups.HsbNtvGroup());
    if (!m_astronomy) formatGroup();
    Add(5, m_groups.LsNtvGroup());
    Add(6, m_groups.SpeedGroup());
    if (s.ColorMode) Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(9, m_groups.RotateGroup());
    Add(10, m_groups.SampleGroup());
    Add(11, m_groups.RoiGroup(), &s.RoiIndex);
    Add(12, m_groups.BinningGroup());
    Add(13, m_groups.HistogramGroup(), &s.HistogramIndex);
    Add(14, m_groups.DfcGroup());
    Add(25, m_groups.FfcGroup());
    if (m_astronomy) {
        Add(15, m_groups.BlackLevelGroup());
        Add(16, m_groups.LiveStackGroup());
    }
    if (s.SupportCG) Add(22, m_groups.CGGroup());
    if (s.IsCool) Add(17, m_groups.CoolGroup(), &s.CoolIndex);
    Add(26, m_groups.UsmGroup());
    Add(18, m_astronomy ? static_cast<CCameraBaseDlg*>(m_groups.MiscAstroGroup()) : m_groups.MiscMicroGroup());
    Add(19, m_groups.PgtGroup());
}

// Serves types 1 and 9, which differ in the white balance group: type 9 goes without it.
void CCameraPane::BuildGroupsUvc(int)
{
    Add(1, m_groups.ExposureUvcGroup());
    if (m_state.DeviceType == 1) Add(3, m_groups.WbUvcGroup());
    Add(4, m_groups.HsbUvcGroup());
    Add(5, m_groups.LsUvcGroup());
    Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_groups.MiscUvcNetGroup());
    Add(21, m_groups.FormatGroup());
}

// Matches the capture-device list, except that white balance is unconditional and the format
// group, feature 21, is absent.
void CCameraPane::BuildGroupsNetworkUvc(int)
{
    Add(1, m_groups.ExposureUvcGroup());
    Add(3, m_groups.WbUvcGroup());
    Add(4, m_groups.HsbUvcGroup());
    Add(5, m_groups.LsUvcGroup());
    Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_groups.MiscUvcNetGroup());
}

// WbIndex is recorded here because folding the white balance group switches overlay 1 for types 5
// and 10.
void CCameraPane::BuildGroupsNxp(int)
{
    Add(1, m_groups.ExposureFbsNxpGroup());
    Add(3, m_groups.WbFbsNxpGroup(), &m_state.WbIndex);
    Add(4, m_groups.HsbUvcGroup());
    Add(5, m_groups.LsUvcGroup());
    Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_groups.MiscUvcNetGroup());
}

void CCameraPane::BuildGroupsFbs(int)
{
    Add(1, m_groups.ExposureFbsNxpGroup());
    Add(3, m_groups.WbFbsNxpGroup(), &m_state.WbIndex);
    Add(4, m_groups.HsbFbsGroup());
    Add(5, m_groups.LsUvcGroup());
    Add(7, m_groups.ModeFbsGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_groups.MiscFbsGroup());
}

// Types 2 and 6 differ in feature 3: type 2 gets the one-push group, type 6 the one-push group
// with gains. NetworkEventReceiver sends white balance events by the same distinction, taken from
// the capability flags, so the two must agree.
void CCameraPane::BuildGroupsNetwork(int)
{
    Add(1, m_groups.ExposureNtv());
    if (m_state.SupportAF) Add(27, m_groups.AfGroup(), &m_state.FocusIndex);
    Add(3, m_state.DeviceType == 2 ? static_cast<CCameraBaseDlg*>(m_groups.NetOnePushGroup())
                                   : m_groups.NetOnePushGainGroup());
    Add(4, m_groups.HsbNtvGroup());
    Add(5, m_groups.LsUvcGroup());
    if (m_state.SupportBps) Add(20, m_groups.BpsGroup());
    Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_groups.MiscUvcNetGroup());
}

// Type 3 gets the check-box white balance group and type 7 its variant with gains. Unlike types 2
// and 6, these show the native cameras' miscellaneous group.
void CCameraPane::BuildGroupsNetworkCheck(int)
{
    Add(1, m_groups.ExposureNtv());
    if (m_state.SupportAF) Add(27, m_groups.AfGroup(), &m_state.FocusIndex);
    Add(3, m_state.DeviceType == 3 ? static_cast<CCameraBaseDlg*>(m_groups.NetCheckGroup())
                                   : m_groups.NetCheckGainGroup());
    Add(4, m_groups.HsbNtvGroup());
    Add(5, m_groups.LsUvcGroup());
    if (m_state.SupportBps) Add(20, m_groups.BpsGroup());
    Add(7, m_groups.ModeGroup());
    Add(8, m_groups.FlipGroup());
    Add(14, m_groups.DfcGroup());
    Add(18, m_astronomy ? static_cast<CCameraBaseDlg*>(m_groups.MiscAstroGroup()) : m_groups.MiscMicroGroup());
}

// Replaces everything but the device list and leaves the new feature groups folded, without
// reading the stored fold states. Groups are removed from the end so that the remaining indices
// stay valid and group 0 is kept.
void CCameraPane::RebuildGroups()
{
    while (GetGroupCount() > 1) RemoveGroup(GetGroupCount() - 1);
    CameraPaneState& s = m_state;
    // Add writes an index only for a group it really adds, so a stale number from the previous
    // variant would otherwise point at an unrelated group.
    s.CoolIndex = s.FocusIndex = s.AbbRgbIndex = s.AbbMonoIndex = s.ExposureIndex = s.WbIndex = s.RoiIndex =
        s.HistogramIndex = -1;
    RunBuilder(AddCapRes());
    // Starts at 2 to leave the capture group open.
    for (int g = 2; g < GetGroupCount(); ++g) CollapseGroup(g, true);
    // Brings the flags into line with what was just built, so that the next OnGroupStateChanged
    // does not take the rebuild for a click. For type 8 exposure lies in the open capture group,
    // hence 0.
    s.WbCollapsed = s.HistogramCollapsed = s.RoiCollapsed = s.AbbRgbCollapsed = s.AbbMonoCollapsed = 1;
    s.ExposureCollapsed = s.DeviceType == 8 ? 0 : 1;
    RecalcLayout();
    // A folded group is laid out for the width the rebuilt pane gives its groups, as it will
    // stand when it opens (its controls are read and measured folded too).
    for (int g = 2; g < GetGroupCount(); ++g)
        if (auto* group = dynamic_cast<CCameraBaseDlg*>(GetGroupWindow(g));
            group && group->GetParent() && IsGroupCollapsed(g) && group->GetSize().x != TaskWidth())
            group->SetSize(TaskWidth(), m_groups.HeightOf(group));
    InvalidateGroups();
}

// Folds or opens the feature groups from the profile, under keys made from the feature number,
// such as Collapse13 for the histogram. A feature with no stored state starts folded.
void CCameraPane::RestoreGroupStates()
{
    for (int g = 2; g < GetGroupCount(); ++g) {
        if (!GetGroupWindow(g)) continue;
        const std::wstring key = L"Collapse" + std::to_wstring(static_cast<unsigned>(GetGroupUserData(g)));
        CollapseGroup(g, m_profile.GetProfileInt(Section, key.c_str(), 1) != 0);
    }
    CameraPaneState& s = m_state;
    // Records the folds just applied, for the variants that OnGroupStateChanged watches, so that
    // its first comparison starts from the real state.
    if (s.DeviceType == 0 || s.DeviceType == 8) {
        s.WbCollapsed = Collapsed(s.WbIndex);
        s.ExposureCollapsed = Collapsed(s.ExposureIndex);
        s.HistogramCollapsed = Collapsed(s.HistogramIndex);
        s.RoiCollapsed = Collapsed(s.RoiIndex);
        if (s.ColorMode)
            s.AbbRgbCollapsed = Collapsed(s.AbbRgbIndex);
        else
            s.AbbMonoCollapsed = Collapsed(s.AbbMonoIndex);
    } else if (s.DeviceType == 5 || s.DeviceType == 10) {
        s.WbCollapsed = Collapsed(s.WbIndex);
    }
}

// Keys on the feature number, not the group index, so a fold state survives a change of variant
// that moves the group. Features not shown at the moment keep what was stored earlier.
bool CCameraPane::SaveState()
{
    for (int g = 2; g < GetGroupCount(); ++g) {
        if (!GetGroupWindow(g)) continue;
        const std::wstring key = L"Collapse" + std::to_wstring(static_cast<unsigned>(GetGroupUserData(g)));
        m_profile.WriteProfileInt(Section, key.c_str(), IsGroupCollapsed(g) ? 1 : 0);
    }
    return true;
}

// A feature without an entry is shown; only a stored 0 hides it.
bool CCameraPane::IsSidebarFeatureShown(unsigned feature) const
{
    return m_profile.GetProfileInt(L"CameraSidebar", std::to_wstring(feature).c_str(), 1) != 0;
}

// Starts at 1, so the capture group is included. Each group is made before it is returned, so
// callers can use its controls at once.
std::vector<CCameraBaseDlg*> CCameraPane::ShownGroups() const
{
    std::vector<CCameraBaseDlg*> groups;
    for (int g = 1; g < GetGroupCount(); ++g)
        if (auto* group = dynamic_cast<CCameraBaseDlg*>(GetGroupWindow(g))) {
            m_groups.Make(group);
            groups.push_back(group);
        }
    return groups;
}

// Can stay const although it creates windows because m_groups is mutable.
const CCameraGroupSet& CCameraPane::Groups() const
{
    m_groups.MakeAll();
    return m_groups;
}

// Starts at 2, so the capture group's feature number 0 is not in the list.
std::vector<int> CCameraPane::ShownFeatures() const
{
    std::vector<int> features;
    for (int g = 2; g < GetGroupCount(); ++g)
        if (GetGroupWindow(g)) features.push_back(static_cast<int>(GetGroupUserData(g)));
    return features;
}

// Asks the device for the range of property 7 and looks at its capability flags; either of the two
// low bits is enough. The answer helps Attach choose the capture device's type.
bool CCameraPane::WhiteBalanceSettable(StrovidSession* session) const
{
    LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    const DeviceProcAmp amp(session);
    if (!amp) return false;
    // A failed call may have left anything in the flags, so they are cleared and the property
    // counts as not settable.
    if (amp->GetRange(7, &min, &max, &step, &def, &flags) < 0) flags = 0;
    return (flags & 3) != 0;
}

// Takes over a session in a fixed order: save the old variant, derive the new one, rebuild if
// needed, then let the groups read the device, and finally post the overlays. A non-null
// modelRecord must point to at least sizeof(ModelRecord) bytes, since that many are copied; null
// gives an empty record.
void CCameraPane::Attach(StrovidSession* session, void* camera, int kind, int attachFlags, const void* modelRecord)
{
    // A group is made as with no camera (its defaults shown, none written to a device): every
    // group of the mode is made before the first camera attaches, as the pane once made them
    // all at its creation.
    m_groups.MakeAll();
    CameraPaneState& s = m_state;
    s.NetInfo = NetCameraInfo{};
    if (modelRecord)
        std::memcpy(&s.Model, modelRecord, sizeof(ModelRecord));
    else
        s.Model = ModelRecord{};
    // The old values have to be saved before the branches below overwrite them; the rebuild
    // decision rests on the comparison.
    s.PrevDeviceType = s.DeviceType;
    s.PrevColorMode = s.ColorMode;
    s.PrevFormatType = s.FormatType;
    s.PrevIsCool = s.IsCool;
    s.PrevSupportBps = s.SupportBps;
    s.PrevSupportAF = s.SupportAF;
    s.PrevSupportCG = s.SupportCG;
    s.Session = session;
    s.Camera = camera;
    // State bits belong to one camera, so none carry over to the next.
    s.CameraState = 0;
    s.SessionKind = kind;
    s.AttachFlags = static_cast<std::uint32_t>(attachFlags);
    const ModelFlags flags = s.Model.flags;
    // FormatType is set in this branch alone. Network and capture devices keep the previous value,
    // so the format by itself does not make them rebuild the pane.
    if (kind == SessionKindCamera && camera) {
        s.FormatType = NativeFormatType(flags);
        static_cast<IZarvix*>(camera)->put_VignetEnable(0);
        s.ColorMode = (flags & FLAG_MONO) ? 0 : 1;
        // Either a fan or a thermoelectric cooler is enough for the cooling group.
        s.IsCool = (flags & (FLAG_FAN | FLAG_TEC)) ? 1 : 0;
        s.SupportBps = 0;
        s.SupportAF = (flags & FLAG_AF) ? 1 : 0;
        s.SupportCG = (flags & FLAG_CG) ? 1 : 0;
    } else if (kind == SessionKindNetwork) {
        if (camera && m_net.getInst) s.NetInfo = m_net.getInst(static_cast<HQUENNET>(camera));
        s.ColorMode = 1;
        s.SupportCG = s.IsCool = 0;
        // The field is a negative: 0 means the camera does handle parameter 15, the one
        // NetworkEventReceiver passes to the BpsGroup.
        s.SupportBps = s.NetInfo.params[15].notHandled == 0 ? 1 : 0; // the word at byte 888
        s.SupportAF = (s.NetInfo.flags & QUENNET_CAP_FOCUS) ? 1 : 0;
    } else if (kind != SessionKindNone) {
        s.ColorMode = 1;
        s.IsCool = s.SupportBps = s.SupportAF = s.SupportCG = 0;
    }
    // Detaching, SessionKindNone, skips this block, so the pane keeps the last camera's layout.
    if (kind == SessionKindCamera || kind == SessionKindNetwork || kind == SessionKindDevice) {
        // The white balance query goes to the device only when neither low bit of the attach flags
        // is set.
        if (kind == SessionKindDevice)
            s.DeviceType = CaptureDeviceType(s.AttachFlags, !(s.AttachFlags & 3) && WhiteBalanceSettable(session));
        else if (kind == SessionKindNetwork)
            s.DeviceType = NetworkDeviceType(s.NetInfo.flags);
        else
            s.DeviceType = NativeDeviceType(flags);
        auto differs = [](int a, int b) { return (a != 0) != (b != 0); };
        // Compares the values that decide which groups are built. A second camera of the same kind
        // therefore keeps the groups and their folds, while going from a monochrome to a colour
        // camera of type 0 changes ColorMode from 0 to 1 and rebuilds.
        if (s.DeviceType != s.PrevDeviceType || s.FormatType != s.PrevFormatType ||
            differs(s.ColorMode, s.PrevColorMode) || differs(s.IsCool, s.PrevIsCool) ||
            differs(s.SupportBps, s.PrevSupportBps) || differs(s.SupportAF, s.PrevSupportAF) ||
            differs(s.SupportCG, s.PrevSupportCG)) {
            // Stored at once, so that the next start builds this variant before a camera is
            // attached.
            m_profile.WriteProfileInt(Section, L"DeviceType", s.DeviceType);
            m_profile.WriteProfileInt(Section, L"FormatType", s.FormatType);
            m_profile.WriteProfileInt(Section, L"ColorMode", s.ColorMode);
            m_profile.WriteProfileInt(Section, L"IsCool", s.IsCool);
            m_profile.WriteProfileInt(Section, L"SupportBps", s.SupportBps);
            m_profile.WriteProfileInt(Section, L"SupportAF", s.SupportAF);
            m_profile.WriteProfileInt(Section, L"SupportCG", s.SupportCG);
            RebuildGroups();
            OnGroupStateChanged();
        }
    }
    // Collected after the possible rebuild, which may have replaced the groups. Two passes ensure
    // that each shown group has heard of the new device before any of them refreshes.
    const std::vector<CCameraBaseDlg*> shown = ShownGroups();
    for (CCameraBaseDlg* g : shown) g->OnDeviceAttached();
    for (CCameraBaseDlg* g : shown) g->RefreshFromDevice();
    if (kind == SessionKindCamera) {
        // Posted without comparing old and new, since the overlays must match the new camera even
        // when no fold changed. Overlay 1 is white balance, 2 the ROI, 3 black balance and 0 auto
        // exposure.
        PostViewOption(!s.WbCollapsed && s.ColorMode, 1);
        PostViewOption(!s.RoiCollapsed, 2);
        PostViewOption(s.ColorMode ? !s.AbbRgbCollapsed : !s.AbbMonoCollapsed, 3);
        PostAutoExposureOption();
    } else if (kind == SessionKindDevice && (s.AttachFlags & 3)) {
        PostViewOption(!s.WbCollapsed && FbsNxpRoiChecked(), 1);
    }
}

// Does nothing until Create has set the main frame.
void CCameraPane::PostViewOption(bool show, int overlay)
{
    if (m_mainFrame) ui::Post(m_mainFrame, PaneViewOption{show ? 1 : 0, overlay});
}

// The check box exists only once the group's window is made, so Make comes first; if that fails
// the answer is false.
bool CCameraPane::FbsNxpRoiChecked() const
{
    return m_groups.Make(m_groups.WbFbsNxpGroup()) && IsDlgButtonChecked(m_groups.WbFbsNxpGroup(), 1463) == BST_CHECKED;
}

// Overlay 0 needs both an open exposure group and automatic exposure switched on. For type 8 the
// trigger mode must also be 0. The leading :: reaches the global variable, which the member
// function of the same name would otherwise hide.
void CCameraPane::PostAutoExposureOption()
{
    bool checked;
    if (m_state.DeviceType == 8)
        checked = ::TriggerMode == 0 && IsDlgButtonChecked(m_groups.TriggerGroup(), 1129) == BST_CHECKED;
    else
        checked = m_groups.Make(m_groups.ExposureNtv()) && m_groups.ExposureNtv()->AutoExposureChecked();
    PostViewOption(!m_state.ExposureCollapsed && checked, 0);
}

// Applies the same condition as the end of Attach, for when the check box may have changed but the
// fold has not.
void CCameraPane::PostFbsNxpRoiOption()
{
    if (m_state.SessionKind != SessionKindDevice || !(m_state.AttachFlags & 3)) return;
    PostViewOption(!m_state.WbCollapsed && FbsNxpRoiChecked(), 1);
}

// Compares the pane's folds with the stored flags and acts on differences only, so it may be
// called after any click. Opening the ROI group, for example, makes Collapsed give 0 against a
// stored 1; the flag becomes 0 and overlay 2 is posted as shown. Types other than 0, 5, 8 and 10
// have no folds to follow here.
void CCameraPane::OnGroupStateChanged()
{
    CameraPaneState& s = m_state;
    if (s.DeviceType == 0 || s.DeviceType == 8) {
        const int wb = Collapsed(s.WbIndex), expo = Collapsed(s.ExposureIndex), hist = Collapsed(s.HistogramIndex);
        if (wb != s.WbCollapsed) {
            s.WbCollapsed = wb;
            PostViewOption(!wb && s.ColorMode, 1);
        }
        if (expo != s.ExposureCollapsed) {
            s.ExposureCollapsed = expo;
            PostAutoExposureOption();
        }
        if (hist != s.HistogramCollapsed) {
            s.HistogramCollapsed = hist;
            m_groups.HistogramGroup()->RearmHistogram();
        }
        const int roi = Collapsed(s.RoiIndex);
        if (roi != s.RoiCollapsed) {
            s.RoiCollapsed = roi;
            PostViewOption(!roi, 2);
        }
        // A reference, so that the new fold is written back to the flag of the black balance group
        // in use.
        int& stored = s.ColorMode ? s.AbbRgbCollapsed : s.AbbMonoCollapsed;
        const int abb = Collapsed(s.ColorMode ? s.AbbRgbIndex : s.AbbMonoIndex);
        if (abb != stored) {
            stored = abb;
            PostViewOption(!abb, 3);
        }
    } else if (s.DeviceType == 5 || s.DeviceType == 10) {
        const int wb = Collapsed(s.WbIndex);
        if (wb != s.WbCollapsed) {
            s.WbCollapsed = wb;
            PostViewOption(!wb && FbsNxpRoiChecked(), 1);
        }
    }
}

// Maps a network camera's parameter number to the group that displays it, using the capability
// flags reported at attach. The group returned may not have a window yet; OnNetworkCameraEvent has
// it made before use.
CCameraBaseDlg* CCameraPane::NetworkEventReceiver(int id) const
{
    const std::uint32_t caps = m_state.NetInfo.flags;
    const bool uvc = caps & QUENNET_CAP_UVC;
    switch (id) {
    case 1:
    case 2:
    case 3:
    case 11:
    case 17:
        return uvc ? static_cast<CCameraBaseDlg*>(m_groups.ExposureUvcGroup()) : m_groups.ExposureNtv();
    case 4:
    case 5:
        // A UVC network camera has a receiver for 4 but none for 5.
        if (uvc) return id == 4 ? m_groups.WbUvcGroup() : nullptr;
        // Cameras with RGB gains report white balance through 19 to 21 instead, handled further
        // down.
        if (caps & QUENNET_CAP_WB_RGB_GAINS) return nullptr;
        return (caps & QUENNET_CAP_WB_CHECKBOX) ? static_cast<CCameraBaseDlg*>(m_groups.NetCheckGroup())
                                                : m_groups.NetOnePushGroup();
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
        return uvc ? static_cast<CCameraBaseDlg*>(m_groups.HsbUvcGroup()) : m_groups.HsbNtvGroup();
    case 13:
        return m_groups.SampleGroup();
    case 14:
        return m_astronomy ? nullptr : m_groups.LsUvcGroup();
    case 15:
        return m_groups.BpsGroup();
    case 18:
        return m_astronomy ? nullptr : m_groups.MiscUvcNetGroup();
    case 19:
    case 20:
    case 21:
        if (!(caps & QUENNET_CAP_WB_RGB_GAINS)) return nullptr;
        return (caps & QUENNET_CAP_WB_CHECKBOX) ? static_cast<CCameraBaseDlg*>(m_groups.NetCheckGainGroup())
                                                : m_groups.NetOnePushGainGroup();
    case 25:
        return (caps & QUENNET_CAP_FOCUS) ? m_groups.AfGroup() : nullptr;
    default:
        return nullptr; // 24 (codec) has no group
    }
}

// The id is checked before it indexes the parameter record on the next line but one. Events that
// come in after the session has changed to another kind are dropped.
void CCameraPane::OnNetworkCameraEvent(int id, std::intptr_t value)
{
    // The id comes from the camera: only the record's 32 entries are looked at.
    if (id < 0 || id >= QUENNET_PARA_COUNT || m_state.SessionKind != SessionKindNetwork) return;
    // Parameters the camera declares as not handled are ignored even if an event for them comes
    // in.
    if (m_state.NetInfo.params[id].notHandled != 0) return;
    CCameraBaseDlg* receiver = NetworkEventReceiver(id);
    if (receiver && m_groups.Make(receiver)) receiver->OnNetworkParamChanged(id, static_cast<int>(value));
}

// Returns the focus status, and asks the camera for it only while the autofocus group is open in a
// network session. Every other case, a failed call included, gives 0, so callers cannot tell
// failure from a status of 0.
int CCameraPane::GetNetworkStreamParam() const
{
    const int focus = m_state.FocusIndex;
    if (focus <= 0 || focus >= GetGroupCount() || IsGroupCollapsed(focus) || m_state.SessionKind != SessionKindNetwork)
        return 0;
    int value = 0;
    if (!m_net.getPara || !m_state.Camera ||
        m_net.getPara(static_cast<HQUENNET>(m_state.Camera), QUENNET_PARA_FOCUS_STATUS, &value) < 0)
        return 0;
    return value;
}

// Serves two separate counts: native sessions pass the frame to the trigger group once its
// controls exist, and nxp devices advance the white balance group's frame count.
void CCameraPane::OnTriggerFrame(bool done)
{
    if (m_state.SessionKind == SessionKindCamera && m_groups.Make(m_groups.TriggerGroup()) &&
        m_groups.TriggerGroup()->Initialised())
        m_groups.TriggerGroup()->OnTriggerFrame(done);
    // The nxp white balance polls its ROI result over the first frames.
    if ((m_state.AttachFlags & AttachNxp) && m_groups.Make(m_groups.WbFbsNxpGroup()))
        m_groups.WbFbsNxpGroup()->CountFrame();
}

// The pane's counters (the trigger group's sequence count, the nxp white balance's frame count)
// advance in OnTriggerFrame, which every delivered frame reaches first; counting here too would
// count each frame twice.
void CCameraPane::CountDeliveredFrame() {}

int CCameraPane::TriggerState() const { return ::TriggerState; }

int CCameraPane::TriggerSequenceLength() const
{
    m_groups.Make(m_groups.TriggerGroup());
    return m_groups.TriggerGroup()->SequenceLength();
}

bool CCameraPane::TriggerSavesEveryFrame() const { return TheAppHost->SequenceSavesToDisk(); }

int CCameraPane::NextTriggerNumber()
{
    m_groups.Make(m_groups.TriggerGroup());
    return m_groups.TriggerGroup()->NextFileNumber();
}

int CCameraPane::TriggerMode() const { return ::TriggerMode; }

// Switching on adds the bits, switching off removes them: state 5 with bits 4 off leaves 1. The
// stored state is updated first, so a group that reads it while handling the change sees the new
// value.
void CCameraPane::OnCameraStateChanged(bool on, std::uint32_t bits)
{
    m_state.CameraState = on ? (m_state.CameraState | bits) : (m_state.CameraState & ~bits);
    for (CCameraBaseDlg* g : ShownGroups()) g->OnCameraStateChanged(on, bits);
}

// The capture group's choice for the standard variant, the trigger group's for the trigger
// variant, RGB24 for every other.
int CCameraPane::CaptureFormat() const
{
    if (m_state.DeviceType == 0) return m_groups.PreviewGroup()->Capture();
    if (m_state.DeviceType == 8) return m_groups.TriggerGroup()->CaptureFormat();
    return 0;
}

bool CCameraPane::NeedsStillResolution() const
{
    // The trigger variant's group answers for itself once it has its controls.
    return m_state.DeviceType == 0 && m_groups.Make(m_groups.PreviewGroup()) &&
           m_groups.PreviewGroup()->NeedsStillResolution();
}

// The pointer loses its type here, and the two groups may be of different classes, so the caller
// has to choose the cast by DeviceType. Other variants give null.
void* CCameraPane::PreferencesCameraObject()
{
    // The preferences edit the first group's choices: the preview group's, or the trigger
    // group's for the trigger variant.
    if (m_state.DeviceType == 0) return m_groups.PreviewGroup();
    return m_state.DeviceType == 8 ? m_groups.TriggerGroup() : nullptr;
}

// Limited to type 0, since type 8 has no separate native exposure group.
void CCameraPane::RefreshExposure()
{
    if (m_state.SessionKind != SessionKindCamera || !m_state.Camera) return;
    if (m_state.DeviceType == 0 && m_groups.Make(m_groups.ExposureNtv()))
        m_groups.ExposureNtv()->UpdateAutoExposureEnables();
}

void CCameraPane::InvalidateGroups()
{
    Refresh();
    m_groups.RefreshWindows();
}

// Refills group 0 from scratch. The array ends at the first entry whose deviceId is null; a null
// pointer shows the "no device" text instead. Each entry is preceded by an empty spacer line.
void CCameraPane::BuildDeviceList(const CaptureDeviceEntry* devices)
{
    // Before Create has added the device list there is nothing to fill.
    if (GetGroupCount() == 0) return;
    RemoveAllTasks(0);
    if (!devices) {
        AddTask(0, wxString(), -1, 0);
        AddTask(0, Text("ids_nodevice"), -1, 0);
    } else {
        for (int i = 0; devices[i].deviceId; ++i) {
            AddTask(0, wxString(), -1, 0);
            // The command carries the position in the array, so the third device sends DeviceFirst
            // + 2 and the receiver must use the same order.
            AddTask(0, wxString(devices[i].displayName ? devices[i].displayName : L""), 1, cmd::DeviceFirst + i);
        }
    }
    AddTask(0, wxString(), -1, 0);
    // Lines without a command, the spacers and the "no device" text, get the plain text colour in
    // both slots, so they do not look like links.
    for (int t = 0; t < GetTaskCount(0); ++t)
        if (!GetTaskCommand(0, t)) SetTaskTextColors(0, t, GetSkinTextColor(), GetSkinTextColor());
    RecalcLayout();
}

bool CCameraPane::AddPaneMenuItems(wxMenu* menu)
{
    LocalizePaneMenu(menu);
    menu->AppendSeparator();
    menu->Append(cmd::CameraPaneCollapseAll, Text("ids_collapseall"));
    menu->Append(cmd::CameraPaneExpandAll, Text("ids_expandall"));
    menu->AppendSeparator();
    menu->Append(cmd::CameraPaneSettings, Text("ids_settings") + "...");
    return true;
}

bool CCameraPane::OnPaneMenuCommand(int command)
{
    if (command == cmd::CameraPaneCollapseAll || command == cmd::CameraPaneExpandAll) {
        CollapseAll(command == cmd::CameraPaneCollapseAll);
        // The folds were changed without a click on a group, so the comparison has to be started
        // here.
        OnGroupStateChanged();
    } else if (command == cmd::CameraPaneSettings) {
        // The capture format of the preview group (native) or the trigger group (trigger).
        const int capture = m_state.DeviceType == 0 || m_state.DeviceType == 8 ? CaptureFormat() : 0;
        TheCameraPaneHost->OpenPreferences(m_mainFrame, capture, m_astronomy ? 8 : 7);
    }
    return true;
}

// Updates flags and overlays first, then repaints the pane and the group windows.
void CCameraPane::OnAfterClick()
{
    OnGroupStateChanged();
    InvalidateGroups();
}

void CCameraPane::OnScrolled() { InvalidateGroups(); }

void CCameraPane::UpdateTemperatureUnit()
{
    if (m_groups.Make(m_groups.CoolGroup()) && m_groups.CoolGroup()->Initialised())
        m_groups.CoolGroup()->UpdateTemperatureUnit();
}

// Event 10 refreshes the DfcGroup and 9 the FfcGroup; other events leave the group null and are
// ignored. A group without its controls is skipped.
void CCameraPane::RefreshCorrection(int event)
{
    CCameraCorrectionDlg* group =
        event == 10 ? static_cast<CCameraCorrectionDlg*>(m_groups.DfcGroup())
                    : (event == 9 ? static_cast<CCameraCorrectionDlg*>(m_groups.FfcGroup()) : nullptr);
    if (group && m_groups.Make(group) && group->Initialised()) group->RefreshState();
}

// Progress goes to the DfcGroup alone, and only once its controls exist.
void CCameraPane::OnCorrectionProgress(unsigned done, unsigned total, bool hasData)
{
    if (m_groups.Make(m_groups.DfcGroup()) && m_groups.DfcGroup()->Initialised())
        m_groups.DfcGroup()->OnCorrectionProgress(done, total, hasData);
}
