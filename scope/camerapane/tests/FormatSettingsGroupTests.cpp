// The format, settings, region-of-interest, flip and rotate groups on camera doubles and the
// network test double: what each group shows for a model and what it writes.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include <map>
#include <vector>

#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "camerapane/CameraFlipRotateDlg.h"
#include "camerapane/CameraFormatGroups.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "camerapane/CameraRoiDlg.h"
#include "camerapane/CameraSettingsGroups.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/SkinRadio.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "zarvix_model_rules.h"

namespace fmttest {
// An in-memory camera that keeps what is written, so a group can write a setting and read it back
// on refresh. The logs record writes only, which lets a test tell "wrote the same value" from
// "wrote nothing".
struct OptionCamera : FakeCameraBase {
    // Option number to value. An option missing from the map counts as unsupported, so tests erase
    // or leave out an entry to make a read fail.
    std::map<unsigned, int> options;
    std::vector<std::pair<unsigned, int>> puts;
    int chrome = 0, mode = 0, hflip = 0, vflip = 0;
    std::uint16_t speed = 3;
    std::vector<int> chromes, speeds;
    HRESULT get_Option(unsigned o, int* v) override
    {
        auto it = options.find(o);
        // Returns before touching the output, so the caller's variable keeps what it held.
        if (it == options.end()) return E_NOTIMPL;
        *v = it->second;
        return S_OK;
    }
    // Accepts options that were not in the map before, so after a write the option becomes
    // readable.
    HRESULT put_Option(unsigned o, int v) override
    {
        puts.emplace_back(o, v);
        options[o] = v;
        return S_OK;
    }
    HRESULT get_Chrome(int* g) override { return *g = chrome, S_OK; }
    HRESULT put_Chrome(int g) override
    {
        chromes.push_back(g);
        return chrome = g, S_OK;
    }
    HRESULT get_Mode(int* m) override { return *m = mode, S_OK; }
    HRESULT put_Mode(int m) override { return mode = m, S_OK; }
    HRESULT get_Speed(std::uint16_t* s) override { return *s = speed, S_OK; }
    HRESULT put_Speed(std::uint16_t s) override
    {
        speeds.push_back(s);
        return speed = s, S_OK;
    }
    // The maximum travels in the return value itself; there is no output argument. The speed
    // slider is expected to end at this 5.
    HRESULT get_MaxSpeed() override { return 5; }
    HRESULT get_HFlip(int* on) override { return *on = hflip, S_OK; }
    HRESULT put_HFlip(int on) override { return hflip = on, S_OK; }
    HRESULT get_VFlip(int* on) override { return *on = vflip, S_OK; }
    HRESULT put_VFlip(int on) override { return vflip = on, S_OK; }
};

// The three lookups below use the found window without a null check, so the id must exist in the
// group that is passed in.
bool Checked(wxWindow* g, int id) { return static_cast<CVisualManagerRadioButton*>(g->FindWindow(id))->GetValue(); }
bool Enabled(wxWindow* g, int id) { return g->FindWindow(id)->IsEnabled(); }
wxSlider* Slider(wxWindow* g) { return static_cast<wxSlider*>(g->FindWindow(IDC_SET_SLIDER)); }

// A user's click on a radio button.
void Pick(wxWindow* g, int id) { ui::test::PickRadio(g, id); }

// Imitates one step of a drag. SetValue alone sends no event, so the slider event is sent by hand;
// no release follows, which leaves the group in its dragging state until Release is called.
void Move(wxWindow* g, int position)
{
    wxSlider* s = Slider(g);
    s->SetValue(position);
    wxCommandEvent e(wxEVT_SLIDER, IDC_SET_SLIDER);
    e.SetEventObject(s);
    s->ProcessWindowEvent(e);
}

// Sends the thumb release that ends a drag started by Move.
void Release(wxWindow* g)
{
    wxScrollEvent e(wxEVT_SCROLL_THUMBRELEASE, IDC_SET_SLIDER);
    e.SetEventObject(Slider(g));
    Slider(g)->ProcessWindowEvent(e);
}
} // namespace fmttest

using namespace fmttest;
using namespace netdouble;

