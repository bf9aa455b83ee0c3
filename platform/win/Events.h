// Manual- and auto-reset events with single and multiple waits, as the camera library's
// transport and threads use them. An event is a HANDLE; CloseHandle releases it.
#pragma once

#include "win/WinTypes.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// A new event, or null. `name` is accepted for the callers' sake; events are never shared by name.
HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState, const wchar_t* name);
HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Closes an event made here; FALSE for anything else.
BOOL CloseHandle(HANDLE handle);

// Waits until the event is signalled or `milliseconds` pass on the current clock. Under a
// virtual clock a wait that nothing has ended yet takes no wall time: the clock moves to
// its end and the wait times out.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// WAIT_OBJECT_0 + i of the first signalled event (waitAll false) or WAIT_OBJECT_0 when all
// are signalled (waitAll true); auto-reset events that end the wait are reset.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace win {
// True when `handle` is an open event of this layer.
bool IsEvent(HANDLE handle);
} // namespace win
