// The dialogs module's small dialogs and ST4 window behind the views and the application
// commands, and the Open URL command.
#pragma once

class CMainFrame;
class wxMenuBar;

constexpr int OpenUrlCommand = 30252;

// Open URL: the address dialog; a non-empty address is posted as WMU_OPEN_VIDEO (lParam 1).
void RunOpenUrl(CMainFrame* frame);
void AppendDialogCommandMenus(wxMenuBar* bar);
void InstallDialogCommands(CMainFrame* frame);