class FormatGroups : public GroupTest {
protected:
    // The trigger state is a global and not part of the pane, so it is zeroed on both sides of
    // each test; a run left over from one test would lock controls in the next.
    void SetUp() override
    {
        GroupTest::SetUp();
        Reset();
        ::TriggerState = 0;
    }
    void TearDown() override
    {
        ::TriggerState = 0;
        GroupTest::TearDown();
    }
    // The network calls are swapped for the doubles before anything is attached, so a network
    // session attached later already reaches them.
    CCameraPane* Pane(bool astronomy)
    {
        CCameraPane* pane = MakePane(astronomy);
        pane->SetNetCameraCalls({&GetInst, &GetPara, &PutPara});
        return pane;
    }
    // Uses the fixture's camera, so options set on it before this call are what the pane finds
    // while attaching.
    void Attach(CCameraPane* pane, ModelFlags flags, StrovidSession* session = nullptr)
    {
        AttachNative(pane, &camera, flags, session);
    }
    OptionCamera camera;
};

// Each row attaches the same camera with other model flags, so the differences come from the flags
// and option 25 alone.
TEST_F(FormatGroups, ModeAndConversionGainFollowTheModel)
{
    CCameraPane* pane = Pane(false);
    const struct Case {
        ModelFlags flags;
        // Read as 0 for LCG and 2 for HDR. Where the option is absent the group falls back to
        // showing HCG, with its buttons disabled.
        int cg; // option 25 (-1: none)
        int modeChecked;
        bool modeEnabled;
        int cgChecked;
        bool cgEnabled, hdrEnabled;
    } cases[] = {
        {FLAG_MONO, -1, IDC_MODE_GRAY, false, IDC_CG_HCG, false, false},
        {0, -1, IDC_MODE_COLOR, true, IDC_CG_HCG, false, false},
        {FLAG_CG, 0, IDC_MODE_COLOR, true, IDC_CG_LCG, true, false},
        {FLAG_CG | FLAG_CG3, 2, IDC_MODE_COLOR, true, IDC_CG_HDR, true, true},
    };
    for (const Case& c : cases) {
        // Clears what the previous row stored, including writes made through the group, so a row
        // with -1 really has no option 25.
        camera.options.clear();
        if (c.cg >= 0) camera.options[25] = c.cg;
        Attach(pane, c.flags);
        CCameraModeDlg* mode = pane->Groups().ModeGroup();
        CCameraCGDlg* cg = pane->Groups().CGGroup();
        mode->RefreshFromDevice();
        cg->RefreshFromDevice();
        SCOPED_TRACE(c.flags);
        EXPECT_TRUE(Checked(mode, c.modeChecked));
        EXPECT_EQ(Enabled(mode, IDC_MODE_COLOR), c.modeEnabled);
        EXPECT_EQ(Enabled(mode, IDC_MODE_GRAY), c.modeEnabled);
        EXPECT_TRUE(Checked(cg, c.cgChecked));
        EXPECT_EQ(Enabled(cg, IDC_CG_HCG), c.cgEnabled);
        EXPECT_EQ(Enabled(cg, IDC_CG_LCG), c.cgEnabled);
        EXPECT_EQ(Enabled(cg, IDC_CG_HDR), c.hdrEnabled);
        // HDR is written only with three levels, the other two with conversion gain at all.
        camera.puts.clear();
        // The handlers are called directly because a disabled button cannot be clicked; this shows
        // that the write itself is guarded too.
        cg->OnConversionGain(2);
        cg->OnConversionGain(1);
        // The expected list keeps the call order: the three-level row gives {25,2} and {25,1}, the
        // two-level row only {25,1}, and the first two rows nothing.
        std::vector<std::pair<unsigned, int>> expected;
        if (c.hdrEnabled) expected.emplace_back(25, 2);
        if (c.cgEnabled) expected.emplace_back(25, 1);
        EXPECT_EQ(camera.puts, expected);
    }
    // A colour camera's grey choice reaches it.
    Pick(pane->Groups().ModeGroup(), IDC_MODE_GRAY);
    // The last row left a colour model attached, so its mode buttons are enabled here.
    EXPECT_EQ(camera.chromes, std::vector<int>{1});
}

