// The main frame's side of image import (microscope mode only): the two File commands, the
// source's messages through the session's filter, and each image in a new image window.
#include <wx/menu.h>

#include <cstdlib>
#include <cstring>

#include "win/PackedDib.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "twain/SourceManager.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"

namespace {

// The frame whose session start-up opened; closed with it.
CMainFrame* TwainFrame = nullptr;

} // namespace

void CMainFrame::StartTwainSession()
{
    TwainFrame = this;
    // Select Device and Acquire follow Print Preview in the File menu.
    if (wxMenu* file = GetMenuBar() ? GetMenuBar()->GetMenu(0) : nullptr) {
        size_t at = file->GetMenuItemCount();
        for (size_t i = 0; i < file->GetMenuItemCount(); ++i)
            if (file->FindItemByPosition(i)->GetId() == ShellCommandId(57609)) at = i + 1;
        file->Insert(at, TwainSelectCommand, "Se&lect Device...");
        file->Insert(at + 1, TwainAcquireCommand, "Ac&quire...");
        file->InsertSeparator(at);
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSelectDevice(); }, TwainSelectCommand);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(IsAvailable()); }, TwainSelectCommand);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAcquire(); }, TwainAcquireCommand);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!ActiveCameraFrame() && TwainState() == 3); },
        TwainAcquireCommand);
    // wx has no filter over every message: the source's own messages come here.
    Bind(
        ui::wxEVT_WMU,
        [this](ui::MessageEvent& e) {
            MSG msg{GetSafeHwnd(), e.GetMessage(), e.GetWParam(), e.GetLParam()};
            if (!ProcessMessage(&msg)) e.Skip();
        },
        static_cast<int>(twain::SourceMessage));
    StartTwain(this);
}

void CMainFrame::EndTwainSession()
{
    if (TwainFrame == this) TwainFrame = nullptr;
    CloseSourceManager(nullptr);
    UnloadSourceManager();
}

bool CMainFrame::NegotiateCapabilities()
{
    // The source's own settings stand.
    return true;
}

void CMainFrame::OnImageReceived(TW_HANDLE image)
{
    const std::size_t size = twain::GlobalSize(image);
    const void* block = twain::GlobalLock(image);
    PackedDib copy = nullptr;
    if (block && size >= sizeof(BITMAPINFOHEADER)) {
        copy = static_cast<PackedDib>(std::malloc(size));
        if (copy) std::memcpy(copy, block, size);
    }
    if (block) twain::GlobalUnlock(image);
    twain::GlobalFree(image);
    // The block comes from a source: it opens only when it holds the image its header describes.
    if (copy && (!DibHeaderValid(copy) || DibImageSize(copy) > size)) {
        std::free(copy);
        copy = nullptr;
    }
    if (copy) OpenImageWindow(copy, 0, nullptr, 0);
}

void CMainFrame::ReportTwainError(int /*code*/) { ui::MessageBoxKey(this, "ids_twainerror", MB_OK | MB_ICONWARNING); }

void OpenTwainSession(wxWindow* frame)
{
    if (auto* main = dynamic_cast<CMainFrame*>(frame)) main->StartTwainSession();
}

void CloseTwainSession()
{
    if (TwainFrame) TwainFrame->EndTwainSession();
}
