/*
 * Defines the seven global host references that the header declares extern, each built with its
 * own name as a string.
 */
#include "view/ViewHosts.h"

win::HostRef<ViewFileHost> TheViewFileHost("ViewFileHost");
win::HostRef<ViewDialogHost> TheViewDialogHost("ViewDialogHost");
win::HostRef<ViewNamingHost> TheViewNamingHost("ViewNamingHost");
win::HostRef<ViewImageHost> TheViewImageHost("ViewImageHost");
win::HostRef<ViewCountingHost> TheViewCountingHost("ViewCountingHost");
win::HostRef<ViewCameraHost> TheViewCameraHost("ViewCameraHost");
win::HostRef<ViewToolHost> TheViewToolHost("ViewToolHost");
