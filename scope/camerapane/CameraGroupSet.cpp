#include "camerapane/CameraGroupSet.h"

#include <wx/slider.h>

#include <cwchar>

#include "camerapane/CameraExposureNtvDlg.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/Skin.h"

template <class G, class... Args> G* CCameraGroupSet::MakeWith(int resource, const char* key, int when, Args... args)
{
    auto* group = new G(PointersInto(m_state), args...);
    m_slots.push_back(Slot{group, resource, key, when});
    return group;
}

template <class G> G* CCameraGroupSet::Make(int resource, const char* key, int when)
{
    return MakeWith<G>(resource, key, when);
}

CCameraGroupSet::CCameraGroupSet(CameraPaneState& state, win::Profile& profile) : m_state(state)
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
    m_histogram = MakeWith<CCameraHistogramDlg>(127, "IDD_CAMERAHISTOGRAM", 0, &profile);
    m_dfc = Make<CCameraDfcDlg>(1348, "IDD_CAMERADFC", 0);
    m_ffc = Make<CCameraFfcDlg>(1565, "IDD_CAMERAFFC", 0);
    m_pgt = Make<CCameraPgtDlg>(1250, "IDD_CAMERAPGT", 0);
    m_cool = Make<CCameraCoolDlg>(1380, "IDD_CAMERACOOL", 0);
    m_binning = Make<CCameraBinningDlg>(104, "IDD_CAMERABINNING", 0);
    m_usm = Make<CCameraUsmDlg>(1579, "IDD_CAMERAUSM", 0);
    m_af = Make<CCameraAfDlg>(1580, "IDD_CAMERAAF", 0);
}

CCameraGroupSet::~CCameraGroupSet()
{
    for (Slot& s : m_slots)
        if (!s.group->GetParent()) delete s.group;
}

void CCameraGroupSet::SetPane(CCameraPane* pane)
{
    for (Slot& s : m_slots) s.group->SetPane(pane);
}

void CCameraGroupSet::CreateWindows(CCameraPane& pane, bool astronomy, bool rgbGain)
{
    for (Slot& s : m_slots) {
        if ((s.when == 1 && !astronomy) || (s.when == 2 && astronomy) || (s.when == 3 && !rgbGain) ||
            (s.when == 4 && rgbGain))
            continue;
        if (!s.group->CreateGroup(&pane, s.resource)) continue;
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

int CCameraGroupSet::HeightOf(CCameraBaseDlg* group) const
{
    for (const Slot& s : m_slots)
        if (s.group == group) return s.height;
    return 0;
}

void CCameraGroupSet::RefreshWindows()
{
    for (const Slot& s : m_slots)
        if (s.group->GetParent()) s.group->Refresh();
}
