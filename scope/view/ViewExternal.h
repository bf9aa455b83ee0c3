// Handing the view's picture to the external application the preferences name.
#pragma once

#include <string>

class CScopeView;

namespace viewcmd {
constexpr int ExternalApplication = 31478;
constexpr int WordReport = 31516;
} // namespace viewcmd

// The program the preferences name ("Settings"/"External"; empty: none), and starting it
// with one path (LiveStills.cpp).
namespace livestills {
std::wstring ExternalApplication();
void OpenInExternalApplication(const std::wstring& path);
} // namespace livestills

// External Application (31478): its state and run; false for other ids.
bool ExternalCommandState(const CScopeView* view, int id, bool& enabled);
bool RunExternalCommand(CScopeView* view, int id);

// The Word report (31516) of the image with its measurements drawn in: its state and run;
// false for other ids.
bool WordReportCommandState(const CScopeView* view, int id, bool& enabled);
bool RunWordReportCommand(CScopeView* view, int id);
