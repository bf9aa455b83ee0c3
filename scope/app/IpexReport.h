// How a failed processing-layer call is told to the user (the image view's own processing
// commands and the image dialogs both use it).
#pragma once

#include <cstdint>

// An IpexResult: -2 (out of memory) shows "ids_memoryx86", or "ids_memory" when that text
// is missing; other negative results "ids_actionfailed"; 0 and above nothing. A warning box
// owned by the main window.
void ReportIpexResult(std::int32_t result);
