// The white-balance groups of cameras of the camera library and of network cameras.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "FakeCameraBase.h"
#include "camerapane/CameraMiscGroups.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraWhiteBalanceDlg.h"
#include "ui/DlgItems.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

namespace wbtest {

// A colour camera that keeps its white balance.
struct BalanceCamera : FakeCameraBase {
    // These start values differ from the 6503 and 1000 a group shows without a camera, so a test
    // can tell a real read from the reset state.
    int temperature = 5000, tint = 900;
    std::int32_t gains[3] = {5, -6, 7};
    // Both setters append here, a pair from put_TempTint and a triple from put_WhiteBalanceGain,
    // so the length of the last entry also tells which setter ran.
    std::vector<std::vector<int>> writes;
    HRESULT get_TempTint(int* t, int* n) override
    {
        *t = temperature;
        *n = tint;
        return S_OK;
    }
    HRESULT put_TempTint(int t, int n) override
    {
        temperature = t;
        tint = n;
        writes.push_back({t, n});
        return S_OK;
    }
    HRESULT get_WhiteBalanceGain(std::int32_t g[3]) override
    {
        std::copy(gains, gains + 3, g);
        return S_OK;
    }
    HRESULT put_WhiteBalanceGain(std::int32_t g[3]) override
    {
        std::copy(g, g + 3, gains);
        writes.push_back({g[0], g[1], g[2]});
        return S_OK;
    }
    HRESULT AwbInit(ZarvixWhiteBalanceCallback cb, void* context) override
    {
        // The new gains go in without an entry in `writes`, and the callback runs before this call
        // returns. A group can therefore show 11, 12 and -13 only if it takes them up after the
        // push.
        gains[0] = 11;
        gains[1] = 12;
        gains[2] = -13;
        cb(gains, context);
        return S_OK;
    }
};

// GetInst returns a copy of this at each call, so a test describes its camera by filling Info
// before Attach and may change it for a later Attach.
NetCameraInfo Info{};
std::vector<std::pair<int, int>> Puts;
// Parameter store of the fake network camera, indexed by parameter id. PutPara updates it, so a
// read after a write returns what was written.
int Values[QUENNET_PARA_COUNT] = {};
bool FailAwbRead = false;
NetCameraInfo GetInst(HQUENNET) { return Info; }
HRESULT GetPara(HQUENNET, int32_t id, int32_t* v)
{
    // A failing read leaves *v untouched. FailAwbRead affects the automatic white-balance
    // parameter alone; the other ids in range still succeed.
    if (id < 0 || id >= QUENNET_PARA_COUNT || (id == QUENNET_PARA_AWB && FailAwbRead)) return E_FAIL;
    *v = Values[id];
    return S_OK;
}
HRESULT PutPara(HQUENNET, int32_t id, int32_t v)
{
    // The call is logged before the range check, so a write with an id outside the table still
    // shows up in Puts although it changes no value.
    Puts.emplace_back(id, v);
    if (id >= 0 && id < QUENNET_PARA_COUNT) Values[id] = v;
    return S_OK;
}

// Plays one step of a drag. SetValue sends no event in wxWidgets, so the slider event is built by
// hand and given to the slider's handlers, which reaches them even when the slider is disabled.
void Move(wxWindow* group, int id, int position)
{
    auto* slider = static_cast<wxSlider*>(group->FindWindow(id));
    slider->SetValue(position);
    wxCommandEvent e(wxEVT_SLIDER, id);
    e.SetEventObject(slider);
    slider->ProcessWindowEvent(e);
}

// Ends a drag at the present position; it pairs with Move, which sends no release of its own.
void Release(wxWindow* group, int id)
{
    wxScrollEvent e(wxEVT_SCROLL_THUMBRELEASE, id);
    e.SetEventObject(group->FindWindow(id));
    group->FindWindow(id)->ProcessWindowEvent(e);
}

// Sends the event that fits the control's type, but does not toggle a check box. A caller that
// wants a new state must set it first, as the gain test does with CheckDlgButton.
void Click(wxWindow* group, int id)
{
    wxWindow* control = group->FindWindow(id);
    wxCommandEvent e(dynamic_cast<wxCheckBox*>(control) ? wxEVT_CHECKBOX : wxEVT_BUTTON, id);
    e.SetEventObject(control);
    control->ProcessWindowEvent(e);
}

int SliderValue(wxWindow* group, int id) { return static_cast<wxSlider*>(group->FindWindow(id))->GetValue(); }

} // namespace wbtest

