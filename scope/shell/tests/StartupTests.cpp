/*
 * Runs the program's start-up and shutdown inside the test process and checks what they did, in
 * which order and with which arguments. The usual pattern is an OuterDoubles, then a RoadRun built
 * for microscope mode (false) or astronomy mode (true), then Start and Exit. Steps leave their
 * names in the shared Log, and opened files and library calls in lists such as Opened,
 * OpenedVideos and StrovidInits. Settings meant to influence a start must be written to the
 * profile before Start, and posted messages arrive once the pending events are processed. A few
 * tests at the end call the memory budget, layout version and installation file functions
 * directly.
 */
#include <gtest/gtest.h>
#include <wx/aui/auibook.h>
#include <wx/listbox.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerEvents.h"
#include "shell/RecentFileList.h"
#include "ui/MessageBox.h"
#include "win/Registry.h"

using namespace shelltest;

namespace {
// Copies the log without the skipped names and keeps the order of the rest, so a test can compare
// a sequence while leaving some steps out of the question.
std::vector<std::string> Without(const std::vector<std::string>& log, const std::vector<std::string>& skip)
{
    std::vector<std::string> out;
    for (const auto& s : log)
        if (std::find(skip.begin(), skip.end(), s) == skip.end()) out.push_back(s);
    return out;
}
} // namespace

// Start-up hands its hosts down once (this run did, as the program's OnInit does); handing any
// of them down again stops the program with the reference's name.
TEST(StartupRoad, HandingTheHostsDownASecondTimeStopsTheProgram)
{
    // The death checks below mean something only if this run has already set both hosts; otherwise
    // the calls would be a first, permitted set.
    ASSERT_TRUE(TheLayerEventHost.IsSet());
    ASSERT_TRUE(TheViewFileHost.IsSet());
    // EXPECT_DEATH runs the call in a child process and matches the text on its error output, so
    // the hosts of this process stay as they are for the later tests.
    EXPECT_DEATH(InstallShellHosts(), "was set a second time; start-up sets it once");
    EXPECT_DEATH(InstallProgramHosts(), "was set a second time; start-up sets it once");
    EXPECT_DEATH(TheAppHost.Set(nullptr), "AppHost was set a second time");
}

