/*
 * Owns the camera pane's groups and makes their windows on demand. The constructor creates the
 * group objects without windows and lists them in m_slots, whose order is also the tab order.
 * SetMode must run before Make, because ForMode refuses every group while there is no pane. Make
 * builds the window through MakeWindow and links groups that notify each other. A group's parent
 * is the sign, used throughout, that its window exists.
 */
#include "camerapane/CameraGroupSet.h"

#include <wx/slider.h>

#include <algorithm>
#include <cwchar>

#include "camerapane/CameraExposureNtvDlg.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/Skin.h"

template <class G, class... Args> G* CCameraGroupSet::AddWith(int resource, const char* key, int when, Args... args)
{
    // Groups receive pointers into m_state, so the state object must outlive them.
    auto* group = new G(PointersInto(m_state), args...);
    m_slots.push_back(Slot{group, resource, key, when});
    return group;
}

template <class G> G* CCameraGroupSet::Add(int resource, const char* key, int when)
{
    return AddWith<G>(resource, key, when);
}

CCameraGroupSet::CCameraGroupSet(CameraPaneState& state, win::Profile& profile) : m_state(state)
{
    // Creation order of the groups' windows.
    m_preview = Add<CCameraPreviewDlg>(449, "IDD_CAMERAPREVIEW", 0);
    // The null key makes MakeWindow skip InitGroup for this group; SetupControls is called for it
    // there.
    m_trigger = Add<CCameraTriggerDlg>(1381, nullptr, 0);
    m_exposureNtv = Add<CCameraExposureNtvDlg>(125, "IDD_CAMERAEXPOSURE", 0);
    m_roi = Add<CCameraRoiDlg>(1371, "IDD_CAMERAROI", 0);
    m_wbRgbgain = Add<CCameraWBNtvRgbgainDlg>(1357, "IDD_CAMERAWB", 3);
    // No current language leaves this null, and the 124 template with 6 help lines is then chosen.
    const wchar_t* language = lingrel_current() ? lingrel_current()->id : nullptr;
    const int temptint = language && std::wcscmp(language, L"pl") == 0 ? 1358
                         : language && (std::wcscmp(language, L"hans") == 0 || std::wcscmp(language, L"hant") == 0)
                             ? 1359
                             : 124;
    // The templates differ in the lines of the help text.
    const int helpLines = temptint == 1358 ? 7 : temptint == 1359 ? 4 : 6;
    m_wbTemptint = AddWith<CCameraWBNtvTemptintDlg>(temptint, "IDD_CAMERAWB", 4, helpLines);
    m_miscAstro = Add<CCameraMiscAstroDlg>(1292, "IDD_CAMERAMISC", 1);
    m_miscMicro = Add<CCameraMiscMicroDlg>(1578, "IDD_CAMERAMISC", 2);
    m_cg = Add<CCameraCGDlg>(115, "IDD_CAMERACG", 0);
    m_liveStack = Add<CCameraLiveStackDlg>(1550, "IDD_CAMERALIVESTACK", 1);
    m_blackLevel = Add<CCameraBlackLevelDlg>(1553, "IDD_CAMERABLACKLEVEL", 1);
    m_exposureUvc = Add<CCameraExposureUvcDlg>(1283, "IDD_CAMERAEXPOSURE", 2);
    m_exposureFbsNxp = Add<CCameraExposureFbsNxpDlg>(501, "IDD_CAMERAEXPOSURE", 2);
    m_wbUvc = Add<CCameraWBUvcDlg>(1277, "IDD_CAMERAWB", 2);
    m_wbFbsNxp = Add<CCameraWBFbsNxpDlg>(1373, "IDD_CAMERAWB", 2);
    m_netOnePush = Add<CCameraNetOnePushWBDlg>(1295, "IDD_CAMERAWB", 2);
    m_lsUvc = Add<CCameraLsUvcDlg>(1281, "IDD_CAMERALS", 2);
    m_lsNtv = Add<CCameraLsNtvDlg>(443, "IDD_CAMERALS", 2);
    m_miscFbs = Add<CCameraMiscFbsDlg>(503, "IDD_CAMERAMISC", 2);
    m_miscUvcNet = Add<CCameraMiscUvcNetDlg>(1289, "IDD_CAMERAMISC", 2);
    m_netCheck = Add<CCameraNetCheckWBDlg>(1299, "IDD_CAMERAWB", 2);
    m_netOnePushGain = Add<CCameraNetOnePushGainWBDlg>(1375, "IDD_CAMERAWB", 2);
    m_netCheckGain = Add<CCameraNetCheckGainWBDlg>(1376, "IDD_CAMERAWB", 2);
    m_hsbUvc = Add<CCameraHSBUvcDlg>(1286, "IDD_CAMERAHSB", 2);
    m_hsbFbs = Add<CCameraHSBFbsDlg>(502, "IDD_CAMERAHSB", 2);
    m_modeFbs = Add<CCameraModeFbsDlg>(499, "IDD_CAMERAMODE", 2);
    m_format = Add<CCameraFormatDlg>(1549, "IDD_CAMERAFORMAT", 2);
    m_abbRgb = Add<CCameraAbbRgbDlg>(549, "IDD_CAMERAABB", 2);
    m_abbMono = Add<CCameraAbbMonoDlg>(550, "IDD_CAMERAABB", 2);
    m_hsbNtv = Add<CCameraHSBNtvDlg>(441, "IDD_CAMERAHSB", 0);
    m_speed = Add<CCameraSpeedDlg>(126, "IDD_CAMERASPEED", 0);
    m_bps = Add<CCameraBpsDlg>(1269, "IDD_CAMERASPEED", 0);
    m_mode = Add<CCameraModeDlg>(445, "IDD_CAMERAMODE", 0);
    m_flip = Add<CCameraFlipDlg>(444, "IDD_CAMERAFLIP", 0);
    m_rotate = Add<CCameraRotateDlg>(1560, "IDD_CAMERAROTATE", 0);
    m_sample = Add<CCameraSampleDlg>(446, "IDD_CAMERASAMPLE", 0);
    m_bitDepth = Add<CCameraBitDepthDlg>(1370, "IDD_CAMERABITDEPTH", 0);
    m_pixelFormat = Add<CCameraPixelFormatDlg>(1563, "IDD_CAMERAPIXELFORMAT", 0);
    m_histogram = AddWith<CCameraHistogramDlg>(127, "IDD_CAMERAHISTOGRAM", 0, &profile);
    m_dfc = Add<CCameraDfcDlg>(1348, "IDD_CAMERADFC", 0);
    m_ffc = Add<CCameraFfcDlg>(1565, "IDD_CAMERAFFC", 0);
    m_pgt = Add<CCameraPgtDlg>(1250, "IDD_CAMERAPGT", 0);
    m_cool = Add<CCameraCoolDlg>(1380, "IDD_CAMERACOOL", 0);
    m_binning = Add<CCameraBinningDlg>(104, "IDD_CAMERABINNING", 0);
    m_usm = Add<CCameraUsmDlg>(1579, "IDD_CAMERAUSM", 0);
    m_af = Add<CCameraAfDlg>(1580, "IDD_CAMERAAF", 0);
}

