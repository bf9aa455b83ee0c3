// Parameter sets of the simulated camera through the side bar's group and manager: saved sets
// reload into the camera library and read back, the manager's working list reaches the
// camera only on OK, and .pgt files move the sets.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/CameraPgtDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NameDlg.h"
#include "ui/testing/DialogDoubles.h"
#include "ui/testing/GuiTest.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "zarvix_interfaces.h"

using namespace shelltest;

// Works the manager by the test's script and answers its file dialogs with `chosen`.
struct ScriptedPgtManager final : PgtManagerDialogs {
    int Run(CPgtManDlg& dialog) override
    {
        if (!script) {
            ADD_FAILURE() << "the manager opened without a script";
            return wxID_CANCEL;
        }
        return script(dialog);
    }
    std::wstring ChooseFile(CPgtManDlg&, bool) override { return chosen; }
    std::function<int(CPgtManDlg&)> script;
    std::wstring chosen;
    win::HostRef<PgtManagerDialogs>::Scoped scoped{ThePgtManagerDialogs, this};
};

class PgtRoad : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        oldBox = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
        // After start-up, which put the program's dialogs in place.
        typed = std::make_unique<ui::test::TypedNames>();
        manager = std::make_unique<ScriptedPgtManager>();
    }
    void TearDown() override
    {
        ui::SetMessageBoxHandler(oldBox);
        manager.reset();
        typed.reset();
        TriggerState = 0;
        LiveRoad::TearDown();
    }
    CCameraPgtDlg* Group() const
    {
        for (CCameraBaseDlg* g : main->CameraPane()->ShownGroups())
            if (auto* p = dynamic_cast<CCameraPgtDlg*>(g)) return p;
        return nullptr;
    }
    static void Click(wxWindow* dialog, int id)
    {
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(dialog->FindWindow(id));
        dialog->FindWindow(id)->ProcessWindowEvent(e);
    }
    static void Select(CCameraPgtDlg* g, int entry)
    {
        static_cast<wxControlWithItems*>(g->FindWindow(IDC_PGT_LIST))->SetSelection(entry);
        g->OnSelChange();
    }
    static wxArrayString Entries(CCameraPgtDlg* g)
    {
        return static_cast<wxControlWithItems*>(g->FindWindow(IDC_PGT_LIST))->GetStrings();
    }
    void SaveWithContrast(CCameraPgtDlg* g, IZarvix* cam, const wxString& name, int contrast)
    {
        ASSERT_EQ(cam->put_Contrast(contrast), S_OK);
        typed->names = {name};
        Click(g, IDC_PGT_SAVE);
    }
    static int Contrast(IZarvix* cam)
    {
        int c = -999;
        cam->get_Contrast(&c);
        return c;
    }
    static IZarvixPgt* Pgt(IZarvix* cam)
    {
        void* p = nullptr;
        if (cam->QueryInterface(IID_IZarvixPgt, &p) != S_OK) return nullptr;
        static_cast<IZarvixPgt*>(p)->Release();
        return static_cast<IZarvixPgt*>(p);
    }
    static wxString RowName(CPgtManDlg& d, int row) { return d.List()->GetItemText(row, 1); }
    static void SelectRow(CPgtManDlg& d, int row)
    {
        d.List()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        d.OnItemChanged();
    }

    ui::MessageBoxHandler oldBox;
    std::vector<wxString> boxes;
    std::unique_ptr<ui::test::TypedNames> typed;
    std::unique_ptr<ScriptedPgtManager> manager;
};

