// Failed processing calls reach the user as one warning box with the translated text.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <vector>

#include "app/AppHost.h"
#include "app/IpexReport.h"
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
