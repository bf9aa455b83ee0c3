// Where captures go: the naming group every such dialog and page shows (base folder,
// subfolder mode, name format, prefix, file type, a live sample of the path), and the
// owners built on it.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/CaptureNaming.h"
#include "win/HostRef.h"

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
    // What a sample names: a file of the automatic saves, the next shot of a time-lapse series
    // (numbered by the counter when it is on, else by the running number of the automatic
    // saves, and past the names already taken as the writers pass them), or a recording.
    enum class SampleOf { Save, SeriesShot, Recording };
    // Rebuilds the sample with the extension (empty: the sample stays as it is): the name the
    // next file gets. The target names the astronomy subfolder. A recording's number is the
    // next free one in the folder and its time stamp follows the prefix directly; the automatic
    // saves put a hyphen between the prefix and the number or time. False when the prefix is
    // refused.
    bool UpdateSample(const std::wstring& extension, const std::wstring& target, SampleOf of = SampleOf::Save);
    // The checks in order: empty base, base that cannot be qualified, the owner's checks,
    // the prefix. Each failure focuses its control and shows its message; on success the
    // values are read into `out`. The owner's checks belong to this one call.
    bool Check(const std::function<bool()>& ownerChecks, NamingValues& out);
    std::wstring TypeText() const;
    unsigned Counter() const;
    // Calls `changed` after every change of a control that feeds the sample (the owning page's
    // own reaction, set by that page).
    void OnChange(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    wxWindow* m_owner;
    bool m_capture;
    bool m_sampleSized = false;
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

// ---- record and capture pages of the preferences sheet ----------------------------------

// How a series of captures runs: every frame or one per time slot, and how many.
struct CaptureSeriesValues {
    bool everyFrame = false;
    bool limited = true;
    unsigned total = 100;  // 1..99999
    unsigned interval = 6; // seconds, 1..3600
    enum ControlId : int {
        EveryFrameRadio = 1197,
        TimeSlotRadio = 1207,
        SlotEdit = 1027,
        SlotSpin = 1149,
        TotalBox = 1030,
        TotalEdit = 1034,
        TotalSpin = 1167
    };
};

// What the record and capture pages read and change of the application's records in memory;
// the shell implements it.
class CapturePageHost {
public:
    virtual ~CapturePageHost() = default;
    // The recording settings, the record folder (its cache, else the "Record" base folder)
    // and the current target.
    virtual void ReadRecord(RecordNamingValues& values, std::wstring& folder, std::wstring& target) = 0;
    // A successful Apply of the Record page: the limits whose switch is off are as before.
    virtual void RecordApplied(const RecordNamingValues& values, const std::wstring& folder) = 0;
    // The microscope recording switches: quick record and the rename question.
    virtual void ReadQuickRecord(bool& quickRecord, bool& showRename) = 0;
    virtual void QuickRecordApplied(bool quickRecord, bool showRename) = 0;
    // The astronomy capture naming (folder, prefix, name format, type, subfolder mode), its
    // series values, and the current target; a successful Apply of the Capture page.
    virtual void ReadAstroCapture(NamingValues& naming, CaptureSeriesValues& series, std::wstring& target) = 0;
    virtual void AstroCaptureApplied(const NamingValues& naming, const CaptureSeriesValues& series) = 0;
};
extern win::HostRef<CapturePageHost> TheCapturePageHost;

// The Record page (astronomy mode): folder, naming, file type and limits of recordings.
class CRecordPage : public wxPanel {
public:
    enum : int {
        RenameBox = 1059,
        TimeSwitch = 1066,
        TimeEdit = 1086,
        TimeSpin = 1498,
        FrameSwitch = 1172,
        FrameEdit = 1089,
        FrameSpin = 1114
    };
    CRecordPage(wxWindow* parent, win::Profile& profile);
    // The sheet's Apply: false keeps the page open and writes nothing.
    bool OnApply();
    bool IsModified() const { return m_modified; }

private:
    void UpdateSample();
    void UpdateLimits();

    win::Profile& m_profile;
    NamingGroup m_group;
    RecordNamingValues m_record;
    std::wstring m_target;
    bool m_modified = false;
};

// The Batch Record page (astronomy mode): how many videos, and the pause between them.
class CBatchRecordDlg : public wxPanel {
public:
    enum : int { NumberEdit = 1086, NumberSpin = 1498, IntervalEdit = 1089, IntervalSpin = 1114 };
    // The values the sheet reads for the page: BatchRecord/Number (default 10, kept in
    // 2..10000) and BatchRecord/Inteval (default 10, at most 36000).
    static void ReadValues(const win::Profile& profile, unsigned& number, unsigned& interval);
    CBatchRecordDlg(wxWindow* parent, win::Profile& profile, unsigned number, unsigned interval);
    bool OnApply();
    bool IsModified() const { return m_modified; }

private:
    win::Profile& m_profile;
    bool m_modified = false;
};

// The Quick Record page (microscope mode): recording without the record wizard, and the
// rename switch, both handed to the capture layer's microscope recording.
class CQuickRecordPage : public wxPanel {
public:
    enum : int { RenameBox = 1059, EnableBox = 1066, FileOptions = 1478, DirOptions = 1589, TipText = 1141 };
    explicit CQuickRecordPage(wxWindow* parent, win::Profile& profile);
    bool OnApply();
    bool IsModified() const { return m_modified; }

private:
    win::Profile& m_profile;
    bool m_modified = false;
};

// The Capture page (microscope mode): what a captured frame carries, and its DPI.
class CVideoMsicPage : public wxPanel {
public:
    enum : int { MarkerBox = 1059, MeasurementBox = 1066, GridBox = 1067, DpiEdit = 1041, DpiSpin = 1149 };
    CVideoMsicPage(wxWindow* parent, win::Profile& profile);
    bool OnApply();

private:
    win::Profile& m_profile;
};

// Time-lapse (microscope mode): where and how a series of captures is stored, asked before
// the series starts.
class CAutoDlg : public wxDialog {
public:
    enum : int { CounterSpin = 1518 };
    // `raw`: the still-capture format is not RGB24 (the type is DNG then). `values` start the
    // naming controls; the series values and the counter come from the profile.
    CAutoDlg(wxWindow* parent, win::Profile& profile, bool raw, const NamingValues& values);
    // After OK: the qualified folder, the naming and the counter; the series values.
    const NamingValues& Values() const { return m_values; }
    const CaptureSeriesValues& Series() const { return m_series; }

private:
    void UpdateSample();
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    NamingGroup m_group;
    NamingValues m_values;
    CaptureSeriesValues m_series;
};

// The Capture page of the preferences sheet (astronomy mode): the capture naming and the
// series mode of the time-lapse command.
class CAutoastroPage : public wxPanel {
public:
    // `captureFormat`: the still-capture format (0 RGB24, 1 RAW, 2 RGB48).
    CAutoastroPage(wxWindow* parent, win::Profile& profile, int captureFormat);
    bool OnApply();
    bool IsModified() const { return m_modified; }

private:
    void UpdateSample();

    win::Profile& m_profile;
    int m_captureFormat;
    NamingGroup m_group;
    NamingValues m_values;
    CaptureSeriesValues m_series;
    std::wstring m_target;
    bool m_modified = false;
};
