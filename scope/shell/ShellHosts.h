// The application's implementations of the interfaces the lower modules call upward through,
// handed down once at start-up (each lives for the program's life).
#pragma once

// Sets every reference of the camera, composition, processing and application modules that
// this program implements. Start-up calls it first; tests that want a double of one put it in
// place afterwards (HostRef::Scoped).
void InstallShellHosts();

// One per implementation, in the file of that implementation.
void InstallCameraPaneHost();
void InstallLiveStackServices();
void InstallTriggerClock();
void InstallShellComposeServices();
void InstallEdfJobThread();
void InstallAppDialogs();
