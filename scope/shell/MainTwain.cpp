/*
 * Brings TWAIN image import into the main frame. Starting the session adds two File menu commands,
 * binds their handlers and hands the source's window messages to the base class. A received image
 * arrives as a global memory handle, is copied, checked and opened in its own window. TwainFrame
 * remembers the session that was started, so the closing call needs no frame and does nothing when
 * there is none.
 */
#include "shell/MainTwain.h"

#include <wx/menu.h>

#include <cstdlib>
#include <cstring>

#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "twain/SourceManager.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "win/PackedDib.h"

namespace {

// The session start-up opened; closed with it.
CMainTwain* TwainFrame = nullptr;

} // namespace

void CMainTwain::StartTwainSession()
{
    TwainFrame = this;
    // Select Device and Acquire follow Print Preview in the File menu.
    if (wxMenu* file = m_frame.GetMenuBar() ? m_frame.GetMenuBar()->GetMenu(0) : nullptr) {
        // Without Print Preview the position stays at the menu's end. With it at position 5, at
        // becomes 6, and the separator ends up at 6, Select Device at 7 and Acquire at 8.
        size_t at = file->GetMenuItemCount();
        for (size_t i = 0; i < file->GetMenuItemCount(); ++i)
            if (file->FindItemByPosition(i)->GetId() == ShellCommandId(cmd::FilePrintPreview)) at = i + 1;
        file->Insert(at, cmd::TwainSelect, "Se&lect Device...");
        file->Insert(at + 1, cmd::TwainAcquire, "Ac&quire...");
        file->InsertSeparator(at);
    }
    m_frame.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSelectDevice(); }, cmd::TwainSelect);
    m_frame.Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(IsAvailable()); }, cmd::TwainSelect);
    m_frame.Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAcquire(); }, cmd::TwainAcquire);
    m_frame.Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!m_frame.ActiveCameraFrame() && TwainState() == 3); },
        cmd::TwainAcquire);
    // wx has no filter over every message: the source's own messages come here.
    m_frame.Bind(
        ui::wxEVT_WMU,
        [this](ui::MessageEvent& e) {
            MSG msg{m_frame.GetSafeHwnd(), e.GetMessage(), e.GetWParam(), e.GetLParam()};
            // A message the session does not take goes on to the other handlers.
            if (!ProcessMessage(&msg)) e.Skip();
        },
        static_cast<int>(twain::SourceMessage));
    StartTwain(&m_frame);
}

void CMainTwain::EndTwainSession()
{
    // Cleared first, so a second CloseTwainSession finds nothing to end.
    if (TwainFrame == this) TwainFrame = nullptr;
    // The manager is closed while its library is still loaded.
    CloseSourceManager(nullptr);
    UnloadSourceManager();
}

bool CMainTwain::NegotiateCapabilities()
{
    // The source's own settings stand.
    return true;
}

void CMainTwain::OnImageReceived(TW_HANDLE image)
{
    const std::size_t size = twain::GlobalSize(image);
    const void* block = twain::GlobalLock(image);
    PackedDib copy = nullptr;
    if (block && size >= sizeof(BITMAPINFOHEADER)) {
        copy = static_cast<PackedDib>(std::malloc(size));
        if (copy) std::memcpy(copy, block, size);
    }
    if (block) twain::GlobalUnlock(image);
    // The handle is freed on every path, even when no copy could be made.
    twain::GlobalFree(image);
    // The block comes from a source: it opens only when it holds the image its header describes.
    if (copy && (!DibHeaderValid(copy) || DibImageSize(copy) > size)) {
        std::free(copy);
        copy = nullptr;
    }
    if (copy) OpenImageWindow(copy, 0, nullptr, 0);
}

void CMainTwain::ReportTwainError(int /*code*/)
{
    ui::MessageBoxKey(&m_frame, "ids_twainerror", MB_OK | MB_ICONWARNING);
}

void OpenTwainSession(wxWindow* frame)
{
    if (auto* main = dynamic_cast<CMainFrame*>(frame)) main->Twain().StartTwainSession();
}

void CloseTwainSession()
{
    if (TwainFrame) TwainFrame->EndTwainSession();
}
