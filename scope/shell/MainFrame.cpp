#include "shell/MainFrame.h"
#include "res/CommandIds.h"
#include "shell/AboutDlg.h"
#include "shell/FoldersPane.h"

#include <wx/accel.h>
#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/iconbndl.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cwchar>
#include <iterator>

#include "app/AppMessages.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/HistogramPane.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasurePanes.h"
#include "measure/Tool.h"
#include "res/Icons.h"
#include "shell/AppCommands.h"
#include "shell/MainDeviceWatch.h"
#include "shell/MainHotKeys.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "shell/MainTwain.h"
#include "shell/RecentFileList.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHelpers.h"
#include "shell/Skins.h"
#include "shell/StatusBarEx.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "ui/SvgIcons.h"
#include "ui/ToolkitLayout.h"
#include "ui/TypedMessages.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoPane.h"
#include "view/ViewCommands.h"
#include "view/ViewCounting.h"
#include "view/ViewExternal.h"
#include "view/ViewFilters.h"
#include "view/ViewHosts.h"
#include "win/Registry.h"
#include "win/Trace.h"

// Whether a help PDF exists; set when the frame is constructed.
bool HelpPdfAvailable = false;

namespace {
constexpr int kHelpContents = ShellCommandId(cmd::HelpContents);
constexpr int kAbout = ShellCommandId(cmd::AppAbout);

wxString MainFrameText(const char* key) { return wxString(lingrel_string(key)); }

// The side bar's tabs: when they do not all fit the strip with their texts, the tabs behind
// the front one show only their icons (their names stay in their tool tips) and the front
// tab keeps its text, so that no tab is cut and none hides behind the scroll arrows. The
// skin's colours apply as to every tab group.
class CSideBarTabArt final : public CSkinTabArt {
public:
    explicit CSideBarTabArt(wxAuiNotebook* book) : m_book(book) {}
    wxAuiTabArt* Clone() override { return new CSideBarTabArt(*this); }
    void SetSizingInfo(const wxSize& size, size_t count, wxWindow* wnd) override
    {
        CSkinTabArt::SetSizingInfo(size, count, wnd);
        m_width = size.x;
    }
    wxSize GetTabSize(wxDC& dc, wxWindow* wnd, const wxString& caption, const wxBitmapBundle& bitmap, bool active,
                      int closeButtonState, int* xExtent) override
    {
        return CSkinTabArt::GetTabSize(dc, wnd, Shown(dc, wnd, caption, active), bitmap, active, closeButtonState,
                                       xExtent);
    }
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override
    {
        wxAuiNotebookPage shown = page;
        shown.caption = Shown(dc, wnd, page.caption, page.active);
        CSkinTabArt::DrawTab(dc, wnd, shown, inRect, closeButtonState, outTabRect, outButtonRect, xExtent);
    }

private:
    // Every tab with its text, each measured as the front one (in the bolder font).
    bool AllTextsFit(wxDC& dc, wxWindow* wnd)
    {
        int total = GetIndentSize();
        for (size_t i = 0; i < m_book->GetPageCount(); ++i) {
            int extent = 0;
            CSkinTabArt::GetTabSize(dc, wnd, m_book->GetPageText(i), m_book->GetPageBitmap(i), true,
                                    wxAUI_BUTTON_STATE_HIDDEN, &extent);
            total += extent;
        }
        return total <= m_width - wnd->FromDIP(2);
    }
    wxString Shown(wxDC& dc, wxWindow* wnd, const wxString& caption, bool active)
    {
        return active || AllTextsFit(dc, wnd) ? caption : wxString();
    }

    wxAuiNotebook* m_book;
    int m_width = 0;
};

} // namespace

