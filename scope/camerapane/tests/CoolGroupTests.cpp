// The cooling group on a camera double: typed targets in both units, the drive level, the
// cooler without a switch, and the fan.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "camerapane/CameraCoolDlg.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NotifyingEdits.h"
#include "ui/SkinRadio.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "zarvix_flags.h"

// Setters store into plain fields and getters answer from the same fields, so a test stages the
// camera by assigning a field and afterwards reads the same field to see what the pane wrote. The
// comma in the return statements does the assignment first and then yields S_OK.
struct CoolCamera : FakeCameraBase {
    int tec = 1, target = 0, level = 0, maximum = 200;
    std::uint16_t fan = 1;
    // Keeps the sent targets in order. The field target alone could not show whether a value was
    // sent twice, or whether nothing was sent because the same value already stood there.
    std::vector<int> targets;
    HRESULT get_Fan(std::uint16_t* s) override { return *s = fan, S_OK; }
    HRESULT put_Fan(std::uint16_t s) override { return fan = s, S_OK; }
    HRESULT get_Tec(int* on) override { return *on = tec, S_OK; }
    HRESULT put_Tec(int on) override { return tec = on, S_OK; }
    HRESULT get_TecTarget(int* t) override { return *t = target, S_OK; }
    HRESULT put_TecTarget(int t) override
    {
        targets.push_back(t);
        return target = t, S_OK;
    }
    // The speed travels in the HRESULT itself: 3 is positive and so also counts as success. The
    // fan slider's expected maximum of 3 comes from here.
    HRESULT get_FanMaxSpeed() override { return 3; }
    HRESULT get_Option(unsigned option, int* value) override
    {
        // Options 32 and 33 are the two halves of the power text: 100 over 200 is shown as 50.0%.
        // Other options answer E_NOTIMPL and leave the value untouched.
        if (option == 32) return *value = level, S_OK;
        if (option == 33) return *value = maximum, S_OK;
        return E_NOTIMPL;
    }
};

class CoolGroup : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        pane = MakePane(true);
    }
    // Connects the double to the pane with the given model flags and returns the cooling group.
    // The fixture's own address serves as a non-null session pointer; no session object lies
    // behind it, so nothing may read through it. EXPECT_TRUE records a failure but does not stop,
    // which is why callers still assert that the result is not null.
    CCameraCoolDlg* Attach(ModelFlags flags)
    {
        AttachNative(pane, &camera, flags, reinterpret_cast<StrovidSession*>(this));
        CCameraCoolDlg* g = pane->Groups().CoolGroup();
        EXPECT_TRUE(g && g->Initialised());
        return g;
    }
    // Types a target and presses Return.
    void Type(CCameraCoolDlg* g, const char* text)
    {
        auto* edit = static_cast<CMFCEditWithReturn*>(g->FindWindow(IDC_TEC_TARGET));
        edit->SetValue(text);
        // Calls the Return handler directly instead of sending a key event, so the test needs
        // neither focus nor a running event loop.
        edit->OnReturn();
        // Events that the handler has queued are dispatched here, before the caller looks at the
        // camera and the message boxes.
        wxTheApp->ProcessPendingEvents();
    }

    CCameraPane* pane = nullptr;
    CoolCamera camera;
};

// The result is in tenths of a degree Celsius whatever the unit typed: 86 F is (86 - 32) * 5 / 9 =
// 30.0 C, so 300. The limits are -30 and 30 C; 30.05 still passes and gives 300, while 30.1 is
// refused. Infinite and not-a-number texts count as out of range here, not as invalid, and text of
// blanks alone counts as empty.
TEST(CoolerTarget, RangeIsCheckedOnTheNumberBeforeItIsConverted)
{
    const struct Case {
        const char* text;
        bool celsius;
        CoolerTargetResult result;
        int tenths;
    } cases[] = {
        {"25", true, CoolerTargetResult::Accepted, 250},    {"-30", true, CoolerTargetResult::Accepted, -300},
        {"30.05", true, CoolerTargetResult::Accepted, 300}, {"30.1", true, CoolerTargetResult::OutOfRange, 0},
        {"86", false, CoolerTargetResult::Accepted, 300},   {"-22", false, CoolerTargetResult::Accepted, -300},
        {"87", false, CoolerTargetResult::OutOfRange, 0},   {" 12.5 ", true, CoolerTargetResult::Accepted, 125},
        {"12,5", true, CoolerTargetResult::Invalid, 0},     {"12abc", true, CoolerTargetResult::Invalid, 0},
        {"", true, CoolerTargetResult::Empty, 0},           {"   ", true, CoolerTargetResult::Empty, 0},
        {"1e300", true, CoolerTargetResult::OutOfRange, 0}, {"-inf", true, CoolerTargetResult::OutOfRange, 0},
        {"nan", true, CoolerTargetResult::OutOfRange, 0},   {"-1e300", false, CoolerTargetResult::OutOfRange, 0},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a refused text must leave 0 behind and cannot pass on the value
        // of the case before.
        int tenths = 0;
        EXPECT_EQ(ParseCoolerTarget(c.text, c.celsius, &tenths), c.result) << c.text;
        EXPECT_EQ(tenths, c.tenths) << c.text;
    }
}

