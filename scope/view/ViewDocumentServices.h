// The application's services to the documents of the image windows: settings through the
// application host, the writers and the SER reader through the views' hosts, so that a test's
// doubles of those answer the documents too.
#pragma once

#include "document/DocumentHosts.h"

// The one instance every view hands to its document.
DocumentServices& ViewDocumentServices();
