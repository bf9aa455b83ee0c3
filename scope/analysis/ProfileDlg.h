// The line profile: red, green, blue and luminance under the profile line of the view it
// follows, in a graph with a toolbar for zoom, copy, save, background, capture and the text
// and workbook exports. One window for the program, hidden when closed.
#pragma once

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "view/PdViewAccess.h"
#include "win/HostRef.h"
#include "win/WinTypes.h"

// What the profile asks its user for: the file of Save As and of the text export (empty:
// Cancel), and the channels of the text export (false: Cancel). The program's are the
// toolkit's file chooser and the channel dialog; tests put their answers in place, since the
// toolkit's file chooser cannot be answered before it is shown.
class ProfileChoosers {
public:
    virtual ~ProfileChoosers() = default;
    virtual std::wstring AskPath(wxWindow* parent, bool textExport) = 0;
    virtual bool AskChannels(wxWindow* parent, bool channels[4]) = 0;
};

extern win::HostRef<ProfileChoosers> TheProfileChoosers;

class CGraphImpl;
class CGraphBase;
class CScopeView;
class wxToolBar;

constexpr UINT WMU_PROFILE_REFRESH = 0x0400 + 272;
constexpr UINT WMU_PROFILE_TOOLBAR = 0x0400 + 273;

// Red, green and blue into the graph's first three series and the luminance
// trunc(0.587 G + 0.299 R + 0.114 B) into the fourth; the graph's answer (1: it reset its view).
int SetProfileSamples(CGraphBase* graph, const COLORREF16* samples, int count, int maximum);
// The luminance of the exports: as above, no larger than `maximum`.
int ProfileLuminance(const COLORREF16& s, int maximum);
// The text export's lines: the chosen values (red, green, blue, luminance) with "%d", tab
// separated, each line ended by CR LF.
std::string ProfileText(const std::vector<COLORREF16>& samples, int maximum, const bool channels[4]);
// The workbook of the samples: A..D numbers from row 1, no header. False with the writer's
// text in `error`.
bool WriteProfileWorkbook(const std::filesystem::path& path, const std::vector<COLORREF16>& samples, int maximum,
                          std::string& error);

class CProfileDlg : public wxDialog {
public:
    enum : int {
        Graph = 1418,
    };

    // The view's Profile command: made on first use, shown, bound to the view and refreshed.
    static void ShowFor(CScopeView* view);
    static CProfileDlg* Instance();
    // The view changed its line or image: refresh when shown for that view.
    static void RefreshIfShowing(CScopeView* view);
    // Shutdown.
    static void DestroyInstance();

    ~CProfileDlg() override;
    void Refresh2();
    void UpdateToolbar();
    void RunCommand(int id);
    CGraphImpl* GraphWindow() const { return m_graph; }
    wxToolBar* ToolBar() const { return m_toolbar; }
    CScopeView* BoundView() const;

private:
    explicit CProfileDlg(wxWindow* parent);
    void ExportText();
    void ExportWorkbook();

    CGraphImpl* m_graph = nullptr;
    wxToolBar* m_toolbar = nullptr;
    wxWeakRef<wxWindow> m_view;
};