TEST_F(FormatGroups, BitDepthLabelsAndPixelFormatCodesFollowTheRawFlags)
{
    CCameraPane* pane = Pane(false);
    const struct {
        ModelFlags flags;
        const char* high;
    } depths[] = {{FLAG_RAW8 | FLAG_RAW12, "12"}, {FLAG_RAW8 | FLAG_CMY12, "12"}, {FLAG_RAW8 | FLAG_RAW10, "10"}};
    for (const auto& d : depths) {
        // Option 6 is the depth switch, and 1 is the high depth, so the high button has to come up
        // checked.
        camera.options = {{6, 1}};
        Attach(pane, d.flags);
        // Stops the test here if the pane chose another kind of format control, since the bit
        // depth group would then not be the one in use.
        ASSERT_EQ(pane->State().FormatType, 1);
        CCameraBitDepthDlg* g = pane->Groups().BitDepthGroup();
        g->RefreshFromDevice();
        // The blank after the number is part of the check, so a label such as "80" would not pass
        // for 8.
        EXPECT_TRUE(GetDlgItemText(g, IDC_PXF_RAW8).StartsWith("8 ")) << GetDlgItemText(g, IDC_PXF_RAW8);
        EXPECT_TRUE(GetDlgItemText(g, IDC_PXF_HIGH).StartsWith(wxString(d.high) + " "))
            << GetDlgItemText(g, IDC_PXF_HIGH);
        EXPECT_TRUE(Checked(g, IDC_PXF_HIGH));
        camera.puts.clear();
        Pick(g, IDC_PXF_RAW8);
        EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, int>>{{6, 0}}));
    }

    // The high button takes the model's raw format above 8 bits. With both RAW10 and RAW12 it
    // shows RAW10 and writes code 1; with none it keeps the text RAW16 but is disabled.
    const struct {
        ModelFlags flags;
        const char* label;
        bool highEnabled;
        int button, code;
    } formats[] = {
        {FLAG_RAW8 | FLAG_RAW14 | FLAG_YUV411, "RAW14", true, IDC_PXF_HIGH, 3},
        {FLAG_RAW8 | FLAG_RAW10 | FLAG_RAW12, "RAW10", true, IDC_PXF_HIGH, 1},
        {FLAG_RAW8 | FLAG_YUV411 | FLAG_RGB888, "RAW16", false, IDC_PXF_RGB888, 8},
        {FLAG_RAW8 | FLAG_VUYY | FLAG_RGB888, "RAW16", false, IDC_PXF_YUV422, 6},
    };
    for (const auto& f : formats) {
        camera.options = {{26, 0}};
        Attach(pane, f.flags);
        ASSERT_EQ(pane->State().FormatType, 2);
        CCameraPixelFormatDlg* g = pane->Groups().PixelFormatGroup();
        g->RefreshFromDevice();
        SCOPED_TRACE(f.label);
        EXPECT_EQ(GetDlgItemText(g, IDC_PXF_HIGH), f.label);
        EXPECT_EQ(Enabled(g, IDC_PXF_HIGH), f.highEnabled);
        EXPECT_TRUE(Checked(g, IDC_PXF_RAW8));
        EXPECT_EQ(Enabled(g, IDC_PXF_YUV411), (f.flags & FLAG_YUV411) != 0);
        camera.puts.clear();
        Pick(g, f.button);
        // Exactly one write is allowed: a click that also wrote another option, or wrote twice,
        // would fail the comparison.
        EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, int>>{{26, f.code}}));
        // The camera stored the code, so this refresh goes the other way, from code to button, and
        // shows that both mappings agree.
        g->RefreshFromDevice();
        EXPECT_TRUE(Checked(g, f.button));
    }
    // The second 12-bit raw format is the high button's code when no other raw is offered.
    EXPECT_EQ(CCameraPixelFormatDlg::CodeOfButton(FLAG_RAW8 | FLAG_CMY12, IDC_PXF_HIGH), 10);
    // -1 stands for a button whose format the model does not offer: no high raw format in this
    // line, no RAW8 in the next.
    EXPECT_EQ(CCameraPixelFormatDlg::CodeOfButton(FLAG_RAW8, IDC_PXF_HIGH), -1);
    EXPECT_EQ(CCameraPixelFormatDlg::CodeOfButton(FLAG_RAW12, IDC_PXF_RAW8), -1);
}