// Follows a typed target through the edit to the camera or to a message box. Empty text does
// neither: nothing is sent and no box appears.
TEST_F(CoolGroup, TypedTargetsReachTheCameraOrAreRefusedWithTheUnitsLimits)
{
    CCameraCoolDlg* g = Attach(FLAG_TEC | FLAG_TEC_ONOFF | FLAG_FAN);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_TARGET), "0.0");
    EXPECT_TRUE(GetDlgItemText(g, IDC_TEC_TARGET_LABEL).Contains(wxString(lingrel_string("ids_ucelsius")) + "):"));
    // Both units share one message text; only the limits put into it differ, -30 to 30 C being the
    // same span as -22 to 86 F.
    const wxString outC = wxString::Format(lingrel_string("ids_tecoutofrange"), -30.0, 30.0);
    const wxString outF = wxString::Format(lingrel_string("ids_tecoutofrange"), -22.0, 86.0);
    const struct Case {
        bool celsius;
        const char* text;
        int sent; // INT32_MIN: nothing sent
        wxString box;
    } cases[] = {
        {true, "25", 250, ""},
        {true, "-30", -300, ""},
        {true, "30.05", 300, ""},
        {true, "30.1", INT32_MIN, outC},
        {true, " 12.5 ", 125, ""},
        {true, "12,5", INT32_MIN, lingrel_string("ids_inputv")},
        {true, "12abc", INT32_MIN, lingrel_string("ids_inputv")},
        {true, "", INT32_MIN, ""},
        {true, "1e300", INT32_MIN, outC},
        {true, "-inf", INT32_MIN, outC},
        {true, "nan", INT32_MIN, outC},
        {false, "86", 300, ""},
        {false, "-22", -300, ""},
        {false, "87", INT32_MIN, outF},
    };
    for (const auto& c : cases) {
        // The unit lives in the profile, and the pane takes it up in UpdateTemperatureUnit, so the
        // write has to come first.
        profile.WriteProfileInt(L"Settings", L"Centigrade", c.celsius ? 1 : 0);
        pane->UpdateTemperatureUnit();
        // Cleared after the unit switch and before typing, so the lists hold only what this one
        // text causes.
        camera.targets.clear();
        boxes.clear();
        Type(g, c.text);
        // Whole lists are compared, so a target sent twice fails just as a missing one does.
        // INT32_MIN stands for the empty list.
        EXPECT_EQ(camera.targets, c.sent == INT32_MIN ? std::vector<int>{} : std::vector<int>{c.sent}) << c.text;
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<wxString>{} : std::vector<wxString>{c.box}) << c.text;
        EXPECT_FALSE(g->FindWindow(IDC_TEC_APPLY)->IsEnabled()) << c.text;
    }
    // The unit switch relabels and rewrites the target: the last sent, -30.0 C, is -22.0 F.
    profile.WriteProfileInt(L"Settings", L"Centigrade", 1);
    // The last text typed was the refused 87, yet the edit goes back to the -300 tenths that the
    // camera last accepted.
    pane->UpdateTemperatureUnit();
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_TARGET), "-30.0");
    profile.WriteProfileInt(L"Settings", L"Centigrade", 0);
    pane->UpdateTemperatureUnit();
    EXPECT_TRUE(GetDlgItemText(g, IDC_TEC_TARGET_LABEL).Contains(wxString(lingrel_string("ids_ufahrenheit")) + "):"));
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_TARGET), "-22.0");
    // Typing enables Apply while the cooler is on; Apply sends.
    SetDlgItemText(g, IDC_TEC_TARGET, "50");
    // 50 F is (50 - 32) * 5 / 9 = 10 C, so Apply has to send 100 tenths.
    EXPECT_TRUE(g->FindWindow(IDC_TEC_APPLY)->IsEnabled());
    camera.targets.clear();
    wxCommandEvent apply(wxEVT_BUTTON, IDC_TEC_APPLY);
    g->ProcessWindowEvent(apply);
    EXPECT_EQ(camera.targets, std::vector<int>{100});
}

