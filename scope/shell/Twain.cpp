/*
 * Drives a TWAIN source through the protocol's numbered states, from loading the source manager to
 * receiving images. The steps test m_state, send their request through Call and move the state
 * according to the reply, so a step called out of order mostly does nothing. Acquire climbs to
 * state 5; after that the source's messages enter through ProcessMessage, which starts the
 * transfer loop, and DropToState leads back down. The entry point, the module and the source
 * identity are shared by all CTwain objects.
 */
#include "shell/Twain.h"

#include <wx/app.h>
#include <wx/window.h>

#include <cstring>

#include "twain/SourceManager.h"
#include "ui/MessageBox.h"

namespace {

// Process-wide, as the source manager is.
void* Module = nullptr;
DSMENTRYPROC Entry = nullptr;
TW_IDENTITY Source{};
// A failed load is remembered as -1, so IsAvailable does not try again until ResetAvailability
// puts this back to 0.
int Availability = 0; // 0 unknown, 1 available, -1 not

const TW_IDENTITY ApplicationIdentityRecord =
    twain::MakeIdentity(0, "Brennomar", "CTwain application", "TWAIN Application");

} // namespace

namespace {
class SystemTwainBackEnd final : public TwainBackEnd {
public:
    DSMENTRYPROC LoadEntry() override
    {
        if (!(Module = twain::LoadSourceManagerModule())) return nullptr;
        return &DSM_Entry;
    }
    TW_HANDLE AllocContainer(UINT flags, std::size_t bytes) override { return twain::GlobalAlloc(flags, bytes); }
} systemBackEnd;
} // namespace

constinit win::HostRef<TwainBackEnd> TheTwainBackEnd("TwainBackEnd", &systemBackEnd);

CTwain::CTwain() : m_appId(ApplicationIdentityRecord) {}

CTwain::~CTwain()
{
    // Closing comes first because UnloadSourceManager acts only in state 2.
    CloseSourceManager(nullptr);
    UnloadSourceManager();
}

const TW_IDENTITY& CTwain::SourceIdentity() { return Source; }

void CTwain::ResetAvailability() { Availability = 0; }

wxWindow* CTwain::TwainOwner() const { return m_owner ? m_owner : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr); }

void CTwain::SetState(int state)
{
    // OnStateChanged runs only on a real change, and m_state already holds the new value by then.
    if (state == m_state) return;
    m_state = state;
    OnStateChanged(state);
}

TW_UINT16 CTwain::Call(pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data)
{
    if (!Entry) return m_returnCode = TWRC_FAILURE;
    m_returnCode = Entry(&m_appId, dest, group, type, message, data);
    if (m_returnCode != TWRC_SUCCESS) {
        // The condition code is read (and so cleared) but not used further.
        TW_STATUS status{};
        // From state 4 a source is open and is asked for its status; below that the null
        // destination asks the manager itself. This reply is not stored, so m_returnCode keeps the
        // result of the failed request.
        Entry(&m_appId, m_state > 3 ? &Source : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    }
    return m_returnCode;
}

bool CTwain::IsAvailable()
{
    if (Entry) return true;
    if (Availability == 0) Availability = LoadSourceManager() ? 1 : -1;
    return Availability > 0;
}

bool CTwain::LoadSourceManager()
{
    if (m_state <= 1) {
        // An entry point that is already loaded is reused, yet the object still has to move itself
        // to state 2.
        if (!Entry) Entry = TheTwainBackEnd->LoadEntry();
        if (Entry) {
            Availability = 1;
            SetState(2);
        }
    }
    return m_state > 1;
}

bool CTwain::OpenSourceManager(wxWindow* window)
{
    LoadSourceManager();
    if (m_state == 2) {
        HWND parent = window;
        if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) == TWRC_SUCCESS) SetState(3);
    }
    return m_state > 2;
}

void CTwain::OpenSource()
{
    // An empty identity asks for the default source, which the manager fills in.
    Source.Id = 0;
    Source.ProductName[0] = 0;
    if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &Source) == TWRC_SUCCESS) SetState(4);
}

