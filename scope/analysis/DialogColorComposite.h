// The fluorescence colour composite: up to eight grey images tinted and added, one more laid
// in as background where the sum is dark, each shifted and adjusted on its own and all
// together; the result lives in an image window of the owner, refreshed by HoldResultWindow.
#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "analysis/CompositeEngine.h"
#include "analysis/CompositePresets.h"
#include "app/AppMessages.h"
#include "win/PackedDib.h"

class wxChoice;
class wxListBox;
class wxSlider;
class CExtraColorButton;

// One image handed to Open: its path, image and resolution.
struct CompositeItem {
    std::wstring path;
    ConstPackedDib image = nullptr;
    double resolution = 0;
};

class CDialogColorComposite : public wxDialog {
public:
    enum : int {
        SourceCombo = 1178,
        ColorList = 1185,
        BackgroundCombo = 1190,
        ModeAll = 1195,
        ModeSelected = 1200,
        Add = 1175,
        Delete = 1181,
        SetColor = 1255,
        Zero = 1205,
        Up = 1346,
        Down = 1350,
        Left = 1225,
        Right = 1213,
        SliderB = 1232,
        SliderC = 1240,
        SliderG = 1242,
        EditX = 1228,
        EditY = 1230,
        EditB = 1237,
        EditC = 1245,
        EditG = 1308,
        BestFit = 1247,
        Reset = 1251,
        New = 1234,
        Preset = 1092,
        Sources = 1101,
        Swatch0 = 3000
    };

    // Makes the one window over the items (sources of another size, or neither grey 8-bit
    // nor 24-bit, are left out) and shows it; false when it exists already or nothing is left.
    static bool Open(wxWindow* owner, const std::vector<CompositeItem>& items);
    static CDialogColorComposite* Instance();
    // Shutdown: the window goes (the owner hears type 2).
    static void DestroyInstance();

    ~CDialogColorComposite() override;

    // State, for the handlers and for tests.
    std::vector<CompositeChannel> m_channels;
    std::vector<CompositePreset> m_Presets;
    ResultWindowRecord m_Result{nullptr, nullptr, 0};
    int m_nSource = 0, m_nColor = -1, m_nBackground = 0, m_nMode = 1;
    CompositeGlobals m_globals;
    bool m_bFitting = false;
    ConstPackedDib Composite() const { return m_composite.get(); }

    // The handlers as the controls run them.
    void OnAdd();
    void OnDelete();
    void OnSetColor();
    void OnBackgroundChanged(int selection);
    void OnSwatch(int index);
    void OnArrow(int id);
    void OnZero();
    void OnSlider(int id, int position);
    void OnReset();
    void OnBestFit();
    void OnNew();
    void OnModeChanged(int mode);
    void OnColorSelected(int index);
    // The preset menu: Save, Management, presets (greyed as the menu shows them).
    wxMenu* BuildPresetMenu();
    void OnPresetCommand(int id);
    void SavePreset();
    void ApplyPreset(std::size_t index);
    void ManagePresets();
    // The sources dialog's OK: the records replaced by a reordered or shortened list.
    void ReplaceSources(std::vector<CompositeChannel> list);

    // The records listed under "Colors:" (index into m_channels), in list order.
    std::vector<std::size_t> ColorEntries() const;
    std::vector<std::size_t> SourceEntries() const;
    // The auto-repeat interval of the arrows for a keyboard speed (0..31; -1: unknown).
    static int ArrowRepeatMs(int keyboardSpeed);

private:
    CDialogColorComposite(wxWindow* owner);
    void Build();
    void FillLists();
    void UpdateControls();
    void Compose();
    void Notify(int type);
    void Changed(); // update, compose, notify 0
    CompositeChannel* SelectedChannel();
    void LayoutSwatches();

    OwnedDib m_composite;
    wxWindow* m_hOwner = nullptr;
    wxChoice* m_source = nullptr;
    wxListBox* m_colors = nullptr;
    wxChoice* m_background = nullptr;
    wxSlider* m_sliders[3] = {};
    CExtraColorButton* m_swatches[8] = {};
    bool m_notifiedClose = false;
};
