/*
 * Lays the status bar out for the current mode and keeps its texts in step with the windows. A
 * mode change ends in RebuildStatusPanes, which measures sample texts in the bar's font, lets
 * StatusLayout choose the panes from them and hands those to the bar. SetPaneText stores a text by
 * pane id before writing it to the bar, so PaneText can read it back. The panes about the active
 * picture or camera are pulled from those windows by UpdateFollowingPanes. CreateBar has to run
 * first: until then layouts, icons and progress do nothing, while texts are just stored.
 */
#include "shell/MainStatus.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "app/AppMessages.h"
#include "compose/StitchView.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "shell/MainFrame.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusBarEx.h"
#include "view/CameraSideBar.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

CStatusBarEx* CMainStatus::CreateBar()
{
    // The frame is the parent and so destroys the bar; m_statusBar is a plain pointer to it and
    // must not be deleted here.
    m_statusBar = new CStatusBarEx(&m_frame, 122);
    m_frame.SetStatusBar(m_statusBar);
    // This has to follow the assignment of m_statusBar, because the rebuild returns at once while
    // that pointer is null.
    RebuildStatusPanes();
    return m_statusBar;
}

void CMainStatus::ShowIdleLayout()
{
    // The mode is set directly because ApplyStatusMode(0, 0) would leave it as it was: a zero
    // wParam changes the mode for mode 1 alone.
    m_statusMode = 0;
    RebuildStatusPanes();
    m_frame.DockManager().Update();
}

void CMainStatus::ApplyStatusMode(int mode, WPARAM wParam)
{
    // A message for the mode already shown is dropped, except mode 2 with wParam 2. In mode 2, (2,
    // 1) returns here while (2, 2) goes on and builds the live panes again.
    if (m_statusMode == mode && !(mode == 2 && wParam == 2)) return;
    if (wParam) {
        m_statusMode = mode;
        RebuildStatusPanes();
    } else if (mode == 1) {
        // With a zero wParam mode 1 takes over the mode number but the panes stay as they are, so
        // UpdateFollowingPanes asks IndexOf before it writes one.
        m_statusMode = 1;
    }
    m_frame.DockManager().Update();
}

void CMainStatus::RebuildStatusPanes()
{
    if (!m_statusBar) return;
    // The layout's measure callback holds this device context by reference, so `in` must not
    // outlive the function.
    wxClientDC dc(m_statusBar);
    dc.SetFont(m_statusBar->GetFont());
    StatusLayoutInputs in;
    in.screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, &m_frame);
    in.astronomy = m_app.Installation().AstronomyMode;
    in.measure = [&dc](const wxString& text) { return dc.GetTextExtent(text).x; };
    int widest = in.measure(ShellText("ids_pixel"));
    // Slot 0 is measured whether or not it is marked used; from slot 1 on, the first unused slot
    // ends the table.
    for (int i = 0; i < UnitSlotCount && (i == 0 || UnitTable[i].used); ++i)
        widest = std::max(widest, in.measure(Utf16Text(UnitTable[i].name) + " 1/1000000000"));
    in.unitRule = ShellDpi(24) + widest;
    // Index -1 gives the pixel text, so the width has a floor even with no calibrations.
    int widestCalibration = in.measure(CalibrationPaneText(-1));
    for (int i = 0; i < static_cast<int>(CMainToolbar::MagnificationNames().size()); ++i)
        widestCalibration = std::max(widestCalibration, in.measure(CalibrationPaneText(i)));
    in.calibrationRule = ShellDpi(16) + ShellDpi(24) + widestCalibration;
    in.temperatureRule = ShellDpi(16) + 8;
    if (auto* frame = dynamic_cast<CScopeFrame*>(m_frame.ActiveCameraFrame()))
        if (auto* camera = static_cast<IZarvix*>(frame->CameraObject())) {
            // The unit's sample text widens the pane only if the camera answers the temperature
            // query. On failure the pane keeps its bare base width.
            std::int16_t t = 0;
            if (camera->get_Temperature(&t) >= 0)
                in.temperatureRule +=
                    ShellDpi(24) +
                    in.measure(wxString::Format(
                        "-999.9%s", ShellText(m_app.Settings().Centigrade ? "ids_ucelsius" : "ids_ufahrenheit")));
        }
    const std::vector<StatusPaneSpec> panes = StatusLayout(m_statusMode, in);
    // The session title must be read before the loop below, which erases the stored text of each
    // pane in the new layout. Mode 2 then writes it back.
    const std::wstring sessionTitle = PaneText(140);
    // The thumbnail layout keeps its one pane at its width.
    m_statusBar->SetPanes(panes, m_statusMode != 4);
    // Panes of the new layout start without a stored text; texts of panes outside it stay in the
    // map.
    for (const StatusPaneSpec& p : panes) {
        m_paneTexts.erase(p.id);
        if (p.icon) m_statusBar->SetPaneIcon(p.id, ResourceIcon(p.icon).GetBitmap(wxSize(ShellDpi(16), ShellDpi(16))));
    }
    switch (m_statusMode) {
    case 0:
        SetPaneText(122, m_frame.GetTitle().ToStdWstring());
        break;
    case 2:
        // The session's name stays until the recording status next writes the pane.
        SetPaneText(140, sessionTitle);
        break;
    case 5:
        // The three icons are made once, at the first stitching layout. Entry 0 stays an invalid
        // bitmap, and SetStatusIcon relies on that to clear the pane.
        if (!m_stitchIcons[1].IsOk())
            for (int state = 1; state <= 3; ++state) m_stitchIcons[state] = StitchQualityIcon(state);
        m_stitchIconCurrent = 0;
        SetPaneText(151, ShellText("ids_quality").ToStdWstring());
        break;
    default:
        break;
    }
}