TEST_F(PgtRoad, SavedSetsReloadIntoTheCameraAndNamesStayDistinct)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPgtDlg* g = Group();
    ASSERT_NE(g, nullptr);
    IZarvixPgt* pgt = Pgt(cam);
    ASSERT_NE(pgt, nullptr);
    ASSERT_EQ(pgt->get_PgtCount(), 0);

    // No sets: only the factory entry, Overwrite off, Load on while idle.
    ASSERT_EQ(Entries(g).size(), 1u);
    EXPECT_EQ(Entries(g)[0], wxString(lingrel_string("ids_fset")));
    EXPECT_FALSE(g->FindWindow(IDC_PGT_OVERWRITE)->IsEnabled());
    EXPECT_TRUE(g->FindWindow(IDC_PGT_LOAD)->IsEnabled());
    EXPECT_TRUE(g->FindWindow(IDC_PGT_MANAGEMENT)->IsEnabled());

    SaveWithContrast(g, cam, "Moon", 20);
    SaveWithContrast(g, cam, "moon", -30); // differs in case only: a name of its own
    SaveWithContrast(g, cam, "Sun", 45);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(pgt->get_PgtCount(), 3);
    ASSERT_EQ(Entries(g).size(), 4u);
    EXPECT_EQ(Entries(g)[3], "Sun");

    // The factory text and a stored name are refused before the camera is asked.
    for (const char* clash : {"Moon", "Factory Settings"}) {
        SaveWithContrast(g, cam, clash, 0);
        ASSERT_EQ(boxes.size(), 1u) << clash;
        EXPECT_EQ(boxes[0], lingrel_string("ids_errsamename"));
        boxes.clear();
    }
    EXPECT_EQ(pgt->get_PgtCount(), 3);

    // Entry 3 is the camera's set 2, entry 1 its set 0.
    ASSERT_EQ(cam->put_Contrast(0), S_OK);
    Select(g, 3);
    EXPECT_TRUE(g->FindWindow(IDC_PGT_OVERWRITE)->IsEnabled());
    Click(g, IDC_PGT_LOAD);
    EXPECT_EQ(Contrast(cam), 45);
    Select(g, 1);
    Click(g, IDC_PGT_LOAD);
    EXPECT_EQ(Contrast(cam), 20);
    // Overwrite stores the current settings into the selected set.
    ASSERT_EQ(cam->put_Contrast(60), S_OK);
    Select(g, 2);
    Click(g, IDC_PGT_OVERWRITE);
    Select(g, 3);
    Click(g, IDC_PGT_LOAD);
    Select(g, 2);
    Click(g, IDC_PGT_LOAD);
    EXPECT_EQ(Contrast(cam), 60);

    // The factory entry: the camera's defaults, and the live view's rotation, binning and
    // region of interest start over.
    LiveGeometry.rotation = 180;
    LiveGeometry.binning = 2;
    LiveGeometry.roiActive = 1;
    LiveGeometry.roiWidth = 64;
    Select(g, 0);
    Click(g, IDC_PGT_LOAD);
    EXPECT_EQ(Contrast(cam), 0);
    EXPECT_EQ(LiveGeometry.rotation, 0);
    EXPECT_EQ(LiveGeometry.binning, 1);
    EXPECT_EQ(LiveGeometry.roiActive, 0);
    EXPECT_EQ(LiveGeometry.roiWidth, 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PgtRoad, FactoryLoadFollowsRecordingAndTheTriggerRun)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    CCameraPgtDlg* g = Group();
    ASSERT_NE(g, nullptr);
    typed->names = {"Moon"};
    Click(g, IDC_PGT_SAVE);
    CCameraPane* pane = main->CameraPane();
    const struct Case {
        int trigger;
        std::uint32_t state;
        bool factory, saved;
    } cases[] = {
        {0, 0, true, true}, {1, 0, false, true}, {0, 0x01, false, true}, {0, 0x04, false, true}, {0, 0x200, true, true},
    };
    for (const auto& c : cases) {
        TriggerState = c.trigger;
        if (c.state) pane->OnCameraStateChanged(true, c.state);
        Select(g, 0);
        EXPECT_EQ(g->FindWindow(IDC_PGT_LOAD)->IsEnabled(), c.factory) << c.trigger << " " << c.state;
        Select(g, 1);
        EXPECT_EQ(g->FindWindow(IDC_PGT_LOAD)->IsEnabled(), c.saved) << c.trigger << " " << c.state;
        if (c.state) pane->OnCameraStateChanged(false, c.state);
        TriggerState = 0;
    }
    // A state change also looks at 0x200..0x800, a selection change does not.
    Select(g, 0);
    pane->OnCameraStateChanged(true, 0x200);
    EXPECT_FALSE(g->FindWindow(IDC_PGT_LOAD)->IsEnabled());
    g->OnSelChange();
    EXPECT_TRUE(g->FindWindow(IDC_PGT_LOAD)->IsEnabled());
    pane->OnCameraStateChanged(false, 0x200);
}

