// A wizard: a dialog with Back, Next, Finish and Cancel over a stack of pages, one shown at a
// time. The pages keep the property-page protocol the application's wizards are written with:
// a page learns that it is shown (OnSetActive) and is asked whether it may be left
// (OnKillActive; a refusal keeps it), Next and Back ask the page where to go (0 the neighbour,
// -1 stay, otherwise the template id of the page to show), and Finish asks the page whether
// the wizard may end. A page's controls are made the first time it is shown (OnInitDialog).
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <vector>

#include "ui/UiTypes.h"
#include "win/HostRef.h"

// The buttons' ids (also the dialog result of Finish).
constexpr int ID_WIZBACK = 12323;
constexpr int ID_WIZNEXT = 12324;
constexpr int ID_WIZFINISH = 12325;

// SetWizardButtons flags.
constexpr DWORD PSWIZB_BACK = 0x1;
constexpr DWORD PSWIZB_NEXT = 0x2;
constexpr DWORD PSWIZB_FINISH = 0x4;
constexpr DWORD PSWIZB_DISABLEDFINISH = 0x8;

class CWizardSheet;

class CWizardPage : public wxPanel {
public:
    // `templateId` names the page for OnWizardNext and OnWizardBack; `title` is shown above it.
    explicit CWizardPage(int templateId, const wxString& title = wxString());

    int TemplateId() const { return m_templateId; }
    const wxString& Title() const { return m_title; }
    void SetTitle(const wxString& title) { m_title = title; }
    CWizardSheet* Sheet() const { return m_sheet; }
    // Whether the page's window and controls exist.
    bool IsCreated() const { return m_created; }

    // Makes the controls (the window exists, with the page area as its parent).
    virtual void OnInitDialog() {}
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }
    // 0: the next (previous) page in the sheet's order; -1: stay; otherwise a template id.
    virtual int OnWizardNext() { return 0; }
    virtual int OnWizardBack() { return 0; }
    // false keeps the wizard open.
    virtual bool OnWizardFinish() { return true; }

protected:
    void SetWizardButtons(DWORD flags);

private:
    friend class CWizardSheet;
    int m_templateId;
    wxString m_title;
    CWizardSheet* m_sheet = nullptr;
    bool m_created = false;
};

class CWizardSheet : public wxDialog {
public:
    CWizardSheet(wxWindow* parent, const wxString& caption);
    // Deletes every page, shown or not.
    ~CWizardSheet() override;

    // The sheet takes the page (made with new); pages run in the order they were added.
    void AddPage(CWizardPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CWizardPage* GetPage(int index) const;
    CWizardPage* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }
    int PageIndexById(int templateId) const;

    // Shows the page at `index` (made first when new) without asking the current one.
    bool SetActivePage(int index);
    // Makes every page not made yet, hidden, so that the sheet has the size of the largest
    // before it shows: for wizards whose pages make their controls from what the sheet holds
    // before it runs (not from what earlier pages chose).
    void MakeEveryPage();
    void SetWizardButtons(DWORD flags);
    DWORD WizardButtons() const { return m_buttons; }

    // Shows the first page and runs the wizard through TheWizardRunner: ID_WIZFINISH after
    // Finish, IDCANCEL otherwise.
    int DoModal();

    // The buttons' work, as a click does it (a disabled button does nothing). Next and Back
    // answer whether the page changed; Finish whether the wizard ended.
    bool PressNext();
    bool PressBack();
    bool PressFinish();
    void PressCancel();
    // ID_WIZFINISH or IDCANCEL once the wizard ended, 0 before.
    int Result() const { return m_result; }

private:
    bool Move(bool forward);
    void MakePage(CWizardPage* page);
    void End(int result);

    std::vector<CWizardPage*> m_pages;
    int m_active = -1;
    DWORD m_buttons = 0;
    int m_result = 0;
    wxPanel* m_pageArea = nullptr;
    wxWindow* m_header = nullptr;
};

// How a wizard runs once its first page is shown: the program's is the toolkit's modal loop;
// tests press the buttons in place of a user. Returns the wizard's answer, or 0 to take the
// result the buttons left (IDCANCEL when none ended it).
class WizardRunner {
public:
    virtual ~WizardRunner() = default;
    virtual int Run(CWizardSheet& sheet) = 0;
};

class ModalWizardRunner final : public WizardRunner {
public:
    int Run(CWizardSheet& sheet) override;
};

extern win::HostRef<WizardRunner> TheWizardRunner;
// Puts the toolkit's modal loop in place (start-up, once).
void InstallWizardRunner();