wxBEGIN_EVENT_TABLE(CMainFrame, wxAuiMDIParentFrame) EVT_WMU(WMU_DEVICES_CHANGED, CMainFrame::OnDevicesChanged)
    EVT_MESSAGE(RefreshDeviceList, CMainFrame::OnRefreshDeviceList) EVT_MESSAGE(ShowPane, CMainFrame::OnShowPane)
        EVT_MESSAGE(LayerUnitEvent, CMainFrame::OnLayerEvent) EVT_MESSAGE(FrameOpen, CMainFrame::OnFrameOpen)
            EVT_MESSAGE(OpenCameraRequest, CMainFrame::OnOpenCamera)
                EVT_MESSAGE(OpenVideoRequest, CMainFrame::OnOpenVideo)
                    EVT_MESSAGE(CameraOpenFailure, CMainFrame::OnCameraOpenFailed)
                        EVT_MESSAGE(NetStillImage, CMainFrame::OnNetStillImage) wxEND_EVENT_TABLE()

                            CTabbedPaneEx::CTabbedPaneEx(wxWindow* parent)
    : wxAuiNotebook(parent, wxID_ANY, wxDefaultPosition, wxSize(ScaleByDpiX(300), 640),
                    wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS)
{
    SetArtProvider(new CSideBarTabArt(this));
    // Its tab changes stay its own: climbing to the MDI parent frame they reached the
    // window notebook, which took them for changes of its own pages (and asserted).
    for (const auto type : {wxEVT_AUINOTEBOOK_PAGE_CHANGING, wxEVT_AUINOTEBOOK_PAGE_CHANGED})
        Bind(type, [](wxAuiNotebookEvent& event) {
            event.Skip();
            event.StopPropagation();
        });
}

CMainFrame::CMainFrame(ScopeAppState& app)
    : ui::MessageTarget(this), m_app(app), m_status(std::make_unique<CMainStatus>(*this, app)),
      m_toolbar(std::make_unique<CMainToolbar>(*this, app)), m_deviceWatch(std::make_unique<CMainDeviceWatch>(*this)),
      m_hotKeys(std::make_unique<CMainHotKeys>(*this)), m_twain(std::make_unique<CMainTwain>(*this))
{
    HelpPdfAvailable = FindHelpPdf(false);
}

CMainFrame::~CMainFrame()
{
    UnbindHub();
    OnDestroyFrame();
    CloseChildFrames();
    // The camera windows told the bar of their going; nothing asks it after the frame.
    m_sideBar.reset();
    // The manager must let go of the frame before the frame's windows are destroyed.
    m_dockManager.UnInit();
    if (m_app.MainFrame() == this) m_app.SetMainFrame(nullptr);
}

wxString CMainFrame::BuildTitle(const InstallationSettings& install, const wxString& product, const wxString& maker)
{
    if (install.CustomTitle && !install.CustomTitleText.empty()) return wxString(install.CustomTitleText);
    if (product.empty()) return wxString();
    if (install.MakerInTitle) return maker + " " + product;
    return product;
}

bool CMainFrame::FindHelpPdfFor(const wxString& programPath, const wxString& language, wxString* found)
{
    // The help folder is a sibling of the program's folder.
    wxFileName program(programPath);
    program.RemoveLastDir();
    const wxString helpDir = program.GetPath() + "/help/";
    wxString file;
    if (language != "en" && wxFileExists(helpDir + language + ".pdf")) file = helpDir + language + ".pdf";
    if (file.empty()) {
        if (!wxFileExists(helpDir + "en.pdf")) return false;
        file = helpDir + "en.pdf";
    }
    if (found) *found = file;
    return true;
}

bool CMainFrame::FindHelpPdf(bool open, wxString* found)
{
    const LingrelLanguage* language = lingrel_current();
    wxString file;
    if (!FindHelpPdfFor(wxStandardPaths::Get().GetExecutablePath(),
                        language && language->id ? wxString(language->id) : wxString("en"), &file))
        return false;
    if (found) *found = file;
    if (open) wxLaunchDefaultApplication(file);
    return true;
}