// Compares the whole log, so an added, missing or moved step fails the test. A deliberate change
// to the start-up order has to be made in this list too, and in the astronomy list below where the
// step is shared.
TEST(StartupRoad, MicroscopeModeRunsTheStepsInOrder)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start({L"/tmp/picture.jpg"}));
    const std::vector<std::string> expected = {"LoadCodecsInBackground",
                                               "SetRegistryKey",
                                               "lingrel_init",
                                               "InitScreenDpi",
                                               "marker_init",
                                               "load libzarvix.so",
                                               "load libquennet.so",
                                               "settings A",
                                               "fftwf_init_threads",
                                               "StartEdfJobThread",
                                               "ApplyLayoutVersion",
                                               "IpexStartup",
                                               "Graviel_ExtFmt",
                                               "CreateMetadataList",
                                               "ReadGridFile",
                                               "iopt_init",
                                               "InitBrowser",
                                               "LoadMeasureSettings",
                                               "LoadMagnificationFile",
                                               "CMainFrame",
                                               "strovid_init",
                                               "Quennet_PriFlag",
                                               "EnumerateDevices",
                                               "strovid_enum_device",
                                               "strovid_free_dsvi",
                                               "SetImageListTarget",
                                               "OpenFile"};
    EXPECT_EQ(Log, expected);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], L"/tmp/picture.jpg");
    // 1 GiB, the same budget the MemoryBudget test expects for 2048 MiB of physical memory.
    EXPECT_EQ(ImageMemoryBudget, 1073741824ull);

    // Strovid gets the 19 arguments in their order.
    ASSERT_EQ(StrovidInits.size(), 1u);
    // A reference into the recorded list: it stays valid only while no further strovid_init call
    // is appended.
    const StrovidInitCall& s = StrovidInits[0];
    EXPECT_EQ(s.maker, L"Brennomar");
    EXPECT_EQ(s.product, L"Pellimo");
    EXPECT_EQ(s.version, L"3.7.13814.20190120");
    EXPECT_EQ(s.cameraLibrary, L"libzarvix.so");
    EXPECT_EQ(s.sdkPrefix, L"Zarvix");
    EXPECT_EQ(s.networkLibrary, L"libquennet.so");
    // The numbers are compared slot by slot and are not in ascending order, so sorting them would
    // break the check.
    const UINT messages[5] = {1128, 1131, 1126, 1127, 2124};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.messages[i], messages[i]) << i;
    EXPECT_EQ(s.networkCameras, 0);
    EXPECT_EQ(s.astronomy, 0);
    // The handle must be that of the frame just built, which is why CMainFrame comes before
    // strovid_init in the list above.
    EXPECT_EQ(s.frame, static_cast<HWND>(run.app->MainFrame()));
    EXPECT_EQ(s.devicesChanged, 1164u);
    EXPECT_EQ(s.reserved, 0);
    EXPECT_EQ(s.rgbGain, 0);
    EXPECT_EQ(PriFlagValue, 0u);
    EXPECT_EQ(PriFlagMask, 1u);

    // Shutdown, in its order.
    Log.clear();
    EXPECT_EQ(run.Exit(), 0);
    const std::vector<std::string> shutdown = {"SaveUnitFile",
                                               "SaveMeasureSettings",
                                               "StopThumbnailLoader",
                                               "WriteBrowserSettings",
                                               "iopt_fini",
                                               "WriteNamingSettings",
                                               "strovid_fini",
                                               "marker_fini",
                                               "SaveMagnificationFile",
                                               "StopEdfJobThread",
                                               "fftwf_cleanup_threads",
                                               "WriteRecentFiles"};
    EXPECT_EQ(Log, shutdown);
    // The logged StopEdfJobThread step alone would not show that the thread has really ended, so
    // its state is asked for as well.
    EXPECT_FALSE(EdfJobThreadRunning());
}

TEST(StartupRoad, AstronomyModeSkipsMeasurementAndForcesRgbGain)
{
    OuterDoubles doubles;
    {
        RoadRun run(true);
        run.app->Profile().SetRegistryKey(L"Brennomar\\Kelvaro");
        // The stored value is 0, yet strovid_init must receive 1 further down: the mode wins over
        // the setting. The registry key is set first so that the value lands where start-up will
        // look for it.
        run.app->Profile().WriteProfileInt(L"Settings", L"RGBGain", 0);
        ASSERT_TRUE(run.Start({L"/tmp/a.lyr"}));
        // Against the microscope list, LoadTargetFile stands in place of LoadMeasureSettings and
        // LoadMagnificationFile, and the codec load, SetImageListTarget and OpenFile are absent.
        const std::vector<std::string> expected = {
            "SetRegistryKey",     "lingrel_init",        "InitScreenDpi",    "marker_init",
            "load libzarvix.so",  "load libquennet.so",  "settings A",       "fftwf_init_threads",
            "StartEdfJobThread",  "ApplyLayoutVersion",  "IpexStartup",      "Graviel_ExtFmt",
            "CreateMetadataList", "ReadGridFile",        "iopt_init",        "InitBrowser",
            "LoadTargetFile",     "CMainFrame",          "strovid_init",     "Quennet_PriFlag",
            "EnumerateDevices",   "strovid_enum_device", "strovid_free_dsvi"};
        EXPECT_EQ(Log, expected); // no .lyr opened in astronomy mode
        // The program's host, installed once whatever the mode; astronomy mode measures nothing,
        // so a unit change reaches no window.
        int seen = 0;
        // The handler adds up the event codes, so a single delivered unit event would leave a
        // nonzero sum; in microscope mode the same event arrives with code 17.
        ui::BindMessage<LayerUnitEvent>(run.app->MainFrame(), [&](const LayerUnitEvent& e) { seen += e.code; });
        TheLayerEventHost->AfterLayerEvent(LayerEvent{LayerEventUnitTableChanged, nullptr, {}});
        EXPECT_EQ(seen, 0);
        ASSERT_EQ(StrovidInits.size(), 1u);
        EXPECT_EQ(StrovidInits[0].product, L"Kelvaro");
        EXPECT_EQ(StrovidInits[0].astronomy, 1);
        EXPECT_EQ(StrovidInits[0].rgbGain, 1);
        EXPECT_EQ(run.app->Targets(), DefaultTargetList());
        EXPECT_EQ(run.app->Targets().size(), 10u);
        EXPECT_EQ(run.app->Settings().Target, L"NA");

        Log.clear();
        run.Exit();
        // The two browser steps are taken out before comparing, so this test holds whether or not
        // they ran. What remains differs from the microscope shutdown by the missing SaveUnitFile,
        // SaveMeasureSettings and SaveMagnificationFile.
        const auto written = Without(Log, {"StopThumbnailLoader", "WriteBrowserSettings"});
        const std::vector<std::string> shutdown = {"iopt_fini",       "WriteNamingSettings", "strovid_fini",
                                                   "marker_fini",     "StopEdfJobThread",    "fftwf_cleanup_threads",
                                                   "WriteRecentFiles"};
        EXPECT_EQ(written, shutdown);
    }
}

