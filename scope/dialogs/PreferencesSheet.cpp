/*
 * Builds the preferences sheet for one of two modes and drives its pages through two callbacks,
 * one to apply and one to leave. The constructor gathers the pages through Add, sizes the
 * navigation list from their titles and then opens the start page. OK and Apply both run ApplyAll,
 * while page changes ask the current page's leave callback first. Values that belong to the
 * application come from ThePreferencesSheetHost, which must be set before a sheet is constructed.
 */
#include "dialogs/PreferencesSheet.h"
#include "dialogs/ReportPage.h"

#include <wx/bookctrl.h>
#include <wx/dcclient.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "dialogs/GridPage.h"
#include "dialogs/MetadataPage.h"
#include "dialogs/MiscPage.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/TargetPage.h"
#include "lingrel/Lingrel.h"
#include "win/Profile.h"

win::HostRef<PreferencesSheetHost> ThePreferencesSheetHost("PreferencesSheetHost");

namespace {

// A page class with OnApply as the sheet drives it.
// A page class with OnApply as the sheet drives it; its window name is its title.
template <class Page> PreferencesPage PageOf(Page* page)
{
    // The callback holds a plain pointer, so it may run only while the page window exists. With no
    // leave callback, such a page never blocks a page change.
    return PreferencesPage{page, page->GetName(), [page] { return page->OnApply(); }, {}};
}

} // namespace

CPreferencesSheet::CPreferencesSheet(wxWindow* parent, win::Profile& profile, bool astronomy, int captureFormat,
                                     int startPage)
    : m_profile(profile), m_astronomy(astronomy)
{
    // The style has to be set before Create, which makes the book control according to it.
    SetSheetStyle(wxPROPSHEET_LISTBOOK);
    Create(parent, wxID_ANY, lingrel_string("ids_preferences"), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL | wxAPPLY);
    // The pages are created as children of the book, which destroys them; m_pages only refers to
    // them.
    wxBookCtrlBase* book = GetBookCtrl();

    // The pages of the mode, in its order.
    if (astronomy) {
        Add(PageOf(new CRecordPage(book, profile)), true);
        unsigned number = 10, interval = 10;
        CBatchRecordDlg::ReadValues(profile, number, interval);
        Add(PageOf(new CBatchRecordDlg(book, profile, number, interval)), true);
        Add(PageOf(new CAutoastroPage(book, profile, captureFormat)), true);
    } else {
        NamingValues values;
        bool showRename = false;
        ThePreferencesSheetHost->ReadQuickSave(values, showRename);
        auto* quickSave = new CQuickSavePage(book, profile, values, showRename);
        Add(PreferencesPage{quickSave,
                            quickSave->GetName(),
                            [quickSave] {
                                // The host receives the values only after the page has accepted
                                // them; a refusal passes nothing on and stops ApplyAll.
                                if (!quickSave->OnApply()) return false;
                                ThePreferencesSheetHost->QuickSaveApplied(quickSave->Values(),
                                                                          quickSave->ShowRenameDlg());
                                return true;
                            },
                            {}},
            true);
        Add(PageOf(new CQuickRecordPage(book, profile)), true);
    }
    Add(PageOf(new CFilefmtPage(book, profile, astronomy, ThePreferencesSheetHost->FileTypes())), true);
    if (!astronomy) Add(PageOf(new CReportPage(book, profile)), true);
    if (astronomy) {
        Add(PageOf(new CTargetPage(book, ThePreferencesSheetHost->Targets())), false);
    }
    m_grid = new CGridPage(book, profile, astronomy, ViewDrawing.gridColour, ViewDrawing.gridStyle,
                           ViewDrawing.reticuleColour);
    Add(PageOf(m_grid), true);
    if (astronomy) {
        Add(ThePreferencesSheetHost->MakeMarkerTxtPage(book), true);
    } else {
        Add(PageOf(new CVideoMsicPage(book, profile)), true);
    }
    // Without a metadata list this page is left out and the page after it moves up one index.
    if (MetadataList* metadata = ThePreferencesSheetHost->ApplicationMetadata())
        Add(PageOf(new CMetadataPage(book, profile, *metadata, astronomy)), false);
    m_misc = new CMiscPage(book, profile, astronomy);
    // This page has a leave callback, so it can hold the user on it when another page is chosen.
    Add(PreferencesPage{m_misc, m_misc->Title(), [this] { return m_misc->OnApply(); },
                        [this] { return m_misc->OnKillActive(); }},
        true);

    // The navigation list is as wide as the widest measured title, at least 64 pixels.
    wxWindow* measureOn =
        TheAppHost->MainWindow() ? reinterpret_cast<wxWindow*>(TheAppHost->MainWindow()) : static_cast<wxWindow*>(this);
    // Text is measured in the default GUI font on the main window when there is one, otherwise on
    // the sheet itself.
    wxClientDC dc(measureOn);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    m_navigationText = 64;
    for (const wxString& title : m_measuredTitles)
        m_navigationText = std::max(m_navigationText, dc.GetTextExtent(title).x);
    if (auto* list = dynamic_cast<wxListbook*>(book)) {
        // The extra room surrounds the text: at 100% scaling, a widest title of 120 pixels gives
        // 120 + 8 + 20 = 148.
        const int width = m_navigationText + FromDIP(8) + 20;
        list->GetListView()->SetMinSize(wxSize(width, -1));
    }

    LayoutDialog();
    // An out-of-range start page becomes the nearest valid one: with 8 pages, 12 opens page 7 and
    // -1 opens page 0. The range is never empty, because the last page above is added in both
    // modes.
    SetActivePage(std::clamp(startPage, 0, GetPageCount() - 1));

    book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, [this](wxBookCtrlEvent& e) {
        const int from = e.GetOldSelection();
        // The old selection can be -1 when no page was shown, so it is checked before it is used
        // as an index.
        if (from >= 0 && from < GetPageCount() && m_pages[from].leave && !m_pages[from].leave()) e.Veto();
    });
    // These handlers do not skip the event, so the base dialog's own button handling does not run
    // and a refused OK leaves the sheet open.
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (ApplyAll()) EndModal(wxID_OK);
        },
        wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyAll(); }, wxID_APPLY);
}

