#include "shell/ScopeApp.h"

#include <wx/aui/auibook.h>
#include <wx/cmdline.h>
#include <wx/utils.h>

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "analysis/CountWindows.h"
#include "app/AppMessages.h"
#include "app/ImageHelpers.h"
#include "dialogs/FitsFile.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/LayerEvents.h"
#include "measure/MeasureSettings.h"
#include "measure/Tool.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/AnalysisWindows.h"
#include "shell/AppCommands.h"
#include "shell/BrowseData.h"
#include "shell/BrowseJobs.h"
#include "shell/DialogHosts.h"
#include "shell/EdfJob.h"
#include "shell/InputFilter.h"
#include "shell/LiveComposition.h"
#include "shell/MainDeviceWatch.h"
#include "shell/MainFrame.h"
#include "shell/RecentFileList.h"
#include "shell/ShellHosts.h"
#include "shell/ShellViewHosts.h"
#include "shell/Skins.h"
#include "shell/SplashWnd.h"
#include "shell/Updater.h"
#include "ui/InstanceSocket.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/ModalLoops.h"
#include "ui/ScreenDpi.h"
#include "ui/ToolkitLayout.h"
#include "view/ImageWindows.h"
#include "view/PdViewAccess.h"
#include "view/ScopeView.h"
#include "win/FileReplace.h"
#include "win/Registry.h"
#include "win/Trace.h"
#include "win/Utf8.h"

win::HostRef<ScopeAppState> TheScopeApp("ScopeAppState");

// The clipboard format of a picture dragged out of a live view.
const wchar_t* const ViewDragFormat = L"{C78DE6ED-FB98-41ee-B8B9-6B88E12B65FD}";

namespace {
std::string AppNarrow(const std::wstring& text) { return wxString(text).ToStdString(wxConvUTF8); }

} // namespace

ScopeAppState::ScopeAppState() = default;

ScopeAppState::~ScopeAppState() { FreeDeviceList(m_devices); }

CSplashWnd* ScopeAppState::Splash() const { return SplashWindow; }