void CMainFrame::BuildMenuBar()
{
    const bool astronomy = m_app.Installation().AstronomyMode;
    auto* bar = new wxMenuBar;
    // Every menu of the mode from the one table; the filter rows of the Process menu are the
    // view's own list.
    for (const char* title : MenuBarTitles(astronomy)) {
        wxMenu* menu = BuildMenuPlace(title, astronomy);
        if (std::string_view(title) == "&Process") {
            menu->AppendSeparator();
            for (const ViewFilterMenuEntry* f = ViewFilterMenu; f->id; ++f) menu->Append(f->id, f->text);
        }
        bar->Append(menu, title);
    }
    AppendAppCommandMenus(bar, astronomy);
    lingrel_menu(bar);
    // Without a help file only the command that opens it goes.
    const std::size_t helpPosition = astronomy ? 10 : 12;
    if (!HelpPdfAvailable && helpPosition < bar->GetMenuCount())
        if (wxMenu* helpMenu = bar->GetMenu(helpPosition))
            if (wxMenuItem* item = helpMenu->FindItem(kHelpContents)) helpMenu->Destroy(item);
    SetWindowMenu(nullptr); // our own Window menu stands in the bar
    ui::ShowPicturesInMenus();
    ApplyMenuImages(bar);
    SetMenuBar(bar);
    // The program's icon, for the window manager's title bar and task list.
    wxIconBundle icons;
    for (int size : {16, 32, 48, 128}) {
        wxIcon icon;
        icon.CopyFromBitmap(ResourceIcon(101, size).GetBitmap(wxSize(size, size)));
        icons.AddIcon(icon);
    }
    SetIcons(icons);
    Bind(
        wxEVT_MENU, [](wxCommandEvent&) { FindHelpPdf(true); }, kHelpContents);
    InstallAboutCommand(this); // kAbout
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ShellCommandId(cmd::AppExit));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnFileOpen(); }, ShellCommandId(cmd::FileOpen));
    Bind(
        wxEVT_MENU, [](wxCommandEvent&) { PasteAsNewFile(); }, cmd::PasteAsNewFile);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_fullScreen && ClipboardHoldsImage()); },
        cmd::PasteAsNewFile);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_fullScreen); }, ShellCommandId(cmd::FileOpen));
    // The recent-file entries open through the application's opener.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) {
            CRecentFileListEx* recent = m_app.RecentFiles();
            const int index = e.GetId() - ShellCommandId(0xE110);
            if (recent && index >= 0 && index < recent->GetSize()) m_app.OpenFile((*recent)[index]);
        },
        ShellCommandId(0xE110), ShellCommandId(0xE110) + 15);
    // The image windows' commands: where no such window took one, it is greyed.
    for (int id : ImageWindowCommands()) Bind(wxEVT_UPDATE_UI, &CMainFrame::OnViewUpdate, this, id);
    // Close: an image or camera window closes itself; any other window is closed here.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (wxWindow* child = GetActiveChild()) child->Close();
        },
        ShellCommandId(cmd::FileClose));
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(GetActiveChild() != nullptr); },
        ShellCommandId(cmd::FileClose));
    // The popups whose items change are filled as they open: the length units and the grid
    // presets.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
        e.Skip();
        wxMenu* menu = e.GetMenu();
        if (!menu) return;
        if (menu->GetMenuItemCount() && menu->FindItemByPosition(0)->GetId() == cmd::LengthUnitFirst)
            FillUnitMenu(menu);
        FillGridPresetMenus(menu);
        // Angle Unit stands in the Measure menu and in its Length Unit popup: every copy takes
        // the update rule's answer, not only the first the toolkit finds.
        UpdateMenuItems(menu, GetEventHandler());
    });
    // The device commands (one per entry of the device list) and Open Video.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { OnDeviceCommand(e.GetId()); }, cmd::DeviceFirst, cmd::DeviceLast);
    for (int id = cmd::DeviceFirst; id <= cmd::DeviceLast; ++id)
        Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, id);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnOpenVideoCommand(); }, cmd::OpenVideo);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_activeCameraFrame); }, cmd::OpenVideo);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnOpenBroadcastCommand(); }, cmd::OpenBroadcast);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_activeCameraFrame); }, cmd::OpenBroadcast);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            wxDialog* dlg = CreateWindowsDialog(this);
            dlg->ShowModal();
            dlg->Destroy();
        },
        171);
}