// Runs the same format click on two kinds of pane, because the groups that must hear about it, and
// the format list that is filled again, differ between them.
TEST_F(FormatGroups, AFormatChangeTellsTheGroupsWhoseRangesFollowTheDepth)
{
    const struct {
        bool astronomy;
        ModelFlags trigger;
        bool triggerRefills;
    } cases[] = {{true, FLAG_TRIGGER1, true}, {false, 0, false}};
    for (const auto& c : cases) {
        CCameraPane* pane = Pane(c.astronomy);
        const ModelFlags flags = FLAG_RAW8 | FLAG_RAW12 | FLAG_YUV411 | c.trigger;
        camera.options = {{26, 0}, {6, 0}};
        Attach(pane, flags);
        // The rest of the row relies on this type: 8 has the trigger list filled again, 0 the
        // preview list.
        ASSERT_EQ(pane->DeviceType(), c.triggerRefills ? 8 : 0);
        std::vector<wxWindow*> expected = {pane->Groups().DfcGroup(), pane->Groups().FfcGroup()};
        if (c.astronomy)
            expected.push_back(pane->Groups().BlackLevelGroup());
        else
            for (int resource : {549, 550}) expected.push_back(pane->FindWindow(resource));
        std::vector<wxWindow*> heard;
        for (wxWindow* w : expected) {
            ASSERT_NE(w, nullptr);
            // The extra handler only notes the window. Without Skip the event would stop here and
            // the group's own handler would not run.
            w->Bind(ui::MessageTag<CameraDlgUpdate>(), [&heard, w](ui::TypedMessageEvent<CameraDlgUpdate>& e) {
                heard.push_back(w);
                e.Skip();
            });
        }
        // A marker in both format lists shows which one is filled again.
        auto* trigger = static_cast<wxControlWithItems*>(pane->Groups().TriggerGroup()->FindWindow(IDC_TRG_FORMAT));
        auto* preview = static_cast<wxControlWithItems*>(pane->Groups().PreviewGroup()->FindWindow(IDC_PREVIEW_FORMAT));
        // Filling a list again drops entries that were added from outside, so a missing marker
        // means the list was rebuilt.
        trigger->Append("marker");
        preview->Append("marker");
        Pick(pane->Groups().PixelFormatGroup(), IDC_PXF_HIGH);
        // The updates arrive as posted events, so the queue has to be emptied before the result is
        // looked at.
        wxTheApp->ProcessPendingEvents();
        // The equal count together with the search below means that each expected window heard the
        // change exactly once.
        EXPECT_EQ(heard.size(), expected.size()) << c.astronomy;
        for (wxWindow* w : expected) EXPECT_NE(std::find(heard.begin(), heard.end(), w), heard.end());
        EXPECT_EQ(trigger->FindString("marker") == wxNOT_FOUND, c.triggerRefills);
        EXPECT_EQ(preview->FindString("marker") == wxNOT_FOUND, !c.triggerRefills);
        pane->Destroy();
    }
}

// ---- settings ---------------------------------------------------------------------------------

TEST(SettingsRules, BitRateTextBlackLevelMaximumAndBinningValues)
{
    // 1024 units make one step of the text, so 3072 gives 3.0. Zero is the exception and has no
    // decimal.
    EXPECT_EQ(BitRateText(3072), "3.0");
    EXPECT_EQ(BitRateText(0), "0");
    EXPECT_EQ(BitRateText(-1024), "-1.0");
    // The 8-bit maximum of 31 grows with the extra bits: 31 * 16 = 496 at 12 bits, 31 * 4 = 124 at
    // 10, 31 * 64 = 1984 at 14 and 31 * 256 = 7936 at 16. At the low depth the model's raw format
    // does not matter.
    const struct {
        ModelFlags flags;
        bool high;
        int maximum;
    } levels[] = {{FLAG_RAW12, true, 496},  {FLAG_RAW12, false, 31},  {FLAG_CMY12, true, 496}, {FLAG_RAW10, true, 124},
                  {FLAG_RAW14, true, 1984}, {FLAG_RAW16, true, 7936}, {FLAG_RAW8, true, 31}};
    for (const auto& l : levels) EXPECT_EQ(BlackLevelMaximum(l.flags, l.high), l.maximum) << l.flags;
    // Averaging adds 0x80 to the factor, so 3 becomes 0x83. Factor 1 stays 1 either way, since
    // there is nothing to average. The average and additive buttons carry no factor of their own
    // and use the one passed in.
    const struct {
        int button, factor;
        bool average;
        int value;
    } binning[] = {{IDC_BIN_3, 3, true, 0x83},       {IDC_BIN_3, 3, false, 3},      {IDC_BIN_1, 1, true, 1},
                   {IDC_BIN_AVERAGE, 2, true, 0x82}, {IDC_BIN_AVERAGE, 1, true, 1}, {IDC_BIN_ADDITIVE, 4, false, 4},
                   {IDC_BIN_ADDITIVE, 1, false, 1},  {IDC_BIN_4, 4, true, 0x84}};
    for (const auto& b : binning) EXPECT_EQ(BinningValue(b.button, b.factor, b.average), b.value) << b.button;
}

