#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <glib.h>

namespace {

// The GUI test main fails the running test on a critical of any domain and on a warning of
// GTK, GDK or GObject (a control laid out at a size it cannot take, a failed cast); other
// warnings, such as a settings store that cannot be reached, are only written out.
TEST(ToolkitComplaints, FailTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE(g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_set_allocation: assertion failed"),
                            "Gtk-CRITICAL: gtk_widget_set_allocation: assertion failed");
    EXPECT_NONFATAL_FAILURE(g_log("Gdk", G_LOG_LEVEL_WARNING, "a window of no size"),
                            "Gdk-WARNING: a window of no size");
    EXPECT_NONFATAL_FAILURE(g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "invalid cast"), "GLib-GObject-WARNING");
    EXPECT_NONFATAL_FAILURE(g_log("GLib", G_LOG_LEVEL_CRITICAL, "g_source_remove: assertion failed"), "GLib-CRITICAL");
    g_log("dconf", G_LOG_LEVEL_WARNING, "failed to commit changes to dconf");
}

} // namespace
