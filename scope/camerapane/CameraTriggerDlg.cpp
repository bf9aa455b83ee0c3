/*
 * Drives the camera group that switches between live video and triggered capture. TriggerMode is 0
 * for video, 1 for software and 2 for external trigger; TriggerState is 0 when idle, else 1
 * single, 2 loop, 3 record or 4 sequence. A run parses the typed time, sets the state, sends gain,
 * trigger and time, stamps the clock and only then triggers the camera. OnTriggerFrame then
 * advances or ends the run, while OnTimer triggers again when a frame is overdue. Enabling of
 * controls follows mode and state, so these must be set before the Update methods are called.
 */
#include "camerapane/CameraTriggerDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "camerapane/CameraGlobals.h"
#include "camerapane/CameraPane.h"
#include "camerapane/ExposureTime.h"
#include "camerapane/ExposureTimeDlg.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/SkinComboBox.h"
#include "ui/SkinGroupBox.h"
#include "ui/SkinRadio.h"
#include "ui/SkinSpin.h"
#include "view/ExposureProgress.h"
#include "view/ScopeFrame.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

// Tick reads this one clock for both the stamp in LastTriggerTick and the comparison in OnTimer,
// so the two can be subtracted.
win::HostRef<TriggerClock> TheTriggerClock("TriggerClock");

namespace {
// Times are in microseconds throughout, so this is 60 seconds.
constexpr std::uint32_t OneMinute = 60000000;
// Upper end of the exposure track bar, 5 seconds; a camera with a longer maximum still reaches it
// through the trigger fields, which are checked against m_expoMax.
constexpr std::uint32_t SliderCeiling = 5000000;
constexpr int TimeRow[] = {IDC_TRG_MIN,      IDC_TRG_MIN_SPIN,  IDC_TRG_MIN_LABEL, IDC_TRG_SEC,
                           IDC_TRG_SEC_SPIN, IDC_TRG_SEC_LABEL, IDC_TRG_MS,        IDC_TRG_MS_SPIN,
                           IDC_TRG_MS_LABEL, IDC_TRG_US,        IDC_TRG_US_SPIN,   IDC_TRG_US_LABEL};
// Controls switched off in video mode and without a camera. Gain and Record are left out because
// video mode uses them too.
constexpr int TriggerOnly[] = {IDC_TRG_MIN,        IDC_TRG_MIN_SPIN, IDC_TRG_SEC,      IDC_TRG_SEC_SPIN,
                               IDC_TRG_MS,         IDC_TRG_MS_SPIN,  IDC_TRG_US,       IDC_TRG_US_SPIN,
                               IDC_TRG_SINGLE,     IDC_TRG_LOOP,     IDC_TRG_SEQUENCE, IDC_TRG_COUNT,
                               IDC_TRG_COUNT_SPIN, IDC_TRG_OPTIONS,  IDC_TRG_SOURCE};

std::uint32_t Tick() { return TheTriggerClock->Milliseconds(); }

// A trimmed field as a number: empty counts 0; false when characters remain.
bool ReadField(const wxString& typed, bool integer, double* value)
{
    // Works on a copy, so spaces around a number are accepted while the field itself keeps what
    // was typed.
    wxString text = typed;
    text.Trim(true).Trim(false);
    *value = 0;
    // An empty field succeeds with 0, which lets a user fill in only the units needed. A caller
    // that must have a value has to test for empty itself, as ReadCount does.
    if (text.empty()) return true;
    const std::string s = text.ToStdString();
    char* end = nullptr;
    // Digits only: strtod alone would also take a sign, a decimal point or an exponent.
    if (integer) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
    }
    *value = std::strtod(s.c_str(), &end);
    // The number must use up the whole text: "12" passes, while "12x" stops at the x and fails.
    return end != s.c_str() && *end == 0;
}

// Null when no camera frame is active or when the active one is of another type, so callers test
// the result.
CScopeFrame* ActiveFrame() { return dynamic_cast<CScopeFrame*>(TheAppHost->ActiveCameraFrame()); }

// Options needs the application's sequence-options dialog and a camera frame to apply it to.
bool SequenceOptionsAvailable() { return ActiveFrame(); }
} // namespace

// Adds the four fields up to microseconds: 1 min, 2 s, 3.5 ms and 4 us give 60000000 + 2000000 +
// 3500 + 4 = 62003504. *us is written only on Accepted and *field only on Invalid; field may be
// null. Fields are not limited to their unit, so 90 in the seconds field counts as a minute and a
// half.
TriggerTimeResult ParseTriggerTime(const TriggerTimeFields& f, std::uint32_t min, std::uint32_t max, std::uint32_t* us,
                                   int* field)
{
    double m = 0, s = 0, ms = 0, u = 0;
    // The order decides which field is reported when several are unreadable: the first failure
    // ends the loop. Microseconds must be whole digits, the other three may carry a fraction.
    const struct {
        const wxString* text;
        bool integer;
        double* value;
        int id;
    } order[] = {{&f.microseconds, true, &u, IDC_TRG_US},
                 {&f.milliseconds, false, &ms, IDC_TRG_MS},
                 {&f.minutes, false, &m, IDC_TRG_MIN},
                 {&f.seconds, false, &s, IDC_TRG_SEC}};
    for (const auto& o : order)
        if (!ReadField(*o.text, o.integer, o.value)) {
            if (field) *field = o.id;
            return TriggerTimeResult::Invalid;
        }
    // Summed in double, since large entries would overflow 32-bit arithmetic before any range
    // check could see them.
    const double t = m * 60.0 * 1000.0 * 1000.0 + s * 1000.0 * 1000.0 + ms * 1000.0 + u;
    // The sum is checked as a number: negative, huge or non-finite input never reaches the
    // conversion.
    if (!(t >= 0.0 && t <= 4294967295.0)) return TriggerTimeResult::OutOfRange;
    // The conversion cuts off a fraction of a microsecond: 0.9999 ms is 999.9 and becomes 999.
    const auto value = static_cast<std::uint32_t>(t);
    // Below is kept apart from OutOfRange so that ParseTriggerExposure can offer the minimum for
    // one and the maximum for the other.
    if (value < min) return TriggerTimeResult::Below;
    if (value > max) return TriggerTimeResult::OutOfRange;
    *us = value;
    return TriggerTimeResult::Accepted;
}

// The reverse of ParseTriggerTime: 62003504 becomes 1, 2, 3 and 504. The parts are whole numbers,
// so adding them up again gives exactly t.
TriggerTimeFields SplitTriggerTime(std::uint32_t t, std::uint32_t max)
{
    TriggerTimeFields f;
    // Minutes stay empty when the camera's maximum is under a minute; the parser counts the empty
    // field as 0, so the round trip still holds.
    if (max >= OneMinute) f.minutes = wxString::Format("%u", t / OneMinute);
    f.seconds = wxString::Format("%u", (t % OneMinute) / 1000000);
    f.milliseconds = wxString::Format("%u", (t % 1000000) / 1000);
    f.microseconds = wxString::Format("%u", t % 1000);
    return f;
}

// Milliseconds to wait for a frame: the larger of 102 percent of the exposure and the exposure
// plus 7 seconds. One second gives max(1020, 8000) = 8000; the percentage wins only above 350
// seconds, as with 600 seconds, where 612000 beats 607000.
std::uint64_t TriggerWatchdogTimeout(std::uint32_t t)
{
    // The cast comes before the multiplication because t * 102 would overflow 32 bits from about
    // 42 seconds on.
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(t) * 102 / 100 / 1000, t / 1000 + 7000);
}

// The timer belongs to this window and has id 1; it is started by RefreshFromDevice when a camera
// is present, not here.
CCameraTriggerDlg::CCameraTriggerDlg(const CameraPanePointers& p) : CCameraBaseDlg(p), m_timer(this, 1)
{
    // The entries with 0 are the time row and the sequence row. Relayout places those itself and
    // needs them listed here to look up their template rectangles.
    static const Pair layout[] = {
        {IDC_TRG_SNAP, 32},        {IDC_TRG_SINGLE, 32},    {IDC_TRG_RECORD, 64},       {IDC_TRG_LOOP, 64},
        {IDC_TRG_RESOLUTION, 1},   {IDC_TRG_SOURCE, 1},     {IDC_TRG_FORMAT, 1},        {IDC_TRG_VIDEO_BOX, 1},
        {IDC_TRG_TRIGGER_BOX, 1},  {IDC_EXPOTARGET, 1},     {IDC_EXPOTIME, 1},          {IDC_AGAIN, 1},
        {IDC_EXPOTARGET_VALUE, 2}, {IDC_AGAIN_VALUE, 2},    {IDC_EXPOTIME_BUTTON, 256}, {IDC_TRG_MIN, 0},
        {IDC_TRG_MIN_SPIN, 0},     {IDC_TRG_MIN_LABEL, 0},  {IDC_TRG_SEC, 0},           {IDC_TRG_SEC_SPIN, 0},
        {IDC_TRG_SEC_LABEL, 0},    {IDC_TRG_MS, 0},         {IDC_TRG_MS_SPIN, 0},       {IDC_TRG_MS_LABEL, 0},
        {IDC_TRG_US, 0},           {IDC_TRG_US_SPIN, 0},    {IDC_TRG_US_LABEL, 0},      {IDC_TRG_SEQUENCE, 0},
        {IDC_TRG_COUNT, 0},        {IDC_TRG_COUNT_SPIN, 0}, {IDC_TRG_OPTIONS, 0}};
    AddLayoutEntries(layout);
}

