// The print settings the views' printouts take from the application's settings.
#include "shell/ShellViewHosts.h"

#include "shell/ScopeApp.h"

// Printing reads the "PrintPage" settings start-up keeps, when it prints.
ViewPrintSettings ShellViewPrintHost::PrintSettings()
{
    ViewPrintSettings out;
    const ScopeSettings& s = TheScopeApp->Settings();
    out.header = s.PrintHeader;
    out.footer = s.PrintFooter;
    if (s.PrintFontSize > 0) out.fontPoints = s.PrintFontSize;
    out.drawMeasurements = s.PrnItem != 0;
    out.table = s.PrnTable != 0;
    out.placement = s.PrnStyle;
    return out;
}
