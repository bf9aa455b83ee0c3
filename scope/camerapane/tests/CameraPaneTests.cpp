#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CameraHostDoubles.h"
#include "FakeCameraBase.h"
#include "app/AppMessages.h"
#include "app/CaptureDeviceEntry.h"
#include "camerapane/CameraCorrectionDlg.h"
#include "camerapane/CameraExposureNtvDlg.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraValueGroups.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "ui/Skin.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "zarvix_flags.h"

namespace panetest {

// The main frame as the pane sees it: a window that records the overlay posts.
class OverlayFrame : public wxFrame, public ui::MessageTarget {
public:
    OverlayFrame() : wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(360, 900)), ui::MessageTarget(this)
    {
        ui::BindMessage<PaneViewOption>(this, [this](const PaneViewOption& m) {
            posts.emplace_back(static_cast<WPARAM>(m.value), static_cast<LPARAM>(m.option));
        });
    }
    std::vector<std::pair<WPARAM, LPARAM>> posts;
};

// A camera whose calls the exposure group makes are counted.
struct CountingCamera : FakeCameraBase {
    int callbacksSet = 0, callbacksRemoved = 0;
    HRESULT put_ExpoCallback(ZarvixExposureCallback cb, void*) override
    {
        ++(cb ? callbacksSet : callbacksRemoved);
        return S_OK;
    }
};

// The network library as far as the pane uses it.
NetCameraInfo NetInfo{};
std::vector<std::pair<int, int>> NetPuts;
int NetValues[QUENNET_PARA_COUNT] = {};
NetCameraInfo FakeGetInst(HQUENNET) { return NetInfo; }
HRESULT FakeGetPara(HQUENNET, int32_t id, int32_t* v)
{
    if (id < 0 || id >= QUENNET_PARA_COUNT) return E_INVALIDARG;
    *v = NetValues[id];
    return S_OK;
}
HRESULT FakePutPara(HQUENNET, int32_t id, int32_t v)
{
    NetPuts.emplace_back(id, v);
    if (id >= 0 && id < QUENNET_PARA_COUNT) NetValues[id] = v;
    return S_OK;
}

} // namespace panetest

using namespace panetest;

class Pane : public testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new OverlayFrame();
        NetInfo = NetCameraInfo{};
        NetPuts.clear();
    }
    void TearDown() override
    {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    // `everyGroupWithThePane`: the pane makes all its groups as it is created.
    CCameraPane* Make(bool astronomy, bool rgbGain = false, bool everyGroupWithThePane = false)
    {
        auto* pane = new CCameraPane(profile, astronomy, nullptr, rgbGain);
        if (everyGroupWithThePane) pane->MakeEveryGroupWithThePane();
        EXPECT_TRUE(pane->Create(frame, 21, frame));
        pane->SetSize(300, 800);
        pane->SetNetCameraCalls({&FakeGetInst, &FakeGetPara, &FakePutPara});
        return pane;
    }
    void AttachNative(CCameraPane* pane, ModelFlags flags, IZarvix* cam = nullptr)
    {
        ModelRecord record{};
        record.name = "Test";
        record.flags = flags;
        pane->Attach(reinterpret_cast<StrovidSession*>(this), cam ? cam : &camera, SessionKindCamera, 0, &record);
    }
    int Stored(const wchar_t* key) { return static_cast<int>(profile.GetProfileInt(L"CameraPane", key, -1)); }
    void Flush()
    {
        frame->posts.clear();
        wxTheApp->ProcessPendingEvents();
        frame->posts.clear();
    }

    CameraHostDoubles hosts;
    win::Profile profile;
    OverlayFrame* frame = nullptr;
    CountingCamera camera;
};

using Features = std::vector<int>;