void ScopeAppState::InitInstance(const std::vector<std::wstring>& args)
{
    if (!m_inputFilter) m_inputFilter = std::make_unique<ShellInputFilter>();

    // One instance per user: a second start wakes the first and ends.
    if (!TheProcessHost->ClaimInstance()) {
        TheProcessHost->Exit(0);
        return;
    }
    // A picture named on the command line that is read through the codec module: the
    // module's load, the slowest part of a first open, runs beside the rest of start-up.
    // A start that reads no image loads none of it (its first open pays the load).
    const bool codecsEarly =
        args.size() == 1 && TheImageFileHost->NeedsCodecModule(TheImageFileHost->FormatOfPath(args[0].c_str()));
    if (codecsEarly) TheImageFileHost->LoadCodecsInBackground();

    // Locale and random seed.
    std::setlocale(LC_ALL, "");
    // Numbers are printed and read with "." whatever the user's locale (exports, settings);
    // the measurement texts put the shown separator in themselves.
    std::setlocale(LC_NUMERIC, "C");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // The updater is handed its source before the names exist.
    if (!m_install.UpdateSource.empty() && m_install.UpdateSource[0] != L'0')
        TheUpdaterHost->BmUpdateUpdate(m_install.UpdateSource);

    // Names, registry key, language.
    AstronomyMode = m_install.AstronomyMode;
    m_productName =
        !m_install.ProductName.empty() ? m_install.ProductName : std::wstring(AstronomyMode ? L"Kelvaro" : L"Pellimo");
    m_makerName = !m_install.MakerName.empty() ? m_install.MakerName : std::wstring(L"Brennomar");
    m_versionText = BuildVersionText(m_install.VersionPrefix);
    CompanyName = m_makerName;
    ApplicationName = m_productName;
    RecordStartupStep("SetRegistryKey");
    m_profile.SetRegistryKey((m_makerName + L"\\" + m_productName).c_str());
    m_settings.LanguageName = m_profile.GetProfileString(L"Settings", L"LanguageName", L"auto");
    RecordStartupStep("lingrel_init");
    lingrel_init(L"..\\lingrel", m_settings.LanguageName);

    // Default UI style.
    const int defaultUiStyle = AstronomyMode ? 4 : (m_install.UiStyle < 0 ? 0 : m_install.UiStyle);

    // Screen DPI and the pick sizes of the measurement shapes.
    RecordStartupStep("InitScreenDpi");
    InitScreenDpi();
    HitTolerance = 3.2 * ScreenDpiX / 96.0;
    HandleHalfSize = ScaleByDpiX(3);

    // Memory budget.
    ImageMemoryBudget = ImageMemoryBudgetFor(TheMachineHost->PhysicalMemoryMiB());

    // Splash.
    if (!SplashWindow) {
        BITMAPINFOHEADER* picture = TheImageFileHost->LoadSplashPicture();
        if (picture) {
            m_settings.SplashWnd = static_cast<int>(m_profile.GetProfileInt(L"Settings", L"SplashWnd", 1));
            RecordStartupStep("splash");
            CreateSplashWindow(picture, m_settings.SplashWnd, TheMachineHost->TickCount());
        }
    }

    // Strovid's markers, then the two libraries.
    TheOutsideLibraryHost->MarkerInit(HKEY_CURRENT_USER, m_makerName.c_str(), m_productName.c_str());
    auto missing = [&](const std::wstring& file) {
        wchar_t text[512];
        std::swprintf(text, 512, L"%ls is missing.", file.c_str());
        ui::MessageBox(nullptr, wxString(text), wxString(), MB_ICONERROR);
        TheProcessHost->Exit(0);
    };
    m_cameraLibrary = TheLibraryLoaderHost->LoadModule(m_install.CameraLibrary);
    if (!m_cameraLibrary) return missing(m_install.CameraLibrary);
    SdkEntries.deBayerV2 =
        TheLibraryLoaderHost->FindSymbol(m_cameraLibrary, (m_install.SdkPrefix + "_deBayerV2").c_str());
    DeBayerV2Export = reinterpret_cast<DeBayerV2Function>(SdkEntries.deBayerV2);
    SdkEntries.putPrivateFlag = TheLibraryLoaderHost->FindSymbol(m_cameraLibrary, "DllputPrivateFlag");
    SdkEntries.getPrivateFlag = TheLibraryLoaderHost->FindSymbol(m_cameraLibrary, "DllgetPrivateFlag");
    m_networkLibrary = TheLibraryLoaderHost->LoadModule(m_install.NetworkLibrary);
    if (!m_networkLibrary) return missing(m_install.NetworkLibrary);
    for (int i = 0; i < NetCameraEntryCount; ++i)
        NetCameraEntries.entries[i] = TheLibraryLoaderHost->FindSymbol(m_networkLibrary, NetCameraEntryNames[i]);

    // Settings group A (and the drag format, a fixed name here).
    RecordStartupStep("settings A");
    ReadSettingsGroupA(m_profile, AstronomyMode, m_settings);

    // Updater log: opened for the run only when the user created the file.
    TheUpdaterHost->BmUpdateInitLog();

    // FFT threads.
    if (const int processors = TheMachineHost->ProcessorCount(); processors >= 2) {
        TheOutsideLibraryHost->FftwInitThreads(processors);
        m_fftwThreads = true;
    }

    // EDF job thread.
    RecordStartupStep("StartEdfJobThread");
    StartEdfJobThread();

    // Print preview pages (the recent-file list itself is made further down).
    m_settings.PreviewPages = static_cast<int>(m_profile.GetProfileInt(L"Settings", L"PreviewPages", 0));

    // Docking-layout version.
    RecordStartupStep("ApplyLayoutVersion");
    const LingrelLanguage* language = lingrel_current();
    ApplyLayoutVersion(m_profile, language && language->id ? wxString(language->id).ToStdWstring() : L"en");

    // UI style.
    ReadUiStyleSetting(m_profile, defaultUiStyle, m_settings);
    ApplyUiStyle(m_settings.UIStyle);

    // OpenCL switch.
    ReadOpenClSettings(m_profile, m_settings);
    RecordStartupStep("IpexStartup");
    IpexStartup(AppNarrow(m_settings.OpenclDev).c_str(), m_settings.Opencl);

    // Screen lengths.
    RulerThickness = ScaleToDpi(20);
    RulerLabelGap = ScaleToDpi(5);
    ChildFrameLayoutLength = ScaleToDpi(22);
    CalibrationHandleSize = ScaleToDpi(6);
    CountHitRadiusSquared = ScaleByDpiX(3) * ScaleByDpiX(3);
    ViewCommandLength = ScaleToDpi(5);
    CountMarkHalfSize = ScaleByDpiX(2);
    {
        const int a = ScaleToDpi(8), b = ScaleToDpi(24), c = ScaleToDpi(6), d = ScaleToDpi(8), e = ScaleToDpi(144);
        ThumbnailSizes[0] = 2 * a + 96;
        ThumbnailSizes[1] = b + 2 * a + 96;
        ThumbnailSizes[2] = 2 * c + 32;
        ThumbnailSizes[3] = e + 2 * c + d;
    }

    // Sequence options, the file-format table, recording settings.
    ReadSequenceSettings(m_profile, m_settings);
    FillFileFormatTable(m_profile, AstronomyMode);
    ReadRecordSettings(m_profile, AstronomyMode, m_settings);

    // Metadata list, grid presets, option dialogs and the browser.
    TheAppDataFileHost->CreateMetadataList();
    std::filesystem::path dataPath;
    if (GetAppDataFilePath(dataPath, L".grid")) TheAppDataFileHost->ReadGridFile(dataPath);
    TheOutsideLibraryHost->IoptInit(HKEY_CURRENT_USER, m_makerName.c_str(), m_productName.c_str());
    TheBrowserHost->InitBrowser();

    // Measurement settings (microscope mode).
    if (!AstronomyMode) {
        RecordStartupStep("LoadMeasureSettings");
        LoadMeasureSettings();
    }

    // The image dialogs' registry key.
    if (!PdSettingsKey) {
        // The dialogs keep the key open for the whole run; a failure leaves it closed.
        const std::wstring path = L"SOFTWARE\\" + m_makerName + L"\\" + m_productName + L"\\pddll";
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            PdSettingsKey = key;
    }

    // Recent files.
    ReadRecentFileSettings(m_profile, m_settings);
    m_recentFiles = std::make_unique<CRecentFileListEx>(m_profile, ShellCommandId(cmd::RecentFileFirst));
    m_recentFiles->ReadList();
    m_recentFiles->SetVisibleCount(m_settings.MaxRecentFiles);
    // A save killed midway leaves its hidden temporary beside the target; the next save of that
    // target removes it, and so does the next start for the folders the user worked in.
    {
        std::set<std::string> folders;
        for (int i = 0; i < m_recentFiles->GetSize(); ++i)
            folders.insert(std::filesystem::path(win::ToUtf8((*m_recentFiles)[i])).parent_path().string());
        for (const std::string& folder : folders)
            if (!folder.empty()) win::RemoveAbandonedSaveTemps(folder);
    }

    // Mode files.
    if (AstronomyMode) {
        ReadTargetSetting(m_profile, m_settings);
        m_targets.clear();
        bool loaded = false;
        if (GetAppDataFilePath(dataPath, L".tgt")) loaded = TheAppDataFileHost->LoadTargetFile(dataPath, m_targets);
        if (!loaded) m_targets = DefaultTargetList();
    } else if (GetAppDataFilePath(dataPath, L".magn")) {
        TheAppDataFileHost->LoadMagnificationFile(dataPath);
    }

    // Undo history, ruler and view settings.
    TheViewWindowsHost->CreateUndoHistory();
    ReadRulerSettings(m_profile, AstronomyMode, m_settings);
    ViewDrawing =
        ViewDrawSettings{m_settings.clrGrid, m_settings.GridStyle, m_settings.clrReticule, m_settings.EndPoint};
    CrossGap = m_settings.MouseHv;

    // The main frame.
    RecordStartupStep("CMainFrame");
    CreateMainFrame();
    if (!m_mainFrame) {
        TheProcessHost->Exit(0);
        return;
    }
    // A settings file found damaged while the settings above were read is told now.
    TellSettingsProblems();

    // The splash stays on top until its timer closes it.
    if (SplashWindow) SplashWindow->StartTimer(2000);

    // Devices.
    RecordStartupStep("EnumerateDevices");
    EnumerateDevices();
    ui::Post(m_mainFrame, RefreshDeviceList{true});
    if (m_settings.StartupCameraPane) ui::Post(m_mainFrame, ShowPane{21});
    ui::Post(m_mainFrame, ShowPane{-1});
    m_mainFrame->DeviceWatch().Start();

    // Printing, naming, printer.
    if (!AstronomyMode) {
        wchar_t header[256], footer[256];
        std::swprintf(header, 256, L"%ls: &p/&P", lingrel_string("ids_prndlgheader"));
        std::swprintf(footer, 256, L"&f %ls: %%Y-%%m-%%d", lingrel_string("ids_date"));
        ReadPrintSettings(m_profile, header, footer, ScreenDpiY, m_mainFrame->GetFont().GetPixelSize().GetHeight(),
                          m_settings);
    }
    ReadNamingSettings(m_profile, AstronomyMode, m_settings);
    if (!AstronomyMode) {
        TheOpeningHost->SetImageListTarget(m_mainFrame);
        ReadPrinterSetting(m_profile, m_settings);
        const std::size_t n = m_settings.PrinterDevName.size();
        if (n >= 1 && n <= 256) ThePeripheralHost->SelectPrinterByName(m_settings.PrinterDevName);
    }

    // Close the splash when it has been up long enough.
    CloseSplashIfDue();

    // One file on the command line. A video (a SER file too, outside astronomy mode) goes
    // to a playback window as Open Video takes it, which tells when it cannot play the file.
    if (args.size() == 1) {
        const bool openable = CommandLineFileOpenable(args[0], AstronomyMode);
        const bool video = !openable && (IsVideoFileName(args[0]) || PathHasExtension(args[0], L"ser"));
        OutputDebugStringW((std::wstring(openable ? L"pellimo: command line: opening "
                                         : video  ? L"pellimo: command line: playing "
                                                  : L"pellimo: command line: not opening ") +
                            args[0])
                               .c_str());
        if (openable)
            TheOpeningHost->OpenFile(args[0]);
        else if (video)
            TheOpeningHost->OpenVideoFile(args[0]);
    }
}

