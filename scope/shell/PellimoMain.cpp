#include "shell/ScopeApp.h"

wxIMPLEMENT_APP(CScopeApp);
