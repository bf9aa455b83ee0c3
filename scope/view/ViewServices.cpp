/*
 * Defines the seven global win::HostRef objects for the view services, from files to tools, each
 * tied to one service type and constructed with that type's name.
 */
#include "view/ViewServices.h"

win::HostRef<ViewFileServices> TheViewFileServices("ViewFileServices");
win::HostRef<ViewDialogServices> TheViewDialogServices("ViewDialogServices");
win::HostRef<ViewNamingServices> TheViewNamingServices("ViewNamingServices");
win::HostRef<ViewImageServices> TheViewImageServices("ViewImageServices");
win::HostRef<ViewCountingServices> TheViewCountingServices("ViewCountingServices");
win::HostRef<ViewCameraServices> TheViewCameraServices("ViewCameraServices");
win::HostRef<ViewToolServices> TheViewToolServices("ViewToolServices");
