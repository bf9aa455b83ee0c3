// Where captures go: the naming group every such dialog and page shows (base folder,
// subfolder mode, name format, prefix, file type, a live sample of the path), and the
// owners built on it.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

namespace win {
class Profile;
}

// What the naming group edits. After a passed check the folder is qualified and the type
// text is cut at its first blank (the extension).
struct NamingValues {
    std::wstring folder;
    int subfolderMode = 0;
    int nameFormat = 4;
    std::wstring prefix;
    std::wstring typeText;
    int formatId = 0;
    bool counterOn = false;
    unsigned counterStart = 1;
};

class NamingGroup {
public:
    enum ControlId : int {
        BaseEdit = 1039,
        BrowseButton = 1040,
        SubfolderList = 1501,
        NameFormatList = 1143,
        PrefixEdit = 1012,
        TypeList = 1015,
        SampleEdit = 1068,
        CounterBox = 1059,
        CounterEdit = 1041
    };
    // `counterSpin`: the id of the counter's spin, 0 for an owner without counter controls.
    // `captureSubfolder`: the astronomy subfolder list and rules, else the date folder ones.
    NamingGroup(wxWindow* owner, bool captureSubfolder, int counterSpin);
    // The controls, filled from the values; the type entry is the last one that begins with
    // `defaultType`, else the first.
    wxSizer* Build(const NamingValues& values, const std::vector<std::wstring>& types, const std::wstring& defaultType);
    // Rebuilds the sample with the extension (empty: the sample stays as it is). The target
    // names the astronomy subfolder. False when the prefix is refused.
    bool UpdateSample(const std::wstring& extension, const std::wstring& target);
    // The checks in order: empty base, base that cannot be qualified, the owner's checks,
    // the prefix. Each failure focuses its control and shows its message; on success the
    // values are read into `out`.
    bool Check(const std::function<bool()>& ownerChecks, NamingValues& out);
    std::wstring TypeText() const;
    unsigned Counter() const;
    // Calls `changed` after every change of a control that feeds the sample.
    void OnChange(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    wxWindow* m_owner;
    bool m_capture;
    int m_counterSpin;
    std::function<void()> m_changed;
};

// The image types a capture of the owner may be saved as: the single entry of capture
// format 1 (raw), else the Graviel types (with BMP when the general page's Auto/BMP says so).
std::vector<std::wstring> CaptureTypeList(const win::Profile& profile, bool astronomy, int captureFormat);

// Batch Save: one folder, naming and type for every modified image window.
class CBatchSaveDlg : public wxDialog {
public:
    enum : int { CounterSpin = 1149 };
    // `values` start the controls (the caller reads the settings for the mode).
    CBatchSaveDlg(wxWindow* parent, win::Profile& profile, bool astronomy, const NamingValues& values,
                  const std::wstring& target);
    const NamingValues& Values() const { return m_values; }

private:
    void UpdateSample();
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    NamingGroup m_group;
    NamingValues m_values;
    std::wstring m_target;
};

// The Quick Save page of the preferences sheet (microscope mode).
class CQuickSavePage : public wxPanel {
public:
    enum : int { RenameBox = 1059, TipText = 1104 };
    CQuickSavePage(wxWindow* parent, win::Profile& profile, const NamingValues& values, bool showRenameDlg);
    // The sheet's Apply: false keeps the page open. On success Values() and ShowRenameDlg()
    // hold what was written.
    bool OnApply();
    const NamingValues& Values() const { return m_values; }
    bool ShowRenameDlg() const { return m_showRename; }
    bool IsModified() const { return m_modified; }

private:
    void UpdateSample();

    win::Profile& m_profile;
    NamingGroup m_group;
    NamingValues m_values;
    bool m_showRename;
    bool m_modified = false;
};

// The options of the trigger group's capture sequence: whether its frames are shown in
// windows or saved to disk, where and under which names, and the number the sequence
// begins with.
class CSequenceOptionsDlg : public wxDialog {
public:
    enum : int { CounterSpin = 1149, ShowInWindow = 1492, SaveToDisk = 1495 };
    // `captureFormat`: the still-capture format (0 RGB24, 1 RAW, 2 RGB48). `values` start the
    // naming controls and carry the stored counter switch and start; `saveToDisk` is the
    // stored sequence mode.
    CSequenceOptionsDlg(wxWindow* parent, win::Profile& profile, bool astronomy, int captureFormat,
                        const NamingValues& values, bool saveToDisk, const std::wstring& target);
    // After OK: the counter values, and the naming when NamingApplied() (the qualified base
    // folder, subfolder mode, name format, prefix and extension).
    const NamingValues& Values() const { return m_values; }
    bool SaveToDiskMode() const { return m_saveToDisk; }
    // True when OK took the naming: raw capture, or the frames are saved to disk.
    bool NamingApplied() const { return m_namingApplied; }

private:
    void UpdateControls();
    void UpdateSample();
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    bool m_astronomy;
    int m_captureFormat;
    NamingGroup m_group;
    NamingValues m_values;
    bool m_saveToDisk;
    bool m_namingApplied = false;
    bool m_opened = false;
    std::wstring m_target;
};