TEST_F(FormatGroups, NetworkBitRateShowsKilobitsAndHoldsWhileDragged)
{
    CCameraPane* pane = Pane(false);
    // An entry holds a status, the minimum, the maximum and the default. A nonzero status or a
    // reversed range makes it unusable, and the texts then fall back to "0" even though a value of
    // 3072 can be read.
    const struct {
        NetParamEntry entry;
        bool usable;
        const char *minimum, *maximum, *value;
    } cases[] = {{{0, 1024, 8192, 4096}, true, "1.0", "8.0", "3.0"},
                 {{1, 1024, 8192, 4096}, false, "0", "0", "0"},
                 {{0, 8192, 1024, 4096}, false, "0", "0", "0"}}; // minimum above maximum
    for (const auto& c : cases) {
        Info.params[QUENNET_PARA_BITRATE] = c.entry;
        Values[QUENNET_PARA_BITRATE] = 3072;
        // The fixture's own address serves as a non-null session handle, and the null camera
        // leaves the group only the network calls to work with.
        pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
        CCameraBpsDlg* g = pane->Groups().BpsGroup();
        g->RefreshFromDevice();
        EXPECT_EQ(Enabled(g, IDC_SET_SLIDER), c.usable);
        EXPECT_EQ(Enabled(g, IDC_BPS_DEFAULTS), c.usable);
        EXPECT_EQ(GetDlgItemText(g, IDC_BPS_MIN), c.minimum);
        EXPECT_EQ(GetDlgItemText(g, IDC_BPS_MAX), c.maximum);
        EXPECT_EQ(GetDlgItemText(g, IDC_BPS_VALUE), c.value);
    }
    // Usable again: every step is sent, a camera event does not move the thumb while dragging,
    // the release reads back; the pane routes parameter 15 to the group.
    Info.params[QUENNET_PARA_BITRATE] = {0, 1024, 8192, 4096};
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    CCameraBpsDlg* g = pane->Groups().BpsGroup();
    g->RefreshFromDevice();
    // Drops the writes made so far, so the next check sees those of this one move only.
    Puts.clear();
    Move(g, 5120);
    EXPECT_EQ(Puts, (std::vector<std::pair<int, int>>{{15, 5120}}));
    EXPECT_EQ(GetDlgItemText(g, IDC_BPS_VALUE), "5.0");
    // Arrives in the middle of the drag, so the slider must stay at 5120 and not jump to 2048
    // under the user's hand.
    g->ShowNetworkBitRate(2048);
    EXPECT_EQ(Slider(g)->GetValue(), 5120);
    // Chosen to differ from the 5120 just sent: if the release merely kept the slider position,
    // the checks after it would fail.
    Values[QUENNET_PARA_BITRATE] = 6144;
    Release(g);
    EXPECT_FALSE(g->Dragging());
    EXPECT_EQ(Slider(g)->GetValue(), 6144);
    EXPECT_EQ(GetDlgItemText(g, IDC_BPS_VALUE), "6.0");
    pane->OnNetworkCameraEvent(QUENNET_PARA_BITRATE, 2048);
    EXPECT_EQ(GetDlgItemText(g, IDC_BPS_VALUE), "2.0");
    g->OnDefaults();
    // 4096 is the default from the parameter entry, not the current value, which was 2048 just
    // before.
    EXPECT_EQ(Puts.back(), std::make_pair(15, 4096));
    EXPECT_EQ(GetDlgItemText(g, IDC_BPS_VALUE), "4.0");

    // Sampling through parameter 13, and its events.
    Info.params[QUENNET_PARA_SAMPLING] = {0, 0, 1, 0};
    Values[QUENNET_PARA_SAMPLING] = 1;
    pane->Attach(nullptr, this, SessionKindNetwork, 0, nullptr);
    CCameraSampleDlg* s = pane->Groups().SampleGroup();
    s->RefreshFromDevice();
    EXPECT_TRUE(Checked(s, IDC_SAMPLE_SKIP));
    EXPECT_TRUE(Enabled(s, IDC_SAMPLE_BIN));
    // A change reported by the camera goes straight to the group, and the radio follows it without
    // a refresh.
    s->OnNetworkParamChanged(QUENNET_PARA_SAMPLING, 0);
    EXPECT_TRUE(Checked(s, IDC_SAMPLE_BIN));
    Pick(s, IDC_SAMPLE_SKIP);
    EXPECT_EQ(Puts.back(), std::make_pair(13, 1));
}