void CMainStatus::SetStatusIcon(int index)
{
    // The icons belong to pane 151 of the stitching layout, so a state arriving in another mode is
    // ignored.
    if (m_statusMode != 5 || !m_statusBar) return;
    if (index < 0 || index > 3) index = 0;
    if (!m_stitchIcons[index].IsOk()) {
        // Nothing is shown now, so the next state's icon comes back even if it was shown before.
        m_stitchIconCurrent = 0;
        m_statusBar->SetPaneIcon(151, wxBitmap());
        SetPaneText(151, std::wstring());
        return;
    }
    // Setting the same icon twice is skipped. After 2, 0, 2 the last call still draws, since state
    // 0 reset the current index.
    if (index == m_stitchIconCurrent) return;
    m_stitchIconCurrent = index;
    m_statusBar->SetPaneIcon(151, m_stitchIcons[index]);
}

void CMainStatus::SetPaneProgress(int id, int percent)
{
    // Unlike a text, progress is not stored, so a value given before the bar exists is lost.
    if (m_statusBar) m_statusBar->SetPaneProgress(id, percent);
}

wxString CMainStatus::CalibrationPaneText(int index) const
{
    // A used calibration's name and magnification; otherwise the pixel.
    const std::vector<std::wstring> names = CMainToolbar::MagnificationNames();
    // The index is checked against both the names and the value table, as their sizes are
    // independent. A name "10x" with the value 0.5 gives "10x: 0.50".
    if (index >= 0 && index < static_cast<int>(names.size()) && index < MagnificationTableSize)
        return wxString::Format("%s: %.2f", wxString(names[index]), MagnificationTable[index]);
    return wxString::Format("%s: 0", ShellText("ids_pixel"));
}

