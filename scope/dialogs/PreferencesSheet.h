// The preferences sheet: every persistent option of the application, one page per topic,
// with a navigation list at the left. Which pages it shows, and in which order, depends on
// the run mode; every page reads and writes its own settings.
#pragma once

#include <wx/propdlg.h>

#include <functional>
#include <vector>

#include "dialogs/CalibrationFiles.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/FilefmtPage.h"
#include "dialogs/MetadataList.h"
#include "dialogs/NamingDlgs.h"
#include "win/HostRef.h"

namespace win {
class Profile;
}
class CMiscPage;
class CGridPage;

// A page as the sheet drives it: applied on OK and Apply, left when another page is chosen.
// The two calls are the page's own, bound by whoever makes the page.
struct PreferencesPage {
    wxWindow* window = nullptr;
    wxString title;
    std::function<bool()> apply; // false keeps the sheet open on this page
    std::function<bool()> leave; // empty: leaving needs nothing
};

// What the sheet and its pages need of the application; the shell implements it.
class PreferencesSheetHost {
public:
    virtual ~PreferencesSheetHost() = default;
    // The Quick Save page's start values, and what its Apply took.
    virtual void ReadQuickSave(NamingValues& values, bool& showRenameDlg) = 0;
    virtual void QuickSaveApplied(const NamingValues& values, bool showRenameDlg) = 0;
    // The application's target list (the target page edits a copy), and the edited list
    // installed as the application's when the target page is applied.
    virtual TargetList Targets() = 0;
    virtual void ApplyTargets(const TargetList& list) = 0;
    // The application's file-type table (its used rows), and the switches Apply takes.
    virtual std::vector<FileTypeRow> FileTypes() = 0;
    virtual void FileTypesApplied(const std::vector<int>& switches) = 0;
    // The application's live metadata list (the metadata page edits it in place); null: the
    // sheet has no metadata page.
    virtual MetadataList* ApplicationMetadata() = 0;
    // The video text page (the live overlay's), built by the shell.
    virtual PreferencesPage MakeMarkerTxtPage(wxWindow* parent) = 0;
};
extern win::HostRef<PreferencesSheetHost> ThePreferencesSheetHost;

class CPreferencesSheet : public wxPropertySheetDialog {
public:
    // `startPage` counts in the mode's page order; `captureFormat` is the active camera's
    // still-capture format (0 RGB24, 1 RAW, 2 RGB48), handed to the astronomy capture page.
    CPreferencesSheet(wxWindow* parent, win::Profile& profile, bool astronomy, int captureFormat, int startPage);
    ~CPreferencesSheet() override;

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    const PreferencesPage& Page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
    // The page shown now.
    int GetActiveIndex() const;
    // Shows a page as the navigation list does (the page left first may refuse).
    bool SetActivePage(int index);
    // OK and Apply: every page's apply, in order; false leaves the failing page shown.
    bool ApplyAll();
    // The measured navigation width (the widest measured title, at least 64 pixels).
    int NavigationTextWidth() const { return m_navigationText; }
    wxWindow* NavigationList() const;
    CMiscPage* MiscPage() const { return m_misc; }
    CGridPage* GridPage() const { return m_grid; }

private:
    void Add(const PreferencesPage& page, bool measured);

    win::Profile& m_profile;
    bool m_astronomy;
    std::vector<PreferencesPage> m_pages;
    std::vector<wxString> m_measuredTitles;
    int m_navigationText = 64;
    CMiscPage* m_misc = nullptr;
    CGridPage* m_grid = nullptr;
};
