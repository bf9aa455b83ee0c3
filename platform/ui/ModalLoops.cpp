#include "ui/ModalLoops.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace ui {
namespace {

class ModalTracker final : public wxModalDialogHook {
public:
    std::vector<wxDialog*> open;
    bool refused = false;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (refused) return wxID_CANCEL;
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        const auto it = std::find(open.rbegin(), open.rend(), dialog);
        if (it != open.rend()) open.erase(std::next(it).base());
    }
};

ModalTracker* Tracker = nullptr;

// Boxes the toolkit shows itself (message boxes, the colour and font choosers) run the
// toolkit's own dialog loop, which only the toolkit's response ends; the toolkit is loaded
// with the program, so its function is looked up rather than linked.
void RespondCancel(wxDialog* dialog)
{
    using Response = void (*)(void*, int);
    static const auto respond = reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int ResponseCancel = -6;
    if (respond && dialog->GetHandle()) respond(dialog->GetHandle(), ResponseCancel);
}

} // namespace

void TrackModalDialogs()
{
    if (Tracker) return;
    Tracker = new ModalTracker; // lives as long as the process: dialogs may show until the end
    Tracker->Register();
}

int OpenModalDialogs() { return Tracker ? static_cast<int>(Tracker->open.size()) : 0; }

bool ModalDialogsRefused() { return Tracker && Tracker->refused; }

void CancelModalDialogs()
{
    if (!Tracker) return;
    Tracker->refused = true;
    // The innermost first: an outer loop returns only after the inner ones have.
    // A dialog whose loop runs through its base class's is listed twice; it ends once.
    std::vector<wxDialog*> open;
    for (auto it = Tracker->open.rbegin(); it != Tracker->open.rend(); ++it)
        if (std::find(open.begin(), open.end(), *it) == open.end()) open.push_back(*it);
    for (wxDialog* dialog : open) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
        else
            RespondCancel(dialog);
    }
}

} // namespace ui