void ScopeAppState::CloseSplashIfDue()
{
    if (SplashWindow && TheMachineHost->TickCount() - SplashWindow->CreatedTick() >= 2000) SplashWindow->CloseSplash();
}

void ScopeAppState::CreateMainFrame()
{
    auto* frame = new CMainFrame(*this);
    if (!frame->Create()) {
        frame->Destroy();
        return;
    }
    m_mainFrame = frame;
    InstallBatchJobHandlers(frame);
    InstallAppCommands(frame);
    if (!frame->RestorePlacement()) frame->Maximize();
    ui::AllocateBeforeFirstShow(frame);
    frame->Show();
}

bool ScopeAppState::EnumerateDevices() { return RebuildDeviceList(m_devices, m_install.DeviceNames); }

void ScopeAppState::ApplyUiStyle(int style)
{
    style = shellsettings::ClampRange(style, 0, 10);
    m_settings.UIStyle = style;
    m_profile.WriteProfileInt(L"Settings", L"UIStyle", style);
    TheSkinHost->ApplySkin(style);
    if (m_mainFrame) m_mainFrame->Refresh();
}

bool ScopeAppState::SaveAllModified() { return m_mainFrame ? m_mainFrame->CanCloseAllViews() : true; }

int ScopeAppState::ExitInstance()
{
    // Unit file and measurement settings.
    if (!AstronomyMode) {
        RecordStartupStep("SaveUnitFile");
        SaveUnitFile();
        RecordStartupStep("SaveMeasureSettings");
        SaveMeasureSettings();
    }
    // The browser.
    TheBrowserHost->StopThumbnailLoader();
    TheBrowserHost->WriteBrowserSettings();
    // The option dialogs' settings, the naming and the file-format switches.
    TheOutsideLibraryHost->IoptFini();
    RecordStartupStep("WriteNamingSettings");
    WriteNamingSettings(m_profile, m_settings);
    WriteFileFormatSwitches(m_profile);
    // The colour-composite dialog, then the capture layer and its markers.
    TheViewWindowsHost->DestroyColorComposite();
    TheOutsideLibraryHost->StrovidFini();
    TheOutsideLibraryHost->MarkerFini();
    // Magnification calibration.
    std::filesystem::path dataPath;
    if (!AstronomyMode && GetAppDataFilePath(dataPath, L".magn")) TheAppDataFileHost->SaveMagnificationFile(dataPath);
    // Recent files emptied on request.
    if (m_recentFiles && m_profile.GetProfileInt(L"Settings", L"ClearRecentFiles", 0))
        m_recentFiles->SetVisibleCount(0);
    // Worker threads.
    RecordStartupStep("StopEdfJobThread");
    StopEdfJobThread();
    if (m_fftwThreads) {
        TheOutsideLibraryHost->FftwCleanupThreads();
        m_fftwThreads = false;
    }
    // The updater's thread ends and its log closes.
    TheUpdaterHost->BmUpdateStop();
    // Current directory.
    if (m_profile.GetProfileInt(L"Settings", L"SaveCurrentDirectory", 1) == 0)
        m_profile.WriteProfileString(L"titleext", L"dir", L"");
    else
        m_profile.WriteProfileString(L"titleext", L"dir", wxGetCwd().ToStdWstring().c_str());
    // The recent-file list is written last.
    RecordStartupStep("WriteRecentFiles");
    if (m_recentFiles) m_recentFiles->WriteList();
    // Settings that could not be written (a full disk, a folder that takes no files) are
    // lost with the session: the user hears of it rather than finding them gone next time.
    TellSettingsProblems();
    return 0;
}