void CMainFrame::BuildPanes()
{
    const bool astronomy = m_app.Installation().AstronomyMode;
    m_tabbedPane = new CTabbedPaneEx(this);
    m_cameraPane = new CCameraPane(m_app.Profile(), astronomy, nullptr, m_app.Settings().RGBGain);
    m_cameraPane->Create(m_tabbedPane, 21, this);
    m_cameraPane->SetNetCameraCalls(
        {NetCameraEntries.GetInst(), NetCameraEntries.GetPara(), NetCameraEntries.PutPara(), NetCameraEntries.GetSize(),
         NetCameraEntries.GetCapSize(), NetCameraEntries.GetNegative(), NetCameraEntries.PutNegative(),
         // the format and flip groups
         NetCameraEntries.GetChrome(), NetCameraEntries.PutChrome(), NetCameraEntries.GetHFlip(),
         NetCameraEntries.PutHFlip(), NetCameraEntries.GetVFlip(), NetCameraEntries.PutVFlip()});
    m_cameraPane->SetFactoryFlagCalls({reinterpret_cast<unsigned (*)(unsigned, unsigned)>(SdkEntries.putPrivateFlag),
                                       reinterpret_cast<unsigned (*)()>(SdkEntries.getPrivateFlag),
                                       NetCameraEntries.PriFlag()});
    m_sideBar = std::make_unique<win::HostRef<CameraSideBar>::Scoped>(TheCameraSideBar, m_cameraPane);
    RtpOverRtsp = m_app.Installation().RtpOverRtsp;
    m_tabbedPane->AddPage(m_cameraPane, MainFrameText("ids_camera"), false, ResourceIcon(407));
    m_tabbedPane->AddPage(new CFoldersPane(m_tabbedPane, 22), MainFrameText("ids_folders"), false,
                          NamedIcon("home-folder"));
    m_tabbedPane->AddPage(new CUrImplPane(m_tabbedPane, 23), MainFrameText("ids_undoredo"), false, NamedIcon("undo"));
    m_dockManager.AddPane(m_tabbedPane, wxAuiPaneInfo()
                                            .Name("tabbed")
                                            .Caption(MainFrameText("ids_camera"))
                                            .Left()
                                            .BestSize(ScaleByDpiX(300), 640)
                                            .CloseButton(true)
                                            .Show());
    if (astronomy) {
        m_histogramPane = new CHistogramPane(this, 30, m_app.Profile());
        SetLiveHistogramPane(m_histogramPane);
        m_dockManager.AddPane(m_histogramPane,
                              wxAuiPaneInfo().Name("pane30").Caption(MainFrameText("ids_histogram")).Bottom().Hide());
    } else {
        // The measurement pane (10) at the bottom, the layer (11) and property (12) panes as
        // tabs after undo/redo.
        CreateMeasurementPanes(m_tabbedPane, this, ScaleByDpiX(300));
    }
    // A tab that shows only its icon still tells its name.
    for (size_t i = 0; i < m_tabbedPane->GetPageCount(); ++i)
        m_tabbedPane->SetPageToolTip(i, m_tabbedPane->GetPageText(i));
}