// Walks one astronomy pane through four settings groups. The steps build on each other: the camera
// keeps its options and the pane stays attached, so the order of the blocks matters.
TEST_F(FormatGroups, BlackLevelSharpeningSpeedAndSamplingOfANativeCamera)
{
    CCameraPane* pane = Pane(true);
    // A 12-bit model at its high depth: 0..496; the depth group's 1126 at 8 bits: 0..31.
    camera.options = {{6, 1}, {21, 40}};
    Attach(pane, FLAG_RAW8 | FLAG_RAW12);
    CCameraBlackLevelDlg* level = pane->Groups().BlackLevelGroup();
    level->RefreshFromDevice();
    EXPECT_TRUE(Enabled(level, IDC_SET_SLIDER));
    EXPECT_EQ(Slider(level)->GetMax(), 496);
    EXPECT_EQ(GetDlgItemText(level, IDC_LEVEL_MAX), "496");
    EXPECT_EQ(GetDlgItemText(level, IDC_LEVEL_VALUE), "40");
    // Changes depth and level behind the group's back; only the posted update makes it read both
    // again.
    camera.options[6] = 0;
    camera.options[21] = 12;
    ui::Post(level, CameraDlgUpdate{});
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(Slider(level)->GetMax(), 31);
    EXPECT_EQ(GetDlgItemText(level, IDC_LEVEL_VALUE), "12");
    // A model without any of the 0x15 bits writes too.
    camera.puts.clear();
    Move(level, 20);
    EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, int>>{{21, 20}}));
    EXPECT_EQ(GetDlgItemText(level, IDC_LEVEL_VALUE), "20");
    // With the option gone the read fails, and the group must disable itself and not keep showing
    // the last level.
    camera.options.erase(21);
    level->RefreshFromDevice();
    EXPECT_FALSE(Enabled(level, IDC_SET_SLIDER));

    // Sharpening: unreadable disables at 0 with "0%"; readable shows the amount; writes carry
    // radius 2.
    CCameraUsmDlg* usm = pane->Groups().UsmGroup();
    EXPECT_EQ(Slider(usm)->GetMax(), 500);
    EXPECT_EQ(GetDlgItemText(usm, IDC_LEVEL_MAX), "500%");
    EXPECT_TRUE(GetDlgItemText(usm, IDC_LEVEL_MIN).StartsWith("0% ("));
    // A leftover position, so that the 0 expected after the refresh must come from the group and
    // not from a fresh slider.
    Slider(usm)->SetValue(77);
    Attach(pane, FLAG_RAW8 | FLAG_RAW12, reinterpret_cast<StrovidSession*>(this));
    usm->RefreshFromDevice();
    EXPECT_FALSE(Enabled(usm, IDC_SET_SLIDER));
    EXPECT_EQ(Slider(usm)->GetValue(), 0);
    EXPECT_EQ(GetDlgItemText(usm, IDC_LEVEL_VALUE), "0%");
    // The amount sits in the low 16 bits: 0x0032 is 50. The higher bytes hold other parts and must
    // not leak into the slider.
    camera.options[30] = 0x03020032;
    usm->RefreshFromDevice();
    EXPECT_TRUE(Enabled(usm, IDC_SET_SLIDER));
    EXPECT_EQ(Slider(usm)->GetValue(), 50);
    EXPECT_EQ(GetDlgItemText(usm, IDC_LEVEL_VALUE), "50%");
    camera.puts.clear();
    Move(usm, 120);
    // The radius goes in above bit 15, so 2 becomes 0x20000 beside the amount 120. Amounts reach
    // 500, more than one byte holds.
    EXPECT_EQ(camera.puts, (std::vector<std::pair<unsigned, int>>{{30, 120 | 0x20000}}));
    EXPECT_EQ(GetDlgItemText(usm, IDC_LEVEL_VALUE), "120%");

    // Speed: 0..maximum at the camera's level; a move writes the low byte.
    CCameraSpeedDlg* speed = pane->Groups().SpeedGroup();
    speed->RefreshFromDevice();
    EXPECT_EQ(Slider(speed)->GetMax(), 5);
    EXPECT_EQ(Slider(speed)->GetValue(), 3);
    Move(speed, 4);
    EXPECT_EQ(camera.speeds, std::vector<int>{4});

    // Sampling: the camera's mode, and the radios write it.
    camera.mode = 1;
    CCameraSampleDlg* sample = pane->Groups().SampleGroup();
    sample->RefreshFromDevice();
    EXPECT_TRUE(Checked(sample, IDC_SAMPLE_SKIP));
    Pick(sample, IDC_SAMPLE_BIN);
    EXPECT_EQ(camera.mode, 0);
}

