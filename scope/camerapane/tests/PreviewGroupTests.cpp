// The capture group: its lists by device, the still-resolution question and the formats.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <string>
#include <utility>
#include <vector>

#include "FakeCameraBase.h"
#include "app/AppMessages.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPreviewDlg.h"
#include "res/CommandIds.h"
#include "ui/DlgItems.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"
#include "zarvix_model_rules.h"

namespace previewtest {

// The main frame as the capture group sees it: the posts it receives.
class PostsFrame : public wxFrame, public ui::MessageTarget {
public:
    // The handlers only run when pending events are processed, so a test has to do that before it
    // looks at the posts.
    PostsFrame() : wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(360, 900)), ui::MessageTarget(this)
    {
        // Keeps the index of the chosen size, with the still flag as 1 or 0 in the last field.
        ui::BindMessage<ResolutionChanged>(this, [this](const ResolutionChanged& m) {
            posts.push_back({"resolution", m.size, m.still ? 1 : 0});
        });
        ui::BindMessage<PaneCommand>(this, [this](const PaneCommand& m) {
            posts.push_back({"command", static_cast<unsigned>(m.command), 0});
        });
    }
    // The defaulted comparison lets a test check the whole list of posts, order included, in one
    // EXPECT_EQ.
    struct Post {
        std::string message;
        unsigned w;
        int l;
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
};

using Sizes = std::vector<std::pair<int, int>>;

// A camera with preview and still resolution tables of the test's choosing.
struct TableCamera : FakeCameraBase, IZarvixStillImage {
    Sizes previews, stills;
    // Both are indexes into the tables above: the current preview size and the current still size.
    unsigned eSize = 0, eStillSize = 0;
    std::uint32_t fourcc = ZarvixFourCC('R', 'G', 'G', 'B'), bits = 8;

    // Offers the still interface and nothing else; for other ids the out pointer is cleared. No
    // reference is counted, because the fixture owns the camera.
    HRESULT QueryInterface(const GUID& iid, void** out) override
    {
        // The cast to the base comes before the pointer turns into void*, since the still
        // interface is a second base and may lie at another address than the object itself.
        if (std::memcmp(&iid, &IID_IZarvixStillImage, sizeof(GUID)) == 0) {
            *out = static_cast<IZarvixStillImage*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The count is the return value itself, not an out parameter. An empty table gives 0, which is
    // also S_OK.
    HRESULT get_ResolutionNumber() override { return static_cast<HRESULT>(previews.size()); }
    HRESULT get_Resolution(unsigned i, int* w, int* h) override { return Entry(previews, i, w, h); }
    HRESULT get_eSize(unsigned* i) override
    {
        *i = eSize;
        return S_OK;
    }
    HRESULT get_Size(int* w, int* h) override { return Entry(previews, eSize, w, h); }
    HRESULT get_RawFormat(std::uint32_t* f, std::uint32_t* b) override
    {
        *f = fourcc;
        *b = bits;
        return S_OK;
    }
    HRESULT put_StillSize(int, int) override { return E_NOTIMPL; }
    HRESULT get_StillSize(int* w, int* h) override { return Entry(stills, eStillSize, w, h); }
    HRESULT put_eStillSize(unsigned) override { return E_NOTIMPL; }
    HRESULT get_eStillSize(unsigned* i) override
    {
        *i = eStillSize;
        return S_OK;
    }
    HRESULT get_StillResolutionNumber() override { return static_cast<HRESULT>(stills.size()); }
    HRESULT get_StillResolution(unsigned i, int* w, int* h) override { return Entry(stills, i, w, h); }

    // Shared by the preview and the still queries. An index past the end fails and leaves w and h
    // as they were; with an empty still table, for instance, get_StillSize returns E_INVALIDARG.
    static HRESULT Entry(const Sizes& table, unsigned i, int* w, int* h)
    {
        if (i >= table.size()) return E_INVALIDARG;
        *w = table[i].first;
        *h = table[i].second;
        return S_OK;
    }
};

std::vector<std::string> ListEntries(wxWindow* group, int id)
{
    std::vector<std::string> out;
    auto* list = static_cast<wxControlWithItems*>(group->FindWindow(id));
    for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).ToStdString());
    return out;
}

// SetSelection sends no event, so the choice is made first and then announced by hand. As a
// command event it travels from the list up to the group, whose handler has run when this returns.
void ChooseEntry(wxWindow* group, int id, int index)
{
    auto* list = static_cast<wxControlWithItems*>(group->FindWindow(id));
    list->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, id);
    e.SetEventObject(list);
    e.SetInt(index);
    list->ProcessWindowEvent(e);
}