using namespace wbtest;

class WhiteBalance : public testing::Test {
protected:
    void SetUp() override
    {
        // Settings kept in the registry and the namespace's globals both outlast a single test, so
        // they are cleared here; otherwise one test's camera or stored values would leak into the
        // next.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(360, 900));
        Info = NetCameraInfo{};
        Puts.clear();
        std::fill(std::begin(Values), std::end(Values), 0);
        FailAwbRead = false;
    }
    void TearDown() override
    {
        // Destroy on a top-level window only queues it for deletion. The idle pass carries the
        // deletion out now, while the fixture's profile and camera still exist.
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    // `rgbGain` picks the group a native camera gets: temperature and tint when false, the three
    // gains when true. The fake network calls must be in place before a test calls Attach.
    CCameraPane* Make(bool rgbGain)
    {
        auto* pane = new CCameraPane(profile, false, nullptr, rgbGain);
        EXPECT_TRUE(pane->Create(frame, 21, frame));
        pane->SetSize(300, 800);
        pane->SetNetCameraCalls({&GetInst, &GetPara, &PutPara});
        return pane;
    }
    template <class G> G* Group(CCameraPane* pane)
    {
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer. A group of another type comes back as null, so callers
        // compare or assert the result.
        EXPECT_GT(pane->State().WbIndex, 0);
        return dynamic_cast<G*>(pane->GetGroupWindow(pane->State().WbIndex));
    }
    // A group of the variant's set (the network builders record no white-balance index).
    template <class G> G* Shown(CCameraPane* pane, int resource)
    {
        // FindWindow also finds hidden children, so finding the group does not prove it is on
        // view; the search in ShownGroups does.
        auto* group = dynamic_cast<G*>(pane->FindWindow(resource));
        const std::vector<CCameraBaseDlg*> shown = pane->ShownGroups();
        EXPECT_NE(std::find(shown.begin(), shown.end(), group), shown.end()) << resource;
        return group;
    }
    void AttachNative(CCameraPane* pane)
    {
        ModelRecord record{};
        record.name = "Test";
        // The fixture's own address serves as a non-null session handle, and the calls under test
        // go to `camera`.
        pane->Attach(reinterpret_cast<StrovidSession*>(this), &camera, SessionKindCamera, 0, &record);
    }

    // Members are destroyed after TearDown has run, so the profile and the camera outlive the
    // frame and the pane that use them.
    win::Profile profile;
    wxFrame* frame = nullptr;
    BalanceCamera camera;
};

TEST_F(WhiteBalance, TemperatureAndTintOfANativeCamera)
{
    CCameraPane* pane = Make(false);
    CCameraWBNtvTemptintDlg* group = pane->Groups().WbTemptintGroup();
    // The group exists before a camera is attached, and the same object must be the one in use
    // afterwards.
    ASSERT_EQ(pane->FindWindow(124), group);
    // No camera: daylight, every control off.
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TEMP_TEXT), "6503");
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TINT_TEXT), "1000");
    for (int id : {IDC_WB_TEMP, IDC_WB_TINT, IDC_WB_ONEPUSH, IDC_WB_DEFAULTS})
        EXPECT_FALSE(group->FindWindow(id)->IsEnabled()) << id;

    AttachNative(pane);
    ASSERT_EQ(Group<CCameraWBNtvTemptintDlg>(pane), group);
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 5000);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TINT_TEXT), "900");
    for (int id : {IDC_WB_TEMP, IDC_WB_TINT, IDC_WB_ONEPUSH, IDC_WB_DEFAULTS})
        EXPECT_TRUE(group->FindWindow(id)->IsEnabled()) << id;
    Move(group, IDC_WB_TINT, 1200);
    // Temperature and tint travel in one call, so moving the tint to 1200 sends the unchanged 5000
    // along with it.
    EXPECT_EQ(camera.writes.back(), (std::vector<int>{5000, 1200}));
    Click(group, IDC_WB_DEFAULTS);
    EXPECT_EQ(camera.writes.back(), (std::vector<int>{6503, 1000}));
    EXPECT_EQ(SliderValue(group, IDC_WB_TINT), 1000);
    // The one-push result arrives as a message and reaches the sliders.
    ui::Send(group, TempTintDone{4321, 777});
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 4321);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TINT_TEXT), "777");
    // Called as the library would call it, with the group as context. The values reach the slider
    // only once the pending events have run, hence the next line.
    CCameraWBBaseDlg::TempTintCallback(3210, 555, group);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 3210);
    pane->Destroy();
}

