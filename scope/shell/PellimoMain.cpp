#include "shell/ScopeApp.h"
#include "shell/StartupChecks.h"

namespace {
// The first of the program's objects: nothing else is made on a processor it cannot run on.
const bool ProcessorChecked = [] {
    CheckProcessor(CpuIdProbe());
    return true;
}();
} // namespace

wxIMPLEMENT_APP(CScopeApp);