bool CMainFrame::Create()
{
    const InstallationSettings& install = m_app.Installation();
    const wxString title = BuildTitle(install, m_app.ProductName(), m_app.MakerNameText());
    if (!wxAuiMDIParentFrame::Create(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 768))) return false;
    SetName("{514CAF40-BC61-4056-A7FD-D9B6252DC724}");
    m_dockManager.SetManagedWindow(this);
    // Every paint of a child window reaches the frame as well, a live view's at the camera's
    // rate. The dock's art (captions, sashes, borders, backgrounds) under the document area is
    // covered by that area's own window, so a paint that lies wholly inside it leaves the art
    // alone.
    m_dockManager.Bind(wxEVT_AUI_RENDER, [this](wxAuiManagerEvent& e) {
        wxCoord x = 0, y = 0, w = 0, h = 0;
        e.GetDC()->GetClippingBox(&x, &y, &w, &h);
        const wxWindow* documents = GetClientWindow();
        e.Skip(!(w > 0 && h > 0 && documents && documents->IsShown() &&
                 documents->GetRect().Contains(wxRect(x, y, w, h))));
    });
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);

    BuildMenuBar();
    if (wxAuiNotebook* notebook = GetNotebook())
        notebook->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_UP, [this](wxAuiNotebookEvent& e) {
            ShowTabContextMenu(e.GetSelection(), ScreenToClient(wxGetMousePosition()));
        });
    const std::vector<wxAcceleratorEntry> keys = ViewZoomAccelerators();
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(keys.size()), keys.data()));
    // Status bar: the idle layout (pane 122 with the title) until a child frame is active.
    wxStatusBar* status = m_status->CreateBar();
    // Toolbar.
    ui::StyleToolbarOverflowArrows();
    wxToolBar* toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    if (!toolbar) return false;
    toolbar->SetName(MainFrameText("ids_toolbar"));
    m_toolbar->ResetToolbar();
    toolbar->Bind(wxEVT_CONTEXT_MENU, [this, toolbar](wxContextMenuEvent& e) {
        m_toolbar->ShowToolbarContextMenu(toolbar, e.GetPosition());
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_toolbar->CustomizeToolbar(); }, cmd::CustomizeToolbar);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::CustomizeToolbar);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (ui::MessageBoxKey(this, "ids_resetask", MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
            m_app.Profile().WriteProfileString(L"Toolbar", L"Hidden", L"");
            m_toolbar->ResetToolbar();
        },
        cmd::ResetToolbar);
    // Reset is the frame's own and always offered where it stands (the toolbar's menu).
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::ResetToolbar);
    // The zoom box serves the active image or camera window; the magnification box always.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) { e.Enable(dynamic_cast<CScopeFrame*>(GetActiveChild()) != nullptr); },
        cmd::ZoomBox);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::MagnificationBox);

    BuildPanes();
    // No saved layout: the camera pane is shown and active.
    m_tabbedPane->SetSelection(0);
    m_dockManager.Update();
    if (!install.AstronomyMode) ThePeripheralHost->OpenTwain(this);
    SetDropTarget(MakeDropTarget());
    status->SetDropTarget(MakeDropTarget());
    UpdateRecentFileMenu();
    BindHub();
    BindCommands();
    BindTabGroupCommands();
    BindCameraCommands();

    // Strovid, with who we are and the messages it posts to us.
    const ScopeSettings& settings = m_app.Settings();
    const std::wstring sdkPrefix = wxString(install.SdkPrefix).ToStdWstring();
    TheOutsideLibraryHost->StrovidInit(HKEY_CURRENT_USER, m_app.MakerNameText().c_str(), m_app.ProductName().c_str(),
                                       m_app.VersionText().c_str(), install.CameraLibrary.c_str(), sdkPrefix.c_str(),
                                       install.NetworkLibrary.c_str(), WMU_CAMERA_EVENT, WMU_LIVE_LAYOUT,
                                       WMU_CAPTURE_STATE, WMU_CORRECTION_PROGRESS, WMU_NEW_FRAME,
                                       install.NetworkCameras ? 1 : 0, install.AstronomyMode ? 1 : 0, GetSafeHwnd(),
                                       WMU_DEVICES_CHANGED, 0, 0, (install.AstronomyMode || settings.RGBGain) ? 1 : 0);
    if (auto priFlag = NetCameraEntries.PriFlag()) priFlag(install.RtpOverRtsp ? 1 : 0, 1);

    // Global hot keys: Ctrl+Alt+Shift+F8 captures, +F6 brings the camera window up.
    m_hotKeys->Register();
    return true;
}

bool CMainFrame::RestorePlacement()
{
    win::Profile& p = m_app.Profile();
    const int w = static_cast<int>(p.GetProfileInt(L"Workspace", L"Width", 0));
    const int h = static_cast<int>(p.GetProfileInt(L"Workspace", L"Height", 0));
    if (w <= 0 || h <= 0) return false;
    SetSize(static_cast<int>(p.GetProfileInt(L"Workspace", L"Left", 0)),
            static_cast<int>(p.GetProfileInt(L"Workspace", L"Top", 0)), w, h);
    const std::wstring perspective = p.GetProfileString(L"Workspace", L"Perspective", L"");
    if (!perspective.empty()) m_dockManager.LoadPerspective(perspective, true);
    return true;
}

void CMainFrame::SavePlacement()
{
    win::Profile& p = m_app.Profile();
    const wxRect r = GetRect();
    p.WriteProfileInt(L"Workspace", L"Left", r.x);
    p.WriteProfileInt(L"Workspace", L"Top", r.y);
    p.WriteProfileInt(L"Workspace", L"Width", r.width);
    p.WriteProfileInt(L"Workspace", L"Height", r.height);
    p.WriteProfileString(L"Workspace", L"Perspective", m_dockManager.SavePerspective().ToStdWstring().c_str());
}

bool CMainFrame::CanCloseAllViews() { return !TheViewWindowsHost->ViewsKeepOpen(); }

