// The dialogs in which an exact exposure time is typed: milliseconds with three decimals, or
// hours/minutes/seconds/milliseconds/microseconds fields.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxSpinCtrl;

enum ExposureTimeControl : int {
    IDC_EXPTIME_MS = 1039,
    IDC_EXPTIME_MS_SPIN = 1149,
    IDC_EXPTIME_RANGE = 1410,
    IDC_EXPTIME_H = 1432,
    IDC_EXPTIME_M = 1433,
    IDC_EXPTIME_S = 1434,
    IDC_EXPTIME_US = 1435,
    IDC_EXPTIME_H_SPIN = 1429,
    IDC_EXPTIME_M_SPIN = 1430,
    IDC_EXPTIME_S_SPIN = 1431,
    IDC_EXPTIME_US_SPIN = 1154,
};

// The outcome of reading typed text; nothing is converted before the range check.
enum class ExposureTextResult { Accepted, Empty, Invalid, OutOfRange };
ExposureTextResult ParseExposureMilliseconds(const wxString& text, std::uint32_t min, std::uint32_t max,
                                             std::uint32_t* value);

class CExposureTimeDlgBase : public wxDialog {
public:
    std::uint32_t m_min = 0, m_max = 0, m_start = 0, m_result = 0;
    // OnOK: true (and the dialog ends with OK) when the typed time was accepted.
    virtual bool Accept() = 0;
    int ShowModal() override;

protected:
    CExposureTimeDlgBase(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start, int resource);
    void Finish();
    void OutOfRange();
};

// Milliseconds with three decimals; the spin steps 1 µs.
class CExposureTimeDlg : public CExposureTimeDlgBase {
public:
    CExposureTimeDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start);
    bool Accept() override;
    // The spin's arrow (+1 or -1 step), as the arrow buttons give it.
    void Spin(int direction);

private:
    std::uint32_t m_spin = 0; // the spin's position in µs
};

// Minutes (and with hours) fields; `withHours` is the H dialog.
class CExposureTimeMDlg : public CExposureTimeDlgBase {
public:
    CExposureTimeMDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start,
                      bool withHours = false);
    bool Accept() override;
    // The range of a field's spin (for the M dialog the minutes run to the maximum's minutes).
    void SpinRange(int spinId, int* low, int* high) const;

private:
    bool m_hours;
};

class CExposureTimeHDlg : public CExposureTimeMDlg {
public:
    CExposureTimeHDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start)
        : CExposureTimeMDlg(parent, min, max, start, true)
    {
    }
};

// Whole milliseconds (the fbs and nxp devices); OK takes the spin's last valid position.
class CExposureTimeFbsDlg : public CExposureTimeDlgBase {
public:
    CExposureTimeFbsDlg(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start);
    bool Accept() override;
    void Spin(int direction);

private:
    std::uint32_t m_position;
};

// Runs the dialog the maximum calls for; true with *result on OK.
bool RunExposureTimeDialog(wxWindow* parent, std::uint32_t min, std::uint32_t max, std::uint32_t start,
                           std::uint32_t* result);
// A test replaces the modal run (it gets the dialog before it would be shown; answers the
// modal result).
using ExposureDialogRunner = int (*)(CExposureTimeDlgBase& dialog);
void SetExposureDialogRunner(ExposureDialogRunner runner);
