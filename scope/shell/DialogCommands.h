// The Open URL command: its menu item, its dialog and its enabling rule.
#pragma once

class CMainFrame;
class wxMenuBar;

// Open URL: the address dialog; a non-empty address is posted as an OpenVideoRequest (a url).
void RunOpenUrl(CMainFrame* frame);
void AppendDialogCommandMenus(wxMenuBar* bar);
void InstallDialogCommands(CMainFrame* frame);