TEST(StartupRoad, PostsTheDeviceListAndPanesAfterTheFrame)
{
    // Both values of the setting get a fresh run. With 1 the expected messages are refresh 1, show
    // pane 21, show pane -1; with 0 the middle one drops out.
    for (int startupCameraPane : {1, 0}) {
        OuterDoubles doubles;
        RoadRun run(false);
        run.app->Profile().SetRegistryKey(L"Brennomar\\Pellimo");
        run.app->Profile().WriteProfileInt(L"Settings", L"StartupCameraPane", startupCameraPane);
        ASSERT_TRUE(run.Start());
        std::vector<std::pair<std::string, int>> seen;
        CMainFrame* frame = run.app->MainFrame();
        // Binding after Start still catches these messages because they are posted, not sent: they
        // wait in the queue until ProcessPendingEvents. Skip passes each one on to the frame's own
        // handlers.
        frame->Bind(ui::MessageTag<RefreshDeviceList>(), [&seen](ui::TypedMessageEvent<RefreshDeviceList>& e) {
            seen.push_back({"refresh", e.Payload().rebuild ? 1 : 0});
            e.Skip();
        });
        frame->Bind(ui::MessageTag<ShowPane>(), [&seen](ui::TypedMessageEvent<ShowPane>& e) {
            seen.push_back({"show pane", e.Payload().id});
            e.Skip();
        });
        // Delivers what start-up queued, in posting order, which is the order compared below.
        wxTheApp->ProcessPendingEvents();
        std::vector<std::pair<std::string, int>> expected = {{"refresh", 1}};
        if (startupCameraPane) expected.push_back({"show pane", 21});
        expected.push_back({"show pane", -1});
        EXPECT_EQ(seen, expected) << "StartupCameraPane=" << startupCameraPane;
    }
}

// The codec module loads on a worker from the first step when the command line names a
// picture read through it; a start that reads no image through it loads none of it, also once
// the loop runs.
TEST(StartupRoad, TheCodecModuleLoadsBesideStartUpOnlyForACommandLinePictureReadThroughIt)
{
    struct Case {
        std::vector<std::wstring> args;
        bool early;
    };
    const Case cases[] = {{{L"/tmp/picture.jpg"}, true},
                          {{}, false},
                          {{L"/tmp/picture.tif"}, false}, // read without the module
                          {{L"/tmp/a.jpg", L"/tmp/b.jpg"}, false}};
    for (const Case& c : cases) {
        const std::string which = c.args.empty() ? "no file" : wxString(c.args[0]).ToStdString();
        OuterDoubles doubles;
        RoadRun run(false);
        ASSERT_TRUE(run.Start(c.args)) << which;
        // Counts at the moment it is called, not here, so the check after the pending events also
        // catches a load that begins late.
        const auto loads = [] { return std::count(Log.begin(), Log.end(), "LoadCodecsInBackground"); };
        // Makes sure the start got as far as building the frame; without this, a start that
        // stopped early would pass the cases that expect no load.
        ASSERT_NE(std::find(Log.begin(), Log.end(), "CMainFrame"), Log.end()) << which;
        // The load must be the very first entry, since its gain comes from running beside all the
        // steps that follow.
        if (c.early) EXPECT_EQ(Log.front(), "LoadCodecsInBackground") << which;
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(loads(), c.early ? 1 : 0) << which;
    }
}

