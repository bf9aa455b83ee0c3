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
constexpr const wchar_t* Section = L"CameraPane";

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

template <class G, class... Args> G* CCameraPane::MakeWith(int resource, const char* key, int when, Args... args)
{
    auto* group = new G(PointersInto(m_state), args...);
    m_slots.push_back(Slot{group, resource, key, when});
    return group;
}

template <class G> G* CCameraPane::Make(int resource, const char* key, int when)
{
    return MakeWith<G>(resource, key, when);
}

win::HostRef<CameraPaneHost> TheCameraPaneHost("CameraPaneHost");

CCameraPane::CCameraPane(win::Profile& profile, bool astronomy, const wchar_t* installationType, bool rgbGain)
    : m_profile(profile), m_astronomy(astronomy), m_rgbGain(astronomy || rgbGain)
{
    // Creation order of the groups' windows.
    m_preview = Make<CCameraPreviewDlg>(449, "IDD_CAMERAPREVIEW", 0);
    m_trigger = Make<CCameraTriggerDlg>(1381, nullptr, 0);
    m_exposureNtv = Make<CCameraExposureNtvDlg>(125, "IDD_CAMERAEXPOSURE", 0);
    m_roi = Make<CCameraRoiDlg>(1371, "IDD_CAMERAROI", 0);
    m_wbRgbgain = Make<CCameraWBNtvRgbgainDlg>(1357, "IDD_CAMERAWB", 3);
    const wchar_t* language = lingrel_current() ? lingrel_current()->id : nullptr;
    const int temptint = language && std::wcscmp(language, L"pl") == 0 ? 1358
                         : language && (std::wcscmp(language, L"hans") == 0 || std::wcscmp(language, L"hant") == 0)
                             ? 1359
                             : 124;
    // The templates differ in the lines of the help text.
    const int helpLines = temptint == 1358 ? 7 : temptint == 1359 ? 4 : 6;
    m_wbTemptint = MakeWith<CCameraWBNtvTemptintDlg>(temptint, "IDD_CAMERAWB", 4, helpLines);
    m_miscAstro = Make<CCameraMiscAstroDlg>(1292, "IDD_CAMERAMISC", 1);
    m_miscMicro = Make<CCameraMiscMicroDlg>(1578, "IDD_CAMERAMISC", 2);
    m_cg = Make<CCameraCGDlg>(115, "IDD_CAMERACG", 0);
    m_liveStack = Make<CCameraLiveStackDlg>(1550, "IDD_CAMERALIVESTACK", 1);
    m_blackLevel = Make<CCameraBlackLevelDlg>(1553, "IDD_CAMERABLACKLEVEL", 1);
    m_exposureUvc = Make<CCameraExposureUvcDlg>(1283, "IDD_CAMERAEXPOSURE", 2);
    m_exposureFbsNxp = Make<CCameraExposureFbsNxpDlg>(501, "IDD_CAMERAEXPOSURE", 2);
    m_wbUvc = Make<CCameraWBUvcDlg>(1277, "IDD_CAMERAWB", 2);
    m_wbFbsNxp = Make<CCameraWBFbsNxpDlg>(1373, "IDD_CAMERAWB", 2);
    m_netOnePush = Make<CCameraNetOnePushWBDlg>(1295, "IDD_CAMERAWB", 2);
    m_lsUvc = Make<CCameraLsUvcDlg>(1281, "IDD_CAMERALS", 2);
    m_lsNtv = Make<CCameraLsNtvDlg>(443, "IDD_CAMERALS", 2);
    m_miscFbs = Make<CCameraMiscFbsDlg>(503, "IDD_CAMERAMISC", 2);
    m_miscUvcNet = Make<CCameraMiscUvcNetDlg>(1289, "IDD_CAMERAMISC", 2);
    m_netCheck = Make<CCameraNetCheckWBDlg>(1299, "IDD_CAMERAWB", 2);
    m_netOnePushGain = Make<CCameraNetOnePushGainWBDlg>(1375, "IDD_CAMERAWB", 2);
    m_netCheckGain = Make<CCameraNetCheckGainWBDlg>(1376, "IDD_CAMERAWB", 2);
    m_hsbUvc = Make<CCameraHSBUvcDlg>(1286, "IDD_CAMERAHSB", 2);
    m_hsbFbs = Make<CCameraHSBFbsDlg>(502, "IDD_CAMERAHSB", 2);
    m_modeFbs = Make<CCameraModeFbsDlg>(499, "IDD_CAMERAMODE", 2);
    m_format = Make<CCameraFormatDlg>(1549, "IDD_CAMERAFORMAT", 2);
    m_abbRgb = Make<CCameraAbbRgbDlg>(549, "IDD_CAMERAABB", 2);
    m_abbMono = Make<CCameraAbbMonoDlg>(550, "IDD_CAMERAABB", 2);
    m_hsbNtv = Make<CCameraHSBNtvDlg>(441, "IDD_CAMERAHSB", 0);
    m_speed = Make<CCameraSpeedDlg>(126, "IDD_CAMERASPEED", 0);
    m_bps = Make<CCameraBpsDlg>(1269, "IDD_CAMERASPEED", 0);
    m_mode = Make<CCameraModeDlg>(445, "IDD_CAMERAMODE", 0);
    m_flip = Make<CCameraFlipDlg>(444, "IDD_CAMERAFLIP", 0);
    m_rotate = Make<CCameraRotateDlg>(1560, "IDD_CAMERAROTATE", 0);
    m_sample = Make<CCameraSampleDlg>(446, "IDD_CAMERASAMPLE", 0);
    m_bitDepth = Make<CCameraBitDepthDlg>(1370, "IDD_CAMERABITDEPTH", 0);
    m_pixelFormat = Make<CCameraPixelFormatDlg>(1563, "IDD_CAMERAPIXELFORMAT", 0);
    m_histogram = MakeWith<CCameraHistogramDlg>(127, "IDD_CAMERAHISTOGRAM", 0, &m_profile);
    m_dfc = Make<CCameraDfcDlg>(1348, "IDD_CAMERADFC", 0);
    m_ffc = Make<CCameraFfcDlg>(1565, "IDD_CAMERAFFC", 0);
    m_pgt = Make<CCameraPgtDlg>(1250, "IDD_CAMERAPGT", 0);
    m_cool = Make<CCameraCoolDlg>(1380, "IDD_CAMERACOOL", 0);
    m_binning = Make<CCameraBinningDlg>(104, "IDD_CAMERABINNING", 0);
    m_usm = Make<CCameraUsmDlg>(1579, "IDD_CAMERAUSM", 0);
    m_af = Make<CCameraAfDlg>(1580, "IDD_CAMERAAF", 0);

    // The stored variant, with the installation's as its default.
    int type = static_cast<int>(m_profile.GetProfileInt(Section, L"DeviceType", DeviceTypeOfName(installationType)));
    if (m_astronomy ? type != 8 : (type < 0 || type > 10)) type = 8;
    m_state.DeviceType = m_state.PrevDeviceType = type;
    const UINT format = m_profile.GetProfileInt(Section, L"FormatType", 1);
    m_state.FormatType = m_state.PrevFormatType = static_cast<std::uint8_t>(format > 2 ? 2 : format);
    auto flag = [&](const wchar_t* key, int current) {
        return m_profile.GetProfileInt(Section, key, current) != 0 ? 1 : 0;
    };
    m_state.ColorMode = m_state.PrevColorMode = flag(L"ColorMode", m_state.ColorMode);
    m_state.IsCool = m_state.PrevIsCool = flag(L"IsCool", m_state.IsCool);
    m_state.SupportCG = m_state.PrevSupportCG = flag(L"SupportCG", m_state.SupportCG);
    m_state.SupportBps = m_state.PrevSupportBps = flag(L"SupportBps", m_state.SupportBps);
    m_state.SupportAF = m_state.PrevSupportAF = flag(L"SupportAF", m_state.SupportAF);
    SetMargins(2, 2, 4);
    for (Slot& s : m_slots) s.group->SetPane(this);
}