// A job that is running needs a constant frame size. Binning factors change it, so they are
// locked; a rotation changes it only by swapping width and height, so the angles half a turn apart
// stay allowed.
TEST_F(FormatGroups, JobsLockTheBinningFactorsAndTheRotationsThatChangeTheFrameSize)
{
    CCameraPane* pane = Pane(true);
    // 0x83 is factor 3 with averaging, so one option value has to check two buttons.
    camera.options = {{23, 0x83}, {24, 0}};
    Attach(pane, FLAG_RAW8);
    CCameraBinningDlg* bin = pane->Groups().BinningGroup();
    CCameraRotateDlg* rotate = pane->Groups().RotateGroup();
    bin->RefreshFromDevice();
    rotate->RefreshFromDevice();
    EXPECT_TRUE(Checked(bin, IDC_BIN_3));
    EXPECT_TRUE(Checked(bin, IDC_BIN_AVERAGE));
    EXPECT_TRUE(Checked(rotate, IDC_ROTATE_0));
    EXPECT_TRUE(GetDlgItemText(rotate, IDC_ROTATE_180).StartsWith("180"));

    const struct Case {
        int trigger;
        std::uint32_t state;
        int angle;
        bool factors;
        // Enabled state for 0, 90, 180 and 270 degrees, in that order. While recording at 0, only
        // 0 and 180 keep the frame's shape; at 90 it is 90 and 270.
        bool rotations[4];
    } cases[] = {
        {0, 0, 0, true, {true, true, true, true}},
        {0, 1, 0, false, {true, false, true, false}},      // recording at 0 degrees
        {0, 512, 90, false, {false, true, false, true}},   // stacking at 90 degrees
        {0, 1024, 180, false, {true, false, true, false}}, // stitching
        {2, 0, 0, false, {false, false, false, false}},    // a trigger run
    };
    const int angles[4] = {IDC_ROTATE_0, IDC_ROTATE_90, IDC_ROTATE_180, IDC_ROTATE_270};
    for (const Case& c : cases) {
        ::TriggerState = c.trigger;
        camera.options[24] = c.angle;
        // Clears the job bits of the previous row first, since the calls switch single bits and a
        // row would otherwise inherit the jobs before it.
        pane->OnCameraStateChanged(false, 0xE15);
        // 0x80 is set in each row, the first included, where everything stays enabled; that bit
        // alone must not lock anything.
        pane->OnCameraStateChanged(true, c.state | 0x80);
        bin->OnCameraStateChanged(true, c.state | 0x80);
        rotate->OnCameraStateChanged(true, c.state | 0x80);
        SCOPED_TRACE(testing::Message() << c.trigger << " " << c.state);
        for (int id : {IDC_BIN_1, IDC_BIN_2, IDC_BIN_3, IDC_BIN_4}) EXPECT_EQ(Enabled(bin, id), c.factors);
        // Averaging or adding does not alter the frame size, so these two stay usable during a
        // job.
        EXPECT_TRUE(Enabled(bin, IDC_BIN_ADDITIVE));
        EXPECT_TRUE(Enabled(bin, IDC_BIN_AVERAGE));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Enabled(rotate, angles[i]), c.rotations[i]) << i;
    }
    // The region-of-interest buttons follow the same jobs.
    ::TriggerState = 1;
    CCameraRoiDlg* roi = pane->Groups().RoiGroup();
    roi->RefreshFromDevice();
    EXPECT_FALSE(Enabled(roi, IDC_ROI_APPLY));
    EXPECT_FALSE(Enabled(roi, IDC_ROI_WIDTH));
}

namespace fmttest {
// A camera with preview sizes and a region of interest.
struct SizedCamera : OptionCamera {
    HRESULT get_ResolutionNumber() override { return 2; }
    // Index 0 is 640 x 480 and index 1 is 320 x 240, in line with the count of 2 above; higher
    // indexes fail.
    HRESULT get_Resolution(unsigned i, int* w, int* h) override
    {
        if (i > 1) return E_INVALIDARG;
        *w = i ? 320 : 640, *h = i ? 240 : 480;
        return S_OK;
    }
    HRESULT get_eSize(unsigned* i) override { return *i = 0, S_OK; }
    HRESULT get_Roi(unsigned*, unsigned*, unsigned*, unsigned*) override { return S_OK; }
};
} // namespace fmttest