TEST(StartupRoad, MissingNetworkLibraryShowsTheMessageAndExitsBeforeAnyFrame)
{
    OuterDoubles doubles;
    // Makes the loading of this one library fail; the name must match the one start-up asks for,
    // as seen in the step list above.
    MissingLibrary = "libquennet.so";
    // Answers the message box with OK and records it, so the test does not wait for a user and can
    // read the text and flags afterwards.
    ui::test::ScopedMessageBoxAnswer answer(IDOK);
    RoadRun run(false);
    EXPECT_FALSE(run.Start());
    // Start reports false, but the exit code stays 0: the program ends in an orderly way after
    // telling the user.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(answer.Count(), 1);
    EXPECT_EQ(answer.Last().text, "libquennet.so is missing.");
    EXPECT_TRUE(answer.Last().flags & MB_ICONERROR);
    EXPECT_EQ(run.app->MainFrame(), nullptr);
    EXPECT_EQ(std::find(Log.begin(), Log.end(), "CMainFrame"), Log.end());
}

TEST(StartupRoad, SecondInstanceEndsBeforeAnything)
{
    OuterDoubles doubles;
    // Overrides the double after it is built and before Start, so this run finds that the instance
    // cannot be claimed.
    Outer().process.on.claimInstance = [] { return false; };
    RoadRun run(false);
    EXPECT_FALSE(run.Start());
    EXPECT_EQ(run.exitCode, 0);
    // The log holds nothing but the exit, so not even SetRegistryKey, the usual first step, was
    // reached.
    EXPECT_EQ(Log, std::vector<std::string>{"exit"});
}

TEST(StartupRoad, CommandLineOpensOnlyOneKnownFileForTheMode)
{
    // A video goes to a playback window as Open Video takes it (a SER file there too outside
    // astronomy mode, where the image opener does not read it): it had been ignored.
    struct Case {
        // Each row gives the mode, the command line, and whether an image or a video window is
        // expected. The upper-case .FIT and .AVI rows show that the extension is matched without
        // regard to case, and the rows with two files expect neither window.
        bool astronomy;
        std::vector<std::wstring> args;
        bool opened, played;
    } cases[] = {
        {false, {L"/x/a.jpg"}, true, false},
        {false, {L"/x/a.lyr"}, true, false},
        {false, {L"/x/a.fits"}, false, false},
        {true, {L"/x/a.fits"}, true, false},
        {true, {L"/x/a.FIT"}, true, false},
        {true, {L"/x/a.ser"}, true, false},
        {true, {L"/x/a.lyr"}, false, false},
        {false, {L"/x/a.txt"}, false, false},
        {false, {L"/x/a.jpg", L"/x/b.jpg"}, false, false},
        {false, {L"/x/a.avi"}, false, true},
        {true, {L"/x/a.AVI"}, false, true},
        {false, {L"/x/a.ser"}, false, true},
        {true, {L"/x/a.mkv"}, false, true},
        {false, {L"/x/a.avi", L"/x/b.avi"}, false, false},
    };
    for (const Case& c : cases) {
        // Adds the file name to every failure reported in this pass of the loop. It reads args[0],
        // so each row needs at least one argument.
        testing::ScopedTrace trace(__FILE__, __LINE__, wxString(c.args[0]).ToStdString());
        OuterDoubles doubles;
        RoadRun run(c.astronomy);
        ASSERT_TRUE(run.Start(c.args));
        EXPECT_EQ(Opened.size(), c.opened ? 1u : 0u);
        // An ASSERT, because the element is read just below and an empty list must stop the test
        // first.
        ASSERT_EQ(OpenedVideos.size(), c.played ? 1u : 0u);
        if (c.played) {
            EXPECT_EQ(OpenedVideos[0], c.args[0]);
        }
    }
}