void CMainStatus::UpdateFollowingPanes()
{
    // The image panes follow the active view.
    if (m_statusMode == 1 && m_statusBar)
        if (auto* frame = dynamic_cast<CScopeFrame*>(m_frame.GetActiveChild()); frame && frame->View()) {
            for (int pane : {149, 152, 154, 156, 158})
                if (m_statusBar->IndexOf(pane) >= 0) SetPaneText(pane, StatusPaneText(*frame->View(), pane));
            if (m_statusBar->IndexOf(cmd::UnitPane) >= 0) SetPaneText(cmd::UnitPane, frame->UnitButtonText());
            // The frame position is a SER file's: the window of any other picture shows none.
            if (m_statusBar->IndexOf(159) >= 0) {
                // `ser.current` counts from zero, as FramePositionText expects. Without an open
                // handle the pane is emptied, which clears the position left by another window.
                const SerFile& ser = frame->View()->Document().Ser();
                SetPaneText(159, ser.handle ? FramePositionText(ser.current, ser.frameCount).ToStdWstring()
                                            : std::wstring());
            }
        }
    // The exposure progress is polled like the other live panes.
    if (m_statusMode == 2) {
        // This runs even when no status bar exists; the pane writes below check for the bar
        // themselves.
        if (auto* frame = dynamic_cast<CScopeFrame*>(m_frame.ActiveCameraFrame())) frame->Exposure().Show();
        if (m_statusBar && m_statusBar->IndexOf(cmd::CalibrationPane) >= 0)
            SetPaneText(cmd::CalibrationPane, CalibrationPaneText(m_app.MagnificationIndex()).ToStdWstring());
        // The unit pane of the live layout names the unit the live rulers count in.
        if (auto* frame = dynamic_cast<CScopeFrame*>(m_frame.ActiveCameraFrame());
            frame && m_statusBar && m_statusBar->IndexOf(cmd::UnitPane) >= 0)
            SetPaneText(cmd::UnitPane, frame->UnitButtonText());
    }
}

LRESULT CMainStatus::OnStatusBarMenu(const StatusBarMenu& message)
{
    // Three panes have a menu; a click on another one returns 0 before anything is shown.
    const int pane = message.pane;
    int menuId = 0;
    auto menu = std::make_unique<wxMenu>();
    const bool astronomy = m_app.Installation().AstronomyMode;
    switch (static_cast<int>(pane)) {
    case 149:
        menuId = 346;
        AppendMenuPlace(menu.get(), StatusTitleMenuPlace, astronomy);
        break;
    case 152:
        menuId = 344;
        AppendMenuPlace(menu.get(), StatusZoomMenuPlace, astronomy);
        break;
    case cmd::UnitPane: {
        menuId = 221;
        AppendMenuPlace(menu.get(), RulerMenuPlace, astronomy);
        break;
    }
    default:
        return 0;
    }
    lingrel_menu(menu.get());
    UpdateMenuItems(menu.get(), m_frame.GetEventHandler());
    const wxPoint client(message.x, message.y);
    // The message carries coordinates of the bar, but the menu pops up relative to the frame, so
    // the point goes through screen coordinates.
    const wxPoint at = m_statusBar ? m_frame.ScreenToClient(m_statusBar->ClientToScreen(client)) : client;
    TheMainFrameModalLoops->PopupMenu(&m_frame, menu.get(), menuId, at);
    return 0;
}

void CMainStatus::OnPaneDoubleClick(int pane)
{
    const int command = StatusPaneDoubleClickCommand(pane);
    if (!command) return;
    m_frame.PostCommand(command);
    // The angle read-out goes back to zero in both steps.
    if (pane == cmd::ReadoutPane) m_frame.PostCommand(cmd::MoveWatermarkToZero);
}

void CMainStatus::OnTemperatureUnitChanged()
{
    // The cooler group relabels itself; the pane's width follows the unit's text.
    TheCameraSideBar->UpdateTemperatureUnit();
    // The pane's width was measured with the old unit's text. Other modes need no rebuild now,
    // since entering mode 2 measures again.
    if (m_statusMode == 2) RebuildStatusPanes();
}

// The index is zero-based and shown from one: index 0 of 10 gives "1 / 10".
wxString CMainStatus::FramePositionText(int index, int count) { return wxString::Format("%d / %d", index + 1, count); }

void CMainStatus::OnFramePosition(const FramePosition& position)
{
    m_framePosition = FramePositionText(position.index, position.count);
    SetPaneText(159, m_framePosition.ToStdWstring());
}

void CMainStatus::SetPaneText(int id, const std::wstring& text)
{
    m_paneTexts[id] = text;
    if (m_statusBar) m_statusBar->SetPaneText(id, wxString(text));
}

std::wstring CMainStatus::PaneText(int id) const
{
    // A lookup by find leaves the map unchanged; an id without a stored text gives an empty
    // string.
    const auto it = m_paneTexts.find(id);
    return it == m_paneTexts.end() ? std::wstring() : it->second;
}
