// The two hidden developer dialogs: the process-wide switches of the program and its
// libraries (factory mode, trace level, network and recording choices, frame-rate limit,
// demosaic), and one raw USB vendor request to the camera of the active frame.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

struct IZarvix;

// The flag words of the camera library and the network library, as start-up bound them;
// each takes (value, clear mask) and answers the new word. Missing calls are skipped.
struct FactoryFlagCalls {
    unsigned (*putPrivateFlag)(unsigned value, unsigned clearMask) = nullptr;
    unsigned (*getPrivateFlag)() = nullptr;
    std::uint32_t (*priFlag)(std::uint32_t value, std::uint32_t clearMask) = nullptr;
};

enum SecretControl : int {
    IDC_SECRET_FACTORY_OFF = 1197,
    IDC_SECRET_FACTORY_ON = 1207,
    IDC_SECRET_DBGVIEW = 1147,
    IDC_SECRET_RTP = 1355,
    IDC_SECRET_HZ = 1577,
    IDC_SECRET_FFMPEG = 1354,
    IDC_SECRET_LIMIT = 1039,
    IDC_SECRET_LIMIT_SPIN = 1149,
    IDC_SECRET_BASELINE = 1041,
    IDC_SECRET_BASELINE_SPIN = 1155,
    IDC_SECRET_DEMOSAIC = 1143,
};

class CSecretDlg : public wxDialog {
public:
    CSecretDlg(wxWindow* parent, const FactoryFlagCalls& calls, bool astronomy);
    // Applies every choice (OK); the follow-ups the opener owes: FactoryDeviceListingChanged
    // and FactoryDemosaicChanged bits (scope/view/CameraSideBar.h).
    int Apply();
    // What Apply answered when OK closed the dialog.
    int Changes() const { return m_changes; }

private:
    FactoryFlagCalls m_calls;
    int m_changes = 0;
};

enum VenReqControl : int {
    IDC_VENREQ_DIRECTION = 1143,
    IDC_VENREQ_REQUEST = 1039,
    IDC_VENREQ_INDEX = 1041,
    IDC_VENREQ_VALUE = 1050,
    IDC_VENREQ_LENGTH = 1057,
    IDC_VENREQ_BUFFER = 1044,
    IDC_VENREQ_OBSCURE = 1059,
    IDC_VENREQ_RESULT = 1141,
};

// Hexadecimal text: blanks around it, an optional 0x, then digits and nothing else. Empty
// text is 0. `max` bounds the value (beyond it fails); 0 keeps only the low 16 bits.
bool ParseHexText(const wxString& text, std::uint32_t& value, std::uint32_t max);

class CVenReqDlg : public wxDialog {
public:
    CVenReqDlg(wxWindow* parent, IZarvix* camera);
    // One request (the Send button); the dialog stays open.
    void Send();
    // The field's low 16 bits; false (with the field focused and "ids_inputv") on bad text.
    bool ParseHexField(int id, std::uint16_t& value);

private:
    bool Refuse(int id);
    IZarvix* m_camera;
};