TEST_F(Pane, BuildersGiveEachVariantItsFeatures)
{
    struct Case {
        const char* what;
        bool astronomy;
        ModelFlags flags;
        Features features;
    } cases[] = {
        {"colour, microscope", false, 0, {1, 3, 23, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 18, 19}},
        {"mono, microscope", false, FLAG_MONO, {1, 23, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 25, 26, 18, 19}},
        {"bit depth after colour adjust", false, FLAG_RAW8 | FLAG_RAW12 | FLAG_FAN, {1,  3,  23, 4,  2,  5,  6,
                                                                                     7,  8,  9,  10, 11, 12, 13,
                                                                                     14, 25, 17, 26, 18, 19}},
        {"pixel formats after focus, astronomy",
         true,
         FLAG_RAW8 | FLAG_RAW12 | FLAG_RAW16 | FLAG_AF | FLAG_CG,
         {1, 27, 24, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 15, 16, 22, 26, 18, 19}},
        {"trigger camera", false, FLAG_TRIGGER2, {3, 23, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 18, 19}},
    };
    for (const Case& c : cases) {
        CCameraPane* pane = Make(c.astronomy);
        AttachNative(pane, c.flags);
        EXPECT_EQ(pane->ShownFeatures(), c.features) << c.what;
        pane->Destroy();
    }
    // White balance switched off in the preferences goes from every variant.
    profile.WriteProfileInt(L"CameraSidebar", L"3", 0);
    CCameraPane* pane = Make(false);
    AttachNative(pane, 0);
    EXPECT_EQ(pane->ShownFeatures(), (Features{1, 23, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 18, 19}));
    NetInfo.flags = QUENNET_CAP_WB_CHECKBOX;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    EXPECT_EQ(pane->DeviceType(), 3);
    EXPECT_EQ(pane->ShownFeatures(), (Features{1, 4, 5, 20, 7, 8, 14, 18}));
    profile.WriteProfileInt(L"CameraSidebar", L"3", 1);
    pane->RebuildGroups();
    EXPECT_EQ(pane->ShownFeatures(), (Features{1, 3, 4, 5, 20, 7, 8, 14, 18}));
    // A capture device without white balance: the UVC list without its white-balance group.
    pane->Attach(nullptr, nullptr, SessionKindDevice, 0, nullptr);
    EXPECT_EQ(pane->DeviceType(), 9);
    EXPECT_EQ(pane->ShownFeatures(), (Features{1, 4, 5, 7, 8, 14, 18, 21}));
    pane->Destroy();
    // Astronomy mode has only the colour/grey, flip and dark-field groups for a UVC device.
    CCameraPane* astro = Make(true);
    astro->Attach(nullptr, nullptr, SessionKindDevice, 0, nullptr);
    EXPECT_EQ(astro->ShownFeatures(), (Features{7, 8, 14}));
    EXPECT_EQ(astro->GetGroupCaption(1), wxString(lingrel_string("ids_capres")));
}

TEST_F(Pane, VariantChangesWriteTheProfileOnceAndRebuild)
{
    CCameraPane* pane = Make(false);
    AttachNative(pane, 0);
    EXPECT_EQ(pane->DeviceType(), 0);
    EXPECT_EQ(pane->GetGroupWindow(1), pane->Groups().PreviewGroup());
    RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
    AttachNative(pane, FLAG_TRIGGER1);
    EXPECT_EQ(pane->DeviceType(), 8);
    EXPECT_EQ(Stored(L"DeviceType"), 8);
    EXPECT_EQ(Stored(L"FormatType"), 0);
    EXPECT_EQ(Stored(L"ColorMode"), 1);
    EXPECT_EQ(pane->GetGroupWindow(1), pane->Groups().TriggerGroup());
    EXPECT_EQ(pane->State().ExposureIndex, 1);

    // The same device again: nothing written or rebuilt, but the shown groups are told.
    RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
    AttachNative(pane, 0);
    const int groups = pane->GetGroupCount();
    wxWindow* second = pane->GetGroupWindow(2);
    const int set = camera.callbacksSet, removed = camera.callbacksRemoved;
    RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
    AttachNative(pane, 0);
    EXPECT_EQ(Stored(L"DeviceType"), -1);
    EXPECT_EQ(pane->GetGroupCount(), groups);
    EXPECT_EQ(pane->GetGroupWindow(2), second);
    EXPECT_EQ(camera.callbacksRemoved, removed + 1);
    EXPECT_EQ(camera.callbacksSet, set + 1);
    // A video file changes neither the variant nor the groups.
    pane->Attach(nullptr, nullptr, SessionKindFile, 0, nullptr);
    EXPECT_EQ(pane->DeviceType(), 0);
    EXPECT_EQ(pane->GetGroupCount(), groups);
    EXPECT_EQ(Stored(L"DeviceType"), -1);
}