int SelectedEntry(wxWindow* group, int id)
{
    return static_cast<wxControlWithItems*>(group->FindWindow(id))->GetSelection();
}

// The network calls are plain function pointers and carry no state of their own, so the sizes they
// report sit here. A test sets them before it attaches.
std::int32_t NetWidth, NetHeight, NetCapWidth, NetCapHeight;
NetCameraInfo PreviewGetInst(HQUENNET) { return NetCameraInfo{}; }
HRESULT PreviewGetSize(HQUENNET, std::int32_t* w, std::int32_t* h)
{
    *w = NetWidth;
    *h = NetHeight;
    return S_OK;
}
HRESULT PreviewGetCapSize(HQUENNET, std::int32_t* w, std::int32_t* h)
{
    *w = NetCapWidth;
    *h = NetCapHeight;
    return S_OK;
}

} // namespace previewtest

using namespace previewtest;

// Puts a real pane into a frame that records what is posted to it. A test fills the camera's
// tables before Open, because the lists are expected to be complete once the attach is done.
class PreviewGroup : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears stored settings, so a capture format written by one test cannot decide the
        // outcome of another.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new PostsFrame();
        // The live geometry is shared by the whole program, so it is reset both before and after
        // each test.
        ResetLiveGeometry();
    }
    void TearDown() override
    {
        ResetLiveGeometry();
        // The pane is null when a test has already destroyed it. It goes before the frame, which
        // is its parent.
        if (pane) pane->Destroy();
        frame->Destroy();
        // wxWidgets puts off deleting a top-level window until idle time, so the frame is really
        // gone only after this.
        wxTheApp->ProcessIdle();
    }
    // Attaches with a model record that holds just a name and flags. A test that needs a
    // resolution table in the record attaches again with its own.
    CCameraPreviewDlg* Open(IZarvix* cam, ModelFlags flags = 0)
    {
        pane = new CCameraPane(profile, false, nullptr, false);
        EXPECT_TRUE(pane->Create(frame, 21, frame));
        pane->SetSize(300, 800);
        ModelRecord record{};
        record.name = "Test";
        record.flags = flags;
        // The fixture's address is only a non-null session handle; there is no session object
        // behind it.
        pane->Attach(reinterpret_cast<StrovidSession*>(this), cam, SessionKindCamera, 0, &record);
        return static_cast<CCameraPreviewDlg*>(pane->Groups().PreviewGroup());
    }
    void Flush()
    {
        frame->posts.clear();
        wxTheApp->ProcessPendingEvents();
    }

    win::Profile profile;
    PostsFrame* frame = nullptr;
    CCameraPane* pane = nullptr;
    TableCamera camera;
};

