#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/timer.h>

#include <glib-object.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/FileDialogAnswer.h"
#include "ui/testing/GuiTest.h"

namespace {

namespace fs = std::filesystem;

// GTK is loaded with wx; the test looks up the few functions it drives the dialog with.
template <class F> F Gtk(const char* name)
{
    auto f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    if (!f) ADD_FAILURE() << name << " not found";
    return f;
}

constexpr int ResponseAccept = -3; // GTK_RESPONSE_ACCEPT, the button wx gives "Open"

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("filedialog-answer-" + std::to_string(::getpid())))
    {
        fs::create_directories(path / "inner");
        std::ofstream(path / "picture.tif") << "not looked into";
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

void FindChooser(GtkWidget* widget, gpointer found)
{
    auto* chooser = static_cast<GtkWidget**>(found);
    if (*chooser) return;
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, g_type_from_name("GtkFileChooserWidget"))) {
        *chooser = widget;
        return;
    }
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, g_type_from_name("GtkContainer")))
        Gtk<void (*)(GtkWidget*, void (*)(GtkWidget*, gpointer), gpointer)>("gtk_container_forall")(
            widget, &FindChooser, found);
}

// The dialog's chooser with `typed` in its typed-name box, which has the focus, as after the
// user typed it.
GtkWidget* TypeName(wxFileDialog& dialog, const std::string& typed)
{
    auto* handle = static_cast<GtkWidget*>(dialog.GetHandle());
    GtkWidget* chooser = nullptr;
    FindChooser(handle, &chooser);
    if (!chooser) return nullptr;
    // What typing "/" in the list does: the box opens with the text and takes the focus.
    g_signal_emit_by_name(chooser, "location-popup", typed.c_str());
    return Gtk<GtkWidget* (*)(GtkWidget*)>("gtk_window_get_focus")(handle);
}

// Counts the clicks of the dialog's Open button.
struct Clicks {
    explicit Clicks(wxFileDialog& dialog)
    {
        GtkWidget* open = Gtk<GtkWidget* (*)(GtkWidget*, int)>("gtk_dialog_get_widget_for_response")(
            static_cast<GtkWidget*>(dialog.GetHandle()), ResponseAccept);
        EXPECT_NE(open, nullptr);
        if (open) g_signal_connect_swapped(open, "clicked", G_CALLBACK(+[](Clicks* self) { ++self->count; }), this);
    }
    int count = 0;
};

// Ends a dialog left waiting, so that a fault fails the test rather than hanging it.
struct Watchdog : wxTimer {
    explicit Watchdog(wxFileDialog& d) : dialog(d) { StartOnce(20000); }
    void Notify() override
    {
        fired = true;
        if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
    }
    wxFileDialog& dialog;
    bool fired = false;
};

// An Open dialog on the folder, answering at once, with its Open button's clicks counted.
class FileDialogAnswer : public testing::Test {
protected:
    FileDialogAnswer()
        : dialog(nullptr, "Open", folder.path.string(), wxString(), "All files|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST),
          handle(static_cast<GtkWidget*>(dialog.GetHandle())), file((folder.path / "picture.tif").string())
    {
        ui::AnswerFileDialogAtOnce(dialog);
    }
    Folder folder;
    wxFileDialog dialog;
    GtkWidget* handle;
    const std::string file;
    Clicks clicks{dialog};
    Watchdog watchdog{dialog};
};

} // namespace

// The Open button, pressed from the keyboard or by the dialog itself, holds the dialog's answer
// back a quarter of a second per press: Enter in the typed-name box pressed it twice (once to
// have the name checked, once when the check asked for the answer).
TEST_F(FileDialogAnswer, EnterInTheTypedNameBoxAnswersWithoutPressingTheOpenButton)
{
    bool typed = false;
    dialog.CallAfter([&] {
        GtkWidget* box = TypeName(dialog, file);
        typed = box && G_TYPE_CHECK_INSTANCE_TYPE(box, g_type_from_name("GtkEntry"));
        // What Enter in the box does.
        if (typed) g_signal_emit_by_name(box, "activate");
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(typed);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(dialog.GetPath(), wxString(file));
    EXPECT_EQ(clicks.count, 0);
}

// The dialog still checks what it answers for: a typed folder is opened in the list, not
// answered, and the dialog waits for the user.
TEST_F(FileDialogAnswer, ATypedFolderIsShownNotAnswered)
{
    const auto currentFolder = Gtk<gchar* (*)(GtkWidget*)>("gtk_file_chooser_get_current_folder");
    const std::string inner = (folder.path / "inner").string();
    std::string shown;
    dialog.CallAfter([&] {
        GtkWidget* box = TypeName(dialog, inner + "/");
        if (!box) return;
        g_signal_emit_by_name(box, "activate");
        // The folder is looked up on a worker; the list shows it when the answer comes.
        ui::test::PumpUntil([&] {
            gchar* now = currentFolder(handle);
            shown = now ? now : "";
            g_free(now);
            return shown == inner || !dialog.IsModal();
        });
        if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(shown, inner);
    EXPECT_EQ(clicks.count, 0);
}

// A file activated in the list (Enter or a double click on its row) pressed the button once.
TEST_F(FileDialogAnswer, AFileActivatedInTheListAnswersWithoutPressingTheOpenButton)
{
    bool selected = false;
    dialog.CallAfter([&] {
        Gtk<gboolean (*)(GtkWidget*, const char*)>("gtk_file_chooser_select_filename")(handle, file.c_str());
        // The row is selected once the folder has been read.
        const auto selectedName = Gtk<gchar* (*)(GtkWidget*)>("gtk_file_chooser_get_filename");
        selected = ui::test::PumpUntil([&] {
            gchar* now = selectedName(handle);
            const bool same = now && file == now;
            g_free(now);
            return same;
        });
        GtkWidget* chooser = nullptr;
        FindChooser(handle, &chooser);
        if (selected && chooser) g_signal_emit_by_name(chooser, "file-activated");
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(selected);
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(dialog.GetPath(), wxString(file));
    EXPECT_EQ(clicks.count, 0);
}
