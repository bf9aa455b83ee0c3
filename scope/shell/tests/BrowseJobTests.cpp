#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ShellTestSupport.h"
#include "compose/ComposeEntries.h"
#include "compose/tests/ComposeHostDoubles.h"
#include "dialogs/ProgressDlg.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "shell/BrowseData.h"
#include "shell/BrowseJobs.h"
#include "shell/BrowseView.h"
#include "shell/FoldersPane.h"
#include "ui/MessageBox.h"
#include "win/PackedDib.h"

namespace fs = std::filesystem;

namespace {

void SaveFlat(const fs::path& path, int w, int h, int bits, int value)
{
    PackedDib dib = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::memset(DibPixels(dib), value, DibRowStride(dib) * static_cast<std::size_t>(h));
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(path.wstring().c_str(), dib, &info));
    std::free(dib);
}

// Pumps the user-interface thread until `done` holds once the events pending have run (the
// workers post their ends). Checked only after them: an event still queued when `done` first
// held could undo it (a rescan of the folder restarts the thumbnail loader), and a wait that
// then returned the state after that event failed on a busy machine.
template <class F> bool PumpUntil(F done)
{
    // Generous: the loader runs at idle priority and starves while the machine is busy.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle(); // windows closed meanwhile are destroyed on idle
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SelectOnly(std::initializer_list<const wchar_t*> names)
{
    for (const auto& item : BrowseList) {
        item->flags.fetch_and(~BrowseSelected);
        for (const wchar_t* name : names)
            if (item->path.ends_with(name)) item->flags.fetch_or(BrowseSelected);
    }
}

PackedDib NewResult(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24);
    std::memset(DibPixels(dib), 77, DibRowStride(dib) * static_cast<std::size_t>(h));
    return dib;
}

} // namespace