CPreferencesSheet::~CPreferencesSheet() = default;

void CPreferencesSheet::Add(const PreferencesPage& page, bool measured)
{
    // A page without a window is dropped entirely, which keeps the indexes of m_pages equal to
    // those of the book.
    if (!page.window) return;
    m_pages.push_back(page);
    GetBookCtrl()->AddPage(page.window, page.title);
    if (measured) m_measuredTitles.push_back(page.title);
}

int CPreferencesSheet::GetActiveIndex() const { return GetBookCtrl()->GetSelection(); }

bool CPreferencesSheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount()) return false;
    const int from = GetActiveIndex();
    if (from == index) return true;
    // ChangeSelection sends no page events, so the bound handler will not run and the leave
    // callback has to be asked here.
    if (from >= 0 && m_pages[from].leave && !m_pages[from].leave()) return false;
    GetBookCtrl()->ChangeSelection(index);
    return true;
}

bool CPreferencesSheet::ApplyAll()
{
    // Stops at the first refusal without undoing anything: if page 2 refuses, pages 0 and 1 stay
    // applied and page 3 onwards is not reached.
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[i].apply && !m_pages[i].apply()) {
            // The failing page is shown without asking the current page's leave callback.
            GetBookCtrl()->ChangeSelection(i);
            return false;
        }
    return true;
}

wxWindow* CPreferencesSheet::NavigationList() const
{
    auto* list = dynamic_cast<wxListbook*>(GetBookCtrl());
    return list ? list->GetListView() : nullptr;
}