wxWindow* CMainFrame::FindPane(int id) const
{
    wxAuiPaneInfoArray& panes = const_cast<wxAuiManager&>(m_dockManager).GetAllPanes();
    for (std::size_t i = 0; i < panes.GetCount(); ++i)
        if (panes[i].window && panes[i].window->GetId() == id) return panes[i].window;
    if (m_tabbedPane)
        for (std::size_t i = 0; i < m_tabbedPane->GetPageCount(); ++i)
            if (m_tabbedPane->GetPage(i)->GetId() == id) return m_tabbedPane->GetPage(i);
    if (const auto parked = m_parkedPages.find(id); parked != m_parkedPages.end()) return parked->second.first;
    return nullptr;
}

bool CMainFrame::IsPaneShown(int id) const
{
    wxWindow* pane = FindPane(id);
    if (!pane) return false;
    auto& manager = const_cast<wxAuiManager&>(m_dockManager);
    if (pane->GetParent() == m_tabbedPane) {
        const int page = m_tabbedPane->GetPageIndex(pane);
        return manager.GetPane(m_tabbedPane).IsShown() && m_tabbedPane->GetSelection() == page;
    }
    return manager.GetPane(pane).IsShown();
}

void CMainFrame::SelectTab(int id)
{
    wxWindow* pane = FindPane(id);
    if (pane && m_tabbedPane && pane->GetParent() == m_tabbedPane)
        m_tabbedPane->SetSelection(static_cast<std::size_t>(m_tabbedPane->GetPageIndex(pane)));
}

void CMainFrame::RebuildCameraList() { TheCameraSideBar->BuildDeviceList(m_app.DeviceList()); }

LRESULT CMainFrame::OnDevicesChanged(WPARAM, LPARAM)
{
    if (m_app.EnumerateDevices()) ui::Post(this, RefreshDeviceList{true});
    return 0;
}

void CMainFrame::OnRefreshDeviceList(const RefreshDeviceList& message)
{
    if (message.rebuild) RebuildCameraList();
}

void CMainFrame::OnShowPane(const ShowPane& message)
{
    const int id = message.id;
    if (id == -1) {
        if (GetToolBar() && !GetToolBar()->IsShown()) GetToolBar()->Show();
        return;
    }
    wxWindow* pane = FindPane(id);
    if (!pane || IsPaneShown(id)) return;
    if (pane->GetParent() == m_tabbedPane) {
        m_dockManager.GetPane(m_tabbedPane).Show();
        m_tabbedPane->SetSelection(static_cast<std::size_t>(m_tabbedPane->GetPageIndex(pane)));
    } else {
        m_dockManager.GetPane(pane).Show();
    }
    m_dockManager.Update();
}

void CMainFrame::OnLayerEvent(const LayerUnitEvent& event)
{
    m_toolbar->FillUnitCombo(event.code == LayerEventUnitTableChanged);
}

wxWindow* CMainFrame::CreateChildFrame(ChildFrameKind kind)
{
    // No drawing tool stays half-done across windows.
    for (CScopeView* view : OpenStillViews()) ResetDrawingTools(view, view->Document().Layers());
    m_creatingChild = true;
    CScopeFrame* frame = MakeChildFrame(this, kind);
    m_creatingChild = false;
    if (frame) {
        ui::Post(frame, ChildCreated{});
        if (GetNotebook() && GetNotebook()->GetPageCount() > 1) GetNotebook()->Refresh();
        ui::Post(this, FrameActive{frame->ActiveStatusMode(), 1});
    }
    TheSkinHost->RestyleTabGroups(this);
    return frame;
}

void CMainFrame::UpdateRecentFileMenu()
{
    CRecentFileListEx* recent = m_app.RecentFiles();
    wxMenuBar* bar = GetMenuBar();
    if (!recent || !bar || bar->GetMenuCount() == 0) return;
    wxMenu* file = bar->GetMenu(0);
    for (std::size_t i = 0; i < file->GetMenuItemCount(); ++i) {
        const int id = file->FindItemByPosition(i)->GetId();
        if (id >= ShellCommandId(0xE110) && id < ShellCommandId(0xE110) + 16) {
            recent->UpdateMenu(file, static_cast<int>(i));
            return;
        }
    }
}

void CMainFrame::OnFileOpen(const std::vector<std::wstring>* given)
{
    std::vector<std::wstring> paths;
    if (given) {
        paths = *given;
    } else {
        int allSupported = 0;
        std::wstring filter = BuildOpenFilter(&allSupported);
        if (!TheViewDialogHost->OpenDialog(this, filter, allSupported, paths)) return;
    }
    for (const std::wstring& path : paths) m_app.OpenFile(path);
}