TEST(BrowseJobs, StitchHdrAndEdfOnTheBrowsersFiles)
{
    using namespace shelltest;
    TempFolder cacheHome, five, mixed;
    setenv("XDG_CACHE_HOME", cacheHome.path.c_str(), 1);
    for (const wchar_t* name : {L"a.bmp", L"b.bmp", L"c.bmp", L"d.bmp", L"e.bmp"})
        SaveFlat(five.path / name, 16, 12, 24, 40);
    SaveFlat(mixed.path / "x.bmp", 16, 12, 24, 40);
    SaveFlat(mixed.path / "y.bmp", 16, 12, 8, 40);
    SaveFlat(mixed.path / "z.bmp", 20, 10, 24, 40);

    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    ComposeHostDoubles compose;
    CMainFrame* main = road.main;
    CFoldersPane* pane = road.pane;
    ASSERT_TRUE(pane->SelectFolder(five.path.wstring()));
    ASSERT_TRUE(ShowBrowseFrame());
    CBrowseView* view = TheBrowseView;
    ASSERT_TRUE(view);
    view->ChangeFolder();
    ASSERT_TRUE(PumpUntil([] { return AllThumbnailsLoaded.load() != 0; }));
    ASSERT_EQ(BrowseList.size(), 5u);

    std::vector<wxString> boxes;
    ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& request) {
        boxes.push_back(request.text);
        return IDOK;
    });
    const auto pages = [&] { return main->GetNotebook()->GetPageCount(); };

    // Recording entries.
    int wizards = 0;
    compose.stitching.on.StitchPropertySheet = [&](wxWindow*, StitchSettings& s) {
        ++wizards;
        s = StitchSettings{1, 2, 3, 4, 5, 6, 0, 8, 9, 10};
        return kWizardFinish;
    };
    std::atomic<int> stitches{0};
    std::atomic<unsigned> stitchCount{0};
    std::atomic<int> stitchDirection{-1};
    compose.stitching.on.IpexStitch = [&](int, int, int, int, int, int, int, int, int, const ConstPackedDib*,
                                          unsigned count, int direction, wxWindow* window, std::int32_t*) {
        ++stitches;
        stitchCount = count;
        stitchDirection = direction;
        // The progress dialog is the window the stitcher reports to.
        EXPECT_TRUE(dynamic_cast<CProgressDlg*>(window));
        return NewResult(30, 12);
    };
    std::atomic<unsigned> fused{0};
    compose.hdr.on.IpexHdrFuse = [&](const ConstPackedDib* images, unsigned count) {
        fused = count;
        for (unsigned i = 0; i < count; ++i) EXPECT_EQ(images[i]->biBitCount, 24);
        return NewResult(16, 12);
    };
    std::vector<std::wstring> edfFiles;
    compose.edf.on.EdfPropertySheet = [](wxWindow*, int jobKind, EdfWizardChoice& choice) {
        EXPECT_EQ(jobKind, 0);
        choice.method = 2;
        return kWizardFinish;
    };
    compose.edf.on.EDFProgessDlg = [&](wxWindow*, const EdfWizardChoice& choice,
                                       const std::vector<std::wstring>& files) {
        EXPECT_EQ(choice.method, 2);
        edfFiles = files;
    };

    // One selected entry in a folder of five: the jobs take all five.
    SelectOnly({L"c.bmp"});
    for (int id : {browsejob::Stitch, browsejob::Hdr, browsejob::Edf}) EXPECT_TRUE(Enabled(view, id)) << id;
    std::size_t before = pages();
    SendCommand(view, browsejob::Stitch);
    EXPECT_EQ(wizards, 1);
    EXPECT_EQ(stitches.load(), 1);
    EXPECT_EQ(stitchCount.load(), 5u);
    EXPECT_EQ(stitchDirection.load(), 1);
    EXPECT_TRUE(PumpUntil([&] { return pages() == before + 1; })); // the panorama opened
    SendCommand(view, browsejob::Hdr);
    EXPECT_EQ(fused.load(), 5u);
    EXPECT_TRUE(PumpUntil([&] { return pages() == before + 2; }));
    SendCommand(view, browsejob::Edf);
    ASSERT_EQ(edfFiles.size(), 5u);
    EXPECT_TRUE(edfFiles[0].ends_with(L"a.bmp"));
    EXPECT_TRUE(edfFiles[4].ends_with(L"e.bmp"));
    EXPECT_TRUE(boxes.empty());

    // A cancelled HDR reports nothing and opens nothing.
    std::atomic<bool> release{false};
    compose.hdr.on.IpexHdrFuse = [&](const ConstPackedDib*, unsigned) -> PackedDib {
        while (!release.load()) std::this_thread::yield();
        return nullptr;
    };
    wxTheApp->CallAfter([&] {
        for (wxWindow* top : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CProgressDlg*>(top)) {
                release = true;
                dialog->OnCancel();
                break;
            }
    });
    before = pages();
    SendCommand(view, browsejob::Hdr);
    EXPECT_TRUE(release.load());
    for (int i = 0; i < 20; ++i) wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(pages(), before);

    // Color Composite: two loaded 24-bit entries of one size open as windows and reach the
    // composite dialog; an open dialog disables the command.
    std::vector<ColorCompositeInput> composite;
    bool compositeOpen = false;
    compose.colorComposite.on.ColorCompositeIsOpen = [&] { return compositeOpen; };
    compose.colorComposite.on.ColorCompositeOpen = [&](wxWindow*, const std::vector<ColorCompositeInput>& inputs) {
        composite = inputs;
        return true;
    };
    SelectOnly({L"a.bmp", L"b.bmp"});
    ASSERT_TRUE(Enabled(view, browsejob::ColorComposite));
    before = pages();
    SendCommand(view, browsejob::ColorComposite);
    ASSERT_EQ(composite.size(), 2u);
    EXPECT_TRUE(composite[0].path.ends_with(L"a.bmp"));
    EXPECT_TRUE(composite[1].path.ends_with(L"b.bmp"));
    EXPECT_EQ(composite[0].image->biBitCount, 24);
    EXPECT_EQ(pages(), before + 2);
    compositeOpen = true;
    EXPECT_FALSE(Enabled(view, browsejob::ColorComposite));

    // The mixed folder: an 8-bit file is not stitched; different sizes stop HDR.
    ASSERT_TRUE(pane->SelectFolder(mixed.path.wstring()));
    view->ChangeFolder();
    ASSERT_TRUE(PumpUntil([] { return AllThumbnailsLoaded.load() != 0 && BrowseList.size() == 3; }))
        << "loaded " << AllThumbnailsLoaded.load() << " state " << LoaderState.load() << " entries "
        << BrowseList.size();
    stitches = 0;
    SelectOnly({L"x.bmp", L"y.bmp"});
    SendCommand(view, browsejob::Stitch);
    EXPECT_TRUE(PumpUntil([&] { return boxes.size() == 1; }));
    EXPECT_EQ(stitches.load(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], wxString(lingrel_string("ids_stitchfail")));
    compose.hdr.on.IpexHdrFuse = [&](const ConstPackedDib*, unsigned) { return NewResult(2, 2); };
    SelectOnly({L"x.bmp", L"z.bmp"});
    SendCommand(view, browsejob::Hdr);
    EXPECT_TRUE(PumpUntil([&] { return boxes.size() == 2; }));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], wxString(lingrel_string("ids_imagesizemismatch")));

    ui::SetMessageBoxHandler({});
    compose.Clear();
    StopThumbnailLoader();
    unsetenv("XDG_CACHE_HOME");
}

