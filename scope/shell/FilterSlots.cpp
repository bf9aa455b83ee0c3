#include "shell/FilterSlots.h"

#include "analysis/FilterDialogs.h"
#include "view/ViewServices.h"

void InstallFilterSlots()
{
    TheFilterOperations.Set(&ProcessingFilterOperations());
    // Other modules fill the same slot for their own image dialogs: each keeps the one
    // before it for the commands it does not know.
    auto run = ViewServices.ImageDialog;
    auto knows = ViewServices.ImageDialogKnows;
    ViewServices.ImageDialog = [run](CScopeView* view, int command) {
        if (FilterDialogKnows(command)) return RunFilterDialog(view, command);
        return run ? run(view, command) : false;
    };
    ViewServices.ImageDialogKnows = [knows](int command) {
        return FilterDialogKnows(command) || (knows && knows(command));
    };
}