CCameraPane::~CCameraPane()
{
    // Groups made windows are destroyed with the pane's children; the others only here.
    for (Slot& s : m_slots)
        if (!s.group->GetParent()) delete s.group;
}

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
    CreateGroups();
    RunBuilder(AddCapRes());
    RestoreGroupStates();
    RecalcLayout();
    return true;
}

void CCameraPane::CreateGroups()
{
    for (Slot& s : m_slots) {
        if ((s.when == 1 && !m_astronomy) || (s.when == 2 && m_astronomy) || (s.when == 3 && !m_rgbGain) ||
            (s.when == 4 && m_rgbGain))
            continue;
        if (!s.group->CreateGroup(this, s.resource)) continue;
        s.group->Hide();
        if (s.group == m_exposureNtv) {
            if (auto* target = dynamic_cast<wxSlider*>(m_exposureNtv->FindWindow(IDC_EXPOTARGET)))
                target->SetRange(16, 220);
        }
        if (s.key) s.group->InitGroup(s.key);
        if (s.group == m_trigger) m_trigger->SetupControls();
        WidenTogglesToTheirLayout(s.group);
        s.group->FitTexts();
        s.height = s.group->GetSize().y;
        if (s.group == m_hsbNtv) m_hsbNtv->OnDefaults();
        if (s.group == m_exposureNtv) {
            m_exposureNtv->OnDefaults();
            m_exposureNtv->KeepInitialButtonRect();
        }
    }
    // The light-source group hears of every automatic-exposure change of the exposure group.
    if (m_lsNtv->GetParent()) {
        m_trigger->SetLightSourceWindow(m_lsNtv);
        m_exposureNtv->SetLightSourceWindow(m_lsNtv);
        m_lsNtv->SetExposureWindow(m_exposureNtv);
    }
    // The groups whose ranges follow the bit depth hear of a format change.
    auto created = [](wxWindow* w) { return w->GetParent() ? w : nullptr; };
    for (CCameraFormatNotifier* g :
         {static_cast<CCameraFormatNotifier*>(m_bitDepth), static_cast<CCameraFormatNotifier*>(m_pixelFormat)})
        g->SetFormatWindows(
            {created(m_blackLevel), created(m_abbRgb), created(m_abbMono), created(m_ffc), created(m_dfc)});
}