// Creates the controls and connects their events, with no camera or profile access. Texts given
// here are the starting ones; SetupControls fills the lists and ranges afterwards.
void CCameraTriggerDlg::BuildControls()
{
    new wxButton(this, IDC_TRG_SNAP, "Snap", TemplatePoint(8, 4), TemplateSize(88, 24));
    new wxButton(this, IDC_TRG_RECORD, "Record", TemplatePoint(104, 4), TemplateSize(88, 24));
    new wxStaticText(this, IDC_TRG_RESOLUTION_LABEL, "Resolution:", TemplatePoint(8, 36), TemplateSize(64, 18));
    new CVisualManagerComboBox(this, IDC_TRG_RESOLUTION, TemplatePoint(74, 32), TemplateSize(118, 24));
    new wxStaticText(this, IDC_TRG_FORMAT_LABEL, "Format:", TemplatePoint(8, 62), TemplateSize(64, 18));
    new CVisualManagerComboBox(this, IDC_TRG_FORMAT, TemplatePoint(74, 58), TemplateSize(118, 24));
    new wxStaticText(this, wxID_ANY, "Analog Gain:", TemplatePoint(8, 86), TemplateSize(120, 16));
    new wxStaticText(this, IDC_AGAIN_VALUE, "", TemplatePoint(150, 86), TemplateSize(42, 16), wxALIGN_RIGHT);
    TemplateSlider(this, IDC_AGAIN, 0, 0, 1, 8, 100, 184);
    // The box holds the exposure track bar at this toolkit's height, below the button row.
    new CVisualManagerGroupBox(this, IDC_TRG_VIDEO_BOX, "", TemplatePoint(4, 124), TemplateSize(192, 124));
    new CVisualManagerRadioButton(this, IDC_TRG_VIDEO, "Video Mode", TemplatePoint(10, 124), TemplateSize(150, 18),
                                  true);
    new wxCheckBox(this, IDC_AUTOEXPO, "Auto Exposure", TemplatePoint(12, 144), TemplateSize(120, 18));
    new wxStaticText(this, wxID_ANY, "Exposure Target:", TemplatePoint(12, 162), TemplateSize(120, 16));
    new wxStaticText(this, IDC_EXPOTARGET_VALUE, "", TemplatePoint(150, 162), TemplateSize(40, 16), wxALIGN_RIGHT);
    TemplateSlider(this, IDC_EXPOTARGET, 120, 16, 220, 12, 176, 178);
    new wxStaticText(this, IDC_TRG_EXPOTIME_LABEL, "Exposure Time:", TemplatePoint(12, 198), TemplateSize(84, 16));
    m_button = new CExposureButton(this, IDC_EXPOTIME_BUTTON, TemplatePoint(98, 196), TemplateSize(92, 18));
    TemplateSlider(this, IDC_EXPOTIME, 0, 0, 1, 12, 214, 178);
    new CVisualManagerGroupBox(this, IDC_TRG_TRIGGER_BOX, "", TemplatePoint(4, 256), TemplateSize(192, 122));
    new CVisualManagerRadioButton(this, IDC_TRG_TRIGGER, "Trigger Mode", TemplatePoint(10, 256), TemplateSize(150, 18));
    new wxStaticText(this, IDC_TRG_SOURCE_LABEL, "Trigger Source:", TemplatePoint(12, 280), TemplateSize(80, 18));
    new CVisualManagerComboBox(this, IDC_TRG_SOURCE, TemplatePoint(92, 276), TemplateSize(98, 24));
    const struct {
        int edit, spin, label, x;
        const char* unit;
    } time[] = {{IDC_TRG_MIN, IDC_TRG_MIN_SPIN, IDC_TRG_MIN_LABEL, 10, "m"},
                {IDC_TRG_SEC, IDC_TRG_SEC_SPIN, IDC_TRG_SEC_LABEL, 56, "s"},
                {IDC_TRG_MS, IDC_TRG_MS_SPIN, IDC_TRG_MS_LABEL, 102, "ms"},
                {IDC_TRG_US, IDC_TRG_US_SPIN, IDC_TRG_US_LABEL, 148, "us"}};
    for (const auto& f : time) {
        new wxTextCtrl(this, f.edit, "", TemplatePoint(f.x, 304), TemplateSize(26, 22));
        auto* spin = new CVisualManagerSpinButtonCtrl(this, f.spin, TemplatePoint(f.x + 26, 304), TemplateSize(10, 22));
        new wxStaticText(this, f.label, f.unit, TemplatePoint(f.x + 36, 308), TemplateSize(12, 16));
        // The edit's id is captured by value because f refers to a local table that is gone when
        // the event fires. The spin writes into the edit, and the edit is what gets parsed.
        spin->Bind(wxEVT_SPIN, [this, edit = f.edit](wxSpinEvent& e) {
            SetDlgItemText(this, edit, wxString::Format("%d", e.GetPosition()));
        });
    }
    new wxButton(this, IDC_TRG_SINGLE, "Single", TemplatePoint(8, 330), TemplateSize(88, 22));
    new wxButton(this, IDC_TRG_LOOP, "Loop", TemplatePoint(104, 330), TemplateSize(88, 22));
    new wxButton(this, IDC_TRG_SEQUENCE, "Sequence", TemplatePoint(8, 354), TemplateSize(58, 22));
    new wxTextCtrl(this, IDC_TRG_COUNT, "", TemplatePoint(70, 354), TemplateSize(46, 22));
    auto* count =
        new CVisualManagerSpinButtonCtrl(this, IDC_TRG_COUNT_SPIN, TemplatePoint(116, 354), TemplateSize(10, 22));
    count->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        SetDlgItemText(this, IDC_TRG_COUNT, wxString::Format("%d", e.GetPosition()));
    });
    new wxButton(this, IDC_TRG_OPTIONS, "Options...", TemplatePoint(130, 354), TemplateSize(62, 22));

    // Pairs each button with its member function so that one loop can bind them all; the handler
    // pointer is copied into each lambda.
    const struct {
        int id;
        void (CCameraTriggerDlg::*handler)();
    } buttons[] = {{IDC_TRG_SINGLE, &CCameraTriggerDlg::OnSingle},
                   {IDC_TRG_LOOP, &CCameraTriggerDlg::OnLoop},
                   {IDC_TRG_SEQUENCE, &CCameraTriggerDlg::OnSequence},
                   {IDC_TRG_RECORD, &CCameraTriggerDlg::OnRecord},
                   {IDC_TRG_OPTIONS, &CCameraTriggerDlg::OnOptions},
                   {IDC_EXPOTIME_BUTTON, &CCameraTriggerDlg::OnExposureButton}};
    for (const auto& b : buttons)
        Bind(
            wxEVT_BUTTON, [this, h = b.handler](wxCommandEvent&) { (this->*h)(); }, b.id);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The pane and its main frame are looked up at click time, so a click without either
            // does nothing.
            if (wxWindow* main = Pane() ? Pane()->MainFrame() : nullptr) ui::Send(main, PaneCommand{cmd::CaptureImage});
        },
        IDC_TRG_SNAP);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnVideoMode(); }, IDC_TRG_VIDEO);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTriggerMode(); }, IDC_TRG_TRIGGER);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAutoExposure(); }, IDC_AUTOEXPO);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnTriggerSourceChanged(); }, IDC_TRG_SOURCE);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnResolutionChanged(); }, IDC_TRG_RESOLUTION);
    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnFormatChanged(); }, IDC_TRG_FORMAT);
    // The three track bars share OnHScroll, which tells them apart by the captured id.
    for (int id : std::initializer_list<int>{IDC_EXPOTARGET, IDC_EXPOTIME, IDC_AGAIN})
        Bind(
            wxEVT_SLIDER, [this, id](wxCommandEvent&) { OnHScroll(id); }, id);
    // This message is posted by UpdateModeControls and OnAutoExposureChanged to have the shown
    // values read again from the camera.
    ui::BindMessage<CameraDlgRefresh>(this, [this](const CameraDlgRefresh&) { return OnCameraDlgRefresh(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
}

// One-time setup after the controls exist: texts, saved settings, ranges and field limits. The
// camera's own ranges come later, through RefreshFromDevice.
void CCameraTriggerDlg::SetupControls()
{
    InitGroup("IDD_CAMERATRIGGER");
    lingrel_dlgtext(this, L"us", "ids_us");
    FitLabels();
    // The captions are remembered because a run replaces them with the stop text. They must be
    // taken after the texts have been set up and before a run can start.
    m_captionSequence = GetDlgItemText(this, IDC_TRG_SEQUENCE);
    m_captionLoop = GetDlgItemText(this, IDC_TRG_LOOP);
    m_captionSingle = GetDlgItemText(this, IDC_TRG_SINGLE);
    win::Profile* profile = Pane() ? &Pane()->Profile() : nullptr;
    // Without a pane there is no profile, and each setting takes its default.
    auto read = [&](const wchar_t* key, int def) {
        return profile ? static_cast<int>(profile->GetProfileInt(L"CameraTrigger", key, def)) : def;
    };
    if (wxControlWithItems* source = Choice(IDC_TRG_SOURCE)) {
        source->Clear();
        source->Append(lingrel_string("ids_sw"));
        source->Append(lingrel_string("ids_extrigger"));
        // Clamped because the profile may hold a number for which the list has no entry.
        source->SetSelection(std::clamp(read(L"Source", 0), 0, 1));
    }
    Slider(IDC_EXPOTARGET)->SetRange(16, 220);
    Slider(IDC_EXPOTARGET)->SetValue(120);
    SetDlgItemText(this, IDC_EXPOTARGET_VALUE, "120");
    static_cast<wxTextCtrl*>(FindWindow(IDC_TRG_COUNT))->SetMaxLength(5);
    // Ends at 65534 so that a count can't equal 0xFFFF, the value OnLoop and OnRecord pass to the
    // camera.
    static_cast<CVisualManagerSpinButtonCtrl*>(FindWindow(IDC_TRG_COUNT_SPIN))->SetRange(1, 65534);
    const int seq = read(L"SeqNum", 1);
    // The range is checked before narrowing to 16 bits: a stored 70000 would otherwise turn into
    // 4464 instead of falling back to 1.
    m_seqNum = static_cast<std::uint16_t>(seq >= 1 && seq <= 65534 ? seq : 1);
    SetDlgItemText(this, IDC_TRG_COUNT, wxString::Format("%u", unsigned(m_seqNum)));
    // Six characters leave room for a fraction such as "12.345", which the parser allows in these
    // three fields.
    for (int id : std::initializer_list<int>{IDC_TRG_MIN, IDC_TRG_SEC, IDC_TRG_MS})
        static_cast<wxTextCtrl*>(FindWindow(id))->SetMaxLength(6);
    // Three characters keep whole microseconds below 1000, the point where milliseconds take over.
    static_cast<wxTextCtrl*>(FindWindow(IDC_TRG_US))->SetMaxLength(3);
    const struct {
        int id, max;
    } spins[] = {{IDC_TRG_MIN_SPIN, 60}, {IDC_TRG_SEC_SPIN, 59}, {IDC_TRG_MS_SPIN, 999}, {IDC_TRG_US_SPIN, 999}};
    // These limits hold for the arrows only. A typed value may exceed them and is judged by the
    // total time.
    for (const auto& s : spins) static_cast<CVisualManagerSpinButtonCtrl*>(FindWindow(s.id))->SetRange(0, s.max);
    // Stays off until RefreshFromDevice has filled the list from a camera.
    EnableDlgItem(this, IDC_TRG_RESOLUTION, FALSE);
    ShowGain(m_gainDef);
    Slider(IDC_AGAIN)->SetValue(m_gainDef);
    Slider(IDC_EXPOTIME)->SetValue(0);
    const int e = read(L"eCapture", 0);
    // 0 is RGB24, 1 RAW and 2 RGB48, the client data values of FillFormatCombo; other stored
    // numbers fall back to 0.
    m_eCapture = e >= 0 && e <= 2 ? e : 0;
    if (*m_camera) FillFormatCombo();
}

// Returns a borrowed pointer, or null without a camera or when the interface is not offered.
// Callers must not release it and fetch it again for each use instead of keeping it.
IZarvixInternal* CCameraTriggerDlg::Internal() const
{
    IZarvix* cam = NativeCamera();
    void* p = nullptr;
    if (!cam || cam->QueryInterface(IID_IZarvixInternal, &p) != S_OK || !p) return nullptr;
    static_cast<IZarvixInternal*>(p)->Release(); // the camera object itself: lives with the camera
    return static_cast<IZarvixInternal*>(p);
}

wxSlider* CCameraTriggerDlg::Slider(int id) const { return static_cast<wxSlider*>(FindWindow(id)); }
wxControlWithItems* CCameraTriggerDlg::Choice(int id) const { return static_cast<wxControlWithItems*>(FindWindow(id)); }

// The trigger mode and state go to the capture session, separately from the camera's option 11; a
// change of mode has to set both.
void CCameraTriggerDlg::PutTrigger(int mode, int state)
{
    if (*m_session) strovid_put_trigger(*m_session, mode, state);
}

// The camera takes one time for video (0) and one for trigger (1), so writing one mode's time
// names that mode and leaves the other alone.
void CCameraTriggerDlg::PutModeTime(bool trigger, std::uint32_t us)
{
    if (IZarvixInternal* in = Internal()) in->put_ModeTime(trigger ? 1 : 0, us);
}

// On failure *us is left as it was, so a caller can preset it with a fallback.
bool CCameraTriggerDlg::GetModeTime(bool trigger, std::uint32_t* us)
{
    IZarvixInternal* in = Internal();
    unsigned v = 0;
    if (!in || in->get_ModeTime(trigger ? 1 : 0, &v) < 0) return false;
    *us = v;
    return true;
}

// Zero frames cancels, as StopRun uses it; 1 asks for a single frame. Without a camera the call
// does nothing.
void CCameraTriggerDlg::CameraTrigger(std::uint16_t frames)
{
    if (IZarvix* cam = NativeCamera()) cam->Trigger(frames);
}

// Restarts the waiting period that OnTimer measures; call it right before a trigger or when a
// frame has arrived.
void CCameraTriggerDlg::Now() { LastTriggerTick = Tick(); }

void CCameraTriggerDlg::RefreshStatus()
{
    if (CScopeFrame* frame = ActiveFrame()) frame->Series().UpdateCaptureStatus();
}

void CCameraTriggerDlg::NotifyTriggerState() { TheAppHost->SetCameraStateFlag(false, 128); }

// The folder reaches the series only if the dialog was accepted and the same frame is still the
// active one. The old pointer is merely compared before that is known.
void CCameraTriggerDlg::OnOptions()
{
    CScopeFrame* frame = ActiveFrame();
    if (!frame) return;
    std::wstring folder;
    if (!TheViewCameraHost->SequenceOptionsDialog(this, frame->CurrentCaptureFormat(), folder)) return;
    // The frame may have gone while the dialog was open.
    if (ActiveFrame() == frame) frame->Series().SetSeriesFolder(folder);
}

void CCameraTriggerDlg::RestoreCaptions()
{
    SetDlgItemText(this, IDC_TRG_SINGLE, m_captionSingle);
    SetDlgItemText(this, IDC_TRG_LOOP, m_captionLoop);
    SetDlgItemText(this, IDC_TRG_SEQUENCE, m_captionSequence);
}

// While a software run is active only its own button stays enabled, since that button now stops
// it: in state 2 Loop is on while Single and Sequence are off.
void CCameraTriggerDlg::UpdateTriggerButtons()
{
    const ModelFlags f = Flags();
    if (TriggerMode == 0) {
        for (int id : std::initializer_list<int>{IDC_TRG_SINGLE, IDC_TRG_LOOP, IDC_TRG_SEQUENCE})
            EnableDlgItem(this, id, FALSE);
    } else if ((f & FLAG_TRIGGER2) && TriggerMode == 2) {
        // With the external source the pulses come from outside, so Single and Loop have no use.
        // Sequence remains, except on models that take one frame per trigger.
        EnableDlgItem(this, IDC_TRG_SINGLE, FALSE);
        EnableDlgItem(this, IDC_TRG_LOOP, FALSE);
        EnableDlgItem(this, IDC_TRG_SEQUENCE, !(f & FLAG_TRIGGER_SINGLE));
    } else if (f & (FLAG_TRIGGER1 | FLAG_TRIGGER2)) {
        EnableDlgItem(this, IDC_TRG_SINGLE, TriggerState == 0 || TriggerState == 1);
        EnableDlgItem(this, IDC_TRG_LOOP, TriggerState == 0 || TriggerState == 2);
        EnableDlgItem(this, IDC_TRG_SEQUENCE, TriggerState == 0 || TriggerState == 4);
    }
}

// Sets the trigger controls for the current mode and state, so TriggerMode and TriggerState must
// be updated first. It ends by refreshing the three run buttons and announcing the trigger state.
void CCameraTriggerDlg::UpdateTriggerControls()
{
    const ModelFlags f = Flags();
    const bool idle = TriggerState == 0;
    if (m_expoMax >= OneMinute) {
        EnableDlgItem(this, IDC_TRG_MIN, idle);
        EnableDlgItem(this, IDC_TRG_MIN_SPIN, idle);
    } else {
        EnableDlgItem(this, IDC_TRG_MIN, TRUE);
        EnableDlgItem(this, IDC_TRG_MIN_SPIN, TRUE);
        SetDlgItemText(this, IDC_TRG_MIN, "");
    }
    const bool hasResolutions = Choice(IDC_TRG_RESOLUTION)->GetCount() > 0;
    // Shared by models with either trigger flag: the entries are locked during a run because its
    // time, count and gain were already sent.
    auto software = [&] {
        for (int id : std::initializer_list<int>{IDC_TRG_SEC, IDC_TRG_SEC_SPIN, IDC_TRG_MS, IDC_TRG_MS_SPIN, IDC_TRG_US,
                                                 IDC_TRG_US_SPIN, IDC_TRG_COUNT, IDC_TRG_COUNT_SPIN, IDC_AGAIN})
            EnableDlgItem(this, id, idle);
        EnableDlgItem(this, IDC_TRG_OPTIONS, idle && SequenceOptionsAvailable());
        // State 3 is included so that Record can stop the recording it started.
        EnableDlgItem(this, IDC_TRG_RECORD, TriggerState == 0 || TriggerState == 3);
        EnableDlgItem(this, IDC_TRG_RESOLUTION, hasResolutions && idle);
    };
    if (f & FLAG_TRIGGER2) {
        EnableDlgItem(this, IDC_TRG_SOURCE, TRUE);
        // With the external source the entries are not locked by the state, and Record is off
        // because OnRecord ignores this mode.
        if (TriggerMode == 2) {
            for (int id :
                 std::initializer_list<int>{IDC_TRG_SEC, IDC_TRG_SEC_SPIN, IDC_TRG_MS, IDC_TRG_MS_SPIN, IDC_TRG_US,
                                            IDC_TRG_US_SPIN, IDC_TRG_COUNT, IDC_TRG_COUNT_SPIN, IDC_AGAIN})
                EnableDlgItem(this, id, TRUE);
            EnableDlgItem(this, IDC_TRG_OPTIONS, SequenceOptionsAvailable());
            EnableDlgItem(this, IDC_TRG_RECORD, FALSE);
            EnableDlgItem(this, IDC_TRG_RESOLUTION, hasResolutions);
            // One frame per trigger means the count can only be 1, so it is shown and locked;
            // ReadCount applies the same limit.
            if (f & FLAG_TRIGGER_SINGLE) {
                SetDlgItemText(this, IDC_TRG_COUNT, "1");
                EnableDlgItem(this, IDC_TRG_COUNT, FALSE);
                EnableDlgItem(this, IDC_TRG_COUNT_SPIN, FALSE);
            }
        } else {
            software();
        }
    } else if (f & FLAG_TRIGGER1) {
        software();
        // These models have no external input here, so the list is put back on its software entry
        // and locked.
        Choice(IDC_TRG_SOURCE)->SetSelection(0);
        EnableDlgItem(this, IDC_TRG_SOURCE, FALSE);
    }
    UpdateTriggerButtons();
    NotifyTriggerState();
}

// Applies a mode change to the whole group. The trigger branch hands over to
// UpdateTriggerControls; the video branch switches off the trigger controls and puts back the
// button captions a run may have changed.
void CCameraTriggerDlg::UpdateModeControls()
{
    EnableDlgItem(this, IDC_TRG_SNAP, TRUE);
    if (TriggerMode != 0) {
        // Record is switched off here first and may be switched on again by UpdateTriggerControls,
        // so this loop has to run before that call.
        for (int id : std::initializer_list<int>{IDC_AUTOEXPO, IDC_EXPOTARGET, IDC_EXPOTIME, IDC_EXPOTIME_BUTTON,
                                                 IDC_TRG_RECORD})
            EnableDlgItem(this, id, FALSE);
        UpdateTriggerControls();
        return;
    }
    for (int id : TriggerOnly) EnableDlgItem(this, id, FALSE);
    EnableDlgItem(this, IDC_TRG_RECORD, TRUE);
    EnableDlgItem(this, IDC_AUTOEXPO, TRUE);
    UpdateAutoExposureEnables();
    if (Pane()) Pane()->PostAutoExposureOption();
    // Posted, so the values are read from the camera after the present handler has finished its
    // changes.
    ui::Post(this, CameraDlgRefresh{true});
    if (m_lightSource) ui::Post(m_lightSource, CameraDlgUpdate{});
    RestoreCaptions();
    EnableDlgItem(this, IDC_TRG_RESOLUTION, Choice(IDC_TRG_RESOLUTION)->GetCount() > 0);
}

// With auto exposure on, the target is adjustable and option 16 decides what else stays manual: 2
// leaves the exposure time, 0 the gain, and another value neither. With it off, time and gain are
// manual and the target is locked.
void CCameraTriggerDlg::UpdateAutoExposureEnables()
{
    if (IsDlgButtonChecked(this, IDC_AUTOEXPO)) {
        int policy = 0;
        if (IZarvix* cam = NativeCamera()) cam->get_Option(16, &policy);
        EnableDlgItem(this, IDC_EXPOTARGET, TRUE);
        EnableDlgItem(this, IDC_EXPOTIME, policy == 2);
        EnableDlgItem(this, IDC_EXPOTIME_BUTTON, policy == 2);
        EnableDlgItem(this, IDC_AGAIN, policy == 0);
    } else {
        EnableDlgItem(this, IDC_EXPOTARGET, FALSE);
        for (int id : std::initializer_list<int>{IDC_EXPOTIME, IDC_EXPOTIME_BUTTON, IDC_AGAIN})
            EnableDlgItem(this, id, TRUE);
    }
}

// Only fills the fields; neither the camera nor m_triggerTime changes.
void CCameraTriggerDlg::ShowTriggerExposure(std::uint32_t us)
{
    const TriggerTimeFields f = SplitTriggerTime(us, m_expoMax);
    SetDlgItemText(this, IDC_TRG_MIN, f.minutes);
    SetDlgItemText(this, IDC_TRG_SEC, f.seconds);
    SetDlgItemText(this, IDC_TRG_MS, f.milliseconds);
    SetDlgItemText(this, IDC_TRG_US, f.microseconds);
}

// Returns the typed time, or 0 when it is refused, so callers must treat 0 as "do not start". With
// silent set no box appears, though an unreadable field still receives the focus.
std::uint32_t CCameraTriggerDlg::ParseTriggerExposure(bool silent)
{
    const TriggerTimeFields fields{GetDlgItemText(this, IDC_TRG_MIN), GetDlgItemText(this, IDC_TRG_SEC),
                                   GetDlgItemText(this, IDC_TRG_MS), GetDlgItemText(this, IDC_TRG_US)};
    std::uint32_t t = 0;
    int field = 0;
    const TriggerTimeResult r = ParseTriggerTime(fields, m_expoMin, m_expoMax, &t, &field);
    if (r == TriggerTimeResult::Accepted) return t;
    if (r == TriggerTimeResult::Invalid) {
        if (wxWindow* w = FindWindow(field)) w->SetFocus();
        if (!silent) ui::MessageBoxKey(this, "ids_exptimeinvalid", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if (!silent) {
        wxString format = lingrel_string("ids_exptimeoutofrange");
        // Passing false replaces just the first "%s", so the first call fills in the minimum and
        // the second finds the remaining one for the maximum.
        format.Replace("%s", wxString(FormatExposureTime(m_expoMin)), false);
        format.Replace("%s", wxString(FormatExposureTime(m_expoMax)), false);
        // OK puts the nearest limit into the fields but the result is still 0: the user sees the
        // corrected time and has to start again.
        if (ui::MessageBox(this, format, wxString(), MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDOK)
            ShowTriggerExposure(r == TriggerTimeResult::Below ? m_expoMin : m_expoMax);
    }
    return 0;
}

// Writes both times to the camera ahead of a resolution change or a recording. A trigger entry
// that can't be used is passed over quietly, and the earlier trigger time stays in force.
void CCameraTriggerDlg::StoreModeTimes()
{
    PutModeTime(false, m_video);
    if (const std::uint32_t t = ParseTriggerExposure(true)) {
        PutModeTime(true, t);
        m_triggerTime = t;
    }
}

// Clears the exposure callback; RefreshFromDevice registers this group's own.
void CCameraTriggerDlg::OnDeviceAttached()
{
    if (IZarvix* cam = NativeCamera()) cam->put_ExpoCallback(nullptr, nullptr);
}

// Brings the group in line with the camera, or empties it when there is none. With a camera it
// starts over in video mode with no run active, whatever the mode was before.
void CCameraTriggerDlg::RefreshFromDevice()
{
    IZarvix* cam = NativeCamera();
    if (!cam) {
        for (int id :
             std::initializer_list<int>{IDC_AUTOEXPO, IDC_EXPOTARGET, IDC_EXPOTIME, IDC_AGAIN, IDC_EXPOTIME_BUTTON,
                                        IDC_TRG_SNAP, IDC_TRG_RECORD, IDC_TRG_VIDEO, IDC_TRG_TRIGGER})
            EnableDlgItem(this, id, FALSE);
        for (int id : TriggerOnly) EnableDlgItem(this, id, FALSE);
        // Zeroed so that no limit or time of the former camera is used in a later check; the mode
        // and state are reset for the same reason.
        m_gainMin = m_gainMax = m_gainDef = 0;
        m_expoMin = m_expoMax = m_expoDef = m_sliderMax = m_video = m_triggerTime = 0;
        TriggerMode = 0;
        TriggerState = 0;
        RestoreCaptions();
        Choice(IDC_TRG_RESOLUTION)->Clear();
        EnableDlgItem(this, IDC_TRG_RESOLUTION, FALSE);
        EnableDlgItem(this, IDC_TRG_FORMAT, FALSE);
        m_timer.Stop();
        return;
    }
    m_recordPosted = false;
    ShowCaptureButtons(IDC_TRG_SNAP, IDC_TRG_RECORD, (*m_cameraState & 1) != 0);
    EnableDlgItem(this, IDC_TRG_SOURCE, (Flags() & FLAG_TRIGGER2) != 0);
    std::uint32_t t = m_expoDef;
    GetModeTime(true, &t);
    // Reset before ReloadRanges, which sets the exposure track bar's range and video values only
    // in mode 0.
    TriggerMode = 0;
    TriggerState = 0;
    static_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    static_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TRG_TRIGGER))->SetValue(false);
    for (int id :
         std::initializer_list<int>{IDC_TRG_VIDEO, IDC_TRG_TRIGGER, IDC_TRG_SNAP, IDC_TRG_RECORD, IDC_AUTOEXPO})
        EnableDlgItem(this, id, TRUE);
    // The callback gets this object as its context, so the registration must not outlast it.
    cam->put_ExpoCallback(&ExposureChangedCallback, this);
    ReloadRanges();
    m_triggerTime = t;
    ShowTriggerExposure(t);
    UpdateModeControls();
    RefreshStatus();
    wxControlWithItems* res = Choice(IDC_TRG_RESOLUTION);
    // Keeps OnResolutionChanged from taking the refill for a choice by the user.
    m_suppress = true;
    res->Clear();
    const int n = cam->get_ResolutionNumber();
    for (int i = 0; i < n; ++i) {
        int w = 0, h = 0;
        if (cam->get_Resolution(static_cast<unsigned>(i), &w, &h) >= 0)
            res->Append(wxString::Format("%d %s %d", w, lingrel_string("ids_mul"), h));
    }
    // The list position serves as the camera's resolution index, here and in OnResolutionChanged,
    // so the entries must stay in the camera's order.
    unsigned index = 0;
    if (cam->get_eSize(&index) >= 0 && index < res->GetCount()) res->SetSelection(static_cast<int>(index));
    m_suppress = false;
    EnableDlgItem(this, IDC_TRG_RESOLUTION, res->GetCount() > 0);
    FillFormatCombo();
    EnableDlgItem(this, IDC_TRG_FORMAT, TRUE);
    // OnTimer checks twice a second for an overdue frame.
    m_timer.Start(500);
}

// Reads the limits and then the values that depend on them. A range that can't be read keeps its
// previous numbers.
void CCameraTriggerDlg::ReloadRanges()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    unsigned lo = 0, hi = 0, def = 0;
    if (cam->get_ExpTimeRange(&lo, &hi, &def) >= 0) {
        m_expoMin = lo;
        m_expoMax = hi;
        m_expoDef = def;
    }
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    if (cam->get_ExpoAGainRange(&gmin, &gmax, &gdef) >= 0) {
        m_gainMin = gmin;
        m_gainMax = gmax;
        m_gainDef = gdef;
    }
    // A 60-second camera gets a track bar up to 5 seconds, a 2-second camera one up to 2 seconds.
    m_sliderMax = std::min(m_expoMax, SliderCeiling);
    unsigned real = 0;
    // This already stores the real time in m_video, so the later RefreshValues sees no change; it
    // therefore asks ReadRealExposure to place the track bar regardless.
    if (cam->get_RealExpoTime(&real) >= 0) m_video = real;
    if (TriggerMode == 0)
        Slider(IDC_EXPOTIME)
            ->SetRange(static_cast<int>(ExposureSliderMin(m_expoMin, m_sliderMax)),
                       static_cast<int>(ExposureSliderMax(m_sliderMax)));
    // The upper end is never put below the lower one, so the track bar does not get a reversed
    // range.
    Slider(IDC_AGAIN)->SetRange(m_gainMin, std::max(m_gainMin, m_gainMax));
    RefreshValues(false);
    StartExposureProgress(TriggerMode == 0 ? m_video : 0);
}

// Does nothing during a trigger run, so the fields keep the values the run was started with. In an
// idle trigger mode only the trigger time and the gain are read.
void CCameraTriggerDlg::RefreshValues(bool reapplyVideoTime)
{
    IZarvix* cam = NativeCamera();
    if (!cam || (TriggerState != 0 && TriggerMode != 0)) return;
    std::uint32_t t = 0;
    if (GetModeTime(true, &t)) ShowTriggerExposure(t);
    if (TriggerMode == 0) {
        int on = 0;
        if (cam->get_AutoExpoEnable(&on) >= 0) CheckDlgButton(this, IDC_AUTOEXPO, on ? BST_CHECKED : BST_UNCHECKED);
        UpdateAutoExposureEnables();
        ReadTarget(cam);
        std::uint32_t video = 0;
        // Writes the stored video time back to the camera before the real time is read, so the
        // display shows the outcome.
        if (reapplyVideoTime && GetModeTime(false, &video)) PutModeTime(false, video);
        ReadRealExposure(cam, true);
    }
    ReadGain(cam);
}

// Falls back to 120, the value SetupControls starts with, when the camera gives no target.
void CCameraTriggerDlg::ReadTarget(IZarvix* cam)
{
    std::uint16_t target = 120;
    if (cam->get_AutoExpoTarget(&target) < 0) target = 120;
    Slider(IDC_EXPOTARGET)->SetValue(target);
    SetDlgItemText(this, IDC_EXPOTARGET_VALUE, wxString::Format("%u", unsigned(target)));
}

// Updates the time, track bar and button from the camera. The progress display restarts only when
// the time differs from m_video, so a repeated refresh does not set it back.
void CCameraTriggerDlg::ReadRealExposure(IZarvix* cam, bool placeSlider)
{
    unsigned real = 0;
    if (cam->get_RealExpoTime(&real) < 0) return UpdateExposureButtonText();
    // A full refresh places the track bar even when the time is the one already known (the
    // range reload re-reads it first, which left the bar at 0 beside the shown time).
    if (placeSlider || real != m_video) SetExposureSlider(real);
    if (real != m_video) {
        m_video = real;
        StartExposureProgress(real);
    }
    UpdateExposureButtonText();
}

// A failed read leaves the gain shown as it was.
void CCameraTriggerDlg::ReadGain(IZarvix* cam)
{
    std::uint16_t gain = 0;
    if (cam->get_ExpoAGain(&gain) >= 0) {
        Slider(IDC_AGAIN)->SetValue(gain);
        ShowGain(gain);
    }
}

// Longer times are cut to the track bar's end: 10 seconds on a 5-second bar stands at the far
// right, while the button shows the full time.
void CCameraTriggerDlg::SetExposureSlider(std::uint32_t us)
{
    Slider(IDC_EXPOTIME)
        ->SetValue(static_cast<int>(ExposureToSliderPos(std::min(us, m_sliderMax), m_expoMin, m_sliderMax)));
}

// Shows the time the camera reports, not the one requested. An unchanged time is skipped to save
// the repaint, unless the button has no text yet.
void CCameraTriggerDlg::UpdateExposureButtonText()
{
    IZarvix* cam = NativeCamera();
    unsigned real = 0;
    if (!cam || cam->get_RealExpoTime(&real) < 0 || (real == m_shown && !m_button->GetLabel().empty())) return;
    m_shown = real;
    m_button->SetLabel(wxString(FormatExposureTime(real)));
    m_button->Refresh();
}

// Shows the gain relative to its minimum: 250 with a minimum of 100 reads 250%. A minimum of 0
// would divide by zero, so the plain number is shown then.
void CCameraTriggerDlg::ShowGain(std::uint16_t g)
{
    SetDlgItemText(this, IDC_AGAIN_VALUE,
                   m_gainMin ? wxString::Format("%u%%", unsigned(g) * 100 / m_gainMin)
                             : wxString::Format("%u%%", unsigned(g)));
}

// Offers the formats the camera can deliver: RGB24 in each case, RAW for a known raw layout and
// RGB48 if that layout has at least 9 bits. Each entry carries its format number as client data,
// which is what gets stored and sent.
void CCameraTriggerDlg::FillFormatCombo()
{
    wxControlWithItems* list = Choice(IDC_TRG_FORMAT);
    m_suppress = true;
    list->Clear();
    if (!*m_session) {
        list->Disable();
        m_suppress = false;
        return;
    }
    list->Append("RGB24", reinterpret_cast<void*>(0));
    bool raw = false, deep = false;
    if (IZarvix* cam = NativeCamera()) {
        std::uint32_t fourcc = 0, bits = 0;
        if (cam->get_RawFormat(&fourcc, &bits) >= 0) {
            // Packs four letters with the first in the lowest byte, so "RGGB" becomes 0x42474752.
            auto cc = [](const char* s) {
                return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
                       std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
            };
            for (const char* name : {"RGGB", "GRBG", "GBRG", "BGGR", "YYYY"})
                if (fourcc == cc(name)) raw = true;
            // An 8-bit RGGB camera gets RGB24 and RAW; a 12-bit one gets RGB48 as well.
            deep = raw && bits >= 9;
        }
    }
    if (raw) list->Append("RAW", reinterpret_cast<void*>(1));
    if (deep) list->Append("RGB48", reinterpret_cast<void*>(2));
    // A format this camera lacks falls back to RGB24. The profile is not rewritten here, so the
    // user's saved choice survives.
    if ((m_eCapture == 1 && !raw) || (m_eCapture == 2 && !deep)) m_eCapture = 0;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        if (reinterpret_cast<std::intptr_t>(list->GetClientData(i)) == m_eCapture) list->SetSelection(int(i));
    m_suppress = false;
    // Sent even if nothing changed, because the session may be new and not know the choice yet.
    strovid_put_capture(*m_session, m_eCapture);
}

// Ignores the events of a refill. Without a valid entry the format becomes RGB24 and nothing is
// sent or saved.
void CCameraTriggerDlg::OnFormatChanged()
{
    if (m_suppress) return;
    wxControlWithItems* list = Choice(IDC_TRG_FORMAT);
    const int sel = list->GetSelection();
    const auto value = sel < 0 ? -1 : static_cast<int>(reinterpret_cast<std::intptr_t>(list->GetClientData(sel)));
    if (value < 0 || value > 2) {
        m_eCapture = 0;
        return;
    }
    m_eCapture = value;
    if (*m_session && NativeCamera()) strovid_put_capture(*m_session, m_eCapture);
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraTrigger", L"eCapture", m_eCapture);
}

// Only asks for the change: the main frame receives the new index and carries it out. Choosing the
// current size again is ignored.
void CCameraTriggerDlg::OnResolutionChanged()
{
    IZarvix* cam = NativeCamera();
    if (m_suppress || !cam) return;
    unsigned current = 0;
    cam->get_eSize(&current);
    const int sel = Choice(IDC_TRG_RESOLUTION)->GetSelection();
    if (sel < 0 || static_cast<unsigned>(sel) == current) return;
    // Done before the request is posted, so the camera holds both times when the main frame acts
    // on it.
    StoreModeTimes();
    if (wxWindow* main = Pane() ? Pane()->MainFrame() : nullptr)
        ui::Post(main, ResolutionChanged{static_cast<unsigned>(sel), false});
}

// Returns to live video, dropping a run in progress. The guard makes a second click on the checked
// radio harmless to the running video.
void CCameraTriggerDlg::OnVideoMode()
{
    if (TriggerMode == 0) return;
    TriggerMode = 0;
    TriggerState = 0;
    NotifyTriggerState();
    if (Pane()) Pane()->PostAutoExposureOption();
    PutTrigger(0, 0);
    // m_video kept the live exposure while trigger mode was on, so video resumes with the same
    // time.
    PutModeTime(false, m_video);
    // Option 11 receives the same number as TriggerMode: 0 video, 1 software, 2 external.
    if (IZarvix* cam = NativeCamera()) cam->put_Option(11, 0);
    UpdateModeControls();
    RefreshStatus();
    StartExposureProgress(m_video);
}

// Enters software or external trigger mode. A refused time does not prevent the switch; it is just
// not sent, and the start buttons check the entry again.
void CCameraTriggerDlg::OnTriggerMode()
{
    if (TriggerMode != 0) return;
    PutModeTime(false, m_video);
    TriggerState = 0;
    const bool external = (Flags() & FLAG_TRIGGER2) && Choice(IDC_TRG_SOURCE)->GetSelection() == 1;
    TriggerMode = external ? 2 : 1;
    if (external) {
        // Needs TriggerMode to be set already, or it would return early. It arms the external
        // sequence at once, which can leave TriggerState at 4.
        OnTriggerSourceChanged();
    } else if (const std::uint32_t t = ParseTriggerExposure(false)) {
        PutModeTime(true, t);
        m_triggerTime = t;
    }
    if (Pane()) Pane()->PostAutoExposureOption();
    NotifyTriggerState();
    // Passes the current state, not 0, because the external branch may just have started a
    // sequence.
    PutTrigger(TriggerMode, TriggerState);
    if (IZarvix* cam = NativeCamera()) cam->put_Option(11, TriggerMode);
    UpdateModeControls();
    RefreshStatus();
    StartExposureProgress(0);
}

// Saves the chosen source in either mode, but acts on it only when trigger mode is on.
void CCameraTriggerDlg::OnTriggerSourceChanged()
{
    if (!(Flags() & FLAG_TRIGGER2)) return;
    const int sel = Choice(IDC_TRG_SOURCE)->GetSelection();
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraTrigger", L"Source", sel == 1 ? 1 : 0);
    if (TriggerMode == 0) return; // the mode radio decides when the source counts
    TriggerState = 0;
    TriggerMode = sel == 1 ? 2 : 1;
    if (TriggerMode == 2) {
        RestoreCaptions();
        if (Flags() & FLAG_TRIGGER_SINGLE) SetDlgItemText(this, IDC_TRG_COUNT, "1");
    }
    // The session and the camera must know the new source before OnSequence asks for frames.
    PutTrigger(TriggerMode, 0);
    if (IZarvix* cam = NativeCamera()) cam->put_Option(11, TriggerMode);
    if (TriggerMode == 2) {
        // The external source has no separate start: choosing it begins waiting for the set number
        // of frames.
        OnSequence();
    } else {
        UpdateTriggerControls();
        RefreshStatus();
    }
}

// Common start of Single and Loop. The caller must have checked that a camera exists and that t is
// not 0, as neither is tested here.
void CCameraTriggerDlg::StartRun(int state, int button, std::uint16_t frames, std::uint32_t t)
{
    TriggerState = state;
    SetDlgItemText(this, button, lingrel_string("ids_stop"));
    UpdateTriggerControls();
    RefreshStatus();
    IZarvix* cam = NativeCamera();
    // In trigger mode the gain track bar only updates its text, so the value is sent now, at the
    // start of the run.
    cam->put_ExpoAGain(static_cast<std::uint16_t>(Slider(IDC_AGAIN)->GetValue()));
    StartExposureProgress(t);
    PutTrigger(1, state);
    PutModeTime(true, t);
    m_triggerTime = t;
    // Stamped just before the trigger so that the watchdog counts from this request.
    Now();
    cam->Trigger(frames);
}

// Cancels the pending trigger and puts the button's caption back. The state must be 0 before
// UpdateTriggerControls, which unlocks the entries by it.
void CCameraTriggerDlg::StopRun(int button)
{
    CameraTrigger(0);
    SetDlgItemText(this, button,
                   button == IDC_TRG_SINGLE ? m_captionSingle
                                            : (button == IDC_TRG_LOOP ? m_captionLoop : m_captionSequence));
    TriggerState = 0;
    UpdateTriggerControls();
    RefreshStatus();
    StartExposureProgress(0);
}

// The button works as a switch: it stops its own run, starts one when idle and ignores a click
// during another kind of run.
void CCameraTriggerDlg::OnSingle()
{
    if (!NativeCamera() || TriggerMode != 1) return;
    if (TriggerState == 1) {
        StopRun(IDC_TRG_SINGLE);
    } else if (TriggerState == 0) {
        if (const std::uint32_t t = ParseTriggerExposure(false)) StartRun(1, IDC_TRG_SINGLE, 1, t);
    }
}

void CCameraTriggerDlg::OnLoop()
{
    if (!NativeCamera() || TriggerMode != 1) return;
    if (TriggerState == 2) {
        StopRun(IDC_TRG_LOOP);
    } else if (TriggerState == 0) {
        if (const std::uint32_t t = ParseTriggerExposure(false))
            StartRun(2, IDC_TRG_LOOP, (Flags() & FLAG_TRIGGER_SINGLE) ? 1 : 0xFFFF, t);
    }
}

// Reads the sequence length, 1 to 65534. *count is written only on success; otherwise the field
// has the focus and the user has seen a message.
bool CCameraTriggerDlg::ReadCount(std::uint16_t* count)
{
    wxString text = GetDlgItemText(this, IDC_TRG_COUNT);
    text.Trim(true).Trim(false);
    double v = 0;
    // Empty is tested separately because ReadField would accept it as 0.
    if (text.empty() || !ReadField(text, true, &v)) {
        FindWindow(IDC_TRG_COUNT)->SetFocus();
        ui::MessageBoxKey(this, "ids_integerinvalid", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    const bool single = TriggerMode == 2 && (Flags() & FLAG_TRIGGER_SINGLE);
    // An external sequence on a one-frame model is cut to 1 without a message, so 20 becomes 1. A
    // software sequence needs no such cut, as it asks for one frame at a time.
    if (single && v > 1) v = 1;
    if (!(v >= 1 && v <= 65534)) {
        FindWindow(IDC_TRG_COUNT)->SetFocus();
        ui::MessageBox(this, wxString::Format(lingrel_string("ids_intminmax"), 1, 65534), wxString(),
                       MB_OK | MB_ICONINFORMATION);
        return false;
    }
    *count = static_cast<std::uint16_t>(v);
    return true;
}

// Starts or stops a sequence. In software mode each frame is requested separately and
// OnTriggerFrame counts them; with the external source the whole count is passed in a single call.
void CCameraTriggerDlg::OnSequence()
{
    IZarvix* cam = NativeCamera();
    if (!cam || TriggerMode == 0) return;
    if (TriggerState == 4) {
        StopRun(IDC_TRG_SEQUENCE);
        return;
    }
    // Only the software mode must be idle. An external mode may hold state 1 after
    // OnCameraStateChanged and can still be started.
    if (TriggerMode == 1 && TriggerState != 0) return;
    std::uint16_t count = 0;
    // Count and time are checked before any state changes, so a refused entry leaves everything as
    // it was.
    if (!ReadCount(&count)) return;
    const std::uint32_t t = ParseTriggerExposure(false);
    if (!t) return;
    m_seqNum = count;
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraTrigger", L"SeqNum", count);
    m_seqFileNumber = TheAppHost->SequenceFirstNumber();
    TriggerState = 4;
    if (TriggerMode == 1) SetDlgItemText(this, IDC_TRG_SEQUENCE, lingrel_string("ids_stop"));
    UpdateTriggerControls();
    RefreshStatus();
    cam->put_ExpoAGain(static_cast<std::uint16_t>(Slider(IDC_AGAIN)->GetValue()));
    StartExposureProgress(TriggerMode == 1 ? t : 0);
    PutTrigger(TriggerMode, 4);
    PutModeTime(true, t);
    m_triggerTime = t;
    // Reset before the trigger so that the first frame to arrive counts as 1.
    m_seqCounter = 0;
    Now();
    cam->Trigger(TriggerMode == 2 ? m_seqNum : 1);
}

// In video mode the main frame does the recording; in software mode this method runs a triggered
// recording and also stops it; with the external source it does nothing.
void CCameraTriggerDlg::OnRecord()
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    if (TriggerMode == 0) {
        // Blocks further clicks after the request. The flag is cleared when bit 1 of the camera
        // state changes or the device is refreshed.
        if (m_recordPosted) return;
        m_recordPosted = true;
        StoreModeTimes();
        if (wxWindow* main = Pane() ? Pane()->MainFrame() : nullptr) ui::Send(main, PaneCommand{cmd::StartRecord});
        return;
    }
    if (TriggerMode == 2) return;
    if (TriggerState == 3) {
        // The trigger is cancelled before the capture is closed, so no more frames are requested
        // for a recording that is ending.
        cam->Trigger(0);
        strovid_stop_capture(*m_session);
        TriggerState = 0;
        UpdateTriggerControls();
        RefreshStatus();
        StartExposureProgress(0);
        // The flag is taken from what the session reports, not assumed from the request.
        TheAppHost->SetCameraStateFlag(strovid_fcapturing(*m_session) != 0, 1);
        return;
    }
    if (TriggerState != 0) return;
    const std::uint32_t t = ParseTriggerExposure(false);
    CScopeFrame* frame = ActiveFrame();
    // Both are checked before the recording begins, so a refused time does not leave a recording
    // open without frames.
    if (!t || !frame) return;
    // The live road's own record start (its checks, naming and settings).
    if (!strovid_fcapturing(*m_session)) frame->Series().StartStopRecording();
    // The start may have been declined; without a running capture no trigger run is begun.
    if (!strovid_fcapturing(*m_session)) return;
    TriggerState = 3;
    UpdateTriggerControls();
    RefreshStatus();
    cam->put_ExpoAGain(static_cast<std::uint16_t>(Slider(IDC_AGAIN)->GetValue()));
    StartExposureProgress(t);
    PutTrigger(1, 3);
    PutModeTime(true, t);
    m_triggerTime = t;
    Now();
    cam->Trigger((Flags() & FLAG_TRIGGER_SINGLE) ? 1 : 0xFFFF);
    TheAppHost->SetCameraStateFlag(strovid_fcapturing(*m_session) != 0, 1);
}

// Called with the outcome of a trigger. A delivered frame advances or ends the run; an undelivered
// one leads to a new request while the state stays the same.
void CCameraTriggerDlg::OnTriggerFrame(bool delivered)
{
    const ModelFlags f = Flags();
    const bool single = (f & FLAG_TRIGGER_SINGLE) != 0;
    if (TriggerMode == 1) {
        if (!delivered && !(f & (FLAG_TRIGGER1 | FLAG_TRIGGER2 | FLAG_TRIGGER_SINGLE))) return;
        switch (TriggerState) {
        case 1:
            if (delivered) {
                TriggerState = 0;
                UpdateTriggerControls();
                StartExposureProgress(0);
                SetDlgItemText(this, IDC_TRG_SINGLE, m_captionSingle);
                RefreshStatus();
            } else {
                CameraTrigger(1);
            }
            break;
        case 2:
        case 3:
            // Other models were asked for 0xFFFF frames at the start and need nothing more. The
            // stamp is renewed only for a delivered frame, so failed attempts do not postpone the
            // watchdog.
            if (single) {
                if (delivered) Now();
                CameraTrigger(1);
            }
            break;
        case 4:
            if (delivered) {
                ++m_seqCounter;
                // With a count of 3, frames one and two each request the next, and the third ends
                // the run and unlocks the controls.
                if (m_seqCounter == m_seqNum) {
                    TriggerState = 0;
                    UpdateTriggerControls();
                    if (TheAppHost->StatusMode() == 2) {
                        TheAppHost->SetPaneProgress(cmd::ExposurePane, -1);
                        TheAppHost->SetPaneText(cmd::ExposurePane, L"");
                    }
                    StartExposureProgress(0);
                    SetDlgItemText(this, IDC_TRG_SEQUENCE, m_captionSequence);
                    RefreshStatus();
                } else {
                    Now();
                    CameraTrigger(1);
                }
            } else if (m_seqCounter < m_seqNum) {
                CameraTrigger(1);
            }
            break;
        default:
            break;
        }
    } else if (TriggerMode == 2 && delivered && m_seqNum != 0) {
        ++m_seqCounter;
        if (m_seqCounter == m_seqNum) RefreshStatus();
    }
}

// Watchdog for software triggering: sends the trigger again when a frame is overdue. The external
// mode is left out, since nobody can say when its next pulse is due.
void CCameraTriggerDlg::OnTimer()
{
    const ModelFlags f = Flags();
    if (TriggerMode != 1 || !(f & (FLAG_TRIGGER1 | FLAG_TRIGGER2))) return;
    const bool single = (f & FLAG_TRIGGER_SINGLE) != 0;
    // A loop or recording is watched only on one-frame models, because only there does each frame
    // depend on a request from here.
    const bool waiting = TriggerState == 1 || ((TriggerState == 2 || TriggerState == 3) && single) ||
                         (TriggerState == 4 && m_seqCounter < m_seqNum);
    if (!waiting) return;
    const std::uint32_t now = Tick();
    // The unsigned 32-bit difference stays right when the clock wraps: from 4294967290 to 10 it
    // gives 16. A half-second exposure is given 7500 ms.
    if (static_cast<std::uint64_t>(now - LastTriggerTick) > TriggerWatchdogTimeout(m_triggerTime)) {
        // Stamped again so that the next attempt waits a full period and does not follow at the
        // next timer tick.
        LastTriggerTick = now;
        CameraTrigger(1);
    }
}

// Clears m_suspended, so a choice made by the user is not reversed when a block on auto exposure
// ends.
void CCameraTriggerDlg::OnAutoExposure()
{
    IZarvix* cam = NativeCamera();
    if (!cam || TriggerMode != 0) return;
    m_suspended = false;
    cam->put_AutoExpoEnable(IsDlgButtonChecked(this, IDC_AUTOEXPO) ? 1 : 0);
    OnAutoExposureChanged();
}

void CCameraTriggerDlg::OnAutoExposureChanged()
{
    UpdateAutoExposureEnables();
    if (Pane()) Pane()->PostAutoExposureOption();
    ui::Post(this, CameraDlgRefresh{true});
    if (m_lightSource) ui::Post(m_lightSource, CameraDlgUpdate{});
}

// Applies a track bar movement. In trigger mode a gain change is only shown, and the run's start
// sends it; the other two bars act in video mode alone.
void CCameraTriggerDlg::OnHScroll(int id)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    const int pos = Slider(id)->GetValue();
    if (id == IDC_AGAIN) {
        ShowGain(static_cast<std::uint16_t>(pos));
        if (TriggerMode == 0) cam->put_ExpoAGain(static_cast<std::uint16_t>(pos));
        return;
    }
    if (TriggerMode != 0) return;
    if (id == IDC_EXPOTARGET) {
        SetDlgItemText(this, IDC_EXPOTARGET_VALUE, wxString::Format("%d", pos & 0xFF));
        cam->put_AutoExpoTarget(static_cast<std::uint16_t>(pos & 0xFF));
    } else if (id == IDC_EXPOTIME) {
        unsigned previous = 0;
        cam->get_RealExpoTime(&previous);
        m_video = SliderPosToExposure(static_cast<unsigned>(pos), m_expoMin, m_sliderMax);
        PutModeTime(false, m_video);
        UpdateExposureButtonText();
        unsigned real = 0;
        // Compares the camera's real time before and after, so a movement that makes no difference
        // to the camera does not restart the progress display.
        if (cam->get_RealExpoTime(&real) >= 0 && real != previous) StartExposureProgress(real);
    }
}

// The dialog takes times from the camera's minimum to the track bar's end. Cancelling changes
// nothing.
void CCameraTriggerDlg::OnExposureButton()
{
    IZarvix* cam = NativeCamera();
    if (!cam || TriggerMode != 0) return;
    std::uint32_t result = 0;
    if (!RunExposureTimeDialog(this, m_expoMin, m_sliderMax, m_video, &result)) return;
    unsigned previous = 0;
    cam->get_RealExpoTime(&previous);
    m_video = result;
    PutModeTime(false, result);
    unsigned real = 0;
    if (cam->get_RealExpoTime(&real) >= 0 && real != previous) StartExposureProgress(real);
    UpdateExposureButtonText();
    SetExposureSlider(result);
}

LRESULT CCameraTriggerDlg::OnCameraDlgRefresh()
{
    IZarvix* cam = NativeCamera();
    if (!cam || TriggerMode != 0) return 0;
    ReadTarget(cam);
    // With false the track bar moves only if the time has changed; the full refresh is the one
    // that places it in any case.
    ReadRealExposure(cam, false);
    ReadGain(cam);
    return 0;
}

// bits names the state bits that changed, while *m_cameraState holds their current values; each
// block tests the first and decides by the second.
void CCameraTriggerDlg::OnCameraStateChanged(bool, std::uint32_t bits)
{
    IZarvix* cam = NativeCamera();
    if (!cam) return;
    // Ranges are read again and the current trigger mode is sent once more to the session and
    // camera. A software run ends up idle, so the user has to start it again.
    if (bits & 2) {
        ReloadRanges();
        if (TriggerMode != 0) {
            TriggerState = TriggerMode == 1 ? 0 : 1;
            PutTrigger(TriggerMode, TriggerState);
            cam->put_Option(11, TriggerMode);
        } else {
            TriggerState = 0;
        }
        UpdateModeControls();
        RefreshStatus();
    } else if (bits & 64) {
        // Back to video before the times are stored, so the group no longer counts as being in a
        // run.
        TriggerMode = 0;
        TriggerState = 0;
        StoreModeTimes();
    }
    const std::uint32_t state = *m_cameraState;
    if (bits & 0xE1D) {
        // Resolution has a narrower lock than the mode radios: with only bit 4 set it stays
        // enabled, while both radios are disabled.
        EnableDlgItem(this, IDC_TRG_RESOLUTION,
                      !(state & 8) && !(state & 0xE11) && Choice(IDC_TRG_RESOLUTION)->GetCount() > 0);
        EnableDlgItem(this, IDC_TRG_FORMAT, !(state & 8));
        if (bits & 1) {
            m_recordPosted = false;
            ShowCaptureButtons(IDC_TRG_SNAP, IDC_TRG_RECORD, (state & 1) != 0);
            EnableDlgItem(this, IDC_TRG_RECORD, !(state & 0x1C));
        }
        if (bits & 8) EnableDlgItem(this, IDC_TRG_SNAP, !(state & 8));
        EnableDlgItem(this, IDC_TRG_VIDEO, !(state & 0xE1D));
        EnableDlgItem(this, IDC_TRG_TRIGGER, !(state & 0xE1D));
    }
    if (bits & 0xC00) {
        if (AutoExposureForbidden(state) && IsDlgButtonChecked(this, IDC_AUTOEXPO)) {
            CheckDlgButton(this, IDC_AUTOEXPO, BST_UNCHECKED);
            OnAutoExposure();
            // Set after OnAutoExposure, which clears it. It marks that the box was unchecked here
            // and not by the user, so that it can be checked again later.
            m_suspended = true;
        } else if (m_suspended && !IsDlgButtonChecked(this, IDC_AUTOEXPO)) {
            // The box is set first because OnAutoExposure sends whatever it shows.
            CheckDlgButton(this, IDC_AUTOEXPO, BST_CHECKED);
            OnAutoExposure();
        }
    }
}

// Without the factory flag the stored video time is applied again and the values are read back.
// With it the group also returns to video mode and RGB24, and the saved format is overwritten.
void CCameraTriggerDlg::ApplyDefaults(bool factory)
{
    IZarvix* cam = NativeCamera();
    if (!cam || !factory) {
        RefreshValues(true);
        return;
    }
    unsigned index = 0;
    if (cam->get_eSize(&index) >= 0 && index < Choice(IDC_TRG_RESOLUTION)->GetCount())
        Choice(IDC_TRG_RESOLUTION)->SetSelection(static_cast<int>(index));
    // The first entry is RGB24 whatever the camera offers, so position 0 matches the format number
    // 0 set next.
    Choice(IDC_TRG_FORMAT)->SetSelection(0);
    m_eCapture = 0;
    if (*m_session) strovid_put_capture(*m_session, 0);
    if (Pane()) Pane()->Profile().WriteProfileInt(L"CameraTrigger", L"eCapture", 0);
    TriggerMode = 0;
    TriggerState = 0;
    static_cast<CVisualManagerRadioButton*>(FindWindow(IDC_TRG_VIDEO))->SetValue(true);
    NotifyTriggerState();
    if (Pane()) Pane()->PostAutoExposureOption();
    PutTrigger(0, 0);
    // Both times are read back from the camera, so the group shows what the camera holds and not
    // its own earlier values.
    GetModeTime(true, &m_triggerTime);
    GetModeTime(false, &m_video);
    UpdateModeControls();
    RefreshStatus();
    StartExposureProgress(m_video);
    RefreshValues(false);
    ShowTriggerExposure(m_triggerTime);
}

// Runs after the base layout because it replaces the positions of two rows. Positions are computed
// from the template entries, not from the present windows, so repeated calls do not add up.
void CCameraTriggerDlg::Relayout()
{
    CCameraBaseDlg::Relayout();
    if (!Initialised()) return;
    // The time row spreads its four fields over the row's template span and the group's
    // growth: each unit label gets the width of its text and the edits share the rest, so
    // "ms" and "us" and three digits stay readable in this toolkit's fonts.
    const wxRect first = FindLayoutEntry(IDC_TRG_MIN).rect, last = FindLayoutEntry(IDC_TRG_US_LABEL).rect;
    if (!first.IsEmpty() && !last.IsEmpty()) {
        static const int fields[4][3] = {{IDC_TRG_MIN, IDC_TRG_MIN_SPIN, IDC_TRG_MIN_LABEL},
                                         {IDC_TRG_SEC, IDC_TRG_SEC_SPIN, IDC_TRG_SEC_LABEL},
                                         {IDC_TRG_MS, IDC_TRG_MS_SPIN, IDC_TRG_MS_LABEL},
                                         {IDC_TRG_US, IDC_TRG_US_SPIN, IDC_TRG_US_LABEL}};
        int unit[4] = {}, units = 0;
        for (int i = 0; i < 4; ++i) {
            wxWindow* label = FindWindow(fields[i][2]);
            unit[i] = label ? label->GetBestSize().x : 0;
            units += unit[i];
        }
        const int spin = FindLayoutEntry(IDC_TRG_MIN_SPIN).rect.width, gap = ScaleByDpiX(2);
        // The row's template span plus the group's growth in width; GetRight is the last pixel
        // inside, hence the + 1. Unscaled, the row runs from 10 to 196, which is 186.
        const int span = last.GetRight() + 1 + (GetClientSize().x - InitialRect().width) - first.x;
        // With labels of 12, spins of 10 and gaps of 2, that 186 leaves 186 - 48 - 40 - 6 = 92, or
        // 23 for each edit. A width of 16, scaled, is the least an edit gets.
        const int edit = std::max(ScaleByDpiX(16), (span - units - 4 * spin - 3 * gap) / 4);
        int x = first.x;
        for (int i = 0; i < 4; ++i) {
            const int widths[3] = {edit, spin, unit[i]};
            for (int k = 0; k < 3; ++k) {
                const wxRect r = FindLayoutEntry(fields[i][k]).rect;
                if (wxWindow* w = FindWindow(fields[i][k])) w->SetSize(x, r.y, widths[k], r.height);
                x += widths[k];
            }
            x += gap;
        }
    }
    // Sequence, count with its spin, and Options share their row in three equal widths.
    const wxRect seq = FindLayoutEntry(IDC_TRG_SEQUENCE).rect, count = FindLayoutEntry(IDC_TRG_COUNT).rect,
                 spin = FindLayoutEntry(IDC_TRG_COUNT_SPIN).rect, options = FindLayoutEntry(IDC_TRG_OPTIONS).rect;
    if (seq.IsEmpty() || options.IsEmpty()) return;
    // The gap comes from the template: Sequence ends before 66 and the count starts at 70, so it
    // is 4.
    const int gap = count.x - seq.GetRight() - 1;
    // Keeps the template's right margin. Unscaled at width 200 this is 192, and each third becomes
    // (192 - 8 - 8) / 3 = 58.
    const int right = GetClientSize().x - (InitialRect().width - options.GetRight() - 1);
    const int width = std::max(1, (right - seq.x - 2 * gap) / 3);
    FindWindow(IDC_TRG_SEQUENCE)->SetSize(seq.x, seq.y, width, seq.height);
    const int middle = seq.x + width + gap;
    // The count and its spin share the middle third, so the edit gives up the spin's width.
    FindWindow(IDC_TRG_COUNT)->SetSize(middle, count.y, std::max(1, width - spin.width), count.height);
    FindWindow(IDC_TRG_COUNT_SPIN)->SetSize(middle + width - spin.width, spin.y, spin.width, spin.height);
    FindWindow(IDC_TRG_OPTIONS)->SetSize(middle + width + gap, options.y, width, options.height);
}

// Labels take the width of their (translated) text; the list beside each keeps its right edge
// and starts after the widest label of its column.
void CCameraTriggerDlg::FitLabels()
{
    const int gap = ScaleByDpiX(4);
    auto fit = [this, gap](std::initializer_list<int> labels, std::initializer_list<int> controls) {
        int width = 0, left = 0;
        for (int id : labels)
            if (wxWindow* w = FindWindow(id)) {
                // The present width is included, so a label can grow but not shrink below its
                // template size.
                width = std::max({width, w->GetBestSize().x, w->GetSize().x});
                left = w->GetPosition().x;
            }
        for (int id : labels)
            if (wxWindow* w = FindWindow(id)) w->SetSize(width, w->GetSize().y);
        for (int id : controls) {
            LayoutEntry* e = LayoutEntryOf(id);
            // A control that already starts far enough to the right is left alone.
            if (!e || e->rect.IsEmpty() || e->rect.x >= left + width + gap) continue;
            const int right = e->rect.GetRight();
            // The entry itself is changed so that later layouts keep the new start. With labels of
            // 90 at 8 and a gap of 4, a list from 74 to 192 now starts at 102 and is 90 wide.
            e->rect.x = left + width + gap;
            e->rect.width = std::max(ScaleByDpiX(40), right - e->rect.x + 1);
            // The layout only resizes a stretched control, so it is moved here once.
            if (wxWindow* w = FindWindow(id)) w->Move(e->rect.x, e->rect.y);
        }
    };
    // Resolution and Format are fitted together so that their two lists start at the same place.
    fit({IDC_TRG_RESOLUTION_LABEL, IDC_TRG_FORMAT_LABEL}, {IDC_TRG_RESOLUTION, IDC_TRG_FORMAT});
    fit({IDC_TRG_SOURCE_LABEL}, {IDC_TRG_SOURCE});
    fit({IDC_TRG_EXPOTIME_LABEL}, {});
    for (int id : {IDC_TRG_VIDEO, IDC_TRG_TRIGGER}) FitWindowToText(FindWindow(id));
    // The changed entries take effect on the widths only through a new layout.
    Relayout();
}