#include <wx/dcmemory.h>

#include "shell/MainFrame.h"
#include "shell/ThumbnailView.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"

TEST(BrowseJobs, ImageBrowserOfOpenWindows)
{
    using namespace shelltest;
    TempFolder files;
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    ComposeHostDoubles compose;
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        SaveFlat(files.path / name, 16, 12, 24, 40);
        ASSERT_TRUE(TheAppHost->OpenFile((files.path / name).wstring()));
    }
    // A 48-bit image of one flat value.
    PackedDib deep = DibAllocate(300, 150, 48);
    auto* words = reinterpret_cast<std::uint16_t*>(DibPixels(deep));
    std::fill(words, words + DibRowStride(deep) / 2 * 150, std::uint16_t(0x8000));
    CScopeView* deepView = OpenImageWithInfo(deep, nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(deepView);
    wxTheApp->ProcessPendingEvents();

    ASSERT_TRUE(ShowThumbnailFrame(main));
    CThumbnailView* view = TheThumbnailView;
    ASSERT_TRUE(view);
    view->SetClientSize(2000, 800);
    view->UpdateScrollSizes();
    ASSERT_EQ(view->Items().size(), 4u);
    EXPECT_EQ(view->Items()[3]->view, deepView);
    EXPECT_EQ(view->CountText(), "0/4");

    // The deep entry draws from a 24-bit reduction at the drawn size, rebuilt after a change.
    wxBitmap canvas(600, 600);
    wxMemoryDC dc(canvas);
    TThumbnail& deepItem = *view->Items()[3];
    view->PaintItem(dc, deepItem, view->GetItemRect(3));
    ASSERT_TRUE(deepItem.cached);
    EXPECT_EQ(deepItem.cached->biBitCount, 24);
    // Shrunk into the box, keeping its 2:1 shape.
    EXPECT_LT(deepItem.cached->biWidth, 300);
    EXPECT_NEAR(deepItem.cached->biWidth, 2 * deepItem.cached->biHeight, 1);
    EXPECT_NEAR(DibPixels(deepItem.cached)[0], 128, 1);
    view->RefreshViewItem(deepView);
    EXPECT_EQ(deepItem.cached, nullptr);
    std::uint16_t* live = reinterpret_cast<std::uint16_t*>(DibPixels(deepView->Document().Image()));
    std::fill(live, live + DibRowStride(deepView->Document().Image()) / 2 * 150, std::uint16_t(0x4000));
    view->PaintItem(dc, deepItem, view->GetItemRect(3));
    ASSERT_TRUE(deepItem.cached);
    EXPECT_NEAR(DibPixels(deepItem.cached)[0], 64, 1);
    dc.SelectObject(wxNullBitmap);

    const auto centre = [&](int i) {
        const wxRect r = view->GetItemRect(i);
        return wxPoint(r.x + r.width / 2, r.y + r.height / 3);
    };
    // With none selected the composition commands take every image.
    std::atomic<unsigned> count{0};
    compose.stitching.on.StitchImageSheet = [](wxWindow*, const std::vector<ComposeInputItem>& inputs, StitchSettings&,
                                               std::vector<int>& chosen) {
        // Every input, in the order offered.
        for (std::size_t i = 0; i < inputs.size(); ++i) chosen.push_back(static_cast<int>(i));
        return kWizardFinish;
    };
    compose.stitching.on.IpexStitch = [&](int, int, int, int, int, int, int, int, int, const ConstPackedDib* images,
                                          unsigned n, int, wxWindow*, std::int32_t*) -> PackedDib {
        count = n;
        // Copies, not the windows' images.
        EXPECT_NE(images[0], view->Items()[0]->view->Document().Image());
        return NewResult(40, 12);
    };
    compose.hdr.on.IpexHdrFuse = [&](const ConstPackedDib*, unsigned n) {
        count = n;
        return NewResult(16, 12);
    };
    const std::size_t pages = main->GetNotebook()->GetPageCount();
    view->Command(cmd::Stitch);
    // Inputs share the first one's depth: the 48-bit window is left out.
    EXPECT_EQ(count.load(), 3u);
    EXPECT_TRUE(PumpUntil([&] { return main->GetNotebook()->GetPageCount() == pages + 1; }));
    count = 0;
    view->Command(cmd::Hdr);
    EXPECT_EQ(count.load(), 4u); // the panorama's window is listed by now
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(main->GetNotebook()->GetPageCount(), pages + 2);
    // The results listed themselves through the view services' slot.
    EXPECT_EQ(view->Items().size(), 6u);

    // Ctrl+click keeps a selected entry selected; one selected disables the jobs.
    view->LeftDown(centre(0), true);
    view->LeftDown(centre(0), true);
    EXPECT_TRUE(view->Items()[0]->Selected());
    EXPECT_EQ(view->CountText(), "1/6");
    EXPECT_FALSE(view->CommandEnabled(cmd::Stitch));
    EXPECT_FALSE(view->CommandEnabled(cmd::Hdr));
    view->LeftDown(centre(1), true);
    EXPECT_EQ(view->CountText(), "2/6");
    // A plain click on an unselected entry makes it the only one; right click keeps a selection.
    view->LeftDown(centre(2), false);
    EXPECT_EQ(view->CountText(), "1/6");
    view->RightUp(centre(2));
    EXPECT_TRUE(view->Items()[2]->Selected());

    // External Application: the selected window's file, through the configured program.
    EXPECT_FALSE(view->CommandEnabled(cmd::ExternalApplication));
    const fs::path recorder = files.path / "record.sh", out = files.path / "argv.txt";
    {
        std::ofstream script(recorder);
        script << "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$1\"; } > '" << out.string() << ".part'\nmv '"
               << out.string() << ".part' '" << out.string() << "'\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);
    TheAppHost->Profile().WriteProfileString(L"Settings", L"External", recorder.wstring().c_str());
    ASSERT_TRUE(view->CommandEnabled(cmd::ExternalApplication));
    view->Command(cmd::ExternalApplication);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(out); }));
    {
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "1\n" + (files.path / "c.bmp").string() + "\n");
    }
    TheAppHost->Profile().WriteProfileString(L"Settings", L"External", L"");

    // Delete closes the selected windows after one question and deletes no file.
    view->LeftDown(centre(0), true);
    int questions = 0;
    ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest&) {
        ++questions;
        return IDYES;
    });
    view->Command(cmd::EditDelete);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(PumpUntil([&] { return view->Items().size() == 4; }));
    EXPECT_TRUE(fs::exists(files.path / "a.bmp"));
    EXPECT_TRUE(fs::exists(files.path / "c.bmp"));
    ui::SetMessageBoxHandler({});
}