void CCameraPane::ShowActiveRoiSize()
{
    if (m_roi->Initialised()) m_roi->ShowActiveRoiSize();
}

int CCameraPane::HeightOf(CCameraBaseDlg* group) const
{
    for (const Slot& s : m_slots)
        if (s.group == group) return s.height;
    return 0;
}

bool CCameraPane::Collapsed(int index) const
{
    return index <= 0 || index >= GetGroupCount() || IsGroupCollapsed(index);
}

int CCameraPane::AddCapRes()
{
    const int capres = AddGroup(Text("ids_capres"), 453);
    CCameraBaseDlg* group = m_state.DeviceType == 8 ? static_cast<CCameraBaseDlg*>(m_trigger) : m_preview;
    AddWindow(capres, group, HeightOf(group), false, 0);
    if (m_state.DeviceType == 8) m_state.ExposureIndex = capres;
    return capres;
}

void CCameraPane::Add(int feature, CCameraBaseDlg* group, int* index)
{
    if (feature != 1 && !IsSidebarFeatureShown(static_cast<unsigned>(feature))) return;
    if (!group || !group->GetParent()) return;
    const Feature& f = Features[feature];
    const int g = AddGroup(Text(f.caption), f.icon);
    AddWindow(g, group, HeightOf(group), false, feature);
    if (index) *index = g;
}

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

