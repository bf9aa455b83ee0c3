// The Open URL command: its menu item, its dialog and its enabling rule.
#include "shell/DialogCommands.h"

#include <wx/menu.h>

#include <cstdlib>
#include <cwchar>

#include "app/AppMessages.h"
#include "dialogs/SmallDlgs.h"
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/MainFrame.h"
#include "ui/Messages.h"

void RunOpenUrl(CMainFrame* frame)
{
    COpenurlDlg dialog(frame);
    // Cancelling and confirming an empty address both end here, with nothing posted.
    if (dialog.ShowModal() != wxID_OK || dialog.Address().empty()) return;
    ui::Post(frame, OpenVideoRequest{dialog.Address(), true});
}

void AppendDialogCommandMenus(wxMenuBar* bar)
{
    wxMenu* file = bar->GetMenu(0);
    std::size_t position = 0;
    // FindChildItem writes the item's index into position, so an Open item found at 1 puts the new
    // one at 2; without an Open item nothing is added.
    if (file && file->FindChildItem(ShellCommandId(cmd::FileOpen), &position))
        file->Insert(position + 1, cmd::OpenUrl, "Open &URL...");
}

void InstallDialogCommands(CMainFrame* frame)
{
    frame->Bind(
        wxEVT_MENU, [frame](wxCommandEvent&) { RunOpenUrl(frame); }, cmd::OpenUrl);
    // The item is enabled only while no camera frame is active.
    frame->Bind(
        wxEVT_UPDATE_UI, [frame](wxUpdateUIEvent& e) { e.Enable(!frame->ActiveCameraFrame()); }, cmd::OpenUrl);
}