TEST_F(FormatGroups, LiveStackingLocksBinningRegionOfInterestAndThePreviewSize)
{
    CCameraPane* pane = Pane(true);
    // Local to this test, unlike the fixture's camera, so it ends with the function. That is why
    // the pane is destroyed in the body and not left to TearDown.
    SizedCamera sized;
    sized.options = {{23, 1}, {24, 0}};
    AttachNative(pane, &sized, FLAG_RAW8, reinterpret_cast<StrovidSession*>(this));
    ASSERT_EQ(pane->DeviceType(), 0);
    CCameraBinningDlg* bin = pane->Groups().BinningGroup();
    CCameraRoiDlg* roi = pane->Groups().RoiGroup();
    wxWindow* preview = pane->Groups().PreviewGroup();
    bin->RefreshFromDevice();
    roi->RefreshFromDevice();
    // Stacking on, then off again: each time the three groups follow bit 512 alone.
    for (bool stacking : {false, true, false}) {
        // Only bit 512 is passed, first as off, so the groups start from a known state and the
        // last round shows that the lock is lifted again.
        pane->OnCameraStateChanged(stacking, 512);
        SCOPED_TRACE(stacking);
        for (int id : {IDC_BIN_1, IDC_BIN_2}) EXPECT_EQ(Enabled(bin, id), !stacking) << id;
        EXPECT_TRUE(Enabled(bin, IDC_BIN_AVERAGE));
        for (int id : {IDC_ROI_APPLY, IDC_ROI_DEFAULTS}) EXPECT_EQ(Enabled(roi, id), !stacking) << id;
        EXPECT_EQ(Enabled(preview, IDC_PREVIEW_LIVE), !stacking);
        // Stacking depends on the frame size, not on the pixel format list, so that list stays
        // usable.
        EXPECT_TRUE(Enabled(preview, IDC_PREVIEW_FORMAT));
    }
    // The pane lets go of the camera before it goes.
    pane->Destroy();
    wxTheApp->ProcessIdle();
}

// ---- region of interest -------------------------------------------------------------------------

TEST_F(FormatGroups, TypedRoiSizesAreEvenAndInsideTheRange)
{
    // Sizes run from 32 to 640. 33 is odd, 30 is below the range and 642 above it. Empty text,
    // letters and a negative number get the evenness message and not the range one. A null key
    // means the size is accepted.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {{"33", "ids_even"},  {"30", "ids_outofrange"},  {"", "ids_even"}, {"abc", "ids_even"},
                 {"-32", "ids_even"}, {"642", "ids_outofrange"}, {"640", nullptr}, {" 32 ", nullptr}};
    for (const auto& c : cases) {
        boxes.clear();
        CRoiDlg dialog(frame, 640, 100);
        SetDlgItemText(&dialog, IDC_ROIDLG_EDIT, c.text);
        // A known return code shows whether OnOK closed the dialog: it stays 0 when the size is
        // refused.
        dialog.SetReturnCode(0);
        dialog.OnOK();
        SCOPED_TRACE(c.text);
        if (c.key) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], wxString(lingrel_string(c.key)));
            EXPECT_EQ(dialog.GetReturnCode(), 0);
            // A refused size leaves the starting value of 100 in place.
            EXPECT_EQ(dialog.Value(), 100);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
            // atoi skips the leading blank and stops at the trailing one, so " 32 " gives 32 here
            // as well.
            EXPECT_EQ(dialog.Value(), std::atoi(c.text));
        }
    }
}

TEST(RoiSelection, ATypedSizeStaysInsideTheImage)
{
    // The size d is laid from low, then moved back if it passes the limit: 1500 + 800 = 2300 is
    // beyond 2000, so low becomes 2000 - 800 = 1200. A size of 2400 cannot fit at all and is cut
    // to the whole axis, 0 to 2000.
    const struct {
        float low, d, limit;
        float newLow, newHigh;
    } cases[] = {
        {100, 800, 2000, 100, 900},    // binning divisor 2, width 400
        {1500, 800, 2000, 1200, 2000}, // moved left at the edge
        {300, 2400, 2000, 0, 2000},    // wider than the image: from 0
        {0, 64, 64, 0, 64},
    };
    for (const auto& c : cases) {
        // high starts at 0 and is purely a result here; each row expects it to be computed from
        // low and the size.
        float low = c.low, high = 0;
        ResizeSelectionAxis(low, high, c.d, c.limit);
        EXPECT_EQ(low, c.newLow) << c.low;
        EXPECT_EQ(high, c.newHigh) << c.low;
    }
}