void CCameraPane::BuildGroupsNative(int, bool trigger)
{
    CameraPaneState& s = m_state;
    if (!trigger) Add(1, m_exposureNtv, &s.ExposureIndex);
    if (s.SupportAF) Add(27, m_af, &s.FocusIndex);
    auto formatGroup = [&] {
        if (s.FormatType == 1)
            Add(2, m_bitDepth);
        else if (s.FormatType == 2)
            Add(24, m_pixelFormat);
    };
    if (m_astronomy) formatGroup();
    if (s.ColorMode)
        Add(3, m_wbRgbgain->GetParent() ? static_cast<CCameraBaseDlg*>(m_wbRgbgain) : m_wbTemptint, &s.WbIndex);
    if (s.ColorMode)
        Add(23, m_abbRgb, &s.AbbRgbIndex);
    else
        Add(23, m_abbMono, &s.AbbMonoIndex);
    Add(4, m_hsbNtv);
    if (!m_astronomy) formatGroup();
    Add(5, m_lsNtv);
    Add(6, m_speed);
    if (s.ColorMode) Add(7, m_mode);
    Add(8, m_flip);
    Add(9, m_rotate);
    Add(10, m_sample);
    Add(11, m_roi, &s.RoiIndex);
    Add(12, m_binning);
    Add(13, m_histogram, &s.HistogramIndex);
    Add(14, m_dfc);
    Add(25, m_ffc);
    if (m_astronomy) {
        Add(15, m_blackLevel);
        Add(16, m_liveStack);
    }
    if (s.SupportCG) Add(22, m_cg);
    if (s.IsCool) Add(17, m_cool, &s.CoolIndex);
    Add(26, m_usm);
    Add(18, m_astronomy ? static_cast<CCameraBaseDlg*>(m_miscAstro) : m_miscMicro);
    Add(19, m_pgt);
}

void CCameraPane::BuildGroupsUvc(int)
{
    Add(1, m_exposureUvc);
    if (m_state.DeviceType == 1) Add(3, m_wbUvc);
    Add(4, m_hsbUvc);
    Add(5, m_lsUvc);
    Add(7, m_mode);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_miscUvcNet);
    Add(21, m_format);
}

void CCameraPane::BuildGroupsNetworkUvc(int)
{
    Add(1, m_exposureUvc);
    Add(3, m_wbUvc);
    Add(4, m_hsbUvc);
    Add(5, m_lsUvc);
    Add(7, m_mode);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_miscUvcNet);
}

void CCameraPane::BuildGroupsNxp(int)
{
    Add(1, m_exposureFbsNxp);
    Add(3, m_wbFbsNxp, &m_state.WbIndex);
    Add(4, m_hsbUvc);
    Add(5, m_lsUvc);
    Add(7, m_mode);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_miscUvcNet);
}

void CCameraPane::BuildGroupsFbs(int)
{
    Add(1, m_exposureFbsNxp);
    Add(3, m_wbFbsNxp, &m_state.WbIndex);
    Add(4, m_hsbFbs);
    Add(5, m_lsUvc);
    Add(7, m_modeFbs);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_miscFbs);
}

void CCameraPane::BuildGroupsNetwork(int)
{
    Add(1, m_exposureNtv);
    if (m_state.SupportAF) Add(27, m_af, &m_state.FocusIndex);
    Add(3, m_state.DeviceType == 2 ? static_cast<CCameraBaseDlg*>(m_netOnePush) : m_netOnePushGain);
    Add(4, m_hsbNtv);
    Add(5, m_lsUvc);
    if (m_state.SupportBps) Add(20, m_bps);
    Add(7, m_mode);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_miscUvcNet);
}

void CCameraPane::BuildGroupsNetworkCheck(int)
{
    Add(1, m_exposureNtv);
    if (m_state.SupportAF) Add(27, m_af, &m_state.FocusIndex);
    Add(3, m_state.DeviceType == 3 ? static_cast<CCameraBaseDlg*>(m_netCheck) : m_netCheckGain);
    Add(4, m_hsbNtv);
    Add(5, m_lsUvc);
    if (m_state.SupportBps) Add(20, m_bps);
    Add(7, m_mode);
    Add(8, m_flip);
    Add(14, m_dfc);
    Add(18, m_astronomy ? static_cast<CCameraBaseDlg*>(m_miscAstro) : m_miscMicro);
}