void CMainFrame::OnFrameOpen(const FrameOpen& message) { m_app.OpenFile(message.path); }

void CMainFrame::ShowTabContextMenu(int page, const wxPoint& point)
{
    wxAuiNotebook* notebook = GetNotebook();
    if (notebook && page >= 0 && static_cast<std::size_t>(page) < notebook->GetPageCount())
        notebook->SetSelection(static_cast<std::size_t>(page));
    const bool image = dynamic_cast<CScopeFrame*>(GetActiveChild()) != nullptr;
    wxMenu menu;
    AppendMenuPlace(&menu, image ? ImageTabMenuPlace : OtherTabMenuPlace, m_app.Installation().AstronomyMode);
    lingrel_menu(&menu);
    UpdateMenuItems(&menu, GetEventHandler());
    TheMainFrameModalLoops->PopupMenu(this, &menu, image ? 157 : 158, point);
}

void CMainFrame::OnViewUpdate(wxUpdateUIEvent& event)
{
    // Reached only when the active view did not answer: no view, nothing to do.
    // The active window was asked first (the MDI frame hands it every command); what it left
    // is not for it either: a still image window has no capture, no ST4 test and no grey
    // calibration.
    event.Enable(false);
}

void CMainFrame::SetCameraStateFlag(bool on, std::uint32_t bits)
{
    m_cameraState = on ? (m_cameraState | bits) : (m_cameraState & ~bits);
    TheCameraSideBar->OnCameraStateChanged(on, bits);
}

void CMainFrame::OnDeviceCommand(int id)
{
    const CaptureDeviceEntry* list = m_app.DeviceList();
    const int index = id - cmd::DeviceFirst;
    const CaptureDeviceEntry* entry = list && index >= 0 ? list : nullptr;
    for (int i = 0; entry && i < index; ++i)
        if (!list[i].deviceId) entry = nullptr;
    if (entry) entry = list[index].deviceId ? &list[index] : nullptr;
    if (entry && entry->kind == SessionKindNetwork && entry->displayName && std::wcsstr(entry->displayName, L"(!)"))
        entry = nullptr;
    const auto makeRequest = [](const CaptureDeviceEntry& e) {
        auto* request = static_cast<DeviceRequest*>(std::malloc(sizeof(DeviceRequest)));
        if (!request) return request;
        request->path = wcsdup(e.deviceId);
        request->name = e.displayName ? wcsdup(e.displayName) : nullptr;
        request->kind = e.kind;
        return request;
    };
    if (m_activeCameraFrame) {
        ShowDeviceInCameraFrame(DeviceRequestPtr(entry ? makeRequest(*entry) : nullptr));
        return;
    }
    if (!entry) return;
    DeviceRequest* request = makeRequest(*entry);
    if (!request) return;
    ui::Post(this, OpenCameraRequest{DeviceRequestPtr(request)});
}

void CMainFrame::ShowDeviceInCameraFrame(DeviceRequestPtr request)
{
    // One camera frame at a time: its own device brings it forward; another device of the list
    // replaces the one it shows.
    auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
    const int kind = frame ? frame->SessionKind() : 0;
    if (!frame || kind < SessionKindCamera || kind > SessionKindDevice) return;
    frame->Activate();
    const wchar_t* shown = frame->Session().path;
    if (!request || !request->path || (shown && std::wcscmp(shown, request->path) == 0)) return;
    if (!frame->SwitchToDevice(request.release()))
        ui::MessageBoxKey(this, "ids_switchwhilerecording", MB_OK | MB_ICONINFORMATION);
}

void FreeDeviceRequestBlock::operator()(DeviceRequest* request) const { FreeDeviceRequest(request); }

void CMainFrame::OnOpenCamera(const OpenCameraRequest& message)
{
    if (!message.request) return;
    // The list runs its command on each click: the second click of a double click asks again
    // before the window of the first exists. The window that came meanwhile takes it as a
    // device asked for while it is open, not a second window opening the same camera.
    if (m_activeCameraFrame) {
        ShowDeviceInCameraFrame(std::move(message.request));
        return;
    }
    wxWindow* frame =
        message.request->path && message.request->name ? CreateChildFrame(ChildFrameKind::Video) : nullptr;
    if (frame) ui::Post(frame, SwitchCameraFrom(*message.request));
}

