// The save dialog with its "Option" button, the LYR and FITS option dialogs, and the reminder
// that a format cannot keep the image's measurements.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "graviel/Graviel.h"

class wxGenericFileCtrl;
class wxFileCtrlEvent;
namespace win {
class Profile;
}

// Saving under a new name. The file list is wx's generic file control, so that a change of
// type can rewrite the typed name while the dialog runs. The file types are the filter
// ("name|patterns|..."); the results hold after OK.
class CSaveDlg : public wxDialog {
public:
    enum ControlId : int { OptionButton = 1010 };

    CSaveDlg(wxWindow* parent, win::Profile& profile, int bits, const std::wstring& proposedName,
             const std::wstring& filter, const std::wstring& directory);

    // Preselects the filter of the proposed name, else of the default extension, else of
    // the last saved one (titleext/save), and applies it.
    void SelectInitialFilter(const std::wstring& defaultExtension);
    // The selected type as the user changes it: the name and the options follow.
    void SelectFilter(int index);
    int FilterIndex() const;
    int CurrentFormatCode() const;
    std::wstring NameForCurrentType() const;

    std::wstring TypedName() const;
    void SetTypedName(const std::wstring& name);
    const std::wstring& DefaultExtension() const { return m_defaultExtension; }
    wxGenericFileCtrl* FileControl() const { return m_files; }

    // Results.
    const std::wstring& Path() const { return m_path; }
    int FormatCode() const { return m_format; }
    const GravielOptions& Options() const { return m_options; }
    int LyrCompress() const { return m_lyrCompress; }
    int LyrRatio() const { return m_lyrRatio; }
    int FitsCompress() const { return m_fitsCompress; }
    int FitsStretch() const { return m_fitsStretch; }

private:
    void OnTypeChange();
    void OnFilterChanged(wxFileCtrlEvent& event);
    void OnOption(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    wxGenericFileCtrl* m_files = nullptr;
    std::vector<std::wstring> m_patterns;
    std::wstring m_proposedName;
    std::wstring m_defaultExtension;
    std::wstring m_path;
    int m_bits;
    int m_format = 0;
    GravielOptions m_options{};
    int m_lyrCompress = 1;
    int m_lyrRatio = 100;
    int m_fitsCompress = 0;
    int m_fitsStretch = 1;
};

// LYR options: compression (0 none, 1 lossless, 2 JPEG) and the JPEG quality.
class CLyrDlg : public wxDialog {
public:
    enum ControlId : int {
        CompressionCombo = 1036,
        RatioSlider = 1047,
        RatioEdit = 1051,
        RatioSpin = 1055,
        SaveDefaultsBox = 1087,
        DefaultsButton = 1019
    };
    CLyrDlg(bool defaultsMode, wxWindow* parent, win::Profile& profile);
    int Compression() const { return m_compression; }
    int Ratio() const { return m_ratio; }

private:
    void EnableRatio();
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    bool m_defaultsMode;
    int m_compression;
    int m_ratio;
};

// FITS options: the compression (offered, fixed at none) and the stretch of 9..15-bit samples.
class CFitsDlg : public wxDialog {
public:
    enum ControlId : int {
        CompressionCombo = 1036,
        StretchCombo = 1046,
        SaveDefaultsBox = 1087,
        DefaultsButton = 1019
    };
    CFitsDlg(bool defaultsMode, int bits, wxWindow* parent, win::Profile& profile);
    int Compression() const { return m_compression; }
    int Stretch() const { return m_stretch; }

private:
    bool Stretchable() const { return m_bits >= 9 && m_bits <= 15; }
    void OnOK(wxCommandEvent& event);

    win::Profile& m_profile;
    bool m_defaultsMode;
    int m_bits;
    int m_compression = 0;
    int m_stretch;
};

// The reminder before a save that drops the measurement block. Result(): 1 Continue,
// 2 Cancel, 3 Reselect. "Don't remind later." is stored the moment it is clicked.
class CSftDlg : public wxDialog {
public:
    enum ControlId : int { TextLabel = 1141, DontRemindBox = 1059, ReselectButton = 1092 };
    enum : int { ResultContinue = 1, ResultCancel = 2, ResultReselect = 3 };
    CSftDlg(wxWindow* parent, win::Profile& profile, unsigned blockSize);
    int Result() const { return m_result; }

private:
    void Finish(int result);

    win::Profile& m_profile;
    bool m_remind = true;
    int m_result = 0;
};