TEST_F(Pane, AstronomyStartsAsTriggerVariantUntilAPlainCameraAttaches)
{
    profile.WriteProfileInt(L"CameraPane", L"DeviceType", 0);
    CCameraPane* pane = Make(true);
    EXPECT_EQ(pane->DeviceType(), 8);
    EXPECT_EQ(pane->GetGroupWindow(1), pane->Groups().TriggerGroup());
    AttachNative(pane, 0);
    EXPECT_EQ(Stored(L"DeviceType"), 0);
    EXPECT_EQ(pane->GetGroupWindow(1), pane->Groups().PreviewGroup());
    ASSERT_FALSE(pane->ShownFeatures().empty());
    EXPECT_EQ(pane->ShownFeatures()[0], 1);
    // A stored value outside 0..10 in microscope mode becomes 8; a format above 2 becomes 2.
    profile.WriteProfileInt(L"CameraPane", L"DeviceType", 11);
    profile.WriteProfileInt(L"CameraPane", L"FormatType", 7);
    CCameraPane* micro = Make(false);
    EXPECT_EQ(micro->DeviceType(), 8);
    EXPECT_EQ(micro->State().FormatType, 2);
}

TEST_F(Pane, CollapsedStatesSurviveANewPaneAndCollapseAllPostsChangedOverlays)
{
    CCameraPane* pane = Make(false);
    AttachNative(pane, 0);
    const int wb = pane->State().WbIndex, hist = pane->State().HistogramIndex;
    ASSERT_GT(wb, 1);
    ASSERT_GT(hist, 1);
    Flush();
    pane->CollapseGroup(wb, false);
    pane->CollapseGroup(hist, false);
    pane->OnGroupStateChanged();
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(frame->posts, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 1}}));
    frame->posts.clear();
    pane->SaveState();
    EXPECT_EQ(profile.GetProfileInt(L"CameraPane", L"Collapse3", 9), 0u);
    EXPECT_EQ(profile.GetProfileInt(L"CameraPane", L"Collapse13", 9), 0u);
    EXPECT_EQ(profile.GetProfileInt(L"CameraPane", L"Collapse4", 9), 1u);

    // Collapse all: only the tracked groups that changed post (white balance; the histogram
    // has no overlay).
    pane->OnPaneMenuCommand(cmd::CameraPaneCollapseAll);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(frame->posts, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 1}}));

    CCameraPane* again = Make(false);
    std::vector<int> expanded;
    for (int g = 2; g < again->GetGroupCount(); ++g)
        if (!again->IsGroupCollapsed(g)) expanded.push_back(static_cast<int>(again->GetGroupUserData(g)));
    EXPECT_EQ(expanded, (std::vector<int>{3, 13}));
}

namespace panetest {
// The groups whose windows are made (children of the pane).
std::vector<wxWindow*> MadeGroups(CCameraPane* pane)
{
    std::vector<wxWindow*> made;
    for (wxWindow* child : pane->GetChildren())
        if (dynamic_cast<CCameraBaseDlg*>(child)) made.push_back(child);
    return made;
}

// What a group shows, control by control: id, kind, place and size in the group, shown and
// enabled, colours, label and value.
std::vector<std::string> WhatItShows(wxWindow* window)
{
    std::vector<std::string> lines;
    for (wxWindow* c : window->GetChildren()) {
        // A control made without an id of its own has one of the toolkit's, which differs by pane.
        const wxString id = c->GetId() < 0 ? wxString("auto") : wxString::Format("%d", c->GetId());
        wxString line = wxString::Format("%s %s %d,%d %dx%d %d%d %s/%s '%s'", id, c->GetClassInfo()->GetClassName(),
                                         c->GetPosition().x, c->GetPosition().y, c->GetSize().x, c->GetSize().y,
                                         c->IsShown(), c->IsEnabled(), c->GetForegroundColour().GetAsString(),
                                         c->GetBackgroundColour().GetAsString(), c->GetLabel());
        if (auto* slider = dynamic_cast<wxSlider*>(c))
            line << wxString::Format(" %d in %d..%d", slider->GetValue(), slider->GetMin(), slider->GetMax());
        else if (auto* check = dynamic_cast<wxCheckBox*>(c))
            line << " " << check->GetValue();
        else if (auto* radio = dynamic_cast<wxRadioButton*>(c))
            line << " " << radio->GetValue();
        else if (auto* text = dynamic_cast<wxTextCtrl*>(c))
            line << " '" << text->GetValue() << "'";
        else if (auto* choice = dynamic_cast<wxChoice*>(c))
            line << wxString::Format(" %d of %u", choice->GetSelection(), choice->GetCount());
        else if (auto* combo = dynamic_cast<wxComboBox*>(c))
            line << wxString::Format(" %d of %u '%s'", combo->GetSelection(), combo->GetCount(), combo->GetValue());
        else if (auto* spin = dynamic_cast<wxSpinCtrl*>(c))
            line << " " << spin->GetValue();
        lines.push_back(line.ToStdString());
        for (const std::string& inner : WhatItShows(c)) lines.push_back("  " + inner);
    }
    return lines;
}
} // namespace panetest

