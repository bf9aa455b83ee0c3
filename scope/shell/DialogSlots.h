// The dialogs module's small dialogs, ST4 window and calibration dialogs in the slots of the
// views and the application commands, and the Open URL command.
#pragma once

class CMainFrame;
class wxMenuBar;

constexpr int OpenUrlCommand = 30252;

// Fills the slots (at start-up).
void InstallDialogSlots();
// Open URL: the address dialog; a non-empty address is posted as WMU_OPEN_VIDEO (lParam 1).
void RunOpenUrl(CMainFrame* frame);
void AppendDialogCommandMenus(wxMenuBar* bar);
void InstallDialogCommands(CMainFrame* frame);
