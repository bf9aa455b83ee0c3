/*
 * Creates the application's view hosts once, as static objects that outlast the call, and stores
 * their addresses in the global slots through which the views reach dialogs, files, cameras and
 * printing; the filter dialogs' operations are set in the same step.
 */
#include "shell/ShellViewHosts.h"

#include "analysis/FilterDialogs.h"

void InstallViewHosts()
{
    static ShellViewFileHost files;
    static ShellViewDialogHost dialogs;
    static ShellViewNamingHost naming;
    static ShellViewImageHost images;
    static ShellViewCountingHost counting;
    static ShellViewCameraHost camera;
    static ShellViewToolHost tools;
    static ShellViewPrintHost print;
    TheViewFileHost.Set(&files);
    TheViewDialogHost.Set(&dialogs);
    TheViewNamingHost.Set(&naming);
    TheViewImageHost.Set(&images);
    TheViewCountingHost.Set(&counting);
    TheViewCameraHost.Set(&camera);
    TheViewToolHost.Set(&tools);
    TheViewPrintHost.Set(&print);
    // The filter dialogs' operations are the processing layer's.
    TheFilterOperations.Set(&ProcessingFilterOperations());
}
