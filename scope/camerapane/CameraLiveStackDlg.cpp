/*
 * Runs live stacking from the camera pane. Start builds an engine from the chosen mode and type,
 * publishes it in m_engine, starts its worker and only then asks the capture layer for frames.
 * OnLiveStackFrame pushes each frame into the engine, and OnLiveStackResult hands finished images
 * to the display pair and posts status changes. The callbacks share the engine reference, the
 * display pair and some atomics with the user interface, so Stop takes the engine out of m_engine
 * first and joins the worker last, with no lock held.
 */
#include "camerapane/CameraLiveStackDlg.h"

#include <wx/checkbox.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <system_error>

#include "app/AppHost.h"
#include "camerapane/CameraPane.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/NotifyingEdits.h"
#include "ui/ScreenDpi.h"
#include "ui/SkinGroupBox.h"
#include "ui/SkinRadio.h"
#include "ui/SkinSpin.h"
#include "win/Profile.h"

win::HostRef<LiveStackHost> TheLiveStackHost("LiveStackHost");

namespace {
// Indexed by the status code that reaches OnLiveStackResult: 0 is a good stack, 1 to 3 are the
// failures. The pointers also serve as identities, since a status change is detected by comparing
// pointers and not text.
const char* const StatusKeys[4] = {"ids_livestacknormal", "ids_livestackvalfail", "ids_livestacknostars",
                                   "ids_livestacknomatches"};

// Brings a stored count into the 1 to 99 that the edit and its spin accept: 0 or -5 gives 1, 150
// gives 99, and 10 stays 10.
int ClampNumber(int stored) { return stored <= 0 ? 1 : stored >= 100 ? 99 : stored; }

void SetFlag(bool on) { TheAppHost->SetCameraStateFlag(on, CameraStateLiveStack); }
} // namespace

CCameraLiveStackDlg::CCameraLiveStackDlg(const CameraPanePointers& p) : CCameraBaseDlg(p), m_timer(this, 1)
{
    static const Pair layout[] = {{IDC_LS_MODE_BOX, 32}, {IDC_LS_TYPE_BOX, 64}, {IDC_LS_PLANET, 64},
                                  {IDC_LS_DEEPSKY, 64},  {IDC_LS_ALIGN, 64},    {IDC_LS_STATUS, 1}};
    AddLayoutEntries(layout);
}

// The pane's record may be gone by now, so the session is not asked; its frame closed it
// before. A worker still running is ended.
CCameraLiveStackDlg::~CCameraLiveStackDlg()
{
    // No tick should reach a dialog that is being torn down.
    m_timer.Stop();
    std::shared_ptr<LiveStackEngine> engine;
    {
        // The lock covers only the swap. Joining under it would make a frame callback that calls
        // Engine() wait for the whole shutdown.
        std::lock_guard<std::mutex> lock(m_engineLock);
        engine.swap(m_engine);
    }
    if (engine) Halt(engine);
}