bool CTwain::SetCapability(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT32 value)
{
    // Capabilities are set between opening and enabling the source, which is state 4 exactly.
    if (m_state != 4) {
        ReportTwainError(3);
        return false;
    }
    TW_HANDLE container = nullptr;
    // Allocation is repeated for as long as the user chooses Retry; any other answer gives up
    // before the source is asked.
    while (!(container =
                 TheTwainBackEnd->AllocContainer(twain::GMEM_MOVEABLE | twain::GMEM_ZEROINIT, sizeof(TW_ONEVALUE))))
        if (ui::MessageBoxKey(TwainOwner(), "ids_twainprepare", MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return false;
    const TW_ONEVALUE one{itemType, value};
    std::memcpy(twain::GlobalLock(container), &one, sizeof(one));
    twain::GlobalUnlock(container);
    TW_CAPABILITY record{capability, TWON_ONEVALUE, container};
    const bool done = Call(&Source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &record) == TWRC_SUCCESS;
    // The container remains the application's after MSG_SET, so it is freed whether or not the
    // source accepted the value.
    twain::GlobalFree(container);
    return done;
}

void CTwain::EnableSource(wxWindow* window)
{
    m_ui.ShowUI = static_cast<TW_BOOL>(m_showUI);
    m_ui.ModalUI = 0;
    m_ui.hParent = window;
    const TW_UINT16 rc = Call(&Source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &m_ui);
    // TWRC_CHECKSTATUS also means enabled: the source could not hide its interface as ShowUI
    // asked, but it is running.
    if (rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS) SetState(5);
}

bool CTwain::DisableSource()
{
    if (auto* parent = static_cast<wxWindow*>(m_ui.hParent)) parent->Raise();
    if (m_state == 5 && Call(&Source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &m_ui) == TWRC_SUCCESS) SetState(4);
    return m_state < 5;
}

bool CTwain::CloseSource()
{
    // The two tests chain, so one call can go from 5 through 4 to 3. If disabling fails the state
    // stays 5 and no close is sent; in states 6 and 7 nothing happens and the result is false.
    if (m_state == 5) DisableSource();
    if (m_state == 4 && Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &Source) == TWRC_SUCCESS) SetState(3);
    return m_state < 4;
}

bool CTwain::CloseSourceManager(wxWindow* window)
{
    CloseSource();
    if (m_state > 2) {
        HWND parent = window;
        if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) == TWRC_SUCCESS) SetState(2);
    }
    return m_state < 3;
}

void CTwain::UnloadSourceManager()
{
    if (m_state != 2) return;
    if (Module) twain::UnloadSourceManagerModule(Module);
    Module = nullptr;
    Entry = nullptr;
    SetState(1);
}

bool CTwain::EndTransfer()
{
    if (m_state == 7) {
        // The source writes the number of images still waiting into m_pending. A Count of 2 leads
        // to state 6 for the next image, a Count of 0 to state 5; a failed request also falls back
        // to 5.
        if (Call(&Source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &m_pending) == TWRC_SUCCESS)
            SetState(m_pending.Count != 0 ? 6 : 5);
        else if (m_state > 5)
            SetState(5);
    }
    return m_state < 7;
}

bool CTwain::DropToState(int target, wxWindow* window)
{
    // Each pass takes one step and reads the state again, since a step may skip states: from 7 to
    // target 3 with nothing pending, the path is 7, 5, 4, 3. A step that changes nothing ends the
    // loop with false, so a source that refuses cannot hang it.
    while (m_state > target) {
        const int before = m_state;
        switch (m_state) {
        case 2:
            UnloadSourceManager();
            break;
        case 3:
            CloseSourceManager(window);
            break;
        case 4:
            CloseSource();
            break;
        case 5:
            DisableSource();
            break;
        case 6:
            EndTransfer();
            if (m_state == 6 && Call(&Source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &m_pending) == TWRC_SUCCESS)
                SetState(5);
            break;
        default:
            EndTransfer();
            break;
        }
        if (m_state == before) return false;
    }
    return true;
}