void CCameraPane::RebuildGroups()
{
    while (GetGroupCount() > 1) RemoveGroup(GetGroupCount() - 1);
    CameraPaneState& s = m_state;
    s.CoolIndex = s.FocusIndex = s.AbbRgbIndex = s.AbbMonoIndex = s.ExposureIndex = s.WbIndex = s.RoiIndex =
        s.HistogramIndex = -1;
    RunBuilder(AddCapRes());
    for (int g = 2; g < GetGroupCount(); ++g) CollapseGroup(g, true);
    s.WbCollapsed = s.HistogramCollapsed = s.RoiCollapsed = s.AbbRgbCollapsed = s.AbbMonoCollapsed = 1;
    s.ExposureCollapsed = s.DeviceType == 8 ? 0 : 1;
    RecalcLayout();
    InvalidateGroups();
}

void CCameraPane::RestoreGroupStates()
{
    for (int g = 2; g < GetGroupCount(); ++g) {
        if (!GetGroupWindow(g)) continue;
        const std::wstring key = L"Collapse" + std::to_wstring(static_cast<unsigned>(GetGroupUserData(g)));
        CollapseGroup(g, m_profile.GetProfileInt(Section, key.c_str(), 1) != 0);
    }
    CameraPaneState& s = m_state;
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

bool CCameraPane::SaveState()
{
    for (int g = 2; g < GetGroupCount(); ++g) {
        if (!GetGroupWindow(g)) continue;
        const std::wstring key = L"Collapse" + std::to_wstring(static_cast<unsigned>(GetGroupUserData(g)));
        m_profile.WriteProfileInt(Section, key.c_str(), IsGroupCollapsed(g) ? 1 : 0);
    }
    return true;
}

bool CCameraPane::IsSidebarFeatureShown(unsigned feature) const
{
    return m_profile.GetProfileInt(L"CameraSidebar", std::to_wstring(feature).c_str(), 1) != 0;
}

std::vector<CCameraBaseDlg*> CCameraPane::ShownGroups() const
{
    std::vector<CCameraBaseDlg*> groups;
    for (int g = 1; g < GetGroupCount(); ++g)
        if (auto* group = dynamic_cast<CCameraBaseDlg*>(GetGroupWindow(g))) groups.push_back(group);
    return groups;
}

std::vector<int> CCameraPane::ShownFeatures() const
{
    std::vector<int> features;
    for (int g = 2; g < GetGroupCount(); ++g)
        if (GetGroupWindow(g)) features.push_back(static_cast<int>(GetGroupUserData(g)));
    return features;
}

bool CCameraPane::WhiteBalanceSettable(StrovidSession* session) const
{
    LONG min = 0, max = 0, step = 0, def = 0, flags = 0;
    const DeviceProcAmp amp(session);
    if (!amp) return false;
    if (amp->GetRange(7, &min, &max, &step, &def, &flags) < 0) flags = 0;
    return (flags & 3) != 0;
}

void CCameraPane::Attach(StrovidSession* session, void* camera, int kind, int attachFlags, const void* modelRecord)
{
    CameraPaneState& s = m_state;
    s.NetInfo = NetCameraInfo{};
    if (modelRecord)
        std::memcpy(&s.Model, modelRecord, sizeof(ModelRecord));
    else
        s.Model = ModelRecord{};
    s.PrevDeviceType = s.DeviceType;
    s.PrevColorMode = s.ColorMode;
    s.PrevFormatType = s.FormatType;
    s.PrevIsCool = s.IsCool;
    s.PrevSupportBps = s.SupportBps;
    s.PrevSupportAF = s.SupportAF;
    s.PrevSupportCG = s.SupportCG;
    s.Session = session;
    s.Camera = camera;
    s.CameraState = 0;
    s.SessionKind = kind;
    s.AttachFlags = static_cast<std::uint32_t>(attachFlags);
    const ModelFlags flags = s.Model.flags;
    if (kind == SessionKindCamera && camera) {
        s.FormatType = NativeFormatType(flags);
        static_cast<IZarvix*>(camera)->put_VignetEnable(0);
        s.ColorMode = (flags & FLAG_MONO) ? 0 : 1;
        s.IsCool = (flags & (FLAG_FAN | FLAG_TEC)) ? 1 : 0;
        s.SupportBps = 0;
        s.SupportAF = (flags & FLAG_AF) ? 1 : 0;
        s.SupportCG = (flags & FLAG_CG) ? 1 : 0;
    } else if (kind == SessionKindNetwork) {
        if (camera && m_net.getInst) s.NetInfo = m_net.getInst(static_cast<HQUENNET>(camera));
        s.ColorMode = 1;
        s.SupportCG = s.IsCool = 0;
        s.SupportBps = s.NetInfo.params[15].notHandled == 0 ? 1 : 0; // the word at byte 888
        s.SupportAF = (s.NetInfo.flags & QUENNET_CAP_FOCUS) ? 1 : 0;
    } else if (kind != SessionKindNone) {
        s.ColorMode = 1;
        s.IsCool = s.SupportBps = s.SupportAF = s.SupportCG = 0;
    }
    if (kind == SessionKindCamera || kind == SessionKindNetwork || kind == SessionKindDevice) {
        if (kind == SessionKindDevice)
            s.DeviceType = CaptureDeviceType(s.AttachFlags, !(s.AttachFlags & 3) && WhiteBalanceSettable(session));
        else if (kind == SessionKindNetwork)
            s.DeviceType = NetworkDeviceType(s.NetInfo.flags);
        else
            s.DeviceType = NativeDeviceType(flags);
        auto differs = [](int a, int b) { return (a != 0) != (b != 0); };
        if (s.DeviceType != s.PrevDeviceType || s.FormatType != s.PrevFormatType ||
            differs(s.ColorMode, s.PrevColorMode) || differs(s.IsCool, s.PrevIsCool) ||
            differs(s.SupportBps, s.PrevSupportBps) || differs(s.SupportAF, s.PrevSupportAF) ||
            differs(s.SupportCG, s.PrevSupportCG)) {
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
    const std::vector<CCameraBaseDlg*> shown = ShownGroups();
    for (CCameraBaseDlg* g : shown) g->OnDeviceAttached();
    for (CCameraBaseDlg* g : shown) g->RefreshFromDevice();
    if (kind == SessionKindCamera) {
        PostViewOption(!s.WbCollapsed && s.ColorMode, 1);
        PostViewOption(!s.RoiCollapsed, 2);
        PostViewOption(s.ColorMode ? !s.AbbRgbCollapsed : !s.AbbMonoCollapsed, 3);
        PostAutoExposureOption();
    } else if (kind == SessionKindDevice && (s.AttachFlags & 3)) {
        PostViewOption(!s.WbCollapsed && FbsNxpRoiChecked(), 1);
    }
}

void CCameraPane::PostViewOption(bool show, int overlay)
{
    if (m_mainFrame) ui::Post(m_mainFrame, PaneViewOption{show ? 1 : 0, overlay});
}

bool CCameraPane::FbsNxpRoiChecked() const { return IsDlgButtonChecked(m_wbFbsNxp, 1463) == BST_CHECKED; }

void CCameraPane::PostAutoExposureOption()
{
    bool checked;
    if (m_state.DeviceType == 8)
        checked = ::TriggerMode == 0 && IsDlgButtonChecked(m_trigger, 1129) == BST_CHECKED;
    else
        checked = m_exposureNtv->GetParent() && m_exposureNtv->AutoExposureChecked();
    PostViewOption(!m_state.ExposureCollapsed && checked, 0);
}

void CCameraPane::PostFbsNxpRoiOption()
{
    if (m_state.SessionKind != SessionKindDevice || !(m_state.AttachFlags & 3)) return;
    PostViewOption(!m_state.WbCollapsed && FbsNxpRoiChecked(), 1);
}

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
            m_histogram->RearmHistogram();
        }
        const int roi = Collapsed(s.RoiIndex);
        if (roi != s.RoiCollapsed) {
            s.RoiCollapsed = roi;
            PostViewOption(!roi, 2);
        }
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
        return uvc ? static_cast<CCameraBaseDlg*>(m_exposureUvc) : m_exposureNtv;
    case 4:
    case 5:
        if (uvc) return id == 4 ? m_wbUvc : nullptr;
        if (caps & QUENNET_CAP_WB_RGB_GAINS) return nullptr;
        return (caps & QUENNET_CAP_WB_CHECKBOX) ? static_cast<CCameraBaseDlg*>(m_netCheck) : m_netOnePush;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
        return uvc ? static_cast<CCameraBaseDlg*>(m_hsbUvc) : m_hsbNtv;
    case 13:
        return m_sample;
    case 14:
        return m_astronomy ? nullptr : m_lsUvc;
    case 15:
        return m_bps;
    case 18:
        return m_astronomy ? nullptr : m_miscUvcNet;
    case 19:
    case 20:
    case 21:
        if (!(caps & QUENNET_CAP_WB_RGB_GAINS)) return nullptr;
        return (caps & QUENNET_CAP_WB_CHECKBOX) ? static_cast<CCameraBaseDlg*>(m_netCheckGain) : m_netOnePushGain;
    case 25:
        return (caps & QUENNET_CAP_FOCUS) ? m_af : nullptr;
    default:
        return nullptr; // 24 (codec) has no group
    }
}

