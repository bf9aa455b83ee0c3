// The application's implementations of the interfaces the lower modules call upward through,
// handed down once at start-up (each lives for the program's life).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class wxWindow;

// Sets every reference of the camera, composition, processing, measurement and application
// modules that this program implements. Start-up calls it first; tests that want a double of
// one put it in place afterwards (HostRef::Scoped).
void InstallShellHosts();

// One per implementation, in the file of that implementation.
void InstallCameraPaneHost();
void InstallLiveStackHost();
void InstallTriggerClock();
void InstallStitchingHost();
void InstallHdrFusionHost();
void InstallEdfFusionHost();
void InstallColorCompositeHost();
void InstallLiveComposeHost();
void InstallEdfJobThread();
void InstallAppDialogHost();
void InstallLayerEventHost();
void InstallStitchViewHost();

// What the shell's steps are made of, in the files that own them.
bool OpenFileHook(const std::wstring& path);
// Posts a copy of the path to the main frame as Open Video does; false without a main frame.
bool OpenVideoFileHook(const std::wstring& path);
bool ViewsKeepOpenHook();
void ViewToolEventHook(wxWindow* window, int kind);
void CreateApplicationMetadataList();
bool LoadApplicationTargets(const std::filesystem::path& path, std::vector<std::wstring>& targets);
bool LoadApplicationMagnifications(const std::filesystem::path& path);
bool SaveApplicationMagnifications(const std::filesystem::path& path);
std::vector<std::wstring> ApplicationMagnificationNames();
