// Counting by colour: clicks on the picture add or remove boxes of the RGB cube around the
// clicked colour, previewed in the view; OK hands the engine to the view for the count.
#pragma once

#include <wx/dialog.h>

#include "analysis/CountCommon.h"

class CColorButton;
class CScopeView;

class CCountColorCubeDlg : public wxDialog {
public:
    enum : int {
        Average = 1143,
        AddBox = 1092,
        RemoveBox = 1101,
        ToleranceRed = 1039,
        ToleranceGreen = 1041,
        ToleranceBlue = 1050,
        SpinRed = 1149,
        SpinGreen = 1167,
        SpinBlue = 1448,
        Readout = 1449,
        Options = 1103,
        PreviewColor = 1095,
    };

    // A new count: its own engine of kind 5 on the view's image.
    CCountColorCubeDlg(CScopeView* view, PackedDib image);
    // On the view's colour-cube engine (whose boxes the view committed) and values.
    CCountColorCubeDlg(CScopeView* view, CountEngine* engine, PackedDib image, const CountDialogValues& values);
    ~CCountColorCubeDlg() override;

    // What the view holds while the dialog is open.
    CountColorCubeWindow* Tool() { return &m_tool; }

    void ShowPixelColor(std::uint32_t colour);
    void PickColor(std::uint32_t colour);
    // OK and Cancel as the buttons do them.
    void Confirm();
    void CancelDialog();
    // The options dialog of the Options button; `run` stands in for its modal loop in tests.
    void RunOptions();

    int tolerance[3] = {10, 10, 10};
    int sampling = 1;
    bool addMode = true;
    bool picking = false;
    bool optionsOpen = false;
    bool confirmed = false;
    CountDialogValues values;

private:
    struct ToolHandle final : CountColorCubeWindow {
        CCountColorCubeDlg* dialog = nullptr;
        void Destroy() override { dialog->CloseForView(); }
        bool KeepOpen() const override { return dialog->optionsOpen; }
        CountEngine* Engine() const override { return dialog->m_engine; }
        CountDialogValues Values() const override { return dialog->values; }
        int SampleRadius() const override { return dialog->sampling; }
        bool PickingMode() const override { return dialog->picking; }
        void PickColor(std::uint32_t c) override { dialog->PickColor(c); }
        void ShowPixelColor(std::uint32_t c) override { dialog->ShowPixelColor(c); }
    };

    void Build(bool existing);
    void ReadTolerances();
    void ToleranceEdited(int index, int id);
    void SetMode(bool add);
    void PreviewColorChosen();
    void Finish();
    void CloseForView();
    CountParams PreviewWords(int mode) const;

    CScopeView* m_view;
    PackedDib m_image;
    CountEngine* m_engine = nullptr;
    bool m_ownsEngine = false;
    bool m_live = false;
    bool m_finished = false;
    CColorButton* m_preview = nullptr;
    ToolHandle m_tool;
};