void CCameraPane::OnNetworkCameraEvent(int id, std::intptr_t value)
{
    // The id comes from the camera: only the record's 32 entries are looked at.
    if (id < 0 || id >= QUENNET_PARA_COUNT || m_state.SessionKind != SessionKindNetwork) return;
    if (m_state.NetInfo.params[id].notHandled != 0) return;
    CCameraBaseDlg* receiver = NetworkEventReceiver(id);
    if (receiver && receiver->GetParent()) receiver->OnNetworkParamChanged(id, static_cast<int>(value));
}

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

void CCameraPane::OnTriggerFrame(bool done)
{
    if (m_state.SessionKind == SessionKindCamera && m_trigger && m_trigger->Initialised())
        m_trigger->OnTriggerFrame(done);
    // The nxp white balance polls its ROI result over the first frames.
    if ((m_state.AttachFlags & AttachNxp) && m_wbFbsNxp->GetParent()) m_wbFbsNxp->CountFrame();
}

// The pane's counters (the trigger group's sequence count, the nxp white balance's frame count)
// advance in OnTriggerFrame, which every delivered frame reaches first; counting here too would
// count each frame twice.
void CCameraPane::CountDeliveredFrame() {}

int CCameraPane::TriggerState() const { return ::TriggerState; }

int CCameraPane::TriggerSequenceLength() const { return m_trigger ? m_trigger->SequenceLength() : 0; }