TEST_F(WhiteBalance, RgbGainsOfANativeCamera)
{
    CCameraPane* pane = Make(true);
    AttachNative(pane);
    auto* group = Group<CCameraWBNtvRgbgainDlg>(pane);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(static_cast<wxSlider*>(group->FindWindow(IDC_WB_RED))->GetMin(), -127);
    EXPECT_EQ(static_cast<wxSlider*>(group->FindWindow(IDC_WB_BLUE))->GetMax(), 127);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_GREEN_TEXT), "-6");
    Move(group, IDC_WB_BLUE, -20);
    // One call carries all three gains, so red 5 and green -6 must go out unchanged beside the new
    // blue of -20.
    EXPECT_EQ(camera.writes.back(), (std::vector<int>{5, -6, -20}));
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_BLUE_TEXT), "-20");
    Click(group, IDC_WB_GAIN_DEFAULTS);
    EXPECT_EQ(camera.writes.back(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(SliderValue(group, IDC_WB_RED), 0);
    // One push: the library's callback posts, the group reads the gains back.
    Click(group, IDC_WB_ONEPUSH);
    // AwbInit has already run its callback inside the click; what is still waiting is the posted
    // message that makes the group read the gains.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(SliderValue(group, IDC_WB_RED), 11);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_BLUE_TEXT), "-13");
    pane->Destroy();
}

TEST_F(WhiteBalance, NetworkTemperatureAndTint)
{
    CCameraPane* pane = Make(false);
    // The four fields are the not-handled mark, minimum, maximum and default. The leading 1 makes
    // temperature unsupported, while tint and automatic balance are supported.
    Info.params[QUENNET_PARA_TEMP] = {1, 2000, 15000, 6500};
    Info.params[QUENNET_PARA_TINT] = {0, 200, 2500, 1000};
    Info.params[QUENNET_PARA_AWB] = {0, 0, 1, 0};
    Values[QUENNET_PARA_TEMP] = 4000;
    Values[QUENNET_PARA_TINT] = 1100;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    ASSERT_EQ(pane->DeviceType(), 2);
    auto* group = Shown<CCameraNetOnePushWBDlg>(pane, 1295);
    ASSERT_NE(group, nullptr);
    // Temperature unsupported: nothing usable.
    EXPECT_FALSE(group->Usable());
    // Tint and one push are supported on their own, yet they stay disabled too: without
    // temperature the group as a whole is unusable.
    for (int id : {IDC_WB_TEMP, IDC_WB_TINT, IDC_WB_ONEPUSH, IDC_WB_DEFAULTS})
        EXPECT_FALSE(group->FindWindow(id)->IsEnabled()) << id;
    // The next camera supports both.
    Info.params[QUENNET_PARA_TEMP].notHandled = 0;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    for (int id : {IDC_WB_TEMP, IDC_WB_TINT, IDC_WB_ONEPUSH, IDC_WB_DEFAULTS})
        EXPECT_TRUE(group->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 4000);
    // A drag writes only its parameter; the camera's event during the drag is ignored and the
    // release reads back.
    Puts.clear();
    Move(group, IDC_WB_TEMP, 5000);
    EXPECT_EQ(Puts, (std::vector<std::pair<int, int>>{{QUENNET_PARA_TEMP, 5000}}));
    pane->OnNetworkCameraEvent(QUENNET_PARA_TEMP, 9000);
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 5000);
    // 5100 differs from the dragged 5000 and from the ignored 9000, so seeing it after the release
    // proves a fresh read from the camera.
    Values[QUENNET_PARA_TEMP] = 5100;
    Release(group, IDC_WB_TEMP);
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 5100);
    // No drag is in progress now, so the same kind of event does change the display.
    pane->OnNetworkCameraEvent(QUENNET_PARA_TINT, 1500);
    EXPECT_EQ(GetDlgItemText(group, IDC_WB_TINT_TEXT), "1500");
    // One push asks the camera; Defaults writes the table's defaults.
    Puts.clear();
    Click(group, IDC_WB_ONEPUSH);
    Click(group, IDC_WB_DEFAULTS);
    // The first entry comes from the one push, the other two from Defaults, temperature before
    // tint. Both clicks together make exactly these three writes.
    EXPECT_EQ(Puts, (std::vector<std::pair<int, int>>{
                        {QUENNET_PARA_AWB, 1}, {QUENNET_PARA_TEMP, 6500}, {QUENNET_PARA_TINT, 1000}}));
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 6500);
    pane->Destroy();
}

