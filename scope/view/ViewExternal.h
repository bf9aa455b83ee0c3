// Handing the view's picture to the external application the preferences name.
#pragma once

#include "res/CommandIds.h"

#include <string>

class CScopeView;

// The program the preferences name ("Settings"/"External"; empty: none), and starting it
// with one path (LiveStills.cpp).
namespace livestills {
std::wstring ExternalApplication();
void OpenInExternalApplication(const std::wstring& path);
} // namespace livestills

// External Application (cmd::ExternalApplication): its state and run; false for other ids.
bool ExternalCommandState(const CScopeView* view, int id, bool& enabled);
bool RunExternalCommand(CScopeView* view, int id);

// The Word report (cmd::WordReport) of the image with its measurements drawn in: its state and run;
// false for other ids.
bool WordReportCommandState(const CScopeView* view, int id, bool& enabled);
bool RunWordReportCommand(CScopeView* view, int id);