bool CCameraPane::TriggerSavesEveryFrame() const { return TheAppHost->SequenceSavesToDisk(); }

int CCameraPane::NextTriggerNumber() { return m_trigger ? m_trigger->NextFileNumber() : 0; }

int CCameraPane::TriggerMode() const { return ::TriggerMode; }

void CCameraPane::OnCameraStateChanged(bool on, std::uint32_t bits)
{
    m_state.CameraState = on ? (m_state.CameraState | bits) : (m_state.CameraState & ~bits);
    for (CCameraBaseDlg* g : ShownGroups()) g->OnCameraStateChanged(on, bits);
}

// The capture group's choice for the standard variant, the trigger group's for the trigger
// variant, RGB24 for every other.
int CCameraPane::CaptureFormat() const
{
    if (m_state.DeviceType == 0) return m_preview->Capture();
    if (m_state.DeviceType == 8 && m_trigger) return m_trigger->CaptureFormat();
    return 0;
}

bool CCameraPane::NeedsStillResolution() const
{
    // The trigger variant's group answers for itself once it has its controls.
    return m_state.DeviceType == 0 && m_preview->GetParent() && m_preview->NeedsStillResolution();
}

void* CCameraPane::PreferencesCameraObject()
{
    // The preferences edit the first group's choices: the preview group's, or the trigger
    // group's for the trigger variant.
    if (m_state.DeviceType == 0) return m_preview;
    return m_state.DeviceType == 8 ? m_trigger : nullptr;
}

