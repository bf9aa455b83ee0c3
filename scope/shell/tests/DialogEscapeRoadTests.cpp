// Every dialog a user opens from the menus closes with Escape and offers a button to close it,
// through the real start-up, the real menu commands and a real image window.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "StillRoad.h"
#include "app/AppGlobals.h"
#include "res/CommandIds.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"

using namespace shelltest;

namespace {

// What a dialog offered and how it went when Escape was pressed in it.
struct EscapeRecord {
    wxString title;
    bool hasButton = false;
    bool closedByEscape = false;
};

bool HasCloseButton(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* b = dynamic_cast<wxButton*>(child); b && b->IsShown()) return true;
        if (HasCloseButton(child)) return true;
    }
    return false;
}

// Presses Escape in each modal dialog as soon as its loop runs; a dialog still up a few
// turns of the loop later is recorded as not closed and ended, so that the test goes on.
class EscapePresser final : public wxModalDialogHook {
public:
    std::vector<EscapeRecord> seen;
    EscapePresser() { Register(); }
    ~EscapePresser() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        seen.push_back(EscapeRecord{dialog->GetTitle()});
        m_open.push_back(dialog);
        const std::size_t index = seen.size() - 1;
        wxTheApp->CallAfter([this, dialog, index] { Press(dialog, index, 0); });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { std::erase(m_open, dialog); }

private:
    bool Open(wxDialog* dialog) const { return std::find(m_open.begin(), m_open.end(), dialog) != m_open.end(); }
    void Press(wxDialog* dialog, std::size_t index, int turn)
    {
        if (!Open(dialog)) return;
        if (!dialog->IsModal()) return; // the toolkit's own boxes run a loop this test cannot reach
        if (turn == 0) {
            seen[index].hasButton = HasCloseButton(dialog);
            wxWindow* focus = wxWindow::FindFocus();
            wxWindow* target = focus && wxGetTopLevelParent(focus) == dialog ? focus : dialog;
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(target);
            target->ProcessWindowEvent(key);
        }
        if (!Open(dialog)) return;
        if (!dialog->IsModal()) {
            seen[index].closedByEscape = true;
            return;
        }
        if (turn < 20) {
            wxTheApp->CallAfter([this, dialog, index, turn] { Press(dialog, index, turn + 1); });
            return;
        }
        dialog->EndModal(wxID_CANCEL);
    }
    std::vector<wxDialog*> m_open;
};

TEST(DialogEscapeRoad, EveryDialogOfTheMenusClosesWithEscapeAndHasAButton)
{
    StillRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.OpenRamp());
    struct Entry {
        int command;
        const char* menu;
    } const entries[] = {
        {cmd::Color, "Image > Color..."},
        {cmd::Hms, "Image > HMS..."},
        {cmd::BrightnessContrast, "Image > Brightness/Contrast..."},
        {cmd::Gamma, "Image > Gamma..."},
        {cmd::ExtractColor, "Image > Extract Color..."},
        {cmd::FilterColor, "Image > Filter Color..."},
        {cmd::RotateArbitrary, "Image > Arbitary..."},
        {cmd::ImageSize, "Image > Image Size..."},
        {cmd::Resolution, "Image > Resolution..."},
        {cmd::Dpi, "Image > DPI..."},
        {cmd::Curve, "Process > Curve..."},
        {cmd::Range, "Process > Range..."},
        {cmd::Binary, "Process > Binary..."},
        {cmd::ColorQuantize, "Process > Color Quantize..."},
        {cmd::Filter, "Process > Filter..."},
        {cmd::Histogram, "Process > Histogram..."},
        {cmd::FileProperties, "Edit > File Properties..."},
        {ShellCommandId(cmd::AppAbout), "Help > About..."},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.menu);
        EscapePresser presser;
        wxWindow* target = road.main;
        // A menu item without an update rule stays enabled.
        wxUpdateUIEvent update(entry.command);
        update.SetEventObject(target);
        target->ProcessWindowEvent(update);
        EXPECT_TRUE(!update.GetSetEnabled() || update.GetEnabled()) << "the command is disabled";
        wxCommandEvent command(wxEVT_MENU, entry.command);
        command.SetEventObject(target);
        target->ProcessWindowEvent(command);
        wxTheApp->ProcessPendingEvents();
        EXPECT_FALSE(presser.seen.empty()) << "no dialog opened";
        for (const EscapeRecord& r : presser.seen) {
            EXPECT_TRUE(r.closedByEscape) << "\"" << r.title << "\" stayed up after Escape";
            EXPECT_TRUE(r.hasButton) << "\"" << r.title << "\" has no button";
        }
    }
}

} // namespace