void ScopeAppState::TellSettingsProblems()
{
    const win::RegistryProblems problems = win::TakeRegistryProblems();
    const auto tell = [](const char* key, const std::string& detail) {
        ui::MessageBox(nullptr, wxString(lingrel_string(key)) + " (" + wxString::FromUTF8(detail) + ")", wxString(),
                       MB_OK | MB_ICONWARNING);
    };
    if (!problems.damaged.empty()) tell("ids_settingsdamaged", problems.damaged);
    if (!problems.notWritten.empty()) tell("ids_settingsnotstored", problems.notWritten);
}

void PostProgress(wxWindow* window, int value)
{
    if (window) ::PostMessage(window, WMU_PROGRESS, static_cast<WPARAM>(value), 0);
}

void RaiseMainFrame(CMainFrame* frame)
{
    if (!frame) return; // a second start before the frame exists just ends
    if (frame->IsIconized()) frame->Iconize(false);
    frame->Raise();
    frame->SetFocus();
}

int Pow2(int n) { return n <= 0 ? 1 : (n >= 31 ? 0 : 1 << n); }

std::uint64_t Pow10U64(int n)
{
    std::uint64_t v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}

// ---- the program's application object ---------------------------------------------------

namespace {
std::unique_ptr<ui::InstanceSocket> ProgramInstance;

// SIGTERM reaches the user-interface thread through a pipe: the handler only writes a byte,
// a small thread hands the request to the event loop, which closes the main frame.
int TerminatePipe[2] = {-1, -1};
std::thread TerminateThread;

void OnTerminateSignalRaw(int)
{
    const char byte = 1;
    (void)!write(TerminatePipe[1], &byte, 1);
}

void StartTerminateWatch()
{
    if (TerminateThread.joinable() || pipe(TerminatePipe) != 0) return;
    TerminateThread = std::thread([] {
        char byte = 0;
        while (read(TerminatePipe[0], &byte, 1) == 1 && byte == 1)
            if (wxTheApp)
                wxTheApp->CallAfter([] {
                    if (auto* app = dynamic_cast<CScopeApp*>(wxTheApp)) app->OnTerminateSignal();
                });
    });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignalRaw;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void StopTerminateWatch()
{
    if (!TerminateThread.joinable()) return;
    signal(SIGTERM, SIG_DFL);
    const char stop = 0;
    (void)!write(TerminatePipe[1], &stop, 1);
    TerminateThread.join();
    close(TerminatePipe[0]);
    close(TerminatePipe[1]);
}
} // namespace

void EndProgram(int code)
{
    TheUpdaterHost->BmUpdateStop();
    StopEdfJobThread();
    StopTerminateWatch();
    ProgramInstance.reset();
    std::exit(code);
}

bool ClaimProgramInstance()
{
    ProgramInstance = std::make_unique<ui::InstanceSocket>("{1330F37E-709F-44BF-850A-EF43FBFD1662}",
                                                           "{514CAF40-BC61-4056-A7FD-D9B6252DC724}");
    return ProgramInstance->Claim([] { RaiseMainFrame(TheScopeApp->MainFrame()); });
}

void InstallProgramHosts()
{
    InstallViewHosts(); // the views' file, dialog, naming, image, counting and camera hosts
    // The hosts of the dialogs: naming and capture pages, FITS, calibration, the Word
    // report's template, the preferences sheet and its general page.
    InstallCapturePageHost();
    InstallCaptureNamingHost();
    InstallFitsHost();
    InstallCalibrationHost();
    InstallReportTemplateHost();
    InstallPreferencesSheetHost();
    InstallMiscPageHost();
}

bool CScopeApp::OnInit()
{
    if (!wxApp::OnInit()) return false;
    // The installation: beside the program, or the file PELLIMO_INSTALL names.
    const char* named = std::getenv("PELLIMO_INSTALL");
    ReadInstallationFile(named && *named ? std::filesystem::path(named) : ModuleSiblingPath(".install"),
                         Installation());
    SetVendorName(wxString(Installation().MakerName.empty() ? L"Brennomar" : Installation().MakerName));
    // Every reference to what the application implements for the modules below it, once.
    TheAppHost.Set(this);
    TheScopeApp.Set(this);
    InstallShellHosts();
    // Start-up may end the process early; the threads it started are stopped first, since a
    // running std::thread cannot outlive the program's statics.
    InstallShellOuter();
    InstallShellSteps();
    InstallProgramHosts();
    // A session logout or `kill` ends the program the way closing its window does,
    // so settings are written back rather than lost.
    ui::TrackModalDialogs();
    StartTerminateWatch();
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].ToStdWstring());
    m_starting = true;
    InitInstance(args);
    m_starting = false;
    SetAppName(wxString(ProductName()));
    if (MainFrame()) SetTopWindow(MainFrame());
    // An end request that came during start-up is carried out now that the frame exists.
    if (m_terminating) {
        if (!MainFrame()) return false;
        CallAfter([this] { OnTerminateSignal(); });
    }

    return true;
}

void CScopeApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    // More than one parameter is not refused here: start-up ignores such a command line
    // without a message.
    parser.AddParam("file", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

void CScopeApp::OnTerminateSignal()
{
    // Every dialog or message box up (even one of start-up) ends as if cancelled, and none
    // shows after; the main frame closes once the last modal loop has returned, or, during
    // start-up, as soon as start-up has made it.
    m_terminating = true;
    if (ui::OpenModalDialogs() > 0) {
        ui::CancelModalDialogs();
        // A timer, not a queued call: the toolkit's dialog loop returns only when its
        // sources run again, and idle-time calls would keep it busy.
        if (!m_terminateRetry) {
            m_terminateRetry = std::make_unique<wxTimer>();
            m_terminateRetry->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTerminateSignal(); });
        }
        m_terminateRetry->StartOnce(50);
        return;
    }
    ui::CancelModalDialogs();
    if (MainFrame() && !m_starting) MainFrame()->Close(true);
}

int CScopeApp::OnExit()
{
    const int code = ExitInstance();
    StopTerminateWatch();
    m_terminateRetry.reset();
    ProgramInstance.reset();
    wxApp::OnExit();
    return code;
}
