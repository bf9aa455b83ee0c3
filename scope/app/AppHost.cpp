#include "app/AppHost.h"

namespace {
AppHost* InstalledHost = nullptr;
}

AppHost* TheAppHost() { return InstalledHost; }
void SetAppHost(AppHost* host) { InstalledHost = host; }
