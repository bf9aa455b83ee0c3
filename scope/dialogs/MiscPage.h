// The general page of the preferences sheet: one option tree with the application's general
// options (splash, screen saver, white balance mode, auto exposure, LYR and CSV, temperature
// unit, side panes, stitching and EDF, export, external program, camera side-bar groups,
// printing, cursors, style, language, OpenCL and privacy), offered per mode.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/TreeOptions.h"
#include "dialogs/TreeOptionsEditors.h"
#include "win/HostRef.h"

namespace win {
class Profile;
}
struct IpexOpenClDevice;

// The application's values the page shows and changes (the settings record of start-up).
struct MiscAppValues {
    int DblclickFolders = 1;
    int AutoMeasurePane = 1;
    int AutoFoldersPane = 1;
    int StartupCameraPane = 1;
    bool Centigrade = true;
    bool RGBGain = false;
    int AutoExpoPolicy = 1;
    int AeMaxExpTime = 350;
    std::uint16_t AeMaxGain = 500;
    int UIStyle = 0;
    std::wstring External;
    bool StitchScrollMode = true;
    int MouseHv = -1;
    std::wstring PrintHeader;
    std::wstring PrintFooter;
    int PrnItem = 1;
    int PrnTable = 1;
    int PrnStyle = 0;
    int PrintFontSize = 10;
    int RecentFileCount = 4; // the recent-file list's current size
};

// What the page needs of the application beyond the profile; the shell implements it.
class MiscPageHost {
public:
    virtual ~MiscPageHost() = default;
    // The application's values as the page starts from them, and the page's saved values.
    virtual MiscAppValues ReadValues() = 0;
    virtual void StoreValues(const MiscAppValues& values) = 0;
    virtual void ResizeRecentFiles(int count) = 0;
    virtual void FixAutoSaveExtension() = 0;
    virtual void TemperatureUnitChanged() = 0;
    virtual void ApplyUiStyle(int style) = 0; // also stores Settings/UIStyle
    // The open camera of the active camera frame (a camera of the camera library only):
    // new limits (time in milliseconds, gain in percent) and/or a new policy.
    virtual void CameraAutoExposure(bool limitsChanged, int maxTimeMs, int maxGain, bool policyChanged, int policy) = 0;
    // The EDF settings were written: an open live-EDF window takes them at once.
    virtual void EdfDisplayChanged() = 0;
    // Whether the splash picture's path can be had.
    virtual bool SplashOffered() = 0;
};
extern win::HostRef<MiscPageHost> TheMiscPageHost;

class CTreeOptionsEditExternal : public CTreeOptionsEditEx {
    TREE_EDITOR_CLASS()
public:
    wxString GetFileBrowseCaption() const override;
    wxString GetFileFilter() const override;
};

class CTreeOptionsSpinCtrlRecentFiles : public CTreeOptionsSpinCtrl {
    TREE_EDITOR_CLASS()
public:
    void GetRange(int& low, int& high) const override
    {
        low = 0;
        high = 8;
    }
};

class CTreeOptionsSpinCtrlPrintFontSize : public CTreeOptionsSpinCtrl {
    TREE_EDITOR_CLASS()
public:
    void GetRange(int& low, int& high) const override
    {
        low = 6;
        high = 72;
    }
};

class CMiscPage : public wxPanel, public ui::MessageTarget {
public:
    enum : int { TreeId = 1187 };
    CMiscPage(wxWindow* parent, win::Profile& profile, bool astronomy);
    ~CMiscPage() override;

    wxString Title() const;
    // The exchange: builds the tree on the first call. Loading never fails; saving stops at
    // the first value out of its range (with its warning) and answers false.
    bool UpdateData(bool saving);
    bool OnApply();
    // Leaving the page saves its values; false keeps the page.
    bool OnKillActive();
    bool IsModified() const { return m_modified; }

    CTreeOptionsCtrl& Tree() { return m_tree; }
    CTreeOptionsView* TreeView() const { return m_view; }
    // Items the exchange reads back (null when not offered).
    struct Items {
        HTREEITEM lyrRemind = nullptr, bmp = nullptr, csv = nullptr, splash = nullptr, screenSaver = nullptr;
        HTREEITEM whiteBalance = nullptr, autoExposure = nullptr, policy = nullptr, aeTime = nullptr, aeGain = nullptr;
        HTREEITEM tempUnit = nullptr, sidePanes = nullptr, sideMeasure = nullptr, sideFolders = nullptr;
        HTREEITEM sideBrowse = nullptr, sideCamera = nullptr;
        HTREEITEM stitch = nullptr, stitchCrop = nullptr, stitchExpo = nullptr, stitchRes = nullptr,
                  stitchScroll = nullptr;
        HTREEITEM edf = nullptr, edfExpo = nullptr, edfRes = nullptr, edfMethod = nullptr, edfSize = nullptr;
        HTREEITEM exportGroup = nullptr, exportDlg = nullptr, external = nullptr, exe = nullptr;
        HTREEITEM sidebar = nullptr, print = nullptr, printHeader = nullptr, printFooter = nullptr;
        HTREEITEM printItems = nullptr, printTable = nullptr, printStyle = nullptr, printFont = nullptr;
        HTREEITEM cursor = nullptr, cross = nullptr, cursorType = nullptr, style = nullptr, language = nullptr;
        HTREEITEM opencl = nullptr, privacy = nullptr, recent = nullptr, clear = nullptr, restore = nullptr;
    };
    const Items& Handles() const { return m_items; }
    const std::vector<HTREEITEM>& SidebarItems() const { return m_sidebar; }
    bool OpenClOffered() const { return m_openclOffered; }

private:
    void BuildTree();
    bool IntRange(int value, int low, int high);
    void OnTreeNotify(const TreeOptionsNotify&);

    win::Profile& m_profile;
    bool m_astronomy;
    CTreeOptionsCtrl m_tree;
    CTreeOptionsView* m_view = nullptr;
    bool m_built = false;
    Items m_items;
    MiscAppValues m_app;
    // The page's own values.
    bool m_lyrRemind = true, m_splash = true, m_screenSaver = true, m_clear = false, m_restore = false;
    std::wstring m_language;
    int m_maxRecent = 4;
    bool m_splashOffered = false;
    bool m_openclOffered = false;
    std::vector<HTREEITEM> m_sidebar;
    std::vector<std::string> m_openclSelectors;
    std::vector<std::wstring> m_languageIds;
    bool m_modified = false;
    wxDECLARE_EVENT_TABLE();
};