void CMainFrame::OnOpenVideoCommand()
{
    const bool astronomy = m_app.Installation().AstronomyMode;
    const wxString patterns = wxString(astronomy ? "*.ser;" : "") +
                              "*.wmv;*.asf;*.avi;*.mp4;*.m4v;*.3gp;*.3g2;*.3gp2;*.3gpp;*.mov;*.mkv;*.flv;*.rm;*.rmvb;"
                              "*.264;*.h264;*.265;*.h265";
    const wxString filter =
        MainFrameText("ids_videofiles") + "|" + patterns + "|" + MainFrameText("ids_allfiles") + " (*.*)|*";
    wxFileDialog dialog(this, wxString(), wxString(), wxString(), filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::wstring path = dialog.GetPath().ToStdWstring();
    if (astronomy && wxString(path).Lower().EndsWith(".ser")) {
        m_app.OpenFile(path);
        return;
    }
    ui::Post(this, OpenVideoRequest{path, false});
}

void CMainFrame::OnOpenBroadcastCommand()
{
    if (m_activeCameraFrame) return;
    wchar_t address[2048] = {};
    if (!strovid_openbroadcat(GetSafeHwnd(), address, static_cast<int>(std::size(address)))) return;
    // The capture layer's dialog runs its own loop: a camera window may have come meanwhile.
    if (m_activeCameraFrame) return;
    wxWindow* frame = CreateChildFrame(ChildFrameKind::Video);
    if (frame) ui::Post(frame, OpenBroadcast{address});
}

void CMainFrame::OnOpenVideo(const OpenVideoRequest& message)
{
    if (m_activeCameraFrame) return;
    wxWindow* frame = CreateChildFrame(message.url ? ChildFrameKind::Video : ChildFrameKind::Playback);
    if (frame) ui::Post(frame, OpenVideoFile{message.path, message.url});
}

void CMainFrame::OnNetStillImage(const NetStillImage& still)
{
    // Also an answer without a picture goes to the frame: it ends the still request.
    if (!still.record) return;
    if (auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame))
        frame->OnNetStillImage(*still.record, still.code);
}

void CMainFrame::OnCameraOpenFailed(const CameraOpenFailure& failure)
{
    if (m_activeCameraFrame) ui::Post(m_activeCameraFrame, CloseFrame{});
    const std::uint32_t hr = failure.result;
    const char* key = "ids_videofilestartfail";
    if (hr == 0x80040216u)
        key = "ids_filenofound";
    else if (hr == 0x8004022Fu || hr == 0x80040240u || hr == 0x80040265u)
        key = "ids_videofileformat";
    const wxString text = wxString::Format("%s\n%s", MainFrameText(key), wxString(failure.name));
    ui::MessageBox(this, text, wxString(), MB_ICONWARNING);
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto() && !CanCloseAllViews()) {
        event.Veto();
        return;
    }
    SavePlacement();
    CloseChildFrames();
    event.Skip();
}

void CMainFrame::CloseChildFrames()
{
    // Children go before the frame: the MDI base cannot take them down with it.
    wxAuiNotebook* notebook = GetNotebook();
    while (notebook && notebook->GetPageCount()) {
        const std::size_t before = notebook->GetPageCount();
        if (auto* child = dynamic_cast<wxAuiMDIChildFrame*>(notebook->GetPage(0))) {
            child->Destroy();
            // The notebook only queues a child frame for deletion; it must go now, while its
            // parent still stands (the parent may be on its way out).
            if (wxPendingDelete.Member(child)) {
                wxPendingDelete.DeleteObject(child);
                delete child;
            }
        } else {
            notebook->DeletePage(0);
        }
        if (notebook->GetPageCount() == before) notebook->DeletePage(0);
    }
}

void CMainFrame::OnDestroyFrame()
{
    if (m_destroyed) return;
    m_destroyed = true;
    m_deviceWatch->Stop();
    ThePeripheralHost->CloseTwain();
    TheViewWindowsHost->DestroyProfileDlg();
    if (m_cameraPane) m_cameraPane->SaveState();
    if (m_histogramPane && TheLiveHistogramPane() == m_histogramPane) SetLiveHistogramPane(nullptr);
    m_hotKeys->Release();
}