TEST_F(WhiteBalance, NetworkGainsSendOnlyWhatTheCameraSupports)
{
    CCameraPane* pane = Make(false);
    Info.flags = QUENNET_CAP_WB_RGB_GAINS | QUENNET_CAP_WB_CHECKBOX;
    Info.params[QUENNET_PARA_RGAIN] = {0, -50, 50, 3};
    // Green is marked as not handled, so its slider must be disabled and no write for it may reach
    // the camera.
    Info.params[QUENNET_PARA_GGAIN] = {1, 0, 0, 0};
    Info.params[QUENNET_PARA_BGAIN] = {0, -50, 50, -4};
    Info.params[QUENNET_PARA_AWB] = {0, 0, 1, 0};
    Values[QUENNET_PARA_RGAIN] = 10;
    Values[QUENNET_PARA_BGAIN] = -10;
    Values[QUENNET_PARA_AWB] = 0;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    ASSERT_EQ(pane->DeviceType(), 7);
    auto* group = Shown<CCameraNetCheckGainWBDlg>(pane, 1376);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(static_cast<wxSlider*>(group->FindWindow(IDC_WB_RED))->GetMin(), -50);
    EXPECT_EQ(SliderValue(group, IDC_WB_RED), 10);
    EXPECT_FALSE(group->FindWindow(IDC_WB_GREEN)->IsEnabled());
    EXPECT_TRUE(group->FindWindow(IDC_WB_AUTO)->IsEnabled());
    Puts.clear();
    // The event reaches the disabled slider's handlers all the same, so this checks that the group
    // itself holds the write back.
    Move(group, IDC_WB_GREEN, 20);
    EXPECT_TRUE(Puts.empty());
    Move(group, IDC_WB_RED, 20);
    CheckDlgButton(group, IDC_WB_AUTO, BST_CHECKED);
    Click(group, IDC_WB_AUTO);
    Click(group, IDC_WB_DEFAULTS);
    // Red 20 comes from the drag and the 1 from the check box; Defaults then writes 3 and -4. It
    // skips green and leaves the automatic switch alone.
    EXPECT_EQ(Puts,
              (std::vector<std::pair<int, int>>{
                  {QUENNET_PARA_RGAIN, 20}, {QUENNET_PARA_AWB, 1}, {QUENNET_PARA_RGAIN, 3}, {QUENNET_PARA_BGAIN, -4}}));
    pane->Destroy();
}