CCameraGroupSet::~CCameraGroupSet()
{
    // A group with a parent is deleted by that wxWidgets parent, so only those that never got a
    // window are deleted here.
    for (Slot& s : m_slots)
        if (!s.group->GetParent()) delete s.group;
}

void CCameraGroupSet::SetPane(CCameraPane* pane)
{
    for (Slot& s : m_slots) s.group->SetPane(pane);
}

void CCameraGroupSet::SetMode(CCameraPane& pane, bool astronomy, bool rgbGain)
{
    // Stores the choice only. Windows made under an earlier mode stay, and the new values count
    // from the next ForMode call.
    m_pane = &pane;
    m_astronomy = astronomy;
    m_rgbGain = rgbGain;
}

CCameraGroupSet::Slot* CCameraGroupSet::SlotOf(const CCameraBaseDlg* group)
{
    for (Slot& s : m_slots)
        if (s.group == group) return &s;
    return nullptr;
}

const CCameraGroupSet::Slot* CCameraGroupSet::SlotOf(const CCameraBaseDlg* group) const
{
    for (const Slot& s : m_slots)
        if (s.group == group) return &s;
    return nullptr;
}

bool CCameraGroupSet::ForMode(const Slot& s) const
{
    // The when codes: 0 fits both modes, 1 needs astronomy, 2 needs it off, 3 needs RGB gain and 4
    // needs it off. Codes 3 and 4 exclude each other, so just one of the two native white-balance
    // groups fits at a time.
    return m_pane && !((s.when == 1 && !m_astronomy) || (s.when == 2 && m_astronomy) || (s.when == 3 && !m_rgbGain) ||
                       (s.when == 4 && m_rgbGain));
}

bool CCameraGroupSet::ForMode(const CCameraBaseDlg* group) const
{
    const Slot* s = SlotOf(group);
    return s && ForMode(*s);
}

