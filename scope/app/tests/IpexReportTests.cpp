// Failed processing calls reach the user as one warning box with the translated text.
#include <gtest/gtest.h>
#include <wx/aui/tabmdi.h>
#include <wx/frame.h>

#include <vector>

#include "app/IpexReport.h"
#include "app/tests/QuietApplication.h"
#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"

TEST(IpexReport, MemoryAndOtherFailuresShowTheirTextsAndSuccessShowsNothing)
{
    std::vector<ui::MessageBoxRequest> boxes;
    ui::MessageBoxHandler previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    struct Case {
        std::int32_t result;
        const char* key; // null: no box
    };
    const Case cases[] = {{0, nullptr},
                          {5, nullptr},
                          {-2, "ids_memoryx86"},
                          {-1, "ids_actionfailed"},
                          {-3, "ids_actionfailed"},
                          {-100, "ids_actionfailed"}};
    for (const Case& c : cases) {
        boxes.clear();
        ReportIpexResult(c.result);
        if (!c.key) {
            EXPECT_TRUE(boxes.empty()) << c.result;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.result;
        EXPECT_EQ(boxes[0].text, wxString(lingrel_string(c.key))) << c.result;
        EXPECT_FALSE(boxes[0].text.empty());
        EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    }
    // The memory text differs from the plain failure's.
    EXPECT_NE(wxString(lingrel_string("ids_memoryx86")), wxString(lingrel_string("ids_actionfailed")));
    ui::SetMessageBoxHandler(previous);
}

// The warning belongs to the application's main window; before start-up has set the application
// there is no window to own it, and the report stops the program naming what was missing
// instead of showing an ownerless box.
TEST(IpexReport, TheWarningIsOwnedByTheMainWindowAndNeedsTheApplication)
{
    auto* main = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "main");
    apptest::QuietApplication application(main);
    std::vector<ui::MessageBoxRequest> boxes;
    ui::MessageBoxHandler previous = ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return IDOK;
    });
    {
        const win::HostRef<AppHost>::Scoped running(TheAppHost, &application);
        ReportIpexResult(-1);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].parent, static_cast<wxWindow*>(main));
    {
        const win::HostRef<AppHost>::Scoped none(TheAppHost, nullptr);
        EXPECT_DEATH(ReportIpexResult(-1), "AppHost was used before start-up set it");
    }
    ui::SetMessageBoxHandler(previous);
    main->Destroy();
}
