#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"

TEST(MainFrame, TitledWithTheProductAndClosesCleanly)
{
    auto* frame = new CMainFrame(CScopeApp::ProductName(false));
    wxWeakRef<CMainFrame> alive(frame);
    frame->Show();
    EXPECT_EQ(frame->GetTitle(), "Pellimo");
    EXPECT_TRUE(frame->Close(true));
    wxTheApp->ProcessIdle(); // a top-level window is deleted at idle time
    EXPECT_FALSE(alive) << "the closed main frame was not destroyed";
    EXPECT_EQ(CScopeApp::ProductName(true), "Kelvaro");
}
