// GoogleTest main for GUI test executables: starts wx once for the whole run, on the test
// display it was handed or holds alone (ui/testing/TestDisplay.h), with nothing that could wait for a human (no assert
// dialogs, no log boxes, no message boxes), and gives the run its own settings folder.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"
#include "ui/testing/TestDisplay.h"
#include "win/testing/TestEnvironment.h"

namespace {

class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A failed wx assertion fails the running test (from any thread) instead of opening a dialog.
void RecordWxAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    const std::string where = file.ToStdString(wxConvUTF8);
    const std::string what = "wx assertion \"" + cond.ToStdString(wxConvUTF8) + "\" failed in " +
                             func.ToStdString(wxConvUTF8) + ": " + msg.ToStdString(wxConvUTF8);
    std::fprintf(stderr, "%s:%d: %s\n", where.c_str(), line, what.c_str());
    ADD_FAILURE_AT(where.c_str(), line) << what;
}

int FailUnexpectedMessageBox(const ui::MessageBoxRequest& request)
{
    ADD_FAILURE() << "a message box nobody expected: \"" << request.text.ToStdString(wxConvUTF8) << "\"";
    return IDCANCEL;
}

// Complaints of the toolkit that came while no test ran (starting, tidying up at the end).
std::atomic<int> complaintsOutsideTests{0};

// A critical or a warning of the toolkit is a control asked to do what it cannot (laid out at
// an impossible size, cast to what it is not): it fails the running test, or the run when it
// comes between tests. Every message still goes out as GLib writes it.
GLogWriterOutput WatchToolkitComplaints(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    const char* domain = "";
    const char* message = "";
    for (gsize k = 0; k < count; ++k) {
        if (fields[k].length >= 0) continue; // only text fields name the domain and the message
        if (std::strcmp(fields[k].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[k].value);
        if (std::strcmp(fields[k].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[k].value);
    }
    const bool toolkit =
        std::strcmp(domain, "Gtk") == 0 || std::strcmp(domain, "Gdk") == 0 || std::strcmp(domain, "GLib-GObject") == 0;
    if ((level & G_LOG_LEVEL_CRITICAL) || (toolkit && (level & G_LOG_LEVEL_WARNING))) {
        if (testing::UnitTest::GetInstance()->current_test_info())
            ADD_FAILURE() << domain << ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ") << message;
        else
            ++complaintsOutsideTests;
    }
    return g_log_writer_default(level, fields, count, data);
}

void DestroyLeftoverWindows()
{
    std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* w : left) w->Destroy();
    wxTheApp->ProcessIdle();
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests, perhaps without a display: no wx for that.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    if (!testdisplay::ClaimTestDisplay()) return 1;
    testenv::IsolatedSettings settings;
    wxSetAssertHandler(RecordWxAssertion);
    testdisplay::DisplayHold hold;
    if (const char* display = std::getenv("DISPLAY"); display && *display && !hold.Open(display, 30000)) {
        std::fprintf(stderr, "display %s does not answer\n", display);
        return 1;
    }
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start (is there a display? run under xvfb-run)\n");
        return 1;
    }
    hold.Release();
    g_log_set_writer_func(WatchToolkitComplaints, nullptr, nullptr);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    wxTheApp->CallOnInit();
    ui::SetMessageBoxHandler(FailUnexpectedMessageBox);

    const int rc = RUN_ALL_TESTS();

    ui::SetMessageBoxHandler({});
    DestroyLeftoverWindows();
    wxTheApp->OnExit();
    wxEntryCleanup();
    if (complaintsOutsideTests > 0) {
        std::fprintf(stderr, "%d complaint(s) of the toolkit outside the tests\n", complaintsOutsideTests.load());
        return rc ? rc : 1;
    }
    return rc;
}