TEST_F(PreviewGroup, OneFullSensorStillOffersThePreviewSizesAndDecidesTheStillFrame)
{
    camera.previews = {{3080, 2048}, {1520, 1024}, {760, 512}};
    camera.stills = {{3080, 2048}};
    camera.eSize = 1;
    CCameraPreviewDlg* group = Open(&camera);
    ASSERT_EQ(pane->DeviceType(), 0);
    // The camera has a still table of its own, yet with a single entry against three previews, so
    // both flags are set.
    EXPECT_EQ(group->StillFlags(), StillOwnResolutions | StillOneOfManyPreviews);
    const std::vector<std::string> previews = {"3080 x 2048", "1520 x 1024", "760 x 512"};
    EXPECT_EQ(ListEntries(group, IDC_PREVIEW_LIVE), previews);
    // The still list shows the three preview sizes and not the one entry of the still table.
    EXPECT_EQ(ListEntries(group, IDC_PREVIEW_STILL), previews);
    EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_LIVE), 1);
    EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_STILL), 0);
    EXPECT_TRUE(group->FindWindow(IDC_PREVIEW_STILL)->IsEnabled());

    // The first entry leaves the answer to the live geometry; a later one needs no still frame.
    struct Case {
        // The index chosen in the still list; the four sizes after it are written into the live
        // geometry.
        int still;
        int stillW, stillH, videoW, videoH;
        bool needs;
    } cases[] = {
        {0, 3080, 2048, 1520, 1024, true},
        {0, 1520, 1024, 1520, 1024, false},
        {0, 0, 0, 1520, 1024, false},
        {2, 3080, 2048, 1520, 1024, false},
    };
    // With entry 0 chosen, a still of 3080 x 2048 against a video of 1520 x 1024 needs its own
    // frame, while equal sizes or a still size of 0 x 0 do not. With entry 2 chosen the answer is
    // no, although the sizes differ.
    for (const Case& c : cases) {
        Flush();
        ChooseEntry(group, IDC_PREVIEW_STILL, c.still);
        wxTheApp->ProcessPendingEvents();
        EXPECT_TRUE(frame->posts.empty()) << "a choice among the previews is only remembered";
        LiveGeometry.stillWidth = c.stillW;
        LiveGeometry.stillHeight = c.stillH;
        LiveGeometry.videoWidth = c.videoW;
        LiveGeometry.videoHeight = c.videoH;
        EXPECT_EQ(pane->NeedsStillResolution(), c.needs) << c.still << " " << c.stillW;
    }
    // The remembered choice survives a change of the live layout.
    group->OnCameraStateChanged(true, 2);
    EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_STILL), 2);
}

TEST_F(PreviewGroup, WithoutStillResolutionsTheListsMirror)
{
    camera.previews = {{1600, 1100}, {800, 550}};
    camera.eSize = 0;
    CCameraPreviewDlg* group = Open(&camera);
    EXPECT_EQ(group->StillFlags(), 0);
    // Without a still table the second list only repeats the first one and is locked.
    EXPECT_EQ(ListEntries(group, IDC_PREVIEW_STILL), ListEntries(group, IDC_PREVIEW_LIVE));
    EXPECT_FALSE(group->FindWindow(IDC_PREVIEW_STILL)->IsEnabled());
    Flush();
    ChooseEntry(group, IDC_PREVIEW_LIVE, 1);
    wxTheApp->ProcessPendingEvents();
    // One post with index 1 and the still flag off; the still list then follows the live one.
    EXPECT_EQ(frame->posts, (std::vector<PostsFrame::Post>{{"resolution", 1, 0}}));
    EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_STILL), 1);
    // The current size again posts nothing.
    Flush();
    // Nothing in this test carries out the posted change, so the camera still reports size 0 and
    // choosing entry 0 asks for what it already has.
    ChooseEntry(group, IDC_PREVIEW_LIVE, 0);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(frame->posts.empty());
}