void CCameraLiveStackDlg::BuildControls()
{
    new wxCheckBox(this, IDC_LS_ENABLE, "Enable", TemplatePoint(8, 6), TemplateSize(88, 18));
    new wxCheckBox(this, IDC_LS_ALIGN, "Align Frames", TemplatePoint(104, 6), TemplateSize(92, 18));
    new wxStaticText(this, IDC_LS_NUMBER_LABEL, "Number:", TemplatePoint(8, 32), TemplateSize(50, 18));
    m_number = new CFocusEdit(this, IDC_LS_NUMBER, TemplatePoint(60, 28), TemplateSize(34, 22));
    new CVisualManagerSpinButtonCtrl(this, IDC_LS_NUMBER_SPIN, TemplatePoint(94, 28), TemplateSize(12, 22));
    new CVisualManagerGroupBox(this, IDC_LS_MODE_BOX, "Mode", TemplatePoint(4, 54), TemplateSize(94, 58));
    new CVisualManagerRadioButton(this, IDC_LS_ADDITIVE, "Additive", TemplatePoint(12, 70), TemplateSize(80, 18), true);
    new CVisualManagerRadioButton(this, IDC_LS_AVERAGE, "Average", TemplatePoint(12, 90), TemplateSize(80, 18));
    new CVisualManagerGroupBox(this, IDC_LS_TYPE_BOX, "Type", TemplatePoint(102, 54), TemplateSize(94, 58));
    new CVisualManagerRadioButton(this, IDC_LS_PLANET, "Planet", TemplatePoint(110, 70), TemplateSize(80, 18), true);
    new CVisualManagerRadioButton(this, IDC_LS_DEEPSKY, "DeepSky", TemplatePoint(110, 90), TemplateSize(80, 18));
    const struct {
        const char* label;
        int id;
        int y;
    } rows[] = {{"Input:", IDC_LS_INPUT, 118}, {"Output:", IDC_LS_OUTPUT, 136}, {"Status:", IDC_LS_STATUS, 154}};
    // Only the right-hand text of each row gets a real id, because OnTimer and ShowStatus look it
    // up to write into it.
    for (const auto& r : rows) {
        new wxStaticText(this, wxID_ANY, r.label, TemplatePoint(8, r.y), TemplateSize(50, 18));
        new wxStaticText(this, r.id, "", TemplatePoint(60, r.y), TemplateSize(136, 18));
    }
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEnable(); }, IDC_LS_ENABLE);
    Bind(
        wxEVT_CHECKBOX,
        [this](wxCommandEvent&) {
            // Alignment can change during a run, so the new value goes to the profile for next
            // time and straight into the engine if there is one.
            const bool on = IsDlgButtonChecked(this, IDC_LS_ALIGN) == BST_CHECKED;
            if (Pane()) Pane()->Profile().WriteProfileInt(L"LiveStack", L"Align", on ? 1 : 0);
            if (auto engine = Engine()) engine->align = on;
        },
        IDC_LS_ALIGN);
    // A running engine keeps its mode and type; the radios only write the profile.
    for (const auto& [id, key, value] :
         {std::tuple{IDC_LS_ADDITIVE, L"Mode", 0}, std::tuple{IDC_LS_AVERAGE, L"Mode", 1},
          std::tuple{IDC_LS_PLANET, L"Type", 0}, std::tuple{IDC_LS_DEEPSKY, L"Type", 1}})
        Bind(
            wxEVT_RADIOBUTTON,
            [this, key = key, value = value](wxCommandEvent&) {
                // The key and value are copied per radio by init-captures, as structured bindings
                // cannot be captured directly before C++20. Choosing "Average", for example,
                // writes Mode = 1.
                if (Pane()) Pane()->Profile().WriteProfileInt(L"LiveStack", key, value);
            },
            id);
    FindWindow(IDC_LS_NUMBER_SPIN)->Bind(wxEVT_SPIN, [this](wxSpinEvent& e) {
        // ChangeValue sends no text event. The engine's count is not touched here; it is read from
        // the edit by OnEditDone, which Start calls, and the spin is disabled while an engine
        // exists.
        m_number->ChangeValue(wxString::Format("%d", e.GetPosition()));
    });
    ui::BindMessage<FocusEditDone>(this, [this](const FocusEditDone&) { return OnEditDone(); });
    ui::BindMessage<LiveStackStatusChanged>(this, [this](const LiveStackStatusChanged&) { ShowStatus(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
}

void CCameraLiveStackDlg::InitGroup(const char*)
{
    CCameraBaseDlg::InitGroup("IDD_CAMERALIVESTACK");
    // Two characters are enough for the largest count, 99.
    m_number->SetMaxLength(2);
    auto* spin = static_cast<CVisualManagerSpinButtonCtrl*>(FindWindow(IDC_LS_NUMBER_SPIN));
    // "Number:" keeps its whole text; the count and its spin move right when it needs room.
    const int labelEnd = WidenToText(FindWindow(IDC_LS_NUMBER_LABEL), GetClientSize().x / 2);
    // With the label ending at 70, a scaled gap of 2 and the edit at 60, the shift is 12, and both
    // edit and spin move by it so that they stay side by side. A zero or negative shift means the
    // label already fits.
    const int shift = labelEnd + ScaleByDpiX(2) - m_number->GetPosition().x;
    if (shift > 0)
        for (wxWindow* w : {static_cast<wxWindow*>(m_number), static_cast<wxWindow*>(spin)})
            w->Move(w->GetPosition().x + shift, w->GetPosition().y);
    spin->SetRange(1, 99);
    win::Profile* profile = Pane() ? &Pane()->Profile() : nullptr;
    // Without a pane there is no profile, and every setting takes its fallback.
    auto read = [&](const wchar_t* key, int fallback) {
        return profile ? static_cast<int>(profile->GetProfileInt(L"LiveStack", key, fallback)) : fallback;
    };
    const int number = ClampNumber(read(L"Number", 10));
    m_number->ChangeValue(wxString::Format("%d", number));
    spin->SetValue(number);
    CheckDlgButton(this, read(L"Mode", 0) ? IDC_LS_AVERAGE : IDC_LS_ADDITIVE, BST_CHECKED);
    CheckDlgButton(this, read(L"Type", 0) ? IDC_LS_DEEPSKY : IDC_LS_PLANET, BST_CHECKED);
    CheckDlgButton(this, IDC_LS_ALIGN, read(L"Align", 1) ? BST_CHECKED : BST_UNCHECKED);
    UpdateStackControls();
    // The timer runs for the life of the dialog, once a second; OnTimer returns at once when no
    // engine exists.
    m_timer.Start(1000);
}

// Returns a counted copy taken under the lock, so the caller's engine outlives a Stop that empties
// m_engine meanwhile. A null result means idle, which is how the rest of the class tests whether
// stacking is on.
std::shared_ptr<LiveStackEngine> CCameraLiveStackDlg::Engine() const
{
    std::lock_guard<std::mutex> lock(m_engineLock);
    return m_engine;
}

void CCameraLiveStackDlg::UpdateStackControls()
{
    // Mode, type and count are fixed when the engine is made, so they are open only while idle.
    // Align stays open because its handler updates the running engine.
    const bool idle = !Engine();
    const bool attached = CameraAttached();
    for (int id : {IDC_LS_ADDITIVE, IDC_LS_AVERAGE, IDC_LS_PLANET, IDC_LS_DEEPSKY, IDC_LS_NUMBER, IDC_LS_NUMBER_SPIN})
        EnableDlgItem(this, id, idle && attached);
    EnableDlgItem(this, IDC_LS_ALIGN, attached);
    if (idle) {
        for (int id : {IDC_LS_INPUT, IDC_LS_STATUS, IDC_LS_OUTPUT}) SetDlgItemText(this, id, wxString());
        // Forgetting the last status lets the next run post its first one even if it is the same
        // as the final status of this run.
        m_lastStatus = nullptr;
    }
}

void CCameraLiveStackDlg::RefreshFromDevice()
{
    if (!CameraAttached()) {
        // The session is going away: the capture layer has stopped feeding already.
        Stop(false);
        CheckDlgButton(this, IDC_LS_ENABLE, BST_UNCHECKED);
    }
    EnableDlgItem(this, IDC_LS_ENABLE, CameraAttached());
    UpdateStackControls();
}

void CCameraLiveStackDlg::Halt(const std::shared_ptr<LiveStackEngine>& engine)
{
    // The running flag must drop before the join, which waits for the worker function to return.
    // Call this from any thread but the worker, since a thread cannot join itself.
    engine->running = false;
    engine->referenceSet = false;
    engine->busy = false;
    // An engine whose worker never started has nothing to join.
    if (engine->worker.joinable()) engine->worker.join();
}

void CCameraLiveStackDlg::Stop(bool tellStrovid)
{
    // Emptying m_engine first makes later frame callbacks find no engine and return, so nothing
    // new is pushed while the rest is taken down.
    std::shared_ptr<LiveStackEngine> engine;
    {
        std::lock_guard<std::mutex> lock(m_engineLock);
        engine.swap(m_engine);
    }
    if (tellStrovid && engine && *m_session) strovid_livestack(*m_session, nullptr, nullptr, nullptr);
    {
        // The display lock is released before Halt. A result callback takes the same lock, so
        // joining a worker that was waiting for it would never end.
        std::lock_guard<std::mutex> lock(m_displayLock);
        m_display = StrovidDisplayPair{nullptr, nullptr};
    }
    m_input = 0;
    m_output = 0;
    // Without an engine the state flag is left alone; a failed Start clears it itself.
    if (!engine) return;
    Halt(engine);
    SetFlag(false);
}

void CCameraLiveStackDlg::OnEnable()
{
    m_input = 0;
    m_output = 0;
    // The engine decides between start and stop, not the check mark, which the click has already
    // toggled. The mark is then set from the outcome.
    if (Engine()) {
        Stop(true);
        CheckDlgButton(this, IDC_LS_ENABLE, BST_UNCHECKED);
        UpdateStackControls();
        return;
    }
    Start();
    UpdateStackControls();
}

void CCameraLiveStackDlg::Start()
{
    if (!CameraAttached()) {
        CheckDlgButton(this, IDC_LS_ENABLE, BST_UNCHECKED);
        return;
    }
    SetFlag(true);
    // The engine counts from 1 and the profile from 0: "Average" is stored as 1 but passed as 2.
    const int mode = IsDlgButtonChecked(this, IDC_LS_ADDITIVE) == BST_CHECKED ? 1 : 2;
    const int type = IsDlgButtonChecked(this, IDC_LS_PLANET) == BST_CHECKED ? 1 : 2;
    std::shared_ptr<LiveStackEngine> engine = TheLiveStackHost->MakeEngine(mode, type, &OnLiveStackResult, this);
    if (engine) {
        engine->align = IsDlgButtonChecked(this, IDC_LS_ALIGN) == BST_CHECKED;
        {
            std::lock_guard<std::mutex> lock(m_engineLock);
            // Published before OnEditDone, which fetches the engine through Engine() and would
            // otherwise skip setting frameCount.
            m_engine = engine;
        }
        OnEditDone();
        // Set before the worker starts, so that its function never sees a stale false.
        engine->running = true;
        // A raw pointer is enough, because Stop and the destructor hold the engine until its
        // worker is joined.
        LiveStackEngine* raw = engine.get();
        if (TheLiveStackHost->StartWorker(engine->worker, [raw] { raw->Work(); })) {
            // Frames are requested last, when engine and worker are both ready to take them.
            strovid_livestack(*m_session, &OnLiveStackFrame, this, &m_display);
            CheckDlgButton(this, IDC_LS_ENABLE, BST_CHECKED);
            return;
        }
        engine->running = false;
        std::lock_guard<std::mutex> lock(m_engineLock);
        m_engine.reset();
    }
    // No engine or no worker: nothing would be stacked, so stacking does not start at all.
    SetFlag(false);
    CheckDlgButton(this, IDC_LS_ENABLE, BST_UNCHECKED);
    ui::MessageBoxKey(this, "ids_livestackstartfail", MB_OK | MB_ICONWARNING);
}

LRESULT CCameraLiveStackDlg::OnEditDone()
{
    std::shared_ptr<LiveStackEngine> engine = Engine();
    // While idle the number is not checked; Start calls this again once an engine exists.
    if (!engine) return 0;
    BOOL ok = FALSE;
    const UINT n = GetDlgItemInt(this, IDC_LS_NUMBER, &ok, FALSE);
    // An empty edit or 0 fails here: frameCount keeps its earlier value, focus returns to the edit
    // and the allowed range is shown.
    if (ok && n >= 1 && n <= 99) {
        engine->frameCount = static_cast<int>(n);
        return 0;
    }
    m_number->SetFocus();
    ui::MessageBox(this, wxString::Format(wxString(lingrel_string("ids_intminmax")), 1, 99), wxString(),
                   MB_OK | MB_ICONWARNING);
    return 0;
}

void CCameraLiveStackDlg::OnTimer()
{
    if (!Engine()) return;
    // The atomics are loaded explicitly because an atomic object cannot itself be passed as a
    // format argument.
    SetDlgItemText(this, IDC_LS_INPUT, wxString::Format("%d", m_input.load()));
    SetDlgItemText(this, IDC_LS_OUTPUT, wxString::Format("%d", m_output.load()));
}

void CCameraLiveStackDlg::ShowStatus()
{
    // A status message that arrives after a stop finds a null key and leaves the cleared text
    // empty.
    if (const char* key = m_lastStatus.load()) SetDlgItemText(this, IDC_LS_STATUS, wxString(lingrel_string(key)));
}

void CCameraLiveStackDlg::OnLiveStackFrame(void* context, const void* pixels, int width, int height, int bits,
                                           int stride)
{
    auto* self = static_cast<CCameraLiveStackDlg*>(context);
    if (!self) return;
    // Our own reference for the length of the push: a stop meanwhile never frees the engine
    // under it.
    if (std::shared_ptr<LiveStackEngine> engine = self->Engine()) {
        // Only frames that reach an engine are counted.
        ++self->m_input;
        engine->PushFrame(pixels, width, height, bits, stride);
    }
}

int CCameraLiveStackDlg::OnLiveStackResult(void* context, int width, int height, int type, int status,
                                           const void* pixels)
{
    auto* self = static_cast<CCameraLiveStackDlg*>(context);
    if (!self) return 0;
    const char* key = nullptr;
    // Good status without pixels sets no key, so neither the count nor the shown status changes.
    if (status == 0 && pixels) {
        ++self->m_output;
        // The lock is held through the display call, so a Stop that clears the pair waits for an
        // image being shown.
        std::lock_guard<std::mutex> lock(self->m_displayLock);
        if (self->m_display.function && self->m_display.context)
            self->m_display.function(self->m_display.context, width, height, type, pixels);
        key = StatusKeys[0];
    } else if (status >= 1 && status <= 3) {
        key = StatusKeys[status];
    }
    // exchange stores the new key and returns the old one in a single step, so a run of equal
    // results posts one message. The text is written by ShowStatus and not in this callback.
    if (key && self->m_lastStatus.exchange(key) != key) ui::Post(self, LiveStackStatusChanged{});
    return 0;
}
