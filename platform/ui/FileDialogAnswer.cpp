#include "ui/FileDialogAnswer.h"

#include <wx/dialog.h>

#include <dlfcn.h>

#include <cstddef>

namespace ui {

namespace {

// The toolkit is loaded with the program, so its functions are looked up rather than linked
// (as in ToolkitLayout.cpp).
using GType = std::size_t;
using Callback = void (*)();

struct Gtk {
    GType (*entryType)();
    GType (*chooserWidgetType)();
    GType (*dialogType)();
    GType (*containerType)();
    int (*isA)(void*, GType);
    unsigned (*signalLookup)(const char*, GType);
    unsigned long (*connect)(void*, const char*, Callback, void*, void*, int);
    void (*stopEmission)(void*, const char*);
    void* (*getData)(void*, const char*);
    void (*setData)(void*, const char*, void*);
    void (*forall)(void*, void (*)(void*, void*), void*);
    int (*activatesDefault)(void*);
    int (*isAncestor)(void*, void*);
    void* (*defaultWidget)(void*);
    void* (*focusWidget)(void*);
    int (*isSensitive)(void*);
    int (*responseForWidget)(void*, void*);
    void (*respond)(void*, int);
};

template <class F> bool Find(F& f, const char* name)
{
    f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return f != nullptr;
}

const Gtk* Toolkit()
{
    static const Gtk* const found = []() -> const Gtk* {
        static Gtk g{};
        const bool all =
            Find(g.entryType, "gtk_entry_get_type") && Find(g.chooserWidgetType, "gtk_file_chooser_widget_get_type") &&
            Find(g.dialogType, "gtk_dialog_get_type") && Find(g.containerType, "gtk_container_get_type") &&
            Find(g.isA, "g_type_check_instance_is_a") && Find(g.signalLookup, "g_signal_lookup") &&
            Find(g.connect, "g_signal_connect_data") && Find(g.stopEmission, "g_signal_stop_emission_by_name") &&
            Find(g.getData, "g_object_get_data") && Find(g.setData, "g_object_set_data") &&
            Find(g.forall, "gtk_container_forall") && Find(g.activatesDefault, "gtk_entry_get_activates_default") &&
            Find(g.isAncestor, "gtk_widget_is_ancestor") && Find(g.defaultWidget, "gtk_window_get_default_widget") &&
            Find(g.focusWidget, "gtk_window_get_focus") && Find(g.isSensitive, "gtk_widget_is_sensitive") &&
            Find(g.responseForWidget, "gtk_dialog_get_response_for_widget") && Find(g.respond, "gtk_dialog_response");
        return all ? &g : nullptr;
    }();
    return found;
}

// The responses the file chooser dialog checks the choice for before it lets them through
// (GTK_RESPONSE_ACCEPT, _OK, _YES, _APPLY).
bool IsAccepting(int response) { return response == -3 || response == -5 || response == -8 || response == -10; }

// The default button's response when the button could answer now (it is there and
// sensitive, as the dialog itself asks before pressing it), else 0.
int DefaultResponse(const Gtk& g, void* dialog)
{
    void* button = g.defaultWidget(dialog);
    if (!button || !g.isSensitive(button)) return 0;
    const int response = g.responseForWidget(dialog, button);
    return IsAccepting(response) ? response : 0;
}

// The chooser asks the dialog to answer: after its own check of a typed name, or for a file
// activated in the list. The dialog has already pressed its default button for it (connected
// first, it always runs first); the answer given here ends the dialog before the press does,
// and the press ends with the button when the dialog is destroyed.
void OnAnswerAsked(void*, void* dialog)
{
    const Gtk* g = Toolkit();
    if (const int response = DefaultResponse(*g, dialog)) g->respond(dialog, response);
}

// Enter in an entry of the chooser that activates the default: the response the default
// button gives when clicked, without its press.
void OnEntryActivate(void* entry, void* dialog)
{
    const Gtk* g = Toolkit();
    const int response = DefaultResponse(*g, dialog);
    if (!response) return;
    g->stopEmission(entry, "activate");
    g->respond(dialog, response);
}

constexpr char HookedKey[] = "pellimo-answers-at-once";

// The typed-name box is made when the user first types a name, so entries are taken as they
// get the focus.
void OnSetFocus(void* dialog, void* widget, void* chooser)
{
    const Gtk* g = Toolkit();
    if (!widget || !g->isA(widget, g->entryType()) || !g->isAncestor(widget, chooser) || !g->activatesDefault(widget) ||
        g->getData(widget, HookedKey))
        return;
    g->setData(widget, HookedKey, widget);
    g->connect(widget, "activate", reinterpret_cast<Callback>(&OnEntryActivate), dialog, nullptr, 0);
}

void FindChooser(void* widget, void* found)
{
    auto* chooser = static_cast<void**>(found);
    const Gtk* g = Toolkit();
    if (*chooser) return;
    if (g->isA(widget, g->chooserWidgetType())) {
        *chooser = widget;
        return;
    }
    if (g->isA(widget, g->containerType())) g->forall(widget, &FindChooser, found);
}

} // namespace

void AnswerFileDialogAtOnce(wxDialog& dialog)
{
    const Gtk* g = Toolkit();
    void* handle = dialog.GetHandle();
    if (!g || !handle || !g->isA(handle, g->dialogType())) return;
    void* chooser = nullptr;
    g->forall(handle, &FindChooser, &chooser);
    if (!chooser) return;
    const GType type = g->chooserWidgetType();
    // A toolkit without these signals keeps its own timing.
    if (!g->signalLookup("response-requested", type) || !g->signalLookup("file-activated", type)) return;
    g->connect(chooser, "response-requested", reinterpret_cast<Callback>(&OnAnswerAsked), handle, nullptr, 0);
    g->connect(chooser, "file-activated", reinterpret_cast<Callback>(&OnAnswerAsked), handle, nullptr, 0);
    // The dialog is the data: set-focus hands the window first, the focused widget second.
    g->connect(handle, "set-focus", reinterpret_cast<Callback>(&OnSetFocus), chooser, nullptr, 0);
    // A chooser that opens in its typed-name mode has focused the box already.
    OnSetFocus(handle, g->focusWidget(handle), chooser);
}

} // namespace ui
