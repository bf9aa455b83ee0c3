// The main frame's toolbar: its buttons and drop-down tool groups, its combos (zoom; target
// and image type in astronomy mode; unit and magnification in microscope mode), its tooltips,
// its customising and its context menu. The frame holds one; the bar itself is the frame's.
#pragma once

#include "res/CommandIds.h"
#include <wx/string.h>

#include <map>
#include <string>
#include <vector>

class CMainFrame;
class ScopeAppState;
class wxChoice;
class wxComboBox;
class wxMenu;
class wxPoint;
class wxWindow;

class CMainToolbar {
public:
    CMainToolbar(CMainFrame& frame, ScopeAppState& app) : m_frame(frame), m_app(app) {}
    CMainToolbar(const CMainToolbar&) = delete;
    CMainToolbar& operator=(const CMainToolbar&) = delete;

    // Rebuilds the bar and its combos (first creation and toolbar reset).
    void ResetToolbar();
    // cmd::CustomizeToolbar: the toolbar's items as a check list; the unchecked ones are hidden from then on.
    void CustomizeToolbar();
    // Every command the main toolbar of a mode holds (buttons, groups and combos), in order; a
    // framework number stands as it is (its tool id is ShellCommandId of it).
    static const std::vector<int>& ToolbarCommands(bool astronomy);
    // A new menu of the tools a drop-down button stands for; null for other commands.
    wxMenu* ToolGroupMenu(int button);
    static const std::map<int, const char*>& ToolbarTipKeys();
    // The tooltip of a button: its key's text, else the button text without '&', tab tail
    // and "...".
    static wxString ToolbarTip(int command, const wxString& buttonText);
    // A zoom text as a percent or a fit mode (-1..-3); false when it does not parse.
    static bool ParseZoomText(const wxString& text, int& value);
    // The magnification calibrations' names up to the first empty one.
    static std::vector<std::wstring> MagnificationNames();

    // The zoom box: numerator x 100 / denominator as "%u%%".
    void SetZoomText(int numerator, int denominator);
    const wxString& ZoomText() const { return m_zoomText; }
    void ApplyZoomText(bool fromEdit);
    void FillUnitCombo(bool refill);
    void FillCalibrationCombo(bool refill);
    void OnUnitComboSelected();
    void OnCalibrationComboSelected();
    void OnImageTypeSelected();
    void OnTargetSelected();
    // The target box from the application's list, "N/A" last, the current target selected
    // (N/A when it is "NA" or not listed), and as wide as its longest name needs.
    void FillTargetCombo();
    void ShowToolbarContextMenu(wxWindow* window, const wxPoint& point);
    // A drop-down button's menu: the folder button's (506: Open Image Folder and Open Record
    // Folder) or a tool group's (196, 383, 197, 475).
    void ShowDropdownMenu(int button);

    wxComboBox* ZoomCombo() const { return m_zoomCombo; }
    // The drop-down lists: they offer their items only.
    wxChoice* TargetCombo() const { return m_targetCombo; }
    wxChoice* ImageTypeCombo() const { return m_imageTypeCombo; }
    wxChoice* UnitCombo() const { return m_unitCombo; }
    wxChoice* CalibrationCombo() const { return m_calibrationCombo; }

private:
    void SelectStoredImageType();

    CMainFrame& m_frame;
    ScopeAppState& m_app;
    wxString m_zoomText;
    wxComboBox* m_zoomCombo = nullptr;
    wxChoice *m_targetCombo = nullptr, *m_imageTypeCombo = nullptr, *m_unitCombo = nullptr,
             *m_calibrationCombo = nullptr;
};