#include <wx/menu.h>

#include "app/AppGlobals.h"
#include "shell/ShellFiles.h"
#include "view/ComposeInput.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"

TEST(BrowseJobs, ImageBrowserFilesBandAndComposeInputs)
{
    using namespace shelltest;
    ScriptedViewHosts scripted{true};
    ViewHostScripts& ViewHosts = scripted.slots;
    TempFolder files, saved;
    BrowserRoad road;
    ASSERT_TRUE(road.Start());
    ComposeHostDoubles compose;
    for (const char* name : {"a.bmp", "b.bmp"}) {
        SaveFlat(files.path / name, 16, 12, 24, 40);
        ASSERT_TRUE(TheAppHost->OpenFile((files.path / name).wstring()));
    }
    // An untitled, changed image with a resolution, listed last.
    CScopeView* untitled = OpenImageWithInfo(NewResult(16, 12), nullptr, nullptr, 0, 2.5, 0, 0);
    ASSERT_TRUE(untitled);
    untitled->Document().SetFlags(untitled->Document().Flags() | ViewFlagModified);
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(ShowThumbnailFrame(road.main));
    CThumbnailView* view = TheThumbnailView;
    ASSERT_TRUE(view);
    view->SetClientSize(2000, 800);
    view->UpdateScrollSizes();
    ASSERT_EQ(view->Items().size(), 3u);
    const wxRect first = view->GetItemRect(0), second = view->GetItemRect(1);

    // The rubber band from empty space selects the cells it meets, with new order numbers;
    // a click on empty space clears the selection.
    view->LeftDown(wxPoint(first.x + 2, first.GetBottom() + 30), false);
    view->DragTo(wxPoint(second.x + second.width / 2, second.y + second.height / 2), false);
    view->LeftUp(wxPoint(second.x + second.width / 2, second.y + second.height / 2), false);
    EXPECT_EQ(view->CountText(), "2/3");
    EXPECT_FALSE(view->Items()[2]->Selected());
    EXPECT_NE(view->Items()[0]->order, view->Items()[1]->order);
    view->LeftDown(wxPoint(first.x + 2, first.GetBottom() + 30), false);
    view->LeftUp(wxPoint(first.x + 2, first.GetBottom() + 30), false);
    EXPECT_EQ(view->CountText(), "0/3");

    // Copy and Cut carry the files of the selected windows that have one.
    const auto select = [&](std::initializer_list<int> which) {
        for (std::size_t i = 0; i < view->Items().size(); ++i) view->Items()[i]->flags = 0;
        for (int i : which) view->Items()[static_cast<std::size_t>(i)]->flags = 1;
    };
    select({2});
    EXPECT_FALSE(view->CommandEnabled(cmd::EditCopy));
    select({0, 2});
    EXPECT_EQ(view->BuildDropFiles(), std::vector<std::wstring>{(files.path / "a.bmp").wstring()});
    for (const auto& [command, effect] :
         {std::pair{cmd::EditCopy, shellfiles::ClipboardCopy}, std::pair{cmd::EditCut, shellfiles::ClipboardCut}}) {
        view->Command(command);
        std::vector<std::wstring> listed;
        std::uint32_t got = 0;
        ASSERT_TRUE(shellfiles::ReadClipboardFiles(listed, got));
        EXPECT_EQ(listed, view->BuildDropFiles());
        EXPECT_EQ(got, effect);
    }
    shellfiles::EmptyClipboard();

    // The context menus: astronomy mode keeps only the window and file commands.
    for (bool astronomy : {false, true}) {
        std::unique_ptr<wxMenu> menu(BuildThumbnailContextMenu(astronomy));
        for (int id : {cmd::BatchSave, cmd::ThumbnailClose, cmd::ThumbnailCloseOthers, cmd::EditDelete,
                       cmd::FileProperties, cmd::BrowseFolder, cmd::OpenFolder})
            EXPECT_TRUE(menu->FindItem(ShellCommandId(id))) << id;
        for (int id : {cmd::QuickSave, cmd::EditCopy, cmd::Stitch, cmd::Edf, cmd::ColorComposite})
            EXPECT_EQ(menu->FindItem(ShellCommandId(id)) != nullptr, !astronomy) << id;
    }

    // Browse Containing Folder: the file browser opens on the window's folder.
    select({2});
    EXPECT_FALSE(view->CommandEnabled(cmd::BrowseFolder));
    select({1});
    ASSERT_TRUE(view->CommandEnabled(cmd::BrowseFolder));
    EXPECT_TRUE(view->CommandEnabled(cmd::FileProperties));
    view->Command(cmd::BrowseFolder);
    ASSERT_TRUE(TheBrowseView);
    TheBrowseView->ChangeFolder();
    EXPECT_EQ(fs::path(BrowseFolder), fs::path(files.path.wstring() + L"/"));

    // Batch Save writes the changed untitled window into the chosen folder.
    select({0, 2});
    ASSERT_TRUE(view->CommandEnabled(cmd::BatchSave));
    ViewHosts.BatchSaveDialog = [&](wxWindow*, std::wstring& folder, bool& numbering, int& start) {
        folder = saved.path.wstring() + L"/";
        numbering = true;
        start = 7;
        return true;
    };
    view->Command(cmd::BatchSave);
    EXPECT_FALSE(DocumentNeedsSaving(untitled->Document()));
    EXPECT_FALSE(view->CommandEnabled(cmd::BatchSave));
    EXPECT_EQ(std::distance(fs::directory_iterator(saved.path), fs::directory_iterator()), 1);
    ViewHosts.BatchSaveDialog = nullptr;

    // HDR of every window gives the result the last one's resolution; of a selection, none.
    compose.hdr.on.IpexHdrFuse = [](const ConstPackedDib*, unsigned) { return NewResult(16, 12); };
    select({});
    view->Command(cmd::Hdr);
    ASSERT_EQ(view->Items().size(), 4u);
    EXPECT_DOUBLE_EQ(view->Items()[3]->view->Document().Info().resolution, 2.5);
    select({0, 2});
    view->Command(cmd::Hdr);
    ASSERT_EQ(view->Items().size(), 5u);
    EXPECT_EQ(view->Items()[4]->view->Document().Info().resolution, 0);

    // EDF of images in memory: wizard of job kind 2, then the images and the creator flag.
    int kind = -1;
    std::size_t images = 0;
    bool created = true;
    compose.edf.on.EdfPropertySheet = [&](wxWindow*, int k, EdfWizardChoice&) {
        kind = k;
        return kWizardFinish;
    };
    compose.edf.on.EDFProgessDlgImages = [&](wxWindow*, const EdfWizardChoice&, const std::vector<ConstPackedDib>& in,
                                             bool c) {
        images = in.size();
        created = c;
    };
    select({1});
    EXPECT_FALSE(view->CommandEnabled(cmd::Edf));
    select({0, 1});
    view->Command(cmd::Edf);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(images, 2u);
    EXPECT_FALSE(created);

    // Colour composite: the selected 24-bit windows of the first one's size, each marked;
    // a marked first window disables the command.
    std::vector<ColorCompositeInput> got;
    compose.colorComposite.on.ColorCompositeOpen = [&](wxWindow*, const std::vector<ColorCompositeInput>& inputs) {
        got = inputs;
        return true;
    };
    select({0, 1});
    ASSERT_TRUE(view->CommandEnabled(cmd::ColorComposite));
    view->Command(cmd::ColorComposite);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].path, (files.path / "b.bmp").wstring());
    EXPECT_TRUE(view->Items()[0]->view->Document().ComposeMark());
    EXPECT_FALSE(view->CommandEnabled(cmd::ColorComposite));
}

