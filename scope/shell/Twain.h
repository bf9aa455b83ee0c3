// One image-acquisition session for the whole application, over our source manager
// (platform/twain): load and open the manager, choose the default source, open and enable
// it with its own dialog, filter the messages it posts, fetch each image by native transfer
// and hand it on. States are the protocol's 1..7: 1 nothing loaded, 2 manager loaded,
// 3 manager open, 4 source open, 5 source enabled, 6 transfer ready, 7 transferring.
#pragma once

#include <cstddef>

#include "res/CommandIds.h"
#include "twain/TwainTypes.h"
#include "win/HostRef.h"

class wxWindow;

// What the acquisition stands on below it: the source manager's entry point, loaded once (null
// when the system has none), and the allocation of a capability's container. The program uses
// the system's; tests answer with a fake source manager and with allocations that fail.
class TwainBackEnd {
public:
    virtual ~TwainBackEnd() = default;
    virtual DSMENTRYPROC LoadEntry() = 0;
    virtual TW_HANDLE AllocContainer(UINT flags, std::size_t bytes) = 0;
};
extern win::HostRef<TwainBackEnd> TheTwainBackEnd;

class CTwain {
public:
    CTwain();
    virtual ~CTwain();
    CTwain(const CTwain&) = delete;
    CTwain& operator=(const CTwain&) = delete;

    // True when the source manager's entry is bound; else the answer of one try to load it,
    // kept for the process.
    bool IsAvailable();
    bool LoadSourceManager();
    bool OpenSourceManager(wxWindow* window);
    void OpenSource();
    bool SetCapability(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT32 value);
    void EnableSource(wxWindow* window);
    bool DisableSource();
    bool CloseSource();
    bool CloseSourceManager(wxWindow* window);
    void UnloadSourceManager();
    bool EndTransfer();
    // Steps down until the state is `target` at most; false when a step fails.
    bool DropToState(int target, wxWindow* window);
    // The message filter: true when the message belonged to the source.
    bool ProcessMessage(MSG* msg);
    bool Acquire();

    // Start-up in microscope mode: the owner window, then the manager opened.
    void StartTwain(wxWindow* owner);
    // Select Device (cmd::TwainSelect) and Acquire (cmd::TwainAcquire).
    void OnSelectDevice();
    void OnAcquire();

    int TwainState() const { return m_state; }
    TW_UINT16 LastReturnCode() const { return m_returnCode; }
    const TW_IDENTITY& ApplicationIdentity() const { return m_appId; }
    static const TW_IDENTITY& SourceIdentity();

    // Forgets the availability answer (tests that load and miss in one process).
    static void ResetAvailability();

protected:
    // Capability negotiation before enabling; false refuses the acquisition.
    virtual bool NegotiateCapabilities() { return true; }
    // MSG_XFERREADY: the native transfer loop.
    virtual void OnTransferReady();
    // One native transfer into `image`; the return code.
    virtual TW_UINT16 NativeTransfer(TW_HANDLE* image);
    // MSG_CLOSEDSREQ: disable and close the source.
    virtual void OnCloseDsRequest();
    // An image, a packed bitmap in a movable block the handler now owns.
    virtual void OnImageReceived(TW_HANDLE image);
    virtual void OnStateChanged(int /*state*/) {}
    // The error report: 0 manager, 1 source, 2 enabling, 3 capability outside state 4.
    virtual void ReportTwainError(int /*code*/) {}
    // The window the session works for; the application's top window when unset.
    wxWindow* TwainOwner() const;
    void SetTwainOwner(wxWindow* owner) { m_owner = owner; }

private:
    TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data);
    void SetState(int state);
    bool ErrorRoad(int code);
    // Hands posted messages to their windows while a source is enabled.
    void PumpMessages();

    int m_state = 1;
    int m_savedState = 1;
    TW_IDENTITY m_appId{};
    TW_UINT16 m_returnCode = TWRC_SUCCESS;
    TW_USERINTERFACE m_ui{};
    int m_showUI = 1;
    TW_PENDINGXFERS m_pending{};
    wxWindow* m_owner = nullptr;
    int m_transferMechanism = TWSX_NATIVE;
};
