/*
 * Carries the parts of a live composition that do not depend on how frames are combined. The
 * camera session calls back into the view from StartFeed until DetachSource, and the atomic flags
 * tell a callback whether to take its frame. Start/Pause flips one flag and a close question
 * clears another for its duration, so neither has to stop the stream. A failure or the loss of the
 * camera window ends in StopLive with the result kept.
 */
#include "compose/LiveComposeView.h"

#include <wx/aui/tabmdi.h>

#include <chrono>
#include <cwchar>
#include <thread>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"

wxBEGIN_EVENT_TABLE(CLiveComposeView, CScopeView) EVT_MENU(cmd::StartPause, CLiveComposeView::OnStartPause)
    EVT_UPDATE_UI(cmd::StartPause, CLiveComposeView::OnUpdateStartPause) wxEND_EVENT_TABLE()

        CLiveComposeView::CLiveComposeView(CScopeFrame* frame, int mode, CScopeFrame* source)
    : CScopeView(frame, mode), m_source(source)
{
    if (m_source) m_source->Bind(wxEVT_DESTROY, &CLiveComposeView::OnSourceDestroyed, this);
}

void CLiveComposeView::BindLiveHandlers()
{
    // Bound after the base view's redraw, so it runs first: the next ask posts again.
    Bind(ui::MessageTag<ViewRedraw>(), [this](ui::TypedMessageEvent<ViewRedraw>& e) {
        m_repaintAsked = false;
        e.Skip();
    });
    // The Pause key is Start/Pause's accelerator.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() != WXK_PAUSE || !m_running) {
            e.Skip();
            return;
        }
        wxCommandEvent command(wxEVT_MENU, cmd::StartPause);
        // Runs the command in this window's own handlers, without passing it up to the parents.
        ProcessWindowEventLocally(command);
    });
}

CLiveComposeView::~CLiveComposeView()
{
    // A source that is still set outlives this view, and its destroy event would otherwise call a
    // handler on a dead object.
    if (m_source) m_source->Unbind(wxEVT_DESTROY, &CLiveComposeView::OnSourceDestroyed, this);
}

int CLiveComposeView::ProfileInt(const wchar_t* section, const wchar_t* key, int fallback)
{
    return static_cast<int>(TheAppHost->Profile().GetProfileInt(section, key, fallback));
}

void CLiveComposeView::WriteProfileInt(const wchar_t* section, const wchar_t* key, int value)
{
    TheAppHost->Profile().WriteProfileInt(section, key, value);
}

void CLiveComposeView::StartFeed(void (*callback)(void* context, const void* pixels, int width, int height))
{
    if (m_source) strovid_stitchedf(m_source->SessionHandle(), callback, this);
}

void CLiveComposeView::DetachSource()
{
    if (!m_source) return;
    // Returns only when no capture callback runs.
    strovid_stitchedf(m_source->SessionHandle(), nullptr, nullptr);
    m_source->Unbind(wxEVT_DESTROY, &CLiveComposeView::OnSourceDestroyed, this);
    m_source = nullptr;
}

// Polls the counter that CaptureEntry raises and lowers. The caller must hold nothing that a
// callback waits for, or the count stays above zero and this does not return.
void CLiveComposeView::WaitForCallbacks()
{
    while (m_pending > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void CLiveComposeView::StopOnFailure(bool outOfMemory)
{
    // A failure reported after the stop is dropped, so it brings up no message.
    if (!m_running) return;
    // The stop comes first because the message box runs its own event loop, in which further
    // messages arrive.
    StopLive(true);
    if (outOfMemory)
        ShowOutOfMemoryMessage(this);
    else
        ui::MessageBoxKey(this, "ids_errgeneric", MB_ICONWARNING);
}

void CLiveComposeView::RequestRepaint()
{
    // The exchange lets just the first of several asks post. When the post fails the flag is
    // cleared again, since no redraw would come to clear it and later asks would be swallowed.
    if (!m_repaintAsked.exchange(true) && !ui::Post(this, ViewRedraw{})) m_repaintAsked = false;
}

void CLiveComposeView::SetNumberedTitle(const char* key, unsigned& counter, const char* stopKey)
{
    wchar_t title[128];
    std::swprintf(title, 128, L"%ls%u", lingrel_string(key), ++counter);
    Document().SetPathText(title);
    m_stopKey = stopKey;
    UpdateTitle();
}

std::wstring CLiveComposeView::TitleNote() const
{
    return m_running && m_stopKey ? L" - " + std::wstring(lingrel_string(m_stopKey)) : std::wstring();
}

void CLiveComposeView::TakeCalibrationResolution(const wchar_t* section)
{
    if (ProfileInt(section, L"Res", 1) == 0 || !m_source) return;
    const auto [p, q] = m_source->GetVideoSize();
    SetResolution(GetCalibrationScale(p, q));
}

void CLiveComposeView::AnnounceStillFrameIfActive()
{
    if (wxAuiMDIParentFrame* main = TheAppHost->MainWindow())
        if (Frame() && main->GetActiveChild() == Frame()) ui::Send(main, FrameActive{StatusModeImage, 1});
}

void CLiveComposeView::SetCameraState(bool on, std::uint32_t bit) { TheAppHost->SetCameraStateFlag(on, bit); }

void CLiveComposeView::OnSourceDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    // Destroy events of child windows travel up to the frame as well; those must not stop the
    // composition.
    if (event.GetEventObject() != m_source) return;
    // The camera window goes: its session has ended, the composition stops with what it has.
    m_source->Unbind(wxEVT_DESTROY, &CLiveComposeView::OnSourceDestroyed, this);
    // Cleared before StopLive, so that DetachSource finds no source and leaves the ended session
    // alone.
    m_source = nullptr;
    StopLive(true);
}

void CLiveComposeView::OnStartPause(wxCommandEvent&)
{
    if (m_running) m_capturing = !m_capturing;
}

void CLiveComposeView::OnUpdateStartPause(wxUpdateUIEvent& event)
{
    event.Enable(m_running);
    // The mark means "not taking frames": it shows while paused and also once the composition has
    // stopped.
    event.Check(!(m_running && m_capturing));
}

// ---- the frame ---------------------------------------------------------------------------------

int CLiveComposeFrame::ActiveStatusMode() const
{
    return LiveView()->Running() ? m_runningStatusMode : StatusModeImage;
}

void CLiveComposeFrame::OnLiveClose(wxCloseEvent& event)
{
    CLiveComposeView* view = LiveView();
    // A close that was already agreed to, or that cannot be refused, goes through without a
    // question.
    if (m_closing || !event.CanVeto()) {
        event.Skip();
        return;
    }
    // No frames while the user is asked.
    view->SetAccepting(false);
    if (!CloseAsked()) {
        event.Veto();
        view->SetAccepting(true);
        return;
    }
    m_closing = true; // the base handler does not ask again
    event.Skip();
}

bool CLiveComposeFrame::CreateLive(CLiveComposeFrame* frame, wxAuiMDIParentFrame* parent)
{
    if (!frame->Create(parent)) {
        // A frame that already has its native window must go through Destroy, which deletes the
        // object later; one without a window is deleted directly.
        if (frame->GetHandle())
            frame->Destroy();
        else
            delete frame;
        return false;
    }
    // Bound after Create because the handler bound last runs first, so the question comes before
    // the close handling set up during creation.
    frame->Bind(wxEVT_CLOSE_WINDOW, &CLiveComposeFrame::OnLiveClose, frame);
    frame->LiveView()->BindLiveHandlers();
    return true;
}