void CCameraGroupSet::MakeWindow(Slot& s)
{
    // On failure nothing else is set up, and Make reports it through the missing parent.
    if (!s.group->CreateGroup(m_pane, s.resource)) return;
    s.group->Hide();
    // The pane's children keep the slots' order (tab order, and which of two controls of one id
    // a search of the pane finds first) whichever group is made first.
    for (const Slot* next = &s + 1; next != m_slots.data() + m_slots.size(); ++next)
        if (next->group->GetParent()) {
            // With slots 2 and 5 already made, slot 3 is moved before 5. If no later slot has a
            // window, the new one stays last, where creation put it.
            s.group->MoveBeforeInTabOrder(next->group);
            break;
        }
    if (s.group == m_exposureNtv) {
        // The range is set before the defaults are applied below, as a slider's value has to lie
        // within its range.
        if (auto* target = dynamic_cast<wxSlider*>(m_exposureNtv->FindWindow(IDC_EXPOTARGET)))
            target->SetRange(16, 220);
    }
    if (s.key) s.group->InitGroup(s.key);
    if (s.group == m_trigger) m_trigger->SetupControls();
    WidenTogglesToTheirLayout(s.group);
    s.group->FitTexts();
    // Taken after the toggles and texts are fitted. HeightOf hands out this value, and the final
    // SetSize uses it too.
    s.height = s.group->GetSize().y;
    if (s.group == m_hsbNtv) m_hsbNtv->OnDefaults();
    if (s.group == m_exposureNtv) {
        m_exposureNtv->OnDefaults();
        m_exposureNtv->KeepInitialButtonRect();
    }
    // The skin's colours for its controls, which a group made with the pane took when the skin
    // was applied to the main frame's windows at start-up (or changed later).
    for (wxWindow* control : s.group->GetChildren()) SkinChildControl(s.group, control, false);
    // Laid out for the pane's width, folded or not: a group made with the pane got it when the
    // pane was built with its groups open, and its controls are read and measured folded too.
    s.group->SetSize(m_pane->TaskWidth(), s.height);
}

bool CCameraGroupSet::Make(CCameraBaseDlg* group)
{
    Slot* slot = SlotOf(group);
    // A null or unlisted group has no slot and ends here, as does one that the mode excludes.
    if (!slot || !ForMode(*slot)) return false;
    if (group->GetParent()) return true;
    MakeWindow(*slot);
    // Calls MakeWindow directly, so linking does not start again for each member. The groups
    // passed must have slots, because the result of SlotOf is used at once.
    auto makeAll = [this](std::initializer_list<CCameraBaseDlg*> groups) {
        for (CCameraBaseDlg* g : groups)
            if (Slot* s = SlotOf(g); ForMode(*s) && !g->GetParent()) MakeWindow(*s);
    };
    auto among = [group](std::initializer_list<CCameraBaseDlg*> groups) {
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    // Groups that tell each other of changes are made together, each given the others' windows.
    // The light-source group hears of every automatic-exposure change of the exposure groups.
    if (ForMode(m_lsNtv) && among({m_trigger, m_exposureNtv, m_lsNtv})) {
        // The light-source group has code 2, so in astronomy mode this block is skipped and the
        // other two are made without it.
        makeAll({m_trigger, m_exposureNtv, m_lsNtv});
        m_trigger->SetLightSourceWindow(m_lsNtv);
        m_exposureNtv->SetLightSourceWindow(m_lsNtv);
        m_lsNtv->SetExposureWindow(m_exposureNtv);
    }
    // The groups whose ranges follow the bit depth hear of a format change (only a made format
    // group changes it).
    if (among({m_bitDepth, m_pixelFormat})) {
        // Black level has code 1 and the two black balances code 2, so one mode never makes all
        // five. Those without a window are passed on as null, which NotifyFormatChanged skips.
        makeAll({m_blackLevel, m_abbRgb, m_abbMono, m_ffc, m_dfc});
        auto made = [](wxWindow* w) { return w->GetParent() ? w : nullptr; };
        for (CCameraFormatNotifier* g :
             {static_cast<CCameraFormatNotifier*>(m_bitDepth), static_cast<CCameraFormatNotifier*>(m_pixelFormat)})
            g->SetFormatWindows({made(m_blackLevel), made(m_abbRgb), made(m_abbMono), made(m_ffc), made(m_dfc)});
    }
    return group->GetParent() != nullptr;
}

void CCameraGroupSet::MakeAll()
{
    // Make itself passes over groups that the mode excludes or that already have a window.
    for (Slot& s : m_slots) Make(s.group);
}

int CCameraGroupSet::MakeTaskWindow(wxWindow* window)
{
    // A window that is not a camera group becomes null here; Make then does nothing and the height
    // returned is 0.
    auto* group = dynamic_cast<CCameraBaseDlg*>(window);
    Make(group);
    return HeightOf(group);
}

int CCameraGroupSet::HeightOf(CCameraBaseDlg* group) const
{
    for (const Slot& s : m_slots)
        if (s.group == group) return s.height;
    return 0;
}

void CCameraGroupSet::RefreshWindows()
{
    // Groups that have not been made yet have no window to repaint.
    for (const Slot& s : m_slots)
        if (s.group->GetParent()) s.group->Refresh();
}