// A group's window is made when it is first needed: the pane makes the capture group and the
// groups it shows open, a camera attached finds every group of the mode made, and each other
// group is made when the user opens it. Every opened group shows what it shows in a pane that
// made all its groups as it was created (the way before): every control, its place, size,
// colours, label and value, the stored settings read. A folded group is already laid out for
// the pane's width as it will show when opened, since what it holds is read and measured
// folded too.
TEST_F(Pane, AGroupIsMadeWhenFirstNeededAndShowsWholeWhenItOpens)
{
    struct Case {
        const char* what;
        bool astronomy;
        ModelFlags flags;
    } cases[] = {
        {"microscope, colour", false, 0},
        {"microscope, mono with bit depths and fan", false, FLAG_MONO | FLAG_RAW8 | FLAG_RAW12 | FLAG_FAN},
        {"astronomy, colour with pixel formats, focus and gain", true,
         FLAG_RAW8 | FLAG_RAW12 | FLAG_RAW16 | FLAG_AF | FLAG_CG},
        {"astronomy, mono cooled", true, FLAG_MONO | FLAG_TEC | FLAG_FAN},
    };
    // The groups of both panes side by side, task by task: the same feature, place, size and
    // contents.
    const auto sameGroups = [](CCameraPane* pane, CCameraPane* old) {
        ASSERT_EQ(pane->ShownFeatures(), old->ShownFeatures());
        for (int g = 1; g < pane->GetGroupCount(); ++g) {
            SCOPED_TRACE(testing::Message() << "feature " << pane->GetGroupUserData(g));
            wxWindow* group = pane->GetGroupWindow(g);
            wxWindow* oldGroup = old->GetGroupWindow(g);
            ASSERT_EQ(group->GetParent(), pane);
            ASSERT_EQ(oldGroup->GetParent(), old);
            EXPECT_EQ(group->IsShown(), oldGroup->IsShown());
            EXPECT_EQ(pane->TaskRect(g, 0), old->TaskRect(g, 0));
            EXPECT_EQ(group->GetRect(), oldGroup->GetRect());
            EXPECT_EQ(WhatItShows(group), WhatItShows(oldGroup));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        // The histogram stood open when the program last closed; the dark-field quantity is a
        // stored setting its group reads when it is made.
        profile.WriteProfileInt(L"CameraPane", L"Collapse13", 0);
        profile.WriteProfileInt(L"CameraDfc", L"Num", 12);
        CCameraPane* pane = Make(c.astronomy);
        CCameraPane* old = Make(c.astronomy, false, true);
        // Tall enough for every group open: an unshown pane's scroll bar never settles, and
        // the width it takes would differ from layout to layout.
        pane->SetSize(300, 6000);
        old->SetSize(300, 6000);
        // At start-up the main frame's pass over its windows gave the groups made with the pane
        // the skin's colours.
        for (wxWindow* group : MadeGroups(old))
            for (wxWindow* control : group->GetChildren()) SkinChildControl(group, control, true);
        const int histogram = pane->State().HistogramIndex;
        ASSERT_GT(histogram, 1);
        std::vector<wxWindow*> expected{pane->GetGroupWindow(1), pane->GetGroupWindow(histogram)};
        std::sort(expected.begin(), expected.end());
        std::vector<wxWindow*> made = MadeGroups(pane);
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, expected);

        AttachNative(pane, c.flags);
        AttachNative(old, c.flags);
        EXPECT_EQ(MadeGroups(pane).size(), MadeGroups(old).size());
        std::map<int, std::vector<std::string>> folded;
        for (int g = 2; g < pane->GetGroupCount(); ++g)
            if (pane->IsGroupCollapsed(g)) {
                SCOPED_TRACE(testing::Message() << "folded feature " << pane->GetGroupUserData(g));
                wxWindow* group = pane->GetGroupWindow(g);
                ASSERT_EQ(group->GetParent(), pane);
                EXPECT_FALSE(group->IsShown());
                EXPECT_EQ(group->GetSize().x, pane->TaskRect(g, 0).width);
                folded[g] = WhatItShows(group);
                pane->ClickAt(pane->CaptionRect(g).GetPosition() + wxPoint(20, 5));
                old->ClickAt(old->CaptionRect(g).GetPosition() + wxPoint(20, 5));
            }
        for (int g = 1; g < pane->GetGroupCount(); ++g) {
            SCOPED_TRACE(testing::Message() << "open feature " << pane->GetGroupUserData(g));
            ASSERT_FALSE(pane->IsGroupCollapsed(g));
            wxWindow* group = pane->GetGroupWindow(g);
            EXPECT_TRUE(group->IsShown());
            EXPECT_EQ(group->GetRect(), pane->TaskRect(g, 0));
            if (folded.count(g)) EXPECT_EQ(WhatItShows(group), folded[g]) << "unlike it stood folded";
            if (pane->GetGroupUserData(g) == 14) EXPECT_EQ(GetDlgItemText(group, IDC_CORR_QUANTITY), "12");
        }
        sameGroups(pane, old);
        pane->Destroy();
        old->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// Settings... asks the application for the preferences over the pane's main frame, at the
// mode's last page, with the preview group's capture format of an attached native camera.
TEST_F(Pane, SettingsOpensThePreferencesAtTheModesLastPage)
{
    for (const bool astronomy : {false, true}) {
        hosts.preferences.clear();
        CCameraPane* pane = Make(astronomy);
        pane->OnPaneMenuCommand(cmd::CameraPaneSettings);
        ASSERT_EQ(hosts.preferences.size(), 1u) << astronomy;
        EXPECT_EQ(hosts.preferences[0].parent, frame);
        EXPECT_EQ(hosts.preferences[0].startPage, astronomy ? 8 : 7);
        AttachNative(pane, 0);
        pane->OnPaneMenuCommand(cmd::CameraPaneSettings);
        ASSERT_EQ(hosts.preferences.size(), 2u) << astronomy;
        EXPECT_EQ(hosts.preferences[1].captureFormat, pane->CaptureFormat()) << astronomy;
        pane->Destroy();
    }
}

TEST_F(Pane, DeviceList)
{
    CCameraPane* pane = Make(false);
    auto texts = [&] {
        std::vector<wxString> t;
        for (int i = 0; i < pane->GetTaskCount(0); ++i) t.push_back(pane->GetTaskText(0, i));
        return t;
    };
    EXPECT_EQ(texts(), (std::vector<wxString>{"", lingrel_string("ids_nodevice"), ""}));
    wchar_t id1[] = L"a", name1[] = L"First", id2[] = L"b", name2[] = L"Second";
    CaptureDeviceEntry two[] = {{id1, name1, 1}, {id2, name2, 3}, {nullptr, nullptr, 0}};
    pane->BuildDeviceList(two);
    EXPECT_EQ(texts(), (std::vector<wxString>{"", "First", "", "Second", ""}));
    EXPECT_EQ(pane->GetTaskCommand(0, 1), cmd::DeviceFirst);
    EXPECT_EQ(pane->GetTaskCommand(0, 3), cmd::DeviceFirst + 1);
    EXPECT_EQ(pane->GetTaskCommand(0, 0), 0);
    // A click on a device reaches the main frame as its command.
    int command = 0;
    frame->Bind(
        wxEVT_MENU, [&](wxCommandEvent& e) { command = e.GetId(); }, cmd::DeviceFirst, cmd::DeviceLast);
    pane->ClickAt(pane->TaskRect(0, 3).GetPosition() + wxPoint(12, 2));
    EXPECT_EQ(command, cmd::DeviceFirst + 1);
    CaptureDeviceEntry empty[] = {{nullptr, nullptr, 0}};
    pane->BuildDeviceList(empty);
    EXPECT_EQ(texts(), (std::vector<wxString>{""}));
}

TEST_F(Pane, NetworkEventsReachTheirReceiverOnly)
{
    CCameraPane* pane = Make(false);
    NetInfo.params[QUENNET_PARA_EXPOTIME] = {0, 100, 2000000, 10000};
    NetInfo.params[QUENNET_PARA_AGAIN] = {0, 100, 500, 100};
    NetInfo.params[QUENNET_PARA_AE_TARGET] = {0, 16, 220, 120};
    NetInfo.params[QUENNET_PARA_AUTOEXPO] = {0, 0, 1, 0};
    NetInfo.params[QUENNET_PARA_TEMP] = {1, 0, 0, 0};
    NetValues[QUENNET_PARA_EXPOTIME] = 10000;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    EXPECT_EQ(pane->DeviceType(), 2);
    CCameraExposureNtvDlg* expo = pane->Groups().ExposureNtv();
    // The routing table: exposure ids to the exposure group; codec and, without the focus
    // capability, focus have no receiver.
    for (int id : {1, 2, 3, 11, 17}) EXPECT_EQ(pane->NetworkEventReceiver(id), expo) << id;
    for (int id : {24, 25, 16}) EXPECT_EQ(pane->NetworkEventReceiver(id), nullptr) << id;
    EXPECT_NE(pane->NetworkEventReceiver(14), nullptr);

    pane->OnNetworkCameraEvent(QUENNET_PARA_EXPOTIME, 123456);
    EXPECT_EQ(expo->CurrentExposure(), 123456u);
    // Out-of-range ids from the camera are dropped before the record is indexed.
    for (int id : {32, -2, 1000}) pane->OnNetworkCameraEvent(id, 777);
    EXPECT_EQ(expo->CurrentExposure(), 123456u);
    // A flagged parameter's events are ignored.
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    NetInfo.params[QUENNET_PARA_EXPOTIME].notHandled = 1;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    const std::uint32_t before = expo->CurrentExposure();
    pane->OnNetworkCameraEvent(QUENNET_PARA_EXPOTIME, 5555);
    EXPECT_EQ(expo->CurrentExposure(), before);
    // With a native camera attached no network event counts.
    AttachNative(pane, 0);
    pane->OnNetworkCameraEvent(QUENNET_PARA_AGAIN, 300);
    EXPECT_EQ(GetDlgItemText(expo, IDC_AGAIN_VALUE), expo->GainText(0));
}

TEST_F(Pane, NetworkExposureGroup)
{
    CCameraPane* pane = Make(false);
    NetInfo.params[QUENNET_PARA_EXPOTIME] = {0, 100, 1000000, 10000};
    NetInfo.params[QUENNET_PARA_AGAIN] = {0, 100, 500, 100};
    NetInfo.params[QUENNET_PARA_AE_TARGET] = {0, 16, 220, 120};
    NetInfo.params[QUENNET_PARA_AUTOEXPO] = {1, 0, 1, 0};
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    CCameraExposureNtvDlg* expo = pane->Groups().ExposureNtv();
    // Automatic exposure unavailable: every manual control is off too.
    for (int id : {IDC_AUTOEXPO, IDC_EXPOTIME, IDC_AGAIN, IDC_EXPOTIME_BUTTON, IDC_EXPO_DEFAULTS})
        EXPECT_FALSE(expo->FindWindow(id)->IsEnabled()) << id;

    NetInfo.params[QUENNET_PARA_AUTOEXPO].notHandled = 0;
    NetValues[QUENNET_PARA_EXPOTIME] = 10000;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    for (int id : {IDC_AUTOEXPO, IDC_EXPOTIME, IDC_AGAIN}) EXPECT_TRUE(expo->FindWindow(id)->IsEnabled()) << id;
    auto* slider = static_cast<wxSlider*>(expo->FindWindow(IDC_EXPOTIME));
    EXPECT_EQ(slider->GetMin(), 47);
    EXPECT_EQ(slider->GetMax(), 1000);
    // A drag writes at once and ignores the camera's events of that parameter until release.
    NetPuts.clear();
    slider->SetValue(500);
    wxCommandEvent move(wxEVT_SLIDER, IDC_EXPOTIME);
    move.SetEventObject(slider);
    slider->ProcessWindowEvent(move);
    EXPECT_EQ(NetPuts, (std::vector<std::pair<int, int>>{{QUENNET_PARA_EXPOTIME, 125000}}));
    pane->OnNetworkCameraEvent(QUENNET_PARA_EXPOTIME, 900000);
    EXPECT_EQ(expo->CurrentExposure(), 125000u);
    NetValues[QUENNET_PARA_EXPOTIME] = 64000;
    wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, IDC_EXPOTIME);
    release.SetEventObject(slider);
    slider->ProcessWindowEvent(release);
    EXPECT_EQ(expo->CurrentExposure(), 64000u);
    EXPECT_EQ(slider->GetValue(), 400);
}

TEST_F(Pane, AnExposureSetFromTheSliderReadsBackAtItsPosition)
{
    // 100 µs to 1 s: positions 47 to 1000; 48 gives 110 µs, whose cube root lies just below 48.
    CCameraPane* pane = Make(false);
    NetInfo.params[QUENNET_PARA_EXPOTIME] = {0, 100, 1000000, 10000};
    NetInfo.params[QUENNET_PARA_AGAIN] = {0, 100, 500, 100};
    NetInfo.params[QUENNET_PARA_AE_TARGET] = {0, 16, 220, 120};
    NetInfo.params[QUENNET_PARA_AUTOEXPO] = {0, 0, 1, 0};
    NetValues[QUENNET_PARA_EXPOTIME] = 10000;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    CCameraExposureNtvDlg* expo = pane->Groups().ExposureNtv();
    auto* slider = static_cast<wxSlider*>(expo->FindWindow(IDC_EXPOTIME));
    for (int position : {48, 49, 51, 60, 215, 999}) {
        NetPuts.clear();
        slider->SetValue(position);
        wxCommandEvent move(wxEVT_SLIDER, IDC_EXPOTIME);
        move.SetEventObject(slider);
        slider->ProcessWindowEvent(move);
        ASSERT_EQ(NetPuts.size(), 1u) << position;
        // The camera takes the value and reports it back on the refresh at release.
        NetValues[QUENNET_PARA_EXPOTIME] = NetPuts[0].second;
        wxScrollEvent release(wxEVT_SCROLL_THUMBRELEASE, IDC_EXPOTIME);
        release.SetEventObject(slider);
        slider->ProcessWindowEvent(release);
        EXPECT_EQ(expo->CurrentExposure(), std::uint32_t(NetPuts[0].second)) << position;
        EXPECT_EQ(slider->GetValue(), position) << NetPuts[0].second << " us";
    }
}

namespace panetest {
// A monochrome camera that keeps what the colour group writes.
struct ColourCamera : FakeCameraBase {
    std::vector<std::pair<std::string, int>> writes;
    HRESULT put_Hue(int v) override { return Put("hue", v); }
    HRESULT put_Saturation(int v) override { return Put("saturation", v); }
    HRESULT put_Brightness(int v) override { return Put("brightness", v); }
    HRESULT put_Contrast(int v) override { return Put("contrast", v); }
    HRESULT put_Gamma(int v) override { return Put("gamma", v); }
    HRESULT Put(const char* what, int v)
    {
        writes.emplace_back(what, v);
        return S_OK;
    }
};
} // namespace panetest

TEST_F(Pane, ColourAndLightSourceGroupsFollowTheDevice)
{
    CCameraPane* pane = Make(false);
    ColourCamera mono;
    AttachNative(pane, FLAG_MONO, &mono);
    auto* hsb = dynamic_cast<CCameraHSBNtvDlg*>(pane->FindWindow(441));
    auto* ls = dynamic_cast<CCameraLsNtvDlg*>(pane->FindWindow(443));
    ASSERT_NE(hsb, nullptr);
    ASSERT_NE(ls, nullptr);
    // Monochrome: the colour values are off at their neutral places; Defaults writes only
    // contrast and gamma.
    for (int id : {IDC_HUE, IDC_SATURATION, IDC_BRIGHTNESS}) EXPECT_FALSE(hsb->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(GetDlgItemText(hsb, IDC_SATURATION_TEXT), "128");
    EXPECT_TRUE(hsb->FindWindow(IDC_CONTRAST)->IsEnabled());
    hsb->OnDefaults();
    EXPECT_EQ(mono.writes, (std::vector<std::pair<std::string, int>>{{"contrast", 0}, {"gamma", 100}}));
    // A camera without anti-flicker (get_HZ fails): no light-source choice.
    for (int id : {IDC_LS_50HZ, IDC_LS_60HZ, IDC_LS_DC}) EXPECT_FALSE(ls->FindWindow(id)->IsEnabled()) << id;

    // A network camera whose gamma is not handled: not written, but its default shown.
    for (int id : {6, 7, 8, 9}) NetInfo.params[id] = {0, -50, 50, 5};
    NetInfo.params[QUENNET_PARA_GAMMA] = {1, 20, 180, 90};
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    EXPECT_FALSE(hsb->FindWindow(IDC_GAMMA)->IsEnabled());
    NetPuts.clear();
    hsb->OnDefaults();
    for (const auto& put : NetPuts) EXPECT_NE(put.first, QUENNET_PARA_GAMMA);
    EXPECT_EQ(NetPuts.size(), 4u);
    EXPECT_EQ(GetDlgItemText(hsb, IDC_GAMMA_TEXT), "0.90");
    // An event for a value moves its slider.
    pane->OnNetworkCameraEvent(QUENNET_PARA_CONTRAST, -7);
    EXPECT_EQ(GetDlgItemText(hsb, IDC_CONTRAST_TEXT), "-7");
}

namespace panetest {
struct OffsetCamera : FakeCameraBase {
    std::uint16_t offsets[3] = {1, 2, 3};
    HRESULT put_BlackBalance(std::uint16_t v[3]) override
    {
        std::memcpy(offsets, v, sizeof(offsets));
        return S_OK;
    }
    HRESULT get_BlackBalance(std::uint16_t v[3]) override
    {
        std::memcpy(v, offsets, sizeof(offsets));
        return S_OK;
    }
};
} // namespace panetest

TEST_F(Pane, MonoBlackBalanceWritesThreeEqualOffsets)
{
    CCameraPane* pane = Make(false);
    OffsetCamera mono;
    AttachNative(pane, FLAG_MONO, &mono);
    ASSERT_GT(pane->State().AbbMonoIndex, 1);
    auto* abb = dynamic_cast<CCameraAbbMonoDlg*>(pane->GetGroupWindow(pane->State().AbbMonoIndex));
    ASSERT_NE(abb, nullptr);
    EXPECT_EQ(GetDlgItemText(abb, IDC_ABB_GREEN_TEXT), "2");
    auto* slider = static_cast<wxSlider*>(abb->FindWindow(IDC_ABB_GREEN));
    EXPECT_EQ(slider->GetMax(), 255); // the camera reports no high bit depth
    slider->SetValue(9);
    wxCommandEvent move(wxEVT_SLIDER, IDC_ABB_GREEN);
    move.SetEventObject(slider);
    slider->ProcessWindowEvent(move);
    EXPECT_EQ((std::vector<int>{mono.offsets[0], mono.offsets[1], mono.offsets[2]}), (std::vector<int>{9, 9, 9}));
    // With a network camera attached the group is off.
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    abb->RefreshFromDevice();
    EXPECT_FALSE(slider->IsEnabled());
    EXPECT_FALSE(abb->FindWindow(IDC_ABB_DEFAULTS)->IsEnabled());
}