TEST(BrowseJobs, ComposeInputDepthRule)
{
    using namespace shelltest;
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    struct Case {
        int bits, expected;
        bool grey, taken;
        int after;
    };
    for (const Case& c : {Case{24, 0, false, true, 24}, Case{8, 0, true, true, 8}, Case{48, 0, false, true, 48},
                          Case{24, 8, false, false, 8}, Case{8, 8, false, true, 8}, Case{4, 0, false, false, 0}}) {
        PackedDib dib = DibAllocate(8, 4, c.bits, c.bits <= 8 ? 1 << c.bits : 0);
        if (c.grey)
            for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        CScopeView* view = OpenImageWithInfo(dib, nullptr, nullptr, 0, 1.5, 0, 0);
        ASSERT_TRUE(view);
        std::wstring title;
        ConstPackedDib image = nullptr;
        double resolution = 0;
        int bits = c.expected;
        EXPECT_EQ(GetComposeInput(*view, title, image, resolution, bits), c.taken) << c.bits << "/" << c.expected;
        EXPECT_EQ(bits, c.after);
        if (c.taken) {
            EXPECT_EQ(image, view->Document().Image());
            EXPECT_EQ(resolution, 1.5);
            EXPECT_FALSE(title.empty());
        }
        EXPECT_EQ(IsTrueColorOrGray(view), c.bits == 24 || c.grey);
        EXPECT_EQ(IsDeepTrueColorOrGray(view), c.bits >= 24 || c.grey);
    }
}