TEST_F(PgtRoad, ManagerEditsACopyAndFilesMoveTheSets)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    auto* cam = static_cast<IZarvix*>(frame->CameraObject());
    CCameraPgtDlg* g = Group();
    ASSERT_NE(g, nullptr);
    IZarvixPgt* pgt = Pgt(cam);
    SaveWithContrast(g, cam, "Moon", 10);
    SaveWithContrast(g, cam, "Sun", 20);
    ASSERT_EQ(pgt->get_PgtCount(), 2);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pgtroad" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::wstring first = (dir / "first.pgt").wstring(), second = (dir / "second.pgt").wstring(),
                       other = (dir / "other.pgt").wstring();
    std::wstring& chosen = manager->chosen;

    // Up on row 1 does nothing, Down swaps and selects row 2; export, rename, export again,
    // a file of another camera is refused and the list stays; Cancel leaves the camera.
    manager->script = [&](CPgtManDlg& d) {
        EXPECT_EQ(d.List()->GetItemCount(), 2);
        EXPECT_EQ(d.List()->GetItemText(0, 0), "1");
        EXPECT_EQ(RowName(d, 0), "Moon");
        EXPECT_FALSE(d.FindWindow(IDC_PGTMAN_RENAME)->IsEnabled());
        chosen = first;
        d.OnExport();
        SelectRow(d, 0);
        EXPECT_TRUE(d.FindWindow(IDC_PGTMAN_UP)->IsEnabled());
        d.OnUp();
        EXPECT_EQ(RowName(d, 0), "Moon");
        d.OnDown();
        EXPECT_EQ(RowName(d, 0), "Sun");
        EXPECT_EQ(RowName(d, 1), "Moon");
        EXPECT_EQ(d.SingleSelection(), 1);
        d.OnDown(); // the last row
        EXPECT_EQ(RowName(d, 1), "Moon");
        typed->names = {"Sun"};
        d.OnRename();
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(RowName(d, 1), "Moon");
        typed->names = {"Mars"};
        d.OnRename();
        EXPECT_EQ(RowName(d, 1), "Mars");
        chosen = second;
        d.OnExport();
        char16_t otherOwner[32] = u"Another";
        EXPECT_EQ(WritePgtFile(other, otherOwner, d.Sets()), 0);
        chosen = other;
        d.OnImport();
        EXPECT_EQ(boxes.back(), lingrel_string("ids_pgtmsgproduct"));
        EXPECT_EQ(d.Sets().size(), 2u);
        EXPECT_EQ(RowName(d, 1), "Mars");
        return int(wxID_CANCEL);
    };
    Click(g, IDC_PGT_MANAGEMENT);
    ASSERT_EQ(pgt->get_PgtCount(), 2);
    ParameterSet set{};
    pgt->get_PgtItem(0, &set);
    EXPECT_EQ(PgtSetName(set), "Moon");

    // The first export holds the camera's sets as stored; the second the renamed order.
    char name[33] = {};
    pgt->get_PgtName(name);
    const std::u16string ownerName = PgtUtf16(wxString::FromUTF8(name));
    ASSERT_FALSE(ownerName.empty());
    std::vector<ParameterSet> read;
    ASSERT_EQ(ReadPgtFile(first, ownerName.c_str(), PgtFactoryName(), read), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(PgtSetName(read[0]), "Moon");
    EXPECT_EQ(PgtSetName(read[1]), "Sun");
    ASSERT_EQ(ReadPgtFile(second, ownerName.c_str(), PgtFactoryName(), read), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(PgtSetName(read[0]), "Sun");
    EXPECT_EQ(PgtSetName(read[1]), "Mars");

    // Import the second file and OK: the camera holds it and the group lists it; the sets
    // still carry their settings.
    manager->script = [&](CPgtManDlg& d) {
        chosen = second;
        d.OnImport();
        EXPECT_EQ(RowName(d, 1), "Mars");
        d.OnOK();
        return d.GetReturnCode();
    };
    Click(g, IDC_PGT_MANAGEMENT);
    ASSERT_EQ(pgt->get_PgtCount(), 2);
    EXPECT_EQ(Entries(g)[2], "Mars");
    Select(g, 2);
    Click(g, IDC_PGT_LOAD);
    EXPECT_EQ(Contrast(cam), 10);

    // Removing every set and OK empties the camera's list.
    manager->script = [&](CPgtManDlg& d) {
        while (d.List()->GetItemCount() > 0) {
            SelectRow(d, 0);
            d.OnRemove();
        }
        d.OnOK();
        return d.GetReturnCode();
    };
    Click(g, IDC_PGT_MANAGEMENT);
    EXPECT_EQ(pgt->get_PgtCount(), 0);
    EXPECT_EQ(Entries(g).size(), 1u);
    std::filesystem::remove_all(dir);
}