TEST_F(PreviewGroup, TheSameSizeTwiceInTheModelTableMakesDifferentSelectionsNeedAStill)
{
    camera.previews = {{2048, 1536}, {2048, 1536}};
    camera.stills = {{2048, 1536}, {2048, 1536}};
    pane = nullptr;
    CCameraPreviewDlg* group = Open(&camera);
    // The model record of the attach has no table: no duplicate.
    EXPECT_FALSE(group->DuplicateResolutions());
    // Here the table is in the model record, with the same size at index 0 and index 1, and that
    // is what makes the group report duplicates.
    ModelRecord record{};
    record.name = "Twice";
    record.previewCount = 2;
    record.stillCount = 2;
    record.resolutions[0] = {2048, 1536};
    record.resolutions[1] = {2048, 1536};
    // Attaches the same pane and camera again, this time with the filled record.
    pane->Attach(reinterpret_cast<StrovidSession*>(this), &camera, SessionKindCamera, 0, &record);
    ASSERT_TRUE(group->DuplicateResolutions());
    // The live selection is 0. Still entry 1 has the same width and height but another index, and
    // with duplicates the index decides. Entry 0 matches the live selection, so no still is
    // needed.
    ChooseEntry(group, IDC_PREVIEW_STILL, 1);
    EXPECT_TRUE(pane->NeedsStillResolution());
    ChooseEntry(group, IDC_PREVIEW_STILL, 0);
    EXPECT_FALSE(pane->NeedsStillResolution());
}

TEST_F(PreviewGroup, FormatsFollowTheRawFormat)
{
    struct Case {
        const char* what;
        std::uint32_t fourcc, bits;
        // The number found in the profile, which is kept only if the format is on offer. A stored
        // 2 with 8 bits falls back to 0 because RGB48 is missing from the list, and so does a
        // stored 1 when the format is not raw.
        int stored;
        std::vector<std::string> formats;
        int capture;
    } cases[] = {
        {"12-bit Bayer", ZarvixFourCC('G', 'R', 'B', 'G'), 12, 2, {"RGB24", "RAW", "RGB48"}, 2},
        {"8-bit Bayer, stored RGB48", ZarvixFourCC('R', 'G', 'G', 'B'), 8, 2, {"RGB24", "RAW"}, 0},
        {"8-bit mono, stored RAW", ZarvixFourCC('Y', 'Y', 'Y', 'Y'), 8, 1, {"RGB24", "RAW"}, 1},
        {"not raw", ZarvixFourCC('Y', '4', '1', '1'), 12, 1, {"RGB24"}, 0},
    };
    camera.previews = {{640, 480}};
    for (const Case& c : cases) {
        // Written before the pane exists, so the new group finds it when it picks its format.
        profile.WriteProfileInt(L"CameraPreview", L"eCapture", c.stored);
        camera.fourcc = c.fourcc;
        camera.bits = c.bits;
        CCameraPreviewDlg* group = Open(&camera);
        EXPECT_EQ(ListEntries(group, IDC_PREVIEW_FORMAT), c.formats) << c.what;
        // The group, the pane and the selected list entry must all agree on the same number.
        EXPECT_EQ(group->Capture(), c.capture) << c.what;
        EXPECT_EQ(pane->CaptureFormat(), c.capture) << c.what;
        EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_FORMAT), c.capture) << c.what;
        pane->Destroy();
        // Tells TearDown that there is no pane left to destroy.
        pane = nullptr;
    }
    // A choice is stored.
    camera.fourcc = ZarvixFourCC('B', 'G', 'G', 'R');
    // The bit depth is still 12 from the last case, and with a Bayer format that puts RAW back at
    // index 1.
    CCameraPreviewDlg* group = Open(&camera);
    ChooseEntry(group, IDC_PREVIEW_FORMAT, 1);
    // The default of -1 would show up here if the choice had not been written.
    EXPECT_EQ(profile.GetProfileInt(L"CameraPreview", L"eCapture", -1), 1u);
    // Factory defaults go back to RGB24.
    group->ApplyDefaults(true);
    EXPECT_EQ(group->Capture(), 0);
    EXPECT_EQ(profile.GetProfileInt(L"CameraPreview", L"eCapture", -1), 0u);
}