TEST(StartupRoad, ExitStopsARunningEdfJobAndTheThreadEnds)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    // Static because a local struct's methods cannot use the function's automatic variables.
    // Statics outlive the test, hence the reset below for a repeated run in the same process.
    static std::atomic<int> polls{0};
    static std::atomic<bool> started{false};
    polls = 0;
    started = false;
    // A job that runs until it is told to stop.
    struct PollingJob final : EdfJobRunner {
        void Run(std::int32_t, void*) override
        {
            started = true;
            // The job goes on while the flag is nonzero, so it is clearing the flag that ends it,
            // the reverse of what the name suggests.
            while (EdfCancelFlag) {
                ++polls;
                std::this_thread::yield();
            }
        }
    } job;
    // A host may be set just once, so the test's runner goes in through Scoped, which ties it to
    // this scope, rather than through Set.
    const win::HostRef<EdfJobRunner>::Scoped runner(TheEdfJobRunner, &job);
    // The job is queued and then waited for until Run has begun, so that Exit meets a running job
    // and not one still in the queue.
    PostEdfJob(256, nullptr);
    while (!started) std::this_thread::yield();
    // The job has no end of its own, so Exit must cancel it before waiting for the thread; waiting
    // first would hang here.
    run.Exit();
    EXPECT_FALSE(EdfJobThreadRunning());
    EXPECT_GT(polls.load(), 0);
}

TEST(ShutdownRoad, WritesNamingRecentFilesAndDirectoryPerSettings)
{
    OuterDoubles doubles;
    RoadRun run(false);
    win::Profile& p = run.app->Profile();
    p.SetRegistryKey(L"Brennomar\\Pellimo");
    // Seeds an extension that must survive the exit: the session's own extension is emptied below,
    // and an empty one must not overwrite this.
    p.WriteProfileString(L"titleext", L"ext", L"bmp");
    p.WriteProfileInt(L"Settings", L"ClearRecentFiles", 1);
    p.WriteProfileInt(L"Settings", L"SaveCurrentDirectory", 0);
    p.WriteProfileString(L"titleext", L"dir", L"/somewhere");
    for (int i = 1; i <= 3; ++i)
        p.WriteProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str(), L"/x/y.tif");
    ASSERT_TRUE(run.Start());
    run.app->Settings().TitleExtExt.clear(); // an empty extension is not written
    run.Exit();
    EXPECT_EQ(p.GetProfileString(L"titleext", L"ext"), L"bmp");
    // The default "unset" tells a stored empty string from a missing value: the old /somewhere
    // must have been replaced by an empty entry, not merely deleted.
    EXPECT_EQ(p.GetProfileString(L"titleext", L"dir", L"unset"), L"");
    // Three entries were seeded but eight are checked, so none of the slots looked at may hold a
    // path after the exit.
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(p.GetProfileString(L"Recent File List", (L"File" + std::to_wstring(i)).c_str()), L"") << i;
}