TEST_F(WhiteBalance, TemperatureOnlyNetworkCamera)
{
    CCameraPane* pane = Make(false);
    Info.flags = QUENNET_CAP_UVC;
    Info.params[QUENNET_PARA_TEMP] = {0, 2800, 6500, 4600};
    // The default is on while the present value is off, so Defaults has to change the switch and
    // not merely repeat it.
    Info.params[QUENNET_PARA_AWB] = {0, 0, 1, 1};
    Values[QUENNET_PARA_TEMP] = 3000;
    Values[QUENNET_PARA_AWB] = 0;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    ASSERT_EQ(pane->DeviceType(), 4);
    auto* group = Shown<CCameraWBUvcDlg>(pane, 1277);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(SliderValue(group, IDC_WB_TEMP), 3000);
    EXPECT_EQ(static_cast<wxSlider*>(group->FindWindow(IDC_WB_TEMP))->GetMax(), 6500);
    EXPECT_TRUE(group->FindWindow(IDC_WB_TEMP)->IsEnabled());
    EXPECT_EQ(IsDlgButtonChecked(group, IDC_WB_AUTO), 0u);
    // Defaults: automatic on (its default), the temperature default written and shown.
    Puts.clear();
    Click(group, IDC_WB_DEFAULTS);
    EXPECT_EQ(Puts, (std::vector<std::pair<int, int>>{{QUENNET_PARA_AWB, 1}, {QUENNET_PARA_TEMP, 4600}}));
    EXPECT_EQ(IsDlgButtonChecked(group, IDC_WB_AUTO), static_cast<UINT>(BST_CHECKED));
    // With automatic balance on, the temperature slider is locked, although Defaults has just
    // written its value.
    EXPECT_FALSE(group->FindWindow(IDC_WB_TEMP)->IsEnabled());
    // A failed read of the automatic switch counts as on.
    FailAwbRead = true;
    // A successful read would now show the switch as off, so the checked box below can only come
    // from the failed read.
    Values[QUENNET_PARA_AWB] = 0;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(group, IDC_WB_AUTO), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(group->FindWindow(IDC_WB_TEMP)->IsEnabled());
    pane->Destroy();
}

namespace wbtest {
// A camera with the tone-mapping option.
struct ToneCamera : FakeCameraBase {
    int curve = 0, negative = 0;
    HRESULT get_Option(unsigned option, int* value) override
    {
        // Option 10 is the one this fake knows. The others answer E_NOTIMPL, as from a camera
        // without them.
        if (option != 10) return E_NOTIMPL;
        *value = curve;
        return S_OK;
    }
    HRESULT put_Option(unsigned option, int value) override
    {
        if (option != 10) return E_NOTIMPL;
        curve = value;
        return S_OK;
    }
    HRESULT get_Negative(int* on) override
    {
        *on = negative;
        return S_OK;
    }
    HRESULT put_Negative(int on) override
    {
        negative = on;
        return S_OK;
    }
};
} // namespace wbtest

TEST_F(WhiteBalance, MiscToneMappingOfANativeCamera)
{
    CCameraPane* pane = Make(false);
    // This camera is a local, so the pane is destroyed at the end of the test while it still
    // exists.
    ToneCamera tone;
    ModelRecord record{};
    record.name = "Test";
    pane->Attach(reinterpret_cast<StrovidSession*>(this), &tone, SessionKindCamera, 0, &record);
    auto* misc = dynamic_cast<CCameraMiscMicroDlg*>(pane->FindWindow(1578));
    ASSERT_NE(misc, nullptr);
    auto* list = static_cast<wxControlWithItems*>(misc->FindWindow(IDC_MISC_TONEMAPPING));
    // Value 0 (off) shows the first entry; the second entry writes 1, the first 2.
    EXPECT_EQ(list->GetSelection(), 0);
    // The second entry comes first because the list starts on the first. Going back to entry 0
    // writes 2 and not the 0 the camera started with.
    const struct {
        int entry, written;
    } cases[] = {{1, 1}, {0, 2}};
    for (const auto& c : cases) {
        list->SetSelection(c.entry);
        wxCommandEvent pick(wxEVT_CHOICE, IDC_MISC_TONEMAPPING);
        pick.SetEventObject(list);
        list->ProcessWindowEvent(pick);
        EXPECT_EQ(tone.curve, c.written) << c.entry;
    }
    // The value changes behind the group's back, so the list can follow only through
    // RefreshFromDevice, which must map 1 to the second entry.
    tone.curve = 1;
    misc->RefreshFromDevice();
    EXPECT_EQ(list->GetSelection(), 1);
    pane->Destroy();
}