void CCameraPane::RefreshExposure()
{
    if (m_state.SessionKind != SessionKindCamera || !m_state.Camera) return;
    if (m_state.DeviceType == 0 && m_exposureNtv->GetParent()) m_exposureNtv->UpdateAutoExposureEnables();
}

void CCameraPane::InvalidateGroups()
{
    Refresh();
    for (const Slot& s : m_slots)
        if (s.group->GetParent()) s.group->Refresh();
}

void CCameraPane::BuildDeviceList(const CaptureDeviceEntry* devices)
{
    if (GetGroupCount() == 0) return;
    RemoveAllTasks(0);
    if (!devices) {
        AddTask(0, wxString(), -1, 0);
        AddTask(0, Text("ids_nodevice"), -1, 0);
    } else {
        for (int i = 0; devices[i].deviceId; ++i) {
            AddTask(0, wxString(), -1, 0);
            AddTask(0, wxString(devices[i].displayName ? devices[i].displayName : L""), 1, ID_FIRST_DEVICE + i);
        }
    }
    AddTask(0, wxString(), -1, 0);
    for (int t = 0; t < GetTaskCount(0); ++t)
        if (!GetTaskCommand(0, t)) SetTaskTextColors(0, t, GetSkinTextColor(), GetSkinTextColor());
    RecalcLayout();
}

bool CCameraPane::AddPaneMenuItems(wxMenu* menu)
{
    LocalizePaneMenu(menu);
    menu->AppendSeparator();
    menu->Append(ID_COLLAPSEALL, Text("ids_collapseall"));
    menu->Append(ID_EXPANDALL, Text("ids_expandall"));
    menu->AppendSeparator();
    menu->Append(ID_CAMERA_SETTINGS, Text("ids_settings") + "...");
    return true;
}

bool CCameraPane::OnPaneMenuCommand(int command)
{
    if (command == ID_COLLAPSEALL || command == ID_EXPANDALL) {
        CollapseAll(command == ID_COLLAPSEALL);
        OnGroupStateChanged();
    } else if (command == ID_CAMERA_SETTINGS) {
        // The capture format of the preview group (native) or the trigger group (trigger).
        const int capture = m_state.DeviceType == 0 || m_state.DeviceType == 8 ? CaptureFormat() : 0;
        TheCameraPaneHost->OpenPreferences(m_mainFrame, capture, m_astronomy ? 8 : 7);
    }
    return true;
}

void CCameraPane::OnAfterClick()
{
    OnGroupStateChanged();
    InvalidateGroups();
}

void CCameraPane::OnScrolled() { InvalidateGroups(); }

void CCameraPane::UpdateTemperatureUnit()
{
    if (m_cool && m_cool->Initialised()) m_cool->UpdateTemperatureUnit();
}

void CCameraPane::RefreshCorrection(int event)
{
    CCameraCorrectionDlg* group = event == 10 ? static_cast<CCameraCorrectionDlg*>(m_dfc)
                                              : (event == 9 ? static_cast<CCameraCorrectionDlg*>(m_ffc) : nullptr);
    if (group && group->Initialised()) group->RefreshState();
}

void CCameraPane::OnCorrectionProgress(unsigned done, unsigned total, bool hasData)
{
    if (m_dfc && m_dfc->Initialised()) m_dfc->OnCorrectionProgress(done, total, hasData);
}