TEST(StartupRoad, WhatKilledSavesLeftBesideRecentFilesIsRemovedAtStart)
{
    // Hidden temporaries of every kind of save, beside a file of the recent list: what no
    // writer holds and was not written for a minute goes; a locked one, a fresh one, one of a
    // folder the list does not name, and the user's own files stay.
    char pattern[] = "/tmp/leftovers-XXXXXX";
    // mkdtemp writes the unique name into the array itself, so pattern must be writable and is
    // turned into a path only after this call.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern, other = dir / "elsewhere";
    std::filesystem::create_directory(other);
    // One row for each reason to go or stay. The first four go. After them come a locked file, a
    // fresh one, a suffix of four characters instead of six, another kind of ending, a name
    // without the leading dot, the listed picture itself, and a match in a folder the list does
    // not name.
    const struct {
        std::filesystem::path path;
        bool folder, old, locked, removed;
    } entries[] = {
        {dir / ".a.tif.gvtmp-Ab3xYz.tif", false, true, false, true},
        {dir / ".b.png.gvtmp-Cd4wVu", false, true, false, true},
        {dir / ".c.lyr.lyrtmp-Ef5tSr", false, true, false, true},
        {dir / ".d.fits.fitstmp-Gh6qPo", true, true, false, true},
        {dir / ".e.lyr.lyrtmp-Ij7nMl", false, true, true, false},
        {dir / ".f.tif.gvtmp-Kl8mNo.tif", false, false, false, false},
        {dir / ".g.tif.gvtmp-Ab3x.tif", false, true, false, false},
        {dir / ".h.tif.backup", false, true, false, false},
        {dir / "i.lyr.lyrtmp-Qr0sTu", false, true, false, false},
        {dir / "a.tif", false, true, false, false},
        {other / ".j.tif.gvtmp-Uv1wXy.tif", false, true, false, false},
    };
    std::vector<int> held;
    // Access and modification time are both set an hour back, 3600 seconds against the limit of
    // one minute, so a slow test machine does not matter.
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    for (const auto& e : entries) {
        if (e.folder) {
            std::filesystem::create_directory(e.path);
            // Gives the folder some content, so that removing it has to take the content along. It
            // is written before the times are set, because adding a file renews the folder's
            // modification time.
            std::ofstream(e.path / "part.fits") << "part";
        }
        // A directory can be opened for reading only, while a plain file is created by this very
        // open.
        const int fd = e.folder ? ::open(e.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : ::open(e.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << e.path;
        if (e.old) {
            ASSERT_EQ(::futimens(fd, times), 0) << e.path;
        }
        if (e.locked) {
            // A flock lock belongs to this open descriptor, so a second open of the same file
            // conflicts with it even within one process. The descriptor is kept in held, since
            // closing it would drop the lock.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    {
        OuterDoubles doubles;
        RoadRun run(false);
        win::Profile& p = run.app->Profile();
        p.SetRegistryKey(L"Brennomar\\Pellimo");
        // This single entry is what names dir to start-up; the subfolder elsewhere is not named by
        // it.
        p.WriteProfileString(L"Recent File List", L"File1", (dir / "a.tif").wstring().c_str());
        ASSERT_TRUE(run.Start());
        for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(e.path), !e.removed) << e.path;
        run.Exit();
    }
    // Closed only after the run, so the lock held throughout start-up and exit.
    for (int fd : held) ::close(fd);
    std::filesystem::remove_all(dir);
}

TEST(ShutdownRoad, ASettingsFileFoundDamagedAtStartAndSettingsNotStoredAtExitAreTold)
{
    OuterDoubles doubles;
    RoadRun run(false);
    win::Profile& p = run.app->Profile();
    p.SetRegistryKey(L"Brennomar\\Pellimo");
    // Enough values to make the store well over 100 bytes, so that cutting it in half falls inside
    // real content.
    for (int i = 1; i <= 20; ++i) p.WriteProfileInt(L"Damage", (L"v" + std::to_wstring(i)).c_str(), i);
    // The store cut short in the middle, as a crash of another writer's disk would leave it.
    const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/brennomar/hkcu.reg";
    std::string text;
    {
        std::ifstream in(store, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(text.size(), 100u);
    win::TakeRegistryProblems();
    ASSERT_EQ(truncate(store.c_str(), static_cast<off_t>(text.size() / 2)), 0);
    {
        // Scoped to the start, so that the message at exit is counted by its own object and each
        // count must be exactly 1.
        ui::test::ScopedMessageBoxAnswer answer(IDOK);
        ASSERT_TRUE(run.Start());
        ASSERT_EQ(answer.Count(), 1);
        // rfind with position 0 yields 0 only when the text begins with the given string, so this
        // checks the start of the message; the next line looks for the file's path anywhere in it.
        EXPECT_EQ(answer.Last().text.rfind(lingrel_string("ids_settingsdamaged"), 0), 0u) << answer.Last().text;
        EXPECT_NE(answer.Last().text.find(wxString::FromUTF8(store)), wxString::npos) << answer.Last().text;
    }
    // A file that cannot grow, as on a full disk, while the session's settings are written.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    // Lowers the soft limit to 16 bytes and leaves the hard limit alone, so that the old value can
    // be put back without privileges.
    tiny.rlim_cur = 16;
    ui::test::ScopedMessageBoxAnswer answer(IDOK);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    run.Exit();
    // The limit is lifted before the signal handler returns, and both before the assertions, since
    // a failing ASSERT leaves the function at once and would keep the limit for the tests that
    // follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(answer.Count(), 1);
    EXPECT_EQ(answer.Last().text.rfind(lingrel_string("ids_settingsnotstored"), 0), 0u) << answer.Last().text;
}

TEST(MemoryBudget, FollowsPhysicalMemory)
{
    // Physical memory in MiB against the budget in bytes. The values sit on the edges: 2048 gives
    // 1 GiB but 2047 gives 512 MiB, and 512 gives 256 MiB but 511 gives 128 MiB, so each threshold
    // belongs to the higher step.
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {2048, 1073741824ull}, {2047, 512ull << 20}, {1024, 512ull << 20}, {512, 256ull << 20}, {511, 128ull << 20}};
    for (auto [mib, budget] : cases) EXPECT_EQ(ImageMemoryBudgetFor(mib), budget) << mib;
}

TEST(LayoutVersion, ResetRequestSameLanguageAndChange)
{
    OuterDoubles doubles;
    win::Profile p;
    p.SetRegistryKey(L"Brennomar\\Pellimo");
    // Called again before each case, because the case before it removed some or all of these keys.
    auto seedWorkspace = [&] {
        for (const wchar_t* sub :
             {L"Keyboard-0", L"MFCToolBarParameters", L"MFCToolBar-1", L"CommandManager", L"Pane-21"})
            p.WriteProfileInt((std::wstring(L"Workspace\\") + sub).c_str(), L"x", 1);
        p.WriteProfileInt(L"Workspace", L"Width", 800);
    };
    // Asks the registry for the key itself, as reading a value would return the default and not
    // show whether the key is there. A null sub means the Workspace key as a whole.
    auto exists = [&](const wchar_t* sub) {
        HKEY key = nullptr;
        const std::wstring path = p.GetProfileKeyPath() + L"\\Workspace" + (sub ? std::wstring(L"\\") + sub : L"");
        const bool found = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (found) RegCloseKey(key);
        return found;
    };
    // A reset request: flag cleared, Workspace gone.
    p.WriteProfileInt(L"Ui", L"UiVersion", 12);
    p.WriteProfileInt(L"Ui", L"ResetLayout", 0x12345678);
    p.WriteProfileString(L"Ui", L"UiLangName", L"en");
    seedWorkspace();
    ApplyLayoutVersion(p, L"en");
    // The default of 99 shows that a 0 was really stored and the value not just deleted.
    EXPECT_EQ(p.GetProfileInt(L"Ui", L"ResetLayout", 99), 0u);
    EXPECT_FALSE(exists(nullptr));
    // Same language: only the four named keys go.
    seedWorkspace();
    ApplyLayoutVersion(p, L"en");
    for (const wchar_t* sub : {L"Keyboard-0", L"MFCToolBarParameters", L"MFCToolBar-1", L"CommandManager"})
        EXPECT_FALSE(exists(sub));
    // A pane's key and the plain values of Workspace outlive an ordinary start.
    EXPECT_TRUE(exists(L"Pane-21"));
    EXPECT_EQ(p.GetProfileInt(L"Workspace", L"Width", 0), 800u);
    // Another language: all of it goes; the version and language are stored.
    seedWorkspace();
    ApplyLayoutVersion(p, L"de");
    EXPECT_FALSE(exists(nullptr));
    EXPECT_EQ(p.GetProfileString(L"Ui", L"UiLangName"), L"de");
    // An old version: reset as well.
    p.WriteProfileInt(L"Ui", L"UiVersion", 11);
    seedWorkspace();
    ApplyLayoutVersion(p, L"de");
    EXPECT_FALSE(exists(nullptr));
    EXPECT_EQ(p.GetProfileInt(L"Ui", L"UiVersion", 0), 12u);
}

TEST(InstallationFile, SelectsKelvaroAndDeviceRowsAndIgnoresBadLines)
{
    const auto path = std::filesystem::temp_directory_path() / "pellimo-install-test.install";
    {
        std::ofstream out(path);
        // Mixes good lines with a comment, a line without an equals sign, an unknown key and a
        // device row with an empty name part. The last good line must still be read, so a bad line
        // may not end the reading.
        out << "# comment\nAstronomyMode=1\nUiStyle=42\nno equals sign\nUnknownKey=3\n"
               "DeviceName=vid_1234|Scope Cam|1|2|0|0|4\nDeviceName=|bad\nNetworkLibrary=libquennet.so.2\n";
    }
    InstallationSettings s;
    ASSERT_TRUE(ReadInstallationFile(path, s));
    std::filesystem::remove(path);
    EXPECT_TRUE(s.AstronomyMode);
    EXPECT_EQ(s.UiStyle, -1); // out of range keeps the default
    ASSERT_EQ(s.DeviceNames.size(), 1u);
    EXPECT_EQ(s.DeviceNames[0].namePart, L"vid_1234");
    EXPECT_EQ(s.DeviceNames[0].displayName, L"Scope Cam");
    // In the row 1|2|0|0|4 after the two names, the second number is startFlagB and the fifth is
    // thirdStartArgument.
    EXPECT_EQ(s.DeviceNames[0].startFlagB, 2);
    EXPECT_EQ(s.DeviceNames[0].thirdStartArgument, 4);
    EXPECT_EQ(s.NetworkLibrary, L"libquennet.so.2");
    // The file does not mention the camera library, so the default stays.
    EXPECT_EQ(s.CameraLibrary, L"libzarvix.so");
    // The file was removed above, so this checks the answer for a missing file.
    EXPECT_FALSE(ReadInstallationFile(path, s));
}

TEST(LayerEventHost, UnitEventsReachEveryWindowAndMeasurementsShowThePane)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* frame = run.app->MainFrame();
    // Delivers what start-up posted, pane messages included, so they cannot end up in the list of
    // panes gathered below.
    wxTheApp->ProcessPendingEvents();
    // The parent owns the window and deletes it, so the test does not. Being a child deep inside
    // the frame, it shows that the event goes beyond the frame.
    auto* inner = new wxWindow(frame->TabbedPane(), wxID_ANY);
    int innerSeen = 0, frameSeen = 0;
    ui::BindMessage<LayerUnitEvent>(inner, [&](const LayerUnitEvent& e) { innerSeen += e.code; });
    // Passed on, so the frame's own handler runs too.
    frame->Bind(ui::MessageTag<LayerUnitEvent>(), [&](ui::TypedMessageEvent<LayerUnitEvent>& e) {
        frameSeen += e.Payload().code;
        e.Skip();
    });
    // The sums are checked without processing pending events first, so unit events have to be
    // delivered during the call.
    TheLayerEventHost->AfterLayerEvent(LayerEvent{LayerEventUnitTableChanged, nullptr, {}});
    EXPECT_EQ(innerSeen, 17);
    EXPECT_EQ(frameSeen, 17);

    std::vector<WPARAM> panes;
    frame->Bind(ui::MessageTag<ShowPane>(), [&](ui::TypedMessageEvent<ShowPane>& e) {
        panes.push_back(static_cast<WPARAM>(e.Payload().id));
        e.Skip();
    });
    TheLayerEventHost->AfterLayerEvent(LayerEvent{LayerEventShapesAdded, nullptr, {}});
    // With the setting off, the second measurement event must not ask for the pane. The expected
    // list therefore holds a single 12, from the added shapes alone.
    run.app->Settings().AutoMeasurePane = 0;
    TheLayerEventHost->AfterLayerEvent(LayerEvent{LayerEventSelectionNotEmpty, nullptr, {}});
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(panes, std::vector<WPARAM>{12});

    int progress = -1;
    // Bound with the message number as the id, so other messages of this event type do not reach
    // the handler. The value travels in WParam.
    frame->Bind(
        ui::wxEVT_WMU, [&](ui::MessageEvent& e) { progress = static_cast<int>(e.GetWParam()); },
        static_cast<int>(WMU_PROGRESS));
    PostProgress(frame, 42);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(progress, 42);
}