TEST_F(PreviewGroup, NetworkCaptureSizes)
{
    struct Case {
        // The capture size the device reports. With 0 x 0 the still list falls back to the live
        // size and is locked; with a real size it shows that size and is enabled.
        std::int32_t capW, capH;
        const char* still;
        bool enabled;
    } cases[] = {{0, 0, "1280 x 720", false}, {1920, 1080, "1920 x 1080", true}};
    for (const Case& c : cases) {
        NetWidth = 1280;
        NetHeight = 720;
        NetCapWidth = c.capW;
        NetCapHeight = c.capH;
        pane = new CCameraPane(profile, false, nullptr, false);
        ASSERT_TRUE(pane->Create(frame, 21, frame));
        NetCameraCalls calls;
        calls.getInst = &PreviewGetInst;
        calls.getSize = &PreviewGetSize;
        calls.getCapSize = &PreviewGetCapSize;
        // The calls have to be in place before the attach, which uses them to fill the lists.
        pane->SetNetCameraCalls(calls);
        // The fixture's address stands for the network device as well. The three functions above
        // ignore their handle, so it is never followed.
        pane->Attach(reinterpret_cast<StrovidSession*>(this), this, SessionKindNetwork, 0, nullptr);
        auto* group = static_cast<CCameraPreviewDlg*>(pane->Groups().PreviewGroup());
        EXPECT_EQ(ListEntries(group, IDC_PREVIEW_LIVE), std::vector<std::string>{"1280 x 720"});
        EXPECT_EQ(ListEntries(group, IDC_PREVIEW_STILL), std::vector<std::string>{c.still});
        EXPECT_EQ(group->FindWindow(IDC_PREVIEW_STILL)->IsEnabled(), c.enabled) << c.capW;
        EXPECT_EQ(SelectedEntry(group, IDC_PREVIEW_STILL), 0);
        pane->Destroy();
        pane = nullptr;
    }
}

TEST_F(PreviewGroup, RecordPostsOnceUntilTheRecordingStateChangesAndBusyStatesLockTheLists)
{
    camera.previews = {{640, 480}};
    CCameraPreviewDlg* group = Open(&camera);
    // Sends the event to the button, from where it travels up to the group as a command event.
    auto click = [&](int id) {
        wxCommandEvent e(wxEVT_BUTTON, id);
        group->FindWindow(id)->ProcessWindowEvent(e);
    };
    Flush();
    click(IDC_PREVIEW_RECORD);
    click(IDC_PREVIEW_RECORD);
    click(IDC_PREVIEW_SNAP);
    wxTheApp->ProcessPendingEvents();
    // Three clicks give two posts: the second record click is swallowed because the recording
    // state has not changed since the first.
    EXPECT_EQ(frame->posts,
              (std::vector<PostsFrame::Post>{{"command", cmd::StartRecord, 0}, {"command", cmd::CaptureImage, 0}}));
    // State 1 locks the live list but leaves the format list usable. It also makes the record
    // button post again, which the next click shows.
    pane->OnCameraStateChanged(true, 1);
    EXPECT_FALSE(group->FindWindow(IDC_PREVIEW_LIVE)->IsEnabled());
    EXPECT_TRUE(group->FindWindow(IDC_PREVIEW_FORMAT)->IsEnabled());
    Flush();
    click(IDC_PREVIEW_RECORD);
    wxTheApp->ProcessPendingEvents();
    // The click during state 1 posts the same command as the one before it.
    EXPECT_EQ(frame->posts, (std::vector<PostsFrame::Post>{{"command", cmd::StartRecord, 0}}));
    pane->OnCameraStateChanged(false, 1);
    // State 4 locks all five controls, those that state 1 leaves usable included.
    pane->OnCameraStateChanged(true, 4);
    for (int id : {IDC_PREVIEW_LIVE, IDC_PREVIEW_STILL, IDC_PREVIEW_FORMAT, IDC_PREVIEW_SNAP, IDC_PREVIEW_RECORD})
        EXPECT_FALSE(group->FindWindow(id)->IsEnabled()) << id;
    pane->OnCameraStateChanged(false, 4);
    // The still list is missing here because this camera has no still table, so that list stays
    // locked in any state.
    for (int id : {IDC_PREVIEW_LIVE, IDC_PREVIEW_FORMAT, IDC_PREVIEW_SNAP, IDC_PREVIEW_RECORD})
        EXPECT_TRUE(group->FindWindow(id)->IsEnabled()) << id;
}