// The level is shown as a share of the maximum and capped: 250 over 200 would be 125% and shows as
// 100.0%. With a maximum of 0 there is nothing to divide by and the old text stays. A cooler that
// is off shows a plain 0% even when the level reads 50.
TEST_F(CoolGroup, DriveLevelSwitchAndFan)
{
    const struct Case {
        int tec, level, maximum;
        const char* start; // the text before the refresh
        const char* power;
    } cases[] = {
        {1, 100, 200, "%", "50.0%"},
        {1, 250, 200, "%", "100.0%"},
        {1, 50, 0, "kept", "kept"}, // no maximum: the text stays
        {0, 50, 200, "%", "0%"},
    };
    CCameraCoolDlg* g = Attach(FLAG_TEC | FLAG_TEC_ONOFF | FLAG_FAN);
    ASSERT_NE(g, nullptr);
    // The group has to be open, because OnTimer passes over a collapsed one and the cases below
    // would then keep their start texts.
    pane->CollapseGroup(pane->State().CoolIndex, false);
    for (const auto& c : cases) {
        camera.tec = c.tec;
        camera.level = c.level;
        camera.maximum = c.maximum;
        // The start text differs from the expected one except in the case without a maximum, so an
        // unchanged text cannot pass for a refreshed one.
        SetDlgItemText(g, IDC_TEC_POWER, c.start);
        g->OnTimer();
        EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), c.power) << c.level << "/" << c.maximum;
    }
    // Off through the radio button.
    camera.tec = 1;
    // Assigning the double's field tells the group nothing. The last case left the cooler off, so
    // this refresh is what ticks On and enables the target edit again.
    g->RefreshFromDevice();
    EXPECT_TRUE(IsDlgButtonChecked(g, IDC_TEC_ON));
    EXPECT_TRUE(g->FindWindow(IDC_TEC_TARGET)->IsEnabled());
    static_cast<CVisualManagerRadioButton*>(g->FindWindow(IDC_TEC_OFF))->SetValue(true);
    // The event is made and delivered by hand after the button is set, since the handler, not the
    // button's value, is what switches the camera.
    wxCommandEvent off(wxEVT_RADIOBUTTON, IDC_TEC_OFF);
    g->ProcessWindowEvent(off);
    EXPECT_EQ(camera.tec, 0);
    EXPECT_FALSE(g->FindWindow(IDC_TEC_TARGET)->IsEnabled());
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), "0%");
    // The fan slider: range 0..maximum speed, position written.
    auto* fan = static_cast<wxSlider*>(g->FindWindow(IDC_FAN));
    EXPECT_TRUE(fan->IsEnabled());
    EXPECT_EQ(fan->GetMax(), 3);
    EXPECT_EQ(fan->GetValue(), 1);
    fan->SetValue(2);
    wxCommandEvent move(wxEVT_SLIDER, IDC_FAN);
    // The slider processes the event itself, and as a command event it then travels up to the
    // parent windows, as it does when a user drags the slider.
    move.SetEventObject(fan);
    fan->ProcessWindowEvent(move);
    EXPECT_EQ(camera.fan, 2);
    // A collapsed group is not refreshed by the timer.
    pane->CollapseGroup(pane->State().CoolIndex, true);
    // These values would show 50.0% after a refresh, so the old 0% proves that the timer skipped
    // the group.
    camera.tec = 1;
    camera.level = 100;
    camera.maximum = 200;
    g->OnTimer();
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), "0%");
}

// The flags decide what is shown, not the camera's fields. With FLAG_TEC alone the cooler counts
// as running at 100% although the double's level is 0 of 200, and its controls are locked. With
// FLAG_FAN alone Off is ticked although tec is still 1, and the power text is blank.
TEST_F(CoolGroup, CoolerWithoutASwitchAndFanOnly)
{
    CCameraCoolDlg* g = Attach(FLAG_TEC);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(IsDlgButtonChecked(g, IDC_TEC_ON));
    for (int id : {IDC_TEC_ON, IDC_TEC_OFF, IDC_TEC_TARGET, IDC_FAN})
        EXPECT_FALSE(g->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_TARGET), "");
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), "100%");

    // Attaching again may give another group window, so the pointer is fetched anew and the
    // earlier one is not used further.
    g = Attach(FLAG_FAN);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(IsDlgButtonChecked(g, IDC_TEC_OFF));
    EXPECT_TRUE(g->FindWindow(IDC_FAN)->IsEnabled());
    for (int id : {IDC_TEC_ON, IDC_TEC_OFF, IDC_TEC_TARGET}) EXPECT_FALSE(g->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(GetDlgItemText(g, IDC_TEC_POWER), "");
}