TEST(BrowseJobs, ApplicationStitchHdrAndEdfCommands)
{
    using namespace shelltest;
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    ComposeHostDoubles compose;
    CMainFrame* main = run.app->MainFrame();
    ASSERT_TRUE(main);
    CScopeView* a = OpenImageWithInfo(NewResult(16, 12), nullptr, nullptr, 0, 1.0, 0, 0);
    ASSERT_TRUE(a);
    wxTheApp->ProcessPendingEvents();
    std::vector<std::wstring> names;
    std::vector<unsigned> fused;
    unsigned stitched = 0, edfImages = 0;
    int stops = 0;
    bool live = false;
    compose.hdr.on.HdrDlg = [&](wxWindow*, const std::vector<ComposeInputItem>& inputs, std::vector<int>& chosen) {
        names.clear();
        for (const ComposeInputItem& input : inputs) names.push_back(input.title);
        chosen = {1, 0};
        return true;
    };
    compose.hdr.on.IpexHdrFuse = [&](const ConstPackedDib* images, unsigned n) {
        fused.push_back(n);
        EXPECT_EQ(images[0]->biWidth, 20); // the first chosen input
        return NewResult(16, 12);
    };
    compose.stitching.on.StitchImageSheet = [](wxWindow*, const std::vector<ComposeInputItem>& inputs, StitchSettings&,
                                               std::vector<int>& chosen) {
        // Every input, in the order offered.
        for (std::size_t i = 0; i < inputs.size(); ++i) chosen.push_back(static_cast<int>(i));
        return kWizardFinish;
    };
    compose.stitching.on.IpexStitch = [&](int, int, int, int, int, int, int, int, int, const ConstPackedDib*,
                                          unsigned n, int, wxWindow*, std::int32_t*) -> PackedDib {
        stitched = n;
        return NewResult(30, 12);
    };
    compose.edf.on.EdfPropertySheet = [](wxWindow*, int kind, EdfWizardChoice& choice) {
        // The application's command offers its windows on the wizard's image page.
        if (kind != 1) return 0;
        for (const EdfImageOffer& offer : choice.offered) choice.frames.push_back(offer.image);
        return kWizardFinish;
    };
    compose.edf.on.EDFProgessDlgImages = [&](wxWindow*, const EdfWizardChoice&,
                                             const std::vector<ConstPackedDib>& images,
                                             bool) { edfImages = static_cast<unsigned>(images.size()); };
    compose.live.on.LiveStitchRunning = [&] { return live; };
    compose.live.on.StopLiveStitch = [&] { ++stops; };

    // One image: nothing to do.
    for (int id : {cmd::Stitch, cmd::Hdr, cmd::Edf}) EXPECT_FALSE(Enabled(main, id)) << id;
    CScopeView* b = OpenImageWithInfo(NewResult(20, 12), nullptr, nullptr, 0, 2.0, 0, 0);
    ASSERT_TRUE(b);
    // An 8-bit window is no input of the 24-bit ones.
    PackedDib grey = DibAllocate(16, 12, 8, 256);
    ASSERT_TRUE(OpenImageWithInfo(grey, nullptr, nullptr, 0, 0, 0, 0));
    wxTheApp->ProcessPendingEvents();
    for (int id : {cmd::Stitch, cmd::Hdr, cmd::Edf}) EXPECT_TRUE(Enabled(main, id)) << id;

    // HDR: the dialog lists the inputs, the chosen ones are fused in its order, and the
    // result gets the first chosen one's resolution.
    const std::size_t pages = main->GetNotebook()->GetPageCount();
    SendCommand(main, cmd::Hdr);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(fused, std::vector<unsigned>{2});
    ASSERT_EQ(main->GetNotebook()->GetPageCount(), pages + 1);
    EXPECT_DOUBLE_EQ(OpenStillViews().back()->Document().Info().resolution, 2.0);

    // Stitch: every input (the HDR result too) under the progress dialog; its result opens.
    SendCommand(main, cmd::Stitch);
    EXPECT_EQ(stitched, 3u);
    EXPECT_TRUE(PumpUntil([&] { return main->GetNotebook()->GetPageCount() == pages + 2; }));
    // EDF takes the 24-bit images in memory.
    SendCommand(main, cmd::Edf);
    EXPECT_EQ(edfImages, 4u);
    // While live stitching runs, Stitch stops it and starts nothing.
    live = true;
    stitched = 0;
    SendCommand(main, cmd::Stitch);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(stitched, 0u);
}
