// The small modal dialogs other windows run: the save prompt over several windows, the
// resolution and DPI of an image, the video watermark and the address to open.
#pragma once

#include <wx/dialog.h>

#include <string>

namespace win {
class Profile;
}
struct MagnificationRecords;
struct StrovidSession;

// "Save Files": each button stores its answer in the process's save answer and closes with OK.
class CPromptSaveDlg : public wxDialog {
public:
    enum : int { Yes = 1304, No = 1305, CancelAll = 1307, YesToAll = 1309, NoToAll = 1311, BatchSave = 1312 };
    explicit CPromptSaveDlg(wxWindow* parent);
};

// The resolution of an image view in pixels per metre, edited in a length unit or taken from
// a magnification entry.
class CResDlg : public wxDialog {
public:
    enum : int { Units = 1143, Magnifications = 1147, Value = 1039, Label = 1138 };
    // `magnifications` may be null (no entries offered).
    CResDlg(wxWindow* parent, win::Profile& profile, double resolution, const MagnificationRecords* magnifications);
    double Resolution() const { return m_resolution; }
    void UnitChosen();
    void MagnificationChosen();
    // OK's checks; true when the value was taken.
    bool Accept();

private:
    void ShowValue();

    win::Profile& m_profile;
    double m_resolution;
    const MagnificationRecords* m_magnifications;
    bool m_typed = false; // the value edit holds what the user typed
};

class CDpiDlg : public wxDialog {
public:
    enum : int { Value = 1039, Spin = 1149 };
    CDpiDlg(wxWindow* parent, int dpi);
    int Dpi() const { return m_dpi; }
    bool Accept();

private:
    int m_dpi;
};

// A bitmap with a transparency laid over the live picture of a capture session.
class CWatermarkDlg : public wxDialog {
public:
    enum : int { PathEdit = 1039, Browse = 1040, TransparencyEdit = 1041, Spin = 1149 };
    CWatermarkDlg(wxWindow* parent, win::Profile& profile, StrovidSession* session, int transparency);
    int Transparency() const { return m_transparency; }
    bool Accept();

private:
    win::Profile& m_profile;
    StrovidSession* m_session;
    int m_transparency;
};

class COpenurlDlg : public wxDialog {
public:
    enum : int { AddressEdit = 1039 };
    explicit COpenurlDlg(wxWindow* parent);
    // The trimmed address once OK was pressed.
    const std::wstring& Address() const { return m_address; }
    void Accept();

private:
    std::wstring m_address;
};