bool CTwain::ProcessMessage(MSG* msg)
{
    if (m_state < 5) return false;
    TW_EVENT event{msg, MSG_NULL};
    const TW_UINT16 rc = Call(&Source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // The state is set before the handlers run because they depend on it: OnTransferReady loops
    // only in state 6, and CloseSource starts its way down from 5.
    if (event.TWMessage == MSG_XFERREADY) SetState(6);
    if (event.TWMessage == MSG_CLOSEDSREQ) SetState(5);
    if (event.TWMessage == MSG_XFERREADY) OnTransferReady();
    if (event.TWMessage == MSG_CLOSEDSREQ) OnCloseDsRequest();
    return rc == TWRC_DSEVENT;
}

TW_UINT16 CTwain::NativeTransfer(TW_HANDLE* image)
{
    return Call(&Source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, image);
}

void CTwain::OnTransferReady()
{
    // One pass handles one image. With two images the state goes 6, 7, 6, 7, 5, and the loop ends.
    while (m_state == 6) {
        TW_HANDLE image = nullptr;
        const TW_UINT16 rc = NativeTransfer(&image);
        // A cancelled transfer enters state 7 as well, because it too must be finished by
        // EndTransfer.
        if (rc == TWRC_XFERDONE || rc == TWRC_CANCEL || rc == TWRC_SUCCESS) SetState(7);
        // Only TWRC_XFERDONE delivers an image. Any other handle is freed here and cleared, so it
        // never reaches OnImageReceived.
        if (rc != TWRC_XFERDONE && image) {
            twain::GlobalFree(image);
            image = nullptr;
        }
        if (m_state == 6) {
            // A failed transfer: drop what is pending and go back to the enabled source rather
            // than asking the source for the same image again.
            if (Call(&Source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &m_pending) == TWRC_SUCCESS) SetState(5);
            break;
        }
        EndTransfer();
        // Handlers run here may call ProcessMessage and change m_state, so the tests below read it
        // afresh.
        PumpMessages();
        if (image) OnImageReceived(image);
        if (m_state > 6) {
            DropToState(5, nullptr);
            break;
        }
    }
}

void CTwain::PumpMessages()
{
    // Posted messages reach their windows' handlers; the frame's handler for the source's
    // messages calls ProcessMessage.
    if (m_state > 4 && wxTheApp) wxTheApp->ProcessPendingEvents();
}

void CTwain::OnCloseDsRequest() { CloseSource(); }

// OnTransferReady does not touch the handle after passing it on, so freeing it is the receiver's
// job.
void CTwain::OnImageReceived(TW_HANDLE image) { twain::GlobalFree(image); }

bool CTwain::ErrorRoad(int code)
{
    ReportTwainError(code);
    // Goes back to the state Acquire started from, so a manager that was already open beforehand
    // stays open.
    DropToState(m_savedState, nullptr);
    return false;
}

bool CTwain::Acquire()
{
    m_savedState = m_state;
    wxWindow* window = TwainOwner();
    if (m_state < 3 && !OpenSourceManager(window)) return ErrorRoad(0);
    if (m_state == 3) {
        OpenSource();
        if (m_state != 4 || !NegotiateCapabilities()) return ErrorRoad(1);
    }
    // A source that is already enabled or transferring counts as success and is not enabled a
    // second time.
    if (m_state > 4) return true;
    if (m_state == 4) {
        SetCapability(ICAP_XFERMECH, TWTY_UINT16, static_cast<TW_UINT32>(m_transferMechanism));
        EnableSource(window);
        if (m_state == 5) return true;
    }
    return ErrorRoad(2);
}

void CTwain::StartTwain(wxWindow* owner)
{
    if (!IsAvailable()) return;
    m_owner = owner;
    if (!OpenSourceManager(nullptr)) ReportTwainError(0);
    // OnTransferReady fetches images through NativeTransfer alone, so the mechanism that Acquire
    // sends to the source has to be the native one.
    m_transferMechanism = TWSX_NATIVE;
}

void CTwain::OnSelectDevice()
{
    const int remembered = m_state;
    wxWindow* window = TwainOwner();
    if (OpenSourceManager(window)) {
        // The choice is made in a scratch identity, which leaves the shared Source, possibly open
        // at this moment, untouched.
        TW_IDENTITY scratch{};
        Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &scratch);
        Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &scratch);
    } else {
        ReportTwainError(0);
    }
    // Undoes only what this call opened: starting from state 2, the manager is opened to 3 for the
    // dialog and closed to 2 again.
    DropToState(remembered, window);
}

void CTwain::OnAcquire()
{
    m_showUI = 1;
    Acquire();
}
