/*
 * Defines the shared application slot, given only its name here.
 */
#include "app/AppHost.h"

win::HostRef<AppHost> TheAppHost("AppHost");
