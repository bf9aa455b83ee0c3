/*
 * Puts the analysis module's image dialogs ahead of the handlers already in the view's slots and
 * sets the auto clipping dialog.
 */
#include "shell/ImageDialogSlots.h"

#include <utility>

#include "analysis/AdjustDlgs.h"
#include "analysis/PdCommands.h"
#include "view/ViewServices.h"

void InstallImageDialogSlots()
{
    // The earlier handler lives on inside the new one; where there was none, unknown commands give
    // false.
    auto knows = std::move(ViewServices.ImageDialogKnows);
    ViewServices.ImageDialogKnows = [knows](int command) {
        return ImageDialogKnown(command) || (knows && knows(command));
    };
    auto run = std::move(ViewServices.ImageDialog);
    ViewServices.ImageDialog = [run](CScopeView* view, int command) {
        if (ImageDialogKnown(command)) return RunImageDialog(view, command);
        return run ? run(view, command) : false;
    };
    ViewServices.AutoClippingDialog = [](wxWindow* parent) {
        CAutoClippingDlg dialog(parent);
        dialog.ShowModal();
    };
}
